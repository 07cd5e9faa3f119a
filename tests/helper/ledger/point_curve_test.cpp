/*
 * Checks how control points on an integer grid are quantized, validated and turned into a curve. A
 * grid maps values from 0 to 1 onto levels and back, with separate level counts for input and
 * output. Building a curve tests the number of points, then their place in the grid, then their
 * order, and throws an error holding the kind, a count or index, and a full message. A built curve
 * keeps its grid, which takes part in equality, normalization and mirroring.
 */
#include "helper/ledger/point_curve.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace ledger;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr PointCurveGrid kGrid = PointCurveGrid::adobeToneCurvePV2012();

using Points = std::vector<ControlPoint>;
using Kind = PointCurve::BuildError::Kind;

// Turns the constructor's exception into a value, so kind, index and text can be compared. An
// empty result means the points were accepted. Exceptions of other types pass through and fail the
// test.
std::optional<PointCurve::BuildError> buildError(const Points& points, PointCurveGrid grid = kGrid) {
    try {
        PointCurve curve(points, grid);
        return std::nullopt;
    } catch (const PointCurve::BuildError& error) {
        return error;
    }
}

TEST(PointCurveGrid, LevelsAreRaisedToTwo) {
    // The highest level is the count minus one, and normalizing divides by it. With at least two
    // levels that divisor is at least 1, so even counts of 1, 0 or -7 cannot lead to a division by
    // zero.
    const PointCurveGrid tiny(1, 0);
    EXPECT_EQ(tiny.inputLevels(), 2);
    EXPECT_EQ(tiny.outputLevels(), 2);
    EXPECT_EQ(tiny.maxInput(), 1);
    EXPECT_EQ(tiny.maxOutput(), 1);
    EXPECT_EQ(PointCurveGrid(-7, 3), PointCurveGrid(2, 3));
    EXPECT_NE(PointCurveGrid(256, 256), PointCurveGrid(256, 1024));
    EXPECT_EQ(PointCurveGrid::unquantized().maxInput(), 65535);
    EXPECT_DOUBLE_EQ(kGrid.outputResolution(), 1.0 / 255);
}

TEST(PointCurveGrid, QuantizingRoundsHalvesAwayFromZeroAndClamps) {
    // The value is scaled by 255, rounded and held within 0 to 255: 1.2 scales to 306 and ends at
    // 255, -0.1 scales to -25.5 and ends at 0. Infinities go to the nearest end in the same way.
    const struct {
        double x;
        int level;
    } cases[] = {
        {0.5, 128},  // 127.5 rounds up, away from zero
        {-0.1, 0},  {1.2, 255}, {1.0, 255}, {0.0, 0}, {-0.0, 0}, {kInfinity, 255}, {-kInfinity, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kGrid.quantizeInput(c.x), c.level) << c.x;
        EXPECT_EQ(kGrid.quantizeOutput(c.x), c.level) << c.x;
    }
    // 1.5 and 2.5 levels both go up: halves away from zero, not to the even neighbour.
    const PointCurveGrid five(5, 5);
    EXPECT_EQ(five.quantizeInput(0.375), 2);
    // Only this value tells the two rounding rules apart: 0.625 * 4 = 2.5 would become 2 under
    // rounding to even, while 1.5 becomes 2 under both.
    EXPECT_EQ(five.quantizeInput(0.625), 3);
    EXPECT_EQ(five.quantizeOutput(0.625), 3);
    // Different counts show that each axis uses its own: 0.5 * 1023 = 511.5 gives 512, and 0.5 * 3
    // = 1.5 gives 2.
    const PointCurveGrid wide(1024, 4);
    EXPECT_EQ(wide.quantizeInput(0.5), 512);
    EXPECT_EQ(wide.quantizeOutput(0.5), 2);
}

// NaN is neither below nor above a limit, so clamping has no end to choose, and an exception takes
// the place of a level.
TEST(PointCurveGrid, QuantizingNaNIsRefused) {
    EXPECT_THROW(kGrid.quantizeInput(kNaN), std::invalid_argument);
    EXPECT_THROW(kGrid.quantizeOutput(kNaN), std::invalid_argument);
}

TEST(PointCurveGrid, NormalizedLevels) {
    EXPECT_EQ(kGrid.normalizedInput(255), 1.0);
    EXPECT_EQ(kGrid.normalizedInput(51), 0.2);
    EXPECT_EQ(kGrid.normalizedOutput(0), 0.0);
    EXPECT_EQ(kGrid.normalizedInput(510), 2.0) << "not clamped";
}

// Points with equal inputs are equivalent in the order yet not equal, so <= and >= both hold while
// == does not. Code that sorts or searches by this order cannot tell a from b.
TEST(ControlPoint, OrderLooksAtTheInputOnly) {
    const ControlPoint a{5, 1}, b{5, 9}, c{6, 0};
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(a > b);
    EXPECT_TRUE(a <= b);
    EXPECT_TRUE(a >= b);
    EXPECT_NE(a, b);
    EXPECT_TRUE(b < c);
    EXPECT_EQ(a, (ControlPoint{5, 1}));
}

TEST(PointCurveBuild, RefusesBadPointsNamingTheFirstFault) {
    // The member countOrIndex is the number of points for tooFewPoints and the index of the
    // offending point for the other kinds. The lone point (300, 10) is also outside the grid, but
    // the count is tested first.
    const struct {
        Points points;
        Kind kind;
        std::size_t countOrIndex;
        std::string description;
    } cases[] = {
        {{}, Kind::tooFewPoints, 0, "a point curve needs at least 2 control points, got 0"},
        {{{0, 0}}, Kind::tooFewPoints, 1, "a point curve needs at least 2 control points, got 1"},
        {{{300, 10}}, Kind::tooFewPoints, 1, "a point curve needs at least 2 control points, got 1"},
        {{{0, 0}, {128, 100}, {128, 120}},
         Kind::inputsNotStrictlyIncreasing,
         2,
         "control point inputs must strictly increase: point 2 has input 128, which does not exceed 128. Two "
         "points at one input have no single output."},
        // Decreasing input order is refused, never sorted.
        {{{255, 255}, {0, 0}},
         Kind::inputsNotStrictlyIncreasing,
         1,
         "control point inputs must strictly increase: point 1 has input 0, which does not exceed 255. Two points "
         "at one input have no single output."},
        {{{0, 0}, {300, 10}}, Kind::outOfGrid, 1, "control point 1 (300, 10) is outside the grid 0...255 by 0...255"},
        // Outside the grid is found before the order: (-1, 5) is also out of order.
        {{{0, 0}, {-1, 5}}, Kind::outOfGrid, 1, "control point 1 (-1, 5) is outside the grid 0...255 by 0...255"},
        {{{0, -1}, {255, 255}}, Kind::outOfGrid, 0, "control point 0 (0, -1) is outside the grid 0...255 by 0...255"},
        {{{0, 0}, {255, 256}}, Kind::outOfGrid, 1, "control point 1 (255, 256) is outside the grid 0...255 by 0...255"},
    };
    for (const auto& c : cases) {
        const auto error = buildError(c.points);
        ASSERT_TRUE(error.has_value()) << c.description;
        EXPECT_EQ(error->kind(), c.kind) << c.description;
        EXPECT_EQ(error->countOrIndex(), c.countOrIndex) << c.description;
        EXPECT_EQ(std::string(error->what()), c.description);
    }
    // The limits in the message come from the grid in use: 16 input levels end at 15, so 16 is
    // refused, while output 3 is the last of 4 levels and is accepted.
    const auto otherGrid = buildError({{0, 0}, {16, 3}}, PointCurveGrid(16, 4));
    ASSERT_TRUE(otherGrid.has_value());
    EXPECT_EQ(std::string(otherGrid->what()), "control point 1 (16, 3) is outside the grid 0...15 by 0...3");
}

TEST(PointCurveBuild, IdentityAndInversion) {
    const PointCurve identity = PointCurve::identity();
    EXPECT_EQ(identity.points(), (Points{{0, 0}, {255, 255}}));
    EXPECT_EQ(identity.grid(), kGrid);
    EXPECT_EQ(PointCurve::inversion().points(), (Points{{0, 255}, {255, 0}}));
    // The end points follow the highest level of each axis, not a fixed 255.
    EXPECT_EQ(PointCurve::identity(PointCurveGrid(16, 4)).points(), (Points{{0, 0}, {15, 3}}));
    EXPECT_EQ(identity, PointCurve({{0, 0}, {255, 255}}, kGrid));
    EXPECT_NE(identity, PointCurve({{0, 0}, {255, 255}}, PointCurveGrid(256, 1024))) << "the grid is part of a curve";
}

TEST(PointCurveProperties, NormalizedPointsAndShape) {
    const PointCurve curve({{0, 10}, {51, 0}, {255, 255}}, kGrid);
    const std::vector<NormalizedPoint> normalized = curve.normalizedPoints();
    ASSERT_EQ(normalized.size(), 3u);
    EXPECT_EQ(normalized[1], (NormalizedPoint{0.2, 0.0}));
    EXPECT_EQ(normalized[2], (NormalizedPoint{1.0, 1.0}));
    EXPECT_FALSE(curve.isNonDecreasing());
    EXPECT_TRUE(PointCurve({{0, 10}, {51, 10}, {255, 255}}, kGrid).isNonDecreasing()) << "equal outputs are fine";
    // Only the inputs count here: the curve starts at (0, 10), which is no corner, and still
    // passes because its points span input 0 to 255. The two curves below fail because they start
    // at 1 or end at 254.
    EXPECT_TRUE(curve.touchesBothCorners());
    EXPECT_TRUE(PointCurve::inversion().touchesBothCorners());
    EXPECT_FALSE(PointCurve({{1, 0}, {255, 255}}, kGrid).touchesBothCorners());
    EXPECT_FALSE(PointCurve({{0, 0}, {254, 255}}, kGrid).touchesBothCorners());
}

TEST(PointCurveProperties, MirroredInInput) {
    const PointCurve curve({{0, 10}, {100, 50}, {255, 200}}, kGrid);
    // Each input x becomes the highest input minus x, so 100 becomes 155 and the outputs stay with
    // their points. The list must also be reversed, or the inputs would decrease and the
    // constructor would refuse them. On the 32-level grid below, 20 becomes 31 - 20 = 11.
    const PointCurve mirrored = curve.mirroredInInput();
    EXPECT_EQ(mirrored.points(), (Points{{0, 200}, {155, 50}, {255, 10}}));
    EXPECT_EQ(mirrored.grid(), kGrid);
    // Mirroring twice gives the same curve back, since 255 - (255 - x) = x and the order is
    // reversed twice.
    EXPECT_EQ(mirrored.mirroredInInput(), curve);
    // A curve that does not reach the corners stays inside the grid when mirrored.
    EXPECT_EQ(PointCurve({{3, 1}, {20, 2}}, PointCurveGrid(32, 4)).mirroredInInput().points(),
              (Points{{11, 2}, {28, 1}}));
}

}  // namespace
