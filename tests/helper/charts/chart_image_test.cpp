/*
 * Pins down the grey chart image: its size, footer text wrapping, sample rectangles, painted
 * pixels and RGB copy. Each test builds a ChartImage from one of two shared charts, 13 by 13 or 8
 * by 8 cells, with footer lines and sometimes a Style, then reads pixels back. The expected
 * numbers come from the default style as hand-worked arithmetic: 50-pixel cells, 12 pixels of
 * footer padding, and glyphs of 5 by 7 dots doubled in size. A change to a default therefore shows
 * up in several tests at once.
 */
#include "helper/charts/chart_image.h"

#include "helper/charts/pixel_font.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using namespace charts;

namespace {

using Lines = std::vector<std::string>;
using Style = ChartImage::Style;

// Built on the first call and kept until the program ends, so the case tables can hold plain
// pointers to it and tests can share it by reference.
const StepWedgeChart& calibration() {
    static const StepWedgeChart chart = StepWedgeChart::calibration("Calibration");
    return chart;
}

const StepWedgeChart& verification() {
    static const StepWedgeChart chart = StepWedgeChart::verification("Verification");
    return chart;
}

// A pixel outside the image records a failure but doesn't stop the test; the fallback 0 only
// avoids reading an empty optional. Where 0 is also the expected value, the recorded failure still
// tells the two apart.
std::uint8_t at(const ChartImage& image, std::int64_t x, std::int64_t y) {
    const auto value = image.value(x, y);
    EXPECT_TRUE(value) << x << ", " << y;
    return value.value_or(0);
}

// The grid is cells times 50 pixels: 13 · 50 = 650 and 8 · 50 = 400. A footer adds 12 pixels of
// padding above and below plus 18 per line, so one line gives 24 + 18 = 42 and two give 24 + 36 =
// 60. With no lines left after wrapping, the padding goes too and the height is that of the grid
// alone.
TEST(ChartImageSize, GridPlusFooter) {
    const struct {
        const StepWedgeChart* chart;
        Lines footer;
        std::int64_t width, height, footerHeight;
    } cases[] = {
        {&calibration(), {}, 650, 650, 0},
        {&calibration(), {"CONDITION ABC"}, 650, 692, 42},
        {&calibration(), {"ONE", "TWO"}, 650, 710, 60},
        {&calibration(), {"", "   "}, 650, 650, 0},  // lines without words emit nothing
        {&verification(), {}, 400, 400, 0},
        {&verification(), {"VERIFY"}, 400, 442, 42},
    };
    for (const auto& c : cases) {
        const ChartImage image(*c.chart, c.footer);
        EXPECT_EQ(image.width(), c.width);
        EXPECT_EQ(image.height(), c.height);
        EXPECT_EQ(image.footerHeight(), c.footerHeight);
        // One byte per pixel, with no padding at the end of a row.
        EXPECT_EQ(image.gray().size(), static_cast<std::size_t>(c.width * c.height));
        EXPECT_EQ(image.dpi(), 180);
    }
}

// plannedSize has to apply the same minimum cell size and the same wrapping as the constructor, or
// a caller would reserve the wrong space. The long calibration footer wraps. With 3-pixel cells
// the image is only 32 wide, and 32 - 24 = 8 is less than the 10 pixels one glyph needs, so that
// footer vanishes from both results.
TEST(ChartImageSize, PlannedWithoutPainting) {
    const struct {
        const StepWedgeChart* chart;
        Lines footer;
        std::int64_t cellPixels;
    } cases[] = {
        {&calibration(), {}, 50},
        {&calibration(), {"CONDITION MVXGHWNE  -  CURVE V1  -  2026-08-12  -  PLATINUM ON ARCHES"}, 50},
        {&verification(), {"A B C D E F G H I J K L M N O P Q R S T U V W X Y Z 0 1 2 3 4 5 6 7 8 9"}, 3},
        {&verification(), {"VERIFY"}, 458},
    };
    for (const auto& c : cases) {
        Style style;
        style.cellPixels = c.cellPixels;
        const auto planned = ChartImage::plannedSize(c.chart->cells(), c.footer, style);
        // Must be fatal, since the lines below dereference the optional.
        ASSERT_TRUE(planned);
        const ChartImage image(*c.chart, c.footer, style);
        EXPECT_EQ(planned->width, image.width());
        EXPECT_EQ(planned->height, image.height());
        EXPECT_EQ(planned->footerHeight, image.footerHeight());
    }
    Style huge;
    // Here 13 · 2^40 still fits in 64 bits, and only the product of width and height overflows.
    // With half the largest value below, the width alone already overflows. Both steps have to be
    // checked, and the constructor reports as length_error what plannedSize reports as an empty
    // result.
    huge.cellPixels = std::int64_t{1} << 40;
    EXPECT_FALSE(ChartImage::plannedSize(13, {"X"}, huge)) << "width x height passes 64 bits";
    huge.cellPixels = std::numeric_limits<std::int64_t>::max() / 2;
    EXPECT_FALSE(ChartImage::plannedSize(13, {}, huge));
    EXPECT_THROW(ChartImage(calibration(), {}, huge), std::length_error);
}

TEST(ChartImageFooter, LineCapacityAndWrapping) {
    // n glyphs take 6n - 1 dot columns, because the last one needs no gap after it. So 626 / 2 =
    // 313 columns hold (313 + 1) / 6 = 52 glyphs, and 376 / 2 = 188 hold 31. A scale of zero or
    // less gives 0 before it can be used as a divisor.
    EXPECT_EQ(ChartImage::charactersThatFit(650 - 24, 2), 52);
    EXPECT_EQ(ChartImage::charactersThatFit(400 - 24, 2), 31);
    EXPECT_EQ(ChartImage::charactersThatFit(5, 1), 1);  // one glyph is 5 pixels wide
    EXPECT_EQ(ChartImage::charactersThatFit(4, 1), 0);
    EXPECT_EQ(ChartImage::charactersThatFit(11, 1), 2);
    EXPECT_EQ(ChartImage::charactersThatFit(0, 2), 0);
    EXPECT_EQ(ChartImage::charactersThatFit(100, 0), 0);
    EXPECT_EQ(ChartImage::charactersThatFit(-100, -1), 0);

    // The limit is tested from both sides: 26 + 1 + 25 = 52 characters stay on one line, while 26
    // + 1 + 26 = 53 move the second word to a new line and add 18 pixels.
    const std::string fiftyTwo(52, 'X');
    EXPECT_EQ(ChartImage(calibration(), {fiftyTwo}).height(), 692) << "52 characters fit one line";
    EXPECT_EQ(ChartImage(calibration(), {std::string(26, 'X') + " " + std::string(25, 'Y')}).height(), 692);
    EXPECT_EQ(ChartImage(calibration(), {std::string(26, 'X') + " " + std::string(26, 'Y')}).height(), 710);
    EXPECT_EQ(ChartImage(verification(), {std::string(31, 'X')}).height(), 442);

    // Width 29 at scale 1 gives (29 + 1) / 6 = 5 characters a line, and width 100 gives 16. The
    // padded "lead and trail" has 18 characters, so it stays on one line only because its outer
    // spaces are dropped before measuring. Each input line starts a new output line; short lines
    // are not joined.
    const struct {
        Lines in;
        std::int64_t width, padding, scale;
        Lines out;
    } cases[] = {
        {{"ABCDEFG"}, 29, 0, 1, {"ABCDE"}},  // maxChars 5: cut, never carried over
        {{"ABCDEFG HI"}, 29, 0, 1, {"ABCDE", "HI"}},
        {{"A  -  B"}, 100, 0, 1, {"A - B"}},  // runs of spaces collapse
        {{"  lead and trail  "}, 100, 0, 1, {"lead and trail"}},
        {{"AB CD EF"}, 29, 0, 1, {"AB CD", "EF"}},  // 2 + 1 + 2 = 5 fits exactly
        {{"one", "", "two"}, 100, 0, 1, {"one", "two"}},
        {{"\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9"},
         29,
         0,
         1,
         {"\u00E9\u00E9\u00E9\u00E9\u00E9"}},  // characters, not bytes
        {{"ABC"}, 100, 50, 1, {}},             // usable width 0
        {{"ABC"}, 100, 0, 0, {}},              // scale 0
        {{"ABC"}, 4, 0, 1, {}},                // not even one glyph fits
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ChartImage::wrap(c.in, c.width, c.padding, c.scale), c.out) << testing::PrintToString(c.in);
    }
}

// Padding of 400 on both sides leaves 650 - 800 = -150 pixels for text. The footer is then dropped
// as a whole, so a caller never gets an empty band below the grid.
TEST(ChartImageFooter, NoFooterWhenItCannotHoldAGlyph) {
    Style hugePadding;
    hugePadding.footerPaddingPixels = 400;
    EXPECT_EQ(ChartImage(calibration(), {"TEXT"}, hugePadding).footerHeight(), 0);
    Style noScale;
    noScale.footerScale = 0;
    EXPECT_EQ(ChartImage(calibration(), {"TEXT"}, noScale).height(), 650);
}

// The sample side is 70 percent of the cell, 0.7 · 50 = 35, and the margin is (50 - 35) / 2 = 7 in
// whole numbers. The sample covers offsets 7 to 41, well short of the bars at 48 and 49.
// Rectangles are looked up by patch id, so their order has to follow the ids.
TEST(ChartImageSampling, RectanglesSitInsideTheirCells) {
    const ChartImage image(calibration(), {"FOOTER"});
    ASSERT_EQ(image.sampleRects().size(), 169u);
    for (const StepWedgeChart::Patch& patch : calibration().patches()) {
        const ChartImage::PatchRect& rect = image.sampleRects()[static_cast<std::size_t>(patch.id)];
        EXPECT_EQ(rect, (ChartImage::PatchRect{patch.id, 50 * patch.col + 7, 50 * patch.row + 7, 35, 35, patch.dv8}));
        // Nothing but the patch's own tone inside the sample: bars and frames stay outside it.
        EXPECT_EQ(image.valuesInSample(rect), (std::set<std::uint8_t>{static_cast<std::uint8_t>(patch.dv8)}))
            << patch.id;
    }

    Style small;
    small.cellPixels = 11;  // side round(7.7) = 8, margin (11 - 8) / 2 = 1
    const ChartImage smallImage(verification(), {}, small);
    EXPECT_EQ(smallImage.sampleRects()[9],
              (ChartImage::PatchRect{9, 11 + 1, 11 + 1, 8, 8, verification().patches()[9].dv8}));
}

TEST(ChartImagePainting, BarsFramesAndCells) {
    const ChartImage image(calibration(), {});
    const auto& patches = calibration().patches();
    // Patches are stored row by row, 13 to a row.
    const auto dv8 = [&](std::int64_t row, std::int64_t col) {
        return static_cast<std::uint8_t>(patches[static_cast<std::size_t>(row * 13 + col)].dv8);
    };
    // A cell with right and lower neighbours: its last two columns and rows are ink.
    EXPECT_EQ(at(image, 50 + 47, 75), dv8(1, 1));
    EXPECT_EQ(at(image, 50 + 48, 75), 32);
    EXPECT_EQ(at(image, 50 + 49, 75), 32);
    EXPECT_EQ(at(image, 75, 50 + 48), 32);
    EXPECT_EQ(at(image, 75, 50 + 49), 32);
    EXPECT_EQ(at(image, 100, 75), dv8(1, 2)) << "the next cell starts with its own tone";
    // The last column and row keep their tone up to the outer edge.
    EXPECT_EQ(at(image, 649, 75), dv8(1, 12));
    EXPECT_EQ(at(image, 75, 649), dv8(12, 1));

    // Corner fiducials: a paper-white square inside a 2-pixel frame.
    for (const auto& [x0, y0] : {std::pair<int, int>{0, 0}, {600, 0}, {0, 600}, {600, 600}}) {
        EXPECT_EQ(at(image, x0 + 25, y0 + 25), 255) << x0 << "," << y0;
        EXPECT_EQ(at(image, x0 + 2, y0 + 2), 255);
        EXPECT_EQ(at(image, x0 + 47, y0 + 47), 255);
        // Offsets 0 and 1 are the frame on the near side, 48 and 49 on the far side.
        for (const int d : {0, 1, 48, 49}) {
            EXPECT_EQ(at(image, x0 + d, y0 + 25), 32) << x0 << "," << y0 << " column " << d;
            EXPECT_EQ(at(image, x0 + 25, y0 + d), 32) << x0 << "," << y0 << " row " << d;
        }
    }
    EXPECT_FALSE(image.value(650, 0));
    EXPECT_FALSE(image.value(0, 650));
    EXPECT_FALSE(image.value(-1, 3));
}

// The minimums differ on purpose: cell size and frame are raised to a least value, while a bar
// width of 0 is kept and means no bars. Width is 8 · 4 = 32, and each corner cell is a 1-pixel
// frame around 2 by 2 paper pixels.
TEST(ChartImagePainting, StyleLimits) {
    Style tiny;
    tiny.cellPixels = 3;             // painted as 4
    tiny.fiducialOutlinePixels = 0;  // painted as 1
    tiny.boundaryBarPixels = 0;      // no bars
    const ChartImage image(verification(), {}, tiny);
    EXPECT_EQ(image.width(), 32);
    EXPECT_EQ(at(image, 0, 2), 32) << "1-pixel frame";
    EXPECT_EQ(at(image, 1, 1), 255);
    EXPECT_EQ(at(image, 2, 2), 255);
    EXPECT_EQ(at(image, 3, 2), 32);
    // Without bars every pixel of a wedge cell carries its tone.
    const auto& patch = verification().patches()[9];  // row 1, col 1
    // The rectangle covers the full 4 by 4 cell, right and lower edges included, which is where a
    // bar would show as a second value in the set.
    ChartImage::PatchRect whole{9, 4, 4, 4, 4, patch.dv8};
    EXPECT_EQ(image.valuesInSample(whole), (std::set<std::uint8_t>{static_cast<std::uint8_t>(patch.dv8)}));

    Style custom;
    custom.paper = 250;
    custom.ink = 0;
    // The paper setting colours only the footer background here, read at the last pixel of the 400
    // by 442 image. The ink setting does reach the corner frames.
    const ChartImage inked(verification(), {"X"}, custom);
    EXPECT_EQ(at(inked, 25, 25), 255) << "corner cells carry dv8 255, not the paper setting";
    EXPECT_EQ(at(inked, 0, 0), 0);
    EXPECT_EQ(at(inked, 399, 441), 250) << "footer background";
}

TEST(ChartImagePainting, FooterGlyphsInPixelFont) {
    const ChartImage image(verification(), {"A\u2013"});
    // The text starts one padding in from the left and one below the 400-pixel grid. The second
    // glyph starts 6 · 2 = 12 pixels further on. The en dash in the footer has to draw as the
    // plain hyphen.
    const std::int64_t top = 400 + 12, left = 12, scale = 2;
    const auto glyphA = PixelFont::rows("A");
    const auto dash = PixelFont::rows("-");
    for (std::int64_t r = 0; r < 7; ++r) {
        for (std::int64_t c = 0; c < 5; ++c) {
            // A glyph row keeps its leftmost dot in bit 4, so column c is read with a shift of 4 -
            // c.
            const bool inkA = (glyphA[static_cast<std::size_t>(r)] >> (4 - c)) & 1;
            const bool inkDash = (dash[static_cast<std::size_t>(r)] >> (4 - c)) & 1;
            for (std::int64_t dy = 0; dy < scale; ++dy) {
                for (std::int64_t dx = 0; dx < scale; ++dx) {
                    EXPECT_EQ(at(image, left + c * scale + dx, top + r * scale + dy), inkA ? 32 : 255) << r << c;
                    EXPECT_EQ(at(image, left + 12 + c * scale + dx, top + r * scale + dy), inkDash ? 32 : 255);
                }
            }
        }
    }
    EXPECT_EQ(at(image, left + 10, top + 6), 255) << "the blank column between glyphs";
}

TEST(ChartImagePixels, RGBRepeatsEachGreyValue) {
    const ChartImage image(verification(), {"RGB"});
    const std::vector<std::uint8_t> rgb = image.rgb();
    ASSERT_EQ(rgb.size(), image.gray().size() * 3);
    for (std::size_t i = 0; i < image.gray().size(); ++i) {
        ASSERT_EQ(rgb[3 * i], image.gray()[i]);
        ASSERT_EQ(rgb[3 * i + 1], image.gray()[i]);
        ASSERT_EQ(rgb[3 * i + 2], image.gray()[i]);
    }
    // A buffer even one byte short is refused with an exception, not partly filled.
    std::vector<std::uint8_t> wrongSize(rgb.size() - 1);
    EXPECT_THROW(image.writeRGB(wrongSize), std::invalid_argument);
}

TEST(ChartImageSampling, ValuesOnlyFromInsideTheImage) {
    const ChartImage image(verification(), {});
    // Empty or negative sizes and rectangles wholly outside give an empty set, not an error, so
    // callers must be ready for no values.
    EXPECT_TRUE(image.valuesInSample({0, 10, 10, 0, 5, 0}).empty());
    EXPECT_TRUE(image.valuesInSample({0, 10, 10, 5, -1, 0}).empty());
    EXPECT_TRUE(image.valuesInSample({0, 500, 500, 10, 10, 0}).empty());
    // Straddling the top-left edge: only the corner's frame and paper are inside.
    EXPECT_EQ(image.valuesInSample({0, -10, -10, 20, 20, 0}), (std::set<std::uint8_t>{32, 255}));
}

}  // namespace
