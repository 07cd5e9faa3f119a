// Joining a measurement file to the printed step wedge: which reading belongs to which step, how replicates are
// summarised, when a file does not fit the chart, and the report the user reads. Files are written in real
// formats into a temp folder and read back through the whole path (decoding, format detection, readers).
#include "helper/charts/measured_chart.h"
#include "helper/charts/step_wedge_chart.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "shared/documents/cielab.h"
#include "shared/measurement/labtext/lab_text_writer.h"
#include "support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

using namespace charts;
using namespace documents;
using namespace labtext;

// Readable failure messages for whole results.
void PrintTo(const StepReading& step, std::ostream* out) {
    *out << "{step " << step.stepIndex << ", input " << step.input << ", L* " << step.lightness << ", readings "
         << testing::PrintToString(step.readings) << "}";
}

void PrintTo(const MeasuredChart& measured, std::ostream* out) {
    *out << "{chart " << measured.chart.name() << ", "
         << (measured.join == MeasuredChart::Join::perPatch ? "perPatch" : "perStep") << ", steps "
         << testing::PrintToString(measured.steps) << "}";
}

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;
using Join = MeasuredChart::Join;
using ReadError = MeasuredChart::ReadError;

// Built on first use and shared by the tests, which take it by const reference. It has 64 patches
// for 13 steps: a value list of 64 is joined per patch, one of 13 per step.
const StepWedgeChart& verificationChart() {
    static const StepWedgeChart chart = StepWedgeChart::verification("verify");
    return chart;
}

// The finer chart, with 51 steps. Tests that need a step printed three times use it.
const StepWedgeChart& calibrationChart() {
    static const StepWedgeChart chart = StepWedgeChart::calibration("calibrate");
    return chart;
}

// L* falling evenly from `paper` at 0 % ink to `paper - range` at 100 %.
double evenLightness(double percent, double paper = 95, double range = 80) {
    return paper - range * percent / 100;
}

// One reading per patch, indexed by id, from a function of the patch.
std::vector<double> perPatchValues(const StepWedgeChart& chart,
                                   const std::function<double(const StepWedgeChart::Patch&)>& value) {
    // Patch ids must run from 0 to one less than the number of patches, because they index the
    // list; at() throws on an id outside it. The order of patches() does not matter.
    std::vector<double> values(chart.patches().size());
    for (const auto& patch : chart.patches()) values.at(static_cast<std::size_t>(patch.id)) = value(patch);
    return values;
}

// Copies of a step have the same percent and so get bit-identical readings, which is why tests can
// expect a spread of exactly 0 where they change nothing.
std::vector<double> evenPerPatch(const StepWedgeChart& chart) {
    return perPatchValues(chart, [](const StepWedgeChart::Patch& patch) { return evenLightness(patch.percent); });
}

// The verification file of the report example: L* = 95 - 80 i / 12 for step i.
std::vector<double> evenPerStep(const StepWedgeChart& chart) {
    // The order is that of uniqueSteps(), which is the order joinPerStep expects its values in.
    std::vector<double> values;
    for (const auto& step : chart.uniqueSteps()) values.push_back(evenLightness(step.percent));
    return values;
}

// Three decimals, so step 1 of the even verification chart, 95 - 80 / 12 = 88.3333..., is written
// as 88.333.
std::string number(double value) {
    return platform::formatFixed(value, 3);
}

// The values as a file written with `number` holds them.
std::vector<double> asWritten(std::vector<double> values) {
    // Formats and parses each value as the file round trip does. Results can then be compared for
    // exact equality instead of within a tolerance.
    for (double& value : values) value = platform::parseDouble(number(value)).value();
    return values;
}

// CGATS with one row per reading, SAMPLE_ID from 1 in the order given.
std::string cgats(const std::vector<double>& lightness, const std::string& comment = "test file",
                  const std::string& newline = "\n") {
    // The set count is taken from the list, so the header always agrees with the rows. The comment
    // goes in byte for byte, which lets a test place a byte that is not valid UTF-8, and the
    // newline applies to every line.
    std::string text = "CGATS.17" + newline + "# " + comment + newline + "ORIGINATOR\t\"test\"" + newline +
                       "NUMBER_OF_FIELDS\t4" + newline + "BEGIN_DATA_FORMAT" + newline +
                       "SAMPLE_ID\tLAB_L\tLAB_A\tLAB_B" + newline + "END_DATA_FORMAT" + newline + "NUMBER_OF_SETS\t" +
                       std::to_string(lightness.size()) + newline + "BEGIN_DATA" + newline;
    for (std::size_t k = 0; k < lightness.size(); ++k)
        text += std::to_string(k + 1) + "\t" + number(lightness[k]) + "\t0.000\t0.000" + newline;
    return text + "END_DATA" + newline;
}

// The same table in the Argyll format: separated by spaces, with its own first line and a
// descriptor. As in cgats, SAMPLE_ID counts from 1 while patch ids count from 0, so row k + 1
// carries the reading for patch k.
std::string ti3(const std::vector<double>& lightness) {
    std::string text =
        "CTI3\n\nDESCRIPTOR \"Argyll Calibration Target chart information 3\"\nNUMBER_OF_FIELDS 4\n"
        "BEGIN_DATA_FORMAT\nSAMPLE_ID LAB_L LAB_A LAB_B\nEND_DATA_FORMAT\n\nNUMBER_OF_SETS " +
        std::to_string(lightness.size()) + "\nBEGIN_DATA\n";
    for (std::size_t k = 0; k < lightness.size(); ++k)
        text += std::to_string(k + 1) + " " + number(lightness[k]) + " 0 0\n";
    return text + "END_DATA\n";
}

// Uses the project's own writer instead of building the text by hand. Its result may hold no
// string, in which case value() throws and the test fails. As in the other two formats, a and b
// are 0 because these tests look only at L*.
std::string scannedTargetText(const std::vector<double>& lightness) {
    std::vector<CIELab> labs;
    for (const double L : lightness) labs.emplace_back(L, 0, 0);
    return LabDataToString(labs).labString.value();
}

// Gives each test its own folder to write input files into, so equal names in different tests do
// not meet. The folder's own path is also needed, as input for the case where a directory is
// passed instead of a file.
class MeasuredChartFiles : public testing::Test {
protected:
    std::filesystem::path write(const std::string& name, const std::string& bytes) {
        const auto path = folder_.path() / name;
        testing_support::writeText(path, bytes);
        return path;
    }
    const std::filesystem::path& folder() const { return folder_.path(); }

private:
    platform::TemporaryDirectory folder_{"measured-chart"};
};

// Runs the body and returns the text of the ReadError it throws. If nothing is thrown, the test is
// marked as failed and an empty text comes back, so the caller's comparison goes on without
// crashing. Other exceptions pass through and are reported by GoogleTest.
std::string readErrorText(const std::function<void()>& body) {
    try {
        body();
    } catch (const ReadError& error) {
        return error.what();
    }
    ADD_FAILURE() << "no MeasuredChart::ReadError thrown";
    return {};
}

// ---------------------------------------------------------------------------------------------------------------
// Joining per patch

TEST(MeasuredChartJoin, PerPatchGathersEveryPatchIntoItsStepCornersIncluded) {
    const auto& chart = verificationChart();
    ASSERT_EQ(chart.patches().size(), 64u);
    ASSERT_EQ(chart.steps(), 13);
    // A value unique to each patch shows where it went.
    const auto values = perPatchValues(chart, [](const StepWedgeChart::Patch& patch) {
        // The highest id adds 0.063, far less than the 80 / 12 = 6.67 L* between neighbouring
        // steps. Each reading therefore names its patch and still lies near its step.
        return evenLightness(patch.percent) + 0.001 * static_cast<double>(patch.id);
    });
    const MeasuredChart measured = MeasuredChart::joinPerPatch(values, chart);
    EXPECT_EQ(measured.join, Join::perPatch);
    EXPECT_EQ(measured.chart, chart);
    ASSERT_EQ(measured.steps.size(), 13u);

    // Groups the readings by the chart's own step index, independently of the join. They are
    // sorted before comparing because the join stores its readings in ascending order.
    std::map<std::int64_t, std::vector<double>> expected;
    for (const auto& patch : chart.patches()) expected[patch.stepIndex].push_back(values[patch.id]);
    for (const auto& step : measured.steps) {
        auto want = expected.at(step.stepIndex);
        std::sort(want.begin(), want.end());
        EXPECT_EQ(step.readings, want) << "step " << step.stepIndex;
    }
    // Four paper-white corners and the five wedge copies of step 0.
    EXPECT_EQ(measured.steps.front().stepIndex, 0);
    EXPECT_EQ(measured.steps.front().readings.size(), 9u);
    // The input is the ink share from 0 to 1, not the percent the chart stores.
    EXPECT_EQ(measured.steps.front().input, 0.0);
    EXPECT_EQ(measured.steps.back().input, 1.0);
}

TEST(MeasuredChartJoin, StepsRunByAscendingInput) {
    for (const StepWedgeChart* chart : {&verificationChart(), &calibrationChart()}) {
        const MeasuredChart measured = MeasuredChart::joinPerPatch(evenPerPatch(*chart), *chart);
        const auto unique = chart->uniqueSteps();
        ASSERT_EQ(measured.steps.size(), unique.size()) << chart->name();
        for (std::size_t k = 0; k < unique.size(); ++k) {
            EXPECT_EQ(measured.steps[k].stepIndex, unique[k].stepIndex);
            EXPECT_DOUBLE_EQ(measured.steps[k].input, unique[k].percent / 100);
            // The comparison is strict, so no tone may appear twice: copies must have been merged
            // into one step.
            if (k > 0) {
                EXPECT_LT(measured.steps[k - 1].input, measured.steps[k].input) << chart->name();
            }
        }
    }
}

TEST(MeasuredChartJoin, ReplicatesAreSortedAndSummarisedByTheirMedian) {
    // Step 10 of the verification chart is printed four times; give its copies, in patch order, these readings.
    const auto& chart = verificationChart();
    const auto copies = chart.cellsCarrying(10);
    ASSERT_EQ(copies.size(), 4u);
    auto values = evenPerPatch(chart);
    const std::vector<double> read{41.0, 40.2, 40.8, 40.4};
    // The readings go in by patch id, not by position on the sheet, because joinPerPatch looks
    // them up by id.
    for (std::size_t k = 0; k < copies.size(); ++k) values[copies[k].id] = read[k];

    const MeasuredChart measured = MeasuredChart::joinPerPatch(values, chart);
    const auto step = std::find_if(measured.steps.begin(), measured.steps.end(),
                                   [](const StepReading& reading) { return reading.stepIndex == 10; });
    ASSERT_NE(step, measured.steps.end());
    EXPECT_THAT(step->readings, ElementsAre(40.2, 40.4, 40.8, 41.0));
    // With four readings the median is the mean of the middle two, (40.4 + 40.8) / 2 = 40.6. The
    // spread is the largest minus the smallest, 41.0 - 40.2 = 0.8.
    EXPECT_NEAR(step->lightness, 40.6, 1e-12);
    EXPECT_NEAR(step->spread(), 0.8, 1e-12);

    // A step printed three times (step 20 of the calibration chart) takes its middle reading.
    const auto& calibration = calibrationChart();
    const auto three = calibration.cellsCarrying(20);
    ASSERT_EQ(three.size(), 3u);
    auto calibrationValues = evenPerPatch(calibration);
    calibrationValues[three[0].id] = 30.5;
    calibrationValues[three[1].id] = 29.0;
    calibrationValues[three[2].id] = 31.25;
    const MeasuredChart measuredCalibration = MeasuredChart::joinPerPatch(calibrationValues, calibration);
    EXPECT_EQ(measuredCalibration.steps[20].stepIndex, 20);
    // Sorted, the readings are 29.0, 30.5 and 31.25. These values and their differences are exact
    // in binary, so no tolerance is needed.
    EXPECT_EQ(measuredCalibration.steps[20].lightness, 30.5);
    EXPECT_EQ(measuredCalibration.steps[20].spread(), 2.25);
}

TEST(MeasuredChartJoin, MedianOfASortedList) {
    struct Case {
        std::vector<double> sorted;
        double median;
    };
    // An odd count takes the middle element and an even count the mean of the two around the
    // middle, as in (2 + 3) / 2 = 2.5 for four values. An empty list gives 0 instead of reading
    // out of range.
    const std::vector<Case> cases{
        {{}, 0}, {{7}, 7}, {{1, 2}, 1.5}, {{1, 2, 9}, 2}, {{1, 2, 3, 10}, 2.5}, {{-4, -1, 0, 3, 8}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MeasuredChart::median(c.sorted), c.median) << testing::PrintToString(c.sorted);
    // The list is taken as given: no sorting happens here.
    EXPECT_EQ(MeasuredChart::median({9, 1, 5}), 1);
    // A step without readings also has a spread of 0.
    EXPECT_EQ(StepReading{}.spread(), 0);
}

// NaN compares false with every number, so sorting with a plain less-than breaks the ordering
// std::sort requires and is undefined behaviour. The join has to place NaN explicitly, and this
// test pins that place at the end.
TEST(MeasuredChartJoin, NaNReadingsSortLastAndNeverCrash) {
    const auto& chart = verificationChart();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto values = evenPerPatch(chart);
    const auto copies = chart.cellsCarrying(10);
    // Step 10 now holds 28.33, 28.33, 41.5 and NaN in sorted order. The middle two are finite, so
    // its lightness is still a number, about 34.92.
    values[copies[0].id] = nan;
    values[copies[2].id] = 41.5;
    // Every copy of step 4 becomes NaN, so there is no finite reading left to take a median from.
    for (const auto& patch : chart.cellsCarrying(4)) values[patch.id] = nan;

    const MeasuredChart measured = MeasuredChart::joinPerPatch(values, chart);
    const StepReading& partly = measured.steps[10];
    ASSERT_EQ(partly.readings.size(), 4u);
    EXPECT_TRUE(std::isnan(partly.readings.back()));
    // The last element is left out because it is the NaN, which has no meaningful place in an
    // ordinary comparison.
    EXPECT_TRUE(std::is_sorted(partly.readings.begin(), partly.readings.end() - 1));
    EXPECT_TRUE(std::isfinite(partly.lightness));
    EXPECT_TRUE(std::isnan(measured.steps[4].lightness));

    // The worst case is unknown, not quietly the largest finite spread.
    const auto noise = measured.noiseFloor();
    ASSERT_TRUE(noise.has_value());
    EXPECT_TRUE(std::isnan(noise->worst));
    EXPECT_THAT(measured.report(), HasSubstr("nan at worst."));
}

// ---------------------------------------------------------------------------------------------------------------
// Joining per step

TEST(MeasuredChartJoin, PerStepKeepsTheChartsStepOrderAndHasNoNoiseFloor) {
    const auto& chart = verificationChart();
    const auto values = evenPerStep(chart);
    const MeasuredChart measured = MeasuredChart::joinPerStep(values, chart);
    EXPECT_EQ(measured.join, Join::perStep);
    ASSERT_EQ(measured.steps.size(), 13u);
    const auto unique = chart.uniqueSteps();
    for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(measured.steps[i].stepIndex, unique[i].stepIndex);
        EXPECT_EQ(measured.steps[i].input, unique[i].percent / 100);
        EXPECT_EQ(measured.steps[i].lightness, values[i]);
        EXPECT_THAT(measured.steps[i].readings, ElementsAre(values[i]));
    }
    EXPECT_FALSE(measured.noiseFloor().has_value());
    // Paper is the lightness at 0 % ink and full black the one at 100 %: 95 and 95 - 80 = 15,
    // which leaves a range of 80.
    EXPECT_EQ(measured.paperLightness(), 95);
    EXPECT_EQ(measured.maxBlackLightness(), 15);
    EXPECT_EQ(measured.range(), 80);
}

// ---------------------------------------------------------------------------------------------------------------
// Errors

TEST(MeasuredChartErrors, CountsThatFitNeitherThePatchesNorTheSteps) {
    const auto& chart = verificationChart();
    // Both joins must give this same text, which names both counts the chart would accept,
    // whichever join was tried.
    const std::string forty =
        "the file holds 40 readings, but this chart has 64 patches and 13 tonal values. Either the file is from a "
        "different chart, or only part of the sheet was measured.";
    const std::vector<double> fortyValues(40, 50.0);
    EXPECT_EQ(readErrorText([&] { MeasuredChart::joinPerPatch(fortyValues, chart); }), forty);
    EXPECT_EQ(readErrorText([&] { MeasuredChart::joinPerStep(fortyValues, chart); }), forty);

    try {
        // One value short of the 13 steps is already refused: nothing is padded or guessed. The
        // counts are also available as numbers, so a caller need not take them out of the message.
        MeasuredChart::joinPerStep(std::vector<double>(12, 50.0), chart);
        ADD_FAILURE() << "no error";
    } catch (const ReadError& error) {
        EXPECT_EQ(error.kind(), ReadError::Kind::countMismatch);
        EXPECT_EQ(error.readings(), 12);
        EXPECT_EQ(error.patches(), 64);
        EXPECT_EQ(error.steps(), 13);
    }
}

// The value lists match the chart exactly here, so the count check passes and it is the minimum of
// three tones that refuses. The rule holds for both joins.
TEST(MeasuredChartErrors, ATwoStepChartNeverGivesACurve) {
    const StepWedgeChart chart("two", 2);
    const std::string text = "only 2 tonal values could be recovered; a curve needs at least 3";
    EXPECT_EQ(readErrorText([&] { MeasuredChart::joinPerPatch(evenPerPatch(chart), chart); }), text);
    EXPECT_EQ(readErrorText([&] { MeasuredChart::joinPerStep(evenPerStep(chart), chart); }), text);
    try {
        // No failure is needed for the case without an exception, because the check just above
        // already requires this same call to throw.
        MeasuredChart::joinPerStep(evenPerStep(chart), chart);
    } catch (const ReadError& error) {
        EXPECT_EQ(error.kind(), ReadError::Kind::notEnoughSteps);
        EXPECT_EQ(error.count(), 2);
    }
}

TEST(MeasuredChartErrors, NoRangeDescribesABlankSheet) {
    const ReadError error = ReadError::noRange(94.96, 93.04);
    EXPECT_EQ(error.kind(), ReadError::Kind::noRange);
    EXPECT_EQ(error.paper(), 94.96);
    EXPECT_EQ(error.fullInk(), 93.04);
    EXPECT_STREQ(error.what(),
                 "paper measured L* 95.0 and full ink measured L* 93.0 \u2014 there is no tonal range between them to "
                 "linearize. Usually this means the sheet was blank, was measured in the wrong place, or the process "
                 "did not develop.");
    const ReadError unreadable = ReadError::unreadable("why");
    EXPECT_EQ(unreadable.kind(), ReadError::Kind::unreadable);
    // message() holds the bare reason and what() puts the fixed introduction before it.
    EXPECT_EQ(unreadable.message(), "why");
    EXPECT_STREQ(unreadable.what(), "the measurement file could not be read: why");
}

// ---------------------------------------------------------------------------------------------------------------
// Report

TEST(MeasuredChartReport, AnAveragedFileHasNoNoiseFloor) {
    const auto& chart = verificationChart();
    const MeasuredChart measured = MeasuredChart::joinPerStep(evenPerStep(chart), chart);
    EXPECT_EQ(measured.report(),
              "Read 13 tonal values from 13 readings. Paper measured L* 95.0, full ink L* 15.0 \u2014 a range of 80.0. "
              "The file was already averaged, so there is no noise floor to report. Measuring each patch separately "
              "would give one.");
}

// The worst spread is 3 L* in both cases and only the range changes. A twentieth of 50 is 2.5,
// which 3 exceeds, so the warning appears; a twentieth of 70 is 3.5, so it does not.
TEST(MeasuredChartReport, WarnsWhenTheWorstSpreadIsAboveATwentiethOfTheRange) {
    const auto& chart = verificationChart();
    const std::string warning =
        " That worst case is more than a twentieth of the whole tonal range, which is enough to move a correction. "
        "Check the sheet for a marked or dusty patch before trusting the result.";
    struct Case {
        double range;
        bool warns;
    };
    for (const Case c : {Case{50, true}, Case{70, false}}) {
        // Every step read identically except one copy of step 6, 3 L* lighter than the others.
        auto values = perPatchValues(
            chart, [&](const StepWedgeChart::Patch& patch) { return evenLightness(patch.percent, 90, c.range); });
        // Step 6 lies between paper and full ink, so changing one of its copies affects neither
        // end and the range stays as set.
        values[chart.cellsCarrying(6).front().id] += 3;
        const MeasuredChart measured = MeasuredChart::joinPerPatch(values, chart);
        ASSERT_DOUBLE_EQ(measured.range(), c.range);
        const auto noise = measured.noiseFloor();
        ASSERT_TRUE(noise.has_value());
        EXPECT_NEAR(noise->worst, 3, 1e-12);
        // One step has a spread of 3 and the other twelve have 0. The mean runs over all 13 steps,
        // 3 / 13 = 0.2308, which the report shows as 0.23.
        EXPECT_NEAR(noise->mean, 3.0 / 13, 1e-12);

        const std::string expected =
            "Read 13 tonal values from 64 readings. Paper measured L* 90.0, full ink L* " +
            platform::formatFixed(90 - c.range, 1) + " \u2014 a range of " + platform::formatFixed(c.range, 1) +
            ". Copies of the same value disagreed by 0.23 L* on average, 3.00 at worst." + (c.warns ? warning : "");
        EXPECT_EQ(measured.report(), expected) << "range " << c.range;
    }
}

// A per-patch join always compares copies, so perfect agreement is reported as a noise floor of 0,
// unlike an averaged file, which has none.
TEST(MeasuredChartReport, ReadingsThatAgreeGiveAZeroNoiseFloor) {
    const auto& chart = verificationChart();
    const MeasuredChart measured = MeasuredChart::joinPerPatch(evenPerPatch(chart), chart);
    EXPECT_EQ(measured.noiseFloor(), (MeasuredChart::NoiseFloor{0, 0}));
    EXPECT_THAT(measured.report(), HasSubstr("disagreed by 0.00 L* on average, 0.00 at worst."));
}

TEST(MeasuredChartReport, AnEmptyMeasurementFallsBackToTheFullScale) {
    // No join produces this, but the properties must not read past an empty list.
    const MeasuredChart empty{verificationChart(), Join::perPatch, {}};
    // With no steps, paper falls back to 100 and full ink to 0, the ends of the L* scale.
    EXPECT_EQ(empty.paperLightness(), 100);
    EXPECT_EQ(empty.maxBlackLightness(), 0);
    EXPECT_EQ(empty.range(), 100);
    EXPECT_FALSE(empty.noiseFloor().has_value());
    // The 64 comes from the chart's patch count and not from counting the stored readings, as
    // there are none here.
    EXPECT_THAT(empty.report(), StartsWith("Read 0 tonal values from 64 readings. Paper measured L* 100.0, full ink "
                                           "L* 0.0 \u2014 a range of 100.0."));
}

// ---------------------------------------------------------------------------------------------------------------
// Reading files

TEST_F(MeasuredChartFiles, CgatsPerPatchJoinsPerPatch) {
    const auto& chart = verificationChart();
    const auto values = asWritten(evenPerPatch(chart));
    const MeasuredChart measured = MeasuredChart::readContentsOf(write("patches.txt", cgats(values)), chart);
    EXPECT_EQ(measured, MeasuredChart::joinPerPatch(values, chart));
}

TEST_F(MeasuredChartFiles, ScannedTargetTextPerStepJoinsPerStep) {
    const auto& chart = verificationChart();
    const auto values = evenPerStep(chart);
    // Thirteen readings match the tonal values and not the 64 patches, so the same entry point
    // selects the per-step join this time.
    const MeasuredChart measured = MeasuredChart::readContentsOf(write("steps.txt", scannedTargetText(values)), chart);
    EXPECT_EQ(measured.join, Join::perStep);
    ASSERT_EQ(measured.steps.size(), 13u);
    // These values did not go through asWritten, so they are compared with a tolerance: 5e-4 is
    // the most a number moves when rounded to three decimals.
    for (std::size_t i = 0; i < values.size(); ++i) EXPECT_NEAR(measured.steps[i].lightness, values[i], 5e-4);
    EXPECT_THAT(measured.report(), HasSubstr("The file was already averaged"));
}

TEST_F(MeasuredChartFiles, ArgyllTi3JoinsPerPatch) {
    const auto& chart = calibrationChart();
    const auto values = asWritten(evenPerPatch(chart));
    const auto path = write("chart.ti3", ti3(values));
    testing::internal::CaptureStdout();  // reading a .ti3 prints its readings; that is the reader's business
    const MeasuredChart measured = MeasuredChart::readContentsOf(path, chart);
    // Ends the capture and drops the text. GoogleTest allows one capture of standard output at a
    // time, so it has to be closed before another test starts one.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(measured, MeasuredChart::joinPerPatch(values, chart));
    EXPECT_EQ(measured.steps.size(), 51u);
}

// The three files hold the same readings as the plain one and differ only in a comment byte, the
// line ends or a leading mark. Encoding and line ends must therefore leave no trace in the joined
// result.
TEST_F(MeasuredChartFiles, Latin1AndCrLfFilesRead) {
    const auto& chart = verificationChart();
    const auto values = asWritten(evenPerPatch(chart));
    const MeasuredChart expected = MeasuredChart::joinPerPatch(values, chart);
    // "é" as the single Latin-1 byte E9: not valid UTF-8, so the file is read as Latin 1.
    EXPECT_EQ(MeasuredChart::readContentsOf(write("latin1.txt", cgats(values, "Mesur\xE9 par l'atelier")), chart),
              expected);
    EXPECT_EQ(MeasuredChart::readContentsOf(write("crlf.txt", cgats(values, "test file", "\r\n")), chart), expected);
    // The three bytes of the UTF-8 mark stand directly before CGATS.17, so they must be gone
    // before the first line is used to recognise the format.
    EXPECT_EQ(MeasuredChart::readContentsOf(write("bom.txt", "\xEF\xBB\xBF" + cgats(values)), chart), expected);
}

TEST_F(MeasuredChartFiles, ALatin1FileIsDecodedNotRepaired) {
    // The first line shows up in the message: as "é", not as a replacement character.
    const auto path = write("notes.txt", "Mesur\xE9 le 3 mai\n1\t2\t3\n");
    // The file matches no known format on purpose, because the refusal quotes its first line and
    // so shows how the bytes were decoded.
    EXPECT_THAT(readErrorText([&] { MeasuredChart::readContentsOf(path, verificationChart()); }),
                HasSubstr("Its first line is \"Mesur\u00E9 le 3 mai\"."));
}

TEST_F(MeasuredChartFiles, UTF16IsReadAsTheApplicationReadsItAndUTF32IsNamedNotQuoted) {
    const auto& chart = verificationChart();
    const std::string text = cgats(asWritten(evenPerPatch(chart)));
    // Pads every character with zero bytes to the given width, which is a correct encoding because
    // the text is plain ASCII. In two bytes, C becomes 43 00 in little-endian and 00 43 in
    // big-endian order.
    const auto widened = [&](bool littleEndian, std::size_t width) {
        std::string out;
        for (const char c : text) {
            std::string unit(width, '\0');
            unit[littleEndian ? 0 : width - 1] = c;
            out += unit;
        }
        return out;
    };
    const MeasuredChart expected = MeasuredChart::readContentsOf(write("utf8.txt", text), chart);
    // Both byte orders are tried with and without a mark. Without one, only the position of the
    // zero bytes tells the two orders apart.
    const std::vector<std::pair<std::string, std::string>> utf16 = {
        {"le-bom.txt", "\xFF\xFE" + widened(true, 2)},
        {"be-bom.txt", "\xFE\xFF" + widened(false, 2)},
        {"le.txt", widened(true, 2)},
        {"be.txt", widened(false, 2)},
    };
    for (const auto& [name, bytes] : utf16)
        EXPECT_EQ(MeasuredChart::readContentsOf(write(name, bytes), chart), expected) << name;

    // The UTF-32 mark FF FE 00 00 begins with the UTF-16 mark FF FE, so a check that stops after
    // two bytes would take this for UTF-16. The length 4 keeps the two NUL bytes in the string.
    const auto path = write("utf32.txt", std::string("\xFF\xFE\0\0", 4) + widened(true, 4));
    const std::string message = readErrorText([&] { MeasuredChart::readContentsOf(path, chart); });
    EXPECT_EQ(message, "the measurement file could not be read: " + path.string() +
                           " is UTF-32 (little-endian) text, which is not read here; save it as UTF-8 (or plain text) "
                           "and try again");
    // These two characters are what the mark looks like when read as Latin 1; finding them would
    // mean that undecoded bytes had reached the user.
    EXPECT_THAT(message, testing::Not(HasSubstr("\u00FF\u00FE")));
}

TEST_F(MeasuredChartFiles, AMismatchNamesTheLargerOfThePatchAndStepCounts) {
    // Five tones read three times each: 15 readings that average to 5 steps, neither of which fits.
    const auto path = testing_support::fixture("shared/measurement/cgats_rgb_lab.txt");
    // The message gives the 15 rows of the file, which the user can count there, and not the 5
    // averages.
    EXPECT_THAT(readErrorText([&] { MeasuredChart::readContentsOf(path, verificationChart()); }),
                StartsWith("the file holds 15 readings, but this chart has 64 patches and 13 tonal values."));
}

// A wrong count found in a file gives the same text as the direct joins, without a path or the
// introduction for unreadable files, because the file itself was read without trouble.
TEST_F(MeasuredChartFiles, AFileOfFortyReadingsFitsNeitherCount) {
    const auto& chart = verificationChart();
    const auto path = write("forty.txt", cgats(std::vector<double>(40, 50.0)));
    EXPECT_EQ(readErrorText([&] { MeasuredChart::readContentsOf(path, chart); }),
              "the file holds 40 readings, but this chart has 64 patches and 13 tonal values. Either the file is from "
              "a different chart, or only part of the sheet was measured.");
}

// Goes from files that cannot be opened or read, through empty ones, to content in no known
// format. Each text starts with the same introduction and names the path, so the user knows which
// file is meant.
TEST_F(MeasuredChartFiles, FilesThatCannotBeReadNameTheReason) {
    const auto& chart = verificationChart();
    const std::string prefix = "the measurement file could not be read: ";
    const auto missing = folder() / "absent.txt";
    const std::string missingText = readErrorText([&] { MeasuredChart::readContentsOf(missing, chart); });
    EXPECT_THAT(missingText, StartsWith(prefix));
    EXPECT_THAT(missingText, HasSubstr(missing.string()));
    // The reason is the system's own text for the error code, so it is looked up here instead of
    // being spelled out.
    EXPECT_THAT(missingText, HasSubstr(std::strerror(ENOENT)));

    // On POSIX systems a folder can be opened for reading and fails only at the first read, so
    // this covers a failure after the open.
    const std::string folderText = readErrorText([&] { MeasuredChart::readContentsOf(folder(), chart); });
    EXPECT_THAT(folderText, StartsWith(prefix));
    EXPECT_THAT(folderText, HasSubstr(std::strerror(EISDIR)));

    // An empty file is named as in every other refusal.
    const auto empty = write("empty.txt", "");
    EXPECT_EQ(readErrorText([&] { MeasuredChart::readContentsOf(empty, chart); }),
              prefix + empty.string() + ": the file is empty");
    // Spaces, a tab and both kinds of line end: the file has bytes but no content, so it gets a
    // different reason from the empty one.
    const auto blank = write("blank.txt", " \r\n\t\n");
    EXPECT_EQ(readErrorText([&] { MeasuredChart::readContentsOf(blank, chart); }),
              prefix + blank.string() + ": the file holds only blank lines");

    const std::string garbage = "\x89\x01\x02\xFF\xFE\x1B[binary\x7F\x10\n\x8F\x90";
    const auto garbageFile = write("garbage.bin", garbage);
    const std::string garbageText = readErrorText([&] { MeasuredChart::readContentsOf(garbageFile, chart); });
    // Only the start of the message and the list of formats are checked. How the control bytes of
    // the quoted line are shown is left open.
    EXPECT_THAT(garbageText, StartsWith(prefix + garbageFile.string() +
                                        ": this file is not a measurement format this reads. Its first line is \""));
    EXPECT_THAT(garbageText, HasSubstr("Supported: "));

    try {
        // readLines gets lines without a file, so its reason starts directly. The path seen in the
        // cases above is added by readContentsOf.
        MeasuredChart::readLines({"no measurement here"}, chart);
        ADD_FAILURE() << "no error";
    } catch (const ReadError& error) {
        EXPECT_EQ(error.kind(), ReadError::Kind::unreadable);
        EXPECT_THAT(error.message(), StartsWith("this file is not a measurement format this reads. Its first line is "
                                                "\"no measurement here\". Supported: "));
    }
}

}  // namespace
