/*
 * Checks perspective maps, fiducial quads and polygon helpers against hand-worked values and
 * against OpenCV. The map tests build a map from a unit square or a source quad, then send points
 * forward, back through the inverse, and into a residual. The quad tests cover corner order and
 * the step from a block's outer corners to its corner cell centres, which goes through such a map.
 * Much of the input is deliberately unusable, since the rule throughout is an empty result, false
 * or infinity instead of a NaN that travels on.
 */
#include "shared/target/scan/perspective_geometry.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <limits>
#include <random>

using namespace scan;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// EXPECT_NEAR fails when either side is NaN, so a point that mapped to NaN can't pass here. A
// failure is reported at these lines, not at the caller's, and the test carries on after it.
void expectPoint(ScanPoint actual, ScanPoint expected, double tolerance = 1e-12) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
}

}  // namespace

TEST(PerspectiveMap, UnitSquareOntoAxisSquareTakesTheParallelogramBranch) {
    const auto m = VLMPerspectiveMap::fromUnitSquareTo({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    ASSERT_TRUE(m);
    // The fields run a to h in x' = (ax + by + c) / (gx + hy + 1). A parallelogram needs no
    // perspective, so g and h must be exactly 0, which is why this compares without a tolerance.
    EXPECT_EQ(*m, (VLMPerspectiveMap{10, 0, 0, 0, 10, 0, 0, 0}));
    expectPoint(m->map({1, 1}), {10, 10});
    expectPoint(m->map({0.5, 0.5}), {5, 5});
    // The rectangle starts at (1, 1) and extends by -1 both ways, so it covers the unit square.
    // Corner 0 must still be the minimum corner, (0, 0), and corner 2 the maximum, (1, 1), which
    // maps to (10, 10).
    const auto corners = m->mapCorners(ScanRect(1, 1, -1, -1));  // negative size counts from the other corner
    expectPoint(corners[0], {0, 0});
    expectPoint(corners[2], {10, 10});
}

TEST(PerspectiveMap, DegenerateInputGivesNoMap) {
    struct Case {
        const char* name;
        std::vector<ScanPoint> points;
    };
    // The last two entries satisfy p0 - p1 + p2 - p3 = 0, as a true parallelogram does: for the
    // flat one, 0 - 100 + 200 - 100. They enclose no area, so that sum alone must not be enough to
    // accept a quad.
    const Case cases[] = {
        {"collinear last three", {{0, 1}, {1, 0}, {2, 0}, {3, 0}}},
        {"all on one line", {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {"three points", {{0, 0}, {1, 0}, {1, 1}}},
        {"five points", {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}},
        {"NaN", {{0, 0}, {1, kNaN}, {1, 1}, {0, 1}}},
        {"infinity", {{0, 0}, {kInf, 0}, {1, 1}, {0, 1}}},
        {"one point four times", {{2, 2}, {2, 2}, {2, 2}, {2, 2}}},
        {"flat parallelogram", {{0, 0}, {100, 100}, {200, 200}, {100, 100}}},
    };
    // Each list is tried as the destination of both factories and as the source of the second,
    // because bad points must be refused on either side.
    for (const auto& c : cases) {
        EXPECT_FALSE(VLMPerspectiveMap::fromUnitSquareTo(c.points)) << c.name;
        EXPECT_FALSE(VLMPerspectiveMap::fromSourceQuad({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, c.points)) << c.name;
        EXPECT_FALSE(VLMPerspectiveMap::fromSourceQuad(c.points, {{0, 0}, {1, 0}, {1, 1}, {0, 1}})) << c.name;
    }
    // Corners near the largest double: the unit-square formulas overflow, and a map of infinite coefficients is
    // no map.
    EXPECT_FALSE(VLMPerspectiveMap::fromUnitSquareTo({{0, 0}, {1e308, 0}, {1e308, 1e308}, {-1e308, 1e308}}));
    // A singular 8 × 8 system: the source corners all coincide.
    EXPECT_FALSE(VLMPerspectiveMap::fromSourceQuad({{1, 1}, {1, 1}, {1, 1}, {1, 1}}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
}

TEST(PerspectiveMap, ThePivotThresholdDecidesWhenTinyQuadsAreSingular) {
    // A square 3e-11 wide: every pivot of its system is 3e-11 or 1.
    const double s = 3e-11;
    // Both lists name their corners in the same order, so the solution is a plain scaling by 1/s
    // and the middle of the tiny square lands on (0.5, 0.5).
    const std::vector<ScanPoint> tiny{{0, s}, {s, s}, {s, 0}, {0, 0}};
    const std::vector<ScanPoint> unit{{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    const auto solved = VLMPerspectiveMap::fromSourceQuad(tiny, unit);
    ASSERT_TRUE(solved);
    expectPoint(solved->map({s / 2, s / 2}), {0.5, 0.5}, 1e-9);
    // The optional third argument is the smallest pivot accepted. The pivot of 3e-11 passes a
    // limit of 1e-11 and fails one of 1e-10; the call above shows that the default limit lets it
    // through too.
    EXPECT_TRUE(VLMPerspectiveMap::fromSourceQuad(tiny, unit, 1e-11));
    EXPECT_FALSE(VLMPerspectiveMap::fromSourceQuad(tiny, unit, 1e-10));
    // An ordinary quad is unaffected by the stricter threshold.
    EXPECT_EQ(VLMPerspectiveMap::fromSourceQuad({{0, 100}, {100, 100}, {100, 0}, {0, 0}}, unit, 1e-10),
              VLMPerspectiveMap::fromSourceQuad({{0, 100}, {100, 100}, {100, 0}, {0, 0}}, unit));
}

TEST(PerspectiveMap, NearZeroDenominatorMapsToNaNAndResidualIgnoresIt) {
    const VLMPerspectiveMap m{1, 0, 0, 0, 1, 0, 1, 0};  // w = x + 1
    const ScanPoint p = m.map({-1, 5});
    EXPECT_TRUE(std::isnan(p.x));
    EXPECT_TRUE(std::isnan(p.y));
    // Here w is about 1e-13, not zero. It still counts as zero, because dividing by it would give
    // a huge coordinate made mostly of rounding error.
    EXPECT_TRUE(std::isnan(m.map({-1 + 1e-13, 0}).x));
    // Source point 0 maps to NaN; the others map exactly, so the residual is the one finite distance.
    EXPECT_DOUBLE_EQ(m.residual({{-1, 0}, {0, 0}, {1, 0}, {0, 1}}, {{0, 0}, {0, 0}, {0.5, 3}, {0, 1}}), 3);
    // Fewer than four points, or lists of different length, give infinity, which fails an upper
    // bound such as the one in the OpenCV test below.
    EXPECT_EQ(m.residual({{0, 0}, {1, 0}, {1, 1}}, {{0, 0}, {1, 0}, {1, 1}}), kInf);
    EXPECT_EQ(m.residual({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}), kInf);
}

TEST(PerspectiveMap, InverseNeedsNonZeroDeterminantAndMinor) {
    // The determinant is 1, so the matrix itself can be inverted, but ae - bd is 0. That minor
    // becomes the last element of the inverse, which then can't be scaled to the 1 this form
    // requires.
    const VLMPerspectiveMap noInverse{0, 0, 1, 1, 0, 0, 0, 1};
    EXPECT_FALSE(noInverse.inverse());
    // The determinant is about 1e-311, tiny but not zero, while the inverse's x offset would be
    // -1e300 / 1e-300 = -1e600, beyond any double.
    EXPECT_FALSE((VLMPerspectiveMap{1e-300, 0, 1e300, 0, 1e-11, 0, 0, 0}.inverse())) << "an inverse that overflows";
    const VLMPerspectiveMap m{2, 0.3, 5, -0.2, 1.5, 7, 0.001, 0.002};
    const auto inverse = m.inverse();
    ASSERT_TRUE(inverse);
    expectPoint(inverse->map(m.map({13, -4})), {13, -4}, 1e-9);
}

// OpenCV computes the same homographies independently. Its solver takes float points, so the random corners are
// drawn as floats: both sides then solve for exactly the same points in double precision.
TEST(PerspectiveMap, AgreesWithOpenCVOnRandomConvexQuads) {
    // The fixed seed repeats the same quads on every run with one standard library; another
    // library's distributions may draw different ones.
    std::mt19937_64 random(20240613);
    std::uniform_real_distribution<double> jitter(-0.3, 0.3), size(50, 3000), offset(-500, 500);
    int compared = 0;
    while (compared < 1000) {
        const double s = size(random), ox = offset(random), oy = offset(random);
        const double raw[4][2] = {{ox + s * jitter(random), oy + s * jitter(random)},
                                  {ox + s * (1 + jitter(random)), oy + s * jitter(random)},
                                  {ox + s * (1 + jitter(random)), oy + s * (1 + jitter(random))},
                                  {ox + s * jitter(random), oy + s * (1 + jitter(random))}};
        cv::Point2f corners[4];
        std::vector<ScanPoint> quad;
        for (int i = 0; i < 4; ++i) {
            corners[i] = {static_cast<float>(raw[i][0]), static_cast<float>(raw[i][1])};
            quad.push_back({corners[i].x, corners[i].y});
        }
        // Jitter of 0.3 can dent a quad. With corners at (0.7, -0.3) and (-0.3, 0.7) in units of
        // s, their diagonal is x + y = 0.4, and a first corner at (0.3, 0.3) lies beyond it. Such
        // draws are skipped and don't count towards the 1000.
        if (!cv::isContourConvex(std::vector<cv::Point2f>(corners, corners + 4))) continue;
        ++compared;
        const cv::Point2f unit[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        const cv::Mat theirs = cv::getPerspectiveTransform(unit, corners);
        // OpenCV scales its matrix so that the ninth element is 1, the same form as the map's, so
        // the other eight can be compared one by one.
        const double expected[8] = {theirs.at<double>(0, 0), theirs.at<double>(0, 1), theirs.at<double>(0, 2),
                                    theirs.at<double>(1, 0), theirs.at<double>(1, 1), theirs.at<double>(1, 2),
                                    theirs.at<double>(2, 0), theirs.at<double>(2, 1)};
        const auto fromSquare = VLMPerspectiveMap::fromUnitSquareTo(quad);
        const auto fromQuads = VLMPerspectiveMap::fromSourceQuad({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, quad);
        ASSERT_TRUE(fromSquare);
        ASSERT_TRUE(fromQuads);
        for (const auto& m : {*fromSquare, *fromQuads}) {
            const double ours[8] = {m.a, m.b, m.c, m.d, m.e, m.f, m.g, m.h};
            for (int k = 0; k < 8; ++k) {
                // The tolerance is relative for large coefficients and absolute below 1: an offset
                // of 500 may differ by 5e-7, a perspective term of 0.2 by 1e-9.
                EXPECT_NEAR(ours[k], expected[k], 1e-9 * std::max(1.0, std::abs(expected[k]))) << "coefficient " << k;
            }
        }
        // Forward and back through the inverse.
        const auto inverse = fromSquare->inverse();
        ASSERT_TRUE(inverse);
        const ScanPoint p{0.37, 0.81};
        expectPoint(inverse->map(fromSquare->map(p)), p, 1e-9);
        // The residual is a distance in the quad's own units, so the bound grows with its size,
        // from 5e-8 at s = 50 to 3e-6 at s = 3000.
        EXPECT_LT(fromQuads->residual({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, quad), 1e-9 * s);
    }
}

TEST(FiducialQuad, OrderingUnlabelledPoints) {
    const std::vector<ScanPoint> points = {{10, 0}, {0, 10}, {10, 10}, {0, 0}};
    struct Case {
        bool yDown;
        VLMFiducialQuad expected;
    };
    // The same four points are ordered twice. With y pointing down the top left is (0, 0); with y
    // pointing up it is (0, 10), and the rest follow clockwise as seen.
    const Case cases[] = {
        {true, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}},
        {false, {{0, 10}, {10, 10}, {10, 0}, {0, 0}}},
    };
    for (const auto& c : cases) {
        const auto quad = VLMFiducialQuad::orderingUnlabelledPoints(points, c.yDown);
        ASSERT_TRUE(quad);
        EXPECT_EQ(*quad, c.expected) << "yAxisPointsDown " << c.yDown;
    }
    EXPECT_FALSE(VLMFiducialQuad::orderingUnlabelledPoints({{0, 0}, {1, 0}, {1, 1}}, true));
    EXPECT_FALSE(VLMFiducialQuad::orderingUnlabelledPoints({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {2, 2}}, true));
    EXPECT_FALSE(VLMFiducialQuad::orderingUnlabelledPoints({{0, 0}, {1, kNaN}, {1, 1}, {0, 1}}, false));
    EXPECT_FALSE(VLMFiducialQuad::orderingUnlabelledPoints({{0, 0}, {1, 0}, {kInf, 1}, {0, 1}}, true));
    EXPECT_FALSE(VLMFiducialQuad::fromClockwiseFromTopLeft({{0, 0}, {1, 0}, {1, 1}}));
    EXPECT_FALSE(VLMFiducialQuad::fromClockwiseFromTopLeft({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}));
    const VLMFiducialQuad withNaN{{kNaN, 0}, {1, 0}, {1, 1}, {0, 1}};
    // NaN differs from itself, so a quad holding one is unequal even to its own copy. The offset
    // still works corner by corner: (1, 0) moves to (2, 2) although the top left is NaN.
    EXPECT_FALSE(withNaN == withNaN);
    EXPECT_EQ(withNaN.offsetBy(1, 2).topRight, (ScanPoint{2, 2}));
}

TEST(FiducialQuad, GridBlockFiducialsSitHalfACellIn) {
    // Over 18 cells, 36 units make cells 2 wide, so the corner cell centres sit 1 in from each
    // side, at 1 and 35. With a single cell all four centres would coincide, hence the refusal of
    // 1 below.
    const auto quad = VLMFiducialQuad::fromGridBlockOuterCorners({{0, 0}, {36, 0}, {36, 36}, {0, 36}}, 18);
    ASSERT_TRUE(quad);
    expectPoint(quad->topLeft, {1, 1});
    expectPoint(quad->topRight, {35, 1});
    expectPoint(quad->bottomRight, {35, 35});
    expectPoint(quad->bottomLeft, {1, 35});
    EXPECT_FALSE(VLMFiducialQuad::fromGridBlockOuterCorners({{0, 0}, {36, 0}, {36, 36}, {0, 36}}, 1));
    EXPECT_FALSE(VLMFiducialQuad::fromGridBlockOuterCorners({{0, 0}, {36, 0}, {36, 36}}, 18));
    EXPECT_FALSE(VLMFiducialQuad::fromGridBlockOuterCorners({{0, 0}, {36, 0}, {36, 36}, {0, 36}, {1, 1}}, 18));
    EXPECT_FALSE(VLMFiducialQuad::fromGridBlockOuterCorners({{0, 1}, {1, 0}, {2, 0}, {3, 0}}, 18));
    EXPECT_FALSE(VLMFiducialQuad::fromGridBlockOuterCorners({{0, 0}, {36, 0}, {36, kNaN}, {0, 36}}, 18));
    // Crossed outer corners whose map has its horizon (w = 0) at y = 0.75, on the lower fiducials of a 2 × 2
    // block: no quad holding NaN comes back.
    EXPECT_FALSE(VLMFiducialQuad::fromGridBlockOuterCorners({{0, 0}, {1, 0}, {-3, -3}, {0, -3}}, 2));
    // Here w = 1 - 4y/3. Three cells put the lower centres at y = 5/6, where w is -1/9, so the
    // same corners give finite points.
    EXPECT_TRUE(VLMFiducialQuad::fromGridBlockOuterCorners({{0, 0}, {1, 0}, {-3, -3}, {0, -3}}, 3));
}

TEST(QuadGeometry, ConvexContainment) {
    const std::vector<ScanPoint> square = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
    std::vector<ScanPoint> reversed(square.rbegin(), square.rend());
    struct Case {
        ScanPoint point;
        bool inside;
    };
    // Points on a corner or an edge count as inside, and no tolerance widens the polygon: 1e-9
    // beyond the left edge is outside. The reversed copy shows that winding direction doesn't
    // matter.
    const Case cases[] = {{{2, 2}, true}, {{0, 0}, true}, {{2, 0}, true}, {{4, 2}, true}, {{5, 2}, false},
                          {{-1e-9, 2}, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(VLMQuadGeometry::convexPolygon(square, c.point), c.inside) << c.point.x << "," << c.point.y;
        EXPECT_EQ(VLMQuadGeometry::convexPolygon(reversed, c.point), c.inside) << c.point.x << "," << c.point.y;
    }
    EXPECT_FALSE(VLMQuadGeometry::convexPolygon({{0, 0}, {1, 1}}, {0, 0}));
    // Comparisons with NaN are false, so a search for an edge with the point on its wrong side
    // would find none; the answer must be false all the same.
    EXPECT_FALSE(VLMQuadGeometry::convexPolygon(square, {kNaN, 2}));
    EXPECT_FALSE(VLMQuadGeometry::convexPolygon({{0, 0}, {4, 0}, {kInf, 4}, {0, 4}}, {2, 2}));
    EXPECT_EQ(VLMQuadGeometry::centroid({}), (ScanPoint{0, 0}));
    EXPECT_EQ(VLMQuadGeometry::centroid({{0, 0}, {4, 0}, {4, 2}}), (ScanPoint{8.0 / 3, 2.0 / 3}));
}

TEST(QuadGeometry, InscribedRectangle) {
    const auto whole = VLMQuadGeometry::inscribedAxisAlignedRect({{0, 0}, {8, 0}, {8, 4}, {0, 4}}, {4, 2});
    ASSERT_TRUE(whole);
    EXPECT_EQ(*whole, ScanRect(0, 0, 8, 4));
    const auto diamond = VLMQuadGeometry::inscribedAxisAlignedRect({{0, 1}, {1, 0}, {0, -1}, {-1, 0}}, {0, 0});
    ASSERT_TRUE(diamond);
    // A centred square of half-width h touches the edge x + y = 1 at h = 0.5. The expected value
    // lies just inside that, and the comparison allows only a few units in the last place, so it
    // fixes the arithmetic as well as the geometry.
    EXPECT_DOUBLE_EQ(diamond->width / 2, 0.49998897094726563);
    EXPECT_DOUBLE_EQ(diamond->height / 2, 0.49998897094726563);
    EXPECT_DOUBLE_EQ(diamond->midX(), 0);
    EXPECT_FALSE(VLMQuadGeometry::inscribedAxisAlignedRect({{0, 1}, {1, 0}, {0, -1}, {-1, 0}}, {2, 2}));
    EXPECT_FALSE(VLMQuadGeometry::inscribedAxisAlignedRect({{0, 0}, {1, 0}, {2, 0}, {3, 0}}, {1, 0}));  // no height
    EXPECT_FALSE(VLMQuadGeometry::inscribedAxisAlignedRect({{0, 0}, {1, 0}, {1, 1}}, {0.5, 0.5}));
    EXPECT_FALSE(VLMQuadGeometry::inscribedAxisAlignedRect({{0, 1}, {1, 0}, {0, -1}, {-1, 0}}, {kNaN, 0}));
    EXPECT_FALSE(VLMQuadGeometry::inscribedAxisAlignedRect({{0, 1}, {1, 0}, {0, kNaN}, {-1, 0}}, {0, 0}));
    EXPECT_FALSE(VLMQuadGeometry::inscribedAxisAlignedRect({{0, 1}, {kInf, 0}, {0, -1}, {-1, 0}}, {0, 0}));
}

TEST(QuadGeometry, BoundingBoxHoldsEveryPoint) {
    EXPECT_EQ(VLMQuadGeometry::boundingBox({}), ScanRect());
    EXPECT_EQ(VLMQuadGeometry::boundingBox({{3, -2}}), ScanRect(3, -2, 0, 0));
    EXPECT_EQ(VLMQuadGeometry::boundingBox({{0, 1}, {1, 0}, {0, -1}, {-1, 0}}), ScanRect(-1, -1, 2, 2));
    // The first point supplies none of the extremes: x runs from 1 to 7 and y from 4 to 9, giving
    // a size of 6 by 5.
    EXPECT_EQ(VLMQuadGeometry::boundingBox({{2, 5}, {7, 4}, {6, 9}, {1, 8}}), ScanRect(1, 4, 6, 5));
}
