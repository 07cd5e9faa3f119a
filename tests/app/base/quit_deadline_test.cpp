// The bound on the wait at Quit: a process whose teardown waits on work that never finishes (here a worker
// blocked opening a FIFO, the way a decode used to block) still ends, with its status, and a lock it held the way
// the print queue holds its lock is free afterwards. A teardown that finishes in time is left alone.
#include "app/base/quit_deadline.h"

#include "platform/files.h"
#include "platform/serial_queue.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;

// The child's exit status, or none when it has not ended within `patience` (it is then killed).
std::optional<int> exitStatusOf(pid_t child, std::chrono::seconds patience) {
    const auto until = std::chrono::steady_clock::now() + patience;
    int status = 0;
    while (std::chrono::steady_clock::now() < until) {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::optional<int>(-1);
        std::this_thread::sleep_for(20ms);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return std::nullopt;
}

TEST(QuitDeadline, EndsAProcessWhoseTeardownWaitsOnWorkThatNeverFinishes) {
    platform::TemporaryDirectory folder("pellor-quit");
    const auto fifo = folder.path() / "scan.tif";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto lockFile = folder.path() / "Pellor.sqlite.queue-lock";

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Held for the life of the process, as the print queue holds its lock.
        const int lock = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0) std::_Exit(10);
        auto decodes = std::make_unique<platform::SerialQueue>("decodes");
        decodes->async([&fifo] {
            // Nothing ever writes to the FIFO: this open never returns.
            const int fd = ::open(fifo.c_str(), O_RDONLY);
            if (fd >= 0) ::close(fd);
        });
        const base::QuitDeadline deadline(200ms, 3);
        // The queue's end waits for its work, as a window's end waits for its decode: without the deadline this
        // would never return.
        decodes.reset();
        std::_Exit(11);
    }
    EXPECT_EQ(exitStatusOf(child, std::chrono::seconds(60)), 3);

    // The lock went with the process.
    const int lock = ::open(lockFile.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    EXPECT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    ::close(lock);
}

TEST(QuitDeadline, RunsItsActionOnlyWhenTheLimitPassesFirst) {
    std::mutex mutex;
    std::condition_variable changed;
    int fired = 0;
    const auto fire = [&] {
        std::lock_guard lock(mutex);
        ++fired;
        changed.notify_all();
    };
    {
        // Teardown that finishes in time: the action never runs, however long the process lives on.
        const base::QuitDeadline deadline(std::chrono::hours(1), fire);
    }
    EXPECT_EQ(fired, 0);
    {
        const base::QuitDeadline deadline(10ms, fire);
        std::unique_lock lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, 60s, [&] { return fired > 0; }));
    }
    EXPECT_EQ(fired, 1);
}

}  // namespace
