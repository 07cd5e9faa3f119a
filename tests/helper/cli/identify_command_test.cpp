/*
 * Runs the identify command end to end on renders whose model is known, then checks its parsing,
 * scaling, subset and verdict functions on their own. A fixture first has the probe command write
 * its presets into a temporary folder; a test reads a curve back from there, renders it over 256
 * levels with a chosen model, saves the result as an image or a text file, and checks what
 * identify says of it. The probes must therefore exist before a curve can be read, and the value
 * file before identify runs. The remaining tests need no fixture.
 */
#include "helper/cli/identify_command.h"

#include "helper/cli/xmp_preset_reader.h"
#include "helper/ledger/adobe_camera_raw.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/numbers.h"
#include "probe_test_support.h"
#include "support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

using namespace cli;
using namespace ledger;

namespace {

using probe_test::linesOf;
using testing::HasSubstr;
using testing::StartsWith;
using testing_support::writeText;

// The values one per line, as whole numbers on the given scale.
std::string valuesText(const std::vector<double>& normalized, double scale) {
    // The scale decides which unit identify will detect, since a value file carries no unit of its
    // own. Rounding comes first and sends halves away from zero, so 0.5 becomes 128 at scale 255,
    // 32768 at 65535 and 1 at scale 1.
    std::string text;
    for (const double value : normalized) text += platform::formatFixed(std::round(value * scale), 0) + "\n";
    return text;
}

class IdentifyCommand : public testing::Test {
protected:
    // The roots are replaced before the first command runs, so that probe and every later command
    // in the test see the same ones, with an empty list of sRGB profile candidates. The ASSERT
    // stops a test whose probes were not written, because probeCurve dereferences what it reads.
    void SetUp() override {
        platform::RootPaths roots = platform::RootPaths::defaults();
        roots.sRGBProfileCandidates = {};
        platform::Roots::set(roots);
        ASSERT_EQ(run({"probe", "."}).status, 0);
    }
    // The roots outlive the fixture object, so they are put back here; otherwise the next test in
    // this process would start with the empty candidate list.
    void TearDown() override { platform::Roots::reset(); }

    probe_test::Outcome run(const std::vector<std::string>& arguments) {
        return probe_test::runCommand(arguments, home.home(), work.path());
    }

    // Takes the file name without its extension, not the preset name inside the file. The preset
    // must be in the working folder and hold a master curve, because the result is dereferenced
    // straight away.
    PointCurve probeCurve(const std::string& name) {
        return *XMPPresetReader::read(work.path() / (name + ".xmp")).masterPointCurve();
    }

    // What Lightroom would render of the probe ramp through this curve, one value per input level.
    static std::vector<double> rendered(const PointCurve& curve, PointCurveInterpolation model) {
        return model.render(curve, 256).samples();
    }

    testing_support::IsolatedHome home;
    platform::TemporaryDirectory work;
};

TEST_F(IdentifyCommand, FindsTheModelLightroomDrawsFromARenderedRamp) {
    struct Case {
        std::string probe;
        PointCurveInterpolation model;
        bool sixteenBitRGB;  // else 8-bit gray PNG
        std::string scale;
        std::string verdict;  // the first line of the verdict
    };
    const std::vector<Case> cases = {
        {"Pellor Probe 04", PointCurveInterpolation::naturalCubic, true, "0-65535 (16-bit)", "naturalCubic fits, at "},
        {"Pellor Probe 08", PointCurveInterpolation::naturalCubic, false, "0-255 (8-bit)", "naturalCubic fits, at "},
        // Through evenly spaced points that never turn back, the monotone cubic's tangents are Catmull-Rom's:
        // the two draw the same curve and no smooth probe can tell them apart. A comb turns back at every
        // point, where the monotone cubic flattens and Catmull-Rom does not.
        {"Pellor Probe 08", PointCurveInterpolation::catmullRom, true, "0-65535 (16-bit)",
         "INCONCLUSIVE. catmullRom fits best, but the runner-up is within"},
        {"Pellor Comb 33", PointCurveInterpolation::catmullRom, false, "0-255 (8-bit)", "catmullRom fits, at "},
    };
    for (const auto& c : cases) {
        const std::vector<double> render = rendered(probeCurve(c.probe), c.model);
        // The export of the probe ramp: band v of 8 columns carries the render of level v.
        if (c.sixteenBitRGB) {
            probe_test::TIFFSpec spec;
            spec.width = 2048;
            spec.height = 128;
            spec.samplesPerPixel = 3;
            spec.photometric = PHOTOMETRIC_RGB;
            spec.bitsPerSample = 16;
            spec.sample = [&](std::uint32_t x, std::uint32_t, std::uint16_t) {
                // Integer division turns the column into its level: columns 0 to 7 give 0, and
                // column 2047 gives 255, the last of the 256 values. A wider image would index
                // past the end.
                return static_cast<std::uint32_t>(std::lround(render[x / 8] * 65535));
            };
            probe_test::writeTIFF(work.path() / "export.tif", spec);
        } else {
            probe_test::PNGSpec spec;
            spec.width = 2048;
            spec.height = 128;
            spec.sample = [&](std::uint32_t x, std::uint32_t, int) {
                return static_cast<std::uint32_t>(std::lround(render[x / 8] * 255));
            };
            // The PNG goes out under the same .tif name, so read-ramp has to read it whatever the
            // extension says, and each case replaces the image of the one before.
            probe_test::writePNG(work.path() / "export.tif", spec);
        }
        ASSERT_EQ(run({"read-ramp", "export.tif", "--out", "export.txt"}).status, 0);

        const auto outcome = run({"identify", c.probe, "export.txt"});
        const std::string title = c.probe + " through " + std::string(c.model.rawValue());
        ASSERT_EQ(outcome.status, 0) << title << outcome.err;
        EXPECT_EQ(outcome.err, "");
        const auto lines = linesOf(outcome.out);
        // Twelve lines cover the fixed layout: four header lines, a blank, the heading, one score
        // line for each of four models, a blank, and the verdict from index 11 on.
        ASSERT_GE(lines.size(), 12u) << outcome.out;
        const std::size_t points = probeCurve(c.probe).count();
        EXPECT_EQ(lines[0], "probe        " + c.probe + "  (" + std::to_string(points) + " control points)");
        EXPECT_EQ(lines[1], "preset file  " + (work.path() / (c.probe + ".xmp")).string());
        EXPECT_EQ(lines[2], "rendered     256 values, read as " + c.scale);
        EXPECT_EQ(lines[3], "baseline     no baseline supplied — Lightroom's own rendering is still in these numbers");
        EXPECT_EQ(lines[4], "");
        EXPECT_EQ(lines[5], "model fit, in 8-bit steps:");
        EXPECT_THAT(lines[6], StartsWith("  " + std::string(c.model.rawValue()) + " ")) << title;
        EXPECT_EQ(lines[10], "");
        EXPECT_THAT(lines[11], StartsWith(c.verdict)) << outcome.out;
        // The verdict of a fit has five lines, which fill indices 11 to 15 and end by naming the
        // model to set. For the inconclusive verdict the runner-up is checked instead: the
        // monotone cubic, which draws the same curve as Catmull-Rom on that probe.
        if (c.verdict.ends_with(" fits, at ")) {
            EXPECT_THAT(lines[12], StartsWith("beating the runner-up by ")) << title;
            EXPECT_EQ(lines[15], "." + std::string(c.model.rawValue()) + " and flip lightroomModelIsMeasured to true.");
        } else {
            EXPECT_THAT(lines[7], StartsWith("  monotoneCubic ")) << outcome.out;
        }
    }
}

TEST_F(IdentifyCommand, TellsWhetherPointsPastTheLimitWereHonoured) {
    const PointCurve comb = probeCurve("Pellor Comb 33");
    std::vector<ControlPoint> kept;
    // Uses the command's own subset rule, so the render and the hypothesis rest on the same
    // points: indices 0, 2, 4, 6, 9 and so on to 32. Another choice of 16 points would leave an
    // error where 0.0 is expected.
    for (const std::size_t index : cli::evenSubsetIndices(comb.count(), 16)) kept.push_back(comb.points()[index]);
    const PointCurve subset(kept, comb.grid());
    const auto model = PointCurveInterpolation::lightroom();

    // Written on the 16-bit scale because rounding then costs at most half of 1/65535, about 0.002
    // of an 8-bit step, which still prints as 0.0. Rounding to 8 bits could cost half a step.
    writeText(work.path() / "dropped.txt", valuesText(rendered(subset, model), 65535));
    auto outcome = run({"identify", "Pellor Comb 33", "dropped.txt"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_THAT(outcome.out, HasSubstr("\nThis probe carries 33 points, past the 16 Adobe writes.\n"
                                       "  against all 33 points:  "));
    EXPECT_THAT(outcome.out, HasSubstr(" 8-bit steps\n  against an even 16-point subset:  0.0"));
    EXPECT_TRUE(outcome.out.ends_with("  -> a 16-point subset explains it: points past the limit were dropped.\n"))
        << outcome.out;

    writeText(work.path() / "honoured.txt", valuesText(rendered(comb, model), 65535));
    outcome = run({"identify", "Pellor Comb 33", "honoured.txt"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_THAT(outcome.out, HasSubstr("  against all 33 points:  0.0"));
    EXPECT_TRUE(
        outcome.out.ends_with("  -> the full list explains it: Lightroom read every point.\n"
                              "     The 16-point limit is the panel's, not the engine's.\n"))
        << outcome.out;

    // A render shaped by something else answers neither.
    std::vector<double> other(256);
    for (std::size_t i = 0; i < other.size(); ++i) other[i] = std::pow(i / 255.0, 3);
    writeText(work.path() / "other.txt", valuesText(other, 255));
    outcome = run({"identify", "Pellor Comb 33", "other.txt"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_TRUE(
        outcome.out.ends_with("  pellor-lr identify \"Pellor Comb 33\" rendered.txt --baseline baseline.txt\n"));

    // A probe within the limit has no point-limit section.
    writeText(work.path() / "sixteen.txt", valuesText(rendered(probeCurve("Pellor Probe 16"), model), 255));
    outcome = run({"identify", "Pellor Probe 16", "sixteen.txt"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_THAT(outcome.out, testing::Not(HasSubstr("This probe carries")));
}

// Every export here is own(render) and the baseline is own(level). Looking an observed value up in
// the baseline gives back the level it stands for, which is the render itself. For a rendered 128
// / 255 = 0.502, both files hold about 0.617, and dividing out returns 0.502.
TEST_F(IdentifyCommand, DividesOutABaseline) {
    const auto model = PointCurveInterpolation::lightroom();
    const std::vector<double> render = rendered(probeCurve("Pellor Probe 04"), model);
    // Lightroom's own rendering, a known monotone curve, sits under every export.
    auto own = [](double t) { return std::pow(t, 0.7); };
    std::vector<double> baseline;
    std::vector<double> observed;
    for (std::size_t i = 0; i < 256; ++i) {
        baseline.push_back(own(i / 255.0));
        observed.push_back(own(render[i]));
    }
    writeText(work.path() / "render.txt", valuesText(observed, 65535));
    writeText(work.path() / "baseline.txt", valuesText(baseline, 65535));

    auto outcome = run({"identify", "Pellor Probe 04", "render.txt"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_THAT(outcome.out, HasSubstr("NO MODEL FITS."));
    outcome = run({"identify", "--baseline", "baseline.txt", "Pellor Probe 04", "render.txt"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_THAT(outcome.out, HasSubstr("\nbaseline     baseline divided out, using baseline.txt\n"));
    EXPECT_THAT(outcome.out, HasSubstr("\nnaturalCubic fits, at "));

    // A flat baseline has no inverse: the values are only clamped to 0...1.
    std::vector<double> clamped = render;
    // One value below zero makes the effect of clamping measurable: the natural cubic starts at 0,
    // so the error is 0.3 * 255 = 76.5 steps until -0.3 is clamped back to 0.
    clamped[0] = -0.3;
    std::string text;
    for (const double value : clamped) text += platform::formatFixed(value, 6) + "\n";
    writeText(work.path() / "normalized.txt", text);
    // On scale 1 valuesText rounds 0.5 up, so the file holds 256 lines of 1. A flat list never
    // falls, which lets it pass the monotone check that turning.txt fails in FailuresSayWhy.
    writeText(work.path() / "flat.txt", valuesText(std::vector<double>(256, 0.5), 1));
    outcome = run({"identify", "Pellor Probe 04", "normalized.txt"});
    EXPECT_THAT(outcome.out, HasSubstr("read as 0-1 (normalized)"));
    EXPECT_THAT(outcome.out, HasSubstr("  naturalCubic    worst  76.500"));
    outcome = run({"identify", "Pellor Probe 04", "normalized.txt", "--baseline", "flat.txt"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_THAT(outcome.out, HasSubstr("\nnaturalCubic fits, at "));
}

TEST_F(IdentifyCommand, TriesCandidatesInOrderByFileNameThenPresetName) {
    // The working folder holds the probe under another file name; Lightroom's folder holds a different curve
    // under the probe's file name. The working folder is searched first, and its preset name matches.
    const auto presets = AdobeCameraRaw::userPresetsFolder(home.home());
    std::filesystem::create_directories(presets / "Pellor");
    // This file answers to two names: Pellor Probe 04 by its file name and Pellor Probe 08 by the
    // preset name inside it. That lets it be found by either rule in the later runs.
    std::filesystem::copy_file(work.path() / "Pellor Probe 08.xmp", presets / "Pellor/Pellor Probe 04.xmp");
    std::filesystem::copy_file(work.path() / "Pellor Probe 04.xmp", work.path() / "renamed.xmp");
    std::filesystem::remove(work.path() / "Pellor Probe 04.xmp");
    writeText(work.path() / "values.txt",
              valuesText(rendered(probeCurve("renamed"), PointCurveInterpolation::naturalCubic), 255));

    auto outcome = run({"identify", "Pellor Probe 04", "values.txt"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_THAT(outcome.out, StartsWith("probe        Pellor Probe 04  (4 control points)\npreset file  " +
                                        (work.path() / "renamed.xmp").string() + "\n"));

    // Only in Lightroom's folder, by preset name and then by file name: found there.
    const std::string lightroomFile = "preset file  " + (presets / "Pellor/Pellor Probe 04.xmp").string() + "\n";
    std::filesystem::remove(work.path() / "Pellor Probe 08.xmp");
    outcome = run({"identify", "Pellor Probe 08", (work.path() / "values.txt").string()});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_THAT(outcome.out, HasSubstr("  (8 control points)\n" + lightroomFile));
    // Now nothing in the working folder is named Pellor Probe 04, so the search goes on to
    // Lightroom's folder and takes the file by its file name, with 8 points although the name says
    // 04.
    std::filesystem::remove(work.path() / "renamed.xmp");
    outcome = run({"identify", "Pellor Probe 04", "values.txt"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_THAT(outcome.out, HasSubstr("  (8 control points)\n" + lightroomFile));
}

TEST_F(IdentifyCommand, FailuresSayWhy) {
    const std::string folder = work.path().string();
    std::string sixteen;
    for (int i = 0; i < 16; ++i) sixteen += std::to_string(i * 17) + "\n";
    writeText(work.path() / "x.txt", sixteen.substr(0, sixteen.size() - 4));  // without the last line, "255\n"
    writeText(work.path() / "sixteen.txt", sixteen);
    writeText(work.path() / "render.txt", valuesText(std::vector<double>(256, 0.5), 255));
    writeText(work.path() / "short.txt", valuesText(std::vector<double>(255, 0.5), 255));
    std::vector<double> turning(256);
    // Rises to 127 at level 127, holds 127 at level 128 and falls to 0 at 255. The fall is what
    // makes it impossible to invert: a value such as 100 belongs to levels 100 and 155.
    for (std::size_t i = 0; i < 256; ++i) turning[i] = i < 128 ? i / 255.0 : (255 - i) / 255.0;
    writeText(work.path() / "turning.txt", valuesText(turning, 255));
    writeText(work.path() / "nan.txt", "nan\n" + valuesText(std::vector<double>(255, 0.5), 255));
    writeText(work.path() / "Broken.xmp", "<x:xmpmeta");
    writeText(work.path() / "Legacy.xmp",
              "<rdf:Description crs:ProcessVersion=\"11.0\"><crs:ToneCurve><rdf:Seq><rdf:li>0, 0</rdf:li>"
              "<rdf:li>255, 255</rdf:li></rdf:Seq></crs:ToneCurve></rdf:Description>");
    // The byte E9 opens a three-byte UTF-8 sequence, and the newline after it cannot continue one,
    // so the text is not valid UTF-8 although sixteen good numbers follow.
    writeText(work.path() / "latin1.txt", "\xE9\n" + sixteen);

    struct Case {
        std::vector<std::string> arguments;
        std::string err;
    };
    // The third case has two words after the probe, but --baseline takes render.txt as its value
    // and the rendered file is still missing. A rendered file that cannot be read is named by its
    // full path, a baseline as it was typed.
    const std::vector<Case> cases = {
        {{"identify"}, "which probe, and which rendered file?"},
        {{"identify", "Pellor Probe 04"}, "which probe, and which rendered file?"},
        {{"identify", "Pellor Probe 04", "--baseline", "render.txt"}, "which probe, and which rendered file?"},
        {{"identify", "Pellor Probe 04", "missing.txt"}, "could not read " + folder + "/missing.txt"},
        {{"identify", "Pellor Probe 04", "latin1.txt"}, "could not read " + folder + "/latin1.txt"},
        {{"identify", "Pellor Probe 04", "x.txt"}, "found only 15 numbers in x.txt; expected one per input level"},
        {{"identify", "X", "sixteen.txt"},
         "could not find a preset named \"X\" in the current folder or Lightroom's presets folder"},
        {{"identify", "Pellor Probe 04", "render.txt", "--baseline", "none.txt"},
         "could not read the baseline file at none.txt"},
        {{"identify", "Pellor Probe 04", "render.txt", "--baseline", "short.txt"},
         "the baseline holds 255 values and the render holds 256; they must be the same ramp"},
        {{"identify", "Pellor Probe 04", "render.txt", "--baseline", "turning.txt"},
         "the baseline is not monotone, so it cannot be divided out. Re-export it with a straight tone curve and "
         "every adjustment at zero."},
        {{"identify", "Broken", "render.txt"}, "Broken.xmp has no usable tone curve"},
        {{"identify", "Legacy", "render.txt"}, "Legacy.xmp has no usable tone curve"},
        {{"identify", "Pellor Probe 04", "render.txt", "--baseline"}, "--baseline needs a value"},
    };
    for (const auto& c : cases) {
        const auto outcome = run(c.arguments);
        EXPECT_EQ(outcome.status, 1) << testing::PrintToString(c.arguments);
        EXPECT_EQ(outcome.out, "") << testing::PrintToString(c.arguments);
        EXPECT_EQ(outcome.err, "error: " + c.err + "\n") << testing::PrintToString(c.arguments);
    }
    const auto unusable = run({"identify", "Pellor Probe 04", "nan.txt"});
    EXPECT_EQ(unusable.status, 1);
    EXPECT_THAT(unusable.err, StartsWith("error: the rendered values are unusable: "));
}

TEST(IdentifyValues, ParsesOneValuePerLine) {
    struct Case {
        std::string text;
        std::vector<double> values;
    };
    // A line counts through its last tab-separated column: "0\t1\t\t2" gives 2. The line is
    // trimmed, non-breaking and em spaces included, but a column is not, so "3\t 0.5" gives
    // nothing. Lines that are no number, such as "a" or "1 2", are skipped. CR, CRLF, vertical
    // tab, form feed, NEL and the Unicode line and paragraph separators also end a line. The
    // literals are split after some hex escapes because a following digit would be read as part of
    // the escape.
    const std::vector<Case> cases = {
        {"1\n2\n3\n", {1, 2, 3}},
        {"1 2\n3\t0.5\n", {0.5}},
        {"\n\n  7  \n\t\t8\t\n\n", {7, 8}},
        {"0\t1\t\t2\n", {2}},
        {"a\n1e2\n-3\n+4\n5.\n.5\n", {100, -3, 4, 5, 0.5}},
        {"1\r\n2\r3\v4\f5\xC2\x85"
         "6\xE2\x80\xA8"
         "7\xE2\x80\xA9"
         "8",
         {1, 2, 3, 4, 5, 6, 7, 8}},
        {"\xC2\xA0"
         "9\xE2\x80\x83\n",
         {9}},
        {"3\t 0.5\n", {}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(cli::parseRenderedValues(c.text), c.values) << c.text;
    // Infinity and NaN are kept as values, not skipped. NaN does not equal itself, so it cannot be
    // compared through the table above.
    const auto special = cli::parseRenderedValues("inf\nnan\n");
    ASSERT_EQ(special.size(), 2u);
    EXPECT_TRUE(std::isinf(special[0]));
    EXPECT_TRUE(std::isnan(special[1]));

    EXPECT_EQ(cli::parseBaselineValues("1\n2\t3\n 4 \n\n5\r\n"), (std::vector<double>{1, 4, 5}));
}

// The limits are exclusive: above 1000 the values count as 16-bit, above 1.5 as 8-bit, and
// otherwise as normalized. So 1000 divides by 255 and 1000.5 by 65535. A NaN does not take part in
// the maximum, and an empty list falls to the normalized scale.
TEST(IdentifyValues, ScaleFollowsTheLargestValue) {
    struct Case {
        std::vector<double> values;
        double divisor;
        std::string label;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases = {
        {{0, 65535}, 65535, "0-65535 (16-bit)"}, {{0, 1000.5}, 65535, "0-65535 (16-bit)"},
        {{0, 1000}, 255, "0-255 (8-bit)"},       {{0, 255}, 255, "0-255 (8-bit)"},
        {{1.5001}, 255, "0-255 (8-bit)"},        {{1.5, 0}, 1, "0-1 (normalized)"},
        {{0.2, nan}, 1, "0-1 (normalized)"},     {{}, 1, "0-1 (normalized)"},
    };
    for (const auto& c : cases) {
        const auto scale = cli::valueScale(c.values);
        EXPECT_EQ(scale.divisor, c.divisor) << testing::PrintToString(c.values);
        EXPECT_EQ(scale.label, c.label) << testing::PrintToString(c.values);
    }
}

// The expected lists follow i * (count - 1) / 15, rounded, for i from 0 to 15. With 17 points, i =
// 7 gives 7.47 and i = 8 gives 8.53, so index 8 is left out, and i = 15 lands on the last point. A
// list no longer than the limit comes back whole.
TEST(IdentifyValues, EvenSubsetsKeepBothEnds) {
    EXPECT_EQ(cli::evenSubsetIndices(17, 16),
              (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 16}));
    EXPECT_EQ(cli::evenSubsetIndices(33, 16),
              (std::vector<std::size_t>{0, 2, 4, 6, 9, 11, 13, 15, 17, 19, 21, 23, 26, 28, 30, 32}));
    EXPECT_EQ(cli::evenSubsetIndices(65, 16).back(), 64u);
    EXPECT_EQ(cli::evenSubsetIndices(16, 16).size(), 16u);
    EXPECT_EQ(cli::evenSubsetIndices(4, 16), (std::vector<std::size_t>{0, 1, 2, 3}));
}

TEST(IdentifyVerdict, ScoreLinesAndVerdicts) {
    EXPECT_EQ(cli::scoreLine({PointCurveInterpolation::naturalCubic, 1.23456, 0.5}),
              "  naturalCubic    worst   1.235   rms   0.500");
    EXPECT_EQ(cli::scoreLine({PointCurveInterpolation::linear, 123.4, 12345.6789}),
              "  linear          worst 123.400   rms 12345.679");

    using Lines = std::vector<std::string>;
    const auto verdict = [](double worst, double margin) {
        return cli::modelVerdict({{PointCurveInterpolation::catmullRom, worst, 0}, margin});
    };
    EXPECT_EQ(verdict(0.1, 0.2499), (Lines{"INCONCLUSIVE. catmullRom fits best, but the runner-up is within",
                                           "0.250 of an 8-bit step. This probe did not tell the models apart.",
                                           "Try a probe with fewer control points, where the models diverge most."}));
    // Both limits are inclusive: 2.00 at worst still fits, and a margin of 0.25 is enough. The
    // next case goes to 2.01 and fits no more.
    EXPECT_EQ(verdict(2.0, 0.25),
              (Lines{"catmullRom fits, at 2.00 of an 8-bit step at worst,", "beating the runner-up by 0.25 steps.", "",
                     "If the other probes agree, set PointCurveInterpolation.lightroom to",
                     ".catmullRom and flip lightroomModelIsMeasured to true."}));
    EXPECT_EQ(verdict(2.01, 0.25),
              (Lines{"NO MODEL FITS. The best is catmullRom at 2.01 of an 8-bit step.",
                     "Something other than interpolation is changing the numbers — check that the",
                     "export applied no sharpening, no resizing, and no profile conversion, and that",
                     "every Basic panel control is at zero."}));

    EXPECT_EQ(cli::pointLimitConclusion(5.01, 6, 16, "P"),
              (Lines{"", "NEITHER hypothesis fits, so this render does not answer the question.",
                     "Something other than the point list is shaping it — most likely Lightroom's own",
                     "rendering, which sits under every export. Measure the control and divide it out:",
                     "  pellor-lr read-ramp baseline.tif --out baseline.txt",
                     "  pellor-lr identify \"P\" rendered.txt --baseline baseline.txt"}));
    // A hypothesis has to win by more than one step. Here the lead is 1.01 and decides; the pairs
    // 5, 4 and 2, 3 below differ by exactly 1 and do not.
    EXPECT_EQ(cli::pointLimitConclusion(3.01, 2, 16, "P"),
              (Lines{"  -> a 16-point subset explains it: points past the limit were dropped."}));
    EXPECT_EQ(cli::pointLimitConclusion(0.5, std::numeric_limits<double>::infinity(), 16, "P"),
              (Lines{"  -> the full list explains it: Lightroom read every point.",
                     "     The 16-point limit is the panel's, not the engine's."}));
    EXPECT_EQ(cli::pointLimitConclusion(5, 4, 16, "P").front(),
              "  -> the two hypotheses are too close to tell apart on this probe.");
    // The length is enough to recognise the answer, since the too-close text has three lines, the
    // subset answer one and the full-list answer two.
    EXPECT_EQ(cli::pointLimitConclusion(2, 3, 16, "P").size(), 3u);
}

}  // namespace
