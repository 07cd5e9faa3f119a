/*
 * Checks that a thread gets an alternate signal stack of its own, that the guard puts the earlier
 * state back, and that a failed allocation costs a log line but not the thread. The kernel keeps
 * this setting per thread, so the helpers must run on the thread under test.
 */
#include "platform/thread_signal_stack.h"

#include "platform/serial_queue.h"
#include "platform/system_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using platform::ThreadSignalStack;

stack_t currentSignalStack() {
    // With a null first argument sigaltstack changes nothing and just reports the calling thread's
    // current setting.
    stack_t stack{};
    ::sigaltstack(nullptr, &stack);
    return stack;
}

bool hasOwnSignalStack() {
    const stack_t stack = currentSignalStack();
    // The size tells our stack from one that something else gave the thread.
    return (stack.ss_flags & SS_DISABLE) == 0 && stack.ss_size == ThreadSignalStack::size;
}

// Makes every install fail while alive.
struct FailingAllocations {
    FailingAllocations() { ThreadSignalStack::failAllocationsForTesting(true); }
    ~FailingAllocations() { ThreadSignalStack::failAllocationsForTesting(false); }
};

TEST(ThreadSignalStack, EveryThreadWeStartHasItsOwn) {
    platform::SerialQueue queue("com.example.signal-stack");
    EXPECT_TRUE(queue.sync([] { return hasOwnSignalStack(); }));

}

TEST(ThreadSignalStack, TheThreadsEarlierStackComesBackAndNoneIsLeftBehind) {
    // A separate thread keeps these changes away from the test runner's own signal stack.
    std::thread([] {
        // A stack the thread already had (a sanitizer runtime gives threads one and frees it at thread exit).
        static char earlier[64 * 1024];
        stack_t mine{};
        mine.ss_sp = earlier;
        mine.ss_size = sizeof earlier;
        ASSERT_EQ(::sigaltstack(&mine, nullptr), 0);
        {
            // The inner scope destroys the guard before the state is read again below.
            const auto guard = ThreadSignalStack::install("test");
            EXPECT_TRUE(guard.isInstalled());
            EXPECT_TRUE(hasOwnSignalStack());
        }
        const stack_t after = currentSignalStack();
        EXPECT_EQ(after.ss_sp, static_cast<void*>(earlier));
        EXPECT_EQ(after.ss_size, sizeof earlier);

        // Without an earlier stack the thread ends up with none again.
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        off.ss_size = sizeof earlier;
        ASSERT_EQ(::sigaltstack(&off, nullptr), 0);
        { const auto guard = ThreadSignalStack::install("test"); }
        EXPECT_NE(currentSignalStack().ss_flags & SS_DISABLE, 0);
    }).join();
}

TEST(ThreadSignalStack, AThreadWithoutOneLogsOnceAndStillRuns) {
    platform::SystemLogCapture log;
    std::vector<std::string> lines;
    {
        FailingAllocations failing;
        platform::SerialQueue queue("com.example.no-stack");
        EXPECT_EQ(queue.sync([] { return 6 * 7; }), 42);
        // A second task on the same thread must not log a second line.
        queue.sync([] {});
        for (const auto& entry : log.entries()) {
            if (entry.category == "thread") {
                EXPECT_EQ(entry.level, platform::LogLevel::error);
                lines.push_back(entry.message);
            }
        }
    }
    // ASSERT, because lines[0] below needs an element.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], testing::StartsWith("no signal stack for thread 'com.example.no-stack' ("));
    EXPECT_THAT(lines[0], testing::HasSubstr("without one"));
}

}  // namespace
