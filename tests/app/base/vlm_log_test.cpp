/*
 * Checks the breadcrumb log: the date stamps that open each line, the line layout, level
 * filtering, rotation, read-back and behaviour when the disk fails. A ShellHome supplies the
 * logger and its Logs folder; the tests write lines through it and compare the files, the captured
 * system log or the text from breadcrumbText. The read-back joins the rotated file and the current
 * one, can leave out the running session's lines and is limited in bytes. Stamps follow the local
 * time zone, so tests that need exact stamps set it for their own scope.
 */
#include "app/base/vlm_log.h"
#include "app/base/date_stamps.h"
#include "platform/system_log.h"
#include "platform/text.h"
#include "app/shell/shell_test_support.h"

#include <gtest/gtest.h>

#include <syslog.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace base;

using shell_test::ShellHome;
using testing_support::readText;
using testing_support::writeText;

TEST(DateStamps, FormatsTheLineStampInTheLocalZoneAndReadsItBack) {
    struct Case {
        // POSIX zone strings count hours west of UTC, so the sign is the reverse of the printed
        // offset: CET-1 prints +01:00 and EST5 prints -05:00.
        const char* zone;
        const char* millis;
        const char* seconds;
        const char* fileName;
    };
    // 2025-03-14 08:26:53.058 UTC in zones given as POSIX rules, so no time-zone database is needed.
    const Case cases[] = {
        {"CET-1", "2025-03-14 09:26:53.058 +01:00", "2025-03-14 09:26:53 +01:00", "2025-03-14_09-26-53"},
        {"UTC0", "2025-03-14 08:26:53.058 Z", "2025-03-14 08:26:53 Z", "2025-03-14_08-26-53"},
        {"IST-5:30", "2025-03-14 13:56:53.058 +05:30", "2025-03-14 13:56:53 +05:30", "2025-03-14_13-56-53"},
        {"EST5", "2025-03-14 03:26:53.058 -05:00", "2025-03-14 03:26:53 -05:00", "2025-03-14_03-26-53"},
    };
    const auto date = shell_test::utc(2025, 3, 14, 8, 26, 53, 58);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        // The zone must stay set until the end of the iteration, because the formatters and
        // parseLocalMillis both work in local time.
        shell_test::ScopedTimeZone zone(c.zone);
        EXPECT_EQ(DateStamps::formatMillis(date), c.millis);
        EXPECT_EQ(DateStamps::formatSeconds(date), c.seconds);
        EXPECT_EQ(DateStamps::formatFileName(date), c.fileName);
        // The offset in the text settles the instant: 09:26:53.058 +01:00 and 03:26:53.058 -05:00
        // both give 08:26:53.058 UTC, milliseconds included.
        EXPECT_EQ(DateStamps::parseMillis(c.millis), date);
        // The zone-less legacy form is local time.
        EXPECT_EQ(DateStamps::parseLocalMillis(std::string(c.millis).substr(0, 23)), date);
    }
}

TEST(DateStamps, ParsingIsStrict) {
    const auto date = shell_test::utc(2025, 3, 14, 8, 26, 53, 58);
    EXPECT_EQ(DateStamps::parseMillis("2025-03-14 09:26:53.058 +0100"), date);
    // Each text breaks one rule: no content, no zone, no milliseconds, a day that February lacks,
    // hour 24, a trailing space, a T between date and time, a zone given by name.
    for (const char* bad : {"", "2025-03-14 09:26:53.058", "2025-03-14 09:26:53 +01:00", "2025-02-30 09:26:53.058 Z",
                            "2025-03-14 24:00:00.000 Z", "2025-03-14 09:26:53.058 +01:00 ", "2025-03-14T09:26:53.058 Z",
                            "2025-03-14 09:26:53.058 CET"}) {
        EXPECT_FALSE(DateStamps::parseMillis(bad)) << bad;
    }
    // The two parsers do not overlap: the local form refuses a zone, just as parseMillis above
    // refuses a text without one.
    EXPECT_FALSE(DateStamps::parseLocalMillis("2025-03-14 09:26:53.058 Z"));
}

TEST(VLMLog, LineLayoutMatchesTheBreadcrumbFile) {
    // UTC0 keeps the zone part to the two characters " Z", which the lengths 23 and 25 below count
    // on; an offset such as " +01:00" would take seven.
    shell_test::ScopedTimeZone zone("UTC0");
    // formatLine takes the stamp as finished text, so the +01:00 stays although the zone set here
    // is UTC.
    EXPECT_EQ(VLMLog::formatLine("2025-03-14 09:26:53.058 +01:00", VLMLogLevel::info, VLMLogCategory::app,
                                 "MetricKitCollector: subscribed"),
              "2025-03-14 09:26:53.058 +01:00 | INFO | app | MetricKitCollector: subscribed");

    ShellHome home;
    home.log().log(VLMLogLevel::info, VLMLogCategory::app, "MetricKitCollector: subscribed");
    const std::string text = home.breadcrumbs();
    // "yyyy-MM-dd HH:mm:ss.SSS Z | INFO | app | …" and one line feed.
    ASSERT_EQ(text.size(), 23u + 2u + std::string(" | INFO | app | MetricKitCollector: subscribed\n").size()) << text;
    EXPECT_TRUE(DateStamps::parseMillis(text.substr(0, 25))) << text;
    EXPECT_EQ(text.substr(23), " Z | INFO | app | MetricKitCollector: subscribed\n");
}

TEST(VLMLog, EveryLevelReachesTheSystemLogAndInfoAndAboveTheDisk) {
    ShellHome home;
    platform::SystemLogCapture capture;
    struct Case {
        VLMLogLevel level;
        VLMLogCategory category;
        const char* word;
        platform::LogLevel systemLevel;
        int priority;
    };
    // Debug has to stay first: its line is the one missing on disk, so the disk line of case i is
    // diskLines[i - 1] below.
    const Case cases[] = {
        {VLMLogLevel::debug, VLMLogCategory::linearization, "DEBUG", platform::LogLevel::debug, LOG_DEBUG},
        {VLMLogLevel::info, VLMLogCategory::measurement, "INFO", platform::LogLevel::info, LOG_INFO},
        {VLMLogLevel::default_, VLMLogCategory::export_, "NOTICE", platform::LogLevel::notice, LOG_NOTICE},
        {VLMLogLevel::error, VLMLogCategory::app, "ERROR", platform::LogLevel::error, LOG_ERR},
        {VLMLogLevel::fault, VLMLogCategory::ui, "FAULT", platform::LogLevel::fault, LOG_CRIT},
    };
    for (const auto& c : cases) home.log().log(c.level, c.category, std::string("message ") + c.word);
    home.log().drain();

    const auto entries = capture.entries();
    ASSERT_EQ(entries.size(), std::size(cases));
    const auto diskLines = shell_test::splitLines(home.breadcrumbs());
    ASSERT_EQ(diskLines.size(), 4u);  // no debug line on disk
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].word);
        EXPECT_EQ(entries[i].subsystem, "com.Rurizozovi.DerovevAzevud");
        EXPECT_EQ(entries[i].category, rawValue(cases[i].category));
        EXPECT_EQ(entries[i].level, cases[i].systemLevel);
        EXPECT_EQ(platform::SystemLog::priority(entries[i].level), cases[i].priority);
        // A search instead of an equality, because the line starts with a stamp that the test
        // cannot know.
        EXPECT_NE(entries[i].message.find(std::string(" | ") + cases[i].word + " | " + rawValue(cases[i].category) +
                                          " | message " + cases[i].word),
                  std::string::npos);
        // The disk line is the same text as the system-log line.
        if (i > 0) {
            EXPECT_EQ(diskLines[i - 1], entries[i].message);
        }
    }
}

TEST(VLMLog, CategoriesComeFromTheirExactRawValues) {
    for (const auto category : {VLMLogCategory::linearization, VLMLogCategory::measurement, VLMLogCategory::export_,
                                VLMLogCategory::app, VLMLogCategory::ui})
        EXPECT_EQ(VLMLogCategoryFromRawValue(rawValue(category)), category);
    EXPECT_EQ(std::string(rawValue(VLMLogCategory::export_)), "export");
    EXPECT_EQ(VLMLogCategoryFromRawValue("ui"), VLMLogCategory::ui);
    for (const char* other : {"UI", "", "ui ", "apps"}) EXPECT_FALSE(VLMLogCategoryFromRawValue(other)) << other;
}

TEST(VLMLog, RotatesAtTheSizeLimitBeforeTheNextLine) {
    struct Case {
        std::size_t existingBytes;
        bool rotates;
    };
    // The limit is 256 × 1024 = 262144 bytes, tested on the size before the append. At 262143 the
    // new line still goes into the same file, which therefore grows past the limit.
    for (const Case c : {Case{262143, false}, Case{262144, true}}) {
        SCOPED_TRACE(c.existingBytes);
        ShellHome home;
        const auto current = home.logsFolder() / "breadcrumbs.log";
        const auto rotated = home.logsFolder() / "breadcrumbs.1.log";
        // One byte less, because the line feed added below belongs to the size under test.
        const std::string existing(c.existingBytes - 1, 'x');
        writeText(current, existing + "\n");
        writeText(rotated, "older file\n");

        home.log().log(VLMLogLevel::info, VLMLogCategory::app, "next line");
        home.log().drain();

        const std::string currentText = readText(current);
        const std::string rotatedText = readText(rotated);
        if (c.rotates) {
            EXPECT_EQ(rotatedText.size(), c.existingBytes);  // the full file moved over the older one
            EXPECT_EQ(shell_test::messages(currentText), std::vector<std::string>{"next line"});
        } else {
            EXPECT_EQ(rotatedText, "older file\n");
            // Only the old part is compared as bytes; the appended line has an unknown stamp and
            // is checked by its message.
            EXPECT_EQ(currentText.substr(0, c.existingBytes), existing + "\n");
            EXPECT_EQ(shell_test::messages(currentText.substr(c.existingBytes)), std::vector<std::string>{"next line"});
        }
    }
}

TEST(VLMLog, ReadBackLeavesOutTheRunsOwnLinesWhileAllAreKept) {
    ShellHome home;
    EXPECT_EQ(home.log().breadcrumbText(true, 32768), "(no breadcrumbs from earlier sessions on disk)");
    EXPECT_EQ(home.log().breadcrumbText(false, 32768), "(no breadcrumbs on disk)");

    // Only this run's lines on disk: nothing from earlier runs.
    for (int i = 0; i < 3; ++i) home.log().log(VLMLogLevel::info, VLMLogCategory::app, "run line");
    // Leaving out the three lines empties the text, so the placeholder appears instead of an empty
    // string.
    EXPECT_EQ(home.log().breadcrumbText(true, 32768), "(no breadcrumbs from earlier sessions on disk)");

    // Lines of an earlier run in the rotated file and before this run's lines in the current one.
    ShellHome second;
    writeText(second.logsFolder() / "breadcrumbs.1.log", "earliest line\n");
    writeText(second.logsFolder() / "breadcrumbs.log", "earlier line\n");
    for (int i = 1; i <= 64; ++i) second.log().log(VLMLogLevel::info, VLMLogCategory::app, "line " + std::to_string(i));
    // Exactly 64 lines are kept at this point; were the debug line counted, it would be the 65th
    // and the next read-back would show the run's lines.
    second.log().log(VLMLogLevel::debug, VLMLogCategory::app, "debug lines are not disk lines");
    EXPECT_EQ(second.log().breadcrumbText(true, 32768), "earliest line\nearlier line\n");

    // The 65th disk line ends the keeping: the run's lines stay in the read-back from now on.
    second.log().log(VLMLogLevel::info, VLMLogCategory::app, "line 65");
    const auto text = second.log().breadcrumbText(true, 32768);
    EXPECT_TRUE(text.starts_with("earliest line\nearlier line\n")) << text;
    // The text holds 67 lines, but the two written by hand have no stamp and are not counted as
    // messages.
    EXPECT_EQ(shell_test::messages(text).size(), 65u);
}

TEST(VLMLog, NothingIsRemovedWhenOtherLinesFollowTheRunsLines) {
    ShellHome home;
    home.log().log(VLMLogLevel::info, VLMLogCategory::app, "mine");
    home.log().drain();
    // Another process appends a line after ours.
    const auto current = home.logsFolder() / "breadcrumbs.log";
    // The whole file is written again with x at its end, so our line must already be on disk,
    // which is why the drain comes first.
    writeText(current, readText(current) + "x\n");
    const auto text = home.log().breadcrumbText(true, 32768);
    EXPECT_EQ(shell_test::messages(text), std::vector<std::string>{"mine"});
    EXPECT_TRUE(text.ends_with("x\n"));
}

TEST(VLMLog, RemovingTheSessionTailComparesExactBytes) {
    struct Case {
        std::vector<std::string> lines;
        const char* text;
        const char* expected;
    };
    // The tail is every kept line plus its line feed, removed only when the text ends in exactly
    // those bytes. For {"b"} the tail is two bytes, so "a\nbb\n" loses its last b and the line
    // feed.
    const Case cases[] = {
        {{}, "a\nb\n", "a\nb\n"},          {{"b"}, "a\nb\n", "a\n"},
        {{"a", "b"}, "a\nb\n", ""},        {{"b"}, "a\nb", "a\nb"},  // the tail includes the final line feed
        {{"b"}, "a\nb\nx\n", "a\nb\nx\n"},                           // another line after ours: nothing removed
        {{"b"}, "a\nbb\n", "a\nb"},                                  // bytes are compared, not lines
        {{"c"}, "a\nb\n", "a\nb\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(VLMLog::removingSessionTail(c.lines, c.text), c.expected) << c.text;
}

TEST(VLMLog, ReadBackIsCutToTheLastBytesAtACharacterBoundary) {
    ShellHome home;
    // "é" is two bytes: in "aéb\n" a cut of the last 3 bytes falls inside it and moves forward.
    struct Case {
        // The literals in the table are split after the escapes because b is a hex digit: "\xA9b"
        // would be read as one escape.
        const char* file;
        std::size_t maxBytes;
        const char* expected;
    };
    // With "a…b\n", six bytes, the last four start at \x80 in the middle of the ellipsis; the cut
    // skips to b and returns two bytes. A cut need not fall at a line start, as def shows.
    const Case cases[] = {
        {"abcdef\n", 100, "abcdef\n"},
        {"abcdef\n", 7, "abcdef\n"},
        {"abcdef\n", 4, "def\n"},
        {"a\xC3\xA9"
         "b\n",
         4,
         "\xC3\xA9"
         "b\n"},
        {"a\xC3\xA9"
         "b\n",
         3, "b\n"},
        {"a\xE2\x80\xA6"
         "b\n",
         4, "b\n"},
        {"abc\n", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maxBytes);
        writeText(home.logsFolder() / "breadcrumbs.log", c.file);
        const auto text = home.log().breadcrumbText(false, c.maxBytes);
        EXPECT_EQ(text, c.expected);
        EXPECT_LE(text.size(), c.maxBytes);
        EXPECT_TRUE(platform::isValidUTF8(text));
    }
}

TEST(VLMLog, AFileThatIsNotUTF8CountsAsEmptyAndMessagesAreRepaired) {
    ShellHome home;
    writeText(home.logsFolder() / "breadcrumbs.1.log", "bad \xFF byte\n");
    // \xE9 opens a three-byte sequence in UTF-8, but a dot follows, so it is replaced by U+FFFD,
    // the bytes EF BF BD.
    home.log().log(VLMLogLevel::info, VLMLogCategory::app, "file caf\xE9.txt");  // Latin-1 name
    const auto text = home.log().breadcrumbText(false, 32768);
    EXPECT_EQ(shell_test::messages(text), std::vector<std::string>{"file caf\xEF\xBF\xBD.txt"});
}

TEST(VLMLog, WithoutAWritableFileLinesReachTheSystemLogOnly) {
    ShellHome home;
    platform::SystemLogCapture capture;
    const auto current = home.logsFolder() / "breadcrumbs.log";

    // A folder in the way: the file cannot be created.
    std::filesystem::create_directory(current);
    home.log().log(VLMLogLevel::error, VLMLogCategory::app, "first line fails");
    // Without this drain the line could be written after the folder is gone, and then succeed.
    home.log().drain();
    std::filesystem::remove(current);

    // A full disk: every write fails (and leaves no half line behind).
    std::filesystem::create_symlink("/dev/full", current);
    home.log().log(VLMLogLevel::error, VLMLogCategory::app, "disk is full");
    home.log().drain();
    std::filesystem::remove(current);

    // Writing works again, but the run's lines are no longer kept: they stay in a read-back that leaves out
    // the current run.
    home.log().log(VLMLogLevel::info, VLMLogCategory::app, "written");
    EXPECT_EQ(shell_test::messages(home.log().breadcrumbText(true, 32768)), std::vector<std::string>{"written"});
    const auto messages = capture.messages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_TRUE(messages[0].ends_with("first line fails"));
    EXPECT_TRUE(messages[1].ends_with("disk is full"));

    // No Logs folder at all.
    VLMLog noFolder(std::nullopt);
    noFolder.log(VLMLogLevel::fault, VLMLogCategory::app, "nowhere to write");
    EXPECT_EQ(noFolder.breadcrumbText(false, 32768), "(no breadcrumbs on disk)");
    EXPECT_EQ(noFolder.breadcrumbText(true, 32768), "(no breadcrumbs from earlier sessions on disk)");
    EXPECT_TRUE(capture.messages().back().ends_with("nowhere to write"));
}

TEST(VLMLog, LinesOfManyThreadsAllArriveWhole) {
    ShellHome home;
    // The 1600 lines of at most 72 bytes make about 115 kB, below the 262144 bytes at which the
    // file would rotate.
    constexpr int threads = 8, perThread = 200;
    std::vector<std::thread> workers;
    // t is copied because the loop changes it; home is shared by reference and outlives the
    // workers, which are joined below.
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&home, t] {
            for (int i = 0; i < perThread; ++i)
                home.log().log(VLMLogLevel::info, VLMLogCategory::measurement,
                               "thread " + std::to_string(t) + " line " + std::to_string(i));
        });
    for (auto& worker : workers) worker.join();
    const auto lines = home.logged("measurement");
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(threads * perThread));
    // Each thread's lines keep their order.
    std::vector<int> next(threads, 0);
    for (const auto& line : lines) {
        int t = 0, i = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d", &t, &i), 2) << line;
        // Lines of different threads may mix, but each thread's numbers must run 0, 1, 2 and so
        // on; a lost, doubled or swapped line breaks the count.
        EXPECT_EQ(i, next[t]++);
    }
}
