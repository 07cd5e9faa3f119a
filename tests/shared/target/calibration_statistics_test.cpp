/*
 * Checks the small statistics used on replicate readings: median, mean, trimmed mean, spread and
 * linear interpolation. Each function is called directly with short lists whose results can be
 * worked out by hand. Empty lists, NaN readings and lists of unequal length must give a defined
 * number instead of an exception or a NaN.
 */
#include "shared/target/calibration_statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace documents;
using namespace target;

namespace {

namespace stats = VLMCalibrationStatistics;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

std::vector<CIELab> lightnesses(std::initializer_list<double> values) {
    std::vector<CIELab> out;
    // Deriving a and b from L makes each reading recognisable in all three components, so a
    // trimmed mean that dropped a reading from L alone would not match.
    for (double L : values) out.emplace_back(L, L / 10, -L / 10);
    return out;
}

TEST(CalibrationStatistics, MedianSortsAndAveragesTheMiddlePair) {
    EXPECT_EQ(stats::median({3, 1, 2}), 2);
    EXPECT_EQ(stats::median({4, 1, 3, 2}), 2.5);
    EXPECT_EQ(stats::median({}), 0);
    EXPECT_EQ(stats::median({7}), 7);
    // A NaN reading sorts last instead of breaking the sort.
    EXPECT_EQ(stats::median({nan, 5, 1}), 5);
}

TEST(CalibrationStatistics, LabMediansAndMeansAreTakenPerComponent) {
    const std::vector<CIELab> values = {CIELab(50, 1, 9), CIELab(60, 3, 7), CIELab(40, 2, 8)};
    // L, a and b are sorted separately. The result (50, 2, 8) is none of the three readings: the
    // one with L* 50 has a = 1 and b = 9.
    EXPECT_EQ(stats::medianLab(values), CIELab(50, 2, 8));
    EXPECT_EQ(stats::meanLab(values), CIELab(50, 2, 8));
    EXPECT_EQ(stats::meanLab({}), CIELab(0, 0, 0));
    EXPECT_EQ(stats::medianLab({}), CIELab(0, 0, 0));
}

TEST(CalibrationStatistics, TrimmedMeanLeavesOutReplicatesFarFromTheMedian) {
    struct Case {
        const char* name;
        std::vector<CIELab> values;
        double threshold;
        CIELab expected;
    };
    // For 50, 51 and 60 the median is 51 and 60 lies 9 away, so it is dropped. The pair 50 and 60
    // lies 5 from its median 55 on both sides, yet both stay. A threshold of -1 rejects even the
    // median itself, and the mean then falls back to all readings.
    const Case cases[] = {
        {"one of three far away", lightnesses({50, 51, 60}), stats::defaultReplicateRejectionL,
         stats::meanLab(lightnesses({50, 51}))},
        {"two values are both kept", lightnesses({50, 60}), stats::defaultReplicateRejectionL,
         stats::meanLab(lightnesses({50, 60}))},
        {"only the median is close enough", lightnesses({40, 50, 60}), 4, CIELab(50, 5, -5)},
        {"exactly at the threshold is kept", lightnesses({46, 50, 54}), 4, stats::meanLab(lightnesses({46, 50, 54}))},
        {"nothing left keeps everything", lightnesses({40, 50, 60}), -1, stats::meanLab(lightnesses({40, 50, 60}))},
        {"a NaN reading is dropped", {CIELab(50, 0, 0), CIELab(52, 0, 0), CIELab(nan, 0, 0)}, 4, CIELab(51, 0, 0)},
        {"empty", {}, 4, CIELab(0, 0, 0)},
    };
    for (const Case& c : cases) EXPECT_EQ(stats::trimmedMeanLab(c.values, c.threshold), c.expected) << c.name;
    EXPECT_EQ(stats::trimmedMeanLab(lightnesses({50, 51, 60})), stats::meanLab(lightnesses({50, 51})));
}

TEST(CalibrationStatistics, SpreadIsLargestMinusSmallest) {
    EXPECT_EQ(stats::spread({52, 50, 57}), 7);
    EXPECT_EQ(stats::spread({3}), 0);
    EXPECT_EQ(stats::spread({}), 0);
}

TEST(CalibrationStatistics, LinearInterpolationClampsAtTheEnds) {
    const std::vector<double> xs = {0, 50, 100};
    const std::vector<double> ys = {90, 50, 10};
    struct Case {
        double x;
        double expected;
    };
    for (const Case c :
         {Case{25, 70}, Case{-5, 90}, Case{120, 10}, Case{0, 90}, Case{100, 10}, Case{50, 50}, Case{75, 30}}) {
        // At x = 25, halfway between 0 and 50, the result is halfway between 90 and 50, which is
        // 70.
        EXPECT_DOUBLE_EQ(stats::linearInterpolate(c.x, xs, ys), c.expected) << "x = " << c.x;
    }
    EXPECT_EQ(stats::linearInterpolate(25, xs, {90, 50}), 0);  // one y short
    EXPECT_EQ(stats::linearInterpolate(25, {}, {}), 0);
    // A segment that does not rise (here past a NaN position) gives its upper y rather than a division.
    EXPECT_EQ(stats::linearInterpolate(50, {0, nan, 100}, ys), 10);
    // Repeated positions: the first segment reaching x is used.
    EXPECT_EQ(stats::linearInterpolate(50, {0, 50, 50, 100}, {90, 60, 40, 10}), 60);
    EXPECT_FALSE(std::isnan(stats::linearInterpolate(nan, xs, ys)));
}

}  // namespace
