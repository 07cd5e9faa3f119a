/*
 * Checks how a correction curve is applied to ink curves and to measurements. Both uses treat a
 * curve value as a position from 0 to 100 on a scale whose steps lie 100/255 apart, and
 * interpolate between the two neighbouring steps. The first tests call v2BinaryLinearization and
 * predictedLab directly with small numbers that can be worked out by hand. The ModelQuadTest cases
 * then run the whole model, whose background work ends in results, log lines and quads handed to
 * the delegate, so they wait before they look at any of these.
 */
#include "app/linearization/sampling.h"
#include "app/linearization/single_channel_linearization_model.h"
#include "app/linearization/v2_binary_linearization.h"
#include "linearization_model_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace documents;
using namespace linearization;
using namespace linearization_test;
using namespace measurement;

using testing::Contains;
using testing::ElementsAre;
using testing::Not;

namespace {

using Quad = std::vector<std::vector<double>>;

// A fresh object is set up for each call, so no curve or flag carries over from one check to the
// next.
Quad linearize(const std::vector<double>& curve, const Quad& quad, bool forDN) {
    v2BinaryLinearization linearization;
    linearization.targetValues = curve;
    linearization.forDN = forDN;
    return linearization.linearize(quad);
}

// An ASSERT ends only this function, not the test that called it; it is there to keep the loops
// from indexing past a shorter list. The channel number is added to the failure text.
void expectNear(const Quad& actual, const Quad& expected, double tolerance) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t c = 0; c < actual.size(); ++c) {
        ASSERT_EQ(actual[c].size(), expected[c].size()) << c;
        for (std::size_t i = 0; i < actual[c].size(); ++i) EXPECT_NEAR(actual[c][i], expected[c][i], tolerance) << c;
    }
}

// A quad whose ink rises in a bend, with an unused channel.
Quad bentQuad() {
    Quad quad(3, std::vector<double>(256, 0));
    // Channel 0 climbs to 65535 at the last step. Channel 2 stays at 0 up to step 128 and then
    // gains 300 a step, reaching 127 * 300 = 38100. Channel 1 keeps its zeros.
    for (int i = 0; i < 256; ++i) {
        quad[0][i] = 65535 * std::pow(i / 255.0, 1.7);
        quad[2][i] = i < 128 ? 0 : (i - 128) * 300.0;
    }
    return quad;
}

}  // namespace

TEST(v2BinaryLinearization, TheLookupPositionsStepBy100Over255) {
    const auto indices = v2BinaryLinearization::quadLookupIndices();
    ASSERT_EQ(indices.size(), 256u);
    EXPECT_EQ(indices[0], 0);
    // This is 100 / 255 as a double and is compared exactly; the last position is allowed a
    // rounding error.
    EXPECT_EQ(indices[1], 0.39215686274509803);
    EXPECT_NEAR(indices[255], 100, 1e-12);
}

TEST(v2BinaryLinearization, TheIdentityCorrectionKeepsTheQuad) {
    const Quad quad = bentQuad();
    // The ramp from 0 to 100 over 256 values equals the lookup positions, so each output step
    // reads its own input step. The result has to be the same with either setting of forDN.
    expectNear(linearize(linearRamp(256, 0, 100), quad, false), quad, 1e-6);
    expectNear(linearize(linearRamp(256, 0, 100), quad, true), quad, 1e-6);
}

TEST(v2BinaryLinearization, EachOutputStepReadsTheQuadAtTheCorrectionsPosition) {
    // The four steps lie at positions 0, 0.392, 0.784 and 1.176. The spacing stays 100/255 even
    // though the quad is this short, so position 100 is far beyond its last step.
    const Quad quad{{10, 20, 40, 80}};
    const double step = 0.39215686274509803;
    struct Case {
        const char* name;
        std::vector<double> curve;
        std::vector<double> expected;
    };
    // In the second case, position 2.5 * step lies midway between the values 40 and 80 and gives
    // 60. In the third, -0.2 / step is -0.51, so the first segment, which rises by 10, gives 10 -
    // 5.1 = 4.9.
    const Case cases[] = {
        {"a position on a step reproduces its value", {step, 2 * step, 3 * step, 0}, {20, 40, 80, 10}},
        {"between steps the value is interpolated", {step / 2, 2.5 * step, 0, 0}, {15, 60, 10, 10}},
        {"below 0 the first segment is extended", {-0.2, 0, 0, 0}, {10 + 10 * (-0.2 / step), 10, 10, 10}},
        {"above 100 the last value is taken", {150, 100, 0, 0}, {80, 80, 10, 10}},
        {"a short curve leaves the rest at 0", {step}, {20, 0, 0, 0}},
        {"a position that is no number keeps the lower value",
         {std::numeric_limits<double>::quiet_NaN(), 0, 0, 0},
         {10, 10, 10, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectNear(linearize(c.curve, quad, false), {c.expected}, 1e-9);
    }
    // The same extension below 0 with the result written as a plain number, and with a curve of
    // one value: 10 + 10 * (-0.51) = 4.9.
    EXPECT_NEAR(linearize({-0.2}, {{10, 20}}, false)[0][0], 4.9, 1e-12);
}

TEST(v2BinaryLinearization, AnUnusedInkStaysUnusedAndShapesFollowTheQuad) {
    Quad quad = bentQuad();
    std::vector<double> curve = linearRamp(256, 0, 100);
    // The power keeps 0 and 100 in place and lifts what lies between; 50 becomes about 66. This
    // makes the used channels read the quad at later steps.
    for (double& v : curve) v = 100 * std::pow(v / 100, 0.6);
    for (const bool forDN : {false, true}) {
        const Quad out = linearize(curve, quad, forDN);
        ASSERT_EQ(out.size(), 3u);
        // Interpolating between zeros gives exactly 0, so no tolerance is needed for the unused
        // channel.
        EXPECT_THAT(out[1], testing::Each(0.0));
        EXPECT_NE(out[0], quad[0]);
        EXPECT_THAT(out[2], Not(testing::Each(0.0)));
    }
    // A quad with fewer steps than the curve yields only as many steps as it has.
    const Quad small = linearize(curve, {{0, 100, 200}}, false);
    ASSERT_EQ(small[0].size(), 3u);
    // No channels give no channels.
    EXPECT_TRUE(linearize(curve, {}, false).empty());
}

TEST(PredictedLab, TheIdentityCurvePredictsTheMeasurements) {
    std::vector<CIELab> measured;
    for (int i = 0; i < 256; ++i) measured.emplace_back(96 - 0.3 * i, 0.01 * i, -0.02 * i);
    // With the ramp as curve, output step i is read at measurement i, so the prediction has to
    // repeat the measurements up to rounding.
    const auto predicted = SingleChannelLinearizationModel::predictedLab(linearRamp(256, 0, 100), measured);
    ASSERT_EQ(predicted.labs.size(), 256u);
    ASSERT_EQ(predicted.triples.size(), 256u);
    for (std::size_t i = 0; i < 256; ++i) {
        EXPECT_NEAR(predicted.labs[i].L, measured[i].L, 1e-9);
        EXPECT_NEAR(predicted.labs[i].a, measured[i].a, 1e-9);
        EXPECT_NEAR(predicted.labs[i].b, measured[i].b, 1e-9);
        // The triples hold the same numbers as the labs, in the order L, a, b, and are compared
        // without tolerance.
        EXPECT_THAT(predicted.triples[i], ElementsAre(predicted.labs[i].L, predicted.labs[i].a, predicted.labs[i].b));
    }
}

TEST(PredictedLab, BeyondTheEndsTheLastStepHoldsAndTheFirstSegmentExtends) {
    std::vector<CIELab> measured;
    for (int i = 0; i < 256; ++i) measured.emplace_back(90 - 0.25 * i, 1, 2);
    std::vector<double> curve = linearRamp(256, 0, 100);
    curve[0] = -100.0 / 255;  // one step before the first
    curve[1] = 130;
    const auto predicted = SingleChannelLinearizationModel::predictedLab(curve, measured);
    // L drops by 0.25 a step from 90, so one step before the first gives 90 + 0.25. Position 130
    // is past 100 and yields the last measurement itself, not an extension of the last segment.
    EXPECT_NEAR(predicted.labs[0].L, 90.25, 1e-9);
    EXPECT_EQ(predicted.labs[1], measured.back());
    // Fewer measurements than curve values never read past them.
    const auto few = SingleChannelLinearizationModel::predictedLab(curve, {CIELab(80, 0, 0), CIELab(20, 0, 0)});
    // The length follows the curve here, whereas linearize takes its length from the quad. An
    // empty list of measurements is the exception and gives an empty prediction.
    EXPECT_EQ(few.labs.size(), 256u);
    EXPECT_TRUE(SingleChannelLinearizationModel::predictedLab(curve, {}).labs.empty());
}

class ModelQuadTest : public testing::Test {
protected:
    ModelHome home;
    FakeDelegate delegate;

    // Compares whole lines, so the text passed in must include the level and the category in front
    // of the message.
    bool logged(const std::string& line) {
        const auto lines = home.logLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

TEST_F(ModelQuadTest, TheQuadUpdateUsesTheNewestCurveAndKeepsOnlySuccessesToSave) {
    SingleChannelLinearizationModel model(labFile("w.txt", evenWedge(21, 95, 12)), CorrectionCurveType::positve,
                                          &delegate, MeasurementDataUsage::Correction);
    model.inputs().inputQuadValues = bentQuad();
    model.updateLinearization();
    // The delegate's quad is awaited first, and the wait for idle then lets the remaining work
    // finish before the results are read.
    ASSERT_TRUE(delegate.waitForQuads(1));
    model.waitUntilIdle();
    const auto first = model.results();
    // Refers into the results held by first, which stays in scope to the end of the test and is
    // compared again after the second update.
    const auto& correction = *first.correctionCurve->correctionCurveArray;
    EXPECT_EQ(first.quadToSave,
              SingleChannelLinearizationModel::linearizedQuad(correction, bentQuad(), CorrectionCurveType::positve));
    // The static function, the member function and the delegate have to agree on one quad, so the
    // saved quad matches what was reported.
    EXPECT_EQ(model.createLinearizedQuad(correction), first.quadToSave);
    EXPECT_EQ(delegate.quads().front(), *first.quadToSave);
    EXPECT_NE(first.quadToSave, bentQuad());  // forDN false: the uneven wedge moved the ink

    // Channels of unequal length are no curve set: the input comes back as output, nothing to save changes.
    Quad uneven = bentQuad();
    // Channel 1 now has 255 steps beside two channels of 256.
    uneven[1].pop_back();
    model.inputs().inputQuadValues = uneven;
    model.updateLinearization();
    model.waitUntilIdle();
    EXPECT_TRUE(logged(
        "ERROR | linearization | updateLinearization: createLinearizedQuad returned nil; falling back to input quad"));
    // The count is still 1 from the first update: the fallback reaches the results but is not sent
    // to the delegate.
    EXPECT_EQ(delegate.quads().size(), 1u);
    EXPECT_EQ(model.results().outputQuadValues, uneven);
    EXPECT_EQ(model.quadToSave(), first.quadToSave);
}

// The correction exists here but there is no quad to apply it to. The update still starts, logs
// the failure and falls back to an input that is absent, so the output stays absent too.
TEST_F(ModelQuadTest, WithoutAnInputQuadNothingIsLinearized) {
    SingleChannelLinearizationModel model(labFile("w.txt", evenWedge(21, 95, 12)), CorrectionCurveType::negative,
                                          &delegate, MeasurementDataUsage::Correction);
    model.updateLinearization();
    model.waitUntilIdle();
    EXPECT_TRUE(logged("DEBUG | linearization | updateLinearization: begin"));
    EXPECT_TRUE(logged(
        "ERROR | linearization | updateLinearization: createLinearizedQuad returned nil; falling back to input quad"));
    EXPECT_TRUE(delegate.quads().empty());
    EXPECT_FALSE(model.quadToSave());
    EXPECT_FALSE(model.results().outputQuadValues);
    EXPECT_FALSE(model.createLinearizedQuad(linearRamp(256, 0, 100)));
    // A quad with no channels is treated like a missing one: the model returns nothing, although
    // v2BinaryLinearization itself accepts an empty quad and returns an empty one.
    model.inputs().inputQuadValues = Quad{};
    EXPECT_FALSE(model.createLinearizedQuad(linearRamp(256, 0, 100)));
}

// Here the quad is present and the correction is missing, the reverse of the case above. The
// delegate is called all the same, so a caller waiting for an answer gets one, but nothing becomes
// available to save.
TEST_F(ModelQuadTest, WithoutACorrectionThePreviousOutputIsReportedAgain) {
    SingleChannelLinearizationModel model(textFile("none.txt", "hello\n"), CorrectionCurveType::negative, &delegate,
                                          MeasurementDataUsage::Correction);
    model.inputs().inputQuadValues = bentQuad();
    model.updateLinearization();
    ASSERT_TRUE(delegate.waitForQuads(1));
    EXPECT_TRUE(delegate.quads().front().empty());  // no output yet: an empty list
    EXPECT_FALSE(model.quadToSave());
}

TEST_F(ModelQuadTest, ThePredictedResultUsesTheResidualWhenThereIsOne) {
    SingleChannelLinearizationModel model(labFile("w.txt", evenWedge(21, 95, 12)), CorrectionCurveType::negative,
                                          &delegate, MeasurementDataUsage::Correction);
    model.waitUntilIdle();
    model.updateTargetLab();
    auto results = model.results();
    // No base curve has been set, so there is no residual and the prediction is made with the
    // correction curve itself.
    const auto expected = SingleChannelLinearizationModel::predictedLab(*results.correctionCurve->correctionCurveArray,
                                                                        *results.smoothedMeasurements);
    EXPECT_EQ(results.targetCIELab, expected.labs);
    EXPECT_EQ(results.targetSIMDLab, expected.triples);
    // The prediction of a linearizing correction is close to the linear target.
    for (std::size_t k = 0; k < 256; ++k)
        EXPECT_NEAR(results.targetCIELab[k].L, (*results.linearOutputLabL)[k], 0.5) << k;

    // A base curve makes the model produce a residual curve. The setup has to run again to take it
    // in, and updateTargetLab must follow the wait, or it would predict from the earlier state.
    model.inputs().baseCorrectionCurve = std::vector<double>{0, 20, 100};
    model.setupCorrectionCurve();
    model.waitUntilIdle();
    model.updateTargetLab();
    results = model.results();
    EXPECT_EQ(results.targetCIELab, SingleChannelLinearizationModel::predictedLab(*results.residualCorrectionCurve,
                                                                                  *results.smoothedMeasurements)
                                        .labs);
    // Published together: a later block keeps the prediction.
    model.setDelegate(nullptr);
    // This update runs after the prediction was stored and without a delegate. If it replaced the
    // results as a whole from older data, the triples would be lost.
    model.updateLinearization();
    model.waitUntilIdle();
    EXPECT_EQ(model.results().targetSIMDLab, results.targetSIMDLab);
}

// With no readings, updateTargetLab has neither of its two inputs and leaves the prediction unset:
// the list is empty and the triples are an absent optional. It may be called before the model is
// idle.
TEST_F(ModelQuadTest, ThePredictedResultNeedsSmoothedMeasurementsAndACorrection) {
    SingleChannelLinearizationModel model(textFile("none.txt", "hello\n"), CorrectionCurveType::negative, &delegate,
                                          MeasurementDataUsage::Correction);
    model.updateTargetLab();
    model.waitUntilIdle();
    EXPECT_TRUE(model.targetCIELab().empty());
    EXPECT_FALSE(model.results().targetSIMDLab);
}
