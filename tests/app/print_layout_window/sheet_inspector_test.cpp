// The inspector's arithmetic without a window: what a field shows for a selection's values, where images sit
// and at what resolution they print, the frame a typed value gives, the status line and the reload message.
#include "app/print_layout_window/sheet_inspector.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace sheet;

namespace {

namespace I = print_layout_window::SheetInspector;
using Field = I::GeometryField;

// Builds an image from the frame the test cares about, with a fresh random id, so images that
// share a frame and a path still count as separate ones. Turns are quarter turns: 1 makes the
// picture's pixel height run across the page.
PlacedImage placed(PageRect frame, std::int64_t turns = 0, const char* file = "/sheet/a.tif") {
    PlacedImage image{.id = UUID::random(), .sourceURL = FileURL(std::filesystem::path(file))};
    image.frame = frame;
    image.rotationQuarterTurns = turns;
    return image;
}

// Stands in for a decoded file's facts. Leaving out dpi models a file that states no resolution,
// and a single dpi holds for both axes. A vertical value counts only when dpi is given as well.
I::PixelFacts pixels(double width, double height, std::optional<double> dpi = std::nullopt,
                     std::optional<double> verticalDPI = std::nullopt) {
    I::PixelFacts facts{{width, height}, std::nullopt};
    if (dpi) facts.sourceDPI = SourceImageCache::PixelSize{*dpi, verticalDPI.value_or(*dpi)};
    return facts;
}

// The pointers refer to the caller's vector and own nothing. Calls such as pointers({placed(...)})
// work because the temporary vector lives until the end of the full expression, so the result must
// be used up within that same call and not kept.
std::vector<const PlacedImage*> pointers(const std::vector<PlacedImage>& images) {
    std::vector<const PlacedImage*> all;
    for (const PlacedImage& image : images) all.push_back(&image);
    return all;
}

// The expected rectangles are written to three decimals (10 cm is 283.4646… points, written
// 283.465), so an exact comparison would fail; 0.005 point covers the rounding.
void expectRect(const PageRect& actual, const PageRect& expected, const std::string& label) {
    EXPECT_NEAR(actual.origin.x, expected.origin.x, 0.005) << label;
    EXPECT_NEAR(actual.origin.y, expected.origin.y, 0.005) << label;
    EXPECT_NEAR(actual.width(), expected.width(), 0.005) << label;
    EXPECT_NEAR(actual.height(), expected.height(), 0.005) << label;
}

// Each text is a pair: the first string is the common value, the second the word shown when values
// differ, and at most one of them is filled. No values leave both empty. 1.0002 and 1.0006 are
// 0.0004 apart and count as equal, while 1.0 and 1.001 are 0.001 apart and do not.
TEST(SheetInspector, FieldTextsOfASelectionsValues) {
    const struct {
        std::vector<double> values;
        int decimals;
        I::FieldText fixed;
        I::FieldText general;
    } cases[] = {
        {{}, 2, {"", ""}, {"", ""}},
        {{1.0002, 1.0006}, 2, {"1.00", ""}, {"1", ""}},  // within 0.0005 of the first
        {{1.0, 1.001}, 2, {"", "Multiple"}, {"", "Multiple"}},
        {{0.25}, 2, {"0.25", ""}, {"0.25", ""}},
        {{299.6, 299.6}, 0, {"300", ""}, {"300", ""}},
        {{120, 100}, 1, {"", "Multiple"}, {"", "Multiple"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(I::valuesText(c.values, c.decimals), c.fixed) << c.values.size() << " values";
        // This variant takes no decimal count, so the value decides the digits: 0.25 keeps both of
        // its decimals, 1.0002 becomes 1 and 299.6 becomes 300.
        EXPECT_EQ(I::inspectorValuesText(c.values), c.general) << c.values.size() << " values";
    }
}

// The whole text must be a number; fractions and minus signs are accepted. Spaces and tabs around
// it are dropped, but a newline, a decimal comma or a unit makes it unreadable. "inf" and "nan"
// are refused too, although the standard C parsers take them, so no such value can reach a frame.
TEST(SheetInspector, OnlyWholeNumbersAreReadFromAField) {
    const struct {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"10", 10.0},          {" 2.5\t", 2.5},       {"-1", -1.0},          {"", std::nullopt},
        {"   ", std::nullopt}, {"abc", std::nullopt}, {"1,5", std::nullopt}, {"12pt", std::nullopt},
        {"inf", std::nullopt}, {"nan", std::nullopt}, {"1\n", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(I::fieldNumber(c.text), c.value) << '"' << c.text << '"';
}

TEST(SheetInspector, ColumnsReportTheCentredPictureItsResolutionAndScale) {
    const PageSize letter{612, 792};
    // 3000 pixels stating 300 ppi across 720 points; the same without a resolution; turned a quarter: the pixel
    // height and the vertical resolution count.
    const std::vector<PlacedImage> images{placed({0, 0, 720, 72}), placed({0, 0, 720, 72}), placed({0, 0, 720, 72}, 1)};
    // The facts pair with the images by position. The third is a picture of 600 × 6000 pixels with
    // unequal resolutions, so using the wrong axis after the turn would give other numbers.
    const std::vector<std::optional<I::PixelFacts>> facts{pixels(3000, 300, 300.0), pixels(3000, 300),
                                                          pixels(600, 6000, 100.0, 600.0)};
    const I::InspectorColumns columns = I::inspectorColumns(pointers(images), facts, I::inchPoints, letter);
    ASSERT_EQ(columns.ppi.size(), 3u);
    // 720 points are 10 inches, so 3000 pixels print at 300 ppi. That equals the resolution the
    // file states, hence a scale of 100.
    EXPECT_DOUBLE_EQ(columns.ppi[0], 300);
    EXPECT_DOUBLE_EQ(columns.scale[0], 100);
    // Without a stated resolution the natural size is reckoned at 360 ppi: 3000 / 360 is 8.33
    // inches or 600 points, and 720 / 600 gives 120 percent.
    EXPECT_DOUBLE_EQ(columns.scale[1], 120);
    // After the quarter turn 6000 pixels lie across the 10 inches, which is 600 ppi, and the
    // stated vertical 600 makes that 100 percent.
    EXPECT_DOUBLE_EQ(columns.ppi[2], 600);
    EXPECT_DOUBLE_EQ(columns.scale[2], 100);
    // Distances run from the page's edge to the picture's. The picture is wider than the page, so
    // the right one is negative: -108 points, or -1.5 inches.
    EXPECT_DOUBLE_EQ(columns.right[0], (612 - 720) / 72.0);
    // With y upward the top distance is measured from the picture's upper edge at 72 to the page's
    // at 792, which gives 10 inches.
    EXPECT_DOUBLE_EQ(columns.top[0], (792 - 72) / 72.0);

    // A picture letterboxed in a wider frame: the centred picture, not the frame.
    const I::InspectorColumns boxed =
        I::inspectorColumns(pointers({placed({100, 100, 300, 100})}), {pixels(100, 100)}, I::inchPoints, letter);
    // A square picture in a 300 × 100 frame is drawn 100 × 100. The spare 200 points split evenly,
    // so its left edge is at 100 + 100 = 200.
    EXPECT_DOUBLE_EQ(boxed.left[0], 200 / 72.0);
    EXPECT_DOUBLE_EQ(boxed.width[0], 100 / 72.0);

    // One image not decoded yet: its frame, and no resolution or scale for the whole selection.
    const I::InspectorColumns pending =
        I::inspectorColumns(pointers({placed({0, 0, 720, 72}), placed({36, 36, 144, 72})}),
                            {pixels(3000, 300, 300.0), std::nullopt}, I::centimetrePoints, letter);
    // One missing entry empties both lists rather than leaving a gap, so code that indexes them by
    // image must check for empty first. Positions and sizes keep one entry per image.
    EXPECT_TRUE(pending.ppi.empty());
    EXPECT_TRUE(pending.scale.empty());
    // The undecoded image is measured by its frame: 144 points are 2 inches, or 5.08 cm.
    EXPECT_DOUBLE_EQ(pending.width[1], 144 / I::centimetrePoints);
}

TEST(SheetInspector, TypedValuesGiveFramesThatKeepTheTopLeftCorner) {
    const PageSize letter{612, 792};
    // Resizing holds the top edge, so y is the old top less the new height: 300 - 188.976 in the
    // first case, 10 - 72 = -62 at scale 100. A width of 0.1 inch would be 7.2 points but stops at
    // a minimum of 24, and the height follows the 3:2 shape to 16. Moves count from the named page
    // edge: right 1 inch puts x at 612 - 72 - 200 = 340, top 1 inch puts y at 792 - 72 - 100 =
    // 620.
    const struct {
        const char* label;
        PageRect frame;
        I::PixelFacts facts;
        Field field;
        double value;
        double unit;
        PageRect expected;
        const char* name;
    } cases[] = {
        {"width 10 cm, 3:2",
         {100, 100, 300, 200},
         pixels(300, 200),
         Field::width,
         10,
         I::centimetrePoints,
         {100, 300 - 188.976, 283.465, 188.976},
         "Resize Image"},
        {"width 0.1 in",
         {100, 100, 300, 200},
         pixels(300, 200),
         Field::width,
         0.1,
         72,
         {100, 284, 24, 16},
         "Resize Image"},
        {"height 2 in",
         {100, 100, 300, 200},
         pixels(300, 200),
         Field::height,
         2,
         72,
         {100, 156, 216, 144},
         "Resize Image"},
        {"scale 100, 3600 px at 360",
         {0, 0, 100, 10},
         pixels(3600, 360, 360.0),
         Field::scale,
         100,
         72,
         {0, -62, 720, 72},
         "Resize Image"},
        {"scale 50",
         {0, 0, 100, 10},
         pixels(3600, 360, 360.0),
         Field::scale,
         50,
         72,
         {0, -26, 360, 36},
         "Resize Image"},
        {"ppi 300, 3000 px",
         {0, 0, 100, 10},
         pixels(3000, 300),
         Field::ppi,
         300,
         72,
         {0, -62, 720, 72},
         "Resize Image"},
        {"right 1 in", {50, 100, 200, 100}, pixels(200, 100), Field::right, 1, 72, {340, 100, 200, 100}, "Move Image"},
        {"top 1 in", {50, 100, 200, 100}, pixels(200, 100), Field::top, 1, 72, {50, 620, 200, 100}, "Move Image"},
        {"left snaps to the picture",
         {0, 0, 300, 100},
         pixels(100, 100),
         Field::left,
         1,
         72,
         {72, 0, 100, 100},
         "Move Image"},
        {"bottom 2 cm",
         {50, 100, 200, 100},
         pixels(200, 100),
         Field::bottom,
         2,
         I::centimetrePoints,
         {50, 56.693, 200, 100},
         "Move Image"},
    };
    for (const auto& c : cases) {
        const auto proposed = I::proposedFrame(placed(c.frame), c.facts, c.field, c.value, c.unit, letter);
        // The proposal may be empty, so the test has to stop here before the next line
        // dereferences it.
        ASSERT_TRUE(proposed) << c.label;
        expectRect(proposed->frame, c.expected, c.label);
        EXPECT_EQ(proposed->actionName, c.name) << c.label;
    }

    // Scale and resolution need decoded pixels and a positive value; moving and sizing do not.
    const PlacedImage pending = placed({10, 10, 100, 50});
    EXPECT_FALSE(I::proposedFrame(pending, std::nullopt, Field::scale, 100, 72, letter));
    EXPECT_FALSE(I::proposedFrame(pending, std::nullopt, Field::ppi, 300, 72, letter));
    EXPECT_FALSE(I::proposedFrame(placed({0, 0, 10, 10}), pixels(10, 10), Field::ppi, 0, 72, letter));
    EXPECT_FALSE(I::proposedFrame(placed({0, 0, 10, 10}), pixels(10, 10), Field::scale, -5, 72, letter));
    // With no pixels known the frame's own 2:1 shape is kept: 4 inches are 288 points wide and 144
    // high, and the top at 60 puts y at -84.
    const auto sized = I::proposedFrame(pending, std::nullopt, Field::width, 4, 72, letter);
    ASSERT_TRUE(sized);
    expectRect(sized->frame, {10, -84, 288, 144}, "undecoded width");
}

TEST(SheetInspector, StatusLines) {
    const struct {
        I::StatusFacts facts;
        const char* expected;
    } cases[] = {
        {{}, "0 image(s)"},
        {{.imageCount = 3, .defaultProfileName = "Paper A"}, "3 image(s) \u00b7 default profile: Paper A"},
        {{.imageCount = 3, .defaultProfileName = "Paper A", .calibrationContextCount = 2},
         "3 image(s) \u00b7 default profile: Paper A \u00b7 \u26a0\ufe0e tiles mix calibration contexts"},
        {{.imageCount = 1, .hasDomain = true, .domainSuffix = " \u00b7 RIP", .defaultProfileName = "Paper A"},
         "1 image(s) \u00b7 RIP"},
        {{.imageCount = 2, .ripCalibration = true, .embeddedProfileNames = {"a.tif", "b.tif"}},
         "2 image(s) \u00b7 Calibration Mode (RIP calibration, no curve) \u00b7 \u26a0\ufe0e embedded profile on "
         "a.tif, b.tif"},
        {{.imageCount = 2, .hasDomain = true, .ripCalibration = true}, "2 image(s)"},
    };
    for (const auto& c : cases) EXPECT_EQ(I::statusLine(c.facts), c.expected);
    // The separator appears only between two parts, so a note on an empty line stands alone.
    EXPECT_EQ(I::appendedNote("", "2 images did not fit"), "2 images did not fit");
    EXPECT_EQ(I::appendedNote("3 image(s)", "2 images did not fit"), "3 image(s) \u00b7 2 images did not fit");

    SheetDocument sheet;
    TileProfile a{.name = "A", .calibrationContext = "glossy"};
    TileProfile b{.name = "B", .calibrationContext = "matte"};
    sheet.images = {placed({}), placed({}), placed({})};
    sheet.images[0].profile = a;
    sheet.images[1].profile = a;
    // Contexts are counted once each: two images share "glossy", and the third, not yet given a
    // profile, adds nothing.
    EXPECT_EQ(I::statusFacts(sheet).calibrationContextCount, 1u);
    sheet.images[2].profile = b;
    EXPECT_EQ(I::statusFacts(sheet).calibrationContextCount, 2u);
    // Positive output uses the sheet's default alone.
    sheet.layout.outputMode = SheetOutputMode::positivePrint;
    EXPECT_EQ(I::statusFacts(sheet).calibrationContextCount, 0u);
}

TEST(SheetInspector, ReloadNamesEachFileOnce) {
    // With nothing reloaded there is no message at all, which differs from an empty one.
    EXPECT_EQ(I::reloadMessage({}), std::nullopt);
    EXPECT_EQ(I::reloadMessage({"a.tif"}), "Reloaded changed image: a.tif");
    EXPECT_EQ(I::reloadMessage({"a.tif", "b.tif"}), "Reloaded 2 changed images: a.tif, b.tif");
    const std::vector<PlacedImage> images{placed({}, 0, "/s/b.tif"), placed({}, 0, "/s/a.tif"),
                                          placed({}, 0, "/s/b.tif")};
    // Repeated paths collapse to their first appearance and keep that order, so b.tif stays ahead
    // of a.tif; the list is not sorted.
    EXPECT_EQ(I::uniqueSourceURLs(images), (std::vector<std::filesystem::path>{"/s/b.tif", "/s/a.tif"}));
}

TEST(SheetInspector, PreviewSegmentsAndMarginSides) {
    using M = SheetPreviewMode;
    // What a segment means depends on how many there are: the last is the soft proof, index 3 of
    // four but index 1 of two. Positive output has no negative to show, so segments 1 and 2 fall
    // back to the original, as does an index out of range, -1 included.
    const struct {
        int count, segment;
        bool positive;
        M expected;
    } cases[] = {
        {4, 0, false, M::original},       {4, 1, false, M::negative},  {4, 2, false, M::correctedNegative},
        {4, 3, false, M::finalSoftProof}, {4, -1, false, M::original}, {4, 7, false, M::original},
        {4, 2, true, M::original},        {4, 1, true, M::original},   {4, 3, true, M::finalSoftProof},
        {2, 1, false, M::finalSoftProof}, {2, 0, false, M::original},  {2, 3, false, M::original},
    };
    for (const auto& c : cases)
        EXPECT_EQ(I::previewModeForSegment(c.count, c.segment, c.positive), c.expected)
            << c.count << " segments, " << c.segment;

    // Four different values show which side was replaced: left is the second and bottom the third,
    // and the others must come through unchanged.
    const MarginInsets start{1, 2, 3, 4};
    EXPECT_EQ(I::withMargin(start, I::MarginSide::left, 9), (MarginInsets{1, 9, 3, 4}));
    EXPECT_EQ(I::withMargin(start, I::MarginSide::bottom, 9), (MarginInsets{1, 2, 9, 4}));
    EXPECT_EQ(I::withMargin(start, I::MarginSide::all, 36), (MarginInsets{36, 36, 36, 36}));
    EXPECT_EQ(I::markStyleForIndex(1), TrimMarkStyle::crosshair);
    EXPECT_EQ(I::markStyleForIndex(2), TrimMarkStyle::line);
    // An index of -1, which Qt's combo boxes report when nothing is chosen, gives no marks.
    EXPECT_EQ(I::markStyleForIndex(-1), TrimMarkStyle::none);
}

}  // namespace
