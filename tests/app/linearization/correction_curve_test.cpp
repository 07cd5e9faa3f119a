#include "app/linearization/correction_curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace linearization;

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

const std::vector<double> falling{95, 75, 55, 35, 15};  // n = 5, one step is 25 input units

struct InversionCase {
    std::string name;
    std::vector<double> measured;
    std::vector<double> target;
    std::vector<double> expected;
};

class CorrectionCurveInversion : public ::testing::TestWithParam<InversionCase> {};

TEST_P(CorrectionCurveInversion, GivesTheInputPositionOfEveryTarget) {
    const InversionCase& c = GetParam();
    const CorrectionCurve curve(c.measured, c.target);
    ASSERT_TRUE(curve.correctionCurveArray.has_value());
    const std::vector<double>& result = *curve.correctionCurveArray;
    ASSERT_EQ(result.size(), c.expected.size());
    for (std::size_t i = 0; i < result.size(); ++i) EXPECT_DOUBLE_EQ(result[i], c.expected[i]) << "step " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CorrectionCurveInversion,
    ::testing::Values(
        // 65 is as far from 75 as from 55; the lower index wins, 75 > 65 brackets (1, 2).
        InversionCase{"TiesGoToTheLowestIndex", falling, {95, 65, 15}, {0, 37.5, 100}},
        InversionCase{"TwoTargetsGiveTheEnds", falling, {40, 60}, {0, 100}},
        InversionCase{"TwoTargetsWithoutMeasurements", {}, {1, 2}, {0, 100}},
        InversionCase{"OneMeasuredValue", {50}, {90, 70, 50, 30, 10}, {0, 100, 100, 100, 100}},
        InversionCase{"NoMeasuredValue", {}, {90, 50, 10, 0}, {0, 100, 100, 100}},
        // Equal to the reading at index 2: bracket (1, 2), position 100·2/4.
        InversionCase{"TargetEqualToAReading", falling, {95, 55, 15}, {0, 50, 100}},
        // Darker than every reading: the last segment extended past 100, not clamped.
        InversionCase{"TargetDarkerThanEveryReading", falling, {95, 5, 15}, {0, 112.5, 100}},
        InversionCase{"TargetLighterThanEveryReading", falling, {95, 100, 15}, {0, -6.25, 100}},
        // 55 is as near to both 60s; the bracket (1, 2) has equal values.
        InversionCase{"EqualBracketValuesGive100", {90, 60, 60, 10}, {90, 55, 10}, {0, 100, 100}},
        // A rising response (tone values) takes the same rule and extends the neighbouring segment.
        InversionCase{"RisingResponse", {0, 25, 50, 75, 100}, {0, 30, 80, 100}, {0, 30, 80, 100}},
        InversionCase{"OneTargetValue", falling, {50}, {0}}, InversionCase{"NoTargetValue", falling, {}, {}}),
    [](const auto& info) { return info.param.name; });

struct NonFiniteCase {
    std::string name;
    std::vector<double> measured;
    std::vector<double> target;
    std::vector<double> expected;
};

class CorrectionCurveNonFinite : public ::testing::TestWithParam<NonFiniteCase> {};

// A NaN or infinite value in the bracket makes the step 100; steps that do not touch it are computed as usual.
TEST_P(CorrectionCurveNonFinite, GivesTheStep100) {
    const NonFiniteCase& c = GetParam();
    const CorrectionCurve curve(c.measured, c.target);
    ASSERT_TRUE(curve.correctionCurveArray.has_value());
    EXPECT_EQ(*curve.correctionCurveArray, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CorrectionCurveNonFinite,
    ::testing::Values(NonFiniteCase{"NaNTarget", falling, {95, nan, 35, 15}, {0, 100, 75, 100}},
                      NonFiniteCase{"InfiniteTarget", falling, {95, inf, -inf, 15}, {0, 100, 100, 100}},
                      // 65 is nearest to 55 (the NaN reading is never nearest); bracket (1, 2) holds the NaN.
                      NonFiniteCase{
                          "NaNReadingInTheBracket", {95, nan, 55, 35, 15}, {95, 65, 35, 15}, {0, 100, 75, 100}},
                      NonFiniteCase{"InfiniteReading", {inf, 75, 55, 35, 15}, {95, 80, 15}, {0, 100, 100}},
                      NonFiniteCase{"AllReadingsNaN", {nan, nan, nan}, {95, 50, 15}, {0, 100, 100}}),
    [](const auto& info) { return info.param.name; });

TEST(CorrectionCurve, AbsentInputGivesAnAbsentResult) {
    EXPECT_FALSE(CorrectionCurve(std::nullopt, std::vector<double>{1, 2, 3}).correctionCurveArray);
    EXPECT_FALSE(CorrectionCurve(falling, std::nullopt).correctionCurveArray);
    EXPECT_FALSE(CorrectionCurve(std::nullopt, std::nullopt).computeCorrectionCurve());
}

TEST(CorrectionCurve, KeepsItsInputsAndRecomputesTheSameResult) {
    CorrectionCurve curve(falling, std::vector<double>{95, 65, 15});
    EXPECT_EQ(curve.densitiesToCorrect, falling);
    EXPECT_EQ(curve.finalTargetArray, (std::vector<double>{95, 65, 15}));
    curve.correctionCurveArray = std::vector<double>{1, 2, 3};  // the model replaces it in two cases
    EXPECT_EQ(curve.computeCorrectionCurve(), (std::vector<double>{0, 37.5, 100}));
}

TEST(CorrectionCurve, InvertsA256StepResponseMonotonically) {
    // A process that prints L* = 100 − 90·u^0.8 at input u (0 to 1), inverted against an even lightness ramp.
    std::vector<double> measured(256), target(256);
    for (int i = 0; i < 256; ++i) {
        measured[static_cast<std::size_t>(i)] = 100 - 90 * std::pow(i / 255.0, 0.8);
        target[static_cast<std::size_t>(i)] = 100 - 90 * (i / 255.0);
    }
    const CorrectionCurve curve(measured, target);
    const std::vector<double>& result = *curve.correctionCurveArray;
    ASSERT_EQ(result.size(), 256u);
    for (std::size_t i = 1; i < result.size(); ++i) EXPECT_GT(result[i], result[i - 1]) << i;
    // Target step 128 needs the input u with u^0.8 = 128/255.
    EXPECT_NEAR(result[128], 100 * std::pow(128.0 / 255, 1 / 0.8), 0.1);
}

TEST(CorrectionCurveType, PositionValuesAndRecordTexts) {
    EXPECT_EQ(positionValue(CorrectionCurveType::positve), 0);
    EXPECT_EQ(positionValue(CorrectionCurveType::negative), 1);
    EXPECT_EQ(recordText(CorrectionCurveType::positve), "positive");
    EXPECT_EQ(recordText(CorrectionCurveType::negative), "negative");
    EXPECT_EQ(correctionCurveTypeFromRecordText("positive"), CorrectionCurveType::positve);
    EXPECT_EQ(correctionCurveTypeFromRecordText("negative"), CorrectionCurveType::negative);
    for (const char* other : {"Positive", "positve", "NEGATIVE", " negative", ""}) {
        EXPECT_FALSE(correctionCurveTypeFromRecordText(other)) << other;
    }
}

}  // namespace
