/*
 * Implements a correction curve as evenly spaced samples over 0 to 1, read by linear
 * interpolation. The constructor guarantees at least two finite samples, and the lookups and index
 * arithmetic depend on that. Operations that reshape or combine curves build a new one through the
 * same constructor, so its checks run again. Values outside 0 to 1 are allowed and can be tested
 * for.
 */
#include "helper/ledger/sampled_correction_curve.h"

#include "platform/numbers.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace ledger {

namespace {

// The curve's i-th of n even inputs, i / (n - 1).
double evenInput(int i, int n) {
    // Needs n of at least 2, or the division is by zero; callers raise the count to 2 or take it
    // from existing curves.
    return static_cast<double>(i) / (n - 1);
}

}  // namespace

SampledCorrectionCurve::BuildError SampledCorrectionCurve::BuildError::tooFewSamples(std::size_t count) {
    return BuildError(Kind::tooFewSamples, count, 0,
                      "a correction curve needs at least 2 samples, got " + std::to_string(count));
}

SampledCorrectionCurve::BuildError SampledCorrectionCurve::BuildError::nonFinite(std::size_t index, double value) {
    return BuildError(
        Kind::nonFinite, index, value,
        "sample " + std::to_string(index) + " is not a finite number (" + platform::formatShortest(value) + ")");
}

// The checks read the member, since the parameter has already been moved from.
SampledCorrectionCurve::SampledCorrectionCurve(std::vector<double> samples) : samples_(std::move(samples)) {
    if (samples_.size() < 2) throw BuildError::tooFewSamples(samples_.size());
    for (std::size_t i = 0; i < samples_.size(); ++i)
        if (!std::isfinite(samples_[i])) throw BuildError::nonFinite(i, samples_[i]);
}

SampledCorrectionCurve SampledCorrectionCurve::fromPdxCorrectionArray(const std::vector<double>& values) {
    std::vector<double> samples;
    samples.reserve(values.size());
    // Scales hundredths to fractions, so 50 becomes 0.5; nothing is clamped.
    for (double v : values) samples.push_back(v / 100);
    return SampledCorrectionCurve(std::move(samples));
}

SampledCorrectionCurve SampledCorrectionCurve::identity(int count) {
    const int n = std::max(count, 2);
    std::vector<double> samples(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) samples[static_cast<std::size_t>(i)] = evenInput(i, n);
    return SampledCorrectionCurve(std::move(samples));
}

// Finds the two samples around x and blends them by the fractional position. With samples 0, 0.2,
// 1 and x = 0.75, p is 1.5, so the result is halfway from 0.2 to 1, which is 0.6.
double SampledCorrectionCurve::value(double x) const {
    // Every non-finite input, +infinity included, reads the first sample, so none reaches the index arithmetic.
    if (!std::isfinite(x) || x <= 0) return samples_.front();
    if (x >= 1) return samples_.back();
    const int last = count() - 1;
    const double p = last * x;
    const int i = static_cast<int>(std::floor(p));
    const int j = std::min(i + 1, last);
    const double si = samples_[static_cast<std::size_t>(i)];
    const double sj = samples_[static_cast<std::size_t>(j)];
    return si + (sj - si) * (p - i);
}

SampledCorrectionCurve SampledCorrectionCurve::resampled(int count) const {
    const int n = std::max(count, 2);
    std::vector<double> samples(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) samples[static_cast<std::size_t>(i)] = value(evenInput(i, n));
    return SampledCorrectionCurve(std::move(samples));
}

// Applies the other curve first and looks its output up in this one, so swapping the two generally
// gives a different curve. Outputs of the other curve beyond 0 to 1 read this curve's end samples.
// Without a count, the finer of the two grids is used.
SampledCorrectionCurve SampledCorrectionCurve::refined(const SampledCorrectionCurve& by,
                                                       std::optional<int> sampleCount) const {
    const int n = std::max(sampleCount.value_or(std::max(count(), by.count())), 2);
    std::vector<double> samples(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) samples[static_cast<std::size_t>(i)] = value(by.value(evenInput(i, n)));
    return SampledCorrectionCurve(std::move(samples));
}

SampledCorrectionCurve SampledCorrectionCurve::composedWithPrecedingInversion() const {
    // Reversing the samples yields the curve at 1 - x: 0, 0.2, 1 becomes 1, 0.2, 0, which reads
    // 0.6 at 0.25.
    return SampledCorrectionCurve(std::vector<double>(samples_.rbegin(), samples_.rend()));
}

bool SampledCorrectionCurve::isNonDecreasing() const {
    return std::adjacent_find(samples_.begin(), samples_.end(), [](double a, double b) { return a > b; }) ==
           samples_.end();
}

// Measures single drops between neighbours, not a whole descent: 0.5, 0.4, 0.3 gives about 0.1. A
// non-decreasing curve gives 0.
double SampledCorrectionCurve::largestReversal() const {
    double largest = 0;
    for (std::size_t i = 0; i + 1 < samples_.size(); ++i) largest = std::max(largest, samples_[i] - samples_[i + 1]);
    return largest;
}

bool SampledCorrectionCurve::isInRange() const {
    return std::all_of(samples_.begin(), samples_.end(), [](double v) { return v >= 0 && v <= 1; });
}

double SampledCorrectionCurve::largestDifference(const SampledCorrectionCurve& other) const {
    // Compares on the finer curve's grid only, so a gap peaking between those points is not seen
    // in full: sizes 3 and 4 never compare at 0.5.
    const int n = std::max(count(), other.count());
    double largest = 0;
    for (int i = 0; i < n; ++i) {
        const double t = evenInput(i, n);
        largest = std::max(largest, std::abs(other.value(t) - value(t)));
    }
    return largest;
}

double SampledCorrectionCurve::largestDifferenceInEightBitSteps(const SampledCorrectionCurve& other) const {
    return largestDifference(other) * 255;
}

}  // namespace ledger
