/*
 * Checks how readings become a chart layout, which family, usage and wording go with it, how patch
 * names split, and when located readings look like an ink separation. Helper functions build
 * synthetic readings, so an expectation can be worked out from the helper's arguments. In the
 * layout tests one ChartShape::analyse result is passed on to the description and to chartFamily.
 * The ink-separation tests also depend on patch names, and contrast rows that each restart at the
 * light end with a single wedge that wraps from row to row.
 */
#include "app/linearization/chart_shape.h"

#include "support/printed_charts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

using namespace documents;
using namespace linearization;
using namespace measurement;

namespace {

DeviceLabSample sample(std::int64_t device, double L) {
    return DeviceLabSample{device, CIELab(L, 0, 0)};
}

// `steps` device values falling in lightness, each read `reads` times with the given spread between reads.
std::vector<DeviceLabSample> grid(int steps, int reads, double spread) {
    // Reads are laid down as whole passes, so repeats of one device value are `steps` entries
    // apart and have to be found by that value. In grid(4, 3, 30) device value 0 is read at 95, 80
    // and 65, which must come out as three channels, while the 0.4 spread of grid(21, 2, 0.4) must
    // count as replicates. The max keeps a single read from giving 0 / 0.
    std::vector<DeviceLabSample> samples;
    for (int read = 0; read < reads; ++read)
        for (int step = 0; step < steps; ++step)
            samples.push_back(sample(step * 10, 95.0 - 4.0 * step - spread * read / std::max(reads - 1, 1)));
    return samples;
}

std::vector<DeviceLabSample> zigzag(int n) {
    std::vector<DeviceLabSample> samples;
    for (int k = 0; k < n; ++k) samples.push_back(sample(k, k % 2 ? 20.0 : 80.0));
    return samples;
}

// Falls evenly from 100 and ends at 100 / n, so falling(2) gives 100 and 50. With n = 256
// neighbours differ by about 0.39 L*, but the direction stays the same.
std::vector<DeviceLabSample> falling(int n) {
    std::vector<DeviceLabSample> samples;
    for (int k = 0; k < n; ++k) samples.push_back(sample(k, 100.0 - 100.0 * k / n));
    return samples;
}

// One parameter of the suite: the readings and the three results expected from them. `name`
// becomes part of the test's own name, so it has to be unique and free of spaces and punctuation.
struct ShapeCase {
    const char* name;
    std::vector<DeviceLabSample> samples;
    ChartShape shape;
    std::string description;
    ChartFamily family;
};

class ChartShapeAnalysis : public testing::TestWithParam<ShapeCase> {};

TEST_P(ChartShapeAnalysis, InfersTheLayout) {
    const ChartShape shape = ChartShape::analyse(GetParam().samples);
    EXPECT_EQ(shape, GetParam().shape);
    EXPECT_EQ(shape.description(), GetParam().description);
    EXPECT_EQ(chartFamily(shape), GetParam().family);
}

using K = ChartShape::Kind;

// With no reading or just one there is no kind to infer and the confidence is 0, yet the family
// still falls back to singleChannel. The family doesn't simply follow the encoded flag: 256
// falling steps leave the flag off but belong to the encoded family. For alternating readings the
// count decides the layout: 512 are split into 2 channels of 256 patches, while 100 stay one
// channel.
INSTANTIATE_TEST_SUITE_P(
    Charts, ChartShapeAnalysis,
    testing::Values(
        ShapeCase{"none", {}, {K::unknown, 1, 0, 1, 0.0, false}, "unknown shape", ChartFamily::singleChannel},
        ShapeCase{
            "one", {sample(5, 50)}, {K::unknown, 1, 1, 1, 0.0, false}, "unknown shape", ChartFamily::singleChannel},
        ShapeCase{"twoMonotonic",
                  falling(2),
                  {K::singleChannel, 1, 2, 1, 1.0, false},
                  "1 channel \u00D7 2 steps",
                  ChartFamily::singleChannel},
        ShapeCase{"wedgeReadTwice",
                  grid(21, 2, 0.4),
                  {K::singleChannel, 1, 21, 2, 1.0, false},
                  "1 channel \u00D7 21 steps (\u00D72 replicates)",
                  ChartFamily::singleChannel},
        ShapeCase{"threeInksPerStep",
                  grid(4, 3, 30),
                  {K::multiChannel, 3, 4, 1, 1.0, false},
                  "3 channels \u00D7 4 steps",
                  ChartFamily::otherMultiChannel},
        ShapeCase{"fourInksPerStep",
                  grid(5, 4, 30),
                  {K::multiChannel, 4, 5, 1, 1.0, false},
                  "4 channels \u00D7 5 steps",
                  ChartFamily::fourChannel},
        ShapeCase{"twoHundredFiftySixSteps",
                  falling(256),
                  {K::singleChannel, 1, 256, 1, 1.0, false},
                  "1 channel \u00D7 256 steps",
                  ChartFamily::encoded},
        ShapeCase{"encodedTwoChannels",
                  zigzag(512),
                  {K::multiChannel, 2, 256, 1, 0.9, true},
                  "an encoded 2-channel chart (256 patches each)",
                  ChartFamily::encoded},
        ShapeCase{"encodedOneChannel",
                  zigzag(100),
                  {K::singleChannel, 1, 100, 1, 0.9, true},
                  "an encoded 100-patch chart",
                  ChartFamily::encoded}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChartShape, UnevenReadCountsLowerTheConfidence) {
    // Device values 0 to 30 have three reads each. The lone reading at 90 is still counted as a
    // step, and the kind still follows the usual count of three, but the confidence drops from the
    // even grid's 1.0 to 0.6.
    auto samples = grid(4, 3, 30);
    samples.push_back(sample(90, 10));  // a fifth device value read once
    const ChartShape shape = ChartShape::analyse(samples);
    EXPECT_EQ(shape.kind, K::multiChannel);
    EXPECT_EQ(shape.steps, 5);
    EXPECT_DOUBLE_EQ(shape.confidence, 0.6);
}

TEST(ChartShape, ReadCountTieGoesToTheLargerCount) {
    // Two device values read once, two read twice (close together): typical count 2.
    const std::vector<DeviceLabSample> samples = {sample(0, 90),   sample(1, 70), sample(2, 50),
                                                  sample(2, 50.5), sample(3, 30), sample(3, 30.2)};
    EXPECT_EQ(ChartShape::analyse(samples).replicates, 2);
}

TEST(ChartShape, SmallStepsAreNotReversals) {
    // Steps under one L* either way are noise, not direction changes.
    std::vector<DeviceLabSample> samples;
    // Neighbours swing between 49.6 and 50.4, a change of 0.8 L* that reverses at every inner
    // reading. Without a threshold these would look as alternating as the zigzag readings, which
    // are flagged as encoded.
    for (int k = 0; k < 40; ++k) samples.push_back(sample(k, 50.0 + (k % 2 ? 0.4 : -0.4)));
    EXPECT_FALSE(ChartShape::analyse(samples).isEncoded);
}

TEST(ChartUsage, AcceptedFamiliesAndWording) {
    using U = MeasurementDataUsage;
    using F = ChartFamily;
    EXPECT_TRUE(usageAccepts(U::Correction, F::singleChannel));
    EXPECT_FALSE(usageAccepts(U::Correction, F::encoded));
    EXPECT_TRUE(usageAccepts(U::Partitioning, F::fourChannel));
    EXPECT_TRUE(usageAccepts(U::v3MultiChannelLinearization, F::otherMultiChannel));
    EXPECT_FALSE(usageAccepts(U::v3MultiChannelLinearization, F::singleChannel));
    EXPECT_TRUE(usageAccepts(U::v3Encoded, F::encoded));
    EXPECT_FALSE(usageAccepts(U::v3Encoded, F::fourChannel));
    // A usage without an expectation text makes no demand on the chart, so both halves are checked
    // together: no text, and each of the four families accepted.
    for (const auto usage : {U::TransmissiveCorrection, U::ICCProfiling, U::PellorDN86x3}) {
        EXPECT_EQ(expectationText(usage), std::nullopt);
        for (const auto family : {F::singleChannel, F::fourChannel, F::otherMultiChannel, F::encoded})
            EXPECT_TRUE(usageAccepts(usage, family));
    }
    EXPECT_EQ(expectationText(U::Correction), "a single-channel neutral linearization chart");
    EXPECT_EQ(expectationText(U::Partitioning), "a multi-channel partitioning chart");
    EXPECT_EQ(expectationText(U::v3MultiChannelLinearization), "a multi-channel ink-separation chart");
    EXPECT_EQ(expectationText(U::v3Encoded), "a 256-step encoded measurement chart");
    EXPECT_EQ(screenName(F::singleChannel), "Single-Channel Linearization");
    EXPECT_EQ(screenName(F::fourChannel), "Multi-Channel Linearization");
    EXPECT_EQ(screenName(F::otherMultiChannel), "Custom Curve Creation");
    EXPECT_EQ(screenName(F::encoded), "Advanced Toner Profile Creation");
}

// A name is a run of letters followed by a run of digits, both present, with nothing between or
// after; otherwise the result is nullopt and not a partial pair. Characters are judged by Unicode
// and not by byte: the accented letter and the Arabic-Indic digit each take two bytes in UTF-8.
TEST(PatchNames, SplitIntoLettersAndDigits) {
    using Parts = std::optional<std::pair<std::string, std::string>>;
    EXPECT_EQ(splitPatchName("A12"), Parts({"A", "12"}));
    EXPECT_EQ(splitPatchName("AB3"), Parts({"AB", "3"}));
    EXPECT_EQ(splitPatchName("\u00C9\u0663"), Parts({"\u00C9", "\u0663"}));  // a letter, an Arabic-Indic digit
    EXPECT_EQ(splitPatchName("12"), std::nullopt);
    EXPECT_EQ(splitPatchName("A"), std::nullopt);
    EXPECT_EQ(splitPatchName("A1b"), std::nullopt);
    EXPECT_EQ(splitPatchName("A 1"), std::nullopt);
    EXPECT_EQ(splitPatchName(""), std::nullopt);
}

// Each row repeats the same ramp, so the rows overlap fully in lightness: 5 columns and a spread
// of 40 give 90, 80, 70, 60 and 50 in row A and again in row B. The space before and the tab after
// each name must be tolerated, or the first expectation below would fail.
std::vector<LocatedLabSample> rows(const std::vector<std::string>& letters, int columns, double spread) {
    std::vector<LocatedLabSample> samples;
    std::int64_t index = 0;
    for (const auto& row : letters)
        for (int column = 1; column <= columns; ++column)
            samples.emplace_back(" " + row + std::to_string(column) + "\t", index++,
                                 CIELab(90 - spread * (column - 1) / std::max(columns - 1, 1), 0, 0));
    return samples;
}

TEST(InkSeparationLook, RowsOfWideSpreadLookLikeInks) {
    EXPECT_TRUE(looksLikeInkSeparation(rows({"A", "B"}, 5, 40)));
    EXPECT_FALSE(looksLikeInkSeparation(rows({"A", "B"}, 5, 5)));             // rows too narrow
    EXPECT_FALSE(looksLikeInkSeparation(rows({"A"}, 10, 40)));                // one row
    EXPECT_FALSE(looksLikeInkSeparation(rows({"A", "B", "C", "D"}, 1, 40)));  // one column per row
    EXPECT_FALSE(looksLikeInkSeparation(rows({"A"}, 3, 40)));                 // fewer than 4 readings
    std::vector<LocatedLabSample> numbers;
    for (int k = 0; k < 10; ++k) numbers.emplace_back(std::to_string(k + 1), k, CIELab(90.0 - 9 * k, 0, 0));
    EXPECT_FALSE(looksLikeInkSeparation(numbers));
}

}  // namespace

namespace gray_wedges_in_rows {

using printed_charts::warmPtPdRamp;

// A warm Pt/Pd wedge of `steps` tones laid out row by row, `columns` patches a row, named A1, A2, … as the
// shipped wedges' references name them.
std::vector<LocatedLabSample> wedgeInRows(std::size_t steps, std::size_t columns) {
    // With 7 columns, tone 7 becomes B1. Row letters stay within A to Z for up to 26 rows; the
    // most used here is 13, for 51 tones in rows of 4.
    const std::vector<CIELab> ramp = warmPtPdRamp(steps);
    std::vector<LocatedLabSample> samples;
    for (std::size_t k = 0; k < steps; ++k)
        samples.emplace_back(std::string(1, static_cast<char>('A' + k / columns)) + std::to_string(k % columns + 1),
                             static_cast<std::int64_t>(k), ramp[k]);
    return samples;
}

std::vector<LocatedLabSample> located(const std::vector<std::pair<std::string, CIELab>>& patches) {
    std::vector<LocatedLabSample> samples;
    for (const auto& [name, lab] : patches) samples.emplace_back(name, static_cast<std::int64_t>(samples.size()), lab);
    return samples;
}

// Each row carries on where the previous one ended instead of starting again from the light end.
// That has to keep a wedge apart from the rows() charts above, however wide the tones within one
// row spread.
TEST(InkSeparationLook, AGrayWedgeInRowsOfAnyLengthIsNoInkSeparation) {
    struct Case {
        std::size_t steps, columns;
    };
    // The shipped wedges (3 strips of 7 and of 17), and other row lengths down to rows of two.
    for (const Case& c : {Case{21, 7}, Case{51, 17}, Case{21, 5}, Case{21, 10}, Case{21, 2}, Case{51, 4}, Case{51, 26},
                          Case{101, 10}, Case{21, 21}}) {
        EXPECT_FALSE(looksLikeInkSeparation(wedgeInRows(c.steps, c.columns))) << c.steps << " by " << c.columns;
        // Read from the darkest patch first, or with one patch missing: still one wedge.
        std::vector<LocatedLabSample> reversed = wedgeInRows(c.steps, c.columns);
        for (std::size_t k = 0; k < reversed.size(); ++k) reversed[k].lab = warmPtPdRamp(c.steps)[c.steps - 1 - k];
        EXPECT_FALSE(looksLikeInkSeparation(reversed)) << c.steps << " by " << c.columns << " dark first";
        std::vector<LocatedLabSample> gap = wedgeInRows(c.steps, c.columns);
        // Takes out the middle patch, such as B4 in three rows of 7, without renumbering the ones
        // after it.
        gap.erase(gap.begin() + static_cast<std::ptrdiff_t>(c.steps / 2));
        EXPECT_FALSE(looksLikeInkSeparation(gap)) << c.steps << " by " << c.columns << " one missing";
    }
}

TEST(InkSeparationLook, InksThatEachRunFromThePaperWhiteAreAnInkSeparation) {
    EXPECT_TRUE(looksLikeInkSeparation(located(printed_charts::eightInkSeparation())));
    // Two of its inks: the deepest and the lightest still cover the same light tones twice.
    auto two = printed_charts::eightInkSeparation();
    std::vector<std::pair<std::string, CIELab>> kept;
    for (const auto& patch : two)
        if (patch.first.front() == 'A' || patch.first.front() == 'D') kept.push_back(patch);
    EXPECT_TRUE(looksLikeInkSeparation(located(kept)));
    // One strip of it is a single ramp.
    kept.clear();
    for (const auto& patch : two)
        if (patch.first.front() == 'A') kept.push_back(patch);
    EXPECT_FALSE(looksLikeInkSeparation(located(kept)));
}

}  // namespace gray_wedges_in_rows
