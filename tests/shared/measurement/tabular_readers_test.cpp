/*
 * Exercises the readers that turn lines of measurement text into Lab readings and then average or
 * group them. Each case builds a reader from lines and a usage, runs processMeasurements, and
 * looks at what it left on the reader: the raw readings, the averaged ones, the column where L*
 * was found, or the reason for a refusal. Column detection and refusals depend on the text; what
 * happens to the raw readings afterwards depends on the usage and on the kind of reader.
 * ScopedGrouping swaps the grouping step, so it can be counted or taken away.
 */
#include "shared/measurement/tabular_readers.h"

#include "measurement_test_support.h"
#include "shared/measurement/labtext/lab_text_writer.h"

#include <gtest/gtest.h>

using namespace documents;
using namespace labtext;
using namespace measurement;

namespace {

using namespace measurement_testing;

// Reading happens in processMeasurements, not in the constructor, so the reader is handed back
// only after that call. DataToolCIELabFile is built with a third argument and has its own helper
// below.
template <class Reader>
Reader readWith(const std::vector<std::string>& lines, MeasurementDataUsage usage = MeasurementDataUsage::Correction) {
    Reader reader(lines, usage);
    reader.processMeasurements();
    return reader;
}

DataToolCIELabFile readScannedTarget(const std::vector<std::string>& lines,
                                     MeasurementDataUsage usage = MeasurementDataUsage::Correction) {
    // The false says that the text is not known to come from a .csv file. Comma-separated text
    // passed through this helper is therefore recognised by its column names.
    DataToolCIELabFile reader(lines, usage, false);
    reader.processMeasurements();
    return reader;
}

TEST(ScannedTargetText, ReadsLabColumnsAndIgnoresGray) {
    const auto reader = readScannedTarget(linesOf("GRAY\tLab_L\tA\tB\n100\t95.12\t0.10\t-0.42\n0\t8.50\t0.00\t0.00\n"));
    EXPECT_EQ(reader.measuredLab, (std::vector<CIELab>{{95.12, 0.10, -0.42}, {8.50, 0, 0}}));
    EXPECT_EQ(reader.averagedMeasurements, reader.measuredLab);
    // Columns count from 0: GRAY is 0, so Lab_L is 1.
    EXPECT_EQ(reader.labLIndex, 1);
    // Each located sample carries its position in reading order, counted from 0, beside the same
    // Lab value as measuredLab.
    EXPECT_EQ(reader.allLocatedSamples,
              (std::vector<LocatedLabSample>{{"", 0, {95.12, 0.10, -0.42}}, {"", 1, {8.50, 0, 0}}}));
}

TEST(ScannedTargetText, ARowWithoutAWholeReadingRefusesTheFile) {
    const struct {
        std::string row;
        ReadingRefusal refusal;
    } cases[] = {
        {"100\t\t0.1\t0.2", {3, "a reading is missing (an empty field)"}},
        {"90\tn/a\t0\t0", {3, "the reading \u201Cn/a\u201D is not a number"}},
        {"90\t78.5L\t0\t0", {3, "the reading \u201C78.5L\u201D is not a number"}},
        {"70\t50", {3, "a reading is missing (an empty field)"}},
        {"60\t40\t1", {3, "a reading is missing (an empty field)"}},
        {"60\t140\t1\t1", {3, "the reading 140 is not a possible L* value (L* runs from 0 to 100; readings from -1 to "
                              "101 are accepted)"}},
    };
    for (const auto& c : cases) {
        // The good row pads its L* with spaces and has a fifth field. Neither is refused, because
        // the refusal names the line after it.
        const auto reader = readScannedTarget(linesOf("GRAY\tLab_L\tA\tB\n50\t 30 \t1\t2\t9\n" + c.row + "\n"));
        EXPECT_EQ(reader.refusal, c.refusal) << c.row;
        EXPECT_TRUE(reader.measuredLab.empty()) << c.row;
    }
    const auto spaced = readScannedTarget(linesOf("GRAY Lab_L A B\n100 95.12 0.10 -0.42\n0\t8.50\t0.00 \t0.00\n"));
    EXPECT_EQ(spaced.measuredLab, (std::vector<CIELab>{{95.12, 0.10, -0.42}, {8.50, 0, 0}}))
        << "fields separated by spaces, or by tabs with spaces around them, read the same";
}

TEST(ScannedTargetText, CommaSeparatedTextReadsAsItsTabSeparatedTwin) {
    const std::vector<CIELab> expected{{95.12, 0.10, -0.42}, {8.50, 0, 0}};
    const auto tabs = readScannedTarget(linesOf("GRAY\tLab_L\tA\tB\n100\t95.12\t0.10\t-0.42\n0\t8.50\t0\t0\n\t\t\t\n"));
    EXPECT_EQ(tabs.measuredLab, expected) << "a last row of bare tabs holds no reading";
    // The rows of bare commas stand both between readings and at the end, so passing over them
    // must not stop the reading early.
    const std::string csv = "GRAY,Lab_L,A,B\n100,95.12,0.10,-0.42\n,,,\n0,8.50,0,0\n,,,\n";
    for (const bool named : {true, false}) {
        // Named .csv, or told by its comma-separated column names wherever its name is not known.
        DataToolCIELabFile reader(linesOf(csv), MeasurementDataUsage::Correction, named);
        reader.processMeasurements();
        EXPECT_EQ(reader.measuredLab, expected) << named;
    }
    // A quoted cell keeps its commas and loses its quotes; a quoted reading with a decimal comma reads.
    EXPECT_EQ(readScannedTarget(linesOf("GRAY,Lab_L,A,B\n\"100, paper\",95.12,0.10,-0.42\n0,\"8,50\",0,0\n")).measuredLab,
              expected);
    // Some fields filled and one empty is a missing reading, not a row to pass over.
    EXPECT_EQ(readScannedTarget(linesOf("GRAY,Lab_L,A,B\n100,95.12,,-0.42\n")).refusal,
              (ReadingRefusal{2, "a reading is missing (an empty field)"}));
    // The text of this reader is not comma-separated, so a comma is an ordinary character and the
    // row stays a single field.
    EXPECT_EQ(readScannedTarget({"x"}).addMeasurmentData({"a,b"}, true), (MeasurementRows{{"a,b"}}));
    // 10000 tabs make 10001 empty fields. Such a row is still passed over, and the reading after
    // it is kept.
    EXPECT_EQ(readScannedTarget(linesOf("GRAY\tLab_L\tA\tB\n" + std::string(10000, '\t') + "\n0\t8.5\t0\t0\n")).measuredLab,
              (std::vector<CIELab>{{8.5, 0, 0}}));
}

// Makes text with neutral readings whose L* falls from 100 by 100/256 a step and starts again at
// 100 every 256 readings. A count of 512 therefore gives two identical passes, with reading 256
// equal to reading 0.
std::vector<std::string> scannedTargetLines(std::size_t count) {
    std::vector<CIELab> labs;
    for (std::size_t k = 0; k < count; ++k) labs.emplace_back(100 - 100.0 * static_cast<double>(k % 256) / 256, 0, 0);
    return linesOf(*LabDataToString(labs).labString);
}

TEST(ScannedTargetText, AveragesByCountForCorrection) {
    const auto plain = readScannedTarget(scannedTargetLines(256));
    EXPECT_EQ(plain.samplesPerStep, 1);
    EXPECT_EQ(plain.averagedMeasurements.size(), 256u);

    const auto twice = readScannedTarget(scannedTargetLines(512));
    EXPECT_EQ(twice.samplesPerStep, 2);
    ASSERT_EQ(twice.averagedMeasurements.size(), 256u);
    // Step 1 averages readings 1 and 257, both 99.609. Pairing neighbours would average readings 2
    // and 3 to about 99.023, far outside the tolerance, which leaves room for rounding in the
    // text.
    EXPECT_NEAR(twice.averagedMeasurements[1].L, 100 - 100.0 / 256, 1e-3) << "the two passes are paired up";

    // 33 readings are taken as 11 steps read three times.
    const auto elevenSteps = readScannedTarget(scannedTargetLines(33));
    EXPECT_EQ(elevenSteps.samplesPerStep, 3);
    EXPECT_EQ(elevenSteps.averagedMeasurements.size(), 11u);

    // Profiling halves 512 readings to 256 as correction does, while v3Encoded keeps all 512.
    EXPECT_EQ(
        readScannedTarget(scannedTargetLines(512), MeasurementDataUsage::ICCProfiling).averagedMeasurements.size(),
        256u);
    EXPECT_EQ(readScannedTarget(scannedTargetLines(512), MeasurementDataUsage::v3Encoded).averagedMeasurements.size(),
              512u);
}

TEST(ScannedTargetText, CalibrationTargetUsageGoesToTheGrouping) {
    // The lambda captures nothing and can still reach a static. The initialiser runs once per
    // process, so the separate reset keeps the count right when the test is repeated.
    static int calls = 0;
    calls = 0;
    ScopedGrouping grouping([](MeasurementData&, CalibrationTargetDecoding&) { ++calls; });
    const auto reader = readScannedTarget(scannedTargetLines(4), MeasurementDataUsage::PellorDN86x3);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(reader.measuredLab.size(), 4u);
}

TEST(ScannedTargetText, CalibrationTargetUsageWithoutAGroupingGivesAReason) {
    // Without a grouping the reader must not fall back to plain averaging. It leaves the averages
    // empty and the ramps unset, and puts the reason in calibrationTargetGroupingError.
    ScopedGrouping none(nullptr);
    const auto reader = readScannedTarget(scannedTargetLines(4), MeasurementDataUsage::PellorDN86x3);
    EXPECT_TRUE(reader.averagedMeasurements.empty());
    EXPECT_FALSE(reader.calibrationTargetRamps);
    EXPECT_EQ(reader.calibrationTargetGroupingError,
              std::string(measurement::PellorDNTargetGrouping::groupingUnavailableMessage));
}

TEST(VelmoraLabText, ReadsFromTheThirdLine) {
    const auto reader =
        readWith<VLMMeasurementFile>(fixtureLines("velmora_lab.txt"), MeasurementDataUsage::ICCProfiling);
    EXPECT_EQ(reader.measuredLab, (std::vector<CIELab>{{95, 0, 0}, {70, 0, -0.5}, {45, 0, -1}, {20, 0, -1.5}}));
    EXPECT_EQ(reader.averagedMeasurements, reader.measuredLab);
    // Title and column lines never become readings, even with several fields.
    EXPECT_EQ(readWith<VLMMeasurementFile>({"Velmora\t1\t2\t3", "Step\t4\t5\t6", "1\t7\t8\t9"}).measuredLab,
              (std::vector<CIELab>{{7, 8, 9}}));
    // With only the title and column lines there is no third line to read, and the result is
    // empty.
    EXPECT_TRUE(readWith<VLMMeasurementFile>({"Velmora\t1\t2\t3", "Step\t4\t5\t6"}).measuredLab.empty());
}

TEST(StepWedgeToolText, ReadsLStarFromTheThirdColumn) {
    const auto reader = readWith<QTRStepwedgeToolMeasurementFile>(fixtureLines("stepwedge_tool.txt"));
    ASSERT_EQ(reader.measuredLab.size(), 5u);
    EXPECT_EQ(reader.measuredLab[1], CIELab(76.4, 0.05, 0.4));
    EXPECT_EQ(reader.labLIndex, 2);
    EXPECT_TRUE(readWith<QTRStepwedgeToolMeasurementFile>({"Patch", "1\t2"}).measuredLab.empty())
        << "a two-field row lacks its L* column";
}

TEST(StepWedgeToolText, TargetUsageAveragesLikeCorrectionAndNeverGroups) {
    static int calls = 0;
    calls = 0;
    ScopedGrouping grouping([](MeasurementData&, CalibrationTargetDecoding&) { ++calls; });
    std::vector<std::string> lines = {"Patch\tGray\tL*\ta*\tb*"};
    // Two passes of 21 steps, from 100 down to 0 by fives, make 42 readings: two per step when
    // averaged.
    for (int pass = 0; pass < 2; ++pass)
        for (int k = 0; k < 21; ++k) lines.push_back("1\t0\t" + std::to_string(100 - 5 * k) + "\t0\t0");
    const auto reader = readWith<QTRStepwedgeToolMeasurementFile>(lines, MeasurementDataUsage::PellorDN86x3);
    // The same usage calls the grouping once for a scanned target; here it must not be called at
    // all.
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(reader.samplesPerStep, 2);
    EXPECT_EQ(reader.averagedMeasurements.size(), 21u);
    // Partitioning does not average, so both passes stay.
    EXPECT_EQ(readWith<QTRStepwedgeToolMeasurementFile>(lines, MeasurementDataUsage::Partitioning)
                  .averagedMeasurements.size(),
              42u);
}

TEST(SpyderPrintText, LineNumbersMoveTheLStarColumn) {
    const auto plain = readWith<SpyderPrintMeasurementFile>(fixtureLines("spyderprint.txt"));
    EXPECT_EQ(plain.labLIndex, 0);
    ASSERT_EQ(plain.measuredLab.size(), 5u);
    EXPECT_EQ(plain.measuredLab.front(), CIELab(96.20, 0.31, 2.05));
    EXPECT_EQ(plain.averagedMeasurements, plain.measuredLab);

    // Four fields in the first row mean that a line number comes first, which moves L* from column
    // 0 to column 1.
    const auto numbered = readWith<SpyderPrintMeasurementFile>({"1\t96.2\t0.3\t2.0", "2\t50.1\t0\t0"});
    EXPECT_EQ(numbered.labLIndex, 1);
    EXPECT_EQ(numbered.measuredLab, (std::vector<CIELab>{{96.2, 0.3, 2.0}, {50.1, 0, 0}}))
        << "the first row is data too";
    // The third row has its line number and L* but neither a* nor b*. It refuses the file instead
    // of being dropped.
    const auto cut = readWith<SpyderPrintMeasurementFile>({"1\t96.2\t0.3\t2.0", "2\t50.1\t0\t0", "3\t10"});
    EXPECT_EQ(cut.refusal, (ReadingRefusal{3, "a reading is missing (an empty field)"}));
}

TEST(SpyderPrintText, LineNumbersNeedExactlyFourFieldsInTheFirstRow) {
    const SpyderPrintMeasurementFile reader({}, MeasurementDataUsage::Correction);
    EXPECT_TRUE(reader.checkForLineNumbers({{"1", "2", "3", "4"}}));
    // The first row alone decides: a later row with four fields does not turn line numbers on. An
    // empty table gives false.
    EXPECT_FALSE(reader.checkForLineNumbers({{"1", "2", "3"}, {"1", "2", "3", "4"}}));
    EXPECT_FALSE(reader.checkForLineNumbers({}));
}

}  // namespace
