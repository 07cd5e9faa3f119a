// The complaint a reader raises when a measurement file cannot be read (the Argyll reader does). Each program
// installs its own handler: the application shows a warning alert, the command-line helper counts complaints.
// With no handler installed the complaint does nothing.
#pragma once

#include <functional>

using MeasurementDataAlertHandler = std::function<void()>;

// Installs the process-wide handler (an empty function removes it) and returns the previous one, so a caller can
// put it back. Safe from any thread.
MeasurementDataAlertHandler setMeasurementDataAlertHandler(MeasurementDataAlertHandler handler);

// Calls the installed handler once on the calling thread and returns when it returns. Never throws: a handler
// that throws is treated as having shown its complaint.
void showMeasurementDataAlertBox();

// The application's complaint: a modal warning alert through the current Prompter with the title
// "Failed to Load Measurement Data", the remedy text and one "OK" button. The application installs it with
// setMeasurementDataAlertHandler(showMeasurementDataAlertThroughPrompter).
void showMeasurementDataAlertThroughPrompter();
