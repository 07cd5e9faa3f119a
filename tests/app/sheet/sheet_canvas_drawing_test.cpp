// Painting the sheet canvas, read from the recorded paint list: the order of everything drawn, undecoded tiles,
// rulers and grid, labels, captions and marks at three scales; and the tile previews made from real decoded
// TIFFs: pass-through, the per-tile cache and its key, curve orientation, and the soft proof through printer
// profiles Little CMS makes here (with tificc as the independent check).
#include "sheet_canvas_support.h"

#include "app/color/gradient_map_filter.h"
#include "app/sheet/trim_marks.h"

#include "platform/files.h"
#include "platform/imaging/band_rendering.h"
#include "platform/imaging/image_files.h"
#include "platform/tool_runner.h"

#include "support/icc_test_profiles.h"
#include <gtest/gtest.h>
#include <lcms2.h>

#include <sys/stat.h>

#include <cmath>
#include <fstream>

using namespace base;
using namespace color;
using namespace documents;
using namespace sheet;

using canvastest::CanvasTest;
using canvastest::tile;
using Op = RecordingCanvasPainter::Operation;
using Kind = RecordingCanvasPainter::Operation::Kind;
namespace fs = std::filesystem;

namespace {

// A 16-bit gray gradient, dark at the left.
imaging::Image grayGradient(int width, int height) {
    // Image::create hands back a result wrapper, so the pixels are reached through it and the
    // image is moved out when the function returns.
    auto image = imaging::Image::create(width, height, imaging::PixelFormat::gray16(), imaging::ColorTag::sRGB());
    // Each row holds the same ramp, so tests may sample whichever row they like. At width 300,
    // column 0 is 0 and column 299 is 65535; the std::max keeps a width of one pixel from dividing
    // by zero.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image->rowAs<std::uint16_t>(y)[x] = static_cast<std::uint16_t>(65535.0 * x / std::max(1, width - 1));
    return std::move(*image);
}

// An 8-bit sRGB chart: saturated primaries, secondaries and grays in columns of 4 pixels.
imaging::Image colorChart(int width, int height) {
    // The order matters to the soft-proof tests: entry 0, pure red, fills the top-left cell, and
    // entry 6, the 128 gray, is the one they sample at x = 24.
    static const std::uint8_t colours[][3] = {{255, 0, 0},   {0, 255, 0},     {0, 0, 255},     {255, 255, 0},
                                              {0, 255, 255}, {255, 0, 255},   {128, 128, 128}, {30, 60, 90},
                                              {240, 200, 160}, {10, 10, 10},  {250, 250, 250}, {90, 140, 40}};
    auto image = imaging::Image::create(width, height, imaging::PixelFormat::rgb8(), imaging::ColorTag::sRGB());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The index grows by one per 4-pixel cell in both directions, so colours run along
            // diagonals. Pixel (24, 0) gives 6 + 0, the mid gray, and pixel (20, 4) gives 5 + 1,
            // the same gray again.
            const auto& c = colours[(x / 4 + y / 4) % 12];
            std::copy_n(c, 3, image->rowAs<std::uint8_t>(y) + 3 * x);
        }
    return std::move(*image);
}

// An RGB output profile with primaries well inside sRGB's, so saturated colours fall outside its gamut.
std::vector<std::uint8_t> narrowRGBProfile() {
    // sRGB's red lies at x 0.64, y 0.33; moving it in to 0.45, 0.36, with green and blue pulled in
    // likewise, leaves the chart's pure colours outside what this profile can reproduce.
    return testing_support::rgbProfileBytes({{0.45, 0.36, 1}, {0.33, 0.45, 1}, {0.26, 0.25, 1}}, 2.2,
                                            cmsSigOutputClass);
}

// The stream is a temporary that closes at the end of the statement, so the bytes are in the file
// before a caller opens it. An empty vector still creates the file, with zero length, which is how
// empty.icc is made.
void writeBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// Red, green and blue of a pixel on the 0 … 255 scale, whatever the picture's layout and depth.
std::array<int, 3> rgb(const imaging::Image& image, int x, int y) {
    const imaging::PixelFormat format = image.format();
    const int channels = format.channels();
    std::array<int, 3> out{};
    for (int c = 0; c < 3; ++c) {
        // Gray pictures have fewer than three channels; their first sample is repeated for red,
        // green and blue, so gray and colour pictures can be compared alike.
        const int channel = channels < 3 ? 0 : c;
        // 8-bit samples pass unchanged. 16-bit ones are divided by 257, because 255 × 257 = 65535:
        // full white becomes 255, and 32896 becomes 128.
        out[static_cast<std::size_t>(c)] =
            format.bytesPerSample() == 1
                ? image.view().rowAs<std::uint8_t>(y)[x * channels + channel]
                : static_cast<int>(std::lround(image.view().rowAs<std::uint16_t>(y)[x * channels + channel] / 257.0));
    }
    return out;
}

// Writes one letter per operation, so a paint order can be compared as text and a mismatch is
// readable. Letter i stands for operation i, which lets a test go from a position in the string to
// the recorded operation.
std::string kinds(const std::vector<Op>& ops) {
    std::string text;
    for (const Op& op : ops) {
        switch (op.kind) {
        case Kind::fillRect: text += 'F'; break;
        // Dashed rectangles get their own letter, since the dash is what sets the printable area
        // and the margin outline apart from tile outlines and borders in the expected order.
        case Kind::strokeRect: text += op.dash.empty() ? 'R' : 'D'; break;
        case Kind::strokeSegments: text += 'S'; break;
        case Kind::fillEvenOdd: text += 'E'; break;
        case Kind::fillRectWithShadow: text += 'P'; break;
        case Kind::drawImage: text += 'I'; break;
        case Kind::drawText: text += 'T'; break;
        case Kind::save: text += '('; break;
        case Kind::restore: text += ')'; break;
        case Kind::clipToRect: text += 'C'; break;
        }
    }
    return text;
}

// A canvas with real decoded sources in a temporary folder.
class CanvasDrawing : public CanvasTest {
protected:
    // The folder and both paths are members with initialisers, so they are ready before this body
    // runs and writes the two sources.
    CanvasDrawing() {
        EXPECT_TRUE(imaging::writeTIFF(gradientFile, grayGradient(300, 200)));
        EXPECT_TRUE(imaging::writeTIFF(chartFile, colorChart(96, 64)));
    }
    // The image on the sheet, its source decoded into the canvas's cache.
    PlacedImage decoded(PlacedImage image) {
        // Loading the source here is what makes a later paint treat the tile as decoded. A tile
        // that skips this step is painted as a placeholder, which the paint order test relies on.
        EXPECT_TRUE(canvas.cache->entry(image.sourceURL.path()).has_value());
        return image;
    }
    // Dereferences the result of peek, so the image must have gone through decoded() first.
    SourceImageCache::Entry entryOf(const PlacedImage& image) { return *canvas.cache->peek(image.sourceURL.path()); }
    // Sets the host so the fit scale is `scale` with the page 24 points from the left and bottom edges.
    void fitAt(double scale) {
        // The page is Letter, 612 × 792, and 24 points on both sides add 48. At scale 0.25 the
        // host becomes 48 + 153 = 201 wide and 48 + 198 = 246 high, and fitting the page into that
        // gives 0.25 back.
        host.bounds = {48 + 612 * scale, 48 + 792 * scale};
        canvas.zoomMode = SheetZoomMode::fit;
    }
    // Each call records into a fresh painter, so two paints give separate lists that can be
    // compared.
    RecordingCanvasPainter paint(std::optional<PageRect> visible = std::nullopt) {
        RecordingCanvasPainter painter;
        const PageRect all(0, 0, host.bounds.width, host.bounds.height);
        canvas.draw(all, visible.value_or(all), painter);
        return painter;
    }

    // Must stay above the two paths: members are initialised in declaration order, and both paths
    // read folder.path().
    platform::TemporaryDirectory folder{"canvas-drawing"};
    fs::path gradientFile = folder.path() / "gradient.tif";
    fs::path chartFile = folder.path() / "chart.tif";
};

// ---- order and decoration ----

TEST_F(CanvasDrawing, EverythingIsPaintedInItsOrderAndAnUndecodedTileGetsOnlyItsWarningAndOutline) {
    SheetLayout& layout = canvas.document().layout;
    // A quarter inch is 18 points, so the printable area starts at x = 18 on the page. The second
    // tile starts at x = 6 and therefore hangs 12 points over that edge.
    layout.borderInches = 0.25;
    layout.showProfileLabels = true;
    layout.showRegistrationMarks = true;
    PlacedImage a = decoded(tile(100, 400, 150, 100, gradientFile.string()));
    a.markStyle = TrimMarkStyle::crosshair;
    a.margins = {4, 4, 4, 4};
    a.chartCaption = ChartCaption{"Chart", "curve", 2, "by us"};
    // Never decoded, hanging over the printable area's left edge.
    PlacedImage b = tile(6, 100, 80, 60, (folder.path() / "later.tif").string());
    // The tile asks for trim marks, but the expected order has none for it, nor a profile label:
    // without a decoded picture it gets its placeholder, name and warning only.
    b.markStyle = TrimMarkStyle::line;
    canvas.setImages({a, b});
    canvas.showRulerGuides = true;
    canvas.marqueeRectSheet = PageRect(300, 300, 50, 50);
    // Only the first tile is selected, which is what brings its four handles into the order. The
    // second half of the test selects both and expects different outlines.
    canvas.setSelection({a.id}, a.id);

    RecordingCanvasPainter painter = paint();
    const std::string order = kinds(painter.operations);
    // Background, page, printable area, grid (minor, major); the decoded tile: picture, border, label, three
    // caption lines, trim marks, outline, four handles, margin outline; the undecoded one: placeholder, name,
    // warning; registration marks, marquee; rulers (bands, edges, labels, ticks).
    const std::string expected = "FPDSS" "(CI)" "(CRTTTT)" "(CS)" "R" "FRFRFRFR" "D" "FT" "E" "S" "FR" "FFS";
    // The extra one is the final stroke of the ruler ticks. Stopping here when the list is too
    // short also keeps the unsigned subtraction below from wrapping around.
    ASSERT_GE(order.size(), expected.size() + 1);
    EXPECT_EQ(order.substr(0, expected.size()), expected);
    // How many ruler labels there are depends on the scale, so the tail is checked by shape
    // instead of length: nothing but texts, then one stroke for the ticks.
    EXPECT_EQ(order.substr(expected.size()), std::string(order.size() - expected.size() - 1, 'T') + "S");

    const auto& ops = painter.operations;
    const double s = canvas.currentScale();
    const SheetCanvas::Transform t = canvas.sheetTransform();
    // The indices follow the letters at the start of the expected string: 0 is the background, 1
    // the page with its shadow, 2 the dashed printable area.
    EXPECT_EQ(ops[0].color, painter.windowBackground);
    EXPECT_EQ(ops[1].rect, t.apply(PageRect(0, 0, 612, 792)));
    EXPECT_EQ(ops[1].color, canvasColors::white);
    EXPECT_EQ(ops[1].shadow, canvasColors::black.withAlpha(0.35));
    EXPECT_EQ(ops[1].blurRadius, 8);
    EXPECT_EQ(ops[1].origin, (PagePoint{0, -2}));
    EXPECT_EQ(ops[2].dash, (std::vector<double>{4, 3}));
    EXPECT_EQ(ops[2].color, canvasColors::systemGray.withAlpha(0.6));

    // The undecoded tile: dark gray frame, its file name in white 4 points in.
    const PageRect frameB = t.apply(b.frame);
    const auto placeholder = std::find_if(ops.begin(), ops.end(), [](const Op& op) {
        return op.kind == Kind::fillRect && op.color == canvasColors::darkGray;
    });
    // The operations after the placeholder are read by offset from here: +1 is the file name, +2
    // the red warning, +3 the registration marks, matching the letters FT, E and S in the expected
    // order.
    ASSERT_NE(placeholder, ops.end());
    EXPECT_EQ(placeholder->rect, frameB);
    EXPECT_EQ((placeholder + 1)->text, "later.tif");
    EXPECT_EQ((placeholder + 1)->origin, (PagePoint{frameB.minX() + 4, frameB.minY() + 4}));
    EXPECT_EQ((placeholder + 1)->font.size, 10);
    EXPECT_EQ((placeholder + 1)->color, canvasColors::white);
    // Its red tint covers what lies left of the printable area; the hole is the rest.
    EXPECT_EQ((placeholder + 2)->rect, frameB);
    // The tint is an even-odd fill of the frame with this rectangle as its hole. On the page the
    // tile spans x 6 to 86 and the hole 18 to 86, so only the 12-point strip on the left turns
    // red.
    EXPECT_EQ((placeholder + 2)->inner, PageRect(t.apply(PagePoint{18, 0}).x, frameB.minY(),
                                                 frameB.maxX() - t.apply(PagePoint{18, 0}).x, frameB.height()));
    EXPECT_EQ((placeholder + 2)->color, canvasColors::systemRed.withAlpha(0.3));
    // Registration marks only around the decoded tile: four crosses of two strokes.
    EXPECT_EQ((placeholder + 3)->segments.size(), 8u);
    // The stroke follows the zoom but does not go below half a point: at scale 0.25 the product
    // would be 0.1875, and 0.5 is used.
    EXPECT_EQ((placeholder + 3)->lineWidth, std::max(0.5, 0.75 * s));

    // Both selected: no handles; the anchor's outline is the thicker, opaque one.
    canvas.setSelection({a.id, b.id}, a.id);
    // Picks the tile outlines out of the stroked rectangles by their look: accent-coloured, solid,
    // at least one point wide and more than half opaque. The two opacities checked below, 1 and
    // 0.6, pass; strokes at 0.9 are left out.
    const auto outlines = [](const RecordingCanvasPainter& p) {
        std::vector<Op> found;
        for (const Op& op : p.ofKind(Kind::strokeRect))
            if (op.color.blue == p.accent.blue && op.dash.empty() && op.lineWidth >= 1 && op.color.alpha > 0.5 &&
                op.color.alpha != 0.9)
                found.push_back(op);
        return found;
    };
    const auto both = outlines(paint());
    // The outlines come in the order the tiles were given to setImages, so the anchor is first
    // here because it is the first tile, not because it is the anchor.
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].lineWidth, 1.5);
    EXPECT_EQ(both[0].color, painter.accent);
    EXPECT_EQ(both[1].lineWidth, 1);
    EXPECT_EQ(both[1].color, painter.accent.withAlpha(0.6));
    EXPECT_EQ(both[1].rect, frameB);
}

TEST_F(CanvasDrawing, TheFittedPictureIsCentredAndAnImageInsideThePrintableAreaIsNotTinted) {
    // 300 × 200 into a 200 × 200 frame: 200 × 133.3 centred; a turned tile fits 200 × 300 instead.
    PlacedImage flat = decoded(tile(100, 100, 200, 200, gradientFile.string()));
    PlacedImage turned = decoded(tile(350, 100, 200, 200, gradientFile.string()));
    turned.rotationQuarterTurns = 1;
    canvas.setImages({flat, turned});
    const auto pictures = paint().ofKind(Kind::drawImage);
    ASSERT_EQ(pictures.size(), 2u);
    const SheetCanvas::Transform t = canvas.sheetTransform();
    // The expected sizes carry no scale factor, so this test relies on the fixture's default host
    // showing the page at scale 1.
    EXPECT_NEAR(pictures[0].rect.height(), 200.0 * 200 / 300, 1e-9);
    // The picture leaves 200 - 133.3 = 66.7 points of the frame's height unused; half of that,
    // 33.3, lies below it.
    EXPECT_NEAR(pictures[0].rect.minY(), t.apply(PagePoint{0, 100}).y + (200 - 200.0 * 200 / 300) / 2, 1e-9);
    // After a quarter turn the source counts as 200 × 300, so the height limits the fit and the
    // width shrinks to 133.3.
    EXPECT_NEAR(pictures[1].rect.width(), 200.0 * 200 / 300, 1e-9);
    // The warning tint is the part of a tile drawn with an even-odd fill, so finding none shows
    // that neither tile was tinted.
    EXPECT_TRUE(paint().ofKind(Kind::fillEvenOdd).empty());
}

// ---- labels, captions and marks at three scales ----

TEST_F(CanvasDrawing, LabelsCaptionsAndMarksKeepTheirPrintedDistancesAtEveryScale) {
    // Expected values are in view points: the printed distance times the scale, with a lower limit
    // on text sizes and stroke widths so they stay legible when zoomed out.
    struct Case {
        double scale;
        bool zoomActualPixels;
        double borderInches;
        TrimMarkStyle marks;
        double bottomMargin;
        double labelDX, labelDY;  // origin relative to C's lower-left corner
        // Seven points times the scale, but at least 5: at 0.25 the product 1.75 is raised to 5,
        // and at 10 it is 70.
        double labelSize;
        // The title is 11 points and the two lines below it 8, times the scale and at least 4. At
        // 0.25 they would be 2.75 and 2, so all three become 4.
        std::array<double, 3> captionSizes;
        // Crosshair marks are 0.75 and line marks 0.25 times the scale, both at least 0.5. That is
        // why line marks read 0.5 at scale 1 but 2.5 at scale 10.
        double markWidth;
    };
    // The vertical offset is a sum. With the border it is border, gap and label height: 18 + 4 + 7
    // = 29 at scale 1 and 180 + 40 + 70 = 290 at scale 10. Without a border, crosshair marks give
    // 11 + 7 = 18. The bottom margin of 10 in the bordered rows adds nothing to the sum. At 0.25
    // the distances shrink, but the label height stays at its limit of 5.
    const Case cases[] = {
        {1, false, 0, TrimMarkStyle::crosshair, 0, 0, -18, 7, {11, 8, 8}, 0.75},
        {1, false, 0.25, TrimMarkStyle::line, 10, -18, -29, 7, {11, 8, 8}, 0.5},
        {0.25, false, 0, TrimMarkStyle::crosshair, 0, 0, -(11 * 0.25 + 5), 5, {4, 4, 4}, 0.5},
        {0.25, false, 0.25, TrimMarkStyle::line, 10, -4.5, -(4.5 + 1 + 5), 5, {4, 4, 4}, 0.5},
        {10, true, 0, TrimMarkStyle::crosshair, 0, 0, -(110 + 70), 70, {110, 80, 80}, 7.5},
        {10, true, 0.25, TrimMarkStyle::line, 10, -180, -(180 + 40 + 70), 70, {110, 80, 80}, 2.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << " border " << c.borderInches);
        if (c.zoomActualPixels) {
            // Scale 10 comes from the zoom mode, not from fitting. The host is still made ten
            // pages wide and high plus the usual 48 points, so the whole sheet lies within it.
            host.bounds = {48 + 6120, 48 + 7920};
            canvas.zoomMode = SheetZoomMode::actualPixels;
        } else {
            fitAt(c.scale);
        }
        // All numbers in the table assume this scale. A failure here ends the whole test, not just
        // this round, and so avoids a string of misleading mismatches.
        ASSERT_NEAR(canvas.currentScale(), c.scale, 1e-12);
        canvas.document().layout.borderInches = c.borderInches;
        canvas.document().layout.showProfileLabels = true;
        PlacedImage image = decoded(tile(200, 300, 150, 100, gradientFile.string()));
        image.markStyle = c.marks;
        image.margins.bottom = c.bottomMargin;
        image.chartCaption = ChartCaption{"Title", "curve", 1, "credit"};
        canvas.setImages({image});
        canvas.setPrintConditionsLabel("Matte 300");

        const RecordingCanvasPainter painter = paint();
        // The label, caption and marks hang off the fitted picture's rectangle, not the tile's
        // frame, so the expectations start from the same rectangle.
        const PageRect content = SheetCanvas::contentRect(image, entryOf(image), canvas.sheetTransform());
        const auto texts = painter.ofKind(Kind::drawText);
        // With the rulers off, the only texts are the label followed by the three caption lines;
        // the indices below depend on that order.
        ASSERT_EQ(texts.size(), 4u);
        // The label is drawn through its own transform, so its origin has to be mapped before it
        // can be compared in view points.
        const PagePoint origin = texts[0].transform.apply(texts[0].origin);
        EXPECT_NEAR(origin.x, content.minX() + c.labelDX, 1e-9);
        EXPECT_NEAR(origin.y, content.minY() + c.labelDY, 1e-9);
        EXPECT_EQ(texts[0].font.size, c.labelSize);
        // The label joins the file's name, without its extension, to the print conditions set
        // above.
        EXPECT_EQ(texts[0].text, "gradient  ·  Matte 300");
        for (std::size_t line = 0; line < 3; ++line) {
            EXPECT_EQ(texts[1 + line].font.face, CanvasFont::Face::captionThin);
            EXPECT_EQ(texts[1 + line].font.size, c.captionSizes[line]);
            EXPECT_EQ(texts[1 + line].origin.x, content.minX());
        }
        const auto strokes = painter.ofKind(Kind::strokeSegments);
        // Grid, rulers and registration marks are off, so the trim marks are the only segments
        // stroked and can be checked without searching.
        ASSERT_EQ(strokes.size(), 1u);
        EXPECT_EQ(strokes[0].lineWidth, c.markWidth);
        EXPECT_EQ(strokes[0].segments.size(), c.marks == TrimMarkStyle::crosshair ? 8u : 4u);
    }
}

// The same tile is painted twice, first in a preview mode that does not mirror and then in one
// that does. Comparing the two label transforms isolates what the mirroring adds to the quarter
// turn.
TEST_F(CanvasDrawing, ALabelFollowsTheTurnAndIsMirroredAboutItsOwnCentreWhereThePreviewIsMirrored) {
    canvas.document().layout.showProfileLabels = true;
    canvas.document().layout.mirrorDefault = true;
    PlacedImage image = decoded(tile(200, 300, 150, 150, gradientFile.string()));
    image.rotationQuarterTurns = 1;
    canvas.setImages({image});
    const PageRect content = SheetCanvas::contentRect(image, entryOf(image), canvas.sheetTransform());

    canvas.previewMode = SheetPreviewMode::finalSoftProof;
    Op label = paint().ofKind(Kind::drawText).at(0);
    // Quarter turn: anchored at C's top-left corner, running down its left side, outside it.
    const PagePoint start = label.transform.apply(label.origin);
    // Turned with the picture, the label keeps its gap of 4 points plus its 7-point height, now
    // measured to the left instead of downwards.
    EXPECT_NEAR(start.x, content.minX() - (4 + 7), 1e-9);
    EXPECT_NEAR(start.y, content.maxY(), 1e-9);

    canvas.previewMode = SheetPreviewMode::negative;
    const Op mirrored = paint().ofKind(Kind::drawText).at(0);
    // The reflection keeps the label's centre where it was and reverses its direction.
    const double width = RecordingCanvasPainter().textWidth(label.text, label.font);
    // The centre is worked out in the label's own coordinates, half the text width along and half
    // the font size up. Sending this one point through both transforms must give the same place on
    // the canvas.
    const PagePoint centre{label.origin.x + width / 2, label.origin.y + label.font.size / 2};
    const PagePoint a = label.transform.apply(centre), b = mirrored.transform.apply(centre);
    EXPECT_NEAR(a.x, b.x, 1e-9);
    EXPECT_NEAR(a.y, b.y, 1e-9);
    // A determinant of -1 means a reflection with no change of size; a plain rotation would give
    // +1.
    EXPECT_NEAR(mirrored.transform.a * mirrored.transform.d - mirrored.transform.b * mirrored.transform.c, -1, 1e-12);
}

// ---- rulers and grid ----

TEST_F(CanvasDrawing, RulersCountFromThePapersEdgesAndLeaveTheCornerEmpty) {
    // Calls drawRulers directly, so the recorded list holds the rulers alone, without the page or
    // tiles.
    const auto rulers = [&](PageRect visible) {
        RecordingCanvasPainter painter;
        canvas.drawRulers(visible, painter);
        return painter;
    };
    // Both sides of the visible area must exceed 40 points, twice the 20-point band: 40 in either
    // direction draws nothing, while 41 × 41 does.
    EXPECT_TRUE(rulers(PageRect(0, 0, 40, 500)).operations.empty());
    EXPECT_TRUE(rulers(PageRect(0, 0, 500, 40)).operations.empty());
    EXPECT_FALSE(rulers(PageRect(0, 0, 41, 41)).operations.empty());

    struct Case {
        SheetUnits units;
        double scale;
        double labelStep;                    // view points between labels
        std::vector<double> ticksBetween;    // lengths from one label to the next, that label's tick last
    };
    // Lengths run from the tick at 0 to the tick at 1. For inches they fall at 0, 1/4, 1/2, 3/4
    // and 1, with 6 for the half; for centimetres only the half is marked in between. A centimetre
    // is 72 / 2.54 = 28.3 points at scale 1.
    const Case cases[] = {
        {SheetUnits::imperial, 1, 72, {9, 4, 6, 4, 9}},
        {SheetUnits::metric, 1, 72 / 2.54, {9, 4, 9}},
        {SheetUnits::imperial, 0.25, 18, {9, 4, 6, 4, 9}},
        {SheetUnits::imperial, 10, 720, {9, 4, 6, 4, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale);
        canvas.units = c.units;
        if (c.scale == 10) {
            // At scale 10 the labels are 720 points apart, so a host 1600 wide shows both 0, near
            // x = 24, and 1, near x = 744.
            host.bounds = {1600, 840};
            canvas.zoomMode = SheetZoomMode::actualPixels;
        } else {
            fitAt(c.scale);
        }
        const PageRect visible(0, 0, host.bounds.width, host.bounds.height);
        const RecordingCanvasPainter painter = rulers(visible);
        // The y axis points up, so the top ruler is the 20 points just below the visible area's
        // maximum y.
        const double bandBottom = visible.maxY() - 20;
        std::vector<Op> topLabels;
        // Labels of both rulers come in one list. Those of the top ruler are recognised by their
        // common baseline, 7 points above the lower edge of the band.
        for (const Op& op : painter.ofKind(Kind::drawText))
            if (op.origin.y == bandBottom + 7) topLabels.push_back(op);
        ASSERT_GE(topLabels.size(), 2u);
        EXPECT_EQ(topLabels[0].text, "0");
        EXPECT_EQ(topLabels[1].text, "1");
        // The paper's left edge is at x = 24 in each of these cases, and a label is set 2.5 points
        // to the right of its tick's position.
        EXPECT_NEAR(topLabels[0].origin.x, 24 + 2.5, 1e-9);
        EXPECT_NEAR(topLabels[1].origin.x - topLabels[0].origin.x, c.labelStep, 1e-9);
        EXPECT_EQ(topLabels[0].font.size, 8.5);
        EXPECT_EQ(topLabels[0].color, painter.secondaryLabel);

        // The rulers stroke segments more than once; the ticks are painted last, so the last such
        // operation is theirs.
        const Op ticks = painter.ofKind(Kind::strokeSegments).back();
        EXPECT_EQ(ticks.color, painter.secondaryLabel.withAlpha(0.7));
        std::vector<double> lengths;
        // Keeps the top ruler's ticks from the paper's left edge to one label further on. The
        // extra half point lets in the tick at the second label: at scale 1 in inches the range
        // ends at 96.5, which includes the one an inch along.
        for (const PageSegment& tick : ticks.segments)
            if (tick.start.y == bandBottom && tick.start.x >= 24 && tick.start.x <= 24.5 + c.labelStep + 1e-9)
                lengths.push_back(tick.end.y - tick.start.y);
        EXPECT_EQ(lengths, c.ticksBetween);
    }

    // Scrolled so that more than an inch shows above the paper: the left ruler reads -1 there; nothing lies in
    // the corner square.
    canvas.units = SheetUnits::imperial;
    // The width keeps the scale at 1, since 48 + 612 = 660. The height exceeds the paper's 792
    // points by 208, which leaves room for a whole inch above it.
    host.bounds = {660, 1000};
    canvas.zoomMode = SheetZoomMode::fit;
    const PageRect visible(0, 0, 660, 1000);
    const RecordingCanvasPainter painter = rulers(visible);
    bool sawMinusOne = false;
    for (const Op& text : painter.ofKind(Kind::drawText)) {
        // Labels of the left ruler all start at x = 2, which tells them from those along the top.
        if (text.origin.x == 2 && text.text == "-1") sawMinusOne = true;
        // The corner square spans x 0 to 20 and y 980 to 1000. The further 11 points downwards
        // also rule out a label that starts below the square but whose text would reach up into
        // it.
        EXPECT_FALSE(text.origin.x < 20 && text.origin.y > 980 - 11) << text.text;
    }
    EXPECT_TRUE(sawMinusOne);
    const Op leftTicks = painter.ofKind(Kind::strokeSegments).back();
    for (const PageSegment& tick : leftTicks.segments)
        EXPECT_FALSE(tick.start.x <= 20.5 && tick.start.y >= 980) << tick.start.x << "," << tick.start.y;
}

TEST_F(CanvasDrawing, TheGridCoversThePaperInsideItsEdgesAndAZeroWidthPaperHasNone) {
    RecordingCanvasPainter painter;
    canvas.drawGrid(painter);
    // One operation for the minor lines, then one for the major. Across, 612 / 18 = 34 steps leave
    // 33 lines inside the edges, and 792 / 18 = 44 leave 43; for whole inches 8.5 steps give 8 and
    // 11 give 10. The minor count includes the inch positions, so those are stroked in both.
    ASSERT_EQ(painter.operations.size(), 2u);
    // Letter: minor lines every quarter inch inside the edges (33 + 43), major every inch (8 + 10).
    EXPECT_EQ(painter.operations[0].segments.size(), 33u + 43u);
    EXPECT_EQ(painter.operations[0].lineWidth, 0.5);
    EXPECT_EQ(painter.operations[0].color, canvasColors::systemGray.withAlpha(0.18));
    EXPECT_EQ(painter.operations[1].segments.size(), 8u + 10u);
    EXPECT_EQ(painter.operations[1].color, canvasColors::systemGray.withAlpha(0.38));

    canvas.document().layout.paperSize = {0, 792};
    RecordingCanvasPainter none;
    canvas.drawGrid(none);
    EXPECT_TRUE(none.operations.empty());
    // The same recorder is used again, which works only because it was just shown to be empty.
    // Unlike the grid, the rulers still label a paper of zero width.
    canvas.drawRulers(PageRect(0, 0, 660, 840), none);
    EXPECT_FALSE(none.ofKind(Kind::drawText).empty());
}

TEST_F(CanvasDrawing, OddTilesAreDrawnOrClippedWithoutTrouble) {
    canvas.document().layout.showProfileLabels = true;
    canvas.document().layout.borderInches = 0.5;
    // A frame of zero size still goes through the painting code, and the count of three pictures
    // at the end includes it.
    PlacedImage empty = decoded(tile(100, 100, 0, 0, gradientFile.string()));
    PlacedImage longName = decoded(tile(10, 10, 20, 20, chartFile.string()));
    // The name alone is 2000 characters. Looking for a text longer than that proves the label was
    // not shortened, since it holds the name and something more.
    longName.profile = TileProfile{.name = std::string(2000, 'x')};
    PlacedImage turnedCaption = decoded(tile(300, 300, 100, 80, chartFile.string()));
    turnedCaption.rotationQuarterTurns = 3;
    turnedCaption.chartCaption = ChartCaption{"Turned", "c", 1, "a"};
    canvas.setImages({empty, longName, turnedCaption});
    canvas.showRulerGuides = true;
    const RecordingCanvasPainter painter = paint();
    // A save without its restore would leave a tile's clip or transform in force for whatever is
    // painted after it.
    EXPECT_EQ(painter.ofKind(Kind::save).size(), painter.ofKind(Kind::restore).size());
    // The long label is drawn whole, inside a clip to the page; the turned tile's caption runs unturned.
    const auto texts = painter.ofKind(Kind::drawText);
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const Op& op) { return op.text.size() > 2000; }));
    const auto caption = std::find_if(texts.begin(), texts.end(), [](const Op& op) { return op.text == "Turned"; });
    ASSERT_NE(caption, texts.end());
    // The tile is turned by three quarters, yet its caption carries the identity transform, unlike
    // the profile label, which turns with the picture.
    EXPECT_EQ(caption->transform, CanvasAffine{});
    EXPECT_EQ(painter.ofKind(Kind::drawImage).size(), 3u);
}

// ---- previews ----

TEST_F(CanvasDrawing, AnUntouchedSourceIsShownAsItIsAndAMirroredPositiveIsRenderedOnce) {
    SheetLayout& layout = canvas.document().layout;
    // Both mirror settings are on from the start, yet the first call must return the decoded
    // picture itself. Only the switch to positive output below makes the mirroring take effect.
    layout.mirrorDefault = true;
    layout.mirrorPositive = true;
    PlacedImage image = decoded(tile(100, 100, 150, 100, gradientFile.string()));
    canvas.setImages({image});
    const SourceImageCache::Entry entry = entryOf(image);

    // The render counter is static and shared by all canvases, so the test compares against its
    // value now instead of expecting a fixed number.
    const std::uint64_t before = SheetCanvas::previewRenderCount();
    // Compares pointers, not pixels: an untouched source is handed out as the same object, with
    // nothing rendered and nothing cached.
    EXPECT_EQ(canvas.previewImage(image, entry), entry.preview);
    EXPECT_TRUE(canvas.editedPreviewCache.empty());
    EXPECT_EQ(SheetCanvas::previewRenderCount(), before);

    layout.outputMode = SheetOutputMode::positivePrint;
    const auto mirrored = canvas.previewImage(image, entry);
    ASSERT_NE(mirrored, entry.preview);
    EXPECT_EQ(SheetCanvas::previewRenderCount(), before + 1);
    EXPECT_EQ(canvas.editedPreviewCache.size(), 1u);
    // Dark at the left in the source, so dark at the right when mirrored.
    EXPECT_GT(rgb(*mirrored, 0, 0)[0], rgb(*mirrored, mirrored->width() - 1, 0)[0]);
    // The same pointer again, with the counter unchanged, shows that the second request was
    // answered from the cache.
    EXPECT_EQ(canvas.previewImage(image, entry), mirrored);
    EXPECT_EQ(SheetCanvas::previewRenderCount(), before + 1);
}

TEST_F(CanvasDrawing, ATileIsRenderedAgainExactlyWhenOneOfItsSixKeyFieldsChanges) {
    SheetLayout& layout = canvas.document().layout;
    PlacedImage image = decoded(tile(100, 100, 150, 100, chartFile.string()));
    canvas.setImages({image});
    canvas.previewMode = SheetPreviewMode::negative;
    const SourceImageCache::Entry entry = entryOf(image);
    // Returns how many renders one request caused: 1 when the key changed, 0 when the cache had
    // the picture. It captures the tile by reference, so edits made by the changes below are seen
    // at the next call.
    const auto renders = [&] {
        const std::uint64_t before = SheetCanvas::previewRenderCount();
        canvas.previewImage(image, entry);
        return SheetCanvas::previewRenderCount() - before;
    };
    EXPECT_EQ(renders(), 1u);
    EXPECT_EQ(renders(), 0u);

    struct Change {
        const char* what;
        std::function<void()> apply;
    };
    // The changes pile up; none is undone before the next. Order therefore matters: the kind
    // change, for example, needs the default profile that the profile change set.
    const Change changes[] = {
        {"edits", [&] { image.edits.brightness = 0.1; }},
        {"mode", [&] { canvas.previewMode = SheetPreviewMode::correctedNegative; }},
        {"profile", [&] { canvas.document().defaultProfile = TileProfile{.curve = {0, 40, 100}, .name = "p"}; }},
        {"rotation", [&] { image.rotationQuarterTurns = 2; }},
        // Positive output: the same (default) profile, now for a positive.
        {"kind", [&] { layout.outputMode = SheetOutputMode::qtrPositive; }},
        {"colour key",
         [&] {
             // The intent counts only while a soft proof applies, so output, colour mode, profile
             // path and preview mode are set first. The render in between uses up the miss they
             // cause, and the one counted by the loop comes from the intent alone.
             layout.outputMode = SheetOutputMode::positivePrint;
             layout.pixelColorMode = PixelColorMode::appManagedRGB;
             layout.colorProfilePath = (folder.path() / "missing.icc").string();
             canvas.previewMode = SheetPreviewMode::finalSoftProof;
             renders();  // the output and mode changes themselves
             layout.colorIntent = PellorRenderingIntent::saturation;
         }},
    };
    // The profile file does not exist, so proofing prints a message about it; capturing the output
    // keeps it out of the test log.
    testing::internal::CaptureStdout();
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        change.apply();
        EXPECT_EQ(renders(), 1u);
        EXPECT_EQ(renders(), 0u);
    }
    testing::internal::GetCapturedStdout();
}

TEST_F(CanvasDrawing, ACurveWithoutADomainIsFlippedForAPositiveTileOnly) {
    PlacedImage image = decoded(tile(100, 100, 150, 100, gradientFile.string()));
    canvas.setImages({image});
    canvas.previewMode = SheetPreviewMode::correctedNegative;
    canvas.document().layout.mirrorDefault = false;
    const SourceImageCache::Entry entry = entryOf(image);
    // The picture's row for a profile whose curve is strongly one-sided.
    const auto row = [&](ProcessKind kind, std::optional<CorrectionDomain> domain) {
        // Replaces the profile for this row, keeping the curve and varying only kind and domain.
        // The curve is lopsided on purpose: flipping a symmetrical one would leave the picture
        // unchanged and prove nothing.
        canvas.document().defaultProfile =
            TileProfile{.curve = {0, 5, 10, 20, 100}, .name = "c", .processKind = kind, .curveDomain = domain};
        // Forces a new render, so that two rows compared as equal are not just one cached picture
        // read twice.
        canvas.editedPreviewCache.clear();
        const auto picture = canvas.previewImage(image, entry);
        std::vector<int> values;
        for (int x = 0; x < picture->width(); x += 10) values.push_back(rgb(*picture, x, 0)[0]);
        return values;
    };
    // Whichever kind the profile names, a missing domain gives the same row as the negative domain
    // and a different one from the positive domain.
    for (const ProcessKind kind : {ProcessKind::positive, ProcessKind::negative}) {
        SCOPED_TRACE(kind == ProcessKind::positive ? "positive" : "negative");
        const auto absent = row(kind, std::nullopt);
        EXPECT_EQ(absent, row(kind, CorrectionDomain::negative));
        EXPECT_NE(absent, row(kind, CorrectionDomain::positive));
    }
}

TEST_F(CanvasDrawing, ATurnedTileCachesAPictureOfSwappedSizeAndAFailedRenderIsNotKept) {
    PlacedImage image = decoded(tile(100, 100, 150, 100, gradientFile.string()));
    image.rotationQuarterTurns = 1;
    canvas.setImages({image});
    // A copy that can be changed, since its preview is swapped for an empty one further down.
    SourceImageCache::Entry entry = entryOf(image);
    const auto turned = canvas.previewImage(image, entry);
    EXPECT_EQ(turned->width(), entry.preview->height());
    EXPECT_EQ(turned->height(), entry.preview->width());

    // A zero-pixel preview: the preview itself for this pass, nothing cached, tried again next time.
    canvas.editedPreviewCache.clear();
    entry.preview = std::make_shared<const imaging::Image>();
    const std::uint64_t before = SheetCanvas::previewRenderCount();
    // Two passes show that the failure is not remembered: each gets the preview back, and the
    // cache stays empty in between.
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(canvas.previewImage(image, entry), entry.preview);
        EXPECT_TRUE(canvas.editedPreviewCache.empty());
    }
    EXPECT_EQ(SheetCanvas::previewRenderCount(), before);
    RecordingCanvasPainter painter;
    // No expectation follows; drawing a picture without pixels only has to return.
    painter.drawImage(*entry.preview, PageRect(0, 0, 10, 10));
}

// ---- soft proof ----

TEST_F(CanvasDrawing, TheMeasuredPrintSimulationMapsDarkToTheDarkestTonesAsTheEditorDoes) {
    PlacedImage image = decoded(tile(100, 100, 150, 100, gradientFile.string()));
    canvas.setImages({image});
    canvas.previewMode = SheetPreviewMode::finalSoftProof;
    // A print ramp as the print domain stores it, light to dark, with a warm shadow.
    const std::vector<CIELab> target{{96, 0, 0}, {70, 0, 0}, {40, 0, 0}, {8, 0, 0}};
    // Both lists run from light to dark and pair up by position: the patch aimed at lightness 40
    // was measured at 30, with a yellowish tint.
    const std::vector<CIELab> measured{{95, 0, 3}, {60, 2, 8}, {30, 3, 10}, {9, 4, 12}};
    canvas.document().defaultProfile = TileProfile{.name = "print", .ramps = SoftProofRamps{measured, target}};
    const SourceImageCache::Entry entry = entryOf(image);
    const auto picture = canvas.previewImage(image, entry);
    ASSERT_NE(picture, entry.preview);
    // The same picture the image editor and the image windows make from that ramp.
    HMGradientMapFilter filter;
    // Builds the expected picture apart from the canvas, from the same profile's print ramp and
    // the same preview. The filter only describes its output; renderImage turns that into pixels.
    filter.applyLabRamp(canvas.document().defaultProfile->ramps->printRamp(), entry.preview);
    ASSERT_NE(filter.outputImage, nullptr);
    const auto expected = imaging::renderImage(*filter.outputImage);
    ASSERT_TRUE(expected.ok());
    const int last = picture->width() - 1;
    // Row 3 stands for the whole picture, because the gradient does not vary from row to row. Both
    // ends and the middle are compared.
    EXPECT_EQ(rgb(*picture, 0, 3), rgb(*expected, 0, 3));
    EXPECT_EQ(rgb(*picture, last, 3), rgb(*expected, last, 3));
    EXPECT_EQ(rgb(*picture, last / 2, 3), rgb(*expected, last / 2, 3));
    const std::array<int, 3> black = rgb(*picture, 0, 3), white = rgb(*picture, last, 3);
    EXPECT_LT(black[1], 40) << "the source's black prints as the ramp's deepest tone";
    EXPECT_GT(white[1], 230);
    // The darkest measured patch has a b* of 12, towards yellow, so red must come out above blue.
    EXPECT_GT(black[0], black[2]) << "with the shadow's warmth";
}


// Puts the canvas in the one state where a printer profile is proofed: positive output, colour
// managed by the application, and the final soft proof preview. The profile path is left for each
// test to set, and without it there is no proof.
class CanvasSoftProof : public CanvasDrawing {
protected:
    CanvasSoftProof() {
        writeBytes(narrowFile, narrowRGBProfile());
        SheetLayout& layout = canvas.document().layout;
        layout.outputMode = SheetOutputMode::positivePrint;
        layout.pixelColorMode = PixelColorMode::appManagedRGB;
        layout.colorIntent = PellorRenderingIntent::perceptual;
        layout.mirrorPositive = false;
        canvas.previewMode = SheetPreviewMode::finalSoftProof;
        canvas.setImages({image});
    }
    fs::path narrowFile = folder.path() / "narrow.icc";
    // The base class constructor has already written the chart when this initialiser runs, so it
    // can be decoded here, before the constructor body hands the tile to the canvas.
    PlacedImage image = decoded(tile(100, 100, 96, 64, chartFile.string()));
};

TEST_F(CanvasSoftProof, TheKeyNamesPathIntentCompensationAndGamutCheck) {
    canvas.document().layout.colorProfilePath = "/icc/narrow.icc";
    // The parts are path, intent, black point compensation and gamut check, in that order.
    // Compensation reads true without being set, so it is on by default.
    EXPECT_EQ(canvas.softProofKey(), "/icc/narrow.icc|perceptual|true|false");
    canvas.softProofGamutCheck = true;
    canvas.document().layout.blackPointCompensation = false;
    EXPECT_EQ(canvas.softProofKey(), "/icc/narrow.icc|perceptual|false|true");
    // The window's Positive proofs through the profile as well: it prints through it.
    canvas.document().layout.outputMode = SheetOutputMode::qtrPositive;
    EXPECT_EQ(canvas.softProofKey(), "/icc/narrow.icc|perceptual|false|true");
    canvas.document().layout.outputMode = SheetOutputMode::positivePrint;
    // Each change takes away one condition for a proof, on its own, so a key that still appears
    // points to the condition that is not checked.
    for (const auto& change : std::vector<std::function<void()>>{
             [&] { canvas.previewMode = SheetPreviewMode::negative; },
             [&] { canvas.document().layout.outputMode = SheetOutputMode::negativeFilm; },
             [&] { canvas.document().layout.pixelColorMode = PixelColorMode::printerManagedRGB; },
             [&] { canvas.document().layout.colorProfilePath.reset(); }}) {
        // The saved layout restores three of the four changes. The preview mode belongs to the
        // canvas, not the layout, and so is reset separately.
        const SheetLayout saved = canvas.document().layout;
        change();
        EXPECT_FALSE(canvas.softProofKey().has_value());
        canvas.document().layout = saved;
        canvas.previewMode = SheetPreviewMode::finalSoftProof;
    }
}

TEST_F(CanvasSoftProof, ProfilesThatCannotProofAreReportedOncePerKeyAndTheRampsAreShown) {
    const fs::path fifo = folder.path() / "pipe.icc";
    // Opening a pipe for reading waits until something writes to it, so a loader that simply
    // opened the path would hang here instead of failing.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    writeBytes(folder.path() / "gray.icc", testing_support::grayProfileBytes(2.2));
    writeBytes(folder.path() / "cmyk.icc", testing_support::cmykPlaceholderProfileBytes());
    writeBytes(folder.path() / "empty.icc", {});
    testing_support::writeText(folder.path() / "text.icc", "not a profile");
    // Ramps from white to a warm black: the simulation tints the picture.
    canvas.document().defaultProfile =
        TileProfile{.name = "warm", .ramps = SoftProofRamps{{}, {{100, 0, 0}, {50, 5, 10}, {5, 2, 6}}}};
    const SourceImageCache::Entry entry = entryOf(image);
    // The gray and CMYK profiles are in the wrong colour space, and the others are no readable
    // profile at all: a missing file, a directory, a pipe, an empty file and plain text.
    for (const fs::path& path : {folder.path() / "gray.icc", folder.path() / "cmyk.icc", folder.path() / "absent.icc",
                                 folder.path(), fifo, folder.path() / "empty.icc", folder.path() / "text.icc"}) {
        SCOPED_TRACE(path.string());
        canvas.document().layout.colorProfilePath = path.string();
        testing::internal::CaptureStdout();
        std::shared_ptr<const imaging::Image> pictures[3];
        for (auto& picture : pictures) {
            // Without this the second and third pass would be answered from the picture cache, and
            // the single message would say nothing about whether the failed profile is remembered.
            canvas.editedPreviewCache.clear();
            picture = canvas.previewImage(image, entry);
        }
        // Three renders, one line: the failure is reported on the first pass only. Each path makes
        // a new key, so the next profile in the list is reported again.
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "[SheetView] soft proof engine unavailable for profile: " + path.string() + "\n");
        // The measured-print simulation, warm where the source is gray; the same picture every time.
        ASSERT_NE(pictures[0], entry.preview);
        const std::array<int, 3> gray = rgb(*pictures[0], 4 * 6, 0);  // the chart's 128 gray column
        // The profile gives no measured ramp, only a target one, so the warm tint has to come from
        // the latter.
        EXPECT_GT(gray[0], gray[2]);
        for (const auto& later : pictures)
            for (int x = 0; x < later->width(); x += 4) EXPECT_EQ(rgb(*later, x, 5), rgb(*pictures[0], x, 5));
    }
}

TEST_F(CanvasSoftProof, TheGamutCheckShowsSaturatedRedInMagentaAndTheProofMatchesTificc) {
    canvas.document().layout.colorProfilePath = narrowFile.string();
    canvas.softProofGamutCheck = true;
    const SourceImageCache::Entry entry = entryOf(image);
    testing::internal::CaptureStdout();
    const auto alarmed = canvas.previewImage(image, entry);
    // No message means the narrow profile was accepted, so the colours below come from the proof
    // and not from the ramps.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // The top-left 4 × 4 cell is pure red in the chart; mid gray stays in gamut.
    EXPECT_EQ(rgb(*alarmed, 0, 0), (std::array<int, 3>{255, 0, 255}));
    EXPECT_NE(rgb(*alarmed, 4 * 6, 0), (std::array<int, 3>{255, 0, 255}));

    // Without the gamut check: tificc's soft proof of the same TIFF, within one code.
    canvas.softProofGamutCheck = false;
    const auto proofed = canvas.previewImage(image, entry);
    const fs::path out = folder.path() / "proofed.tif";
    // The options mirror the fixture's settings: -t0 is the perceptual intent and -b the black
    // point compensation, while -p names the profile to proof. The source's embedded profile is
    // ignored through -n.
    const auto tool = platform::runTool({"tificc", "-n", "-t0", "-m1", "-b", "-p" + narrowFile.string(),
                                         chartFile.string(), out.string()});
    // A missing or failing tificc stops the test here with the tool's own output, before its
    // result is read.
    ASSERT_TRUE(tool.succeeded()) << tool.standardOutput << tool.standardError;
    auto expected = imaging::readImageFile(out);
    ASSERT_TRUE(expected.ok());
    ASSERT_EQ(expected->width(), proofed->width());
    // Keeps only the largest difference in any channel, so a mismatch gives one figure instead of
    // a failure for each pixel.
    int worst = 0;
    for (int y = 0; y < proofed->height(); ++y)
        for (int x = 0; x < proofed->width(); ++x)
            for (std::size_t c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(rgb(*proofed, x, y)[c] - rgb(*expected, x, y)[c]));
    EXPECT_LE(worst, 1);
}

}  // namespace
