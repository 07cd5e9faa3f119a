/*
 * Runs ArgyllCIELab over CTI3 text and checks the columns it finds, the readings, the averages and
 * the refusals. The lines come from ti3(), from fixtures or from an installed Argyll reference;
 * readArgyll() processes them once and gathers the reader, its refusal and whatever reached
 * standard output. Readings belong in the system log and not on standard output, so both are
 * captured. Refused files must leave the measured readings empty. The usage passed in decides how
 * accepted readings are averaged or handed on.
 */
#include "shared/measurement/argyll_reader.h"

#include "measurement_test_support.h"
#include "platform/system_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace documents;
using namespace measurement;

// The Argyll fixtures are real files made with Argyll's own tools, without an instrument:
//   targen -d2 -g21 -f0 -e2 -B2 rgbw
//   printtarg -i i1 -p A4 rgbw
//   fakeread -l /usr/share/color/argyll/ref/sRGB.icm rgbw        -> argyll/rgbw.ti3 (RGB_R and LAB_L)
// and the same .ti1/.ti2 copied to rgbw_xyz and read without -l:
//   fakeread /usr/share/color/argyll/ref/sRGB.icm rgbw_xyz         -> argyll/rgbw_xyz.ti3 (XYZ only)

namespace {

using namespace measurement_testing;

// A system path outside the fixtures, so a test that uses it has to skip where Argyll's reference
// files are not installed.
const std::filesystem::path argyllReferences = "/usr/share/color/argyll/ref";

// The reader sits behind a unique_ptr, so its address stays the same when the result is returned.
// The calibration target test compares that address.
struct ArgyllRead {
    std::unique_ptr<ArgyllCIELab> reader;
    std::optional<ReadingRefusal> refusal;
    std::string output;
};

// The capture starts before the reader is built, so output from its constructor counts as well.
// The text is taken after processMeasurements(), when the reader's results are complete.
ArgyllRead readArgyll(const std::vector<std::string>& lines,
                      MeasurementDataUsage usage = MeasurementDataUsage::Correction) {
    StdoutCapture capture;
    ArgyllRead result{std::make_unique<ArgyllCIELab>(lines, usage), {}, {}};
    result.reader->processMeasurements();
    result.output = capture.text();
    result.refusal = result.reader->refusal;
    return result;
}

std::string ti3(const std::string& fields, const std::vector<std::string>& rows, std::string sets = {}) {
    // An empty `sets` declares the true row count. Tests pass their own text to declare a wrong or
    // malformed one.
    if (sets.empty()) sets = std::to_string(rows.size());
    const std::string count = std::to_string(ArgyllCIELab::tokens(fields).size());
    std::string text = "CTI3\n\nDESCRIPTOR \"test\"\nNUMBER_OF_FIELDS " + count + "\nBEGIN_DATA_FORMAT\n" + fields +
                       "\nEND_DATA_FORMAT\n\nNUMBER_OF_SETS " + sets + "\nBEGIN_DATA\n";
    for (const auto& row : rows) text += row + "\n";
    return text + "END_DATA\n";
}

TEST(ArgyllReader, ColumnsAreFoundBetweenSpacesOrTabs) {
    // The second string mixes runs of spaces, tabs and a trailing space. It must give the same
    // column indexes as the first, so runs of separators may not create empty columns.
    for (const std::string fields :
         {"SAMPLE_ID RGB_R RGB_G RGB_B LAB_L LAB_A LAB_B", "SAMPLE_ID   RGB_R\tRGB_G \t RGB_B  LAB_L LAB_A LAB_B "}) {
        const auto read = readArgyll(linesOf(ti3(fields, {"1 50.0 50.0 50.0 52.1 0.3 -0.8"})));
        EXPECT_EQ(read.reader->lumIndex, 1);
        EXPECT_EQ(read.reader->labLIndex, 4);
        // -1 means no such column: SAMPLE_ID is not taken as a patch name.
        EXPECT_EQ(read.reader->nameIndex, -1);
        EXPECT_EQ(read.reader->measuredLab, (std::vector<CIELab>{{52.1, 0.3, -0.8}}));
        EXPECT_EQ(read.reader->deviceSamples, (std::vector<DeviceLabSample>{{50, {52.1, 0.3, -0.8}}}));
        EXPECT_EQ(read.refusal, std::nullopt);
    }
}

TEST(ArgyllReader, NothingIsWrittenToStandardOutput) {
    const auto read = readArgyll(linesOf(ti3("SAMPLE_ID LAB_L LAB_A LAB_B", {"1 52.5 0 -1.25", "2 10 0.004 0"})));
    EXPECT_EQ(read.reader->measuredLab.size(), 2u);
    EXPECT_EQ(read.output, "");
}

TEST(ArgyllReader, TheReadingsAreLogged) {
    // The log capture must exist before the read, or the message would go by unrecorded.
    platform::SystemLogCapture log;
    readArgyll(linesOf(ti3("SAMPLE_ID LAB_L LAB_A LAB_B", {"1 52.5 0 -1.25"})));
    const auto messages = log.messages();
    // Matches the whole message: two decimals for each value, and an explicit sign on a* and b*,
    // so 0 is logged as +0.00.
    EXPECT_NE(std::find(messages.begin(), messages.end(), "All Measured CIELab: [L*: 52.50 a*: +0.00 b*: -1.25]"),
              messages.end());
}

TEST(ArgyllReader, GeneratedTargetReadForCorrection) {
    const auto read = readArgyll(fixtureLines("argyll/rgbw.ti3"));
    const ArgyllCIELab& reader = *read.reader;
    EXPECT_EQ(read.refusal, std::nullopt);
    // All 23 readings stay in measuredLab, while averaging for Correction merges those that share
    // a device value and leaves 21.
    EXPECT_EQ(reader.measuredLab.size(), 23u);
    EXPECT_EQ(reader.deviceSamples.size(), 23u);
    EXPECT_EQ(reader.totalSamples, 23);
    EXPECT_EQ(reader.lumIndex, 1);
    // Stops the test on a wrong size, since front() and back() below must not be called on an
    // empty vector.
    ASSERT_EQ(reader.averagedMeasurements.size(), 21u);
    EXPECT_TRUE(lightToDark(reader.averagedMeasurements));
    EXPECT_NEAR(reader.averagedMeasurements.front().L, 100, 1e-9);
    EXPECT_NEAR(reader.averagedMeasurements.back().L, 0, 1e-9);
    EXPECT_EQ(read.output, "") << "the readings go to the log only";
}

// What fakeread writes without -l: XYZ (of a display, on the 0-100 scale), read as its -l twin's L*a*b* (D50).
TEST(ArgyllReader, GeneratedTargetWithXyzReadsAsItsLabTwin) {
    const auto xyz = readArgyll(fixtureLines("argyll/rgbw_xyz.ti3"), MeasurementDataUsage::Partitioning);
    const auto lab = readArgyll(fixtureLines("argyll/rgbw.ti3"), MeasurementDataUsage::Partitioning);
    // The streamed message is evaluated only when the assertion fails, so the refusal is
    // dereferenced only when there is one.
    ASSERT_FALSE(xyz.refusal) << xyz.refusal->reason;
    EXPECT_EQ(xyz.reader->labLIndex, -1);
    ASSERT_EQ(xyz.reader->measuredLab.size(), lab.reader->measuredLab.size());
    for (std::size_t k = 0; k < lab.reader->measuredLab.size(); ++k) {
        // Both files list the same patches in the same order, so readings pair up by index. The
        // tolerance leaves room for the rounding of the numbers in the two texts.
        EXPECT_NEAR(xyz.reader->measuredLab[k].L, lab.reader->measuredLab[k].L, 0.01) << k;
        EXPECT_NEAR(xyz.reader->measuredLab[k].a, lab.reader->measuredLab[k].a, 0.01) << k;
        EXPECT_NEAR(xyz.reader->measuredLab[k].b, lab.reader->measuredLab[k].b, 0.01) << k;
    }
    EXPECT_EQ(xyz.reader->deviceSamples.size(), lab.reader->deviceSamples.size());
}

TEST(ArgyllReader, ShippedPassportReference) {
    const auto file = argyllReferences / "ColorCheckerPassport.cie";
    if (!std::filesystem::exists(file)) GTEST_SKIP() << file << " is not installed";
    const auto read = readArgyll(linesOf(testing_support::readText(file)));
    const ArgyllCIELab& reader = *read.reader;
    EXPECT_EQ(reader.nameIndex, 0) << "SAMPLE_LOC names the patches";
    // Without an RGB_R column there are no device values to average by, so the 50 averages below
    // come from the arrangement of the readings alone.
    EXPECT_FALSE(reader.hasLumValues());
    EXPECT_EQ(reader.measuredLab.size(), 50u);
    EXPECT_EQ(reader.allLocatedSamples.front().sampleName, "SAT1");
    ASSERT_EQ(reader.averagedMeasurements.size(), 50u);
    EXPECT_TRUE(lightToDark(reader.averagedMeasurements));
    EXPECT_FALSE(reader.requiresReferenceSelection) << "50 readings have no replicates: the result is confident";
}

TEST(ArgyllReader, EmptyOrUnreadableFilesAreRefused) {
    const struct {
        const char* what;
        std::vector<std::string> lines;
    } cases[] = {
        {"no lines", {}},
        {"no BEGIN_DATA_FORMAT", linesOf("CTI3\nNUMBER_OF_SETS 1\nBEGIN_DATA\n1 50 0 0\n")},
        {"BEGIN_DATA_FORMAT last", linesOf("CTI3\nBEGIN_DATA_FORMAT")},
        {"no reading fields", linesOf(ti3("SAMPLE_ID RGB_R RGB_G RGB_B", {"1 50 50 50"}))},
        {"no XYZ_Z", linesOf(ti3("SAMPLE_ID XYZ_X XYZ_Y", {"1 50 50"}))},
        {"no BEGIN_DATA", {"CTI3", "BEGIN_DATA_FORMAT", "LAB_L LAB_A LAB_B", "NUMBER_OF_SETS 1", "50 0 0"}},
        {"no NUMBER_OF_SETS", {"CTI3", "BEGIN_DATA_FORMAT", "LAB_L LAB_A LAB_B", "BEGIN_DATA", "50 0 0"}},
        {"count missing", {"CTI3", "BEGIN_DATA_FORMAT", "LAB_L LAB_A LAB_B", "NUMBER_OF_SETS", "BEGIN_DATA", "50 0 0"}},
        {"count not an integer", linesOf(ti3("LAB_L LAB_A LAB_B", {"50 0 0"}, "1.5"))},
        {"negative count", linesOf(ti3("LAB_L LAB_A LAB_B", {"50 0 0"}, "-1"))},
        {"rows too short", linesOf(ti3("SAMPLE_ID LAB_L LAB_A LAB_B", {"1 50 0", "2"}))},
    };
    // Some cases are written out line by line because ti3() puts in every keyword and so cannot
    // leave one out. Each case must give a refusal and no readings at all; partial results would
    // look like a valid short file.
    for (const auto& c : cases) {
        const auto read = readArgyll(c.lines);
        EXPECT_TRUE(read.refusal) << c.what;
        EXPECT_TRUE(read.reader->measuredLab.empty()) << c.what;
        EXPECT_TRUE(read.reader->averagedMeasurements.empty()) << c.what;
    }
}

TEST(ArgyllReader, NoLinesAreLogged) {
    platform::SystemLogCapture log;
    readArgyll({});
    const auto messages = log.messages();
    // The vector has no lines at all, and the log must still say why nothing was read.
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Can not read loaded measurement data file"), messages.end());
}

TEST(ArgyllReader, AFileWithFewerRowsThanItDeclaresIsRefusedWithBothCounts) {
    const auto read =
        readArgyll(linesOf(ti3("SAMPLE_ID LAB_L LAB_A LAB_B", {"1 90 0 0", "2 50 0 0", "3 10 0 0"}, "999999999")));
    EXPECT_EQ(read.refusal,
              (ReadingRefusal{9, "the file declares 999999999 readings but holds only 3; it may have been cut short"}));
    EXPECT_TRUE(read.reader->measuredLab.empty());
}

TEST(ArgyllReader, NumberRuleTakesADecimalCommaButNothingElse) {
    // A bad device value costs only the device sample, not the reading: both rows keep their
    // L*a*b*, with 52,1 read as 52.1.
    const auto read = readArgyll(linesOf(ti3("SAMPLE_ID RGB_R LAB_L LAB_A LAB_B", {"1 50% 52,1 0 0", "2 1e30 50 0 0"})));
    EXPECT_EQ(read.reader->measuredLab, (std::vector<CIELab>{{52.1, 0, 0}, {50, 0, 0}}));
    EXPECT_TRUE(read.reader->deviceSamples.empty()) << "50% is no number here and 1e30 no device value";
    EXPECT_EQ(read.reader->allLocatedSamples.size(), 2u);

    const auto hexadecimal = readArgyll(linesOf(ti3("SAMPLE_ID LAB_L LAB_A LAB_B", {"1 52 x 0x1p1"})));
    EXPECT_EQ(hexadecimal.refusal, (ReadingRefusal{11, "the reading \u201Cx\u201D is not a number"}));
}

TEST(ArgyllReader, NamesFromSampleNameBeforeSampleLoc) {
    const auto both = readArgyll(linesOf(ti3("SAMPLE_LOC SAMPLE_NAME LAB_L LAB_A LAB_B", {"A1 \"P1\" 50 0 0"})));
    // SAMPLE_NAME wins although SAMPLE_LOC stands in an earlier column. The quotes around a name
    // are removed in both cases.
    EXPECT_EQ(both.reader->nameIndex, 1);
    EXPECT_EQ(both.reader->allLocatedSamples.front().sampleName, "P1");
    const auto loc = readArgyll(linesOf(ti3("SAMPLE_LOC LAB_L LAB_A LAB_B", {"\"A1\" 50 0 0"})));
    EXPECT_EQ(loc.reader->allLocatedSamples.front().sampleName, "A1");
}

TEST(ArgyllReader, OnlyRgbRGivesDeviceValues) {
    const auto read = readArgyll(linesOf(
        ti3("SAMPLE_ID GRAY_GRAY CMYK_C LAB_L LAB_A LAB_B", {"1 0 0 90 0 0", "2 50 0 50 0 0", "3 100 0 10 0 0"})));
    // GRAY_GRAY and CMYK_C hold plausible numbers but are not used as device values by this
    // reader.
    EXPECT_FALSE(read.reader->hasLumValues());
    EXPECT_EQ(lightnessOf(read.reader->averagedMeasurements), (std::vector<double>{90, 50, 10}));
}

TEST(ArgyllReader, IndentedLinesKeepTheirTokens) {
    // Keywords and rows may be indented, and the carriage return of a Windows line ending must not
    // stick to the last number.
    const auto read = readArgyll(
        {"CTI3", "  BEGIN_DATA_FORMAT", "   LAB_L LAB_A LAB_B", "  NUMBER_OF_SETS 1", "BEGIN_DATA", "    50 1 2\r", "END_DATA"});
    EXPECT_EQ(read.reader->measuredLab, (std::vector<CIELab>{{50, 1, 2}}));
}

TEST(ArgyllReader, UsagesChooseTheAveraging) {
    const auto lines =
        linesOf(ti3("SAMPLE_ID RGB_R LAB_L LAB_A LAB_B", {"1 0 10 0 0", "2 100 90 0 0", "3 0 12 0 0", "4 100 92 0 0"}));
    // Device value 0 was read as 10 and 12, 100 as 90 and 92. Correction averages per device
    // value, lightest first: (90+92)/2 = 91 and (10+12)/2 = 11. The linearization usage orders
    // each pass by itself, and v3Encoded puts repeats side by side without averaging. The first
    // three keep file order.
    const struct {
        MeasurementDataUsage usage;
        std::vector<double> averaged;
    } cases[] = {
        {MeasurementDataUsage::Partitioning, {10, 90, 12, 92}},
        {MeasurementDataUsage::TransmissiveCorrection, {10, 90, 12, 92}},
        {MeasurementDataUsage::ICCProfiling, {10, 90, 12, 92}},
        {MeasurementDataUsage::Correction, {91, 11}},
        {MeasurementDataUsage::v3MultiChannelLinearization, {90, 10, 92, 12}},
        {MeasurementDataUsage::v3Encoded, {90, 92, 10, 12}},
        {MeasurementDataUsage::PellorDN86x3, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lightnessOf(readArgyll(lines, c.usage).reader->averagedMeasurements), c.averaged)
            << static_cast<int>(c.usage);
}

TEST(ArgyllReader, CalibrationTargetUsageHandsTheReaderToTheGrouping) {
    // A lambda without captures can reach a local variable only if it is static. A static keeps
    // its value between runs of the test, hence the reset on the next line.
    static ArgyllCIELab* seen = nullptr;
    seen = nullptr;
    ScopedGrouping grouping(
        [](MeasurementData& reader, CalibrationTargetDecoding&) { seen = dynamic_cast<ArgyllCIELab*>(&reader); });
    const auto read = readArgyll(fixtureLines("argyll/rgbw.ti3"), MeasurementDataUsage::PellorDN86x3);
    // The grouping gets the very reader the caller holds, not a copy, so what it writes there
    // reaches the caller.
    EXPECT_EQ(seen, read.reader.get());
}

}  // namespace
