// Seeded wedge layouts must rebuild identically everywhere: the ledger keeps only steps, replicates and seed,
// and a measured sheet is joined to the chart rebuilt from them. These tests pin the generator, the search and
// the numbering to known layouts.
#include "helper/charts/step_wedge_chart.h"
#include "helper/charts/seeded_generator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

using namespace charts;

namespace {

using Role = StepWedgeChart::Role;

// The chart's grid as text, one line per row: "F" for a corner, else the step index.
std::vector<std::string> gridText(const StepWedgeChart& chart) {
    std::vector<std::string> rows;
    for (std::int64_t row = 0; row < chart.cells(); ++row) {
        std::string line;
        for (std::int64_t col = 0; col < chart.cells(); ++col) {
            const auto& patch = chart.patches()[static_cast<std::size_t>(row * chart.cells() + col)];
            if (!line.empty()) line += ' ';
            line += patch.role == Role::corner ? "F" : std::to_string(patch.stepIndex);
        }
        rows.push_back(line);
    }
    return rows;
}

std::vector<StepWedgeChart::Cell> freeCells(std::int64_t n) {
    std::vector<StepWedgeChart::Cell> cells;
    for (std::int64_t row = 0; row < n; ++row)
        for (std::int64_t col = 0; col < n; ++col)
            if (!((row == 0 || row == n - 1) && (col == 0 || col == n - 1))) cells.push_back({row, col});
    return cells;
}

std::map<std::int64_t, int> copiesPerStep(const StepWedgeChart& chart) {
    std::map<std::int64_t, int> copies;
    for (const auto& patch : chart.patches())
        if (patch.role == Role::center) ++copies[patch.stepIndex];
    return copies;
}

TEST(SeededGenerator, FollowsTheSplitMix64ReferenceSequence) {
    SeededGenerator generator(0);
    EXPECT_EQ(generator.next(), 0xE220A8397B1DCDAFULL);
    EXPECT_EQ(generator.next(), 0x6E789E6AA1B965F4ULL);
    EXPECT_EQ(generator.next(), 0x06C45D188009454FULL);
    EXPECT_EQ(generator.state, 3 * 0x9E3779B97F4A7C15ULL);

    // The state wraps instead of overflowing into anything else.
    SeededGenerator wrapping(std::numeric_limits<std::uint64_t>::max());
    (void)wrapping.next();
    EXPECT_EQ(wrapping.state, 0x9E3779B97F4A7C15ULL - 1);
}

TEST(SeededGenerator, BoundedDrawsRejectTheIncompleteTopBlock) {
    // With a bound just above 2^63 every draw at or above the bound falls in the rejected block, so the result
    // is the first raw draw below the bound and the state has advanced once per raw draw.
    const std::uint64_t bound = (1ULL << 63) + 1;
    for (std::uint64_t seed : {1ULL, 7ULL, 20260812ULL}) {
        SeededGenerator reference(seed);
        std::uint64_t raw = reference.next();
        int draws = 1;
        while (raw >= bound) {
            raw = reference.next();
            ++draws;
        }
        SeededGenerator generator(seed);
        EXPECT_EQ(generator.next(bound), raw) << seed;
        EXPECT_EQ(generator.state, seed + static_cast<std::uint64_t>(draws) * 0x9E3779B97F4A7C15ULL) << seed;
    }
    SeededGenerator small(42);
    for (int i = 0; i < 1000; ++i) EXPECT_LT(small.next(3), 3u);
    EXPECT_THROW(small.next(0), std::invalid_argument);
}

TEST(SeededGenerator, ShuffleSwapsFromTheBackAndLeavesShortArraysAlone) {
    std::vector<int> one = {5};
    SeededGenerator generator(9);
    generator.shuffle(one);
    EXPECT_EQ(generator.state, 9u);  // no draw consumed

    // Three elements: draw with bound 3 for index 2, then bound 2 for index 1.
    SeededGenerator reference(11);
    std::vector<int> expected = {0, 1, 2};
    const auto j2 = reference.next(3);
    std::swap(expected[2], expected[j2]);
    const auto j1 = reference.next(2);
    std::swap(expected[1], expected[j1]);
    std::vector<int> shuffled = {0, 1, 2};
    SeededGenerator(11).shuffle(shuffled);
    EXPECT_EQ(shuffled, expected);
}

TEST(StepWedgeChart, DefaultCalibrationChartHasTheKnownLayout) {
    const StepWedgeChart chart = StepWedgeChart::calibration("cal");
    EXPECT_EQ(chart.cells(), 13);
    EXPECT_EQ(chart.steps(), 51);
    EXPECT_EQ(chart.replicates(), 3);
    EXPECT_EQ(chart.seed(), 20260812u);
    EXPECT_EQ(chart.sampleFractionOfCell(), 0.7);
    ASSERT_EQ(chart.patches().size(), 169u);
    for (std::size_t index = 0; index < chart.patches().size(); ++index)
        EXPECT_EQ(chart.patches()[index].id, static_cast<std::int64_t>(index));
    for (std::int64_t corner : {0, 12, 156, 168}) {
        const auto& patch = chart.patches()[static_cast<std::size_t>(corner)];
        EXPECT_EQ(patch.role, Role::corner);
        EXPECT_EQ(patch.dv8, 255);
        EXPECT_EQ(patch.percent, 0.0);
        EXPECT_EQ(patch.stepIndex, 0);
    }
    EXPECT_EQ(gridText(chart)[0], "F 13 44 1 42 30 19 18 27 16 7 46 F");

    const auto copies = copiesPerStep(chart);
    ASSERT_EQ(copies.size(), 51u);
    for (const auto& [step, count] : copies) EXPECT_EQ(count, step < 12 ? 4 : 3) << step;

    const auto search = StepWedgeChart::searchPlacement(freeCells(13), 51, StepWedgeChart::defaultSeed);
    EXPECT_EQ(search.attempt, 4);  // the fifth attempt, generator seed + 4
    EXPECT_NEAR(search.score, 0.0371255, 5e-8);
    EXPECT_DOUBLE_EQ(chart.cellPitchNorm(), 1.0 / 12.0);
}

TEST(StepWedgeChart, DefaultVerificationChartEqualsTheReferenceTable) {
    const StepWedgeChart chart = StepWedgeChart::verification("ver");
    const std::vector<std::string> expected = {
        "F 4 10 7 7 5 9 F",    "11 3 1 6 1 2 2 11", "0 7 0 10 11 4 3 0", "8 1 10 4 4 6 7 12",
        "11 12 12 10 9 1 0 3", "2 2 5 8 2 8 5 5",   "6 3 4 5 7 9 6 8",   "F 3 0 6 9 1 12 F",
    };
    EXPECT_EQ(gridText(chart), expected);
    const auto copies = copiesPerStep(chart);
    ASSERT_EQ(copies.size(), 13u);
    for (const auto& [step, count] : copies) EXPECT_EQ(count, step < 8 ? 5 : 4) << step;

    const auto search = StepWedgeChart::searchPlacement(freeCells(8), 13, StepWedgeChart::defaultSeed);
    EXPECT_EQ(search.attempt, 12);
    EXPECT_NEAR(search.score, 0.0289770, 5e-8);
    EXPECT_DOUBLE_EQ(chart.cellPitchNorm(), 1.0 / 7.0);
}

TEST(StepWedgeChart, StepsAreEvenlySpacedWithRoundedDeviceValues) {
    const auto calibration = StepWedgeChart::calibration("cal").uniqueSteps();
    ASSERT_EQ(calibration.size(), 51u);
    const std::vector<std::int64_t> firstDv8 = {255, 250, 245, 240, 235, 230, 224};
    for (std::size_t i = 0; i < firstDv8.size(); ++i) EXPECT_EQ(calibration[i].dv8, firstDv8[i]) << i;
    EXPECT_EQ(calibration[25].percent, 50.0);
    EXPECT_EQ(calibration[25].dv8, 128);  // 127.5 rounds away from zero
    EXPECT_EQ(calibration[49].dv8, 5);
    EXPECT_EQ(calibration[50].dv8, 0);
    EXPECT_EQ(calibration[50].percent, 100.0);

    const auto verification = StepWedgeChart::verification("ver").uniqueSteps();
    const std::vector<std::int64_t> dv8 = {255, 234, 213, 191, 170, 149, 128, 106, 85, 64, 42, 21, 0};
    ASSERT_EQ(verification.size(), dv8.size());
    for (std::size_t i = 0; i < dv8.size(); ++i) {
        EXPECT_EQ(verification[i].stepIndex, static_cast<std::int64_t>(i));
        EXPECT_EQ(verification[i].dv8, dv8[i]) << i;
        EXPECT_EQ(verification[i].percent, static_cast<double>(i) / 12.0 * 100.0) << i;
    }
}

TEST(StepWedgeChart, SmallestWedgeFillsAThreeByThreeGrid) {
    const StepWedgeChart chart("tiny", 2, 1);
    EXPECT_EQ(chart.cells(), 3);
    EXPECT_EQ(gridText(chart), (std::vector<std::string>{"F 1 F", "0 0 0", "F 1 F"}));
    const auto copies = copiesPerStep(chart);
    EXPECT_EQ(copies.at(0), 3);
    EXPECT_EQ(copies.at(1), 2);

    // Step 0 never includes the corners, whose step index is 0 too.
    const auto zeros = chart.cellsCarrying(0);
    ASSERT_EQ(zeros.size(), 3u);
    EXPECT_EQ(zeros[0].id, 3);
    EXPECT_EQ(zeros[1].id, 4);
    EXPECT_EQ(zeros[2].id, 5);

    // Nearest copies: step 0 sits in one row (distance 1), step 1 at (0,1) and (2,1) (distance 2); the
    // diagonal of the 2-cell-wide grid is 2 * sqrt(2).
    const auto spread = chart.replicateSpread();
    const double diagonal = 2.0 * std::sqrt(2.0);
    EXPECT_DOUBLE_EQ(spread.worst, 1.0 / diagonal);
    EXPECT_DOUBLE_EQ(spread.mean, (1.0 / diagonal + 2.0 / diagonal) / 2.0);
}

TEST(StepWedgeChart, ReplicateSpreadIsZeroWithoutRepeatedSteps) {
    // 5 steps, 1 replicate: 9 cells needed, a 3 x 3 grid with exactly five wedge cells, one per step.
    const StepWedgeChart chart("single", 5, 1);
    const auto spread = chart.replicateSpread();
    EXPECT_EQ(spread.mean, 0.0);
    EXPECT_EQ(spread.worst, 0.0);
}

TEST(StepWedgeChart, RefusesTooFewStepsOrReplicatesStepsFirst) {
    struct Case {
        std::int64_t steps;
        std::int64_t replicates;
        StepWedgeChart::BuildError::Kind kind;
        std::string message;
    };
    const std::vector<Case> cases = {
        {1, 3, StepWedgeChart::BuildError::Kind::tooFewSteps, "a wedge needs at least 2 steps, got 1"},
        {-4, 3, StepWedgeChart::BuildError::Kind::tooFewSteps, "a wedge needs at least 2 steps, got -4"},
        {2, 0, StepWedgeChart::BuildError::Kind::tooFewReplicates,
         "a wedge needs at least 1 replicate of each step, got 0"},
        {0, 0, StepWedgeChart::BuildError::Kind::tooFewSteps, "a wedge needs at least 2 steps, got 0"},
    };
    for (const auto& c : cases) {
        try {
            StepWedgeChart("bad", c.steps, c.replicates);
            ADD_FAILURE() << c.steps << " " << c.replicates;
        } catch (const StepWedgeChart::BuildError& error) {
            EXPECT_EQ(error.kind(), c.kind);
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
    // Sizes that cannot be counted are refused instead of wrapping around.
    EXPECT_THROW(StepWedgeChart("huge", std::numeric_limits<std::int64_t>::max(), 2), std::length_error);
}

TEST(StepWedgeChart, SameInputsGiveTheSameChartAndOtherSeedsAnother) {
    EXPECT_EQ(StepWedgeChart("a", 21, 3, 0.7, 99), StepWedgeChart("a", 21, 3, 0.7, 99));
    EXPECT_NE(gridText(StepWedgeChart("a", 21, 3, 0.7, 99)), gridText(StepWedgeChart("a", 21, 3, 0.7, 5000)));
    // Attempt a of seed s shuffles with seed s + a, so neighbouring seeds may share a layout: seed 99 settles on
    // its second attempt, which is seed 100's first.
    EXPECT_EQ(gridText(StepWedgeChart("a", 21, 3, 0.7, 99)), gridText(StepWedgeChart("a", 21, 3, 0.7, 100)));
    // The seed of each attempt wraps around 2^64.
    const StepWedgeChart wrapped("w", 13, 4, 0.7, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(wrapped.patches().size(), 64u);
}

TEST(StepWedgeChart, PlacementSearchEdgeCases) {
    const auto empty = StepWedgeChart::searchPlacement({}, 3, 1);
    EXPECT_TRUE(empty.cells.empty());
    EXPECT_EQ(empty.attempt, 0);
    EXPECT_EQ(empty.score, 0.0);

    // Cells in one row and one column cannot correlate with anything: the first shuffle is accepted.
    const std::vector<StepWedgeChart::Cell> same = {{2, 2}, {2, 2}, {2, 2}};
    EXPECT_EQ(StepWedgeChart::searchPlacement(same, 2, 5).attempt, 0);

    EXPECT_EQ(StepWedgeChart::correlation({1, 2, 3}, {2, 4, 6}), 1.0);
    EXPECT_EQ(StepWedgeChart::correlation({1, 2, 3}, {3, 2, 1}), -1.0);
    EXPECT_EQ(StepWedgeChart::correlation({1, 2, 3}, {5, 5, 5}), 0.0);
    EXPECT_EQ(StepWedgeChart::correlation({1}, {1}), 0.0);
    EXPECT_EQ(StepWedgeChart::correlation({1, 2}, {1, 2, 3}), 0.0);
}

TEST(StepWedgeChart, RolesRoundTripThroughTheirRawValues) {
    EXPECT_EQ(rawValue(Role::corner), "corner");
    EXPECT_EQ(rawValue(Role::center), "center");
    EXPECT_EQ(roleFromRawValue("corner"), Role::corner);
    EXPECT_EQ(roleFromRawValue("center"), Role::center);
    EXPECT_EQ(roleFromRawValue("Center"), std::nullopt);
    EXPECT_EQ(roleFromRawValue(""), std::nullopt);
}

}  // namespace
