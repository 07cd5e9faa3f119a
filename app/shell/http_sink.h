// Posts crash reports to a web endpoint, only when the user enabled uploads, configured an endpoint and
// agreed to send (CrashReporting asks). Off by default: with the defaults nothing is ever sent.
#pragma once

#include "app/base/crash_report.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {
class Settings;
}

namespace shell {

class HTTPSink {
public:
    // The settings that switch uploads on and name where they go.
    static constexpr const char* enabledKey = "crashReportUploadEnabled";  // boolean, default false
    static constexpr const char* endpointKey = "crashReportEndpoint";      // URL text, default absent

    bool isEnabled = false;
    std::optional<std::string> endpoint;

    // The sink as the settings describe it (missing or mistyped values give the defaults).
    static HTTPSink fromSettings(const platform::Settings& settings);

    // POSTs the report text (UTF-8, "text/plain; charset=utf-8", 60 s transfer time-out, redirects not
    // followed). The completion receives true exactly for a status from 200 to 299; it runs on the main
    // thread once the reply has arrived, so the caller's event loop must run. Needs a Qt application object.
    void send(const base::CrashReportBundle& bundle, std::function<void(bool)> completion = {}) const;

    // Reports leave the machine only encrypted: https, or plain http to this machine (loopback).
    static bool isAcceptableEndpoint(std::string_view url);
};

}  // namespace shell
