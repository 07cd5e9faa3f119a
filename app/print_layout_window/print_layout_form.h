// The controls of the print layout window ("PrintLayoutScene"), made in code. The form holds each control
// weakly under the name the window's controller knows it by (its outlet); a control the form lacks stays null
// and the controller skips what it would do with it, so a reduced form serves as well as the full one. Only
// `root` and `sheetView` are needed; without a canvas the window cannot be set up.
#pragma once

#include "app/print_layout_window/sheet_canvas_widget.h"

#include "platform/qt/segmented_control.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTableView>

namespace print_layout_window {

struct PrintLayoutForm {
    QPointer<QWidget> root;
    QPointer<QScrollArea> scrollArea;
    QPointer<SheetCanvasWidget> sheetView;
    QPointer<QLabel> statusLabel;

    // Image commands.
    QPointer<QAbstractButton> addImagesButton, autoArrangeButton;
    QPointer<QAbstractButton> duplicateButton, deleteButton, exportTileButton, rotateButton, centerButton,
        centerHorizontalButton, centerVerticalButton;
    QPointer<QTableView> imageQueueTableView;

    // The inspector: geometry, placement, margins and trim marks.
    QPointer<QLineEdit> widthField, heightField, scaleField, ppiField, topField, rightField, leftField, bottomField;
    QPointer<QComboBox> newImagePlacementPopUp;
    QPointer<QLineEdit> fixedPlacementPPIField;
    QPointer<QDoubleSpinBox> fixedPlacementPPIStepper;
    QPointer<QLineEdit> marginTopField, marginLeftField, marginBottomField, marginRightField;
    QPointer<QCheckBox> equalMarginsCheckbox;
    QPointer<qt::SegmentedControl> markStyleControl;

    // Output and view.
    QPointer<qt::SegmentedControl> outputModeControl, previewModeSegmentedControl, zoomModeControl, unitsControl;
    QPointer<QLabel> correctionDomainLabel;
    QPointer<qt::SegmentedControl> correctionDomainControl;
    QPointer<QWidget> extrasStackView;  // a vertical box layout: the sheet's overlay and view options
    QPointer<QCheckBox> blackBordersCheckbox, registrationMarksCheckbox, perImageLabelsCheckbox,
        clippingWarningCheckbox, rulerGuidesCheckbox, eyedropperCheckbox, mirrorImagesCheckbox, calibrationModeCheckbox;
    QPointer<QAbstractButton> printButton;
    // Save Sheet…, the queue's button and the print settings button (the last two disabled with the print button
    // while a sheet renders: the render uses the ticket they change).
    QPointer<QAbstractButton> saveSheetButton, addToQueueButton, printSettingsButton;
    // Shown only for negative film.
    QPointer<QWidget> processKindControl, mirrorDefaultControl, assignProfileToolbarButton, negativeAuxiliaryControl;

    // The full form's least height: with the menu bar and a title bar it fits a 1366 × 768 laptop screen.
    static constexpr int minimumHeight = 540;

    // The whole window: image list on the left, the canvas with its status line in the middle, the inspector on
    // the right.
    static PrintLayoutForm full();
    // The canvas in its scroll area and nothing else.
    static PrintLayoutForm canvasOnly();
};

}  // namespace print_layout_window
