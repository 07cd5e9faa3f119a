/*
 * Fits a smooth curve through a list of points, made of one cubic per pair of neighbours. The
 * CubicSpline constructor builds the right-hand sides, solveTangents finds the tangent at each
 * point with one call of tridiagonal::dptsv, and the constructor turns points and tangents into
 * polynomial coefficients. value and knots afterwards read only those stored curves. A failed
 * solve comes back as a status, becomes a LaPackError and ends in the constructor as an empty
 * spline.
 */
#include "app/linearization/cubic_spline.h"

#include "platform/numbers.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <utility>

namespace linearization {

namespace {

point operator+(point p, point q) {
    return {p.x + q.x, p.y + q.y};
}
point operator-(point p, point q) {
    return {p.x - q.x, p.y - q.y};
}
point operator*(double s, point p) {
    return {s * p.x, s * p.y};
}

}  // namespace

// ---- LaPackError

LaPackError::LaPackError(Kind kind, int value)
    : std::runtime_error(description(kind, value)), kind_(kind), value_(value) {}

LaPackError LaPackError::leadingMinorNotPositiveDefinit(int order) {
    return LaPackError(Kind::leadingMinorNotPositiveDefinit, order);
}

LaPackError LaPackError::illegalValue(int argument) {
    return LaPackError(Kind::illegalValue, argument);
}

LaPackError LaPackError::impossibleError() {
    return LaPackError(Kind::impossibleError, 0);
}

// Takes kind and value as arguments because the constructor calls it to build the base class,
// before kind_ and value_ are set.
std::string LaPackError::description(Kind kind, int value) {
    const std::string number = platform::formatInteger(value);
    switch (kind) {
        case Kind::leadingMinorNotPositiveDefinit:
            return "Error: The leading minor of order " + number +
                   " is not positive definite, and the solution has not been computed.  The factorization has "
                   "not been completed unless " +
                   number + " = N.";
        case Kind::illegalValue:
            return "Error: the " + number + "-th argument had an illegal value.";
        case Kind::impossibleError:
            break;
    }
    return "This error is impossible. If you are seeing this you do not exist.";
}

// ---- Tridiagonal solve

int tridiagonal::dptsv(int n, int nrhs, std::vector<double>& d, std::vector<double>& e, std::vector<double>& b,
                       int ldb) {
    // A bad argument is reported as minus its position in the parameter list. ldb, the sixth, is
    // checked before b, the fifth, because the size b needs depends on it.
    if (n < 0) return -1;
    if (nrhs < 0) return -2;
    const std::size_t rows = static_cast<std::size_t>(n);
    if (d.size() < rows) return -3;
    if (rows > 1 && e.size() < rows - 1) return -4;
    if (ldb < std::max(1, n)) return -6;
    if (rows > 0 && b.size() < static_cast<std::size_t>(ldb) * static_cast<std::size_t>(nrhs)) return -5;
    if (n == 0) return 0;

    // L·D·Lᵀ: the unit lower bidiagonal L keeps its subdiagonal in e, D its diagonal in d. A pivot that is not
    // positive (NaN passes, as the classic routine lets it) stops the factorization at its order.
    for (std::size_t i = 0; i + 1 < rows; ++i) {
        if (d[i] <= 0) return static_cast<int>(i) + 1;
        // The old off-diagonal value is saved because e[i] is overwritten while the next pivot
        // still needs it. Diagonal 2, 4, 2 with off-diagonals 1, 1 becomes pivots 2, 3.5 and about
        // 1.71, with factors 0.5 and about 0.29.
        const double offDiagonal = e[i];
        e[i] = offDiagonal / d[i];
        d[i + 1] -= e[i] * offDiagonal;
    }
    if (d[rows - 1] <= 0) return n;

    for (int column = 0; column < nrhs; ++column) {
        double* x = b.data() + static_cast<std::size_t>(column) * static_cast<std::size_t>(ldb);
        for (std::size_t i = 1; i < rows; ++i) x[i] -= x[i - 1] * e[i - 1];
        x[rows - 1] /= d[rows - 1];
        // Divides by D and substitutes back in one pass. The unsigned index is tested before it is
        // decremented, so the loop starts at rows - 2, includes 0 and does nothing for a single
        // row.
        for (std::size_t i = rows - 1; i-- > 0;) x[i] = x[i] / d[i] - x[i + 1] * e[i];
    }
    return 0;
}

// ---- CubicCurve

point CubicCurve::value(double t) const {
    return a + t * b + (t * t) * c + (t * t * t) * d;
}

point CubicCurve::endPoint() const {
    return a + b + c + d;
}

point CubicCurve::derivative(double t) const {
    return b + (2 * t) * c + (3 * t * t) * d;
}

// The two control points are the inner ones of the same curve in Bézier form; a and endPoint() are
// the outer ones.
point CubicCurve::controlPoint1() const {
    return a + (1.0 / 3.0) * b;
}

point CubicCurve::controlPoint2() const {
    return a + (2.0 / 3.0) * b + (1.0 / 3.0) * c;
}

// ---- CubicSpline

std::vector<point> CubicSpline::solveTangents(const std::vector<point>& rightHandSides) {
    const std::size_t count = rightHandSides.size();
    if (count > static_cast<std::size_t>(INT_MAX) / 2) throw LaPackError::illegalValue(1);
    const int n = static_cast<int>(count);

    // An inner row says that the second derivatives of the two curves meeting at that point agree;
    // the 2 in the first and last rows makes the second derivative zero at the ends, as in a
    // natural spline.
    std::vector<double> diagonal(count, 4.0);
    if (count > 0) {
        diagonal.front() = 2.0;
        diagonal.back() = 2.0;
    }
    std::vector<double> offDiagonal(count > 0 ? count - 1 : 0, 1.0);
    // Both coordinates in one call: all x values, then all y values.
    std::vector<double> columns(2 * count);
    for (std::size_t k = 0; k < count; ++k) {
        columns[k] = rightHandSides[k].x;
        columns[count + k] = rightHandSides[k].y;
    }

    const int status = tridiagonal::dptsv(n, 2, diagonal, offDiagonal, columns, std::max(1, n));
    if (status > 0) throw LaPackError::leadingMinorNotPositiveDefinit(status);
    if (status < 0) throw LaPackError::illegalValue(-status);

    std::vector<point> tangents(count);
    for (std::size_t k = 0; k < count; ++k) tangents[k] = {columns[k], columns[count + k]};
    return tangents;
}

CubicSpline::CubicSpline(const std::vector<point>& points) {
    const std::size_t n = points.size();
    // With two points both tangents equal their difference and the curve is a straight line; fewer
    // points leave the spline empty.
    if (n < 2) return;

    std::vector<point> rightHandSides(n);
    rightHandSides.front() = 3.0 * (points[1] - points[0]);
    for (std::size_t k = 1; k + 1 < n; ++k) rightHandSides[k] = 3.0 * (points[k + 1] - points[k - 1]);
    rightHandSides.back() = 3.0 * (points[n - 1] - points[n - 2]);

    std::vector<point> tangents;
    try {
        tangents = solveTangents(rightHandSides);
    } catch (const LaPackError&) {
        // The matrix is strictly diagonally dominant, so this cannot happen for any points; should it, the
        // spline is simply empty.
        return;
    }

    cubicCurves.reserve(n - 1);
    for (std::size_t k = 0; k + 1 < n; ++k) {
        const point& p0 = points[k];
        const point& p1 = points[k + 1];
        const point& d0 = tangents[k];
        const point& d1 = tangents[k + 1];
        // Chosen so that t = 0 gives p0 with derivative d0 and t = 1 gives p1 with derivative d1;
        // neighbouring curves share a tangent, so the derivative does not jump between them.
        cubicCurves.push_back({p0, d0, 3.0 * (p1 - p0) - 2.0 * d0 - d1, 2.0 * (p0 - p1) + d0 + d1});
    }
}

std::vector<point> CubicSpline::knots() const {
    std::vector<point> result;
    if (cubicCurves.empty()) return result;
    result.reserve(cubicCurves.size() + 1);
    for (const CubicCurve& curve : cubicCurves) result.push_back(curve.a);
    result.push_back(cubicCurves.back().endPoint());
    return result;
}

// x is the position along the run of curves, each taking an equal share, not an x coordinate. With
// 4 curves, 0.6 gives u = 2.4, so curve 2 is evaluated at t = 0.4.
point CubicSpline::value(double x) const {
    if (cubicCurves.empty()) return {0, 0};
    if (!(x < 1)) return cubicCurves.back().endPoint();  // x ≥ 1 or NaN
    if (x < 0) return cubicCurves.front().a;
    const double u = static_cast<double>(cubicCurves.size()) * x;
    std::size_t k = static_cast<std::size_t>(std::trunc(u));
    // m·x rounds to m for x just below 1; the last curve then ends the range.
    if (k >= cubicCurves.size()) return cubicCurves.back().endPoint();
    return cubicCurves[k].value(u - static_cast<double>(k));
}

}  // namespace linearization
