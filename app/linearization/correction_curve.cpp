#include "app/linearization/correction_curve.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

namespace linearization {

std::string_view recordText(CorrectionCurveType type) {
    return type == CorrectionCurveType::negative ? "negative" : "positive";
}

std::optional<CorrectionCurveType> correctionCurveTypeFromRecordText(std::string_view text) {
    if (text == "positive") return CorrectionCurveType::positve;
    if (text == "negative") return CorrectionCurveType::negative;
    return std::nullopt;
}

CorrectionCurve::CorrectionCurve(std::optional<std::vector<double>> densities,
                                 std::optional<std::vector<double>> target)
    : densitiesToCorrect(std::move(densities)), finalTargetArray(std::move(target)) {
    correctionCurveArray = computeCorrectionCurve();
}

namespace {

// Input position of `target` in the measured response `measured` (at least two values).
double invertedPosition(const std::vector<double>& measured, double target) {
    const std::size_t n = measured.size();

    // Nearest measured value. A NaN distance is never closer, so NaN readings (or a NaN target) cannot win
    // over a real one; with no real distance at all the first index stays.
    std::size_t nearest = 0;
    double nearestDistance = std::numeric_limits<double>::infinity();
    for (std::size_t j = 0; j < n; ++j) {
        const double distance = std::fabs(measured[j] - target);
        if (distance < nearestDistance) {
            nearest = j;
            nearestDistance = distance;
        }
    }

    // The bracket, chosen as for a response that falls with the index. A rising response takes the same rule
    // and is then extended linearly from the neighbouring segment.
    std::size_t lo = 0;
    std::size_t hi = 1;
    if (measured[nearest] > target) {
        if (nearest == n - 1) {
            lo = n - 2;
            hi = n - 1;
        } else {
            lo = nearest;
            hi = nearest + 1;
        }
    } else if (nearest > 0) {
        lo = nearest - 1;
        hi = nearest;
    }

    const double step = 100.0 / static_cast<double>(n - 1);
    const double position =
        static_cast<double>(lo) * step + (target - measured[lo]) * step / (measured[hi] - measured[lo]);
    return std::isfinite(position) ? position : 100.0;
}

}  // namespace

std::optional<std::vector<double>> CorrectionCurve::computeCorrectionCurve() const {
    if (!densitiesToCorrect || !finalTargetArray) return std::nullopt;
    const std::vector<double>& measured = *densitiesToCorrect;
    const std::vector<double>& target = *finalTargetArray;
    const std::size_t m = target.size();

    std::vector<double> result;
    if (m == 0) return result;
    result.reserve(m);
    result.push_back(0.0);
    if (m == 1) return result;

    for (std::size_t i = 1; i + 1 < m; ++i) {
        // With fewer than two measured values there is no segment to interpolate in.
        result.push_back(measured.size() < 2 ? 100.0 : invertedPosition(measured, target[i]));
    }
    result.push_back(100.0);
    return result;
}

}  // namespace linearization
