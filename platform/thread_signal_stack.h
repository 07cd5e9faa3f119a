// A signal stack of the thread's own. A crash handler that runs on the stack of the code that crashed cannot
// run at all when that code overflowed its stack, so every thread the program starts calls
// ThreadSignalStack::install() first: its handler then runs on a separate stack and still writes its report.
// The main thread's stack is set up by the crash handler itself.
#pragma once

#include <atomic>
#include <cstddef>
#include <string_view>

namespace platform {

class ThreadSignalStack {
public:
    // Big enough for a crash handler's frames under the sanitizers.
    static constexpr std::size_t size = 256 * 1024;

    // Gives the calling thread its own signal stack until the returned guard ends (at the end of the thread's
    // function). When the stack cannot be made, one error line naming `threadName` goes to the system log and
    // the thread runs without it.
    [[nodiscard]] static ThreadSignalStack install(std::string_view threadName);

    ThreadSignalStack(ThreadSignalStack&& other) noexcept;
    ThreadSignalStack& operator=(ThreadSignalStack&&) = delete;
    ThreadSignalStack(const ThreadSignalStack&) = delete;
    ThreadSignalStack& operator=(const ThreadSignalStack&) = delete;
    // Puts back the signal stack the thread had before (a sanitizer runtime frees its own at thread exit) and
    // frees this one.
    ~ThreadSignalStack();

    bool isInstalled() const { return memory_ != nullptr; }

    // Tests: while true, every install fails as if no memory were left.
    static void failAllocationsForTesting(bool fail);

private:
    ThreadSignalStack() = default;
    void* memory_ = nullptr;
    std::size_t mapped_ = 0;
    bool hadPrevious_ = false;
    void* previousStack_ = nullptr;
    std::size_t previousSize_ = 0;
    int previousFlags_ = 0;
};

}  // namespace platform
