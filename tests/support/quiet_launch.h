#pragma once
// The application's launch for window tests: the real menu installers, but no crash reporting, no plug-in offer
// and no test charts written into the user's folders.

#include "app/shell/app_delegate.h"

namespace testing_support {

inline shell::AppDelegate::LaunchServices quietLaunchServices() {
    auto services = shell::AppDelegate::LaunchServices::standard();
    services.startCrashReporting = [] {};
    services.processPendingReport = [] {};
    services.metricKitSource = nullptr;
    services.offerLightroomPlugin = [] {};
    services.seedTestCharts = [] {};
    return services;
}

}  // namespace testing_support
