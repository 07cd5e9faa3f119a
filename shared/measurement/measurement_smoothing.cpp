#include "shared/measurement/measurement_smoothing.h"

#include "platform/numbers.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace measurement {

namespace MeasurementSmoothing {

namespace {

void requireSameLength(const std::vector<double>& x, const std::vector<double>& y, const char* operation) {
    if (x.size() != y.size())
        throw std::invalid_argument(std::string(operation) + ": x has " + std::to_string(x.size()) +
                                    " values but y has " + std::to_string(y.size()));
}

void requireOutputCount(std::int64_t count, const char* operation) {
    if (count < 2)
        throw std::invalid_argument(std::string(operation) + ": needs at least 2 output points, asked for " +
                                    std::to_string(count));
}

// Output point k of `count` evenly spaced over [first, last], multiplied before divided so that the last point
// lands exactly on `last`.
double gridPoint(double first, double last, std::int64_t k, std::int64_t count) {
    return first + (static_cast<double>(k) * (last - first)) / static_cast<double>(count - 1);
}

// Moves the segment index forward until t lies in segment j (or j is the last segment). Output points ascend, so
// the search resumes where the previous point left it.
std::size_t advanceSegment(const std::vector<double>& x, double t, std::size_t j) {
    const std::size_t n = x.size();
    while (j < n - 2 && t > x[j + 1]) ++j;
    return j;
}

// `count` values at evenly spaced points from the first x to the last, each given by interpolate(j, t) for the
// point t and the segment x[j] … x[j + 1] that holds it.
template <typename Interpolate>
std::vector<double> sampleSegments(const std::vector<double>& x, std::int64_t count, Interpolate interpolate) {
    std::vector<double> out;
    out.reserve(static_cast<std::size_t>(count));
    std::size_t j = 0;
    for (std::int64_t k = 0; k < count; ++k) {
        const double t = gridPoint(x.front(), x.back(), k, count);
        j = advanceSegment(x, t, j);
        out.push_back(interpolate(j, t));
    }
    return out;
}

}  // namespace

std::vector<double> loess(const std::vector<double>& values, std::int64_t window) {
    const auto n = static_cast<std::int64_t>(values.size());
    if (window < 3 || n < 3) return values;
    std::vector<double> smoothed(values);
    for (std::int64_t i = 0; i < n; ++i) {
        const std::int64_t span = std::min(2 * std::min(i, n - 1 - i) + 1, window);
        if (span < 2) continue;
        const std::int64_t half = span / 2;
        const std::int64_t from = std::max(i - half, std::int64_t{0});
        const std::int64_t to = std::min(i + half, n - 1);
        double weightSum = 0;
        double weightedSum = 0;
        for (std::int64_t j = from; j <= to; ++j) {
            const double d = std::min(static_cast<double>(std::abs(i - j)) / static_cast<double>(half), 1.0);
            const double falloff = 1 - d * d * d;
            const double w = falloff * falloff * falloff;
            weightSum += w;
            weightedSum += w * values[static_cast<std::size_t>(j)];
        }
        if (weightSum > 0 && std::isfinite(weightedSum))
            smoothed[static_cast<std::size_t>(i)] = weightedSum / weightSum;
    }
    return smoothed;
}

std::vector<double> linearResample(const std::vector<double>& x, const std::vector<double>& y, std::int64_t count) {
    requireSameLength(x, y, "linearResample");
    requireOutputCount(count, "linearResample");
    if (x.size() < 2)
        throw std::invalid_argument("linearResample: needs at least 2 points, got " + std::to_string(x.size()));
    return sampleSegments(x, count, [&](std::size_t j, double t) {
        const double w = x[j + 1] - x[j];
        const double f = w > 0 ? (t - x[j]) / w : 0;
        return y[j] + f * (y[j + 1] - y[j]);
    });
}

std::vector<double> boxDesample(const std::vector<double>& values, std::int64_t factor) {
    const auto n = static_cast<std::int64_t>(values.size());
    if (factor <= 1 || factor >= n) return values;
    const auto box = static_cast<std::size_t>(factor);
    std::vector<double> means;
    means.reserve(values.size() / box);
    for (std::size_t start = 0; start + box <= values.size(); start += box) {
        double sum = 0;
        for (std::size_t k = start; k < start + box; ++k) sum += values[k];
        means.push_back(sum / static_cast<double>(box));
    }
    return means;
}

std::vector<double> pchipResample(const std::vector<double>& x, const std::vector<double>& y, std::int64_t count) {
    requireSameLength(x, y, "pchipResample");
    requireOutputCount(count, "pchipResample");
    const std::size_t n = x.size();
    if (n == 0) return std::vector<double>(static_cast<std::size_t>(count), 0.0);
    if (n == 1) return std::vector<double>(static_cast<std::size_t>(count), y[0]);
    if (n == 2) return linearResample(x, y, count);

    std::vector<double> h(n - 1);
    std::vector<double> d(n - 1);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        h[i] = x[i + 1] - x[i];
        d[i] = h[i] > 0 ? (y[i + 1] - y[i]) / h[i] : 0;
    }
    // One-sided secants at the ends: the end intervals follow their own secant instead of the usual three-point
    // end formula, which can overshoot the first and last measured steps.
    std::vector<double> m(n);
    m[0] = d[0];
    m[n - 1] = d[n - 2];
    for (std::size_t k = 1; k + 1 < n; ++k) {
        const double hl = h[k - 1];
        const double hr = h[k];
        const double dl = d[k - 1];
        const double dr = d[k];
        if (dl * dr <= 0) {
            m[k] = 0;  // a turn or a flat neighbour: a zero slope keeps the curve from overshooting
        } else {
            const double w1 = 2 * hr + hl;
            const double w2 = hr + 2 * hl;
            m[k] = (w1 + w2) / (w1 / dl + w2 / dr);
        }
    }

    return sampleSegments(x, count, [&](std::size_t j, double t) {
        const double w = x[j + 1] - x[j];
        if (!(w > 0)) return y[j];
        const double s = (t - x[j]) / w;
        const double s2 = s * s;
        const double s3 = s2 * s;
        return y[j] * (2 * s3 - 3 * s2 + 1) + w * m[j] * (s3 - 2 * s2 + s) + y[j + 1] * (3 * s2 - 2 * s3) +
               w * m[j + 1] * (s3 - s2);
    });
}

std::vector<double> splineSmooth(const std::vector<double>& values, double percent, std::int64_t count) {
    if (!std::isfinite(percent))
        throw std::invalid_argument("splineSmooth: the box size must be finite, got " +
                                    platform::formatShortest(percent));
    const auto n = static_cast<std::int64_t>(values.size());
    const double truncated = std::trunc(percent);
    // A box as large as the list leaves nothing to smooth; deciding that before the conversion also keeps an
    // enormous box size from overflowing the integer.
    if (truncated >= static_cast<double>(n)) return values;
    const std::int64_t box = truncated < 3 ? 2 : static_cast<std::int64_t>(truncated);
    const std::vector<double> means = boxDesample(values, box);
    if (means.size() < 2 || box >= n) return values;

    std::vector<double> knotX{0.0};
    std::vector<double> knotY{values.front()};
    for (std::size_t i = 0; i < means.size(); ++i) {
        knotX.push_back(static_cast<double>(box) * static_cast<double>(i) + static_cast<double>(box - 1) / 2);
        knotY.push_back(means[i]);
    }
    const auto lastIndex = static_cast<double>(n - 1);
    if (lastIndex > knotX.back()) {
        knotX.push_back(lastIndex);
        knotY.push_back(values.back());
    }
    return pchipResample(knotX, knotY, count);
}

std::vector<double> smoothChannel(const std::vector<double>& x, const std::vector<double>& y, std::int64_t loessWindow,
                                  double splinePercent, std::int64_t count) {
    const std::vector<double> smoothed = loess(y, loessWindow);
    const std::vector<double> resampled = linearResample(x, smoothed, count);
    return splineSmooth(resampled, splinePercent, count);
}

std::vector<double> smoothChannel(const std::vector<double>& x, const std::vector<double>& y, std::int64_t loessWindow,
                                  std::int64_t count) {
    return smoothChannel(x, y, loessWindow, defaultSplinePercent, count);
}

}  // namespace MeasurementSmoothing

}  // namespace measurement
