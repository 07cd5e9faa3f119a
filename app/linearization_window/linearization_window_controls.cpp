// The linearization window's controls that shape the correction: smoothing, curve type, correction type and the
// guard on Save, the measurement order, refining a saved correction, the output curves' inversion and
// smoothing, the original curves, and the values handed to the windows opened from this one.
#include "app/linearization_window/linearization_window.h"

#include "app/print_layout/correction_profile_files.h"
#include "app/base/file_open_panels.h"
#include "app/linearization_rules/correction_control_rules.h"
#include "app/linearization_window/double_slider.h"
#include "app/linearization_rules/linearization_screen_rules.h"
#include "app/linearization_window/quad_curve_graph.h"
#include "app/base/linearization_destinations.h"
#include "app/shell/menu_additions.h"
#include "app/base/sheet_layout_services.h"
#include "app/base/vlm_log.h"
#include "platform/prompter.h"

#include <algorithm>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace linearization;
using namespace linearization_rules;

namespace linearization_window {

using namespace documents;

using namespace base;

namespace {

QString wholeNumberText(int value) {
    return QString::number(value);
}

}  // namespace

// ---- smoothing ----

void v3LinearizationViewController::refreshSmoothedLab() {
    // The view may be absent from the form and the model may not exist yet. Either case leaves the
    // plot as it is.
    if (!form_.labView || !model_) return;
    // A model with no smoothed measurements is drawn from an empty list, so points from an earlier
    // state do not stay on the plot.
    form_.labView->smoothedLab =
        LabCurveEditor::labXvaluePairs(model_->smoothedMeasurements().value_or(std::vector<CIELab>{}));
    form_.labView->update();
}

// Returns the typed number when it is accepted for the range. Otherwise it puts the kept text
// back, shows an alert and returns nothing, so callers must stop on an empty result before
// touching the model. The caller passes as kept the text of the value currently in effect.
std::optional<double> v3LinearizationViewController::typedControlValue(QLineEdit* field, const char* control,
                                                                       LinearizationScreen::ControlRange range,
                                                                       const QString& kept) {
    const std::string typed = field->text().trimmed().toStdString();
    if (const std::optional<double> value = LinearizationScreen::typedWithin(typed, range)) return value;
    // The field goes back to the value in effect before the alert, so it never shows a refused one.
    field->setText(kept);
    // The typed text was copied before the field was reset, so the refusal is still built from
    // what was entered and not from the restored value.
    const LinearizationScreen::RangeRefusal refusal =
        LinearizationScreen::rangeRefusal(control, range, typed, kept.toStdString());
    platform::showAlert(refusal.title, refusal.text, {}, platform::AlertStyle::warning);
    return std::nullopt;
}

// Serves both the slider and the text field. Whichever one the value came from, both show it at
// the end. Without a model the field only mirrors the slider and nothing is computed.
void v3LinearizationViewController::applyMainSmoothing(bool fromSlider) {
    if (!model_) {
        form_.mainSmoothingTextField->setText(
            wholeNumberText(LinearizationScreen::wholeNumber(form_.mainSmoothingSlider->doubleValue())));
        return;
    }
    int value = 0;
    if (fromSlider) {
        value = LinearizationScreen::wholeNumber(form_.mainSmoothingSlider->doubleValue());
    } else {
        // The accepted range is read from the slider's present limits, which showModelControls
        // sets for each model, so the field and the slider cannot disagree about what is allowed.
        const std::optional<double> typed =
            typedControlValue(form_.mainSmoothingTextField, LinearizationScreen::movingAverageControlName,
                              {form_.mainSmoothingSlider->minimumValue(), form_.mainSmoothingSlider->maximumValue()},
                              wholeNumberText(model_->inputs().avgWindowSize));
        if (!typed) return;
        value = LinearizationScreen::wholeNumber(*typed);
    }
    // The flag and both inputs are set before setupCorrectionCurve so that the rebuild works with
    // the new values. The smoothed plot is refreshed last because it reads the model's results.
    model_->setNeedsSmoothing(true);
    model_->inputs().avgWindowSize = value;
    model_->inputs().desampleFactor = rescalingFactor;
    model_->setupCorrectionCurve();
    form_.mainSmoothingTextField->setText(wholeNumberText(value));
    form_.mainSmoothingSlider->setDoubleValue(value);
    refreshSmoothedLab();
}

// Dereferences the model without a check, so callers must have made sure there is one; both
// callers here return early without it. The value must already be a whole number within the spline
// range.
void v3LinearizationViewController::applySplineSmoothing(int value) {
    rescalingFactor = value;
    model_->setNeedsSmoothing(true);
    // The window size comes from the slider, not from its text field, so text typed there but not
    // yet applied has no effect on this rebuild.
    model_->inputs().avgWindowSize = LinearizationScreen::wholeNumber(form_.mainSmoothingSlider->doubleValue());
    model_->inputs().desampleFactor = rescalingFactor;
    model_->setupCorrectionCurve();
    form_.splineSmoothingSlider->setDoubleValue(value);
    form_.splineSmoothingTextField->setText(wholeNumberText(value));
    refreshSmoothedLab();
}

void v3LinearizationViewController::didUpdateSplineSmoothingTextField() {
    // The text to fall back on comes from rescalingFactor and not from the slider, because
    // showModelControls may have clamped the slider to a value other than the one in effect.
    const QString inEffect = wholeNumberText(LinearizationScreen::wholeNumber(rescalingFactor));
    if (!model_) {
        form_.splineSmoothingTextField->setText(inEffect);
        return;
    }
    const std::optional<double> typed =
        typedControlValue(form_.splineSmoothingTextField, LinearizationScreen::splineSmoothingControlName,
                          LinearizationScreen::splineSmoothingRange, inEffect);
    if (typed) applySplineSmoothing(LinearizationScreen::wholeNumber(*typed));
}

void v3LinearizationViewController::didUpdateSplineSmoothingSlider() {
    if (!model_) return;
    // The slider reading is made whole first and clamped second, so the result is within the
    // limits. No alert is needed here, unlike for typed text.
    applySplineSmoothing(std::clamp(LinearizationScreen::wholeNumber(form_.splineSmoothingSlider->doubleValue()),
                                    LinearizationScreen::minimumSplineSmoothing,
                                    LinearizationScreen::maximumSplineSmoothing));
}

void v3LinearizationViewController::didUpdateQuadSmoothingSlider() {
    form_.quadSmoothingTextField->setText(
        wholeNumberText(LinearizationScreen::wholeNumber(form_.quadSmoothingSlider->doubleValue())));
    // The percentage is applied as the slider gives it, while the field shows a whole number. At
    // 12.4 the field has no decimals, but 12.4 is what goes into the smoothing.
    applyQuadSmoothing(form_.quadSmoothingSlider->doubleValue());
}

// The slider holds the percentage in effect, so a refused entry returns to the slider's value. An
// accepted one moves the slider before it is applied, which keeps that true for the next entry.
void v3LinearizationViewController::didUpdateQuadSmoothingTextField() {
    const std::optional<double> percent = typedControlValue(
        form_.quadSmoothingTextField, LinearizationScreen::quadSmoothingControlName,
        LinearizationScreen::quadSmoothingRange,
        QString::fromStdString(LinearizationScreen::controlValueText(form_.quadSmoothingSlider->doubleValue())));
    if (!percent) return;
    form_.quadSmoothingSlider->setDoubleValue(*percent);
    applyQuadSmoothing(*percent);
}

// Sets the two controls only. It does not itself smooth the curves; that is the work of
// applyQuadSmoothing.
void v3LinearizationViewController::showQuadSmoothing(double percent) {
    form_.quadSmoothingSlider->setDoubleValue(percent);
    form_.quadSmoothingTextField->setText(QString::fromStdString(LinearizationScreen::controlValueText(percent)));
}

// Brings the controls in line with the given model, which is only read. It also resets state kept
// in this controller: rescalingFactor takes the model's factor and the smoothed output curves are
// dropped.
void v3LinearizationViewController::showModelControls(const SingleChannelLinearizationModel& model) {
    const LinearizationInputs& inputs = model.inputs();
    const std::size_t steps = inputs.rawMeasurements ? inputs.rawMeasurements->size() : 0;
    // The upper limit depends on the number of measured steps, counted as 0 when there are no
    // measurements, and the window size in effect is passed in as well. The range is set before
    // the value so that the value is placed against this model's limits and not the previous
    // one's.
    const LinearizationScreen::ControlRange average = LinearizationScreen::movingAverageRange(
        LinearizationScreen::mainSmoothingRange(steps).maximum, inputs.avgWindowSize);
    form_.mainSmoothingSlider->setDoubleRange(average.minimum, average.maximum);
    form_.mainSmoothingSlider->setDoubleValue(inputs.avgWindowSize);
    form_.mainSmoothingTextField->setText(wholeNumberText(inputs.avgWindowSize));

    rescalingFactor = inputs.desampleFactor;
    // Only the slider position is clamped. The field and rescalingFactor keep the model's own
    // factor, so showing a model with a factor outside the range does not change that factor.
    form_.splineSmoothingSlider->setDoubleValue(std::clamp(inputs.desampleFactor,
                                                           LinearizationScreen::splineSmoothingRange.minimum,
                                                           LinearizationScreen::splineSmoothingRange.maximum));
    form_.splineSmoothingTextField->setText(wholeNumberText(LinearizationScreen::wholeNumber(inputs.desampleFactor)));

    // The model's output curves are fresh: no curve smoothing is in them.
    smoothedQuadValues.clear();
    showQuadSmoothing(0);

    const LinearizationScreen::CurveTypeSwitches switches{inputs.usePerceptualRendering, inputs.useSCTV,
                                                          inputs.useManualCurve};
    // Finds the menu item by what it does: the first one whose three switches equal the model's is
    // selected. An item whose tag has no switches never matches, and if nothing matches the
    // selection stays as it was.
    for (int index = 0; index < form_.curveTypeSelectionMenu->count(); ++index) {
        if (LinearizationScreen::curveTypeSwitches(form_.curveTypeSelectionMenu->itemData(index).toInt()) == switches) {
            form_.curveTypeSelectionMenu->setCurrentIndex(index);
            break;
        }
    }
}

// Starts from the model's output curves and not from smoothedQuadValues, so smoothing does not
// pile up: going from 10 to 20 percent does not smooth the curves already smoothed at 10.
void v3LinearizationViewController::applyQuadSmoothing(double percent) {
    const std::optional<int> window = LinearizationScreen::quadSmoothingWindow(percent);
    if (!window || !model_) return;
    const std::optional<QuadCurveSet> output = model_->results().outputQuadValues;
    if (!output) return;
    smoothedQuadValues = LinearizationScreen::smoothedQuad(*output, *window);
    // The same set goes to the model for saving and to the graph, so the drawn curves are the ones
    // handed over to be saved.
    model_->setQuadToSave(smoothedQuadValues);
    showQuadInGraph(smoothedQuadValues);
}

void v3LinearizationViewController::showQuadInGraph(const QuadCurveSet& curves) {
    if (!form_.quadCurveGraph) return;
    form_.quadCurveGraph->quadCurve = curves;
    form_.quadCurveGraph->updateChart();
}

// ---- curve type and correction type ----

void v3LinearizationViewController::didSelectCurveType(int tag) {
    if (!model_) return;
    // All three switches are written together, so none stays on from an earlier choice. A tag
    // without switches leaves them unchanged, yet the curve is still rebuilt below.
    if (const auto switches = LinearizationScreen::curveTypeSwitches(tag)) {
        model_->inputs().usePerceptualRendering = switches->usePerceptualRendering;
        model_->inputs().useSCTV = switches->useSCTV;
        model_->inputs().useManualCurve = switches->useManualCurve;
    }
    model_->setLinearTargetNeedsUpdate(true);
    model_->setupCorrectionCurve();
}

void v3LinearizationViewController::correctionTypeDidChange() {
    if (!model_ || model_->isStandIn()) return;
    model_->inputs().correctionCurveType = screenCorrectionType();
    model_->setupCorrectionCurve();
}

bool v3LinearizationViewController::correctionTypeMatchesScreen() {
    if (!model_ || model_->isStandIn()) return true;
    const CorrectionCurveType screen = screenCorrectionType();
    const CorrectionCurveType built = model_->inputs().correctionCurveType;
    if (built == screen) return true;
    VLMLog::shared().log(VLMLogLevel::error, VLMLogCategory::linearization,
                         LinearizationScreen::correctionTypeMismatchLogLine(built, screen));
    model_->inputs().correctionCurveType = screen;
    model_->setupCorrectionCurve();
    platform::showAlert(LinearizationScreen::nothingSavedTitle, LinearizationScreen::correctionTypeRebuiltText(screen),
                        {}, platform::AlertStyle::warning);
    return false;
}

void v3LinearizationViewController::didPressSave() {
    // The guard has to run before the export, because a false result means the curve has just been
    // rebuilt and the user has been told that nothing was saved.
    if (!correctionTypeMatchesScreen()) return;
    exportSelectedType();
}

// ---- measurement order ----

void v3LinearizationViewController::pivotMeasurements() {
    if (!model_ || !model_->inputs().rawMeasurements) return;
    // The new order is written straight into the raw measurements, so refreshFromRawMeasurements
    // has to follow before the views are told of the change.
    model_->rawMeasurements() = model_->pivotMeasurements(*model_->inputs().rawMeasurements);
    model_->refreshFromRawMeasurements();
    labValuesDidChange(model_->inputs().rawMeasurements.value_or(std::vector<CIELab>{}), true);
}

void v3LinearizationViewController::sortMeasurements() {
    if (!model_) return;
    model_->sortMeasurements();
    labValuesDidChange(model_->inputs().rawMeasurements.value_or(std::vector<CIELab>{}), true);
}

void v3LinearizationViewController::revertMeasurements() {
    if (model_) model_->revertMeasurements();
    // Runs even without a model, so the rest of the window is notified either way.
    measurementsDidRevert();
}

// ---- refinement ----

void v3LinearizationViewController::installRefineMenuItems() {
    shell::ShellMenus::appendItemToEveryMenuBar("File", LinearizationScreen::refineItemTitle, refineSelector);
    shell::ShellMenus::appendItemToEveryMenuBar("File", LinearizationScreen::stopRefiningItemTitle,
                                                stopRefiningSelector);
}

// Keeps the chosen correction in pendingBaseCorrection whether or not a model exists, so it can be
// chosen before measuring. With a model it is applied at once and the curve is rebuilt. Cancelling
// the panel changes nothing.
void v3LinearizationViewController::loadCorrectionToRefine() {
    const std::optional<std::filesystem::path> file = FileOpenPanels::chooseFileToOpen("pdx");
    if (!file) return;
    // The reader is strict and refuses oversized files unread: anything it cannot take has no correction.
    const std::optional<PDXProcessFile> process = print_layout::CorrectionProfileFiles::readProcessFile(*file);
    // A curve needs at least two points; a file with one point is refused like one with none. The
    // refusal comes before any assignment, so an earlier choice stays in force.
    if (!process || !process->correctionCurveArray || process->correctionCurveArray->size() < 2) {
        platform::showAlert(LinearizationScreen::noCorrectionTitle, LinearizationScreen::noCorrectionText, {},
                            platform::AlertStyle::warning);
        return;
    }
    const std::string name = LinearizationScreen::refinementName(process->processName, file->stem().string());
    const std::int64_t iteration = process->iterationOrFirst();
    // The iteration is stored as read from the file and advanced only when written into a model,
    // here or in applyPendingBaseCorrection. Storing the advanced number would count one step
    // twice.
    pendingBaseCorrection = PendingBaseCorrection{*process->correctionCurveArray, name, iteration};
    if (model_) {
        model_->inputs().baseCorrectionCurve = *process->correctionCurveArray;
        model_->inputs().baseCorrectionName = name;
        model_->inputs().iteration = LinearizationScreen::nextIteration(iteration);
        model_->setLinearTargetNeedsUpdate(true);
        model_->setupCorrectionCurve();
    }
    updateRefinementStatus();
}

void v3LinearizationViewController::clearCorrectionToRefine() {
    // The pending correction must go too, or applyPendingBaseCorrection would put it into the next
    // model it is given.
    pendingBaseCorrection.reset();
    if (model_) {
        model_->inputs().baseCorrectionCurve.reset();
        model_->inputs().baseCorrectionName.reset();
        model_->inputs().iteration = 1;
        model_->setLinearTargetNeedsUpdate(true);
        model_->setupCorrectionCurve();
    }
    updateRefinementStatus();
}

// Fills in the inputs only and does not rebuild the curve, unlike loadCorrectionToRefine. The
// pending correction is not used up: it is applied to each model passed here until it is replaced
// or cleared.
void v3LinearizationViewController::applyPendingBaseCorrection(SingleChannelLinearizationModel& model) {
    if (!pendingBaseCorrection) return;
    model.inputs().baseCorrectionCurve = pendingBaseCorrection->curve;
    model.inputs().baseCorrectionName = pendingBaseCorrection->name;
    model.inputs().iteration = LinearizationScreen::nextIteration(pendingBaseCorrection->iteration);
}

void v3LinearizationViewController::updateRefinementStatus() {
    if (!form_.refinementStatusLabel) return;
    std::optional<std::string> refined;
    std::int64_t iteration = 1;
    // The model counts as refining only when it has both the curve and its name. Otherwise the
    // status is built with iteration 1 and no refined name, and the pending name is passed
    // separately.
    if (model_ && model_->inputs().baseCorrectionCurve && model_->inputs().baseCorrectionName) {
        refined = model_->inputs().baseCorrectionName;
        iteration = model_->inputs().iteration;
    }
    std::optional<std::string> pending;
    if (pendingBaseCorrection) pending = pendingBaseCorrection->name;
    form_.refinementStatusLabel->setText(
        QString::fromStdString(LinearizationScreen::refinementStatus(refined, iteration, pending)));
}

// ---- output curves ----

void v3LinearizationViewController::invertQuad() {
    if (!model_) return;
    const std::optional<QuadCurveSet> output = model_->results().outputQuadValues;
    if (!output) return;
    QuadCurveSet reversed = QuadInverting().reversedChannels(*output);
    // As with smoothing, the reversed set replaces both the curves to save and the curves drawn,
    // so the two stay alike.
    model_->setQuadToSave(reversed);
    showQuadInGraph(reversed);
}

void v3LinearizationViewController::toggleOriginalCurves() {
    if (!form_.showOriginalQuadGraphButton || !form_.quadCurveGraph) return;
    // A checked button means hidden, the opposite of the graph's flag. The label names what the
    // next click does: once checked, the curves are hidden and it reads "Show Original Curves".
    const bool hide = form_.showOriginalQuadGraphButton->isChecked();
    form_.quadCurveGraph->showOGCurves = !hide;
    form_.quadCurveGraph->updateChart();
    form_.showOriginalQuadGraphButton->setText(hide ? QStringLiteral("Show Original Curves")
                                                    : QStringLiteral("Hide Original Curves"));
}

// ---- windows opened from this one ----

template <class Destination>
void v3LinearizationViewController::prepareDestination(Destination& destination) const {
    // Stays empty when there is no model, no correction or no curve array in it. The two kinds of
    // destination below receive that case differently.
    std::optional<std::vector<double>> curve;
    if (model_) {
        const std::optional<CorrectionCurve> correction = model_->correctionCurve();
        if (correction && correction->correctionCurveArray) curve = *correction->correctionCurveArray;
    }
    // The casts ask what the destination really is, so one body serves both overloads of
    // prepareForSegue. A destination that is neither kind is left untouched, and one that is both
    // would get both sets of values.
    if (auto* preview = dynamic_cast<base::ImagePreviewViewController*>(&destination)) {
        if (model_) {
            const LinearizationResults results = model_->results();
            // Here the 21-entry sampling applies to lists of any length.
            if (results.smoothedMeasurements && !results.smoothedMeasurements->empty())
                preview->originalMeasurements = LinearizationScreen::sampledForInkPanel(*results.smoothedMeasurements);
            if (!results.targetCIELab.empty())
                preview->correctedMeasurements = LinearizationScreen::sampledForInkPanel(results.targetCIELab);
        }
        // Assigned even without a model, in which case the preview gets an empty curve. The
        // measurement lists above are different: they are written only when there is something to
        // show.
        preview->correctionCurve = curve.value_or(std::vector<double>{});
    }
    if (auto* receiver = dynamic_cast<base::DigitalNegativeCurveReceiver*>(&destination)) {
        // The receiver gets the optional itself, so it can tell a missing curve from an empty one.
        receiver->setCorrectionCurve(curve);
        receiver->setCurveName(std::string(handedCurveName));
    }
}

void v3LinearizationViewController::prepareForSegue(shell::ViewControllerBase& destination) const {
    prepareDestination(destination);
}

void v3LinearizationViewController::prepareForSegue(base::SheetLayoutShellInterface& destination) const {
    prepareDestination(destination);
}

void v3LinearizationViewController::openSceneController(const char* identifier) {
    std::unique_ptr<shell::ViewControllerBase> made =
        shell::Storyboards::instantiateController(storyboardName, identifier);
    // No controller for this identifier means no window is opened.
    if (!made) return;
    // Its values are in place before its view is made.
    prepareForSegue(*made);
    // The window takes over the controller here and the local pointer is empty afterwards, so the
    // values must be handed over before this line.
    auto* window = new shell::ControllerWindow(std::move(made));
    shell::ShellWindows::makeKeyAndOrderFront(window);
}

void v3LinearizationViewController::showImagePreview() {
    openSceneController(base::ImagePreviewViewController::storyboardIdentifier);
}

void v3LinearizationViewController::showDigitalNegative() {
    openSceneController(base::DigitalNegativeCurveReceiver::digitalNegativeIdentifier);
}

void v3LinearizationViewController::showPrintLayout() {
    // The layout is obtained from showPrintLayoutWindow and not through openSceneController, so
    // its values can be handed over only after that call returns. A null result skips the step.
    if (base::SheetLayoutShellInterface* layout = base::SheetLayoutShellInterface::showPrintLayoutWindow())
        prepareForSegue(*layout);
}

}  // namespace linearization_window
