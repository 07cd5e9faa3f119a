/*
 * Runs the probe command in process and checks both what it reports and what it leaves on disk.
 * The fixture first points the platform roots at a small ICC profile of its own, then each test
 * calls the fixture's run() with a folder relative to a temporary working directory. The files are
 * then read back by other routes than the command: presets through the XMP reader, the ramp
 * through libtiff, the texts as plain strings. The failure tests put a file or folder in the way
 * beforehand and check that the command reports this in its output while still ending with status
 * 0.
 */
#include "helper/cli/probe_command.h"

#include "helper/cli/xmp_preset_reader.h"
#include "helper/ledger/adobe_camera_raw.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "probe_test_support.h"
#include "support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <tiffio.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

using namespace cli;
using namespace ledger;

namespace {

using probe_test::linesOf;
using testing_support::readText;

const std::vector<std::string> presetFileNames = {
    "Pellor Probe Baseline.xmp", "Pellor Comb 33.xmp",  "Pellor Comb 65.xmp",
    "Pellor Probe 04.xmp",       "Pellor Probe 08.xmp", "Pellor Probe 16.xmp",
    "Pellor Probe 17.xmp",       "Pellor Probe 33.xmp", "Pellor Probe 65.xmp",
};

class ProbeCommand : public testing::Test {
protected:
    void SetUp() override {
        // A known system profile, so the ramp line does not depend on the machine.
        writeText(profileFolder.path() / "sRGB Test.icc", probe_test::iccProfile(false, "sRGB test"));
        useProfile(true);
    }
    // The roots are set through a static call, so they outlast the fixture object. Without the
    // reset, later tests in the same process would look for a profile in this test's temporary
    // folder.
    void TearDown() override { platform::Roots::reset(); }

    // Starts from the default roots but replaces the whole candidate list with one path, so a
    // profile installed on the machine cannot be found instead. With `present` false the path
    // names a file that is never created. A test that wants this must call it before run(),
    // because SetUp has already chosen the existing profile.
    void useProfile(bool present) {
        platform::RootPaths roots = platform::RootPaths::defaults();
        roots.sRGBProfileCandidates = {profileFolder.path() / (present ? "sRGB Test.icc" : "absent.icc")};
        platform::Roots::set(roots);
    }

    // The working folder is handed over as the command's current directory, so an argument such as
    // "p" ends up at work.path() / "p".
    probe_test::Outcome run(const std::vector<std::string>& arguments) {
        return probe_test::runCommand(arguments, home.home(), work.path());
    }

    static void writeText(const std::filesystem::path& path, const std::string& text) {
        platform::writeFileAtomically(path, text);
    }

    testing_support::IsolatedHome home;
    platform::TemporaryDirectory work;
    // Kept apart from `work`, so that a test can assert that the working folder is still empty
    // after a refused command.
    platform::TemporaryDirectory profileFolder;
};

TEST_F(ProbeCommand, WritesNinePresetsTheRampTheReferenceAndTheHowTo) {
    // Neither "materials" nor "nested" exists yet, so this also covers the creation of parent
    // folders.
    const auto outcome = run({"probe", "materials/nested"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    const auto lines = linesOf(outcome.out);
    ASSERT_EQ(lines.size(), 14u) << outcome.out;
    EXPECT_EQ(lines[0],
              "wrote Pellor Probe Baseline.xmp  (the control: straight curve, measures Lightroom's own rendering)");
    // The printed figures are rounded. The points lie 255/32, about 8 levels, apart and one period
    // takes two of them, hence 16; the amplitude of about 2.66 shows as 3. For 65 points the
    // spacing is about 4 levels, hence a period of 8.
    EXPECT_EQ(lines[1], "wrote Pellor Comb 33.xmp  (comb, 33 points, ±3 amplitude, period 16 input levels)");
    EXPECT_EQ(lines[2], "wrote Pellor Comb 65.xmp  (comb, 65 points, ±2 amplitude, period 8 input levels)");
    const std::vector<int> counts = {4, 8, 16, 17, 33, 65};
    for (std::size_t i = 0; i < counts.size(); ++i) {
        const std::string count = std::to_string(counts[i]);
        // The last four characters, ".xmp", are cut off and added again with the dot escaped, so
        // that it matches only a dot. The predicted fit is checked for its form, digits with two
        // decimals, and not for its value.
        const std::regex line("wrote " + presetFileNames[3 + i].substr(0, presetFileNames[3 + i].size() - 4) +
                              "\\.xmp  \\(" + count + " points, predicted fit [0-9]+\\.[0-9]{2} of an 8-bit step\\)");
        EXPECT_TRUE(std::regex_match(lines[3 + i], line)) << lines[3 + i];
    }
    EXPECT_EQ(lines[9], "wrote probe-reference-curve.txt");
    EXPECT_EQ(lines[10], "wrote probe-ramp-256.tif  (2048×128, one 8-pixel band per input level, tagged sRGB Test)");
    EXPECT_EQ(lines[11], "wrote HOW-TO-RUN-THE-PROBE.txt");
    EXPECT_EQ(lines[12], "");
    EXPECT_EQ(lines[13], "Read HOW-TO-RUN-THE-PROBE.txt next.");

    const auto folder = work.path() / "materials/nested";
    std::vector<std::string> written;
    for (const auto& file : XMPPresetReader::presetFiles(folder)) written.push_back(file.filename().string());
    // Sorted to match the order of the reader's list. By name the combs come first, then the
    // numbered probes, and the baseline last, since digits sort before letters.
    std::vector<std::string> sorted = presetFileNames;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(written, sorted);
}

TEST_F(ProbeCommand, PresetsCarryTheProbeCurves) {
    ASSERT_EQ(run({"probe", "p"}).status, 0);
    const auto folder = work.path() / "p";
    struct Expected {
        std::string name;
        std::size_t points;
        std::string summary;
    };
    const std::vector<Expected> expected = {
        {"Pellor Probe Baseline", 2, "Phase 0 control — straight curve, everything else pinned"},
        {"Pellor Comb 33", 33, "Phase 0 — 33-point comb; its period IS its point count"},
        {"Pellor Comb 65", 65, "Phase 0 — 65-point comb; its period IS its point count"},
        {"Pellor Probe 04", 4, "Phase 0 curve probe — 4 control points"},
        {"Pellor Probe 08", 8, "Phase 0 curve probe — 8 control points"},
        {"Pellor Probe 16", 16, "Phase 0 curve probe — 16 control points"},
        {"Pellor Probe 17", 17, "Phase 0 curve probe — 17 control points"},
        {"Pellor Probe 33", 33, "Phase 0 curve probe — 33 control points"},
        {"Pellor Probe 65", 65, "Phase 0 curve probe — 65 control points"},
    };
    const auto reference = cli::probeReferenceCurve();
    for (const auto& e : expected) {
        const ParsedPreset preset = XMPPresetReader::read(folder / (e.name + ".xmp"));
        EXPECT_EQ(preset.name(), e.name);
        EXPECT_EQ(preset.group(), "Pellor Probe");
        EXPECT_EQ(preset.textFields.at("crs:Description"), e.summary);
        EXPECT_EQ(preset.processVersion(), AdobeCameraRaw::defaultProcessVersion);
        // A chart-identity preset: everything but the tone curve pinned.
        EXPECT_EQ(preset.attributes.size(), 55u) << e.name;
        const auto curve = preset.masterPointCurve();
        ASSERT_TRUE(curve.has_value()) << e.name;
        EXPECT_EQ(curve->count(), e.points) << e.name;
        EXPECT_TRUE(curve->touchesBothCorners()) << e.name;
        // The three colour channels must hold just the two corner points, a straight line, so that
        // the master curve is the only one that bends.
        for (const char* other : {"crs:ToneCurvePV2012Red", "crs:ToneCurvePV2012Green", "crs:ToneCurvePV2012Blue"})
            EXPECT_EQ(preset.curves.at(other), (std::vector<ParsedPreset::Point>{{0, 0}, {255, 255}}));
        // Selects the numbered probes by the first digit after the prefix: 0, 1, 3 and 6 cover 04,
        // 08, 16, 17, 33 and 65. The baseline and the combs fall through, as they are not samples
        // of the reference curve. Rounding to a whole output level moves a point by at most 0.5;
        // the extra 1e-9 allows for floating-point error.
        if (e.name.starts_with("Pellor Probe 0") || e.name.starts_with("Pellor Probe 1") ||
            e.name.starts_with("Pellor Probe 3") || e.name.starts_with("Pellor Probe 6")) {
            // Sampled from the reference curve: every point lies on it, to the output level.
            for (const auto& point : curve->points())
                EXPECT_NEAR(point.output, 255 * reference.value(point.input / 255.0), 0.5 + 1e-9) << e.name;
        }
    }

    // Inner points alternate above and below the straight line by the amplitude, about 2.66. Point
    // 1 is at 7.97 and goes up to 10.63, stored as (8, 11); point 2 is at 15.94 and goes down to
    // 13.28, stored as (16, 13). The two end points stay on the corners.
    const auto comb33 = XMPPresetReader::read(folder / "Pellor Comb 33.xmp").masterPointCurve()->points();
    EXPECT_EQ(std::vector<ControlPoint>(comb33.begin(), comb33.begin() + 5),
              (std::vector<ControlPoint>{{0, 0}, {8, 11}, {16, 13}, {24, 27}, {32, 29}}));
    EXPECT_EQ(std::vector<ControlPoint>(comb33.end() - 2, comb33.end()),
              (std::vector<ControlPoint>{{247, 250}, {255, 255}}));
    // With spacing 3.98 and amplitude 2, point 1 rises to 5.98 and point 2 drops to 5.97. Both
    // round to 6, so the finer comb runs flat there instead of falling.
    const auto comb65 = XMPPresetReader::read(folder / "Pellor Comb 65.xmp").masterPointCurve()->points();
    EXPECT_EQ(std::vector<ControlPoint>(comb65.begin(), comb65.begin() + 4),
              (std::vector<ControlPoint>{{0, 0}, {4, 6}, {8, 6}, {12, 14}}));
    EXPECT_EQ(std::vector<ControlPoint>(comb65.end() - 2, comb65.end()),
              (std::vector<ControlPoint>{{251, 253}, {255, 255}}));
    // The floor of 2 levels applies to the finer comb, not a third of its spacing.
    EXPECT_DOUBLE_EQ(cli::probeCombAmplitude(65), 2.0);
    // A third of the spacing: 7.97 / 3 is about 2.66, above the floor. For 65 points it would be
    // 3.98 / 3, about 1.33, so there the floor of 2 takes over.
    EXPECT_DOUBLE_EQ(cli::probeCombAmplitude(33), 255.0 / 32 / 3);
}

TEST_F(ProbeCommand, ReferenceCurveAndItsText) {
    const auto curve = cli::probeReferenceCurve();
    ASSERT_EQ(curve.count(), 1024);
    EXPECT_EQ(curve.samples().front(), 0.0);
    // The curve ends just short of 1, yet the sampled presets still reach the corner: 0.999590 ×
    // 255 is 254.895, which rounds to 255. The tolerance is half a unit in the sixth decimal.
    EXPECT_NEAR(curve.samples().back(), 0.999590, 5e-7);
    EXPECT_NEAR(curve.value(0.5), 0.810238, 5e-7);
    EXPECT_TRUE(curve.isNonDecreasing());

    ASSERT_EQ(run({"probe", "p"}).status, 0);
    const std::string text = readText(work.path() / "p/probe-reference-curve.txt");
    // Checked on the raw text, because linesOf gives the same lines with or without a final
    // newline.
    ASSERT_TRUE(text.ends_with("\n"));
    const auto lines = linesOf(text);
    ASSERT_EQ(lines.size(), 257u);
    EXPECT_EQ(lines[0], "input\tvalue\tvalue255");
    EXPECT_EQ(lines[1], "0\t0.000000\t0.000");
    EXPECT_EQ(lines[129], "128\t0.811471\t206.925");
    EXPECT_EQ(lines[256], "255\t0.999590\t254.895");
    const std::regex line("[0-9]+\t[01]\\.[0-9]{6}\t[0-9]+\\.[0-9]{3}");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        EXPECT_TRUE(std::regex_match(lines[i], line)) << lines[i];
        EXPECT_TRUE(lines[i].starts_with(std::to_string(i - 1) + "\t")) << lines[i];
    }
}

TEST_F(ProbeCommand, RampHasOneEightPixelBandPerLevel) {
    ASSERT_EQ(run({"probe", "p"}).status, 0);
    const auto path = work.path() / "p/probe-ramp-256.tif";
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t samples = 0;
    std::uint16_t bits = 0;
    float xResolution = 0;
    std::uint16_t unit = 0;
    std::uint32_t profileLength = 0;
    void* profile = nullptr;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &xResolution);
    TIFFGetField(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
    EXPECT_EQ(width, 2048u);
    EXPECT_EQ(height, 128u);
    EXPECT_EQ(samples, 3);
    EXPECT_EQ(bits, 8);
    EXPECT_FLOAT_EQ(xResolution, 300);
    EXPECT_EQ(unit, RESUNIT_INCH);
    // libtiff hands back a pointer into memory that belongs to the open file, so the bytes must be
    // compared before TIFFClose. The ASSERT keeps the next check from reading through a null
    // pointer.
    ASSERT_TRUE(TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &profileLength, &profile));
    EXPECT_EQ(std::string(static_cast<const char*>(profile), profileLength),
              platform::readFile(profileFolder.path() / "sRGB Test.icc"));
    std::vector<std::uint8_t> row(TIFFScanlineSize(tiff));
    for (std::uint32_t y = 0; y < height; ++y) {
        ASSERT_EQ(TIFFReadScanline(tiff, row.data(), y, 0), 1);
        for (std::uint32_t x = 0; x < width; ++x) {
            // Integer division turns columns into levels: columns 0 to 7 give 0, columns 2040 to
            // 2047 give 255. All three channels must agree, which makes the ramp neutral. ASSERT
            // stops at the first wrong sample; EXPECT could report each of the 786,432.
            for (int s = 0; s < 3; ++s) ASSERT_EQ(row[3 * x + s], x / 8) << x << "," << y;
        }
    }
    TIFFClose(tiff);
}

TEST_F(ProbeCommand, RampIsUntaggedWithoutASystemProfile) {
    useProfile(false);
    const auto outcome = run({"probe", "p"});
    EXPECT_THAT(outcome.out,
                testing::HasSubstr("wrote probe-ramp-256.tif  (2048×128, one 8-pixel band per input level, UNTAGGED — "
                                   "no system profile found)\n"));
    TIFF* tiff = TIFFOpen((work.path() / "p/probe-ramp-256.tif").c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    std::uint32_t length = 0;
    void* profile = nullptr;
    // TIFFGetField returns 0 for a tag that the file does not have.
    EXPECT_FALSE(TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &length, &profile));
    TIFFClose(tiff);
}

TEST_F(ProbeCommand, HowToNamesThePresetsAndTheFolder) {
    // The fixed pieces keep their exact lengths: the middle one ends in five spaces an editor might strip.
    EXPECT_EQ(platform::toUTF32(cli::probeHowToOpening()).size(), 643u);
    EXPECT_EQ(platform::toUTF32(cli::probeHowToMiddle()).size(), 223u);
    EXPECT_EQ(platform::toUTF32(cli::probeHowToClosing()).size(), 1607u);
    EXPECT_TRUE(cli::probeHowToOpening().starts_with("Phase 0 curve probe\n"));
    EXPECT_TRUE(cli::probeHowToOpening().ends_with("What is in this folder\n----------------------\n"));
    EXPECT_TRUE(cli::probeHowToMiddle().starts_with("\n  probe-ramp-256.tif "));
    EXPECT_TRUE(cli::probeHowToMiddle().ends_with("user presets folder:\n     "));
    EXPECT_TRUE(cli::probeHowToClosing().starts_with("\n   Then RESTART Lightroom."));
    EXPECT_TRUE(cli::probeHowToClosing().ends_with("separate experiment with film and chemistry in it."));

    ASSERT_EQ(run({"probe", "p"}).status, 0);
    std::string list;
    // Only the later names get a newline in front, so the list ends without one. The middle piece
    // brings its own at its start, just as the closing piece does after the settings path.
    for (const auto& name : presetFileNames) list += (list.empty() ? "  " : "\n  ") + name;
    const std::string expected = std::string(cli::probeHowToOpening()) + list + std::string(cli::probeHowToMiddle()) +
                                 (home.home() / "Library/Application Support/Adobe/CameraRaw/Settings").string() +
                                 std::string(cli::probeHowToClosing());
    EXPECT_EQ(readText(work.path() / "p/HOW-TO-RUN-THE-PROBE.txt"), expected);
}

TEST_F(ProbeCommand, PresetsThatCannotBeWrittenAreReportedAndLeftOutOfTheHowTo) {
    // A folder in the way of each preset file: the preset writes fail, the other files do not.
    const auto folder = work.path() / "p";
    // The inner "x" makes each blocking folder non-empty as well, and create_directories also
    // makes "p" itself, so the command starts with a folder that already exists.
    for (const auto& name : presetFileNames) std::filesystem::create_directories(folder / name / "x");
    const auto outcome = run({"probe", "p"});
    EXPECT_EQ(outcome.status, 0);
    const auto lines = linesOf(outcome.out);
    ASSERT_GE(lines.size(), 9u);
    EXPECT_THAT(lines[0], testing::StartsWith("could not write the baseline preset: "));
    EXPECT_THAT(lines[1], testing::StartsWith("could not write the 33-point comb: "));
    EXPECT_THAT(lines[2], testing::StartsWith("could not write the 65-point comb: "));
    EXPECT_THAT(lines[3], testing::StartsWith("skipped Pellor Probe 04: "));
    EXPECT_THAT(lines[8], testing::StartsWith("skipped Pellor Probe 65: "));
    EXPECT_THAT(lines[0], testing::EndsWith(": Is a directory"));
    EXPECT_THAT(outcome.out, testing::HasSubstr("wrote probe-reference-curve.txt\n"));
    EXPECT_THAT(outcome.out, testing::HasSubstr("wrote HOW-TO-RUN-THE-PROBE.txt\n"));
    const std::string howTo = readText(folder / "HOW-TO-RUN-THE-PROBE.txt");
    // With no preset written the list is empty, and the opening is followed directly by the middle
    // piece.
    EXPECT_TRUE(howTo.starts_with(std::string(cli::probeHowToOpening()) + std::string(cli::probeHowToMiddle())));
    EXPECT_TRUE(std::filesystem::exists(folder / "probe-ramp-256.tif"));
}

TEST_F(ProbeCommand, AFolderThatCannotBeMadeShowsInEveryWrite) {
    // A plain file stands where the parent folder would have to be, so "file/p" cannot be created
    // and every write below it fails.
    testing_support::writeText(work.path() / "file", "in the way");
    const auto outcome = run({"probe", "file/p"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    const auto lines = linesOf(outcome.out);
    // The usual fourteen lines less the blank line and the pointer to the how-to.
    ASSERT_EQ(lines.size(), 12u) << outcome.out;
    EXPECT_THAT(lines[0], testing::StartsWith("could not write the baseline preset: "));
    // Failures of the other files are said, not covered by a "wrote" line; no pointer to a missing how-to.
    EXPECT_EQ(lines[9], "could not write probe-reference-curve.txt: Not a directory");
    EXPECT_EQ(lines[10], "could not write probe-ramp-256.tif: Not a directory");
    EXPECT_EQ(lines[11], "could not write HOW-TO-RUN-THE-PROBE.txt: Not a directory");
}

TEST_F(ProbeCommand, RunningTwiceReplacesEveryFile) {
    ASSERT_EQ(run({"probe", "p"}).status, 0);
    const auto folder = work.path() / "p";
    // One preset and one text file stand for both kinds of output. "stale" is neither a preset nor
    // a table of 257 lines, so the checks below pass only if both files were replaced.
    testing_support::writeText(folder / "Pellor Comb 33.xmp", "stale");
    testing_support::writeText(folder / "probe-reference-curve.txt", "stale");
    const auto second = run({"probe", "p"});
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(linesOf(second.out).size(), 14u);
    EXPECT_NO_THROW(XMPPresetReader::read(folder / "Pellor Comb 33.xmp"));
    EXPECT_EQ(linesOf(readText(folder / "probe-reference-curve.txt")).size(), 257u);
}

TEST_F(ProbeCommand, AsksForTheFolder) {
    const auto outcome = run({"probe"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "error: which folder should the probe materials go in?\n");
    // The missing argument must be refused before anything is created.
    EXPECT_TRUE(std::filesystem::is_empty(work.path()));
}

}  // namespace
