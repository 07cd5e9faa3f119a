// A clock for the main queue's delayed work that a test moves by hand: work scheduled with
// MainQueue::asyncAfter waits here until advance() has moved the clock past its delay, then runs on the
// calling (main) thread in the order it falls due (ties in the order it was scheduled). The previous delayed
// hook comes back when the clock goes.
#pragma once

#include "platform/serial_queue.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <utility>

namespace testing_support {

class FakeMainQueueClock {
public:
    FakeMainQueueClock() {
        previous_ =
            platform::MainQueue::setDelayedHook([this](std::chrono::milliseconds delay, std::function<void()> work) {
                waiting_.emplace(Key{now_ + delay, next_++}, std::move(work));
            });
    }
    ~FakeMainQueueClock() { platform::MainQueue::setDelayedHook(std::move(previous_)); }
    FakeMainQueueClock(const FakeMainQueueClock&) = delete;
    FakeMainQueueClock& operator=(const FakeMainQueueClock&) = delete;

    // Moves the clock on and runs everything that falls due on the way (also work scheduled meanwhile).
    // Returns how many ran.
    int advance(std::chrono::milliseconds by) {
        const std::chrono::milliseconds end = now_ + by;
        int ran = 0;
        while (!waiting_.empty() && waiting_.begin()->first.due <= end) {
            auto first = waiting_.begin();
            now_ = first->first.due;
            std::function<void()> work = std::move(first->second);
            waiting_.erase(first);
            work();
            ++ran;
        }
        now_ = end;
        return ran;
    }
    std::size_t waiting() const { return waiting_.size(); }
    std::chrono::milliseconds now() const { return now_; }

private:
    struct Key {
        std::chrono::milliseconds due;
        std::uint64_t order;
        bool operator<(const Key& other) const { return due != other.due ? due < other.due : order < other.order; }
    };
    std::map<Key, std::function<void()>> waiting_;
    std::chrono::milliseconds now_{0};
    std::uint64_t next_ = 0;
    platform::MainQueue::DelayedHook previous_;
};

}  // namespace testing_support
