/*
 * Runs the read-ramp command on images the tests write themselves and checks which pixels it
 * samples, how it counts bands, what it prints and what it refuses. The fixture puts a generated
 * sRGB profile in place of the machine's own and gives each run a temporary working folder and an
 * isolated home. Most images hold values computed from the pixel's position, so the numbers
 * printed show which column, and in one test which row, was read. Values go to standard output one
 * per line, or to the --out file, in which case a two-line summary is printed instead.
 */
#include "helper/cli/read_ramp_command.h"

#include "platform/files.h"
#include "platform/folders.h"
#include "probe_test_support.h"
#include "support/fax_tiffs.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using probe_test::linesOf;
using testing_support::readText;

class ReadRampCommand : public testing::Test {
protected:
    // Makes the generated profile the sole sRGB candidate, so the results don't depend on the
    // profiles installed on the machine. Its description, "sRGB test", is the name the summary
    // prints for the probe ramp.
    void SetUp() override {
        platform::writeFileAtomically(profileFolder.path() / "sRGB.icc", probe_test::iccProfile(false, "sRGB test"));
        platform::RootPaths roots = platform::RootPaths::defaults();
        roots.sRGBProfileCandidates = {profileFolder.path() / "sRGB.icc"};
        platform::Roots::set(roots);
    }
    // The roots are shared by the whole process; without the reset the next test would inherit a
    // path into a temporary folder that is gone.
    void TearDown() override { platform::Roots::reset(); }

    probe_test::Outcome run(const std::vector<std::string>& arguments) {
        return probe_test::runCommand(arguments, home.home(), work.path());
    }

    // An export of the ramp: band v of 8 columns holds `level(v)` in every sample, 16 bits per sample.
    std::filesystem::path writeRamp16(const std::string& name,
                                      const std::function<std::uint32_t(std::uint32_t)>& level) {
        // The width makes 256 bands, 2048 / 8: columns 0 to 7 are band 0 and columns 2040 to 2047
        // are band 255. The spec sets no profile, which is why the summaries for these files say
        // "its own space".
        probe_test::TIFFSpec spec;
        spec.width = 2048;
        spec.height = 128;
        spec.samplesPerPixel = 3;
        spec.bitsPerSample = 16;
        spec.photometric = PHOTOMETRIC_RGB;
        spec.compression = COMPRESSION_LZW;
        spec.sample = [&](std::uint32_t x, std::uint32_t, std::uint16_t) { return level(x / 8); };
        probe_test::writeTIFF(work.path() / name, spec);
        return work.path() / name;
    }

    testing_support::IsolatedHome home;
    platform::TemporaryDirectory work;
    platform::TemporaryDirectory profileFolder;
};

// Builds the expected values file: i * factor for i from 0, each ended by a newline. A factor of
// 257 spreads 8-bit levels over 16 bits, as 255 * 257 = 65535.
std::string countingText(int count, int factor = 1) {
    std::string text;
    for (int i = 0; i < count; ++i) text += std::to_string(i * factor) + "\n";
    return text;
}

TEST_F(ReadRampCommand, ReadsTheProbeRampBackAsItsLevels) {
    ASSERT_EQ(run({"probe", "."}).status, 0);
    const auto outcome = run({"read-ramp", "probe-ramp-256.tif", "--out", "values.txt"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.out,
              "wrote values.txt  (256 values, 8-bit, colour in sRGB test)\n"
              "  first 0, middle 128, last 255\n");
    EXPECT_EQ(readText(work.path() / "values.txt"), countingText(256));

    // Without --out the same text goes to standard output, nothing added.
    const auto plain = run({"read-ramp", (work.path() / "probe-ramp-256.tif").string()});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out, countingText(256));
}

// The sampled column is the whole part of (i + 0.5) * width / bands. For 10 columns in 4 bands
// that is 1.25, 3.75, 6.25 and 8.75, so 1, 3, 6 and 8. The row is height / 2 rounded down: 5 rows
// give row 2 and a single row gives row 0. A width equal to the band count still works, with one
// column per band.
TEST_F(ReadRampCommand, SamplesTheMiddleOfEachBandOnTheMiddleRow) {
    // Column x holds x, row y adds 10 y: with the column known, the value says which row was read.
    auto image = [&](std::uint32_t width, std::uint32_t height) {
        probe_test::TIFFSpec spec;
        spec.width = width;
        spec.height = height;
        spec.bitsPerSample = 16;
        spec.sample = [](std::uint32_t x, std::uint32_t y, std::uint16_t) { return x + 10 * y; };
        probe_test::writeTIFF(work.path() / "grid.tif", spec);
    };
    struct Case {
        std::uint32_t width;
        std::uint32_t height;
        std::string bands;
        std::vector<int> columns;
        int row;
    };
    std::vector<int> every(300);
    for (int i = 0; i < 300; ++i) every[static_cast<std::size_t>(i)] = i;
    std::vector<int> middles;
    for (int i = 0; i < 256; ++i) middles.push_back(8 * i + 4);
    const std::vector<Case> cases = {
        {2048, 128, "256", middles, 64},        {300, 2, "300", every, 1},
        {300, 5, "3", {50, 150, 250}, 2},       {10, 1, "4", {1, 3, 6, 8}, 0},
        {7, 4, "+7", {0, 1, 2, 3, 4, 5, 6}, 2},
    };
    for (const auto& c : cases) {
        image(c.width, c.height);
        const auto outcome = run({"read-ramp", "grid.tif", "--bands", c.bands});
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        std::string expected;
        for (const int column : c.columns) expected += std::to_string(column + 10 * c.row) + "\n";
        EXPECT_EQ(outcome.out, expected) << c.width << "x" << c.height << " in " << c.bands;
    }
}

TEST_F(ReadRampCommand, ASixteenBitExportReadsToSixtyFiveThousand) {
    writeRamp16("export.tif", [](std::uint32_t level) { return level * 257; });
    // The path goes through "out", which has to exist before ".." can be followed, so this run
    // fails. The second run, after the folder is made, writes values.txt directly in the working
    // folder.
    const auto outcome = run({"read-ramp", "export.tif", "--out", "out/../values.txt", "--bands", "256"});
    std::filesystem::create_directories(work.path() / "out");
    const auto again = run({"read-ramp", "export.tif", "--out", "out/../values.txt", "--bands", "256"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out,
              "wrote out/../values.txt  (256 values, 16-bit, colour in its own space)\n"
              "  first 0, middle 32896, last 65535\n");
    EXPECT_EQ(readText(work.path() / "values.txt"), countingText(256, 257));
    // The folder was missing the first time: the write failed, and saying "wrote" would have been false.
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "error: could not write out/../values.txt: No such file or directory\n");
}

// The ramp falls from 255 to 0, so a reader that assumed rising values would show. The middle
// value is the one at index 128, which is 255 - 128 = 127.
TEST_F(ReadRampCommand, GrayscaleFilesReadTheirOneSample) {
    probe_test::PNGSpec spec;
    spec.width = 256;
    spec.height = 3;
    spec.iccProfile = probe_test::iccProfile(true, "Gray test");
    spec.sample = [](std::uint32_t x, std::uint32_t, int) { return 255 - x; };
    probe_test::writePNG(work.path() / "gray.png", spec);
    const auto outcome = run({"read-ramp", "gray.png", "--out", "gray.txt"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out,
              "wrote gray.txt  (256 values, 8-bit, grayscale in Gray test)\n"
              "  first 255, middle 127, last 0\n");
}

// A count is decimal digits with an optional plus sign. Anything else falls back to 256: empty
// text, letters, a fraction, a leading space, a minus sign, or a number too large for long long.
// Zero is a valid count and is kept.
TEST_F(ReadRampCommand, BandCounts) {
    struct Case {
        std::optional<std::string> option;
        long long count;
    };
    const std::vector<Case> cases = {
        {std::nullopt, 256},
        {"", 256},
        {"abc", 256},
        {"2.5", 256},
        {" 16", 256},
        {"-5", 256},
        {"0", 0},
        {"16", 16},
        {"+16", 16},
        {"0016", 16},
        {"99999999999999999999", 256},
    };
    for (const auto& c : cases) EXPECT_EQ(cli::rampBandCount(c.option), c.count) << c.option.value_or("(none)");

    writeRamp16("export.tif", [](std::uint32_t level) { return level; });
    // Zero bands is a success with no values: the output is a single newline, and the summary
    // shows 0 for the first, middle and last value.
    auto outcome = run({"read-ramp", "export.tif", "--bands", "0"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "\n");
    outcome = run({"read-ramp", "export.tif", "--bands", "0", "--out", "none.txt"});
    EXPECT_EQ(outcome.out,
              "wrote none.txt  (0 values, 16-bit, colour in its own space)\n"
              "  first 0, middle 0, last 0\n");
    EXPECT_EQ(readText(work.path() / "none.txt"), "\n");
}

// A fax page is read whole or not at all: libtiff fills a Group 3 or Group 4 strip whose data ends early with
// white rows and calls it a success, which would read back as a ramp of paper white. A few bytes claiming
// 568 Mpx are refused before the claim is decoded.
TEST_F(ReadRampCommand, FaxFilesAreReadWholeOrNotAtAll) {
    using testing_support::FaxPage;
    const std::uint16_t g3 = COMPRESSION_CCITTFAX3, g4 = COMPRESSION_CCITTFAX4;
    // The claim page is 8875 * 64000 = 568,000,000 pixels in one strip, as rowsPerStrip equals the
    // height.
    const struct {
        const char* name;
        FaxPage page;
        bool whole;
    } cases[] = {
        {"g4.tif", {.compression = g4}, true},
        {"g3.tif", {.compression = g3}, true},
        {"g4-cut.tif", {.compression = g4, .keep = 26}, false},
        {"g3-cut.tif", {.compression = g3, .keep = 26}, false},
        {"g4-claim.tif", {.compression = g4, .width = 8875, .height = 64000, .rowsPerStrip = 64000, .keep = 16}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(testing_support::writeFaxTIFF(work.path() / c.name, {c.page}));
        const auto outcome = run({"read-ramp", c.name, "--bands", "16"});
        if (c.whole) {
            EXPECT_EQ(outcome.status, 0) << outcome.err;
            // The whole pages are black, so each band reads 0. Rows filled in as white would give
            // another number, which keeps a real page distinct from a padded one.
            std::string black;
            for (int band = 0; band < 16; ++band) black += "0\n";
            EXPECT_EQ(outcome.out, black);
        } else {
            EXPECT_EQ(outcome.status, 1);
            EXPECT_EQ(outcome.out, "");
            EXPECT_EQ(outcome.err, "error: could not read an image from " + (work.path() / c.name).string() + "\n");
        }
    }
}

TEST_F(ReadRampCommand, FailuresSayWhy) {
    testing_support::writeText(work.path() / "notes.tif", "not an image");
    probe_test::TIFFSpec narrow;
    narrow.width = 100;
    probe_test::writeTIFF(work.path() / "narrow.tif", narrow);
    probe_test::TIFFSpec cmyk;
    cmyk.width = 512;
    cmyk.samplesPerPixel = 4;
    cmyk.photometric = PHOTOMETRIC_SEPARATED;
    probe_test::writeTIFF(work.path() / "cmyk.tif", cmyk);
    // Wrong in both width and colour space. The expected message is about the width, which fixes
    // the order of the two checks.
    cmyk.width = 100;
    probe_test::writeTIFF(work.path() / "narrow-cmyk.tif", cmyk);
    probe_test::PNGSpec palette;
    // Wide enough for the default 256 bands, so the width check passes and the colour check is the
    // one that refuses it.
    palette.width = 300;
    palette.colourType = PNG_COLOR_TYPE_PALETTE;
    probe_test::writePNG(work.path() / "palette.png", palette);

    const std::string folder = work.path().string();
    struct Case {
        std::vector<std::string> arguments;
        std::string err;
    };
    // With 100 columns, 101 bands is the first count that doesn't fit. In the last case the
    // missing --out value is reported before the image's width, so the options are checked first.
    const std::vector<Case> cases = {
        {{"read-ramp"}, "error: which rendered file?\n"},
        {{"read-ramp", "--out", "v.txt", "--bands", "8"}, "error: which rendered file?\n"},
        {{"read-ramp", "missing.tif"}, "error: could not read an image from " + folder + "/missing.tif\n"},
        {{"read-ramp", "notes.tif"}, "error: could not read an image from " + folder + "/notes.tif\n"},
        {{"read-ramp", "."}, "error: could not read an image from " + folder + "/.\n"},
        {{"read-ramp", "narrow.tif"}, "error: this image is 100 pixels wide, which cannot hold 256 bands\n"},
        {{"read-ramp", "narrow-cmyk.tif"}, "error: this image is 100 pixels wide, which cannot hold 256 bands\n"},
        {{"read-ramp", "narrow.tif", "--bands", "101"},
         "error: this image is 100 pixels wide, which cannot hold 101 bands\n"},
        {{"read-ramp", "cmyk.tif"},
         "error: could not read cmyk.tif in its own colour space (4 components, 8 bits). Re-export it as an 8-bit "
         "or 16-bit TIFF.\n"},
        {{"read-ramp", "palette.png"},
         "error: could not read palette.png in its own colour space (1 components, 8 bits). Re-export it as an "
         "8-bit or 16-bit TIFF.\n"},
        {{"read-ramp", "narrow.tif", "--out"}, "error: --out needs a value\n"},
    };
    for (const auto& c : cases) {
        const auto outcome = run(c.arguments);
        EXPECT_EQ(outcome.status, 1) << testing::PrintToString(c.arguments);
        EXPECT_EQ(outcome.out, "") << testing::PrintToString(c.arguments);
        EXPECT_EQ(outcome.err, c.err) << testing::PrintToString(c.arguments);
    }
    // One case above names v.txt but gives no image; it has to fail before the output file is
    // created.
    EXPECT_FALSE(std::filesystem::exists(work.path() / "v.txt"));
}

}  // namespace
