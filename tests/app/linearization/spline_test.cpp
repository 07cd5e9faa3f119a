/*
 * Checks a piecewise cubic spline from its linear system up to evaluated values. splineMatrix
 * builds the tangent matrix for an end condition, tangents solves it once per component of the
 * value type, and the constructor turns values and tangents into one polynomial a + b·t + c·t² +
 * d·t³ per segment, which value() evaluates. Expected results come from small systems solved by
 * hand or from denseTangents, an independent dense solution of the same equations. CountingSolver
 * is passed in where a test must know whether the solver was reached at all.
 */
#include "app/linearization/spline.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

using namespace linearization;

// A two-component value, to check that every component gets its own solve through the one matrix.
struct Vec2 {
    double x = 0;
    double y = 0;
};

// The traits are the spline's access to a value type: components are read and written one at a
// time for the solves, while scaled and sum combine whole values. They must be declared before the
// first use of Spline<Vec2> or of the concept on Vec2.
template <>
struct linearization::DataPointTraits<Vec2> {
    using Scalar = double;
    static constexpr int dimensions = 2;
    static double component(const Vec2& v, int i) { return i == 0 ? v.x : v.y; }
    // The conditional yields an lvalue because both branches are doubles, so the assignment writes
    // into the chosen member.
    static void setComponent(Vec2& v, int i, double c) { (i == 0 ? v.x : v.y) = c; }
    static Vec2 scaled(double s, const Vec2& v) { return {s * v.x, s * v.y}; }
    static Vec2 sum(const Vec2& a, const Vec2& b) { return {a.x + b.x, a.y + b.y}; }
};

static_assert(DataPoint<double>);
static_assert(DataPoint<float>);
static_assert(DataPoint<Vec2>);
// Integers must be refused: tangents are fractional even for whole values, such as 1.5 for 0, 1,
// 0.
static_assert(!DataPoint<int>);

namespace {

using DSpline = Spline<double>;
using Boundary = DSpline::BoundaryCondition;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double tolerance = 1e-10;

// Counts the calls that reach the real solver.
struct CountingSolver {
    // A pointer lets the const call operator count, and makes copies of the solver add to the same
    // counter.
    int* calls;
    void operator()(const SparseMatrix& m, const std::vector<double>& b, std::vector<double>& x) const {
        ++*calls;
        // Hands over to the real solver, so a counted test still gets correct tangents. x carries
        // the starting guess in and the solution out.
        conjugateGradientSolve(m, b, x);
    }
};

// The tangent system written out densely, row by row as the end conditions state it, and solved directly.
std::vector<double> denseTangents(const std::vector<double>& x, SplineBoundaryKind kind, double start = 0,
                                  double end = 0) {
    const int n = static_cast<int>(x.size());
    Eigen::MatrixXd a = Eigen::MatrixXd::Zero(n, n);
    Eigen::VectorXd b(n);
    // An inner row makes the second derivatives of the two neighbouring segments equal: D[k−1] +
    // 4·D[k] + D[k+1] = 3·(x[k+1] − x[k−1]). For the values 0, 1, 2 the right side is 6, which
    // tangents of 1 satisfy.
    for (int k = 1; k + 1 < n; ++k) {
        a(k, k - 1) = 1;
        a(k, k) = 4;
        a(k, k + 1) = 1;
        b[k] = 3 * (x[k + 1] - x[k - 1]);
    }
    switch (kind) {
        case SplineBoundaryKind::smooth:
            // 2·D[0] + D[1] = 3·(x[1] − x[0]) states that the second derivative is 0 at the start;
            // the last row mirrors it.
            a(0, 0) = 2, a(0, 1) = 1, b[0] = 3 * (x[1] - x[0]);
            a(n - 1, n - 2) = 1, a(n - 1, n - 1) = 2, b[n - 1] = 3 * (x[n - 1] - x[n - 2]);
            break;
        case SplineBoundaryKind::circular:
            // The neighbours wrap around, so the first value's left neighbour is the last. Adding
            // instead of assigning matters for two values, where both neighbours are the same cell
            // and must sum to 2.
            a(0, 0) = 4, a(0, 1) += 1, a(0, n - 1) += 1, b[0] = 3 * (x[1] - x[n - 1]);
            a(n - 1, 0) += 1, a(n - 1, n - 2) += 1, a(n - 1, n - 1) = 4, b[n - 1] = 3 * (x[0] - x[n - 2]);
            break;
        case SplineBoundaryKind::fixedTangentials:
            // Identity rows pin the end tangents to the given numbers. They make the matrix
            // unsymmetric, because the neighbouring inner rows still refer to the ends.
            a(0, 0) = 1, b[0] = start;
            a(n - 1, n - 1) = 1, b[n - 1] = end;
            break;
    }
    // LU with full pivoting needs no symmetry, so one solver serves the three end conditions and
    // shares no method with the conjugate gradient code under test.
    const Eigen::VectorXd solution = a.fullPivLu().solve(b);
    return std::vector<double>(solution.data(), solution.data() + n);
}

std::vector<double> randomValues(std::size_t count, unsigned seed) {
    // A fixed seed gives the same data on repeated runs of a build, so a failure can be
    // reproduced.
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> value(-10, 10);
    std::vector<double> values(count);
    for (double& v : values) v = value(generator);
    return values;
}

// ---- The matrix

TEST(SplineMatrix, SmoothOfFourIsStoredColumnByColumn) {
    const SparseMatrix m = SparseMatrix::splineMatrix(4, SplineBoundaryKind::smooth);
    EXPECT_EQ(m.size, 4);
    EXPECT_TRUE(m.isSymmetric);
    // Column k occupies the entries from columnStarts[k] up to columnStarts[k + 1]. Column 1 is
    // entries 2 to 4: rows 0, 1, 2 with values 1, 4, 1. The final 10 is the total number of
    // entries.
    EXPECT_EQ(m.columnStarts, (std::vector<std::int64_t>{0, 2, 5, 8, 10}));
    EXPECT_EQ(m.rowIndices, (std::vector<std::int32_t>{0, 1, 0, 1, 2, 1, 2, 3, 2, 3}));
    EXPECT_EQ(m.values, (std::vector<double>{2, 1, 1, 4, 1, 1, 4, 1, 1, 2}));
    // The picture is framed by two bar characters per column, eight for this size.
    EXPECT_EQ(m.debugDescription(),
              "\u2581\u2581\u2581\u2581\u2581\u2581\u2581\u2581\n"
              "2 1 0 0\n"
              "1 4 1 0\n"
              "0 1 4 1\n"
              "0 0 1 2\n"
              "\u2594\u2594\u2594\u2594\u2594\u2594\u2594\u2594\n");
}

TEST(SplineMatrix, CircularListsTheWrapEntriesInItsOwnOrder) {
    const SparseMatrix m = SparseMatrix::splineMatrix(5, SplineBoundaryKind::circular);
    EXPECT_TRUE(m.isSymmetric);
    EXPECT_EQ(m.columnStarts, (std::vector<std::int64_t>{0, 3, 6, 9, 12, 15}));
    // The corner entries are row 4 of column 0 and row 0 of column 4. Both triangles are stored
    // even though the matrix is marked symmetric.
    EXPECT_EQ(m.rowIndices, (std::vector<std::int32_t>{0, 1, 4, 0, 1, 2, 1, 2, 3, 2, 3, 4, 0, 3, 4}));
    EXPECT_EQ(m.values, (std::vector<double>{4, 1, 1, 1, 4, 1, 1, 4, 1, 1, 4, 1, 1, 1, 4}));
    EXPECT_EQ(m.denseRows(), (std::vector<std::vector<double>>{{4, 1, 0, 0, 1},
                                                                {1, 4, 1, 0, 0},
                                                                {0, 1, 4, 1, 0},
                                                                {0, 0, 1, 4, 1},
                                                                {1, 0, 0, 1, 4}}));
}

TEST(SplineMatrix, FixedTangentialsFixTheEndRows) {
    const SparseMatrix four = SparseMatrix::splineMatrix(4, SplineBoundaryKind::fixedTangentials);
    EXPECT_FALSE(four.isSymmetric);
    EXPECT_EQ(four.denseRows(),
              (std::vector<std::vector<double>>{{1, 0, 0, 0}, {1, 4, 1, 0}, {0, 1, 4, 1}, {0, 0, 0, 1}}));
    const SparseMatrix three = SparseMatrix::splineMatrix(3, SplineBoundaryKind::fixedTangentials);
    // Column 1 holds just its diagonal 4: the end rows are identity rows, and their zeros are not
    // stored.
    EXPECT_EQ(three.columnStarts, (std::vector<std::int64_t>{0, 2, 3, 5}));
    EXPECT_EQ(three.rowIndices, (std::vector<std::int32_t>{0, 1, 1, 1, 2}));
    EXPECT_EQ(three.values, (std::vector<double>{1, 1, 4, 1, 1}));
    const SparseMatrix two = SparseMatrix::splineMatrix(2, SplineBoundaryKind::fixedTangentials);
    EXPECT_EQ(two.denseRows(), (std::vector<std::vector<double>>{{1, 0}, {0, 1}}));
}

TEST(SplineMatrix, DegenerateSizes) {
    EXPECT_EQ(SparseMatrix::splineMatrix(0, SplineBoundaryKind::smooth).columnStarts, (std::vector<std::int64_t>{0}));
    // A negative size is treated as an empty matrix.
    EXPECT_EQ(SparseMatrix::splineMatrix(-3, SplineBoundaryKind::circular).size, 0);
    EXPECT_EQ(SparseMatrix::splineMatrix(1, SplineBoundaryKind::smooth).denseRows(),
              (std::vector<std::vector<double>>{{2}}));
    // Two values close the circle on themselves: the repeated wrap entries add up.
    EXPECT_EQ(SparseMatrix::splineMatrix(2, SplineBoundaryKind::circular).denseRows(),
              (std::vector<std::vector<double>>{{4, 2}, {2, 4}}));
    EXPECT_EQ(SparseMatrix::splineMatrix(0, SplineBoundaryKind::smooth).debugDescription(), "\n\n");
}

TEST(SparseMatrixPicture, FormatsFractionsAndSkipsEntriesOutsideTheMatrix) {
    SparseMatrix m;
    m.size = 2;
    m.columnStarts = {0, 3, 4};
    // Column 0 owns rows 0, 1 and 5, column 1 only row −1. Rows 5 and −1 lie outside a 2 × 2
    // matrix and must be skipped without writing out of bounds, so the values 9 and 7 appear
    // nowhere.
    m.rowIndices = {0, 1, 5, -1};
    m.values = {1.0 / 3.0, -1.5, 9, 7};
    EXPECT_EQ(m.denseRows(), (std::vector<std::vector<double>>{{1.0 / 3.0, 0}, {-1.5, 0}}));
    EXPECT_EQ(m.debugDescription(), "\u2581\u2581\u2581\u2581\n0.333 0\n-1.5 0\n\u2594\u2594\u2594\u2594\n");

    // NaN is drawn as a question mark, and −0.0001 rounds to zero at three decimals and must lose
    // its minus sign.
    m.values = {nan, -0.0001, 9, 7};
    EXPECT_EQ(m.debugDescription(), "\u2581\u2581\u2581\u2581\n? 0\n0 0\n\u2594\u2594\u2594\u2594\n");
}

TEST(SparseMatrixView, PresentsTheArraysInPlaceWithTheTriangleAttribute) {
    const SparseMatrix smooth = SparseMatrix::splineMatrix(3, SplineBoundaryKind::smooth);
    smooth.withUnsafeMatrix([&](const SparseMatrixView& view) {
        EXPECT_EQ(view.rowCount, 3);
        EXPECT_EQ(view.columnCount, 3);
        EXPECT_EQ(view.blockSize, 1);
        EXPECT_EQ(view.kind, SparseMatrixView::Kind::symmetricLower);
        // These compare addresses, not contents: the view must point into the matrix's own arrays
        // rather than at copies.
        EXPECT_EQ(view.columnStarts, smooth.columnStarts.data());
        EXPECT_EQ(view.values, smooth.values.data());
    });
    // The matrix is a temporary that lives until the end of this statement. The lambda therefore
    // returns the kind as a number and not the view, whose pointers would dangle afterwards.
    const int kind = SparseMatrix::splineMatrix(3, SplineBoundaryKind::fixedTangentials)
                         .withUnsafeMatrix([](const SparseMatrixView& view) { return static_cast<int>(view.kind); });
    EXPECT_EQ(kind, static_cast<int>(SparseMatrixView::Kind::ordinary));
}

TEST(ConjugateGradientSolve, ReadsOnlyTheLowerTriangleOfASymmetricMatrix) {
    SparseMatrix m = SparseMatrix::splineMatrix(3, SplineBoundaryKind::smooth);
    // Spoil the entries above the diagonal: a solver that read them would no longer solve the system below.
    m.values = {2, 1, 99, 4, 1, 99, 2};
    std::vector<double> x(3, 0.0);
    conjugateGradientSolve(m, {3, 6, 3}, x);  // the tangents of 0, 1, 2: all 1
    for (double v : x) EXPECT_NEAR(v, 1, tolerance);
    std::vector<double> wrongSize(2, 0.0);
    // A solution vector of the wrong length must be refused, since it also serves as the starting
    // guess.
    EXPECT_THROW(conjugateGradientSolve(m, {3, 6, 3}, wrongSize), std::invalid_argument);
}

// ---- Tangents and values

TEST(Spline, TwoSmoothValuesAreAStraightLineExtendedBothWays) {
    const DSpline spline({0.0, 1.0}, std::nullopt, Boundary::smooth());
    EXPECT_EQ(spline.controlPoints, (std::vector<double>{0, 1}));
    ASSERT_EQ(spline.coefficients.size(), 1u);
    const auto& poly = spline.coefficients[0];
    // With D = 1 at both ends, c = 3·(1 − 0) − 2·1 − 1 = 0 and d = 2·(0 − 1) + 1 + 1 = 0, so just
    // the linear part remains. Outside the arguments the curve goes on along its end tangent.
    EXPECT_NEAR(poly.a, 0, tolerance);
    EXPECT_NEAR(poly.b, 1, tolerance);
    EXPECT_NEAR(poly.c, 0, tolerance);
    EXPECT_NEAR(poly.d, 0, tolerance);
    EXPECT_NEAR(spline.value(0.5), 0.5, tolerance);
    EXPECT_NEAR(spline.value(1), 1, tolerance);
    EXPECT_NEAR(spline.value(2), 2, tolerance);
    EXPECT_NEAR(spline.value(-1), -1, tolerance);
    const auto tangents = DSpline::tangents({0.0, 1.0}, Boundary::smooth());
    EXPECT_NEAR(tangents[0], 1, tolerance);
    EXPECT_NEAR(tangents[1], 1, tolerance);
}

TEST(Spline, SmoothHump) {
    // The system is 2·D0 + D1 = 3, D0 + 4·D1 + D2 = 0, D1 + 2·D2 = −3. Its symmetry gives D1 = 0
    // and D0 = −D2 = 1.5.
    const auto tangents = DSpline::tangents({0.0, 1.0, 0.0}, Boundary::smooth());
    ASSERT_EQ(tangents.size(), 3u);
    EXPECT_NEAR(tangents[0], 1.5, tolerance);
    EXPECT_NEAR(tangents[1], 0, tolerance);
    EXPECT_NEAR(tangents[2], -1.5, tolerance);
    const DSpline spline({0.0, 1.0, 0.0}, std::nullopt, Boundary::smooth());
    EXPECT_NEAR(spline.value(1), 1, tolerance);
    EXPECT_NEAR(spline.value(2), 0, tolerance);
    EXPECT_NEAR(spline.value(0.5), 0.6875, tolerance);  // 0.5·1.5 + 0.125·(−0.5): b = 1.5, c = 0, d = −0.5
}

TEST(Spline, FixedZeroEndTangentsHoldTheEndValuesOutside) {
    const std::vector<double> values = {0, 1, 2, 3};
    const Boundary boundary = Boundary::fixedTangentials(0, 0);
    const auto tangents = DSpline::tangents(values, boundary);
    // With both ends fixed at 0 the inner rows are 4·D1 + D2 = 6 and D1 + 4·D2 = 6, so D1 = D2 = 6
    // / 5.
    const std::vector<double> expected = {0, 1.2, 1.2, 0};
    for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(tangents[k], expected[k], tolerance) << k;
    const DSpline spline(values, std::nullopt, boundary);
    EXPECT_NEAR(spline.value(3), 3, tolerance);
    EXPECT_NEAR(spline.value(3.5), 3, tolerance);
    EXPECT_NEAR(spline.value(100), 3, tolerance);
    EXPECT_NEAR(spline.value(-0.5), 0, tolerance);
}

TEST(Spline, FixedNonZeroEndTangentsAreSolvedExactlyAndContinuedOutside) {
    // The full system is not symmetric; with zero end tangents an iterative symmetric solver can get lucky,
    // with these it cannot.
    const std::vector<double> values = randomValues(12, 3);
    const Boundary boundary = Boundary::fixedTangentials(2.5, -4);
    const auto tangents = DSpline::tangents(values, boundary);
    const auto expected = denseTangents(values, SplineBoundaryKind::fixedTangentials, 2.5, -4);
    for (std::size_t k = 0; k < values.size(); ++k) EXPECT_NEAR(tangents[k], expected[k], 1e-9) << k;
    // Exact equality: the given end tangents must come back unchanged, without passing through an
    // iterative solve that could alter their last digits.
    EXPECT_EQ(tangents.front(), 2.5);
    EXPECT_EQ(tangents.back(), -4);

    const DSpline spline(values, std::nullopt, boundary);
    // Twelve values without arguments sit at 0 to 11, so 13 lies two units past the end with slope
    // −4, and −1 lies one unit before the start with slope 2.5.
    EXPECT_NEAR(spline.value(13), values.back() - 4 * 2, 1e-9);
    EXPECT_NEAR(spline.value(-1), values.front() - 2.5, 1e-9);
    // Two and three values: no inner system, and one inner row.
    EXPECT_EQ(DSpline::tangents({5.0, 9.0}, boundary), (std::vector<double>{2.5, -4}));
    // The known ends move to the right side of the one inner row: 4·D1 = 3·(0 − 0) − 2.5 + 4 =
    // 1.5, so D1 = 0.375.
    EXPECT_NEAR(DSpline::tangents({0.0, 1.0, 0.0}, boundary)[1], (0.0 - 2.5 + 4) / 4, tolerance);
}

TEST(Spline, TangentsMatchADenseSolveForEveryEndCondition) {
    for (SplineBoundaryKind kind :
         {SplineBoundaryKind::smooth, SplineBoundaryKind::circular, SplineBoundaryKind::fixedTangentials}) {
        // Three is the smallest size with an inner row; thirty gives the iteration a system too
        // large to finish in a few steps by chance.
        for (std::size_t n : {3u, 5u, 30u}) {
            SCOPED_TRACE(testing::Message() << static_cast<int>(kind) << " n=" << n);
            // Two components with different data: the second solve starts from the first's solution and must
            // still reach its own.
            const std::vector<double> xs = randomValues(n, static_cast<unsigned>(n));
            const std::vector<double> ys = randomValues(n, static_cast<unsigned>(n + 100));
            std::vector<Vec2> values(n);
            for (std::size_t k = 0; k < n; ++k) values[k] = {xs[k], ys[k]};
            // The end tangents are given per component: x starts at 1.5 and ends at 0.25, y goes
            // from −2 to 3. The smooth and circular reference systems ignore them.
            Spline<Vec2>::BoundaryCondition boundary{kind, {1.5, -2}, {0.25, 3}};
            const auto tangents = Spline<Vec2>::tangents(values, boundary);
            const auto ex = denseTangents(xs, kind, 1.5, 0.25);
            const auto ey = denseTangents(ys, kind, -2, 3);
            for (std::size_t k = 0; k < n; ++k) {
                EXPECT_NEAR(tangents[k].x, ex[k], 1e-9) << k;
                EXPECT_NEAR(tangents[k].y, ey[k], 1e-9) << k;
            }
        }
    }
}

TEST(Spline, PassesThroughItsValuesAtUnevenArguments) {
    const std::vector<double> values = randomValues(6, 8);
    // The gaps range from 0.25 to 7, so a mistake in scaling an argument to its segment's own 0 to
    // 1 range would show.
    const std::vector<double> arguments = {-2, -1.5, 0, 0.25, 3, 10};
    for (const Boundary& boundary : {Boundary::smooth(), Boundary::circular(), Boundary::fixedTangentials(1, 1)}) {
        const DSpline spline(values, arguments, boundary);
        for (std::size_t k = 0; k < values.size(); ++k) {
            EXPECT_NEAR(spline.value(arguments[k]), values[k], 1e-9) << k;
        }
        // Segments join: the value just below an argument approaches the value there.
        EXPECT_NEAR(spline.value(std::nextafter(3.0, 0.0)), values[4], 1e-9);
    }
}

TEST(Spline, CircularClosesAndRepeats) {
    const std::vector<double> values = {1, 4, 2, 5};
    const DSpline spline(values, std::vector<double>{10, 11, 13, 14}, Boundary::circular());
    // Four values give four segments, one more than an open spline, because the last value is
    // joined back to the first.
    ASSERT_EQ(spline.coefficients.size(), 4u);
    const auto& closing = spline.coefficients[3];
    EXPECT_NEAR(closing.a, 5, tolerance);
    EXPECT_NEAR(closing.value(1), 1, tolerance);
    // The closing segment covers 14 to 15 and, seen from the other side, 9 to 10. Arguments there
    // are read from it directly instead of being shifted by a period, so 14.5 and 9.5 give the
    // same exact value.
    EXPECT_EQ(spline.value(14), closing.value(0));
    EXPECT_EQ(spline.value(14.5), closing.value(0.5));
    EXPECT_EQ(spline.value(9.5), closing.value(0.5));
    EXPECT_EQ(spline.value(15), closing.value(1));
    EXPECT_EQ(spline.value(9), closing.value(0));
    // Further out, whole periods of 4 (last − first argument) are taken off or added.
    EXPECT_NEAR(spline.value(16.5), spline.value(12.5), tolerance);
    EXPECT_NEAR(spline.value(7.5), spline.value(11.5), tolerance);
    // 4012.5 is a thousand periods above 12.5. The looser tolerance allows for rounding over so
    // large a reduction.
    EXPECT_NEAR(spline.value(10 + 4 * 1000 + 2.5), spline.value(12.5), 1e-6);
    // Huge arguments end, whatever they give.
    (void)spline.value(1e300);
    (void)spline.value(-1e300);
}

TEST(Spline, NonFiniteArgumentsGiveNaN) {
    for (const Boundary& boundary : {Boundary::smooth(), Boundary::circular(), Boundary::fixedTangentials(0, 0)}) {
        const DSpline spline({0.0, 1.0, 3.0}, std::nullopt, boundary);
        EXPECT_TRUE(std::isnan(spline.value(nan)));
        // Infinity gives NaN even with zero end tangents, where a large finite argument returns
        // the end value.
        EXPECT_TRUE(std::isnan(spline.value(std::numeric_limits<double>::infinity())));
        EXPECT_TRUE(std::isnan(spline.value(-std::numeric_limits<double>::infinity())));
    }
    // For a value with several components, NaN must fill both of them, not just the first.
    const Spline<Vec2> spline({{0, 0}, {1, 1}}, std::nullopt, Spline<Vec2>::BoundaryCondition::smooth());
    const Vec2 v = spline.value(nan);
    EXPECT_TRUE(std::isnan(v.x) && std::isnan(v.y));
}

TEST(Spline, NegligibleRightHandSidesNeverReachTheSolver) {
    int calls = 0;
    const CountingSolver solver{&calls};
    for (const Boundary& boundary : {Boundary::smooth(), Boundary::circular()}) {
        // Equal values make the right-hand side zero, and the answer is exactly zero without
        // iterating. Stopping early also avoids dividing by a zero residual in conjugate
        // gradients.
        const auto tangents = DSpline::tangents({7.0, 7.0, 7.0, 7.0, 7.0}, boundary, solver);
        EXPECT_EQ(tangents, std::vector<double>(5, 0.0));
    }
    // A circle of two values has a zero right-hand side whatever the values.
    EXPECT_EQ(DSpline::tangents({1.0, 9.0}, Boundary::circular(), solver), std::vector<double>(2, 0.0));
    // The right-hand side is about 3e-16 here: not zero, but small enough to count as zero.
    EXPECT_EQ(DSpline::tangents({0.0, 1e-16, 0.0}, Boundary::smooth(), solver), std::vector<double>(3, 0.0));
    // Below two values there is no system at all.
    EXPECT_EQ(DSpline::tangents({nan}, Boundary::smooth(), solver), std::vector<double>{0.0});
    EXPECT_TRUE(DSpline::tangents({}, Boundary::circular(), solver).empty());
    EXPECT_EQ(calls, 0);

    // One constant component of two: only the other is solved.
    std::vector<Vec2> values = {{3, 0}, {3, 1}, {3, 0}};
    const auto tangents = Spline<Vec2>::tangents(values, Spline<Vec2>::BoundaryCondition::smooth(), solver);
    EXPECT_EQ(calls, 1);
    // The constant component is filled with exact zeros although its neighbour went through the
    // solver.
    EXPECT_EQ(tangents[1].x, 0);
    EXPECT_NEAR(tangents[0].y, 1.5, tolerance);
}

TEST(Spline, ANaNValuePoisonsOnlyItsOwnComponent) {
    const std::vector<Vec2> clean = {{0, 0}, {1, 2}, {2, -1}, {3, 5}, {4, 4}};
    std::vector<Vec2> spoiled = clean;
    // One NaN spreads through the whole x component because the tangents are coupled. The y
    // component must stay clear of it, so a NaN left in a vector reused between the solves would
    // be caught here.
    spoiled[2].x = nan;
    const auto boundary = Spline<Vec2>::BoundaryCondition::smooth();
    const auto expected = Spline<Vec2>::tangents(clean, boundary);
    const auto actual = Spline<Vec2>::tangents(spoiled, boundary);
    for (std::size_t k = 0; k < clean.size(); ++k) {
        EXPECT_TRUE(std::isnan(actual[k].x)) << k;
        EXPECT_NEAR(actual[k].y, expected[k].y, 1e-9) << k;
    }
}

TEST(Spline, SinglePrecisionValues) {
    const Spline<float> spline({0.0f, 1.0f, 0.0f}, std::nullopt, Spline<float>::BoundaryCondition::smooth());
    // The argument and result stay in single precision; decltype does not evaluate the call.
    static_assert(std::is_same_v<decltype(spline.value(0.5f)), float>);
    EXPECT_NEAR(spline.value(0.5f), 0.6875f, 1e-6f);
    EXPECT_NEAR(spline.value(2.0f), 0.0f, 1e-6f);
}

// ---- Refused constructions

TEST(SplineErrors, MessagesAndOrder) {
    int calls = 0;
    const CountingSolver solver{&calls};
    // Runs a construction and returns the text of its SplineError, or a marker if it succeeds.
    // Other exception types are not caught and fail the test. The texts are compared character by
    // character, so a change of wording has to be made in both places.
    const auto message = [](auto&& construct) -> std::string {
        try {
            construct();
        } catch (const SplineError& error) {
            return error.what();
        }
        return "(no error)";
    };
    EXPECT_EQ(message([&] { DSpline({1.0, 2.0, 3.0}, std::vector<double>{0, 1}, Boundary::smooth(), solver); }),
              "Length of values and arguments arrays don't match, 3 != 2");
    // One value is also too few, but the length mismatch is reported first, so the order of the
    // checks is fixed here.
    EXPECT_EQ(message([&] { DSpline({1.0}, std::vector<double>{0, 1}, Boundary::smooth(), solver); }),
              "Length of values and arguments arrays don't match, 1 != 2");
    EXPECT_EQ(message([&] { DSpline({1.0}, std::nullopt, Boundary::smooth(), solver); }),
              "Can't create piece wise spline with less then 2 control points");
    EXPECT_EQ(message([&] { DSpline({}, std::nullopt, Boundary::circular(), solver); }),
              "Can't create piece wise spline with less then 2 control points");
    // Equal, descending, NaN and infinite arguments. The last list does ascend, so comparing
    // neighbours is not enough and finiteness must be checked too.
    for (const std::vector<double>& arguments :
         {std::vector<double>{0, 0, 1}, std::vector<double>{2, 1, 0}, std::vector<double>{0, nan, 2},
          std::vector<double>{0, 1, std::numeric_limits<double>::infinity()}}) {
        EXPECT_EQ(message([&] { DSpline({1.0, 5.0, 2.0}, arguments, Boundary::smooth(), solver); }),
                  "Arguments must be strictly ascending");
    }
    EXPECT_EQ(calls, 0);  // every refusal came before a solve

    const std::string countText = "The number of control points needs to be equal lentgh to the number of derivatives";
    // This constructor takes the arguments first, then the values, then the tangents, while the
    // solving constructor takes the values first. Too few tangents and too few arguments give the
    // same message.
    EXPECT_EQ(message([] { DSpline({0, 1, 2}, {1, 2, 3}, {0, 0}, Boundary::smooth()); }), countText);
    EXPECT_EQ(message([] { DSpline({0, 1}, {1, 2, 3}, {0, 0, 0}, Boundary::smooth()); }), countText);
    // The three lists agree in length, so the minimum of two points is what refuses this one.
    EXPECT_EQ(message([] { DSpline({0}, {1}, {0}, Boundary::smooth()); }),
              "Can't create piece wise spline with less then 2 control points");
    EXPECT_EQ(message([] { DSpline({1, 0}, {1, 2}, {0, 0}, Boundary::smooth()); }),
              "Arguments must be strictly ascending");

    try {
        DSpline({1.0, 2.0}, std::vector<double>{0}, Boundary::smooth());
        // Reached only if the constructor did not throw; the test then fails instead of passing
        // unnoticed.
        FAIL();
    } catch (const SplineError& error) {
        EXPECT_EQ(error.kind(), SplineError::Kind::argumentCountMismatch);
    }
}

TEST(Spline, GivenTangentsBuildHermiteSegments) {
    // Arguments 0 and 2, values 1 and 3, tangents 0 and 6. The tangents are used as given, per
    // unit of t and not per unit of argument, so the segment's length of 2 does not enter the
    // coefficients.
    const DSpline spline({0, 2}, {1, 3}, {0, 6}, Boundary::smooth());
    ASSERT_EQ(spline.coefficients.size(), 1u);
    const auto& poly = spline.coefficients[0];
    EXPECT_EQ(poly.a, 1);
    EXPECT_EQ(poly.b, 0);
    // c = 3·(3 − 1) − 2·0 − 6 = 0 and d = 2·(1 − 3) + 0 + 6 = 2. At t = 1 that gives 1 + 0 + 0 + 2
    // = 3, the second value.
    EXPECT_EQ(poly.c, 3 * 2 - 0 - 6);
    EXPECT_EQ(poly.d, 2 * -2 + 0 + 6);
    // Argument 1 is halfway through the segment, so t = 0.5 and the value is 1 + 2·0.125 = 1.25.
    EXPECT_EQ(spline.value(1), poly.value(0.5));
}

}  // namespace
