/*
 * Checks the system log through SystemLogCapture, which records messages for as long as it lives.
 * Each test opens a capture, logs through the static SystemLog::log and compares what was
 * recorded. Captures can overlap, and each one alive receives the message, whichever thread logs
 * it. The mapping of levels to syslog priorities is checked on its own, without logging.
 */
#include "platform/system_log.h"

#include <gtest/gtest.h>

#include <syslog.h>

#include <optional>
#include <thread>

namespace {

using platform::LogLevel;
using platform::SystemLog;
using platform::SystemLogCapture;

TEST(SystemLog, CaptureRecordsEveryFieldVerbatim) {
    SystemLogCapture capture;
    SystemLog::log("com.Rurizozovi.DerovevAzevud", "settings", LogLevel::error, "moved aside");
    // Format directives in a message are text, not instructions.
    SystemLog::log("pellor-lr", "ledger", LogLevel::debug, "100% done %s %n %x");
    const auto entries = capture.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].subsystem, "com.Rurizozovi.DerovevAzevud");
    EXPECT_EQ(entries[0].category, "settings");
    EXPECT_EQ(entries[0].level, LogLevel::error);
    EXPECT_EQ(entries[0].message, "moved aside");
    // The directives come back unexpanded, which shows that the message was never used as a format
    // string.
    EXPECT_EQ(entries[1].message, "100% done %s %n %x");
    EXPECT_EQ(capture.messages(), (std::vector<std::string>{"moved aside", "100% done %s %n %x"}));
    capture.clear();
    EXPECT_TRUE(capture.entries().empty());
}

TEST(SystemLog, NestedCapturesEachReceiveEveryMessageWhileAlive) {
    SystemLogCapture outer;
    SystemLog::log("s", "c", LogLevel::info, "one");
    {
        SystemLogCapture inner;
        SystemLog::log("s", "c", LogLevel::info, "two");
        EXPECT_EQ(inner.messages(), std::vector<std::string>{"two"});
    }
    // The optional lets a capture end at a chosen line. Logging right after it checks that an
    // ended capture no longer takes part, while the outer one goes on recording.
    std::optional<SystemLogCapture> later(std::in_place);
    later.reset();
    SystemLog::log("s", "c", LogLevel::info, "three");
    EXPECT_EQ(outer.messages(), (std::vector<std::string>{"one", "two", "three"}));
}

TEST(SystemLog, MessagesFromManyThreadsAllArrive) {
    SystemLogCapture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 250; ++i) SystemLog::log("s", "threads", LogLevel::notice, "message");
        });
    }
    for (auto& thread : threads) thread.join();
    // 4 threads with 250 messages each make 1000; a smaller count would mean that concurrent
    // recording loses entries.
    EXPECT_EQ(capture.entries().size(), 1000u);
}

TEST(SystemLog, LevelsMapToSyslogPriorities) {
    // The syslog constants are named rather than written as numbers, and each level has a priority
    // of its own, with fault mapped to LOG_CRIT.
    const std::vector<std::pair<LogLevel, int>> table{{LogLevel::debug, LOG_DEBUG},
                                                      {LogLevel::info, LOG_INFO},
                                                      {LogLevel::notice, LOG_NOTICE},
                                                      {LogLevel::error, LOG_ERR},
                                                      {LogLevel::fault, LOG_CRIT}};
    for (const auto& [level, priority] : table) EXPECT_EQ(SystemLog::priority(level), priority);
}

}  // namespace
