/*
 * Checks two forms in which linearization data leave the model: plain measurement text built from
 * a list of Lab steps, and a process record that is encoded as JSON. Both are compared with
 * written-out expectations and are also read back, the text through readMeasurementFile and the
 * JSON through PDXProcessFile::decodeDocument. The record tests built on the fixture drive a
 * SingleChannelLinearizationModel that works in the background, so they call waitUntilIdle before
 * they take its results or build a record.
 */
#include "app/linearization/linearization_record.h"

#include "app/linearization/measurement_data_file_processor.h"
#include "app/linearization/single_channel_linearization_model.h"
#include "linearization_model_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace documents;
using namespace linearization;
using namespace linearization_test;
using namespace measurement;

using testing::ElementsAre;
using testing::HasSubstr;

namespace {

// The text after the last line feed counts as a line too, so text that ends in a line feed yields
// an empty last entry. The line count in the 256-step check relies on this to notice a trailing
// line feed.
std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    lines.push_back(text.substr(start));
    return lines;
}

// 2025-03-04 09:15:02 UTC.
std::chrono::system_clock::time_point exampleTime() {
    // The extra 700 ms show what happens to a part of a second: the expected stamp ends in
    // 09:15:02Z, so it is cut off and not rounded up to 03.
    return std::chrono::sys_days(std::chrono::year(2025) / 3 / 4) + std::chrono::hours(9) + std::chrono::minutes(15) +
           std::chrono::seconds(2) + std::chrono::milliseconds(700);
}

}  // namespace

TEST(MeasurementDataText, WritesTheHeaderTheColumnsAndOneLinePerStep) {
    // Values are rounded to four decimals, so 5.123456 becomes 5.1235. Steps are numbered from 1,
    // and no line feed follows the last one.
    const std::string text = measurementDataText({CIELab(95, 0.1, -0.25), CIELab(50, 0, 0), CIELab(5.123456, 1, 2)});
    EXPECT_EQ(text,
              "Velmora Measurement Data File\n"
              "Step\tLab_L\tLab_A\tLab_B\n"
              "1\t95.0000\t0.1000\t-0.2500\n"
              "2\t50.0000\t0.0000\t0.0000\n"
              "3\t5.1235\t1.0000\t2.0000");
    // With no steps the two heading lines remain, again without a line feed at the end.
    EXPECT_EQ(measurementDataText({}), "Velmora Measurement Data File\nStep\tLab_L\tLab_A\tLab_B");

    std::vector<CIELab> steps;
    for (int i = 0; i < 256; ++i) steps.emplace_back(100 - i * 0.37, -0.004 * i, 0.5);
    const auto lines = split(measurementDataText(steps));
    // Two heading lines and 256 steps make 258; a closing line feed would make split return 259.
    // The last step has i = 255, so L is 100 - 255 * 0.37 = 5.65 and a is -0.004 * 255 = -1.02.
    ASSERT_EQ(lines.size(), 258u);
    EXPECT_EQ(lines.back(), "256\t5.6500\t-1.0200\t0.5000");
}

TEST(MeasurementDataText, ReadsBackThroughTheApplicationsOwnReader) {
    ModelHome home;
    std::vector<CIELab> steps;
    // L falls from 96 to 96 - 4.1 * 20 = 14, and b stays below zero throughout, so minus signs
    // make the trip through the text as well.
    for (int i = 0; i < 21; ++i) steps.emplace_back(96 - 4.1 * i, 0.25 - 0.01 * i, -1.5 + 0.07 * i);
    const MeasurementFile file = labFile("saved.txt", steps);
    EXPECT_EQ(file.formatName(), "VLMCIELab");
    const MeasurementIntake intake = readMeasurementFile(file, MeasurementDataUsage::Correction);
    ASSERT_EQ(intake.decision, MeasurementIntake::Decision::accepted);
    const std::vector<CIELab>& read = intake.readings->measurements;
    ASSERT_EQ(read.size(), steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // Rounding to four decimals moves a value by at most half a unit of the fourth decimal,
        // hence 5e-5.
        EXPECT_NEAR(read[i].L, steps[i].L, 5e-5);
        EXPECT_NEAR(read[i].a, steps[i].a, 5e-5);
        EXPECT_NEAR(read[i].b, steps[i].b, 5e-5);
    }
}

// Fixture members are destroyed after the locals of a test body, so the delegate whose address a
// model receives still exists while that model is torn down.
class ProcessRecordTest : public testing::Test {
protected:
    ModelHome home;
    FakeDelegate delegate;
};

TEST_F(ProcessRecordTest, TheRecordCarriesTheModelAndReadsBack) {
    const auto wedge = evenWedge(21, 95, 12);
    SingleChannelLinearizationModel model(labFile("wedge.txt", wedge), CorrectionCurveType::positve, &delegate,
                                          MeasurementDataUsage::Correction);
    // The inputs are set before setupCorrectionCurve so that the curve is computed from them.
    // updateTargetLab needs the finished curve and the smoothed steps, which is why the wait comes
    // between the two calls.
    model.inputs().baseCorrectionCurve = std::vector<double>{0, 45, 100};
    model.inputs().baseCorrectionName = "Salt 1";
    model.inputs().iteration = 3;
    model.inputs().avgWindowSize = 5;
    model.setupCorrectionCurve();
    model.waitUntilIdle();
    model.updateTargetLab();

    // The model is idle by now, so the record and the results taken after it describe the same
    // state.
    const PDXProcessFile record = processFileRecord(model, "Pt-Pd Cotton", exampleTime());
    const auto results = model.results();
    EXPECT_EQ(record.version, 2);
    EXPECT_EQ(record.createdISO8601, "2025-03-04T09:15:02Z");
    EXPECT_EQ(record.processName, "Pt-Pd Cotton");
    // The source name repeats the process name, not wedge.txt, the name of the measurement file.
    EXPECT_EQ(record.sourceFileName, "Pt-Pd Cotton");
    // Three optionals share one check: a value in any of them makes it fail.
    EXPECT_FALSE(record.printer || record.paper || record.notes);
    EXPECT_EQ(record.correctionCurveType, "positive");
    EXPECT_EQ(record.originalMeasurements, model.inputs().originalMeasurements.value());
    EXPECT_EQ(record.rawMeasurements, model.inputs().rawMeasurements);
    EXPECT_EQ(record.originalMeasurements.size(), wedge.size());
    EXPECT_EQ(record.avgWindowSize, 5);
    EXPECT_EQ(record.desampleFactor, 1.0);
    EXPECT_FALSE(record.useManualCurve || record.usePerceptualRendering || record.useSCTV);
    EXPECT_EQ(record.manualCurve, results.manualCurve);
    EXPECT_EQ(record.correctionCurveArray, results.correctionCurve->correctionCurveArray);
    EXPECT_EQ(record.smoothedMeasurements, results.smoothedMeasurements);
    EXPECT_EQ(record.targetCIELab, results.targetCIELab);
    EXPECT_EQ(record.iteration, 3);
    // The extra parentheses keep the commas of the braced list from being taken as separators of
    // macro arguments.
    EXPECT_EQ(record.baseCorrectionCurve, (std::vector<double>{0, 45, 100}));
    EXPECT_EQ(record.baseProcessName, "Salt 1");

    const auto bytes = prettyJSONData(record);
    ASSERT_TRUE(bytes);
    EXPECT_THAT(*bytes, HasSubstr("\"version\" : 2"));
    EXPECT_EQ(PDXProcessFile::decodeDocument(*bytes), record);
}

// The text holds no reading, so there is nothing to compute a curve from. The record then has an
// empty list of original measurements, while the raw measurements, the curve and the smoothed
// steps are absent optionals.
TEST_F(ProcessRecordTest, AModelWithoutResultsGivesAnEmptyListAndNoCurve) {
    SingleChannelLinearizationModel model(textFile("none.txt", "hello\n"), CorrectionCurveType::negative, &delegate,
                                          MeasurementDataUsage::Correction);
    model.waitUntilIdle();
    const PDXProcessFile record = processFileRecord(model, "Process");
    EXPECT_EQ(record.correctionCurveType, "negative");
    EXPECT_TRUE(record.originalMeasurements.empty());
    EXPECT_FALSE(record.rawMeasurements);
    EXPECT_FALSE(record.correctionCurveArray);
    EXPECT_FALSE(record.smoothedMeasurements);
    EXPECT_EQ(record.sourceFileName, "Process");
    ASSERT_TRUE(record.createdISO8601);
    // No time is passed to processFileRecord here, yet the stamp is set. Its length is fixed: 10
    // characters for the date, a T, 8 for the time and a Z make 20.
    EXPECT_EQ(record.createdISO8601->size(), 20u);
    EXPECT_EQ(record.createdISO8601->back(), 'Z');
    const auto bytes = prettyJSONData(record);
    ASSERT_TRUE(bytes);
    // An absent optional leaves its key out of the JSON instead of being written as null.
    EXPECT_THAT(*bytes, testing::Not(HasSubstr("correctionCurveArray")));
    EXPECT_EQ(PDXProcessFile::decodeDocument(*bytes), record);
}

// JSON has no number for NaN, so the encoder returns nothing. A single such value inside an
// optional list is enough.
TEST(ProcessRecord, ARecordHoldingANonNumberCannotBeEncoded) {
    PDXProcessFile record;
    record.correctionCurveType = "negative";
    record.baseCorrectionCurve = std::vector<double>{0, std::numeric_limits<double>::quiet_NaN()};
    EXPECT_FALSE(prettyJSONData(record));
}

// A 21-step density list runs through the model; its smoothed steps leave as measurement text that the
// application reads back, and its record as a process file that decodes to the same record.
TEST_F(ProcessRecordTest, ADensityWedgeLeavesAsMeasurementTextAndProcessFile) {
    std::string densities = "Density";
    // Densities run from 0.05 to 2.05, one to a line under the heading, with no line feed after
    // the last. std::to_string writes six decimals, as in 0.050000.
    for (int k = 0; k < 21; ++k) densities += "\n" + std::to_string(0.05 + 0.1 * k);
    SingleChannelLinearizationModel model(textFile("wedge.txt", densities), CorrectionCurveType::negative, &delegate,
                                          MeasurementDataUsage::Correction);
    model.waitUntilIdle();
    ASSERT_EQ(model.inputs().originalMeasurements->size(), 21u);
    const auto smoothed = model.smoothedMeasurements();
    ASSERT_TRUE(smoothed);

    const MeasurementFile saved = textFile("saved.txt", measurementDataText(*smoothed));
    EXPECT_EQ(saved.formatName(), "VLMCIELab");
    const MeasurementIntake intake = readMeasurementFile(saved, MeasurementDataUsage::Correction);
    ASSERT_EQ(intake.decision, MeasurementIntake::Decision::accepted);
    ASSERT_EQ(intake.readings->measurements.size(), 256u);
    // The 21 readings have become 256 smoothed steps. Every 15th is compared, which takes in both
    // ends because 17 * 15 = 255.
    for (std::size_t i = 0; i < 256; i += 15) EXPECT_NEAR(intake.readings->measurements[i].L, (*smoothed)[i].L, 5e-5);

    const PDXProcessFile record = processFileRecord(model, "Density wedge");
    const auto bytes = prettyJSONData(record);
    ASSERT_TRUE(bytes);
    const PDXProcessFile decoded = PDXProcessFile::decodeDocument(*bytes);
    EXPECT_EQ(decoded, record);
    EXPECT_EQ(decoded.correctionCurveArray->size(), 256u);
}
