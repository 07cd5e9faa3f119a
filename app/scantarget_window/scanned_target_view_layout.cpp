// The scanned-target reader's window: the image with its sampling canvas, and the side column of straightening,
// calibration, sampling, readout and measurement controls.
#include "app/scantarget_window/measurement_table_model.h"
#include "app/scantarget_window/scan_views.h"
#include "app/scantarget_window/scanned_target_view_controller.h"
#include "platform/qt/accessibility.h"
#include "platform/qt/action_binding.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

using namespace scantarget;

namespace scantarget_window {

namespace {

// Makes a field for showing a value, not for typing one. A read-only QLineEdit still takes focus
// and lets its text be selected and copied, which a plain label does not do by default. The name
// serves both as accessible name and as object name, so a field named "L*" is also found by that
// string.
QLineEdit* readout(const QString& name, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setReadOnly(true);
    field->setAccessibleName(name);
    field->setObjectName(name);
    field->setMinimumWidth(80);
    return field;
}

// Makes a titled push button and binds it to an action. The selector string and the callable
// travel together into bindAction, so a new button needs both. The title doubles as the accessible
// name, and no object name is set.
QPushButton* button(const QString& title, const char* selector, QObject* target, std::function<void()> action,
                    QWidget* parent) {
    auto* made = new QPushButton(title, parent);
    made->setAccessibleName(title);
    qt::bindAction(made, selector, target, std::move(action));
    return made;
}

}  // namespace

// Builds the widget tree once and returns the same root on later calls. Because view_ is a
// QPointer, it goes null if the root is deleted, and the next call then builds a fresh tree and
// runs viewDidLoad again. The other view members are filled on the way, so code that uses them
// must come after this call or check them for null.
QWidget* ScannedTargetViewController::view() {
    if (view_) return view_;
    auto* root = new QWidget();
    root->setObjectName(QStringLiteral("scannedTargetReader"));
    // Stored before the children are made, so a call to view() from inside the set-up gets this
    // root back instead of starting a second build.
    view_ = root;

    auto* layout = new QHBoxLayout(root);
    auto* imageView = new ScanImageView(root);
    scannedTargetView = imageView;
    sampleAreaWidget = new SampleAreaWidget(sampleArea_, imageView);
    // The stretch of 1 gives the image whatever width is left, since the side column beside it has
    // a fixed width.
    layout->addWidget(imageView, 1);

    // The side column scrolls when the window is shorter than its controls, so the window fits a laptop's
    // screen; its width is that of its widest row, the same in every sampling mode.
    auto* sideScroll = new QScrollArea(root);
    sideScroll->setObjectName(QStringLiteral("sideColumn"));
    sideScroll->setAccessibleName(QStringLiteral("Controls"));
    sideScroll->setFrameShape(QFrame::NoFrame);
    sideScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The inner widget follows the size of the viewport as long as that is not below its minimum.
    // Spare height therefore reaches the column's layout, and the vertical scroll bar appears only
    // when the controls no longer fit.
    sideScroll->setWidgetResizable(true);
    auto* side = new QWidget(sideScroll);
    auto* column = new QVBoxLayout(side);
    column->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(sideScroll);

    column->addWidget(button(QStringLiteral("Open Image…"), "openNewScannerImage:", this,
                             [this] { openNewScannerImage(); }, side));
    column->addWidget(makeStraighteningPanel(side));
    column->addWidget(makeCalibrationPanel(side));

    // Sampling: the mode and, in grid mode, the chart size.
    auto* sampling = new QGroupBox(QStringLiteral("Sampling"), side);
    auto* samplingLayout = new QVBoxLayout(sampling);
    auto* modes = new QComboBox(sampling);
    modes->setObjectName(QStringLiteral("sampleModePopUp"));
    modes->setAccessibleName(QStringLiteral("Sampling mode"));
    // The order must match eyedropperItem, manualItem and gridItem (0, 1, 2), which identify the
    // modes by index. Adding items to an empty box makes index 0 current, so the box starts on
    // Eyedropper, and this happens before the action is bound.
    modes->addItems({QStringLiteral("Eyedropper"), QStringLiteral("Manual Rectangle"), QStringLiteral("Chart Grid")});
    qt::bindAction(modes, "sampleModePopUPChanged:", this, [this] { sampleModePopUPChanged(); });
    sampleModePopUp = modes;
    samplingLayout->addWidget(modes);

    auto* grid = new QWidget(sampling);
    grid->setObjectName(QStringLiteral("AutoMeasureSampleSizeStackView"));
    auto* gridLayout = new QHBoxLayout(grid);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    const auto sizeField = [grid](const QString& name) {
        auto* field = new QLineEdit(grid);
        field->setObjectName(name);
        field->setAccessibleName(name);
        field->setFixedWidth(56);
        return field;
    };
    chartSizeRowLabel = sizeField(QStringLiteral("Rows"));
    chartSizeColumnLabel = sizeField(QStringLiteral("Columns"));
    qt::bindAction(chartSizeRowLabel, "chartRowsChanged:", this, [this] { chartRowsChanged(); });
    qt::bindAction(chartSizeColumnLabel, "chartColumnsChanged:", this, [this] { chartColumnsChanged(); });
    // A field also takes its value when the user leaves it.
    connect(chartSizeRowLabel.data(), &QLineEdit::editingFinished, this, [this] { chartRowsChanged(); });
    connect(chartSizeColumnLabel.data(), &QLineEdit::editingFinished, this, [this] { chartColumnsChanged(); });
    auto* patches = new QLabel(QStringLiteral("0"), grid);
    patches->setObjectName(QStringLiteral("nPatchesLabel"));
    patches->setAccessibleName(QStringLiteral("Patches"));
    nPatchesLabel = patches;
    // labelFor is given the field it describes, so each field has to exist before its label is
    // made.
    gridLayout->addWidget(qt::labelFor(chartSizeRowLabel, QStringLiteral("Rows:"), grid));
    gridLayout->addWidget(chartSizeRowLabel);
    gridLayout->addWidget(qt::labelFor(chartSizeColumnLabel, QStringLiteral("Columns:"), grid));
    gridLayout->addWidget(chartSizeColumnLabel);
    gridLayout->addWidget(new QLabel(QStringLiteral("Patches:"), grid));
    gridLayout->addWidget(patches, 1);
    AutoMeasureSampleSizeStackView = grid;
    // The row keeps its room while hidden: choosing a sampling mode moves nothing else in the window.
    QSizePolicy gridPolicy = grid->sizePolicy();
    gridPolicy.setRetainSizeWhenHidden(true);
    // sizePolicy() returned a copy, so the flag has no effect until the changed policy is handed
    // back here.
    grid->setSizePolicy(gridPolicy);
    // Hidden to agree with the mode box, which starts on item 0 and not on the chart grid. An
    // explicit hide also survives the parent being shown, so the row stays out of sight when the
    // window opens.
    grid->hide();
    samplingLayout->addWidget(grid);
    column->addWidget(sampling);

    // The last sample.
    auto* sample = new QGroupBox(QStringLiteral("Sample"), side);
    auto* sampleLayout = new QGridLayout(sample);
    sampledR = readout(QStringLiteral("R"), sample);
    sampledG = readout(QStringLiteral("G"), sample);
    sampledB = readout(QStringLiteral("B"), sample);
    sampledLabL = readout(QStringLiteral("L*"), sample);
    sampledLabA = readout(QStringLiteral("a*"), sample);
    sampledLabB = readout(QStringLiteral("b*"), sample);
    // Listed in reading order, left to right and then down, so that RGB fills the left pair of
    // columns and Lab the right pair. Reordering the entries moves the fields on screen.
    const std::pair<QString, QLineEdit*> cells[] = {{"R", sampledR},       {"L*", sampledLabL}, {"G", sampledG},
                                                    {"a*", sampledLabA},   {"B", sampledB},     {"b*", sampledLabB}};
    // Each entry takes two grid columns, label then field. For i = 3 (a*) the row is 3 / 2 = 1,
    // the label goes to column 2 and the field to column 3.
    for (int i = 0; i < 6; ++i) {
        sampleLayout->addWidget(qt::labelFor(cells[i].second, cells[i].first, sample), i / 2, (i % 2) * 2);
        sampleLayout->addWidget(cells[i].second, i / 2, (i % 2) * 2 + 1);
    }
    auto* well = new QLabel(sample);
    well->setObjectName(QStringLiteral("sampledColorWell"));
    well->setAccessibleName(QStringLiteral("Sampled colour"));
    well->setFixedHeight(22);
    well->setFrameShape(QFrame::Box);
    // A label does not paint its own background by default; with this on, it fills itself with its
    // palette's background colour.
    well->setAutoFillBackground(true);
    sampledColorWell = well;
    // Row 3 lies just below the three rows of readouts, and the span of 4 covers both label and
    // field pairs.
    sampleLayout->addWidget(well, 3, 0, 1, 4);
    column->addWidget(sample);

    auto* table = new QTableView(side);
    table->setObjectName(QStringLiteral("ogMeasurementTableView"));
    table->setAccessibleName(QStringLiteral("Measurements"));
    table->setTabKeyNavigation(false);  // Tab leaves the table; the arrows walk it
    // The table is the model's parent because setModel does not take ownership. The model goes
    // with the table, and tableModel_ then becomes null by itself.
    tableModel_ = new MeasurementTableModel(measurements, table);
    table->setModel(tableModel_);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Rows can be selected but not edited in place, whatever the model's flags say.
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A few rows stay in view under the straightening and calibration controls.
    table->setMinimumHeight(150);
    measurementsTableView = table;
    // The table is the one item in the column with a stretch, so it takes the spare height while
    // the groups above keep theirs.
    column->addWidget(table, 1);

    auto* buttons = new QHBoxLayout();
    buttons->addWidget(button(QStringLiteral("Clear"), "clearMeasurementsPressed:", this,
                              [this] { clearMeasurementsPressed(); }, side));
    buttons->addWidget(button(QStringLiteral("Save Measurements…"), "saveMeasurements:", this,
                              [this] { saveMeasurements(); }, side));
    column->addLayout(buttons);

    // Done once the column is full, because the width below is taken from the finished layout's
    // minimum size.
    sideScroll->setWidget(side);
    const int scrollBar = sideScroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, sideScroll);
    // With the horizontal scroll bar switched off, a column narrower than its content would be cut
    // off with no way to reach the rest. Room for the vertical bar is always added: with a bar of
    // 15, a minimum of 350 gives 365, and a minimum of 300 is raised to 320 and gives 335.
    sideScroll->setFixedWidth(std::max(320, side->minimumSizeHint().width()) + scrollBar);

    // Connected after every view exists, so a resize cannot reach windowDidResize while the tree
    // is half built. viewDidLoad comes last for the same reason.
    imageView->onResize = [this] { windowDidResize(); };
    viewDidLoad();
    return root;
}

// Builds the turn, mirror, angle and de-skew controls, and fills fineRotationTextField and
// fineRotationStepper. view() calls it before viewDidLoad, so both are set by then. The angle can
// be changed from the field or from the stepper, and each has its own handler.
QWidget* ScannedTargetViewController::makeStraighteningPanel(QWidget* parent) {
    auto* panel = new QGroupBox(QStringLiteral("Straighten"), parent);
    auto* rows = new QVBoxLayout(panel);
    auto* turns = new QHBoxLayout();
    // Titles and symbols come from the window set-up; the names say what they do.
    const auto symbolButton = [this, panel](const QString& name, const char* selector, std::function<void()> action) {
        auto* made = new QPushButton(panel);
        made->setAccessibleName(name);
        // The button is made without text, so the tooltip is where a sighted user can read the
        // name.
        made->setToolTip(name);
        made->setFixedWidth(36);
        qt::bindAction(made, selector, this, std::move(action));
        return made;
    };
    turns->addWidget(
        symbolButton(QStringLiteral("Rotate Counter-Clockwise"), "rotate90CCW:", [this] { rotate90CCW(); }));
    turns->addWidget(symbolButton(QStringLiteral("Rotate Clockwise"), "rotate90CW:", [this] { rotate90CW(); }));
    turns->addWidget(symbolButton(QStringLiteral("Flip Horizontal"), "flipHorizontal:", [this] { flipHorizontal(); }));
    turns->addWidget(symbolButton(QStringLiteral("Flip Vertical"), "flipVertical:", [this] { flipVertical(); }));
    turns->addStretch(1);
    auto* angle = new QLineEdit(QStringLiteral("0"), panel);
    turns->addWidget(qt::labelFor(angle, QStringLiteral("Angle:"), panel));
    angle->setObjectName(QStringLiteral("fineRotationTextField"));
    angle->setAccessibleName(QStringLiteral("Rotation angle"));
    angle->setFixedWidth(64);
    angle->setAlignment(Qt::AlignRight);
    qt::bindAction(angle, "fineRotationChanged:", this, [this] { fineRotationChanged(); });
    fineRotationTextField = angle;
    turns->addWidget(angle);
    auto* stepper = new ValueStepper(panel);
    stepper->setObjectName(QStringLiteral("fineRotationStepper"));
    stepper->setAccessibleName(QStringLiteral("Rotation angle stepper"));
    // The range allows a full turn either way; at 0.1 a step, that is 3600 steps from 0 to each
    // end.
    stepper->setRange(-360, 360);
    stepper->setIncrement(0.1);
    // The action passed here is empty, because the work is started by the connection to the
    // stepped signal that follows.
    qt::bindAction(stepper, "fineRotationStepperChanged:", this, {});
    connect(stepper, &ValueStepper::stepped, this, [this] { fineRotationStepperChanged(); });
    fineRotationStepper = stepper;
    turns->addWidget(stepper);
    rows->addLayout(turns);

    auto* more = new QHBoxLayout();
    more->addWidget(button(
        QStringLiteral("De-Skew…"), "startDeSkew:", this, [this] { startDeSkew(); }, panel));
    more->addWidget(button(
        QStringLiteral("Reset Transformations"), "resetTransformations:", this, [this] { resetTransformations(); },
        panel));
    rows->addLayout(more);
    return panel;
}

// Builds the status line, the table of target and measured L* values, and the calibration buttons,
// and stores each of them in its member for the calibration code to update later. The measured
// labels start out empty.
QWidget* ScannedTargetViewController::makeCalibrationPanel(QWidget* parent) {
    auto* panel = new QGroupBox(QStringLiteral("Scan Calibration"), parent);
    auto* rows = new QVBoxLayout(panel);
    auto* status = new QLabel(panel);
    status->setObjectName(QStringLiteral("calibrationStatusLabel"));
    status->setAccessibleName(QStringLiteral("Calibration status"));
    calibrationStatusLabel = status;
    rows->addWidget(status);

    auto* patches = new QGridLayout();
    patches->addWidget(new QLabel(QStringLiteral("Target L*"), panel), 0, 1);
    patches->addWidget(new QLabel(QStringLiteral("Measured L*"), panel), 0, 2);
    const char* names[] = {"White", "Mid", "Black"};
    // These arrays hold the addresses of the QPointer members, so the loop can assign to the
    // members themselves. All three arrays must keep the same order: at i = 1 the "Mid" field goes
    // into knownMidLabL and its label into measuredMidLabel, both in grid row 2, below the
    // headings in row 0.
    QPointer<QLineEdit>* known[] = {&knownWhiteLabL, &knownMidLabL, &knownBlackLabL};
    QPointer<QLabel>* measured[] = {&measuredWhiteLabel, &measuredMidLabel, &measuredBlackLabel};
    for (int i = 0; i < 3; ++i) {
        const QString name = QString::fromLatin1(names[i]);
        auto* field = new QLineEdit(panel);
        patches->addWidget(qt::labelFor(field, name + QStringLiteral(":"), panel), i + 1, 0);
        field->setAccessibleName(name + QStringLiteral(" target L*"));
        field->setFixedWidth(64);
        field->setAlignment(Qt::AlignRight);
        *known[i] = field;
        patches->addWidget(field, i + 1, 1);
        auto* label = new QLabel(panel);
        label->setAccessibleName(name + QStringLiteral(" measured L*"));
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        *measured[i] = label;
        patches->addWidget(label, i + 1, 2);
    }
    rows->addLayout(patches);

    auto* buttons = new QHBoxLayout();
    // The three buttons are kept in members, unlike the De-Skew button, because they are shown or
    // hidden as the calibration proceeds.
    calibrateButton = button(
        QStringLiteral("Calibrate"), "startCalibration:", this, [this] { startCalibration(); }, panel);
    resetCalibrationButton = button(
        QStringLiteral("Reset Calibration"), "resetCalibration:", this, [this] { resetCalibration(); }, panel);
    saveCalibratedImageButton = button(
        QStringLiteral("Save Corrected Scan…"), "saveCalibratedImage:", this, [this] { saveCalibratedImage(); }, panel);
    // Two rows, so every title shows whole whichever of the buttons are shown.
    buttons->addWidget(calibrateButton);
    buttons->addWidget(resetCalibrationButton);
    buttons->addStretch(1);
    rows->addLayout(buttons);
    auto* saving = new QHBoxLayout();
    saving->addWidget(saveCalibratedImageButton);
    saving->addStretch(1);
    rows->addLayout(saving);
    return panel;
}

}  // namespace scantarget_window
