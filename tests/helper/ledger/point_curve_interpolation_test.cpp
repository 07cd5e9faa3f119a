/*
 * Checks the four ways of drawing a curve through control points, from single spline values up to
 * working out which one made an observed curve. Grid points become normalized points,
 * makeEvaluator turns those into a function of one input that may leave 0 to 1, and render samples
 * that shape and holds it in range. Identification scores the models against observed samples and
 * puts the smallest largest error first. Values that must come through untouched are compared
 * exactly; a small tolerance is kept for those that go through cubic arithmetic.
 */
#include "helper/ledger/point_curve_interpolation.h"

#include "platform/numbers.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace ledger;

namespace {

constexpr PointCurveGrid kGrid = PointCurveGrid::adobeToneCurvePV2012();

using Model = PointCurveInterpolation;
using Points = std::vector<ControlPoint>;

// Gives the braced list a definite vector type, so a test can keep the points in an auto variable
// and hand them to several evaluators.
std::vector<NormalizedPoint> unitPoints(std::initializer_list<NormalizedPoint> points) {
    return points;
}

// The raw strings are matched exactly, including case. The order of allCases is pinned as well,
// because it decides which model wins when identification scores are tied.
TEST(PointCurveInterpolationModels, RawValues) {
    const auto all = PointCurveInterpolation::allCases();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0], Model::linear);
    EXPECT_EQ(all[1], Model::catmullRom);
    EXPECT_EQ(all[2], Model::naturalCubic);
    EXPECT_EQ(all[3], Model::monotoneCubic);
    for (PointCurveInterpolation model : all) EXPECT_EQ(PointCurveInterpolation::fromRawValue(model.rawValue()), model);
    EXPECT_EQ(PointCurveInterpolation::fromRawValue("naturalCubic"), Model::naturalCubic);
    EXPECT_FALSE(PointCurveInterpolation::fromRawValue("NaturalCubic").has_value());
    EXPECT_FALSE(PointCurveInterpolation::fromRawValue("spline").has_value());
    EXPECT_FALSE(PointCurveInterpolation::fromRawValue("").has_value());
    EXPECT_EQ(PointCurveInterpolation::lightroom().rawValue(), "naturalCubic");
    EXPECT_TRUE(PointCurveInterpolation::lightroomModelIsMeasured);
}

TEST(PointCurveInterpolationRender, EveryModelRendersTheIdentity) {
    for (PointCurveInterpolation model : PointCurveInterpolation::allCases()) {
        const SampledCorrectionCurve rendered = model.render(PointCurve::identity());
        ASSERT_EQ(rendered.count(), 256) << model.rawValue();
        for (int i = 0; i < 256; ++i) {
            // The Hermite models reach the line through cubic weights, which may round in the last place.
            ASSERT_NEAR(rendered.samples()[i], i / 255.0, 1e-15) << model.rawValue() << " " << i;
            // These two models must hit i / 255.0 to the last bit, so the tolerance above is not
            // enough for them.
            if (model == Model::linear || model == Model::naturalCubic) {
                ASSERT_EQ(rendered.samples()[i], i / 255.0) << model.rawValue() << " " << i;
            }
        }
    }
}

// The inputs 51 and 204 normalize to 0.2 and 0.8, so 0.0 and 1.0 lie outside the points and must
// hold the end outputs instead of extending the line. The middle input 0.5 is halfway between them
// and gives (40 + 200) / 2 = 120 levels.
TEST(PointCurveInterpolationRender, TwoPointsDrawTheStraightLine) {
    const PointCurve curve({{51, 40}, {204, 200}}, kGrid);
    for (PointCurveInterpolation model : PointCurveInterpolation::allCases()) {
        const auto evaluate = model.makeEvaluator(curve.normalizedPoints());
        EXPECT_EQ(evaluate(0.0), 40 / 255.0) << model.rawValue() << ": constant before the first point";
        EXPECT_EQ(evaluate(1.0), 200 / 255.0) << model.rawValue() << ": constant after the last point";
        EXPECT_NEAR(evaluate(0.5), 120 / 255.0, 1e-15) << model.rawValue();
    }
}

TEST(PointCurveInterpolationRender, SampleCountBelowTwoGivesTheEnds) {
    const PointCurve curve({{0, 30}, {255, 200}}, kGrid);
    // A count of 0, 1 or below zero still yields two samples, one at input 0 and one at input 1.
    // The points sit on both ends, so the samples are their outputs, with no interpolation
    // involved.
    for (int count : {0, 1, -4}) {
        const SampledCorrectionCurve rendered = PointCurveInterpolation(Model::naturalCubic).render(curve, count);
        EXPECT_EQ(rendered.samples(), (std::vector<double>{30 / 255.0, 200 / 255.0})) << count;
    }
}

// With no points the evaluator returns 0. With one point it returns that point's output even at
// 0.1, well to the left of the point at 0.5.
TEST(PointCurveInterpolationEvaluator, FewerThanTwoPointsGiveAConstant) {
    for (PointCurveInterpolation model : PointCurveInterpolation::allCases()) {
        EXPECT_EQ(model.makeEvaluator({})(0.3), 0) << model.rawValue();
        EXPECT_EQ(model.makeEvaluator(unitPoints({{0.5, 0.7}}))(0.1), 0.7) << model.rawValue();
    }
}

TEST(PointCurveInterpolationEvaluator, HandWorkedInteriorValues) {
    const auto points = unitPoints({{0, 0}, {0.5, 0.25}, {1, 1}});
    // Catmull-Rom tangents 0.5, 1, 1.5; at s = 0.5 of the first segment the Hermite weights are
    // 1/2, 1/8, 1/2, -1/8: 0.125 * 0.5 * 0.5 + 0.5 * 0.25 - 0.125 * 0.5 * 1.
    EXPECT_DOUBLE_EQ(PointCurveInterpolation(Model::catmullRom).makeEvaluator(points)(0.25), 0.09375);
    // The input 0.25 is halfway to the second point, so the straight line gives half of 0.25.
    EXPECT_DOUBLE_EQ(PointCurveInterpolation(Model::linear).makeEvaluator(points)(0.25), 0.125);
    // Natural spline through (0, 0), (0.5, 0.8), (1, 1): M1 = 6 (0.4 - 1.6) / 2 = -3.6; at 0.25,
    // A = B = 0.5: 0.4 + (-0.375)(-3.6)(0.25) / 6.
    const auto hump = unitPoints({{0, 0}, {0.5, 0.8}, {1, 1}});
    EXPECT_DOUBLE_EQ(PointCurveInterpolation(Model::naturalCubic).makeEvaluator(hump)(0.25), 0.45625);
}

// The natural spline against values computed once with SciPy's CubicSpline(bc_type='natural').
TEST(PointCurveInterpolationEvaluator, NaturalCubicAgreesWithScipy) {
    std::istringstream lines(
        testing_support::readText(testing_support::fixture("helper/ledger/natural_cubic_scipy.txt")));
    std::string line, name;
    std::vector<ControlPoint> points;
    std::vector<double> expected;
    int curvesChecked = 0;
    // Compares the curve collected so far with its expected samples. The name is still empty when
    // the first header line arrives, so that call does nothing. A failed ASSERT leaves only this
    // lambda, not the test, and then curvesChecked is not raised, which the final count also
    // reports.
    const auto check = [&] {
        if (name.empty()) return;
        ASSERT_EQ(expected.size(), 256u) << name;
        const PointCurve curve(points, kGrid);
        const auto evaluate = PointCurveInterpolation(Model::naturalCubic).makeEvaluator(curve.normalizedPoints());
        for (int i = 0; i < 256; ++i) ASSERT_NEAR(evaluate(i / 255.0), expected[i], 1e-12) << name << " input " << i;
        ++curvesChecked;
    };
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') continue;
        // A header starts a new curve, so the previous one has to be checked before its name,
        // points and samples are replaced. Here rfind with position 0 is a prefix test, and
        // substr(6) drops the six characters of "curve ".
        if (line.rfind("curve ", 0) == 0) {
            check();
            name = line.substr(6);
            points.clear();
            expected.clear();
        } else if (line.rfind("points ", 0) == 0) {
            std::istringstream pairs(line.substr(7));
            std::string pair;
            // Pairs are separated by white space and each is written as input,output in whole grid
            // levels, so "16,140" becomes the point {16, 140}.
            while (pairs >> pair) {
                const auto comma = pair.find(',');
                points.push_back({static_cast<int>(*platform::parseInteger(pair.substr(0, comma))),
                                  static_cast<int>(*platform::parseInteger(pair.substr(comma + 1)))});
            }
        } else {
            // Whatever is not a comment, a header or a points line must be one expected sample, in
            // input order from 0 to 255.
            const auto value = platform::parseDouble(line);
            ASSERT_TRUE(value.has_value()) << line;
            expected.push_back(*value);
        }
    }
    // No header follows the last curve, so it needs its own call. The count of 3 then guards
    // against a fixture that was read as empty or cut short.
    check();
    EXPECT_EQ(curvesChecked, 3);
}

TEST(PointCurveInterpolationRender, OvershootIsClampedAndMonotoneStaysInside) {
    // Steep early points: the smooth models swing above 1 before the curve settles.
    const PointCurve steep({{0, 0}, {16, 140}, {40, 250}, {128, 252}, {255, 255}}, kGrid);
    for (Model model : {Model::naturalCubic, Model::catmullRom}) {
        const auto evaluate = PointCurveInterpolation(model).makeEvaluator(steep.normalizedPoints());
        // The evaluator is asked directly because render clamps: the swing above 1 shows only
        // here, while the rendered samples must peak at exactly 1.0.
        double highest = 0;
        for (int i = 0; i < 256; ++i) highest = std::max(highest, evaluate(i / 255.0));
        EXPECT_GT(highest, 1) << PointCurveInterpolation(model).rawValue() << " should overshoot this data";
        const SampledCorrectionCurve rendered = PointCurveInterpolation(model).render(steep);
        EXPECT_TRUE(rendered.isInRange()) << PointCurveInterpolation(model).rawValue();
        EXPECT_EQ(*std::max_element(rendered.samples().begin(), rendered.samples().end()), 1.0);
    }
    const SampledCorrectionCurve monotone = PointCurveInterpolation(Model::monotoneCubic).render(steep, 1024);
    const auto normalized = steep.normalizedPoints();
    for (int i = 0; i < 1024; ++i) {
        const double t = i / 1023.0;
        // Finds the segment that holds t. The bound k + 2 keeps k at 3 or less for these five
        // points, so k + 1 stays valid even at t = 1. For t = 0.05, below 16 / 255, k remains 0
        // and the sample must lie between 0 and 140 / 255. The outputs rise throughout, so point k
        // is the lower limit and point k + 1 the upper one.
        std::size_t k = 0;
        while (k + 2 < normalized.size() && t >= normalized[k + 1].x) ++k;
        EXPECT_GE(monotone.samples()[i], normalized[k].y - 1e-15) << t;
        EXPECT_LE(monotone.samples()[i], normalized[k + 1].y + 1e-15) << t;
    }
}

TEST(PointCurveInterpolationRender, MonotoneCubicToleratesRiseAndFall) {
    const PointCurve peak({{0, 0}, {128, 255}, {255, 0}}, kGrid);
    const auto evaluate = PointCurveInterpolation(Model::monotoneCubic).makeEvaluator(peak.normalizedPoints());
    const double top = 255.0 / 255;
    const double apex = 128.0 / 255;
    EXPECT_EQ(evaluate(apex), top);
    // Zero slope at the turning point: the curve stays below the apex on both sides and flattens into it.
    for (double offset : {1e-3, 1e-2, 0.1}) {
        EXPECT_LE(evaluate(apex - offset), top) << offset;
        EXPECT_LE(evaluate(apex + offset), top) << offset;
    }
    // With zero slope the drop grows with the square of the distance. A straight side climbing 1
    // over about 0.502 would already be about 2e-4 below the apex here, far more than the limit.
    EXPECT_LT(top - evaluate(apex - 1e-4), 1e-6) << "no corner at the apex";
    EXPECT_NO_THROW(PointCurveInterpolation(Model::monotoneCubic).render(peak));
    const SampledCorrectionCurve rendered = PointCurveInterpolation(Model::monotoneCubic).render(peak);
    EXPECT_TRUE(rendered.isInRange());
}

TEST(InterpolationIdentification, ExactRenderWinsWithZeroError) {
    const PointCurve curve({{0, 0}, {64, 128}, {255, 255}}, kGrid);
    const SampledCorrectionCurve observed = PointCurveInterpolation(Model::naturalCubic).render(curve);
    const auto best = InterpolationIdentification::best(curve, observed);
    ASSERT_TRUE(best.has_value());
    EXPECT_EQ(best->winner.model, Model::naturalCubic);
    // The observation came from the same model and the same points, so the errors must be exactly
    // 0, without tolerance.
    EXPECT_EQ(best->winner.largestErrorInEightBitSteps, 0);
    EXPECT_EQ(best->winner.rootMeanSquareErrorInEightBitSteps, 0);
    EXPECT_GT(best->margin, 0);
    const auto scores = InterpolationIdentification::score(curve, observed);
    ASSERT_EQ(scores.size(), 4u);
    // The margin is the runner-up's lead in largest error over the winner; as the winner has 0, it
    // equals the second score itself.
    EXPECT_EQ(best->margin, scores[1].largestErrorInEightBitSteps);
    EXPECT_TRUE(std::is_sorted(scores.begin(), scores.end()));
}

TEST(InterpolationIdentification, TiesKeepTheModelOrder) {
    // Through two points the natural spline is the straight line itself, so an observed natural-spline render
    // scores 0 for linear too, and linear, earlier in the order, wins by a margin of 0.
    const PointCurve line({{0, 20}, {255, 230}}, kGrid);
    const auto lineBest =
        InterpolationIdentification::best(line, PointCurveInterpolation(Model::naturalCubic).render(line));
    ASSERT_TRUE(lineBest.has_value());
    EXPECT_EQ(lineBest->winner.model, Model::linear);
    EXPECT_EQ(lineBest->winner.largestErrorInEightBitSteps, 0);
    EXPECT_EQ(lineBest->margin, 0);

    // One wild sample at input 0, where every model equals the first point, gives all four the same largest
    // error; the rest of the observation is the natural spline's, so its root mean square error is the
    // smallest, and still it does not move ahead of linear and catmullRom.
    const PointCurve curve({{0, 0}, {64, 128}, {255, 255}}, kGrid);
    std::vector<double> observed = PointCurveInterpolation(Model::naturalCubic).render(curve).samples();
    // The models give 0 at this input, so the observed 1 is off by the full 255 steps. No other
    // sample can be further off, since rendered values stay within 0 to 1.
    observed[0] = 1;
    const auto scores = InterpolationIdentification::score(curve, SampledCorrectionCurve(observed));
    ASSERT_EQ(scores.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(scores[i].model, PointCurveInterpolation::allCases()[i]);
        EXPECT_EQ(scores[i].largestErrorInEightBitSteps, 255);
    }
    EXPECT_LT(scores[2].rootMeanSquareErrorInEightBitSteps, scores[0].rootMeanSquareErrorInEightBitSteps);
    EXPECT_FALSE(scores[0] == scores[2]) << "equality compares every field";
    // Scores that differ can therefore be equivalent in the order, so sorting has to preserve the
    // model order among ties by itself.
    EXPECT_FALSE(scores[0] < scores[2]) << "order compares the largest error alone";
}

}  // namespace
