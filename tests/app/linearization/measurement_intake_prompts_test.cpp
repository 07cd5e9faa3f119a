// The window's side of the measurement intake: a refusal shown as its alert, the
// different-screen question and what each answer does with the readings and the file.
#include "app/linearization/measurement_intake_prompts.h"

#include "measurement_intake_charts.h"
#include "measurement_intake_fakes.h"
#include "platform/prompter.h"
#include "platform/system_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

using namespace documents;
using namespace linearization;
using namespace measurement;
using namespace measurement_intake_charts;

using testing::ElementsAre;
using testing::HasSubstr;

namespace {

// Runs files through reading and settling with a scripted prompter in place of real alerts. A test
// queues its button answers before calling load, since the question is asked and answered inside
// that call, then looks at the recorded alerts and the returned readings.
class IntakePromptsTest : public testing::Test {
protected:
    // The file read for the usage and settled as the window settles it.
    static std::optional<MeasurementReadings> load(const MeasurementFile& file,
                                                   MeasurementDataUsage usage = MeasurementDataUsage::Correction) {
        // The file goes in twice: once to be read and judged, once more because an answer may hand
        // it to another window. An empty result means that this screen took nothing, whether by
        // refusal, cancel or opening elsewhere.
        return settleMeasurementIntake(readMeasurementFile(file, usage), file);
    }

    platform::ScriptedPrompter prompter;
    // Declared after prompter because it is built from it; members are destroyed in reverse order,
    // so it also goes first.
    platform::ScopedPrompter scoped{prompter};
    platform::SystemLogCapture log;
};

TEST_F(IntakePromptsTest, AcceptedReadingsAreTakenWithoutAQuestion) {
    const auto readings = load(argyllFixture("gray_wedge.ti3"));
    ASSERT_TRUE(readings);
    EXPECT_EQ(readings->measurements.size(), 21u);
    EXPECT_TRUE(prompter.alerts().empty());
}

TEST_F(IntakePromptsTest, EveryRefusalIsShownWithItsReason) {
    // These three refusals come first, so they are alerts 0 to 2 and the density file below is
    // alert 3.
    for (const char* first : {"Name\tL\ta\tb", "QTR-Linearize-Data", "QTR-Create-ICC"})
        EXPECT_FALSE(load(chartFile("x.txt", std::string(first) + "\nA1\t50\t0\t0\n"))) << first;
    EXPECT_FALSE(load(chartFile("d.txt", "Density\nn/a\n")));
    const auto alerts = prompter.alerts();
    ASSERT_EQ(alerts.size(), 4u);
    for (const auto& alert : alerts) EXPECT_EQ(alert.title, "Failed to Load Measurement Data");
    EXPECT_EQ(alerts[0].message,
              "x.txt: the file is a \u201CColorMunki File\u201D, whose readings this program does not read.\n\n"
              "Nothing was loaded. Correct the file, or measure the chart again, then open the file again.");
    EXPECT_EQ(alerts[3].message,
              "d.txt, line 2: the reading \u201Cn/a\u201D is not a number.\n\nNothing was loaded. Correct the file, or "
              "measure the chart again, then open the file again.");
}

TEST_F(IntakePromptsTest, UnrecognisedFileIsRefusedOnce) {
    EXPECT_FALSE(load(chartFile("x.txt", "hello\n1\n")));
    ASSERT_EQ(prompter.alerts().size(), 1u);
    EXPECT_EQ(prompter.alerts()[0].title, "Failed to Load Measurement Data");
    EXPECT_THAT(prompter.alerts()[0].message, HasSubstr("\u201Chello\u201D"));
}

TEST_F(IntakePromptsTest, FileWithoutLinesShowsTheLoadFailure) {
    MeasurementFile empty = chartFile("x.txt", "");
    // Leaves the file with no lines at all, whatever the constructor made of the empty text.
    empty.measurementData.reset();
    EXPECT_FALSE(load(empty));
    ASSERT_EQ(prompter.alerts().size(), 1u);
    EXPECT_EQ(prompter.alerts()[0].title, "Failed to Load Measurement Data");
    EXPECT_THAT(prompter.alerts()[0].message, testing::StartsWith("Please check the measurement data format"));
}

TEST_F(IntakePromptsTest, ArgyllFileWithoutReadingsShowsWhyAndFails) {
    EXPECT_FALSE(load(chartFile("bad.ti3", argyllWithoutReadings)));
    ASSERT_EQ(prompter.alerts().size(), 1u);
    EXPECT_EQ(prompter.alerts()[0].title, "Failed to Load Measurement Data");
    EXPECT_THAT(prompter.alerts()[0].message, testing::StartsWith("bad.ti3, line 5: the file has no L*a*b*, XYZ or density readings "
                                                                      "(its fields: SAMPLE_ID, RGB_R)."));
}

TEST_F(IntakePromptsTest, SingleChannelChartForAnotherScreenOpensTheLinearizationWindow) {
    FakeMeasurementWindowRouter router;
    // Button numbers count from 0 in the order shown, so 0 picks the open button.
    prompter.pushAlertResponse({0, false});
    // Empty although the choice was carried out: the file goes to the other window, and this
    // screen must not take its readings as well.
    EXPECT_FALSE(load(argyllFixture("rgb_gray_wedge_twice.ti3"), MeasurementDataUsage::Partitioning));
    ASSERT_EQ(prompter.alerts().size(), 1u);
    EXPECT_THAT(prompter.alerts()[0].buttons,
                ElementsAre("Open in Single-Channel Linearization", "Cancel", "Load Anyway"));
    ASSERT_EQ(router.opened.size(), 1u);
    EXPECT_EQ(router.opened[0]->filename, "rgb_gray_wedge_twice.ti3");
    // A fresh read of the fixture is the yardstick: the routed file must still carry its data
    // after being read for this screen.
    EXPECT_EQ(router.opened[0]->measurementData, argyllFixture("rgb_gray_wedge_twice.ti3").measurementData);
}

TEST_F(IntakePromptsTest, MultiInkChartAsksAndCancelTakesNothing) {
    prompter.pushAlertResponse({1, false});
    EXPECT_FALSE(load(chartFile("inks.txt", cgats(threeInksPerStep()))));
    ASSERT_EQ(prompter.alerts().size(), 1u);
    const auto alert = prompter.alerts()[0];
    EXPECT_EQ(alert.title, "Measurement File May Be for a Different Screen");
    EXPECT_EQ(alert.message,
              "This file looks like 3 channels \u00D7 4 steps, but this screen expects a single-channel neutral "
              "linearization chart.\n\nLoading it anyway will probably produce incorrect results or fail downstream.");
    EXPECT_THAT(alert.buttons, ElementsAre("Open in Custom Curve Creation", "Cancel", "Load Anyway"));
}

TEST_F(IntakePromptsTest, MultiInkChartLoadAnywayIsTaken) {
    prompter.pushAlertResponse({2, false});
    const auto readings = load(chartFile("inks.txt", cgats(threeInksPerStep())));
    ASSERT_TRUE(readings);
    // The twelve rows hold just four device values, 0, 80, 160 and 240, and four measurements come
    // out, not twelve.
    EXPECT_EQ(readings->measurements.size(), 4u);
    ASSERT_TRUE(readings->source);
    EXPECT_TRUE(readings->source->parser);
}

TEST_F(IntakePromptsTest, ScreenThisApplicationLacksIsLoggedAndSaid) {
    // A router is present, so the empty list below shows that it is the screen that cannot be
    // opened.
    FakeMeasurementWindowRouter router;
    prompter.pushAlertResponse({0, false});
    EXPECT_FALSE(load(chartFile("inks.txt", cgats(threeInksPerStep()))));
    EXPECT_TRUE(router.opened.empty());
    EXPECT_THAT(log.messages(), testing::Contains("Not Supported in vlm-dn"));
    // The first alert is the question, the second the notice that follows the answer.
    ASSERT_EQ(prompter.alerts().size(), 2u);
    EXPECT_EQ(prompter.alerts()[1].title,
              "\u201C"
              "Custom Curve Creation\u201D is not available in this application.");
    EXPECT_THAT(prompter.alerts()[1].buttons, ElementsAre("OK"));
}

TEST_F(IntakePromptsTest, TwoHundredFiftySixStepsOfferTheEncodedScreen) {
    std::vector<DeviceLabSample> samples;
    // Device values 0 to 255 once each, with L* falling from 100 to 100 - 255 × 0.35 = 10.75.
    for (int k = 0; k < 256; ++k) samples.push_back({k, CIELab(100.0 - k * 0.35, 0, 0)});
    MeasurementData reader({}, MeasurementDataUsage::Correction);
    reader.deviceSamples = samples;
    MeasurementIntake intake;
    intake.decision = MeasurementIntake::Decision::wrongScreen;
    intake.mismatch = screenMismatch(reader, MeasurementDataUsage::Correction);
    // Readings are present, so the empty result must come from the Cancel answer and not from
    // having nothing to hand over.
    intake.readings = MeasurementReadings{};
    prompter.pushAlertResponse({1, false});
    EXPECT_FALSE(settleMeasurementIntake(std::move(intake), chartFile("a.txt", "")));
    ASSERT_EQ(prompter.alerts().size(), 1u);
    EXPECT_EQ(prompter.alerts()[0].buttons.front(), "Open in Advanced Toner Profile Creation");
}

TEST_F(IntakePromptsTest, InkSeparationByPatchNamesAsksWithoutAScreen) {
    const std::string text = inkSeparation();

    // With no screen to offer there are two buttons, so 1 accepts here while it cancels in the
    // three-button question.
    prompter.pushAlertResponse({1, false});  // Load Anyway
    EXPECT_TRUE(load(chartFile("sep.txt", text)));
    ASSERT_EQ(prompter.alerts().size(), 1u);
    EXPECT_EQ(prompter.alerts()[0].message,
              "This file looks like an ink separation (multiple inks per step), but this screen expects a "
              "single-channel neutral linearization chart.\n\nLoading it anyway will probably produce incorrect "
              "results or fail downstream.");
    EXPECT_THAT(prompter.alerts()[0].buttons, ElementsAre("Cancel", "Load Anyway"));

    prompter.pushAlertResponse({0, false});  // Cancel
    EXPECT_FALSE(load(chartFile("sep.txt", text)));
}

TEST_F(IntakePromptsTest, RoutingWithoutARouterDoesNothing) {
    // No fake router is installed here; the call has to return quietly, without an alert.
    routeMeasurementToScreen(ChartFamily::singleChannel, chartFile("a.txt", "Density"));
    EXPECT_TRUE(prompter.alerts().empty());
}

}  // namespace
