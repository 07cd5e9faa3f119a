#include "app/scantarget/scanned_target_view_controller.h"

#include "app/scantarget/scan_views.h"
#include "platform/notification_names.h"
#include "platform/numbers.h"
#include "platform/prompter.h"
#include "platform/qt/action_binding.h"
#include "platform/qt/view_utilities.h"

#include <QAbstractTableModel>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace scantarget {

namespace names = platform::notification_names;

// The measurement table: one row per measurement, the columns known by their identifiers.
class MeasurementTableModel final : public QAbstractTableModel {
public:
    static constexpr const char* columnIdentifiers[] = {"idStepColumn", "idLabLColumn", "idLabAColumn",
                                                        "idLabBColumn"};
    static constexpr const char* columnTitles[] = {"Step", "L*", "a*", "b*"};

    MeasurementTableModel(const std::vector<CIELab>& measurements, QObject* parent)
        : QAbstractTableModel(parent), measurements_(measurements) {}

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(measurements_.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 4; }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || measurements_.empty() || index.row() >= rowCount()) return {};
        if (role == Qt::TextAlignmentRole) return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
        const CIELab& lab = measurements_[static_cast<std::size_t>(index.row())];
        const std::string_view column = columnIdentifiers[index.column()];
        if (column == "idStepColumn") return QString::number(index.row());
        const double value = column == "idLabLColumn" ? lab.L : column == "idLabAColumn" ? lab.a : lab.b;
        return QString::fromStdString(platform::formatFixed(value, 3));
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || section < 0 || section >= 4) return {};
        if (role == Qt::DisplayRole) return QString::fromLatin1(columnTitles[section]);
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

ScannedTargetViewController::~ScannedTargetViewController() {
    // The observers go first: nothing is delivered to a controller that is going.
    observers_.clear();
}

QWidget* ScannedTargetViewController::view() {
    if (view_) return view_;
    auto* root = new QWidget();
    root->setObjectName(QStringLiteral("scannedTargetReader"));
    view_ = root;

    auto* layout = new QHBoxLayout(root);
    auto* imageView = new ScanImageView(root);
    scannedTargetView = imageView;
    sampleAreaWidget = new SampleAreaWidget(sampleArea_, imageView);
    layout->addWidget(imageView, 1);

    auto* side = new QWidget(root);
    side->setFixedWidth(320);
    auto* column = new QVBoxLayout(side);
    column->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(side);

    column->addWidget(button(QStringLiteral("Open Image…"), "openNewScannerImage:", this,
                             [this] { openNewScannerImage(); }, side));

    // Sampling: the mode and, in grid mode, the chart size.
    auto* sampling = new QGroupBox(QStringLiteral("Sampling"), side);
    auto* samplingLayout = new QVBoxLayout(sampling);
    auto* modes = new QComboBox(sampling);
    modes->setObjectName(QStringLiteral("sampleModePopUp"));
    modes->setAccessibleName(QStringLiteral("Sampling mode"));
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
    const std::pair<QString, QLineEdit*> cells[] = {{"R", sampledR},       {"L*", sampledLabL}, {"G", sampledG},
                                                    {"a*", sampledLabA},   {"B", sampledB},     {"b*", sampledLabB}};
    for (int i = 0; i < 6; ++i) {
        sampleLayout->addWidget(new QLabel(cells[i].first, sample), i / 2, (i % 2) * 2);
        sampleLayout->addWidget(cells[i].second, i / 2, (i % 2) * 2 + 1);
    }
    auto* well = new QLabel(sample);
    well->setObjectName(QStringLiteral("sampledColorWell"));
    well->setAccessibleName(QStringLiteral("Sampled colour"));
    well->setFixedHeight(22);
    well->setFrameShape(QFrame::Box);
    well->setAutoFillBackground(true);
    sampledColorWell = well;
    sampleLayout->addWidget(well, 3, 0, 1, 4);
    column->addWidget(sample);

    auto* table = new QTableView(side);
    table->setObjectName(QStringLiteral("ogMeasurementTableView"));
    table->setAccessibleName(QStringLiteral("Measurements"));
    tableModel_ = new MeasurementTableModel(measurements, table);
    table->setModel(tableModel_);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    measurementsTableView = table;
    column->addWidget(table, 1);

    auto* buttons = new QHBoxLayout();
    buttons->addWidget(button(QStringLiteral("Clear"), "clearMeasurementsPressed:", this,
                              [this] { clearMeasurementsPressed(); }, side));
    buttons->addWidget(button(QStringLiteral("Save Measurements…"), "saveMeasurements:", this,
                              [this] { saveMeasurements(); }, side));
    column->addLayout(buttons);

    imageView->onResize = [this] { windowDidResize(); };
    viewDidLoad();
    return root;
}

void ScannedTargetViewController::viewDidLoad() {
    // The orientation buttons get their symbols; a button that is not in the window is skipped.
    struct Symbol {
        const char* selector;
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
    const auto observe = [this, &center](const char* name, void (ScannedTargetViewController::*handler)(
                                                               const platform::Notification&)) {
        observers_.push_back(center.addObserver(name, [this, handler](const platform::Notification& n) {
            (this->*handler)(n);
        }));
    };
    observe(names::patchSampleUpdated, &ScannedTargetViewController::updateRGBReadouts);
    observe(names::calibrationEscapePressed, &ScannedTargetViewController::handleCalibrationEscape);
    observe(names::eyedropperLiveReadout, &ScannedTargetViewController::handleEyedropperLiveReadout);
    observe(names::eyedropperSampleTaken, &ScannedTargetViewController::handleEyedropperSample);
    observe(names::perspectiveCornerClicked, &ScannedTargetViewController::handlePerspectiveCornerClick);
    observe(names::deSkewEscapePressed, &ScannedTargetViewController::handleDeSkewEscape);

    for (const auto& [field, value] : {std::pair{knownWhiteLabL, "95"}, {knownMidLabL, "50"}, {knownBlackLabL, "10"}})
        if (field) field->setText(QString::fromLatin1(value));
    for (const auto& [label, value] :
         {std::pair{measuredWhiteLabel, "95"}, {measuredMidLabel, "50"}, {measuredBlackLabel, "10"}})
        if (label) label->setText(QString::fromLatin1(value));

    // Item 0 without its action; the canvas starts in eyedropper mode, so the pointer is followed from the start.
    sampleModePopUp->setCurrentIndex(eyedropperItem);
    setEyedropperTracking(sampleArea_.sampleMode == SampleMode::eyedropper);
}

// ---- loading ----

std::optional<std::filesystem::path> ScannedTargetViewController::chooseScannerImage() {
    // The outlines of earlier samples go, whatever the panel answers.
    sampleArea_.removeAllSubviews();
    platform::OpenPanelRequest panel;
    panel.title = "an image file";
    panel.allowedExtensions = {"jpg", "jpeg", "tif", "tiff"};
    panel.canChooseDirectories = true;
    const std::vector<std::filesystem::path> chosen = platform::Prompter::current().openPanel(panel);
    if (chosen.empty()) return std::nullopt;
    return chosen.front();
}

void ScannedTargetViewController::openNewScannerImage() {
    if (const auto url = chooseScannerImage()) loadScannerImage(*url);
}

void ScannedTargetViewController::loadScannerImage(const std::filesystem::path& url) {
    isProcessing = true;
    const LoadSequence::Ticket ticket = loads_.begin();
    const std::weak_ptr<bool> alive = alive_;
    PatchSampler* sampler = &sampleArea_.sampler;
    imageQueue_.async([this, alive, ticket, url, sampler] {
        // A controller that has gone, or a newer choice, makes this decode pointless.
        if (alive.expired() || !ticket.isCurrent()) return;
        ScanDecodeOutcome outcome = decodeScannerImage(url, *sampler);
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

void ScannedTargetViewController::finishImageLoad(const DecodedScan& scan, const std::filesystem::path& url) {
    actualPixelWidth = scan.pixelWidth;
    actualPixelHeight = scan.pixelHeight;
    sampleArea_.sampleImageSize = {static_cast<double>(scan.pixelWidth), static_cast<double>(scan.pixelHeight)};
    fileName = baseName(url);

    originalTransformImage = scan.workingImage;
    rotationAngle = 0;
    if (fineRotationStepper) fineRotationStepper->setValue(0);
    if (fineRotationTextField) fineRotationTextField->setText(QStringLiteral("0"));
    isFlippedHorizontal = false;
    isFlippedVertical = false;
    hasPerspectiveCorrection = false;
    appliedPerspectiveCorners.reset();

    sampleArea_.sampler.setCiSampleImage(scan.workingImage);
    if (scannedTargetView) scannedTargetView->setImage(scan.displayImage);
    scannedTargetImage = scan.displayImage;
    const std::weak_ptr<bool> alive = alive_;
    platform::MainQueue::async([this, alive] {
        if (!alive.expired()) updateImageLayout();
    });

    calibrationData.reset();
    calibrationState = CalibrationState::notStarted;
    originalUncalibratedImage.reset();
    updateCalibrationStatus();

    measurements.clear();
    if (tableModel_) tableModel_->reload();
    isProcessing = false;
}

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
    return scantarget::aspectFitImageFrame(sampleArea_.sampleImageSize,
                                           {static_cast<double>(scannedTargetView->width()),
                                            static_cast<double>(scannedTargetView->height())});
}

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
    if (sampleAreaWidget) sampleAreaWidget->syncTracking();
}

void ScannedTargetViewController::sampleModePopUPChanged() {
    if (!sampleModePopUp) return;
    if (sampleModePopUp->currentIndex() == manualItem) {
        if (AutoMeasureSampleSizeStackView) AutoMeasureSampleSizeStackView->hide();
        sampleArea_.sampleMode = SampleMode::manual;
        setEyedropperTracking(false);
    }
    if (sampleModePopUp->currentIndex() == gridItem) {
        const std::int64_t rows = chartSizeRowLabel ? integerValue(chartSizeRowLabel->text().toStdString()) : 0;
        const std::int64_t columns =
            chartSizeColumnLabel ? integerValue(chartSizeColumnLabel->text().toStdString()) : 0;
        if (const auto size = askGridSize(rows, columns)) {
            const std::int64_t total = patchCount(size->rows, size->columns);
            if (chartSizeRowLabel) chartSizeRowLabel->setText(toQString(platform::formatInteger(size->rows)));
            if (chartSizeColumnLabel)
                chartSizeColumnLabel->setText(toQString(platform::formatInteger(size->columns)));
            sampleArea_.nVSamples = size->rows;
            sampleArea_.nHSamples = size->columns;
            sampleArea_.totalSamples = total;
            if (nPatchesLabel) nPatchesLabel->setText(toQString(platform::formatInteger(total)));
            if (AutoMeasureSampleSizeStackView) AutoMeasureSampleSizeStackView->show();
            sampleArea_.sampleMode = SampleMode::automatic;
            setEyedropperTracking(false);
        } else {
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

void ScannedTargetViewController::refreshPatchCount() {
    const std::int64_t rows = chartSizeRowLabel ? integerValue(chartSizeRowLabel->text().toStdString()) : 0;
    const std::int64_t columns = chartSizeColumnLabel ? integerValue(chartSizeColumnLabel->text().toStdString()) : 0;
    const std::int64_t total = patchCount(rows, columns);
    if (nPatchesLabel) nPatchesLabel->setText(toQString(platform::formatInteger(total)));
    sampleArea_.totalSamples = total;
}

void ScannedTargetViewController::chartRowsChanged() {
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

void ScannedTargetViewController::clearMeasurements() {
    measurements.clear();
    if (tableModel_) tableModel_->reload();
    sampleArea_.removeAllSubviews();
    sampleArea_.clearSelection();
    if (sampleAreaWidget) sampleAreaWidget->update();
}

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
    saving.suggestedName = suggestedMeasurementName(fileName, sampleArea_.totalSamples);
    // The offer comes once the panel has closed.
    saving.onSaved = [](const std::filesystem::path& url) {
        platform::MainQueue::async([url] { offerOpenInLinearizationScreen(url); });
    };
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
        palette.setColor(QPalette::Window,
                         QColor::fromRgbF(static_cast<float>(std::clamp(readout.rgb[0], 0.0, 1.0)),
                                          static_cast<float>(std::clamp(readout.rgb[1], 0.0, 1.0)),
                                          static_cast<float>(std::clamp(readout.rgb[2], 0.0, 1.0))));
        sampledColorWell->setPalette(palette);
    }
}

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

void ScannedTargetViewController::handleEyedropperLiveReadout(const platform::Notification& notification) {
    if (const auto sample = colorInfo(notification)) showReadouts(readoutOf(*sample));
}

void ScannedTargetViewController::handleEyedropperSample(const platform::Notification& notification) {
    if (const auto sample = colorInfo(notification)) appendMeasurement(readoutOf(*sample).lab);
}

// ---- scan calibration and de-skew answer these; without their controls there is nothing to do ----

void ScannedTargetViewController::handleCalibrationEscape(const platform::Notification&) {}

void ScannedTargetViewController::handlePerspectiveCornerClick(const platform::Notification&) {}

void ScannedTargetViewController::handleDeSkewEscape(const platform::Notification&) {}

void ScannedTargetViewController::updateCalibrationStatus() {}

void ScannedTargetViewController::recordCalibrationSample(const std::vector<double>&, const CIELab&) {}

// ---- the scene ----

void registerScannedTargetScene() {
    app::Storyboards::setInitialController(app::ScannedTargetWindowController::storyboardName,
                                           [] { return std::make_unique<ScannedTargetViewController>(); });
}

}  // namespace scantarget
