/*
 * Brings the placement controls in line with NewImagePlacementPreference, reading from it and
 * never writing to it. A full sync ends with the visibility rule, which can also run alone after a
 * mode change.
 */
#include "app/print_layout_window/placement_controls.h"

#include "app/sheet/new_image_placement.h"
#include "platform/numbers.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QStringList>

using namespace sheet;

namespace print_layout_window {

QString placementResolutionText(double ppi) {
    std::string text = platform::formatShortest(ppi);
    // Drops a trailing ".0", so "360.0" becomes "360" while "0.5" stays as it is.
    if (text.size() > 2 && text.ends_with(".0")) text.resize(text.size() - 2);
    return QString::fromStdString(text);
}

void syncPlacementControls(QComboBox* popUp, QLineEdit* field, QDoubleSpinBox* stepper) {
    if (popUp) {
        QStringList titles;
        for (NewImagePlacementMode mode : NewImagePlacementModes::allCases)
            titles << QString::fromStdString(NewImagePlacementModes::title(mode));
        QStringList current;
        for (int i = 0; i < popUp->count(); ++i) current << popUp->itemText(i);
        // Rebuilding an unchanged list would reset the selection and emit index changes for
        // nothing.
        if (current != titles) {
            popUp->clear();
            popUp->addItems(titles);
        }
        // Uses the mode's number as the index, so allCases must list the modes in the order of
        // their values.
        popUp->setCurrentIndex(static_cast<int>(NewImagePlacementPreference::mode()));
        if (popUp->toolTip().isEmpty()) popUp->setToolTip(placementPopUpToolTip);
    }
    const double ppi = NewImagePlacementPreference::fixedPPI();
    if (field) field->setText(placementResolutionText(ppi));
    if (stepper) stepper->setValue(ppi);
    updatePlacementPPIVisibility(field, stepper);
}

void updatePlacementPPIVisibility(QLineEdit* field, QDoubleSpinBox* stepper) {
    const bool fixed = NewImagePlacementPreference::mode() == NewImagePlacementMode::fixedResolution;
    if (field) field->setVisible(fixed);
    if (stepper) stepper->setVisible(fixed);
}

}  // namespace print_layout_window
