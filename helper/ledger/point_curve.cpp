/*
 * Holds a tone curve's control points as integer levels and answers questions about their shape.
 * The constructor is the single gate: the factories and the mirrored copy all pass through it, so
 * the other methods take two or more points, strictly increasing inputs and in-grid levels for
 * granted. The grid travels with the points, because a level means nothing without the maximum it
 * is divided by.
 */
#include "helper/ledger/point_curve.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace ledger {

namespace {

// Clamps to 0...1 and rounds onto `maxLevel` levels, halves away from zero.
int quantize(double value, int maxLevel, const char* what) {
    // round(NaN) cast to an integer is undefined behaviour; a NaN here is a caller's mistake.
    if (std::isnan(value)) throw std::invalid_argument(std::string(what) + " of NaN has no level");
    // The comparisons also settle infinities: minus infinity becomes 0 and plus infinity becomes
    // 1.
    const double clamped = value <= 0 ? 0.0 : (value > 1 ? 1.0 : value);
    // With maxLevel 255, an input of 0.5 gives 127.5 and rounds to 128. The clamp keeps the
    // product within 0...maxLevel, so the cast cannot overflow.
    return static_cast<int>(std::round(clamped * maxLevel));
}

}  // namespace

int PointCurveGrid::quantizeInput(double x) const {
    return quantize(x, maxInput(), "quantizeInput");
}

int PointCurveGrid::quantizeOutput(double y) const {
    return quantize(y, maxOutput(), "quantizeOutput");
}

PointCurve::BuildError PointCurve::BuildError::tooFewPoints(std::size_t count) {
    return BuildError(Kind::tooFewPoints, count,
                      "a point curve needs at least 2 control points, got " + std::to_string(count));
}

PointCurve::BuildError PointCurve::BuildError::inputsNotStrictlyIncreasing(std::size_t index, int input,
                                                                           int previousInput) {
    return BuildError(Kind::inputsNotStrictlyIncreasing, index,
                      "control point inputs must strictly increase: point " + std::to_string(index) + " has input " +
                          std::to_string(input) + ", which does not exceed " + std::to_string(previousInput) +
                          ". Two points at one input have no single output.");
}

PointCurve::BuildError PointCurve::BuildError::outOfGrid(std::size_t index, ControlPoint point, PointCurveGrid grid) {
    return BuildError(Kind::outOfGrid, index,
                      "control point " + std::to_string(index) + " (" + std::to_string(point.input) + ", " +
                          std::to_string(point.output) + ") is outside the grid 0..." +
                          std::to_string(grid.maxInput()) + " by 0..." + std::to_string(grid.maxOutput()));
}

PointCurve::PointCurve(std::vector<ControlPoint> points, PointCurveGrid grid)
    : points_(std::move(points)), grid_(grid) {
    // The parameter has already been moved from, so every check must read the member.
    if (points_.size() < 2) throw BuildError::tooFewPoints(points_.size());
    for (std::size_t i = 0; i < points_.size(); ++i) {
        const ControlPoint& p = points_[i];
        // The grid check comes first, so a point far off the grid is named as such, not as out of order.
        if (p.input < 0 || p.input > grid_.maxInput() || p.output < 0 || p.output > grid_.maxOutput())
            throw BuildError::outOfGrid(i, p, grid_);
        // Comparing neighbours is enough to order the whole list. Inputs 0, 40, 40 fail at index
        // 2, because equality counts as out of order.
        if (i >= 1 && !(points_[i - 1].input < p.input))
            throw BuildError::inputsNotStrictlyIncreasing(i, p.input, points_[i - 1].input);
    }
}

// A grid's maxima are at least 1, so the two inputs differ and the constructor accepts them even
// on the smallest grid.
PointCurve PointCurve::identity(PointCurveGrid grid) {
    return PointCurve({{0, 0}, {grid.maxInput(), grid.maxOutput()}}, grid);
}

PointCurve PointCurve::inversion(PointCurveGrid grid) {
    return PointCurve({{0, grid.maxOutput()}, {grid.maxInput(), 0}}, grid);
}

std::vector<NormalizedPoint> PointCurve::normalizedPoints() const {
    std::vector<NormalizedPoint> result;
    result.reserve(points_.size());
    for (const ControlPoint& p : points_)
        result.push_back({grid_.normalizedInput(p.input), grid_.normalizedOutput(p.output)});
    return result;
}

// Equal neighbours pass, so a completely flat curve counts as non-decreasing.
bool PointCurve::isNonDecreasing() const {
    for (std::size_t i = 1; i < points_.size(); ++i)
        if (points_[i].output < points_[i - 1].output) return false;
    return true;
}

bool PointCurve::touchesBothCorners() const {
    return points_.front().input == 0 && points_.back().input == grid_.maxInput();
}

PointCurve PointCurve::mirroredInInput() const {
    std::vector<ControlPoint> mirrored;
    mirrored.reserve(points_.size());
    for (const ControlPoint& p : points_) mirrored.push_back({grid_.maxInput() - p.input, p.output});
    // Mirroring reverses the order: on 256 levels, inputs 0, 64, 255 become 255, 191, 0, which the
    // constructor would reject unsorted. Inputs are distinct, so no ties arise.
    std::stable_sort(mirrored.begin(), mirrored.end());
    return PointCurve(std::move(mirrored), grid_);
}

double PointCurve::diagonalDeviation(ControlPoint point, PointCurveGrid grid) {
    // The cast prevents integer division, which would give 0 for every input below the maximum. On
    // a 256 by 100 grid, input 128 has its diagonal at about 49.69, so output 50 deviates by about
    // 0.31.
    return point.output - (static_cast<double>(point.input) / grid.maxInput()) * grid.maxOutput();
}

bool PointCurve::isIdentity() const {
    // Half a level allows for the diagonal falling between integer outputs. The test is strict,
    // and it looks at control points only.
    return std::all_of(points_.begin(), points_.end(),
                       [&](const ControlPoint& p) { return std::abs(diagonalDeviation(p, grid_)) < 0.5; });
}

}  // namespace ledger
