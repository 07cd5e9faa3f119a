/*
 * Checks the rules held by the sheet's value types: how output mode and colour path decide what is
 * printed and mirrored, which profile applies to an image, how much room marks, labels and
 * captions reserve, and how large the raster gets. Soft-proof ramps, trim mark strokes, caption
 * text, equality and enumeration strings are covered as well. Most tests build a layout, document
 * or image, change the fields that matter and compare the derived value with a literal, often
 * through a table whose rows carry a name for the failure message. Only the caption test touches
 * process state, the TZ variable.
 */
#include "app/sheet/chart_caption.h"
#include "app/sheet/placed_image.h"
#include "app/sheet/sheet_document.h"
#include "app/sheet/sheet_enumerations.h"
#include "app/sheet/sheet_layout.h"
#include "app/sheet/tile_profile.h"
#include "app/sheet/trim_marks.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace documents;
using namespace sheet;

namespace {

using testing_support::ScopedEnv;

// Any comparison for equality with NaN fails, which the tests on edits, ramps, raster size and
// equality rely on.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Each call draws a new random id, so two results never stand for the same image. Tests that need
// equal images copy one instead.
PlacedImage placed(const char* path = "/tmp/print.tif") {
    return PlacedImage{.id = UUID::random(), .sourceURL = FileURL(path), .frame = PageRect(36, 36, 540, 720)};
}

// Without a context argument the profile has no calibration context, which the lookup tests tell
// apart from a context taken from the sheet.
TileProfile profileNamed(const std::string& name, ProcessKind kind, std::optional<std::string> context = {}) {
    return TileProfile{.curve = {0, 50, 100}, .name = name, .processKind = kind, .calibrationContext = context};
}

// ---- the layout of a new sheet

TEST(SheetLayout, LetterDefaultIsANewSheet) {
    // The imageable area leaves 18 points on every side of the paper: 612 - 36 = 576 and 792 - 36
    // = 756. A changed default shows up here before it alters new sheets unnoticed.
    const SheetLayout layout = SheetLayout::letterDefault();
    EXPECT_EQ(layout.paperSize, (PageSize{612, 792}));
    EXPECT_EQ(layout.imageableBounds, PageRect(18, 18, 576, 756));
    EXPECT_EQ(layout.orientation, PaperOrientation::portrait);
    EXPECT_EQ(layout.renderMode, SheetRenderMode::negative);
    EXPECT_EQ(layout.outputMode, SheetOutputMode::negativeFilm);
    EXPECT_EQ(layout.borderInches, 0);
    EXPECT_FALSE(layout.showRegistrationMarks);
    EXPECT_FALSE(layout.showProfileLabels);
    EXPECT_TRUE(layout.mirrorDefault);
    EXPECT_EQ(layout.defaultMargins, (MarginInsets{0, 0, 0, 0}));
    EXPECT_EQ(layout.defaultMarkStyle, TrimMarkStyle::none);
    EXPECT_EQ(layout.pixelColorMode, PixelColorMode::grayGamma22);
    EXPECT_FALSE(layout.colorProfilePath);
    EXPECT_EQ(layout.colorIntent, PellorRenderingIntent::relativeColorimetric);
    EXPECT_TRUE(layout.blackPointCompensation);
    EXPECT_TRUE(layout.use16BitOutput);
    EXPECT_FALSE(layout.advancedBlackAndWhite);
    EXPECT_FALSE(layout.ripCalibration);
    EXPECT_FALSE(layout.mirrorPositive);
}

// ---- output modes and mirroring

struct OutputCase {
    SheetOutputMode output;
    PixelColorMode pixels;
    bool positive;
    bool rgbPrint;
    // Differs from the sheet's own colour path only for a negative with a managed RGB path, which
    // falls back to gray.
    PixelColorMode printed;  // the colour path the page takes
};

// A positive prints through the colour path the sheet names, whichever output mode prints it; a negative is a
// gray image whatever colour path the sheet keeps for its positives, and raw device values print raw anywhere.
TEST(SheetLayout, PositiveAndRGBOutputModes) {
    using M = PixelColorMode;
    // Every output mode is paired with every colour path, so a new value in either enumeration
    // needs rows here. An RGB print needs both a positive mode and a path other than gray;
    // unmanaged RGB on a negative film therefore prints raw and still does not count as one.
    const OutputCase cases[] = {
        {SheetOutputMode::negativeFilm, M::grayGamma22, false, false, M::grayGamma22},
        {SheetOutputMode::negativeFilm, M::printerManagedRGB, false, false, M::grayGamma22},
        {SheetOutputMode::negativeFilm, M::appManagedRGB, false, false, M::grayGamma22},
        {SheetOutputMode::negativeFilm, M::unmanagedDeviceRGB, false, false, M::unmanagedDeviceRGB},
        {SheetOutputMode::qtrPositive, M::grayGamma22, true, false, M::grayGamma22},
        {SheetOutputMode::qtrPositive, M::printerManagedRGB, true, true, M::printerManagedRGB},
        {SheetOutputMode::qtrPositive, M::appManagedRGB, true, true, M::appManagedRGB},
        {SheetOutputMode::qtrPositive, M::unmanagedDeviceRGB, true, true, M::unmanagedDeviceRGB},
        {SheetOutputMode::positivePrint, M::grayGamma22, true, false, M::grayGamma22},
        {SheetOutputMode::positivePrint, M::printerManagedRGB, true, true, M::printerManagedRGB},
        {SheetOutputMode::positivePrint, M::appManagedRGB, true, true, M::appManagedRGB},
        {SheetOutputMode::positivePrint, M::unmanagedDeviceRGB, true, true, M::unmanagedDeviceRGB},
    };
    for (const OutputCase& c : cases) {
        SheetLayout layout;
        layout.outputMode = c.output;
        layout.pixelColorMode = c.pixels;
        // The path is set in every row, so the last check shows that it is withheld unless the
        // page is really printed with application-managed colour.
        layout.colorProfilePath = "/profiles/printer.icc";
        SCOPED_TRACE(std::string(rawValue(c.output)) + " " + std::string(rawValue(c.pixels)));
        EXPECT_EQ(layout.isPositiveOutput(), c.positive);
        EXPECT_EQ(layout.isRGBPositivePrint(), c.rgbPrint);
        EXPECT_EQ(layout.printedPixelColorMode(), c.printed);
        EXPECT_EQ(layout.printedColorProfilePath().has_value(), c.printed == M::appManagedRGB);
    }
}

// The rules apply in this order: unmanaged device RGB never mirrors, then the image's override
// decides, then mirrorPositive for a positive or mirrorDefault for a negative.
struct MirrorCase {
    const char* name;
    SheetOutputMode output;
    PixelColorMode pixels;
    bool mirrorDefault;
    bool mirrorPositive;
    std::optional<bool> override;
    bool mirrored;
};

TEST(SheetLayout, EffectiveMirror) {
    // Where a row shows that one setting is followed, the competing one has the opposite value.
    // The RIP positive, for example, has mirrorDefault true and mirrorPositive false and must come
    // out unmirrored.
    const MirrorCase cases[] = {
        {"negative follows mirrorDefault", SheetOutputMode::negativeFilm, PixelColorMode::grayGamma22, true, false,
         std::nullopt, true},
        {"override false wins over mirrorDefault", SheetOutputMode::negativeFilm, PixelColorMode::grayGamma22, true,
         false, false, false},
        {"override true wins over mirrorDefault", SheetOutputMode::negativeFilm, PixelColorMode::grayGamma22, false,
         false, true, true},
        {"unmanaged device RGB never mirrors, even when asked", SheetOutputMode::positivePrint,
         PixelColorMode::unmanagedDeviceRGB, true, true, true, false},
        {"unmanaged device RGB ignores mirrorDefault", SheetOutputMode::negativeFilm,
         PixelColorMode::unmanagedDeviceRGB, true, true, std::nullopt, false},
        {"RIP positive follows mirrorPositive", SheetOutputMode::qtrPositive, PixelColorMode::grayGamma22, true, false,
         std::nullopt, false},
        {"driver positive follows mirrorPositive", SheetOutputMode::positivePrint, PixelColorMode::printerManagedRGB,
         false, true, std::nullopt, true},
        {"override false wins over mirrorPositive", SheetOutputMode::positivePrint, PixelColorMode::appManagedRGB,
         false, true, false, false},
    };
    for (const MirrorCase& c : cases) {
        SheetLayout layout;
        layout.outputMode = c.output;
        layout.pixelColorMode = c.pixels;
        layout.mirrorDefault = c.mirrorDefault;
        layout.mirrorPositive = c.mirrorPositive;
        PlacedImage image = placed();
        // An empty override means the sheet decides; false is a decision of its own and must not
        // be treated as empty.
        image.mirrorOverride = c.override;
        EXPECT_EQ(layout.effectiveMirror(image), c.mirrored) << c.name;
    }
}

// ---- which profile, process and calibration apply

TEST(SheetDocument, PositiveModesUseTheSheetDefaultOnly) {
    // Everything that could suggest a negative is set: the sheet's default process, the image's
    // profile and later the sheet's profile. The process must still be positive, because the
    // output mode alone fixes it.
    for (const SheetOutputMode mode : {SheetOutputMode::qtrPositive, SheetOutputMode::positivePrint}) {
        SheetDocument document;
        document.layout.outputMode = mode;
        document.defaultProcessKind = ProcessKind::negative;
        PlacedImage image = placed();
        image.profile = profileNamed("own", ProcessKind::negative, "own context");

        // The image has its own profile, yet none applies: a positive mode looks only at the
        // sheet's default, which is still empty here.
        EXPECT_FALSE(document.effectiveProfile(image)) << rawValue(mode);
        EXPECT_FALSE(document.effectiveCalibrationContext(image)) << rawValue(mode);
        EXPECT_EQ(document.effectiveProcessKind(image), ProcessKind::positive) << rawValue(mode);

        document.defaultProfile = profileNamed("sheet", ProcessKind::negative, "sheet context");
        EXPECT_EQ(document.effectiveProfile(image), document.defaultProfile) << rawValue(mode);
        EXPECT_EQ(document.effectiveCalibrationContext(image), "sheet context") << rawValue(mode);
        EXPECT_EQ(document.effectiveProcessKind(image), ProcessKind::positive) << rawValue(mode);
    }
}

TEST(SheetDocument, NegativeModeOwnProfileThenDefaultThenDefaultProcess) {
    // The steps build on each other: each adds one source that outranks the ones before it, so
    // their order matters. The process flips from negative to positive and back, which shows that
    // the profile in force supplies it rather than the sheet's default process.
    SheetDocument document;
    document.defaultProcessKind = ProcessKind::negative;
    PlacedImage image = placed();

    // No profile anywhere: the sheet's process, no calibration.
    EXPECT_FALSE(document.effectiveProfile(image));
    EXPECT_EQ(document.effectiveProcessKind(image), ProcessKind::negative);
    EXPECT_FALSE(document.effectiveCalibrationContext(image));

    // The sheet's default profile decides the process of an image without its own.
    document.defaultProfile = profileNamed("sheet", ProcessKind::positive, "sheet context");
    EXPECT_EQ(document.effectiveProfile(image)->name, "sheet");
    EXPECT_EQ(document.effectiveProcessKind(image), ProcessKind::positive);
    EXPECT_EQ(document.effectiveCalibrationContext(image), "sheet context");

    // The image's own profile wins, context and all: its missing context does not fall back to the sheet's.
    image.profile = profileNamed("own", ProcessKind::negative);
    EXPECT_EQ(document.effectiveProfile(image)->name, "own");
    EXPECT_EQ(document.effectiveProcessKind(image), ProcessKind::negative);
    // Profile and context must come from the same source. Pairing the image's profile with the
    // sheet's context would name a calibration that does not belong to the curve.
    EXPECT_FALSE(document.effectiveCalibrationContext(image));
}

// ---- neutral edits

TEST(ImageEdits, IsNeutralOnlyForExactNeutralValues) {
    // Neutral is decided by exact comparison, without a tolerance and without working out the
    // effect. A brightness of 1e-12 counts as an edit, and so does a tone curve along the identity
    // line, although an empty curve does not. NaN equals no neutral value, so it counts as an edit
    // too.
    struct Case {
        const char* name;
        ImageEdits edits;
        bool neutral;
    };
    // Default-constructed levels are the identity, so levels that are present but unchanged still
    // count as neutral.
    const Levels identity{};
    const Case cases[] = {
        {"new value", ImageEdits{}, true},
        {"identity levels and an empty tone curve",
         ImageEdits{.levels = identity, .toneCurve = std::vector<PagePoint>{}}, true},
        {"tone curve on the identity line", ImageEdits{.toneCurve = std::vector<PagePoint>{{0, 0}, {1, 1}}}, false},
        {"tiny brightness", ImageEdits{.brightness = 1e-12}, false},
        {"contrast NaN", ImageEdits{.contrast = kNaN}, false},
        {"highlights", ImageEdits{.highlights = -0.1}, false},
        {"shadows", ImageEdits{.shadows = 0.1}, false},
        {"levels gamma off", ImageEdits{.levels = Levels{.gamma = 1.0001}}, false},
        {"levels output white NaN", ImageEdits{.levels = Levels{.outputWhite = kNaN}}, false},
        {"levels input black", ImageEdits{.levels = Levels{.inputBlack = 0.01}}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.edits.isNeutral(), c.neutral) << c.name;
}

// ---- soft-proof colours

std::vector<CIELab> labs(std::initializer_list<CIELab> values) {
    return values;
}

// Both lists are sorted light to dark, then target entry i takes a* and b* from measured entry i *
// (5 - 1) / (3 - 1), which is 0, 2 and 4. The target's own a* and b* of 7 must not appear in the
// result.
TEST(SoftProofRamps, PrintRampTakesTargetLightnessAndMeasuredColour) {
    // Measured entries stored out of order; sorted light to dark they are 0..4 with a* = 0, 10, 20, 30, 40.
    const SoftProofRamps ramps{
        .measured = labs({{60, 20, -2}, {95, 0, 0}, {10, 40, -4}, {80, 10, -1}, {35, 30, -3}}),
        .target = labs({{10, 7, 7}, {90, 7, 7}, {50, 7, 7}}),
    };
    EXPECT_EQ(ramps.printRamp(), labs({{90, 0, 0}, {50, 20, -2}, {10, 40, -4}}));
}

// The middle target entry falls on measured position 1 * (2 - 1) / (3 - 1) = 0.5. Rounding up
// selects entry 1, the dark one with a* = 2; rounding down or to even would select entry 0.
TEST(SoftProofRamps, PrintRampIndexRoundsHalvesUp) {
    const SoftProofRamps ramps{.measured = labs({{90, 1, 1}, {20, 2, 2}}),
                               .target = labs({{95, 0, 0}, {50, 0, 0}, {5, 0, 0}})};
    EXPECT_EQ(ramps.printRamp(), labs({{95, 1, 1}, {50, 2, 2}, {5, 2, 2}}));
}

TEST(SoftProofRamps, PrintRampEdgeCases) {
    // Neither list is stored light to dark, so each result below shows whether sorting took place.
    const auto target = labs({{30, 1, 1}, {90, 2, 2}});
    const auto measured = labs({{20, 5, 5}, {70, 6, 6}, {40, 7, 7}});
    EXPECT_TRUE((SoftProofRamps{}).printRamp().empty());
    // Only a target: as stored, not sorted.
    EXPECT_EQ((SoftProofRamps{.target = target}).printRamp(), target);
    // Only measurements: light to dark.
    EXPECT_EQ((SoftProofRamps{.measured = measured}).printRamp(), labs({{70, 6, 6}, {40, 7, 7}, {20, 5, 5}}));
    // Two target entries take the ends of the measured ramp.
    EXPECT_EQ((SoftProofRamps{.measured = measured, .target = target}).printRamp(), labs({{90, 6, 6}, {30, 5, 5}}));
    // A single measured entry colours every target entry.
    EXPECT_EQ((SoftProofRamps{.measured = labs({{50, 3, -3}}), .target = target}).printRamp(),
              labs({{90, 3, -3}, {30, 3, -3}}));
    // Equal lightness keeps the stored order.
    EXPECT_EQ((SoftProofRamps{.measured = labs({{50, 1, 0}, {50, 2, 0}, {50, 3, 0}})}).printRamp(),
              labs({{50, 1, 0}, {50, 2, 0}, {50, 3, 0}}));
}

TEST(SoftProofRamps, PrintLabInterpolatesLightToDark) {
    // A gray of 0 is the darkest entry and 1 the lightest, the reverse of the ramp's light to dark
    // order. The target is sorted for this lookup, although the ramp of a target alone keeps its
    // stored order.
    const SoftProofRamps ramps{.target = labs({{10, -4, 8}, {90, 0, 0}, {50, -2, 4}})};  // stored unsorted
    EXPECT_EQ(ramps.printLab(0.5), CIELab(50, -2, 4));
    // With three entries 0.25 lies halfway between the darkest two: L is (10 + 50) / 2 = 30, a* is
    // (-4 - 2) / 2 = -3 and b* is (8 + 4) / 2 = 6.
    EXPECT_EQ(ramps.printLab(0.25), CIELab(30, -3, 6));
    // Grays outside 0 to 1 are clamped to the end entries instead of being extrapolated, and the
    // infinities behave the same way.
    EXPECT_EQ(ramps.printLab(1.7), CIELab(90, 0, 0));
    EXPECT_EQ(ramps.printLab(1), CIELab(90, 0, 0));
    EXPECT_EQ(ramps.printLab(-0.2), CIELab(10, -4, 8));
    EXPECT_EQ(ramps.printLab(0), CIELab(10, -4, 8));
    EXPECT_EQ(ramps.printLab(std::numeric_limits<double>::infinity()), CIELab(90, 0, 0));
    EXPECT_EQ(ramps.printLab(-std::numeric_limits<double>::infinity()), CIELab(10, -4, 8));
}

TEST(SoftProofRamps, PrintLabWithoutAnAnswer) {
    // Without target or measurements there is no colour to give, so the result is empty rather
    // than black.
    EXPECT_FALSE((SoftProofRamps{}).printLab(0.5));
    const SoftProofRamps three{.target = labs({{90, 0, 0}, {50, 0, 0}, {10, 0, 0}})};
    EXPECT_FALSE(three.printLab(kNaN));  // a NaN gray has no position on the ramp
    const SoftProofRamps one{.measured = labs({{42, 1, 2}})};
    // A single entry leaves nothing to interpolate, so it answers for 0.1 and for the out-of-range
    // 7 alike.
    EXPECT_EQ(one.printLab(0.1), CIELab(42, 1, 2));
    EXPECT_EQ(one.printLab(7), CIELab(42, 1, 2));
}

// ---- room around an image

struct InsetCase {
    const char* name;
    MarginInsets margins;
    TrimMarkStyle marks;
    // Smallest inset a side may have. It is a floor and is not added to the margin.
    double minimum;
    bool labels;
    std::int64_t quarterTurns;
    bool caption;
    MarginInsets expected;
};

// A plain side gets the larger of the minimum and margin plus mark room, where a crosshair needs 9
// and a line nothing: 10 + 9 = 19. The label side starts from the larger of margin and minimum and
// adds 21 with a crosshair or 14 otherwise, so 10 + 21 = 31 and 5 + 14 = 19. A caption brings the
// bottom to 10 + 51 = 61, with or without a crosshair.
TEST(SheetLayout, ReservedInsets) {
    const MarginInsets ten{10, 10, 10, 10};
    const InsetCase cases[] = {
        {"crosshair room", ten, TrimMarkStyle::crosshair, 0, false, 0, false, {19, 19, 19, 19}},
        {"label left after one turn", ten, TrimMarkStyle::crosshair, 0, true, 1, false, {19, 31, 19, 19}},
        {"label top after two turns", ten, TrimMarkStyle::crosshair, 0, true, 2, false, {31, 19, 19, 19}},
        {"label right at -1 turns", ten, TrimMarkStyle::crosshair, 0, true, -1, false, {19, 19, 19, 31}},
        {"label bottom at 4 turns", ten, TrimMarkStyle::crosshair, 0, true, 4, false, {19, 19, 31, 19}},
        {"caption below", ten, TrimMarkStyle::crosshair, 0, false, 0, true, {19, 19, 61, 19}},
        {"caption below whatever the rotation", ten, TrimMarkStyle::none, 0, true, 2, true, {24, 10, 61, 10}},
        {"line marks, minimum, label", {}, TrimMarkStyle::line, 5, true, 0, false, {5, 5, 19, 5}},
        {"minimum above margins feeds the label", {}, TrimMarkStyle::crosshair, 5, true, 0, false, {9, 9, 26, 9}},
        {"large minimum dominates", ten, TrimMarkStyle::crosshair, 40, false, 0, false, {40, 40, 40, 40}},
    };
    for (const InsetCase& c : cases) {
        SheetLayout layout;
        layout.showProfileLabels = c.labels;
        PlacedImage image = placed();
        image.margins = c.margins;
        image.markStyle = c.marks;
        // Turns the label to another side: 0 is the bottom, 1 the left, 2 the top and 3 the right,
        // counted modulo 4. The caption stays at the bottom.
        image.rotationQuarterTurns = c.quarterTurns;
        if (c.caption) image.chartCaption = ChartCaption{.title = "t", .quadFileName = "q", .page = 1};
        const MarginInsets got = layout.reservedInsets(image, c.minimum);
        EXPECT_EQ(got, c.expected) << c.name << ": got " << got.top << " " << got.left << " " << got.bottom << " "
                                   << got.right;
    }
}

// ---- trim marks

TEST(TrimMarkStyle, CrosshairStrokesAtEachCorner) {
    // Each corner gets a horizontal and then a vertical stroke reaching 9 points both ways. The
    // corners run lower left, lower right, upper left, upper right, and since whole vectors are
    // compared, this order is part of the contract.
    const std::vector<PageSegment> expected = {
        {{-9, 0}, {9, 0}},   {{0, -9}, {0, 9}},  {{91, 0}, {109, 0}},   {{100, -9}, {100, 9}},
        {{-9, 50}, {9, 50}}, {{0, 41}, {0, 59}}, {{91, 50}, {109, 50}}, {{100, 41}, {100, 59}},
    };
    EXPECT_EQ(segments(TrimMarkStyle::crosshair, PageRect(0, 0, 100, 50), 0, 1), expected);

    // The gap pushes the corners out; the scale lengthens the arms.
    const auto scaled = segments(TrimMarkStyle::crosshair, PageRect(0, 0, 100, 50), 2, 2);
    ASSERT_EQ(scaled.size(), 8u);
    EXPECT_EQ(scaled[0], (PageSegment{{-20, -2}, {16, -2}}));
    EXPECT_EQ(scaled[7], (PageSegment{{102, 34}, {102, 70}}));
}

TEST(TrimMarkStyle, LineTracesTheEdgesWhateverGapAndScale) {
    // The four edges form a closed path from the lower-left corner, each starting where the one
    // before it ends. Gap and scale have no effect because this style marks the frame itself.
    const std::vector<PageSegment> edges = {
        {{0, 0}, {100, 0}}, {{100, 0}, {100, 50}}, {{100, 50}, {0, 50}}, {{0, 50}, {0, 0}}};
    EXPECT_EQ(segments(TrimMarkStyle::line, PageRect(0, 0, 100, 50), 0, 1), edges);
    EXPECT_EQ(segments(TrimMarkStyle::line, PageRect(0, 0, 100, 50), 7, 3), edges);
    EXPECT_TRUE(segments(TrimMarkStyle::none, PageRect(0, 0, 100, 50), 0, 1).empty());
}

// ---- captions

std::chrono::system_clock::time_point utc(int year, int month, int day, int hour, int minute) {
    // The tm fields count years from 1900 and months from 0. timegm reads them as UTC, whereas
    // mktime would apply the local zone and make the fixed instant depend on TZ.
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    return std::chrono::system_clock::from_time_t(::timegm(&t));
}

TEST(ChartCaption, LinesUseLocalTime) {
    const ChartCaption caption{
        .title = "Step wedge 21", .quadFileName = "PtPdBlend", .page = 2, .attribution = "Printed with Pellor"};
    // One instant is printed in three zones, so any difference in the text comes from the zone
    // alone.
    const auto printedAt = utc(2024, 3, 5, 19, 7);
    {
        // POSIX TZ strings count hours west of UTC, so EST5 turns 19:07 into 14:07, while JST-9
        // below lies nine hours ahead and gives 04:07 on the next day.
        ScopedEnv tz("TZ", "EST5");
        EXPECT_EQ(caption.lines(printedAt),
                  (std::array<std::string, 3>{"Step wedge 21", "PtPdBlend.quad  |  Page 2  |  2024-03-05 14:07",
                                              "Printed with Pellor"}));
    }
    {
        ScopedEnv tz("TZ", "UTC0");  // a changed zone counts at the next call
        EXPECT_EQ(caption.lines(printedAt)[1], "PtPdBlend.quad  |  Page 2  |  2024-03-05 19:07");
    }
    {
        ScopedEnv tz("TZ", "JST-9");  // past midnight: the local date moves on
        ChartCaption later = caption;
        later.page = 12;
        EXPECT_EQ(later.lines(printedAt)[1], "PtPdBlend.quad  |  Page 12  |  2024-03-06 04:07");
    }
}

// ---- raster size

TEST(SheetLayout, RenderByteCount) {
    // The raster has 10 pixels per point, so a letter sheet is 6120 x 7920 = 48,470,400 pixels, at
    // one byte each or two with 16-bit output. Each side is rounded to whole pixels before
    // multiplying: 595.276 gives 5953 and 841.89 gives 8419. A side that is zero, negative or NaN
    // gives 0 bytes, and a result too large for 64 bits stops at the maximum instead of wrapping
    // round.
    struct Case {
        PageSize paper;
        bool sixteenBit;
        std::int64_t bytes;
    };
    const Case cases[] = {
        {{612, 792}, true, 96'940'800},
        {{612, 792}, false, 48'470'400},
        {{612.65, 792}, false, 6127LL * 7920},  // 6126.5 pixels: halves away from zero
        {{595.276, 841.89}, true, 5953LL * 8419 * 2},
        {{0, 792}, true, 0},
        {{-612, 792}, true, 0},
        {{kNaN, 792}, true, 0},
        {{1e300, 1e300}, true, std::numeric_limits<std::int64_t>::max()},
        {{3e8, 3e8}, false, 9'000'000'000'000'000'000LL},              // 9e18 pixels fit in 64 bits...
        {{3e8, 3e8}, true, std::numeric_limits<std::int64_t>::max()},  // ...two bytes each do not
    };
    for (const Case& c : cases) {
        SheetLayout layout;
        layout.paperSize = c.paper;
        layout.use16BitOutput = c.sixteenBit;
        EXPECT_EQ(layout.renderByteCount(), c.bytes) << c.paper.width << " x " << c.paper.height;
    }
}

// ---- identity

TEST(PlacedImage, WithNewIDChangesOnlyTheID) {
    // The fields set below get values unlike those of a new image, so a field the copy loses shows
    // up in the comparison.
    PlacedImage image = placed();
    image.mirrorOverride = true;
    image.rotationQuarterTurns = 3;
    image.edits.brightness = 0.2;
    image.profile = profileNamed("own", ProcessKind::negative, "ctx");
    image.margins = {1, 2, 3, 4};
    image.markStyle = TrimMarkStyle::line;
    image.chartCaption = ChartCaption{.title = "t", .quadFileName = "q", .page = 3, .attribution = "a"};

    const PlacedImage copy = image.withNewID();
    EXPECT_NE(copy.id, image.id);
    // Putting the old id back lets one whole-object comparison cover every field that equality
    // looks at, without listing them here.
    PlacedImage sameID = copy;
    sameID.id = image.id;
    EXPECT_EQ(sameID, image);
}

// ---- equality

TEST(SheetValues, EqualityIsFieldByField) {
    // The second image must be a copy: a second call to placed() would differ by its random id.
    PlacedImage a = placed();
    PlacedImage b = a;
    EXPECT_EQ(a, b);
    b.mirrorOverride = false;
    EXPECT_NE(a, b);  // present differs from absent
    b.mirrorOverride.reset();
    EXPECT_EQ(a, b);  // absent equals absent
    // An image with a NaN in its edits never equals its own copy, so code that detects changes by
    // comparing will always see one.
    a.edits.brightness = kNaN;
    EXPECT_NE(a, a);  // NaN is never equal, not even to itself
    SheetDocument d1;
    SheetDocument d2;
    EXPECT_EQ(d1, d2);
    d2.layout.mirrorPositive = true;
    EXPECT_NE(d1, d2);
}

// ---- enumeration strings

template <class Enum, std::size_t N>
void expectRoundTrips(const std::array<Enum, N>& cases, std::optional<Enum> (*parse)(std::string_view),
                      std::initializer_list<const char*> names) {
    // The name list is walked in step with the cases, so the lengths must match before the loop or
    // the iterator would run past the end. A case added to the array without a name here fails at
    // this check.
    ASSERT_EQ(names.size(), N);
    auto name = names.begin();
    for (const Enum c : cases) {
        // Both directions are checked against the literal. Parsing the result of rawValue alone
        // would still pass after a rename that makes stored strings unreadable.
        EXPECT_EQ(rawValue(c), *name);
        EXPECT_EQ(parse(*name), c) << *name;
        ++name;
    }
}

TEST(SheetEnumerations, StringValuesAreTheCaseNames) {
    // The names must be listed in the order of each array, because they are paired by position.
    expectRoundTrips(allProcessKinds, processKindFromRawValue, {"negative", "positive"});
    expectRoundTrips(allSheetOutputModes, sheetOutputModeFromRawValue,
                     {"negativeFilm", "qtrPositive", "positivePrint"});
    expectRoundTrips(allSheetRenderModes, sheetRenderModeFromRawValue, {"negative", "softProof"});
    expectRoundTrips(allPaperOrientations, paperOrientationFromRawValue, {"portrait", "landscape"});
    expectRoundTrips(allPixelColorModes, pixelColorModeFromRawValue,
                     {"grayGamma22", "printerManagedRGB", "appManagedRGB", "unmanagedDeviceRGB"});
    expectRoundTrips(allPellorRenderingIntents, pellorRenderingIntentFromRawValue,
                     {"perceptual", "relativeColorimetric", "saturation", "absoluteColorimetric"});
    expectRoundTrips(allTrimMarkStyles, trimMarkStyleFromRawValue, {"none", "crosshair", "line"});
}

TEST(SheetEnumerations, OtherStringsGiveNoValue) {
    // Parsing needs the exact string: another case, a space at either end, an empty text or a mere
    // prefix gives no value instead of a default style.
    for (const char* text : {"Crosshair", "CROSSHAIR", " crosshair", "crosshair ", "", "cross"}) {
        EXPECT_FALSE(trimMarkStyleFromRawValue(text)) << text;
    }
    EXPECT_FALSE(pellorRenderingIntentFromRawValue("RelativeColorimetric"));
    EXPECT_FALSE(sheetOutputModeFromRawValue("negativefilm"));
}

}  // namespace
