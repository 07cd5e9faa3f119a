// The linearization of one channel of one process: the measured step wedge as read, as edited and as smoothed;
// the wanted response (linear, perceptual, drawn by the user, or by tone value); the correction curve that
// inverts the measured response against it, composed through the correction of an earlier iteration; the
// predicted result; and the QuadToneRIP curve set linearized with the correction.
//
// Threads. The screen builds the model, changes its inputs and calls its operations on the main thread; the
// correction pipeline and the quad update run on the model's serial work queue, which also makes the delegate
// calls. The two sides share no unlocked field:
//  - the inputs (LinearizationInputs) belong to the main thread; every block queued on the work queue carries
//    its own copy of them, taken when it was queued;
//  - the work queue keeps its own working copy of the results and, at the end of every block, publishes all of
//    them together under one mutex; results() and the result accessors read that published copy;
//  - the two "needs" flags are requests: what the screen sets travels with the next queued block, and the
//    pipeline's clearing is seen once it is published.
// The outcome is that of running every queued block at the moment it was queued, after the blocks before it.
#pragma once

#include "app/linearization/correction_curve.h"
#include "app/linearization/linearization_delegate.h"
#include "app/linearization/measurement_data_file_processor.h"
#include "app/linearization/measurement_file.h"
#include "app/linearization/quad_curve_operations.h"
#include "app/linearization/sctv_correction_curve.h"
#include "shared/documents/cielab.h"
#include "shared/measurement/calibration_target_decoding.h"
#include "shared/measurement/measurement_data.h"

#include "platform/serial_queue.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace linearization {

// What the screen may change before it asks for a new run. Main thread only.
struct LinearizationInputs {
    CorrectionCurveType correctionCurveType = CorrectionCurveType::negative;
    // The correction of an earlier iteration that this measurement refines, and its name.
    std::optional<std::vector<double>> baseCorrectionCurve;
    std::optional<std::string> baseCorrectionName;
    std::int64_t iteration = 1;
    // Density of the last raw step: −log10 of its relative luminance.
    double dmax = 0;
    // The steps as read (after regrouping repeated runs), and as edited, sorted or pivoted.
    std::optional<std::vector<documents::CIELab>> originalMeasurements;
    std::optional<std::vector<documents::CIELab>> rawMeasurements;
    // The quad curve set the correction is applied to: one list of ink amounts per channel.
    std::optional<QuadCurveSet> inputQuadValues;
    // The L, a and b channels of the measurements the pipeline smooths.
    std::optional<std::vector<std::vector<double>>> originalSeparatedLABArrays;
    int avgWindowSize = 3;
    double desampleFactor = 1.0;
    // The input position of every measured step: count values evenly from 0 to 100.
    std::optional<std::vector<double>> cachedXScale;
    // The target switches: the perceptual, the manual and the tone-value target (no control sets them yet).
    bool usePerceptualRendering = false;
    bool useManualCurve = false;
    bool useSCTV = false;
};

// What a model built for a newly loaded measurement keeps of the one it replaces: the loaded curve always, and for
// an ordinary measurement also the correction being refined, its name and its iteration. Nothing else carries over.
enum class InputsCarriedOver { curve, curveAndRefinement };
void carryOverInputs(const LinearizationInputs& previous, LinearizationInputs& next, InputsCarriedOver what);

// What the pipeline, the quad update, the manual curve and the predicted result produce.
struct LinearizationResults {
    std::optional<CorrectionCurve> correctionCurve;
    // The correction from this measurement alone, kept when it was composed through the base correction.
    std::optional<std::vector<double>> residualCorrectionCurve;
    std::optional<SCTVCorrectionCurve> sctvCorrectionCurve;
    // 256 smoothed steps, and the same three channels (L, a, b) as smoothed and as used by the correction.
    std::optional<std::vector<documents::CIELab>> smoothedMeasurements;
    std::optional<std::vector<std::vector<double>>> smoothedSeparatedLABArrays;
    std::optional<std::vector<std::vector<double>>> interpolatedSmoothedLabArrays;
    // The linear L* target and the L* target actually used, 256 values each.
    std::optional<std::vector<double>> linearOutputLabL;
    std::optional<std::vector<double>> finalOutputLabL;
    std::vector<documents::CIELab> linearCIELab;
    // The chosen target, later the predicted result; and the predicted result as [L, a, b] triples.
    std::vector<documents::CIELab> targetCIELab;
    std::optional<std::vector<std::vector<double>>> targetSIMDLab;
    // The last reported quad, and the last successfully linearized one.
    std::optional<QuadCurveSet> outputQuadValues;
    std::optional<QuadCurveSet> quadToSave;
    // The user's manual target curve (0 to 100 scale); the 0…100 ramp once a target was built without one.
    std::vector<double> manualCurve;
    // (last − first)/100 and the first value of the smoothed L channel.
    std::optional<double> slope;
    std::optional<double> intercept;
    bool linearTargetNeedsUpdate = true;
    bool needsSmoothing = true;
};

class SingleChannelLinearizationModel {
public:
    static constexpr const char* workQueueLabel = "com.Rurizozovi.DerovevAzevud.SingleChannelLinearization";
    // The work thread's name as the operating system shows it (15 bytes at most); logs use the label.
    static constexpr const char* workThreadName = "SingleChanLinzn";

    // Takes the readings of a file read for the usage (Correction for ordinary files, PellorDN86x3 for the
    // calibration target); none, or fewer than two steps, leave the model without measurements (logged). A chart
    // read several times in a row is regrouped step by step, except for the calibration target. The first run is
    // queued with the inputs as they are now: a screen that hands over a base correction, the iteration or the quad
    // afterwards asks for a new target and queues another run. Shows nothing.
    SingleChannelLinearizationModel(std::optional<MeasurementReadings> readings,
                                    CorrectionCurveType correctionCurveType, LinearizationDelegate* delegate,
                                    measurement::MeasurementDataUsage usage);
    // For callers without a window: reads the file through the measurement intake and takes the readings it gives
    // without a question (a file the intake refuses, or whose chart is another screen's, gives none). Shows nothing.
    SingleChannelLinearizationModel(const MeasurementFile& file, CorrectionCurveType correctionCurveType,
                                    LinearizationDelegate* delegate, measurement::MeasurementDataUsage usage);
    // The placeholder shown before any measurement is loaded: the 21 mocLab steps and the given quad; queues a
    // pipeline run and a quad update at once.
    SingleChannelLinearizationModel(QuadCurveSet inputQuad, CorrectionCurveType correctionCurveType,
                                    LinearizationDelegate* delegate);
    // Runs every block already queued, without calling the delegate from the moment destruction begins.
    ~SingleChannelLinearizationModel();
    SingleChannelLinearizationModel(const SingleChannelLinearizationModel&) = delete;
    SingleChannelLinearizationModel& operator=(const SingleChannelLinearizationModel&) = delete;

    // Placeholder measurements: L* 99.9, 95, 90 … 10, 5, 0.1 with a* = b* = 0.
    static const std::vector<documents::CIELab>& mocLab();

    // ---- Main thread: inputs and state the screen owns ------------------------------------------------------

    // The screen writes these directly and then calls one of the operations below.
    LinearizationInputs& inputs() { return inputs_; }
    const LinearizationInputs& inputs() const { return inputs_; }
    // In-place access to the edited steps; after a change the screen calls refreshFromRawMeasurements().
    std::optional<std::vector<documents::CIELab>>& rawMeasurements() { return inputs_.rawMeasurements; }

    // Requests for the next run: re-smooth, rebuild the target. Reading gives the request not yet handed to a
    // run, else the state after the last published block.
    void setNeedsSmoothing(bool value) { pending_.needsSmoothing = value; }
    void setLinearTargetNeedsUpdate(bool value) { pending_.linearTargetNeedsUpdate = value; }
    bool needsSmoothing() const;
    bool linearTargetNeedsUpdate() const;

    // The receiver of the two callbacks; it must outlive the model or be cleared first. Clearing waits for a
    // callback in progress, so none is made once this returns.
    void setDelegate(LinearizationDelegate* delegate);

    bool isStandIn() const { return isStandIn_; }
    const std::vector<measurement::LocatedLabSample>& rawLocatedSamples() const { return rawLocatedSamples_; }
    const std::shared_ptr<MeasurementDataFileProcessor>& measurementProcessor() const { return measurementProcessor_; }
    const std::shared_ptr<const target::PellorDNTargetRamps>& calibrationTargetRamps() const {
        return calibrationTargetRamps_;
    }

    // ---- Main thread: measurement operations --------------------------------------------------------------

    // Takes the processor's raw and original measurements after the screen regrouped them or applied a chart
    // reference.
    void adoptMeasurements(const MeasurementDataFileProcessor& processor);
    // Re-derives the channels and dmax from the raw measurements and queues a run. An edit must keep the number
    // of steps. Without raw measurements it logs an error and does nothing.
    void refreshFromRawMeasurements();
    // Highest L* first (stable; NaN last), then refresh.
    void sortMeasurements();
    // Back to the original measurements; rebuilds the target. Without originals it logs an error and does
    // nothing.
    void revertMeasurements();
    // The steps of a chart read row by row, reordered column by column (the pivot comes from the number of raw
    // measurements). The argument unchanged without raw measurements or for an unknown chart size.
    std::vector<documents::CIELab> pivotMeasurements(const std::vector<documents::CIELab>& measurements) const;

    // ---- Pipeline -----------------------------------------------------------------------------------------

    // Queues one pipeline run and returns.
    void setupCorrectionCurve();
    // Rebuilds the manual target and the correction from the last published run, on the calling thread, and
    // tells the delegate (on the work queue). Does nothing before a run has produced slope, intercept and the
    // smoothed channels.
    void applyManualCurve(const std::vector<double>& manualCurve);

    // The smoothing step: the three channels (L, a, b; 256 values each), or nothing when there are no three
    // channels, fewer than two step positions, or a value that is not a finite number.
    static std::optional<std::vector<std::vector<double>>> updateSmoothedValues(const LinearizationInputs& inputs);
    // One Lab value per value of the L channel; nothing for an absent list or one with fewer than three
    // channels (a and b must be at least as long as L).
    static std::optional<std::vector<documents::CIELab>> combineLabChannels(
        const std::optional<std::vector<std::vector<double>>>& channels);
    // The straight response between the ends of the smoothed L channel S: intercept S[0], slope
    // (S[last] − S[0])/100 and 256 values from S[0] in steps of (S[last] − S[0])/255. Zeros and no values for an
    // empty channel (the pipeline never passes one).
    struct LinearTarget {
        double intercept = 0;
        double slope = 0;
        std::vector<double> linearOutputLabL;
    };
    static LinearTarget linearTarget(const std::vector<double>& smoothedL);
    // A 256-value target through nine knots that keeps the linear target's ends and bends mid-input toward
    // L* 55. Needs at least 218 values; empty otherwise.
    static std::vector<double> perceptualTarget(const std::vector<double>& linearTarget);
    // The base correction read at the positions the residual asks for. A position that is not a finite number
    // reads the base's end, and a composed value that is not finite becomes 100, as the inversion treats such
    // positions. With a residual or base of one value or fewer the residual is returned as it is.
    static std::vector<double> composeThroughBase(const std::vector<double>& residual, const std::vector<double>& base);
    // The manual target values: v·slope + intercept, floored at dmax (when finite) and capped at the
    // intercept. Nothing without slope or intercept.
    static std::optional<std::vector<double>> manualTargetValues(const std::vector<double>& manualCurve,
                                                                 std::optional<double> slope,
                                                                 std::optional<double> intercept, double dmax);

    // ---- Predicted result and linearized quad -------------------------------------------------------------

    // Main thread, after correctionCurveDidUpdate(): the predicted result from the residual correction (else
    // the correction) and the smoothed measurements, into targetCIELab and targetSIMDLab. Does nothing without
    // either.
    void updateTargetLab();
    struct PredictedLab {
        std::vector<documents::CIELab> labs;
        std::vector<std::vector<double>> triples;  // [L, a, b] each
    };
    // The measurements read at the positions of the curve; values above 100 hold the last step, values below
    // 0 extend the first segment.
    static PredictedLab predictedLab(const std::vector<double>& curve,
                                     const std::vector<documents::CIELab>& measurements);

    // Queues the quad update and returns.
    void updateLinearization();
    // Main thread: replaces the curves to save (the output curves smoothed or reversed by the screen) at once.
    // They stay until a quad update queued after this call publishes fresh output curves; runs queued before it,
    // and correction runs, leave them.
    void setQuadToSave(QuadCurveSet curves);
    // Main thread: the input quad linearized with the curve, or nothing without an input quad.
    std::optional<QuadCurveSet> createLinearizedQuad(const std::vector<double>& curve) const;
    // The same for a given quad and curve type: nothing for an absent or empty quad or for channels of unequal
    // length.
    static std::optional<QuadCurveSet> linearizedQuad(const std::vector<double>& curve,
                                                      const std::optional<QuadCurveSet>& inputQuad,
                                                      CorrectionCurveType type);

    // ---- Results (any thread) -----------------------------------------------------------------------------

    // Everything the last published block left, copied together.
    LinearizationResults results() const;
    std::optional<CorrectionCurve> correctionCurve() const;
    std::optional<std::vector<documents::CIELab>> smoothedMeasurements() const;
    std::vector<documents::CIELab> targetCIELab() const;
    std::optional<QuadCurveSet> quadToSave() const;

    // Waits until every block queued so far has run (tests, and callers that need the results at once).
    void waitUntilIdle();

private:
    struct Working {
        LinearizationInputs inputs;
        LinearizationResults results;
        bool quadReplaced = false;  // the block being run linearized a new quad
    };
    struct Requests {
        std::optional<bool> needsSmoothing;
        std::optional<bool> linearTargetNeedsUpdate;
    };
    // What a block asks of the delegate once its results are published (empty: nothing).
    using Callback = std::function<void(LinearizationDelegate&)>;

    SingleChannelLinearizationModel(CorrectionCurveType correctionCurveType, LinearizationDelegate* delegate);
    void takeReadings(std::optional<MeasurementReadings> readings, measurement::MeasurementDataUsage usage);

    // Queues `body` with a copy of the inputs and the pending requests; after it the results are published and
    // then the callback it returned is made.
    void enqueue(std::function<Callback()> body);
    // Publishes the block's results; `sequence` is the block's place in the queue.
    void publish(std::uint64_t sequence);
    Callback runPipeline();
    Callback runQuadUpdate();
    // Calls the delegate unless destruction has begun.
    void notifyDelegate(const Callback& callback);

    // Main thread.
    LinearizationInputs inputs_;
    Requests pending_;
    std::uint64_t queuedBlocks_ = 0;
    bool isStandIn_ = false;
    std::vector<measurement::LocatedLabSample> rawLocatedSamples_;
    std::shared_ptr<MeasurementDataFileProcessor> measurementProcessor_;
    std::shared_ptr<const target::PellorDNTargetRamps> calibrationTargetRamps_;

    // Work queue.
    Working working_;

    // Shared.
    mutable std::mutex publishedMutex_;
    LinearizationResults published_;
    // The screen's curves to save, shown in place of the published ones until a quad update queued after more
    // than screenQuadAfter_ blocks publishes.
    std::optional<QuadCurveSet> screenQuadToSave_;
    std::uint64_t screenQuadAfter_ = 0;
    std::recursive_mutex delegateMutex_;
    LinearizationDelegate* delegate_ = nullptr;
    bool closing_ = false;  // under delegateMutex_

    // Declared last, so it is the first to go: its destructor still runs queued blocks against the fields above.
    std::unique_ptr<platform::SerialQueue> workQueue_;
};

}  // namespace linearization
