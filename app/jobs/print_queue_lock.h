// Only one process may run the print queue of a store. Two copies of the application printing from one store
// would each claim jobs, and one copy's launch sweep would fail the job the other is printing.
//
// The lock is an exclusive flock() on "<store file>.queue-lock" beside the store, taken without waiting. The
// kernel drops it when the holder dies in any way, so a crash never leaves the queue locked. The process-wide
// holder keeps it for the rest of the process once taken; the launch sweep of interrupted jobs and the queue
// worker both go through it, so they agree on whether this process owns the queue.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace jobs {

class PrintQueueLock {
public:
    // "<store file>.queue-lock".
    static std::filesystem::path lockFileFor(const std::filesystem::path& storeFile);

    // Takes the lock of the store, without waiting; null when another open holder (another process, or another
    // PrintQueueLock object) has it or the lock file cannot be opened. Released when the object goes away.
    static std::unique_ptr<PrintQueueLock> tryAcquire(const std::filesystem::path& storeFile);

    // Whether this process holds the store's queue lock, taking it (and keeping it for the rest of the process)
    // when it does not yet. Thread-safe.
    static bool acquireForProcess(const std::filesystem::path& storeFile);
    // Whether this process already holds it through acquireForProcess.
    static bool heldByProcess(const std::filesystem::path& storeFile);

    ~PrintQueueLock();
    PrintQueueLock(const PrintQueueLock&) = delete;
    PrintQueueLock& operator=(const PrintQueueLock&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    PrintQueueLock(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}

    std::filesystem::path path_;
    int fd_;
};

}  // namespace jobs
