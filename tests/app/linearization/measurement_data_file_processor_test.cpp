#include "app/linearization/measurement_data_file_processor.h"

#include "app/color/color_values.h"
#include "app/linearization/cmxf_measurement_file.h"
#include "measurement_intake_fakes.h"
#include "platform/files.h"
#include "platform/prompter.h"
#include "platform/system_log.h"
#include "shared/measurement/argyll_reader.h"
#include "shared/measurement/cgats_reader.h"
#include "shared/measurement/measurement_alert.h"
#include "shared/measurement/tabular_readers.h"
#include "support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using testing::ElementsAre;
using testing::HasSubstr;

namespace {

std::vector<double> lightness(const std::vector<CIELab>& labs) {
    std::vector<double> values;
    for (const auto& lab : labs) values.push_back(lab.L);
    return values;
}

std::vector<CIELab> labs(const std::vector<double>& L) {
    std::vector<CIELab> values;
    for (const double l : L) values.emplace_back(l, 0, 0);
    return values;
}

// A CGATS export with patch names and device values; rows are (name, device, L*).
std::string cgats(const std::vector<std::tuple<std::string, int, double>>& rows, bool withDevice = true) {
    std::string text = "CGATS.17\nNUMBER_OF_FIELDS\t" + std::string(withDevice ? "7" : "5") +
                       "\nBEGIN_DATA_FORMAT\nSAMPLE_ID\tSAMPLE_NAME\t" + (withDevice ? "RGB_R\tRGB_G\tRGB_B\t" : "") +
                       "LAB_L\tLAB_A\tLAB_B\nEND_DATA_FORMAT\nNUMBER_OF_SETS\t" + std::to_string(rows.size()) +
                       "\nBEGIN_DATA\n";
    int id = 1;
    for (const auto& [name, device, L] : rows) {
        text += std::to_string(id++) + "\t" + name + "\t";
        if (withDevice)
            text += std::to_string(device) + "\t" + std::to_string(device) + "\t" + std::to_string(device) + "\t";
        text += std::to_string(L) + "\t0.0\t0.0\n";
    }
    return text + "END_DATA\n";
}

CIELab labFromSpectrum(const std::vector<double>& reflectance, int startWavelength) {
    const CIEXYZ xyz = CIEXYZ::fromReflectance(reflectance, startWavelength);
    return labFromXYZ(xyz.x, xyz.y, xyz.z);
}

class ProcessorTest : public testing::Test {
protected:
    ProcessorTest() {
        previousAlert = setMeasurementDataAlertHandler(showMeasurementDataAlertThroughPrompter);
        previousConversion = CMXFMeasurementFile::setSpectralConversion(labFromSpectrum);
    }
    ~ProcessorTest() override {
        setMeasurementDataAlertHandler(previousAlert);
        CMXFMeasurementFile::setSpectralConversion(previousConversion);
    }

    static MeasurementFile file(const std::string& name, const std::string& text) {
        return MeasurementFile(std::filesystem::path("/measurements") / name, text);
    }
    static MeasurementFile fixtureFile(const std::string& name) {
        const auto path = testing_support::fixture("app/linearization/argyll/" + name);
        return MeasurementFile(path, testing_support::readText(path));
    }

    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scoped{prompter};
    platform::SystemLogCapture log;
    MeasurementDataAlertHandler previousAlert;
    CMXFMeasurementFile::SpectralConversion previousConversion = nullptr;
};

// ------------------------------------------------------------------------------------------------------------
TEST_F(ProcessorTest, NewProcessorIsFailed) {
    const MeasurementDataFileProcessor processor;
    EXPECT_TRUE(processor.measurementDataLoadingError);
    EXPECT_FALSE(processor.rawMeasurements);
    EXPECT_FALSE(processor.originalMeasurements);
    EXPECT_FALSE(processor.requiresReferenceSelection);
    EXPECT_FALSE(processor.parser);
}

TEST_F(ProcessorTest, FormatsWithoutAReaderStayFailedWithoutAnAlert) {
    for (const char* first : {"Name\tL\ta\tb", "BEGIN_DATA_FORMAT", "QTR-Linearize-Data", "QTR-Create-ICC"}) {
        MeasurementDataFileProcessor processor;
        processor.parse(file("x.txt", std::string(first) + "\nA1\t50\t0\t0\n"), MeasurementDataUsage::Correction);
        EXPECT_TRUE(processor.measurementDataLoadingError) << first;
        EXPECT_FALSE(processor.parser) << first;
    }
    EXPECT_TRUE(prompter.alerts().empty());
}

TEST_F(ProcessorTest, UnrecognisedFileIsRefusedOnce) {
    MeasurementDataFileProcessor processor;
    processor.parse(file("x.txt", "hello\n1\n"), MeasurementDataUsage::Correction);
    EXPECT_TRUE(processor.measurementDataLoadingError);
    ASSERT_EQ(prompter.alerts().size(), 1u);
    EXPECT_THAT(prompter.alerts()[0].message, HasSubstr("\u201Chello\u201D"));
}

TEST_F(ProcessorTest, FileWithoutLinesShowsTheLoadFailure) {
    MeasurementFile empty = file("x.txt", "");
    empty.measurementData.reset();
    MeasurementDataFileProcessor processor;
    processor.parse(empty, MeasurementDataUsage::Correction);
    EXPECT_TRUE(processor.measurementDataLoadingError);
    ASSERT_EQ(prompter.alerts().size(), 1u);
    EXPECT_EQ(prompter.alerts()[0].title, "Failed to Load Measurement Data");
    EXPECT_THAT(prompter.alerts()[0].message, testing::StartsWith("Please check the measurement data format"));
}

TEST_F(ProcessorTest, DensityListIsStoredAsRawAndOriginal) {
    MeasurementDataFileProcessor processor;
    processor.parse(file("d.txt", "Density\n0\n1\n2\n"), MeasurementDataUsage::Correction);
    EXPECT_FALSE(processor.measurementDataLoadingError);
    ASSERT_TRUE(processor.rawMeasurements);
    EXPECT_THAT(lightness(*processor.rawMeasurements),
                ElementsAre(100.0, convertDensityToLab(1), convertDensityToLab(2)));
    EXPECT_EQ(processor.originalMeasurements, processor.rawMeasurements);
    EXPECT_TRUE(processor.parser);
}

TEST_F(ProcessorTest, ReaderThatReadsNothingLeavesTheProcessorFailed) {
    MeasurementDataFileProcessor processor;
    processor.parse(file("d.txt", "Density\nn/a\n"), MeasurementDataUsage::Correction);
    EXPECT_TRUE(processor.measurementDataLoadingError);
    EXPECT_FALSE(processor.rawMeasurements);
    EXPECT_TRUE(prompter.alerts().empty());
}

TEST_F(ProcessorTest, CMXFIsReadThroughTheSpectralReader) {
    std::string xml = "<CxF>";
    for (int k = 0; k < 21; ++k) {
        xml += "<Object ObjectType=\"M0_Measurement\"><ReflectanceSpectrum>";
        for (int band = 0; band < 36; ++band) xml += (band ? " " : "") + std::to_string(0.9 - 0.04 * k);
        xml += "</ReflectanceSpectrum></Object>";
    }
    xml += "</CxF>";
    MeasurementDataFileProcessor processor;
    processor.parse(file("chart.cmxf", xml), MeasurementDataUsage::Correction);
    EXPECT_FALSE(processor.measurementDataLoadingError);
    ASSERT_TRUE(processor.rawMeasurements);
    EXPECT_EQ(processor.rawMeasurements->size(), 21u);
}

// ------------------------------------------------------------------------------------------------------------
TEST_F(ProcessorTest, RealArgyllWedgesAreRead) {
    for (const char* name : {"gray_wedge.ti3", "gray_wedge_twice.ti3", "rgb_gray_wedge_twice.ti3"}) {
        SCOPED_TRACE(name);
        MeasurementDataFileProcessor processor;
        processor.parse(fixtureFile(name), MeasurementDataUsage::Correction);
        EXPECT_FALSE(processor.measurementDataLoadingError);
        ASSERT_TRUE(processor.rawMeasurements);
        EXPECT_EQ(processor.rawMeasurements->size(), 21u);
        // Light to dark, whatever the reader's grouping.
        EXPECT_GT(processor.rawMeasurements->front().L, processor.rawMeasurements->back().L + 80);
    }
    EXPECT_TRUE(prompter.alerts().empty());
}

TEST_F(ProcessorTest, DensityListInAnyEncodingLoadsTheSameReadings) {
    const platform::TemporaryDirectory dir;
    std::optional<std::vector<CIELab>> expected;
    for (const char* name : {"density_utf8.txt", "density_utf16le.txt", "density_utf16be.txt",
                             "density_utf16le_bom.txt", "density_utf16be_bom.txt"}) {
        SCOPED_TRACE(name);
        const auto path = dir.path() / name;
        std::filesystem::copy_file(testing_support::fixture(std::string("app/linearization/encodings/") + name), path);
        const auto loaded = MeasurementFile::load(path);
        ASSERT_TRUE(loaded);
        MeasurementDataFileProcessor processor;
        processor.parse(*loaded, MeasurementDataUsage::Correction);
        ASSERT_FALSE(processor.measurementDataLoadingError);
        ASSERT_EQ(processor.rawMeasurements->size(), 21u);
        EXPECT_NEAR(processor.rawMeasurements->front().L, convertDensityToLab(0.05), 1e-9);
        if (!expected) expected = processor.rawMeasurements;
        EXPECT_EQ(processor.rawMeasurements, expected);
    }
    EXPECT_TRUE(prompter.alerts().empty());
}

TEST_F(ProcessorTest, WedgeReadTwiceIsOneChannelWithReplicates) {
    const MeasurementFile wedge = fixtureFile("rgb_gray_wedge_twice.ti3");
    ArgyllCIELab reader(*wedge.measurementData, MeasurementDataUsage::Correction);
    reader.processMeasurements();
    ASSERT_EQ(reader.deviceSamples.size(), 42u);
    EXPECT_EQ(ChartShape::analyse(reader.deviceSamples).description(),
              "1 channel \u00D7 21 steps (\u00D72 replicates)");
    EXPECT_TRUE(
        MeasurementDataFileProcessor::confirmChartMatchesScreen(reader, wedge, MeasurementDataUsage::Correction));
    EXPECT_TRUE(prompter.alerts().empty());
}

TEST_F(ProcessorTest, SingleChannelChartForAnotherScreenOpensTheLinearizationWindow) {
    FakeMeasurementWindowRouter router;
    prompter.pushAlertResponse({0, false});
    MeasurementDataFileProcessor processor;
    processor.parse(fixtureFile("rgb_gray_wedge_twice.ti3"), MeasurementDataUsage::Partitioning);
    EXPECT_TRUE(processor.measurementDataLoadingError);
    EXPECT_FALSE(processor.rawMeasurements);
    ASSERT_EQ(prompter.alerts().size(), 1u);
    EXPECT_THAT(prompter.alerts()[0].buttons,
                ElementsAre("Open in Single-Channel Linearization", "Cancel", "Load Anyway"));
    ASSERT_EQ(router.opened.size(), 1u);
    EXPECT_EQ(router.opened[0]->filename, "rgb_gray_wedge_twice.ti3");
    EXPECT_EQ(router.opened[0]->measurementData, fixtureFile("rgb_gray_wedge_twice.ti3").measurementData);
}

TEST_F(ProcessorTest, ArgyllFileWithoutReadingsShowsTheReadersAlertAndFails) {
    MeasurementDataFileProcessor processor;
    processor.parse(file("bad.ti3",
                         "CTI3\n\nNUMBER_OF_FIELDS 2\nBEGIN_DATA_FORMAT\nSAMPLE_ID RGB_R\nEND_DATA_FORMAT\n"
                         "NUMBER_OF_SETS 2\nBEGIN_DATA\n1 100\n2 0\nEND_DATA\n"),
                    MeasurementDataUsage::Correction);
    EXPECT_TRUE(processor.measurementDataLoadingError);
    EXPECT_FALSE(processor.rawMeasurements);
    ASSERT_GE(prompter.alerts().size(), 1u);
    EXPECT_EQ(prompter.alerts()[0].title, "Failed to Load Measurement Data");
}

// ------------------------------------------------------------------------------------------------------------
std::vector<std::tuple<std::string, int, double>> threeInksPerStep() {
    std::vector<std::tuple<std::string, int, double>> rows;
    for (int ink = 0; ink < 3; ++ink)
        for (int step = 0; step < 4; ++step)
            rows.emplace_back(std::string(1, char('A' + ink)) + std::to_string(step + 1), step * 80,
                              90.0 - 20 * step - 15 * ink);
    return rows;
}

TEST_F(ProcessorTest, MultiInkChartAsksAndCancelStoresNothing) {
    prompter.pushAlertResponse({1, false});
    MeasurementDataFileProcessor processor;
    processor.parse(file("inks.txt", cgats(threeInksPerStep())), MeasurementDataUsage::Correction);
    EXPECT_TRUE(processor.measurementDataLoadingError);
    EXPECT_FALSE(processor.rawMeasurements);
    EXPECT_FALSE(processor.parser);
    ASSERT_EQ(prompter.alerts().size(), 1u);
    const auto alert = prompter.alerts()[0];
    EXPECT_EQ(alert.title, "Measurement File May Be for a Different Screen");
    EXPECT_EQ(alert.message,
              "This file looks like 3 channels \u00D7 4 steps, but this screen expects a single-channel neutral "
              "linearization chart.\n\nLoading it anyway will probably produce incorrect results or fail downstream.");
    EXPECT_THAT(alert.buttons, ElementsAre("Open in Custom Curve Creation", "Cancel", "Load Anyway"));
}

TEST_F(ProcessorTest, MultiInkChartLoadAnywayIsStored) {
    prompter.pushAlertResponse({2, false});
    MeasurementDataFileProcessor processor;
    processor.parse(file("inks.txt", cgats(threeInksPerStep())), MeasurementDataUsage::Correction);
    EXPECT_FALSE(processor.measurementDataLoadingError);
    ASSERT_TRUE(processor.rawMeasurements);
    EXPECT_EQ(processor.rawMeasurements->size(), 4u);
}

TEST_F(ProcessorTest, ScreenThisApplicationLacksIsLoggedAndSaid) {
    FakeMeasurementWindowRouter router;
    prompter.pushAlertResponse({0, false});
    MeasurementDataFileProcessor processor;
    processor.parse(file("inks.txt", cgats(threeInksPerStep())), MeasurementDataUsage::Correction);
    EXPECT_TRUE(processor.measurementDataLoadingError);
    EXPECT_TRUE(router.opened.empty());
    EXPECT_THAT(log.messages(), testing::Contains("Not Supported in vlm-dn"));
    ASSERT_EQ(prompter.alerts().size(), 2u);
    EXPECT_EQ(prompter.alerts()[1].title,
              "\u201C"
              "Custom Curve Creation\u201D is not available in this application.");
    EXPECT_THAT(prompter.alerts()[1].buttons, ElementsAre("OK"));
}

TEST_F(ProcessorTest, TwoHundredFiftySixStepsOfferTheEncodedScreen) {
    std::vector<DeviceLabSample> samples;
    for (int k = 0; k < 256; ++k) samples.push_back({k, CIELab(100.0 - k * 0.35, 0, 0)});
    MeasurementData reader({}, MeasurementDataUsage::Correction);
    reader.deviceSamples = samples;
    prompter.pushAlertResponse({1, false});
    EXPECT_FALSE(MeasurementDataFileProcessor::confirmChartMatchesScreen(reader, file("a.txt", ""),
                                                                         MeasurementDataUsage::Correction));
    ASSERT_EQ(prompter.alerts().size(), 1u);
    EXPECT_EQ(prompter.alerts()[0].buttons.front(), "Open in Advanced Toner Profile Creation");
}

TEST_F(ProcessorTest, CalibrationTargetUsageNeverAsks) {
    MeasurementData reader({}, MeasurementDataUsage::PellorDN86x3);
    for (int ink = 0; ink < 3; ++ink)
        for (int step = 0; step < 4; ++step) reader.deviceSamples.push_back({step, CIELab(90.0 - 30 * ink, 0, 0)});
    EXPECT_TRUE(MeasurementDataFileProcessor::confirmChartMatchesScreen(reader, file("a.txt", ""),
                                                                        MeasurementDataUsage::PellorDN86x3));
    EXPECT_TRUE(MeasurementDataFileProcessor::confirmChartMatchesScreen(
        MeasurementData({}, MeasurementDataUsage::Correction), file("a.txt", ""), MeasurementDataUsage::Correction));
    EXPECT_TRUE(prompter.alerts().empty());
}

TEST_F(ProcessorTest, InkSeparationByPatchNamesAsksWithoutAScreen) {
    std::vector<std::tuple<std::string, int, double>> rows;
    for (const char row : {'A', 'B'})
        for (int column = 1; column <= 5; ++column)
            rows.emplace_back(std::string(1, row) + std::to_string(column), 0,
                              95.0 - 12 * column - (row == 'B' ? 3 : 0));
    const std::string text = cgats(rows, false);

    prompter.pushAlertResponse({1, false});  // Load Anyway
    MeasurementDataFileProcessor accepted;
    accepted.parse(file("sep.txt", text), MeasurementDataUsage::Correction);
    EXPECT_FALSE(accepted.measurementDataLoadingError);
    ASSERT_EQ(prompter.alerts().size(), 1u);
    EXPECT_EQ(prompter.alerts()[0].message,
              "This file looks like an ink separation (multiple inks per step), but this screen expects a "
              "single-channel neutral linearization chart.\n\nLoading it anyway will probably produce incorrect "
              "results or fail downstream.");
    EXPECT_THAT(prompter.alerts()[0].buttons, ElementsAre("Cancel", "Load Anyway"));

    prompter.pushAlertResponse({0, false});  // Cancel
    MeasurementDataFileProcessor cancelled;
    cancelled.parse(file("sep.txt", text), MeasurementDataUsage::Correction);
    EXPECT_TRUE(cancelled.measurementDataLoadingError);
}

TEST_F(ProcessorTest, RoutingWithoutARouterDoesNothing) {
    MeasurementDataFileProcessor::routeToScreen(ChartFamily::singleChannel, file("a.txt", "Density"));
    EXPECT_TRUE(prompter.alerts().empty());
}

// ------------------------------------------------------------------------------------------------------------
// 22 readings of an 11-step wedge, each step read twice (the second read one L* lighter), in an order that
// neither adjacent pairs nor a repeated ramp explain: the reader keeps them pending for a chart reference.
const double stepLightness[] = {95, 86, 77, 68, 59, 50, 41, 32, 23, 14, 5};
const int scrambledSteps[] = {0, 5, 10, 3, 8, 1, 6, 2, 9, 4, 7, 7, 2, 4, 9, 0, 6, 3, 10, 1, 5, 8};

std::string pendingCgats() {
    std::vector<std::tuple<std::string, int, double>> rows;
    bool seen[11] = {};
    for (int k = 0; k < 22; ++k) {
        const int step = scrambledSteps[k];
        rows.emplace_back("P" + std::to_string(k + 1), 0, stepLightness[step] + (seen[step] ? 1 : 0));
        seen[step] = true;
    }
    return cgats(rows, false);
}

TEST_F(ProcessorTest, PendingReadingsAskForAChartReference) {
    MeasurementDataFileProcessor processor;
    processor.parse(file("pending.txt", pendingCgats()), MeasurementDataUsage::Correction);
    ASSERT_FALSE(processor.measurementDataLoadingError);
    ASSERT_TRUE(processor.parser && processor.parser->pendingLocatedSamples);
    EXPECT_TRUE(processor.requiresReferenceSelection);

    // A plain reader parsed afterwards does not touch the flag.
    processor.parse(file("d.txt", "Density\n0.1\n0.5\n"), MeasurementDataUsage::Correction);
    EXPECT_TRUE(processor.requiresReferenceSelection);
    EXPECT_EQ(processor.rawMeasurements->size(), 2u);
}

TEST_F(ProcessorTest, ChartReferenceGroupsPendingReadingsByDevice) {
    MeasurementDataFileProcessor processor;
    processor.parse(file("pending.txt", pendingCgats()), MeasurementDataUsage::Correction);
    std::map<std::string, std::int64_t> reference;
    for (int k = 0; k < 22; ++k) reference["P" + std::to_string(k + 1)] = scrambledSteps[k] * 10;
    reference.erase("P19");  // the second read of the darkest step
    processor.applyChartReference(reference);
    ASSERT_TRUE(processor.rawMeasurements);
    EXPECT_THAT(lightness(*processor.rawMeasurements),
                ElementsAre(95.5, 86.5, 77.5, 68.5, 59.5, 50.5, 41.5, 32.5, 23.5, 14.5, 5.0));
    EXPECT_EQ(processor.originalMeasurements, processor.rawMeasurements);
    EXPECT_FALSE(processor.requiresReferenceSelection);

    MeasurementDataFileProcessor none;
    none.parse(file("pending.txt", pendingCgats()), MeasurementDataUsage::Correction);
    none.applyChartReference({{"Q1", 1}});
    EXPECT_EQ(none.rawMeasurements, std::vector<CIELab>());
    EXPECT_EQ(none.originalMeasurements, std::vector<CIELab>());
}

TEST_F(ProcessorTest, GroupingByLightnessNeedsNoReference) {
    MeasurementDataFileProcessor processor;
    processor.parse(file("pending.txt", pendingCgats()), MeasurementDataUsage::Correction);
    processor.groupPendingSamplesByLightness();
    ASSERT_TRUE(processor.rawMeasurements);
    EXPECT_THAT(lightness(*processor.rawMeasurements),
                ElementsAre(95.5, 86.5, 77.5, 68.5, 59.5, 50.5, 41.5, 32.5, 23.5, 14.5, 5.5));
    EXPECT_FALSE(processor.requiresReferenceSelection);
    EXPECT_TRUE(processor.parser->requiresReferenceSelection);
}

TEST_F(ProcessorTest, RegroupingWithoutAParserDoesNothing) {
    MeasurementDataFileProcessor processor;
    processor.applyChartReference({{"A1", 1}});
    processor.groupPendingSamplesByLightness();
    EXPECT_FALSE(processor.rawMeasurements);
    EXPECT_TRUE(processor.measurementDataLoadingError);
}

// ------------------------------------------------------------------------------------------------------------
TEST_F(ProcessorTest, CalibrationTargetReaderIsChosenByTheFirstLine) {
    const auto cg = MeasurementDataFileProcessor::calibrationTargetDecoder(file("a.txt", "CGATS.17\n"));
    ASSERT_TRUE(cg);
    EXPECT_TRUE(dynamic_cast<CgatsCIELab*>(cg->reader.get()));
    EXPECT_EQ(cg->reader->usage, MeasurementDataUsage::PellorDN86x3);
    EXPECT_EQ(static_cast<void*>(dynamic_cast<CgatsCIELab*>(cg->decoding)), static_cast<void*>(cg->reader.get()));

    EXPECT_TRUE(MeasurementDataFileProcessor::calibrationTargetDecoder(file("a.txt", "LGOROWLENGTH 6\n")));
    const auto ti3 = MeasurementDataFileProcessor::calibrationTargetDecoder(fixtureFile("gray_wedge.ti3"));
    ASSERT_TRUE(ti3);
    EXPECT_TRUE(dynamic_cast<ArgyllCIELab*>(ti3->reader.get()));
    EXPECT_TRUE(ti3->reader->averagedMeasurements.empty());  // not yet run

    const auto scan = MeasurementDataFileProcessor::calibrationTargetDecoder(file("s.CSV", "GRAY,Lab_L\n"));
    ASSERT_TRUE(scan);
    const auto* dataTool = dynamic_cast<DataToolCIELabFile*>(scan->reader.get());
    ASSERT_TRUE(dataTool);
    EXPECT_TRUE(dataTool->isCSV);

    EXPECT_FALSE(MeasurementDataFileProcessor::calibrationTargetDecoder(file("t.cmxf", "<CxF/>")));
    EXPECT_FALSE(MeasurementDataFileProcessor::calibrationTargetDecoder(file("d.txt", "Density\n0.1")));
    MeasurementFile empty = file("e.txt", "");
    empty.measurementData = std::vector<std::string>();
    EXPECT_FALSE(MeasurementDataFileProcessor::calibrationTargetDecoder(empty));
}

// ------------------------------------------------------------------------------------------------------------
TEST(ReplicateRuns, BackwardMotionCountsStepsAgainstTheDirection) {
    EXPECT_EQ(backwardLightnessMotion({}), 0);
    EXPECT_EQ(backwardLightnessMotion(labs({50})), 0);
    EXPECT_EQ(backwardLightnessMotion(labs({100, 60, 20, 100, 60, 20})), 80);
    EXPECT_EQ(backwardLightnessMotion(labs({10, 30, 20, 40})), 10);  // upward list
    EXPECT_EQ(backwardLightnessMotion(labs({100, 100, 60, 60, 20, 20})), 0);
}

TEST(ReplicateRuns, DetectsAChartMeasuredSeveralTimesInARow) {
    EXPECT_EQ(detectReplicateCount(labs({100, 60, 20, 100, 60, 20})), 2);
    EXPECT_EQ(detectReplicateCount(labs({100, 75, 50, 25, 100, 75, 50, 25, 100, 75, 50, 25})), 3);
    EXPECT_EQ(detectReplicateCount(labs({100, 60, 20, 100, 60})), std::nullopt);          // 5 entries
    EXPECT_EQ(detectReplicateCount(labs({100, 90, 80, 70, 60, 50, 40})), std::nullopt);   // monotonic
    EXPECT_EQ(detectReplicateCount(labs({100, 60, 20, 100, 60, 20, 50})), std::nullopt);  // 7 is prime
    EXPECT_EQ(detectReplicateCount(labs({90, 10, 80, 20, 70, 30})), 3);                   // three runs of two steps
    EXPECT_EQ(detectReplicateCount(labs({50, 60, 40, 30, 20, 10})), std::nullopt);        // regrouping does not help
}

TEST(ReplicateRuns, InterleavesWhenTheRunCountDividesTheList) {
    EXPECT_THAT(lightness(interleaveReplicateRuns(labs({100, 60, 20, 100, 60, 20}), 2)),
                ElementsAre(100, 100, 60, 60, 20, 20));
    EXPECT_THAT(lightness(interleaveReplicateRuns(labs({1, 2, 3, 4, 5, 6}), 3)), ElementsAre(1, 3, 5, 2, 4, 6));
    EXPECT_THAT(lightness(interleaveReplicateRuns(labs({1, 2, 3, 4, 5}), 2)), ElementsAre(1, 2, 3, 4, 5));
    EXPECT_THAT(lightness(interleaveReplicateRuns(labs({1, 2}), 0)), ElementsAre(1, 2));
}

}  // namespace
