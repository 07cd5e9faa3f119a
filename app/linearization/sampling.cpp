/*
 * Builds resampled and smoothed curves from plain arrays of doubles. Resampling rescales the
 * keyframe times to run from 0 to 1, then HMInterpolateD steps along that axis and evaluates
 * keyframeValue at each time. v3SplineSmoother chains desample, an even ramp of times and the
 * spline interpolator, while WeightedMovingAverager works separately, on index distances alone.
 * Results stay in public fields of the objects, and a further successful call on the same object
 * replaces them.
 */
#include "app/linearization/sampling.h"

#include "platform/bundle_info.h"
#include "platform/system_log.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <string>

namespace linearization {

std::vector<double> linearRamp(int count, double from, double to) {
    assert(count >= 0 && "a ramp needs a count of 0 or more");
    if (count <= 0) return {};
    // Handled apart because the step below divides by count - 1. Five values from 0 to 100 get a
    // step of 25.
    if (count == 1) return {from};
    return linearRampStartStep(count, from, (to - from) / static_cast<double>(count - 1));
}

std::vector<double> linearRampStartStep(int count, double start, double step) {
    assert(count >= 0 && "a ramp needs a count of 0 or more");
    if (count <= 0) return {};
    std::vector<double> ramp(static_cast<std::size_t>(count));
    // One product per value keeps rounding errors from adding up along the ramp.
    for (int k = 0; k < count; ++k) ramp[static_cast<std::size_t>(k)] = start + static_cast<double>(k) * step;
    return ramp;
}

std::vector<double> desample(const std::vector<double>& values, const std::vector<double>& filter, int factor) {
    assert(factor != 0 && "decimation by a factor of 0");
    if (factor == 0) return values;
    const long long c = static_cast<long long>(values.size());
    const long long p = static_cast<long long>(filter.size());
    // A filter longer than the input would read past its end even where the integer division below rounds the
    // negative count up to 0.
    if (c == 0 || p > c) return values;
    // Ten values, a filter of 4 and a factor of 3 give n = 2: three sums starting at 0, 3 and 6,
    // the last one reading up to index 9.
    const long long n = (c - p) / factor;
    // Since p is at most c here, only a negative factor can make n negative. One that truncates n
    // to 0 still gives the single sum at base 0.
    if (n < 0) return values;

    std::vector<double> result(static_cast<std::size_t>(n + 1));
    for (long long k = 0; k <= n; ++k) {
        double sum = 0;
        const long long base = k * factor;
        for (long long tap = 0; tap < p; ++tap) {
            sum += values[static_cast<std::size_t>(base + tap)] * filter[static_cast<std::size_t>(tap)];
        }
        result[static_cast<std::size_t>(k)] = sum;
    }
    return result;
}

std::vector<double> normalizedToUnitRange(const std::vector<double>& values) {
    if (values.empty()) return values;
    // Opposite infinities let the first ordinary value set both bounds. Comparisons with NaN are
    // false, which is what keeps NaN out of them.
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    for (double v : values) {
        if (v < low) low = v;
        if (v > high) high = v;
    }
    const double range = high - low;
    std::vector<double> result(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) result[i] = (values[i] - low) / range;
    return result;
}

std::vector<double> normalizedByEnds(const std::vector<double>& values) {
    if (values.empty()) return values;
    const double first = values.front();
    // The range is signed, so a falling curve comes out rising: 10, 6, 2 has a range of -8 and
    // gives 0, 0.5, 1. Inner values beyond the ends land outside 0 to 1, and equal ends give NaN
    // or infinite results.
    const double range = values.back() - first;
    std::vector<double> result(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) result[i] = (values[i] - first) / range;
    return result;
}

std::size_t floorIndex(double value, const std::vector<double>& rising) {
    if (rising.empty()) return 0;
    const std::size_t last = rising.size() - 1;
    // Negated so that a NaN value leaves here; together with the next test this sets up the
    // bracket that the loop narrows.
    if (!(value >= rising.front())) return 0;
    if (value >= rising[last]) return last;
    // rising[lo] <= value < rising[hi]
    std::size_t lo = 0;
    std::size_t hi = last;
    while (hi - lo > 1) {
        const std::size_t mid = lo + (hi - lo) / 2;
        // Accepting equality moves lo onto a matching value, and onto the last one among
        // duplicates. For 20 in 0, 10, 20, 30, mid is 1 and then 2, and 2 is returned.
        if (rising[mid] <= value) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return lo;
}

namespace {

// Lower bound for the time differences in the spline branch, where keyframes sharing a time would
// otherwise cause a division by zero.
constexpr double minimumTimeDifference = 0.000001;

enum class Mode { linear, spline };

// The value of the keyframe curve at time t; xs and ys hold the same number (two or more) of keyframes.
double keyframeValue(const std::vector<double>& xs, const std::vector<double>& ys, std::size_t n, double t, Mode mode) {
    if (t <= xs[0]) return ys[0];
    if (t >= xs[n - 1]) return ys[n - 1];

    // The first segment i with t <= xs[i + 1]. A NaN time or keyframe time finds none and holds the last value.
    std::size_t lo = 1;
    std::size_t hi = n;  // one past the last candidate
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (t <= xs[mid]) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }
    if (lo >= n) return ys[n - 1];
    const std::size_t i = lo - 1;

    const double x0 = xs[i];
    const double x1 = xs[i + 1];
    const double y0 = ys[i];
    const double y1 = ys[i + 1];

    // For rising times the search guarantees x0 < t <= x1, so this divisor is not zero even if
    // other keyframes share a time.
    if (mode == Mode::linear) return y0 + (y1 - y0) * (t - x0) / (x1 - x0);

    const double h = std::max(minimumTimeDifference, x1 - x0);
    const double u = (t - x0) / h;
    // For keyframes (0, 0), (0.5, 1), (1, 0) and t = 0.25, h and u are both 0.5, m0 is the end
    // segment's slope 2 and m1 is the centred slope 0. The result is 0.125 + 0.5 = 0.625, where
    // the linear mode gives 0.5.
    const double m0 = i > 0 ? (y1 - ys[i - 1]) / std::max(minimumTimeDifference, x1 - xs[i - 1]) : (y1 - y0) / h;
    const double m1 = i + 2 < n ? (ys[i + 2] - y0) / std::max(minimumTimeDifference, xs[i + 2] - x0) : (y1 - y0) / h;
    const double u2 = u * u;
    const double u3 = u2 * u;
    // The slopes are per unit of time while u runs from 0 to 1 across the segment, hence the
    // factor h on both slope terms.
    return (2 * u3 - 3 * u2 + 1) * y0 + (u3 - 2 * u2 + u) * h * m0 + (-2 * u3 + 3 * u2) * y1 + (u3 - u2) * h * m1;
}

}  // namespace

void HMInterpolateD::interpolate(const std::vector<double>& xs, const std::vector<double>& ys, std::string_view type) {
    Mode mode;
    if (type == linearInterpolationType) {
        mode = Mode::linear;
    } else if (type == splineInterpolationType) {
        mode = Mode::spline;
    } else {
        platform::SystemLog::log(platform::BundleInfo::logSubsystem(), "linearization", platform::LogLevel::error,
                                 "Invalid Interpolation Type");
        return;
    }

    const double step = interpolationStepValue;
    assert(step != 0 && "sampling with a step of 0 never ends");
    // Samples are collected aside and moved in at the end, so outputArray itself may be passed as
    // xs or ys.
    std::vector<double> samples;
    // A step of 0 would sample forever; a negative or NaN step samples nothing (0·s is not below 1 for NaN or
    // an infinite step either).
    if (!(step > 0)) {
        outputArray = std::move(samples);
        return;
    }

    const std::size_t n = std::min(xs.size(), ys.size());
    for (long long k = 0;; ++k) {
        const double t = static_cast<double>(k) * step;
        if (!(t < 1)) break;
        double value = 0;  // no keyframes
        if (n == 1) {
            value = ys[0];
        } else if (n >= 2) {
            value = keyframeValue(xs, ys, n, t, mode);
        }
        samples.push_back(value);
    }
    outputArray = std::move(samples);
}

std::vector<double> resampled(const std::vector<double>& xs, const std::vector<double>& ys, std::string_view type,
                              int count) {
    HMInterpolateD interpolator;
    // If all xs are equal, the rescaled times are NaN and each sample takes the value of the last
    // keyframe.
    interpolator.inputXs = normalizedToUnitRange(xs);
    interpolator.inputYs = ys;
    // A count of 4 samples at 0, 0.25, 0.5 and 0.75. A count of 0 makes the step infinite and a
    // negative count makes it negative; both leave the result empty.
    interpolator.interpolationStepValue = 1.0 / static_cast<double>(count);
    interpolator.interpolate(interpolator.inputXs, interpolator.inputYs, type);
    return interpolator.outputArray;
}

std::vector<double> splineResampled(const std::vector<double>& xs, const std::vector<double>& ys, int count) {
    return resampled(xs, ys, splineInterpolationType, count);
}

std::vector<double> linearResampled(const std::vector<double>& xs, const std::vector<double>& ys, int count) {
    return resampled(xs, ys, linearInterpolationType, count);
}

// The returned reference is to output, so it holds only until the next call or the averager's
// destruction; copy it to keep the values.
const std::vector<double>& WeightedMovingAverager::smooth(const std::vector<double>& values, int windowSize) {
    const long long n = static_cast<long long>(values.size());
    std::vector<double> result = values;
    for (long long i = 0; i < n; ++i) {
        const long long nearerEnd = std::min(i, n - 1 - i);
        // Integer division makes h at most nearerEnd, so the window stays symmetric. With 10
        // values and a window of 8, index 1 gets min(3, 8) / 2 = 1 and index 4 gets min(9, 8) / 2
        // = 4.
        const long long h = std::min(2 * nearerEnd + 1, static_cast<long long>(windowSize)) / 2;
        const double halfWidth = static_cast<double>(h);
        double weightSum = 0;
        double weightedSum = 0;
        for (long long j = std::max(0LL, i - h); j <= std::min(n - 1, i + h); ++j) {
            // h = 0 makes the only weight 0/0: the value is kept below.
            const double distance = std::fabs(static_cast<double>(i - j) / halfWidth);
            // The outermost values get weight 0: h = 2 gives about 0, 0.67, 1, 0.67, 0. With h = 1
            // only the value itself counts, so it stays as it was.
            const double weight = std::pow(1 - std::pow(distance, 3), 3);
            weightSum += weight;
            weightedSum += weight * values[static_cast<std::size_t>(j)];
        }
        // A NaN anywhere in the window, even at weight 0, makes weightedSum NaN, so the original
        // value stays.
        if (weightSum != 0 && !std::isnan(weightSum) && !std::isnan(weightedSum)) {
            result[static_cast<std::size_t>(i)] = weightedSum / weightSum;
        }
    }
    output = std::move(result);
    return output;
}

v3SplineSmoother::v3SplineSmoother(const std::vector<double>& values, double desampleFactor, double outputCount)
    : inputArrayToSmooth(values) {
    // Converting a double outside the range of int is undefined, so the bounds are checked before
    // taps is derived.
    const bool usable = std::isfinite(desampleFactor) && desampleFactor >= 1 &&
                        desampleFactor <= static_cast<double>(std::numeric_limits<int>::max());
    assert(usable && "the smoother's decimation factor must be finite and at least 1");
    if (!usable) {
        // This path skips resampling too, so the result has the input's length, not one set by
        // outputCount.
        smoothedValues = values;
        return;
    }
    const int taps = static_cast<int>(desampleFactor);

    // Non-overlapping blocks of `taps` values, each tap weighted 1/d (not 1/taps). A block longer than the input
    // leaves it undecimated, so no filter longer than the input is ever built.
    std::vector<double> decimated = values;
    if (static_cast<std::size_t>(taps) <= values.size()) {
        // The weights sum to 1 only for a whole factor: 2.5 gives two taps of 0.4, which scales
        // each block's mean by 0.8.
        const std::vector<double> box(static_cast<std::size_t>(taps), 1.0 / desampleFactor);
        // Values after the last full block are dropped: 10 values with 3 taps give three results
        // and leave the tenth unused.
        decimated = desample(values, box, taps);
    }

    HMInterpolateD interpolator;
    // The ramp only supplies even spacing, as rescaling removes its upper end of 100. A single
    // decimated value gets a NaN time, which does no harm because a lone keyframe's time is not
    // read.
    interpolator.inputXs = normalizedToUnitRange(linearRamp(static_cast<int>(decimated.size()), 0, 100));
    interpolator.inputYs = decimated;
    interpolator.interpolationStepValue = 1.0 / outputCount;
    interpolator.interpolate(interpolator.inputXs, interpolator.inputYs, splineInterpolationType);
    smoothedValues = std::move(interpolator.outputArray);
}

}  // namespace linearization
