/*
 * Draws a smooth curve through given points without turning back between them, and reads it in
 * both directions. The constructor checks the points, settles the direction and computes one
 * tangent per point; the readers rely on those checks, since strictly rising x keeps each span
 * above zero. Forward and inverse reading share one segment formula, and the resampled and 16-bit
 * tables are built from forward reading.
 */
#include "helper/ledger/monotone_curve.h"

#include "helper/ledger/cubic_hermite.h"
#include "platform/numbers.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace ledger {

MonotoneCurve::BuildError MonotoneCurve::BuildError::tooFewPoints(std::size_t count) {
    return BuildError(Kind::tooFewPoints, count,
                      "a monotone curve needs at least 2 points, got " + std::to_string(count));
}

MonotoneCurve::BuildError MonotoneCurve::BuildError::xNotStrictlyIncreasing(std::size_t index, double x,
                                                                            double previousX) {
    return BuildError(Kind::xNotStrictlyIncreasing, index,
                      "x values must strictly increase: x[" + std::to_string(index) + "] = " +
                          platform::formatShortest(x) + " is not greater than " + platform::formatShortest(previousX));
}

MonotoneCurve::BuildError MonotoneCurve::BuildError::yNotMonotone(std::size_t index) {
    return BuildError(Kind::yNotMonotone, index,
                      "y values must be monotone (non-strict); the run reverses at index " + std::to_string(index));
}

MonotoneCurve::BuildError MonotoneCurve::BuildError::nonFinite(std::size_t index) {
    return BuildError(Kind::nonFinite, index, "sample " + std::to_string(index) + " is not finite");
}

MonotoneCurve::MonotoneCurve(std::vector<double> x, std::vector<double> y) : x_(std::move(x)), y_(std::move(y)) {
    if (x_.size() < 2 || x_.size() != y_.size()) throw BuildError::tooFewPoints(std::min(x_.size(), y_.size()));
    const std::size_t n = x_.size();
    // Must come before the order tests: with a NaN in y, neither delta < 0 nor delta > 0 holds,
    // and the run would pass as monotone.
    for (std::size_t i = 0; i < n; ++i)
        if (!std::isfinite(x_[i]) || !std::isfinite(y_[i])) throw BuildError::nonFinite(i);
    for (std::size_t i = 1; i < n; ++i)
        if (!(x_[i] > x_[i - 1])) throw BuildError::xNotStrictlyIncreasing(i, x_[i], x_[i - 1]);

    direction_ = Direction::flat;
    // The first unequal pair decides, so a level start is allowed: 0, 0, 1 is increasing.
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (y_[i] != y_[i + 1]) {
            direction_ = y_[i] < y_[i + 1] ? Direction::increasing : Direction::decreasing;
            break;
        }
    }
    if (direction_ != Direction::flat) {
        // Equal neighbours pass; 0, 2, 1 fails with index 2, the point after the turn.
        for (std::size_t i = 0; i + 1 < n; ++i) {
            const double delta = y_[i + 1] - y_[i];
            if ((direction_ == Direction::increasing && delta < 0) ||
                (direction_ == Direction::decreasing && delta > 0))
                throw BuildError::yNotMonotone(i + 1);
        }
    }
    // On checked points no span is zero, so these are exactly the Fritsch–Carlson steps; a flat curve's
    // secants are all 0, which zeroes every tangent.
    m_ = cubic_hermite::fritschCarlsonTangents(x_, y_);
}

double MonotoneCurve::segmentValue(std::size_t k, double s) const {
    return cubic_hermite::segmentValue(s, x_[k + 1] - x_[k], y_[k], y_[k + 1], m_[k], m_[k + 1]);
}

double MonotoneCurve::value(double t) const {
    // NaN fails both end tests and would end up in the first segment, so it is returned at once.
    if (std::isnan(t)) return t;
    if (t <= xMin()) return y_.front();
    if (t >= xMax()) return y_.back();
    std::size_t lo = 0;
    std::size_t hi = x_.size() - 1;
    // Keeps x_[lo] <= t < x_[hi] until the two are neighbours. For x = 0, 1, 2, 3 and t = 1.5, lo
    // moves to 1, then hi to 2, and s becomes 0.5.
    while (hi - lo > 1) {
        const std::size_t mid = (lo + hi) / 2;
        if (t >= x_[mid])
            lo = mid;
        else
            hi = mid;
    }
    const double h = x_[lo + 1] - x_[lo];
    return segmentValue(lo, (t - x_[lo]) / h);
}

std::optional<double> MonotoneCurve::inverse(double v) const {
    if (direction_ == Direction::flat) return std::nullopt;
    const bool increasing = direction_ == Direction::increasing;
    if (increasing) {
        if (v <= y_.front()) return x_.front();
        if (v >= y_.back()) return x_.back();
    } else {
        if (v >= y_.front()) return x_.front();
        if (v <= y_.back()) return x_.back();
    }
    const std::size_t n = x_.size();
    // Gives a stored point back without bisection error; on a level stretch inside the curve the
    // first of its points wins.
    for (std::size_t i = 0; i < n; ++i)
        if (y_[i] == v) return x_[i];
    for (std::size_t k = 0; k + 1 < n; ++k) {
        const double lower = std::min(y_[k], y_[k + 1]);
        const double upper = std::max(y_[k], y_[k + 1]);
        if (!(lower <= v && v <= upper)) continue;
        if (y_[k] == y_[k + 1]) return x_[k];
        double lo = 0;
        double hi = 1;
        // One comparison can choose the half because the segment does not turn back. Eighty
        // halvings go beyond the 53-bit precision of a double.
        for (int iteration = 0; iteration < 80; ++iteration) {
            const double mid = (lo + hi) / 2;
            const double f = segmentValue(k, mid);
            if (increasing ? v > f : f > v)
                lo = mid;
            else
                hi = mid;
        }
        const double s = (lo + hi) / 2;
        return x_[k] + (x_[k + 1] - x_[k]) * s;
    }
    // A NaN fails the comparisons above and ends here.
    return std::nullopt;
}

std::vector<double> MonotoneCurve::resampled(int count) const {
    if (count <= 0) return {};
    // Handled apart because the spacing below divides by count - 1.
    if (count == 1) return {value(xMin())};
    std::vector<double> values(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        values[static_cast<std::size_t>(i)] =
            value(xMin() + (static_cast<double>(i) / (count - 1)) * (xMax() - xMin()));
    return values;
}

std::vector<std::uint16_t> MonotoneCurve::quantized16Bit(int count) const {
    std::vector<std::uint16_t> levels;
    const std::vector<double> values = resampled(count);
    levels.reserve(values.size());
    // Values are limited to 0...1 before the cast, since converting a double outside the integer's
    // range is undefined. 0.5 scales to 32767.5 and rounds to 32768.
    for (double v : values)
        levels.push_back(v <= 0 ? 0 : static_cast<std::uint16_t>(std::round(std::min(v, 1.0) * 65535)));
    return levels;
}

}  // namespace ledger
