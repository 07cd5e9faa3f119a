// Array operations the linearization is built from: even ramps, decimation through a short filter, rescaling
// to the unit range, bracket lookup in a rising array, keyframe resampling, a tricube-weighted moving average and
// the decimate-and-spline smoother. All are pure functions of their inputs.
//
// Programming errors (a negative count, a zero decimation factor, a zero sampling step, a smoother factor that
// is not finite or lies outside 1 to the largest int) stop debug builds with an assertion; release builds return
// the input unchanged or an empty result, and never divide by zero, loop without end or read outside an array.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace linearization {

// n values a + k·(b − a)/(n − 1), each computed as one product (not by repeated addition); [a] for n = 1,
// empty for n = 0.
std::vector<double> linearRamp(int count, double from, double to);
// n values a + k·s, each computed as one product.
std::vector<double> linearRampStartStep(int count, double start, double step);

// Decimating filter: with c values, a filter of P taps and factor q, N = (c − P)/q (truncated toward zero) and
// value k of the N + 1 results is Σ x[k·q + p]·f[p]. A filter longer than the input, an empty input or a
// negative N return the input unchanged.
std::vector<double> desample(const std::vector<double>& values, const std::vector<double>& filter, int factor);

// (x − min)/(max − min) for every value. A constant array gives NaN values (callers guard against that);
// an empty array comes back empty. NaN values are left out of the minimum and maximum.
std::vector<double> normalizedToUnitRange(const std::vector<double>& values);

// (x − first)/(last − first) for every value; empty in, empty out.
std::vector<double> normalizedByEnds(const std::vector<double>& values);

// Binary search in a rising array: the index of a value equal to v, else the largest index whose value lies
// below v; 0 when v lies below the first value (or is NaN) and the last index when v lies above the last value;
// 0 for an empty array.
std::size_t floorIndex(double value, const std::vector<double>& rising);

// The two interpolation types understood by HMInterpolateD.
inline constexpr std::string_view linearInterpolationType = "Linear";
inline constexpr std::string_view splineInterpolationType = "Spline";

// Samples a keyframe curve on the time axis 0 to 1.
//
// Keyframes are (time, value) pairs taken in the order given (times rising); with lists of different lengths
// the extra entries of the longer list are ignored. Before the first keyframe time the curve holds the first
// value, after the last time the last value; a single keyframe holds its value everywhere and no keyframes
// read as 0.
//
// "Linear" joins neighbouring keyframes with straight lines. "Spline" joins them with cubic Hermite segments
// whose slope at an inner keyframe is the centred difference (y[i+1] − y[i−1])/(x[i+1] − x[i−1]) and at the first
// and last keyframe the one-sided difference of the end segment; time differences below 0.000001 count as
// 0.000001. The curve passes through every keyframe, is continuous in its first derivative, needs no solve and is
// not clamped (it may overshoot between keyframes).
class HMInterpolateD {
public:
    std::vector<double> inputXs;
    std::vector<double> inputYs;
    double interpolationStepValue = 0;
    std::vector<double> outputArray;

    // Samples at t_k = k·interpolationStepValue (one product each) for k = 0, 1, … while t_k < 1, so the time 1
    // itself is never sampled: step 1/256 gives 256 values, while steps whose n-fold product rounds to just below
    // 1 (1/49, 1/98, 1/103, …) give one more. A negative step gives no samples. Any type other than "Linear" or
    // "Spline" logs "Invalid Interpolation Type" to the system log and leaves `outputArray` as it was.
    void interpolate(const std::vector<double>& xs, const std::vector<double>& ys, std::string_view type);
};

// `count` samples of the keyframes (xs rescaled to 0 to 1 with normalizedToUnitRange) at step 1/count.
std::vector<double> resampled(const std::vector<double>& xs, const std::vector<double>& ys, std::string_view type,
                              int count);
std::vector<double> splineResampled(const std::vector<double>& xs, const std::vector<double>& ys, int count);
std::vector<double> linearResampled(const std::vector<double>& xs, const std::vector<double>& ys, int count);

// Tricube-weighted moving average whose window shrinks toward the ends: at index i the half-width is
// min(2·min(i, n − 1 − i) + 1, w)/2 and the weights are (1 − |(i − j)/h|³)³ over the unsmoothed values. The ends
// never change, windows below 4 change nothing, and a value whose weights or sum are 0 or NaN is kept.
class WeightedMovingAverager {
public:
    std::vector<double> output;

    // Stores the smoothed values in `output` and returns them.
    const std::vector<double>& smooth(const std::vector<double>& values, int windowSize);
};

// Decimates with a box filter of trunc(d) taps of weight 1/d each (non-overlapping blocks), then resamples the
// decimated values with the "Spline" interpolator at step 1/outputCount (256 values for 256).
class v3SplineSmoother {
public:
    v3SplineSmoother(const std::vector<double>& values, double desampleFactor, double outputCount);

    std::vector<double> inputArrayToSmooth;
    std::vector<double> smoothedValues;
};

}  // namespace linearization
