// Calibration mode: device values straight to the printer, no colour management, no correction curve and
// nothing on the page but the images. Turning it off restores the colour mode and film extras from before.
#include "app/print_layout/sheet_layout_vlm_domain.h"

using namespace sheet;

namespace print_layout {

// Switches the mode and brings the colour mode, preview and controls into line with it. Without a
// canvas nothing happens. The film extras are handled further down, through
// syncCalibrationControls.
void SheetLayoutVLMDomain::setCalibrationMode(bool on) {
    SheetView* view = canvas();
    if (!view) return;
    SheetLayout& layout = view->document().layout;
    // Besides saving work, this protects the remembered colour mode: a second switch-on would
    // store unmanagedDeviceRGB as the mode to go back to.
    if (layout.ripCalibration == on) return;

    layout.ripCalibration = on;
    view->documentDidChange();
    if (CheckboxControl* checkbox = controller_.calibrationModeCheckbox()) checkbox->setOn(on);

    if (on) {
        // Has to be read before the next line overwrites it.
        pixelColorModeBeforeCalibration = view->document().layout.pixelColorMode;
        view->document().layout.pixelColorMode = PixelColorMode::unmanagedDeviceRGB;
        view->documentDidChange();
    } else {
        // A sheet loaded with the mode already on has nothing remembered.
        view->document().layout.pixelColorMode = pixelColorModeBeforeCalibration.value_or(PixelColorMode::grayGamma22);
        view->documentDidChange();
        pixelColorModeBeforeCalibration.reset();
    }
    controller_.syncColorManagementControls();

    // Calibration mode allows the original-image preview only, so another preview is left here and
    // its cached pictures are dropped. Turning the mode off does not bring the earlier preview
    // back.
    if (on && view->previewMode() != SheetPreviewMode::original) {
        view->setPreviewMode(SheetPreviewMode::original);
        view->clearEditedPreviewCache();
        view->setNeedsDisplay();
    }
    syncCalibrationControls();
    controller_.updateStatusLine();
}

// Can be called repeatedly: suspending keeps the first stash, and restoring without a stash only
// enables the checkboxes. It changes the document as well as the controls, since the extras are
// taken off the page and put back from here.
void SheetLayoutVLMDomain::syncCalibrationControls() {
    if (!controller_.isViewLoaded()) return;
    SheetView* view = canvas();
    if (!view) return;
    const bool on = view->document().layout.ripCalibration;
    if (SegmentedControl* segments = controller_.previewModeSegmentedControl()) {
        // In calibration mode only the original-image preview can be chosen.
        for (int segment = 0; segment < segments->segmentCount(); ++segment)
            segments->setSegmentEnabled(segment, !on || segment == 0);
    }
    if (on)
        suspendFilmExtras();
    else
        restoreFilmExtras();
    controller_.setRowProfileControlsHidden(on);
    if (!on) controller_.syncModeControls();
}

// Leaves out checkboxes that the controller does not have, so callers can use each pointer
// unchecked.
std::vector<CheckboxControl*> SheetLayoutVLMDomain::filmExtrasCheckboxes() const {
    std::vector<CheckboxControl*> boxes;
    for (CheckboxControl* box : {controller_.blackBordersCheckbox(), controller_.registrationMarksCheckbox(),
                                 controller_.perImageLabelsCheckbox()}) {
        if (box) boxes.push_back(box);
    }
    return boxes;
}

// Clears borders, marks and labels in the layout itself, after stashing their values, and locks
// their checkboxes so they cannot be turned on during calibration.
void SheetLayoutVLMDomain::suspendFilmExtras() {
    SheetView* view = canvas();
    if (!view) return;
    SheetLayout& layout = view->document().layout;
    // Repeated suspensions keep the values from before the first one.
    if (!stashedPrintExtras)
        stashedPrintExtras = PrintExtras{layout.borderInches, layout.showRegistrationMarks, layout.showProfileLabels};
    view->document().layout.borderInches = 0;
    view->documentDidChange();
    view->document().layout.showRegistrationMarks = false;
    view->documentDidChange();
    view->document().layout.showProfileLabels = false;
    view->documentDidChange();
    for (CheckboxControl* box : filmExtrasCheckboxes()) {
        box->setOn(false);
        box->setEnabled(false);
    }
    view->setNeedsDisplay();
}

void SheetLayoutVLMDomain::restoreFilmExtras() {
    // Done before the stash is checked, so the boxes become usable even when there is nothing to
    // restore.
    for (CheckboxControl* box : filmExtrasCheckboxes()) box->setEnabled(true);
    if (!stashedPrintExtras) return;
    SheetView* view = canvas();
    if (!view) return;
    // Copied out and cleared first, so the next suspension takes fresh values.
    const PrintExtras stash = *stashedPrintExtras;
    stashedPrintExtras.reset();
    view->document().layout.borderInches = stash.borderInches;
    view->documentDidChange();
    view->document().layout.showRegistrationMarks = stash.marks;
    view->documentDidChange();
    view->document().layout.showProfileLabels = stash.labels;
    view->documentDidChange();
    // The border has a width instead of a flag: a stashed 0.1 ticks the box, 0 leaves it clear.
    if (CheckboxControl* box = controller_.blackBordersCheckbox()) box->setOn(stash.borderInches > 0);
    if (CheckboxControl* box = controller_.registrationMarksCheckbox()) box->setOn(stash.marks);
    if (CheckboxControl* box = controller_.perImageLabelsCheckbox()) box->setOn(stash.labels);
    view->setNeedsDisplay();
}

// Turns the mode on when one of the files is named like a calibration target. The first match is
// enough and supplies the name for the message. A sheet already in calibration mode is left as it
// is, without a new message.
void SheetLayoutVLMDomain::enterCalibrationModeForInkSeparationTargets(const std::vector<std::filesystem::path>& urls) {
    SheetView* view = canvas();
    if (!view || view->document().layout.ripCalibration) return;
    std::optional<std::string> matched;
    for (const auto& url : urls) {
        // The name is tested without folder or last extension, so "a/target.tif" is tested as
        // "target".
        const std::string name = url.stem().string();
        if (controller_.isCalibrationTargetName(name)) {
            matched = name;
            break;
        }
    }
    if (!matched) return;
    if (view->document().layout.outputMode != SheetOutputMode::qtrPositive)
        controller_.applyOutputMode(SheetOutputMode::qtrPositive);
    setCalibrationMode(true);
    // Set last, because setCalibrationMode updates the status line itself.
    setStatus("“" + *matched + "” is an ink-separation target — " +
              "Calibration Mode on (unmanaged; prints in the RIP's calibration mode with no curve)");
}

}  // namespace print_layout
