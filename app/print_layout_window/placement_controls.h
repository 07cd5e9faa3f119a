// The print layout window's placement controls: the pop-up of the three placement modes and the fixed
// resolution's field and stepper, brought in line with the stored preference (app/sheet/new_image_placement.h).
// Runs any number of times; any control may be missing (null).
#pragma once

class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QString;

namespace print_layout_window {

inline constexpr const char* placementPopUpToolTip =
    "The sizing rule. Fit to page: new images are sized to share the sheet, and Auto-Arrange re-grids everything "
    "to fit. Actual size / Fixed resolution: choosing it sets every image on the sheet to that size (100%, or the "
    "resolution you enter) and tiles them; images you then re-size by hand keep their size \u2014 Auto-Arrange "
    "only re-tiles, and reports anything that does not fit.";

// "360", "0.5": a resolution as the fixed-resolution field shows it.
QString placementResolutionText(double ppi);

// Fills the pop-up with the modes' titles (only when its titles differ), selects the stored mode, gives it its
// tool tip unless it has one, shows the stored fixed resolution in the field and the stepper, and shows those two
// only under the fixed-resolution mode.
void syncPlacementControls(QComboBox* popUp, QLineEdit* field, QDoubleSpinBox* stepper);

// Shows the field and the stepper exactly when the stored mode is the fixed resolution.
void updatePlacementPPIVisibility(QLineEdit* field, QDoubleSpinBox* stepper);

}  // namespace print_layout_window
