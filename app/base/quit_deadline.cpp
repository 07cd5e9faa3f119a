/*
 * Runs a callback on a watcher thread unless the object is destroyed within the limit. The
 * destructor sets finished_ under the mutex, wakes the watcher and joins it.
 */
#include "app/base/quit_deadline.h"

#include "platform/numbers.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

namespace base {

namespace {

std::function<void()> endProcess(std::chrono::milliseconds limit, int status) {
    return [limit, status] {
        const std::string line = "PellorDN: still closing after " +
                                 platform::formatShortest(static_cast<double>(limit.count()) / 1000) +
                                 " s (waiting on unfinished work); ending now\n";
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
        // Nothing more may wait: no destructors, no exit handlers. The kernel releases the locks and sockets.
        std::_Exit(status);
    };
}

}  // namespace

QuitDeadline::QuitDeadline(std::chrono::milliseconds limit, int status)
    : QuitDeadline(limit, endProcess(limit, status)) {}

QuitDeadline::QuitDeadline(std::chrono::milliseconds limit, std::function<void()> expired) {
    // Started in the body, when the mutex, condition and flag it uses are already constructed.
    watcher_ = std::thread([this, limit, expired = std::move(expired)] {
        std::unique_lock lock(mutex_);
        // The predicate covers spurious wake-ups and a finish set before the wait began.
        if (done_.wait_for(lock, limit, [this] { return finished_; })) return;
        // Released first so the destructor can take the mutex while `expired` runs.
        lock.unlock();
        expired();
    });
}

QuitDeadline::~QuitDeadline() {
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    done_.notify_all();
    // Waits for a callback already running.
    watcher_.join();
}

}  // namespace base
