/*
 * Builds the window's widget tree and records in a PrintLayoutForm the widgets that other code
 * works with. The full form sets three columns side by side, each built by its own function, which
 * makes the widgets, lays them out and stores them in the form passed in. The canvas-only form has
 * just the scrolling sheet and leaves the outlets of the other controls unset. Widgets are made
 * without a parent and get one through the layout or scroll area that takes them in. No action is
 * connected here; the one behaviour added is the unit label that follows its field.
 */
#include "app/print_layout_window/print_layout_form.h"

#include "platform/qt/elided_label.h"
#include "platform/qt/flow_layout.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <initializer_list>

namespace print_layout_window {

namespace {

// Shows or hides a companion widget (a unit label) whenever its leader is shown or hidden.
class VisibilityFollower : public QObject {
public:
    // Being a child of the leader, the object is deleted with it, so the caller need not keep the
    // pointer. It reacts to later events only and does not adjust the follower at once.
    VisibilityFollower(QWidget* leader, QWidget* follower) : QObject(leader), follower_(follower) {
        leader->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // These two events report an explicit show or hide even while the window itself is not on
        // screen. For the same reason isHidden is asked and not isVisible, which stays false until
        // the whole window is shown.
        if (follower_ && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent))
            follower_->setVisible(!static_cast<QWidget*>(watched)->isHidden());
        // The event is only watched; returning true would keep it from the leader.
        return false;
    }

private:
    // Becomes null if the follower is deleted first, which eventFilter checks.
    QPointer<QWidget> follower_;
};

// Used by both forms. It records the scroll area and the canvas in the form and returns the area
// without a parent, for the caller to place.
QScrollArea* canvasArea(PrintLayoutForm& form) {
    auto* area = new QScrollArea;
    area->setAccessibleName("Sheet");
    // The canvas keeps its own size, so a sheet larger than the view can scroll; a resizable
    // widget would be fitted to the viewport instead.
    area->setWidgetResizable(false);
    area->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* canvas = new SheetCanvasWidget;
    area->setWidget(canvas);
    form.scrollArea = area;
    form.sheetView = canvas;
    return area;
}

// Makes a button of the given class. The name serves assistive tools and, if no tool tip is
// passed, the tool tip too, so a button with an empty title can still be identified.
template <class Button>
Button* button(const QString& title, const QString& name, const QString& toolTip = {}) {
    auto* made = new Button;
    made->setText(title);
    made->setAccessibleName(name);
    made->setToolTip(toolTip.isEmpty() ? name : toolTip);
    return made;
}

// Makes a right-aligned field for a number. The name is for assistive tools, as a label beside the
// field is a separate widget.
QLineEdit* field(const QString& name) {
    auto* made = new QLineEdit;
    made->setAccessibleName(name);
    made->setAlignment(Qt::AlignRight);
    made->setMinimumWidth(64);
    return made;
}

qt::SegmentedControl* segments(const QStringList& titles, const QString& name) {
    auto* made = new qt::SegmentedControl(titles);
    made->setAccessibleName(name);
    return made;
}

QCheckBox* checkbox(const QString& title) {
    auto* made = new QCheckBox(title);
    made->setAccessibleName(title);
    return made;
}

// Builds the left column: the image list, the row of commands for images, and the two buttons that
// add and arrange images.
QWidget* imageColumn(PrintLayoutForm& form) {
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* table = new QTableView;
    table->setAccessibleName("Images");
    // With both headers and the grid hidden and the last column stretched, the table looks like a
    // plain list.
    table->horizontalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->hide();
    table->setShowGrid(false);
    // Cells cannot be edited in place, and a click selects the whole row, so a selection always
    // stands for entire rows.
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    layout->addWidget(table, 1);
    form.imageQueueTableView = table;

    auto* commands = new QHBoxLayout;
    commands->setSpacing(2);
    // Stores the button in its outlet and adds it to the row. The row has no parent widget yet;
    // the buttons get theirs when the row is added to the column's layout.
    auto add = [&](QPointer<QAbstractButton>& outlet, QAbstractButton* made) {
        outlet = made;
        commands->addWidget(made);
    };
    add(form.rotateButton, button<QToolButton>({}, "Rotate 90° Clockwise"));
    add(form.centerButton, button<QToolButton>({}, "Center in Printable Area"));
    add(form.centerHorizontalButton, button<QToolButton>({}, "Center Horizontally"));
    add(form.centerVerticalButton, button<QToolButton>({}, "Center Vertically"));
    add(form.duplicateButton, button<QToolButton>({}, "Duplicate"));
    add(form.deleteButton, button<QToolButton>({}, "Delete"));
    // Takes up the spare width, so the buttons stay together on the left.
    commands->addStretch(1);
    layout->addLayout(commands);

    auto* sheet = new QHBoxLayout;
    form.addImagesButton = button<QPushButton>("Add Images…", "Add Images…");
    form.autoArrangeButton = button<QPushButton>("Auto-Arrange", "Auto-Arrange");
    sheet->addWidget(form.addImagesButton);
    sheet->addWidget(form.autoArrangeButton);
    layout->addLayout(sheet);
    // Keeps the list between 220 and 280 wide, so further width goes to the sheet.
    column->setMinimumWidth(220);
    column->setMaximumWidth(280);
    return column;
}

// Controls set side by side in a row of a flow layout: the row keeps them together and wraps as a whole.
QWidget* group(std::initializer_list<QWidget*> controls) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget* control : controls) layout->addWidget(control);
    return row;
}

// Builds the middle column from top to bottom: view switches, sheet, status line, output buttons.
// Only the sheet has a stretch factor, so it receives the spare height.
QWidget* canvasColumn(PrintLayoutForm& form) {
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    // The view switches wrap onto a second row in a narrow window rather than widening it.
    auto* view = new qt::FlowLayout;
    form.outputModeControl = segments({"Positive", "Negative Film"}, "Output");
    form.previewModeSegmentedControl = segments({"Original", "Negative", "Corrected", "Soft Proof"}, "Preview");
    form.zoomModeControl = segments({"Fit", "Print Size", "Actual Pixels"}, "Zoom");
    form.unitsControl = segments({"in", "cm"}, "Units");
    // The casts turn the form's outlets into plain QWidget pointers, which the list needs to have
    // one element type.
    for (QWidget* control :
         {static_cast<QWidget*>(form.outputModeControl), static_cast<QWidget*>(form.previewModeSegmentedControl),
          static_cast<QWidget*>(form.zoomModeControl), static_cast<QWidget*>(form.unitsControl)})
        view->addWidget(control);
    layout->addLayout(view);
    QScrollArea* area = canvasArea(form);
    // The sheet gives up room first when the window is small; it scrolls.
    area->setMinimumSize(240, 200);
    layout->addWidget(area, 1);
    // One line whatever the text: a long status never widens the window; the whole text is its tool tip.
    auto* status = new qt::ElidedLabel;
    status->setAccessibleName("Status");
    status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form.statusLabel = status;
    layout->addWidget(status);
    // The sheet's output: Save Sheet…, Export Edited Copy… (the anchor image), Print Settings…, Add to Queue…,
    // Print…; the printing group moves under the saving one when the column is narrow.
    auto* output = new qt::FlowLayout;
    form.saveSheetButton = button<QPushButton>("Save Sheet…", "Save Sheet…");
    form.exportTileButton = button<QPushButton>("Export Edited Copy…", "Export Edited Copy…");
    form.printButton = button<QPushButton>("Print…", "Print…");
    form.addToQueueButton = button<QPushButton>("Add to Queue…", "Add to Queue…");
    form.printSettingsButton = button<QPushButton>("Print Settings…", "Print Settings…");
    output->addWidget(group({form.saveSheetButton, form.exportTileButton}));
    // The order in the row is set here and not by the order in which the buttons were made: Print…
    // comes last.
    output->addWidget(group({form.printSettingsButton, form.addToQueueButton, form.printButton}));
    layout->addLayout(output);
    return column;
}

// Builds the right column of field groups. The minimum and maximum width set at its end are read
// again by full(), which sizes the surrounding scroll area from them.
QWidget* inspectorColumn(PrintLayoutForm& form) {
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* geometry = new QGroupBox("Image");
    auto* grid = new QFormLayout(geometry);
    // The visible label doubles as the field's accessible name, and the outlet is set before the
    // row is added.
    auto row = [&](const char* label, QPointer<QLineEdit>& outlet) {
        outlet = field(label);
        grid->addRow(label, outlet);
    };
    row("Left", form.leftField);
    row("Right", form.rightField);
    row("Top", form.topField);
    row("Bottom", form.bottomField);
    row("Width", form.widthField);
    row("Height", form.heightField);
    row("Scale %", form.scaleField);
    row("Resolution ppi", form.ppiField);
    layout->addWidget(geometry);

    auto* margins = new QGroupBox("Margins");
    auto* marginGrid = new QFormLayout(margins);
    // Takes a separate accessible name, because "Top", "Left", "Bottom" and "Right" also label the
    // geometry fields; "Top margin" tells the two apart.
    auto marginRow = [&](const char* label, const char* name, QPointer<QLineEdit>& outlet) {
        outlet = field(name);
        marginGrid->addRow(label, outlet);
    };
    marginRow("Top", "Top margin", form.marginTopField);
    marginRow("Left", "Left margin", form.marginLeftField);
    marginRow("Bottom", "Bottom margin", form.marginBottomField);
    marginRow("Right", "Right margin", form.marginRightField);
    form.equalMarginsCheckbox = checkbox("Equal margins");
    marginGrid->addRow(form.equalMarginsCheckbox);
    // The position of a title is its meaning: InspectorController turns the chosen index into a
    // style and selects a segment by the style's number. Changing the order here needs the same
    // change there.
    form.markStyleControl = segments({"None", "Crosshair", "Line"}, "Trim marks");
    marginGrid->addRow(new QLabel("Trim marks"));
    marginGrid->addRow(form.markStyleControl);
    layout->addWidget(margins);

    auto* placement = new QGroupBox("New Images");
    auto* placementGrid = new QFormLayout(placement);
    // Left without entries; syncPlacementControls fills in the titles and selects the stored mode.
    auto* popUp = new QComboBox;
    popUp->setAccessibleName("Placement");
    form.newImagePlacementPopUp = popUp;
    placementGrid->addRow("Size", popUp);
    auto* ppi = new QHBoxLayout;
    ppi->setSpacing(4);
    form.fixedPlacementPPIField = field("Fixed resolution");
    auto* stepper = new QDoubleSpinBox;
    stepper->setAccessibleName("Fixed resolution stepper");
    // QDoubleSpinBox clamps each value to its range, and its default maximum is 99.99. Without a
    // wider range, a stored 300 would turn into 99.99.
    stepper->setRange(0, 100000);
    stepper->setDecimals(2);
    stepper->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    // Leaves room for little more than the arrows; the number is read and typed in the field
    // beside it.
    stepper->setMaximumWidth(24);
    form.fixedPlacementPPIStepper = stepper;
    ppi->addWidget(form.fixedPlacementPPIField);
    ppi->addWidget(stepper);
    auto* unit = new QLabel("ppi");
    ppi->addWidget(unit);
    // The unit shows exactly while the field does (the field shows only for a fixed resolution).
    new VisibilityFollower(form.fixedPlacementPPIField, unit);
    placementGrid->addRow(ppi);
    layout->addWidget(placement);

    auto* extras = new QGroupBox("Sheet");
    auto* extrasLayout = new QVBoxLayout(extras);
    // Makes a check box, stores it in its outlet and adds it to the group, so the order of the
    // calls below is the order on screen.
    auto extra = [&](QPointer<QCheckBox>& outlet, const char* title) {
        outlet = checkbox(title);
        extrasLayout->addWidget(outlet);
    };
    extra(form.blackBordersCheckbox, "Black Borders");
    extra(form.registrationMarksCheckbox, "Registration Marks");
    extra(form.perImageLabelsCheckbox, "Profile Labels");
    extra(form.clippingWarningCheckbox, "Clipping Warning");
    extra(form.rulerGuidesCheckbox, "Rulers and Grid");
    extra(form.eyedropperCheckbox, "Eyedropper");
    // The outlet holds the whole group box, so hiding or disabling it affects all the check boxes
    // inside.
    form.extrasStackView = extras;
    layout->addWidget(extras);

    auto* domain = new QHBoxLayout;
    domain->addWidget(new QLabel("Correction domain:"));
    auto* domainLabel = new qt::ElidedLabel;
    domainLabel->setAccessibleName("Correction domain");
    form.correctionDomainLabel = domainLabel;
    domain->addWidget(domainLabel, 1);
    layout->addLayout(domain);
    // Collects spare height at the bottom, so the groups stay at the top at their natural height.
    layout->addStretch(1);
    column->setMinimumWidth(250);
    column->setMaximumWidth(300);
    return column;
}

}  // namespace

// Puts the three columns together under one root widget. The root has no parent when it is
// returned, so whoever receives the form has to place or delete it.
PrintLayoutForm PrintLayoutForm::full() {
    PrintLayoutForm form;
    auto* root = new QWidget;
    root->setAccessibleName("Print Layout");
    // Height enough for the rows of controls above and below the sheet when a narrow window wraps them; the
    // sheet view takes what is left and scrolls.
    root->setMinimumHeight(minimumHeight);
    auto* layout = new QHBoxLayout(root);
    layout->addWidget(imageColumn(form));
    // The stretch factor gives extra window width to the sheet, between side columns that have a
    // maximum width.
    layout->addWidget(canvasColumn(form), 1);
    // The inspector's groups are taller than a laptop screen: the column scrolls, so the window keeps a size
    // that fits any screen.
    auto* inspector = new QScrollArea;
    inspector->setAccessibleName("Inspector");
    inspector->setFrameShape(QFrame::NoFrame);
    // With no horizontal bar, anything wider than the viewport would be out of reach, which is why
    // the widths below allow for the vertical bar.
    inspector->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the column follow the width of the scroll area, unlike the sheet, which keeps its own
    // size.
    inspector->setWidgetResizable(true);
    QWidget* column = inspectorColumn(form);
    inspector->setWidget(column);
    // The vertical bar takes its width from the viewport, so it is added to both limits. With a
    // bar of 15, the column's 250 to 300 becomes 265 to 315, and the column still has its minimum
    // width when the bar shows.
    const int scrollBar = inspector->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    inspector->setMinimumWidth(column->minimumWidth() + scrollBar);
    inspector->setMaximumWidth(column->maximumWidth() + scrollBar);
    layout->addWidget(inspector);
    form.root = root;
    return form;
}

// The scroll area itself is the root here. Apart from it, only the scrollArea and sheetView
// outlets are filled, so code that works with a form must expect the other controls to be null.
PrintLayoutForm PrintLayoutForm::canvasOnly() {
    PrintLayoutForm form;
    form.root = canvasArea(form);
    return form;
}

}  // namespace print_layout_window
