/*
 * Pins down how a monotone curve is built from x and y points, evaluated, inverted and resampled.
 * The earlier tests use small point sets whose tangents can be worked out by hand; the later ones
 * draw random curves from fixed seeds and check general properties: knots are met, segments stay
 * between their ends, and value and inverse undo each other. Points go to the constructor, which
 * throws a BuildError for bad input, so a curve that exists has passed its checks.
 */
#include "helper/ledger/monotone_curve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace ledger;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

using Values = std::vector<double>;
using Kind = MonotoneCurve::BuildError::Kind;
using Direction = MonotoneCurve::Direction;

// Turns the constructor's exception into a value the table test can compare; nothing means the
// curve was built. Other exception types pass through and fail the test.
std::optional<MonotoneCurve::BuildError> buildError(const Values& x, const Values& y) {
    try {
        MonotoneCurve curve(x, y);
        return std::nullopt;
    } catch (const MonotoneCurve::BuildError& error) {
        return error;
    }
}

TEST(MonotoneCurveBuild, RefusesBadPointsWithTheFirstFailingCheck) {
    // countOrIndex holds a point count for tooFewPoints and the index of the offending point for
    // the other kinds. Lists of unequal length count as tooFewPoints with the shorter length: 3 x
    // values and 2 y values report 2.
    const struct {
        Values x;
        Values y;
        Kind kind;
        std::size_t countOrIndex;
        std::string description;
    } cases[] = {
        {{}, {}, Kind::tooFewPoints, 0, "a monotone curve needs at least 2 points, got 0"},
        {{0}, {0}, Kind::tooFewPoints, 1, "a monotone curve needs at least 2 points, got 1"},
        {{0, 1}, {0}, Kind::tooFewPoints, 1, "a monotone curve needs at least 2 points, got 1"},
        {{0, 1, 2}, {0, 1}, Kind::tooFewPoints, 2, "a monotone curve needs at least 2 points, got 2"},
        {{kNaN}, {0}, Kind::tooFewPoints, 1, "a monotone curve needs at least 2 points, got 1"},
        {{0, kNaN}, {0, 1}, Kind::nonFinite, 1, "sample 1 is not finite"},
        {{0, 1}, {kInfinity, 1}, Kind::nonFinite, 0, "sample 0 is not finite"},
        {{0, 1, 2}, {0, 1, -kInfinity}, Kind::nonFinite, 2, "sample 2 is not finite"},
        // Finiteness is checked over every point before the order of any.
        {{1, 0, 2}, {0, 1, kNaN}, Kind::nonFinite, 2, "sample 2 is not finite"},
        {{0, 0.5, 0.5},
         {0, 1, 2},
         Kind::xNotStrictlyIncreasing,
         2,
         "x values must strictly increase: x[2] = 0.5 is not greater than 0.5"},
        {{1, 0},
         {0, 1},
         Kind::xNotStrictlyIncreasing,
         1,
         "x values must strictly increase: x[1] = 0.0 is not greater than 1.0"},
        {{0, 1, 2, 3},
         {0, 0, 1, 0.5},
         Kind::yNotMonotone,
         3,
         "y values must be monotone (non-strict); the run reverses at index 3"},
        {{0, 1, 2},
         {1, 0, 0.5},
         Kind::yNotMonotone,
         2,
         "y values must be monotone (non-strict); the run reverses at index 2"},
    };
    for (const auto& c : cases) {
        const auto error = buildError(c.x, c.y);
        ASSERT_TRUE(error.has_value()) << c.description;
        EXPECT_EQ(error->kind(), c.kind) << c.description;
        EXPECT_EQ(error->countOrIndex(), c.countOrIndex) << c.description;
        EXPECT_EQ(std::string(error->what()), c.description);
    }
}

TEST(MonotoneCurveBuild, DirectionIsDecidedByTheFirstUnequalPair) {
    // The first pair, 0 and 0, is equal and says nothing; the step from 0 to 1 decides.
    const MonotoneCurve increasing({0, 1, 2, 3}, {0, 0, 1, 1});
    EXPECT_EQ(increasing.direction(), Direction::increasing);
    const MonotoneCurve decreasing({0, 1, 2, 3}, {1, 0.5, 0.5, 0});
    EXPECT_EQ(decreasing.direction(), Direction::decreasing);
    EXPECT_EQ(decreasing.yMin(), 0);
    EXPECT_EQ(decreasing.yMax(), 1);
    EXPECT_EQ(increasing.yMin(), 0);
    EXPECT_EQ(increasing.yMax(), 1);
    EXPECT_EQ(decreasing.xMin(), 0);
    EXPECT_EQ(decreasing.xMax(), 3);
}

TEST(MonotoneCurveBuild, FlatCurveIsConstantWithoutInverse) {
    const MonotoneCurve flat({0, 1, 2}, {2, 2, 2});
    EXPECT_EQ(flat.direction(), Direction::flat);
    EXPECT_EQ(flat.m(), (Values{0, 0, 0}));
    for (double t : {-1.0, 0.0, 0.3, 1.5, 2.0, 9.0}) EXPECT_EQ(flat.value(t), 2) << t;
    // Even 2, the value the curve has everywhere, has no single x to give back.
    for (double v : {2.0, 0.0, 5.0}) EXPECT_FALSE(flat.inverse(v).has_value()) << v;
}

TEST(MonotoneCurveTangents, LimiterScalesOnlySumsAboveNine) {
    // Secants 0, 1, 5: the middle segment sees alpha 0 and beta 3, a sum of exactly 9, left alone.
    const MonotoneCurve exactlyNine({0, 1, 2, 3}, {0, 0, 1, 6});
    // m holds the tangents at the knots. Knot 2 averages secants 1 and 5 to 3; knot 1 gets 0
    // because the segment on its left is flat.
    EXPECT_EQ(exactlyNine.m(), (Values{0, 0, 3, 5}));
    // Secants 0, 1, 7: beta 4 gives 16 > 9, so the tangent is scaled by 3/4 to 3.
    const MonotoneCurve steep({0, 1, 2, 3}, {0, 0, 1, 8});
    // The mean of secants 1 and 7 is 4, and 4 times 3/sqrt(16) is 3.
    EXPECT_EQ(steep.m(), (Values{0, 0, 3, 7}));
    // Arithmetic, not harmonic, mean at an interior knot: secants 1 and 2 give 1.5.
    const MonotoneCurve mean({0, 1, 2}, {0, 1, 3});
    // The end knots take the secant of their only segment, here 1 and 2.
    EXPECT_EQ(mean.m(), (Values{1, 1.5, 2}));
}

TEST(MonotoneCurveTangents, StepShapedDataDoesNotOvershoot) {
    const MonotoneCurve step({0, 1, 2, 3}, {0, 0, 1, 1});
    // Plain averaging would give 0.5 at both inner knots, but each touches a flat segment and gets
    // 0. That keeps the curve between 0 and 1, which the loop checks without tolerance.
    EXPECT_EQ(step.m(), (Values{0, 0, 0, 0}));
    for (int i = 0; i <= 300; ++i) {
        const double v = step.value(i / 100.0);
        EXPECT_GE(v, 0) << i;
        EXPECT_LE(v, 1) << i;
    }
}

TEST(MonotoneCurveEvaluation, TwoPointsAreAStraightLine) {
    const MonotoneCurve line({0, 1}, {0, 1});
    EXPECT_EQ(line.m(), (Values{1, 1}));
    EXPECT_DOUBLE_EQ(line.value(0.25), 0.25);
    EXPECT_EQ(line.value(-3), 0) << "constant before the first knot";
    EXPECT_EQ(line.value(7), 1) << "constant after the last knot";
    EXPECT_TRUE(std::isnan(line.value(kNaN)));
    ASSERT_TRUE(line.inverse(0.75).has_value());
    EXPECT_NEAR(*line.inverse(0.75), 0.75, 1e-15);
    EXPECT_EQ(line.inverse(-1), 0.0) << "clamped to the first x";
    EXPECT_EQ(line.inverse(3), 1.0) << "clamped to the last x";
    EXPECT_FALSE(line.inverse(kNaN).has_value());
}

TEST(MonotoneCurveEvaluation, DecreasingInverseClampsTheOtherWay) {
    const MonotoneCurve falling({0, 1, 2}, {1, 0.4, 0});
    // On a falling curve the high values lie at the first x, so 2, above the maximum of 1, clamps
    // to x = 0, and -1 clamps to x = 2.
    EXPECT_EQ(falling.inverse(2), 0.0);
    EXPECT_EQ(falling.inverse(-1), 2.0);
    EXPECT_EQ(falling.inverse(0.4), 1.0) << "an exact knot value gives the knot";
    for (double v : {0.9, 0.5, 0.1}) {
        const auto x = falling.inverse(v);
        ASSERT_TRUE(x.has_value()) << v;
        EXPECT_NEAR(falling.value(*x), v, 1e-14) << v;
    }
    // A flat run inside a decreasing curve answers with its first x.
    const MonotoneCurve plateau({0, 1, 2, 3}, {1, 0.5, 0.5, 0});
    EXPECT_EQ(plateau.inverse(0.5), 1.0);
}

TEST(MonotoneCurveEvaluation, ResampledAndQuantized) {
    const MonotoneCurve line({2, 4}, {0, 1});
    EXPECT_TRUE(line.resampled(0).empty());
    EXPECT_TRUE(line.resampled(-3).empty());
    EXPECT_EQ(line.resampled(1), (Values{0}));
    // Samples include both ends: three of them on the range 2 to 4 fall at x = 2, 3 and 4.
    const Values three = line.resampled(3);
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(three[0], 0);
    EXPECT_DOUBLE_EQ(three[1], 0.5);
    EXPECT_EQ(three[2], 1);

    const MonotoneCurve unit({0, 1}, {0, 1});
    const std::vector<std::uint16_t> levels = unit.quantized16Bit();
    ASSERT_EQ(levels.size(), 1024u);
    EXPECT_EQ(levels.front(), 0);
    EXPECT_EQ(levels.back(), 65535);
    EXPECT_TRUE(std::is_sorted(levels.begin(), levels.end()));
    // 0.5 is 32767.5 levels, which rounds away from zero.
    EXPECT_EQ(unit.quantized16Bit(3), (std::vector<std::uint16_t>{0, 32768, 65535}));
    // Values below 0 and above 1 are held at the ends of the 16-bit range.
    const MonotoneCurve wide({0, 1}, {-1, 2});
    // Four samples at 0, 1/3, 2/3 and 1 evaluate to about -1, 0, 1 and 2, so the outer two are the
    // ones that need holding.
    EXPECT_EQ(wide.quantized16Bit(4), (std::vector<std::uint16_t>{0, 0, 65535, 65535}));
}

// Seeded random data on the unit square, as the solver meets it: strictly increasing x with uneven gaps from 0
// to 1, y rising (or falling) from 0 to 1 in uneven steps, some of them flat when allowed.
struct RandomPoints {
    Values x;
    Values y;
};

RandomPoints randomMonotonePoints(std::mt19937_64& random, bool allowFlatRuns, bool falling, double smallestRise) {
    std::uniform_int_distribution<int> countDistribution(2, 24);
    std::uniform_real_distribution<double> gap(0.05, 1.0);
    std::uniform_real_distribution<double> rise(smallestRise, 1.0);
    std::bernoulli_distribution flat(0.2);
    const int n = countDistribution(random);
    RandomPoints points;
    double x = 0, y = 0;
    for (int i = 0; i < n; ++i) {
        points.x.push_back(x);
        points.y.push_back(y);
        x += gap(random);
        // The step added here leads to knot i + 1. Requiring i + 2 < n keeps the step into the
        // last knot from being flat, so yEnd is above 0 and the division below is valid, even with
        // two points.
        y += allowFlatRuns && i + 2 < n && flat(random) ? 0.0 : rise(random);
    }
    // Copied before the loop, which divides the last elements as well. Dividing those by
    // themselves gives exactly 1, so the ends land exactly on 0 and 1.
    const double xEnd = points.x.back(), yEnd = points.y.back();
    for (int i = 0; i < n; ++i) {
        points.x[i] /= xEnd;
        points.y[i] = falling ? 1 - points.y[i] / yEnd : points.y[i] / yEnd;
    }
    return points;
}

TEST(MonotoneCurveProperties, PassesThroughEveryKnotAndNeverOvershoots) {
    std::mt19937_64 random(20240607);
    for (int trial = 0; trial < 300; ++trial) {
        // Odd trials fall, even ones rise, and flat runs are allowed in both.
        const RandomPoints points = randomMonotonePoints(random, true, trial % 2 == 1, 0.001);
        const MonotoneCurve curve(points.x, points.y);
        for (std::size_t i = 0; i < points.x.size(); ++i)
            ASSERT_EQ(curve.value(points.x[i]), points.y[i]) << "trial " << trial << " knot " << i;
        for (std::size_t k = 0; k + 1 < points.x.size(); ++k) {
            const double low = std::min(points.y[k], points.y[k + 1]);
            const double high = std::max(points.y[k], points.y[k + 1]);
            // The y values lie between 0 and 1, so the slack works out to 1e-12, enough for
            // rounding but not for a real overshoot.
            const double slack = 1e-12 * std::max(1.0, high - low);
            // Takes 31 inner points per segment; the ends are knots and were checked above.
            for (int j = 1; j < 32; ++j) {
                const double t = points.x[k] + (points.x[k + 1] - points.x[k]) * j / 32;
                const double v = curve.value(t);
                ASSERT_GE(v, low - slack) << "trial " << trial << " segment " << k << " t " << t;
                ASSERT_LE(v, high + slack) << "trial " << trial << " segment " << k << " t " << t;
            }
        }
    }
}

// Inverting is only as exact as the curve is steep: where the slope is s, a rounding of the value by one
// part in 1e16 moves the answer by 1e-16 / s. These curves keep every secant within 1/20 of the mean slope;
// on shallower ones the exact way back is the value (checked separately).
TEST(MonotoneCurveProperties, InverseUndoesValueOnIncreasingCurves) {
    std::mt19937_64 random(77);
    for (int trial = 0; trial < 300; ++trial) {
        // No flat runs, because a flat run maps many x to one value and inverse could not return
        // the original x.
        const RandomPoints points = randomMonotonePoints(random, false, false, 0.05);
        const MonotoneCurve curve(points.x, points.y);
        ASSERT_EQ(curve.direction(), Direction::increasing);
        std::uniform_real_distribution<double> within(curve.xMin(), curve.xMax());
        for (int j = 0; j < 40; ++j) {
            const double x = within(random);
            const auto back = curve.inverse(curve.value(x));
            ASSERT_TRUE(back.has_value()) << "trial " << trial;
            ASSERT_NEAR(*back, x, 1e-12) << "trial " << trial << " x " << x;
        }
    }
}

TEST(MonotoneCurveProperties, ValueOfInverseGivesTheTargetBack) {
    std::mt19937_64 random(78);
    for (int trial = 0; trial < 300; ++trial) {
        // Every third trial allows flat runs. That works here because the comparison is made on
        // values: whichever x of a run comes back, its value is the target.
        const RandomPoints points = randomMonotonePoints(random, trial % 3 == 0, trial % 2 == 1, 0.001);
        const MonotoneCurve curve(points.x, points.y);
        std::uniform_real_distribution<double> within(curve.yMin(), curve.yMax());
        for (int j = 0; j < 40; ++j) {
            const double v = within(random);
            const auto x = curve.inverse(v);
            ASSERT_TRUE(x.has_value()) << "trial " << trial;
            // An x outside the range would still evaluate to an end value, so the range is checked
            // by itself.
            ASSERT_GE(*x, curve.xMin());
            ASSERT_LE(*x, curve.xMax());
            ASSERT_NEAR(curve.value(*x), v, 1e-14) << "trial " << trial << " v " << v;
        }
    }
}

}  // namespace
