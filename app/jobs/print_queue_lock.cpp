#include "app/jobs/print_queue_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

namespace jobs {

namespace {

// The store file's own name, made absolute, so "Pellor.sqlite" and "./Pellor.sqlite" are one store.
std::string processKey(const std::filesystem::path& storeFile) {
    std::error_code error;
    const auto absolute = std::filesystem::weakly_canonical(storeFile, error);
    return (error ? storeFile : absolute).string();
}

std::mutex& registryMutex() {
    static std::mutex* const mutex = new std::mutex;
    return *mutex;
}

// Never destroyed: the locks are held until the process ends.
std::map<std::string, std::unique_ptr<PrintQueueLock>>& registry() {
    static auto* const held = new std::map<std::string, std::unique_ptr<PrintQueueLock>>;
    return *held;
}

}  // namespace

std::filesystem::path PrintQueueLock::lockFileFor(const std::filesystem::path& storeFile) {
    return std::filesystem::path(storeFile.string() + ".queue-lock");
}

std::unique_ptr<PrintQueueLock> PrintQueueLock::tryAcquire(const std::filesystem::path& storeFile) {
    const auto path = lockFileFor(storeFile);
    // Close-on-exec: a program the queue starts must not carry the lock past our death.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return nullptr;
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<PrintQueueLock>(new PrintQueueLock(path, fd));
}

bool PrintQueueLock::acquireForProcess(const std::filesystem::path& storeFile) {
    const std::string key = processKey(storeFile);
    std::lock_guard guard(registryMutex());
    auto& held = registry();
    if (held.count(key)) return true;
    auto lock = tryAcquire(storeFile);
    if (!lock) return false;
    held.emplace(key, std::move(lock));
    return true;
}

bool PrintQueueLock::heldByProcess(const std::filesystem::path& storeFile) {
    const std::string key = processKey(storeFile);
    std::lock_guard guard(registryMutex());
    return registry().count(key) > 0;
}

PrintQueueLock::~PrintQueueLock() {
    ::close(fd_);  // closing the only descriptor of the open file releases the lock
}

}  // namespace jobs
