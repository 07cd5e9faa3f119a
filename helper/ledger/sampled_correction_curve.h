// The helper's dense tone curve: values at evenly spaced inputs over 0...1, read between them along straight
// lines. Every correction, measured response and rendered curve of the Lightroom loop is one of these.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ledger {

class SampledCorrectionCurve {
public:
    class BuildError : public std::runtime_error {
    public:
        enum class Kind { tooFewSamples, nonFinite };

        static BuildError tooFewSamples(std::size_t count);
        static BuildError nonFinite(std::size_t index, double value);

        Kind kind() const { return kind_; }
        // The sample count (tooFewSamples) or the offending sample's index (nonFinite).
        std::size_t countOrIndex() const { return countOrIndex_; }
        // The offending value (nonFinite); 0 otherwise.
        double value() const { return value_; }

    private:
        BuildError(Kind kind, std::size_t countOrIndex, double value, const std::string& description)
            : std::runtime_error(description), kind_(kind), countOrIndex_(countOrIndex), value_(value) {}
        Kind kind_;
        std::size_t countOrIndex_;
        double value_;
    };

    // Sample i is the value at input i / (count - 1). At least 2 samples, all finite; values outside 0...1
    // are kept (isInRange reports them). Throws BuildError.
    explicit SampledCorrectionCurve(std::vector<double> samples);

    // A process file's correction array, on a 0-to-100 scale: each value divided by 100, nothing else.
    static SampledCorrectionCurve fromPdxCorrectionArray(const std::vector<double>& values);

    // max(count, 2) samples of the straight line from 0 to 1.
    static SampledCorrectionCurve identity(int count = 256);

    const std::vector<double>& samples() const { return samples_; }
    int count() const { return static_cast<int>(samples_.size()); }

    // Piecewise linear between samples, constant beyond the ends. NaN, both infinities and x <= 0 read the
    // first sample; x >= 1 reads the last.
    double value(double x) const;

    // max(count, 2) samples of this curve read at even inputs.
    SampledCorrectionCurve resampled(int count) const;

    // The refinement applied first, this curve second. Without a sample count the result has as many samples
    // as the larger of the two curves.
    SampledCorrectionCurve refined(const SampledCorrectionCurve& by,
                                   std::optional<int> sampleCount = std::nullopt) const;

    // The curve with its input turned end for end (x -> 1 - x): the samples in reverse order.
    SampledCorrectionCurve composedWithPrecedingInversion() const;

    bool isNonDecreasing() const;
    // The largest drop between neighbouring samples; 0 when the curve never drops.
    double largestReversal() const;
    // Every sample lies in 0...1, both ends included.
    bool isInRange() const;

    // The largest |other(t) - this(t)| over as many even inputs as the larger curve has samples.
    double largestDifference(const SampledCorrectionCurve& other) const;
    double largestDifferenceInEightBitSteps(const SampledCorrectionCurve& other) const;

    friend bool operator==(const SampledCorrectionCurve&, const SampledCorrectionCurve&) = default;

private:
    std::vector<double> samples_;
};

}  // namespace ledger
