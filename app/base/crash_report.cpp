/*
 * Lays out a crash report as plain text and writes it to a file named after the crash time.
 * DiskSink::write resolves the folder, picks a name and writes the file under one lock, then logs
 * the outcome and passes it to the completion.
 */
#include "app/base/crash_report.h"

#include "app/base/process_facts.h"
#include "app/base/vlm_log.h"
#include "platform/bundle_info.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "shared/documents/app_support_paths.h"

#include <mutex>
#include <system_error>

using namespace documents;

namespace base {

std::string CrashReportBundle::reportText() const {
    std::string text;
    text += "==== DerovevAzevud Crash Report ====\n";
    text += "Source:      " + source + "\n";
    text += "App Version: " + appVersion + " (" + appBuild + ")\n";
    text += "OS Version:  " + osVersion + "\n";
    if (crashTime) text += "Crash Time:  " + DateStamps::formatSeconds(*crashTime) + "\n";
    text += "\n";
    if (sessionState) {
        text += "---- Session State at Crash (key window and last action) ----\n";
        text += *sessionState + "\n";
        text += "\n";
    }
    text += "---- Diagnostic Context (input data) ----\n";
    text += diagnosticContext + "\n";
    text += "\n";
    text += "---- Recent Breadcrumbs ----\n";
    text += breadcrumbs + "\n";
    text += "\n";
    text += "---- Crash ----\n";
    text += crashText + "\n";
    return text;
}

std::string appShortVersion() {
    return platform::BundleInfo::main().shortVersion.value_or("unknown");
}

std::string appBuildNumber() {
    return platform::BundleInfo::main().buildNumber.value_or("unknown");
}

std::string macOSVersionString() {
    return ProcessFacts::kernelVersionString();
}

std::filesystem::path DiskSink::fileURL(const std::filesystem::path& folder, DateStamps::Date date) {
    const std::string base = "crash-" + DateStamps::formatFileName(date);
    std::filesystem::path candidate;
    for (int index = 1; index <= 100; ++index) {
        // Index 1 gives the plain name, such as "crash-2025-03-14_09-26-53.txt"; index 2 gives
        // "crash-2025-03-14_09-26-53-2.txt".
        candidate = folder / (index == 1 ? base + ".txt" : base + "-" + platform::formatInteger(index) + ".txt");
        std::error_code error;
        // If the check itself fails, exists returns false and the candidate counts as free; the
        // write that follows then shows whether the folder is usable.
        if (!std::filesystem::exists(candidate, error)) break;
    }
    return candidate;
}

void DiskSink::write(const CrashReportBundle& bundle, const std::function<void(bool)>& completion) const {
    auto& log = VLMLog::shared();
    const auto folder = AppSupportPaths::crashReportsDirectory();
    if (!folder) {
        log.log(VLMLogLevel::error, VLMLogCategory::app, "DiskSink: could not resolve crash reports directory");
        if (completion) completion(false);
        return;
    }
    // The in-process path (main thread) and the MetricKit path (its own thread) may write in the same
    // second: choosing the name and writing the file is one step, or one report would replace the other.
    static std::mutex writing;
    bool written = false;
    std::filesystem::path url;
    {
        std::lock_guard lock(writing);
        // Without a crash time the file is named after the moment of writing, while the report
        // leaves out its crash time line.
        url = fileURL(*folder, bundle.crashTime.value_or(std::chrono::system_clock::now()));
        try {
            platform::writeFileAtomically(url, bundle.reportText());
            written = true;
        } catch (const std::exception& error) {
            // The exception stops here: it is logged, written stays false, and the completion
            // hears of the failure.
            log.log(VLMLogLevel::error, VLMLogCategory::app,
                    std::string("DiskSink: failed to write crash report: ") + error.what());
        }
    }
    // The lock is released by now, so a completion may write another report itself; under the lock
    // that would deadlock, as std::mutex cannot be locked twice by one thread.
    if (written) log.log(VLMLogLevel::info, VLMLogCategory::app, "DiskSink: wrote crash report to " + url.string());
    if (completion) completion(written);
}

}  // namespace base
