/*
 * Exercises two ways of running work in order: a SerialQueue with a thread of its own, and the
 * process-wide MainQueue, whose work waits until pump runs it or a hook takes it over. The serial
 * tests submit with async, then use sync, drain or the destructor as the point after which results
 * may be read from the test thread. The main queue tests share static state, so their fixture
 * resets it around each test. Both queues must survive work that throws and report the error on
 * stderr.
 */
#include "platform/serial_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using platform::MainQueue;
using platform::SerialQueue;

// A type of its own, so that catching it from sync shows the original exception came through and
// not some general replacement.
struct WorkFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

TEST(SerialQueue, RunsWorkInSubmissionOrderOnOneThread) {
    SerialQueue queue("com.example.order");
    EXPECT_EQ(queue.label(), "com.example.order");
    std::vector<int> order;  // touched only on the queue
    std::vector<std::thread::id> threads;
    for (int i = 0; i < 200; ++i) {
        queue.async([&, i] {
            order.push_back(i);
            threads.push_back(std::this_thread::get_id());
        });
    }
    // The sync call lines up behind the 200 items already submitted, so it sees all of them. This
    // ordering is also what makes the unlocked vectors readable here.
    const std::size_t seen = queue.sync([&] { return order.size(); });
    EXPECT_EQ(seen, 200u);
    queue.drain();
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
    // One thread runs all the work, and it is not the submitting one.
    for (auto id : threads) EXPECT_EQ(id, threads.front());
    EXPECT_NE(threads.front(), std::this_thread::get_id());
}

TEST(SerialQueue, SyncReturnsValuesAndRethrows) {
    SerialQueue queue("com.example.sync");
    EXPECT_EQ(queue.sync([] { return 6 * 7; }), 42);
    EXPECT_EQ(queue.sync([] { return std::string("text"); }), "text");
    EXPECT_THROW(queue.sync([]() -> int { throw WorkFailed("no"); }), WorkFailed);
    int touched = 0;
    queue.sync([&] { touched = 1; });
    EXPECT_EQ(touched, 1);
    // A move-only result.
    auto pointer = queue.sync([] { return std::make_unique<int>(5); });
    EXPECT_EQ(*pointer, 5);
}

TEST(SerialQueue, SyncFromTheQueueItselfRunsInline) {
    SerialQueue queue("com.example.reentrant");
    EXPECT_FALSE(queue.isCurrent());
    const int result = queue.sync([&] {
        EXPECT_TRUE(queue.isCurrent());
        queue.drain();  // from the queue: returns instead of waiting for itself
        // Each nested sync runs at once on the thread it is already on: the innermost gives 3, the
        // next adds 1, and the result is 4. Queuing them instead would deadlock, as the thread
        // would wait for work only it can run.
        return queue.sync([&] { return queue.sync([] { return 3; }) + 1; });
    });
    EXPECT_EQ(result, 4);

    std::atomic<int> fromAsync{0};
    queue.async([&] { fromAsync = queue.sync([] { return 9; }); });
    queue.drain();
    EXPECT_EQ(fromAsync, 9);

    SerialQueue other("com.example.other");
    // Being current depends on the thread, not on the chain of callers. The outer work is not on
    // the other queue, so it hops there; on that thread the first queue is not current although
    // its work is waiting, which gives 3.
    EXPECT_EQ(queue.sync([&] { return other.isCurrent() ? 1 : other.sync([&] { return queue.isCurrent() ? 2 : 3; }); }),
              3);
}

TEST(SerialQueue, DestructorRunsEverythingSubmittedFirst) {
    std::atomic<int> ran{0};
    {
        SerialQueue queue("com.example.drain");
        // The sleep holds up the queue's thread so that the items below are still pending when the
        // destructor begins.
        queue.async([] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); });
        for (int i = 0; i < 100; ++i) {
            queue.async([&, i] {
                ++ran;
                // Work added by the last items still runs before the queue stops.
                if (i == 99) queue.async([&] { ++ran; });
            });
        }
    }
    // 100 items plus the one added by item 99. The counter outlives the queue, so it can be read
    // after the destructor has finished the work.
    EXPECT_EQ(ran, 101);
}

TEST(SerialQueue, ExceptionFromAsyncWorkIsReportedAndTheQueueGoesOn) {
    SerialQueue queue("com.example.throwing");
    int after = 0;
    ::testing::internal::CaptureStderr();
    queue.async([] { throw WorkFailed("broken curve"); });
    // An int is not a std::exception, so a handler for that type alone would let it escape and end
    // the process.
    queue.async([] { throw 7; });
    queue.async([&] { after = 1; });
    // Draining before the capture ends makes sure the reports have been written by then.
    queue.drain();
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(after, 1);
    EXPECT_NE(errors.find("com.example.throwing"), std::string::npos) << errors;
    EXPECT_NE(errors.find("broken curve"), std::string::npos) << errors;
}

TEST(SerialQueue, ManyThreadsSubmitting) {
    SerialQueue queue("com.example.many");
    long long total = 0;  // only touched on the queue
    std::vector<std::thread> submitters;
    for (int t = 0; t < 4; ++t) {
        submitters.emplace_back([&] {
            for (int i = 1; i <= 500; ++i) {
                if (i % 2) {
                    queue.async([&, i] { total += i; });
                } else {
                    // Mixing sync and async from several threads shows that both go through the
                    // same queue; the plain total needs no lock because additions never overlap.
                    queue.sync([&, i] { total += i; });
                }
            }
        });
    }
    for (auto& s : submitters) s.join();
    // Each thread adds 1 to 500, which is 125250, so four threads give 501000. A lost or
    // overlapping addition would change the sum.
    EXPECT_EQ(queue.sync([&] { return total; }), 4 * 500 * 501 / 2);
}

class MainQueueTest : public ::testing::Test {
protected:
    // The hook is cleared first, so that work left over from another test is run by pump and
    // cannot show up in this test's counts.
    void SetUp() override {
        MainQueue::setHook(nullptr);
        MainQueue::pump();
    }
    void TearDown() override {
        MainQueue::setHook(nullptr);
        MainQueue::pump();
    }
};

TEST_F(MainQueueTest, WorkWaitsForPumpAndRunsInOrder) {
    std::vector<int> order;
    MainQueue::async([&] { order.push_back(1); });
    std::thread other([&] { MainQueue::async([&] { order.push_back(2); }); });
    // Joining before the next submission fixes the order: 2 is in the queue before 3.
    other.join();
    MainQueue::async([&] {
        order.push_back(3);
        MainQueue::async([&] { order.push_back(4); });  // added while pumping: runs in the same pump
    });
    EXPECT_TRUE(order.empty());
    // The count includes the item added during the pump: three waiting plus one makes 4.
    EXPECT_EQ(MainQueue::pump(), 4u);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(MainQueue::pump(), 0u);
}

TEST_F(MainQueueTest, HookReceivesWorkAndPendingWorkGoesToANewHook) {
    int ran = 0;
    MainQueue::async([&] { ran += 1; });
    std::vector<std::function<void()>> handed;
    MainQueue::setHook([&](std::function<void()> work) { handed.push_back(std::move(work)); });
    // Installing the hook hands over the work that was already waiting, before any new work
    // arrives.
    ASSERT_EQ(handed.size(), 1u);
    MainQueue::async([&] { ran += 10; });
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_EQ(MainQueue::pump(), 0u);
    for (auto& work : handed) work();
    // The steps of 1 and 10 show which work ran: 11 means each item ran exactly once.
    EXPECT_EQ(ran, 11);
}

TEST_F(MainQueueTest, DelayedWorkGoesToItsHookWithTheDelayOrOnAtOnceWithoutOne) {
    std::vector<int> order;
    // Without a delayed hook the work joins the ordinary queue at once.
    MainQueue::asyncAfter(std::chrono::milliseconds(300), [&] { order.push_back(1); });
    MainQueue::async([&] { order.push_back(2); });
    // The 300 milliseconds are dropped here, so the delayed item keeps its place ahead of the
    // later one and both run in a single pump.
    EXPECT_EQ(MainQueue::pump(), 2u);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));

    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> handed;
    const auto previous = MainQueue::setDelayedHook([&](std::chrono::milliseconds delay, std::function<void()> work) {
        handed.emplace_back(delay, std::move(work));
    });
    EXPECT_FALSE(previous);
    std::thread other([&] { MainQueue::asyncAfter(std::chrono::milliseconds(300), [&] { order.push_back(3); }); });
    other.join();
    // The delayed hook has taken the work, so none of it is left for pump.
    EXPECT_EQ(MainQueue::pump(), 0u);
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0].first, std::chrono::milliseconds(300));
    handed[0].second();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    // Replacing the hook hands back the one it replaces.
    EXPECT_TRUE(MainQueue::setDelayedHook(nullptr));
}

TEST_F(MainQueueTest, KnowsTheMainThread) {
    EXPECT_TRUE(MainQueue::isMainThread());
    bool onOther = true;
    std::thread other([&] { onOther = MainQueue::isMainThread(); });
    other.join();
    EXPECT_FALSE(onOther);

    SerialQueue queue("com.example.main-check");
    EXPECT_FALSE(queue.sync([] { return MainQueue::isMainThread(); }));
}

TEST_F(MainQueueTest, ExceptionInPumpedWorkDoesNotStopThePump) {
    int ran = 0;
    MainQueue::async([] { throw WorkFailed("bad"); });
    MainQueue::async([&] { ++ran; });
    ::testing::internal::CaptureStderr();
    // The item that throws counts as run, so the result is 2.
    EXPECT_EQ(MainQueue::pump(), 2u);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(ran, 1);
    EXPECT_NE(errors.find("bad"), std::string::npos);
}

}  // namespace
