/*
 * Checks the tridiagonal solver, the error texts built on its status codes, and the parametric
 * cubic spline through a list of points. The solver is compared with a dense Eigen solve and
 * probed with failing pivots and bad arguments. The spline tests then build the same kind of
 * linear system by hand, one row per point, and compare its solution with the tangents stored in
 * the curves. Further tests check smoothness at the joints, the mapping of the global parameter to
 * a curve, and inputs that are too short or contain NaN. Random points come from fixed seeds.
 */
#include "app/linearization/cubic_spline.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace linearization;

namespace {

void expectNear(const point& actual, const point& expected, double tolerance = 1e-12) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
}

// Evaluates a cubic Bézier by its Bernstein weights, which sum to 1 for every t. It uses no spline
// code, so it can serve as an independent reference.
point bezier(const point& p0, const point& p1, const point& p2, const point& p3, double t) {
    const double s = 1 - t;
    const double w0 = s * s * s, w1 = 3 * s * s * t, w2 = 3 * s * t * t, w3 = t * t * t;
    return {w0 * p0.x + w1 * p1.x + w2 * p2.x + w3 * p3.x, w0 * p0.y + w1 * p1.y + w2 * p2.y + w3 * p3.y};
}

// The points are not sorted by x. That is valid input here because x and y are each splined over
// the parameter, not y over x.
std::vector<point> randomPoints(std::size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> coordinate(-50, 50);
    std::vector<point> points(count);
    for (point& p : points) p = {coordinate(generator), coordinate(generator)};
    return points;
}

// ---- The tridiagonal solver's contract

TEST(TridiagonalSolve, MatchesADenseSolveForSeveralRightHandSidesWithALeadingDimension) {
    const int n = 5;
    const int ldb = 7;  // rows beyond n in each column stay as they were
    std::vector<double> d = {3, 5, 4, 6, 2.5};
    std::vector<double> e = {1, -2, 0.5, 1.5};
    std::vector<double> b(ldb * 2);
    for (int i = 0; i < ldb * 2; ++i) b[i] = 0.5 * i - 3;
    // The solver overwrites b with the solution, so the right-hand sides and the padding rows are
    // compared against this copy.
    const std::vector<double> original = b;

    // Built before the solve, so the reference does not depend on what dptsv leaves in d and e.
    Eigen::MatrixXd a = Eigen::MatrixXd::Zero(n, n);
    for (int i = 0; i < n; ++i) a(i, i) = d[i];
    for (int i = 0; i + 1 < n; ++i) a(i, i + 1) = a(i + 1, i) = e[i];

    ASSERT_EQ(tridiagonal::dptsv(n, 2, d, e, b, ldb), 0);
    for (int column = 0; column < 2; ++column) {
        Eigen::VectorXd rhs(n);
        for (int i = 0; i < n; ++i) rhs[i] = original[column * ldb + i];
        const Eigen::VectorXd expected = a.fullPivLu().solve(rhs);
        for (int i = 0; i < n; ++i) EXPECT_NEAR(b[column * ldb + i], expected[i], 1e-12) << column << "," << i;
        // Rows 5 and 6 of each column are padding and must match exactly. With ldb = 7 the second
        // column starts at index 7, so a solver stepping by n would read and write the wrong rows.
        for (int i = n; i < ldb; ++i) EXPECT_EQ(b[column * ldb + i], original[column * ldb + i]);
    }
}

TEST(TridiagonalSolve, ReportsTheOrderOfTheFirstNonPositivePivotAndLeavesTheRightHandSide) {
    struct Case {
        std::vector<double> d;
        std::vector<double> e;
        int status;
    };
    const std::vector<Case> cases = {
        {{0, 4, 4}, {1, 1}, 1},     // first pivot zero
        {{-1, 4, 4}, {1, 1}, 1},    // first pivot negative
        {{1, 1, 4}, {2, 1}, 2},     // 1 − 2²/1 = −3 at order 2
        {{2, 4, 0.25}, {1, 1}, 3},  // the last pivot: 0.25 − 1/3.5 < 0
        {{-2}, {}, 1},              // a 1×1 system
    };
    for (const Case& c : cases) {
        std::vector<double> d = c.d, e = c.e;
        std::vector<double> b(d.size(), 7.0);
        const int n = static_cast<int>(d.size());
        EXPECT_EQ(tridiagonal::dptsv(n, 1, d, e, b, n), c.status);
        // The third pivot fails only after two good ones (2, then 4 − 1/2 = 3.5). A solver that
        // eliminated in b while still factorizing would already have turned the second 7 into 3.5.
        EXPECT_EQ(b, std::vector<double>(d.size(), 7.0));
    }
}

// A status of −k names the k-th argument in the order n, number of right-hand sides, d, e, b, ldb.
// For n = 3 and two right-hand sides the vectors need at least 3, 2 and 6 entries, and each short
// one lacks exactly one.
TEST(TridiagonalSolve, NamesTheIllegalArgument) {
    std::vector<double> d(3, 4), e(2, 1), b(6, 1), shortD(2, 4), shortE(1, 1), shortB(5, 1);
    EXPECT_EQ(tridiagonal::dptsv(-1, 2, d, e, b, 3), -1);
    EXPECT_EQ(tridiagonal::dptsv(3, -1, d, e, b, 3), -2);
    EXPECT_EQ(tridiagonal::dptsv(3, 2, shortD, e, b, 3), -3);
    EXPECT_EQ(tridiagonal::dptsv(3, 2, d, shortE, b, 3), -4);
    EXPECT_EQ(tridiagonal::dptsv(3, 2, d, e, shortB, 3), -5);
    EXPECT_EQ(tridiagonal::dptsv(3, 2, d, e, b, 2), -6);
    EXPECT_EQ(tridiagonal::dptsv(0, 2, d, e, b, 0), -6);  // ldb must be at least 1
    EXPECT_EQ(tridiagonal::dptsv(0, 2, d, e, b, 1), 0);   // nothing to solve
}

// ---- Errors

TEST(LaPackError, DescriptionsAreExact) {
    const LaPackError minor = LaPackError::leadingMinorNotPositiveDefinit(3);
    EXPECT_EQ(minor.kind(), LaPackError::Kind::leadingMinorNotPositiveDefinit);
    EXPECT_EQ(minor.value(), 3);
    // The order is inserted in both places, and the comparison includes the double space after
    // "computed."
    EXPECT_STREQ(minor.what(),
                 "Error: The leading minor of order 3 is not positive definite, and the solution has not been "
                 "computed.  The factorization has not been completed unless 3 = N.");
    const LaPackError illegal = LaPackError::illegalValue(12);
    EXPECT_EQ(illegal.kind(), LaPackError::Kind::illegalValue);
    EXPECT_STREQ(illegal.what(), "Error: the 12-th argument had an illegal value.");
    EXPECT_STREQ(LaPackError::impossibleError().what(),
                 "This error is impossible. If you are seeing this you do not exist.");
}

// ---- The spline

TEST(CubicSpline, TwoPointsGiveAStraightLineAtConstantSpeed) {
    const CubicSpline spline({{0, 0}, {3, 3}});
    ASSERT_EQ(spline.cubicCurves.size(), 1u);
    // The coefficients are those of a + b·t + c·t² + d·t³. Both tangents solve 2·D0 + D1 = 9 and
    // D0 + 2·D1 = 9, so each is 3 and the quadratic and cubic terms vanish.
    EXPECT_EQ(spline.cubicCurves[0], (CubicCurve{{0, 0}, {3, 3}, {0, 0}, {0, 0}}));
    expectNear(spline.value(0.5), {1.5, 1.5});
    expectNear(spline.value(0.1), {0.3, 0.3});
}

TEST(CubicSpline, ThreePointsHaveTheNaturalTangentsAndPassThroughThePoints) {
    const std::vector<point> points = {{0, 0}, {1, 1}, {2, 0}};
    const CubicSpline spline(points);
    ASSERT_EQ(spline.cubicCurves.size(), 2u);
    // For y the rows are 2·D0 + D1 = 3, D0 + 4·D1 + D2 = 0 and D1 + 2·D2 = −3, giving 1.5, 0 and
    // −1.5. For x every tangent is 1.
    expectNear(spline.cubicCurves[0].b, {1, 1.5});
    expectNear(spline.cubicCurves[1].b, {1, 0});
    expectNear(spline.cubicCurves[1].derivative(1), {1, -1.5});
    const std::vector<point> knots = spline.knots();
    ASSERT_EQ(knots.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) expectNear(knots[k], points[k]);
}

TEST(CubicSpline, TangentsMatchADenseSolveOfTheSameSystem) {
    for (std::size_t n : {2u, 3u, 7u, 40u}) {
        const std::vector<point> points = randomPoints(n, static_cast<unsigned>(n));
        const CubicSpline spline(points);
        ASSERT_EQ(spline.cubicCurves.size(), n - 1);

        const int size = static_cast<int>(n);
        Eigen::MatrixXd a = Eigen::MatrixXd::Zero(size, size);
        Eigen::MatrixXd rhs(size, 2);
        for (int k = 0; k < size; ++k) {
            a(k, k) = (k == 0 || k == size - 1) ? 2 : 4;
            if (k > 0) a(k, k - 1) = 1;
            if (k + 1 < size) a(k, k + 1) = 1;
            // Neighbours are clamped at the ends, so the first row uses 3·(p1 − p0) and the last
            // 3·(p[n−1] − p[n−2]), while inner rows span two intervals.
            const point& next = points[std::min<std::size_t>(k + 1, n - 1)];
            const point& previous = points[k > 0 ? k - 1 : 0];
            rhs(k, 0) = 3 * (next.x - previous.x);
            rhs(k, 1) = 3 * (next.y - previous.y);
        }
        const Eigen::MatrixXd expected = a.fullPivLu().solve(rhs);
        for (std::size_t k = 0; k + 1 < n; ++k) {
            expectNear(spline.cubicCurves[k].b, {expected(k, 0), expected(k, 1)}, 1e-9);
        }
        // There is one tangent more than there are curves, so the last one is only visible as the
        // slope at the end of the last curve.
        expectNear(spline.cubicCurves.back().derivative(1), {expected(size - 1, 0), expected(size - 1, 1)}, 1e-9);
    }
}

TEST(CubicSpline, IsANaturalSplineContinuousInFirstAndSecondDerivatives) {
    const CubicSpline spline(randomPoints(9, 4));
    const auto& curves = spline.cubicCurves;
    // Derivative with respect to the local t, which runs from 0 to 1 on every curve, so neighbours
    // compare without rescaling.
    const auto secondDerivative = [](const CubicCurve& c, double t) {
        return point{2 * c.c.x + 6 * c.d.x * t, 2 * c.c.y + 6 * c.d.y * t};
    };
    for (std::size_t k = 0; k + 1 < curves.size(); ++k) {
        expectNear(curves[k].endPoint(), curves[k + 1].a, 1e-9);
        expectNear(curves[k].derivative(1), curves[k + 1].derivative(0), 1e-9);
        expectNear(secondDerivative(curves[k], 1), secondDerivative(curves[k + 1], 0), 1e-9);
    }
    // Zero second derivative at both outer ends is what makes the spline natural.
    expectNear(secondDerivative(curves.front(), 0), {0, 0}, 1e-9);
    expectNear(secondDerivative(curves.back(), 1), {0, 0}, 1e-9);
}

TEST(CubicSpline, GlobalParameterGivesEachCurveAnEqualShare) {
    // Unequal distances between the points: the share stays 1/2 each.
    const CubicSpline spline({{0, 0}, {1, 1}, {10, 0}});
    ASSERT_EQ(spline.cubicCurves.size(), 2u);
    const point last = spline.cubicCurves[1].endPoint();
    struct Case {
        double x;
        point expected;
    };
    // With two curves, x is doubled: the whole part picks the curve and the rest is t, so 0.75
    // becomes 1.5, curve 1 at t = 0.5. A joint belongs to the following curve. From 1 upwards, and
    // for NaN, the result is the last end point; below 0 it is the first point.
    const std::vector<Case> cases = {
        {0.75, spline.cubicCurves[1].value(0.5)},
        {0.25, spline.cubicCurves[0].value(0.5)},
        {0.5, spline.cubicCurves[1].value(0)},
        {0, {0, 0}},
        {1, last},
        {1.5, last},
        {std::numeric_limits<double>::quiet_NaN(), last},
        {std::numeric_limits<double>::infinity(), last},
        {-0.1, {0, 0}},
        {-std::numeric_limits<double>::infinity(), {0, 0}},
        {std::nextafter(1.0, 0.0), spline.cubicCurves[1].value(std::nextafter(1.0, 0.0) * 2 - 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        expectNear(spline.value(c.x), c.expected, 1e-12);
    }
    expectNear(last, {10, 0});
}

// A single point is not returned as a constant: {4, 5} still evaluates to the origin, inside and
// beyond the parameter range.
TEST(CubicSpline, FewerThanTwoPointsGiveNoCurves) {
    for (const std::vector<point>& points : {std::vector<point>{}, std::vector<point>{{4, 5}}}) {
        const CubicSpline spline(points);
        EXPECT_TRUE(spline.cubicCurves.empty());
        EXPECT_TRUE(spline.knots().empty());
        EXPECT_EQ(spline.value(0.5), (point{0, 0}));
        EXPECT_EQ(spline.value(2), (point{0, 0}));
    }
}

// The matrix depends only on the number of points, so its pivots stay positive and the NaN enters
// through the right-hand side alone.
TEST(CubicSpline, NaNPointsSolveWithoutErrorIntoNaNCoefficients) {
    const CubicSpline spline({{0, 0}, {1, std::numeric_limits<double>::quiet_NaN()}, {2, 0}});
    ASSERT_EQ(spline.cubicCurves.size(), 2u);
    EXPECT_TRUE(std::isnan(spline.cubicCurves[0].c.y));
    EXPECT_TRUE(std::isnan(spline.value(0.25).y));
    // x is untouched by the NaN in y: both coordinates are separate right-hand sides.
    EXPECT_NEAR(spline.value(0.25).x, 0.5, 1e-12);
}

TEST(CubicCurve, BezierFormTracesTheSameCurve) {
    const CubicSpline spline(randomPoints(5, 11));
    for (const CubicCurve& curve : spline.cubicCurves) {
        // The step 0.125 is exact in binary, so the loop really reaches t = 1 and covers both
        // ends.
        for (double t = 0; t <= 1.0; t += 0.125) {
            expectNear(bezier(curve.a, curve.controlPoint1(), curve.controlPoint2(), curve.endPoint(), t),
                       curve.value(t), 1e-9);
        }
    }
}

TEST(CubicSpline, SolveTangentsOfNothingIsEmpty) {
    EXPECT_TRUE(CubicSpline::solveTangents({}).empty());
}

}  // namespace
