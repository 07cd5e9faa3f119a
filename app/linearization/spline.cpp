// Eigen stays in this file: the header is included by callers that should not compile it.
#include "app/linearization/spline.h"

#include "platform/numbers.h"

#include <Eigen/IterativeLinearSolvers>
#include <Eigen/SparseCore>

#include <cmath>
#include <stdexcept>

namespace linearization {

namespace {

// Ten times the double-precision machine epsilon: a right-hand side no larger than this everywhere has the
// zero solution, and the iterative solver is not worth starting.
constexpr double negligibleRightHandSide = 2.220446049250313e-15;

// Fills a matrix column by column: add appends to the open column and endColumn closes it. Columns
// must come in ascending order, since an entry's column is known only from its position between
// two column starts.
struct ColumnBuilder {
    SparseMatrix matrix;

    void add(std::int32_t row, double value) {
        matrix.rowIndices.push_back(row);
        matrix.values.push_back(value);
    }
    // The running entry count is both the end of this column and the start of the next, so it must
    // be recorded even for a column without entries.
    void endColumn() { matrix.columnStarts.push_back(static_cast<std::int64_t>(matrix.values.size())); }
};

// The leading 0 is the start of column 0. With one endColumn call per column, columnStarts ends up
// with size + 1 entries.
ColumnBuilder startMatrix(std::int32_t size, bool symmetric) {
    ColumnBuilder builder;
    builder.matrix.size = size;
    builder.matrix.isSymmetric = symmetric;
    builder.matrix.columnStarts.push_back(0);
    return builder;
}

// The symmetric tridiagonal matrix with 4 on the diagonal and 1 beside it: the inner rows of the tangent system
// once the two fixed end tangents have moved to the right-hand side.
SparseMatrix innerTangentMatrix(std::int32_t size) {
    // Both triangles are stored although the matrix is flagged symmetric; conjugateGradientSolve
    // drops the upper one. Size 3 stores 2, 3 and 2 entries, so columnStarts is 0, 2, 5, 7. Size 0
    // leaves the single start 0.
    ColumnBuilder builder = startMatrix(size, true);
    for (std::int32_t column = 0; column < size; ++column) {
        if (column > 0) builder.add(column - 1, 1);
        builder.add(column, 4);
        if (column + 1 < size) builder.add(column + 1, 1);
        builder.endColumn();
    }
    return builder.matrix;
}

// At most three fraction digits, trailing zeros dropped, "-0" read as "0".
std::string matrixNumber(double value) {
    if (!std::isfinite(value)) return "?";
    std::string text = platform::formatFixed(value, 3);
    // Zeros are stripped only behind a decimal point, so the zeros of a whole number such as 100
    // survive. "2.500" becomes "2.5", and "4.000" loses its point as well.
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    // A tiny negative value such as -0.0001 rounds to "-0.000", which the stripping above leaves
    // as "-0".
    if (text == "-0") text = "0";
    return text;
}

// The piece is a string, not a char, because the bar glyphs take several bytes in UTF-8. A count
// of 0 or less gives an empty string.
std::string repeated(std::string_view piece, std::int32_t count) {
    std::string text;
    for (std::int32_t i = 0; i < count; ++i) text += piece;
    return text;
}

}  // namespace

// ---- SparseMatrix

SparseMatrix SparseMatrix::splineMatrix(std::int32_t size, SplineBoundaryKind boundary) {
    // With fixed tangents an end row holds only its own diagonal, while the neighbouring inner row
    // still refers to the end tangent, so the two triangles differ.
    const bool symmetric = boundary != SplineBoundaryKind::fixedTangentials;
    if (size <= 0) return startMatrix(0, symmetric).matrix;
    ColumnBuilder builder = startMatrix(size, symmetric);
    if (size == 1) {
        builder.add(0, boundary == SplineBoundaryKind::smooth ? 2 : boundary == SplineBoundaryKind::circular ? 4 : 1);
        builder.endColumn();
        return builder.matrix;
    }

    const std::int32_t last = size - 1;
    // Rows 0 and n − 1 are the end equations; every other row is T(k−1) + 4·Tk + T(k+1).
    const auto isInnerRow = [&](std::int32_t row) { return row > 0 && row < last; };
    // The storage is by column, so each pass lists the equations in which this column's tangent
    // appears, not the terms of one equation.
    for (std::int32_t column = 0; column < size; ++column) {
        switch (boundary) {
            case SplineBoundaryKind::smooth:
                if (column > 0) builder.add(column - 1, 1);
                builder.add(column, column == 0 || column == last ? 2 : 4);
                if (column < last) builder.add(column + 1, 1);
                break;
            case SplineBoundaryKind::circular:
                // The closed curve makes the first and last values neighbours, hence the corner
                // entries. With two values, column 0 gets rows 0, 1, 1 and column 1 gets rows 0,
                // 0, 1, which add up to the rows 4 2 and 2 4.
                if (column == 0) {
                    builder.add(0, 4);
                    builder.add(1, 1);
                    builder.add(last, 1);
                } else if (column == last) {
                    builder.add(0, 1);
                    builder.add(last - 1, 1);
                    builder.add(last, 4);
                } else {
                    builder.add(column - 1, 1);
                    builder.add(column, 4);
                    builder.add(column + 1, 1);
                }
                break;
            case SplineBoundaryKind::fixedTangentials:
                // An off-diagonal 1 is stored only where the receiving row is an inner one, which
                // also rejects rows -1 and size. With four values, column 0 holds 1 in rows 0 and
                // 1, while column 1 holds 4 and 1 in rows 1 and 2.
                if (isInnerRow(column - 1)) builder.add(column - 1, 1);
                builder.add(column, isInnerRow(column) ? 4 : 1);
                if (isInnerRow(column + 1)) builder.add(column + 1, 1);
                break;
        }
        builder.endColumn();
    }
    return builder.matrix;
}

std::vector<std::vector<double>> SparseMatrix::denseRows() const {
    const std::size_t n = size > 0 ? static_cast<std::size_t>(size) : 0;
    std::vector<std::vector<double>> rows(n, std::vector<double>(n, 0.0));
    for (std::size_t column = 0; column < n && column + 1 < columnStarts.size(); ++column) {
        const std::int64_t begin = columnStarts[column];
        const std::int64_t end = columnStarts[column + 1];
        if (begin < 0 || end < begin) continue;
        for (std::int64_t entry = begin; entry < end; ++entry) {
            const auto index = static_cast<std::size_t>(entry);
            // Later entries of this column have higher indices still, so the column can end here;
            // a bad row below skips just its own entry.
            if (index >= rowIndices.size() || index >= values.size()) break;
            const std::int32_t row = rowIndices[index];
            if (row < 0 || row >= size) continue;
            rows[static_cast<std::size_t>(row)][column] += values[index];
        }
    }
    return rows;
}

std::string SparseMatrix::debugDescription() const {
    // Two glyphs per column cover one digit and its separating space. The width matches the rows
    // only roughly once numbers grow longer.
    std::string text = repeated("\u2581", 2 * size) + "\n";
    for (const std::vector<double>& row : denseRows()) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i > 0) text += ' ';
            text += matrixNumber(row[i]);
        }
        text += '\n';
    }
    text += repeated("\u2594", 2 * size) + "\n";
    return text;
}

// ---- Solver

void conjugateGradientSolve(const SparseMatrix& matrix, const std::vector<double>& b, std::vector<double>& x) {
    const auto n = static_cast<std::size_t>(std::max<std::int32_t>(matrix.size, 0));
    // The Eigen maps below read n doubles straight from the vectors' storage, so the lengths must
    // agree before they are formed.
    if (b.size() != n || x.size() != n) {
        throw std::invalid_argument("conjugateGradientSolve: matrix, solution and right-hand side sizes differ");
    }
    if (n == 0) return;

    // The view borrows pointers into the matrix's vectors, so it is used only inside this call.
    matrix.withUnsafeMatrix([&](const SparseMatrixView& view) {
        std::vector<Eigen::Triplet<double>> entries;
        const bool lowerOnly = view.kind == SparseMatrixView::Kind::symmetricLower;
        for (std::int32_t column = 0; column < view.columnCount; ++column) {
            for (std::int64_t entry = view.columnStarts[column]; entry < view.columnStarts[column + 1]; ++entry) {
                const std::int32_t row = view.rowIndices[entry];
                if (row < 0 || row >= view.rowCount) continue;
                // The stored upper half repeats the lower one, and the symmetric view counts only
                // entries on and below the diagonal.
                if (lowerOnly && row < column) continue;
                entries.emplace_back(row, column, view.values[entry]);
            }
        }
        Eigen::SparseMatrix<double> a(view.rowCount, view.columnCount);
        // setFromTriplets adds entries that share a row and column, which the circular matrix of
        // two values relies on.
        a.setFromTriplets(entries.begin(), entries.end());

        const Eigen::Map<const Eigen::VectorXd> rhs(b.data(), static_cast<Eigen::Index>(n));
        // The starting point is copied out of x, so writing the result back into x cannot disturb
        // it.
        const Eigen::VectorXd guess = Eigen::Map<const Eigen::VectorXd>(x.data(), static_cast<Eigen::Index>(n));
        Eigen::VectorXd solution;
        if (lowerOnly) {
            Eigen::ConjugateGradient<Eigen::SparseMatrix<double>, Eigen::Lower, Eigen::IdentityPreconditioner> cg;
            cg.compute(a);
            solution = cg.solveWithGuess(rhs, guess);
        } else {
            // Both triangles are read as stored here. TangentSystem flags its matrices symmetric,
            // so its solves take the branch above.
            Eigen::ConjugateGradient<Eigen::SparseMatrix<double>, Eigen::Lower | Eigen::Upper,
                                     Eigen::IdentityPreconditioner>
                cg;
            cg.compute(a);
            solution = cg.solveWithGuess(rhs, guess);
        }
        // Non-convergence is not an error here: the iterate is used as the method left it.
        for (std::size_t i = 0; i < n; ++i) x[i] = solution[static_cast<Eigen::Index>(i)];
    });
}

// ---- SplineError

SplineError::SplineError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}

// The constructor is private, so these factories tie each kind to its message. The value count is
// printed first, then the argument count.
SplineError SplineError::argumentCountMismatch(std::size_t valueCount, std::size_t argumentCount) {
    return SplineError(Kind::argumentCountMismatch,
                       "Length of values and arguments arrays don't match, " +
                           platform::formatInteger(static_cast<long long>(valueCount)) + " != " +
                           platform::formatInteger(static_cast<long long>(argumentCount)));
}

SplineError SplineError::derivativeCountMismatch() {
    return SplineError(Kind::derivativeCountMismatch,
                       "The number of control points needs to be equal lentgh to the number of derivatives");
}

SplineError SplineError::tooFewControlPoints() {
    return SplineError(Kind::tooFewControlPoints, "Can't create piece wise spline with less then 2 control points");
}

SplineError SplineError::argumentsNotAscending() {
    return SplineError(Kind::argumentsNotAscending, "Arguments must be strictly ascending");
}

// ---- Tangent system

namespace spline_detail {

// count_ keeps the full number of values, while matrix_ and solution_ have the size of the system
// actually solved. Five values with fixed tangents give a 3 by 3 matrix and three unknowns, yet
// solve still returns five tangents.
TangentSystem::TangentSystem(std::size_t count, SplineBoundaryKind boundary, SparseSolver solver)
    : count_(count), boundary_(boundary), solver_(std::move(solver)) {
    // Checked before the cast below, which would otherwise change a count too large for the
    // matrix's 32-bit size.
    if (count > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        throw std::length_error("a spline's value count must fit a 32-bit signed integer");
    }
    const auto size = static_cast<std::int32_t>(count);
    if (boundary == SplineBoundaryKind::fixedTangentials) {
        // The two end rows only fix T0 and T(n−1): with them on the right-hand side the inner rows form a
        // symmetric positive-definite system, which conjugate gradients solve exactly (the full system is not
        // symmetric, where the method would stall at its iteration limit).
        matrix_ = innerTangentMatrix(size > 2 ? size - 2 : 0);
    } else {
        matrix_ = SparseMatrix::splineMatrix(size, boundary);
    }
    solution_.assign(static_cast<std::size_t>(matrix_.size), 0.0);
}

// Expects count_ entries, at least one. Calls share solution_, so one component's result becomes
// the next one's starting guess; the matrix stays the same throughout.
std::vector<double> TangentSystem::solve(const std::vector<double>& rightHandSide) {
    bool negligible = true;
    for (double value : rightHandSide) {
        // The negated comparison makes NaN count as not negligible, so a NaN input reaches the
        // solver and is not turned into zero tangents.
        if (!(std::fabs(value) <= negligibleRightHandSide)) {
            negligible = false;
            break;
        }
    }
    if (negligible) return std::vector<double>(count_, 0.0);

    // Each solve starts from the previous solution; one poisoned by a NaN point would spread NaN into the
    // other components, so the start falls back to zeros then.
    for (double value : solution_) {
        if (!std::isfinite(value)) {
            std::fill(solution_.begin(), solution_.end(), 0.0);
            break;
        }
    }

    if (boundary_ != SplineBoundaryKind::fixedTangentials) {
        solver_(matrix_, rightHandSide, solution_);
        return solution_;
    }

    // The first and last entries are the end tangents themselves. Moving them across the inner
    // equations subtracts each from its neighbour's right-hand side. Values 0, 1, 4 with end
    // tangents 0 and 4 give the right-hand side 0, 12, 4, so the inner equation is 4·T1 = 12 - 0 -
    // 4 = 8 and T1 = 2.
    std::vector<double> tangents(count_, 0.0);
    tangents.front() = rightHandSide.front();
    tangents.back() = rightHandSide.back();
    // Two values have no inner tangent, so the solver is not called. With three, front and back of
    // the inner list are the same element and both subtractions land on it.
    if (count_ > 2) {
        std::vector<double> inner(rightHandSide.begin() + 1, rightHandSide.end() - 1);
        inner.front() -= rightHandSide.front();
        inner.back() -= rightHandSide.back();
        solver_(matrix_, inner, solution_);
        // The offset of one puts the inner tangents between the two end tangents set above.
        std::copy(solution_.begin(), solution_.end(), tangents.begin() + 1);
    }
    return tangents;
}

}  // namespace spline_detail

}  // namespace linearization
