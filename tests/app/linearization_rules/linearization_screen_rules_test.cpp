// The linearization window's display rules: number texts, the density of the darkest step, the smoothing
// range after a load, the table's step column, the thinning for the ink sample panel and the resampling of a
// drawn manual curve.
#include "app/linearization_rules/linearization_screen_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace documents;
using namespace linearization_rules;

namespace {

namespace rules = LinearizationScreen;

TEST(LinearizationScreenRules, NumbersShowAtMostTheirFractionDigits) {
    struct Case {
        double value;
        int digits;
        std::string text;
    };
    const Case cases[] = {
        {2.2569, 3, "2.257"}, {0.7347, 3, "0.735"}, {2.0, 3, "2"},   {0, 3, "0"},       {-0.0001, 3, "0"},
        {10, 6, "10"},        {33.3333333, 2, "33.33"}, {-1.5, 2, "-1.5"}, {1e6, 0, "1000000"},
        {std::numeric_limits<double>::infinity(), 3, ""}, {std::nan(""), 3, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(rules::numberText(c.value, c.digits), c.text) << c.value;

    EXPECT_EQ(rules::typedNumber(" 12.5 "), 12.5);
    EXPECT_EQ(rules::typedNumber("-3"), -3);
    for (const char* bad : {"", "abc", "1,5", "12x"}) EXPECT_FALSE(rules::typedNumber(bad)) << bad;
}

TEST(LinearizationScreenRules, TheDensityOfTheDarkestStep) {
    // Y = 0.0055353 for L* 5 (linear branch); L* 8 takes the cube branch.
    const std::pair<double, double> cases[] = {{5, 2.2569}, {50, 0.7347}, {8, 2.0527}, {100, 0}};
    for (const auto& [L, density] : cases)
        EXPECT_NEAR(rules::densityOfLastStep({CIELab(90), CIELab(L)}), density, 5e-5) << L;
    EXPECT_EQ(rules::densityOfLastStep({}), 0);
    // L* 0 has no finite density; the window then shows no number.
    EXPECT_EQ(rules::numberText(rules::densityOfLastStep({CIELab(0)}), 3), "");
}

TEST(LinearizationScreenRules, SmoothingRangeAndStepColumn) {
    EXPECT_EQ(rules::mainSmoothingRange(21).maximum, 10);
    EXPECT_EQ(rules::mainSmoothingRange(21).value, 2.5);
    EXPECT_EQ(rules::mainSmoothingRange(11).maximum, 5);
    EXPECT_EQ(rules::mainSmoothingRange(11).value, 1.25);
    EXPECT_EQ(rules::mainSmoothingRange(0).maximum, 5);
    EXPECT_EQ(rules::mainSmoothingRange(0).value, 0);

    std::vector<std::string> steps;
    for (std::size_t row = 0; row < 11; ++row) steps.push_back(rules::numberText(rules::stepPercent(row, 11), 6));
    EXPECT_EQ(steps, (std::vector<std::string>{"0", "10", "20", "30", "40", "50", "60", "70", "80", "90", "100"}));
}

std::vector<CIELab> numbered(std::size_t count) {
    std::vector<CIELab> labs;
    for (std::size_t i = 0; i < count; ++i) labs.emplace_back(static_cast<double>(i), 0, 0);
    return labs;
}

std::vector<double> lightness(const std::vector<CIELab>& labs) {
    std::vector<double> out;
    for (const CIELab& lab : labs) out.push_back(lab.L);
    return out;
}

std::vector<double> evenly(double last) {
    std::vector<double> out;
    for (int k = 0; k <= 20; ++k) out.push_back(last * k / 20);
    return out;
}

TEST(LinearizationScreenRules, TheInkPanelGetsTwentyOneEntriesAtEvenPositions) {
    // Entry k is the list at k/20 of its length, where the image windows' gradient map puts it again: a list of
    // 256 is read at 0, 12.75, 25.5 … 255, not at the truncated indices 0, 12, 24 … 231, 255.
    for (std::size_t n : {2u, 5u, 22u, 40u, 183u, 256u}) {
        SCOPED_TRACE(n);
        const std::vector<double> got = lightness(rules::sampledForInkPanel(numbered(n)));
        const std::vector<double> want = evenly(static_cast<double>(n - 1));
        ASSERT_EQ(got.size(), 21u);
        for (std::size_t k = 0; k < 21; ++k) EXPECT_NEAR(got[k], want[k], 1e-9) << k;
        EXPECT_EQ(got.front(), 0);
        EXPECT_EQ(got.back(), static_cast<double>(n - 1)) << "the last entry as it stands";
    }
    // Colours move with the lightness; a single entry holds everywhere.
    const auto toned = rules::sampledForInkPanel({{90, 2, 8}, {10, 0, 2}});
    EXPECT_NEAR(toned[5].L, 70, 1e-9);
    EXPECT_NEAR(toned[5].a, 1.5, 1e-9);
    EXPECT_NEAR(toned[5].b, 6.5, 1e-9);
    EXPECT_EQ(rules::sampledForInkPanel({{42, 1, 2}}), std::vector<CIELab>(21, CIELab(42, 1, 2)));
    EXPECT_TRUE(rules::sampledForInkPanel({}).empty());
    for (std::size_t n : {0u, 5u, 21u}) EXPECT_EQ(rules::thinnedForInkPanel(numbered(n)), numbered(n)) << n;
    EXPECT_EQ(rules::thinnedForInkPanel(numbered(22)).size(), 21u);
}

TEST(LinearizationScreenRules, AManualCurveIsResampledTo256Values) {
    std::vector<double> straight;
    for (int i = 0; i < 256; ++i) straight.push_back(100.0 * i / 255);
    const auto resampled = rules::resampledManualCurve(straight);
    ASSERT_TRUE(resampled);
    ASSERT_EQ(resampled->size(), 256u);
    for (std::size_t k = 0; k < 256; k += 17) EXPECT_NEAR((*resampled)[k], 100.0 * k / 256, 1e-9) << k;

    const auto few = rules::resampledManualCurve({0, 30, 100});
    ASSERT_TRUE(few);
    EXPECT_EQ(few->size(), 256u);
    EXPECT_EQ(few->front(), 0);
    EXPECT_NEAR((*few)[128], 30, 1e-9);

    EXPECT_EQ(rules::resampledManualCurve({42}), std::vector<double>(256, 42));
    EXPECT_FALSE(rules::resampledManualCurve({}));
}

}  // namespace
