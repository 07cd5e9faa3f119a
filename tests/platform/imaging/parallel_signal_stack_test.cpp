#include "platform/imaging/parallel.h"
#include "platform/thread_signal_stack.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

// The pool's workers run the pixel loops of every render: a stack overflow on one of them must still reach the
// crash handler, so each has a signal stack of its own.
TEST(ImagingPool, EveryWorkerHasItsOwnSignalStack) {
    imaging::setImagingThreadCount(4);
    std::mutex mutex;
    std::set<std::thread::id> seen;
    std::vector<bool> own;
    const auto caller = std::this_thread::get_id();
    std::condition_variable joined;
    imaging::parallelForRows(4000, 1, [&](int, int) {
        std::unique_lock lock(mutex);
        if (std::this_thread::get_id() != caller && seen.insert(std::this_thread::get_id()).second) {
            stack_t stack{};
            ::sigaltstack(nullptr, &stack);
            own.push_back((stack.ss_flags & SS_DISABLE) == 0 && stack.ss_size == platform::ThreadSignalStack::size);
            joined.notify_all();
        }
        // Hold each range until a worker has taken one, so the caller cannot run them all alone.
        joined.wait_for(lock, std::chrono::seconds(5), [&] { return !seen.empty(); });
    });
    imaging::setImagingThreadCount(0);
    if (own.empty()) GTEST_SKIP() << "this machine has a single hardware thread";
    for (bool has : own) EXPECT_TRUE(has);
}

}  // namespace
