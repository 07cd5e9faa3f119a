/*
 * Checks how a NotificationCenter delivers posts and how long a registration lasts. addObserver
 * returns an ObserverToken that owns the registration: post runs the handlers registered under
 * exactly the posted name, and resetting, overwriting or destroying the token ends it. Handlers
 * run before post returns, which is why most tests can read plain local variables right after
 * posting. The later tests cover the delicate moments: tokens dropped during a post, from another
 * thread, or after the centre is gone.
 */
#include "platform/notification_center.h"
#include "platform/notification_names.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

namespace {

using platform::Notification;
using platform::NotificationCenter;
using platform::ObserverToken;
namespace names = platform::notification_names;

TEST(NotificationCenter, DeliversOnlyExactNamesWithPayload) {
    NotificationCenter center;
    std::vector<std::string> seen;
    int curveValue = 0;
    std::string printer;
    // The token has to be kept in a variable; a discarded one would be destroyed at once and take
    // the registration with it.
    ObserverToken full = center.addObserver(names::didUpdateCorrectionCurve, [&](const Notification& n) {
        seen.push_back("full:" + n.name);
        // any_cast needs the exact stored type and throws otherwise, so poster and observer must
        // agree on it.
        curveValue = std::any_cast<int>(n.object);
        printer = std::any_cast<std::string>(n.userInfo.at("printer"));
    });
    ObserverToken bare = center.addObserver("didUpdateCorrectionCurve",
                                            [&](const Notification& n) { seen.push_back("bare:" + n.name); });

    // The value is wrapped in std::string on purpose: a bare literal would be stored as const
    // char*, and the handler's any_cast to std::string would throw.
    center.post(names::didUpdateCorrectionCurve, 17, {{"printer", std::string("P900")}});
    EXPECT_EQ(seen, std::vector<std::string>{"full:com.Rurizozovi.didUpdateCorrectionCurve"});
    EXPECT_EQ(curveValue, 17);
    EXPECT_EQ(printer, "P900");

    seen.clear();
    // Of these three posts one finds an observer. The others differ from the full name by letter
    // case or by a trailing space, and are dropped without an error.
    center.post("didUpdateCorrectionCurve");
    center.post("com.rurizozovi.didupdatecorrectioncurve");
    center.post("com.Rurizozovi.didUpdateCorrectionCurve ");
    EXPECT_EQ(seen, std::vector<std::string>{"bare:didUpdateCorrectionCurve"});
    EXPECT_EQ(center.observerCount(names::didUpdateCorrectionCurve), 1u);
    EXPECT_EQ(center.observerCount("didUpdateCorrectionCurve"), 1u);
}

TEST(NotificationCenter, ObserversRunInRegistrationOrderAndCentresAreSeparate) {
    NotificationCenter center;
    NotificationCenter other;
    std::vector<int> order;
    std::vector<ObserverToken> tokens;
    // Each handler captures its own i by value, and the vector keeps all five registrations alive
    // until the post.
    for (int i = 0; i < 5; ++i)
        tokens.push_back(center.addObserver("n", [&order, i](const Notification&) { order.push_back(i); }));
    // Same name but another centre: a 99 in the result would mean that centres share their
    // observers.
    ObserverToken elsewhere = other.addObserver("n", [&](const Notification&) { order.push_back(99); });
    center.post("n");
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(NotificationCenter, DestroyingOrResettingTheTokenUnregisters) {
    NotificationCenter center;
    int calls = 0;
    {
        ObserverToken token = center.addObserver("n", [&](const Notification&) { ++calls; });
        EXPECT_TRUE(token);
        center.post("n");
        EXPECT_EQ(center.observerCount("n"), 1u);
    }
    center.post("n");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(center.observerCount("n"), 0u);

    ObserverToken token = center.addObserver("n", [&](const Notification&) { ++calls; });
    token.reset();
    EXPECT_FALSE(token);
    token.reset();  // twice is harmless
    center.post("n");
    EXPECT_EQ(calls, 1);
}

TEST(NotificationCenter, MovedTokensKeepOneRegistration) {
    NotificationCenter center;
    int calls = 0;
    ObserverToken first = center.addObserver("n", [&](const Notification&) { ++calls; });
    // Moving hands the registration over: the source tests false and its later destruction
    // unregisters nothing.
    ObserverToken second(std::move(first));
    EXPECT_FALSE(first);
    center.post("n");
    EXPECT_EQ(calls, 1);

    // Adding 100 makes a wrong call obvious: the final count is 2 if just the moved handler ran,
    // and at least 101 if the replaced one did.
    ObserverToken third = center.addObserver("n", [&](const Notification&) { calls += 100; });
    third = std::move(second);  // the observer third held is unregistered
    EXPECT_EQ(center.observerCount("n"), 1u);
    center.post("n");
    EXPECT_EQ(calls, 2);
}

TEST(NotificationCenter, ObserverWhoseTokenIsDestroyedDuringThePostIsSkipped) {
    NotificationCenter center;
    std::vector<std::string> calls;
    // Declared before the killer, whose handler captures it by reference, and filled after it, so
    // that the killer is registered and runs first.
    std::optional<ObserverToken> victim;
    ObserverToken killer = center.addObserver("n", [&](const Notification&) {
        calls.push_back("killer");
        victim.reset();
    });
    victim = center.addObserver("n", [&](const Notification&) { calls.push_back("victim"); });
    // Both observers are registered when the post starts, so the centre has to check again before
    // each call whether the registration still exists.
    center.post("n");
    EXPECT_EQ(calls, std::vector<std::string>{"killer"});
    EXPECT_EQ(center.observerCount("n"), 1u);
}

TEST(NotificationCenter, HandlerMayDestroyItsOwnTokenAndPostAgain) {
    NotificationCenter center;
    int selfCalls = 0;
    int nestedCalls = 0;
    std::optional<ObserverToken> self;
    ObserverToken nested = center.addObserver("nested", [&](const Notification&) { ++nestedCalls; });
    // The handler posts and unregisters from inside its own call. A centre that held a plain lock
    // while calling, or a reset that waited for the running call even on the same thread, would
    // hang here.
    self = center.addObserver("n", [&](const Notification&) {
        ++selfCalls;
        center.post("nested");
        self.reset();
    });
    center.post("n");
    center.post("n");
    EXPECT_EQ(selfCalls, 1);
    EXPECT_EQ(nestedCalls, 1);
}

TEST(NotificationCenter, TokenDestroyedOnAnotherThreadWaitsForTheRunningCall) {
    NotificationCenter center;
    // Atomics are needed because the handler runs on the poster thread while this thread reads the
    // flags.
    std::atomic<bool> entered{false};
    std::atomic<bool> finished{false};
    std::atomic<int> calls{0};
    ObserverToken token = center.addObserver("n", [&](const Notification&) {
        ++calls;
        entered = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        finished = true;
    });
    std::thread poster([&] { center.post("n"); });
    while (!entered) std::this_thread::yield();
    // The loop above makes sure the handler has started, and its 100 ms sleep keeps it running, so
    // this reset meets a call in progress. The wait matters to owners: after reset, whatever the
    // handler captured may be destroyed.
    token.reset();
    EXPECT_TRUE(finished);  // reset returned only after the handler did
    poster.join();
    center.post("n");
    EXPECT_EQ(calls, 1);
}

TEST(NotificationCenter, TokensMayOutliveTheirCentre) {
    int calls = 0;
    // Declared outside the block, so the centre is destroyed first and the reset below acts on a
    // token whose centre no longer exists.
    ObserverToken token;
    {
        NotificationCenter center;
        token = center.addObserver("n", [&](const Notification&) { ++calls; });
        center.post("n");
    }
    token.reset();
    EXPECT_EQ(calls, 1);
}

TEST(NotificationCenter, PostingFromSeveralThreadsWhileObserversComeAndGo) {
    NotificationCenter center;
    // Atomic because the four posters may run this handler at the same time.
    std::atomic<int> steady{0};
    ObserverToken steadyToken = center.addObserver("n", [&](const Notification&) { ++steady; });
    std::atomic<bool> stop{false};
    std::thread churn([&] {
        while (!stop) {
            // Registered and, at the end of each pass, unregistered again, so the observer list
            // keeps changing under the running posts.
            ObserverToken passing = center.addObserver("n", [](const Notification&) {});
        }
    });
    constexpr int threads = 4;
    constexpr int posts = 2000;
    std::vector<std::thread> posters;
    for (int t = 0; t < threads; ++t) {
        posters.emplace_back([&] {
            for (int i = 0; i < posts; ++i) center.post("n");
        });
    }
    // The posters are joined before the churn is told to stop, so that observers come and go for
    // as long as posts are running.
    for (auto& poster : posters) poster.join();
    stop = true;
    churn.join();
    // 4 threads times 2000 posts make 8000 calls: the steady observer may neither miss a post nor
    // get one twice while its neighbours change.
    EXPECT_EQ(steady, threads * posts);
    EXPECT_EQ(center.observerCount("n"), 1u);
}

TEST(NotificationCenter, DefaultCentreIsOneObject) {
    EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
    int calls = 0;
    // The default centre outlives this test, so the handler's reference to calls would dangle if
    // the token did not unregister it at the end of the scope.
    ObserverToken token = NotificationCenter::defaultCenter().addObserver(names::patchSampleUpdated,
                                                                          [&](const Notification&) { ++calls; });
    NotificationCenter::defaultCenter().post(names::patchSampleUpdated);
    EXPECT_EQ(calls, 1);
}

}  // namespace
