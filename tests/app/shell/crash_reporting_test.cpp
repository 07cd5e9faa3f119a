/*
 * Tests crash reporting from the text of a report up to real crashes in a separate process. The
 * in-process tests forge the files an earlier run would have left (pending report, breadcrumbs,
 * diagnostic snapshot), run start() and then processPendingReport(), and check the report file,
 * the log lines and the clean-up. The probe tests run the crash_probe program twice over the same
 * folders: the first run dies of a signal, the second launches and turns what was left into a
 * report. State passes between the steps through files under a ShellHome, so the files must be
 * written before the processing step and anything needed from them read before the next run
 * removes it.
 */
#include "app/shell/crash_reporting.h"
#include "app/base/crash_report.h"
#include "app/base/signal_crash_handler.h"
#include "platform/bundle_info.h"
#include "platform/prompter.h"
#include "platform/settings.h"
#include "platform/tool_runner.h"
#include "shell_test_support.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <thread>

using namespace base;
using namespace documents;
using namespace shell;

using shell_test::contains;
using shell_test::ShellHome;
using shell_test::utc;
using testing_support::readText;
using testing_support::writeText;

namespace {

// A crash reporter that remembers what it was asked.
class FakeReporter : public CrashReporterBackend {
public:
    // Set before start() asks for the handler. False makes enableCrashReporter() fail with a text
    // that must come back at the end of the log line.
    bool enableSucceeds = true;
    // Each call adds an entry, repeats included, so a state that was forwarded twice would show up
    // as an extra element.
    std::vector<std::string> customData;
    int enableCalls = 0;

    // The error text is filled in on failure alone; on success the caller's string stays as it
    // was.
    bool enableCrashReporter(std::string& error) override {
        ++enableCalls;
        if (!enableSucceeds) error = "no signal for you";
        return enableSucceeds;
    }
    // The view's bytes are copied into a string of the fake's own, so they can still be compared
    // after the caller's buffer is gone.
    void setCustomData(std::string_view bytes) override { customData.emplace_back(bytes); }
    bool hasPendingCrashReport() override { return false; }
    // With hasPendingCrashReport() false, loading or parsing has no valid answer here, so both
    // throw instead of handing back an empty report.
    std::string loadPendingCrashReportData() override { throw CrashReporterError("nothing pending"); }
    PendingCrashReport parseCrashReport(std::string_view) override { throw CrashReporterError("nothing pending"); }
    void purgePendingCrashReport() override {}
};

// Chooses which optional lines pendingReport() writes. An unset customData leaves the line out
// altogether, while an empty string still writes "custom-data: 0" and a blank line; the two lead
// to different session texts in the report.
struct PendingFields {
    bool crashTime = true;
    bool pid = true;
    std::optional<std::string> customData = std::string(
        "Key window: 'Print Layout' (SheetLayoutViewController)\n"
        "Last action: none\nRecorded: 2025-03-14 08:00:00.000 Z");
};

// A pending report as the signal handler writes it: crash at 2025-03-14 08:26:53.5 UTC, process 4242
// started at 08:00:00 UTC.
std::string pendingReport(const PendingFields& fields = {}) {
    std::string text = "PELLOR-PENDING-CRASH 1\nexecutable: /opt/pellor/PellorDN\n";
    // The pid and the process start go in or out together. 1741939200 is 08:00:00 UTC, and the
    // crash time below is 1613.5 seconds later, which gives 08:26:53.5.
    if (fields.pid) text += "pid: 4242\nprocess-start: 1741939200.000000\n";
    if (fields.crashTime) text += "crash-time: 1741940813.500000000\n";
    text += "signal: 11\ncode: 1\naddress: 0x0000000000000010\n";
    // The byte count comes before the data because the data has line breaks of its own and cannot
    // be ended by one. The default text is 108 bytes long, so it is written as "custom-data: 108",
    // then the text, then a line break outside the count.
    if (fields.customData)
        text += "custom-data: " + std::to_string(fields.customData->size()) + "\n" + *fields.customData + "\n";
    // The frames run up to the "end" line, which marks the file as complete; without it the report
    // is refused as truncated.
    text += "frames:\n/opt/pellor/PellorDN(main+0x10)[0x401000]\n/lib/libc.so.6(+0x271ca)[0x7f0000]\nend\n";
    return text;
}

// Crash reporting over a real SignalCrashHandler in the application folder, but never enabled in the test
// process (a debugger is "attached"); the trail is not installed.
CrashReporting::Environment forgedEnvironment(std::optional<HTTPSink> httpSink = HTTPSink{}) {
    CrashReporting::Environment environment;
    // The folder is looked up when the lambda runs, not when the environment is built, so the
    // reporter uses the application folder in force at that moment.
    environment.makeReporter = []() -> std::unique_ptr<CrashReporterBackend> {
        return SignalCrashHandler::create(AppSupportPaths::appDirectory());
    };
    environment.debuggerAttached = [] { return true; };
    environment.installActionTrail = [] {};
    environment.httpSink = std::move(httpSink);
    return environment;
}

// Returns the text between a heading and the next known heading, or a marker text when the heading
// is missing, so that a failed comparison shows what was wrong.
std::string section(const std::string& report, const std::string& heading) {
    const auto start = report.find(heading + "\n");
    if (start == std::string::npos) return "<no section " + heading + ">";
    // Skips the heading and its line break. An empty section then starts right at the two line
    // breaks before the next heading and comes back as "".
    const auto bodyStart = start + heading.size() + 1;
    // A section's text may hold "----" lines of its own: it ends where the next heading of the report begins.
    std::size_t end = std::string::npos;
    for (const char* next :
         {"---- Session State at Crash (key window and last action) ----", "---- Diagnostic Context (input data) ----",
          "---- Recent Breadcrumbs ----", "---- Crash ----"})
        end = std::min(end, report.find("\n\n" + std::string(next) + "\n", bodyStart));
    // The last section has no heading after it, so it runs to the end of the report.
    return report.substr(bodyStart, end == std::string::npos ? std::string::npos : end - bodyStart);
}

}  // namespace

TEST(CrashReportBundle, ReportTextLayout) {
    // POSIX zone strings count westwards, so "CET-1" is one hour ahead of UTC. The crash at
    // 08:26:53.5 UTC must print as 09:26:53 +01:00, with the half second dropped.
    shell_test::ScopedTimeZone zone("CET-1");
    CrashReportBundle bundle;
    bundle.crashText = "Signal: 11\nframes";
    bundle.appVersion = "2.1";
    bundle.appBuild = "214";
    bundle.osVersion = "6.1.0";
    // These breadcrumbs end with a line break and the layout adds its own after the section, which
    // is why the expected text has one more empty line before the crash heading than before the
    // others.
    bundle.breadcrumbs = "line 1\nline 2\n";
    bundle.diagnosticContext = "(no diagnostic context captured)";
    bundle.source = "SignalCrashHandler";
    bundle.crashTime = utc(2025, 3, 14, 8, 26, 53, 500);
    bundle.sessionState = "Key window: none\nLast action: none\nRecorded: x";
    EXPECT_EQ(bundle.reportText(),
              "==== DerovevAzevud Crash Report ====\n"
              "Source:      SignalCrashHandler\n"
              "App Version: 2.1 (214)\n"
              "OS Version:  6.1.0\n"
              "Crash Time:  2025-03-14 09:26:53 +01:00\n"
              "\n"
              "---- Session State at Crash (key window and last action) ----\n"
              "Key window: none\nLast action: none\nRecorded: x\n"
              "\n"
              "---- Diagnostic Context (input data) ----\n"
              "(no diagnostic context captured)\n"
              "\n"
              "---- Recent Breadcrumbs ----\n"
              "line 1\nline 2\n\n"
              "\n"
              "---- Crash ----\n"
              "Signal: 11\nframes\n");

    bundle.source = "MetricKit";
    // Without a crash time its line disappears, and without a session state the whole section
    // goes, heading included; no placeholder takes their place at this level.
    bundle.crashTime.reset();
    bundle.sessionState.reset();
    EXPECT_EQ(
        bundle.reportText(),
        "==== DerovevAzevud Crash Report ====\nSource:      MetricKit\nApp Version: 2.1 (214)\nOS Version:  6.1.0\n"
        "\n---- Diagnostic Context (input data) ----\n(no diagnostic context captured)\n"
        "\n---- Recent Breadcrumbs ----\nline 1\nline 2\n\n"
        "\n---- Crash ----\nSignal: 11\nframes\n");
}

TEST(CrashReportBundle, VersionTextsComeFromTheBundleAndTheKernel) {
    // The bundle information is shared by the whole process, so it is saved here and put back
    // below. The checks in between are EXPECTs, which go on after a failure, so the restore is
    // still reached.
    const auto saved = platform::BundleInfo::main();
    auto info = saved;
    info.shortVersion = "3.0";
    info.buildNumber.reset();
    platform::BundleInfo::setMain(info);
    EXPECT_EQ(appShortVersion(), "3.0");
    EXPECT_EQ(appBuildNumber(), "unknown");
    platform::BundleInfo::setMain(saved);
    // regex_match must cover the whole string: three numbers and nothing after them, so a suffix
    // on the kernel release has to be cut off.
    EXPECT_TRUE(std::regex_match(macOSVersionString(), std::regex("[0-9]+\\.[0-9]+\\.[0-9]+")));
}

TEST(DiskSink, NamesReportsAfterTheirSecondAndCountsUpTo100) {
    shell_test::ScopedTimeZone zone("UTC0");
    ShellHome home;
    DiskSink sink;
    CrashReportBundle bundle;
    // The 100 milliseconds do not reach the file name. All the reports below share one second and
    // therefore compete for the same name.
    bundle.crashTime = utc(2025, 3, 14, 8, 26, 53, 100);
    std::vector<bool> outcomes;
    for (int i = 1; i <= 3; ++i) {
        bundle.crashText = "report " + std::to_string(i);
        // The callback writes to a local by reference and the result is checked right after the
        // loop, so this relies on write() calling back before it returns.
        sink.write(bundle, [&outcomes](bool ok) { outcomes.push_back(ok); });
    }
    EXPECT_EQ(outcomes, (std::vector<bool>{true, true, true}));
    const auto folder = home.crashReportsFolder();
    EXPECT_NE(readText(folder / "crash-2025-03-14_08-26-53.txt").find("report 1"), std::string::npos);
    EXPECT_NE(readText(folder / "crash-2025-03-14_08-26-53-2.txt").find("report 2"), std::string::npos);
    EXPECT_NE(readText(folder / "crash-2025-03-14_08-26-53-3.txt").find("report 3"), std::string::npos);
    EXPECT_TRUE(contains(home.logged("app"),
                         "DiskSink: wrote crash report to " + (folder / "crash-2025-03-14_08-26-53-3.txt").string()));

    // With 100 files of that second, the last one is replaced.
    for (int i = 4; i <= 100; ++i)
        writeText(folder / ("crash-2025-03-14_08-26-53-" + std::to_string(i) + ".txt"), "old");
    bundle.crashText = "report 101";
    sink.write(bundle);
    // The first file has no number and the others run from -2 to -100, which makes 100 names.
    // Three were written by the sink and 97 by the loop above, so one more report must not add a
    // file.
    EXPECT_EQ(home.crashReports().size(), 100u);
    EXPECT_NE(readText(folder / "crash-2025-03-14_08-26-53-100.txt").find("report 101"), std::string::npos);
}

TEST(DiskSink, ReportsAFolderThatCannotBeMade) {
    ShellHome home;
    // /dev/null is not a directory, so no folder can be made below it, whatever rights the test
    // runs with.
    testing_support::ScopedEnv env("XDG_DATA_HOME", "/dev/null/nowhere");
    // Starts as true so that a callback that never came would fail the test just as a wrong result
    // would.
    bool outcome = true;
    DiskSink().write(CrashReportBundle{}, [&outcome](bool ok) { outcome = ok; });
    EXPECT_FALSE(outcome);
    EXPECT_TRUE(contains(home.logged("app"), "DiskSink: could not resolve crash reports directory"));
}

TEST(CrashReporting, StartLogsHowTheHandlerWasInstalled) {
    struct Case {
        const char* name;
        bool creatable, debugger, enables;
        const char* line;
        bool enabled;
    };
    // The flags are creatable, debugger and enables. The debugger case has enables set to true, so
    // the handler staying off there comes from the debugger and not from a reporter that failed.
    const Case cases[] = {
        {"no reporter", false, false, true, "CrashReporting: could not create SignalCrashHandler reporter", false},
        {"under a debugger", true, true, true,
         "CrashReporting: debugger attached; handler not enabled (run detached to capture crashes). Pending reports "
         "still processed.",
         false},
        {"enabled", true, false, true, "CrashReporting: crash handler installed (signal)", true},
        {"enabling fails", true, false, false, "CrashReporting: failed to enable crash reporter: no signal for you",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new home for every case keeps the log of one case out of the next, which the
        // comparison with exactly one line needs.
        ShellHome home;
        int trailInstalls = 0;
        // Points into the reporter that the factory gives away, so it may be used only while the
        // CrashReporting object below keeps that reporter. It stays null when no reporter was
        // made.
        FakeReporter* fake = nullptr;
        CrashReporting::Environment environment;
        environment.makeReporter = [&]() -> std::unique_ptr<CrashReporterBackend> {
            if (!c.creatable) return nullptr;
            auto reporter = std::make_unique<FakeReporter>();
            reporter->enableSucceeds = c.enables;
            fake = reporter.get();
            return reporter;
        };
        environment.debuggerAttached = [&] { return c.debugger; };
        environment.installActionTrail = [&] { ++trailInstalls; };
        environment.httpSink = HTTPSink{};
        CrashReporting reporting(environment);
        reporting.start();

        EXPECT_EQ(trailInstalls, 1);  // the trail goes in first, whatever happens next
        EXPECT_EQ(reporting.isHandlerEnabled(), c.enabled);
        EXPECT_EQ(home.logged("app"), std::vector<std::string>{c.line});

        // The session state reaches the reporter only with the handler on, only from the main thread, and
        // only when it changed.
        reporting.updateSessionState("state 1");
        reporting.updateSessionState("state 1");
        // The join lets the refused call finish before "state 2" is sent. Without it the order of
        // the calls would be open, and the object could be used after its end.
        std::thread([&reporting] { reporting.updateSessionState("from another thread"); }).join();
        reporting.updateSessionState("state 2");
        if (fake) {
            // The repeated "state 1" and the text from the other thread must both be missing,
            // which leaves two entries out of four calls. With the handler off, nothing at all may
            // reach the reporter.
            const std::vector<std::string> expected =
                c.enabled ? std::vector<std::string>{"state 1", "state 2"} : std::vector<std::string>{};
            EXPECT_EQ(fake->customData, expected);
        }
    }
}

TEST(CrashReporting, APendingReportBecomesAFileWithoutAsking) {
    shell_test::ScopedTimeZone zone("UTC0");
    ShellHome home;
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scopedPrompter(prompter);

    // An earlier run's breadcrumbs, its snapshot and its pending report.
    writeText(home.logsFolder() / "breadcrumbs.log", "2025-03-14 08:26:50.000 Z | INFO | app | earlier run\n");
    // The process ID and start time agree with those in pendingReport(), so the snapshot belongs
    // to the crashed process. Captured at 08:25:00 for a crash at 08:26:53.5, it is reported as 1
    // minute 53 seconds old.
    writeText(home.appFolder() / "diagnostic-context.txt",
              "==== Diagnostic Context Snapshot ====\nCaptured: 2025-03-14 08:25:00.000 Z\nProcess ID: 4242\n"
              "Process Started: 2025-03-14 08:00:00.000 Z\nMeasurement File: chart.txt\n\n"
              "---- Raw Measurement Data (full dump) ----\nraw line\n\n---- Working Data: (none) ----\n(none)\n");
    writeText(home.appFolder() / "pending-crash-report", pendingReport());

    CrashReporting reporting(forgedEnvironment());
    reporting.start();
    // Puts a line of this launch into the log before the processing, so that leaving it out of the
    // breadcrumbs section is really put to the test.
    home.log().log(VLMLogLevel::info, VLMLogCategory::app, "App launching v1 (1) on Linux 6.1.0");
    reporting.processPendingReport();

    const auto reports = home.crashReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].filename(), "crash-2025-03-14_08-26-53.txt");
    const std::string report = readText(reports[0]);
    EXPECT_TRUE(report.starts_with(
        "==== DerovevAzevud Crash Report ====\nSource:      SignalCrashHandler\nApp Version: " + appShortVersion() +
        " (" + appBuildNumber() + ")\nOS Version:  " + macOSVersionString() +
        "\nCrash Time:  2025-03-14 08:26:53 Z\n\n"))
        << report;
    EXPECT_EQ(section(report, "---- Session State at Crash (key window and last action) ----"),
              *PendingFields().customData);
    EXPECT_EQ(section(report, "---- Diagnostic Context (input data) ----"),
              "Age at crash: 1 minute 53 seconds (crash at 2025-03-14 08:26:53 Z).\n"
              "==== Diagnostic Context Snapshot ====\nCaptured: 2025-03-14 08:25:00.000 Z\nProcess ID: 4242\n"
              "Process Started: 2025-03-14 08:00:00.000 Z\nMeasurement File: chart.txt\n\n"
              "---- Raw Measurement Data (full dump) ----\nraw line\n\n---- Working Data: (none) ----\n(none)\n");
    // Only the earlier run's breadcrumbs, not this launch's lines.
    EXPECT_EQ(section(report, "---- Recent Breadcrumbs ----"),
              "2025-03-14 08:26:50.000 Z | INFO | app | earlier run\n");
    // Takes the tail from the crash heading on, so that the checks below cannot be met by the
    // snapshot, which has a "Process ID: 4242" line too.
    const std::string crash = report.substr(report.find("---- Crash ----\n"));
    EXPECT_NE(crash.find("Process ID:      4242\n"), std::string::npos) << crash;
    EXPECT_NE(crash.find("Signal:          11 (SIGSEGV)\nCode:            1 (SEGV_MAPERR)\n"
                         "Fault Address:   0x0000000000000010\n"),
              std::string::npos);
    // The report stops at the last frame: the "end" line belongs to the pending file's format and
    // is not carried over.
    EXPECT_TRUE(crash.ends_with("/lib/libc.so.6(+0x271ca)[0x7f0000]\n")) << crash;

    // The sink of the forged environment is off by default, so the report is written and purged
    // without a question to the user.
    EXPECT_TRUE(prompter.alerts().empty());
    const auto lines = home.logged("app");
    EXPECT_EQ(lines.back(), "CrashReporting: pending report processed and purged");
    EXPECT_FALSE(std::filesystem::exists(home.appFolder() / "pending-crash-report"));
    // Then the context take-over: the snapshot left memory for the MetricKit path and the disk.
    EXPECT_FALSE(std::filesystem::exists(home.appFolder() / "diagnostic-context.txt"));
    EXPECT_TRUE(VLMDiagnosticContext::previousSessionContextText().starts_with("Left by the previous app session"));
}

TEST(CrashReporting, ReportsWithoutSomeFacts) {
    shell_test::ScopedTimeZone zone("UTC0");
    struct Case {
        const char* name;
        PendingFields fields;
        const char* sessionState;
        bool crashTimeLine;
    };
    // The first two flags stand for the crash time and the process facts. A lone \xE9 byte opens a
    // UTF-8 sequence that never continues, so such data is treated as if none had been recorded.
    // Empty data is valid and gives an empty section instead.
    const Case cases[] = {
        {"no custom data", {true, true, std::nullopt}, "(none recorded)", true},
        {"custom data not UTF-8", {true, true, std::string("caf\xE9")}, "(none recorded)", true},
        {"empty custom data", {true, true, std::string()}, "", true},
        {"no crash time", {false, true, std::string("state")}, "state", false},
        {"no process facts", {true, false, std::string("state")}, "state", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShellHome home;
        writeText(home.appFolder() / "pending-crash-report", pendingReport(c.fields));
        // An empty snapshot file counts as no snapshot.
        writeText(home.appFolder() / "diagnostic-context.txt", "");
        CrashReporting reporting(forgedEnvironment());
        reporting.start();
        // Taken before the processing because a report without a crash time is named after the
        // clock. If the second turns during the run, the name may match this moment or the later
        // one, so both are accepted below.
        const auto before = std::chrono::system_clock::now();
        reporting.processPendingReport();
        const auto reports = home.crashReports();
        ASSERT_EQ(reports.size(), 1u);
        const std::string report = readText(reports[0]);
        EXPECT_EQ(section(report, "---- Session State at Crash (key window and last action) ----"), c.sessionState);
        EXPECT_EQ(report.find("Crash Time:") != std::string::npos, c.crashTimeLine);
        EXPECT_EQ(section(report, "---- Diagnostic Context (input data) ----"), "(no diagnostic context captured)");
        EXPECT_EQ(section(report, "---- Recent Breadcrumbs ----"), "(no breadcrumbs from earlier sessions on disk)");
        if (!c.crashTimeLine) {
            // Named after the time of writing.
            const auto name = reports[0].filename().string();
            EXPECT_TRUE(name == "crash-" + DateStamps::formatFileName(before) + ".txt" ||
                        name == "crash-" + DateStamps::formatFileName(std::chrono::system_clock::now()) + ".txt")
                << name;
        }
    }
}

TEST(CrashReporting, AnUnreadablePendingReportIsPurgedWithoutAFile) {
    const std::string good = pendingReport();
    struct Case {
        const char* name;
        std::string bytes;
        const char* why;
    };
    // Cutting 10 bytes removes "end\n" and the last six bytes of the final frame; cutting 4
    // removes just the end marker. Cutting 20 bytes after the start of "custom-data" leaves three
    // bytes of the 108 announced. In signed 64 bits, nanoseconds reach to about 9.22e9 seconds, so
    // 21741940813 seconds is already too much.
    const Case cases[] = {
        {"empty", "", "is not in the expected format (first line)"},
        {"garbage",
         "\x7f"
         "ELF\x02\x01\x01 binary garbage\n",
         "is not in the expected format (first line)"},
        {"truncated in the frames", good.substr(0, good.size() - 10), "ends early (truncated)"},
        {"truncated in the custom data", good.substr(0, good.find("custom-data") + 20), "ends early (truncated)"},
        {"no end marker", good.substr(0, good.size() - 4), "ends early (truncated)"},
        {"a broken line", "PELLOR-PENDING-CRASH 1\npid 12\nframes:\nend\n", "has an unreadable line 2"},
        {"no signal", "PELLOR-PENDING-CRASH 1\npid: 12\nframes:\nend\n", "names no signal"},
        // Times whose nanoseconds would overflow, and a time before the epoch.
        {"a process start far in the future",
         "PELLOR-PENDING-CRASH 1\npid: 12\nprocess-start: 3455555588400.000000\nsignal: 11\nframes:\nend\n",
         "has an unreadable line 3"},
        {"a crash time far in the future",
         "PELLOR-PENDING-CRASH 1\ncrash-time: 9223372036854775807.000000000\nsignal: 11\nframes:\nend\n",
         "has an unreadable line 2"},
        {"a crash time in the year 2658",
         "PELLOR-PENDING-CRASH 1\ncrash-time: 21741940813.500000000\nsignal: 11\nframes:\nend\n",
         "has an unreadable line 2"},
        {"a process start before 1970", "PELLOR-PENDING-CRASH 1\nprocess-start: -5.000000\nsignal: 11\nframes:\nend\n",
         "has an unreadable line 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShellHome home;
        platform::ScriptedPrompter prompter;
        platform::ScopedPrompter scopedPrompter(prompter);
        writeText(home.appFolder() / "pending-crash-report", c.bytes);
        // The snapshot is not empty and the crash report is unusable, so its removal at the end
        // shows that the take-over does not depend on a successful report.
        writeText(home.appFolder() / "diagnostic-context.txt", "==== Diagnostic Context Snapshot ====\n");
        // Uploads are switched on here, yet no question may appear: without a parsed report there
        // is nothing to send.
        CrashReporting reporting(forgedEnvironment(HTTPSink{true, std::nullopt}));
        reporting.start();
        reporting.processPendingReport();

        EXPECT_TRUE(home.crashReports().empty());
        EXPECT_FALSE(std::filesystem::exists(home.appFolder() / "pending-crash-report"));
        EXPECT_TRUE(prompter.alerts().empty());
        const auto lines = home.logged("app");
        // The purge and the take-over add no log line after the failure, so the failure stays the
        // last entry.
        EXPECT_EQ(
            lines.back(),
            std::string("CrashReporting: failed to load/parse pending report: the pending crash report ") + c.why);
        // Every path ends with the take-over.
        EXPECT_FALSE(std::filesystem::exists(home.appFolder() / "diagnostic-context.txt"));
    }
}

TEST(CrashReporting, WithoutAPendingReportOnlyTheContextIsTakenOver) {
    ShellHome home;
    writeText(home.appFolder() / "diagnostic-context.txt", "==== Diagnostic Context Snapshot ====\nProcess ID: 1\n");
    CrashReporting reporting(forgedEnvironment());
    reporting.processPendingReport();  // not even started: no reporter
    EXPECT_TRUE(home.crashReports().empty());
    EXPECT_FALSE(std::filesystem::exists(home.appFolder() / "diagnostic-context.txt"));
    // Finding no pending report is the normal case at launch, so it leaves no trace in the log,
    // not even for the take-over.
    EXPECT_TRUE(home.logged().empty());
}

TEST(CrashReporting, AsksBeforeSendingWhenUploadsAreEnabled) {
    struct Case {
        int button;
        std::vector<std::string> lines;
    };
    // The numbers are positions in the button list checked below: 0 is "Send Report" and 1 is
    // "Don't Send". -1 matches neither and counts as a refusal. Consent without an endpoint ends
    // in success=false, and the pending report is purged all the same, so the question is not
    // repeated at the next launch.
    const Case cases[] = {
        {0,
         {"HTTPSink: disabled or no endpoint; not sending",
          "CrashReporting: consented upload finished, success=false"}},
        {1, {"CrashReporting: user declined to send crash report"}},
        {-1, {"CrashReporting: user declined to send crash report"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        ShellHome home;
        platform::ScriptedPrompter prompter;
        // The answer must be queued before processPendingReport(), which asks during the call.
        prompter.pushAlertResponse({c.button, false});
        platform::ScopedPrompter scopedPrompter(prompter);
        writeText(home.appFolder() / "pending-crash-report", pendingReport());
        CrashReporting reporting(forgedEnvironment(HTTPSink{true, std::nullopt}));
        reporting.start();
        reporting.processPendingReport();

        ASSERT_EQ(prompter.alerts().size(), 1u);
        const auto alert = prompter.alerts()[0];
        EXPECT_EQ(alert.title, "Send Crash Report?");
        EXPECT_EQ(alert.message,
                  "Velmora closed unexpectedly last time. Would you like to send a crash report to help fix the "
                  "problem? The report includes file paths and diagnostic details.");
        EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Send Report", "Don't Send"}));
        EXPECT_EQ(home.crashReports().size(), 1u);  // written before asking

        auto lines = home.logged("app");
        lines.erase(lines.begin(), lines.begin() + 2);  // the debugger line and the DiskSink line
        auto expected = c.lines;
        expected.push_back("CrashReporting: pending report processed and purged");
        EXPECT_EQ(lines, expected);
    }
}

TEST(CrashReporting, SettingsSwitchUploadsOn) {
    ShellHome home;
    EXPECT_FALSE(CrashReporting(CrashReporting::Environment{}).httpSink.isEnabled);
    auto& settings = platform::Settings::standard();
    settings.set(HTTPSink::enabledKey, true);
    settings.set(HTTPSink::endpointKey, "https://reports.example.org/crash");
    const auto sink = HTTPSink::fromSettings(settings);
    EXPECT_TRUE(sink.isEnabled);
    EXPECT_EQ(sink.endpoint, "https://reports.example.org/crash");
    // The endpoint is still set at this point, so the result depends on the type of this value
    // alone.
    settings.set(HTTPSink::enabledKey, "yes");  // not a boolean: the default
    EXPECT_FALSE(HTTPSink::fromSettings(settings).isEnabled);
}

// ---- real crashes, in a probe process ----

namespace {

// Points the probe at the folders of the test's own home. That lets the test read what the probe
// left, and lets a second probe run find the first one's files.
std::map<std::string, std::optional<std::string>> probeEnvironment(const ShellHome& home) {
    return {{"HOME", home.home().home().string()},
            {"XDG_DATA_HOME", home.home().dataHome().string()},
            {"XDG_CONFIG_HOME", home.home().configHome().string()}};
}

platform::ToolResult runProbe(const ShellHome& home, std::vector<std::string> arguments,
                              const std::map<std::string, std::optional<std::string>>& extraEnvironment = {}) {
    arguments.insert(arguments.begin(), PELLOR_CRASH_PROBE);
    platform::ToolOptions options;
    options.environment = probeEnvironment(home);
    // Applied after the folder variables, so an extra entry with the same name would replace one
    // of them.
    for (const auto& [name, value] : extraEnvironment) options.environment[name] = value;
    // Turns a probe that hangs into a result with timedOut set instead of blocking the test run.
    options.timeout = std::chrono::seconds(60);
    return platform::runTool(arguments, options);
}

// Runs the probe as our tracee: its own PTRACE_TRACEME makes this process its tracer, so every signal
// stops it until we let it go on with that signal. Returns the wait status of its end.
int runTracedProbe(const ShellHome& home, std::string& output) {
    // Builds the complete environment for execve: first the inherited variables except the three
    // folder ones, then the probe's values for those. Leaving out the inherited ones avoids two
    // entries under one name, where the old one could win.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const auto name = text.substr(0, text.find('='));
        if (!probeEnvironment(home).contains(name)) environment.push_back(text);
    }
    for (const auto& [name, value] : probeEnvironment(home)) environment.push_back(name + "=" + *value);
    std::vector<char*> envp;
    // The pointers lead into the strings of the vector, so it must be complete by now; a later
    // push_back could move the strings and leave the pointers dangling. The null entry after them
    // ends the list for execve.
    for (auto& text : environment) envp.push_back(text.data());
    envp.push_back(nullptr);
    std::string program = PELLOR_CRASH_PROBE;
    std::string mode = "traced";
    char* argv[] = {program.data(), mode.data(), nullptr};

    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return -1;
    // Everything the child needs is built before the fork. Between fork and execve it makes
    // nothing but plain system calls, because a lock held by another thread of this process would
    // never be released in the child. Status 127 means that the program could not be started.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        ::execve(program.c_str(), argv, envp.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    int status = 0;
    // A stop is answered by continuing with the same signal, so the SIGABRT of the probe first
    // shows as a stop and then, once delivered, as the end. A probe that was refused tracing is
    // never stopped this way and simply exits with 77.
    for (;;) {
        if (::waitpid(pid, &status, 0) < 0) break;
        if (!WIFSTOPPED(status)) break;
        ::ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(WSTOPSIG(status))));
    }
    // The output is read after the child has ended, so until then it waits in the pipe and has to
    // fit there. Reading stops at end of file, which comes only because this process closed its
    // own write end too.
    char buffer[512];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof(buffer))) > 0) output.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    return status;
}

}  // namespace

TEST(CrashReportingProbe, ACrashIsReportedAtTheNextLaunch) {
    struct Case {
        const char* kind;
        int signal;
        const char* signalText;
    };
    // The expected codes follow from how the probe dies: its page is mapped but may not be
    // touched, hence SEGV_ACCERR, and abort() sends the signal to its own thread, hence SI_TKILL.
    // For the stack overflow just the signal is checked.
    for (const Case c : {Case{"segv", SIGSEGV, "Signal:          11 (SIGSEGV)\nCode:            2 (SEGV_ACCERR)"},
                         Case{"abort", SIGABRT, "Signal:          6 (SIGABRT)\nCode:            -6 (SI_TKILL)"},
                         // A worker thread that overflows its stack: the handler runs on that thread's own
                         // signal stack, so the report is there as for the main thread.
                         Case{"thread-overflow", SIGSEGV, "Signal:          11 (SIGSEGV)\n"}}) {
        SCOPED_TRACE(c.kind);
        ShellHome home;
        // The address sanitizer gives every thread a signal stack of its own; without that, as in a plain
        // build, only the program's own stacks let the handler run on an overflowed worker.
        std::map<std::string, std::optional<std::string>> environment;
        // Options in this variable are separated by colons and a later one overrides an earlier
        // one, so adding to the end keeps the caller's settings and changes this one.
        if (std::string(c.kind) == "thread-overflow") {
            const char* sanitizer = std::getenv("ASAN_OPTIONS");
            environment["ASAN_OPTIONS"] = std::string(sanitizer ? sanitizer : "") + ":use_sigaltstack=0";
        }
        const auto crashed = runProbe(home, {"crash", c.kind}, environment);
        ASSERT_TRUE(crashed.started) << crashed.error;
        EXPECT_EQ(crashed.signal, c.signal) << crashed.standardError;
        const auto pending = home.appFolder() / "pending-crash-report";
        ASSERT_TRUE(std::filesystem::exists(pending)) << crashed.standardError;
        // Both files must be read before the second run: that run purges the pending report and
        // adds its own lines to the breadcrumbs. The parsed values then serve as the expected ones
        // for the final report.
        const auto crashedReport = SignalCrashHandler::parse(readText(pending));
        const auto crashedLines = shell_test::messages(readText(home.logsFolder() / "breadcrumbs.log"));

        const auto launched = runProbe(home, {"report"});
        ASSERT_TRUE(launched.succeeded()) << launched.standardError;
        EXPECT_FALSE(std::filesystem::exists(pending));
        const auto reports = home.crashReports();
        ASSERT_EQ(reports.size(), 1u);
        const std::string report = readText(reports[0]);

        EXPECT_NE(report.find("Source:      SignalCrashHandler\n"), std::string::npos);
        ASSERT_TRUE(crashedReport.timestamp);
        EXPECT_NE(report.find("Crash Time:  " + DateStamps::formatSeconds(*crashedReport.timestamp) + "\n"),
                  std::string::npos);
        EXPECT_EQ(reports[0].filename(), "crash-" + DateStamps::formatFileName(*crashedReport.timestamp) + ".txt");
        EXPECT_EQ(section(report, "---- Session State at Crash (key window and last action) ----"),
                  "Key window: 'Print Layout' (SheetLayoutViewController)\n"
                  "Last action: click: QPushButton 'Print' action=printSheet: target=SheetLayoutViewController in "
                  "'Print Layout'\nRecorded: 2025-03-14 09:26:53.058 +01:00");

        // The crashed process's own snapshot: not stale, with its data.
        const std::string context = section(report, "---- Diagnostic Context (input data) ----");
        EXPECT_TRUE(context.starts_with("Age at crash: ")) << context;
        EXPECT_EQ(context.find("STALE"), std::string::npos) << context;
        // Ties the snapshot to the process that crashed, since the second run is another process
        // with an ID of its own.
        EXPECT_NE(context.find("Process ID: " + std::to_string(crashedReport.processID) + "\n"), std::string::npos);
        EXPECT_NE(context.find("Measurement File: probe-measurements.txt\n"), std::string::npos);
        EXPECT_NE(context.find("CGATS.17\nBEGIN_DATA\n1 95.0 0 0\n"), std::string::npos);
        // The probe's second color, CIELab(12.25, 0, 0), appears under index 1 because the rows
        // count from 0, and with four decimals.
        EXPECT_NE(context.find("1\t12.2500\t0.0000\t0.0000"), std::string::npos);

        // The crashed run's breadcrumbs, without the lines of the launch that wrote the report.
        const auto breadcrumbs = shell_test::messages(section(report, "---- Recent Breadcrumbs ----"));
        // An exact comparison: it fails for a lost line of the crashed run as well as for a line
        // of the second run that slipped in.
        EXPECT_EQ(breadcrumbs, crashedLines);
        EXPECT_TRUE(contains(breadcrumbs, "probe: about to crash"));
        EXPECT_TRUE(contains(breadcrumbs, "CrashReporting: crash handler installed (signal)"));

        const std::string crash = report.substr(report.find("---- Crash ----\n"));
        EXPECT_NE(crash.find(c.signalText), std::string::npos) << crash;
        EXPECT_NE(crash.find("Backtrace:\n"), std::string::npos);

        const auto launchLines = home.logged("app");
        EXPECT_TRUE(contains(launchLines, "CrashReporting: pending report processed and purged"));
        // The probe logs this after prepareLaunch() has returned, so the pending report was dealt
        // with during the launch and not some time later.
        EXPECT_EQ(launchLines.back(), "probe: report run");
        EXPECT_TRUE(contains(launchLines, "App launching v" + appShortVersion() + " (" + appBuildNumber() +
                                              ") on Linux " + macOSVersionString()));
        EXPECT_FALSE(contains(launchLines, "MetricKitCollector: subscribed"));
    }
}

TEST(CrashReportingProbe, AFaultWhileHandlingEndsInTheDefaultAction) {
    ShellHome home;
    const auto crashed = runProbe(home, {"crash", "no-stack"});
    ASSERT_TRUE(crashed.started) << crashed.error;
    // Checked apart from the signal because a handler that faults again and again would show as a
    // hang and not as a wrong signal.
    EXPECT_FALSE(crashed.timedOut);
    // Also shows that the probe got as far as the fault: had it failed to set up the unusable
    // stack, it would have exited with 3 and no signal.
    EXPECT_EQ(crashed.signal, SIGSEGV) << crashed.standardError;
    // Whatever the handler managed to leave is turned into a report or refused, and always purged.
    EXPECT_TRUE(runProbe(home, {"report"}).succeeded());
    EXPECT_FALSE(std::filesystem::exists(home.appFolder() / "pending-crash-report"));
}

TEST(CrashReportingProbe, UnderADebuggerTheHandlerStaysOff) {
    ShellHome home;
    std::string output;
    const int status = runTracedProbe(home, output);
    // A refusal of ptrace says nothing about the handler, so the test is skipped; the output has
    // the reason as printed by the probe.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "this machine refuses ptrace: " << output;
    // The tracer passes SIGABRT on, and with no handler installed the default action ends the
    // process by that very signal.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << "status " << status << " " << output;
    EXPECT_FALSE(std::filesystem::exists(home.appFolder() / "pending-crash-report"));
    EXPECT_TRUE(contains(home.logged("app"),
                         "CrashReporting: debugger attached; handler not enabled (run detached to capture crashes). "
                         "Pending reports still processed."));
    // The log is on disk even though the process aborted, because the probe drains it before it
    // dies; a missing line therefore means that it was not logged.
    EXPECT_FALSE(contains(home.logged("app"), "CrashReporting: crash handler installed (signal)"));
}
