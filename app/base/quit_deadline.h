// A bound on the wait at Quit. Closing the windows waits for work they started (a decode of an image on a folder
// that stopped answering, a read that never returns); the process must end all the same, or it keeps the print
// queue's lock and the single-instance socket, and the next launch cannot run the queue. While a QuitDeadline
// lives, a watcher thread waits for it to go; when `limit` passes first it runs `expired`, which by default names
// the wait on standard error and ends the process at once with the given status.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace base {

class QuitDeadline {
public:
    QuitDeadline(std::chrono::milliseconds limit, int status);
    QuitDeadline(std::chrono::milliseconds limit, std::function<void()> expired);
    // Stops the watcher; `expired` does not run after this returns.
    ~QuitDeadline();
    QuitDeadline(const QuitDeadline&) = delete;
    QuitDeadline& operator=(const QuitDeadline&) = delete;

    // How long Quit waits for the windows and services to close before the process ends regardless.
    static constexpr std::chrono::milliseconds standardLimit{5000};

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::thread watcher_;
};

}  // namespace base
