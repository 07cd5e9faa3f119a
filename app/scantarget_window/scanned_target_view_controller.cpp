/*
 * Runs the scanned-target window: it loads a scan, lets the user sample colours from it, and
 * corrects its levels or geometry. Loading, calibrating and transforming share one pattern: state
 * is captured on the main queue, the pixels are worked on in the image queue, and the result is
 * installed back on the main queue. Each installation gives the sampler and the view matching
 * pictures. Late results are dropped when the controller has gone or a newer load has begun.
 * Samples and clicks on the canvas arrive as notifications, and the sampling mode decides whether
 * a sample is a measurement or a calibration step.
 */
#include "app/scantarget_window/scanned_target_view_controller.h"

#include "app/base/recent_documents.h"
#include "app/scantarget/working_image.h"
#include "app/scantarget_window/measurement_table_model.h"
#include "app/scantarget_window/scan_views.h"
#include "platform/notification_names.h"
#include "platform/numbers.h"
#include "platform/prompter.h"
#include "platform/qt/action_binding.h"
#include "platform/qt/view_utilities.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <any>
#include <chrono>
#include <cmath>

using namespace documents;
using namespace scan;
using namespace scantarget;

namespace scantarget_window {

namespace names = platform::notification_names;

namespace {

QString toQString(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

ScannedTargetViewController::ScannedTargetViewController() = default;

ScannedTargetViewController::~ScannedTargetViewController() {
    // The observers go first: nothing is delivered to a controller that is going.
    observers_.clear();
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
        if (QAbstractButton* found = qt::firstButton(view_, QString::fromLatin1(symbol.selector)))
            qt::applySymbol(found, symbol.names, symbol.fallbackTitle);

    auto& center = platform::NotificationCenter::defaultCenter();
    // Subscribes one member function to one notification. The returned observer is kept in
    // observers_, and clearing that list in the destructor ends the delivery, which is why the
    // callback can hold a bare pointer to the controller.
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

    // The reference fields and the measured labels start with the same three numbers. The measured
    // ones are only placeholders until startCalibration blanks them.
    for (const auto& [field, value] : {std::pair{knownWhiteLabL, "95"}, {knownMidLabL, "50"}, {knownBlackLabL, "10"}})
        if (field) field->setText(QString::fromLatin1(value));
    for (const auto& [label, value] :
         {std::pair{measuredWhiteLabel, "95"}, {measuredMidLabel, "50"}, {measuredBlackLabel, "10"}})
        if (label) label->setText(QString::fromLatin1(value));

    // Item 0 without its action; the canvas starts in eyedropper mode, so the pointer is followed from the start.
    sampleModePopUp->setCurrentIndex(eyedropperItem);
    setEyedropperTracking(sampleArea_.sampleMode == SampleMode::eyedropper);
    updateCalibrationStatus();
    precompileLevelsKernel();
}

// Compiles the levels kernel ahead of its first use, so that applying a calibration need not wait
// for it. The member is written on the main queue only. If no kernel comes out, it stays as it was
// and applyCalibration compiles one itself.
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
    platform::OpenPanelRequest panel;
    panel.title = "an image file";
    panel.allowedExtensions = {"jpg", "jpeg", "tif", "tiff"};
    panel.canChooseDirectories = true;
    const std::vector<std::filesystem::path> chosen = platform::Prompter::current().openPanel(panel);
    // An empty answer means that nothing was chosen; otherwise just the first path is used.
    if (chosen.empty()) return std::nullopt;
    return chosen.front();
}

void ScannedTargetViewController::openNewScannerImage() {
    if (const auto url = chooseScannerImage()) loadScannerImage(*url);
}

// Starts a load and returns before it is done; the outcome arrives in finishImageLoad or
// failImageLoad. Each call draws a new ticket. When a second file is chosen while the first is
// decoding, the first result is dropped without touching isProcessing, because the flag then
// belongs to the second load.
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
            // Tested again, because a newer choice may have been made while the file was being
            // decoded.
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

// Installs a decoded scan as one step on the main queue: sizes, base image, sampler and view all
// change before control returns to the event loop. Everything that belonged to the previous scan,
// namely orientation, calibration and measurements, is reset along with them.
void ScannedTargetViewController::finishImageLoad(const DecodedScan& scan, const std::filesystem::path& url) {
    actualPixelWidth = scan.pixelWidth;
    actualPixelHeight = scan.pixelHeight;
    // The layout maps between this size and the view, so it must be set before updateImageLayout
    // runs.
    sampleArea_.sampleImageSize = {static_cast<double>(scan.pixelWidth), static_cast<double>(scan.pixelHeight)};
    fileName = baseName(url);

    // Later flips, turns and perspective corrections all start from this image and not from the
    // last result, so repeated edits do not add up their resampling losses.
    originalTransformImage = scan.workingImage;
    orientation.loaded();
    showRotationAngle();

    sampleArea_.sampler.setCiSampleImage(scan.workingImage);
    if (scannedTargetView) scannedTargetView->setImage(scan.displayImage);
    scannedTargetImage = scan.displayImage;
    const std::weak_ptr<bool> alive = alive_;
    platform::MainQueue::async([this, alive] {
        if (!alive.expired()) updateImageLayout();
    });

    // A calibration belongs to one scan. Were it kept, a reset could bring back the previous
    // scan's picture, and the old correction would seem to hold for the new one.
    calibration.reset();
    updateCalibrationStatus();

    measurements.clear();
    if (tableModel_) tableModel_->reload();
    isProcessing = false;
}

// Nothing was installed, so the view, the file name and the measurements remain those of the
// earlier scan. The busy flag falls before the alert, so it is not held while the user reads.
void ScannedTargetViewController::failImageLoad(const std::string& message) {
    isProcessing = false;
    showErrorAlert(message);
}

void ScannedTargetViewController::showErrorAlert(const std::string& message) {
    platform::showAlert("Error", message, {"OK"}, platform::AlertStyle::warning);
}

// ---- layout ----

ScanRect ScannedTargetViewController::aspectFitImageFrame() const {
    // Without a view there is no frame, and the result is an empty rectangle. The frame comes from
    // the scan's full pixel size, whereas the view's own painting uses the display image's size;
    // the two agree only while both have the same proportions.
    if (!scannedTargetView) return {};
    return scantarget::aspectFitImageFrame(sampleArea_.sampleImageSize,
                                           {static_cast<double>(scannedTargetView->width()),
                                            static_cast<double>(scannedTargetView->height())});
}

void ScannedTargetViewController::updateImageLayout() {
    if (!scannedTargetView) return;
    // The two update calls below take no arguments, so the canvas must already hold the new area
    // and frame when they run.
    sampleArea_.displayAreaSize = {static_cast<double>(scannedTargetView->width()),
                                   static_cast<double>(scannedTargetView->height())};
    sampleArea_.actualImageFrame = aspectFitImageFrame();
    sampleArea_.updateScalar();
    sampleArea_.updateDisplayPlacement();
}

void ScannedTargetViewController::windowDidResize() {
    if (scannedTargetView && scannedTargetView->hasImage()) updateImageLayout();
    // A selection drawn at the old size would no longer cover the same part of the scan, so it is
    // dropped even if no image is shown.
    sampleArea_.clearSelection();
    if (sampleAreaWidget) sampleAreaWidget->update();
}

// ---- sampling mode and chart size ----

void ScannedTargetViewController::setEyedropperTracking(bool on) {
    // Removed first in either case, so switching on again replaces the old area with one of the
    // widget's present size.
    sampleArea_.eyedropperTrackingArea.reset();
    if (on) {
        const double width = sampleAreaWidget ? sampleAreaWidget->width() : 0;
        const double height = sampleAreaWidget ? sampleAreaWidget->height() : 0;
        sampleArea_.eyedropperTrackingArea = TrackingArea{ScanRect(0, 0, width, height)};
    }
    // Comes last because the widget looks at whether the area exists to decide if Qt should report
    // moves without a button.
    if (sampleAreaWidget) sampleAreaWidget->syncTracking();
}

// The three tests are separate and not an else chain, since the grid branch may set the pop-up
// back to another item, which the last test must then see. Each mode also decides whether the
// chart size controls are shown and the pointer is followed.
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
        // Rows, columns, total and mode change only once the dialog has given a size. The fields'
        // present numbers are passed in, with 0 for a field that is missing.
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

// Reads both fields whichever one was edited, so the label and the canvas's total agree. The total
// is used again by saveMeasurements for the suggested file name.
void ScannedTargetViewController::refreshPatchCount() {
    const std::int64_t rows = chartSizeRowLabel ? integerValue(chartSizeRowLabel->text().toStdString()) : 0;
    const std::int64_t columns = chartSizeColumnLabel ? integerValue(chartSizeColumnLabel->text().toStdString()) : 0;
    const std::int64_t total = patchCount(rows, columns);
    if (nPatchesLabel) nPatchesLabel->setText(toQString(platform::formatInteger(total)));
    sampleArea_.totalSamples = total;
}

// Rows set the canvas's vertical count and columns its horizontal one. The total is refreshed
// afterwards, because it depends on both.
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

// The outlines and the selection go together with the values, so no mark is left on the scan for a
// measurement that is no longer in the table.
void ScannedTargetViewController::clearMeasurements() {
    measurements.clear();
    if (tableModel_) tableModel_->reload();
    sampleArea_.removeAllSubviews();
    sampleArea_.clearSelection();
    if (sampleAreaWidget) sampleAreaWidget->update();
}

// Used by rectangle samples and eyedropper samples alike. The value is stored before the table
// model is told, so the new row exists when the model announces it.
void ScannedTargetViewController::appendMeasurement(const CIELab& lab) {
    measurements.push_back(lab);
    if (tableModel_) tableModel_->appended();
}

// With no measurements, or none that can be turned into text, it returns before a save panel
// opens. The text is made before saving starts, so it holds the measurements as they were at that
// moment.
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
    // The text fields get the values as sampled, but the colour swatch needs components from 0 to
    // 1. A red of 1.04 is therefore passed on as 1.04 to the field and painted as 1.0.
    if (sampledColorWell) {
        QPalette palette = sampledColorWell->palette();
        palette.setColor(QPalette::Window,
                         QColor::fromRgbF(static_cast<float>(std::clamp(readout.rgb[0], 0.0, 1.0)),
                                          static_cast<float>(std::clamp(readout.rgb[1], 0.0, 1.0)),
                                          static_cast<float>(std::clamp(readout.rgb[2], 0.0, 1.0))));
        sampledColorWell->setPalette(palette);
    }
}

// Handles a finished sample. The readouts are refreshed in every mode, but in calibration mode the
// sample goes to the current step and never into the measurement table.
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

// Follows the pointer and records nothing; handleEyedropperSample is what adds a row.
void ScannedTargetViewController::handleEyedropperLiveReadout(const platform::Notification& notification) {
    if (const auto sample = colorInfo(notification)) showReadouts(readoutOf(*sample));
}

void ScannedTargetViewController::handleEyedropperSample(const platform::Notification& notification) {
    if (const auto sample = colorInfo(notification)) appendMeasurement(readoutOf(*sample).lab);
}

// ---- scan calibration ----

namespace {

// The reference L* in a field; a field that is missing or reads as no number counts as the patch's default.
double referenceLightness(const QLineEdit* field, double fallback) {
    if (!field) return fallback;
    return platform::parseDouble(field->text().trimmed().toStdString()).value_or(fallback);
}

QString lightnessText(double L) {
    return toQString(platform::formatFixed(L, 2));
}

// Used for both the calibration steps and the de-skew corners: long enough for the canvas to
// repaint before an alert takes over.
constexpr std::chrono::milliseconds confirmationDelay{300};
const QString emDash = QStringLiteral("—");

}  // namespace

void ScannedTargetViewController::setMeasuredLabels(const QString& white, const QString& mid, const QString& black) {
    for (const auto& [label, text] :
         {std::pair{measuredWhiteLabel, white}, {measuredMidLabel, mid}, {measuredBlackLabel, black}})
        if (label) label->setText(text);
}

// Makes the label and buttons match calibration.state. It watches nothing, so it has to be called
// after each change of state. The three sampling steps change only the text and leave the buttons
// as the previous state set them.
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
    switch (calibration.state) {
        case CalibrationState::notStarted:
            show({"Not Calibrated", QColor(Qt::red)});
            if (calibrateButton) calibrateButton->show();
            if (resetCalibrationButton) resetCalibrationButton->hide();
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
            // The button is enabled as soon as the steps are done, possibly before the corrected
            // image exists. In that interval saveCorrectedScan still refuses, because it also
            // tests the installed flag.
            if (saveCalibratedImageButton) saveCalibratedImageButton->setEnabled(true);
            break;
    }
}

// Begins the three-patch sampling and needs a scan in the sampler. The reference values are read
// here once and passed as numbers, so editing the fields later has no effect on the calibration in
// progress.
void ScannedTargetViewController::startCalibration() {
    if (!sampleArea_.sampler.ciSampleImage()) {
        platform::showAlert("No Image Loaded", "Please load a scanned target image before starting calibration.", {},
                            platform::AlertStyle::warning);
        return;
    }
    calibration.start(referenceLightness(knownWhiteLabL, TargetCalibrationStep::defaultWhiteL),
                      referenceLightness(knownMidLabL, TargetCalibrationStep::defaultMidL),
                      referenceLightness(knownBlackLabL, TargetCalibrationStep::defaultBlackL));
    setMeasuredLabels({}, {}, {});
    // From here on, updateRGBReadouts hands samples to recordCalibrationSample. The mode is set
    // before the alert, so the canvas is ready when the user closes it.
    sampleArea_.sampleMode = SampleMode::calibration;
    updateCalibrationStatus();
    platform::showAlert("Calibration Started",
                        "Draw a rectangle inside the WHITE patch (step A) of your Q-13 stepwedge.\n\nThe sample "
                        "rectangle will be shown in BLUE during calibration.\n\nAfter sampling white, you'll be "
                        "prompted for:\n• MID patch (step M)\n• BLACK patch (step 19/Dmax)",
                        {"OK"}, platform::AlertStyle::informational);
}

// Stores a sample for the current step and schedules the matching confirmation. For black no
// confirmation method is chosen; the null pointer tells the delayed call that this was the last
// patch and that the closing alert is due.
void ScannedTargetViewController::recordCalibrationSample(const std::vector<double>& rgb, const CIELab& lab) {
    QLabel* label = nullptr;
    void (ScannedTargetViewController::*confirm)(double) = nullptr;
    switch (calibration.state) {
        case CalibrationState::samplingWhite:
            label = measuredWhiteLabel;
            confirm = &ScannedTargetViewController::confirmWhitePatch;
            break;
        case CalibrationState::samplingMid:
            label = measuredMidLabel;
            confirm = &ScannedTargetViewController::confirmMidPatch;
            break;
        case CalibrationState::samplingBlack:
            label = measuredBlackLabel;
            break;
        default:
            // Outside the three sampling steps the sample is ignored.
            return;
    }
    calibration.record(rgb, lab);
    if (label) label->setText(lightnessText(lab.L));
    // The confirmation comes a moment later, so the canvas shows the rectangle before the alert. It belongs to
    // this step of this scan: a new load or a step taken meanwhile makes it pointless.
    const std::weak_ptr<bool> alive = alive_;
    // Captured after the sample is stored, as the condition the delayed call must still find. The
    // state alone is not enough: cancelling and starting again within the 300 ms could bring back
    // samplingWhite, and the run number tells the two apart.
    const std::uint64_t load = loads_.latest();
    const CalibrationState state = calibration.state;
    const std::uint64_t run = calibration.run();
    const double L = lab.L;
    platform::MainQueue::asyncAfter(confirmationDelay, [this, alive, load, state, run, confirm, L] {
        if (alive.expired() || loads_.latest() != load || calibration.state != state || calibration.run() != run)
            return;
        if (confirm)
            (this->*confirm)(L);
        else
            confirmCalibrationComplete();
    });
}

// What the white and mid confirmations differ in; the black one ends the calibration and has its own alert.
struct ScannedTargetViewController::PatchConfirmation {
    // The patch and the label are pointers to members and not objects, so the static instances
    // below belong to no controller and can serve several of them.
    const CalibrationPoint& (CalibrationData::*patch)() const;
    QPointer<QLabel> ScannedTargetViewController::*label;
    const char* title;
    const char* nextStep;
    const char* clearedLabel;  // what "Redo Sample" leaves in the label
};

// Shows measured against target lightness for a white or mid sample and lets the user keep it or
// draw it again. The state moves on only with Continue, so the next rectangle is recorded for
// whichever step is then current.
void ScannedTargetViewController::confirmPatch(const PatchConfirmation& step, double measuredL) {
    const CalibrationPoint& point = (calibration.data.*step.patch)();
    const std::string text = "Measured L*: " + platform::formatFixed(measuredL, 2) +
                             "\nTarget L*: " + platform::formatFixed(point.referenceLab.L, 2) + "\n\nNext: " +
                             step.nextStep;
    const auto answer =
        platform::showAlert(step.title, text, {"Continue", "Redo Sample"}, platform::AlertStyle::informational);
    // Buttons are numbered in the order they are listed, from 0. Any answer but the first counts
    // as a redo.
    if (answer.buttonIndex == 0) {
        calibration.advance();
        updateCalibrationStatus();
    } else {
        // The user draws the same patch again.
        calibration.redo();
        if (QLabel* label = this->*step.label) label->setText(QString::fromUtf8(step.clearedLabel));
    }
}

void ScannedTargetViewController::confirmWhitePatch(double measuredL) {
    static const PatchConfirmation white{&CalibrationData::whitePatch, &ScannedTargetViewController::measuredWhiteLabel,
                                         "White Patch Sampled ✓", "Draw a rectangle inside the MID patch (step M).",
                                         ""};
    confirmPatch(white, measuredL);
}

void ScannedTargetViewController::confirmMidPatch(double measuredL) {
    static const PatchConfirmation mid{&CalibrationData::midPatch, &ScannedTargetViewController::measuredMidLabel,
                                       "Mid Patch Sampled ✓", "Draw a rectangle inside the BLACK patch (step 19/Dmax).",
                                       "—"};
    confirmPatch(mid, measuredL);
}

void ScannedTargetViewController::confirmCalibrationComplete() {
    // Writes one line's numbers: 92.4 measured against a reference of 95 gives "92.40 → Target L*
    // 95.00". A patch without a measurement is written as 0.00.
    const auto pair = [](const CalibrationPoint& point) {
        const double measured = point.measuredLab ? point.measuredLab->L : 0;
        return platform::formatFixed(measured, 2) + " → Target L* " + platform::formatFixed(point.referenceLab.L, 2);
    };
    const std::string text = "All three patches have been sampled:\n\nWhite: Measured L* " +
                             pair(calibration.data.whitePatch()) + "\nMid:   Measured L* " +
                             pair(calibration.data.midPatch()) + "\nBlack: Measured L* " +
                             pair(calibration.data.blackPatch()) + "\n\nReady to apply calibration to the image.";
    const auto answer = platform::showAlert("Calibration Complete ✓", text, {"Apply Calibration", "Redo Black Sample"},
                                            platform::AlertStyle::informational);
    if (answer.buttonIndex == 0) {
        // The step is closed and calibration mode left before the image is worked on, so
        // rectangles drawn from now on are measurements. applyCalibration may switch the mode back
        // if the patches prove unusable.
        calibration.advance();
        sampleArea_.sampleMode = SampleMode::manual;
        updateCalibrationStatus();
        applyCalibration();
    } else {
        calibration.redo();
        if (measuredBlackLabel) measuredBlackLabel->setText(emDash);
    }
}

// Corrects the scan in the background from the three sampled patches. It needs a scan, a free busy
// flag and all three measurements. The levels are worked out here on the main queue, the pixels on
// the image queue, and finishCalibration installs the result. A failure shows a message and leaves
// the present picture in place.
void ScannedTargetViewController::applyCalibration() {
    const ScanImageRef working = sampleArea_.sampler.ciSampleImage();
    if (!working) return;
    if (isProcessing) return;
    // Must happen before the corrected image replaces the working one: endCalibration restores the
    // scan and its display picture from here.
    calibration.keepOriginal(working, scannedTargetImage);
    const std::optional<TargetCalibrationStep::Lightness> lightness = calibration.lightness();
    if (!lightness) {
        showErrorAlert("Calibration data incomplete");
        return;
    }
    // A white that is not lighter than the black leaves no range to stretch: the patches are sampled again.
    if (!(lightness->measured[0] > lightness->measured[2])) {
        // Index 0 is white and 2 is black. The test is a negated "greater than", so equal values
        // and a NaN end up here too: 40 against 40 is refused, 40.1 against 40 goes on.
        showErrorAlert("The white patch must be lighter than the black patch. Sample the patches again.");
        calibration.restartSampling();
        setMeasuredLabels({}, {}, {});
        // confirmCalibrationComplete has already switched to manual mode. Without going back, the
        // new rectangles would land in the measurement table.
        sampleArea_.sampleMode = SampleMode::calibration;
        updateCalibrationStatus();
        return;
    }

    // Raised before the job is queued, so no transformation can start on the same scan meanwhile.
    // Every way out below lowers it again, except where a newer load has taken it over.
    isProcessing = true;
    const LevelsParameters levels = calibrationCorrection(lightness->measured, lightness->reference).levels;
    const std::weak_ptr<bool> alive = alive_;
    const std::uint64_t load = loads_.latest();
    const std::uint64_t run = calibration.run();
    // Copied on the main queue, where the member is also written, so the image queue works with
    // its own reference. The lambda is mutable because it may fill in a missing kernel.
    std::shared_ptr<const LevelsKernel> kernel = levelsKernel;
    imageQueue_.async([this, alive, load, run, working, levels, kernel]() mutable {
        // A scan loaded meanwhile makes this pointless (its load owns the busy flag).
        if (alive.expired() || loads_.latest() != load) return;
        struct Outcome {
            ScanImageRef image;
            std::shared_ptr<const imaging::Image> display;
            std::string failure;
        } outcome;
        // The kernel compiled when the window loaded, or compiled now.
        if (!kernel) kernel = compileLevelsKernel();
        // Works at 16 bits per channel to keep fine tones apart, and with straight alpha so the
        // levels act on the colours themselves and not on colours already multiplied by their
        // opacity. The kernel then changes this buffer in place.
        auto pixels = renderRGBA16(*working, imaging::AlphaMode::straight);
        if (!pixels) {
            const auto code = pixels.error().code;
            outcome.failure =
                code == imaging::ImagingErrorCode::outOfMemory || code == imaging::ImagingErrorCode::tooLarge
                    ? "Failed to render calibrated image"
                    : "Failed to apply calibration";
        } else if (!kernel || !(*kernel)(*pixels, levels)) {
            outcome.failure = "Failed to apply calibration";
        } else {
            // The pixel buffer knows no position, so the corner of the working image's extent is
            // passed along. The corrected image then lies where the old one did.
            outcome.image =
                ScanImage::make(std::move(*pixels), ScanPoint{working->extent().minX(), working->extent().minY()});
            // If only the screen picture fails, the message is set although the image exists. The
            // main queue tests the message first, so neither of them is installed.
            if (auto display = ScanImaging::renderSRGB8(*outcome.image))
                outcome.display = std::make_shared<const imaging::Image>(std::move(*display));
            else
                outcome.failure = "Failed to create display image";
        }
        platform::MainQueue::async([this, alive, load, run, outcome = std::move(outcome)] {
            // A newer scan owns the busy flag now; nothing of this one is installed.
            if (alive.expired() || loads_.latest() != load) return;
            if (calibration.run() != run) {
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

// Gives the sampler the corrected image and the view its display version together, so that a
// sample reads the picture the user sees.
void ScannedTargetViewController::finishCalibration(const ScanImageRef& image,
                                                    const std::shared_ptr<const imaging::Image>& display) {
    sampleArea_.sampler.setCiSampleImage(image);
    if (scannedTargetView) scannedTargetView->setImage(display);
    scannedTargetImage = display;
    if (resetCalibrationButton) resetCalibrationButton->show();
    if (saveCalibratedImageButton) saveCalibratedImageButton->setEnabled(true);
    isProcessing = false;
    // Must be set before the alert: its second button leads straight to saveCorrectedScan, which
    // refuses unless a correction is installed.
    calibration.installed = true;
    const auto answer = platform::showAlert(
        "Calibration Applied",
        "The scan has been corrected to the Q-13 reference values. You can sample measurements from it now, or save "
        "the corrected image itself.",
        {"Continue", "Save Corrected Scan…"}, platform::AlertStyle::informational);
    if (answer.buttonIndex == 1) saveCorrectedScan();
    const std::weak_ptr<bool> alive = alive_;
    platform::MainQueue::async([this, alive] {
        if (!alive.expired()) updateImageLayout();
    });
}

// Common end of every calibration. With restoreImage the uncorrected scan returns to the sampler
// and the view; without it the present picture stays, because the caller has just installed
// another. The mode becomes manual either way.
void ScannedTargetViewController::endCalibration(bool restoreImage) {
    // Both references are taken before the reset, so the original survives even if the calibration
    // lets go of its own.
    const ScanImageRef original = calibration.originalImage;
    const std::shared_ptr<const imaging::Image> originalDisplay = calibration.originalDisplay;
    calibration.reset();
    sampleArea_.sampleMode = SampleMode::manual;
    if (restoreImage && original) {
        sampleArea_.sampler.setCiSampleImage(original);
        displayWorkingImage(original, originalDisplay);
    }
    setMeasuredLabels({}, {}, {});
    updateCalibrationStatus();
    // Has to follow displayWorkingImage, which shows this very button; hidden earlier, it would
    // reappear after a cancel.
    if (resetCalibrationButton) resetCalibrationButton->hide();
    if (saveCalibratedImageButton) saveCalibratedImageButton->setEnabled(false);
    if (calibrateButton) calibrateButton->show();
}

void ScannedTargetViewController::cancelCalibration() {
    endCalibration(true);
}

void ScannedTargetViewController::clearCalibration() {
    endCalibration(false);
}

void ScannedTargetViewController::confirmCancelCalibration() {
    const auto answer =
        platform::showAlert("Cancel Calibration?", "This will exit calibration mode and clear all calibration data.",
                            {"Cancel Calibration", "Continue Calibration"}, platform::AlertStyle::warning);
    if (answer.buttonIndex == 0) cancelCalibration();
}

void ScannedTargetViewController::handleCalibrationEscape(const platform::Notification&) {
    confirmCancelCalibration();
}

// Undoing a finished calibration takes the same path as cancelling one in progress; only the
// question differs.
void ScannedTargetViewController::resetCalibration() {
    const auto answer = platform::showAlert(
        "Reset Calibration?", "This will restore the original uncalibrated image and clear all calibration data.",
        {"Reset", "Cancel"}, platform::AlertStyle::warning);
    if (answer.buttonIndex == 0) cancelCalibration();
}

// Shows an image in the view without giving it to the sampler, which the callers do themselves
// beforehand. A missing display version is rendered here; with a null image nothing happens.
void ScannedTargetViewController::displayWorkingImage(const ScanImageRef& image,
                                                      std::shared_ptr<const imaging::Image> display) {
    if (!image) return;
    if (!display) {
        auto rendered = ScanImaging::renderSRGB8(*image);
        // A picture that cannot be rendered leaves the view as it was.
        if (!rendered) return;
        display = std::make_shared<const imaging::Image>(std::move(*rendered));
    }
    if (scannedTargetView) scannedTargetView->setImage(display);
    scannedTargetImage = std::move(display);
    if (resetCalibrationButton) resetCalibrationButton->show();
}

void ScannedTargetViewController::saveCalibratedImage() {
    saveCorrectedScan();
}

void ScannedTargetViewController::saveCorrectedScan() {
    // This is the sampler's working image, not the 8-bit version made for the screen.
    const ScanImageRef working = sampleArea_.sampler.ciSampleImage();
    // Only a correction that was installed is saved: a calibration still rendering, or one whose rendering failed,
    // would write the uncorrected scan under the calibrated name.
    if (calibration.state != CalibrationState::completed || !working || !calibration.installed) {
        platform::showAlert("No Calibrated Image",
                            "Calibrate the scan to a Q-13 target first. Save Corrected Scan writes the corrected "
                            "image, not the original scan.",
                            {}, platform::AlertStyle::warning);
        return;
    }
    platform::SavePanelRequest panel;
    panel.title = "Save Corrected Scan";
    panel.allowedExtensions = {"tif", "tiff", "png"};
    // A scan named "chart" is offered as "chart-calibrated".
    panel.suggestedName = fileName + "-calibrated";
    const std::optional<std::filesystem::path> url = platform::Prompter::current().savePanel(panel);
    if (!url) return;
    if (const auto failure = writeCorrectedScan(*working, *url)) {
        platform::showAlert("Could Not Save", *failure, {}, platform::AlertStyle::warning);
        return;
    }
    // Reached only after a successful write, so a cancelled or failed save adds nothing to the
    // recent documents.
    base::RecentDocuments::note(*url);
}

// ---- orientation, rotation and de-skew ----

void ScannedTargetViewController::redrawCanvas() {
    if (sampleAreaWidget) sampleAreaWidget->update();
}

void ScannedTargetViewController::showRotationAngle() {
    // Setting the stepper's value sends no stepped signal, so showing an angle does not start
    // another transformation.
    if (fineRotationStepper) fineRotationStepper->setValue(orientation.rotationAngle);
    if (fineRotationTextField) {
        // Whole angles without a decimal point: "90", "-90", "89.95".
        std::string text = platform::formatShortest(orientation.rotationAngle);
        // "90.0" loses its last two characters and becomes "90", while "89.95" is untouched. A
        // tiny turn back to zero may leave negative zero, whose "-0" is shown as "0".
        if (text.ends_with(".0")) text.resize(text.size() - 2);
        if (text == "-0") text = "0";
        fineRotationTextField->setText(toQString(text));
    }
}

void ScannedTargetViewController::flipHorizontal() {
    orientation.flipHorizontal();
    applyTransformations();
}

void ScannedTargetViewController::flipVertical() {
    orientation.flipVertical();
    applyTransformations();
}

// A quarter turn changes the same angle that the stepper and text field edit, so both are
// refreshed before the picture is rendered.
void ScannedTargetViewController::rotate90CW() {
    orientation.turnClockwise();
    showRotationAngle();
    applyTransformations();
}

void ScannedTargetViewController::rotate90CCW() {
    orientation.turnCounterClockwise();
    showRotationAngle();
    applyTransformations();
}

// The stepper's value replaces the whole angle and is not added to it. The text field is then
// brought into line.
void ScannedTargetViewController::fineRotationStepperChanged() {
    if (!fineRotationStepper) return;
    orientation.rotationAngle = fineRotationStepper->value();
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
    // Taken as typed, with no limit applied here, and it replaces the angle in force.
    orientation.rotationAngle = *typed;
    showRotationAngle();
    applyTransformations();
}

// Drops the corner picking state as well as the orientation, then renders once more from the
// loaded image.
void ScannedTargetViewController::resetTransformations() {
    orientation.reset();
    orientation.cancelDeSkew();
    showRotationAngle();
    applyTransformations();
}

// Renders the whole orientation anew from the loaded image, on the image queue. It does nothing
// without a scan or while other work holds the busy flag. Because its source is the uncorrected
// scan, the result carries no calibration.
void ScannedTargetViewController::applyTransformations() {
    if (!originalTransformImage || isProcessing) return;
    isProcessing = true;
    // A snapshot taken on the main queue, so changes to the orientation during rendering do not
    // reach the job.
    TransformRequest request = orientation.request(originalTransformImage);
    // Remembered from the start of the rendering and passed on, as finishTransformations needs to
    // know whether a calibration was in force when the picture was requested.
    const bool calibrationWasActive = calibration.isActive();
    const std::weak_ptr<bool> alive = alive_;
    const std::uint64_t load = loads_.latest();
    imageQueue_.async([this, alive, load, request = std::move(request), calibrationWasActive] {
        if (alive.expired() || loads_.latest() != load) return;
        auto rendered = renderTransformations(request);
        // Stays null if only the conversion for the screen fails; displayWorkingImage then tries
        // that conversion once more.
        std::shared_ptr<const imaging::Image> display;
        if (rendered)
            if (auto pixels = ScanImaging::renderSRGB8(*rendered->image))
                display = std::make_shared<const imaging::Image>(std::move(*pixels));
        // Moved out only now, because the display picture above was still being made from it.
        std::optional<TransformedScan> result;
        if (rendered) result = std::move(*rendered);
        platform::MainQueue::async([this, alive, load, result = std::move(result), display, calibrationWasActive] {
            // A newer scan owns the busy flag now; nothing of this one is installed.
            if (alive.expired() || loads_.latest() != load) return;
            if (!result) {
                isProcessing = false;
                showErrorAlert("Failed to render image for display");
                return;
            }
            finishTransformations(*result, display, calibrationWasActive);
        });
    });
}

// Installs a rendered orientation on the main queue: the sampler and the pixel sizes first, then
// the view, and the layout in a later turn of the queue.
void ScannedTargetViewController::finishTransformations(const TransformedScan& result,
                                                        const std::shared_ptr<const imaging::Image>& display,
                                                        bool calibrationWasActive) {
    sampleArea_.sampler.setCiSampleImage(result.image);
    // The sizes come from the result because a transformation can change them: after a quarter
    // turn, a scan of 4000 by 3000 is 3000 by 4000.
    const ScanRect extent = result.image->extent();
    actualPixelWidth = static_cast<int>(extent.width);
    actualPixelHeight = static_cast<int>(extent.height);
    sampleArea_.sampleImageSize = {static_cast<double>(actualPixelWidth), static_cast<double>(actualPixelHeight)};
    orientation.rendered(result);
    displayWorkingImage(result.image, display);
    // The selection was drawn on the previous picture and would now cover a different part of the
    // scan.
    sampleArea_.clearSelection();
    redrawCanvas();
    const std::weak_ptr<bool> alive = alive_;
    platform::MainQueue::async([this, alive] {
        if (!alive.expired()) updateImageLayout();
    });
    // Cleared and not cancelled: cancelling would put the picture from before the transformation
    // back over the one just installed. The correction is lost with the old pixels, so its
    // measured values go too.
    if (calibrationWasActive) clearCalibration();
    isProcessing = false;
}

void ScannedTargetViewController::startDeSkew() {
    platform::showAlert("Perspective Correction Started",
                        "Click the four corners of your target in this order:\n1. Top-Left corner\n2. Top-Right "
                        "corner\n3. Bottom-Right corner\n4. Bottom-Left corner\n\nAfter each corner, you'll be "
                        "prompted to continue or redo.",
                        {"OK"}, platform::AlertStyle::informational);
    orientation.startDeSkew();
    sampleArea_.perspectiveOverlayPoints.reset();
    sampleArea_.sampleMode = SampleMode::deSkew;
    // The canvas holds the de-skew state twice, in its mode and in this flag. Applying and
    // cancelling reset both; whoever adds another way out must do the same.
    sampleArea_.isInDeSkewMode = true;
    redrawCanvas();
}

void ScannedTargetViewController::handlePerspectiveCornerClick(const platform::Notification& notification) {
    const auto entry = notification.userInfo.find("point");
    if (entry == notification.userInfo.end()) return;
    // The pointer form of any_cast gives null for another type instead of throwing, so a
    // notification with an unexpected payload is ignored.
    const auto* point = std::any_cast<ScanPoint>(&entry->second);
    if (!point) return;
    // A refused corner ends here, with no overlay change and no confirmation.
    if (!orientation.addCorner(*point)) return;
    sampleArea_.perspectiveOverlayPoints = orientation.perspectiveCorners;
    redrawCanvas();
    const std::weak_ptr<bool> alive = alive_;
    platform::MainQueue::asyncAfter(confirmationDelay, [this, alive] {
        if (!alive.expired()) confirmCornerSelection();
    });
}

void ScannedTargetViewController::confirmCornerSelection() {
    const std::size_t n = orientation.perspectiveCorners.size();
    // The corners may have been dropped during the 300 ms wait, for instance by a cancel, and then
    // there is nothing to confirm.
    if (n == 0) return;
    // The canvas is given the corner list again after the removal, since its overlay does not
    // follow the orientation by itself.
    const auto removeLast = [this] {
        orientation.removeLastCorner();
        sampleArea_.perspectiveOverlayPoints = orientation.perspectiveCorners;
        redrawCanvas();
    };
    if (n < 4) {
        // Both arrays are indexed by n - 1: after the first corner, n is 1, the title says
        // "Top-Left" and the text asks for "Top-Right". The fourth corner has its own alert below,
        // so three entries are enough.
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
    const auto answer = platform::showAlert(
        "All Corners Selected ✓", "All 4 corners have been selected.\n\nReady to apply perspective correction.",
        {"Apply Correction", "Redo Bottom-Left Corner", "Cancel"}, platform::AlertStyle::informational);
    // Here any answer but the first two abandons all four corners, unlike the earlier alerts,
    // where it only removes the last one.
    if (answer.buttonIndex == 0)
        applyDeSkewCorrection();
    else if (answer.buttonIndex == 1)
        removeLast();
    else
        cancelDeSkew();
}

void ScannedTargetViewController::advanceDeSkewStep() {
    orientation.advanceDeSkew();
}

void ScannedTargetViewController::applyDeSkewCorrection() {
    // The corners were clicked on the picture as it is shown; the correction applies to the loaded image.
    orientation.applyPickedCorners();
    // Mode and flag are reset after the corners are taken over but before rendering is asked for,
    // so clicks made while the image queue works no longer count as corners.
    sampleArea_.sampleMode = SampleMode::manual;
    sampleArea_.isInDeSkewMode = false;
    applyTransformations();
    // The markers go at once, without waiting for the corrected picture, because they refer to the
    // picture as it was when clicked.
    sampleArea_.perspectiveOverlayPoints.reset();
    redrawCanvas();
}

// Needs no rendering: the picked corners were only an overlay and have not changed the picture.
void ScannedTargetViewController::cancelDeSkew() {
    orientation.cancelDeSkew();
    sampleArea_.sampleMode = SampleMode::manual;
    sampleArea_.isInDeSkewMode = false;
    sampleArea_.perspectiveOverlayPoints.reset();
    redrawCanvas();
}

void ScannedTargetViewController::confirmCancelDeSkew() {
    // Escape counts only while corners are being picked; otherwise no question is asked.
    if (!orientation.isPickingCorners()) return;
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
    // Registers a factory and builds nothing yet; each call of it makes a separate controller that
    // belongs to the caller.
    shell::Storyboards::setInitialController(shell::ScannedTargetWindowController::storyboardName,
                                             [] { return std::make_unique<ScannedTargetViewController>(); });
}

}  // namespace scantarget_window
