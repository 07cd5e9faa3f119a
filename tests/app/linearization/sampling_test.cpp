/*
 * Pins the numeric building blocks of the linearization: ramps, decimation, rescaling, bracket
 * lookup, keyframe interpolation and two smoothers. They build on each other: the spline smoother
 * averages blocks of its input and interpolates the means back to the requested count, following
 * the interpolator's rule for how many samples that gives. Many expectations are exact, because
 * rounding decides sample counts and end values. Misuse such as a zero step stops a debug build
 * with a message, while a release build returns a defined fallback, so those tests check both.
 */
#include "app/linearization/sampling.h"

#include "platform/system_log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace linearization;

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Compares exactly but lets NaN match NaN at the same index; a plain vector comparison would fail
// there, since NaN is not equal to itself.
bool sameValues(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i])))) return false;
    }
    return true;
}

// ---- ramps

TEST(LinearRamp, EndsExactlyAtItsLastValueAndMatchesTheLookupRamp) {
    // The step 100/255 has no exact binary form, so the last value hitting 100 exactly is a
    // property to keep.
    const std::vector<double> ramp = linearRamp(256, 0, 100);
    ASSERT_EQ(ramp.size(), 256u);
    EXPECT_EQ(ramp.front(), 0.0);
    EXPECT_EQ(ramp.back(), 100.0);
    // The lookup ramp of the linearized quad is the same ramp written with its step.
    EXPECT_EQ(ramp, linearRampStartStep(256, 0, 0.39215686274509803));
}

TEST(LinearRamp, ComputesEachValueAsOneProduct) {
    // Ten additions of 0.1 give 0.9999999999999999; the product 10·0.1 is exactly 1.
    EXPECT_EQ(linearRampStartStep(11, 0, 0.1).back(), 1.0);
    // The third argument is a step here, where linearRamp takes the last value: 5, 5 − 2, 5 − 4.
    EXPECT_EQ(linearRampStartStep(3, 5, -2), (std::vector<double>{5, 3, 1}));
}

TEST(LinearRamp, ShortCounts) {
    // A single value is the start; the last value is not used.
    EXPECT_EQ(linearRamp(1, 7, 9), (std::vector<double>{7}));
    EXPECT_TRUE(linearRamp(0, 7, 9).empty());
    EXPECT_TRUE(linearRampStartStep(0, 7, 9).empty());
    EXPECT_EQ(linearRamp(2, 7, 9), (std::vector<double>{7, 9}));
}

TEST(LinearRampDeathTest, NegativeCountIsAProgrammingError) {
    std::vector<double> ramp{1};
    // In a debug build the statement runs in a child process that must die with a matching
    // message. With NDEBUG it simply runs here, so the assignment takes effect.
    EXPECT_DEBUG_DEATH(ramp = linearRamp(-1, 0, 1), "count");
    EXPECT_DEBUG_DEATH(ramp = linearRampStartStep(-5, 0, 1), "count");
#ifdef NDEBUG
    // The vector started with one element, so being empty shows that the call returned an empty
    // ramp.
    EXPECT_TRUE(ramp.empty());
#endif
}

// ---- decimation

struct DesampleCase {
    // Becomes the test's name, so it must be unique and made of letters, digits or underscores.
    std::string name;
    std::vector<double> values;
    std::vector<double> filter;
    int factor;
    std::vector<double> expected;
};

class Desample : public ::testing::TestWithParam<DesampleCase> {};

// Output k is the sum of filter[j] × values[k × factor + j], with (values − taps) / factor + 1
// outputs. BoxOfThree gives (7 − 3) / 3 + 1 = 2 and leaves the 9 out. The filter is not
// normalized, so three ones turn a run of 3s into 9. When no full window fits or the count is not
// positive, the input comes back unchanged.
TEST_P(Desample, FiltersAndDecimates) {
    const DesampleCase& c = GetParam();
    EXPECT_EQ(desample(c.values, c.filter, c.factor), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Desample,
    ::testing::Values(DesampleCase{"PairwiseMeans", {1, 3, 5, 7}, {0.5, 0.5}, 2, {2, 6}},
                      DesampleCase{"OddCountDropsTheRest", {1, 3, 5, 7, 9}, {0.5, 0.5}, 2, {2, 6}},
                      DesampleCase{"OverlappingWindows", {1, 2, 3, 4}, {1, 1}, 1, {3, 5, 7}},
                      DesampleCase{"BoxOfThree", {3, 3, 3, 6, 6, 6, 9}, {1, 1, 1}, 3, {9, 18}},
                      DesampleCase{"FilterAsLongAsInput", {1, 3}, {0.5, 0.5}, 2, {2}},
                      // (1 − 2)/2 truncates to 0; reading two taps from one value would run past the end.
                      DesampleCase{"FilterLongerThanInput", {1}, {0.5, 0.5}, 2, {1}},
                      DesampleCase{"FilterMuchLongerThanInput", {1, 2}, {1, 1, 1, 1, 1}, 1, {1, 2}},
                      DesampleCase{"NegativeCountKeepsInput", {1, 2, 3, 4}, {1, 1}, -2, {1, 2, 3, 4}},
                      DesampleCase{"EmptyInput", {}, {0.5, 0.5}, 2, {}},
                      DesampleCase{"EmptyInputAndFilter", {}, {}, 2, {}}),
    [](const auto& info) { return info.param.name; });

TEST(DesampleDeathTest, ZeroFactorIsAProgrammingError) {
    std::vector<double> result;
    EXPECT_DEBUG_DEATH(result = desample({1, 2, 3, 4}, {0.5, 0.5}, 0), "factor of 0");
#ifdef NDEBUG
    // Without the debug stop, a zero factor leaves the values as they were.
    EXPECT_EQ(result, (std::vector<double>{1, 2, 3, 4}));
#endif
}

// ---- rescaling

TEST(NormalizedToUnitRange, RescalesByMinimumAndMaximum) {
    // (v − 2) / (6 − 2), so 4 becomes 0.5. The order stays, and a falling list still falls.
    EXPECT_EQ(normalizedToUnitRange({2, 6, 4}), (std::vector<double>{0, 1, 0.5}));
    EXPECT_EQ(normalizedToUnitRange({100, 50, 0}), (std::vector<double>{1, 0.5, 0}));
    EXPECT_TRUE(normalizedToUnitRange({}).empty());
}

// Maximum and minimum are equal, so each value becomes 0/0.
TEST(NormalizedToUnitRange, ConstantInputGivesNaN) {
    for (const double v : normalizedToUnitRange({3, 3, 3})) EXPECT_TRUE(std::isnan(v));
    EXPECT_TRUE(std::isnan(normalizedToUnitRange({3}).front()));
}

// The NaN takes no part in finding the minimum 0 and maximum 4, so 2 still becomes 0.5.
TEST(NormalizedToUnitRange, NaNEntriesStayNaNWithoutSpoilingTheRest) {
    EXPECT_TRUE(sameValues(normalizedToUnitRange({0, nan, 4, 2}), {0, nan, 1, 0.5}));
}

TEST(NormalizedByEnds, RescalesByFirstAndLast) {
    EXPECT_EQ(normalizedByEnds({10, 20, 30}), (std::vector<double>{0, 0.5, 1}));
    // (40 − 30) / (10 − 30) = −0.5: values outside the two ends leave the unit range, unlike with
    // the minimum and maximum.
    EXPECT_EQ(normalizedByEnds({30, 40, 10}), (std::vector<double>{0, -0.5, 1}));
    EXPECT_TRUE(normalizedByEnds({}).empty());
}

// ---- bracket lookup

struct FloorIndexCase {
    double value;
    std::size_t expected;
};

class FloorIndexInTheLookupRamp : public ::testing::TestWithParam<FloorIndexCase> {};

TEST_P(FloorIndexInTheLookupRamp, FindsTheBracket) {
    // Built once and shared by the parameter cases.
    static const std::vector<double> ramp = linearRamp(256, 0, 100);
    EXPECT_EQ(floorIndex(GetParam().value, ramp), GetParam().expected) << GetParam().value;
}

INSTANTIATE_TEST_SUITE_P(Values, FloorIndexInTheLookupRamp,
                         ::testing::Values(FloorIndexCase{50, 127}, FloorIndexCase{-1, 0}, FloorIndexCase{0, 0},
                                           FloorIndexCase{100, 255}, FloorIndexCase{101, 255},
                                           FloorIndexCase{200 * (100.0 / 255), 200}, FloorIndexCase{0.2, 0},
                                           FloorIndexCase{99.9, 254}, FloorIndexCase{nan, 0}));

TEST(FloorIndex, ShortArrays) {
    EXPECT_EQ(floorIndex(5, {}), 0u);
    EXPECT_EQ(floorIndex(5, {7}), 0u);
    EXPECT_EQ(floorIndex(9, {7}), 0u);
    EXPECT_EQ(floorIndex(2, {1, 3}), 0u);
    // The last index is a possible result, so the entry after the bracket may not exist.
    EXPECT_EQ(floorIndex(3, {1, 3}), 1u);
}

// ---- keyframe interpolation

struct SampleCountCase {
    int count;
    std::size_t samples;
};

class InterpolationSampleCount : public ::testing::TestWithParam<SampleCountCase> {};

// t = k·(1/n) stays below 1 for k = n when n·(1/n) rounds below 1; the model's counts depend on that extra sample.
TEST_P(InterpolationSampleCount, SamplesWhileTheTimeIsBelowOne) {
    // The count comes from the step alone, so both modes must agree on it.
    for (const std::string_view type : {linearInterpolationType, splineInterpolationType}) {
        EXPECT_EQ(resampled({0, 1}, {0, 10}, type, GetParam().count).size(), GetParam().samples)
            << type << " 1/" << GetParam().count;
    }
}

// 1/256 is exact in binary, so 256 steps reach 1 exactly and give 256 samples. 49, 98 and 103 are
// counts where the product falls just short of 1.
INSTANTIATE_TEST_SUITE_P(Steps, InterpolationSampleCount,
                         ::testing::Values(SampleCountCase{256, 256}, SampleCountCase{49, 50}, SampleCountCase{98, 99},
                                           SampleCountCase{103, 104}, SampleCountCase{100, 100}, SampleCountCase{1, 1},
                                           SampleCountCase{21, 21}));

TEST(HMInterpolateD, TwoKeyframesStopOneStepShortOfTheLast) {
    const std::vector<double> out = splineResampled({0, 1}, {10, 20}, 256);
    ASSERT_EQ(out.size(), 256u);
    EXPECT_EQ(out.front(), 10.0);
    // The last sample is taken at 255/256, so it is about 19.96 and the final keyframe's 20 is not
    // among the samples.
    EXPECT_NEAR(out.back(), 10 + 10 * 255.0 / 256, 1e-12);
}

TEST(HMInterpolateD, BothModesPassThroughEveryKeyframe) {
    // Keyframe times 0.25 and 0.5 are the exact sample times 64/256 and 128/256.
    const std::vector<double> xs{0, 0.25, 0.5, 1};
    const std::vector<double> ys{100, 70, 55, 3};
    for (const std::string_view type : {linearInterpolationType, splineInterpolationType}) {
        // The step is a field that must be set before interpolate, which leaves its samples in
        // outputArray.
        HMInterpolateD interpolator;
        interpolator.interpolationStepValue = 1.0 / 256;
        interpolator.interpolate(xs, ys, type);
        ASSERT_EQ(interpolator.outputArray.size(), 256u) << type;
        EXPECT_DOUBLE_EQ(interpolator.outputArray[0], 100) << type;
        EXPECT_DOUBLE_EQ(interpolator.outputArray[64], 70) << type;
        EXPECT_DOUBLE_EQ(interpolator.outputArray[128], 55) << type;
    }
}

TEST(HMInterpolateD, LinearModeJoinsNeighboursWithStraightLines) {
    // The keyframe times 0, 1, 2 are rescaled to 0, 0.5, 1, and the samples fall at 0, 0.25, 0.5
    // and 0.75.
    const std::vector<double> out = linearResampled({0, 1, 2}, {0, 10, 0}, 4);  // times 0, 0.5, 1
    EXPECT_EQ(out, (std::vector<double>{0, 5, 10, 5}));
}

TEST(HMInterpolateD, SplineModeUsesCentredSlopes) {
    // Keyframes (0, 0), (0.5, 10), (1, 0): slope 20 at the start (one-sided), 0 at the middle (centred). The
    // Hermite segment at its midpoint gives 0.125·0.5·20 + 0.5·10 = 6.25, above the straight line's 5.
    const std::vector<double> out = splineResampled({0, 0.5, 1}, {0, 10, 0}, 4);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_DOUBLE_EQ(out[1], 6.25);
    EXPECT_DOUBLE_EQ(out[2], 10);
    EXPECT_DOUBLE_EQ(out[3], 6.25);
}

// On evenly spaced points of a line, one-sided and centred slopes are the same, so the curve has
// nothing to bend.
TEST(HMInterpolateD, SplineModeFollowsAStraightLineExactly) {
    const std::vector<double> out = splineResampled({0, 1, 2, 3, 4}, {0, 2, 4, 6, 8}, 64);
    for (std::size_t k = 0; k < out.size(); ++k) EXPECT_NEAR(out[k], 8.0 * k / 64, 1e-12) << k;
}

TEST(HMInterpolateD, SplineModeIsSmoothAtInnerKeyframes) {
    // Left and right difference quotients around the keyframe at t = 0.5 agree up to the step's share of the
    // curvature; the straight lines of the linear mode jump from slope 50 to 100 there.
    const auto jumpOfSlope = [](const std::vector<double>& out) {
        // Index 512 is t = 0.5 and 1024 is one over the step, so this is the slope to the right
        // minus the slope to the left.
        return (out[513] - out[512]) * 1024 - (out[512] - out[511]) * 1024;
    };
    const std::vector<double> xs{0, 0.3, 0.5, 1};
    const std::vector<double> ys{0, 40, 50, 100};
    EXPECT_NEAR(jumpOfSlope(splineResampled(xs, ys, 1024)), 0, 2);
    EXPECT_NEAR(jumpOfSlope(linearResampled(xs, ys, 1024)), 50, 1e-6);
}

TEST(HMInterpolateD, HoldsTheEndValuesOutsideTheKeyframeTimes) {
    // Calling interpolate directly skips the rescaling of times that resampled does, so samples
    // can fall before 0.3 and after 0.6.
    HMInterpolateD interpolator;
    interpolator.interpolationStepValue = 0.25;
    interpolator.interpolate({0.3, 0.6}, {4, 8}, splineInterpolationType);
    EXPECT_EQ(interpolator.outputArray.front(), 4);  // t = 0
    EXPECT_EQ(interpolator.outputArray.back(), 8);   // t = 0.75
}

TEST(HMInterpolateD, FewKeyframes) {
    for (const std::string_view type : {linearInterpolationType, splineInterpolationType}) {
        HMInterpolateD interpolator;
        interpolator.interpolationStepValue = 0.25;
        interpolator.interpolate({}, {}, type);
        // No keyframes still give the full number of samples, here zeros.
        EXPECT_EQ(interpolator.outputArray, (std::vector<double>{0, 0, 0, 0})) << type;
        interpolator.interpolate({0.5}, {7}, type);
        EXPECT_EQ(interpolator.outputArray, (std::vector<double>{7, 7, 7, 7})) << type;
        // A lone keyframe rescaled to the unit range has a NaN time; it still holds its value.
        EXPECT_EQ(resampled({3}, {7}, type, 2), (std::vector<double>{7, 7})) << type;
        // Lists of different lengths pair up to the shorter one.
        interpolator.interpolate({0, 1, 0.5}, {2, 4}, type);
        EXPECT_EQ(interpolator.outputArray.front(), 2) << type;
    }
}

// The type must match exactly; case and a trailing blank count.
TEST(HMInterpolateD, UnknownTypeLogsAndLeavesTheOutput) {
    for (const char* type : {"linear", "SPLINE", "Spline ", "", "Cubic"}) {
        // A new capture for each pass holds that pass's messages alone.
        platform::SystemLogCapture capture;
        HMInterpolateD interpolator;
        interpolator.interpolationStepValue = 0.5;
        interpolator.outputArray = {1, 2, 3};
        interpolator.interpolate({0, 1}, {5, 6}, type);
        EXPECT_EQ(interpolator.outputArray, (std::vector<double>{1, 2, 3})) << type;
        EXPECT_EQ(capture.messages(), std::vector<std::string>{"Invalid Interpolation Type"}) << type;
    }
}

// With a negative step the time would stay below 1 for ever, and a NaN time compares with nothing.
// Both give an empty result that replaces the old output.
TEST(HMInterpolateD, NegativeOrUnusableStepGivesNoSamples) {
    HMInterpolateD interpolator;
    interpolator.outputArray = {1};
    interpolator.interpolationStepValue = -0.1;
    interpolator.interpolate({0, 1}, {5, 6}, linearInterpolationType);
    EXPECT_TRUE(interpolator.outputArray.empty());
    EXPECT_TRUE(resampled({0, 1}, {5, 6}, splineInterpolationType, 0).empty());   // step 1/0
    EXPECT_TRUE(resampled({0, 1}, {5, 6}, splineInterpolationType, -4).empty());  // step −1/4
    interpolator.interpolationStepValue = nan;
    interpolator.interpolate({0, 1}, {5, 6}, linearInterpolationType);
    EXPECT_TRUE(interpolator.outputArray.empty());
}

// No step is set here, and the unset value counts as 0.
TEST(HMInterpolateDDeathTest, ZeroStepIsAProgrammingError) {
    HMInterpolateD interpolator;
    interpolator.outputArray = {1};
    EXPECT_DEBUG_DEATH(interpolator.interpolate({0, 1}, {5, 6}, linearInterpolationType), "step of 0");
#ifdef NDEBUG
    EXPECT_TRUE(interpolator.outputArray.empty());
#endif
}

// ---- weighted moving average

TEST(WeightedMovingAverager, SpikeWithWindowFive) {
    WeightedMovingAverager averager;
    const std::vector<double> result = averager.smooth({0, 0, 10, 0, 0}, 5);
    ASSERT_EQ(result.size(), 5u);
    EXPECT_EQ(result[0], 0);
    EXPECT_EQ(result[1], 0);
    // Window 5 has half-width 2. A neighbour at distance 1 weighs (1 − (1/2)³)³ = 0.669921875 and
    // one at distance 2 weighs 0, so the spike becomes 10 / (1 + 2 × 0.669921875).
    EXPECT_DOUBLE_EQ(result[2], 4.273789649415693);
    EXPECT_EQ(result[3], 0);
    EXPECT_EQ(result[4], 0);
    EXPECT_EQ(averager.output, result);
}

// Windows 2 and 3 have half-width 1, where the nearest neighbours already weigh 0, so each value
// is averaged with itself alone.
TEST(WeightedMovingAverager, WindowsBelowFourChangeNothing) {
    const std::vector<double> input{3, 9, 1, 7, 2, 8, 4};
    for (const int window : {-3, -1, 0, 1, 2, 3}) {
        EXPECT_EQ(WeightedMovingAverager().smooth(input, window), input) << window;
    }
}

TEST(WeightedMovingAverager, WindowsFourAndFiveUseTheSameWeights) {
    const std::vector<double> input{3, 9, 1, 7, 2, 8, 4};
    const std::vector<double> four = WeightedMovingAverager().smooth(input, 4);
    // 4 / 2 and 5 / 2 both give half-width 2 in whole numbers.
    EXPECT_EQ(four, WeightedMovingAverager().smooth(input, 5));
    EXPECT_NE(four, input);
    // Inner values: (x[i−1]·w + x[i] + x[i+1]·w)/(1 + 2w) with w = 0.669921875.
    const double w = 0.669921875;
    // Index 3 has the neighbours 1 and 2; those two steps away weigh nothing.
    EXPECT_DOUBLE_EQ(four[3], (1 * w + 7 + 2 * w) / (1 + 2 * w));
}

TEST(WeightedMovingAverager, EndsNeverChangeAndTheWindowShrinksTowardThem) {
    std::vector<double> input(40);
    for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<double>((i * 37) % 11);
    // Half of 129 is 64, more than the input can offer. The half-width is cut to the distance to
    // the nearer end, 19 at index 20.
    const std::vector<double> result = WeightedMovingAverager().smooth(input, 129);
    EXPECT_EQ(result.front(), input.front());
    EXPECT_EQ(result.back(), input.back());
    // Index 1 has half-width 1, whose only neighbours get weight 0.
    EXPECT_EQ(result[1], input[1]);
    EXPECT_EQ(result[38], input[38]);
    EXPECT_NE(result[20], input[20]);
}

TEST(WeightedMovingAverager, NaNStaysWhereItIs) {
    // Indices 1 and 3 see the NaN only with weight 0, but 0·NaN is NaN: they keep their own values.
    const std::vector<double> result = WeightedMovingAverager().smooth({0, 1, nan, 3, 4}, 5);
    EXPECT_TRUE(sameValues(result, {0, 1, nan, 3, 4}));
}

TEST(WeightedMovingAverager, EmptyInput) {
    EXPECT_TRUE(WeightedMovingAverager().smooth({}, 5).empty());
}

// ---- decimate-and-spline smoother

TEST(v3SplineSmoother, BoxFilterWeighsEachTapOneOverTheFactor) {
    // Blocks of three values, each weighted 1/3.5: a constant 7 becomes 6 everywhere.
    const v3SplineSmoother smoother(std::vector<double>(255, 7.0), 3.5, 256);
    EXPECT_EQ(smoother.inputArrayToSmooth, std::vector<double>(255, 7.0));
    // 3 × 7 / 3.5 = 6: the block length is the whole part of the factor, but the weight uses the
    // factor itself.
    ASSERT_EQ(smoother.smoothedValues.size(), 256u);
    for (const double v : smoother.smoothedValues) EXPECT_NEAR(v, 6, 1e-12);
}

TEST(v3SplineSmoother, SmoothsARampToTheRequestedCount) {
    std::vector<double> ramp(256);
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<double>(i);
    // Blocks of four give 64 means, 1.5 to 253.5, which the spline stretches back to 256 values.
    const v3SplineSmoother smoother(ramp, 4, 256);
    ASSERT_EQ(smoother.smoothedValues.size(), 256u);
    EXPECT_DOUBLE_EQ(smoother.smoothedValues.front(), 1.5);  // the mean of 0, 1, 2, 3
    for (std::size_t i = 1; i < 256; ++i) EXPECT_GT(smoother.smoothedValues[i], smoother.smoothedValues[i - 1]);
    EXPECT_LT(smoother.smoothedValues.back(), 253.5);  // stops one step short of the last block's mean
    // 50 and not 49: the interpolator's extra sample shows here too.
    EXPECT_EQ(v3SplineSmoother(ramp, 3, 49).smoothedValues.size(), 50u);
}

TEST(v3SplineSmoother, InputShorterThanTheFactorIsNotDecimated) {
    const v3SplineSmoother smoother({1, 2}, 3, 4);
    // Two values cannot fill a block of three, so they are used as keyframes themselves, a quarter
    // step apart.
    EXPECT_EQ(smoother.smoothedValues, (std::vector<double>{1, 1.25, 1.5, 1.75}));
    EXPECT_TRUE(v3SplineSmoother({}, 3, 4).smoothedValues == (std::vector<double>{0, 0, 0, 0}));
}

TEST(v3SplineSmootherDeathTest, UnusableFactorIsAProgrammingError) {
    const std::vector<double> input{1, 2, 3, 4, 5, 6};
    // None of these gives a usable block length: 0.5 has the whole part 0, and 1e12 does not fit a
    // 32-bit int.
    for (const double factor : {nan, std::numeric_limits<double>::infinity(), 0.0, 0.5, -3.0, 1e12}) {
        std::vector<double> smoothed;
        EXPECT_DEBUG_DEATH(smoothed = v3SplineSmoother(input, factor, 256).smoothedValues, "factor") << factor;
#ifdef NDEBUG
        // Here the result has the input's six values, not the 256 asked for.
        EXPECT_EQ(smoothed, input) << factor;
#endif
    }
}

}  // namespace
