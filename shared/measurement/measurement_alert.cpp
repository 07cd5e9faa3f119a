/*
 * Composes one fixed warning, which names neither file nor cause, and shows it through the
 * platform prompter; the text has its own function so it can be had without an alert.
 */
#include "shared/measurement/measurement_alert.h"

#include "platform/prompter.h"

namespace measurement {

std::string measurementDataAlertText() {
    return "Please check the measurement data format and load data again.\n\nIf this problem continues, choose Help "
           "\u25B8 Report a Problem\u2026 to send the measurement file and a diagnostic report.";
}

void showMeasurementDataAlertThroughPrompter() {
    platform::showAlert("Failed to Load Measurement Data", measurementDataAlertText(), {"OK"},
                        platform::AlertStyle::warning);
}

}  // namespace measurement
