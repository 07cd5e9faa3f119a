/*
 * Computes a correction curve from a measured wedge, and from that a corrected curve set, on a
 * serial work queue. The caller's thread edits inputs_ and pending_; enqueue copies both into a
 * block, which works on working_, publishes a copy of the results under a mutex and then calls the
 * delegate. The getters read the published copy, so they don't wait for a calculation. Results
 * that the caller's thread sets itself go into the published copy at once and are queued for
 * working_ as well, or the next block to publish would undo them.
 */
#include "app/linearization/single_channel_linearization_model.h"

#include "app/linearization/sampling.h"
#include "app/linearization/smooth_cubic_curve.h"
#include "app/linearization/v2_binary_linearization.h"
#include "app/base/diagnostic_context.h"
#include "app/base/vlm_log.h"

#include "platform/numbers.h"
#include "platform/system_log.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

using namespace base;
using namespace documents;
using namespace measurement;

namespace linearization {

namespace {

constexpr double smoothingStep = 0.00390625;  // 1/256: 256 samples on the unit time axis
constexpr int targetSteps = 256;

void logLine(VLMLogLevel level, VLMLogCategory category, const std::string& message) {
    VLMLog::shared().log(level, category, message);
}

std::vector<std::vector<double>> labChannels(const std::vector<CIELab>& labs) {
    std::vector<std::vector<double>> channels(3);
    for (auto& channel : channels) channel.reserve(labs.size());
    for (const CIELab& lab : labs) {
        channels[0].push_back(lab.L);
        channels[1].push_back(lab.a);
        channels[2].push_back(lab.b);
    }
    return channels;
}

bool allFinite(const std::vector<double>& values) {
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// The step is a fraction of a time axis from 0 to 1, so callers bring their times to that range
// first; times left on 0 to 100 would be sampled at the wrong density.
std::vector<double> sampled(const std::vector<double>& times, const std::vector<double>& values,
                            std::string_view type) {
    HMInterpolateD interpolator;
    interpolator.interpolationStepValue = smoothingStep;
    interpolator.interpolate(times, values, type);
    return interpolator.outputArray;
}

// Relative luminance of a lightness (CIE 1976, white Y = 1).
double luminanceOfLightness(double L) {
    // The linear part near black and the cube meet at L* 8, where both give about 0.00886. An L*
    // of 0 gives 0 and a negative one a negative luminance, so a density taken from either is not
    // finite.
    if (L < 8) return L * 27.0 / 24389.0;
    const double f = (L + 16.0) / 116.0;
    return f * f * f;
}

}  // namespace

// The curve set is copied in either case, even when the previous model has none. The base
// correction, its name and its iteration belong together and are copied as one; without
// curveAndRefinement the next model keeps its own three values. Measurements and the target
// switches are not carried over.
void carryOverInputs(const LinearizationInputs& previous, LinearizationInputs& next, InputsCarriedOver what) {
    next.inputQuadValues = previous.inputQuadValues;
    if (what != InputsCarriedOver::curveAndRefinement) return;
    next.baseCorrectionCurve = previous.baseCorrectionCurve;
    next.baseCorrectionName = previous.baseCorrectionName;
    next.iteration = previous.iteration;
}

// ---- Construction ------------------------------------------------------------------------------------------

SingleChannelLinearizationModel::SingleChannelLinearizationModel(CorrectionCurveType correctionCurveType,
                                                                 LinearizationDelegate* delegate)
    : delegate_(delegate), workQueue_(std::make_unique<platform::SerialQueue>(workQueueLabel)) {
    inputs_.correctionCurveType = correctionCurveType;
    // The call names the thread it runs on, so it goes through the queue; made directly here it
    // would rename the caller's thread.
    workQueue_->async([] { pthread_setname_np(pthread_self(), workThreadName); });
}

// The delegated constructor has to finish first, since takeReadings already queues a run. The
// delegate can therefore be called on the work queue before the caller has stored the new model.
SingleChannelLinearizationModel::SingleChannelLinearizationModel(std::optional<MeasurementReadings> readings,
                                                                 CorrectionCurveType correctionCurveType,
                                                                 LinearizationDelegate* delegate,
                                                                 MeasurementDataUsage usage)
    : SingleChannelLinearizationModel(correctionCurveType, delegate) {
    takeReadings(std::move(readings), usage);
}

SingleChannelLinearizationModel::SingleChannelLinearizationModel(const MeasurementFile& file,
                                                                 CorrectionCurveType correctionCurveType,
                                                                 LinearizationDelegate* delegate,
                                                                 MeasurementDataUsage usage)
    : SingleChannelLinearizationModel(readMeasurementFile(file, usage).unquestionedReadings(), correctionCurveType,
                                      delegate, usage) {}

// Works without a measurement file: the built-in grey wedge of mocLab takes the place of readings,
// so a loaded curve set can be shown with its correction straight away.
SingleChannelLinearizationModel::SingleChannelLinearizationModel(QuadCurveSet inputQuad,
                                                                 CorrectionCurveType correctionCurveType,
                                                                 LinearizationDelegate* delegate)
    : SingleChannelLinearizationModel(correctionCurveType, delegate) {
    isStandIn_ = true;
    inputs_.inputQuadValues = std::move(inputQuad);
    VLMDiagnosticContext::recordWorkingData("inputQuadValues", inputs_.inputQuadValues);
    inputs_.rawMeasurements = mocLab();
    inputs_.originalMeasurements = mocLab();
    inputs_.cachedXScale = linearRamp(static_cast<int>(mocLab().size()), 0, 100);
    inputs_.originalSeparatedLABArrays = labChannels(mocLab());
    // Inputs are copied when a block is queued, so they must be complete by this line. The quad
    // update comes second because it uses the correction curve that the run before it leaves in
    // working_.
    setupCorrectionCurve();
    updateLinearization();
}

SingleChannelLinearizationModel::~SingleChannelLinearizationModel() {
    {
        // notifyDelegate holds this mutex during a callback, so the lock waits for one in
        // progress, and the flag turns away those that follow. The queue is then emptied while the
        // members its blocks use still exist.
        std::lock_guard lock(delegateMutex_);
        closing_ = true;
    }
    workQueue_.reset();  // runs what is queued; those blocks no longer reach the delegate
}

// Has 21 neutral steps: 99.9, then 95 down to 5 in fives, then 0.1. The list is built on the first
// call and lives as long as the program, so the reference stays valid.
const std::vector<CIELab>& SingleChannelLinearizationModel::mocLab() {
    static const std::vector<CIELab> steps = [] {
        std::vector<CIELab> labs{CIELab(99.9, 0, 0)};
        for (int L = 95; L >= 5; L -= 5) labs.emplace_back(static_cast<double>(L), 0, 0);
        labs.emplace_back(0.1, 0, 0);
        return labs;
    }();
    return steps;
}

// Returns after any callback in progress has ended, so once the delegate is cleared the old one
// can be destroyed. A call from inside a callback would lock a mutex that its own thread already
// holds.
void SingleChannelLinearizationModel::setDelegate(LinearizationDelegate* delegate) {
    std::lock_guard lock(delegateMutex_);
    delegate_ = delegate;
}

bool SingleChannelLinearizationModel::needsSmoothing() const {
    // A request not yet queued counts first, because the work queue has not heard of it. Once
    // enqueue has handed it over, the answer is the last published flag until that block publishes
    // its own. pending_ has no lock and belongs to the caller's thread.
    if (pending_.needsSmoothing) return *pending_.needsSmoothing;
    std::lock_guard lock(publishedMutex_);
    return published_.needsSmoothing;
}

bool SingleChannelLinearizationModel::linearTargetNeedsUpdate() const {
    if (pending_.linearTargetNeedsUpdate) return *pending_.linearTargetNeedsUpdate;
    std::lock_guard lock(publishedMutex_);
    return published_.linearTargetNeedsUpdate;
}

// ---- Queue and publication ---------------------------------------------------------------------------------

void SingleChannelLinearizationModel::enqueue(std::function<Callback()> body) {
    // Emptying pending_ here gives a request to exactly one block, so a later run does not repeat
    // the smoothing or rebuild the target for it.
    Requests requests = std::exchange(pending_, Requests{});
    const std::uint64_t sequence = ++queuedBlocks_;
    // inputs_ is copied now, not when the block runs, so edits made meanwhile on the caller's
    // thread cannot reach a calculation in progress.
    workQueue_->async([this, sequence, snapshot = inputs_, requests, body = std::move(body)]() mutable {
        working_.inputs = std::move(snapshot);
        working_.quadReplaced = false;
        // Without a request the flag stays as the previous block left it, which is still true when
        // that block's smoothing failed. The results in working_ also last from block to block;
        // the inputs are replaced each time.
        if (requests.needsSmoothing) working_.results.needsSmoothing = *requests.needsSmoothing;
        if (requests.linearTargetNeedsUpdate)
            working_.results.linearTargetNeedsUpdate = *requests.linearTargetNeedsUpdate;
        const Callback callback = body();
        // Publishing comes before the callback so that a delegate that asks for results() gets
        // this run's values. It happens for a failed run too, which then makes no callback.
        publish(sequence);
        if (callback) notifyDelegate(callback);
    });
}

void SingleChannelLinearizationModel::publish(std::uint64_t sequence) {
    // The copy is made before the lock is taken, so readers wait for a move and not for the
    // copying of whole curves.
    LinearizationResults copy = working_.results;
    std::lock_guard lock(publishedMutex_);
    published_ = std::move(copy);
    // A curve set chosen on the screen gives way only to one calculated by a block queued after
    // the choice. If it was set when 4 blocks had been queued, block 4 finishing late leaves it in
    // place, while block 5 removes it if it made a new set.
    if (working_.quadReplaced && sequence > screenQuadAfter_) screenQuadToSave_.reset();
}

void SingleChannelLinearizationModel::notifyDelegate(const Callback& callback) {
    // The lock is held through the call itself, which is what lets setDelegate and the destructor
    // wait for a callback to end.
    std::lock_guard lock(delegateMutex_);
    if (closing_ || !delegate_) return;
    callback(*delegate_);
}

void SingleChannelLinearizationModel::waitUntilIdle() {
    workQueue_->drain();
}

LinearizationResults SingleChannelLinearizationModel::results() const {
    std::lock_guard lock(publishedMutex_);
    // One copy under one lock keeps the fields of a single state together; separate getter calls
    // can straddle a publication. A curve set chosen on the screen hides the calculated one here,
    // as in quadToSave.
    LinearizationResults copy = published_;
    if (screenQuadToSave_) copy.quadToSave = screenQuadToSave_;
    return copy;
}

std::optional<CorrectionCurve> SingleChannelLinearizationModel::correctionCurve() const {
    std::lock_guard lock(publishedMutex_);
    return published_.correctionCurve;
}

std::optional<std::vector<CIELab>> SingleChannelLinearizationModel::smoothedMeasurements() const {
    std::lock_guard lock(publishedMutex_);
    return published_.smoothedMeasurements;
}

std::vector<CIELab> SingleChannelLinearizationModel::targetCIELab() const {
    std::lock_guard lock(publishedMutex_);
    return published_.targetCIELab;
}

std::optional<QuadCurveSet> SingleChannelLinearizationModel::quadToSave() const {
    std::lock_guard lock(publishedMutex_);
    return screenQuadToSave_ ? screenQuadToSave_ : published_.quadToSave;
}

// ---- Measurement intake ------------------------------------------------------------------------------------

void SingleChannelLinearizationModel::takeReadings(std::optional<MeasurementReadings> readings,
                                                   MeasurementDataUsage usage) {
    // Both refusals below leave before inputs_ is touched: the earlier measurements stay, no run
    // is queued and the delegate hears nothing.
    if (!readings) {
        logLine(VLMLogLevel::error, VLMLogCategory::measurement,
                "processMeasurementDataFile: MeasurementDataFileProcessor returned nil");
        return;
    }
    // One step (or none) has no input range to invert over: the step positions would all be 0 and every
    // later value NaN. Such a file is refused before it changes anything.
    if (readings->measurements.size() < 2) {
        logLine(VLMLogLevel::error, VLMLogCategory::measurement,
                "processMeasurementDataFile: fewer than 2 steps; nothing to correct");
        return;
    }

    inputs_.originalMeasurements = std::move(readings->measurements);
    inputs_.rawMeasurements = inputs_.originalMeasurements;
    VLMDiagnosticContext::recordWorkingData("originalMeasurements (post-parse)", inputs_.originalMeasurements);

    // reader points into the processor that source, and later measurementProcessor_, keeps alive.
    // Without a source it is null: the sample list becomes empty and the cast yields null, so
    // ramps from an earlier file don't remain.
    std::shared_ptr<MeasurementDataFileProcessor> source = std::move(readings->source);
    const MeasurementData* reader = source ? source->parser.get() : nullptr;
    rawLocatedSamples_ = reader ? reader->allLocatedSamples : std::vector<LocatedLabSample>{};
    calibrationTargetRamps_.reset();
    if (const auto* decoding = dynamic_cast<const CalibrationTargetDecoding*>(reader))
        calibrationTargetRamps_ = decoding->calibrationTargetRamps;
    measurementProcessor_ = std::move(source);

    // A chart measured several times in a row is read run after run; interleaving puts the replicate reads of
    // each step together. Calibration-target readings are matched by position and never regrouped.
    if (usage != MeasurementDataUsage::PellorDN86x3) {
        // Two runs of three steps, A B C A B C, become A A B B C C. Both lists take the new order,
        // so a later revert returns to the regrouped list and not to the order in the file.
        if (const auto runs = detectReplicateCount(*inputs_.originalMeasurements)) {
            auto regrouped = interleaveReplicateRuns(*inputs_.originalMeasurements, *runs);
            inputs_.originalMeasurements = regrouped;
            inputs_.rawMeasurements = std::move(regrouped);
        }
    }

    // Positions are spread evenly by index, so 21 steps lie at 0, 5, 10 and so on up to 100. This
    // follows the regrouping because the channels pair with these positions entry by entry.
    inputs_.cachedXScale = linearRamp(static_cast<int>(inputs_.originalMeasurements->size()), 0, 100);
    inputs_.originalSeparatedLABArrays = labChannels(*inputs_.originalMeasurements);
    setupCorrectionCurve();
}

void SingleChannelLinearizationModel::adoptMeasurements(const MeasurementDataFileProcessor& processor) {
    inputs_.rawMeasurements = processor.rawMeasurements;
    inputs_.originalMeasurements = processor.originalMeasurements;
    // With nothing to correct, the positions and channels stay as they were and no run is queued.
    // A single step does pass, but updateSmoothedValues turns it down because it needs two
    // positions.
    if (!inputs_.originalMeasurements || inputs_.originalMeasurements->empty()) return;
    inputs_.cachedXScale = linearRamp(static_cast<int>(inputs_.originalMeasurements->size()), 0, 100);
    inputs_.originalSeparatedLABArrays = labChannels(*inputs_.originalMeasurements);
    setupCorrectionCurve();
}

void SingleChannelLinearizationModel::refreshFromRawMeasurements() {
    if (!inputs_.rawMeasurements || inputs_.rawMeasurements->empty()) {
        logLine(VLMLogLevel::error, VLMLogCategory::measurement,
                "refreshFromRawMeasurements: no raw measurements; nothing to refresh");
        return;
    }
    // Has to be set before setupCorrectionCurve, which sends the request along with its block. No
    // new linear target is asked for, so after an edit the steps are corrected towards the target
    // already built, unless the caller requests another as revertMeasurements does.
    pending_.needsSmoothing = true;
    // Despite the field's name, the channels are taken from the edited list here. The smoother
    // reads this field and not rawMeasurements, so an edit has no effect on the curve until this
    // line has run.
    inputs_.originalSeparatedLABArrays = labChannels(*inputs_.rawMeasurements);
    // The last step is taken as the darkest, and its density is the negative logarithm of its
    // luminance: L* 16 gives (32/116)³ = 0.021, a density of about 1.68. At L* 0 or below the
    // result is not finite, which manualTargetValues checks for.
    inputs_.dmax = -std::log10(luminanceOfLightness(inputs_.rawMeasurements->back().L));
    setupCorrectionCurve();
}

void SingleChannelLinearizationModel::sortMeasurements() {
    // A stable sort keeps steps that compare equal in the order they were measured. It comes
    // before the refresh because that takes the density from the last step; the positions still
    // fit, as the count is the same.
    if (inputs_.rawMeasurements)
        std::stable_sort(inputs_.rawMeasurements->begin(), inputs_.rawMeasurements->end(), CIELabLightToDark{});
    refreshFromRawMeasurements();
}

void SingleChannelLinearizationModel::revertMeasurements() {
    if (!inputs_.originalMeasurements) {
        logLine(VLMLogLevel::error, VLMLogCategory::measurement,
                "revertMeasurements: no original measurements; nothing to revert");
        return;
    }
    inputs_.rawMeasurements = inputs_.originalMeasurements;
    inputs_.cachedXScale = linearRamp(static_cast<int>(inputs_.originalMeasurements->size()), 0, 100);
    // Unlike a plain refresh, this asks for a new target as well, since the ends of the restored
    // list may differ from those the target was built on. Both requests leave with the one block
    // that the refresh queues.
    pending_.linearTargetNeedsUpdate = true;
    refreshFromRawMeasurements();
}

// Reads the list as p consecutive blocks of r steps and returns the first step of every block,
// then the second, and so on. With 21 raw steps p is 7 and r is 3, so the order becomes 0, 3, 6 …
// 18, 1, 4 and so on. The raw list's size picks p, not the argument's; an unlisted size gives p =
// 1 and leaves the order alone. Steps left over when the count is no multiple of p are dropped,
// and fewer than p steps give an empty list.
std::vector<CIELab> SingleChannelLinearizationModel::pivotMeasurements(const std::vector<CIELab>& measurements) const {
    if (!inputs_.rawMeasurements) return measurements;
    std::size_t p = 1;
    switch (inputs_.rawMeasurements->size()) {
        case 21:
            p = 7;
            break;
        case 40:
            p = 10;
            break;
        case 51:
            p = 17;
            break;
        case 128:
            p = 8;
            break;
        case 256:
            p = 16;
            break;
        default:
            platform::SystemLog::log(VLMLog::subsystem, "linearization", platform::LogLevel::notice,
                                     "Can't determine pivot value");
            break;
    }
    const std::size_t c = measurements.size();
    if (c < p) return {};
    const std::size_t r = c / p;
    std::vector<CIELab> result;
    result.reserve(r * p);
    for (std::size_t i = 0; i < r; ++i)
        for (std::size_t k = 0; k < p; ++k) result.push_back(measurements[i + k * r]);
    return result;
}

// ---- Pipeline ----------------------------------------------------------------------------------------------

void SingleChannelLinearizationModel::setupCorrectionCurve() {
    enqueue([this] { return runPipeline(); });
}

// Runs on the work queue. Smoothing and target are redone when their flags ask for it, the
// correction on every run that gets that far. A flag is cleared after its stage has succeeded, so
// a failed stage is tried again by the next run. An empty return means no callback, and the
// correction curve of an earlier run stays in the results.
SingleChannelLinearizationModel::Callback SingleChannelLinearizationModel::runPipeline() {
    const LinearizationInputs& in = working_.inputs;
    LinearizationResults& out = working_.results;
    const auto category = VLMLogCategory::linearization;

    logLine(VLMLogLevel::debug, category,
            std::string("setupCorrectionCurve: begin (needsSmoothing=") + (out.needsSmoothing ? "true" : "false") +
                ", avgWindowSize=" + platform::formatInteger(in.avgWindowSize) +
                ", desampleFactor=" + platform::formatShortest(in.desampleFactor) + ")");

    if (out.needsSmoothing) {
        auto smoothed = updateSmoothedValues(in);
        if (!smoothed) {
            logLine(VLMLogLevel::error, category, "setupCorrectionCurve: updateSmoothedValues returned nil");
            return {};
        }
        out.smoothedSeparatedLABArrays = smoothed;
        out.interpolatedSmoothedLabArrays = smoothed;
        out.smoothedMeasurements = combineLabChannels(smoothed);
        out.needsSmoothing = false;
    }

    if (out.linearTargetNeedsUpdate) {
        if (!out.interpolatedSmoothedLabArrays || out.interpolatedSmoothedLabArrays->empty() ||
            out.interpolatedSmoothedLabArrays->front().empty()) {
            logLine(VLMLogLevel::error, category, "setupCorrectionCurve: no smoothed channels yet; nothing to build");
            return {};
        }
        // This ramp puts a manual target on the same line as the linear one until a curve is
        // drawn: 0 maps to the intercept and 100 to the darkest smoothed step.
        if (out.manualCurve.empty()) out.manualCurve = linearRamp(targetSteps, 0, 100);

        LinearTarget linear = linearTarget(out.interpolatedSmoothedLabArrays->front());
        out.intercept = linear.intercept;
        out.slope = linear.slope;
        out.linearOutputLabL = std::move(linear.linearOutputLabL);

        // All 256 entries are filled first because the loops below write by index. An entry that
        // no branch reaches keeps L* 0 here and L* 50 in targetCIELab.
        out.finalOutputLabL = std::vector<double>(targetSteps, 0.0);
        out.linearCIELab.assign(targetSteps, CIELab(50, 0, 0));
        out.targetCIELab.assign(targetSteps, CIELab(50, 0, 0));
        for (int k = 0; k < targetSteps; ++k) out.linearCIELab[k] = CIELab((*out.linearOutputLabL)[k], 0, 0);

        std::vector<double>& finalL = *out.finalOutputLabL;
        // When several switches are set, the target goes to perceptual rendering first, then to
        // the manual curve, then to the tone value.
        if (in.usePerceptualRendering) {
            finalL = perceptualTarget(*out.linearOutputLabL);
            for (std::size_t k = 0; k < finalL.size() && k < out.targetCIELab.size(); ++k)
                out.targetCIELab[k] = CIELab(finalL[k], 0, 0);
        } else if (in.useManualCurve) {
            const auto manual = manualTargetValues(out.manualCurve, out.slope, out.intercept, in.dmax);
            for (std::size_t k = 0; manual && k < manual->size() && k < finalL.size(); ++k) {
                finalL[k] = (*manual)[k];
                out.targetCIELab[k] = CIELab(finalL[k], 0, 0);
            }
        } else if (in.useSCTV) {
            // The tone-value correction brings its own target; the L* target stays empty.
            if (!out.smoothedMeasurements || out.smoothedMeasurements->empty()) {
                logLine(VLMLogLevel::error, category,
                        "setupCorrectionCurve: SCTV selected with no smoothed measurements");
                return {};
            }
            out.sctvCorrectionCurve = SCTVCorrectionCurve::make(*out.smoothedMeasurements);
        } else {
            finalL = *out.linearOutputLabL;
            out.targetCIELab = out.linearCIELab;
        }
        out.linearTargetNeedsUpdate = false;
    }

    std::optional<CorrectionCurve> curve;
    if (in.useSCTV) {
        const auto& sctv = out.sctvCorrectionCurve;
        if (!sctv || !sctv->sctvCurve || !sctv->linearTarget) return {};
        curve.emplace(sctv->sctvCurve, sctv->linearTarget);
        if (!curve->correctionCurveArray || curve->correctionCurveArray->size() < 2) {
            logLine(VLMLogLevel::error, category, "setupCorrectionCurve: SCTV produced an unusable correction curve");
            return {};
        }
        // The tone-value inversion runs from the dark end: pin its ends and turn it round so that the stored
        // curve rises from 0 to 100 like every other correction.
        auto& values = *curve->correctionCurveArray;
        values.front() = 100;
        values.back() = 0;
        std::reverse(values.begin(), values.end());
    } else {
        std::optional<std::vector<double>> smoothedL;
        if (out.interpolatedSmoothedLabArrays && !out.interpolatedSmoothedLabArrays->empty())
            smoothedL = out.interpolatedSmoothedLabArrays->front();
        curve.emplace(std::move(smoothedL), out.finalOutputLabL);
    }

    out.correctionCurve = std::move(curve);
    // Cleared on every run, so that no residual outlives a base correction that has been taken
    // away.
    out.residualCorrectionCurve.reset();

    if (in.baseCorrectionCurve && out.correctionCurve->correctionCurveArray) {
        // Both forms are needed: the composed curve goes on to the quad update, while
        // updateTargetLab needs the residual, which refers to the steps of these measurements.
        out.residualCorrectionCurve = out.correctionCurve->correctionCurveArray;
        out.correctionCurve->correctionCurveArray =
            composeThroughBase(*out.residualCorrectionCurve, *in.baseCorrectionCurve);
        logLine(VLMLogLevel::info, category,
                "setupCorrectionCurve: composed residual through base correction (" +
                    in.baseCorrectionName.value_or("unnamed") + ", iteration " + platform::formatInteger(in.iteration) +
                    ")");
    }

    return [](LinearizationDelegate& delegate) { delegate.correctionCurveDidUpdate(); };
}

std::optional<std::vector<std::vector<double>>> SingleChannelLinearizationModel::updateSmoothedValues(
    const LinearizationInputs& inputs) {
    const auto& channels = inputs.originalSeparatedLABArrays;
    if (!channels || channels->size() != 3) return std::nullopt;
    if (!inputs.cachedXScale || inputs.cachedXScale->size() < 2) return std::nullopt;
    // A value that is no number would spread through the moving average and the splines into every step, and
    // the smoother's decimation needs a factor it can count with.
    for (const auto& channel : *channels)
        if (!allFinite(channel)) return std::nullopt;
    // The comparison with the largest int has no counterpart below, because small and negative
    // factors take the pairwise branch, which doesn't use the value.
    if (!std::isfinite(inputs.desampleFactor) ||
        inputs.desampleFactor > static_cast<double>(std::numeric_limits<int>::max()))
        return std::nullopt;
    const std::vector<double> times = normalizedToUnitRange(*inputs.cachedXScale);
    if (!allFinite(times)) return std::nullopt;

    std::vector<std::vector<double>> resampled;
    resampled.reserve(3);
    for (const auto& channel : *channels) {
        std::vector<double> values = channel;
        // A window of 2 or less leaves the readings as measured. The averaging comes before the
        // resampling, so the window counts measured steps and not the 256 samples.
        if (inputs.avgWindowSize > 2) values = WeightedMovingAverager().smooth(values, inputs.avgWindowSize);
        resampled.push_back(sampled(times, values, linearInterpolationType));
    }

    if (inputs.desampleFactor < 3) {
        // Pairwise means of the lightness, splined back to 256 steps; a* and b* keep the linear resampling.
        const std::vector<double> means = desample(resampled[0], {0.5, 0.5}, 2);
        // The means are fewer than the samples, so the old times no longer match them. Their own
        // axis runs over the same range from 0 to 1, which puts the first and last mean at its
        // ends.
        const std::vector<double> meanTimes = normalizedToUnitRange(linearRamp(static_cast<int>(means.size()), 0, 100));
        resampled[0] = sampled(meanTimes, means, splineInterpolationType);
    } else {
        // From a factor of 3 upwards a* and b* are smoothed as well as the lightness.
        for (auto& channel : resampled)
            channel = v3SplineSmoother(channel, inputs.desampleFactor, targetSteps).smoothedValues;
    }
    return resampled;
}

std::optional<std::vector<CIELab>> SingleChannelLinearizationModel::combineLabChannels(
    const std::optional<std::vector<std::vector<double>>>& channels) {
    // The lightness channel decides the length; where a* or b* is shorter, the missing values
    // become 0, a neutral colour.
    if (!channels || channels->size() < 3) return std::nullopt;
    const auto& L = (*channels)[0];
    const auto& a = (*channels)[1];
    const auto& b = (*channels)[2];
    std::vector<CIELab> labs;
    labs.reserve(L.size());
    for (std::size_t i = 0; i < L.size(); ++i)
        labs.emplace_back(L[i], i < a.size() ? a[i] : 0.0, i < b.size() ? b[i] : 0.0);
    return labs;
}

// The slope is per unit of the 0 to 100 scale, the ramp's step per sample: 256 samples have 255
// intervals. For S from 95 to 15 the intercept is 95, the slope -0.8 and the step -80/255, so the
// last sample is 15 again. An empty S returns the target untouched.
SingleChannelLinearizationModel::LinearTarget SingleChannelLinearizationModel::linearTarget(
    const std::vector<double>& S) {
    LinearTarget target;
    if (S.empty()) return target;
    target.intercept = S.front();
    target.slope = (S.back() - S.front()) / 100.0;
    target.linearOutputLabL = linearRampStartStep(targetSteps, S.front(), (S.back() - S.front()) / 255.0);
    return target;
}

// Bends the linear target T through nine points, keeping its ends. For T from 95 to 15 the points
// are about 95, 87.7, 75.9, 65.5, 55, 38.2, 23.3, 17.7 and 15; the straight line would have 27 at
// position 85, where the curve has 23.3. T[217] is read, so a shorter list gives an empty result.
std::vector<double> SingleChannelLinearizationModel::perceptualTarget(const std::vector<double>& T) {
    if (T.size() < 218) return {};
    const double a = T.front();
    const double f = T.back();
    // The middle is fixed at 55 whatever the range of T, except that a T[127] of exactly 55 moves
    // it to 53.75.
    const double c = T[127] == 55 ? 55 + (55 - 50) * -0.25 : 55;
    const double d = (a + c) / 1.975;
    const double e1 = (a + d) / 1.95;
    const double m = (c + d) * 0.5;
    const double g = T[217] + (T[217] - 16) / -3.0;
    const double h1 = (c + g) * 0.4875;
    const double h2 = (f + g) * 0.4625;

    const HMBezierCurveD curve({0, 10, 25, 37.5, 50, 67.5, 85, 93, 100}, {a, e1, d, m, c, h1, g, h2, f});
    if (!curve.outputXArray || !curve.outputYArray) return {};
    // The curve comes back as x and y lists, so its x values serve as the time axis and the result
    // again has one value for each of the 256 target steps.
    return sampled(normalizedToUnitRange(*curve.outputXArray), *curve.outputYArray, splineInterpolationType);
}

// Looks up each residual value as a position in the base curve, with linear interpolation. For a
// base of 0, 20, 45, 70, 100 a residual of 30 gives p = 30/100·4 = 1.2, so the result lies 0.2 of
// the way from 20 to 45, which is 25. A base of one entry or none leaves the residual as it is.
std::vector<double> SingleChannelLinearizationModel::composeThroughBase(const std::vector<double>& residual,
                                                                        const std::vector<double>& base) {
    const std::size_t r = residual.size();
    const std::size_t b = base.size();
    if (b <= 1 || r <= 1) return residual;
    const double last = static_cast<double>(b - 1);
    std::vector<double> composed;
    composed.reserve(r);
    for (const double v : residual) {
        // Values outside 0 to 100 take the nearest end of the base, and one that is not finite
        // takes its last entry. The clamp also keeps the index below within the list.
        const double p = std::isfinite(v) ? std::clamp(v / 100.0 * last, 0.0, last) : last;
        const auto i = static_cast<std::size_t>(std::floor(p));
        const std::size_t j = std::min(b - 1, i + 1);
        const double t = p - static_cast<double>(i);
        // An exact hit returns the entry itself, so a neighbour that is not finite cannot spoil it
        // through a product with 0.
        const double value = t == 0 ? base[i] : base[i] + (base[j] - base[i]) * t;
        composed.push_back(std::isfinite(value) ? value : 100.0);
    }
    return composed;
}

std::optional<std::vector<double>> SingleChannelLinearizationModel::manualTargetValues(
    const std::vector<double>& manualCurve, std::optional<double> slope, std::optional<double> intercept, double dmax) {
    // Without a linear target from an earlier run there is no line to place the manual values on.
    if (!slope || !intercept) return std::nullopt;
    std::vector<double> targets;
    targets.reserve(manualCurve.size());
    for (const double v : manualCurve) {
        // With slope -0.8 and intercept 95, a manual value of 50 becomes L* 55. A value of -10
        // would give 103 and is held at 95 below, so the target is never lighter than the
        // intercept.
        const double x = v * *slope + *intercept;
        // The floor is a density compared with an L* value. It stays as the process records were made with
        // it; for manual values on 0…100 the line from the paper white to the darkest smoothed step never
        // comes down to it. A last step of L* 0 or below has no finite density: then there is no floor, so
        // the target never becomes infinite.
        if (std::isfinite(dmax) && !(x > dmax))
            targets.push_back(dmax);
        else
            targets.push_back(std::min(*intercept, x));
    }
    return targets;
}

void SingleChannelLinearizationModel::applyManualCurve(const std::vector<double>& manualCurve) {
    LinearizationResults last = results();
    if (!last.slope || !last.intercept || !last.interpolatedSmoothedLabArrays ||
        last.interpolatedSmoothedLabArrays->empty())
        return;  // nothing to draw a target against before the first run

    // Calculated on the caller's thread from the last published run, so a drag of the manual curve
    // shows without waiting for the queue.
    auto finalL = manualTargetValues(manualCurve, last.slope, last.intercept, inputs_.dmax);
    CorrectionCurve curve(last.interpolatedSmoothedLabArrays->front(), finalL);
    const auto apply = [manualCurve, finalL, curve](LinearizationResults& results) {
        results.manualCurve = manualCurve;
        // The old list belongs to the former curve; it stays empty until updateTargetLab or a new
        // target build fills it.
        results.targetCIELab.clear();
        results.finalOutputLabL = finalL;
        results.correctionCurve = curve;
    };
    {
        std::lock_guard lock(publishedMutex_);
        apply(published_);
    }
    // A block queued earlier may still publish its older values over the ones just shown. Applying
    // the same change to working_ brings the manual curve back and keeps it for the runs that
    // follow.
    enqueue([this, apply]() -> Callback {
        apply(working_.results);
        return [](LinearizationDelegate& delegate) { delegate.correctionCurveDidUpdate(); };
    });
}

// ---- Predicted result and linearized quad ------------------------------------------------------------------

void SingleChannelLinearizationModel::updateTargetLab() {
    LinearizationResults last = results();
    if (!last.smoothedMeasurements || last.smoothedMeasurements->empty() || !last.correctionCurve ||
        !last.correctionCurve->correctionCurveArray || last.correctionCurve->correctionCurveArray->empty())
        return;
    // The prediction asks where in this wedge each corrected step falls. With a base correction
    // that is the residual, since the composed values have already passed through the base and no
    // longer point at these measurements.
    const std::vector<double>& curve =
        last.residualCorrectionCurve ? *last.residualCorrectionCurve : *last.correctionCurve->correctionCurveArray;
    PredictedLab predicted = predictedLab(curve, *last.smoothedMeasurements);
    const auto apply = [labs = std::move(predicted.labs),
                        triples = std::move(predicted.triples)](LinearizationResults& results) {
        results.targetCIELab = labs;
        results.targetSIMDLab = triples;
    };
    {
        std::lock_guard lock(publishedMutex_);
        apply(published_);
    }
    // No callback is made, because the caller finds the prediction in the published results as
    // soon as this method returns; the block just brings working_ into line.
    enqueue([this, apply]() -> Callback {
        apply(working_.results);
        return {};
    });
}

// Reads the measurements at each curve value, taking measurement i to lie at X[i]; the two lists
// match over the whole range only when they are equally long. With five entries X is 0, 25, 50,
// 75, 100, so a curve value of 30 between lightnesses 80 and 60 gives 80 + 5·(-20/25) = 76.
SingleChannelLinearizationModel::PredictedLab SingleChannelLinearizationModel::predictedLab(
    const std::vector<double>& curve, const std::vector<CIELab>& measurements) {
    PredictedLab predicted;
    const std::vector<double> X = linearRamp(static_cast<int>(curve.size()), 0, 100);
    const std::size_t n = std::min(X.size(), measurements.size());
    if (n == 0) return predicted;
    predicted.labs.reserve(curve.size());
    predicted.triples.reserve(curve.size());
    for (const double a : curve) {
        // The limit n - 1 covers a list of measurements shorter than the curve.
        const std::size_t i = std::min(floorIndex(a, X), n - 1);
        const std::size_t j = std::min(i + 1, n - 1);
        const double d = X[i];
        const double p = X[j];
        const CIELab& mi = measurements[i];
        const CIELab& mj = measurements[j];
        const auto component = [&](double vi, double vj) {
            // At the last entry i and j are the same and p equals d; the slope of 0 then returns
            // the measurement itself instead of dividing by 0.
            const double slope = p != d ? (vj - vi) / (p - d) : 0.0;
            return vi + (a - d) * slope;
        };
        const CIELab lab(component(mi.L, mj.L), component(mi.a, mj.a), component(mi.b, mj.b));
        predicted.labs.push_back(lab);
        predicted.triples.push_back({lab.L, lab.a, lab.b});
    }
    return predicted;
}

void SingleChannelLinearizationModel::updateLinearization() {
    enqueue([this] { return runQuadUpdate(); });
}

void SingleChannelLinearizationModel::setQuadToSave(QuadCurveSet curves) {
    std::lock_guard lock(publishedMutex_);
    screenQuadToSave_ = std::move(curves);
    // Remembers how many blocks had been queued at this moment, which publish compares with a
    // block's own number. queuedBlocks_ is counted in enqueue without a lock, so both calls belong
    // on the same thread.
    screenQuadAfter_ = queuedBlocks_;
}

// Three outcomes: a new curve set is stored and reported; a failed calculation puts the input set
// in the output, leaves quadToSave alone and makes no callback; without a correction curve the
// delegate gets the output already there, or an empty set.
SingleChannelLinearizationModel::Callback SingleChannelLinearizationModel::runQuadUpdate() {
    const LinearizationInputs& in = working_.inputs;
    LinearizationResults& out = working_.results;
    logLine(VLMLogLevel::debug, VLMLogCategory::linearization, "updateLinearization: begin");

    if (out.correctionCurve && out.correctionCurve->correctionCurveArray) {
        auto quad =
            linearizedQuad(*out.correctionCurve->correctionCurveArray, in.inputQuadValues, in.correctionCurveType);
        if (!quad) {
            logLine(VLMLogLevel::error, VLMLogCategory::linearization,
                    "updateLinearization: createLinearizedQuad returned nil; falling back to input quad");
            out.outputQuadValues = in.inputQuadValues;
            return {};
        }
        out.outputQuadValues = quad;
        out.quadToSave = std::move(quad);
        // Tells publish that this block made a set of its own, which may replace one chosen on the
        // screen.
        working_.quadReplaced = true;
    }
    return [quad = out.outputQuadValues.value_or(QuadCurveSet{})](LinearizationDelegate& delegate) {
        delegate.linearizedQuadDidUpdate(quad);
    };
}

// Uses the current inputs_ on the caller's thread and returns the set without storing it, so
// neither the published results nor quadToSave change.
std::optional<QuadCurveSet> SingleChannelLinearizationModel::createLinearizedQuad(
    const std::vector<double>& curve) const {
    return linearizedQuad(curve, inputs_.inputQuadValues, inputs_.correctionCurveType);
}

std::optional<QuadCurveSet> SingleChannelLinearizationModel::linearizedQuad(
    const std::vector<double>& curve, const std::optional<QuadCurveSet>& inputQuad, CorrectionCurveType type) {
    if (!inputQuad || inputQuad->empty()) return std::nullopt;
    // Channels of one curve set share their steps; a set whose channels differ in length is not one curve set.
    const std::size_t steps = inputQuad->front().size();
    // Lengths of 256, 256 and 255 are refused as a whole, and runQuadUpdate then falls back to the
    // input set.
    for (const auto& channel : *inputQuad)
        if (channel.size() != steps) return std::nullopt;

    // A new object for every call keeps a calculation on the work queue apart from one that
    // createLinearizedQuad runs on the caller's thread at the same time.
    v2BinaryLinearization linearization;
    linearization.stepIndexForLin = 1;
    linearization.inputValuesToLinearize = *inputQuad;
    linearization.targetValues = curve;
    linearization.forDN = type == CorrectionCurveType::negative;
    linearization.linearizedOutputArray = linearization.linearize(*inputQuad);
    return linearization.linearizedOutputArray;
}

}  // namespace linearization
