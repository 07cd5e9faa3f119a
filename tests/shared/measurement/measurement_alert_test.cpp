/*
 * Checks the exact title, message, button and style of the alert shown when measurement data fails
 * to load, using a scripted prompter that records alerts.
 */
#include "shared/measurement/measurement_alert.h"

#include "platform/prompter.h"

#include <gtest/gtest.h>

using namespace measurement;

namespace {

TEST(MeasurementAlert, TheApplicationsAlertGoesThroughThePrompter) {
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scoped(prompter);
    showMeasurementDataAlertThroughPrompter();

    const auto alerts = prompter.alerts();
    // Stops the test unless there is exactly one alert, because the lines below index the first
    // element.
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, "Failed to Load Measurement Data");
    EXPECT_EQ(alerts[0].message,
              "Please check the measurement data format and load data again.\n\nIf this problem continues, choose "
              "Help \u25B8 Report a Problem\u2026 to send the measurement file and a diagnostic report.");
    EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{"OK"}));
    EXPECT_EQ(alerts[0].style, platform::AlertStyle::warning);
}

}  // namespace
