// A develop preset's tone curve: a short list of integer control points on a fixed grid of levels, through
// which the editing application draws a smooth curve.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace ledger {

// How many input and output levels a tone curve's control points can take. Never fewer than 2 of each.
class PointCurveGrid {
public:
    // Each count is raised to at least 2, so a grid is always usable.
    constexpr PointCurveGrid(int inputLevels, int outputLevels)
        : inputLevels_(inputLevels < 2 ? 2 : inputLevels), outputLevels_(outputLevels < 2 ? 2 : outputLevels) {}

    // The grid of the raw converter's process-2012 tone curve: 256 by 256 levels.
    static constexpr PointCurveGrid adobeToneCurvePV2012() { return PointCurveGrid(256, 256); }
    // A grid fine enough that quantizing to it loses nothing a 16-bit file can hold.
    static constexpr PointCurveGrid unquantized() { return PointCurveGrid(65536, 65536); }

    constexpr int inputLevels() const { return inputLevels_; }
    constexpr int outputLevels() const { return outputLevels_; }
    constexpr int maxInput() const { return inputLevels_ - 1; }
    constexpr int maxOutput() const { return outputLevels_ - 1; }
    constexpr double outputResolution() const { return 1.0 / maxOutput(); }

    // Clamps x to 0...1, scales it to the levels and rounds halves away from zero.
    // NaN has no level: it throws std::invalid_argument instead of producing an arbitrary one.
    int quantizeInput(double x) const;
    int quantizeOutput(double y) const;

    // level / maxInput (or maxOutput), unclamped.
    double normalizedInput(int level) const { return static_cast<double>(level) / maxInput(); }
    double normalizedOutput(int level) const { return static_cast<double>(level) / maxOutput(); }

    friend constexpr bool operator==(const PointCurveGrid&, const PointCurveGrid&) = default;

private:
    int inputLevels_;
    int outputLevels_;
};

// One control point, in levels of its grid. Ordering looks at the input alone, so (5, 1) and (5, 9) are
// neither less nor greater than each other, yet unequal.
struct ControlPoint {
    int input = 0;
    int output = 0;

    friend constexpr bool operator==(const ControlPoint&, const ControlPoint&) = default;
    friend constexpr bool operator<(const ControlPoint& a, const ControlPoint& b) { return a.input < b.input; }
    friend constexpr bool operator>(const ControlPoint& a, const ControlPoint& b) { return a.input > b.input; }
    friend constexpr bool operator<=(const ControlPoint& a, const ControlPoint& b) { return a.input <= b.input; }
    friend constexpr bool operator>=(const ControlPoint& a, const ControlPoint& b) { return a.input >= b.input; }
};

// A point of a curve in normalised units (0...1 on both axes for a point inside its grid).
struct NormalizedPoint {
    double x = 0;
    double y = 0;

    friend constexpr bool operator==(const NormalizedPoint&, const NormalizedPoint&) = default;
};

// At least two control points with strictly increasing inputs, all inside the grid. Outputs may fall.
class PointCurve {
public:
    class BuildError : public std::runtime_error {
    public:
        enum class Kind { tooFewPoints, inputsNotStrictlyIncreasing, outOfGrid };

        static BuildError tooFewPoints(std::size_t count);
        static BuildError inputsNotStrictlyIncreasing(std::size_t index, int input, int previousInput);
        static BuildError outOfGrid(std::size_t index, ControlPoint point, PointCurveGrid grid);

        Kind kind() const { return kind_; }
        // The count (tooFewPoints) or the offending point's index (the other two).
        std::size_t countOrIndex() const { return countOrIndex_; }

    private:
        BuildError(Kind kind, std::size_t countOrIndex, const std::string& description)
            : std::runtime_error(description), kind_(kind), countOrIndex_(countOrIndex) {}
        Kind kind_;
        std::size_t countOrIndex_;
    };

    // Validates and stores the points in the order given; they are never sorted. Throws BuildError.
    PointCurve(std::vector<ControlPoint> points, PointCurveGrid grid);

    // (0, 0) and (maxInput, maxOutput).
    static PointCurve identity(PointCurveGrid grid = PointCurveGrid::adobeToneCurvePV2012());
    // (0, maxOutput) and (maxInput, 0): the plain negative.
    static PointCurve inversion(PointCurveGrid grid = PointCurveGrid::adobeToneCurvePV2012());

    const std::vector<ControlPoint>& points() const { return points_; }
    const PointCurveGrid& grid() const { return grid_; }
    std::size_t count() const { return points_.size(); }

    // Each point as (input / maxInput, output / maxOutput), in order.
    std::vector<NormalizedPoint> normalizedPoints() const;
    // No output is less than the one before it.
    bool isNonDecreasing() const;
    // The first input is 0 and the last is maxInput; outputs are not looked at.
    bool touchesBothCorners() const;
    // The curve turned end for end: (input, output) becomes (maxInput - input, output), re-sorted by input.
    PointCurve mirroredInInput() const;
    // Every point lies within half an output level of the grid's diagonal.
    bool isIdentity() const;

    // How far a point's output lies above the grid's diagonal, in output levels.
    static double diagonalDeviation(ControlPoint point, PointCurveGrid grid);

    friend bool operator==(const PointCurve&, const PointCurve&) = default;

private:
    std::vector<ControlPoint> points_;
    PointCurveGrid grid_;
};

}  // namespace ledger
