// A parametric natural cubic spline through 2-D points: one cubic Hermite segment per pair of neighbouring
// points, each on its own parameter interval 0 to 1, with the tangents at the points found by one symmetric
// positive-definite tridiagonal solve (both coordinates at once, as two right-hand sides). A self-contained
// curve tool beside the generic Spline of spline.h.
#pragma once

#include "app/linearization/smooth_cubic_curve.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace linearization {

// Failures of the tridiagonal solver, with the texts the user sees.
class LaPackError : public std::runtime_error {
public:
    enum class Kind {
        leadingMinorNotPositiveDefinit,  // carries the order of the failing leading minor
        illegalValue,                    // carries the number of the offending argument
        impossibleError,
    };

    static LaPackError leadingMinorNotPositiveDefinit(int order);
    static LaPackError illegalValue(int argument);
    static LaPackError impossibleError();

    Kind kind() const { return kind_; }
    // The order or argument number; 0 for impossibleError.
    int value() const { return value_; }

    static std::string description(Kind kind, int value);

private:
    LaPackError(Kind kind, int value);
    Kind kind_;
    int value_;
};

namespace tridiagonal {

// Solves A·X = B for a symmetric positive-definite tridiagonal A of order n with its diagonal `d` (n entries)
// and sub-/superdiagonal `e` (n − 1 entries), by an L·D·Lᵀ factorization. B holds `nrhs` right-hand sides of
// `ldb` rows each, column after column, and is overwritten with the solution; `d` and `e` are overwritten with
// the factorization. Returns the status of the classic routine of this name: 0 on success; −i when argument i
// (1 n, 2 nrhs, 3 d, 4 e, 5 b, 6 ldb) is illegal, including arrays too short for n, nrhs and ldb; k > 0 when
// the leading minor of order k is not positive definite (the factorization stops there and B is untouched).
int dptsv(int n, int nrhs, std::vector<double>& d, std::vector<double>& e, std::vector<double>& b, int ldb);

}  // namespace tridiagonal

// C(t) = a + b·t + c·t² + d·t³ for t from 0 to 1.
struct CubicCurve {
    point a;
    point b;
    point c;
    point d;

    point value(double t) const;
    // C(1) = a + b + c + d.
    point endPoint() const;
    // b + 2·c·t + 3·d·t².
    point derivative(double t) const;
    // The inner Bezier control points of the same curve: a + b/3 and a + 2·b/3 + c/3.
    point controlPoint1() const;
    point controlPoint2() const;

    friend bool operator==(const CubicCurve&, const CubicCurve&) = default;
};

class CubicSpline {
public:
    // The spline through the points in order. Fewer than two points, or a failed solve, give a spline without
    // curves. Points holding NaN give NaN coefficients.
    explicit CubicSpline(const std::vector<point>& points);

    std::vector<CubicCurve> cubicCurves;

    // The `a` of every curve, then the end point of the last one; empty without curves.
    std::vector<point> knots() const;

    // The point at global parameter x: each curve covers an equal share of 0 to 1, whatever the distances
    // between the points. x ≥ 1 or NaN gives the last point, x < 0 the first; no curves give (0, 0).
    point value(double x) const;

    // The tangent system of a natural spline with unit parameter spacing: diagonal 2, 4, …, 4, 2 and every
    // off-diagonal entry 1, solved for the 2-D right-hand sides. Throws LaPackError when the solver fails.
    static std::vector<point> solveTangents(const std::vector<point>& rightHandSides);
};

}  // namespace linearization
