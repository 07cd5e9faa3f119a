// Helpers shared by the shell's tests: an isolated home with its own logger and a fresh diagnostic context.
#pragma once

#include "app/base/date_stamps.h"
#include "app/base/diagnostic_context.h"
#include "app/base/vlm_log.h"
#include "shared/documents/app_support_paths.h"
#include "support/test_support.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace shell_test {

inline std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The message part of each breadcrumb line ("<stamp> | <LEVEL> | <category> | <message>").
inline std::vector<std::string> messages(const std::string& breadcrumbs, const std::string& category = {}) {
    std::vector<std::string> out;
    for (const auto& line : splitLines(breadcrumbs)) {
        const auto first = line.find(" | ");
        if (first == std::string::npos) continue;
        const auto second = line.find(" | ", first + 3);
        const auto third = line.find(" | ", second + 3);
        if (second == std::string::npos || third == std::string::npos) continue;
        if (!category.empty() && line.substr(second + 3, third - second - 3) != category) continue;
        out.push_back(line.substr(third + 3));
    }
    return out;
}

inline bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A temporary home whose logger writes into its own Logs folder and is the process-wide one while alive;
// the diagnostic context starts empty.
class ShellHome {
public:
    ShellHome()
        : logger_(std::make_unique<base::VLMLog>(documents::AppSupportPaths::logsDirectory())), scoped_(*logger_) {
        base::VLMDiagnosticContext::resetForTesting();
    }
    ~ShellHome() {
        logger_->drain();
        base::VLMDiagnosticContext::resetForTesting();
    }

    const testing_support::IsolatedHome& home() const { return home_; }
    base::VLMLog& log() { return *logger_; }
    std::filesystem::path appFolder() const { return *documents::AppSupportPaths::appDirectory(); }
    std::filesystem::path logsFolder() const { return *documents::AppSupportPaths::logsDirectory(); }
    std::filesystem::path crashReportsFolder() const { return *documents::AppSupportPaths::crashReportsDirectory(); }

    // Everything logged so far (a synchronous read-back: every earlier line is on disk).
    std::string breadcrumbs() { return logger_->breadcrumbText(false, 1u << 24); }
    std::vector<std::string> logged(const std::string& category = {}) { return messages(breadcrumbs(), category); }

    std::vector<std::filesystem::path> crashReports() const {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(crashReportsFolder()))
            files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        return files;
    }

private:
    testing_support::IsolatedHome home_;  // first: the logger asks for the Logs folder inside it
    std::unique_ptr<base::VLMLog> logger_;
    base::VLMLog::ScopedShared scoped_;
};

// Sets TZ for the lifetime of the object.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const std::string& zone) {
        env_.emplace("TZ", zone);
        base::DateStamps::timeZoneDidChange();
    }
    ~ScopedTimeZone() {
        env_.reset();
        base::DateStamps::timeZoneDidChange();
    }

private:
    std::optional<testing_support::ScopedEnv> env_;
};

inline base::DateStamps::Date utc(int year, unsigned month, unsigned day, int hour, int minute, int second,
                                  int millis = 0) {
    const auto days =
        std::chrono::sys_days(std::chrono::year(year) / std::chrono::month(month) / std::chrono::day(day));
    return base::DateStamps::Date(std::chrono::duration_cast<base::DateStamps::Date::duration>(
        days.time_since_epoch() + std::chrono::hours(hour) + std::chrono::minutes(minute) +
        std::chrono::seconds(second) + std::chrono::milliseconds(millis)));
}

}  // namespace shell_test
