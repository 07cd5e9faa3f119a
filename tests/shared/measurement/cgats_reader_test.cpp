/*
 * Runs CgatsCIELab over small CGATS texts and fixtures and checks each stage of its work. The
 * reader finds the columns from the field names, turns rows into L*a*b*, from XYZ or density if
 * need be, and then averages them as the usage asks, by device value or by detecting the
 * arrangement. Results are valid after processMeasurements(), which readCgats() calls. A file that
 * cannot be read reliably gives a refusal with a line number and a reason, and no readings.
 * Calibration target usage passes the readings to an installable grouping, which ScopedGrouping
 * replaces for the length of a test.
 */
#include "shared/measurement/cgats_reader.h"

#include "measurement_test_support.h"
#include "shared/measurement/reader_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

using namespace documents;
using namespace measurement;

namespace {

using namespace measurement_testing;

// A CGATS text with the given field names and data rows (tab-separated), NUMBER_OF_SETS = `sets` (or the row
// count).
std::string cgats(const std::string& fields, const std::vector<std::string>& rows, std::string sets = {}) {
    // An empty `sets` declares the true row count; tests pass their own text to make the count
    // disagree with the rows.
    if (sets.empty()) sets = std::to_string(rows.size());
    // Counts fields by splitting at tabs alone, so names separated by spaces would count as one
    // field.
    const std::string count = std::to_string(measurement_text::splitAtTabs(fields).size());
    std::string text = "CGATS.17\nORIGINATOR\t\"test\"\nNUMBER_OF_FIELDS\t" + count + "\nBEGIN_DATA_FORMAT\n" + fields +
                       "\nEND_DATA_FORMAT\nNUMBER_OF_SETS\t" + sets + "\nBEGIN_DATA\n";
    for (const auto& row : rows) text += row + "\n";
    return text + "END_DATA\n";
}

// Processes once and returns the finished reader by value, so tests look at its public results
// without any further call.
CgatsCIELab readCgats(const std::string& text, MeasurementDataUsage usage = MeasurementDataUsage::Correction) {
    CgatsCIELab reader(linesOf(text), usage);
    reader.processMeasurements();
    return reader;
}

TEST(CgatsReader, DeviceColumnsAreAveragedPerDeviceValue) {
    const auto reader = readCgats(cgats("SAMPLE_ID\tRGB_R\tRGB_G\tLAB_L\tLAB_A\tLAB_B",
                                        {"1\t255\t255\t95\t0\t1", "2\t0\t0\t10\t0\t0", "3\t128\t128\t50\t1\t0",
                                         "4\t0\t0\t12\t0\t2", "5\t255\t255\t97\t0\t3", "6\t128\t128\t52\t3\t0"}));
    EXPECT_EQ(reader.lumIndex, 1);
    EXPECT_EQ(reader.labLIndex, 3);
    EXPECT_EQ(reader.nameIndex, -1);
    ASSERT_EQ(reader.deviceSamples.size(), 6u);
    EXPECT_EQ(reader.deviceSamples[0], (DeviceLabSample{255, {95, 0, 1}}));
    // Rows with the same device value are averaged per coordinate, wherever they stand in the
    // file. For 255, L* is (95+97)/2 = 96 and b* is (1+3)/2 = 2; 128 gives 51 and 0 gives 11. The
    // result runs from light to dark.
    EXPECT_EQ(reader.averagedMeasurements, (std::vector<CIELab>{{96, 0, 2}, {51, 2, 0}, {11, 0, 1}}));
    EXPECT_FALSE(reader.requiresReferenceSelection);
    // The field count is kept as text, as found in the file.
    EXPECT_EQ(reader.numOfFields, "6");
}

TEST(CgatsReader, FixtureWithRgbDeviceValues) {
    CgatsCIELab reader(fixtureLines("cgats_rgb_lab.txt"), MeasurementDataUsage::Correction);
    reader.processMeasurements();
    // The 15 readings cover five device values, so five averages remain. All 15 stay available in
    // measuredLab.
    EXPECT_EQ(reader.measuredLab.size(), 15u);
    EXPECT_EQ(reader.deviceSamples.size(), 15u);
    ASSERT_EQ(reader.averagedMeasurements.size(), 5u);
    const double expected[] = {95.5, 72.0, 50.25, 28.0, 9.5};
    for (std::size_t k = 0; k < 5; ++k) {
        EXPECT_NEAR(reader.averagedMeasurements[k].L, expected[k], 1e-9) << k;
        EXPECT_NEAR(reader.averagedMeasurements[k].b, -0.75, 1e-9) << k;
    }
    // Located samples are not merged or sorted by the averaging: index 3 is still the fourth row.
    EXPECT_EQ(reader.allLocatedSamples[3].sampleName, "P4");
}

TEST(CgatsReader, GrayIsTheDeviceColumnOnlyWithoutRgbR) {
    // RGB_R is chosen although GRAY stands in the first column, so the choice goes by name and not
    // by position.
    EXPECT_EQ(readCgats(cgats("GRAY\tLAB_L\tLAB_A\tLAB_B\tRGB_R", {"1\t50\t0\t0\t2"})).lumIndex, 4);
    EXPECT_EQ(readCgats(cgats("ID\tGRAY\tLAB_L\tLAB_A\tLAB_B", {"1\t2\t50\t0\t0"})).lumIndex, 1);
}

TEST(CgatsReader, PercentageNamesBecomeDeviceValues) {
    const auto named =
        readCgats(cgats("SAMPLE_NAME\tLAB_L\tLAB_A\tLAB_B", {"0%\t95\t0\t0", "50%\t50\t0\t0", "100%\t5\t0\t0"}));
    // The name column doubles as the device column here: lumIndex points at SAMPLE_NAME, and "50%"
    // is read as 50.
    EXPECT_EQ(named.lumIndex, 0);
    EXPECT_EQ(named.deviceSamples, (std::vector<DeviceLabSample>{{0, {95, 0, 0}}, {50, {50, 0, 0}}, {100, {5, 0, 0}}}));

    // Names such as A1 are no percentages, so the column is not used and lumIndex stays -1.
    const auto grid = readCgats(cgats("SAMPLE_NAME\tLAB_L\tLAB_A\tLAB_B", {"A1\t95\t0\t0", "A2\t50\t0\t0"}));
    EXPECT_EQ(grid.lumIndex, -1);
    EXPECT_TRUE(grid.deviceSamples.empty());
}

TEST(CgatsReader, AReadingMustBeAPlainNumberOrTheFileIsRefused) {
    // Also shows that an exponent is accepted and that spaces around a number are dropped: " 1e-1
    // " reads as 0.1.
    const auto read = readCgats(cgats("SAMPLE_ID\tLAB_L\tLAB_A\tLAB_B", {"1\t52,3\t-0,5\t 1e-1 "}));
    EXPECT_EQ(read.measuredLab, (std::vector<CIELab>{{52.3, -0.5, 0.1}})) << "a decimal comma reads as a point";
    // Words a lenient parser might take in part or misread. "1,234.5" and "1.234,5" mix both
    // marks, so the comma could be a decimal or a grouping mark, and "7O.5" contains the letter O.
    for (const std::string word : {"50%", "0x1p-1", "n/a", "inf", "NaN", "1,234.5", "1.234,5", "7O.5", "-"}) {
        const auto reader = readCgats(cgats("SAMPLE_ID\tLAB_L\tLAB_A\tLAB_B", {"1\t50\t0\t0", "2\t" + word + "\t0\t0"}));
        EXPECT_EQ(reader.refusal, (ReadingRefusal{10, "the reading \u201C" + word + "\u201D is not a number"})) << word;
        EXPECT_TRUE(reader.measuredLab.empty()) << word;
        EXPECT_TRUE(reader.averagedMeasurements.empty()) << word;
    }
}

TEST(CgatsReader, DensityColumnsByPriority) {
    CgatsCIELab reader(fixtureLines("cgats17_density.txt"), MeasurementDataUsage::Correction);
    reader.processMeasurements();
    EXPECT_EQ(reader.labLIndex, -1);
    EXPECT_EQ(reader.densityIndex, 3) << "Visual_Density (padded, any case) outranks DENSITY in an earlier column";
    EXPECT_EQ(reader.lumIndex, 1) << "patch names 0% … 100% carry the device values";
    ASSERT_TRUE(reader.densityMeasurements);
    // 22 densities make 11 averages, two for each patch name.
    ASSERT_EQ(reader.densityMeasurements->size(), 22u);
    EXPECT_DOUBLE_EQ(reader.densityMeasurements->front(), 0.07);
    EXPECT_DOUBLE_EQ(reader.measuredLab.front().L, convertDensityToLab(0.07));
    EXPECT_EQ(reader.measuredLab.front().a, 0);
    ASSERT_EQ(reader.averagedMeasurements.size(), 11u);
    // Each density is converted first and the two L* values are averaged. Averaging to a density
    // of 0.08 and converting that would be a different calculation.
    EXPECT_NEAR(reader.averagedMeasurements.front().L, (convertDensityToLab(0.07) + convertDensityToLab(0.09)) / 2,
                1e-9);
    EXPECT_TRUE(lightToDark(reader.averagedMeasurements));
}

TEST(CgatsReader, LabFieldNamesAreCaseSensitive) {
    const auto reader = readCgats(cgats("SAMPLE_ID\tlab_l\tlab_a\tlab_b", {"1\t50\t0\t0"}));
    // The lower-case names are not recognised, unlike the density column above, which matches in
    // any case.
    EXPECT_EQ(reader.labLIndex, -1);
    EXPECT_TRUE(reader.measuredLab.empty());
    EXPECT_TRUE(reader.averagedMeasurements.empty());
}

TEST(CgatsReader, NumberOfSetsForms) {
    const std::vector<std::string> rows = {"1\t90\t0\t0", "2\t50\t0\t0", "3\t10\t0\t0"};
    const struct {
        // Zero readings marks a keyword line that must lead to a refusal. The accepted forms show
        // that a tab or a space may follow the keyword and that quotes, a plus sign and trailing
        // white space are tolerated. A count too large for a 64-bit integer is refused like any
        // other bad count.
        std::string keywordLine;
        std::size_t readings;
    } cases[] = {
        {"NUMBER_OF_SETS\t3", 3},         {"NUMBER_OF_SETS 3", 3},
        {"NUMBER_OF_SETS\t\"3\"", 3},     {"NUMBER_OF_SETS\t+3 \r", 3},
        // Refused: a count that is no whole number, one the file does not hold, and one below the rows it holds.
        {"NUMBER_OF_SETS\t-2", 0},        {"NUMBER_OF_SETS", 0},
        {"NUMBER_OF_SETS\t2", 0},         {"NUMBER_OF_SETS 0", 0},
        {"NUMBER_OF_SETS\t999999999", 0}, {"NUMBER_OF_SETS\t99999999999999999999", 0},
        {"NUMBER_OF_SETS\t\u0663", 0},  // a digit, but not a decimal integer to parse
    };
    for (const auto& c : cases) {
        std::string text = cgats("SAMPLE_ID\tLAB_L\tLAB_A\tLAB_B", rows);
        // The text is built with the correct count of 3 first and its keyword line swapped
        // afterwards, so the rest of the file is the same in each case.
        const auto at = text.find("NUMBER_OF_SETS\t3");
        text.replace(at, std::string("NUMBER_OF_SETS\t3").size(), c.keywordLine);
        const auto reader = readCgats(text);
        EXPECT_EQ(reader.measuredLab.size(), c.readings) << c.keywordLine;
        EXPECT_EQ(reader.refusal.has_value(), c.readings == 0) << c.keywordLine;
        EXPECT_LE(reader.dataSets.size(), 3u) << "never more rows than the file holds";
    }
    // Without any NUMBER_OF_SETS line the count stays 0, even though a row follows BEGIN_DATA.
    EXPECT_EQ(readCgats("CGATS.17\nBEGIN_DATA_FORMAT\nLAB_L\tLAB_A\tLAB_B\nBEGIN_DATA\n50\t0\t0\n").totalSamples, 0);
}

TEST(CgatsReader, ACountPastTheDataRefusesTheFileWithBothCounts) {
    const auto reader = readCgats(cgats("SAMPLE_ID\tLAB_L\tLAB_A\tLAB_B", {"1\t90\t0\t0", "2\t50\t0\t0"}, "5"));
    EXPECT_EQ(reader.refusal,
              (ReadingRefusal{7, "the file declares 5 readings but holds only 2; it may have been cut short"}));
    EXPECT_TRUE(reader.measuredLab.empty());
}

TEST(CgatsReader, DeviceValuesThatAreNoIntegerDropOnlyTheirRow) {
    const auto reader = readCgats(
        cgats("RGB_R\tLAB_L\tLAB_A\tLAB_B", {"inf\t90\t0\t0", "nan\t80\t0\t0", "1e30\t70\t0\t0", "-1e30\t60\t0\t0",
                                             "12.5\t50\t0\t0", "-12.5\t40\t0\t0", "x\t30\t0\t0"}));
    // The seven readings all survive; a device value that is not finite, is out of range or is no
    // number takes away just its device sample. Of the rest, 12.5 becomes 13 and -12.5 becomes
    // -13.
    EXPECT_EQ(reader.measuredLab.size(), 7u);
    EXPECT_EQ(reader.allLocatedSamples.size(), 7u);
    EXPECT_EQ(reader.deviceSamples, (std::vector<DeviceLabSample>{{13, {50, 0, 0}}, {-13, {40, 0, 0}}}))
        << "halves round away from zero";
}

TEST(CgatsReader, LocatedSamplesKeepTheirRowPositionAndUnquotedNames) {
    const auto reader = readCgats(cgats("SAMPLE_ID\tSAMPLE_NAME\tLAB_L\tLAB_A\tLAB_B",
                                        {"1\t \"A 1\" \t90\t0\t0", "2\tA2\t50\t0\t0", "3\tA3\t10\t0\t0"}));
    ASSERT_EQ(reader.allLocatedSamples.size(), 3u);
    EXPECT_EQ(reader.allLocatedSamples[0].sampleName, "A 1") << "a quoted name keeps its space";
    EXPECT_EQ(reader.allLocatedSamples[2].sampleName, "A3");
    // readIndex counts data rows from zero, so the third row has index 2.
    EXPECT_EQ(reader.allLocatedSamples[2].readIndex, 2);
}

TEST(CgatsReader, AShortRowRefusesTheFile) {
    const auto reader = readCgats(cgats("SAMPLE_ID\tSAMPLE_NAME\tLAB_L\tLAB_A\tLAB_B",
                                        {"1\tA1\t90\t0\t0", "2\tA2\t50", "3\tA3\t10\t0\t0"}));
    EXPECT_EQ(reader.refusal, (ReadingRefusal{10, "the row \u201C2\tA2\t50\u201D has 3 fields where the file declares 5; "
                                                  "it may have been cut short"}));
    EXPECT_TRUE(reader.allLocatedSamples.empty());
}

TEST(CgatsReader, SampleLocNamesWhenThereIsNoSampleName) {
    EXPECT_EQ(readCgats(cgats("SAMPLE_LOC\tLAB_L\tLAB_A\tLAB_B", {"B7\t50\t0\t0"})).nameIndex, 0);
    // The SAMPLE_NAME column wins even when it comes last.
    EXPECT_EQ(readCgats(cgats("SAMPLE_LOC\tLAB_L\tLAB_A\tLAB_B\tSAMPLE_NAME", {"B7\t50\t0\t0\tx"})).nameIndex, 4);
}

TEST(CgatsReader, TwoPassesWithoutDeviceValuesAreGroupedConfidently) {
    // The file holds two passes of 21 readings one after the other, so index 21 below is the first
    // reading of the second pass.
    CgatsCIELab reader(fixtureLines("lgorowlength_two_passes.txt"), MeasurementDataUsage::Correction);
    reader.processMeasurements();
    EXPECT_EQ(reader.measuredLab.size(), 42u);
    EXPECT_EQ(reader.measuredLab[21].L, 99.7) << "decimal commas in the second pass";
    ASSERT_EQ(reader.averagedMeasurements.size(), 21u);
    EXPECT_TRUE(lightToDark(reader.averagedMeasurements));
    EXPECT_NEAR(reader.averagedMeasurements.front().L, 100, 1e-9);
    EXPECT_FALSE(reader.requiresReferenceSelection);
    // Pending samples are kept only when a chart reference is needed, so a confident grouping
    // leaves them unset.
    EXPECT_FALSE(reader.pendingLocatedSamples);
}

TEST(CgatsReader, AnUnsureArrangementAsksForAReference) {
    // 42 readings with no order that forms a ramp: the reader keeps them for a chart reference.
    std::vector<std::string> rows;
    // 37 and 42 have no common factor, so (k * 37) % 42 takes each value from 0 to 41 once. The L*
    // values are therefore all different but scrambled: 10, 47, 42, 37 and so on.
    for (int k = 0; k < 42; ++k)
        rows.push_back("P" + std::to_string(k) + "\t" + std::to_string((k * 37) % 42 + 10) + "\t0\t0");
    const auto reader = readCgats(cgats("SAMPLE_NAME\tLAB_L\tLAB_A\tLAB_B", rows));
    EXPECT_TRUE(reader.requiresReferenceSelection);
    // Has to be an assertion that stops the test, because the next line dereferences the optional.
    ASSERT_TRUE(reader.pendingLocatedSamples);
    EXPECT_EQ(reader.pendingLocatedSamples->size(), 42u);
    // 21 is half of the 42 readings. The averages exist even though the arrangement is unsure, so
    // callers must check requiresReferenceSelection before relying on them.
    EXPECT_EQ(reader.averagedMeasurements.size(), 21u) << "a provisional result stays";
}

TEST(CgatsReader, UsagesChooseTheAveraging) {
    const std::string text = cgats("SAMPLE_ID\tRGB_R\tLAB_L\tLAB_A\tLAB_B",
                                   {"1\t0\t10\t0\t0", "2\t255\t90\t0\t0", "3\t0\t12\t0\t0", "4\t255\t92\t0\t0"});
    // Device value 0 was read as 10 and 12, 255 as 90 and 92, so Correction gives 91 and 11. The
    // table differs from the Argyll reader's in one entry: ICCProfiling leaves the averages empty
    // here, whereas the Argyll reader keeps file order.
    const struct {
        MeasurementDataUsage usage;
        std::vector<double> averaged;
    } cases[] = {
        {MeasurementDataUsage::Partitioning, {10, 90, 12, 92}},
        {MeasurementDataUsage::TransmissiveCorrection, {10, 90, 12, 92}},
        {MeasurementDataUsage::Correction, {91, 11}},
        {MeasurementDataUsage::v3MultiChannelLinearization, {90, 10, 92, 12}},
        {MeasurementDataUsage::v3Encoded, {90, 92, 10, 12}},
        {MeasurementDataUsage::ICCProfiling, {}},
        {MeasurementDataUsage::PellorDN86x3, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lightnessOf(readCgats(text, c.usage).averagedMeasurements), c.averaged) << static_cast<int>(c.usage);
}

TEST(CgatsReader, WithoutDeviceValuesTheMultiChannelUsagesUseTheDetection) {
    const std::string text = cgats("SAMPLE_ID\tLAB_L\tLAB_A\tLAB_B", {"1\t10\t0\t0", "2\t90\t0\t0", "3\t50\t0\t0"});
    // These usages order by device value when there is one. Without it they fall back on detecting
    // the arrangement, which turns 10, 90, 50 into 90, 50, 10.
    for (const auto usage : {MeasurementDataUsage::v3MultiChannelLinearization, MeasurementDataUsage::v3Encoded})
        EXPECT_EQ(lightnessOf(readCgats(text, usage).averagedMeasurements), (std::vector<double>{90, 50, 10}));
}

TEST(CgatsReader, FilesWithoutTheNeededPartsReadNothing) {
    // The texts break off at different points of the header, and the last one has rows and a count
    // but no field names. None of them may lead to reading past the end of the lines.
    for (const std::string text :
         {"", "CGATS.17", "CGATS.17\nBEGIN_DATA_FORMAT", "CGATS.17\nBEGIN_DATA_FORMAT\nXYZ_X\tXYZ_Y",
          "CGATS.17\nNUMBER_OF_SETS\t2\nBEGIN_DATA\n50\t0\t0\n"}) {
        const auto reader = readCgats(text);
        EXPECT_TRUE(reader.measuredLab.empty()) << text;
        EXPECT_TRUE(reader.averagedMeasurements.empty()) << text;
    }
}

TEST(CgatsReader, NoBeginDataMeansNoReadings) {
    // The first line looks like a valid row on purpose. findBeginData() returns 0 when the keyword
    // is missing, which is also the index of that line, so 0 must not be taken as a place to start
    // reading.
    CgatsCIELab reader(linesOf("50\t1\t2\nBEGIN_DATA_FORMAT\nLAB_L\tLAB_A\tLAB_B\nNUMBER_OF_SETS\t1\n"),
                       MeasurementDataUsage::Partitioning);
    reader.processMeasurements();
    EXPECT_EQ(reader.findBeginData(), 0);
    EXPECT_TRUE(reader.measuredLab.empty());
}

TEST(CgatsReader, CalibrationTargetUsageHandsTheReaderToTheGrouping) {
    // Static so that the lambda can count without a capture, and reset so that a repeated run of
    // the test starts from zero.
    static int calls = 0;
    calls = 0;
    ScopedGrouping grouping([](MeasurementData& reader, CalibrationTargetDecoding& target) {
        ++calls;
        // The located samples are already filled in when the grouping is called; a grouping may
        // rely on them.
        EXPECT_EQ(reader.allLocatedSamples.size(), 2u);
        target.calibrationTargetGroupingError = "grouped";
        // What the grouping writes is final: the value 42 is still there after processing, so no
        // later averaging step overwrites it.
        reader.averagedMeasurements = {CIELab(42)};
    });
    const auto reader = readCgats(cgats("SAMPLE_NAME\tLAB_L\tLAB_A\tLAB_B", {"A1\t90\t0\t0", "A2\t10\t0\t0"}),
                                  MeasurementDataUsage::PellorDN86x3);
    EXPECT_EQ(calls, 1);
    // The error was set through the `target` parameter and is read from the reader, so both
    // parameters refer to the same reader object.
    EXPECT_EQ(reader.calibrationTargetGroupingError, "grouped");
    EXPECT_EQ(lightnessOf(reader.averagedMeasurements), (std::vector<double>{42}));
}

TEST(CgatsReader, WithoutAnInstalledGroupingTheTargetUsageSaysWhyNothingWasRead) {
    // An empty result never comes without a reason the user can read.
    ScopedGrouping none(nullptr);
    const auto reader =
        readCgats(cgats("SAMPLE_NAME\tLAB_L\tLAB_A\tLAB_B", {"A1\t90\t0\t0"}), MeasurementDataUsage::PellorDN86x3);
    // The reading itself succeeded and is kept. Only the matching to the target is missing, which
    // is why the reason stands in the grouping error.
    EXPECT_EQ(reader.measuredLab.size(), 1u);
    EXPECT_TRUE(reader.averagedMeasurements.empty());
    EXPECT_FALSE(reader.calibrationTargetRamps);
    EXPECT_EQ(reader.calibrationTargetGroupingError,
              "This program cannot match readings to the calibration target, so the file cannot be read as a "
              "calibration target.");
}

TEST(CgatsReader, AGroupingThatThrowsStillLeavesAReason) {
    // The exception must not leave processMeasurements(). Its own text, "boom", is replaced by a
    // fixed message for the user.
    ScopedGrouping throwing([](MeasurementData&, CalibrationTargetDecoding&) { throw std::runtime_error("boom"); });
    const auto reader =
        readCgats(cgats("SAMPLE_NAME\tLAB_L\tLAB_A\tLAB_B", {"A1\t90\t0\t0"}), MeasurementDataUsage::PellorDN86x3);
    EXPECT_TRUE(reader.averagedMeasurements.empty());
    EXPECT_EQ(reader.calibrationTargetGroupingError, "The readings could not be matched to the calibration target.");
}

TEST(CgatsReader, NumberOfFieldsText) {
    // The value is the first word after the keyword: "12 fields" gives "12". It stays text and is
    // not checked to be a number, so the non-ASCII digits come back unchanged. A missing value or
    // a missing keyword gives an empty string.
    const struct {
        std::vector<std::string> lines;
        std::string value;
    } cases[] = {{{"NUMBER_OF_FIELDS\t 7 "}, "7"},
                 {{"NUMBER_OF_FIELDS 12 fields"}, "12"},
                 {{"NUMBER_OF_FIELDS\t"}, ""},
                 {{"x", "NUMBER_OF_FIELDS\t\t"}, ""},
                 {{"NUMBER_OF_FIELDS\u0664\u0665"}, "\u0664\u0665"},
                 {{}, ""}};
    for (const auto& c : cases) EXPECT_EQ(CgatsCIELab::findNumOfFields(c.lines), c.value);
}

}  // namespace

namespace {

using measurement_testing::linesOf;

TEST(CgatsReader, ReadingsComeFromTheColumnsTheirNamesSay) {
    // Each row gives the same colour whatever the order of its columns, so a reader that took the
    // three fields after the first as L*, a* and b* would fail. The two white cases differ only by
    // a factor of 100 and must both give L* 100.
    const struct {
        const char* what;
        std::string fields;
        std::string row;
        CIELab expected;
    } cases[] = {
        {"a* and b* swapped", "SAMPLE_ID\tLAB_L\tLAB_B\tLAB_A", "1\t50\t-2\t3", {50, 3, -2}},
        {"L* after a* and b*", "LAB_B\tLAB_A\tLAB_L\tSAMPLE_NAME\tGRAY", "-2\t3\t50\tA1\t0", {50, 3, -2}},
        // XYZ against the D50 white, on the 0-100 scale and on the 0-1 scale.
        {"XYZ", "SAMPLE_ID\tXYZ_X\tXYZ_Y\tXYZ_Z", "1\t96.42\t100\t82.49", {100, 0, 0}},
        {"XYZ of 0 to 1", "SAMPLE_ID\tXYZ_X\tXYZ_Y\tXYZ_Z", "1\t0.9642\t1\t0.8249", {100, 0, 0}},
        {"XYZ of black", "XYZ_Z\tXYZ_Y\tXYZ_X", "0\t0\t0", {0, 0, 0}},
        // Both: the L*a*b* the instrument wrote stands, whatever its XYZ says.
        {"L*a*b* and XYZ", "XYZ_X\tXYZ_Y\tXYZ_Z\tLAB_L\tLAB_A\tLAB_B", "96.42\t100\t82.49\t50\t1\t2", {50, 1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A white row first, so the scale of XYZ is told by a real white.
        const bool xyzOnly = c.fields.find("LAB_L") == std::string::npos && c.row == "0\t0\t0";
        std::vector<std::string> rows{c.row};
        // The added row follows this case's column order, Z, Y, X. Without it no Y would be above
        // 0 and the file would be refused for lack of a white.
        if (xyzOnly) rows.insert(rows.begin(), "82.49\t100\t96.42");
        const auto reader = readCgats(cgats(c.fields, rows), MeasurementDataUsage::Partitioning);
        ASSERT_FALSE(reader.refusal) << reader.refusal->reason;
        // The added white row goes in front, so the last reading is the one under test in each
        // case.
        const CIELab& lab = reader.measuredLab.back();
        EXPECT_NEAR(lab.L, c.expected.L, 0.005);
        EXPECT_NEAR(lab.a, c.expected.a, 0.005);
        EXPECT_NEAR(lab.b, c.expected.b, 0.005);
    }
    const auto named = readCgats(cgats("LAB_B\tLAB_A\tLAB_L\tSAMPLE_NAME\tGRAY", {"-2\t3\t50\tA1\t40"}));
    EXPECT_EQ(named.allLocatedSamples.front().sampleName, "A1");
    // With the name and device columns behind the readings, the GRAY value 40 is still paired with
    // the L*a*b* of its own row.
    EXPECT_EQ(named.deviceSamples, (std::vector<DeviceLabSample>{{40, {50, 3, -2}}}));
}

TEST(CgatsReader, AReadingThatCannotBeToldFromTheFileRefusesItNamingWhy) {
    const struct {
        std::string fields;
        std::vector<std::string> rows;
        std::string sets;
        ReadingRefusal refusal;
    } cases[] = {
        {"SAMPLE_ID\tLAB_L\tLAB_A", {"1\t50\t0"}, "", {5, "the file has LAB_L and LAB_A but no LAB_B field"}},
        {"SAMPLE_ID\tLAB_L", {"1\t50"}, "", {5, "the file has LAB_L but no LAB_A field"}},
        {"XYZ_X\tXYZ_Y\tRGB_R", {"50\t50\t0"}, "", {5, "the file has XYZ_X and XYZ_Y but no XYZ_Z field"}},
        {"SAMPLE_ID\tRGB_R",
         {"1\t0"},
         "",
         {5, "the file has no L*a*b*, XYZ or density readings (its fields: SAMPLE_ID, RGB_R)"}},
        {"LAB_L\tLAB_A\tLAB_B\tLAB_L",
         {"50\t0\t0\t50"},
         "",
         {5, "the field LAB_L is named twice in the data format, so its readings cannot be told apart"}},
        {"XYZ_X\tXYZ_Y\tXYZ_Z",
         {"96\t100\t82", "-1\t5\t4"},
         "",
         {10, "the reading \u201C-1\u201D is not a possible XYZ value (X, Y and Z cannot be negative)"}},
        {"XYZ_X\tXYZ_Y\tXYZ_Z",
         {"0\t0\t0", "0\t-0\t0"},
         "",
         {9, "no XYZ reading has a Y above 0, so there is no white to read them against"}},
        {"LAB_L\tLAB_A\tLAB_B",
         {"50\t0\t0", "40\t0\t0"},
         "0",
         {9, "the file declares 0 readings but holds 2; this row is the first beyond the declared count"}},
        {"LAB_L\tLAB_A\tLAB_B",
         {"50\t0\t0", "", "40\t0\t0", "30\t0\t0"},
         "1",
         {11, "the file declares 1 readings but holds 3; this row is the first beyond the declared count"}},
        {"SAMPLE_ID\tLAB_L\tLAB_A\tLAB_B", {"1\t50\t\t0"}, "", {9, "a reading is missing (an empty field)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fields);
        const auto reader = readCgats(cgats(c.fields, c.rows, c.sets));
        // Compares the line number and the full text, so rewording a message means changing it
        // here as well.
        EXPECT_EQ(reader.refusal, c.refusal);
        EXPECT_TRUE(reader.measuredLab.empty());
        EXPECT_TRUE(reader.allLocatedSamples.empty());
    }
}

TEST(CgatsReader, RowsOfSeparatorsArePassedOverAndTabRowsKeepTheirSpacedNames) {
    // Nine rows go in, but five hold nothing but separators, so the declared count of 4 is right.
    // Blank rows must therefore be dropped before the count is compared. The third real row ends
    // in a spare tab and has a single quote mark inside its name, which stays. The fourth has no
    // tabs and is split at spaces, with the quotes holding "Step 4" together.
    const auto reader =
        readCgats(cgats("SAMPLE_ID\tSAMPLE_NAME\tLAB_L\tLAB_A\tLAB_B",
                        {"\t\t\t\t", "1\tStep 1\t50\t0\t0", ",,,,", "   ", std::string(10000, '\t'),
                         "2\t\"Step 2\"\t40\t0\t0", "3 \t 5\" step \t30\t0\t0\t", "4 \"Step 4\" 20 0 0", "\t,\t"},
                        "4"));
    ASSERT_FALSE(reader.refusal) << reader.refusal->reason;
    EXPECT_EQ(lightnessOf(reader.measuredLab), (std::vector<double>{50, 40, 30, 20}));
    std::vector<std::string> names;
    // Collects the names in file order, so a name attached to the wrong row would show up as well
    // as a badly split one.
    for (const auto& sample : reader.allLocatedSamples) names.push_back(sample.sampleName);
    EXPECT_EQ(names, (std::vector<std::string>{"Step 1", "Step 2", "5\" step", "Step 4"}));
}

}  // namespace
