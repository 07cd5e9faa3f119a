// The alert the application shows when a measurement file cannot be loaded and no more particular reason is known
// (it could not be read or decoded). The readers never show it themselves: they answer their refusal as data.
#pragma once

#include <string>

namespace measurement {

// "Please check the measurement data format and load data again.\n\nIf this problem continues, choose Help ▸
// Report a Problem… to send the measurement file and a diagnostic report."
std::string measurementDataAlertText();

// A modal warning alert through the current Prompter with the title "Failed to Load Measurement Data",
// measurementDataAlertText() and one "OK" button.
void showMeasurementDataAlertThroughPrompter();

}  // namespace measurement
