// Smoothing and resampling of measured tone responses: known answers for each primitive, the shape guarantees
// the solver relies on (monotone stays monotone, no overshoot at a flat step, end values kept, `count` values
// out), and the caller mistakes that must throw instead of reading past a list.
#include "shared/measurement/measurement_smoothing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

using namespace measurement;

namespace {

namespace S = MeasurementSmoothing;
using testing::ElementsAre;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Tricube weight of a neighbour at distance 1 when the half window is 2: (1 - 1/8)^3.
constexpr double nearWeight = 0.669921875;
constexpr double weightSum5 = 1 + 2 * nearWeight;  // 2.33984375

std::vector<double> ramp(std::size_t n, double slope = 1, double offset = 0) {
    std::vector<double> values(n);
    for (std::size_t k = 0; k < n; ++k) values[k] = offset + slope * static_cast<double>(k);
    return values;
}

// A monotone, unevenly spaced response with flat stretches and a steep part, like a measured wedge.
struct Response {
    std::vector<double> x{0, 0.05, 0.1, 0.2, 0.25, 0.4, 0.55, 0.6, 0.8, 0.9, 1.0};
    std::vector<double> y{95, 94.5, 94.5, 90, 80, 62, 40, 39.9, 20, 16, 15};
};

// Monotone up to rounding: on a flat stretch the Hermite basis sums to 1 only within an ulp or two.
bool nonIncreasing(const std::vector<double>& values) {
    for (std::size_t k = 1; k < values.size(); ++k)
        if (values[k] > values[k - 1] + 1e-12) return false;
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// loess

TEST(Loess, AnImpulseSpreadsOverTheWindowFromTheInputValues) {
    // Window 5 on five values: the ends have span 1, their neighbours span 3 (only the centre weighs), so only the
    // middle changes.
    const auto five = S::loess({0, 0, 10, 0, 0}, 5);
    EXPECT_THAT(five, ElementsAre(0, 0, testing::DoubleEq(4.273789649415693), 0, 0));
    EXPECT_DOUBLE_EQ(five[2], 10 / weightSum5);

    // Further from the ends every point uses the original values: a smoothed neighbour never feeds the next one.
    const auto nine = S::loess({0, 0, 0, 10, 0, 0, 0, 0, 0}, 5);
    const double side = 10 * nearWeight / weightSum5;
    EXPECT_THAT(nine, ElementsAre(0, 0, testing::DoubleEq(side), testing::DoubleEq(10 / weightSum5),
                                  testing::DoubleEq(side), 0, 0, 0, 0));
}

TEST(Loess, SmallWindowsAndShortListsComeBackUnchanged) {
    const std::vector<double> values{3, 9, 1, 7, 2, 8};
    for (const std::int64_t window : {-5, 0, 1, 2, 3})
        EXPECT_EQ(S::loess(values, window), values) << "window " << window;
    EXPECT_EQ(S::loess({1, 9}, 7), (std::vector<double>{1, 9}));
    EXPECT_TRUE(S::loess({}, 7).empty());
}

TEST(Loess, KeepsStraightLinesAndEndValues) {
    // Symmetric weights reproduce a straight line; a window wider than the list shrinks instead of failing.
    for (const std::int64_t window :
         std::vector<std::int64_t>{4, 5, 9, 1000, std::numeric_limits<std::int64_t>::max()}) {
        const auto line = ramp(12, -2.5, 90);
        const auto smoothed = S::loess(line, window);
        ASSERT_EQ(smoothed.size(), line.size());
        for (std::size_t k = 0; k < line.size(); ++k) EXPECT_NEAR(smoothed[k], line[k], 1e-12) << window;
    }
    const std::vector<double> noisy{90, 70, 75, 60, 62, 40, 45, 30, 10};
    const auto smoothed = S::loess(noisy, 7);
    EXPECT_EQ(smoothed.front(), noisy.front());
    EXPECT_EQ(smoothed.back(), noisy.back());
    EXPECT_EQ(smoothed[1], noisy[1]);  // span 3: only the point itself weighs
    EXPECT_EQ(smoothed[7], noisy[7]);
}

TEST(Loess, AValueWhoseWeightedSumIsNotFiniteIsKept) {
    const std::vector<double> withInf{0, 0, inf, 0, 0, 0, 0};
    EXPECT_EQ(S::loess(withInf, 5), withInf);
    const auto withNaN = S::loess({5, 5, 5, nan, 5, 5, 5}, 5);
    EXPECT_EQ(withNaN[2], 5);
    EXPECT_TRUE(std::isnan(withNaN[3]));
    EXPECT_EQ(withNaN[4], 5);
}

// ---------------------------------------------------------------------------------------------------------------
// linearResample

TEST(LinearResample, EvenlySpacedPointsAlongThePolyline) {
    EXPECT_THAT(S::linearResample({0, 1}, {0, 10}, 5), ElementsAre(0, 2.5, 5, 7.5, 10));
    // Uneven input spacing: several output points cross segment boundaries.
    EXPECT_THAT(S::linearResample({0, 1, 3}, {0, 10, 30}, 4), ElementsAre(0, 10, 20, 30));
    EXPECT_THAT(S::linearResample({0, 0.1, 0.2, 1}, {100, 90, 50, 10}, 3),
                ElementsAre(100, testing::DoubleNear(35, 1e-12), 10));
    // A zero-width segment gives its left value instead of dividing by zero.
    EXPECT_THAT(S::linearResample({0, 0, 1}, {5, 7, 9}, 2), ElementsAre(5, 9));
}

// ---------------------------------------------------------------------------------------------------------------
// boxDesample

TEST(BoxDesample, WholeBoxMeansAndTheNoOpFactors) {
    const auto ten = ramp(10);
    EXPECT_THAT(S::boxDesample(ten, 4), ElementsAre(1.5, 5.5));  // 8 and 9 are a partial box
    EXPECT_THAT(S::boxDesample(ten, 3), ElementsAre(1, 4, 7));
    EXPECT_THAT(S::boxDesample(ten, 9), ElementsAre(4));
    for (const std::int64_t factor :
         std::vector<std::int64_t>{-3, 0, 1, 10, 11, std::numeric_limits<std::int64_t>::max()})
        EXPECT_EQ(S::boxDesample(ten, factor), ten) << "factor " << factor;
    EXPECT_TRUE(S::boxDesample({}, 2).empty());
}

// ---------------------------------------------------------------------------------------------------------------
// pchipResample

TEST(PchipResample, FewPointsDegradeGracefully) {
    EXPECT_THAT(S::pchipResample({}, {}, 3), ElementsAre(0, 0, 0));
    EXPECT_THAT(S::pchipResample({0.4}, {7}, 4), ElementsAre(7, 7, 7, 7));
    EXPECT_EQ(S::pchipResample({0, 2}, {1, 5}, 5), S::linearResample({0, 2}, {1, 5}, 5));
}

TEST(PchipResample, EndSlopesAreOneSidedSecants) {
    // Secants 1 and 3. One-sided end slopes 1 and 3, inner slope 6 / (3/1 + 3/3) = 1.5; the three-point end
    // formula would give the first interval a slope of 0 at x = 0 and a different value at 0.5.
    EXPECT_THAT(S::pchipResample({0, 1, 2}, {0, 1, 4}, 5), ElementsAre(0, 0.4375, 1, 2.3125, 4));
}

TEST(PchipResample, ReproducesStraightLinesOnUnevenGrids) {
    const std::vector<double> x{0, 0.3, 0.35, 1, 2.5};
    std::vector<double> y;
    for (const double v : x) y.push_back(3 - 2 * v);
    const auto out = S::pchipResample(x, y, 11);
    ASSERT_EQ(out.size(), 11u);
    for (std::size_t k = 0; k < out.size(); ++k) EXPECT_NEAR(out[k], 3 - 2 * (0.25 * static_cast<double>(k)), 1e-12);
}

TEST(PchipResample, MonotoneStaysMonotoneAndFlatStepsDoNotOvershoot) {
    const Response response;
    for (const std::int64_t count : {2, 3, 17, 256, 1001}) {
        const auto out = S::pchipResample(response.x, response.y, count);
        ASSERT_EQ(out.size(), static_cast<std::size_t>(count));
        EXPECT_TRUE(nonIncreasing(out)) << count;
        EXPECT_EQ(out.front(), 95);
        EXPECT_EQ(out.back(), 15);
    }
    // A step: flat, a jump, flat. Every value stays within the step's two levels.
    const auto step = S::pchipResample({0, 1, 2, 3, 4, 5}, {0, 0, 0, 1, 1, 1}, 501);
    for (const double v : step) {
        EXPECT_GE(v, 0);
        EXPECT_LE(v, 1);
    }
    // A turn gets a zero slope: the peak is not exceeded.
    const auto peak = S::pchipResample({0, 1, 2}, {0, 1, 0}, 101);
    for (const double v : peak) EXPECT_LE(v, 1);
}

TEST(PchipResample, ZeroWidthIntervalsGiveTheirLeftValue) {
    // The first interval has no width: its point is its left value, not a division by zero.
    EXPECT_THAT(S::pchipResample({0, 0, 1, 2}, {5, 7, 8, 9}, 3), ElementsAre(5, 8, 9));
}

// ---------------------------------------------------------------------------------------------------------------
// splineSmooth

TEST(SplineSmooth, BoxSizeIsTheTruncatedPercentButAtLeastTwo) {
    const std::vector<double> values{10, 14, 11, 20, 24, 23, 31, 30, 38, 44, 40, 50};
    const double n1 = static_cast<double>(values.size() - 1);
    // Boxes of 2: knots at the first value, the box centres 0.5, 2.5, … and the last value.
    const std::vector<double> knots2x{0, 0.5, 2.5, 4.5, 6.5, 8.5, 10.5, n1};
    const std::vector<double> knots2y{10, 12, 15.5, 23.5, 30.5, 41, 45, 50};
    for (const double percent : {-7.0, 0.0, 2.0, 2.9})
        EXPECT_EQ(S::splineSmooth(values, percent, 23), S::pchipResample(knots2x, knots2y, 23)) << percent;
    // Boxes of 4: centres 1.5, 5.5, 9.5.
    const std::vector<double> knots4x{0, 1.5, 5.5, 9.5, n1};
    const std::vector<double> knots4y{10, 13.75, 27, 43, 50};
    for (const double percent : {4.0, 4.99})
        EXPECT_EQ(S::splineSmooth(values, percent, 23), S::pchipResample(knots4x, knots4y, 23)) << percent;
    // Boxes of 3.
    EXPECT_EQ(S::splineSmooth(values, 3.5, 9),
              S::pchipResample({0, 1, 4, 7, 10, n1}, {10, 35.0 / 3, 67.0 / 3, 33, 134.0 / 3, 50}, 9));
}

TEST(SplineSmooth, KeepsEndValuesAndGivesCountValues) {
    const Response response;
    const auto dense = S::linearResample(response.x, response.y, 256);
    for (const double percent : {2.0, 4.0, 9.0, 30.0}) {
        for (const std::int64_t count : {2, 5, 256, 1024}) {
            const auto out = S::splineSmooth(dense, percent, count);
            ASSERT_EQ(out.size(), static_cast<std::size_t>(count));
            EXPECT_EQ(out.front(), dense.front());
            EXPECT_EQ(out.back(), dense.back());
            EXPECT_TRUE(nonIncreasing(out)) << percent << " " << count;
        }
    }
}

TEST(SplineSmooth, TooFewValuesForTwoBoxesComeBackUnchanged) {
    const std::vector<double> three{1, 5, 2};
    EXPECT_EQ(S::splineSmooth(three, 2, 50), three);  // one box of 2
    const auto ten = ramp(10);
    for (const double percent : {6.0, 10.0, 11.0, 1e300, std::numeric_limits<double>::max()})
        EXPECT_EQ(S::splineSmooth(ten, percent, 50), ten) << percent;
    EXPECT_TRUE(S::splineSmooth({}, 4, 50).empty());
}

// ---------------------------------------------------------------------------------------------------------------
// smoothChannel

TEST(SmoothChannel, AlwaysCountValuesFromTheResampledFirstToTheResampledLast) {
    const Response response;
    for (const std::int64_t window : {0, 3, 5, 7}) {
        const auto smoothed = S::loess(response.y, window);
        for (const std::int64_t count : {2, 3, 4, 9, 101, 256}) {
            const auto resampled = S::linearResample(response.x, smoothed, count);
            const auto out = S::smoothChannel(response.x, response.y, window, 4.0, count);
            ASSERT_EQ(out.size(), static_cast<std::size_t>(count)) << window << " " << count;
            EXPECT_EQ(out.front(), resampled.front());
            EXPECT_EQ(out.back(), resampled.back());
            EXPECT_EQ(S::smoothChannel(response.x, response.y, window, count), out) << "default box size";
        }
    }
    EXPECT_EQ(S::defaultSplinePercent, 4.0);
}

// ---------------------------------------------------------------------------------------------------------------
// Caller mistakes

TEST(MeasurementSmoothingContract, CallsOutsideTheLimitsThrow) {
    const std::vector<double> two{0, 1};
    const std::vector<double> three{0, 1, 2};
    EXPECT_THROW(S::linearResample(two, three, 5), std::invalid_argument);
    EXPECT_THROW(S::linearResample(three, two, 5), std::invalid_argument);
    EXPECT_THROW(S::linearResample({0}, {1}, 5), std::invalid_argument);
    EXPECT_THROW(S::linearResample({}, {}, 5), std::invalid_argument);
    EXPECT_THROW(S::pchipResample(two, three, 5), std::invalid_argument);
    EXPECT_THROW(S::pchipResample({}, {1}, 5), std::invalid_argument);
    for (const std::int64_t count : std::vector<std::int64_t>{1, 0, -1, std::numeric_limits<std::int64_t>::min()}) {
        EXPECT_THROW(S::linearResample(two, two, count), std::invalid_argument) << count;
        EXPECT_THROW(S::pchipResample(three, three, count), std::invalid_argument) << count;
        EXPECT_THROW(S::pchipResample({}, {}, count), std::invalid_argument) << count;
        EXPECT_THROW(S::smoothChannel(three, three, 3, count), std::invalid_argument) << count;
    }
    for (const double percent : {nan, inf, -inf}) {
        EXPECT_THROW(S::splineSmooth(ramp(10), percent, 5), std::invalid_argument) << percent;
        EXPECT_THROW(S::smoothChannel(three, three, 3, percent, 5), std::invalid_argument) << percent;
    }
    EXPECT_THROW(S::smoothChannel(two, three, 3, 5), std::invalid_argument);
}

}  // namespace
