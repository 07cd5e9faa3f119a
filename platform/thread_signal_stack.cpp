/*
 * Maps a block of memory for the calling thread, makes it that thread's alternate signal stack
 * through sigaltstack, and keeps the previous setting in the returned guard. The guard's
 * destructor puts the earlier setting back first and unmaps the block only after that. Because
 * sigaltstack acts on the calling thread alone, the guard has to end on the thread that called
 * install(). When the mapping or the switch fails, one line is logged and the guard owns nothing.
 */
#include "platform/thread_signal_stack.h"

#include "platform/bundle_info.h"
#include "platform/system_log.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace platform {

namespace {

std::atomic<bool> failAllocations{false};

std::size_t pageSize() {
    const long page = ::sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<std::size_t>(page) : 4096;
}

// `code` is an errno value the caller saved earlier, because the calls made here could overwrite
// errno.
void logFailure(std::string_view threadName, int code) {
    const auto bundle = BundleInfo::main();
    SystemLog::log(bundle.identifier.value_or(bundle.name.value_or("PellorDN")), "thread", LogLevel::error,
                   "no signal stack for thread '" + std::string(threadName) + "' (" + std::strerror(code) +
                       "); it runs without one, so a stack overflow on it ends the program without a crash report");
}

}  // namespace

void ThreadSignalStack::failAllocationsForTesting(bool fail) {
    failAllocations.store(fail);
}

ThreadSignalStack ThreadSignalStack::install(std::string_view threadName) {
    ThreadSignalStack guard;
    // One guard page below the stack: a handler that overruns it faults instead of writing into other memory.
    const std::size_t guardSize = pageSize();
    // With 4096-byte pages this is 262144 + 4096 = 266240 bytes.
    const std::size_t mapped = size + guardSize;
    void* memory = MAP_FAILED;
    // Stays the reported reason when the test switch skips mmap.
    int code = ENOMEM;
    if (!failAllocations.load()) {
        memory = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (memory == MAP_FAILED) code = errno;
    }
    if (memory == MAP_FAILED) {
        logFailure(threadName, code);
        return guard;
    }
    ::mprotect(memory, guardSize, PROT_NONE);

    stack_t stack{};
    stack.ss_sp = static_cast<char*>(memory) + guardSize;
    stack.ss_size = size;
    stack.ss_flags = 0;
    stack_t previous{};
    if (::sigaltstack(&stack, &previous) != 0) {
        // Saved before munmap, which may change errno.
        code = errno;
        ::munmap(memory, mapped);
        logFailure(threadName, code);
        return guard;
    }
    guard.memory_ = memory;
    guard.mapped_ = mapped;
    guard.hadPrevious_ = (previous.ss_flags & SS_DISABLE) == 0;
    guard.previousStack_ = previous.ss_sp;
    guard.previousSize_ = previous.ss_size;
    // SS_ONSTACK only reports that the thread is running on that stack, so it is not handed back
    // as a setting.
    guard.previousFlags_ = previous.ss_flags & ~SS_ONSTACK;
    return guard;
}

ThreadSignalStack::ThreadSignalStack(ThreadSignalStack&& other) noexcept
    : memory_(other.memory_),
      mapped_(other.mapped_),
      hadPrevious_(other.hadPrevious_),
      previousStack_(other.previousStack_),
      previousSize_(other.previousSize_),
      previousFlags_(other.previousFlags_) {
    // A null memory_ makes the other guard's destructor return early, so the block is released
    // once.
    other.memory_ = nullptr;
}

ThreadSignalStack::~ThreadSignalStack() {
    if (!memory_) return;
    stack_t restore{};
    if (hadPrevious_) {
        restore.ss_sp = previousStack_;
        restore.ss_size = previousSize_;
        restore.ss_flags = previousFlags_;
    } else {
        restore.ss_flags = SS_DISABLE;
        restore.ss_size = size;  // ignored when disabling, but some kernels check it
    }
    // Never free the stack a signal handler is running on (a guard ended from inside a handler).
    if (::sigaltstack(&restore, nullptr) != 0) return;
    ::munmap(memory_, mapped_);
}

}  // namespace platform
