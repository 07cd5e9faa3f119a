/*
 * Runs small charts, built in memory or taken from fixtures, through readMeasurementFile and
 * checks the decision, refusal, readings and screen mismatch that come back. Readings carry a
 * source, the processor, which keeps its parser so that pending samples can be regrouped later by
 * a chart reference or by lightness. The fixture installs a scripted prompter, a log capture and a
 * spectral conversion, so a test can prove that the intake raises no alert. Other tests call
 * screenMismatch and calibrationTargetDecoder directly, and the last group checks the
 * replicate-run helpers on bare lists of lightness.
 */
#include "app/linearization/measurement_data_file_processor.h"

#include "app/color/color_values.h"
#include "shared/measurement/cmxf_measurement_file.h"
#include "measurement_intake_charts.h"
#include "platform/files.h"
#include "platform/prompter.h"
#include "platform/system_log.h"
#include "shared/measurement/argyll_reader.h"
#include "shared/measurement/cgats_reader.h"
#include "shared/measurement/tabular_readers.h"
#include "support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace color;
using namespace documents;
using namespace linearization;
using namespace measurement;

using testing::ElementsAre;
using testing::HasSubstr;
using namespace measurement_intake_charts;

namespace {

// Keeps the order of the list and drops a and b, so a whole result can be matched against plain
// numbers.
std::vector<double> lightness(const std::vector<CIELab>& labs) {
    std::vector<double> values;
    for (const auto& lab : labs) values.push_back(lab.L);
    return values;
}

// The inverse of lightness for neutral colours: a and b are 0, so only L can influence the helper
// under test.
std::vector<CIELab> labs(const std::vector<double>& L) {
    std::vector<CIELab> values;
    for (const double l : L) values.emplace_back(l, 0, 0);
    return values;
}

// Has the signature that CMXFMeasurementFile expects of a conversion and goes from reflectance to
// XYZ to Lab. The fixture installs it for each of its tests.
CIELab labFromSpectrum(const std::vector<double>& reflectance, int startWavelength) {
    const CIEXYZ xyz = CIEXYZ::fromReflectance(reflectance, startWavelength);
    return labFromXYZ(xyz.x, xyz.y, xyz.z);
}

// The spectral conversion is static state of CMXFMeasurementFile and outlives a single test. The
// constructor therefore swaps in labFromSpectrum and the destructor puts the earlier one back, so
// that no other test in the program sees this one.
class ProcessorTest : public testing::Test {
protected:
    ProcessorTest() {
        // The setter returns the conversion it replaces. The assignment stands in the body, after
        // the member's nullptr initializer has run, so the saved value is not overwritten.
        previousConversion = CMXFMeasurementFile::setSpectralConversion(labFromSpectrum);
    }
    ~ProcessorTest() override {
        CMXFMeasurementFile::setSpectralConversion(previousConversion);
    }

    static MeasurementFile file(const std::string& name, const std::string& text) { return chartFile(name, text); }
    static MeasurementFile fixtureFile(const std::string& name) { return argyllFixture(name); }
    // Usage defaults to Correction because the same file can be accepted for one usage and
    // questioned for another. A test that needs a different screen passes its usage explicitly.
    static MeasurementIntake read(const MeasurementFile& file,
                                  MeasurementDataUsage usage = MeasurementDataUsage::Correction) {
        return readMeasurementFile(file, usage);
    }

    platform::ScriptedPrompter prompter;
    // Declared after prompter, so it is destroyed first, while the prompter it was given still
    // exists.
    platform::ScopedPrompter scoped{prompter};
    platform::SystemLogCapture log;
    CMXFMeasurementFile::SpectralConversion previousConversion = nullptr;
};

using Decision = MeasurementIntake::Decision;
using Refusal = MeasurementIntake::Refusal;

// The intake shows nothing: whatever it decides, the user is told by the window (measurement_intake_prompts_test).
void expectRefusedWithoutReadings(const MeasurementIntake& intake, Refusal refusal, const std::string& label = "") {
    // Uses EXPECT rather than ASSERT so that one failing case reports all four properties, with
    // the label telling which pass of a loop it was.
    EXPECT_EQ(intake.decision, Decision::refused) << label;
    EXPECT_EQ(intake.refusal, refusal) << label;
    EXPECT_FALSE(intake.readings) << label;
    EXPECT_FALSE(intake.mismatch) << label;
}

// ------------------------------------------------------------------------------------------------------------
TEST_F(ProcessorTest, NothingIsReadBeforeTheIntake) {
    // A default intake already counts as a refusal with loadFailed, so a path that forgets to fill
    // it in cannot pass for an accepted file.
    const MeasurementIntake intake;
    expectRefusedWithoutReadings(intake, Refusal::loadFailed);
    const MeasurementDataFileProcessor processor;
    EXPECT_FALSE(processor.rawMeasurements);
    EXPECT_FALSE(processor.originalMeasurements);
    EXPECT_FALSE(processor.requiresReferenceSelection);
    EXPECT_FALSE(processor.parser);
}

TEST_F(ProcessorTest, FormatsWithoutAReaderAreRefusedWithTheirName) {
    const struct {
        const char* first;
        const char* name;
    } cases[] = {{"Name\tL\ta\tb", "ColorMunki File"},
                 {"QTR-Linearize-Data", "QTR-Linearize-Data-out file"},
                 {"QTR-Create-ICC", "QTR-Create-ICC File"}};
    for (const auto& c : cases) {
        // The second line is an ordinary patch row in each case, so it is the first line that
        // decides the refusal.
        const MeasurementIntake intake = read(file("x.txt", std::string(c.first) + "\nA1\t50\t0\t0\n"));
        expectRefusedWithoutReadings(intake, Refusal::unreadable, c.first);
        EXPECT_EQ(intake.reason, "x.txt: the file is a \u201C" + std::string(c.name) +
                                     "\u201D, whose readings this program does not read");
    }
    EXPECT_TRUE(prompter.alerts().empty());
}

TEST_F(ProcessorTest, UnrecognisedFileIsRefusedForItsFirstLine) {
    const MeasurementIntake intake = read(file("x.txt", "hello\n1\n"));
    expectRefusedWithoutReadings(intake, Refusal::unrecognizedFormat);
    // The offending line travels in its own field, so that whoever shows the refusal can quote it.
    EXPECT_EQ(intake.firstLine, "hello");
    EXPECT_TRUE(prompter.alerts().empty());
}

TEST_F(ProcessorTest, FileWithoutLinesIsRefusedAsALoadFailure) {
    MeasurementFile empty = file("x.txt", "");
    // Resetting the optional gives a file with no list of lines at all, which differs from a list
    // that is present but empty.
    empty.measurementData.reset();
    expectRefusedWithoutReadings(read(empty), Refusal::loadFailed);
    EXPECT_TRUE(prompter.alerts().empty());
}

TEST_F(ProcessorTest, DensityListIsRead) {
    const MeasurementIntake intake = read(file("d.txt", "Density\n0\n1\n2\n"));
    EXPECT_EQ(intake.decision, Decision::accepted);
    ASSERT_TRUE(intake.readings);
    // Density 0 must give exactly L 100, while 1 and 2 go through convertDensityToLab. The newline
    // at the end of the text must not add a fourth reading.
    EXPECT_THAT(lightness(intake.readings->measurements),
                ElementsAre(100.0, convertDensityToLab(1), convertDensityToLab(2)));
    ASSERT_TRUE(intake.readings->source);
    // The parser is kept even when nothing is pending; only the flag says whether a reference is
    // wanted.
    EXPECT_TRUE(intake.readings->source->parser);
    EXPECT_FALSE(intake.readings->source->requiresReferenceSelection);
}

TEST_F(ProcessorTest, AReaderRefusalNamesTheFileTheLineAndTheWord) {
    const MeasurementIntake intake = read(file("d.txt", "Density\nn/a\n"));
    expectRefusedWithoutReadings(intake, Refusal::unreadable);
    EXPECT_EQ(intake.reason, "d.txt, line 2: the reading \u201Cn/a\u201D is not a number");
    // A blank line is skipped rather than reported as a bad number. What remains is a header
    // without readings, and that reason names the file but no line.
    const MeasurementIntake none = read(file("d.txt", "Density\n\n"));
    expectRefusedWithoutReadings(none, Refusal::unreadable);
    EXPECT_EQ(none.reason, "d.txt: the file holds no readings");
    EXPECT_TRUE(prompter.alerts().empty());
}

TEST_F(ProcessorTest, CMXFIsReadThroughTheSpectralReader) {
    std::string xml = "<CxF>";
    // Builds 21 patches with flat spectra of 36 equal bands. The level falls by 0.04 per patch,
    // from 0.9 at k = 0 to 0.1 at k = 20, so no two patches are alike.
    for (int k = 0; k < 21; ++k) {
        xml += "<Object ObjectType=\"M0_Measurement\"><ReflectanceSpectrum>";
        // The separator goes before every band but the first, which leaves no leading space in the
        // list.
        for (int band = 0; band < 36; ++band) xml += (band ? " " : "") + std::to_string(0.9 - 0.04 * k);
        xml += "</ReflectanceSpectrum></Object>";
    }
    xml += "</CxF>";
    const MeasurementIntake intake = read(file("chart.cmxf", xml));
    EXPECT_EQ(intake.decision, Decision::accepted);
    ASSERT_TRUE(intake.readings);
    EXPECT_EQ(intake.readings->measurements.size(), 21u);
}

TEST_F(ProcessorTest, TheIntakeLogsTheFileAndItsHeader) {
    read(file("d.txt", "Density\n0\n1\n"));
    EXPECT_THAT(log.messages(), testing::Contains("Measurement Data Header: Density"));
}

// ------------------------------------------------------------------------------------------------------------
TEST_F(ProcessorTest, RealArgyllWedgesAreRead) {
    // A wedge read twice must still give 21 readings: the replicates of a step are merged into
    // one. The RGB file, for instance, holds 42 samples, as
    // WedgeReadTwiceIsOneChannelWithReplicates checks.
    for (const char* name : {"gray_wedge.ti3", "gray_wedge_twice.ti3", "rgb_gray_wedge_twice.ti3"}) {
        SCOPED_TRACE(name);
        const MeasurementIntake intake = read(fixtureFile(name));
        EXPECT_EQ(intake.decision, Decision::accepted);
        ASSERT_TRUE(intake.readings);
        EXPECT_EQ(intake.readings->measurements.size(), 21u);
        // Light to dark, whatever the reader's grouping.
        EXPECT_GT(intake.readings->measurements.front().L, intake.readings->measurements.back().L + 80);
    }
    EXPECT_TRUE(prompter.alerts().empty());
}

TEST_F(ProcessorTest, DensityListInAnyEncodingLoadsTheSameReadings) {
    const platform::TemporaryDirectory dir;
    // Filled by the first encoding and compared exactly with the later ones. On the first pass
    // that comparison is of the list with itself, so the check against density 0.05 is what ties
    // the values to the file's content.
    std::optional<std::vector<CIELab>> expected;
    for (const char* name : {"density_utf8.txt", "density_utf16le.txt", "density_utf16be.txt",
                             "density_utf16le_bom.txt", "density_utf16be_bom.txt"}) {
        SCOPED_TRACE(name);
        const auto path = dir.path() / name;
        std::filesystem::copy_file(testing_support::fixture(std::string("app/linearization/encodings/") + name), path);
        const auto loaded = MeasurementFile::load(path).file;
        ASSERT_TRUE(loaded);
        const MeasurementIntake intake = read(*loaded);
        // Has to be an ASSERT, since the next line dereferences the readings without another
        // check.
        ASSERT_EQ(intake.decision, Decision::accepted);
        const std::vector<CIELab>& readings = intake.readings->measurements;
        ASSERT_EQ(readings.size(), 21u);
        EXPECT_NEAR(readings.front().L, convertDensityToLab(0.05), 1e-9);
        if (!expected) expected = readings;
        EXPECT_EQ(readings, expected);
    }
    EXPECT_TRUE(prompter.alerts().empty());
}

TEST_F(ProcessorTest, WedgeReadTwiceIsOneChannelWithReplicates) {
    const MeasurementFile wedge = fixtureFile("rgb_gray_wedge_twice.ti3");
    // Drives the reader without the intake in order to reach deviceSamples, which keep both reads
    // of each step: 21 steps times 2 make 42.
    ArgyllCIELab reader(*wedge.measurementData, MeasurementDataUsage::Correction);
    reader.processMeasurements();
    ASSERT_EQ(reader.deviceSamples.size(), 42u);
    EXPECT_EQ(ChartShape::analyse(reader.deviceSamples).description(),
              "1 channel \u00D7 21 steps (\u00D72 replicates)");
    // Replicates do not count as channels, so the chart fits the Correction screen. The next test
    // takes the same file with Partitioning and gets a mismatch.
    EXPECT_FALSE(screenMismatch(reader, MeasurementDataUsage::Correction));
}

TEST_F(ProcessorTest, SingleChannelChartForAnotherScreenIsTheLinearizationWindows) {
    const MeasurementIntake intake = read(fixtureFile("rgb_gray_wedge_twice.ti3"), MeasurementDataUsage::Partitioning);
    EXPECT_EQ(intake.decision, Decision::wrongScreen);
    ASSERT_TRUE(intake.mismatch);
    EXPECT_EQ(intake.mismatch->family, ChartFamily::singleChannel);
    EXPECT_EQ(intake.mismatch->screen, "Single-Channel Linearization");
    // The readings wait for "Load Anyway".
    ASSERT_TRUE(intake.readings);
    EXPECT_FALSE(intake.readings->measurements.empty());
    // The readings are there but still under question, so this accessor withholds them; a pending
    // chart, by contrast, hands them out. It is called on a copy, which leaves the const intake as
    // it was.
    EXPECT_FALSE(MeasurementIntake(intake).unquestionedReadings());
    EXPECT_TRUE(prompter.alerts().empty());
}

TEST_F(ProcessorTest, ArgyllFileWithoutReadingsIsRefusedWithItsReason) {
    const MeasurementIntake intake = read(file("bad.ti3", argyllWithoutReadings));
    expectRefusedWithoutReadings(intake, Refusal::unreadable);
    // The reason lists the fields that were found, so the user can see what the file offers in
    // place of readings.
    EXPECT_EQ(intake.reason,
              "bad.ti3, line 5: the file has no L*a*b*, XYZ or density readings (its fields: SAMPLE_ID, RGB_R)");
    EXPECT_TRUE(prompter.alerts().empty()) << "the refusal is the window's to show";
}

TEST_F(ProcessorTest, MultiInkChartIsAnotherScreensAndItsReadingsWait) {
    const MeasurementIntake intake = read(file("inks.txt", cgats(threeInksPerStep())));
    EXPECT_EQ(intake.decision, Decision::wrongScreen);
    ASSERT_TRUE(intake.mismatch);
    // Compares the mismatch as a whole: what the chart looks like, what the screen expects, the
    // chart family and the screen to open instead.
    EXPECT_EQ(*intake.mismatch,
              (ScreenMismatch{"3 channels \u00D7 4 steps", "a single-channel neutral linearization chart",
                              ChartFamily::otherMultiChannel, "Custom Curve Creation"}));
    ASSERT_TRUE(intake.readings);
    // There is one reading for each of the 4 steps, not one for each of the 12 combinations of
    // channel and step.
    EXPECT_EQ(intake.readings->measurements.size(), 4u);
    EXPECT_TRUE(prompter.alerts().empty());
}

TEST_F(ProcessorTest, TwoHundredFiftySixStepsAreTheEncodedScreens) {
    std::vector<DeviceLabSample> samples;
    // One channel with device values 0 to 255 and L falling from 100 to 10.75. The number of steps
    // alone sets it apart from a single-channel linearization chart.
    for (int k = 0; k < 256; ++k) samples.push_back({k, CIELab(100.0 - k * 0.35, 0, 0)});
    // The reader gets no lines and its samples are put in by hand, so the verdict can rest only on
    // deviceSamples and the usage.
    MeasurementData reader({}, MeasurementDataUsage::Correction);
    reader.deviceSamples = samples;
    const auto mismatch = screenMismatch(reader, MeasurementDataUsage::Correction);
    ASSERT_TRUE(mismatch);
    EXPECT_EQ(mismatch->family, ChartFamily::encoded);
    EXPECT_EQ(mismatch->screen, "Advanced Toner Profile Creation");
}

TEST_F(ProcessorTest, CalibrationTargetUsageNeverFindsAMismatch) {
    // Device values 0 to 3 come back three times with L 90, 60 and 30, as three different inks
    // would. Under this usage the shape of the chart must not raise a question.
    MeasurementData reader({}, MeasurementDataUsage::PellorDN86x3);
    for (int ink = 0; ink < 3; ++ink)
        for (int step = 0; step < 4; ++step) reader.deviceSamples.push_back({step, CIELab(90.0 - 30 * ink, 0, 0)});
    EXPECT_FALSE(screenMismatch(reader, MeasurementDataUsage::PellorDN86x3));
    // Without samples there is no shape to judge, so even Correction reports no mismatch.
    EXPECT_FALSE(
        screenMismatch(MeasurementData({}, MeasurementDataUsage::Correction), MeasurementDataUsage::Correction));
}

TEST_F(ProcessorTest, InkSeparationByPatchNamesIsAMismatchWithoutAScreen) {
    const MeasurementIntake intake = read(file("sep.txt", inkSeparation()));
    EXPECT_EQ(intake.decision, Decision::wrongScreen);
    ASSERT_TRUE(intake.mismatch);
    // Both optionals are empty: the chart is known to be wrong here, but there is no screen to
    // offer. The question to the user then has no button for opening one.
    EXPECT_EQ(*intake.mismatch,
              (ScreenMismatch{"an ink separation (multiple inks per step)",
                              "a single-channel neutral linearization chart", std::nullopt, std::nullopt}));
    EXPECT_TRUE(intake.readings);
}

// ------------------------------------------------------------------------------------------------------------
// 22 readings of an 11-step wedge, each step read twice (the second read one L* lighter), in an order that
// neither adjacent pairs nor a repeated ramp explain: the reader keeps them pending for a chart reference.
const double stepLightness[] = {95, 86, 77, 68, 59, 50, 41, 32, 23, 14, 5};
// Entry k is the step behind patch P(k + 1). The first eleven entries name each step once and the
// last eleven name each again in another order; step 0, for instance, is read at P1 and P16.
const int scrambledSteps[] = {0, 5, 10, 3, 8, 1, 6, 2, 9, 4, 7, 7, 2, 4, 9, 0, 6, 3, 10, 1, 5, 8};

// The rows are named P1 to P22 and all carry 0 as their second field, so only the names can tie a
// patch to a step. The seen flags add 1 to the second read: step 10 gives 5 at P3 and 6 at P19.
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

// The readings of the pending chart and the processor that keeps their reader.
std::shared_ptr<MeasurementDataFileProcessor> pendingSource() {
    MeasurementIntake intake =
        readMeasurementFile(chartFile("pending.txt", pendingCgats()), MeasurementDataUsage::Correction);
    // The returned shared pointer keeps the processor and its parser alive after the local intake
    // is gone. It is null when the intake holds no readings, so callers should check it first.
    return intake.readings ? intake.readings->source : nullptr;
}

TEST_F(ProcessorTest, PendingReadingsAskForAChartReference) {
    const MeasurementIntake intake = read(file("pending.txt", pendingCgats()));
    ASSERT_EQ(intake.decision, Decision::needsReference);
    ASSERT_TRUE(intake.readings);
    const auto& processor = intake.readings->source;
    ASSERT_TRUE(processor->parser && processor->parser->pendingLocatedSamples);
    EXPECT_TRUE(processor->requiresReferenceSelection);
    // Unlike a wrong screen, a missing reference does not hold the readings back.
    EXPECT_TRUE(MeasurementIntake(intake).unquestionedReadings()) << "the window offers the reference";

    // A plain reader never asks for one.
    const MeasurementIntake plain = read(file("d.txt", "Density\n0.1\n0.5\n"));
    EXPECT_EQ(plain.decision, Decision::accepted);
    EXPECT_FALSE(plain.readings->source->requiresReferenceSelection);
    EXPECT_EQ(plain.readings->measurements.size(), 2u);
}

TEST_F(ProcessorTest, ChartReferenceGroupsPendingReadingsByDevice) {
    const auto processor = pendingSource();
    ASSERT_TRUE(processor);
    std::map<std::string, std::int64_t> reference;
    // Maps patch names to device values of ten times the step, so P2, which read step 5, gets 50.
    // The result must follow the order of these values and not the order of reading.
    for (int k = 0; k < 22; ++k) reference["P" + std::to_string(k + 1)] = scrambledSteps[k] * 10;
    reference.erase("P19");  // the second read of the darkest step
    processor->applyChartReference(reference);
    ASSERT_TRUE(processor->rawMeasurements);
    // Step 0 was read as 95 and 96 and averages to 95.5. The darkest step has lost P19, so it
    // keeps its single read of 5.0 instead of 5.5: a patch the reference does not name is left
    // out.
    EXPECT_THAT(lightness(*processor->rawMeasurements),
                ElementsAre(95.5, 86.5, 77.5, 68.5, 59.5, 50.5, 41.5, 32.5, 23.5, 14.5, 5.0));
    EXPECT_EQ(processor->originalMeasurements, processor->rawMeasurements);
    EXPECT_FALSE(processor->requiresReferenceSelection);

    const auto none = pendingSource();
    // No patch is called Q1, so nothing can be grouped. Both lists are then present but empty,
    // which is different from the unset lists of a processor that never ran.
    none->applyChartReference({{"Q1", 1}});
    EXPECT_EQ(none->rawMeasurements, std::vector<CIELab>());
    EXPECT_EQ(none->originalMeasurements, std::vector<CIELab>());
}

TEST_F(ProcessorTest, GroupingByLightnessNeedsNoReference) {
    const auto processor = pendingSource();
    ASSERT_TRUE(processor);
    // Repeat reads lie 1 apart and neighbouring steps at least 8, so lightness alone is enough to
    // find the pairs. Here P19 takes part and the last average is 5.5.
    processor->groupPendingSamplesByLightness();
    ASSERT_TRUE(processor->rawMeasurements);
    EXPECT_THAT(lightness(*processor->rawMeasurements),
                ElementsAre(95.5, 86.5, 77.5, 68.5, 59.5, 50.5, 41.5, 32.5, 23.5, 14.5, 5.5));
    EXPECT_FALSE(processor->requiresReferenceSelection);
    // Regrouping clears the processor's own flag and leaves the parser's alone, so the processor's
    // is the one to ask afterwards.
    EXPECT_TRUE(processor->parser->requiresReferenceSelection);
}

TEST_F(ProcessorTest, RegroupingWithoutAParserDoesNothing) {
    MeasurementDataFileProcessor processor;
    // With no parser there are no pending samples to work on. Both calls must return and leave the
    // lists unset, not empty.
    processor.applyChartReference({{"A1", 1}});
    processor.groupPendingSamplesByLightness();
    EXPECT_FALSE(processor.rawMeasurements);
    EXPECT_FALSE(processor.originalMeasurements);
}

TEST_F(ProcessorTest, CalibrationTargetReaderIsChosenByTheFirstLine) {
    const auto cg = MeasurementDataFileProcessor::calibrationTargetDecoder(file("a.txt", "CGATS.17\n"));
    ASSERT_TRUE(cg);
    EXPECT_TRUE(dynamic_cast<CgatsCIELab*>(cg->reader.get()));
    // The usage is not an argument of the call; the decoder sets it on the reader it creates.
    EXPECT_EQ(cg->reader->usage, MeasurementDataUsage::PellorDN86x3);
    // Both members must refer to one object seen through different types. Going down to the
    // concrete reader first removes any address shift between its base classes before the pointers
    // are compared.
    EXPECT_EQ(static_cast<void*>(dynamic_cast<CgatsCIELab*>(cg->decoding)), static_cast<void*>(cg->reader.get()));

    EXPECT_TRUE(MeasurementDataFileProcessor::calibrationTargetDecoder(file("a.txt", "LGOROWLENGTH 6\n")));
    const auto ti3 = MeasurementDataFileProcessor::calibrationTargetDecoder(fixtureFile("gray_wedge.ti3"));
    ASSERT_TRUE(ti3);
    EXPECT_TRUE(dynamic_cast<ArgyllCIELab*>(ti3->reader.get()));
    EXPECT_TRUE(ti3->reader->averagedMeasurements.empty());  // not yet run

    // The extension is in capitals, yet the reader must still be told that the file is
    // comma-separated.
    const auto scan = MeasurementDataFileProcessor::calibrationTargetDecoder(file("s.CSV", "GRAY,Lab_L\n"));
    ASSERT_TRUE(scan);
    const auto* dataTool = dynamic_cast<DataToolCIELabFile*>(scan->reader.get());
    ASSERT_TRUE(dataTool);
    EXPECT_TRUE(dataTool->isCSV);

    // The intake reads both of these formats, but neither can serve as a calibration target, so
    // the result is empty.
    EXPECT_FALSE(MeasurementDataFileProcessor::calibrationTargetDecoder(file("t.cmxf", "<CxF/>")));
    EXPECT_FALSE(MeasurementDataFileProcessor::calibrationTargetDecoder(file("d.txt", "Density\n0.1")));
    MeasurementFile empty = file("e.txt", "");
    // The list is present but has no entries, so there is no first line to choose by and the
    // list's front must not be touched.
    empty.measurementData = std::vector<std::string>();
    EXPECT_FALSE(MeasurementDataFileProcessor::calibrationTargetDecoder(empty));
}

// ------------------------------------------------------------------------------------------------------------
TEST(ReplicateRuns, BackwardMotionCountsStepsAgainstTheDirection) {
    // Fewer than two entries contain no movement at all, so the result is 0.
    EXPECT_EQ(backwardLightnessMotion({}), 0);
    EXPECT_EQ(backwardLightnessMotion(labs({50})), 0);
    // The list runs downward, so only the jump from 20 back up to 100 counts, which is 80.
    EXPECT_EQ(backwardLightnessMotion(labs({100, 60, 20, 100, 60, 20})), 80);
    EXPECT_EQ(backwardLightnessMotion(labs({10, 30, 20, 40})), 10);  // upward list
    // The same readings as the 80 case, interleaved: equal neighbours add nothing and the motion
    // drops to 0. That drop is how a regrouping can be seen to help.
    EXPECT_EQ(backwardLightnessMotion(labs({100, 100, 60, 60, 20, 20})), 0);
}

TEST(ReplicateRuns, DetectsAChartMeasuredSeveralTimesInARow) {
    EXPECT_EQ(detectReplicateCount(labs({100, 60, 20, 100, 60, 20})), 2);
    // Twelve entries can also be split into 2, 4 or 6 runs; only 3 runs of four bring equal values
    // together.
    EXPECT_EQ(detectReplicateCount(labs({100, 75, 50, 25, 100, 75, 50, 25, 100, 75, 50, 25})), 3);
    EXPECT_EQ(detectReplicateCount(labs({100, 60, 20, 100, 60})), std::nullopt);          // 5 entries
    EXPECT_EQ(detectReplicateCount(labs({100, 90, 80, 70, 60, 50, 40})), std::nullopt);   // monotonic
    EXPECT_EQ(detectReplicateCount(labs({100, 60, 20, 100, 60, 20, 50})), std::nullopt);  // 7 is prime
    // As listed, the rises add up to 120. Three runs interleave to 90, 80, 70, 10, 20, 30 with a
    // rise of 20, while two runs give 90, 20, 10, 70, 80, 30 with a rise of 70, so 3 wins.
    EXPECT_EQ(detectReplicateCount(labs({90, 10, 80, 20, 70, 30})), 3);                   // three runs of two steps
    // The list has a backward motion of 10. Two runs would raise it to 50 and three runs to 40, so
    // it stays as one run.
    EXPECT_EQ(detectReplicateCount(labs({50, 60, 40, 30, 20, 10})), std::nullopt);        // regrouping does not help
}

TEST(ReplicateRuns, InterleavesWhenTheRunCountDividesTheList) {
    EXPECT_THAT(lightness(interleaveReplicateRuns(labs({100, 60, 20, 100, 60, 20}), 2)),
                ElementsAre(100, 100, 60, 60, 20, 20));
    // The second argument is the number of runs, not their length: 1 2, 3 4 and 5 6 are three
    // runs, and the result takes the first of each, then the second of each.
    EXPECT_THAT(lightness(interleaveReplicateRuns(labs({1, 2, 3, 4, 5, 6}), 3)), ElementsAre(1, 3, 5, 2, 4, 6));
    // Five entries do not split into two equal runs, so the list comes back unchanged and no
    // reading is lost.
    EXPECT_THAT(lightness(interleaveReplicateRuns(labs({1, 2, 3, 4, 5}), 2)), ElementsAre(1, 2, 3, 4, 5));
    // A run count of zero also returns the list as it is; it must be caught before the length is
    // divided by it.
    EXPECT_THAT(lightness(interleaveReplicateRuns(labs({1, 2}), 0)), ElementsAre(1, 2));
}

}  // namespace
