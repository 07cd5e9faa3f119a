// The linearization window's two kinds of measurement that are no plain list of steps: a measurement of the
// built-in calibration target, read as that target's ramps, and a measurement without device values, which waits
// until the user gives the chart's reference file or groups it by lightness.
//
// Alerts are modal and the event loop runs while they show, so a file opened from outside may replace the model
// meanwhile: the model is looked up again after every alert, never held across one.
#include "app/linearization_window/linearization_window.h"

#include "app/linearization/measurement_data_file_processor.h"
#include "app/linearization/measurement_file.h"
#include "app/linearization_rules/correction_control_rules.h"
#include "app/linearization/measurement_intake_prompts.h"
#include "platform/prompter.h"
#include "shared/target/target_grouping.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

using namespace linearization;
using namespace linearization_rules;

namespace linearization_window {

using namespace measurement;
using namespace documents;
using namespace target;

namespace Texts = LinearizationScreen::CalibrationTargetTexts;

namespace {

int ask(platform::AlertStyle style, const std::string& title, const std::string& text,
        std::vector<std::string> buttons) {
    platform::AlertRequest request;
    request.title = title;
    request.message = text;
    request.buttons = std::move(buttons);
    request.style = style;
    return platform::Prompter::current().alert(request).buttonIndex;
}

// The reader for the calibration target run over the file; its ramps, or the reason there are none.
struct TargetReading {
    bool hasReader = false;
    std::shared_ptr<const PellorDNTargetRamps> ramps;
    std::optional<std::string> groupingError;
};

TargetReading readAsTarget(const MeasurementFile& file) {
    TargetReading reading;
    std::optional<CalibrationTargetReader> reader = MeasurementDataFileProcessor::calibrationTargetDecoder(file);
    if (!reader) return reading;
    reading.hasReader = true;
    reader->parser->processMeasurements();
    reading.ramps = reader->decoding->calibrationTargetRamps;
    reading.groupingError = reader->decoding->calibrationTargetGroupingError;
    return reading;
}

}  // namespace

void v3LinearizationViewController::showTargetAlert(bool warning, const std::string& title, const std::string& text) {
    ask(warning ? platform::AlertStyle::warning : platform::AlertStyle::informational, title, text, {Texts::okButton});
}

// ---- the calibration target ----

bool v3LinearizationViewController::offerCalibrationTargetReading(const std::shared_ptr<MeasurementFile>& measurement) {
    if (!measurement) return false;
    const TargetReading reading = readAsTarget(*measurement);
    if (!reading.ramps) return false;
    const int answer = ask(platform::AlertStyle::informational, Texts::offerTitle, Texts::offerText(*reading.ramps),
                           {Texts::readAsTargetButton, Texts::readAsChartButton});
    if (answer != 0) return false;
    readCalibrationTarget(measurement, false);
    return true;
}

void v3LinearizationViewController::readCalibrationTarget(const std::shared_ptr<MeasurementFile>& measurement,
                                                          bool reportFailures) {
    if (!measurement) return;
    view();
    const TargetReading reading = readAsTarget(*measurement);
    if (!reading.hasReader) {
        if (reportFailures) showTargetAlert(true, Texts::noReaderTitle, Texts::noReaderText);
        return;
    }
    if (!reading.ramps) {
        if (reportFailures)
            showTargetAlert(true, Texts::notATargetTitle, reading.groupingError.value_or(Texts::notATargetText));
        return;
    }

    // Built without a delegate: until it replaces the current model, its callbacks must not reach the window as
    // if the current model had made them.
    std::optional<MeasurementReadings> readings =
        settleMeasurementIntake(readMeasurementFile(*measurement, MeasurementDataUsage::PellorDN86x3), *measurement);
    auto made = std::make_unique<SingleChannelLinearizationModel>(std::move(readings), screenCorrectionType(), nullptr,
                                                                  MeasurementDataUsage::PellorDN86x3);
    const std::optional<std::vector<CIELab>>& raw = made->inputs().rawMeasurements;
    if (!made->calibrationTargetRamps() || !raw || raw->empty()) {
        showTargetAlert(true, Texts::couldNotReadTitle, Texts::couldNotReadText);
        return;
    }
    // The loaded curve stays loaded; nothing else carries over, the correction being refined included.
    if (model_) carryOverInputs(model_->inputs(), made->inputs(), InputsCarriedOver::curve);
    setModel(std::move(made));
    SingleChannelLinearizationModel& model = *model_;
    model.setDelegate(this);
    // Its first run may have ended before it had a delegate: run again so the window hears of it.
    model.setupCorrectionCurve();
    const std::shared_ptr<const PellorDNTargetRamps> ramps = model.calibrationTargetRamps();
    // The status follows the model: it refines nothing, whatever the model before it did.
    updateRefinementStatus();
    refreshAfterModelChange(measurement, model, true);
    showCalibrationTargetReport(*ramps);
}

void v3LinearizationViewController::showCalibrationTargetReport(const PellorDNTargetRamps& ramps) {
    const Texts::ReportTitle title = Texts::reportTitle(ramps);
    const std::string summary = ramps.summary();
    const int answer = ask(title.warning ? platform::AlertStyle::warning : platform::AlertStyle::informational,
                           title.title, summary, {Texts::okButton, Texts::copyReportButton});
    if (answer != 1) return;
    // Plain text only, so what is pasted is exactly the report.
    auto* data = new QMimeData();
    data->setData(QStringLiteral("text/plain"), QByteArray::fromStdString(summary));
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setMimeData(data);
}

void v3LinearizationViewController::openCalibrationTargetMeasurements() {
    const std::shared_ptr<MeasurementFile> file = loadedOrShown(MeasurementFile::chooseAndLoad());
    if (!file) return;
    readCalibrationTarget(file, true);
}

// ---- measurements without device values ----

bool v3LinearizationViewController::measurementWaitsOnReference() const {
    return model_ && model_->measurementProcessor() && model_->measurementProcessor()->requiresReferenceSelection;
}

void v3LinearizationViewController::offerGroupingWithoutDeviceValues(
    const std::shared_ptr<MeasurementFile>& measurement) {
    if (!measurementWaitsOnReference()) return;
    const int answer = ask(platform::AlertStyle::informational, Texts::noDeviceValuesTitle, Texts::noDeviceValuesText,
                           {Texts::chooseReferenceButton, Texts::groupByLightnessButton, Texts::keepGroupingButton});
    if (answer == 0) {
        chooseChartReference(measurement);
    } else if (answer == 1 && measurementWaitsOnReference()) {
        const std::shared_ptr<MeasurementDataFileProcessor> processor = model_->measurementProcessor();
        processor->groupPendingSamplesByLightness();
        model_->adoptMeasurements(*processor);
        refreshAfterModelChange(measurement, *model_, false);
    }
}

void v3LinearizationViewController::chooseChartReferenceFile() {
    if (!measurementWaitsOnReference()) {
        showTargetAlert(false, Texts::nothingWaitingTitle, Texts::nothingWaitingText);
        return;
    }
    chooseChartReference(nullptr);
}

void v3LinearizationViewController::chooseChartReference(const std::shared_ptr<MeasurementFile>& pendingFile) {
    platform::OpenPanelRequest panel;
    panel.title = Texts::referencePanelTitle;
    panel.message = Texts::referencePanelMessage;
    panel.allowedExtensions.assign(ChartReferenceFile::openableTypes.begin(), ChartReferenceFile::openableTypes.end());
    panel.allowsMultipleSelection = false;
    panel.canChooseDirectories = false;
    const std::vector<std::filesystem::path> chosen = platform::Prompter::current().openPanel(panel);
    if (chosen.empty()) return;
    const std::filesystem::path& url = chosen.front();
    std::optional<ChartReferenceFile> reference;
    try {
        reference = ChartReferenceFile::load(url);
    } catch (const ChartReferenceFileError& error) {
        showTargetAlert(true, Texts::unusableReferenceTitle, error.description());
        return;
    } catch (const std::exception& error) {
        showTargetAlert(true, Texts::unusableReferenceTitle, error.what());
        return;
    }
    useChartReference(*reference, url.filename().string(), pendingFile);
}

void v3LinearizationViewController::useChartReference(const ChartReferenceFile& reference, const std::string& fileName,
                                                      const std::shared_ptr<MeasurementFile>& pendingFile) {
    if (!model_) return;
    if (reference.isCalibrationTarget) {
        const int answer = ask(platform::AlertStyle::informational, Texts::targetReferenceTitle,
                               Texts::targetReferenceText, {Texts::readAsTargetButton, Texts::plainReferenceButton});
        if (answer == 0) {
            if (pendingFile)
                readCalibrationTarget(pendingFile, true);
            else
                showTargetAlert(true, Texts::openAgainTitle, Texts::openAgainText);
            return;
        }
        if (answer != 1 || !model_) return;
    }

    const std::shared_ptr<MeasurementDataFileProcessor> processor = model_->measurementProcessor();
    const std::vector<LocatedLabSample> none;
    const std::vector<LocatedLabSample>& measured =
        processor && processor->parser ? processor->parser->allLocatedSamples : none;
    const ChartReferenceFile::Coverage coverage = reference.coverage(measured);
    if (coverage.matched == 0) {
        showTargetAlert(true, Texts::noMatchTitle, Texts::noMatchText(coverage));
        return;
    }
    if (coverage.unmatched > 0) {
        const int answer = ask(platform::AlertStyle::warning, Texts::partialMatchTitle, coverage.summary(),
                               {Texts::cancelButton, Texts::useAnywayButton});
        if (answer != 1) return;
    }

    // The measurement may have been replaced or regrouped while an alert showed: then there is nothing to apply.
    // A different measurement that waits was not checked against this reference either.
    if (!measurementWaitsOnReference() || model_->measurementProcessor() != processor) return;
    processor->applyChartReference(reference.deviceByName);
    model_->adoptMeasurements(*processor);
    refreshAfterModelChange(pendingFile, *model_, false);

    const std::size_t steps = model_->inputs().rawMeasurements ? model_->inputs().rawMeasurements->size() : 0;
    showTargetAlert(false, Texts::referenceAppliedTitle,
                    Texts::referenceAppliedText(reference, fileName, coverage, steps));
}

}  // namespace linearization_window
