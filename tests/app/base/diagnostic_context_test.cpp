/*
 * Exercises the diagnostic snapshot, a text file in the app folder that holds the last measurement
 * file and working data. Record calls rewrite the file, and the tests read it back, parse its
 * header with Stamp, or plant a hand-made file for loadPreviousSession to judge. The records and
 * the take-over are state of the process, so a test or case that needs a clean start makes its own
 * ShellHome. The last steps are plain text functions: the notes put before a snapshot for a crash,
 * durations, and the process facts read from kernel text.
 */
#include "app/base/diagnostic_context.h"
#include "app/base/process_facts.h"
#include "app/shell/shell_test_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <regex>

using namespace base;
using namespace documents;

using shell_test::ShellHome;
using shell_test::utc;
using testing_support::readText;
using testing_support::writeText;
namespace ctx = VLMDiagnosticContext;

namespace {

// Tests also write here directly, to play the part of a snapshot left behind by another process.
std::filesystem::path snapshotFile(const ShellHome& home) {
    return home.appFolder() / "diagnostic-context.txt";
}

// The two lines that change with every write, replaced by placeholders.
std::string withoutTimes(const std::string& text) {
    // Each pattern stops at the first line end, so only the time is blanked and the rest of the
    // text is still compared exactly.
    static const std::regex captured("Captured: [^\n]*\n");
    static const std::regex started("Process Started: [^\n]*\n");
    return std::regex_replace(std::regex_replace(text, captured, "Captured: <now>\n"), started,
                              "Process Started: <start>\n");
}

// Gives the header without the empty line that ends it: callers append "\n" and a body. The times
// are passed as text so that a test can put unreadable ones there.
std::string header(const std::string& captured, long long pid, const std::string& started) {
    return "==== Diagnostic Context Snapshot ====\nCaptured: " + captured + "\nProcess ID: " + std::to_string(pid) +
           "\nProcess Started: " + started + "\nMeasurement File: chart.txt\n";
}

}  // namespace

// The steps build on each other: each record must keep what the earlier ones left in the other
// section.
TEST(DiagnosticContext, EveryRecordRewritesTheWholeSnapshot) {
    ShellHome home;
    EXPECT_FALSE(std::filesystem::exists(snapshotFile(home)));  // nothing is written before a record
    EXPECT_EQ(ctx::currentSnapshotText(), std::nullopt);

    ctx::recordMeasurementFile("chart.txt", std::vector<std::string>{"CGATS.17", "BEGIN_DATA"});
    const std::string pid = std::to_string(::getpid());
    // Compared as a whole, so a lost blank line between sections or a missing final line end fails
    // too.
    EXPECT_EQ(withoutTimes(readText(snapshotFile(home))),
              "==== Diagnostic Context Snapshot ====\nCaptured: <now>\nProcess ID: " + pid +
                  "\nProcess Started: <start>\nMeasurement File: chart.txt\n\n"
                  "---- Raw Measurement Data (full dump) ----\nCGATS.17\nBEGIN_DATA\n\n"
                  "---- Working Data: (none) ----\n(none)\n");

    // A working-data record keeps the measurement file.
    ctx::recordWorkingData("originalMeasurements (post-parse)",
                           std::vector<CIELab>{CIELab(95.12345, -0.5, 1), CIELab(12, 0, -0.00004)});
    const std::string text = readText(snapshotFile(home));
    // Values are printed with four decimals: 95.12345 becomes 95.1235, and -0.00004 rounds to zero
    // but keeps its sign as -0.0000.
    EXPECT_EQ(withoutTimes(text),
              "==== Diagnostic Context Snapshot ====\nCaptured: <now>\nProcess ID: " + pid +
                  "\nProcess Started: <start>\nMeasurement File: chart.txt\n\n"
                  "---- Raw Measurement Data (full dump) ----\nCGATS.17\nBEGIN_DATA\n\n"
                  "---- Working Data: originalMeasurements (post-parse) ----\ncount = 2\nindex\tL\ta\tb\n"
                  "0\t95.1235\t-0.5000\t1.0000\n1\t12.0000\t0.0000\t-0.0000\n");
    // The times are not blanked here, so the text must be the one last written and not a new
    // rendering with a later capture time.
    EXPECT_EQ(ctx::currentSnapshotText(), text);

    // The stamp reads back what was written: this process, started when the kernel says.
    const auto stamp = ctx::Stamp::parsing(text);
    EXPECT_EQ(stamp.processID, ::getpid());
    ASSERT_TRUE(stamp.captured);
    // The five seconds leave room for a slow machine between the record and this check.
    EXPECT_LT(std::chrono::abs(*stamp.captured - std::chrono::system_clock::now()), std::chrono::seconds(5));
    ASSERT_TRUE(ctx::processStartDate());
    // The header holds whole milliseconds, so the parsed start may differ from the kernel's by a
    // fraction of one.
    EXPECT_LT(std::chrono::abs(*stamp.processStarted - *ctx::processStartDate()), std::chrono::milliseconds(1));
    // The title line counts as well: title, Captured, Process ID, Process Started and Measurement
    // File make five.
    EXPECT_EQ(stamp.headerLines.size(), 5u);

    // A measurement record keeps the working data; no lines and an empty list differ.
    ctx::recordMeasurementFile(std::nullopt, std::nullopt);
    // Without lines the body reads "(none)", while the working data recorded two steps earlier is
    // still there.
    EXPECT_NE(readText(snapshotFile(home))
                  .find("Measurement File: (none)\n\n---- Raw Measurement Data (full dump) ----\n(none)\n\n---- "
                        "Working Data: originalMeasurements"),
              std::string::npos);
    ctx::recordMeasurementFile("empty.txt", std::vector<std::string>{});
    // An empty list prints an empty body: the first line end closes the heading, the second the
    // body, and the third makes the blank line before the next section.
    EXPECT_NE(readText(snapshotFile(home)).find("---- Raw Measurement Data (full dump) ----\n\n\n---- Working Data"),
              std::string::npos);
}

TEST(DiagnosticContext, WorkingDataTextForms) {
    using Channels = std::vector<std::vector<double>>;
    // For working data an absent and an empty list read the same, unlike the raw lines of a
    // measurement file.
    EXPECT_EQ(ctx::labListText(std::nullopt), "(none)");
    EXPECT_EQ(ctx::labListText(std::vector<CIELab>{}), "(none)");
    EXPECT_EQ(ctx::channelsText(std::nullopt), "(none)");
    EXPECT_EQ(ctx::channelsText(Channels{}), "(none)");
    // An empty channel keeps its heading with count 0 and an empty line, so the channel numbers
    // stay equal to the positions in the list. 1.23456 rounds to 1.2346.
    EXPECT_EQ(ctx::channelsText(Channels{{0, 0.5, 1.23456}, {}, {100}}),
              "channels = 3\nchannel 0 (count = 3):\n0.0000, 0.5000, 1.2346\nchannel 1 (count = 0):\n\n"
              "channel 2 (count = 1):\n100.0000");

    // A home is needed from here on, because recordWorkingData writes the snapshot file.
    ShellHome home;
    ctx::recordWorkingData("inputQuadValues", Channels{{1, 2}});
    EXPECT_NE(readText(snapshotFile(home))
                  .find("---- Working Data: inputQuadValues ----\nchannels = 1\n"
                        "channel 0 (count = 2):\n1.0000, 2.0000\n"),
              std::string::npos);
}

TEST(DiagnosticContext, StampParsingReadsOnlyTheHeader) {
    struct Case {
        const char* text;
        std::optional<DateStamps::Date> captured;
        std::optional<std::int64_t> processID;
        std::optional<DateStamps::Date> started;
        std::size_t headerLines;
    };
    // In this POSIX form the sign is reversed: CET-1 lies one hour east of UTC, so 09:26:53 local
    // time is 08:26:53 UTC.
    shell_test::ScopedTimeZone zone("CET-1");
    const auto t = utc(2025, 3, 14, 8, 26, 53, 58);
    // One space belongs to the "Process ID:" prefix and the rest must be an integer as a whole, so
    // a second space or a trailing letter gives no ID. A line counts as a header line even if
    // nothing in it is recognised, which is why "garbage" gives 1, while a text that begins with
    // an empty line gives 0.
    const Case cases[] = {
        {"Captured: 2025-03-14 09:26:53.058 +01:00\nProcess ID: 42\nProcess Started: 2025-03-14 08:26:53.058 Z\n", t,
         42, t, 3},
        // The legacy stamp without a zone is local time; "Process Started:" has no such fallback.
        {"Captured: 2025-03-14 09:26:53.058\nProcess Started: 2025-03-14 09:26:53.058\n", t, std::nullopt, std::nullopt,
         2},
        {"Process ID: +7\n", std::nullopt, 7, std::nullopt, 1},
        {"Process ID: -7\n", std::nullopt, -7, std::nullopt, 1},
        {"Process ID:  7\n", std::nullopt, std::nullopt, std::nullopt, 1},
        {"Process ID: 7a\n", std::nullopt, std::nullopt, std::nullopt, 1},
        // A later line with the same prefix wins; nothing after the first empty line counts.
        {"Process ID: 1\nProcess ID: 2\n\nCaptured: 2025-03-14 09:26:53.058 +01:00\n", std::nullopt, 2, std::nullopt,
         2},
        {"\nCaptured: 2025-03-14 09:26:53.058 +01:00\n", std::nullopt, std::nullopt, std::nullopt, 0},
        {"garbage", std::nullopt, std::nullopt, std::nullopt, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto stamp = ctx::Stamp::parsing(c.text);
        // Whole optionals are compared, so a field that should be absent fails when something was
        // parsed after all.
        EXPECT_EQ(stamp.captured, c.captured);
        EXPECT_EQ(stamp.processID, c.processID);
        EXPECT_EQ(stamp.processStarted, c.started);
        EXPECT_EQ(stamp.headerLines.size(), c.headerLines);
    }
}

TEST(DiagnosticContext, TakeOverKeepsTheOwnSnapshotAndTakesEarlierOnes) {
    const auto ownStart = ctx::processStartDate();
    // Needed by the cases below, which read the value to build their start times.
    ASSERT_TRUE(ownStart);
    const long long pid = ::getpid();
    struct Case {
        const char* name;
        long long pid;
        std::chrono::milliseconds startOffset;
        bool takenOver;
    };
    // The ID alone does not identify a process, since the system reuses IDs, so the start time has
    // to agree too. The tolerance lies below one second: 900 ms apart is still this process, 1000
    // ms apart is an earlier one.
    const Case cases[] = {
        {"this process", pid, std::chrono::milliseconds(0), false},
        {"this process id, start 0.9 s apart", pid, std::chrono::milliseconds(-900), false},
        {"same id, start 1 s apart (an earlier process)", pid, std::chrono::milliseconds(1000), true},
        {"another process", pid + 1, std::chrono::milliseconds(0), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new home for each case: the take-over happens once, and without a fresh start the
        // second case would find it already done.
        ShellHome home;
        const std::string text = header(DateStamps::formatMillis(std::chrono::system_clock::now()), c.pid,
                                        DateStamps::formatMillis(*ownStart + c.startOffset)) +
                                 "\n---- Raw Measurement Data (full dump) ----\nraw\n";
        writeText(snapshotFile(home), text);
        EXPECT_EQ(ctx::previousSessionContextText(), text);  // before the take-over: the file as it is

        ctx::loadPreviousSession();
        // A snapshot that is taken over leaves the disk, while the process's own stays because it
        // is still in use.
        EXPECT_EQ(std::filesystem::exists(snapshotFile(home)), !c.takenOver);
        if (c.takenOver) {
            // The old text follows the introduction unchanged, header included, so its process ID
            // can be compared with that of a report.
            EXPECT_EQ(ctx::previousSessionContextText(),
                      "Left by the previous app session and read at this launch. A MetricKit report can come from an "
                      "older session: compare its process ID with the Process ID below.\n" +
                          text);
        } else {
            // The same call returned the file's text before loadPreviousSession. Afterwards it
            // answers only for an earlier session, and there was none.
            EXPECT_EQ(ctx::previousSessionContextText(), "(no diagnostic context captured)");
        }

        // Once per process: a new snapshot stays where it is.
        ctx::recordMeasurementFile("new.txt", std::nullopt);
        ctx::loadPreviousSession();
        EXPECT_TRUE(std::filesystem::exists(snapshotFile(home)));
    }
}

// Two blocks, so that the first home is gone before the second one is made.
TEST(DiagnosticContext, TakeOverClearsTheRecordsAndIgnoresEmptyFiles) {
    {
        ShellHome home;
        writeText(snapshotFile(home), "");
        ctx::loadPreviousSession();
        EXPECT_TRUE(std::filesystem::exists(snapshotFile(home)));  // an empty file is no snapshot
        EXPECT_EQ(ctx::previousSessionContextText(), "(no diagnostic context captured)");
    }
    {
        ShellHome home;
        ctx::recordWorkingData("inputQuadValues", std::vector<std::vector<double>>{{1}});
        // A start that cannot be read does not match this process, so the file is taken over and
        // not kept as its own.
        writeText(snapshotFile(home), header("garbage", 1, "garbage"));
        ctx::loadPreviousSession();
        EXPECT_FALSE(std::filesystem::exists(snapshotFile(home)));
        // The records of before the take-over are gone.
        ctx::recordMeasurementFile("after.txt", std::nullopt);
        // The working data recorded before the take-over must not turn up in a snapshot written
        // after it.
        EXPECT_NE(readText(snapshotFile(home)).find("---- Working Data: (none) ----\n(none)\n"), std::string::npos);
    }
}

TEST(DiagnosticContext, AnnotationJudgesStalenessAndAge) {
    // The notes print times in the local zone; with UTC0 the expected texts can end in Z.
    shell_test::ScopedTimeZone zone("UTC0");
    const auto crash = utc(2025, 3, 14, 10, 0, 0);
    const auto start = utc(2025, 3, 14, 8, 0, 0);
    const std::string suffix = " (crash at 2025-03-14 10:00:00 Z).";
    // The header always says the writer started at 09:00, while the cases have the crashed process
    // start at 08:00. Fresh snapshots still pass, so staleness rests on the process ID and the
    // capture time and not on this header line.
    auto snapshot = [](DateStamps::Date captured, long long pid) {
        return header(DateStamps::formatMillis(captured), pid, "2025-03-14 09:00:00.000 Z") +
               "\n---- Raw Measurement Data (full dump) ----\nsecret raw line\n";
    };
    struct Case {
        const char* name;
        std::string text;
        std::optional<DateStamps::Date> crashedStart;
        std::optional<std::int64_t> crashedID;
        std::string expectedStart;  // the notes
        bool stale;
    };
    // Two facts make a snapshot stale: a different process ID, or a capture before the crashed
    // process started. A fact that is not known is skipped, so with neither known even ID 41
    // passes. Ages are given in the two largest units: 3725 s is 1 hour 2 minutes, and the capture
    // at 07:59:59 is 7201 s old, 2 hours 0 minutes. A capture 0.8 s after the crash counts as age
    // 0, one 90 s after it as a sign of a changed clock.
    const Case cases[] = {
        {"fresh, an hour old", snapshot(crash - std::chrono::seconds(3725), 42), start, 42,
         "Age at crash: 1 hour 2 minutes" + suffix + "\n", false},
        {"captured 90 s after the crash", snapshot(crash + std::chrono::seconds(90), 42), start, 42,
         "Captured 1 minute 30 seconds after the recorded crash time; the clock may have changed" + suffix + "\n",
         false},
        {"captured 0.8 s after the crash", snapshot(crash + std::chrono::milliseconds(800), 42), start, 42,
         "Age at crash: 0 seconds" + suffix + "\n", false},
        {"another process", snapshot(crash - std::chrono::seconds(5), 41), start, 42,
         "STALE: captured in an earlier session (written by process 41, the crashed process was 42, started "
         "2025-03-14 08:00:00 Z). Its data is left out below.\nAge at crash: 5 seconds" +
             suffix + "\n",
         true},
        {"captured before the crashed process started", snapshot(start - std::chrono::seconds(1), 42), start,
         std::nullopt,
         "STALE: captured in an earlier session (written by process 42, started 2025-03-14 08:00:00 Z). Its data "
         "is left out below.\nAge at crash: 2 hours 0 minutes" +
             suffix + "\n",
         true},
        {"no process facts", snapshot(crash - std::chrono::seconds(59), 41), std::nullopt, std::nullopt,
         "Age at crash: 59 seconds" + suffix + "\n", false},
        {"unreadable header", header("yesterday", 42, "x") + "\nbody\n", start, 42,
         "Could not read when this snapshot was captured, so it may be from an earlier session.\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto annotated = ctx::annotatedForCrash(c.text, crash, c.crashedStart, c.crashedID);
        // Must stop the test on failure: substr below throws when the text is shorter than the
        // expected notes.
        ASSERT_TRUE(annotated.starts_with(c.expectedStart)) << annotated;
        const std::string rest = annotated.substr(c.expectedStart.size());
        if (c.stale) {
            // The first empty line ends the header. The cut falls before both line ends, so the
            // expected text supplies the one after the last header line.
            const auto headerEnd = c.text.find("\n\n");
            EXPECT_EQ(rest, c.text.substr(0, headerEnd) + "\n(data left out: captured in an earlier session)\n");
            // The marker line stands in every snapshot body made above, so finding it would mean
            // that data of another session got through.
            EXPECT_EQ(annotated.find("secret raw line"), std::string::npos);
        } else {
            EXPECT_EQ(rest, c.text);
        }
    }
    // Without a crash time there is no age note.
    EXPECT_EQ(ctx::annotatedForCrash(snapshot(crash, 42), std::nullopt, start, 42), snapshot(crash, 42));
}

TEST(DiagnosticContext, DurationText) {
    // Parts are cut off and not rounded: 59.99 is still 59 seconds. From a minute up the second
    // unit is shown even when it is 0, and what lies below it is dropped: 262800 s is 3 days of
    // 86400 s plus 3600 s, so 3 days 1 hour. Negative durations count as 0.
    const std::pair<double, const char*> cases[] = {
        {-5, "0 seconds"},           {0, "0 seconds"},
        {0.9, "0 seconds"},          {1, "1 second"},
        {59.99, "59 seconds"},       {60, "1 minute 0 seconds"},
        {61, "1 minute 1 second"},   {3599, "59 minutes 59 seconds"},
        {3600, "1 hour 0 minutes"},  {3725, "1 hour 2 minutes"},
        {7500, "2 hours 5 minutes"}, {86400, "1 day 0 hours"},
        {262800, "3 days 1 hour"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(ctx::durationText(seconds), text) << seconds;
}

TEST(ProcessFacts, StartTimeComesFromTheStatFilesAndVersionsFromTheRelease) {
    // The command name may hold spaces and parentheses.
    const std::string stat =
        "4242 (my (odd) name) S 1 4242 4242 0 -1 4194560 100 0 0 0 1 2 0 0 20 0 1 0 12345 1000 10 18446744073709551615";
    // The fields are counted from the last closing parenthesis, because the name holds some
    // itself. Field 22 of the stat line is the start in clock ticks after boot: 12345 ticks at 100
    // per second are 123.45 s, added to btime.
    const auto start = ProcessFacts::processStartDate(stat, "cpu 1 2 3\nbtime 1700000000\nprocesses 9\n", 100);
    ASSERT_TRUE(start);
    EXPECT_EQ(*start, DateStamps::Date(std::chrono::seconds(1700000000) + std::chrono::milliseconds(123450)));
    // No boot time, too few fields and a boot time of 0 each give no date, rather than one near
    // 1970.
    EXPECT_FALSE(ProcessFacts::processStartDate(stat, "cpu 1 2 3\n", 100));
    EXPECT_FALSE(ProcessFacts::processStartDate("4242 (short) S 1 2", "btime 1700000000\n", 100));
    EXPECT_FALSE(ProcessFacts::processStartDate(stat, "btime 0\n", 100));
    // Values no clock holds give no start time rather than an overflow.
    const std::string hugeTicks =
        "4242 (x) S 1 4242 4242 0 -1 4194560 100 0 0 0 1 2 0 0 20 0 1 0 9223372036854775807 1000 10";
    EXPECT_FALSE(ProcessFacts::processStartDate(hugeTicks, "btime 1700000000\n", 100));
    EXPECT_FALSE(ProcessFacts::processStartDate(stat, "btime 9223372036854775807\n", 100));
    // With one tick per second the same field means 12345 s, so the rate passed in is used and not
    // a fixed 100.
    EXPECT_EQ(ProcessFacts::processStartDate(stat, "btime 1700000000\n", 1),
              DateStamps::Date(std::chrono::seconds(1700012345)));

    // The kernel reports the process ID of the tracer here, and 0 when there is none. A missing
    // line counts as none.
    EXPECT_TRUE(ProcessFacts::tracerPidIsSet("Name:\tx\nTracerPid:\t311\nUid:\t0\n"));
    EXPECT_FALSE(ProcessFacts::tracerPidIsSet("Name:\tx\nTracerPid:\t0\n"));
    EXPECT_FALSE(ProcessFacts::tracerPidIsSet("Name:\tx\n"));
    // Asks about the running test itself, so this fails when the tests are run under a debugger.
    EXPECT_FALSE(ProcessFacts::isDebuggerAttached());

    // Takes the leading numbers and drops the suffix; a part that is missing counts as 0, so "5.4"
    // becomes 5.4.0 and a text without numbers 0.0.0.
    const std::pair<const char*, const char*> releases[] = {
        {"6.1.0-18-amd64", "6.1.0"},
        {"6.18.44-fc-v2633", "6.18.44"},
        {"5.4", "5.4.0"},
        {"4.19.0+1", "4.19.0"},
        {"", "0.0.0"},
        {"x.y", "0.0.0"},
    };
    for (const auto& [release, triple] : releases) EXPECT_EQ(ProcessFacts::versionTriple(release), triple) << release;
    // The value depends on the machine, so only its form is checked.
    EXPECT_TRUE(std::regex_match(ProcessFacts::kernelVersionString(), std::regex("[0-9]+\\.[0-9]+\\.[0-9]+")));
}
