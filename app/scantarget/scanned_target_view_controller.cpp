/*
 * Builds the scanned-target window's widgets and drives its jobs: showing a scan, correcting it
 * and collecting Lab samples from it. view() creates the controls once and ends in viewDidLoad(),
 * which subscribes to the canvas notifications that bring back samples, clicked corners and
 * escapes. Loading, calibration and transformations run on imageQueue_ and hand their results to
 * the main queue. There alive_, the load number and, for calibration, calibrationRun_ decide
 * whether a result still applies, while isProcessing keeps calibration and transformation renders
 * from starting over one another. Transformations start from originalTransformImage, so applying
 * one ends an active calibration.
 */
#include "app/scantarget/scanned_target_view_controller.h"

#include "app/linearization/recent_documents.h"
#include "app/scantarget/scan_views.h"
#include "app/scantarget/working_image.h"
#include "platform/notification_names.h"
#include "platform/numbers.h"
#include "platform/prompter.h"
#include "platform/qt/action_binding.h"
#include "platform/qt/view_utilities.h"

#include <QAbstractTableModel>
#include <QComboBox>
#include <QFormLayout>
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
#include <any>
#include <chrono>
#include <cmath>

namespace scantarget {

namespace names = platform::notification_names;

// The measurement table: one row per measurement, the columns known by their identifiers.
class MeasurementTableModel final : public QAbstractTableModel {
public:
    // Identifiers, titles and the column count 4 used below belong together: index.column() picks
    // from both arrays, and data() chooses the Lab component by the identifier's text. A column
    // added or moved has to change in all of these places.
    static constexpr const char* columnIdentifiers[] = {"idStepColumn", "idLabLColumn", "idLabAColumn",
                                                        "idLabBColumn"};
    static constexpr const char* columnTitles[] = {"Step", "L*", "a*", "b*"};

    // Keeps a reference to the controller's vector, not a copy. The vector must outlive the model,
    // and a change to it must be followed by reload() or appended(), since the table has no other
    // way to learn of it.
    MeasurementTableModel(const std::vector<CIELab>& measurements, QObject* parent)
        : QAbstractTableModel(parent), measurements_(measurements) {}

    int rowCount(const QModelIndex& parent = {}) const override {
        // A valid parent would be a cell; cells have no children in a flat table, so the count is
        // 0 there.
        return parent.isValid() ? 0 : static_cast<int>(measurements_.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 4; }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || measurements_.empty() || index.row() >= rowCount()) return {};
        if (role == Qt::TextAlignmentRole) return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
        const CIELab& lab = measurements_[static_cast<std::size_t>(index.row())];
        // A string_view makes the comparisons below compare characters; comparing the plain
        // pointers would compare addresses.
        const std::string_view column = columnIdentifiers[index.column()];
        // The step is the row number itself, so the first measurement is step 0.
        if (column == "idStepColumn") return QString::number(index.row());
        const double value = column == "idLabLColumn" ? lab.L : column == "idLabAColumn" ? lab.a : lab.b;
        return QString::fromStdString(platform::formatFixed(value, 3));
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || section < 0 || section >= 4) return {};
        if (role == Qt::DisplayRole) return QString::fromLatin1(columnTitles[section]);
        // The user role gives the identifier, so code can recognise a column without depending on
        // its visible title.
        if (role == Qt::UserRole) return QString::fromLatin1(columnIdentifiers[section]);
        return {};
    }

    void reload() {
        beginResetModel();
        endResetModel();
    }
    // The row just appended to the measurements.
    void appended() {
        const int row = rowCount() - 1;
        beginInsertRows({}, row, row);
        endInsertRows();
    }

private:
    // Owned by the controller; rowCount() and data() read it afresh on each call.
    const std::vector<CIELab>& measurements_;
};

namespace {

QLineEdit* readout(const QString& name, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setReadOnly(true);
    field->setAccessibleName(name);
    field->setObjectName(name);
    field->setMinimumWidth(80);
    return field;
}

// Makes a push button whose title is also its accessible name. The action is bound together with a
// selector string, the same kind of key that viewDidLoad() uses to look buttons up.
QPushButton* button(const QString& title, const char* selector, QObject* target, std::function<void()> action,
                    QWidget* parent) {
    auto* made = new QPushButton(title, parent);
    made->setAccessibleName(title);
    platform::bindAction(made, selector, target, std::move(action));
    return made;
}

QString toQString(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

ScannedTargetViewController::ScannedTargetViewController() = default;

// Work still queued holds a weak pointer to alive_ and checks it before touching the controller,
// so blocks delivered after the destruction return without effect.
ScannedTargetViewController::~ScannedTargetViewController() {
    // The observers go first: nothing is delivered to a controller that is going.
    observers_.clear();
}

// Builds the widget tree on the first call and returns the same root afterwards. view_ is set
// before the children are made, because viewDidLoad() searches below it, and viewDidLoad() runs
// last, because it fills fields that have to exist by then.
QWidget* ScannedTargetViewController::view() {
    if (view_) return view_;
    auto* root = new QWidget();
    root->setObjectName(QStringLiteral("scannedTargetReader"));
    view_ = root;

    auto* layout = new QHBoxLayout(root);
    auto* imageView = new ScanImageView(root);
    scannedTargetView = imageView;
    // The canvas widget is a child of the image view and covers it, so both share one coordinate
    // area. It refers to sampleArea_, which holds the sampling state; the widget paints it and
    // passes events to it.
    sampleAreaWidget = new SampleAreaWidget(sampleArea_, imageView);
    layout->addWidget(imageView, 1);

    // The side column scrolls when the window is shorter than its controls, so the window fits a laptop's
    // screen; its width is that of its widest row, the same in every sampling mode.
    auto* sideScroll = new QScrollArea(root);
    sideScroll->setObjectName(QStringLiteral("sideColumn"));
    sideScroll->setAccessibleName(QStringLiteral("Controls"));
    sideScroll->setFrameShape(QFrame::NoFrame);
    sideScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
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
    // The order is fixed: sampleModePopUPChanged() compares the current index with eyedropperItem,
    // manualItem and gridItem, and viewDidLoad() selects the eyedropper by its index.
    modes->addItems({QStringLiteral("Eyedropper"), QStringLiteral("Manual Rectangle"), QStringLiteral("Chart Grid")});
    platform::bindAction(modes, "sampleModePopUPChanged:", this, [this] { sampleModePopUPChanged(); });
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
    // The handlers read the field's text again each time they run, so being called twice for one
    // edit, here and through editingFinished, gives the same counts.
    platform::bindAction(chartSizeRowLabel, "chartRowsChanged:", this, [this] { chartRowsChanged(); });
    platform::bindAction(chartSizeColumnLabel, "chartColumnsChanged:", this, [this] { chartColumnsChanged(); });
    // A field also takes its value when the user leaves it.
    connect(chartSizeRowLabel.data(), &QLineEdit::editingFinished, this, [this] { chartRowsChanged(); });
    connect(chartSizeColumnLabel.data(), &QLineEdit::editingFinished, this, [this] { chartColumnsChanged(); });
    auto* patches = new QLabel(QStringLiteral("0"), grid);
    patches->setObjectName(QStringLiteral("nPatchesLabel"));
    patches->setAccessibleName(QStringLiteral("Patches"));
    nPatchesLabel = patches;
    gridLayout->addWidget(new QLabel(QStringLiteral("Rows:"), grid));
    gridLayout->addWidget(chartSizeRowLabel);
    gridLayout->addWidget(new QLabel(QStringLiteral("Columns:"), grid));
    gridLayout->addWidget(chartSizeColumnLabel);
    gridLayout->addWidget(new QLabel(QStringLiteral("Patches:"), grid));
    gridLayout->addWidget(patches, 1);
    AutoMeasureSampleSizeStackView = grid;
    // The row keeps its room while hidden: choosing a sampling mode moves nothing else in the window.
    QSizePolicy gridPolicy = grid->sizePolicy();
    gridPolicy.setRetainSizeWhenHidden(true);
    grid->setSizePolicy(gridPolicy);
    // Hidden because the tool starts in eyedropper mode; sampleModePopUPChanged() shows the row
    // once a chart size has been accepted.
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
    // Listed row by row, RGB on the left and Lab on the right, as the loop below places two
    // entries in each grid row.
    const std::pair<QString, QLineEdit*> cells[] = {{"R", sampledR},       {"L*", sampledLabL}, {"G", sampledG},
                                                    {"a*", sampledLabA},   {"B", sampledB},     {"b*", sampledLabB}};
    for (int i = 0; i < 6; ++i) {
        // Each entry takes two columns, a label and its field. Entry 3, "a*", goes to row 3 / 2 =
        // 1, with the label in column 2 and the field in column 3.
        sampleLayout->addWidget(new QLabel(cells[i].first, sample), i / 2, (i % 2) * 2);
        sampleLayout->addWidget(cells[i].second, i / 2, (i % 2) * 2 + 1);
    }
    auto* well = new QLabel(sample);
    well->setObjectName(QStringLiteral("sampledColorWell"));
    well->setAccessibleName(QStringLiteral("Sampled colour"));
    well->setFixedHeight(22);
    well->setFrameShape(QFrame::Box);
    // A label normally paints no background of its own. With this set it fills itself with the
    // palette's Window colour, which is what showReadouts() changes to show the sampled colour.
    well->setAutoFillBackground(true);
    sampledColorWell = well;
    // Row 3 follows the three rows filled by the loop, and the span of 4 covers both label and
    // field pairs.
    sampleLayout->addWidget(well, 3, 0, 1, 4);
    column->addWidget(sample);

    auto* table = new QTableView(side);
    table->setObjectName(QStringLiteral("ogMeasurementTableView"));
    table->setAccessibleName(QStringLiteral("Measurements"));
    // Parented to the table, so the model goes with it. It reads the measurements member directly,
    // which is why the code that changes that vector also notifies tableModel_.
    tableModel_ = new MeasurementTableModel(measurements, table);
    table->setModel(tableModel_);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A few rows stay in view under the straightening and calibration controls.
    table->setMinimumHeight(150);
    measurementsTableView = table;
    column->addWidget(table, 1);

    auto* buttons = new QHBoxLayout();
    buttons->addWidget(button(QStringLiteral("Clear"), "clearMeasurementsPressed:", this,
                              [this] { clearMeasurementsPressed(); }, side));
    buttons->addWidget(button(QStringLiteral("Save Measurements…"), "saveMeasurements:", this,
                              [this] { saveMeasurements(); }, side));
    column->addLayout(buttons);

    // Handed over once the column's layout is complete: a scroll area wants the widget's layout in
    // place first, and the width below is measured from the finished column.
    sideScroll->setWidget(side);
    const int scrollBar = sideScroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, sideScroll);
    // The horizontal scroll bar is off, so a width too small would cut controls off. A column that
    // needs 290 still gets 320, one that needs 400 gets 400, and the vertical bar's width is added
    // so that it covers nothing when it appears. The width is fixed here once; a wider control
    // added later is not counted.
    sideScroll->setFixedWidth(std::max(320, side->minimumSizeHint().width()) + scrollBar);

    // Connected before viewDidLoad(), so a later change of size reaches windowDidResize() with the
    // controls and the canvas already in place.
    imageView->onResize = [this] { windowDidResize(); };
    viewDidLoad();
    return root;
}

// One-time set-up after view() has built the controls: button symbols, notification handlers,
// starting values, the first sampling mode and the early compile of the levels kernel.
void ScannedTargetViewController::viewDidLoad() {
    // The orientation buttons get their symbols; a button that is not in the window is skipped.
    struct Symbol {
        // The key by which the button is found; it must match the string given to bindAction() in
        // makeStraighteningPanel() letter for letter, or the button stays without a symbol.
        const char* selector;
        // Candidate symbol names, handed to applySymbol() together with the text title for the
        // button.
        QStringList names;
        QString fallbackTitle;
    };
    const Symbol symbols[] = {
        {"flipHorizontal:",
         {QStringLiteral("arrow.left.and.right.righttriangle.left.righttriangle.right.fill"),
          QStringLiteral("arrow.left.and.right")},
         QStringLiteral("⇆")},
        {"flipVertical:",
         {QStringLiteral("arrow.up.and.down.righttriangle.up.righttriangle.down.fill"),
          QStringLiteral("arrow.up.and.down")},
         QStringLiteral("⇅")},
        {"rotate90CCW:", {QStringLiteral("rotate.left"), QStringLiteral("arrow.counterclockwise")},
         QStringLiteral("⟲")},
        {"rotate90CW:", {QStringLiteral("rotate.right"), QStringLiteral("arrow.clockwise")}, QStringLiteral("⟳")},
    };
    for (const Symbol& symbol : symbols)
        if (QAbstractButton* found = platform::firstButton(view_, QString::fromLatin1(symbol.selector)))
            platform::applySymbol(found, symbol.names, symbol.fallbackTitle);

    auto& center = platform::NotificationCenter::defaultCenter();
    // Turns a member function into an observer and keeps the returned token in observers_. The
    // destructor clears that list, so a handler registered some other way would miss this
    // clean-up.
    const auto observe = [this, &center](const char* name, void (ScannedTargetViewController::*handler)(
                                                               const platform::Notification&)) {
        observers_.push_back(center.addObserver(name, [this, handler](const platform::Notification& n) {
            (this->*handler)(n);
        }));
    };
    // This notification carries finished patch samples for both ordinary measuring and
    // calibration; updateRGBReadouts() tells them apart by the canvas's mode.
    observe(names::patchSampleUpdated, &ScannedTargetViewController::updateRGBReadouts);
    observe(names::calibrationEscapePressed, &ScannedTargetViewController::handleCalibrationEscape);
    observe(names::eyedropperLiveReadout, &ScannedTargetViewController::handleEyedropperLiveReadout);
    observe(names::eyedropperSampleTaken, &ScannedTargetViewController::handleEyedropperSample);
    observe(names::perspectiveCornerClicked, &ScannedTargetViewController::handlePerspectiveCornerClick);
    observe(names::deSkewEscapePressed, &ScannedTargetViewController::handleDeSkewEscape);

    // The same numbers are the fallbacks in startCalibration(), so an emptied field counts as the
    // value first shown here. Change both places together.
    for (const auto& [field, value] : {std::pair{knownWhiteLabL, "95"}, {knownMidLabL, "50"}, {knownBlackLabL, "10"}})
        if (field) field->setText(QString::fromLatin1(value));
    // Starting text alone; no measurement stands behind it. startCalibration() empties these
    // labels and recordCalibrationSample() fills them with real readings.
    for (const auto& [label, value] :
         {std::pair{measuredWhiteLabel, "95"}, {measuredMidLabel, "50"}, {measuredBlackLabel, "10"}})
        if (label) label->setText(QString::fromLatin1(value));

    // Item 0 without its action; the canvas starts in eyedropper mode, so the pointer is followed from the start.
    sampleModePopUp->setCurrentIndex(eyedropperItem);
    // The tracking area has to be set up by hand, since selecting the item above does not run the
    // popup's action.
    setEyedropperTracking(sampleArea_.sampleMode == SampleMode::eyedropper);
    updateCalibrationStatus();
    // Done early so that the first calibration need not wait for the compile. Nothing depends on
    // it having finished: applyCalibration() compiles a kernel itself when there is none.
    precompileLevelsKernel();
}

// Builds the row for turning, flipping and fine rotation, and the row for de-skew and reset. The
// controls change the transformation state and then go through applyTransformations(), except
// De-Skew, which first collects four corners.
QWidget* ScannedTargetViewController::makeStraighteningPanel(QWidget* parent) {
    auto* panel = new QGroupBox(QStringLiteral("Straighten"), parent);
    auto* rows = new QVBoxLayout(panel);
    auto* turns = new QHBoxLayout();
    // Titles and symbols come from the window set-up; the names say what they do.
    const auto symbolButton = [this, panel](const QString& name, const char* selector, std::function<void()> action) {
        auto* made = new QPushButton(panel);
        made->setAccessibleName(name);
        made->setToolTip(name);
        made->setFixedWidth(36);
        // The selector is also the search key for viewDidLoad(), which puts the symbol on this so
        // far untitled button.
        platform::bindAction(made, selector, this, std::move(action));
        return made;
    };
    turns->addWidget(
        symbolButton(QStringLiteral("Rotate Counter-Clockwise"), "rotate90CCW:", [this] { rotate90CCW(); }));
    turns->addWidget(symbolButton(QStringLiteral("Rotate Clockwise"), "rotate90CW:", [this] { rotate90CW(); }));
    turns->addWidget(symbolButton(QStringLiteral("Flip Horizontal"), "flipHorizontal:", [this] { flipHorizontal(); }));
    turns->addWidget(symbolButton(QStringLiteral("Flip Vertical"), "flipVertical:", [this] { flipVertical(); }));
    turns->addStretch(1);
    turns->addWidget(new QLabel(QStringLiteral("Angle:"), panel));
    auto* angle = new QLineEdit(QStringLiteral("0"), panel);
    angle->setObjectName(QStringLiteral("fineRotationTextField"));
    angle->setAccessibleName(QStringLiteral("Rotation angle"));
    angle->setFixedWidth(64);
    angle->setAlignment(Qt::AlignRight);
    platform::bindAction(angle, "fineRotationChanged:", this, [this] { fineRotationChanged(); });
    fineRotationTextField = angle;
    turns->addWidget(angle);
    auto* stepper = new ValueStepper(panel);
    stepper->setObjectName(QStringLiteral("fineRotationStepper"));
    stepper->setAccessibleName(QStringLiteral("Rotation angle stepper"));
    stepper->setRange(-360, 360);
    stepper->setIncrement(0.1);
    // The selector is bound with an empty action; the actual work is triggered by the stepped
    // signal connected on the next line, so binding an action here as well would apply one step
    // twice.
    platform::bindAction(stepper, "fineRotationStepperChanged:", this, {});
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

// Builds the status line, the target and measured L* values of the three patches, and the
// calibration buttons. Which of the buttons are shown or enabled is decided later by
// updateCalibrationStatus().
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
    // This local array hides the namespace alias of the same name inside the function. Its order,
    // white, mid, black, is shared with the two arrays below, because the loop uses one index for
    // all three.
    const char* names[] = {"White", "Mid", "Black"};
    // Pointers to the members themselves, so the loop can store the widgets it makes in them.
    QPointer<QLineEdit>* known[] = {&knownWhiteLabL, &knownMidLabL, &knownBlackLabL};
    QPointer<QLabel>* measured[] = {&measuredWhiteLabel, &measuredMidLabel, &measuredBlackLabel};
    for (int i = 0; i < 3; ++i) {
        const QString name = QString::fromLatin1(names[i]);
        // Row 0 holds the column headings, so patch i goes into row i + 1; the heading cell above
        // the patch names stays empty.
        patches->addWidget(new QLabel(name + QStringLiteral(":"), panel), i + 1, 0);
        auto* field = new QLineEdit(panel);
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

// Compiles the kernel on imageQueue_ and stores it on the main queue. levelsKernel is thus written
// on the thread that applyCalibration() reads it from, and needs no lock. A failed compile is
// silent here; it is reported when a calibration has to be applied and the second attempt fails
// too.
void ScannedTargetViewController::precompileLevelsKernel() {
    const std::weak_ptr<bool> alive = alive_;
    imageQueue_.async([this, alive] {
        if (alive.expired()) return;
        std::shared_ptr<const LevelsKernel> kernel = compileLevelsKernel();
        if (!kernel) return;
        platform::MainQueue::async([this, alive, kernel = std::move(kernel)] {
            if (!alive.expired()) levelsKernel = kernel;
        });
    });
}

// ---- loading ----

std::optional<std::filesystem::path> ScannedTargetViewController::chooseScannerImage() {
    // The outlines of earlier samples go, whatever the panel answers.
    sampleArea_.removeAllSubviews();
    // The panel request offers image files and folders. A chosen folder is not opened as a list:
    // decoding refuses it and the user gets the ordinary "Failed to load image" alert.
    platform::OpenPanelRequest panel;
    panel.title = "an image file";
    panel.allowedExtensions = {"jpg", "jpeg", "tif", "tiff"};
    panel.canChooseDirectories = true;
    const std::vector<std::filesystem::path> chosen = platform::Prompter::current().openPanel(panel);
    if (chosen.empty()) return std::nullopt;
    // One scan is shown at a time, so just the first of the chosen paths is used.
    return chosen.front();
}

void ScannedTargetViewController::openNewScannerImage() {
    if (const auto url = chooseScannerImage()) loadScannerImage(*url);
}

// Starts a load and returns at once; the result arrives in finishImageLoad() or failImageLoad() on
// the main queue. A second call while one is running is allowed: it takes a newer ticket, and the
// older result is dropped wherever it has got to.
void ScannedTargetViewController::loadScannerImage(const std::filesystem::path& url) {
    // The busy flag passes to the newest load. A superseded job returns without clearing it, as
    // clearing it would let a transformation start while the newer scan is still being decoded.
    isProcessing = true;
    // Beginning a ticket also raises loads_.latest(), so calibration and transformation renders of
    // the previous scan find their stored number outdated and install nothing.
    const LoadSequence::Ticket ticket = loads_.begin();
    const std::weak_ptr<bool> alive = alive_;
    PatchSampler* sampler = &sampleArea_.sampler;
    imageQueue_.async([this, alive, ticket, url, sampler] {
        // A controller that has gone, or a newer choice, makes this decode pointless.
        if (alive.expired() || !ticket.isCurrent()) return;
        ScanDecodeOutcome outcome = decodeScannerImage(url, *sampler);
        // The ticket is checked again on the main queue, since a newer scan may have been chosen
        // while this one was being decoded.
        platform::MainQueue::async([this, alive, ticket, url, outcome = std::move(outcome)] {
            if (alive.expired() || !ticket.isCurrent()) return;
            if (const auto* scan = std::get_if<DecodedScan>(&outcome))
                finishImageLoad(*scan, url);
            else
                failImageLoad(std::get<ScanDecodeFailure>(outcome).message);
        });
    });
    // The picture stays as it is until the decode has succeeded: a failed load never shows one file while the
    // samples read another.
    if (calibrationStatusLabel) calibrationStatusLabel->show();
    if (calibrateButton) calibrateButton->show();
}

// Installs a decoded scan on the main queue and puts everything derived from the previous one back
// to its start: rotation, flips, perspective, calibration and measurements. It is reached after
// the ticket check, so it may overwrite without asking.
void ScannedTargetViewController::finishImageLoad(const DecodedScan& scan, const std::filesystem::path& url) {
    actualPixelWidth = scan.pixelWidth;
    actualPixelHeight = scan.pixelHeight;
    // The size in pixels, not in view points; aspectFitImageFrame() uses its proportions to place
    // the picture.
    sampleArea_.sampleImageSize = {static_cast<double>(scan.pixelWidth), static_cast<double>(scan.pixelHeight)};
    fileName = baseName(url);

    // Kept unchanged as the base for later rotations, flips and perspective corrections. Each of
    // them is computed afresh from this image, so repeated edits do not add up their resampling
    // losses.
    originalTransformImage = scan.workingImage;
    rotationAngle = 0;
    showRotationAngle();
    isFlippedHorizontal = false;
    isFlippedVertical = false;
    hasPerspectiveCorrection = false;
    appliedPerspectiveCorners.reset();
    appliedPerspectiveTargets.clear();
    // A fresh picture is shown as loaded, so both transforms go back to their default. Left as
    // they were, the next de-skew would map its clicks through the previous scan's rotation.
    displayTransform = {};
    orientationTransform = {};

    // The sampler's image and the visible one are changed in the same main-queue turn, so no
    // sample can be taken from one scan while the other is on screen.
    sampleArea_.sampler.setCiSampleImage(scan.workingImage);
    if (scannedTargetView) scannedTargetView->setImage(scan.displayImage);
    scannedTargetImage = scan.displayImage;
    const std::weak_ptr<bool> alive = alive_;
    // The layout runs in a later turn of the main queue and takes the view's size as it is then.
    platform::MainQueue::async([this, alive] {
        if (!alive.expired()) updateImageLayout();
    });

    calibrationData.reset();
    calibrationState = CalibrationState::notStarted;
    originalUncalibratedImage.reset();
    originalUncalibratedDisplay_.reset();
    calibrationInstalled = false;
    // Makes a confirmation or render that belongs to the previous scan's calibration recognise
    // itself as outdated.
    ++calibrationRun_;
    updateCalibrationStatus();

    // The list holds samples of the earlier scan, so it is emptied together with the table that
    // shows it.
    measurements.clear();
    if (tableModel_) tableModel_->reload();
    isProcessing = false;
}

// Clears the busy flag and reports the failure. The former scan stays installed with its
// measurements and calibration, because nothing was replaced before the decode succeeded.
void ScannedTargetViewController::failImageLoad(const std::string& message) {
    isProcessing = false;
    showErrorAlert(message);
}

void ScannedTargetViewController::showErrorAlert(const std::string& message) {
    platform::showAlert("Error", message, {"OK"}, platform::AlertStyle::warning);
}

// ---- layout ----

ScanRect ScannedTargetViewController::aspectFitImageFrame() const {
    if (!scannedTargetView) return {};
    // The qualifier is needed: without it the name would find this member function, not the free
    // function that does the arithmetic. The result is in view points with y running up, as the
    // canvas expects.
    return scantarget::aspectFitImageFrame(sampleArea_.sampleImageSize,
                                           {static_cast<double>(scannedTargetView->width()),
                                            static_cast<double>(scannedTargetView->height())});
}

// Tells the canvas how large the view is and where the picture lies in it. The two values are
// stored first because updateScalar() and updateDisplayPlacement() take no arguments and can work
// from stored state alone. It has to run again after a new image or a change of size.
void ScannedTargetViewController::updateImageLayout() {
    if (!scannedTargetView) return;
    sampleArea_.displayAreaSize = {static_cast<double>(scannedTargetView->width()),
                                   static_cast<double>(scannedTargetView->height())};
    sampleArea_.actualImageFrame = aspectFitImageFrame();
    sampleArea_.updateScalar();
    sampleArea_.updateDisplayPlacement();
}

void ScannedTargetViewController::windowDidResize() {
    if (scannedTargetView && scannedTargetView->hasImage()) updateImageLayout();
    // A selection is held in view points, which no longer mark the same part of the scan after the
    // picture has been scaled anew, so it is dropped.
    sampleArea_.clearSelection();
    if (sampleAreaWidget) sampleAreaWidget->update();
}

// ---- sampling mode and chart size ----

void ScannedTargetViewController::setEyedropperTracking(bool on) {
    sampleArea_.eyedropperTrackingArea.reset();
    if (on) {
        const double width = sampleAreaWidget ? sampleAreaWidget->width() : 0;
        const double height = sampleAreaWidget ? sampleAreaWidget->height() : 0;
        sampleArea_.eyedropperTrackingArea = TrackingArea{ScanRect(0, 0, width, height)};
    }
    // Comes after the area is set or removed, as the widget decides from its presence whether to
    // report mouse movement.
    if (sampleAreaWidget) sampleAreaWidget->syncTracking();
}

// Carries the popup's choice over to the canvas. The three tests are separate and read the index
// anew, because the grid branch may move the popup back while this runs; an else-if chain would
// miss that.
void ScannedTargetViewController::sampleModePopUPChanged() {
    if (!sampleModePopUp) return;
    if (sampleModePopUp->currentIndex() == manualItem) {
        if (AutoMeasureSampleSizeStackView) AutoMeasureSampleSizeStackView->hide();
        sampleArea_.sampleMode = SampleMode::manual;
        setEyedropperTracking(false);
    }
    if (sampleModePopUp->currentIndex() == gridItem) {
        // The values in the fields start the dialog, so accepting it unchanged keeps the chart
        // size.
        const std::int64_t rows = chartSizeRowLabel ? integerValue(chartSizeRowLabel->text().toStdString()) : 0;
        const std::int64_t columns =
            chartSizeColumnLabel ? integerValue(chartSizeColumnLabel->text().toStdString()) : 0;
        if (const auto size = askGridSize(rows, columns)) {
            // 21 rows and 1 column give 21 patches. The total also goes to the canvas and later
            // into the suggested file name.
            const std::int64_t total = patchCount(size->rows, size->columns);
            // The fields are rewritten with the numbers as understood, so typed text such as "21x"
            // appears as 21.
            if (chartSizeRowLabel) chartSizeRowLabel->setText(toQString(platform::formatInteger(size->rows)));
            if (chartSizeColumnLabel)
                chartSizeColumnLabel->setText(toQString(platform::formatInteger(size->columns)));
            // Rows are the count down the chart, the vertical one, and columns the horizontal one;
            // swapping them would turn the sampling grid on its side.
            sampleArea_.nVSamples = size->rows;
            sampleArea_.nHSamples = size->columns;
            sampleArea_.totalSamples = total;
            if (nPatchesLabel) nPatchesLabel->setText(toQString(platform::formatInteger(total)));
            if (AutoMeasureSampleSizeStackView) AutoMeasureSampleSizeStackView->show();
            sampleArea_.sampleMode = SampleMode::automatic;
            setEyedropperTracking(false);
        } else {
            // On "Cancel" the canvas has not been changed. The popup goes to the eyedropper when
            // that mode is still active and to the manual item otherwise. Setting the index does
            // not run this action again, so the eyedropper case is finished by the test below.
            sampleModePopUp->setCurrentIndex(sampleArea_.sampleMode == SampleMode::eyedropper ? eyedropperItem
                                                                                               : manualItem);
        }
    }
    // Read again: a cancelled grid dialog may have gone back to the eyedropper.
    if (sampleModePopUp->currentIndex() == eyedropperItem) {
        if (AutoMeasureSampleSizeStackView) AutoMeasureSampleSizeStackView->hide();
        sampleArea_.sampleMode = SampleMode::eyedropper;
        setEyedropperTracking(true);
    }
}

// Works the total out from both fields, whichever of them changed, so the label and the canvas
// agree. A product too large for 64 bits is shown and stored as 0. The text in the fields is left
// as the user typed it.
void ScannedTargetViewController::refreshPatchCount() {
    const std::int64_t rows = chartSizeRowLabel ? integerValue(chartSizeRowLabel->text().toStdString()) : 0;
    const std::int64_t columns = chartSizeColumnLabel ? integerValue(chartSizeColumnLabel->text().toStdString()) : 0;
    const std::int64_t total = patchCount(rows, columns);
    if (nPatchesLabel) nPatchesLabel->setText(toQString(platform::formatInteger(total)));
    sampleArea_.totalSamples = total;
}

void ScannedTargetViewController::chartRowsChanged() {
    // The count goes to the canvas before the total is refreshed; a text without leading digits
    // counts as 0.
    sampleArea_.nVSamples = chartSizeRowLabel ? integerValue(chartSizeRowLabel->text().toStdString()) : 0;
    refreshPatchCount();
}

void ScannedTargetViewController::chartColumnsChanged() {
    sampleArea_.nHSamples = chartSizeColumnLabel ? integerValue(chartSizeColumnLabel->text().toStdString()) : 0;
    refreshPatchCount();
}

// ---- measurements ----

void ScannedTargetViewController::clearMeasurementsPressed() {
    clearMeasurements();
}

// Empties the list, the table and what the canvas shows of earlier samples. The scan, its
// corrections and the calibration stay.
void ScannedTargetViewController::clearMeasurements() {
    measurements.clear();
    if (tableModel_) tableModel_->reload();
    sampleArea_.removeAllSubviews();
    sampleArea_.clearSelection();
    if (sampleAreaWidget) sampleAreaWidget->update();
}

// The vector grows first, because appended() finds the new row from its size: with five
// measurements it announces row 4.
void ScannedTargetViewController::appendMeasurement(const CIELab& lab) {
    measurements.push_back(lab);
    if (tableModel_) tableModel_->appended();
}

void ScannedTargetViewController::saveMeasurements() {
    if (measurements.empty()) return;
    const std::optional<std::string> text = measurementText(measurements);
    if (!text) return;
    SaveTextFile saving;
    saving.fileContentToWrite = *text;
    // The number in the name is the chart's patch total, not the length of the list: "scan" with a
    // 21 by 1 chart suggests "scan-SMT-21" even when fewer samples were taken.
    saving.suggestedName = suggestedMeasurementName(fileName, sampleArea_.totalSamples);
    // The offer comes once the panel has closed.
    saving.onSaved = [](const std::filesystem::path& url) {
        platform::MainQueue::async([url] { offerOpenInLinearizationScreen(url); });
    };
    // Works with a local object: the panel and the write happen inside this call, and the callback
    // captures nothing of it, getting the path as an argument.
    saving.save();
}

// ---- readouts ----

void ScannedTargetViewController::showReadouts(const SampleReadout& readout) {
    const std::pair<QLineEdit*, double> fields[] = {
        {sampledR, readout.rgb[0]},   {sampledG, readout.rgb[1]},   {sampledB, readout.rgb[2]},
        {sampledLabL, readout.lab.L}, {sampledLabA, readout.lab.a}, {sampledLabB, readout.lab.b}};
    for (const auto& [field, value] : fields)
        if (field) field->setText(toQString(readoutText(value)));
    if (sampledColorWell) {
        QPalette palette = sampledColorWell->palette();
        // Just the swatch is clamped, since ordinary colour components run from 0 to 1. A red of
        // 1.02 is still written as 1.020000 in its field but painted as 1.0.
        palette.setColor(QPalette::Window,
                         QColor::fromRgbF(static_cast<float>(std::clamp(readout.rgb[0], 0.0, 1.0)),
                                          static_cast<float>(std::clamp(readout.rgb[1], 0.0, 1.0)),
                                          static_cast<float>(std::clamp(readout.rgb[2], 0.0, 1.0))));
        sampledColorWell->setPalette(palette);
    }
}

// Receives a finished patch sample. The readouts are shown in each mode; after that the sample
// goes either to the calibration step in progress or to the measurement list, so calibration
// patches do not end up in the table.
void ScannedTargetViewController::updateRGBReadouts(const platform::Notification& notification) {
    const auto sample = colorInfo(notification);
    if (!sample) return;
    const SampleReadout readout = readoutOf(*sample);
    showReadouts(readout);
    if (sampleArea_.sampleMode == SampleMode::calibration)
        recordCalibrationSample(sample->RGB, readout.lab);
    else
        appendMeasurement(readout.lab);
}

// Shows the colour under the pointer and records nothing; a measurement is added by
// handleEyedropperSample() alone in this mode.
void ScannedTargetViewController::handleEyedropperLiveReadout(const platform::Notification& notification) {
    if (const auto sample = colorInfo(notification)) showReadouts(readoutOf(*sample));
}

void ScannedTargetViewController::handleEyedropperSample(const platform::Notification& notification) {
    // Leaves the readout fields as they are and adds the Lab value to the list. A notification
    // without a usable colour adds no row.
    if (const auto sample = colorInfo(notification)) appendMeasurement(readoutOf(*sample).lab);
}

// ---- scan calibration ----

namespace {

// The reference L* in a field; a field that is missing or reads as no number counts as the patch's default.
double referenceLightness(const QLineEdit* field, double fallback) {
    if (!field) return fallback;
    // Blanks around the number are removed first. The fallback comes from the caller, one for each
    // patch: 95, 50 or 10.
    return platform::parseDouble(field->text().trimmed().toStdString()).value_or(fallback);
}

QString lightnessText(double L) {
    return toQString(platform::formatFixed(L, 2));
}

// Shared by the calibration and de-skew confirmations: long enough for the canvas to repaint the
// new rectangle or corner before an alert covers the window.
constexpr std::chrono::milliseconds confirmationDelay{300};
const QString emDash = QStringLiteral("—");

}  // namespace

void ScannedTargetViewController::setMeasuredLabels(const QString& white, const QString& mid, const QString& black) {
    for (const auto& [label, text] :
         {std::pair{measuredWhiteLabel, white}, {measuredMidLabel, mid}, {measuredBlackLabel, black}})
        if (label) label->setText(text);
}

// Brings the status line and the buttons in line with calibrationState. The three sampling states
// change just the text, so the buttons keep what the preceding state gave them. Code that sets
// calibrationState calls this afterwards; the label does not follow by itself.
void ScannedTargetViewController::updateCalibrationStatus() {
    if (!calibrationStatusLabel) return;
    struct Status {
        const char* text;
        QColor colour;
    };
    const auto show = [this](const Status& status) {
        calibrationStatusLabel->setText(QString::fromUtf8(status.text));
        QPalette palette = calibrationStatusLabel->palette();
        palette.setColor(QPalette::WindowText, status.colour);
        calibrationStatusLabel->setPalette(palette);
    };
    switch (calibrationState) {
        case CalibrationState::notStarted:
            show({"Not Calibrated", QColor(Qt::red)});
            if (calibrateButton) calibrateButton->show();
            if (resetCalibrationButton) resetCalibrationButton->hide();
            // Saving is offered after completion only, but the enabled button is not the sole
            // guard: saveCorrectedScan() checks the state again itself.
            if (saveCalibratedImageButton) saveCalibratedImageButton->setEnabled(false);
            break;
        case CalibrationState::samplingWhite:
            show({"Step 1/3: WHITE patch (step A)", QColor(Qt::black)});
            break;
        case CalibrationState::samplingMid:
            show({"Step 2/3: MID patch (step M)", QColor(Qt::black)});
            break;
        case CalibrationState::samplingBlack:
            show({"Step 3/3: BLACK patch (step 19/Dmax)", QColor(Qt::black)});
            break;
        case CalibrationState::completed:
            show({"✓ Calibrated", QColor(0, 140, 0)});
            if (calibrateButton) calibrateButton->hide();
            if (resetCalibrationButton) resetCalibrationButton->show();
            if (saveCalibratedImageButton) saveCalibratedImageButton->setEnabled(true);
            break;
    }
}

// Starts a run of white, mid and black samples. It needs a working image. Each patch is then drawn
// on the canvas, arrives in recordCalibrationSample() and is confirmed before the next one is
// asked for.
void ScannedTargetViewController::startCalibration() {
    if (!sampleArea_.sampler.ciSampleImage()) {
        platform::showAlert("No Image Loaded", "Please load a scanned target image before starting calibration.", {},
                            platform::AlertStyle::warning);
        return;
    }
    calibrationData.reset();
    // The target fields are read here and nowhere else, so editing them during a run does not
    // change the targets of that run.
    calibrationData = CalibrationData(referenceLightness(knownWhiteLabL, 95), referenceLightness(knownMidLabL, 50),
                                      referenceLightness(knownBlackLabL, 10));
    setMeasuredLabels({}, {}, {});
    // A correction installed earlier no longer counts as this calibration's.
    calibrationInstalled = false;
    // A confirmation still waiting from an earlier run compares its stored number with this one
    // and gives up.
    ++calibrationRun_;
    calibrationState = CalibrationState::samplingWhite;
    // Mode and state have to change together: the mode makes updateRGBReadouts() pass samples to
    // the calibration, and the state says which patch they belong to.
    sampleArea_.sampleMode = SampleMode::calibration;
    updateCalibrationStatus();
    platform::showAlert("Calibration Started",
                        "Draw a rectangle inside the WHITE patch (step A) of your Q-13 stepwedge.\n\nThe sample "
                        "rectangle will be shown in BLUE during calibration.\n\nAfter sampling white, you'll be "
                        "prompted for:\n• MID patch (step M)\n• BLACK patch (step 19/Dmax)",
                        {"OK"}, platform::AlertStyle::informational);
}

// Stores a sample under the patch that the state is waiting for, shows its L* and schedules the
// confirmation. The state does not advance here; that happens when the user accepts the sample, so
// drawing again before that replaces the reading.
void ScannedTargetViewController::recordCalibrationSample(const std::vector<double>& rgb, const CIELab& lab) {
    CalibrationPoint* point = nullptr;
    QLabel* label = nullptr;
    // Stays null for the black patch, and the delayed block takes that as the sign to finish the
    // calibration instead of asking for another patch.
    void (ScannedTargetViewController::*confirm)(double) = nullptr;
    switch (calibrationState) {
        case CalibrationState::samplingWhite:
            point = &calibrationData.modifyWhitePatch();
            label = measuredWhiteLabel;
            confirm = &ScannedTargetViewController::confirmWhitePatch;
            break;
        case CalibrationState::samplingMid:
            point = &calibrationData.modifyMidPatch();
            label = measuredMidLabel;
            confirm = &ScannedTargetViewController::confirmMidPatch;
            break;
        case CalibrationState::samplingBlack:
            point = &calibrationData.modifyBlackPatch();
            label = measuredBlackLabel;
            break;
        default:
            // In the other states no patch is awaited, so the sample is dropped.
            return;
    }
    point->measuredRGB = ColorSample{rgb};
    point->measuredLab = lab;
    if (label) label->setText(lightnessText(lab.L));
    // The confirmation comes a moment later, so the canvas shows the rectangle before the alert. It belongs to
    // this step of this scan: a new load or a step taken meanwhile makes it pointless.
    const std::weak_ptr<bool> alive = alive_;
    // These values are copied now and compared when the delay is over. If two white rectangles are
    // drawn in quick succession and "Continue" on the first has moved the state to the mid patch,
    // the second confirmation no longer matches and returns.
    const std::uint64_t load = loads_.latest();
    const CalibrationState state = calibrationState;
    const std::uint64_t run = calibrationRun_;
    const double L = lab.L;
    platform::MainQueue::asyncAfter(confirmationDelay, [this, alive, load, state, run, confirm, L] {
        if (alive.expired() || loads_.latest() != load || calibrationState != state || calibrationRun_ != run) return;
        if (confirm)
            (this->*confirm)(L);
        else
            confirmCalibrationComplete();
    });
}

// What the white and mid confirmations differ in; the black one ends the calibration and has its own alert.
struct ScannedTargetViewController::PatchConfirmation {
    // Pointers to members instead of to objects, so one constant description serves whichever
    // controller runs the step.
    CalibrationPoint& (CalibrationData::*modify)();
    QPointer<QLabel> ScannedTargetViewController::*label;
    const char* title;
    const char* nextStep;
    CalibrationState next;
    const char* clearedLabel;  // what "Redo Sample" leaves in the label
};

// Shows the measured and target lightness and lets the user accept or redo the patch. Accepting
// moves the state on. Redoing clears the reading but leaves the state alone, so the next rectangle
// is taken for the same patch.
void ScannedTargetViewController::confirmPatch(const PatchConfirmation& step, double measuredL) {
    CalibrationPoint& point = (calibrationData.*step.modify)();
    const std::string text = "Measured L*: " + platform::formatFixed(measuredL, 2) +
                             "\nTarget L*: " + platform::formatFixed(point.referenceLab.L, 2) + "\n\nNext: " +
                             step.nextStep;
    const auto answer =
        platform::showAlert(step.title, text, {"Continue", "Redo Sample"}, platform::AlertStyle::informational);
    // Just the first button advances; another answer counts as a redo.
    if (answer.buttonIndex == 0) {
        calibrationState = step.next;
        updateCalibrationStatus();
    } else {
        // The user draws the same patch again.
        CalibrationPoint& redo = (calibrationData.*step.modify)();
        redo.measuredRGB.reset();
        redo.measuredLab.reset();
        if (QLabel* label = this->*step.label) label->setText(QString::fromUtf8(step.clearedLabel));
    }
}

void ScannedTargetViewController::confirmWhitePatch(double measuredL) {
    // Built once and shared by later calls. It holds no pointer to this controller; confirmPatch()
    // applies the member pointers to whichever object is asking.
    static const PatchConfirmation white{&CalibrationData::modifyWhitePatch,
                                         &ScannedTargetViewController::measuredWhiteLabel,
                                         "White Patch Sampled ✓",
                                         "Draw a rectangle inside the MID patch (step M).",
                                         CalibrationState::samplingMid,
                                         ""};
    confirmPatch(white, measuredL);
}

void ScannedTargetViewController::confirmMidPatch(double measuredL) {
    // Differs from the white step in the patch, the texts and the next state, and a redo leaves a
    // dash in the measured column.
    static const PatchConfirmation mid{&CalibrationData::modifyMidPatch,
                                       &ScannedTargetViewController::measuredMidLabel,
                                       "Mid Patch Sampled ✓",
                                       "Draw a rectangle inside the BLACK patch (step 19/Dmax).",
                                       CalibrationState::samplingBlack,
                                       "—"};
    confirmPatch(mid, measuredL);
}

// The last step: lists the three pairs and applies the correction when the user agrees. The line
// for white reads, for example, "Measured L* 92.31 → Target L* 95.00".
void ScannedTargetViewController::confirmCalibrationComplete() {
    const auto pair = [](const CalibrationPoint& point) {
        // The 0 serves the text alone; applyCalibration() checks separately that each patch has
        // been measured and does not calculate with this stand-by value.
        const double measured = point.measuredLab ? point.measuredLab->L : 0;
        return platform::formatFixed(measured, 2) + " → Target L* " + platform::formatFixed(point.referenceLab.L, 2);
    };
    const std::string text = "All three patches have been sampled:\n\nWhite: Measured L* " +
                             pair(calibrationData.whitePatch()) + "\nMid:   Measured L* " +
                             pair(calibrationData.midPatch()) + "\nBlack: Measured L* " +
                             pair(calibrationData.blackPatch()) + "\n\nReady to apply calibration to the image.";
    const auto answer = platform::showAlert("Calibration Complete ✓", text, {"Apply Calibration", "Redo Black Sample"},
                                            platform::AlertStyle::informational);
    if (answer.buttonIndex == 0) {
        calibrationState = CalibrationState::completed;
        // Leaves calibration mode before the render starts, so a rectangle drawn from now on is an
        // ordinary measurement.
        sampleArea_.sampleMode = SampleMode::manual;
        updateCalibrationStatus();
        applyCalibration();
    } else {
        // The state is still samplingBlack, so the next rectangle fills this patch again, while
        // the white and mid readings are kept.
        calibrationData.modifyBlackPatch().measuredRGB.reset();
        calibrationData.modifyBlackPatch().measuredLab.reset();
        if (measuredBlackLabel) measuredBlackLabel->setText(emDash);
    }
}

// Works out the levels from the three readings and renders the corrected scan on imageQueue_. The
// sampler and the view keep the uncorrected picture until finishCalibration() installs both
// results together, so a failed render changes neither.
void ScannedTargetViewController::applyCalibration() {
    const ScanImageRef working = sampleArea_.sampler.ciSampleImage();
    if (!working) return;
    if (isProcessing) return;
    // Saved when nothing is saved yet, so a second attempt cannot put an already corrected image
    // in the original's place. endCalibration() restores from here and then releases it.
    if (!originalUncalibratedImage) {
        originalUncalibratedImage = working;
        originalUncalibratedDisplay_ = scannedTargetImage;
    }
    // White, mid, black: the two arrays below and the comparison of indexes 0 and 2 rely on this
    // order.
    const CalibrationPoint* points[] = {&calibrationData.whitePatch(), &calibrationData.midPatch(),
                                        &calibrationData.blackPatch()};
    for (const CalibrationPoint* point : points) {
        if (!point->measuredLab) {
            showErrorAlert("Calibration data incomplete");
            return;
        }
    }
    const std::array<double, 3> measured{points[0]->measuredLab->L, points[1]->measuredLab->L,
                                         points[2]->measuredLab->L};
    const std::array<double, 3> reference{points[0]->referenceLab.L, points[1]->referenceLab.L,
                                          points[2]->referenceLab.L};
    // A white that is not lighter than the black leaves no range to stretch: the patches are sampled again.
    if (!(measured[0] > measured[2])) {
        showErrorAlert("The white patch must be lighter than the black patch. Sample the patches again.");
        calibrationData.reset();
        setMeasuredLabels({}, {}, {});
        calibrationState = CalibrationState::samplingWhite;
        sampleArea_.sampleMode = SampleMode::calibration;
        updateCalibrationStatus();
        return;
    }

    isProcessing = true;
    const LevelsParameters levels = calibrationCorrection(measured, reference).levels;
    const std::weak_ptr<bool> alive = alive_;
    // Both numbers are taken on the main queue before the job starts. The load number tells
    // whether the scan is still the same one, the run number whether this calibration is still
    // wanted.
    const std::uint64_t load = loads_.latest();
    const std::uint64_t run = calibrationRun_;
    // A shared copy, so the job does not read the member while the main queue may be storing the
    // compiled kernel in it.
    std::shared_ptr<const LevelsKernel> kernel = levelsKernel;
    imageQueue_.async([this, alive, load, run, working, levels, kernel]() mutable {
        // A scan loaded meanwhile makes this pointless (its load owns the busy flag).
        if (alive.expired() || loads_.latest() != load) return;
        // Gathers what the worker produces. A non-empty failure text means that nothing is
        // installed, even if the image part was finished.
        struct Outcome {
            ScanImageRef image;
            std::shared_ptr<const imaging::Image> display;
            std::string failure;
        } outcome;
        // The kernel compiled when the window loaded, or compiled now.
        if (!kernel) kernel = compileLevelsKernel();
        // Straight alpha keeps colour values separate from opacity, so the levels act on the real
        // colour; premultiplied values of half-transparent pixels would be corrected as if they
        // were darker.
        auto pixels = renderRGBA16(*working, imaging::AlphaMode::straight);
        if (!pixels) {
            // Too little memory or too large an image is reported as a render problem, other
            // errors as a failure to apply the calibration.
            const auto code = pixels.error().code;
            outcome.failure =
                code == imaging::ImagingErrorCode::outOfMemory || code == imaging::ImagingErrorCode::tooLarge
                    ? "Failed to render calibrated image"
                    : "Failed to apply calibration";
        } else if (!kernel || !(*kernel)(*pixels, levels)) {
            // Reached when no kernel could be compiled or the kernel reported a failure. The
            // kernel works in place on the pixels, so after success the same buffer becomes the
            // corrected image.
            outcome.failure = "Failed to apply calibration";
        } else {
            // Placed at the origin of the working image's extent, so a sample position means the
            // same spot before and after the correction.
            outcome.image =
                ScanImage::make(std::move(*pixels), ScanPoint{working->extent().minX(), working->extent().minY()});
            if (auto display = ScanImaging::renderSRGB8(*outcome.image))
                outcome.display = std::make_shared<const imaging::Image>(std::move(*display));
            else
                outcome.failure = "Failed to create display image";
        }
        platform::MainQueue::async([this, alive, load, run, outcome = std::move(outcome)] {
            // A newer scan owns the busy flag now; nothing of this one is installed.
            if (alive.expired() || loads_.latest() != load) return;
            // Checked after the load number on purpose. When a newer load is running, the busy
            // flag is that load's and must stay set; when just the run has changed, no one else
            // will clear it, so it is cleared here.
            if (calibrationRun_ != run) {
                // The calibration was reset or cleared while this was rendered.
                isProcessing = false;
                return;
            }
            if (!outcome.failure.empty()) {
                isProcessing = false;
                showErrorAlert(outcome.failure);
                return;
            }
            finishCalibration(outcome.image, outcome.display);
        });
    });
}

// Installs the corrected scan in the sampler and the view, then offers to save it. It runs on the
// main queue after the load and run numbers have been checked.
void ScannedTargetViewController::finishCalibration(const ScanImageRef& image,
                                                    const std::shared_ptr<const imaging::Image>& display) {
    sampleArea_.sampler.setCiSampleImage(image);
    if (scannedTargetView) scannedTargetView->setImage(display);
    scannedTargetImage = display;
    if (resetCalibrationButton) resetCalibrationButton->show();
    if (saveCalibratedImageButton) saveCalibratedImageButton->setEnabled(true);
    // Cleared before the alert opens, because the rendering is over and the tool need not count as
    // busy while the user decides.
    isProcessing = false;
    // Has to be set before the alert's answer is handled, since saveCorrectedScan() refuses to
    // write until it is true.
    calibrationInstalled = true;
    const auto answer = platform::showAlert(
        "Calibration Applied",
        "The scan has been corrected to the Q-13 reference values. You can sample measurements from it now, or save "
        "the corrected image itself.",
        {"Continue", "Save Corrected Scan…"}, platform::AlertStyle::informational);
    if (answer.buttonIndex == 1) saveCorrectedScan();
    const std::weak_ptr<bool> alive = alive_;
    // Posted after the alert and a possible save, so the picture's placement is worked out from
    // the view's size at that later time.
    platform::MainQueue::async([this, alive] {
        if (!alive.expired()) updateImageLayout();
    });
}

// The common end of a calibration. With restoreImage the uncorrected scan returns to the sampler
// and the view. Without it the present picture stays, and the stored original is just released.
void ScannedTargetViewController::endCalibration(bool restoreImage) {
    calibrationData.reset();
    calibrationState = CalibrationState::notStarted;
    calibrationInstalled = false;
    // A correction still being rendered finds a different number when it arrives and is not
    // installed over the restored image.
    ++calibrationRun_;
    sampleArea_.sampleMode = SampleMode::manual;
    if (restoreImage && originalUncalibratedImage) {
        sampleArea_.sampler.setCiSampleImage(originalUncalibratedImage);
        // The stored screen copy is passed along, so the picture need not be rendered again.
        displayWorkingImage(originalUncalibratedImage, originalUncalibratedDisplay_);
    }
    // Released after the restore, and with restoreImage false as well: otherwise the next
    // calibration would take this older image for its original.
    originalUncalibratedImage.reset();
    originalUncalibratedDisplay_.reset();
    setMeasuredLabels({}, {}, {});
    updateCalibrationStatus();
    // displayWorkingImage() shows this button when it puts a picture up, so hiding it has to come
    // after the restore.
    if (resetCalibrationButton) resetCalibrationButton->hide();
    if (saveCalibratedImageButton) saveCalibratedImageButton->setEnabled(false);
    if (calibrateButton) calibrateButton->show();
}

// Used when the user gives the calibration up, by escape or by reset; the scan looks and measures
// as it did before.
void ScannedTargetViewController::cancelCalibration() {
    endCalibration(true);
}

// Used after a transformation, which has already installed its own picture made from the
// uncorrected scan. Restoring here would replace that new picture with the one from before the
// turn or flip.
void ScannedTargetViewController::clearCalibration() {
    endCalibration(false);
}

// Just the first button cancels. With another answer the state, the readings and the canvas mode
// stay, and sampling goes on at the same patch.
void ScannedTargetViewController::confirmCancelCalibration() {
    const auto answer =
        platform::showAlert("Cancel Calibration?", "This will exit calibration mode and clear all calibration data.",
                            {"Cancel Calibration", "Continue Calibration"}, platform::AlertStyle::warning);
    if (answer.buttonIndex == 0) cancelCalibration();
}

void ScannedTargetViewController::handleCalibrationEscape(const platform::Notification&) {
    confirmCancelCalibration();
}

// Ends in the same cancelCalibration() as the escape key and differs in its wording: here a
// finished correction is usually undone, there an unfinished run.
void ScannedTargetViewController::resetCalibration() {
    const auto answer = platform::showAlert(
        "Reset Calibration?", "This will restore the original uncalibrated image and clear all calibration data.",
        {"Reset", "Cancel"}, platform::AlertStyle::warning);
    if (answer.buttonIndex == 0) cancelCalibration();
}

// Puts a working image on screen, using the given screen copy or rendering one on the spot when
// there is none. It does not change the sampler; the callers have set that already. A null image
// is ignored.
void ScannedTargetViewController::displayWorkingImage(const ScanImageRef& image,
                                                      std::shared_ptr<const imaging::Image> display) {
    if (!image) return;
    if (!display) {
        auto rendered = ScanImaging::renderSRGB8(*image);
        // A picture that cannot be rendered leaves the view as it was.
        if (!rendered) return;
        display = std::make_shared<const imaging::Image>(std::move(*rendered));
    }
    // The view gets its share of the picture before the pointer is moved into the member on the
    // next line; the other way round it would be handed null.
    if (scannedTargetView) scannedTargetView->setImage(display);
    scannedTargetImage = std::move(display);
    if (resetCalibrationButton) resetCalibrationButton->show();
}

void ScannedTargetViewController::saveCalibratedImage() {
    saveCorrectedScan();
}

// Writes the image that the sampler is using, which after an installed calibration is the
// corrected one. Both the menu of the final calibration alert and the panel's button end here, so
// the conditions are checked in this one place.
void ScannedTargetViewController::saveCorrectedScan() {
    const ScanImageRef working = sampleArea_.sampler.ciSampleImage();
    // Only a correction that was installed is saved: a calibration still rendering, or one whose rendering failed,
    // would write the uncorrected scan under the calibrated name.
    if (calibrationState != CalibrationState::completed || !working || !calibrationInstalled) {
        platform::showAlert("No Calibrated Image",
                            "Calibrate the scan to a Q-13 target first. Save Corrected Scan writes the corrected "
                            "image, not the original scan.",
                            {}, platform::AlertStyle::warning);
        return;
    }
    platform::SavePanelRequest panel;
    panel.title = "Save Corrected Scan";
    panel.allowedExtensions = {"tif", "tiff", "png"};
    // For a scan opened as "chart.tif" the panel suggests "chart-calibrated", which keeps the
    // source file from being the suggested target.
    panel.suggestedName = fileName + "-calibrated";
    const std::optional<std::filesystem::path> url = platform::Prompter::current().savePanel(panel);
    if (!url) return;
    // The returned value is a failure text; an empty optional means that the file was written.
    if (const auto failure = writeCorrectedScan(*working, *url)) {
        platform::showAlert("Could Not Save", *failure, {}, platform::AlertStyle::warning);
        return;
    }
    // Noted after a successful write only, so a cancelled or failed save leaves no entry in the
    // recent documents.
    RecentDocuments::note(*url);
}

// ---- orientation, rotation and de-skew ----

void ScannedTargetViewController::redrawCanvas() {
    if (sampleAreaWidget) sampleAreaWidget->update();
}

// Writes rotationAngle into both the stepper and the field, so the two agree whichever of them the
// change came from.
void ScannedTargetViewController::showRotationAngle() {
    if (fineRotationStepper) fineRotationStepper->setValue(rotationAngle);
    if (fineRotationTextField) {
        // Whole angles without a decimal point: "90", "-90", "89.95".
        std::string text = platform::formatShortest(rotationAngle);
        // "90.0" becomes "90" and "89.95" is left alone. A negative zero is first cut to "-0", and
        // the next line then drops its sign.
        if (text.ends_with(".0")) text.resize(text.size() - 2);
        if (text == "-0") text = "0";
        fineRotationTextField->setText(toQString(text));
    }
}

void ScannedTargetViewController::flipHorizontal() {
    // The flag records the wanted state and not a step to add: two flips give false again, and the
    // picture is rendered from the original as if it had not been flipped.
    isFlippedHorizontal = !isFlippedHorizontal;
    applyTransformations();
}

void ScannedTargetViewController::flipVertical() {
    isFlippedVertical = !isFlippedVertical;
    applyTransformations();
}

void ScannedTargetViewController::rotate90CW() {
    // The new angle comes from the present one, so a quarter turn keeps a fine adjustment instead
    // of replacing it.
    rotationAngle = angleAfterQuarterTurnClockwise(rotationAngle);
    showRotationAngle();
    applyTransformations();
}

void ScannedTargetViewController::rotate90CCW() {
    rotationAngle = angleAfterQuarterTurnCounterClockwise(rotationAngle);
    showRotationAngle();
    applyTransformations();
}

// The stepper has already changed its value when this runs; the value is taken over, copied into
// the text field and applied.
void ScannedTargetViewController::fineRotationStepperChanged() {
    if (!fineRotationStepper) return;
    rotationAngle = fineRotationStepper->value();
    showRotationAngle();
    applyTransformations();
}

void ScannedTargetViewController::fineRotationChanged() {
    if (!fineRotationTextField) return;
    const auto typed = platform::parseDouble(fineRotationTextField->text().trimmed().toStdString());
    // What is no finite angle is not taken; the field shows the angle in force again.
    if (!typed || !std::isfinite(*typed)) {
        showRotationAngle();
        return;
    }
    rotationAngle = *typed;
    showRotationAngle();
    applyTransformations();
}

// Takes back the rotation, the flips and the perspective correction and forgets corners clicked so
// far. The render below then works with neutral settings; it is still needed, since the sampler
// and the view hold the transformed picture until then.
void ScannedTargetViewController::resetTransformations() {
    rotationAngle = 0;
    showRotationAngle();
    isFlippedHorizontal = false;
    isFlippedVertical = false;
    hasPerspectiveCorrection = false;
    appliedPerspectiveCorners.reset();
    appliedPerspectiveTargets.clear();
    perspectiveCorners.clear();
    deSkewState = DeSkewState::notStarted;
    applyTransformations();
}

// Renders the loaded scan with the rotation, flips and perspective now in force. It returns
// without doing anything when no scan is loaded or another job is running. The result is installed
// by finishTransformations().
void ScannedTargetViewController::applyTransformations() {
    if (!originalTransformImage || isProcessing) return;
    isProcessing = true;
    // A copy of the settings, made on the main queue, so the worker does not read members that a
    // click may change meanwhile.
    TransformRequest request;
    // The base is the scan as loaded, not the picture shown. Turning by 90 and then by 0.5 is thus
    // resampled as one rotation of the total angle; a calibration correction is not part of this
    // image.
    request.image = originalTransformImage;
    request.rotationAngle = rotationAngle;
    request.flipHorizontal = isFlippedHorizontal;
    request.flipVertical = isFlippedVertical;
    request.hasPerspectiveCorrection = hasPerspectiveCorrection;
    if (appliedPerspectiveCorners)
        request.perspective = PerspectiveCorrection{*appliedPerspectiveCorners, appliedPerspectiveTargets};
    // Noted before the job starts: the render comes from the uncorrected scan, so a calibration
    // that was in progress or finished at this point no longer fits the result.
    const bool calibrationWasActive = calibrationState != CalibrationState::notStarted;
    const std::weak_ptr<bool> alive = alive_;
    const std::uint64_t load = loads_.latest();
    imageQueue_.async([this, alive, load, request = std::move(request), calibrationWasActive] {
        if (alive.expired() || loads_.latest() != load) return;
        auto rendered = renderTransformations(request);
        // Stays null when the screen copy cannot be rendered; displayWorkingImage() then makes an
        // attempt of its own.
        std::shared_ptr<const imaging::Image> display;
        if (rendered)
            if (auto pixels = ScanImaging::renderSRGB8(*rendered->image))
                display = std::make_shared<const imaging::Image>(std::move(*pixels));
        std::optional<TransformedScan> result;
        if (rendered) result = std::move(*rendered);
        platform::MainQueue::async([this, alive, load, result = std::move(result), display, calibrationWasActive] {
            // A newer scan owns the busy flag now; nothing of this one is installed.
            if (alive.expired() || loads_.latest() != load) return;
            // An empty result means that the transformation itself failed. The previous picture
            // stays, and the busy flag is cleared so that the user can try again.
            if (!result) {
                isProcessing = false;
                showErrorAlert("Failed to render image for display");
                return;
            }
            finishTransformations(*result, display, calibrationWasActive);
        });
    });
}

// Installs a transformed scan: the sampler's image, the sizes, the two transforms for later corner
// clicks, and the picture. An active calibration ends here.
void ScannedTargetViewController::finishTransformations(const TransformedScan& result,
                                                        const std::shared_ptr<const imaging::Image>& display,
                                                        bool calibrationWasActive) {
    sampleArea_.sampler.setCiSampleImage(result.image);
    const ScanRect extent = result.image->extent();
    // The cast cuts off a fraction: an extent 3000.6 wide counts as 3000 pixels.
    actualPixelWidth = static_cast<int>(extent.width);
    actualPixelHeight = static_cast<int>(extent.height);
    sampleArea_.sampleImageSize = {static_cast<double>(actualPixelWidth), static_cast<double>(actualPixelHeight)};
    // These describe the picture now on screen. applyDeSkewCorrection() needs them to trace clicks
    // back to the loaded scan, so they have to change together with the picture.
    displayTransform = result.display;
    orientationTransform = result.orientation;
    displayWorkingImage(result.image, display);
    // The old selection was drawn on the previous picture and would now enclose some other area.
    sampleArea_.clearSelection();
    redrawCanvas();
    const std::weak_ptr<bool> alive = alive_;
    platform::MainQueue::async([this, alive] {
        if (!alive.expired()) updateImageLayout();
    });
    // Comes after the new picture is in place and does not restore the image, so the transformed
    // scan stays while the readings, labels and stored original are dropped.
    if (calibrationWasActive) clearCalibration();
    isProcessing = false;
}

// Explains the order of clicks and then puts the canvas into de-skew mode with an empty list of
// corners. The order matters: the position in the list is what says which corner a point is.
void ScannedTargetViewController::startDeSkew() {
    platform::showAlert("Perspective Correction Started",
                        "Click the four corners of your target in this order:\n1. Top-Left corner\n2. Top-Right "
                        "corner\n3. Bottom-Right corner\n4. Bottom-Left corner\n\nAfter each corner, you'll be "
                        "prompted to continue or redo.",
                        {"OK"}, platform::AlertStyle::informational);
    deSkewState = DeSkewState::selectingTopLeft;
    perspectiveCorners.clear();
    // Removes marks of an earlier attempt, so the canvas does not show corners that are no longer
    // in the list.
    sampleArea_.perspectiveOverlayPoints.reset();
    sampleArea_.sampleMode = SampleMode::deSkew;
    sampleArea_.isInDeSkewMode = true;
    redrawCanvas();
}

// Takes a clicked corner from the canvas notification, marks it and schedules the question about
// it. A notification without a "point" entry of the type ScanPoint is ignored.
void ScannedTargetViewController::handlePerspectiveCornerClick(const platform::Notification& notification) {
    const auto entry = notification.userInfo.find("point");
    if (entry == notification.userInfo.end()) return;
    const auto* point = std::any_cast<ScanPoint>(&entry->second);
    if (!point) return;
    // Clicks count during a running selection only; a late one after the correction was applied or
    // cancelled must not start a new list.
    if (deSkewState == DeSkewState::notStarted || deSkewState == DeSkewState::correctionApplied) return;
    perspectiveCorners.push_back(*point);
    // The canvas gets its own copy of the list, so each change to perspectiveCorners has to be
    // passed on like this for the marks to follow.
    sampleArea_.perspectiveOverlayPoints = perspectiveCorners;
    redrawCanvas();
    const std::weak_ptr<bool> alive = alive_;
    // The delay gives the canvas time to paint the new mark before the alert opens.
    platform::MainQueue::asyncAfter(confirmationDelay, [this, alive] {
        if (!alive.expired()) confirmCornerSelection();
    });
}

// Asks about the corner clicked last. The number of stored corners, and not deSkewState, decides
// which question is put: one to three ask whether to go on, four offer to apply the correction.
void ScannedTargetViewController::confirmCornerSelection() {
    const std::size_t n = perspectiveCorners.size();
    // The list can be empty when the selection was cancelled during the delay; then there is
    // nothing to ask, and removeLast() would have no element to take away.
    if (n == 0) return;
    // Takes back the last corner and its mark. The state is not changed, so the next click fills
    // the same place in the list.
    const auto removeLast = [this] {
        perspectiveCorners.pop_back();
        sampleArea_.perspectiveOverlayPoints = perspectiveCorners;
        redrawCanvas();
    };
    if (n < 4) {
        // Indexed by n - 1. After the second click n is 2, the title names "Top-Right" and the
        // text asks for "Bottom-Right". The limit n < 4 keeps the index within the three entries.
        static const char* names[] = {"Top-Left", "Top-Right", "Bottom-Right"};
        static const char* next[] = {"Next: Click the Top-Right corner", "Next: Click the Bottom-Right corner",
                                     "Next: Click the Bottom-Left corner"};
        const auto answer = platform::showAlert(
            std::string(names[n - 1]) + " Corner Selected ✓",
            "Corner " + platform::formatInteger(static_cast<long long>(n)) + " of 4 selected.\n\n" + next[n - 1],
            {"Continue", "Redo This Corner"}, platform::AlertStyle::informational);
        if (answer.buttonIndex == 0)
            advanceDeSkewStep();
        else
            removeLast();
        return;
    }
    // With four corners, answer 0 applies, answer 1 removes just the bottom-left corner, and
    // another answer abandons the whole selection.
    const auto answer = platform::showAlert(
        "All Corners Selected ✓", "All 4 corners have been selected.\n\nReady to apply perspective correction.",
        {"Apply Correction", "Redo Bottom-Left Corner", "Cancel"}, platform::AlertStyle::informational);
    if (answer.buttonIndex == 0)
        applyDeSkewCorrection();
    else if (answer.buttonIndex == 1)
        removeLast();
    else
        cancelDeSkew();
}

// Moves one step along the corner order when the user accepts a corner. Accepting the first three
// leads from selectingTopLeft to selectingBottomLeft; other states stay as they are.
void ScannedTargetViewController::advanceDeSkewStep() {
    switch (deSkewState) {
        case DeSkewState::selectingTopLeft:
            deSkewState = DeSkewState::selectingTopRight;
            break;
        case DeSkewState::selectingTopRight:
            deSkewState = DeSkewState::selectingBottomRight;
            break;
        case DeSkewState::selectingBottomRight:
            deSkewState = DeSkewState::selectingBottomLeft;
            break;
        case DeSkewState::selectingBottomLeft:
            deSkewState = DeSkewState::cornersPicked;
            break;
        default:
            break;
    }
}

void ScannedTargetViewController::applyDeSkewCorrection() {
    // The corners were clicked on the picture as it is shown; the correction applies to the loaded image.
    const PerspectiveCorrection correction =
        perspectiveCorrectionFromClicks(perspectiveCorners, displayTransform, orientationTransform);
    // Stored in terms of the loaded image, so the correction stays valid when the user turns or
    // flips the picture afterwards and the render starts from the original again. A second de-skew
    // replaces these values.
    appliedPerspectiveCorners = correction.corners;
    appliedPerspectiveTargets = correction.targets;
    hasPerspectiveCorrection = true;
    deSkewState = DeSkewState::correctionApplied;
    sampleArea_.sampleMode = SampleMode::manual;
    sampleArea_.isInDeSkewMode = false;
    // The corners and hasPerspectiveCorrection have to be set before this call, which copies them
    // into its request. The clicked points below are no longer needed and can be cleared while the
    // render is still running.
    applyTransformations();
    perspectiveCorners.clear();
    sampleArea_.perspectiveOverlayPoints.reset();
    redrawCanvas();
}

// Gives up the selection under way and returns to manual sampling. A correction applied by an
// earlier de-skew is kept: its corners and flag are not touched, and the picture is not rendered
// again.
void ScannedTargetViewController::cancelDeSkew() {
    deSkewState = DeSkewState::notStarted;
    perspectiveCorners.clear();
    sampleArea_.sampleMode = SampleMode::manual;
    sampleArea_.isInDeSkewMode = false;
    sampleArea_.perspectiveOverlayPoints.reset();
    redrawCanvas();
}

void ScannedTargetViewController::confirmCancelDeSkew() {
    // Outside a running selection there is nothing to cancel, so the escape key brings up no
    // question.
    if (deSkewState == DeSkewState::notStarted || deSkewState == DeSkewState::correctionApplied) return;
    const auto answer = platform::showAlert("Cancel Perspective Correction?",
                                            "This will exit de-skew mode and clear all selected corners.",
                                            {"Cancel De-Skew", "Continue De-Skew"}, platform::AlertStyle::warning);
    if (answer.buttonIndex == 0) cancelDeSkew();
}

void ScannedTargetViewController::handleDeSkewEscape(const platform::Notification&) {
    confirmCancelDeSkew();
}

// ---- the scene ----

void registerScannedTargetScene() {
    // Registers a way to make the controller, not a controller: each call of the factory creates a
    // new one with its own measurements, calibration and load numbers.
    app::Storyboards::setInitialController(app::ScannedTargetWindowController::storyboardName,
                                           [] { return std::make_unique<ScannedTargetViewController>(); });
}

}  // namespace scantarget
