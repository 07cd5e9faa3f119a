/*
 * Creates the widgets of the linearization window, gives them their names, limits and starting
 * values, and arranges them in nested layouts. Everything hangs below one root widget that owns
 * it, and the returned form only refers to the widgets through weak pointers. No action is
 * connected and no data is loaded here; the window's controller does both afterwards. Sliders and
 * their number fields start at matching values by hand, because nothing in this code links the two
 * for editing.
 */
#include "app/linearization_window/linearization_form.h"

#include "app/linearization_rules/linearization_screen_rules.h"
#include "app/linearization_window/double_slider.h"
#include "app/linearization_window/hm_lab_view.h"
#include "app/linearization_window/linearization_window.h"
#include "app/linearization_window/quad_curve_graph.h"
#include "platform/qt/accessibility.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

using namespace linearization_rules;

namespace linearization_window {

namespace {

// The width is an upper limit, so a layout may make the field narrower but not wider. Which texts
// count as numbers is not decided here, as no validator is installed.
QLineEdit* numberField(QWidget* parent, const char* accessibleName, int width = 60) {
    auto* field = new QLineEdit(parent);
    field->setAccessibleName(QString::fromUtf8(accessibleName));
    field->setAlignment(Qt::AlignRight);
    field->setMaximumWidth(width);
    return field;
}

// The range is set before the value, so the starting value is placed on the final scale of the
// slider.
DoubleSlider* slider(QWidget* parent, const char* accessibleName, double minimum, double maximum, double value) {
    auto* control = new DoubleSlider(parent);
    control->setAccessibleName(QString::fromUtf8(accessibleName));
    control->setDoubleRange(minimum, maximum);
    control->setDoubleValue(value);
    return control;
}

// Both texts are read as UTF-8, since several titles end in an ellipsis character. The accessible
// name says what the button does where the title is only a short word.
QPushButton* button(QWidget* parent, const char* title, const char* accessibleName) {
    auto* made = new QPushButton(QString::fromUtf8(title), parent);
    made->setAccessibleName(QString::fromUtf8(accessibleName));
    return made;
}

}  // namespace

// Widgets are made first and laid out last. The order in which they are made also matters by
// itself, since Qt's default Tab order follows it; moving a creation line can change how the
// keyboard walks the window.
LinearizationForm LinearizationForm::full() {
    LinearizationForm form;
    // Room for both graphs with every axis label at their natural size; the window may be made smaller.
    class LinearizationView : public QWidget {
    public:
        // A size hint is a wish, not a limit, so the window opens roomy while the minimum sizes of
        // the controls decide how small it can get.
        QSize sizeHint() const override { return {1000, 760}; }
    };
    // The root has no parent, so whoever takes the form is responsible for deleting it until a
    // window adopts it. Deleting it deletes the controls too, and the form's pointers then read as
    // null.
    auto* root = new LinearizationView();
    root->setObjectName(QStringLiteral("linearizationView"));
    root->setAccessibleName(QStringLiteral("Linearization"));
    form.root = root;

    // Measurements: the file, the Lab curves and the table.
    form.openMeasurementsButton = new QPushButton(QStringLiteral("Open Measurements\u2026"), root);
    form.openMeasurementsButton->setAccessibleName(QStringLiteral("Open measurements"));
    form.measurementFileNameTextField = new QLineEdit(root);
    form.measurementFileNameTextField->setAccessibleName(QStringLiteral("Measurement name"));
    form.measurementFileNameTextField->setPlaceholderText(QStringLiteral("Measurement name"));
    qt::screenReaderLabelFor(form.measurementFileNameTextField, QStringLiteral("Measurement name"));
    form.measuredPatchesButton = new QPushButton(QStringLiteral("Measured Patches\u2026"), root);
    form.measuredPatchesButton->setAccessibleName(QStringLiteral("Show measured patches"));
    form.measurementsMenuButton = new QToolButton(root);
    // The doubled ampersand shows as a single one; a lone ampersand would be taken as the mark of
    // a keyboard shortcut.
    form.measurementsMenuButton->setText(QStringLiteral("Target && Reference"));
    form.measurementsMenuButton->setAccessibleName(QStringLiteral("Calibration target and chart reference"));
    // The button has no action of its own, so a press opens the menu at once.
    form.measurementsMenuButton->setPopupMode(QToolButton::InstantPopup);
    // The button is the menu's parent because setMenu() does not take ownership; without a parent
    // the menu would outlive the window.
    auto* measurementsMenu = new QMenu(form.measurementsMenuButton);
    measurementsMenu->setAccessibleName(QStringLiteral("Calibration target and chart reference"));
    form.readCalibrationTargetItem = measurementsMenu->addAction(QStringLiteral("Read Calibration Target\u2026"));
    form.chooseReferenceItem = measurementsMenu->addAction(QStringLiteral("Choose Chart Reference\u2026"));
    form.measurementsMenuButton->setMenu(measurementsMenu);

    form.labView = new HMLabView(root);
    form.labView->setAccessibleName(QStringLiteral("Lab curves"));
    form.labView->setMinimumSize(260, 200);

    // The table has no model yet. The controller sets one when the view has loaded, and with it
    // come the columns and their headers.
    form.originalMeasurementsTableView = new QTableView(root);
    form.originalMeasurementsTableView->setObjectName(
        QString::fromLatin1(v3LinearizationViewController::measurementTableIdentifier));
    form.originalMeasurementsTableView->setAccessibleName(QStringLiteral("Measurements"));
    form.originalMeasurementsTableView->verticalHeader()->setVisible(false);
    form.originalMeasurementsTableView->verticalHeader()->setDefaultSectionSize(20);
    form.originalMeasurementsTableView->setMinimumHeight(110);
    form.originalMeasurementsTableView->setTabKeyNavigation(false);  // Tab leaves the table; the arrows walk it

    // Despite its name this is a read-only line edit, so the density can be selected and copied
    // but not typed over. The controller writes it in showDMax().
    form.dMaxLabel = new QLineEdit(root);
    form.dMaxLabel->setReadOnly(true);
    form.dMaxLabel->setAccessibleName(QStringLiteral("Maximum density"));
    form.dMaxLabel->setMinimumWidth(64);
    form.dMaxLabel->setMaximumWidth(80);
    // The same text returns whenever there is no real measurement to take a density from, so the
    // field looks alike before loading and with placeholder steps.
    form.dMaxLabel->setText(QString::fromUtf8(v3LinearizationViewController::noDensityText));

    // The curve file and its graph.
    form.openQuadButton = button(root, "Open Curve\u2026", "Open a curve file or a chrome profile's curves");
    form.quadFileNameTextField = new QLineEdit(root);
    form.quadFileNameTextField->setAccessibleName(QStringLiteral("Curve name"));
    form.quadFileNameTextField->setPlaceholderText(QStringLiteral("Curve name"));
    qt::screenReaderLabelFor(form.quadFileNameTextField, QStringLiteral("Curve name"));
    form.quadCurveGraph = new QuadCurveGraph(root);
    form.quadCurveGraph->setAccessibleName(QStringLiteral("Curves"));
    form.quadCurveGraph->setMinimumSize(300, 220);
    form.showOriginalQuadGraphButton = new QPushButton(QStringLiteral("Show Original Curves"), root);
    form.showOriginalQuadGraphButton->setAccessibleName(QStringLiteral("Show or hide the original curves"));
    // On while the original curves are hidden: a click turns it off and shows them.
    form.showOriginalQuadGraphButton->setCheckable(true);
    // This has to follow setCheckable(), since a button that is not checkable ignores
    // setChecked().
    form.showOriginalQuadGraphButton->setChecked(true);
    form.quadNotesTextView = new QPlainTextEdit(root);
    form.quadNotesTextView->setAccessibleName(QStringLiteral("Curve notes"));
    form.quadNotesTextView->setPlaceholderText(QStringLiteral("Notes"));
    form.quadNotesTextView->setMaximumHeight(56);
    // Tab moves on to the next control instead of putting a tab character into the notes, so the
    // keyboard can leave the field.
    form.quadNotesTextView->setTabChangesFocus(true);

    // The correction controls.
    form.curveTypeSelectionMenu = new QComboBox(root);
    form.curveTypeSelectionMenu->setAccessibleName(QStringLiteral("Curve type"));
    // Each title carries its tag as item data. The controller acts on the tag and not on the row,
    // so the entries can be reordered without changing what they select. Row 0 is still special:
    // it is chosen again whenever a new measurement is loaded.
    for (const auto& item : LinearizationScreen::curveTypeMenuItems())
        form.curveTypeSelectionMenu->addItem(QString::fromUtf8(item.title), item.tag);
    form.mainSmoothingSlider = slider(root, "Moving average", 0, 5, 0);
    form.mainSmoothingTextField = numberField(root, "Moving average window");
    // Written by hand to agree with the slider's start value of 0. Change both together, or the
    // window opens with two different values for one setting.
    form.mainSmoothingTextField->setText(QStringLiteral("0"));
    // Each slider runs over the values its field accepts.
    form.splineSmoothingSlider = slider(root, "Spline smoothing", LinearizationScreen::splineSmoothingRange.minimum,
                                        LinearizationScreen::splineSmoothingRange.maximum, 1);
    form.splineSmoothingTextField = numberField(root, "Spline smoothing value");
    // Spline smoothing starts at 1, unlike the two other smoothings, which start at 0.
    form.splineSmoothingTextField->setText(QStringLiteral("1"));
    form.quadSmoothingSlider = slider(root, "Curve smoothing", LinearizationScreen::quadSmoothingRange.minimum,
                                      LinearizationScreen::quadSmoothingRange.maximum, 0);
    // This value is a percentage, and the controller turns the slider's value into a smoothing
    // window before it judges whether smoothing is in force.
    form.quadSmoothingTextField = numberField(root, "Curve smoothing percent");
    form.quadSmoothingTextField->setText(QStringLiteral("0"));
    // Each slider is read as its field shows it, and named by the field's label.
    qt::setAccessibleValueField(form.mainSmoothingSlider, form.mainSmoothingTextField);
    // Slider and field must both exist at this point, so these calls come after all three pairs
    // are made.
    qt::setAccessibleValueField(form.splineSmoothingSlider, form.splineSmoothingTextField);
    qt::setAccessibleValueField(form.quadSmoothingSlider, form.quadSmoothingTextField);
    // Whether this box is visible is up to the controller's correction policy. Its state is read
    // whenever the correction type is asked for, and unchecked is the starting state.
    form.usePositiveGravureCheckBox = new QCheckBox(QStringLiteral("Positive process"), root);
    form.usePositiveGravureCheckBox->setAccessibleName(QStringLiteral("Build a positive correction"));
    form.invertQuadCheckBox = new QCheckBox(QStringLiteral("Invert curves"), root);
    form.invertQuadCheckBox->setAccessibleName(QStringLiteral("Reverse the output curves"));
    form.manualCurveButton = new QPushButton(QStringLiteral("Manual Curve\u2026"), root);
    form.manualCurveButton->setAccessibleName(QStringLiteral("Draw a manual curve"));
    form.inkSamplesButton = new QPushButton(QStringLiteral("Ink Samples\u2026"), root);
    form.inkSamplesButton->setAccessibleName(QStringLiteral("Show ink samples"));

    // The measurement order.
    form.pivotButton = button(root, "Pivot", "Reorder the measurements column by column");
    form.sortButton = button(root, "Sort", "Sort the measurements light to dark");
    form.revertButton = button(root, "Revert", "Revert the measurements to the file's");

    // Windows that take this window's curve.
    form.imagePreviewButton = button(root, "Image Preview\u2026", "Preview an image with the correction");
    form.digitalNegativeButton = button(root, "Digital Negative\u2026", "Make a digital negative with the correction");
    form.printLayoutButton = button(root, "Print Layout\u2026", "Use the correction in the print layout");

    // Export and refinement.
    form.saveButton = button(root, "Save\u2026", "Save the selected export");
    form.exportTypePopUpMenu = new QComboBox(root);
    form.exportTypePopUpMenu->setAccessibleName(QStringLiteral("Export type"));
    // The chrome profile entry is left out here and appended by the controller when the view
    // loads. The controller also addresses rows 2 and 3 of this menu by position, so a change in
    // the order of the entries has to be matched there.
    for (const auto& entry : v3LinearizationViewController::exportEntries())
        if (entry.kind != LinearizationScreen::Export::chromeProfile)
            form.exportTypePopUpMenu->addItem(QString::fromUtf8(entry.title),
                                              LinearizationScreen::exportTag(entry.kind));
    form.refinementStatusLabel = new QLabel(root);
    form.refinementStatusLabel->setAccessibleName(QStringLiteral("Refinement status"));
    // A long status breaks into several lines instead of forcing the window wider.
    form.refinementStatusLabel->setWordWrap(true);

    // Layout: the measurement file along the top; its Lab curves, table and order on the left; the curve file,
    // its graph and the controls on the right.
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(form.openMeasurementsButton);
    // The stretch of 1 gives the name field the spare width of the row, while the buttons keep
    // their natural size.
    fileRow->addWidget(form.measurementFileNameTextField, 1);
    fileRow->addWidget(form.measuredPatchesButton);
    fileRow->addWidget(form.measurementsMenuButton);
    auto* orderRow = new QHBoxLayout;
    orderRow->addWidget(form.pivotButton);
    orderRow->addWidget(form.sortButton);
    orderRow->addWidget(form.revertButton);
    // The empty stretch at the end takes the spare width, so the buttons stay together on the
    // left.
    orderRow->addStretch();
    auto* densityRow = new QHBoxLayout;
    densityRow->addWidget(qt::labelFor(form.dMaxLabel, QStringLiteral("Dmax"), root));
    densityRow->addWidget(form.dMaxLabel);
    densityRow->addStretch();
    // Rows without a parent widget are adopted when they are added to an outer layout, so each of
    // them must end up in one or it would leak.
    auto* left = new QVBoxLayout;
    // Spare height is shared 3 to 2 between the graph and the table: of 500 points the graph gets
    // about 300 and the table 200. The rows below have no stretch and keep their height.
    left->addWidget(form.labView, 3);
    left->addWidget(form.originalMeasurementsTableView, 2);
    left->addLayout(orderRow);
    left->addLayout(densityRow);

    auto* curveRow = new QHBoxLayout;
    curveRow->addWidget(form.openQuadButton);
    curveRow->addWidget(form.quadFileNameTextField, 1);
    curveRow->addWidget(form.invertQuadCheckBox);
    curveRow->addWidget(form.showOriginalQuadGraphButton);

    auto* smoothing = new QGroupBox(QStringLiteral("Correction"), root);
    // The controls sit in a pane of the group, so each is announced by its own label, not by the group's title.
    auto* smoothingPane = new QWidget(smoothing);
    (new QVBoxLayout(smoothing))->addWidget(smoothingPane);
    // The grid has three columns: label, slider and number field. Its margins are zero because the
    // group's own layout already puts a margin around the pane.
    auto* grid = new QGridLayout(smoothingPane);
    grid->setContentsMargins(0, 0, 0, 0);
    // The counter moves on in the last cell of each row, so the cells before it share one number.
    // The curve type lands in row 0, the three smoothings in 1 to 3 and the buttons in 4. A new
    // row has to follow the same pattern, or two controls share a cell.
    int row = 0;
    // Labels are made for the number field rather than the slider, because the slider takes its
    // name and spoken value from that field.
    const auto label = [smoothingPane](QWidget* control, const char* text) {
        return qt::labelFor(control, QString::fromUtf8(text), smoothingPane);
    };
    grid->addWidget(label(form.curveTypeSelectionMenu, "Curve type"), row, 0);
    // The menu spans the slider and field columns, as it has no number field beside it.
    grid->addWidget(form.curveTypeSelectionMenu, row++, 1, 1, 2);
    grid->addWidget(label(form.mainSmoothingTextField, "Moving average"), row, 0);
    grid->addWidget(form.mainSmoothingSlider, row, 1);
    grid->addWidget(form.mainSmoothingTextField, row++, 2);
    grid->addWidget(label(form.splineSmoothingTextField, "Spline smoothing"), row, 0);
    grid->addWidget(form.splineSmoothingSlider, row, 1);
    grid->addWidget(form.splineSmoothingTextField, row++, 2);
    grid->addWidget(label(form.quadSmoothingTextField, "Curve smoothing %"), row, 0);
    grid->addWidget(form.quadSmoothingSlider, row, 1);
    grid->addWidget(form.quadSmoothingTextField, row++, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(form.usePositiveGravureCheckBox);
    buttons->addStretch();
    buttons->addWidget(form.manualCurveButton);
    buttons->addWidget(form.inkSamplesButton);
    // The buttons sit in a row of their own across all three columns, so their widths do not set
    // the widths of the columns above.
    grid->addLayout(buttons, row++, 0, 1, 3);

    auto* handOffRow = new QHBoxLayout;
    handOffRow->addWidget(form.imagePreviewButton);
    handOffRow->addWidget(form.digitalNegativeButton);
    handOffRow->addWidget(form.printLayoutButton);
    handOffRow->addStretch();
    auto* exportRow = new QHBoxLayout;
    exportRow->addWidget(qt::labelFor(form.exportTypePopUpMenu, QStringLiteral("Export"), root));
    exportRow->addWidget(form.exportTypePopUpMenu, 1);
    exportRow->addWidget(form.saveButton);
    auto* right = new QVBoxLayout;
    right->addLayout(curveRow);
    right->addWidget(form.quadCurveGraph, 3);
    right->addWidget(form.quadNotesTextView);
    right->addWidget(smoothing);
    right->addLayout(handOffRow);
    right->addLayout(exportRow);
    right->addWidget(form.refinementStatusLabel);

    auto* columns = new QHBoxLayout;
    // The left and right halves share the width 2 to 3, so of 1000 points the curves and controls
    // get about 600, unless a minimum size demands more.
    columns->addLayout(left, 2);
    columns->addLayout(right, 3);
    auto* whole = new QVBoxLayout(root);
    whole->addLayout(fileRow);
    // Only the columns stretch, so extra height goes to the graphs and the table while the file
    // row stays one line high.
    whole->addLayout(columns, 1);
    // Copying the form copies weak pointers and no widgets, so every copy refers to the same
    // window.
    return form;
}

}  // namespace linearization_window
