// A piecewise cubic spline over any value type with one or more floating-point components, parametrised by a
// strictly ascending list of arguments. The tangents at the values come from one sparse linear system per
// component (the same matrix for all of them), solved iteratively by conjugate gradients. Three end conditions:
// fixed end tangents, a natural ("smooth") end, and a closed ("circular") curve.
//
// A self-contained tool: the application itself resamples curves with the interpolators of sampling.h.
#pragma once

#include <algorithm>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace linearization {

// ---- Scalars and values

// How a number converts to and from a double. Single precision widens exactly and rounds back; double is the
// identity.
template <class T>
struct DoubleConvertableTraits;

template <>
struct DoubleConvertableTraits<double> {
    static double doubleValue(double v) { return v; }
    static double fromDouble(double d) { return d; }
};

template <>
struct DoubleConvertableTraits<float> {
    static double doubleValue(float v) { return static_cast<double>(v); }
    static float fromDouble(double d) { return static_cast<float>(d); }
};

template <class T>
concept DoubleConvertable = std::floating_point<T> && requires(T v, double d) {
    { DoubleConvertableTraits<T>::doubleValue(v) } -> std::same_as<double>;
    { DoubleConvertableTraits<T>::fromDouble(d) } -> std::same_as<T>;
};

// How the spline reads and combines a value type. Specialize it for a value type with several components:
//   using Scalar = …;                              // a DoubleConvertable floating-point type
//   static constexpr int dimensions = …;           // the number of components
//   static Scalar component(const V&, int index);
//   static void setComponent(V&, int index, Scalar);
//   static V scaled(Scalar factor, const V&);       // componentwise product
//   static V sum(const V&, const V&);               // componentwise sum
// Single- and double-precision numbers are one-component values whose index is ignored.
template <class T>
struct DataPointTraits;

template <std::floating_point T>
struct DataPointTraits<T> {
    using Scalar = T;
    static constexpr int dimensions = 1;
    static T component(const T& v, int) { return v; }
    static void setComponent(T& v, int, T c) { v = c; }
    static T scaled(T factor, const T& v) { return factor * v; }
    static T sum(const T& lhs, const T& rhs) { return lhs + rhs; }
};

template <class V>
concept DataPoint = std::default_initializable<V> && std::copyable<V> &&
    DoubleConvertable<typename DataPointTraits<V>::Scalar> &&
    requires(V v, const V& c, int i, typename DataPointTraits<V>::Scalar s) {
        { DataPointTraits<V>::dimensions } -> std::convertible_to<int>;
        { DataPointTraits<V>::component(c, i) } -> std::same_as<typename DataPointTraits<V>::Scalar>;
        DataPointTraits<V>::setComponent(v, i, s);
        { DataPointTraits<V>::scaled(s, c) } -> std::same_as<V>;
        { DataPointTraits<V>::sum(c, c) } -> std::same_as<V>;
    };

// a − b, formed as a + (−1)·b from the two operations every value type has.
template <DataPoint V>
V dataPointDifference(const V& lhs, const V& rhs) {
    using Traits = DataPointTraits<V>;
    return Traits::sum(lhs, Traits::scaled(typename Traits::Scalar(-1), rhs));
}

// ---- Sparse matrices

enum class SplineBoundaryKind { fixedTangentials, smooth, circular };

// A sparse matrix as a solver reads it in place: compressed columns, block size 1. For `symmetricLower` only
// the entries on and below the diagonal count.
struct SparseMatrixView {
    enum class Kind { ordinary, symmetricLower };

    std::int32_t rowCount = 0;
    std::int32_t columnCount = 0;
    const std::int64_t* columnStarts = nullptr;
    const std::int32_t* rowIndices = nullptr;
    const double* values = nullptr;
    std::int32_t blockSize = 1;
    Kind kind = Kind::ordinary;
};

// A square matrix in compressed-column form.
struct SparseMatrix {
    std::int32_t size = 0;
    bool isSymmetric = false;
    std::vector<std::int64_t> columnStarts;  // size + 1 entries: each column's first entry, then the entry count
    std::vector<std::int32_t> rowIndices;    // the row of each entry
    std::vector<double> values;              // the value of each entry

    // The tangent system's matrix for `size` values (rows are equations in the tangents):
    //   smooth            2·T0 + T1 | T(k−1) + 4·Tk + T(k+1) | T(n−2) + 2·T(n−1)          symmetric
    //   circular          4·T0 + T1 + T(n−1) | … | T0 + T(n−2) + 4·T(n−1)                symmetric
    //   fixedTangentials  T0 | … | T(n−1)                                               not symmetric
    // Within a column the entries are listed by ascending row, except that the circular matrix lists column 0
    // as rows 0, 1, n − 1 and column n − 1 as rows 0, n − 2, n − 1 (with two values these rows repeat; repeated
    // entries add up). A size of 1 holds only the first row's diagonal entry; 0 or less gives an empty matrix.
    static SparseMatrix splineMatrix(std::int32_t size, SplineBoundaryKind boundary);

    // Runs `body` with the matrix presented in place as a SparseMatrixView and returns its result.
    template <class Body>
    decltype(auto) withUnsafeMatrix(Body&& body) const {
        SparseMatrixView view;
        view.rowCount = size;
        view.columnCount = size;
        view.columnStarts = columnStarts.data();
        view.rowIndices = rowIndices.data();
        view.values = values.data();
        view.blockSize = 1;
        view.kind = isSymmetric ? SparseMatrixView::Kind::symmetricLower : SparseMatrixView::Kind::ordinary;
        return std::forward<Body>(body)(static_cast<const SparseMatrixView&>(view));
    }

    // `size` rows of `size` doubles, zero except at the stored entries (repeated entries add up); an entry whose
    // row or column lies outside the matrix, or a column whose start and end are not in order, is skipped.
    std::vector<std::vector<double>> denseRows() const;

    // A text picture: a line of 2·size "▁", each dense row with its numbers (at most three fraction digits,
    // C locale, "?" for a value that is not finite) joined by single spaces, and a line of 2·size "▔"; every
    // line ends in a line feed.
    std::string debugDescription() const;
};

// Solves A·x = b for x, starting from x's current content (same size as b and as the matrix).
using SparseSolver = std::function<void(const SparseMatrix&, const std::vector<double>&, std::vector<double>&)>;

// Conjugate gradients without a preconditioner at the default iteration limit and tolerance, starting from x;
// a run that stops without converging leaves x as the method left it. A symmetric matrix is read through its
// lower triangle only.
void conjugateGradientSolve(const SparseMatrix& matrix, const std::vector<double>& b, std::vector<double>& x);

// ---- Errors

class SplineError : public std::runtime_error {
public:
    enum class Kind {
        argumentCountMismatch,    // an explicit argument list whose length differs from the values'
        derivativeCountMismatch,  // arguments, values and tangents of different counts
        tooFewControlPoints,      // fewer than two values
        argumentsNotAscending,    // arguments that do not strictly ascend (or are not numbers)
    };

    static SplineError argumentCountMismatch(std::size_t valueCount, std::size_t argumentCount);
    static SplineError derivativeCountMismatch();
    static SplineError tooFewControlPoints();
    static SplineError argumentsNotAscending();

    Kind kind() const { return kind_; }

private:
    SplineError(Kind kind, const std::string& message);
    Kind kind_;
};

namespace spline_detail {

// The per-component tangent solve shared by every value type: owns the system's matrix and the solution vector
// that each solve starts from.
class TangentSystem {
public:
    // Throws std::length_error when the count does not fit a 32-bit signed integer.
    TangentSystem(std::size_t count, SplineBoundaryKind boundary, SparseSolver solver);

    // One tangent per value from the right-hand side of one component. A right-hand side that is negligible
    // everywhere (|b| ≤ 10 ε) gives zero tangents without calling the solver.
    std::vector<double> solve(const std::vector<double>& rightHandSide);

private:
    std::size_t count_;
    SplineBoundaryKind boundary_;
    SparseSolver solver_;
    SparseMatrix matrix_;
    std::vector<double> solution_;
};

}  // namespace spline_detail

// ---- The spline

template <DataPoint Value>
class Spline {
public:
    using Traits = DataPointTraits<Value>;
    using Scalar = typename Traits::Scalar;

    struct BoundaryCondition {
        SplineBoundaryKind kind = SplineBoundaryKind::smooth;
        Value dAtStart{};  // fixedTangentials only: the tangent at the first value
        Value dAtEnd{};    // fixedTangentials only: the tangent at the last value

        static BoundaryCondition fixedTangentials(Value start, Value end) {
            return {SplineBoundaryKind::fixedTangentials, std::move(start), std::move(end)};
        }
        static BoundaryCondition smooth() { return {SplineBoundaryKind::smooth, Value{}, Value{}}; }
        static BoundaryCondition circular() { return {SplineBoundaryKind::circular, Value{}, Value{}}; }
    };

    // P(t) = a + b·t + c·t² + d·t³ on the local parameter t from 0 to 1.
    struct CubicPoly {
        Value a{};
        Value b{};
        Value c{};
        Value d{};

        Value value(Scalar t) const {
            const Scalar t2 = t * t;
            const Scalar t3 = t * t * t;
            return Traits::sum(Traits::sum(a, Traits::scaled(t, b)),
                               Traits::sum(Traits::scaled(t2, c), Traits::scaled(t3, d)));
        }
    };

    // Solves the tangents of the values and builds the spline. Without arguments they are 0, 1, 2, …. Throws
    // SplineError for an argument list of another length, fewer than two values or arguments that do not
    // strictly ascend, all before any tangent is solved (braced delegation evaluates left to right).
    // `solver` replaces the conjugate-gradient solve.
    Spline(const std::vector<Value>& values, const std::optional<std::vector<Scalar>>& arguments,
           const BoundaryCondition& boundary, const SparseSolver& solver = conjugateGradientSolve)
        : Spline{checkedArguments(values, arguments), values, tangents(values, boundary, solver), boundary} {}

    // Builds the spline from given tangents. Throws SplineError for counts that differ, fewer than two values
    // or arguments that do not strictly ascend.
    Spline(std::vector<Scalar> arguments, const std::vector<Value>& values, const std::vector<Value>& derivatives,
           BoundaryCondition boundary)
        : boundary(std::move(boundary)), controlPoints(std::move(arguments)) {
        if (controlPoints.size() != values.size() || values.size() != derivatives.size()) {
            throw SplineError::derivativeCountMismatch();
        }
        if (values.size() < 2) throw SplineError::tooFewControlPoints();
        if (!strictlyAscending(controlPoints)) throw SplineError::argumentsNotAscending();
        const std::size_t n = values.size();
        coefficients.reserve(this->boundary.kind == SplineBoundaryKind::circular ? n : n - 1);
        for (std::size_t k = 0; k + 1 < n; ++k) {
            coefficients.push_back(segment(values[k], derivatives[k], values[k + 1], derivatives[k + 1]));
        }
        if (this->boundary.kind == SplineBoundaryKind::circular) {
            coefficients.push_back(segment(values[n - 1], derivatives[n - 1], values[0], derivatives[0]));
        }
    }

    BoundaryCondition boundary;
    std::vector<Scalar> controlPoints;
    // One segment per pair of neighbouring values; a circular spline adds the closing segment last.
    std::vector<CubicPoly> coefficients;

    // One tangent per value, component by component through one sparse system. The count must fit a 32-bit
    // signed integer (std::length_error otherwise); fewer than two values give zero tangents.
    static std::vector<Value> tangents(const std::vector<Value>& values, const BoundaryCondition& boundary,
                                       const SparseSolver& solver = conjugateGradientSolve) {
        std::vector<Value> result = values;
        const std::size_t n = values.size();
        if (n < 2) {
            for (Value& v : result) {
                for (int j = 0; j < Traits::dimensions; ++j) Traits::setComponent(v, j, Scalar(0));
            }
            return result;
        }
        spline_detail::TangentSystem system(n, boundary.kind, solver);
        std::vector<double> rhs(n);
        for (int j = 0; j < Traits::dimensions; ++j) {
            const auto x = [&](std::size_t k) {
                return DoubleConvertableTraits<Scalar>::doubleValue(Traits::component(values[k], j));
            };
            for (std::size_t k = 1; k + 1 < n; ++k) rhs[k] = 3 * (x(k + 1) - x(k - 1));
            switch (boundary.kind) {
                case SplineBoundaryKind::smooth:
                    rhs[0] = 3 * (x(1) - x(0));
                    rhs[n - 1] = 3 * (x(n - 1) - x(n - 2));
                    break;
                case SplineBoundaryKind::circular:
                    rhs[0] = 3 * (x(1) - x(n - 1));
                    rhs[n - 1] = 3 * (x(0) - x(n - 2));
                    break;
                case SplineBoundaryKind::fixedTangentials:
                    rhs[0] = DoubleConvertableTraits<Scalar>::doubleValue(Traits::component(boundary.dAtStart, j));
                    rhs[n - 1] = DoubleConvertableTraits<Scalar>::doubleValue(Traits::component(boundary.dAtEnd, j));
                    break;
            }
            const std::vector<double> solved = system.solve(rhs);
            for (std::size_t k = 0; k < n; ++k) {
                Traits::setComponent(result[k], j, DoubleConvertableTraits<Scalar>::fromDouble(solved[k]));
            }
        }
        return result;
    }

    // The value at argument x. Inside the arguments: the segment holding x. Beyond them: a fixed-tangent spline
    // continues along its end tangent, a smooth one extends its end segment, a circular one runs its closing
    // segment over one unit on either side and repeats with period (last − first argument) further out. An
    // argument that is not finite gives NaN in every component.
    Value value(Scalar x) const { return valueAt(x, true); }

private:
    static bool strictlyAscending(const std::vector<Scalar>& arguments) {
        for (std::size_t k = 0; k < arguments.size(); ++k) {
            if (!std::isfinite(arguments[k])) return false;
            if (k > 0 && !(arguments[k - 1] < arguments[k])) return false;
        }
        return true;
    }

    static std::vector<Scalar> checkedArguments(const std::vector<Value>& values,
                                                const std::optional<std::vector<Scalar>>& arguments) {
        if (arguments && arguments->size() != values.size()) {
            throw SplineError::argumentCountMismatch(values.size(), arguments->size());
        }
        if (values.size() < 2) throw SplineError::tooFewControlPoints();
        std::vector<Scalar> result;
        if (arguments) {
            result = *arguments;
            if (!strictlyAscending(result)) throw SplineError::argumentsNotAscending();
        } else {
            result.reserve(values.size());
            for (std::size_t k = 0; k < values.size(); ++k) {
                result.push_back(DoubleConvertableTraits<Scalar>::fromDouble(static_cast<double>(k)));
            }
        }
        return result;
    }

    static CubicPoly segment(const Value& p0, const Value& t0, const Value& p1, const Value& t1) {
        const Value step = dataPointDifference(p1, p0);
        CubicPoly poly;
        poly.a = p0;
        poly.b = t0;
        poly.c = Traits::sum(Traits::sum(Traits::scaled(Scalar(3), step), Traits::scaled(Scalar(-2), t0)),
                             Traits::scaled(Scalar(-1), t1));
        poly.d = Traits::sum(Traits::sum(Traits::scaled(Scalar(-2), step), t0), t1);
        return poly;
    }

    static Value notANumber() {
        Value v{};
        for (int j = 0; j < Traits::dimensions; ++j) {
            Traits::setComponent(v, j, std::numeric_limits<Scalar>::quiet_NaN());
        }
        return v;
    }

    // `wrap` allows one shift by whole periods for a circular spline; the shifted argument lies inside the
    // range (or within rounding of it), so a second shift is never needed and never taken.
    Value valueAt(Scalar x, bool wrap) const {
        if (!std::isfinite(x)) return notANumber();
        const std::size_t n = controlPoints.size();
        const Scalar first = controlPoints.front();
        const Scalar last = controlPoints.back();
        const bool circular = boundary.kind == SplineBoundaryKind::circular;

        if (x >= first && x < last) {
            const auto upper = std::upper_bound(controlPoints.begin(), controlPoints.end(), x);
            const std::size_t k = static_cast<std::size_t>(upper - controlPoints.begin()) - 1;
            return coefficients[k].value((x - controlPoints[k]) / (controlPoints[k + 1] - controlPoints[k]));
        }
        if (x == last) {
            return circular ? coefficients.back().value(Scalar(0)) : coefficients[n - 2].value(Scalar(1));
        }
        const Scalar span = last - first;
        if (x > last) {
            switch (boundary.kind) {
                case SplineBoundaryKind::fixedTangentials:
                    return Traits::sum(coefficients[n - 2].value(Scalar(1)),
                                       Traits::scaled(x - last, boundary.dAtEnd));
                case SplineBoundaryKind::smooth:
                    return coefficients[n - 2].value((x - controlPoints[n - 2]) / (last - controlPoints[n - 2]));
                case SplineBoundaryKind::circular: {
                    const Scalar d = x - last;
                    if (d <= Scalar(1)) return coefficients.back().value(d);
                    const Scalar m = std::ceil(d / span);
                    if (!wrap || !std::isfinite(m)) return notANumber();
                    return valueAt(x - m * span, false);
                }
            }
        }
        // x < first
        switch (boundary.kind) {
            case SplineBoundaryKind::fixedTangentials:
                return Traits::sum(coefficients.front().a, Traits::scaled(x - first, boundary.dAtStart));
            case SplineBoundaryKind::smooth:
                return coefficients.front().value((x - first) / (controlPoints[1] - first));
            case SplineBoundaryKind::circular: {
                const Scalar d = first - x;
                if (d <= Scalar(1)) return coefficients.back().value(Scalar(1) - d);
                const Scalar m = std::ceil(d / span);
                if (!wrap || !std::isfinite(m)) return notANumber();
                return valueAt(x + m * span, false);
            }
        }
        return notANumber();
    }
};

}  // namespace linearization
