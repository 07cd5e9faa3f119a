// The measured patch grid's layout rules on plain samples: grid names, the place of every patch, the cells
// and the hover read-out.
#include "app/linearization/patch_grid_layout.h"

#include "patch_grid_samples.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace documents;
using namespace linearization;
using namespace measurement;

namespace {

using PatchGrid::GridName;

// Unnamed readings with the given lightness values.
std::vector<LocatedLabSample> unnamed(const std::vector<double>& lightness) {
    std::vector<LocatedLabSample> samples;
    for (std::size_t i = 0; i < lightness.size(); ++i)
        samples.emplace_back("", static_cast<std::int64_t>(i), CIELab(lightness[i], 0, 0));
    return samples;
}

// Lightness falls from 95 by 4 a step, so ramp(7) ends at 71 and ramp(21) at 15.
std::vector<double> ramp(int count) {
    std::vector<double> values;
    for (int i = 0; i < count; ++i) values.push_back(95.0 - 4.0 * i);
    return values;
}

// The letters are upper-cased and become the row, and the digits become the column number, so
// "AB007" is column 7. Text after the digits is dropped, as in "A12x", but a sign between letters
// and digits makes the name unusable.
TEST(PatchGridNames, LettersThenDigitsMakeAGridName) {
    struct Case {
        const char* name;
        std::optional<GridName> expected;
    };
    const Case cases[] = {
        {"A1", GridName{"A", 1}},
        {"a12", GridName{"A", 12}},
        {"A12x", GridName{"A", 12}},
        {"AB007", GridName{"AB", 7}},
        {"\u00e93", GridName{"\u00c9", 3}},    // an accented letter, upper-cased
        {"e\u03013", GridName{"E\u0301", 3}},  // the same letter with a combining accent
        {"12", std::nullopt},
        {"Patch", std::nullopt},
        {"", std::nullopt},
        {"A-1", std::nullopt},
        {"A99999999999999999999", std::nullopt},  // more than a 64-bit column
    };
    for (const auto& c : cases) EXPECT_EQ(PatchGrid::gridName(c.name), c.expected) << c.name;
}

struct LayoutCase {
    const char* what;
    std::vector<LocatedLabSample> samples;
    std::int64_t rows;
    std::int64_t columns;
    std::string summary;
};

TEST(PatchGridLayout, NamesOrReadingOrderPlaceEveryPatch) {
    // Each run repeats the same seven values 0.1 higher, so the lightness jumps from 71 back up to
    // 95.1 where the second run starts. That jump is what makes 21 unnamed patches a 3 × 7 grid
    // and not the 5 × 5 grid of the plain ramp.
    std::vector<double> threeRuns = ramp(7);
    for (int run = 1; run < 3; ++run)
        for (int i = 0; i < 7; ++i) threeRuns.push_back(95.0 - 4.0 * i + 0.1 * run);
    std::vector<std::string> letters;
    for (char c = 'A'; c <= 'Z'; ++c) letters.push_back(std::string(1, c) + "1");
    // The two-letter rows are read first but sort last, so reading order and row order differ.
    letters.insert(letters.begin(), {"AB1", "AA1"});

    // In reading order 21 patches need 5 columns, as 4 × 4 holds 16. One name without digits sends
    // the whole list to reading order: five patches give 3 columns and 2 rows, where the four good
    // names alone would give 2 × 2.
    const LayoutCase cases[] = {
        {"two rows of five", named({"A1", "A2", "A3", "A4", "A5", "B1", "B2", "B3", "B4", "B5"}), 2, 5,
         "10 patches \u00B7 2 \u00D7 5 grid"},
        {"one patch", named({"C7"}), 1, 1, "1 patch \u00B7 1 \u00D7 1 grid"},
        {"a missing cell", named({"A1", "A2", "B1"}), 2, 2, "3 patches \u00B7 2 \u00D7 2 grid"},
        {"rows beyond Z", named(letters), 28, 1, "28 patches \u00B7 28 \u00D7 1 grid"},
        {"one name without digits", named({"A1", "A2", "white", "B1", "B2"}), 2, 3, "5 patches \u00B7 2 \u00D7 3 grid"},
        {"21 in reading order", unnamed(ramp(21)), 5, 5, "21 patches \u00B7 5 \u00D7 5 grid"},
        {"three runs of seven", unnamed(threeRuns), 3, 7, "21 patches \u00B7 3 \u00D7 7 grid"},
        {"nothing", {}, 1, 1, "No measurements loaded"},
    };
    for (const auto& c : cases) {
        const PatchGrid::Layout layout = PatchGrid::layoutGrid(c.samples);
        EXPECT_EQ(layout.rows, c.rows) << c.what;
        EXPECT_EQ(layout.columns, c.columns) << c.what;
        EXPECT_EQ(PatchGrid::summaryText(c.samples.size(), layout), c.summary) << c.what;
        // One cell per sample, in the order of the samples; the assertion ends the test before the
        // lookups further down can read past the end.
        ASSERT_EQ(layout.cellForSample.size(), c.samples.size()) << c.what;
        for (const auto& [row, column] : layout.cellForSample) {
            EXPECT_LT(row, layout.rows) << c.what;
            EXPECT_LT(column, layout.columns) << c.what;
        }
    }

    // Rows sort A … Z, then AA, AB; the cell B2 of A1, A2, B1 stays empty.
    const PatchGrid::Layout rows = PatchGrid::layoutGrid(named(letters));
    // The index is the sample's, not the sorted position: AB1 was read first and lands in the last
    // of 28 rows.
    EXPECT_EQ(rows.cellForSample[0].first, 27);  // AB1
    EXPECT_EQ(rows.cellForSample[1].first, 26);  // AA1
    EXPECT_EQ(rows.cellForSample[2].first, 0);   // A1
    const PatchGrid::Layout gap = PatchGrid::layoutGrid(named({"A1", "A2", "B1"}));
    EXPECT_EQ(gap.cellForSample, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 0}, {0, 1}, {1, 0}}));
    // Reading order fills row by row; the last row of 21 holds one patch.
    const PatchGrid::Layout reading = PatchGrid::layoutGrid(unnamed(ramp(21)));
    // 7 = 1 × 5 + 2, so row 1 and column 2, both counted from zero.
    EXPECT_EQ(reading.cellForSample[7], (std::pair<std::int64_t, std::int64_t>{1, 2}));
    EXPECT_EQ(reading.cellForSample[20], (std::pair<std::int64_t, std::int64_t>{4, 0}));
}

TEST(PatchGridLayout, CellsAreCentredSquaresAndTheReadoutFlipsAtTheEdges) {
    // A3 is read after B2, so sample 3 is B2 and sample 4 is A3.
    const PatchGrid::Layout layout = PatchGrid::layoutGrid(named({"A1", "A2", "B1", "B2", "A3", "B3"}));
    // The smaller of 320.5 ÷ 3 and 200 ÷ 2 sets the cell size. The 20.5 points left over give
    // 10.25 on each side, cut to whole points.
    const auto rects = PatchGrid::patchRects(layout, 320.5, 200);
    ASSERT_TRUE(rects);
    // Cells of 100 points (200 ÷ 2 rows), the grid of 300 × 200 centred: 10 points in from the left.
    EXPECT_EQ((*rects)[0], (PatchGrid::Rect{10.5, 0.5, 99, 99}));
    // B2 is at row 1, column 1: 10 + 100 + 0.5 across and 100 + 0.5 down. The square is one point
    // smaller than its cell.
    EXPECT_EQ((*rects)[3], (PatchGrid::Rect{110.5, 100.5, 99, 99}));
    // The answer is a sample index: row by row, B2 would be cell 4.
    EXPECT_EQ(PatchGrid::hitSample(*rects, 115, 150), 3u);
    EXPECT_FALSE(PatchGrid::hitSample(*rects, 5, 50));
    EXPECT_FALSE(PatchGrid::patchRects(layout, 2.5, 200));  // cells under one point
    // An empty layout still reports 1 × 1, yet it has no patches to draw.
    EXPECT_FALSE(PatchGrid::patchRects(PatchGrid::layoutGrid({}), 300, 300));

    // With enough room the read-out sits 12 points right of and below the pointer.
    EXPECT_EQ(PatchGrid::readoutOrigin(100, 100, 150, 20, 600, 600), (std::pair<double, double>{112, 112}));
    // 500 + 12 + 150 passes the width of 600, so the box moves left to 500 − 12 − 150 = 338. Each
    // direction flips on its own.
    EXPECT_EQ(PatchGrid::readoutOrigin(500, 100, 150, 20, 600, 600), (std::pair<double, double>{338, 112}));
    EXPECT_EQ(PatchGrid::readoutOrigin(100, 590, 150, 20, 600, 600), (std::pair<double, double>{112, 558}));

    // The number shown is the sample's position plus one.
    EXPECT_EQ(PatchGrid::readoutText(LocatedLabSample("A3", 2, CIELab(50, 0, -3.2))),
              " #3  A3   L 50.00  a +0.00  b -3.20 ");
    // −0.004 rounds to zero but keeps its minus sign, and a dash takes the place of the empty
    // name.
    EXPECT_EQ(PatchGrid::readoutText(LocatedLabSample("", 0, CIELab(7.126, -0.004, 12))),
              " #1  \u2014   L 7.13  a -0.00  b +12.00 ");
}

}  // namespace
