// One crash report (CrashReportBundle), its text layout, the version texts it prints and DiskSink, which
// writes reports into the CrashReports folder.
#pragma once

#include "app/base/date_stamps.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace base {

struct CrashReportBundle {
    std::string crashText;
    std::string appVersion;
    std::string appBuild;
    std::string osVersion;
    std::string breadcrumbs;
    std::string diagnosticContext;
    std::string source;
    std::optional<DateStamps::Date> crashTime;
    std::optional<std::string> sessionState;

    // The report: banner, source, versions, crash time (when known), then the session state (when known),
    // the diagnostic context, the breadcrumbs and the crash itself, each under its heading.
    std::string reportText() const;
};

// The application's short version and build number, "unknown" when the build did not set them.
std::string appShortVersion();
std::string appBuildNumber();
// The running system's version as major.minor.patch; here the Linux kernel release (e.g. "6.1.0").
std::string macOSVersionString();

// Writes bundles as UTF-8 text files "crash-yyyy-MM-dd_HH-mm-ss[-N].txt" into
// AppSupportPaths::crashReportsDirectory(). Holds no state; safe to call from any thread.
class DiskSink {
public:
    // Synchronous. The completion (if any) receives true after a successful write. Outcomes are logged.
    void write(const CrashReportBundle& bundle, const std::function<void(bool)>& completion = {}) const;

    // The file a report of `date` goes to in `folder`: the plain name, else the first free "-2" ... "-100";
    // when all 100 exist, the "-100" one (which is then replaced).
    static std::filesystem::path fileURL(const std::filesystem::path& folder, DateStamps::Date date);
};

}  // namespace base
