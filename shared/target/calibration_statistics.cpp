/*
 * Computes medians, means, spreads and interpolated values from measured readings, without
 * changing its input or keeping state. The trimmed mean uses the median to find outliers and the
 * plain mean to average what is left. Interpolation stands apart and serves for reading a ramp
 * between its steps.
 */
#include "shared/target/calibration_statistics.h"

#include <algorithm>
#include <cmath>

using namespace documents;

namespace target {

namespace VLMCalibrationStatistics {

namespace {

// A strict weak order with NaN after every number, so sorting readings that hold a NaN stays defined.
bool nanLastLess(double lhs, double rhs) {
    if (std::isnan(lhs)) return false;
    if (std::isnan(rhs)) return true;
    return lhs < rhs;
}

std::vector<double> component(const std::vector<CIELab>& values, double CIELab::*member) {
    std::vector<double> out;
    out.reserve(values.size());
    for (const CIELab& value : values) out.push_back(value.*member);
    return out;
}

}  // namespace

double median(const std::vector<double>& values) {
    if (values.empty()) return 0;
    // Sorted in a copy, so the caller's order is kept. As a NaN sorts last, one NaN among three
    // readings makes the median the larger of the two numbers.
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end(), nanLastLess);
    const std::size_t middle = sorted.size() / 2;
    if (sorted.size() % 2 == 1) return sorted[middle];
    return (sorted[middle - 1] + sorted[middle]) / 2;
}

CIELab medianLab(const std::vector<CIELab>& values) {
    return CIELab(median(component(values, &CIELab::L)), median(component(values, &CIELab::a)),
                  median(component(values, &CIELab::b)));
}

CIELab meanLab(const std::vector<CIELab>& values) {
    if (values.empty()) return CIELab(0, 0, 0);
    double L = 0, a = 0, b = 0;
    for (const CIELab& value : values) {
        L += value.L;
        a += value.a;
        b += value.b;
    }
    const auto count = static_cast<double>(values.size());
    return CIELab(L / count, a / count, b / count);
}

CIELab trimmedMeanLab(const std::vector<CIELab>& values, double rejectionThresholdL) {
    if (values.size() < 3) return meanLab(values);
    // Lightness alone decides; a rejected reading loses its a* and b* too. For 50.0, 50.4 and 56.0
    // with a threshold of 4, the median 50.4 rejects 56.0 and the mean L* is 50.2.
    const double middle = median(component(values, &CIELab::L));
    std::vector<CIELab> kept;
    for (const CIELab& value : values) {
        // A NaN distance fails the comparison and drops the reading.
        if (std::fabs(value.L - middle) <= rejectionThresholdL) kept.push_back(value);
    }
    return meanLab(kept.empty() ? values : kept);
}

double spread(const std::vector<double>& values) {
    if (values.empty()) return 0;
    const auto [lowest, highest] = std::minmax_element(values.begin(), values.end());
    return *highest - *lowest;
}

double linearInterpolate(double x, const std::vector<double>& xs, const std::vector<double>& ys) {
    if (xs.empty() || xs.size() != ys.size()) return 0;
    if (x <= xs.front()) return ys.front();
    if (x >= xs.back()) return ys.back();
    // Takes the first segment whose upper end reaches x. For xs 0, 50, 100 and ys 96, 60, 20, an x
    // of 75 skips the first segment and gives 60 − 40 × 25 / 50 = 40.
    for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
        if (!(x <= xs[i + 1])) continue;
        if (xs[i + 1] > xs[i]) return ys[i] + (ys[i + 1] - ys[i]) * (x - xs[i]) / (xs[i + 1] - xs[i]);
        return ys[i + 1];
    }
    // Only a NaN x gets here (every comparison with it is false): it lies on no segment.
    return ys.back();
}

}  // namespace VLMCalibrationStatistics

}  // namespace target
