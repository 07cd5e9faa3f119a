#include "shared/measurement/measurement_alert.h"

#include "measurement_test_support.h"
#include "platform/prompter.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace measurement_testing;

TEST(MeasurementAlert, WithoutAHandlerNothingHappens) {
    const auto previous = setMeasurementDataAlertHandler({});
    showMeasurementDataAlertBox();
    setMeasurementDataAlertHandler(previous);
}

TEST(MeasurementAlert, TheInstalledHandlerRunsOncePerComplaintAndIsRestored) {
    {
        AlertCounter outer;
        {
            AlertCounter inner;
            showMeasurementDataAlertBox();
            showMeasurementDataAlertBox();
            EXPECT_EQ(inner.count(), 2);
        }
        showMeasurementDataAlertBox();
        EXPECT_EQ(outer.count(), 1);
    }
}

TEST(MeasurementAlert, AThrowingHandlerDoesNotReachTheReader) {
    const auto previous = setMeasurementDataAlertHandler([] { throw std::runtime_error("dialog failed"); });
    EXPECT_NO_THROW(showMeasurementDataAlertBox());
    setMeasurementDataAlertHandler(previous);
}

TEST(MeasurementAlert, TheApplicationsAlertGoesThroughThePrompter) {
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scoped(prompter);
    const auto previous = setMeasurementDataAlertHandler(showMeasurementDataAlertThroughPrompter);
    showMeasurementDataAlertBox();
    setMeasurementDataAlertHandler(previous);

    const auto alerts = prompter.alerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, "Failed to Load Measurement Data");
    EXPECT_EQ(alerts[0].message,
              "Please check the measurement data format and load data again.\n\nIf this problem continues, choose "
              "Help \u25B8 Report a Problem\u2026 to send the measurement file and a diagnostic report.");
    EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{"OK"}));
    EXPECT_EQ(alerts[0].style, platform::AlertStyle::warning);
}

}  // namespace
