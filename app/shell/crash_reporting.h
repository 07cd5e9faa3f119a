// Crash reporting at start-up: installs the UI action trail and the in-process crash handler, and turns a
// crash report left by the previous run into a readable text file in the CrashReports folder (with the
// session state, the diagnostic context and the breadcrumbs of earlier runs). Reports stay on disk unless
// HTTP uploads are enabled and the user agrees to send. Used on the main thread.
#pragma once

#include "app/base/crash_report.h"
#include "app/shell/http_sink.h"
#include "app/base/signal_crash_handler.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace shell {

class CrashReporting {
public:
    // What start() uses; every member has a default for the application.
    struct Environment {
        // Creates the crash reporter; none when it cannot be created. Default: a SignalCrashHandler keeping
        // its pending report in the application folder.
        std::function<std::unique_ptr<base::CrashReporterBackend>()> makeReporter;
        // Default: ProcessFacts::isDebuggerAttached.
        std::function<bool()> debuggerAttached;
        // Default: UIActionTrail::shared().install().
        std::function<void()> installActionTrail;
        // Default: HTTPSink::fromSettings(platform::Settings::standard()).
        std::optional<HTTPSink> httpSink;
    };

    static CrashReporting& shared();

    CrashReporting();
    explicit CrashReporting(Environment environment);

    // Installs the UI action trail, creates the reporter and enables its handler unless a debugger is
    // attached. Logs the outcome.
    void start();
    // Writes the report left by the previous run (if any), purges it, then takes over the previous run's
    // diagnostic context. Every path ends with the take-over.
    void processPendingReport();
    // Stores the session state inside future crash reports. Only from the main thread, and only while the
    // handler is enabled; a repeat of the last text is ignored.
    void updateSessionState(const std::string& text);

    bool isHandlerEnabled() const { return isHandlerEnabled_; }
    base::CrashReporterBackend* reporter() const { return reporter_.get(); }
    const std::optional<std::string>& lastSessionState() const { return lastSessionState_; }

    base::DiskSink diskSink;
    HTTPSink httpSink;

private:
    void askToSend(const base::CrashReportBundle& bundle);

    Environment environment_;
    std::unique_ptr<base::CrashReporterBackend> reporter_;
    bool isHandlerEnabled_ = false;
    std::optional<std::string> lastSessionState_;
};

}  // namespace shell
