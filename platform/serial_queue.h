// A serial queue: one worker thread that runs submitted work in order. `sync` from the queue's own thread
// runs the work inline (the queue is re-entrant), so code that is already on the queue never deadlocks.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

namespace platform {

class SerialQueue {
public:
    explicit SerialQueue(std::string label);
    // Runs everything already submitted, then stops the worker.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return label_; }

    void async(std::function<void()> work);

    // Runs `work` on the queue and waits for it; returns its result and rethrows its exception.
    template <class F> auto sync(F&& work) -> std::invoke_result_t<F> {
        using R = std::invoke_result_t<F>;
        if (isCurrent()) return work();
        std::packaged_task<R()> task(std::forward<F>(work));
        auto future = task.get_future();
        enqueue([&task] { task(); });
        return future.get();
    }

    // Waits until everything submitted so far has run.
    void drain();

    // True on this queue's worker thread.
    bool isCurrent() const;

private:
    void enqueue(std::function<void()> work);
    void run();

    std::string label_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> work_;
    bool stopping_ = false;
    std::thread worker_;
};

// The main thread's queue. The Qt application binds it to its event loop; tests bind it to a loop they pump.
class MainQueue {
public:
    using Hook = std::function<void(std::function<void()>)>;
    using DelayedHook = std::function<void(std::chrono::milliseconds, std::function<void()>)>;
    // Installs how work reaches the main thread. Without a hook, work is kept until pump() runs it.
    static void setHook(Hook hook);
    static void async(std::function<void()> work);
    // Installs how delayed work reaches the main thread (a timer of the event loop; a clock that tests move by
    // hand) and returns the hook it replaces. Without one, delayed work goes on at once, as async() does.
    static DelayedHook setDelayedHook(DelayedHook hook);
    // Runs `work` on the main thread once `delay` has passed (so a window can redraw before what follows).
    static void asyncAfter(std::chrono::milliseconds delay, std::function<void()> work);
    // Runs work kept while no hook was installed (tests); returns how many ran.
    static std::size_t pump();
    // True on the thread that called markMainThread() (the program's main thread).
    static bool isMainThread();
    static void markMainThread();
};

}  // namespace platform
