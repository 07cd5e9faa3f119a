#include "platform/serial_queue.h"

#include "platform/thread_signal_stack.h"

#include <atomic>
#include <cstdio>
#include <exception>
#include <utility>

namespace platform {

namespace {

// The queue whose worker runs on this thread, if any.
thread_local const SerialQueue* currentQueue = nullptr;

void reportUncaught(const std::string& where) {
    try {
        throw;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: work ended with an uncaught exception: %s\n", where.c_str(), error.what());
    } catch (...) {
        std::fprintf(stderr, "%s: work ended with an uncaught exception of unknown type\n", where.c_str());
    }
}

struct MainQueueState {
    std::mutex mutex;
    MainQueue::Hook hook;
    MainQueue::DelayedHook delayedHook;
    std::deque<std::function<void()>> pending;
};

MainQueueState& mainQueueState() {
    // Never destroyed: work may still be posted while static objects are torn down at exit.
    static auto* state = new MainQueueState();
    return *state;
}

std::atomic<std::thread::id> mainThreadId{};

}  // namespace

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)) {
    worker_ = std::thread([this] { run(); });
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_all();
    if (worker_.joinable()) worker_.join();
}

void SerialQueue::async(std::function<void()> work) {
    enqueue(std::move(work));
}

void SerialQueue::drain() {
    // On the worker itself everything submitted before this call has already run or is this very work;
    // waiting would never end.
    if (isCurrent()) return;
    sync([] {});
}

bool SerialQueue::isCurrent() const {
    return currentQueue == this;
}

void SerialQueue::enqueue(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        work_.push_back(std::move(work));
    }
    ready_.notify_one();
}

void SerialQueue::run() {
    const auto signalStack = ThreadSignalStack::install(label_);
    currentQueue = this;
    std::unique_lock lock(mutex_);
    for (;;) {
        ready_.wait(lock, [this] { return stopping_ || !work_.empty(); });
        // Stopping still runs everything that was submitted, including work that the last items add.
        if (work_.empty()) break;
        std::function<void()> work = std::move(work_.front());
        work_.pop_front();
        lock.unlock();
        try {
            if (work) work();
        } catch (...) {
            reportUncaught("queue " + label_);
        }
        work = nullptr;  // release what the work captured before taking the lock again
        lock.lock();
    }
    currentQueue = nullptr;
}

void MainQueue::setHook(Hook hook) {
    MainQueueState& state = mainQueueState();
    std::deque<std::function<void()>> waiting;
    {
        std::lock_guard lock(state.mutex);
        state.hook = hook;
        if (hook) waiting.swap(state.pending);
    }
    // Work kept while no hook was installed goes to the new hook, in order.
    for (auto& work : waiting) hook(std::move(work));
}

void MainQueue::async(std::function<void()> work) {
    MainQueueState& state = mainQueueState();
    Hook hook;
    {
        std::lock_guard lock(state.mutex);
        if (!state.hook) {
            state.pending.push_back(std::move(work));
            return;
        }
        hook = state.hook;
    }
    hook(std::move(work));
}

MainQueue::DelayedHook MainQueue::setDelayedHook(DelayedHook hook) {
    MainQueueState& state = mainQueueState();
    std::lock_guard lock(state.mutex);
    return std::exchange(state.delayedHook, std::move(hook));
}

void MainQueue::asyncAfter(std::chrono::milliseconds delay, std::function<void()> work) {
    MainQueueState& state = mainQueueState();
    DelayedHook hook;
    {
        std::lock_guard lock(state.mutex);
        hook = state.delayedHook;
    }
    if (!hook) {
        async(std::move(work));
        return;
    }
    hook(delay, std::move(work));
}

std::size_t MainQueue::pump() {
    MainQueueState& state = mainQueueState();
    std::size_t ran = 0;
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(state.mutex);
            if (state.pending.empty()) break;
            work = std::move(state.pending.front());
            state.pending.pop_front();
        }
        try {
            if (work) work();
        } catch (...) {
            reportUncaught("main queue");
        }
        ++ran;
    }
    return ran;
}

bool MainQueue::isMainThread() {
    return mainThreadId.load() == std::this_thread::get_id();
}

void MainQueue::markMainThread() {
    mainThreadId.store(std::this_thread::get_id());
}

}  // namespace platform
