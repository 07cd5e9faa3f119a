#include "shared/measurement/measurement_alert.h"

#include "platform/prompter.h"

#include <mutex>

namespace {

std::mutex handlerMutex;

MeasurementDataAlertHandler& installedHandler() {
    static MeasurementDataAlertHandler handler;
    return handler;
}

}  // namespace

MeasurementDataAlertHandler setMeasurementDataAlertHandler(MeasurementDataAlertHandler handler) {
    std::lock_guard lock(handlerMutex);
    std::swap(installedHandler(), handler);
    return handler;
}

void showMeasurementDataAlertBox() {
    try {
        MeasurementDataAlertHandler handler;
        {
            // Called outside the lock, so a handler may itself install another handler.
            std::lock_guard lock(handlerMutex);
            handler = installedHandler();
        }
        if (handler) handler();
    } catch (...) {
    }
}

void showMeasurementDataAlertThroughPrompter() {
    platform::showAlert("Failed to Load Measurement Data",
                        "Please check the measurement data format and load data again.\n\nIf this problem continues, "
                        "choose Help \u25B8 Report a Problem\u2026 to send the measurement file and a diagnostic report.",
                        {"OK"}, platform::AlertStyle::warning);
}
