// Where the overlay's texts land against each other, checked on real 16-bit pages rendered at 720 pixels per
// inch: the profile label, a chart caption and a 0.25-inch border must never share a pixel row or cover each
// other, whatever the quarter turns and mirroring, and the room an image reserves keeps all of it on the paper.
//
// The page is rendered twice, with and without the caption: the label and the border do not depend on the
// caption, so the pixels that differ are the caption's and the dark pixels outside the bordered picture of the
// page without it are the label's.
#include "app/sheet/sheet_renderer.h"
#include "app/sheet/text_mask.h"

#include "tests/app/sheet/sheet_render_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

using namespace sheet;

using imaging::Image;
using imaging::PixelRect;
using namespace sheetrender;

namespace {

constexpr double kDPI = 720;  // 10 pixels per point
constexpr double kBorderInches = 0.25;
constexpr int kBorder = 180;  // pixels

// Pixels of a page, rows from the top.
struct Pixel {
    int x, y;
};

bool inked(const Image& page, int x, int y) {
    return page.rowAs<std::uint16_t>(y)[x] < 65535;
}

// Pixel rows (from the top) holding any pixel of the list.
std::set<int> rowsOf(const std::vector<Pixel>& pixels) {
    std::set<int> rows;
    for (const Pixel& p : pixels) rows.insert(p.y);
    return rows;
}

// Runs of consecutive rows: one per line of text.
int runCount(const std::set<int>& rows) {
    int runs = 0, last = std::numeric_limits<int>::min();
    for (int row : rows) {
        if (row != last + 1) ++runs;
        last = row;
    }
    return runs;
}

bool inside(const PixelRect& r, int x, int y) {
    return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

struct Texts {
    std::vector<Pixel> label;    // ink of the page without caption, outside the bordered picture
    std::vector<Pixel> caption;  // pixels that differ between the two pages
    std::vector<Pixel> inBand;   // caption pixels that fall inside the border band or the picture
};

class SheetOverlayLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        wide = sources.write("Wide.tif", solidRGB16(30, 20, 65535));
        tall = sources.write("Tall.tif", solidRGB16(20, 30, 65535));  // turned once or thrice it fills the frame
        document = blankSheet(kPaperWidth, kPaperHeight);
        document.layout.outputMode = SheetOutputMode::qtrPositive;  // a white picture stays white
        document.layout.borderInches = kBorderInches;
        document.layout.showProfileLabels = true;
        document.images.push_back(placed(wide, kFrame));
    }

    Image render(const SheetDocument& sheet) {
        SheetRenderer renderer(sources.cache);
        auto page = renderer.renderFinalSheet(sheet, 16, std::nullopt, {}, kDPI);
        EXPECT_TRUE(page);
        if (!page) return Image();
        EXPECT_EQ(page->format(), imaging::PixelFormat::gray16());
        return std::move(*page);
    }

    // The picture grown by the border, in bitmap pixels (rows from the top), for a frame that the picture fills.
    PixelRect bordered(const PageRect& frame, int border) const {
        const int height = static_cast<int>(std::lround(kPaperHeight * 10));
        return {static_cast<int>(std::lround(frame.minX() * 10)) - border,
                height - static_cast<int>(std::lround(frame.maxY() * 10)) - border,
                static_cast<int>(std::lround(frame.width() * 10)) + 2 * border,
                static_cast<int>(std::lround(frame.height() * 10)) + 2 * border};
    }

    Texts texts(const SheetDocument& withCaption, int border) {
        SheetDocument without = withCaption;
        for (auto& image : without.images) image.chartCaption.reset();
        const Image a = render(withCaption);
        const Image b = render(without);
        Texts found;
        if (a.empty() || b.empty()) return found;
        const PixelRect box = bordered(withCaption.images[0].frame, border);
        for (int y = 0; y < a.height(); ++y) {
            const auto* rowA = a.rowAs<std::uint16_t>(y);
            const auto* rowB = b.rowAs<std::uint16_t>(y);
            for (int x = 0; x < a.width(); ++x) {
                if (rowA[x] != rowB[x]) {
                    found.caption.push_back({x, y});
                    if (inside(box, x, y)) found.inBand.push_back({x, y});
                }
                if (!inside(box, x, y) && inked(b, x, y)) found.label.push_back({x, y});
            }
        }
        return found;
    }

    // Checks that the label and the caption keep apart: the caption's rows all lie below the label's and below
    // the border band, it shows one run of rows per non-empty line, and nothing of it is hidden in the band.
    void expectApart(const SheetDocument& sheet, int border, int captionLines) {
        const Texts t = texts(sheet, border);
        ASSERT_FALSE(t.label.empty());
        ASSERT_FALSE(t.caption.empty());
        const std::set<int> labelRows = rowsOf(t.label);
        const std::set<int> captionRows = rowsOf(t.caption);
        for (int row : captionRows) EXPECT_EQ(labelRows.count(row), 0u) << "row " << row << " holds both texts";
        EXPECT_GT(*captionRows.begin(), *labelRows.rbegin()) << "the caption starts below the label";
        const PixelRect box = bordered(sheet.images[0].frame, border);
        EXPECT_GE(*captionRows.begin(), box.y + box.height) << "the caption starts below the border band";
        EXPECT_TRUE(t.inBand.empty()) << t.inBand.size() << " caption pixels inside the border band";
        EXPECT_EQ(runCount(captionRows), captionLines);
        // Nothing reaches the paper's edge.
        EXPECT_LT(*captionRows.rbegin(), static_cast<int>(kPaperHeight * 10) - 1);
    }

    static constexpr double kPaperWidth = 144, kPaperHeight = 180;
    // 72 × 48 points with room below for border, label and caption: 720 × 480 pixels.
    const PageRect kFrame{36, 100, 72, 48};

    Sources sources;
    std::filesystem::path wide, tall;
    SheetDocument document;
};

}  // namespace

TEST_F(SheetOverlayLayoutTest, LabelCaptionAndBorderNeverShareARow) {
    document.images[0].chartCaption = ChartCaption{"Step Wedge", "PX-K", 2, ""};  // two lines of text
    for (const int turns : {0, 1, 3}) {
        for (const bool mirrored : {false, true}) {
            SCOPED_TRACE("turns " + std::to_string(turns) + (mirrored ? ", mirrored" : ""));
            SheetDocument sheet = document;
            sheet.images[0].rotationQuarterTurns = turns;
            sheet.images[0].sourceURL = FileURL((turns & 1) ? tall : wide);
            sheet.images[0].mirrorOverride = mirrored;
            expectApart(sheet, kBorder, 2);
        }
    }
}

TEST_F(SheetOverlayLayoutTest, TheLabelStaysWhereItWasAndTheCaptionGoesBelowIt) {
    // Unturned: the label's line box starts 4 points below the band (the caption does not move it), and the
    // caption's title starts 6 points below the label's line box.
    document.images[0].chartCaption = ChartCaption{"Step Wedge", "PX-K", 2, "made here"};
    const Texts t = texts(document, kBorder);
    ASSERT_FALSE(t.label.empty() || t.caption.empty());
    TextRasterizer text;
    const auto label = text.render(OverlayFace::regular, 70, "Wide");
    const auto title = text.render(OverlayFace::extraLight, 110, "Step Wedge");
    ASSERT_TRUE(label && title);
    const int pictureBottom = static_cast<int>(kPaperHeight * 10) - 1000;  // frame bottom at 100 points
    const int labelBoxTop = pictureBottom + kBorder + 40;
    const std::set<int> labelRows = rowsOf(t.label);
    const std::set<int> captionRows = rowsOf(t.caption);
    // The first inked row of each text lies inside its line box, below the box's top.
    EXPECT_GE(*labelRows.begin(), labelBoxTop);
    EXPECT_LT(*labelRows.rbegin(), labelBoxTop + label->height);
    const long long labelBoxBottom = labelBoxTop + std::llround(label->height);
    const long long titleBoxTop = labelBoxBottom + 60 + std::llround(std::max(130.0, title->lineHeight) -
                                                                     title->lineHeight);
    EXPECT_GE(*captionRows.begin(), titleBoxTop - 1);
    EXPECT_LT(*captionRows.begin(), titleBoxTop + title->height);
    // The label's left end is at the band's outer edge, as before.
    int labelLeft = std::numeric_limits<int>::max();
    for (const Pixel& p : t.label) labelLeft = std::min(labelLeft, p.x);
    EXPECT_GE(labelLeft, 360 - kBorder);
    EXPECT_LT(labelLeft, 360 - kBorder + 20);
}

TEST_F(SheetOverlayLayoutTest, OddInputNeverOverlapsOrThrows) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* name;
        ChartCaption caption;
        double borderInches;
        MarginInsets margins;
        int lines;  // runs of caption rows
    } cases[] = {
        {"empty title and attribution", ChartCaption{"", "PX-K", 1, ""}, kBorderInches, {}, 1},
        {"zero border", ChartCaption{"Step Wedge", "PX-K", 1, "x"}, 0, {}, 3},
        {"NaN margins", ChartCaption{"Step Wedge", "PX-K", 1, ""}, kBorderInches, MarginInsets{nan, nan, nan, nan}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SheetDocument sheet = document;
        sheet.layout.borderInches = c.borderInches;
        sheet.images[0].chartCaption = c.caption;
        sheet.images[0].margins = c.margins;
        const int border = c.borderInches > 0 ? kBorder : 0;
        EXPECT_NO_THROW(expectApart(sheet, border, c.lines));
        const MarginInsets reserved = sheet.layout.reservedInsets(sheet.images[0], 0);
        for (double side : {reserved.top, reserved.left, reserved.bottom, reserved.right}) EXPECT_TRUE(std::isfinite(side));
    }
}

TEST_F(SheetOverlayLayoutTest, ReservedRoomKeepsBorderLabelAndCaptionOnThePaper) {
    // The image placed as close to the paper's lower-left corner as its reserved room allows: every mark and
    // text still lands on the page, none cut at its edge.
    for (const int turns : {0, 1}) {
        SCOPED_TRACE(turns);
        SheetDocument sheet = document;
        sheet.images[0].rotationQuarterTurns = turns;
        sheet.images[0].sourceURL = FileURL(turns ? tall : wide);
        sheet.images[0].chartCaption = ChartCaption{"Step Wedge", "PX-K", 2, ""};
        const MarginInsets room = sheet.layout.reservedInsets(sheet.images[0], 0);
        sheet.images[0].frame = PageRect(room.left, room.bottom, 72, 48);
        const Image page = render(sheet);
        ASSERT_FALSE(page.empty());
        const PixelRect ink = darkBounds(page, {0, 0, page.width(), page.height()});
        ASSERT_FALSE(ink.empty());
        EXPECT_LT(ink.y + ink.height, page.height());
        if (turns == 0) {
            // The band (and the label, which starts at its outer edge) begins at the paper's edge: all 180
            // pixels of it are on the page.
            const int bandRow = page.height() - static_cast<int>(std::lround((room.bottom + 24) * 10));
            EXPECT_EQ(ink.x, 0);
            EXPECT_TRUE(dark(page, 0, bandRow));
            EXPECT_TRUE(dark(page, kBorder - 1, bandRow));
            EXPECT_FALSE(dark(page, kBorder, bandRow));
        } else {
            EXPECT_GT(ink.x, 0);  // the label beside the band stays clear of the edge
        }
        // The whole caption is there: two lines, the lower one ending above the edge.
        expectApart(sheet, kBorder, 2);
    }
}

TEST(SheetLayoutReservedInsets, RoomForBorderLabelAndCaption) {
    SheetLayout layout;
    layout.borderInches = kBorderInches;  // 18 points around the picture
    layout.showProfileLabels = true;
    PlacedImage image{.sourceURL = FileURL(std::filesystem::path("/photos/Wide.tif"))};
    image.chartCaption = ChartCaption{"Step Wedge", "PX-K", 2, ""};
    const struct {
        std::int64_t turns;
        MarginInsets expected;  // top, left, bottom, right
    } cases[] = {
        // The label below the band (18 + 14), the caption below the label (+ 6 + 39 + 6).
        {0, MarginInsets{18, 18, 83, 18}},
        // The label on the left, outside the band; the caption below the band.
        {1, MarginInsets{18, 32, 69, 18}},
        {3, MarginInsets{18, 18, 69, 32}},
    };
    for (const auto& c : cases) {
        image.rotationQuarterTurns = c.turns;
        const MarginInsets got = layout.reservedInsets(image, 0);
        EXPECT_EQ(got.top, c.expected.top) << c.turns;
        EXPECT_EQ(got.left, c.expected.left) << c.turns;
        EXPECT_EQ(got.bottom, c.expected.bottom) << c.turns;
        EXPECT_EQ(got.right, c.expected.right) << c.turns;
    }
}
