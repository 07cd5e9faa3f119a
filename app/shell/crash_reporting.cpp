/*
 * Captures crashes of this session and delivers the report left by the previous one. start() has
 * to run first: it creates the reporter that processPendingReport() reads from and
 * updateSessionState() writes to. A pending report is parsed, joined with log breadcrumbs and the
 * diagnostic context into one bundle, written to disk, offered for upload when HTTP is enabled,
 * and then purged. Session text stored now comes back as the custom data of a report read at a
 * later launch.
 */
#include "app/shell/crash_reporting.h"

#include "app/base/diagnostic_context.h"
#include "app/base/process_facts.h"
#include "app/shell/ui_action_trail.h"
#include "app/base/vlm_log.h"
#include "platform/prompter.h"
#include "platform/serial_queue.h"
#include "platform/settings.h"
#include "platform/text.h"
#include "shared/documents/app_support_paths.h"

#include <cstdint>
#include <limits>

using namespace base;
using namespace documents;

namespace shell {

namespace {

void logLine(VLMLogLevel level, const std::string& message) {
    VLMLog::shared().log(level, VLMLogCategory::app, message);
}

// Fills only the callbacks that are empty, so a caller can replace one and keep the other
// defaults. Afterwards all three can be called without a check; httpSink stays as given, since the
// constructor resolves it.
CrashReporting::Environment withDefaults(CrashReporting::Environment environment) {
    if (!environment.makeReporter)
        environment.makeReporter = []() -> std::unique_ptr<CrashReporterBackend> {
            return SignalCrashHandler::create(AppSupportPaths::appDirectory());
        };
    if (!environment.debuggerAttached) environment.debuggerAttached = [] { return ProcessFacts::isDebuggerAttached(); };
    if (!environment.installActionTrail) environment.installActionTrail = [] { UIActionTrail::shared().install(); };
    return environment;
}

}  // namespace

CrashReporting& CrashReporting::shared() {
    // Never destroyed: the crash handler and the trail refer to it until the process ends.
    static CrashReporting* const instance = new CrashReporting();
    return *instance;
}

CrashReporting::CrashReporting() : CrashReporting(Environment{}) {}

CrashReporting::CrashReporting(Environment environment) : environment_(withDefaults(std::move(environment))) {
    // Assigned in the body because httpSink is declared before environment_: an initialiser for it
    // would read environment_ before that member exists.
    httpSink = environment_.httpSink ? *environment_.httpSink : HTTPSink::fromSettings(platform::Settings::standard());
}

void CrashReporting::start() {
    // Comes before the early returns, so the trail is installed even when no reporter can be made
    // or a debugger keeps the handler off.
    environment_.installActionTrail();

    reporter_ = environment_.makeReporter();
    if (!reporter_) {
        logLine(VLMLogLevel::error,
                std::string("CrashReporting: could not create ") + SignalCrashHandler::sourceName + " reporter");
        return;
    }
    // reporter_ stays set on this path, which is what lets processPendingReport() still read an
    // older report. isHandlerEnabled_ stays false, so updateSessionState() ignores its calls.
    if (environment_.debuggerAttached()) {
        logLine(VLMLogLevel::info,
                "CrashReporting: debugger attached; handler not enabled (run detached to capture crashes). "
                "Pending reports still processed.");
        return;
    }
    std::string error;
    if (reporter_->enableCrashReporter(error)) {
        isHandlerEnabled_ = true;
        logLine(VLMLogLevel::info, "CrashReporting: crash handler installed (signal)");
    } else {
        logLine(VLMLogLevel::error, "CrashReporting: failed to enable crash reporter: " + error);
    }
}

void CrashReporting::updateSessionState(const std::string& text) {
    if (!platform::MainQueue::isMainThread() || !isHandlerEnabled_ || !reporter_) return;
    // lastSessionState_ starts without a value, so even an empty first text counts as new. Text
    // refused by the check above is not remembered and is accepted if it comes again once the
    // handler is enabled.
    if (lastSessionState_ == text) return;
    lastSessionState_ = text;
    reporter_->setCustomData(text);
}

void CrashReporting::processPendingReport() {
    if (reporter_ && reporter_->hasPendingCrashReport()) {
        std::optional<PendingCrashReport> report;
        try {
            const std::string bytes = reporter_->loadPendingCrashReportData();
            report = reporter_->parseCrashReport(bytes);
        } catch (const std::exception& error) {
            logLine(VLMLogLevel::error,
                    std::string("CrashReporting: failed to load/parse pending report: ") + error.what());
            // A report that cannot be read is dropped, or it would fail again at the next launch.
            // The optional stays empty, so no bundle is written for it.
            reporter_->purgePendingCrashReport();
        }

        if (report) {
            CrashReportBundle bundle;
            bundle.crashText = report->text.value_or(std::string("(") + SignalCrashHandler::sourceName +
                                                     " produced no text representation of the crash.)");
            bundle.crashTime = report->timestamp;
            std::optional<DateStamps::Date> crashedStart;
            std::optional<std::int64_t> crashedID;
            if (report->hasProcessInfo) {
                crashedStart = report->processStartTime;
                // An ID above 9223372036854775807 does not fit the signed type and could turn
                // negative in the cast, so it is left empty instead.
                if (report->processID <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                    crashedID = static_cast<std::int64_t>(report->processID);
            }
            // The custom data is replaced as a whole when it is not valid UTF-8, which keeps
            // broken bytes out of the text report.
            bundle.sessionState = report->customData && platform::isValidUTF8(*report->customData)
                                      ? *report->customData
                                      : std::string("(none recorded)");
            bundle.appVersion = appShortVersion();
            bundle.appBuild = appBuildNumber();
            bundle.osVersion = macOSVersionString();
            bundle.breadcrumbs = VLMLog::shared().breadcrumbText(true, 32768);
            const auto context = VLMDiagnosticContext::currentSnapshotText();
            bundle.diagnosticContext =
                context ? VLMDiagnosticContext::annotatedForCrash(*context, bundle.crashTime, crashedStart, crashedID)
                        : std::string("(no diagnostic context captured)");
            bundle.source = SignalCrashHandler::sourceName;

            // The disk copy comes before the question, so declining or a failed upload does not
            // lose the report.
            diskSink.write(bundle);
            if (httpSink.isEnabled) askToSend(bundle);

            // Purged only after the write and the question: if the process ends during either, the
            // pending report is still there for the next launch.
            reporter_->purgePendingCrashReport();
            logLine(VLMLogLevel::info, "CrashReporting: pending report processed and purged");
        }
    }
    VLMDiagnosticContext::loadPreviousSession();
}

void CrashReporting::askToSend(const CrashReportBundle& bundle) {
    platform::AlertRequest request;
    request.title = "Send Crash Report?";
    request.message =
        "Velmora closed unexpectedly last time. Would you like to send a crash report to help fix the problem? "
        "The report includes file paths and diagnostic details.";
    request.buttons = {"Send Report", "Don't Send"};
    const auto response = platform::Prompter::current().alert(request);
    // The index follows the order of request.buttons, so 0 is "Send Report". Every other value
    // counts as declining, and nothing is sent.
    if (response.buttonIndex == 0) {
        // The callback captures nothing, so it does not depend on this object or the bundle. Its
        // result is only logged; the caller purges the pending report whatever the upload does.
        httpSink.send(bundle, [](bool success) {
            logLine(VLMLogLevel::info,
                    std::string("CrashReporting: consented upload finished, success=") + (success ? "true" : "false"));
        });
    } else {
        logLine(VLMLogLevel::info, "CrashReporting: user declined to send crash report");
    }
}

}  // namespace shell
