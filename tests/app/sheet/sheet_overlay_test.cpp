// The sheet overlay drawn by the renderer at 720 pixels per inch (10 pixels per point), checked by the dark
// pixels of the finished page. The sheet is 144 × 144 points (1440 × 1440 pixels); the picture is white (a
// white source on a gray positive sheet), so everything dark is overlay.
#include "app/sheet/overlay_canvas.h"
#include "app/sheet/sheet_renderer.h"
#include "app/sheet/text_mask.h"

#include "tests/app/sheet/sheet_render_support.h"

#include <gtest/gtest.h>

using namespace sheet;

using imaging::Image;
using imaging::PixelFormat;
using imaging::PixelRect;
using namespace sheetrender;

namespace {

constexpr double kDPI = 720;
constexpr int kPage = 1440;
// The picture in page pixels (y upward): 720 × 480 with its lower-left corner at (360, 600). In bitmap rows its
// top is row 360 and its bottom edge row 840.
const PageRect kFrame(36, 60, 72, 48);
constexpr int kPictureLeft = 360, kPictureRight = 1080, kPictureTopRow = 360, kPictureBottomRow = 840;

// The dark bounds of a mask (coverage above half), in mask pixels; empty when none.
PixelRect maskDarkBounds(const TextMask& mask) {
    int x0 = INT32_MAX, y0 = INT32_MAX, x1 = -1, y1 = -1;
    for (int y = 0; y < mask.height; ++y) {
        for (int x = 0; x < mask.width; ++x) {
            if (mask.at(x, y) <= 127) continue;
            x0 = std::min(x0, x);
            y0 = std::min(y0, y);
            x1 = std::max(x1, x);
            y1 = std::max(y1, y);
        }
    }
    if (x1 < 0) return {};
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

class SheetOverlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        white = sources.write("Tile.tif", solidRGB16(30, 20, 65535));
        whiteTall = sources.write("Tall.tif", solidRGB16(20, 30, 65535));
        document = blankSheet(144, 144);
        document.layout.outputMode = SheetOutputMode::qtrPositive;
        document.images.push_back(placed(white, kFrame));
    }

    Image render(const std::optional<std::string>& annotation = std::nullopt) {
        SheetRenderer renderer(sources.cache);
        auto page = renderer.renderFinalSheet(document, 16, annotation, {}, kDPI);
        EXPECT_TRUE(page);
        if (!page) return Image();
        EXPECT_EQ(page->width(), kPage);
        EXPECT_EQ(page->height(), kPage);
        return std::move(*page);
    }

    TextMask labelMask(const std::string& text) {
        auto mask = TextRasterizer().render(OverlayFace::regular, 7 * 10, text);
        EXPECT_TRUE(mask);
        return mask ? *mask : TextMask{};
    }

    Sources sources;
    std::filesystem::path white, whiteTall;
    SheetDocument document;
};

}  // namespace

TEST_F(SheetOverlayTest, QuarterInchBorderStrokesABandOfOneHundredEightyPixels) {
    document.layout.borderInches = 0.25;
    const Image page = render();
    EXPECT_EQ(darkBounds(page, {0, 0, kPage, kPage}),
              (PixelRect{kPictureLeft - 180, kPictureTopRow - 180, 720 + 360, 480 + 360}));
    // The band is solid and the picture inside it untouched.
    for (const int d : {1, 90, 180}) {
        EXPECT_TRUE(dark(page, kPictureLeft - d, 600)) << d;
        EXPECT_TRUE(dark(page, 700, kPictureBottomRow + d - 1)) << d;
    }
    EXPECT_FALSE(dark(page, kPictureLeft - 181, 600));
    EXPECT_EQ(darkBounds(page, {kPictureLeft, kPictureTopRow, 720, 480}), PixelRect{});
    EXPECT_EQ(sample(page, kPictureLeft - 1, 600), 0.0);  // ink is black in the gray bitmap
}

TEST_F(SheetOverlayTest, LabelSitsBelowTheBorderAndStartsAtItsOuterEdge) {
    document.layout.borderInches = 0.25;
    document.layout.showProfileLabels = true;
    for (const bool crosshair : {false, true}) {
        SCOPED_TRACE(crosshair);
        document.images[0].markStyle = crosshair ? TrimMarkStyle::crosshair : TrimMarkStyle::none;
        const Image page = render();
        const PixelRect expected = maskDarkBounds(labelMask("Tile"));
        ASSERT_FALSE(expected.empty());
        // The top of the label's line box: border 180 px plus a gap of 4 points (11 with crosshair marks).
        const int boxTop = kPictureBottomRow + 180 + (crosshair ? 110 : 40);
        const int boxLeft = kPictureLeft - 180;
        EXPECT_EQ(darkBounds(page, {0, kPictureBottomRow + 181, kPage, kPage}),
                  (PixelRect{boxLeft + expected.x, boxTop + expected.y, expected.width, expected.height}));
    }
}

TEST_F(SheetOverlayTest, LabelsFollowTheQuarterTurns) {
    document.layout.showProfileLabels = true;
    document.images[0].sourceURL = FileURL(whiteTall);  // 20 × 30 turned once or thrice fills the same frame
    const TextMask mask = labelMask("Tall");
    const PixelRect m = maskDarkBounds(mask);
    ASSERT_FALSE(m.empty());

    // One turn: along the left side, reading downward, glyph tops towards the picture; the text starts level
    // with the picture's top and its line box ends 4 points left of the picture.
    document.images[0].rotationQuarterTurns = 1;
    Image page = render();
    const int rightEdge = kPictureLeft - 40;
    EXPECT_EQ(darkBounds(page, {0, 0, kPictureLeft, kPage}),
              (PixelRect{rightEdge - (m.y + m.height), kPictureTopRow + m.x, m.height, m.width}));
    // Reading downward: the mask's first dark column (the text's start) is the page's first dark row.
    const int startRow = kPictureTopRow + m.x;
    bool startInked = false;
    for (int x = 0; x < kPictureLeft; ++x) startInked = startInked || dark(page, x, startRow);
    EXPECT_TRUE(startInked);
    EXPECT_EQ(darkBounds(page, {0, kPictureBottomRow, kPage, kPage}), PixelRect{});

    // Three turns: along the right side, reading upward, the text starting level with the picture's bottom.
    document.images[0].rotationQuarterTurns = 3;
    page = render();
    const int leftEdge = kPictureRight + 40;
    EXPECT_EQ(darkBounds(page, {kPictureRight, 0, kPage, kPage}),
              (PixelRect{leftEdge + m.y, kPictureBottomRow - (m.x + m.width), m.height, m.width}));
    EXPECT_EQ(darkBounds(page, {0, 0, kPictureLeft, kPage}), PixelRect{});

    // −1 turns count as three.
    document.images[0].rotationQuarterTurns = -1;
    const Image again = render();
    EXPECT_EQ(darkBounds(again, {0, 0, kPage, kPage}), darkBounds(page, {0, 0, kPage, kPage}));
}

TEST_F(SheetOverlayTest, MirroredImageGetsAMirrorImageLabelInTheSamePlace) {
    document.layout.showProfileLabels = true;
    const Image plain = render();
    document.images[0].mirrorOverride = true;
    const Image mirrored = render();
    const TextMask mask = labelMask("Tile");
    const int left = kPictureLeft;
    const int top = kPictureBottomRow + 40;
    int inked = 0;
    for (int y = top; y < top + mask.height; ++y) {
        for (int x = left; x < left + mask.width; ++x) {
            const int reflected = 2 * left + mask.width - 1 - x;
            ASSERT_EQ(dark(mirrored, x, y), dark(plain, reflected, y)) << x << "," << y;
            inked += dark(mirrored, x, y) ? 1 : 0;
        }
    }
    EXPECT_GT(inked, 100);
    // Nothing outside the line box.
    EXPECT_EQ(darkBounds(mirrored, {0, kPictureBottomRow, kPage, kPage}),
              darkBounds(mirrored, {left, top, mask.width, mask.height}));
}

TEST_F(SheetOverlayTest, ChartCaptionMovesFromSixToElevenPointsBelowWithCrosshairMarks) {
    document.images[0].chartCaption = ChartCaption{"Step Wedge", "PX-K", 2, "made here"};
    const auto captionTop = [&](TrimMarkStyle style) {
        document.images[0].markStyle = style;
        const Image page = render();
        // Below the crosshair arms (9 points past the picture's corners) only the caption is dark.
        const int below = style == TrimMarkStyle::crosshair ? 91 : 1;
        return darkBounds(page, {0, kPictureBottomRow + below, kPage, kPage});
    };
    const PixelRect plain = captionTop(TrimMarkStyle::none);
    const PixelRect crosshair = captionTop(TrimMarkStyle::crosshair);
    ASSERT_FALSE(plain.empty());
    EXPECT_EQ(crosshair.y - plain.y, 50);
    EXPECT_EQ(crosshair.height, plain.height);

    // The title line's box ends one line step (13 points) below the gap; its glyphs start at the picture's left.
    const auto title = TextRasterizer().render(OverlayFace::extraLight, 110, "Step Wedge");
    ASSERT_TRUE(title);
    const PixelRect t = maskDarkBounds(*title);
    const long long boxTop = std::llround(kPage - (600 - 60 - 130 + title->lineHeight));
    EXPECT_EQ(plain.y, boxTop + t.y);
    EXPECT_LE(plain.x, kPictureLeft + t.x);
}

TEST_F(SheetOverlayTest, TrimMarksSurroundThePictureGrownByItsMargins) {
    document.images[0].margins = MarginInsets{10, 10, 10, 10};
    document.images[0].markStyle = TrimMarkStyle::line;
    const Image page = render();
    // A 2.5-pixel line centred on the margin rectangle (260 … 1180 across, rows 260 … 940): one whole pixel on
    // each side of the edge is fully inked, the next a quarter.
    EXPECT_EQ(darkBounds(page, {0, 0, kPage, kPage}), (PixelRect{259, 259, 922, 682}));
    EXPECT_NEAR(sample(page, 258, 600), 0.75, 1.0 / 65535);
    EXPECT_EQ(sample(page, 259, 600), 0.0);
    EXPECT_EQ(sample(page, 260, 600), 0.0);
    EXPECT_NEAR(sample(page, 261, 600), 0.75, 1.0 / 65535);
}

TEST_F(SheetOverlayTest, RegistrationCrossesSitEighteenPointsOutFromTheBorderedPicture) {
    for (const double borderInches : {0.0, 0.1}) {
        SCOPED_TRACE(borderInches);
        document.layout.borderInches = borderInches;
        document.layout.showRegistrationMarks = true;
        const Image page = render();
        const int b = static_cast<int>(borderInches * 720);
        // Centres in bitmap pixels: corners of the bordered picture moved 180 px out on both axes.
        const int left = kPictureLeft - b - 180, right = kPictureRight + b + 180;
        const int top = kPictureTopRow - b - 180, bottom = kPictureBottomRow + b + 180;
        for (const auto& [cx, cy] : {std::pair{left, top}, {right, top}, {left, bottom}, {right, bottom}}) {
            SCOPED_TRACE(std::to_string(cx) + "," + std::to_string(cy));
            // Arms of 90 px each way; a stroke 7.5 px wide covers rows cy − 3.75 … cy + 3.75.
            EXPECT_EQ(darkBounds(page, {cx - 100, cy - 100, 200, 200}), (PixelRect{cx - 90, cy - 90, 180, 180}));
            EXPECT_EQ(darkBounds(page, {cx - 80, cy - 80, 40, 160}), (PixelRect{cx - 80, cy - 4, 40, 8}));
            EXPECT_NEAR(sample(page, cx - 50, cy - 4), 0.25, 1.0 / 65535);
        }
    }
}

TEST_F(SheetOverlayTest, ImageWithoutACacheEntryGetsNothingDrawn) {
    document.images[0].sourceURL = FileURL(sources.folder.path() / "missing.tif");
    document.layout.borderInches = 0.25;
    document.layout.showProfileLabels = true;
    document.layout.showRegistrationMarks = true;
    document.images[0].markStyle = TrimMarkStyle::crosshair;
    document.images[0].chartCaption = ChartCaption{"T", "Q", 1, "A"};
    const Image page = render();
    EXPECT_EQ(darkBounds(page, {0, 0, kPage, kPage}), PixelRect{});
}

TEST_F(SheetOverlayTest, BitmapWithoutAColourSpaceGetsNoOverlay) {
    document.layout.borderInches = 0.25;
    auto bitmap = Image::create(kPage, kPage, PixelFormat::gray8());
    std::fill(bitmap->row(0), bitmap->row(0) + bitmap->rowBytes() * kPage, std::uint8_t{255});
    SheetRenderer renderer(sources.cache);
    std::vector<std::pair<std::string, double>> reports;
    const auto record = [&](const std::string& message, double fraction) { reports.emplace_back(message, fraction); };
    renderer.drawOverlay(bitmap->mutableView(), std::nullopt, document, std::nullopt, kDPI, record);
    EXPECT_EQ(darkBounds(*bitmap, {0, 0, kPage, kPage}), PixelRect{});
    renderer.drawOverlay(bitmap->mutableView(), imaging::ColorTag::grayGamma22(), document, std::nullopt, kDPI, record);
    EXPECT_FALSE(darkBounds(*bitmap, {0, 0, kPage, kPage}).empty());
    const std::vector<std::pair<std::string, double>> expected{{"Drawing marks and labels…", 0.92},
                                                               {"Drawing marks and labels…", 0.92}};
    EXPECT_EQ(reports, expected);
}

TEST(SheetOverlayLabelTest, LabelTextJoinsNameProfileAndAnnotation) {
    SheetDocument document;
    PlacedImage image{.sourceURL = FileURL("/photos/Print 1.final.tif")};
    TileProfile profile;
    profile.name = "Pt/Pd 8x10";
    struct Case {
        bool withProfile;
        std::optional<std::string> annotation;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {true, "Epson · 1440", "Print 1.final — Pt/Pd 8x10  ·  Epson · 1440"},
        {true, "", "Print 1.final — Pt/Pd 8x10"},
        {true, std::nullopt, "Print 1.final — Pt/Pd 8x10"},
        {false, "job", "Print 1.final  ·  job"},
        {false, std::nullopt, "Print 1.final"},
    };
    for (const Case& c : cases) {
        image.profile = c.withProfile ? std::optional(profile) : std::nullopt;
        EXPECT_EQ(SheetRenderer::profileLabelText(image, document, c.annotation), c.expected);
    }
}

TEST(OverlayCanvasTest, InksExactFractionalCoverageOnceWhereStrokesOverlap) {
    auto bitmap = Image::create(4, 4, PixelFormat::gray16());
    for (int y = 0; y < 4; ++y) std::fill_n(bitmap->rowAs<std::uint16_t>(y), 4, std::uint16_t{65535});
    OverlayCanvas canvas(bitmap->mutableView());
    // Page coordinates, y upward: x 0.25 … 1.75, y 2.5 … 3.5 (rows 0.5 … 1.5 from the top), drawn twice.
    canvas.fillRects({PageRect(0.25, 2.5, 1.5, 1), PageRect(0.25, 2.5, 1.5, 1)});
    const double expected[2][4] = {{0.625, 0.625, 1, 1}, {0.625, 0.625, 1, 1}};
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) EXPECT_NEAR(sample(*bitmap, x, y), expected[y][x], 1.0 / 65535) << x << "," << y;
    }
    EXPECT_EQ(sample(*bitmap, 0, 2), 1.0);
    // Outside the bitmap and not finite: nothing, and no crash.
    canvas.fillRects({PageRect(-10, -10, 5, 5), PageRect(std::nan(""), 0, 1, 1), PageRect(0, 0, 1e300, 1e300)});
    EXPECT_EQ(sample(*bitmap, 3, 3), 0.0);
}

TEST(OverlayCanvasTest, InkIsOpaqueBlackInRGBABitmaps) {
    for (const auto alpha : {imaging::AlphaMode::premultiplied, imaging::AlphaMode::straight}) {
        auto bitmap = Image::create(2, 1, PixelFormat::rgba16(alpha));
        auto* row = bitmap->rowAs<std::uint16_t>(0);
        std::fill_n(row, 8, std::uint16_t{65535});
        OverlayCanvas(bitmap->mutableView()).fillRects({PageRect(0, 0, 1.5, 1)});
        EXPECT_EQ((std::vector<std::uint16_t>(row, row + 8)),
                  (std::vector<std::uint16_t>{0, 0, 0, 65535, 32768, 32768, 32768, 65535}));
    }
}

TEST(TextRasterizerTest, LinesAreUprightMasksOfTheFacesLineHeight) {
    ASSERT_TRUE(overlayFontFile(OverlayFace::regular)) << "install fonts-dejavu-core";
    TextRasterizer text;
    const auto label = text.render(OverlayFace::regular, 70, "Tile — Pd");
    ASSERT_TRUE(label);
    EXPECT_EQ(label->height, static_cast<int>(std::ceil(label->lineHeight)));
    EXPECT_GT(label->lineHeight, 70);
    EXPECT_EQ(label->width, static_cast<int>(std::ceil(label->advance)));
    const PixelRect ink = maskDarkBounds(*label);
    EXPECT_GT(ink.width, label->width * 3 / 4);
    EXPECT_LT(ink.y + ink.height, label->height);
    // Twice the size, twice the advance (unhinted).
    const auto big = text.render(OverlayFace::regular, 140, "Tile — Pd");
    ASSERT_TRUE(big);
    EXPECT_NEAR(big->advance, 2 * label->advance, 1);

    const auto empty = text.render(OverlayFace::regular, 70, "");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->width, 0);
    EXPECT_FALSE(text.render(OverlayFace::regular, 0, "x"));
    EXPECT_FALSE(text.render(OverlayFace::regular, std::nan(""), "x"));
    // Invalid UTF-8 is repaired, not refused.
    EXPECT_TRUE(text.render(OverlayFace::extraLight, 20, std::string("a\xff" "b")));
    // The caption face is the thin one when the extra fonts are installed.
    const auto thin = overlayFontFile(OverlayFace::extraLight);
    ASSERT_TRUE(thin);
    EXPECT_EQ(thin->filename(), "DejaVuSans-ExtraLight.ttf");
}
