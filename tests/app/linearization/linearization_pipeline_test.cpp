/*
 * Runs the single-channel correction from wedge to curve and checks each stage, both through the
 * static step functions and through a whole model. A model smooths the measurements to three
 * channels of 256 values, derives a target from the smoothed lightness, builds the correction
 * against it and composes that through a base correction when one is set. Runs are queued to a
 * work thread, so a test changes the inputs, queues a run, waits until the model is idle and then
 * reads results, log lines and callback counts. The smoothing and target flags decide which stages
 * a run repeats.
 */
#include "app/linearization/correction_curve.h"
#include "app/linearization/sampling.h"
#include "app/linearization/sctv_correction_curve.h"
#include "app/linearization/single_channel_linearization_model.h"
#include "linearization_model_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace documents;
using namespace linearization;
using namespace linearization_test;
using namespace measurement;

using testing::Contains;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::Not;

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// An empty list passes as well, so callers also check the size where it matters.
bool allFinite(const std::vector<double>& values) {
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// The lightness is the first of the three channels. value() throws when no run has smoothed
// anything yet, so call this only after a successful run.
std::vector<double> lightnessChannel(const LinearizationResults& results) {
    return results.interpolatedSmoothedLabArrays.value().front();
}

// Holds the home and the delegate that the models of a test use. Models are locals of the test
// body and go first, so their work thread never outlives the log or the delegate.
class PipelineTest : public testing::Test {
protected:
    ModelHome home;
    FakeDelegate delegate;

    // The constructor queues the first run by itself, so a loaded model has already made one
    // correction callback. Counts in the tests below start from that 1.
    std::unique_ptr<SingleChannelLinearizationModel> load(const std::vector<CIELab>& labs) {
        auto model = std::make_unique<SingleChannelLinearizationModel>(
            labFile("wedge.txt", labs), CorrectionCurveType::negative, &delegate, MeasurementDataUsage::Correction);
        model->waitUntilIdle();
        return model;
    }

    // A model whose intake failed, so its inputs can be set by hand before its first run.
    std::unique_ptr<SingleChannelLinearizationModel> blank() {
        auto model = std::make_unique<SingleChannelLinearizationModel>(textFile("none.txt", "hello\n"),
                                                                       CorrectionCurveType::negative, &delegate,
                                                                       MeasurementDataUsage::Correction);
        model->waitUntilIdle();
        // Drops the lines of the failed intake, so a test can compare the whole log of its own
        // run.
        home.clearLog();
        return model;
    }

    // Fills by hand what an intake would have left. The lists must agree in length: 11 steps need
    // 11 positions, 0, 10 … 100, and 11 values in each of the three channels. It sets no flags, so
    // the next run smooths only if the model still asks for it.
    static void setMeasurements(SingleChannelLinearizationModel& model, const std::vector<CIELab>& labs) {
        auto& in = model.inputs();
        in.originalMeasurements = labs;
        in.rawMeasurements = labs;
        in.cachedXScale = linearRamp(static_cast<int>(labs.size()), 0, 100);
        std::vector<std::vector<double>> channels(3);
        for (const auto& lab : labs) {
            channels[0].push_back(lab.L);
            channels[1].push_back(lab.a);
            channels[2].push_back(lab.b);
        }
        in.originalSeparatedLABArrays = channels;
    }

    std::vector<std::string> lines() { return home.logLines(); }
};

}  // namespace

// Checks the log line that opens a run. The first run smooths and clears its flag; changing the
// window or factor afterwards does not raise it again, so the second run logs needsSmoothing=false
// together with the new settings.
TEST_F(PipelineTest, TheFirstLineNamesTheSmoothingSettingsOfTheRun) {
    auto model = load(evenWedge(21, 95, 15));
    EXPECT_THAT(lines(), Contains("DEBUG | linearization | setupCorrectionCurve: begin (needsSmoothing=true, "
                                  "avgWindowSize=3, desampleFactor=1.0)"));
    home.clearLog();

    // Each run works on the inputs as they were when it was queued.
    model->inputs().avgWindowSize = 5;
    model->inputs().desampleFactor = 2.5;
    model->setupCorrectionCurve();
    model->inputs().avgWindowSize = 9;
    model->waitUntilIdle();
    EXPECT_THAT(lines(), ElementsAre("DEBUG | linearization | setupCorrectionCurve: begin (needsSmoothing=false, "
                                     "avgWindowSize=5, desampleFactor=2.5)"));
    EXPECT_EQ(delegate.curves(), 2);
}

// Reads the name from inside the callback, because that is where the test gets to run on the work
// thread. Linux allows 16 bytes for a thread name with its terminator, hence the limit of 15
// characters.
TEST_F(PipelineTest, TheWorkQueueThreadCarriesAShortenedName) {
    std::string name;
    struct NamingDelegate : FakeDelegate {
        std::string* name;
        void correctionCurveDidUpdate() override {
            char buffer[16] = {};
            pthread_getname_np(pthread_self(), buffer, sizeof buffer);
            *name = buffer;
            // Comes last because it signals the waiting test: the name must be written before the
            // count rises, or the test could read it while it is still being set.
            FakeDelegate::correctionCurveDidUpdate();
        }
    } naming;
    naming.name = &name;
    SingleChannelLinearizationModel model(labFile("w.txt", evenWedge(5, 90, 20)), CorrectionCurveType::negative,
                                          &naming, MeasurementDataUsage::Correction);
    ASSERT_TRUE(naming.waitForCurves(1));
    EXPECT_EQ(name, SingleChannelLinearizationModel::workThreadName);
    EXPECT_LE(std::string(SingleChannelLinearizationModel::workThreadName).size(), 15u);
    EXPECT_STREQ(SingleChannelLinearizationModel::workQueueLabel,
                 "com.Rurizozovi.DerovevAzevud.SingleChannelLinearization");
}

TEST_F(PipelineTest, ALinearTargetRunsBetweenTheEndsOfTheSmoothedLightness) {
    const std::vector<double> S = linearRamp(256, 95, 15);
    const auto target = SingleChannelLinearizationModel::linearTarget(S);
    EXPECT_EQ(target.intercept, 95);
    // The slope is L* per unit of input on the 0 to 100 scale, (15 − 95) / 100 = −0.8, not per
    // entry of the 256-entry list. Position 50 thus aims at 95 − 40 = 55.
    EXPECT_DOUBLE_EQ(target.slope, -0.8);
    ASSERT_EQ(target.linearOutputLabL.size(), 256u);
    EXPECT_EQ(target.linearOutputLabL.front(), 95);
    EXPECT_NEAR(target.linearOutputLabL.back(), 15, 1e-12);
    // Measured and wanted lightness are the same line here, so the correction has nothing to bend,
    // and its ends must be exactly 0 and 100.
    const CorrectionCurve curve(S, target.linearOutputLabL);
    EXPECT_EQ(curve.correctionCurveArray->front(), 0);
    EXPECT_EQ(curve.correctionCurveArray->back(), 100);

    // Through the model: the wedge is smoothed first, and the target joins the smoothed ends.
    auto model = load(evenWedge(21, 95, 15));
    const auto results = model->results();
    const auto L = lightnessChannel(results);
    ASSERT_EQ(L.size(), 256u);
    EXPECT_EQ(results.intercept, L.front());
    EXPECT_EQ(results.slope, (L.back() - L.front()) / 100);
    EXPECT_NEAR(*results.intercept, 95, 0.5);
    EXPECT_NEAR(*results.slope, -0.8, 0.01);
    // With no switch on, the final target is the linear one, and the Lab lists are that lightness
    // with a* and b* at 0.
    EXPECT_EQ(results.finalOutputLabL, results.linearOutputLabL);
    ASSERT_EQ(results.targetCIELab.size(), 256u);
    EXPECT_EQ(results.targetCIELab, results.linearCIELab);
    EXPECT_EQ(results.targetCIELab[10], CIELab((*results.linearOutputLabL)[10], 0, 0));
    EXPECT_THAT(results.manualCurve, ElementsAreArray(linearRamp(256, 0, 100)));
    const auto& correction = *results.correctionCurve->correctionCurveArray;
    EXPECT_EQ(correction.front(), 0);
    EXPECT_EQ(correction.back(), 100);
    EXPECT_TRUE(std::is_sorted(correction.begin(), correction.end()));
    EXPECT_FALSE(results.residualCorrectionCurve);
    EXPECT_EQ(results.smoothedMeasurements->size(), 256u);
    EXPECT_EQ(results.smoothedSeparatedLABArrays, results.interpolatedSmoothedLabArrays);
}

TEST_F(PipelineTest, SmoothingTurnsAnyWedgeIntoThreeChannelsOf256Values) {
    std::vector<CIELab> wedge;
    // A falling wedge with a zigzag of ±0.7 (94.3, 91.7, 86.3 …) gives the smoothing something to
    // remove, while the constant a* shows whether a channel was touched beyond resampling.
    for (int k = 0; k < 21; ++k) wedge.emplace_back(95 - 4 * k + (k % 2 ? 0.7 : -0.7), 2.0, -1.0 + 0.1 * k);
    LinearizationInputs inputs;
    inputs.cachedXScale = linearRamp(21, 0, 100);
    inputs.originalSeparatedLABArrays = std::vector<std::vector<double>>(3);
    for (const auto& lab : wedge) {
        (*inputs.originalSeparatedLABArrays)[0].push_back(lab.L);
        (*inputs.originalSeparatedLABArrays)[1].push_back(lab.a);
        (*inputs.originalSeparatedLABArrays)[2].push_back(lab.b);
    }
    // Crosses whole and fractional factors with even and odd windows; the 256-value length has to
    // hold for each pair, because the later stages index the channels together.
    for (const double factor : {1.0, 2.0, 3.0, 4.5}) {
        for (const int window : {2, 3, 5}) {
            SCOPED_TRACE(std::to_string(factor) + " / " + std::to_string(window));
            inputs.desampleFactor = factor;
            inputs.avgWindowSize = window;
            const auto smoothed = SingleChannelLinearizationModel::updateSmoothedValues(inputs);
            ASSERT_TRUE(smoothed);
            ASSERT_EQ(smoothed->size(), 3u);
            for (const auto& channel : *smoothed) {
                EXPECT_EQ(channel.size(), 256u);
                EXPECT_TRUE(allFinite(channel));
            }
            if (factor < 3) {
                // Only the lightness is decimated and splined; a* stays the linear resampling of a constant.
                for (const double a : (*smoothed)[1]) EXPECT_NEAR(a, 2.0, 1e-12);
            }
        }
    }
    // A window of 3 smooths nothing, so it gives what no smoothing gives.
    inputs.desampleFactor = 1;
    inputs.avgWindowSize = 3;
    const auto three = SingleChannelLinearizationModel::updateSmoothedValues(inputs);
    inputs.avgWindowSize = 0;
    EXPECT_EQ(three, SingleChannelLinearizationModel::updateSmoothedValues(inputs));
    // Leaves factor 1 and window 5 behind, settings that smooth successfully. The refusals below
    // start from this copy, so each one is caused by its single change.
    inputs.avgWindowSize = 5;
    EXPECT_NE(three, SingleChannelLinearizationModel::updateSmoothedValues(inputs));

    // What cannot be smoothed: no channels, two channels, one step, a value that is not a number.
    LinearizationInputs bad = inputs;
    bad.originalSeparatedLABArrays.reset();
    EXPECT_FALSE(SingleChannelLinearizationModel::updateSmoothedValues(bad));
    // Copies the good inputs afresh; otherwise the earlier defect would still be there and hide
    // whether this one is noticed.
    bad = inputs;
    bad.originalSeparatedLABArrays->pop_back();
    EXPECT_FALSE(SingleChannelLinearizationModel::updateSmoothedValues(bad));
    bad = inputs;
    bad.cachedXScale = std::vector<double>{0};
    EXPECT_FALSE(SingleChannelLinearizationModel::updateSmoothedValues(bad));
    bad = inputs;
    (*bad.originalSeparatedLABArrays)[2][4] = notANumber;
    EXPECT_FALSE(SingleChannelLinearizationModel::updateSmoothedValues(bad));
    bad = inputs;
    bad.desampleFactor = infinity;
    EXPECT_FALSE(SingleChannelLinearizationModel::updateSmoothedValues(bad));
}

TEST_F(PipelineTest, CombiningChannelsMakesOneLabPerLightness) {
    using Channels = std::optional<std::vector<std::vector<double>>>;
    using Lists = std::vector<std::vector<double>>;
    // The lightness channel sets the count: it has two values, so the 9 at the end of the longer
    // second channel is ignored.
    EXPECT_EQ(SingleChannelLinearizationModel::combineLabChannels(Channels(Lists{{1, 2}, {3, 4, 9}, {5, 6}})),
              (std::vector<CIELab>{CIELab(1, 3, 5), CIELab(2, 4, 6)}));
    // Three empty channels are valid and give an empty list, which callers must tell apart from no
    // value, the answer to absent channels or fewer than three.
    EXPECT_EQ(SingleChannelLinearizationModel::combineLabChannels(Channels(Lists(3))), std::vector<CIELab>{});
    EXPECT_FALSE(SingleChannelLinearizationModel::combineLabChannels(std::nullopt));
    EXPECT_FALSE(SingleChannelLinearizationModel::combineLabChannels(Channels(Lists{{1}, {2}})));
}

// A manual value x aims at intercept + slope · x, kept between dmax and the intercept. For 50 that
// is 95 − 0.8 · 50 = 55. At −10 the line would reach 103, lighter than the paper end, so it is
// capped at 95. Without a slope or an intercept there is no line and no target.
TEST_F(PipelineTest, ManualTargetsFollowTheLineFromTheInterceptFlooredAtDmax) {
    using M = SingleChannelLinearizationModel;
    const auto targets = M::manualTargetValues({0, 50, 100, 130}, -0.8, 95, 1.9);
    ASSERT_TRUE(targets);
    EXPECT_DOUBLE_EQ((*targets)[0], 95);
    EXPECT_DOUBLE_EQ((*targets)[1], 55);
    EXPECT_DOUBLE_EQ((*targets)[2], 15);
    EXPECT_DOUBLE_EQ((*targets)[3], 1.9);                                        // 95 − 104 = −9 is not above dmax
    EXPECT_THAT(*M::manualTargetValues({-10}, -0.8, 95, 1.9), ElementsAre(95));  // capped at the intercept
    EXPECT_FALSE(M::manualTargetValues({0}, std::nullopt, 95, 1.9));
    EXPECT_FALSE(M::manualTargetValues({0}, -0.8, std::nullopt, 1.9));
    // A last step of L* 0 has no finite density: no floor then, and no infinite target.
    EXPECT_THAT(*M::manualTargetValues({130}, -0.8, 95, infinity), ElementsAre(testing::DoubleEq(-9)));
}

TEST_F(PipelineTest, ThePerceptualTargetKeepsTheEndsAndBendsTowardFiftyFive) {
    using M = SingleChannelLinearizationModel;
    const auto target = M::perceptualTarget(linearRamp(256, 95, 15));
    ASSERT_EQ(target.size(), 256u);
    EXPECT_EQ(target.front(), 95);
    // The straight ramp itself is 54.84 at entry 128, so this accepts a curve close to the line in
    // the middle; the knot that moves is tested next.
    EXPECT_NEAR(target[128], 55, 1.0);
    EXPECT_TRUE(allFinite(target));

    // A linear target that passes exactly through 55 in the middle moves the middle knot to 53.75.
    std::vector<double> through55 = linearRamp(256, 95, 15);
    // The plain ramp passes 55.16 at entry 127 and 54.84 at 128, so it never holds 55 exactly.
    // Writing the value in reaches the branch for an exact hit.
    through55[127] = 55;
    EXPECT_NEAR(M::perceptualTarget(through55)[128], 53.75, 1.0);

    // The target is built from fixed entries of the linear list, so a short list is refused: 217
    // entries give an empty result, 218 are enough for the full 256.
    EXPECT_TRUE(M::perceptualTarget(linearRamp(217, 95, 15)).empty());
    EXPECT_EQ(M::perceptualTarget(linearRamp(218, 95, 15)).size(), 256u);
}

TEST_F(PipelineTest, TheSwitchesChooseThePerceptualManualOrToneValueTarget) {
    const auto wedge = evenWedge(21, 95, 12);
    auto model = load(wedge);
    const auto linear = model->results();

    model->inputs().usePerceptualRendering = true;
    // Flipping a switch does not rebuild the target by itself; without this flag the run would
    // reuse the previous one. The smoothed data are kept, so the results stay comparable with
    // `linear`.
    model->setLinearTargetNeedsUpdate(true);
    model->setupCorrectionCurve();
    model->waitUntilIdle();
    auto results = model->results();
    EXPECT_EQ(results.finalOutputLabL, SingleChannelLinearizationModel::perceptualTarget(*linear.linearOutputLabL));
    EXPECT_EQ(results.targetCIELab[40], CIELab((*results.finalOutputLabL)[40], 0, 0));
    // The linear list survives beside the perceptual one; only the final target and its Lab list
    // change.
    EXPECT_EQ(results.linearCIELab, linear.linearCIELab);

    model->inputs().usePerceptualRendering = false;
    model->inputs().useManualCurve = true;
    model->setLinearTargetNeedsUpdate(true);
    model->setupCorrectionCurve();
    model->waitUntilIdle();
    results = model->results();
    // The default manual curve is the 0…100 ramp, which draws the linear target again.
    for (std::size_t k = 0; k < 256; ++k)
        EXPECT_NEAR((*results.finalOutputLabL)[k], (*linear.linearOutputLabL)[k], 1e-9) << k;

    // Turned off before the next switch goes on, so each part of the test has exactly one mode
    // active and does not depend on which would win.
    model->inputs().useManualCurve = false;
    model->inputs().useSCTV = true;
    model->setLinearTargetNeedsUpdate(true);
    model->setupCorrectionCurve();
    model->waitUntilIdle();
    results = model->results();
    ASSERT_TRUE(results.sctvCorrectionCurve);
    EXPECT_EQ(results.sctvCorrectionCurve->inputMeasurements, *results.smoothedMeasurements);
    // In tone-value mode the lightness target holds constants, zeros and L* 50, so it must not be
    // read as the aim of the correction; that comes from the tone-value curve.
    EXPECT_THAT(*results.finalOutputLabL, testing::Each(0.0));
    EXPECT_THAT(results.targetCIELab, testing::Each(CIELab(50, 0, 0)));
    const auto& correction = *results.correctionCurve->correctionCurveArray;
    ASSERT_EQ(correction.size(), 256u);
    EXPECT_EQ(correction.front(), 0);
    EXPECT_EQ(correction.back(), 100);
    EXPECT_TRUE(allFinite(correction));
    // One callback from loading and one from each of the three switched runs.
    EXPECT_EQ(delegate.curves(), 4);
}

TEST_F(PipelineTest, ToneValuesRunFromPaperWhiteToTheDarkestStep) {
    EXPECT_FALSE(SCTVCorrectionCurve::make({}));
    const auto two = SCTVCorrectionCurve::make({CIELab(95, 0, 2), CIELab(20, 1, 4)});
    ASSERT_TRUE(two);
    EXPECT_THAT(*two->sctvCurve, ElementsAre(0, 100));
    EXPECT_THAT(*two->linearTarget, ElementsAre(100, 0));
    // make() fills the tone values and their target but leaves the correction unset; the pipeline
    // works that out afterwards.
    EXPECT_FALSE(two->correctionCurve);
    EXPECT_EQ(two->paperWhite, (VCoordinates{95, 95, 95 - 116.0 * 2 / 200}));
    EXPECT_EQ(VCoordinates::of(CIELab(50, 10, -20)), (VCoordinates{50 + 116.0 * 10 / 500, 50, 50 + 116.0 * 20 / 200}));

    // The pipeline's handling of a two-step tone-value curve: pin the ends, turn it round.
    CorrectionCurve curve(two->sctvCurve, two->linearTarget);
    auto values = *curve.correctionCurveArray;
    ASSERT_EQ(values.size(), 2u);
    // The target falls from 100 to 0, so the correction comes out falling too. The ends are pinned
    // in that direction first and the list reversed after; the other order would leave it running
    // from 100 to 0.
    values.front() = 100;
    values.back() = 0;
    std::reverse(values.begin(), values.end());
    EXPECT_THAT(values, ElementsAre(0, 100));

    // Halfway in V space is 50; a constant list (no distance to dMax) is all zeros before rescaling.
    const auto three = SCTVCorrectionCurve::make({CIELab(90, 0, 0), CIELab(60, 0, 0), CIELab(30, 0, 0)});
    // L* 60 lies 30 below the paper, and the darkest step lies 60 below it: 30 of 60 is 50
    // percent.
    EXPECT_THAT(*three->sctvCurve, ElementsAre(0, 50, 100));
}

// Each residual value is a position on the 0 to 100 scale at which the base is read, linear
// between its entries. The base 0, 20, 100 has knots at 0, 50 and 100, so 25 gives 10 and 75 gives
// 20 + 80 / 2 = 60. When either list has a single value there is nothing to interpolate and the
// residual comes back unchanged. Finite positions outside the scale are clamped, but a non-finite
// one reads the last entry, even minus infinity.
TEST_F(PipelineTest, ComposingReadsTheBaseAtThePositionsTheResidualAsksFor) {
    using M = SingleChannelLinearizationModel;
    struct Case {
        const char* name;
        std::vector<double> residual;
        std::vector<double> base;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {"identity base", {0, 12.5, 50, 99, 100}, {0, 100}, {0, 12.5, 50, 99, 100}},
        {"outside 0…100 is clamped", {-5, 105}, {0, 100}, {0, 100}},
        {"a base of one value", {0, 30, 100}, {42}, {0, 30, 100}},
        {"a residual of one value", {30}, {0, 50, 100}, {30}},
        {"a bent base", {0, 25, 50, 75, 100}, {0, 20, 100}, {0, 10, 20, 60, 100}},
        {"a position that is no number reads the end", {notANumber, infinity, -infinity}, {0, 40, 80}, {80, 80, 80}},
        {"a base value that is no number gives 100", {0, 50, 75, 100}, {0, notANumber, 100}, {0, 100, 100, 100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto composed = M::composeThroughBase(c.residual, c.base);
        ASSERT_EQ(composed.size(), c.expected.size());
        for (std::size_t i = 0; i < composed.size(); ++i) EXPECT_NEAR(composed[i], c.expected[i], 1e-9) << i;
    }
}

TEST_F(PipelineTest, ABaseCorrectionIsComposedAndTheResidualKept) {
    const auto wedge = evenWedge(21, 94, 14);
    auto model = load(wedge);
    // Without a base the correction is the residual itself, so this first run supplies the
    // expected value for the composed ones.
    const auto residual = *model->results().correctionCurve->correctionCurveArray;

    // Bends the middle down: a residual of 50 becomes 30 and one of 75 becomes 65, while 0 and 100
    // stay. A straight base would make composed and residual curves equal and prove nothing.
    const std::vector<double> base{0, 30, 100};
    model->inputs().baseCorrectionCurve = base;
    model->inputs().baseCorrectionName = "Pt-Pd";
    model->inputs().iteration = 2;
    model->setupCorrectionCurve();
    model->waitUntilIdle();
    auto results = model->results();
    // The residual is unchanged because this run repeats neither smoothing nor target; only the
    // composing is new.
    EXPECT_EQ(results.residualCorrectionCurve, residual);
    EXPECT_EQ(*results.correctionCurve->correctionCurveArray,
              SingleChannelLinearizationModel::composeThroughBase(residual, base));
    EXPECT_THAT(home.breadcrumbs(), HasSubstr(" | INFO | linearization | setupCorrectionCurve: composed residual "
                                              "through base correction (Pt-Pd, iteration 2)\n"));

    model->inputs().baseCorrectionName.reset();
    model->setupCorrectionCurve();
    model->waitUntilIdle();
    EXPECT_THAT(home.breadcrumbs(), HasSubstr("setupCorrectionCurve: composed residual through base correction "
                                              "(unnamed, iteration 2)\n"));

    // Without a base the residual is reset.
    model->inputs().baseCorrectionCurve.reset();
    model->setupCorrectionCurve();
    model->waitUntilIdle();
    results = model->results();
    EXPECT_FALSE(results.residualCorrectionCurve);
    EXPECT_EQ(*results.correctionCurve->correctionCurveArray, residual);
}

TEST_F(PipelineTest, EarlyEndsLogTheirLineAndCallNothing) {
    // The three switches set directly while no smoothed data exist: the target step has nothing to build on.
    for (const int which : {0, 1, 2}) {
        SCOPED_TRACE(which);
        auto model = blank();
        setMeasurements(*model, evenWedge(11, 90, 20));
        model->inputs().usePerceptualRendering = which == 0;
        model->inputs().useManualCurve = which == 1;
        model->inputs().useSCTV = which == 2;
        // The run must skip smoothing, or it would make the channels from the measurements just
        // set and the target would have its data.
        model->setNeedsSmoothing(false);
        model->setupCorrectionCurve();
        model->waitUntilIdle();
        EXPECT_THAT(lines(), ElementsAre("DEBUG | linearization | setupCorrectionCurve: begin (needsSmoothing=false, "
                                         "avgWindowSize=3, desampleFactor=1.0)",
                                         "ERROR | linearization | setupCorrectionCurve: no smoothed channels yet; "
                                         "nothing to build"));
        EXPECT_FALSE(model->results().correctionCurve);
    }

    // Measurements that are not numbers cannot be smoothed.
    auto model = blank();
    auto wedge = evenWedge(11, 90, 20);
    // The bad value sits in a*, not in the lightness, yet it stops the whole run: the three
    // channels are smoothed together or not at all.
    wedge[4].a = notANumber;
    setMeasurements(*model, wedge);
    model->setupCorrectionCurve();
    model->waitUntilIdle();
    EXPECT_THAT(lines(), Contains("ERROR | linearization | setupCorrectionCurve: updateSmoothedValues returned nil"));
    EXPECT_FALSE(model->results().smoothedMeasurements);
    // The flag stays raised after a failure, so the next run tries again instead of building on
    // smoothed data that do not exist.
    EXPECT_TRUE(model->needsSmoothing());

    // Tone-value mode switched on without a new target has no tone-value curve: the run ends silently.
    auto toneValues = load(evenWedge(11, 90, 20));
    home.clearLog();
    // Set without asking for a new target, so the tone-value curve that this mode reads was never
    // made. The only trace of the run is its first log line, with neither an error nor a callback.
    toneValues->inputs().useSCTV = true;
    toneValues->setupCorrectionCurve();
    toneValues->waitUntilIdle();
    EXPECT_THAT(lines(), ElementsAre(HasSubstr("setupCorrectionCurve: begin")));
    EXPECT_EQ(delegate.curves(), 1);  // only the ordinary first run of `toneValues`
}

// Eleven equal readings give a slope of 0 and no lightness range to look positions up in, where a
// division by that range would give values that are not numbers. The ends still have to be 0 and
// 100.
TEST_F(PipelineTest, AConstantWedgeGivesAFiniteCorrection) {
    auto model = load(neutral(std::vector<double>(11, 50)));
    ASSERT_TRUE(delegate.waitForCurves(1));
    const auto results = model->results();
    EXPECT_EQ(results.slope, 0);
    const auto& correction = *results.correctionCurve->correctionCurveArray;
    EXPECT_TRUE(allFinite(correction));
    EXPECT_EQ(correction.front(), 0);
    EXPECT_EQ(correction.back(), 100);
}

TEST_F(PipelineTest, AManualCurveRebuildsTargetAndCorrectionAtOnce) {
    auto none = blank();
    none->applyManualCurve({0, 50, 100});  // before any run there is nothing to draw against
    none->waitUntilIdle();
    EXPECT_FALSE(none->results().correctionCurve);
    EXPECT_EQ(delegate.curves(), 0);

    auto model = load(evenWedge(21, 95, 15));
    // Gives the model a residual and a base before the manual curve is applied, so the test can
    // show that applying it leaves the residual alone and does not compose through the base.
    model->inputs().baseCorrectionCurve = std::vector<double>{0, 50, 100};
    model->setupCorrectionCurve();
    model->waitUntilIdle();
    const auto before = model->results();
    ASSERT_TRUE(before.residualCorrectionCurve);

    // Ends at 80 instead of 100, so the target stops near 95 − 0.8 · 80 = 31 and differs clearly
    // from the linear one.
    const std::vector<double> manual = linearRamp(256, 0, 80);
    model->applyManualCurve(manual);
    // The results are there as soon as the call returns.
    const auto after = model->results();
    EXPECT_EQ(after.manualCurve, manual);
    // The Lab list of the target is emptied, not rebuilt, so after a manual curve the target has
    // to be read from finalOutputLabL.
    EXPECT_TRUE(after.targetCIELab.empty());
    const auto expected = SingleChannelLinearizationModel::manualTargetValues(manual, before.slope, before.intercept,
                                                                              model->inputs().dmax);
    EXPECT_EQ(after.finalOutputLabL, expected);
    EXPECT_EQ(after.correctionCurve->correctionCurveArray,
              CorrectionCurve(lightnessChannel(before), expected).correctionCurveArray);
    // Neither the residual nor the flags change, and nothing is composed.
    EXPECT_EQ(after.residualCorrectionCurve, before.residualCorrectionCurve);
    EXPECT_FALSE(model->linearTargetNeedsUpdate());
    // The third callback, after loading and the run with a base. The manual curve is read again
    // once the queue is empty, to show that nothing queued overwrites it.
    ASSERT_TRUE(delegate.waitForCurves(3));
    model->waitUntilIdle();
    EXPECT_EQ(model->results().manualCurve, manual);
}

// Queues far more work than can finish before the model is destroyed. The destructor lets the
// queue run out but cuts off the delegate, so the run count is fixed while the callback count
// depends on timing.
TEST_F(PipelineTest, DestroyingAModelRunsWhatIsQueuedWithoutCallingTheDelegateAfterwards) {
    auto owned = std::make_unique<FakeDelegate>();
    auto model = std::make_unique<SingleChannelLinearizationModel>(labFile("w.txt", evenWedge(21, 95, 10)),
                                                                   CorrectionCurveType::negative, owned.get(),
                                                                   MeasurementDataUsage::Correction);
    for (int i = 0; i < 10; ++i) {
        // Raised before each call so that the queued runs do the full smoothing and are likely
        // still waiting when the model goes.
        model->setNeedsSmoothing(true);
        model->setupCorrectionCurve();
    }
    model.reset();
    const int calls = owned->curves();
    // An upper limit only: the constructor's run plus ten queued ones could each have called back
    // before the destruction.
    EXPECT_LE(calls, 11);
    owned.reset();  // a call after this point would be a use after free
    std::size_t begins = 0;
    for (const auto& line : lines()) begins += line.find("setupCorrectionCurve: begin") != std::string::npos;
    EXPECT_EQ(begins, 11u);  // every queued run still ran
}

TEST_F(PipelineTest, ClearingTheDelegateStopsTheCallbacks) {
    auto model = load(evenWedge(11, 90, 20));
    ASSERT_EQ(delegate.curves(), 1);
    model->setDelegate(nullptr);
    model->setupCorrectionCurve();
    // Without this wait the unchanged count would prove nothing, since the run might not have
    // reached its callback yet.
    model->waitUntilIdle();
    EXPECT_EQ(delegate.curves(), 1);
    // Detaching is not final: the same model calls back again once a delegate is set, and the run
    // made in between is not reported later.
    model->setDelegate(&delegate);
    model->setupCorrectionCurve();
    ASSERT_TRUE(delegate.waitForCurves(2));
}
