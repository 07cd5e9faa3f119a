// The in-process crash reporter: what CrashReporting needs of a crash reporter (CrashReporterBackend), and
// the one that serves on Linux (SignalCrashHandler).
//
// SignalCrashHandler installs a handler for SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT and SIGTRAP that runs on
// an alternate stack and writes, with async-signal-safe calls only, the facts of the crash into a pending-
// report file in the application folder: process ID, process start, crash time, signal, code, fault address,
// the custom data (the session state) and the backtrace. It then restores the default action and re-raises,
// so the process still dies of the original signal. Everything the handler touches is prepared when the
// handler is enabled; the next launch parses the file into a report.
#pragma once

#include "app/base/date_stamps.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace base {

// A crash report left by an earlier run, as the crash reporter parsed it.
struct PendingCrashReport {
    std::optional<std::string> text;            // the crash as text
    std::optional<DateStamps::Date> timestamp;  // when the crash happened
    bool hasProcessInfo = false;
    std::optional<DateStamps::Date> processStartTime;
    std::uint64_t processID = 0;            // meaningful when hasProcessInfo
    std::optional<std::string> customData;  // bytes handed over with setCustomData
};

class CrashReporterError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class CrashReporterBackend {
public:
    virtual ~CrashReporterBackend() = default;
    // Enables the crash handler; false with a description on failure.
    virtual bool enableCrashReporter(std::string& error) = 0;
    // Bytes the handler writes into a report if the process crashes later.
    virtual void setCustomData(std::string_view bytes) = 0;
    virtual bool hasPendingCrashReport() = 0;
    // Throw CrashReporterError (or another std::exception) with a description.
    virtual std::string loadPendingCrashReportData() = 0;
    virtual PendingCrashReport parseCrashReport(std::string_view bytes) = 0;
    virtual void purgePendingCrashReport() = 0;
};

class SignalCrashHandler : public CrashReporterBackend {
public:
    // The crash reporter's name: the "Source:" of its reports.
    static constexpr const char* sourceName = "SignalCrashHandler";
    static constexpr const char* pendingFileName = "pending-crash-report";
    // The most custom-data bytes a report carries; longer data is cut at a character boundary.
    static constexpr std::size_t customDataCapacity = 16384;

    // A reporter keeping its pending report in `folder`; none without a folder.
    static std::unique_ptr<SignalCrashHandler> create(const std::optional<std::filesystem::path>& folder);

    ~SignalCrashHandler() override;

    bool enableCrashReporter(std::string& error) override;
    void setCustomData(std::string_view bytes) override;
    bool hasPendingCrashReport() override;
    std::string loadPendingCrashReportData() override;
    PendingCrashReport parseCrashReport(std::string_view bytes) override;
    void purgePendingCrashReport() override;

    const std::filesystem::path& pendingReportURL() const { return pendingURL_; }

    // The pending-report format, for the parser's own tests.
    static PendingCrashReport parse(std::string_view bytes);

private:
    explicit SignalCrashHandler(std::filesystem::path pendingURL);
    std::filesystem::path pendingURL_;
    bool enabled_ = false;
};

}  // namespace base
