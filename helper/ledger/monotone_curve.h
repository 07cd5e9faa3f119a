// A shape-preserving cubic through points whose values never reverse (Fritsch–Carlson tangents): it never
// overshoots between points, never runs backwards where the data do not, and can be inverted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ledger {

class MonotoneCurve {
public:
    enum class Direction { increasing, decreasing, flat };

    class BuildError : public std::runtime_error {
    public:
        enum class Kind { tooFewPoints, xNotStrictlyIncreasing, yNotMonotone, nonFinite };

        static BuildError tooFewPoints(std::size_t count);
        static BuildError xNotStrictlyIncreasing(std::size_t index, double x, double previousX);
        static BuildError yNotMonotone(std::size_t index);
        static BuildError nonFinite(std::size_t index);

        Kind kind() const { return kind_; }
        // The count (tooFewPoints) or the index the description names (the others).
        std::size_t countOrIndex() const { return countOrIndex_; }

    private:
        BuildError(Kind kind, std::size_t countOrIndex, const std::string& description)
            : std::runtime_error(description), kind_(kind), countOrIndex_(countOrIndex) {}
        Kind kind_;
        std::size_t countOrIndex_;
    };

    // x strictly increasing, y monotone (equal neighbours allowed), all finite, at least 2 points of equal
    // count. Throws the first BuildError found, in that order of checks.
    MonotoneCurve(std::vector<double> x, std::vector<double> y);

    // Constant beyond the knots; NaN in gives NaN out.
    double value(double t) const;
    // The input at which the curve takes v (clamped to the ends of its range); nothing for a flat curve or NaN.
    std::optional<double> inverse(double v) const;
    // count >= 2: values at count even inputs from xMin to xMax; 1: the value at xMin; 0 or less: empty.
    std::vector<double> resampled(int count) const;
    // resampled(count) as 16-bit levels: <= 0 gives 0, otherwise min(v, 1) * 65535 rounded half away from zero.
    std::vector<std::uint16_t> quantized16Bit(int count = 1024) const;

    const std::vector<double>& x() const { return x_; }
    const std::vector<double>& y() const { return y_; }
    const std::vector<double>& m() const { return m_; }
    Direction direction() const { return direction_; }
    double xMin() const { return x_.front(); }
    double xMax() const { return x_.back(); }
    double yMin() const { return direction_ == Direction::decreasing ? y_.back() : y_.front(); }
    double yMax() const { return direction_ == Direction::decreasing ? y_.front() : y_.back(); }

private:
    double segmentValue(std::size_t k, double s) const;

    std::vector<double> x_;
    std::vector<double> y_;
    std::vector<double> m_;
    Direction direction_ = Direction::flat;
};

}  // namespace ledger
