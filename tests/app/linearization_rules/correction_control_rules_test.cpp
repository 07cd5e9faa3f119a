// The correction controls' and the calibration-target alerts' rules, without a display.
#include "app/linearization_rules/correction_control_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace linearization;
using namespace linearization_rules;
using namespace measurement;
using namespace target;

namespace {

using namespace LinearizationScreen;
namespace Texts = LinearizationScreen::CalibrationTargetTexts;

// Pins the number parsing, smoothing window, curve type, refinement and message rules of the
// correction controls, then the texts shown for calibration targets and chart references. The
// rules are called directly as functions, and most texts are compared word for word, so a change
// of wording must be made here too. The helpers `ramps` and `reference` build just enough of a
// target or reference file for the texts to count. The tests share no changing state, so their
// order doesn't matter.
constexpr int intMax = std::numeric_limits<int>::max();
constexpr int intMin = std::numeric_limits<int>::min();

TEST(CorrectionControlRules, WholeNumbersTruncateSaturateAndReadNothingAsZero) {
    struct Case {
        const char* text;
        int expected;
    };
    // The whole text has to be a number, apart from surrounding spaces: "12abc" gives 0, not 12,
    // and a decimal comma is not accepted. Values beyond int stop at its limits, since converting
    // an out-of-range double to int is undefined in C++.
    const Case cases[] = {
        {"16", 16},        {" 17 ", 17},       {"1.9", 1},      {"-1.9", -1}, {"0.4", 0},
        {"1e308", intMax}, {"-1e308", intMin}, {"inf", intMax}, {"nan", 0},   {"-nan", 0},
        {"", 0},           {"abc", 0},         {"12abc", 0},    {"1,5", 0},   {"2147483648", intMax},
    };
    // The quotes in the failure message make empty and space-padded inputs visible.
    for (const Case& c : cases) EXPECT_EQ(wholeNumber(std::string_view(c.text)), c.expected) << '"' << c.text << '"';
    EXPECT_EQ(wholeNumber(20.99), 20);
    EXPECT_EQ(wholeNumber(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(typedValue("12.5"), 12.5);
    EXPECT_EQ(typedValue("none"), 0);
    // Unlike `wholeNumber`, `typedValue` passes NaN through, so its callers have to cope with it.
    EXPECT_TRUE(std::isnan(typedValue("nan")));
}

TEST(CorrectionControlRules, TheQuadSmoothingWindowIsAFractionOf129) {
    struct Case {
        double percent;
        std::optional<int> window;
    };
    // The window is 129 * percent / 100 with the fraction dropped: 3 gives 3.87 and so 3, -10
    // gives -12.9 and so -12. A result that doesn't fit an int is no window at all rather than a
    // saturated one: 1e9 still fits as 1290000000, 1e10 does not.
    const Case cases[] = {
        {3, 3},
        {10, 12},
        {100, 129},
        {0, 0},
        {-10, -12},
        {1e9, 1290000000},
        {1e10, std::nullopt},
        {1e308, std::nullopt},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(quadSmoothingWindow(c.percent), c.window) << c.percent;

    // A jagged channel: windows below 4 keep it, larger ones smooth it as the curve smoothing does.
    std::vector<double> jagged;
    // Odd entries are raised by 3000, so the curve climbs 3200 and then drops 2800 in turn (0,
    // 3200, 400, 3600), which leaves plenty for smoothing to change.
    for (int i = 0; i < 256; ++i) jagged.push_back(i * 200.0 + (i % 2 ? 3000 : 0));
    const QuadCurveSet curves{jagged, jagged};
    EXPECT_EQ(smoothedQuad(curves, 3), curves);
    EXPECT_EQ(smoothedQuad(curves, -12), curves);
    for (const int window : {12, 129}) {
        QuadSmoothing smoothing;
        smoothing.input = curves;
        smoothing.windowSize = window;
        EXPECT_EQ(smoothedQuad(curves, window), smoothing.smoothChannels()) << window;
    }
    // Guards the comparison above, which would also hold if both sides returned the curves
    // untouched.
    EXPECT_NE(smoothedQuad(curves, 129), curves);
}

// Tag 0 is a valid choice with every switch off, which is why an unknown tag gives nullopt instead
// of three false values.
TEST(CorrectionControlRules, CurveTypeTagsChooseOneTarget) {
    EXPECT_EQ(curveTypeSwitches(0), (CurveTypeSwitches{false, false, false}));
    EXPECT_EQ(curveTypeSwitches(1), (CurveTypeSwitches{true, false, false}));
    EXPECT_EQ(curveTypeSwitches(2), (CurveTypeSwitches{false, true, false}));
    EXPECT_EQ(curveTypeSwitches(3), (CurveTypeSwitches{false, false, true}));
    EXPECT_EQ(curveTypeSwitches(4), std::nullopt);
    EXPECT_EQ(curveTypeSwitches(-1), std::nullopt);
}

TEST(CorrectionControlRules, RefinementStatusAndIterations) {
    EXPECT_EQ(nextIteration(3), 4);
    EXPECT_EQ(nextIteration(0), 1);
    EXPECT_EQ(nextIteration(-5), -4);
    // The largest count stays where it is, because adding one would overflow a signed integer.
    EXPECT_EQ(nextIteration(std::numeric_limits<std::int64_t>::max()), std::numeric_limits<std::int64_t>::max());

    EXPECT_EQ(refinementStatus(std::string("Name"), 4, std::nullopt), "Refining \u201cName\u201d \u2014 iteration 4");
    // A refinement in progress takes precedence over a name that is still waiting for
    // measurements.
    EXPECT_EQ(refinementStatus(std::string("Name"), 4, std::string("Other")),
              "Refining \u201cName\u201d \u2014 iteration 4");
    EXPECT_EQ(refinementStatus(std::nullopt, 4, std::string("Name")),
              "Will refine \u201cName\u201d when measurements are loaded");
    EXPECT_EQ(refinementStatus(std::nullopt, 1, std::nullopt), "");

    EXPECT_EQ(refinementName(std::string("Baryta"), "warm tone"), "Baryta");
    // An empty name counts as given; the fallback applies only when there is no name.
    EXPECT_EQ(refinementName(std::string(""), "warm tone"), "");
    EXPECT_EQ(refinementName(std::nullopt, "warm tone"), "warm tone");
}

// The log line takes the type the curve was built as first and the screen's type second. The
// message for the user takes just the type it was rebuilt as and names the opposite as the earlier
// one.
TEST(CorrectionControlRules, TheGuardSaysWhichWayTheCurveWasBuiltAndRebuilt) {
    EXPECT_EQ(correctionTypeMismatchLogLine(CorrectionCurveType::negative, CorrectionCurveType::positve),
              "save stopped: the curve was built as a negative correction but the screen says positive; rebuilding "
              "to match the screen");
    EXPECT_EQ(correctionTypeMismatchLogLine(CorrectionCurveType::positve, CorrectionCurveType::negative),
              "save stopped: the curve was built as a positive correction but the screen says negative; rebuilding "
              "to match the screen");
    EXPECT_EQ(correctionTypeRebuiltText(CorrectionCurveType::positve),
              "The curve on screen had been built as a digital-negative correction, which is not what this window "
              "is set to. It has been rebuilt as a positive correction.\n\nCheck the curve, then press Save again. "
              "If this message appears again, choose Help \u25B8 Report a Problem.");
    EXPECT_EQ(correctionTypeRebuiltText(CorrectionCurveType::negative),
              "The curve on screen had been built as a positive correction, which is not what this window is set "
              "to. It has been rebuilt as a digital-negative correction.\n\nCheck the curve, then press Save again. "
              "If this message appears again, choose Help \u25B8 Report a Problem.");
}

// Only the sizes, the warnings and the mapping are set; patches and steps keep their default
// values. That suffices for texts that count entries, so don't use the result where colours
// matter.
PellorDNTargetRamps ramps(std::size_t patches, std::size_t steps, std::size_t warnings,
                          target::PellorDNTargetGrouping::Mapping mapping) {
    PellorDNTargetRamps made;
    made.table.entries.resize(patches);
    made.centre.lab.resize(steps);
    made.centre.quality.warnings.assign(warnings, "Something to check.");
    made.mapping = mapping;
    return made;
}

TEST(CalibrationTargetTexts, TheOfferNamesThePatchesTheMatchingAndTheSteps) {
    EXPECT_EQ(Texts::offerText(ramps(324, 86, 0, target::PellorDNTargetGrouping::Mapping::byGridName)),
              "The file has 324 patches, matched to the printed sheet by their grid names.\n\nRead as a calibration "
              "target, they are reduced to an 86-step ramp, with the border scale and top ramp kept as checks. Read "
              "as an ordinary chart, they are treated as 324 separate steps, which for this target gives a wrong "
              "curve.");
    // Only the clause that depends on the mapping is checked here, as the full wording is compared
    // above.
    EXPECT_NE(Texts::offerText(ramps(324, 86, 0, target::PellorDNTargetGrouping::Mapping::byReadingOrder))
                  .find("matched to the printed sheet by reading order.\n\n"),
              std::string::npos);
}

TEST(CalibrationTargetTexts, TheReportTitleCountsWhatToCheck) {
    struct Case {
        std::size_t steps, warnings;
        const char* title;
        bool warning;
    };
    // Without warnings the title gives the step count; with them it gives their number instead,
    // and 1 takes the singular "thing".
    const Case cases[] = {
        {86, 0, "Calibration target read: 86 steps", false},
        {85, 0, "Calibration target read: 85 steps", false},
        {86, 1, "Calibration target read, with 1 thing to check", true},
        {86, 3, "Calibration target read, with 3 things to check", true},
    };
    for (const Case& c : cases) {
        const auto title =
            Texts::reportTitle(ramps(324, c.steps, c.warnings, target::PellorDNTargetGrouping::Mapping::byGridName));
        EXPECT_EQ(title.title, c.title);
        EXPECT_EQ(title.warning, c.warning) << c.title;
    }
}

// Names run from P1 and cycle through `values` different numbers, which must not be zero. For 42
// names, 21 values and a scale of 100, integer division gives 0, 4, 9 and so on up to 95, each
// used twice. The values stay distinct as long as `scale` is at least `values`.
ChartReferenceFile reference(std::size_t names, std::size_t values, std::int64_t scale,
                             std::optional<std::string> descriptor = std::nullopt) {
    ChartReferenceFile::DeviceByName byName;
    for (std::size_t i = 0; i < names; ++i)
        byName["P" + std::to_string(i + 1)] =
            static_cast<std::int64_t>(i % values) * scale / static_cast<std::int64_t>(values);
    return ChartReferenceFile(byName, std::move(descriptor), "RGB_R", false);
}

TEST(CalibrationTargetTexts, TheAppliedReferenceIsDescribedWithANoteForCoarsePercentScales) {
    // Coverage counts measured patches, those named in the reference first and those not named
    // second, so it need not match the number of names in the reference.
    const ChartReferenceFile::Coverage all{42, 0};
    EXPECT_EQ(Texts::referenceAppliedText(reference(42, 21, 100, std::string("Wedge chart")), "rgbw.ti2", all, 21),
              "Reference: rgbw.ti2\nWedge chart\n42 patches, 21 different values, from the RGB_R column.\nAll 42 "
              "measured patches are named in this reference.\n\nThe measurements are now grouped by what was "
              "printed, giving 21 steps.");

    const std::string note =
        "\n\nNote: this reference uses a 0-100 scale. Values that round to the same whole number are grouped "
        "together, so a finely stepped chart can lose steps this way.";
    struct Case {
        std::size_t names, values;
        std::int64_t scale;
        bool noted;
    };
    // With 51 names the limit is half of them in whole numbers, 51 / 2 = 25: 20 values get the
    // note, 25 don't, though they would against 25.5. On a scale of 255 the same 20 values reach
    // 242, past the percent range, so no note appears.
    const Case cases[] = {{51, 20, 100, true}, {51, 26, 100, false}, {51, 25, 100, false}, {51, 20, 255, false}};
    for (const Case& c : cases) {
        const std::string text = Texts::referenceAppliedText(reference(c.names, c.values, c.scale), "ref.txt", all, 20);
        EXPECT_EQ(text.ends_with(note), c.noted) << c.names << " names, " << c.values << " values";
        // Without a descriptor, its line is left out.
        EXPECT_EQ(text.find("\nWedge"), std::string::npos);
    }
    EXPECT_EQ(Texts::noMatchText({0, 5}),
              "None of the 5 measured patches are named in this reference.\n\nThe patch names in the two files do not "
              "correspond. This is probably the reference for a different chart.");
}

}  // namespace
