/*
 * Checks the planner that works out how many patches fit on a printed sheet for a given measuring
 * instrument. A plan takes the patch count, instrument, page, patch size, separators and margins;
 * it first asks whether the instrument accepts the patch, then whether there is room, and only
 * then derives columns, rows and sheets. Some expected numbers are worked by hand, while a sweep
 * over the whole catalogue derives its bounds from the inputs. The page and instrument tables are
 * pinned too, as the hand-worked plans depend on their values.
 */
#include "helper/charts/chart_sheet_planner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace charts;

namespace {

using Plan = ChartSheetPlanner::Plan;
using PlanError = ChartSheetPlanner::PlanError;

// Fixes the separator beside each patch at 0.254 mm and leaves the one between rows at the
// planner's default. Margins left out are the planner's own defaults as well.
Plan planFor(std::int64_t count, const InstrumentGeometry& instrument, const PageSize& page, double w = 10,
             double h = 10, const ChartSheetPlanner::Margins& margins = {}) {
    return ChartSheetPlanner::plan(count, instrument, page, w, h, 0.254, margins);
}

TEST(PageSizeTest, CatalogueListsAndRotation) {
    // Order matters in this comparison, and the offered pages are a subset of the full catalogue
    // whose size is checked next.
    EXPECT_EQ(PageSize::offered, (std::vector<PageSize>{PageSize::tabloid, PageSize::superB, PageSize::letter}));
    ASSERT_EQ(PageSize::all.size(), 6u);
    EXPECT_EQ(PageSize::all[3], (PageSize{"Legal", 215.9, 355.6}));
    EXPECT_EQ(PageSize::all[5], (PageSize{"A3", 297.0, 420.0}));
    EXPECT_EQ(PageSize::superB.name, "Super B / A3+");
    EXPECT_EQ(PageSize::letter.rotated(), (PageSize{"Letter landscape", 279.4, 215.9}));
    // Each rotation swaps the sides and appends to the name, so rotating twice restores the
    // dimensions but does not give an equal page.
    EXPECT_EQ(PageSize::letter.rotated().rotated(), (PageSize{"Letter landscape landscape", 215.9, 279.4}));
}

TEST(InstrumentGeometryTest, TableOrderDefaultsAndAcceptance) {
    // Fatal on a mismatch because entries are then picked by position.
    ASSERT_EQ(InstrumentGeometry::all.size(), 7u);
    EXPECT_EQ(InstrumentGeometry::all.front().name, "i1Pro");
    EXPECT_EQ(InstrumentGeometry::all[4].name, "i1Pro 3 Plus (M3)");
    EXPECT_EQ(InstrumentGeometry::all.back(),
              InstrumentGeometry("DTP70", 190.5, 7.3, 7.3, 12.7, 12.7, 12.7, 30.48, 25.4));
    EXPECT_EQ(InstrumentGeometry::i1Pro3, InstrumentGeometry("i1Pro 3", 431.8, 8, 8, 25.4, 25.4, 12.7, 6.35, 6.35));
    EXPECT_EQ(InstrumentGeometry::colorMunki.maxPatchHeightMM, 38.1);

    // Both limits are inclusive. NaN must be refused explicitly or by the form of the test: each
    // ordered comparison with it is false, so a check that only refuses sizes below or above a
    // limit would let it through.
    const InstrumentGeometry& m3 = InstrumentGeometry::i1Pro3PlusM3;
    EXPECT_TRUE(m3.accepts(20, 16));
    EXPECT_TRUE(m3.accepts(25.4, 25.4));
    EXPECT_FALSE(m3.accepts(19.99, 16));
    EXPECT_FALSE(m3.accepts(20, 15.99));
    EXPECT_FALSE(m3.accepts(25.41, 20));
    EXPECT_FALSE(m3.accepts(std::nan(""), 20));
    EXPECT_FALSE(m3.accepts(20, std::nan("")));
}

TEST(ChartSheetPlannerTest, WorkedExample) {
    const Plan plan = planFor(100, InstrumentGeometry::i1Pro3, PageSize::letter);
    // The width 215.9 - 2 * 12.7 = 190.5 loses 0.508 for the outer separators, and 189.992 /
    // 10.508 = 18.08 gives 18 patches.
    EXPECT_EQ(plan.columns, 18);
    // The height 279.4 - 12.7 - 19.05 = 247.65 gains one row separator, since none follows the
    // last row: 247.904 / 10.254 = 24.18 gives 24 rows.
    EXPECT_EQ(plan.rows, 24);
    EXPECT_EQ(plan.patchesPerSheet, 432);
    EXPECT_EQ(plan.sheets, 1);
    EXPECT_EQ(plan.patchesOnLastSheet, 100);
    // Margins count as used: 25.4 + 0.508 + 18 * 10.508 = 215.052. For the height it is 31.75 + 24
    // * 10.254 - 0.254 = 277.592.
    EXPECT_NEAR(plan.usedWidthMM, 215.052, 1e-9);
    EXPECT_NEAR(plan.usedHeightMM, 277.592, 1e-9);
    EXPECT_FALSE(plan.stripLimitedByInstrument);
    EXPECT_EQ(plan.sideMarginMM, 12.7);
    EXPECT_EQ(plan.topMarginMM, 12.7);
    EXPECT_EQ(plan.bottomMarginMM, 19.05);
    EXPECT_EQ(plan.rowSeparatorMM, 0.254);
    EXPECT_EQ(plan.page, PageSize::letter);
    EXPECT_EQ(plan.instrument, InstrumentGeometry::i1Pro3);
    EXPECT_EQ(plan.summary(),
              "Letter (215.9 x 279.4mm), i1Pro 3, 10.0 x 10.0mm patches\n"
              "  18 per strip x 24 strips = 432 per sheet\n"
              "  1 sheet(s), 100 on the last\n"
              "  ink area 215.1 x 277.6mm");
}

// Counts worked out by hand from the page, the instrument's strip and the effective margins.
TEST(ChartSheetPlannerTest, HandWorkedPlans) {
    // The top and bottom fields hold the margins in effect after the instrument's lead-in and
    // lead-out are applied, not the requested ones.
    struct Case {
        const char* name;
        InstrumentGeometry instrument;
        PageSize page;
        std::int64_t columns, rows;
        bool limited;
        double top, bottom, usedWidth;
    };
    const std::vector<Case> cases = {
        // Strip 279.4 − 2 · 12.7 = 254 is shorter than the page's 304.8.
        {"super B, i1Pro", InstrumentGeometry::i1Pro, PageSize::superB, 24, 43, true, 12.7, 19.05, 278.1},
        // Page and strip both leave 254: equal is not limited.
        {"tabloid, i1Pro", InstrumentGeometry::i1Pro, PageSize::tabloid, 24, 39, false, 12.7, 19.05, 278.1},
        // Lead-in 30.48 and lead-out 25.4 replace the default 12.7 and 19.05; strip 165.1 bounds letter.
        {"letter, DTP70", InstrumentGeometry::dtp70, PageSize::letter, 15, 21, true, 30.48, 25.4, 183.528},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Plan plan = planFor(1000, c.instrument, c.page);
        // For the DTP70, 190.5 - 2 * 12.7 = 165.1 less 0.508 leaves 164.592, and dividing by
        // 10.508 gives 15.66, so 15 columns.
        EXPECT_EQ(plan.columns, c.columns);
        EXPECT_EQ(plan.rows, c.rows);
        EXPECT_EQ(plan.stripLimitedByInstrument, c.limited);
        EXPECT_EQ(plan.topMarginMM, c.top);
        EXPECT_EQ(plan.bottomMarginMM, c.bottom);
        EXPECT_NEAR(plan.usedWidthMM, c.usedWidth, 1e-9);
    }
    const std::string superB = planFor(10, InstrumentGeometry::i1Pro, PageSize::superB).summary();
    EXPECT_NE(superB.find("\n  strip length capped by the i1Pro's guide, not the paper"), std::string::npos);
    // An ordinary summary has four lines and three line breaks; the note about the guide adds one
    // more.
    EXPECT_EQ(std::count(superB.begin(), superB.end(), '\n'), 4);
    const std::string tabloid = planFor(10, InstrumentGeometry::i1Pro, PageSize::tabloid).summary();
    EXPECT_EQ(tabloid.find("strip length capped"), std::string::npos);
}

// Every instrument on every page at 10 mm and at its smallest and largest patch: either a refusal that the
// instrument's limits explain, or a plan whose counts are the most that fit and whose ink stays on the page.
TEST(ChartSheetPlannerTest, EveryInstrumentOnEveryPage) {
    // These must equal the separators that planFor ends up using, or the bounds below are computed
    // for a different layout.
    const double s = 0.254, r = 0.254;
    for (const InstrumentGeometry& instrument : InstrumentGeometry::all) {
        const std::vector<std::pair<double, double>> sizes = {
            {10, 10},
            {instrument.minPatchWidthMM, instrument.minPatchHeightMM},
            {instrument.maxPatchWidthMM, instrument.maxPatchHeightMM}};
        for (const PageSize& page : PageSize::all) {
            for (const auto& [w, h] : sizes) {
                SCOPED_TRACE(instrument.name + " on " + page.name + " at " + std::to_string(w) + " x " +
                             std::to_string(h));
                // The patch size alone decides this branch. A patch above the maximum is reported
                // with the same kind as one below the minimum, so one expectation covers both.
                if (!instrument.accepts(w, h)) {
                    try {
                        planFor(500, instrument, page, w, h);
                        ADD_FAILURE() << "a patch the instrument refuses was planned";
                    } catch (const PlanError& error) {
                        EXPECT_EQ(error.kind(), PlanError::Kind::patchTooSmall);
                        EXPECT_EQ(error.minW(), instrument.minPatchWidthMM);
                    }
                    continue;
                }
                const Plan plan = planFor(500, instrument, page, w, h);
                // The limits are derived again from the inputs: the side margin is the larger of
                // the default and the instrument's minimum, and the strip is bounded by the page
                // or the guide, whichever is shorter.
                const double side = std::max(12.7, instrument.minStripEndMarginMM);
                const double usable = std::min(page.widthMM, instrument.maxStripLengthMM) - 2 * side;
                const double height = page.heightMM - plan.topMarginMM - plan.bottomMarginMM;
                EXPECT_EQ(plan.sideMarginMM, side);
                EXPECT_GE(plan.topMarginMM, instrument.minLeadInMM);
                EXPECT_GE(plan.bottomMarginMM, instrument.minLeadOutMM);
                // One more patch would not fit in the strip or down the sheet.
                EXPECT_GT(static_cast<double>(plan.columns + 1) * (w + 2 * s), usable - 2 * s);
                EXPECT_GT(static_cast<double>(plan.rows + 1) * (h + r), height + r);
                // A count of 1 is left out because the planner grants one column as soon as the
                // bare patch fits, even when its separators do not.
                if (plan.columns > 1) {
                    EXPECT_LE(static_cast<double>(plan.columns) * (w + 2 * s), usable - 2 * s);
                }
                if (plan.rows > 1) {
                    EXPECT_LE(static_cast<double>(plan.rows) * (h + r), height + r);
                }
                // A single column may therefore reach past the page by its separators, and the
                // second operand is exactly the width of such a strip.
                EXPECT_LE(plan.usedWidthMM, std::max(page.widthMM, 2 * side + 2 * s + w + 2 * s) + 1e-9);
                EXPECT_LE(plan.usedHeightMM, page.heightMM + 1e-9);
                EXPECT_EQ(plan.patchesPerSheet, plan.columns * plan.rows);
                // All sheets but the last are full, so the full ones and the remainder must add up
                // to the 500 requested.
                EXPECT_EQ((plan.sheets - 1) * plan.patchesPerSheet + plan.patchesOnLastSheet, 500);
                EXPECT_GT(plan.patchesOnLastSheet, 0);
                EXPECT_LE(plan.patchesOnLastSheet, plan.patchesPerSheet);
                // The comparison is strict: a page exactly as wide as the guide is not reported as
                // limited.
                EXPECT_EQ(plan.stripLimitedByInstrument, page.widthMM > instrument.maxStripLengthMM);
            }
        }
    }
}

TEST(ChartSheetPlannerTest, UsableWidthEqualToThePatchGivesOneColumn) {
    // 100 − 2 · 45 leaves exactly 10 mm: (10 − 0.508) / 10.508 is below 1, yet one column fits.
    const Plan plan = planFor(3, InstrumentGeometry::i1Pro3, PageSize{"Card", 100, 200}, 10, 10, {45, 12.7, 19.05});
    EXPECT_EQ(plan.columns, 1);
    EXPECT_EQ(plan.sideMarginMM, 45);
}

TEST(ChartSheetPlannerTest, MarginsAreRaisedToTheInstrumentsMinimum) {
    // A margin of 1 mm is asked for on all sides, and each is raised separately to the
    // instrument's own minimum.
    const Plan plan = planFor(1, InstrumentGeometry::colorMunki, PageSize::tabloid, 20, 30, {1, 1, 1});
    EXPECT_EQ(plan.sideMarginMM, 25.4);
    EXPECT_EQ(plan.topMarginMM, 6.35);
    EXPECT_EQ(plan.bottomMarginMM, 6.35);
}

TEST(ChartSheetPlannerTest, SheetCounts) {
    struct Case {
        std::int64_t patches, sheets, last;
    };
    // With 432 patches per sheet, 1300 is three full sheets and 4 left over. An exact multiple
    // fills the last sheet instead of opening an empty one, and zero still yields one sheet. A
    // negative count is passed through to the last sheet as it is.
    for (const Case& c : std::vector<Case>{
             {0, 1, 0}, {1, 1, 1}, {432, 1, 432}, {433, 2, 1}, {864, 2, 432}, {1300, 4, 4}, {-5, 1, -5}}) {
        SCOPED_TRACE(c.patches);
        const Plan plan = planFor(c.patches, InstrumentGeometry::i1Pro3, PageSize::letter);
        EXPECT_EQ(plan.sheets, c.sheets);
        EXPECT_EQ(plan.patchesOnLastSheet, c.last);
    }
}

TEST(ChartSheetPlannerTest, Refusals) {
    struct Case {
        const char* name;
        InstrumentGeometry instrument;
        PageSize page;
        double w, h;
        ChartSheetPlanner::Margins margins;
        PlanError::Kind kind;
        std::string text;
    };
    // Sizes in the messages keep at least one decimal but are not cut to one, so 10 prints as 10.0
    // while 7.25 stays 7.25. In the two cases without room, 100 - 2 * 45 and 30 - 2 * 10 each
    // leave 10 mm for a 12 mm patch.
    const std::vector<Case> cases = {
        {"below minimum",
         InstrumentGeometry::i1Pro3Plus,
         PageSize::letter,
         10,
         10,
         {},
         PlanError::Kind::patchTooSmall,
         "10.0x10.0mm patches are below the i1Pro 3 Plus's 16.0x16.0mm minimum — it would read across patch "
         "boundaries and return blended colours"},
        {"one side below",
         InstrumentGeometry::dtp70,
         PageSize::letter,
         7.3,
         7.25,
         {},
         PlanError::Kind::patchTooSmall,
         "7.3x7.25mm patches are below the DTP70's 7.3x7.3mm minimum — it would read across patch boundaries and "
         "return blended colours"},
        {"above maximum",
         InstrumentGeometry::i1Pro3,
         PageSize::letter,
         30,
         10,
         {},
         PlanError::Kind::patchTooSmall,
         "30.0x10.0mm patches are above the i1Pro 3's 25.4x25.4mm maximum"},
        // Acceptance is checked before room: this page has none either.
        {"refused before room",
         InstrumentGeometry::i1Pro3,
         PageSize{"Card", 10, 10},
         5,
         10,
         {},
         PlanError::Kind::patchTooSmall,
         "5.0x10.0mm patches are below the i1Pro 3's 8.0x8.0mm minimum — it would read across patch boundaries and "
         "return blended colours"},
        {"no width",
         InstrumentGeometry::i1Pro3,
         PageSize{"Card", 100, 100},
         12,
         12,
         {45, 10, 10},
         PlanError::Kind::noRoom,
         "nothing fits: a strip has only 10.0mm of usable width"},
        {"no height",
         InstrumentGeometry::i1Pro3,
         PageSize{"Strip", 300, 30},
         12,
         12,
         {12.7, 10, 10},
         PlanError::Kind::noRoom,
         "nothing fits: the sheet has only 10.0mm of usable height"},
    };
    for (const Case& c : cases) {
        // Names the case in any failure, since all of them run through the same expectations.
        SCOPED_TRACE(c.name);
        try {
            planFor(10, c.instrument, c.page, c.w, c.h, c.margins);
            ADD_FAILURE() << "no refusal";
        } catch (const PlanError& error) {
            EXPECT_EQ(error.kind(), c.kind);
            EXPECT_EQ(std::string(error.what()), c.text);
            EXPECT_EQ(error.description(), c.text);
            // The instrument and size details are compared only for refused patches; a lack of
            // room is checked by kind and text alone.
            if (c.kind == PlanError::Kind::patchTooSmall) {
                EXPECT_EQ(error.instrument(), c.instrument.name);
                EXPECT_EQ(error.wantW(), c.w);
                EXPECT_EQ(error.wantH(), c.h);
                EXPECT_EQ(error.minH(), c.instrument.minPatchHeightMM);
            }
        }
    }
}

TEST(ChartSheetPlannerTest, NonsenseSeparatorsStillGiveBoundedCounts) {
    // A separator of minus half the patch makes the pitch 0: the counts must neither divide by zero nor overflow.
    const Plan plan = ChartSheetPlanner::plan(10, InstrumentGeometry::i1Pro3, PageSize::letter, 10, 10, -5, {}, -10);
    EXPECT_GE(plan.columns, 1);
    EXPECT_GE(plan.rows, 1);
    EXPECT_GE(plan.patchesPerSheet, 1);
    EXPECT_EQ(plan.sheets, 1);
    // A NaN separator makes the column quotient NaN as well, which has no integer value; the count
    // must fall back to its minimum of 1.
    const Plan nan = ChartSheetPlanner::plan(10, InstrumentGeometry::i1Pro3, PageSize::letter, 10, 10, std::nan(""));
    EXPECT_EQ(nan.columns, 1);
}

}  // namespace
