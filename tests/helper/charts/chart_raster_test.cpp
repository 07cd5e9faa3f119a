/*
 * Checks how patches are laid out, painted and written as print sheets. A plan from
 * ChartSheetPlanner goes into ChartRaster::render with the patch colours, a style and a fill
 * order; the sheets that come back hold pixels and patch rectangles, and TIFFWriter turns them
 * into files. Nearly all numbers follow from one worked plan of 18 columns by 24 rows, 432 patches
 * a sheet, at 360 dpi. There a patch is 142 pixels square, columns repeat every 150 pixels and
 * rows every 146.
 */
#include "helper/charts/chart_raster.h"

#include "helper/charts/pixel_font.h"
#include "helper/charts/tiff_test_reader.h"
#include "helper/charts/chart_tiff_writer.h"
#include "platform/files.h"
#include "platform/tool_runner.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

using namespace charts;

namespace {

using ChartRaster::PatchColour;
using ChartRaster::Sheet;
using Colour = std::array<int, 3>;
using FillOrder = ChartSheetLayout::FillOrder;

// The three colours a sheet has besides its patches. Test patches have blue 7, so none of them can
// be mistaken for paper or a separator.
constexpr Colour paper{255, 255, 255};
constexpr Colour dark{32, 32, 32};
constexpr Colour light{220, 220, 220};

// The 10 by 10 millimetre patches become 10 · 360 / 25.4 = 141.7, rounded to 142 pixels. The patch
// count changes the number of sheets; tests that use 1, 30 or 1300 patches rely on the same grid.
ChartSheetPlanner::Plan workedPlan(std::int64_t patches = 100) {
    return ChartSheetPlanner::plan(patches, InstrumentGeometry::i1Pro3, PageSize::letter, 10, 10);
}

// Patch i gets a colour of its own: (i mod 200, i div 200, 7).
std::vector<PatchColour> patches(std::int64_t count) {
    std::vector<PatchColour> list;
    for (std::int64_t i = 0; i < count; ++i) list.push_back({i % 200, i / 200, 7});
    return list;
}

// Has to use the same formula as patches above, since tests compare painted pixels with it: patch
// 432 is (32, 2, 7).
Colour colourOf(std::int64_t index) {
    return {static_cast<int>(index % 200), static_cast<int>(index / 200), 7};
}

ChartRaster::Style legendStyle(std::vector<std::string> lines) {
    ChartRaster::Style style;
    style.legendLines = std::move(lines);
    return style;
}

// The width is two margins, 19 separator pairs and 18 patches: 360 + 19 · 8 + 18 · 142 = 3068. The
// height is 180 + 24 · (142 + 4) + 270 = 3954. Note that separator counts one half of a pair,
// while rowSeparator counts the whole line under a strip.
TEST(ChartRasterTest, WorkedPlanSizes) {
    const ChartRaster::Metrics size = ChartRaster::metrics(workedPlan());
    EXPECT_EQ(size.patchWidth, 142);
    EXPECT_EQ(size.patchHeight, 142);
    EXPECT_EQ(size.separator, 4);
    EXPECT_EQ(size.sideMargin, 180);
    EXPECT_EQ(size.topMargin, 180);
    EXPECT_EQ(size.bottomMargin, 270);
    EXPECT_EQ(size.rowSeparator, 4);
    EXPECT_EQ(size.widthPx, 3068);
    EXPECT_EQ(size.heightPx, 3954);
    EXPECT_EQ(size.textScale, 5);
    EXPECT_EQ(size.legendTop, 3741);
    EXPECT_EQ(size.legendFloor, 3940);
}

TEST(ChartRasterTest, WorkedPlanPixelByPixel) {
    const std::vector<Sheet> sheets = ChartRaster::render(patches(100), workedPlan());
    ASSERT_EQ(sheets.size(), 1u);
    const Sheet& sheet = sheets[0];
    EXPECT_EQ(sheet.index, 0);
    EXPECT_EQ(sheet.widthPx, 3068);
    EXPECT_EQ(sheet.heightPx, 3954);
    EXPECT_EQ(sheet.dpi, 360);
    ASSERT_EQ(sheet.pixels.size(), 3068u * 3954u * 3u);
    ASSERT_EQ(sheet.rects.size(), 100u);
    // Rows and columns count from 1, patches from 0. The first patch starts after the margin and
    // one separator pair, 180 + 8 = 188. Patch 20 is in row 2, column 3: x = 188 + 2 · 150 = 488
    // and y = 180 + 146 = 326. Adding half of 142 gives its centre.
    EXPECT_EQ(sheet.rects[0], (ChartRaster::PatchRect{0, 1, 1, 188, 180, 142, 142, 0, 0, 7}));
    EXPECT_EQ(sheet.rects[20], (ChartRaster::PatchRect{20, 2, 3, 488, 326, 142, 142, 20, 0, 7}));
    EXPECT_EQ(sheet.rects[20].centre(), (std::pair<std::int64_t, std::int64_t>{559, 397}));

    // Along the first row of strip 1, and the last of strip 6 (patches 90 to 107, of which 90 to 99 exist).
    for (const auto& [strip, y] : std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 180}, {1, 321}, {6, 910}}) {
        // Strip 1 covers rows 180 to 321, and strip 6 starts at 180 + 5 · 146 = 910.
        SCOPED_TRACE("y " + std::to_string(y));
        for (std::int64_t x = 0; x < 180; ++x) ASSERT_EQ(sheet.pixel(x, y), paper) << x;
        for (std::int64_t c = 0; c <= 18; ++c) {
            // The separator pair before cell c + 1 (or after the last cell): dark, then light.
            const std::int64_t line = 180 + c * 150;
            for (std::int64_t x = line; x < line + 4; ++x) ASSERT_EQ(sheet.pixel(x, y), dark) << x;
            for (std::int64_t x = line + 4; x < line + 8; ++x) ASSERT_EQ(sheet.pixel(x, y), light) << x;
            // There are 19 separator pairs but 18 cells, so the last pass stops before it would
            // look for a nineteenth cell.
            if (c == 18) break;
            const std::int64_t index = (strip - 1) * 18 + c;
            // Cells past the last patch stay paper, yet the separators around them are still
            // drawn, so the grid is complete on a partly filled sheet.
            const Colour expected = index < 100 ? colourOf(index) : paper;
            EXPECT_EQ(sheet.pixel(line + 8, y), expected) << c;        // the cell's left edge
            EXPECT_EQ(sheet.pixel(line + 8 + 141, y), expected) << c;  // and right edge
        }
        // The last pair starts at 180 + 18 · 150 = 2880 and ends before 2888, which leaves a right
        // margin of 180 pixels.
        for (std::int64_t x = 2888; x < 3068; ++x) ASSERT_EQ(sheet.pixel(x, y), paper) << x;
    }
    // Cell corners: the patch starts exactly at its rectangle.
    EXPECT_EQ(sheet.pixel(188, 180), colourOf(0));
    EXPECT_EQ(sheet.pixel(188, 179), paper);
    EXPECT_EQ(sheet.pixel(187, 180), light);
    EXPECT_EQ(sheet.pixel(329, 321), colourOf(0));
    EXPECT_EQ(sheet.pixel(329, 322), light);
    EXPECT_EQ(sheet.pixel(488, 326), colourOf(20));
    EXPECT_EQ(sheet.pixel(488, 325), dark);
    // The row separator under strip 1, across the whole width: light half first.
    for (const std::int64_t x : {0, 180, 188, 1000, 3067}) {
        EXPECT_EQ(sheet.pixel(x, 322), light);
        EXPECT_EQ(sheet.pixel(x, 323), light);
        EXPECT_EQ(sheet.pixel(x, 324), dark);
        EXPECT_EQ(sheet.pixel(x, 325), dark);
    }
    // Below the last strip (and its separator) only paper: no legend was asked for.
    EXPECT_EQ(sheet.pixel(180, 3683), dark);
    for (const std::int64_t y : {3684, 3741, 3953}) EXPECT_EQ(sheet.pixel(200, y), paper);
}

TEST(ChartRasterTest, LegendGlyphsPlaceholdersAndFit) {
    const auto plan = workedPlan();
    const std::vector<Sheet> drawn = ChartRaster::render(patches(1), plan, legendStyle({"AB", "2", "3", "4", "FIFTH"}));
    const Sheet& sheet = drawn.at(0);
    // Every 5 x 5 square of the "A" at (180, 3741) is dark exactly where the glyph has ink.
    const PixelFont::Glyph a = PixelFont::rows("A");
    for (std::int64_t u = 0; u < 7; ++u) {
        for (std::int64_t i = 0; i < 5; ++i) {
            const bool ink = (a[static_cast<std::size_t>(u)] >> (4 - i) & 1) != 0;
            // Looks at the top-left and bottom-right pixel of each square, enough to catch a wrong
            // scale or offset.
            for (const std::int64_t corner : {0, 4}) {
                EXPECT_EQ(sheet.pixel(180 + i * 5 + corner, 3741 + u * 5 + corner), ink ? dark : paper) << u << i;
            }
        }
    }
    // The "B" starts one advance (30 pixels) later; the column between the glyphs is blank.
    const PixelFont::Glyph b = PixelFont::rows("B");
    // Bit 0x10 is the leftmost of the five dot columns. Each dot is 5 pixels wide, so the "A" ends
    // at 205 and the sixth, blank column runs from there to 210.
    EXPECT_EQ(sheet.pixel(210, 3741), (b[0] & 0x10) != 0 ? dark : paper);
    for (std::int64_t y = 3741; y < 3776; ++y) EXPECT_EQ(sheet.pixel(205, y), paper);
    // Four lines fit, 45 pixels apart; the fifth would reach past the floor at 3940 and is left out.
    const PixelFont::Glyph four = PixelFont::rows("4");
    bool fourHasInk = false;
    for (std::int64_t u = 0; u < 7; ++u) {
        for (std::int64_t i = 0; i < 5; ++i) {
            if ((four[static_cast<std::size_t>(u)] >> (4 - i) & 1) == 0) continue;
            fourHasInk = true;
            EXPECT_EQ(sheet.pixel(180 + i * 5, 3876 + u * 5), dark);
        }
    }
    // Without this, a glyph with no ink would let the loop above pass without checking a single
    // pixel.
    EXPECT_TRUE(fourHasInk);
    // The fourth line starts at 3741 + 3 · 45 = 3876 and is 35 pixels high, so it ends at 3911. A
    // fifth would start at 3921 and end at 3956, past the floor.
    for (std::int64_t y = 3911; y < 3954; ++y) {
        for (std::int64_t x = 0; x < 3068; x += 7) ASSERT_EQ(sheet.pixel(x, y), paper) << x << "," << y;
    }
}

TEST(ChartRasterTest, LegendTextsDrawLikeTheirPlainForms) {
    const auto plan = workedPlan(1300);
    ASSERT_EQ(plan.sheets, 4);
    // Compares whole sheets, one drawn from the special text and one from its plain equivalent, so
    // no glyph shapes are needed here. The sheet argument counts from 0 while the printed number
    // counts from 1: index 1 prints as 2. The pixels are returned as a copy, because the rendered
    // list is gone when the call ends.
    const auto sheetPixels = [&](std::vector<std::string> lines, std::size_t sheet) {
        return ChartRaster::render(patches(1300), plan, legendStyle(std::move(lines))).at(sheet).pixels;
    };
    // Placeholders; "{SHEETS}" is not taken for "{SHEET}" followed by "S}".
    EXPECT_EQ(sheetPixels({"SHEET {SHEET} OF {SHEETS} {SHEET}"}, 1), sheetPixels({"SHEET 2 OF 4 2"}, 1));
    // Characters without a glyph draw as the question mark; lower case as capitals.
    EXPECT_EQ(sheetPixels({"a\u20AC"}, 0), sheetPixels({"A?"}, 0));
    // 90 glyphs fit between the side margins (180 + 89 · 30 + 25 = 2875 <= 2888): the rest is cut whole.
    EXPECT_EQ(sheetPixels({std::string(120, 'W')}, 0), sheetPixels({std::string(90, 'W')}, 0));
    // Proves that the 90th glyph is really drawn; the equality above would also hold if both texts
    // were cut shorter.
    EXPECT_NE(sheetPixels({std::string(90, 'W')}, 0), sheetPixels({std::string(89, 'W')}, 0));
}

TEST(ChartRasterTest, SheetsFollowThePatches) {
    const auto plan = workedPlan(1300);
    const std::vector<Sheet> sheets = ChartRaster::render(patches(1300), plan);
    ASSERT_EQ(sheets.size(), 4u);
    for (std::size_t n = 0; n < 4; ++n) EXPECT_EQ(sheets[n].index, static_cast<std::int64_t>(n));
    // Sheet 1 starts at patch 432 and sheet 3 at 3 · 432 = 1296, which leaves four patches, 1296
    // to 1299, for the last sheet.
    EXPECT_EQ(sheets[1].rects.front().patchIndex, 432);
    EXPECT_EQ(sheets[3].rects.size(), 4u);
    EXPECT_EQ(sheets[3].rects.back().patchIndex, 1299);
    EXPECT_EQ(sheets[3].pixel(188, 180), colourOf(1296));

    // Never more sheets than the plan has, never more than the patches need, and always one.
    auto short_plan = plan;
    // With room for 2 · 432 = 864 patches, the remaining ones are left out without an error. In
    // the other direction, 433 patches need just two of the four planned sheets.
    short_plan.sheets = 2;
    EXPECT_EQ(ChartRaster::render(patches(1300), short_plan).size(), 2u);
    const std::vector<Sheet> one = ChartRaster::render(patches(433), plan);
    EXPECT_EQ(one.size(), 2u);
    const std::vector<Sheet> empty = ChartRaster::render({}, plan);
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_TRUE(empty[0].rects.empty());
    EXPECT_EQ(empty[0].pixel(188, 180), paper);
    EXPECT_EQ(empty[0].pixel(180, 180), dark);
}

// The fill order changes which patch goes into a cell, not where the cells are. Down columns,
// patch i is in row i mod 24 and column i div 24. The rectangles stay listed along the rows, so
// the second one is column 2 with patch 24. The cell at (188, 326) therefore holds patch 1 in one
// order and patch 18 in the other.
TEST(ChartRasterTest, FillOrdersUseTheSameCells) {
    const auto plan = workedPlan(30);
    const Sheet across = ChartRaster::render(patches(30), plan).at(0);
    const Sheet down = ChartRaster::render(patches(30), plan, {}, FillOrder::downColumns).at(0);
    ASSERT_EQ(down.rects.size(), 30u);
    // Down columns, patch 1 sits under patch 0 and patch 24 tops the second column.
    EXPECT_EQ(down.rects[0].patchIndex, 0);
    EXPECT_EQ(down.rects[0].row, 1);
    EXPECT_EQ(down.rects[1].patchIndex, 24);
    EXPECT_EQ(down.rects[1].column, 2);
    EXPECT_EQ(down.pixel(188, 326), colourOf(1));
    EXPECT_EQ(across.pixel(188, 326), colourOf(18));
    for (const Sheet* sheet : {&across, &down}) {
        for (const auto& rect : sheet->rects) {
            EXPECT_EQ(rect.x, 188 + (rect.column - 1) * 150);
            EXPECT_EQ(rect.y, 180 + (rect.row - 1) * 146);
            EXPECT_EQ(sheet->pixel(rect.x, rect.y), colourOf(rect.patchIndex));
        }
    }
}

// The rectangle keeps the requested values 300 and -5, so code that reads the record sees what was
// asked for, while the pixels are held to 0 to 255.
TEST(ChartRasterTest, ColoursAreClampedWhenPaintedNotWhenRecorded) {
    const Sheet sheet = ChartRaster::render({{300, -5, 128}}, workedPlan(1)).at(0);
    ASSERT_EQ(sheet.rects.size(), 1u);
    EXPECT_EQ(sheet.rects[0].r, 300);
    EXPECT_EQ(sheet.rects[0].g, -5);
    EXPECT_EQ(sheet.pixel(200, 200), (Colour{255, 0, 128}));
}

// The light half gets the smaller part of an odd height, and at least one row of each tone
// remains. For example, 0.05 mm is 0.7 pixels, which rounds to 1 and is raised to 2. Row 322 is
// the first below strip 1, and x = 500 lies inside column 3.
TEST(ChartRasterTest, RowSeparatorsAreAtLeastTwoRows) {
    struct Case {
        double rowSeparatorMM;
        std::int64_t rows, lightRows;
    };
    // 3 / 360 inch is three pixels: one light row, two dark.
    for (const Case& c : std::vector<Case>{{0, 2, 1}, {0.05, 2, 1}, {3 * 25.4 / 360, 3, 1}, {-4, 2, 1}}) {
        SCOPED_TRACE(c.rowSeparatorMM);
        auto plan = workedPlan(1);
        plan.rowSeparatorMM = c.rowSeparatorMM;
        const Sheet sheet = ChartRaster::render(patches(1), plan).at(0);
        for (std::int64_t y = 322; y < 322 + c.rows; ++y) {
            EXPECT_EQ(sheet.pixel(500, y), y < 322 + c.lightRows ? light : dark) << y;
        }
        EXPECT_EQ(sheet.pixel(500, 322 + c.rows), paper);  // strip 2's empty cell
    }
}

TEST(ChartRasterTest, DegenerateStylesAndPlans) {
    // dpi 0 and negative lengths: every size is held at its least, and nothing is painted outside the sheet.
    ChartRaster::Style tiny = legendStyle({"{SHEET}", "TOO LOW"});
    tiny.dpi = 0;
    tiny.separatorMM = -3;
    const std::vector<Sheet> sheets = ChartRaster::render(patches(500), workedPlan(500), tiny);
    ASSERT_EQ(sheets.size(), 2u);
    // Each margin, separator half and patch is one pixel: 2 + 19 · 2 + 18 = 58 wide and 1 + 24 · 3
    // + 1 = 74 high. The first patch then sits at x = 1 + 2 = 3, y = 1.
    EXPECT_EQ(sheets[0].widthPx, 2 * 1 + 19 * 2 + 18);
    EXPECT_EQ(sheets[0].heightPx, 1 + 24 * 3 + 1);
    EXPECT_EQ(sheets[0].pixel(3, 1), colourOf(0));

    auto plan = workedPlan();
    // Zero sheets gives an empty result even with patches waiting, whereas a negative count throws
    // below.
    plan.sheets = 0;
    EXPECT_TRUE(ChartRaster::render(patches(5), plan).empty());
    const std::string refusal = "a sheet plan needs at least one column, one row and one sheet";
    for (const auto& [columns, rows, count] :
         std::vector<std::array<std::int64_t, 3>>{{0, 24, 1}, {18, 0, 1}, {18, 24, -1}}) {
        auto bad = workedPlan();
        bad.columns = columns;
        bad.rows = rows;
        bad.sheets = count;
        // Caught by hand because the message text is checked too; reaching ADD_FAILURE means
        // nothing was thrown.
        try {
            ChartRaster::render(patches(5), bad);
            ADD_FAILURE();
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(std::string(error.what()), refusal);
        }
    }
    // A plan whose patches per sheet disagree with its grid could loop over sheets without end.
    auto inconsistent = workedPlan();
    inconsistent.patchesPerSheet = 0;
    inconsistent.sheets = std::numeric_limits<std::int64_t>::max();
    EXPECT_THROW(ChartRaster::render(patches(5), inconsistent), std::invalid_argument);
}

// The size has to be judged before the pixel buffer is allocated. At 20000 dpi the sheet would be
// about 170,000 by 220,000 pixels, over 100 GB at three bytes each. Infinite and NaN resolutions
// must end in the same error. A NaN patch width is reported differently, as an invalid argument,
// while a merely enormous one counts as a size limit.
TEST(ChartRasterTest, SheetsATIFFCannotHoldAreRefusedBeforePainting) {
    ChartRaster::Style style;
    for (const double dpi : {20000.0, 1e300, std::nan(""), HUGE_VAL}) {
        SCOPED_TRACE(dpi);
        style.dpi = dpi;
        EXPECT_THROW(ChartRaster::render(patches(1), workedPlan(1), style), TIFFWriter::LimitError);
    }
    auto plan = workedPlan();
    plan.patchWidthMM = 1e300;
    EXPECT_THROW(ChartRaster::render(patches(1), plan), TIFFWriter::LimitError);
    plan.patchWidthMM = std::nan("");
    EXPECT_THROW(ChartRaster::render(patches(1), plan), std::invalid_argument);
}

// The offset is (y · width + x) · 3, and it is this offset that has to lie in the buffer. On a 2
// by 2 sheet, (2, 0) gives pixel 2, the start of the next row, while (2, 1) gives pixel 4, past
// the end. The extreme coordinates make sure the sum is not left to overflow into a valid offset.
TEST(ChartRasterTest, PixelOutsideTheBufferIsBlack) {
    Sheet sheet;
    sheet.widthPx = 2;
    sheet.heightPx = 2;
    sheet.pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_EQ(sheet.pixel(1, 1), (Colour{10, 11, 12}));
    EXPECT_EQ(sheet.pixel(2, 0), (Colour{7, 8, 9}));  // x is not checked against the width on its own
    for (const auto& [x, y] :
         std::vector<std::pair<std::int64_t, std::int64_t>>{{-1, 0},
                                                            {0, -1},
                                                            {2, 1},
                                                            {0, 2},
                                                            {std::numeric_limits<std::int64_t>::max(), 0},
                                                            {0, std::numeric_limits<std::int64_t>::min()}}) {
        EXPECT_EQ(sheet.pixel(x, y), (Colour{0, 0, 0})) << x << "," << y;
    }
}

// Each file is read twice, by the test reader and by the tiffinfo command, so the tool has to be
// installed where the tests run. The profile must come back byte for byte when given and be absent
// otherwise, and the pixels must match in both cases.
TEST(ChartRasterTest, SheetTIFFsReadBack) {
    platform::TemporaryDirectory folder("chart-raster");
    const std::string profile = testing_support::readText(testing_support::fixture("helper/charts/sRGB Profile.icc"));
    const std::vector<Sheet> sheets = ChartRaster::render(patches(100), workedPlan(), legendStyle({"SHEET {SHEET}"}));
    const Sheet& sheet = sheets.at(0);
    for (const bool withProfile : {false, true}) {
        SCOPED_TRACE(withProfile);
        const auto path = folder.path() / (withProfile ? "profiled.tif" : "plain.tif");
        platform::writeFileAtomically(path, withProfile ? TIFFWriter::sheet(sheet, profile) : TIFFWriter::sheet(sheet));
        const tiff_test::ReadImage image = tiff_test::readTIFF(path);
        EXPECT_EQ(image.width, 3068u);
        EXPECT_EQ(image.height, 3954u);
        EXPECT_EQ(image.xResolution, 360.0f);
        EXPECT_EQ(image.yResolution, 360.0f);
        EXPECT_EQ(image.resolutionUnit, RESUNIT_INCH);
        EXPECT_EQ(image.iccProfile.has_value(), withProfile);
        if (withProfile) {
            EXPECT_EQ(*image.iccProfile, profile);
        }
        ASSERT_EQ(image.pixels, sheet.pixels);
        const auto info = platform::runTool({"tiffinfo", path.string()});
        ASSERT_TRUE(info.succeeded()) << info.standardError;
        EXPECT_NE(info.standardOutput.find("Image Width: 3068 Image Length: 3954"), std::string::npos);
        EXPECT_NE(info.standardOutput.find("Resolution: 360, 360 pixels/inch"), std::string::npos);
    }
    // A small sheet compared pixel by pixel through Sheet::pixel.
    ChartRaster::Style small = legendStyle({"{SHEET}/{SHEETS}"});
    small.dpi = 72;
    // Takes the second of two sheets, which holds 500 - 432 = 68 patches, so both filled and empty
    // cells go through the file.
    const Sheet little = ChartRaster::render(patches(500), workedPlan(500), small).at(1);
    const auto path = folder.path() / "little.tif";
    platform::writeFileAtomically(path, TIFFWriter::sheet(little));
    const tiff_test::ReadImage image = tiff_test::readTIFF(path);
    ASSERT_EQ(image.width, static_cast<std::uint32_t>(little.widthPx));
    ASSERT_EQ(image.height, static_cast<std::uint32_t>(little.heightPx));
    EXPECT_EQ(image.xResolution, 72.0f);
    // Here the reader's own pixel lookup is set against Sheet::pixel, so a mix-up of rows and
    // columns in either one would show.
    for (std::uint32_t y = 0; y < image.height; ++y) {
        for (std::uint32_t x = 0; x < image.width; ++x) {
            const std::uint8_t* p = image.pixel(x, y);
            ASSERT_EQ((Colour{p[0], p[1], p[2]}), little.pixel(x, y)) << x << "," << y;
        }
    }
}

}  // namespace
