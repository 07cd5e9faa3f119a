/*
 * Checks a natural cubic spline in Bezier form, and the sampling of it, against results that can
 * be worked out by hand. controlSegments turns n knots into n − 1 pairs of control points,
 * bezierSamples steps t along one cubic, and constructing an HMBezierCurveD from an x and a y list
 * leaves the joined samples in its three output lists. The tests follow that path from control
 * points through single segments to whole curves, including short, repeated, unequal and NaN
 * input. They share no state, so their order does not matter.
 */
#include "app/linearization/smooth_cubic_curve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace linearization;

namespace {

// The default tolerance leaves room for rounding in the last digits of small coordinates; the
// spline property test passes 1e-9 because its knots and sums are larger. A failure is reported at
// these lines, not at the caller's.
void expectNear(const point& actual, const point& expected, double tolerance = 1e-12) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
}

TEST(CubicCurveAlgorithm, TwoKnotsGiveAStraightSegment) {
    CubicCurveAlgorithm algorithm;
    // With no inner knot both end conditions force a straight line, so the control points sit at
    // one and two thirds of the chord: (3, 6) / 3 = (1, 2), and twice that is (2, 4).
    const auto segments = algorithm.controlSegments({{0, 0}, {3, 6}});
    ASSERT_EQ(segments.size(), 1u);
    expectNear(segments[0].controlPoint1, {1, 2});
    expectNear(segments[0].controlPoint2, {2, 4});
}

TEST(CubicCurveAlgorithm, CollinearEvenKnotsGiveThirds) {
    CubicCurveAlgorithm algorithm;
    const auto segments = algorithm.controlSegments({{0, 0}, {1, 1}, {2, 2}});
    // A fatal check, because the lines below index into the list.
    ASSERT_EQ(segments.size(), 2u);
    expectNear(segments[0].controlPoint1, {1.0 / 3, 1.0 / 3});
    expectNear(segments[0].controlPoint2, {2.0 / 3, 2.0 / 3});
    expectNear(segments[1].controlPoint1, {4.0 / 3, 4.0 / 3});
    expectNear(segments[1].controlPoint2, {5.0 / 3, 5.0 / 3});
    // The working lists hold what was returned.
    ASSERT_EQ(algorithm.firstControlPoints.size(), 2u);
    ASSERT_EQ(algorithm.secondControlPoints.size(), 2u);
    EXPECT_EQ(algorithm.firstControlPoints[1], segments[1].controlPoint1);
    EXPECT_EQ(algorithm.secondControlPoints[0], segments[0].controlPoint2);
}

// The defining properties of a natural cubic spline in Bezier form: at every inner knot the first derivative is
// continuous (C2(i−1), P(i), C1(i) collinear with P(i) their midpoint) and so is the second; at both ends the
// second derivative is 0.
TEST(CubicCurveAlgorithm, SolvesTheNaturalSpline) {
    const std::vector<std::vector<point>> knotLists{
        {{0, 100}, {10, 80}, {35, 52}, {50, 40}, {80, 14}, {100, 2}},
        {{0, 0}, {1, 5}, {2, -3}},
        {{0, 0}, {0.5, 2}, {3, 1}, {3.5, 7}, {9, 9}, {10, 0}, {12, 4}, {20, 20}, {21, 1}},
    };
    for (const std::vector<point>& knots : knotLists) {
        // A new object for each knot list, so nothing left in the working lists by the previous
        // solve can influence this one.
        CubicCurveAlgorithm algorithm;
        const auto s = algorithm.controlSegments(knots);
        const std::size_t m = knots.size() - 1;
        ASSERT_EQ(s.size(), m);
        for (std::size_t i = 1; i < m; ++i) {
            const point& p = knots[i];
            // Equal first derivatives mean P − C2 = C1 − P, hence the midpoint. For the knots 0,
            // 1, 2 of the test above: (2/3 + 4/3) / 2 = 1.
            expectNear({(s[i - 1].controlPoint2.x + s[i].controlPoint1.x) / 2,
                        (s[i - 1].controlPoint2.y + s[i].controlPoint1.y) / 2},
                       p, 1e-9);
            // B'' at the end of segment i − 1 and at the start of segment i (common factor 6 dropped).
            const double leftX = p.x - 2 * s[i - 1].controlPoint2.x + s[i - 1].controlPoint1.x;
            const double rightX = knots[i].x - 2 * s[i].controlPoint1.x + s[i].controlPoint2.x;
            const double leftY = p.y - 2 * s[i - 1].controlPoint2.y + s[i - 1].controlPoint1.y;
            const double rightY = knots[i].y - 2 * s[i].controlPoint1.y + s[i].controlPoint2.y;
            // Both segments run t from 0 to 1, so these differences compare directly even where
            // the knots are unevenly spaced in x.
            EXPECT_NEAR(leftX, rightX, 1e-9) << i;
            EXPECT_NEAR(leftY, rightY, 1e-9) << i;
        }
        // The free ends: P0 − 2·C1 + C2 is B'' at t = 0 without its factor 6. Evenly spaced
        // collinear knots give 0 − 2/3 + 2/3 = 0.
        EXPECT_NEAR(knots[0].y - 2 * s[0].controlPoint1.y + s[0].controlPoint2.y, 0, 1e-9);
        EXPECT_NEAR(knots[m].y - 2 * s[m - 1].controlPoint2.y + s[m - 1].controlPoint1.y, 0, 1e-9);
    }
}

// A point class with accessors, as a toolkit's point type has, works through its own traits.
class AccessorPoint {
public:
    // There is no default constructor and the coordinates are private. Code shared with point,
    // which exposes plain fields, therefore has to read and create these through the traits.
    AccessorPoint(double x, double y) : x_(x), y_(y) {}
    double x() const { return x_; }
    double y() const { return y_; }

private:
    double x_, y_;
};

}  // namespace

// The unnamed namespace is closed around this because a specialization must be declared in a
// namespace that encloses its template. It also has to come before the first use that would
// instantiate the traits for AccessorPoint.
template <>
struct linearization::CubicCurvePointTraits<AccessorPoint> {
    static double x(const AccessorPoint& p) { return p.x(); }
    static double y(const AccessorPoint& p) { return p.y(); }
    static AccessorPoint make(double x, double y) { return AccessorPoint(x, y); }
};

namespace {

TEST(CubicCurveAlgorithm, OtherPointTypesGiveTheSameSegments) {
    const std::vector<point> knots{{0, 3}, {2, 7}, {5, 1}, {6, 6}};
    std::vector<AccessorPoint> others;
    for (const point& p : knots) others.emplace_back(p.x, p.y);
    CubicCurveAlgorithm algorithm;
    BasicCubicCurveAlgorithm<AccessorPoint> otherAlgorithm;
    const auto expected = algorithm.controlSegments(knots);
    const auto actual = otherAlgorithm.controlSegments(others);
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        // Exact comparison is intended: the same double arithmetic on the same inputs should give
        // identical results, whatever type carries the coordinates.
        EXPECT_EQ(actual[i].controlPoint1.x(), expected[i].controlPoint1.x);
        EXPECT_EQ(actual[i].controlPoint1.y(), expected[i].controlPoint1.y);
        EXPECT_EQ(actual[i].controlPoint2.x(), expected[i].controlPoint2.x);
        EXPECT_EQ(actual[i].controlPoint2.y(), expected[i].controlPoint2.y);
    }
}

TEST(CubicCurveAlgorithmDeathTest, FewerThanTwoKnotsAreACallerError) {
    // Starts with one element so that the emptiness check further down proves that an assignment
    // took place.
    std::vector<CubicCurveSegment> segments{{}};
    // In a debug build the statement runs in a child process that must die with a message
    // containing "two knots". With NDEBUG it simply runs here and assigns its result.
    EXPECT_DEBUG_DEATH(segments = CubicCurveAlgorithm().controlSegments({{1, 1}}), "two knots");
    EXPECT_DEBUG_DEATH(segments = CubicCurveAlgorithm().controlSegments({}), "two knots");
#ifdef NDEBUG
    // Checked in release builds only: in a debug build the child's assignment does not reach this
    // process, and segments still holds its one element.
    EXPECT_TRUE(segments.empty());
#endif
}

struct SampleCountCase {
    double width;
    std::size_t samples;
};

class BezierSampleCount : public ::testing::TestWithParam<SampleCountCase> {};

// About 20 samples per unit of x; whether t = 1 is reached depends on the rounding of the repeated addition.
TEST_P(BezierSampleCount, DependsOnTheWidthOfTheSegment) {
    const double w = GetParam().width;
    // The control points sit at thirds in both coordinates, so x grows evenly with t and the
    // sample count depends on the width alone.
    const auto samples = HMBezierCurveD::bezierSamples({0, 0}, {w / 3, 1}, {2 * w / 3, 2}, {w, 3}, 20);
    EXPECT_EQ(samples.size(), GetParam().samples) << w;
    expectNear(samples.front(), {0, 0});
}

// Width 0.5 at density 20 spaces t by 0.1: ten samples from 0 to 0.9, and an eleventh because ten
// additions of 0.1 round to just below 1. Width 1 stops at its twentieth sample, t = 0.95. Width 0
// leaves the start sample, and −1 counts like 1, so the direction of travel does not matter.
INSTANTIATE_TEST_SUITE_P(Widths, BezierSampleCount,
                         ::testing::Values(SampleCountCase{1, 20}, SampleCountCase{0.5, 11}, SampleCountCase{0, 1},
                                           SampleCountCase{-1, 20}));

TEST(HMBezierCurveD, BezierSamplesFollowTheCubic) {
    const auto samples = HMBezierCurveD::bezierSamples({0, 0}, {0, 1}, {1, 1}, {1, 0}, 20);
    // Twenty samples 0.05 apart put index 10 at t = 0.5.
    ASSERT_EQ(samples.size(), 20u);
    // B(0.5) = (3·0.125·(0, 1) + 3·0.125·(1, 1) + 0.125·(1, 0)) = (0.5, 0.75).
    expectNear(samples[10], {0.5, 0.75});
}

TEST(HMBezierCurveD, UnusableDensityGivesTheStartSampleAlone) {
    // Neither density gives a usable forward step: zero has no finite spacing, and a negative one
    // would move t away from 1. The call must still end and return the start point.
    for (const int density : {0, -20}) {
        EXPECT_EQ(HMBezierCurveD::bezierSamples({0, 0}, {1, 1}, {2, 2}, {3, 3}, density).size(), 1u) << density;
    }
    // A NaN coordinate makes the width NaN, and comparisons with NaN are false, so sampling must
    // not depend on one becoming true to stop.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(HMBezierCurveD::bezierSamples({nan, 0}, {1, 1}, {2, 2}, {3, 3}, 20).size(), 1u);
}

TEST(HMBezierCurveD, FewerThanThreeKnotsGiveEmptyOutputs) {
    // Two knots are too few here although controlSegments accepts them. The optionals must be
    // filled with empty lists rather than left unset, so callers can tell "no curve" from "not
    // computed".
    for (const auto& xs : {std::vector<double>{0, 1}, std::vector<double>{0}, std::vector<double>{}}) {
        const HMBezierCurveD curve(xs, xs);
        ASSERT_TRUE(curve.outputPoints.has_value());
        ASSERT_TRUE(curve.outputXArray.has_value());
        ASSERT_TRUE(curve.outputYArray.has_value());
        EXPECT_TRUE(curve.outputPoints->empty());
        EXPECT_TRUE(curve.outputXArray->empty());
        EXPECT_TRUE(curve.outputYArray->empty());
    }
}

TEST(HMBezierCurveD, SamplesEverySegmentFromItsKnot) {
    const HMBezierCurveD curve({0, 1, 2}, {0, 1, 2});
    const std::vector<point>& points = *curve.outputPoints;
    // Two segments of width 1 give 20 samples each. The last knot (2, 2) is not among them, since
    // the final sample lies at t = 0.95.
    ASSERT_EQ(points.size(), 40u);
    EXPECT_EQ(points[0], (point{0, 0}));
    EXPECT_EQ(points[20], (point{1, 1}));  // the second segment's start sample
    for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_NEAR(points[i].x, points[i].y, 1e-12);  // collinear knots keep the curve on their line
        EXPECT_EQ((*curve.outputXArray)[i], points[i].x);
        EXPECT_EQ((*curve.outputYArray)[i], points[i].y);
    }
}

TEST(HMBezierCurveD, OnlyTheYListClampsBelowZero) {
    // The natural spline through (0, 0), (1, 0), (2, 10) is 2.5·x³ − 2.5·x on the first segment: it dips to
    // about −0.96 between the first two knots.
    const HMBezierCurveD curve({0, 1, 2}, {0, 0, 10});
    const std::vector<point>& points = *curve.outputPoints;
    const std::vector<double>& ys = *curve.outputYArray;
    ASSERT_EQ(points.size(), ys.size());
    // The minimum lies at x = 1/√3 ≈ 0.577, where 2.5·(0.192 − 0.577) ≈ −0.96. Finding it in
    // outputPoints shows that the point list keeps the undershoot.
    const auto lowest =
        std::min_element(points.begin(), points.end(), [](const point& a, const point& b) { return a.y < b.y; });
    EXPECT_NEAR(lowest->y, -0.96, 0.01);
    std::size_t clamped = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (points[i].y < 0) {
            EXPECT_EQ(ys[i], 0.0);
            ++clamped;
        } else {
            EXPECT_EQ(ys[i], points[i].y);
        }
    }
    // Guards against a loop that passes without meeting a negative sample; the dip covers t = 0.05
    // to 0.95 of the first segment, about 19 samples.
    EXPECT_GT(clamped, 10u);
}

TEST(HMBezierCurveD, NaNYStaysNaN) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const HMBezierCurveD curve({0, 1, 2}, {0, nan, 2});
    ASSERT_FALSE(curve.outputYArray->empty());
    // A clamp written as std::max(0.0, y) would turn NaN into 0, because the comparison with NaN
    // is false. The missing value has to stay visible.
    EXPECT_TRUE(std::isnan(curve.outputYArray->at(1)));
}

TEST(HMBezierCurveD, RepeatedKnotXGivesOneSampleForThatSegment) {
    // The segment between the two knots at x = 1 has width 0 and contributes its start sample
    // alone, between two segments of 20.
    EXPECT_EQ(HMBezierCurveD({0, 1, 1, 2}, {0, 1, 2, 3}).outputPoints->size(), 20u + 1u + 20u);
    // Two segments, both of zero width, give one sample each.
    EXPECT_EQ(HMBezierCurveD({5, 5, 5}, {0, 1, 2}).outputPoints->size(), 2u);
}

TEST(HMBezierCurveD, ListsOfDifferentLengthsPairUpToTheShorter) {
    // The fourth x has no partner and is dropped, leaving three knots and two segments; four knots
    // would have given about 60 samples.
    const HMBezierCurveD curve({0, 1, 2, 3}, {0, 1, 2});
    EXPECT_EQ(curve.outputPoints->size(), 40u);
}

TEST(HMBezierCurveD, SpanOf100GivesAbout2000Points) {
    const HMBezierCurveD curve({0, 25, 50, 75, 100}, {100, 70, 45, 20, 0});
    // Four segments of width 25 give about 500 samples each. The margin of 4 allows each segment
    // one sample more or less, depending on whether rounding lets it reach t = 1.
    EXPECT_NEAR(static_cast<double>(curve.outputPoints->size()), 2000, 4);
    EXPECT_EQ(curve.outputPoints->front(), (point{0, 100}));
    // The last sample is at most about one step short of the end, and a step is 1/20 = 0.05 in x.
    EXPECT_NEAR(curve.outputPoints->back().x, 100, 0.06);
}

}  // namespace
