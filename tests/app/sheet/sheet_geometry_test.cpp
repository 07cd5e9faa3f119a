/*
 * Checks the placement arithmetic of SheetRenderer with hand-computed rectangles: fitting one size
 * into a rectangle, arranging images in a grid of equal cells, flowing them in rows at their own
 * size, and anchoring a label to a frame corner. The functions are static and the inputs are
 * literals, so the tests share only two constants and a comparison helper and do not depend on
 * their order. A rectangle's origin is its lower-left corner and y grows upwards, so the first row
 * has the largest y. Margins are listed top, left, bottom, right.
 */
#include "app/sheet/sheet_renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

using namespace sheet;

namespace {

// NaN makes every ordered comparison false, so a guard written as "size <= 0" would let it
// through. The tests pass it as an image side, an area side and a margin.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Covers x from 18 to 594 and y from 18 to 774, so the first row of a flow hangs from y = 774.
const PageRect kLetterPrintable(18, 18, 576, 756);

// The tolerance absorbs rounding in the divisions. EXPECT rather than ASSERT reports all four
// numbers of a wrong rectangle, and the text names the case, because the reported line is always
// one in this helper.
void expectNear(const PageRect& got, const PageRect& expected, const std::string& what, double tolerance = 1e-9) {
    EXPECT_NEAR(got.origin.x, expected.origin.x, tolerance) << what;
    EXPECT_NEAR(got.origin.y, expected.origin.y, tolerance) << what;
    EXPECT_NEAR(got.size.width, expected.size.width, tolerance) << what;
    EXPECT_NEAR(got.size.height, expected.size.height, tolerance) << what;
}

// ---- aspect fit

TEST(SheetGeometry, AspectFitCentresTheLargestRectangle) {
    // The smaller ratio wins: min(100/300, 100/200) = 1/3 gives 100 x 66.67, and half of the 33.33
    // left over puts the origin at y = 16.67.
    expectNear(SheetRenderer::aspectFitRect({300, 200}, PageRect(0, 0, 100, 100)),
               PageRect(0, 50.0 / 3, 100, 200.0 / 3), "landscape in a square", 1e-12);
    // The scale is 1/2, so 50 of the 100 points of width stay free and x becomes 10 + 25 = 35. The
    // rectangle's own origin has to be added.
    expectNear(SheetRenderer::aspectFitRect({100, 200}, PageRect(10, 20, 100, 100)), PageRect(35, 20, 50, 100),
               "portrait in a square");
    // The scale is not capped at 1: a 1 x 1 size grows to the height of 10.
    expectNear(SheetRenderer::aspectFitRect({1, 1}, PageRect(0, 0, 40, 10)), PageRect(15, 0, 10, 10), "upscaled");
    // A rectangle given with negative sides covers the same area.
    expectNear(SheetRenderer::aspectFitRect({300, 200}, PageRect(100, 100, -100, -100)),
               PageRect(0, 50.0 / 3, 100, 200.0 / 3), "flipped rectangle", 1e-12);
}

TEST(SheetGeometry, AspectFitOfANonPositiveSizeIsTheRectangle) {
    const PageRect r(5, 6, 70, 80);
    // One side of zero, below zero or NaN is enough to leave no usable ratio; the rectangle then
    // comes back unchanged instead of an infinite or NaN frame.
    for (const PageSize size : {PageSize{0, 100}, PageSize{100, 0}, PageSize{-3, 4}, PageSize{kNaN, 4}}) {
        EXPECT_EQ(SheetRenderer::aspectFitRect(size, r), r) << size.width << " x " << size.height;
    }
}

// ---- grid and flow: the worked examples

struct ArrangeCase {
    const char* name;
    bool grid;  // else the natural-size flow
    std::vector<PageSize> sizes;
    double gutter;
    // Expected frames in the order of the sizes, from the top row down and left to right.
    std::vector<PageRect> frames;
};

// Four in a grid: cells are (576 - 18) / 2 = 279 wide and (756 - 18) / 2 = 369 high, the images
// shrink to 279 x 186, and the top row sits at 18 + 369 + 18 + 91.5 = 496.5. Three in a column:
// cells are (756 - 36) / 3 = 240 high, so the images grow to 360 x 240. In the flow two images
// side by side would need 612 points, more than 576, so each gets its own row.
TEST(SheetGeometry, GridAndFlowExamples) {
    const std::vector<PageSize> four(4, PageSize{300, 200});
    const std::vector<PageSize> three(3, PageSize{300, 200});
    const ArrangeCase cases[] = {
        {"four in a grid: two rows of two",
         true,
         four,
         18,
         {{18, 496.5, 279, 186}, {315, 496.5, 279, 186}, {18, 109.5, 279, 186}, {315, 109.5, 279, 186}}},
        {"three in a grid: one column",
         true,
         three,
         18,
         {{126, 534, 360, 240}, {126, 276, 360, 240}, {126, 18, 360, 240}}},
        {"three at natural size: one per row",
         false,
         three,
         12,
         {{18, 574, 300, 200}, {18, 362, 300, 200}, {18, 150, 300, 200}}},
    };
    for (const ArrangeCase& c : cases) {
        std::vector<PageRect> got;
        if (c.grid) {
            got = SheetRenderer::autoArrangeFrames(c.sizes, std::nullopt, kLetterPrintable, c.gutter);
        } else {
            const auto placement = SheetRenderer::placeAtNaturalSize(c.sizes, std::nullopt, kLetterPrintable, c.gutter);
            EXPECT_TRUE(placement.oversized.empty()) << c.name;
            for (const auto& frame : placement.frames) {
                // A frame is empty when its image was not placed, so it must be checked before it
                // is dereferenced.
                ASSERT_TRUE(frame) << c.name;
                got.push_back(*frame);
            }
        }
        // The loop below indexes both lists with one counter, so unequal lengths must end the test
        // here.
        ASSERT_EQ(got.size(), c.frames.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i) {
            expectNear(got[i], c.frames[i], std::string(c.name) + " #" + std::to_string(i));
        }
    }
}

// ---- natural-size flow

TEST(SheetGeometry, FlowFillsRowsBeforeStartingANewOne) {
    // Images hang from the top of their row: 500 - 100 = 400 and 500 - 150 = 350. The third would
    // end at 420 + 200 = 620, past 500, so it opens a row at 350 - 10 = 340. The fourth would end
    // at 510 and opens another at 290 - 10 = 280.
    const auto placement = SheetRenderer::placeAtNaturalSize({{200, 100}, {200, 150}, {200, 50}, {300, 80}},
                                                             std::nullopt, PageRect(0, 0, 500, 500), 10);
    ASSERT_EQ(placement.frames.size(), 4u);
    EXPECT_EQ(placement.frames[0], PageRect(0, 400, 200, 100));
    EXPECT_EQ(placement.frames[1], PageRect(210, 350, 200, 150));
    // The next row starts below the tallest image of the row above.
    EXPECT_EQ(placement.frames[2], PageRect(0, 290, 200, 50));
    EXPECT_EQ(placement.frames[3], PageRect(0, 200, 300, 80));
}

TEST(SheetGeometry, OversizedWithinAHundredthOfAPoint) {
    // The width limit is 576 plus 0.01: 577 is over it, 576.005 is not. The oversized image takes
    // no room, so the second still starts at the top, at 774 - 100 = 674.
    const auto wide =
        SheetRenderer::placeAtNaturalSize({{577, 100}, {576.005, 100}}, std::nullopt, kLetterPrintable, 12);
    EXPECT_EQ(wide.oversized, (std::vector<std::size_t>{0}));
    EXPECT_FALSE(wide.frames[0]);
    EXPECT_EQ(wide.frames[1], PageRect(18, 674, 576.005, 100));

    // The height has the same allowance, and 756.01 is just accepted. Its frame then reaches 0.01
    // below the printable area, to y = 17.99.
    const auto tall =
        SheetRenderer::placeAtNaturalSize({{100, 757}, {100, 756.01}}, std::nullopt, kLetterPrintable, 12);
    EXPECT_EQ(tall.oversized, (std::vector<std::size_t>{0}));
    ASSERT_TRUE(tall.frames[1]);
    EXPECT_NEAR(tall.frames[1]->origin.y, 17.99, 1e-9);
}

TEST(SheetGeometry, AnImageThatDoesNotFitBelowStaysUnplacedButNotOversized) {
    // After the first image the next row starts at 74 - 12 = 62, which leaves 44 points above the
    // lower edge at 18. That is too little for 100 but enough for 40.
    const auto placement =
        SheetRenderer::placeAtNaturalSize({{576, 700}, {576, 100}, {576, 40}}, std::nullopt, kLetterPrintable, 12);
    EXPECT_TRUE(placement.oversized.empty());
    EXPECT_EQ(placement.frames[0], PageRect(18, 74, 576, 700));
    EXPECT_FALSE(placement.frames[1]);
    // A smaller image after it still fits where it did not.
    EXPECT_EQ(placement.frames[2], PageRect(18, 22, 576, 40));
}

TEST(SheetGeometry, FlowKeepsRoomForMargins) {
    // The first cell is 20 + 100 + 7 = 127 wide, and its image lies 10 below the top edge, at 500
    // - 10 - 100 = 390.
    const std::vector<MarginInsets> margins = {{10, 20, 5, 7}, {-4, kNaN, -1, -1}, {0, 15, 0, 15}};
    const auto placement =
        SheetRenderer::placeAtNaturalSize({{100, 100}, {50, 50}, {480, 10}}, margins, PageRect(0, 0, 500, 500), 0);
    EXPECT_EQ(placement.frames[0], PageRect(20, 390, 100, 100));
    // Negative and NaN margins count as 0: the second image sits right after the first one's cell.
    EXPECT_EQ(placement.frames[1], PageRect(127, 450, 50, 50));
    // 480 wide with 30 of margins does not fit 500.
    EXPECT_EQ(placement.oversized, (std::vector<std::size_t>{2}));
}

TEST(SheetGeometry, FlowFallbacks) {
    // No printable area: nothing placed, nothing oversized.
    for (const PageRect& area : {PageRect(0, 0, 0, 500), PageRect(0, 0, 500, 0), PageRect(0, 0, kNaN, 500)}) {
        // The result still holds one entry per image, so callers can index it by image even when
        // nothing is placed.
        const auto placement = SheetRenderer::placeAtNaturalSize({{10, 10}, {20, 20}}, std::nullopt, area, 5);
        EXPECT_EQ(placement.frames, (std::vector<std::optional<PageRect>>{std::nullopt, std::nullopt}));
        EXPECT_TRUE(placement.oversized.empty());
    }
    // Images without a positive size are skipped, the rest flow on.
    const auto placement = SheetRenderer::placeAtNaturalSize({{0, 10}, {-5, 5}, {kNaN, 1}, {10, 10}}, std::nullopt,
                                                             PageRect(0, 0, 100, 100), 5);
    EXPECT_FALSE(placement.frames[0]);
    EXPECT_FALSE(placement.frames[1]);
    EXPECT_FALSE(placement.frames[2]);
    // The skipped images use up neither width nor gutter: this one starts in the corner at x = 0.
    EXPECT_EQ(placement.frames[3], PageRect(0, 90, 10, 10));
    EXPECT_TRUE(placement.oversized.empty());
    // A margin larger than the area leaves less than a point of room.
    EXPECT_EQ(SheetRenderer::placeAtNaturalSize({{0.5, 0.5}}, std::vector<MarginInsets>{{0, 50, 0, 49.5}},
                                                PageRect(0, 0, 100, 100), 0)
                  .oversized,
              (std::vector<std::size_t>{0}));
}

// ---- grid arrangement

TEST(SheetGeometry, GridShrinksCellsByMargins) {
    const std::vector<MarginInsets> margins = {{10, 10, 10, 10}, {200, 0, 200, 0}};
    // Two columns give cells of (420 - 20) / 2 = 200 square. The first loses 10 on each side; the
    // second would have a height of 200 - 400 = -200, so its margins are dropped.
    const auto frames =
        SheetRenderer::autoArrangeFrames({{100, 100}, {100, 100}}, margins, PageRect(0, 0, 420, 200), 20);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], PageRect(10, 10, 180, 180));
    // Margins that leave less than a point keep the whole cell.
    EXPECT_EQ(frames[1], PageRect(220, 0, 200, 200));
}

TEST(SheetGeometry, GridWithoutSizesFillsTheCells) {
    // Sizes that are not positive still get frames here, each a full cell, whereas the flow leaves
    // such images out.
    const auto frames = SheetRenderer::autoArrangeFrames({{0, 0}, {-1, 5}}, std::nullopt, PageRect(0, 0, 200, 100), 0);
    ASSERT_EQ(frames.size(), 2u);
    // Equal scores: the first candidate tried (one row) stays.
    EXPECT_EQ(frames[0], PageRect(0, 0, 100, 100));
    EXPECT_EQ(frames[1], PageRect(100, 0, 100, 100));
}

TEST(SheetGeometry, GridFallbacks) {
    EXPECT_TRUE(SheetRenderer::autoArrangeFrames({}, std::nullopt, kLetterPrintable, 18).empty());
    EXPECT_TRUE(SheetRenderer::autoArrangeFrames({{3, 2}}, std::nullopt, PageRect(0, 0, 0, 100), 18).empty());
    EXPECT_TRUE(SheetRenderer::autoArrangeFrames({{3, 2}}, std::nullopt, PageRect(0, 0, 100, kNaN), 18).empty());
    // A gutter wider than the area leaves no cell for two images side by side or stacked.
    EXPECT_TRUE(
        SheetRenderer::autoArrangeFrames({{3, 2}, {3, 2}}, std::nullopt, PageRect(0, 0, 100, 100), 150).empty());
    // ...but a single image needs no gutter.
    EXPECT_EQ(SheetRenderer::autoArrangeFrames({{1, 1}}, std::nullopt, PageRect(0, 0, 100, 100), 150),
              (std::vector<PageRect>{PageRect(0, 0, 100, 100)}));
}

// ---- label anchors

TEST(SheetGeometry, LabelAnchorByQuarterTurns) {
    // The corners are (10, 20), (10, 70), (110, 70) and (110, 20). Turns 0 to 3 visit them in that
    // order and take the bottom, left, top and right margin; the four margins differ so that a
    // mix-up shows.
    const PageRect frame(10, 20, 100, 50);
    const MarginInsets margins{1, 2, 3, 4};
    struct Case {
        std::int64_t q;
        PagePoint point;
        double angle;
        double margin;
    };
    // Turns count modulo 4 with a result that is never negative: 5 acts as 1, -1 as 3 and -2 as 2.
    // The plain % operator would leave -1 as it is.
    const Case cases[] = {
        {0, {10, 20}, 0, 3},
        {1, {10, 70}, -std::numbers::pi / 2, 2},
        {2, {110, 70}, std::numbers::pi, 1},
        {3, {110, 20}, std::numbers::pi / 2, 4},
        {4, {10, 20}, 0, 3},
        {5, {10, 70}, -std::numbers::pi / 2, 2},
        {-1, {110, 20}, std::numbers::pi / 2, 4},
        {-2, {110, 70}, std::numbers::pi, 1},
    };
    for (const Case& c : cases) {
        const auto anchor = SheetRenderer::labelAnchor(c.q, frame, margins);
        EXPECT_EQ(anchor.point, c.point) << c.q;
        EXPECT_EQ(anchor.angle, c.angle) << c.q;
        EXPECT_EQ(anchor.margin, c.margin) << c.q;
    }
}

}  // namespace
