/*
 * Runs a loop over rows as contiguous ranges shared between the calling thread and one
 * process-wide set of workers. parallelForRows forwards to parallelForRanges, which decides how
 * many ranges to cut and calls the body once over the whole span when splitting is pointless or
 * the pool is taken. Otherwise Pool::run publishes the loop under mutex_, and caller and workers
 * claim range numbers from the atomic next_ until they run out. The caller leaves once the ranges
 * are counted and no worker is still inside the loop.
 */
#include "platform/imaging/parallel.h"

#include "platform/imaging/render_cancellation.h"
#include "platform/thread_signal_stack.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace imaging {

namespace {

std::atomic<int> requestedThreads{0};
// Set while this thread runs a range, so that a nested loop runs inline. Without it, a nested call
// on the submitting thread would try_lock submit_, which that thread already holds, and that is
// undefined for std::mutex.
thread_local bool insidePoolTask = false;

// The cores this process may run on: a container, taskset or a CI runner pins it to fewer than the machine
// has, and a pool sized by the machine would time-slice its own workers.
int hardwareThreads() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    unsigned count = 0;
    // On failure count stays 0 and the machine's core count is used; if that is unknown too, the
    // result is 1.
    if (::sched_getaffinity(0, sizeof(allowed), &allowed) == 0) count = static_cast<unsigned>(CPU_COUNT(&allowed));
    if (count == 0) count = std::thread::hardware_concurrency();
    return count == 0 ? 1 : static_cast<int>(std::min(count, 64u));
}

// A fixed set of workers that join the caller on one loop at a time.
class Pool {
public:
    explicit Pool(int workers) {
        for (int i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
    }
    ~Pool() {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (auto& thread : threads_) thread.join();
    }

    int workerCount() const { return static_cast<int>(threads_.size()); }

    // False when another loop holds the pool; the caller then runs the loop itself.
    bool run(int rowCount, int chunks, const std::function<void(int, int)>& body) {
        std::unique_lock<std::mutex> submit(submit_, std::try_to_lock);
        if (!submit.owns_lock()) return false;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            body_ = &body;
            rowCount_ = rowCount;
            chunks_ = chunks;
            next_.store(0);
            completed_ = 0;
            error_ = nullptr;
            ++generation_;
        }
        wake_.notify_all();
        runChunks(body, rowCount, chunks);
        std::unique_lock<std::mutex> guard(mutex_);
        // Counting ranges is not enough: a worker still in runChunks may yet call next_.fetch_add.
        // If run returned then, the next loop's reset of next_ could hand it a new range with the
        // old body.
        finished_.wait(guard, [this] { return completed_ == chunks_ && active_ == 0; });
        body_ = nullptr;
        if (error_) std::rethrow_exception(error_);
        return true;
    }

private:
    void runChunks(const std::function<void(int, int)>& body, int rowCount, int chunks) {
        int done = 0;
        for (;;) {
            const int index = next_.fetch_add(1);
            if (index >= chunks) break;
            // 10 rows in 4 chunks give 0–2, 2–5, 5–7 and 7–10 (end exclusive); the product is
            // 64-bit so that it cannot overflow int.
            const int begin = static_cast<int>(static_cast<long long>(rowCount) * index / chunks);
            const int end = static_cast<int>(static_cast<long long>(rowCount) * (index + 1) / chunks);
            const bool wasInside = std::exchange(insidePoolTask, true);
            try {
                body(begin, end);
            } catch (...) {
                std::lock_guard<std::mutex> guard(mutex_);
                // The first exception is kept and the remaining ranges still run, so completed_
                // reaches chunks_ and the caller's wait ends.
                if (!error_) error_ = std::current_exception();
            }
            insidePoolTask = wasInside;
            ++done;
        }
        std::lock_guard<std::mutex> guard(mutex_);
        completed_ += done;
        if (completed_ == chunks_) finished_.notify_all();
    }

    void work() {
        const auto signalStack = platform::ThreadSignalStack::install("imaging worker");
        std::uint64_t seen = 0;
        std::unique_lock<std::mutex> guard(mutex_);
        for (;;) {
            wake_.wait(guard, [&] { return stopping_ || generation_ != seen; });
            if (stopping_) return;
            seen = generation_;
            // A worker that wakes late finds the body cleared or the ranges gone and goes back to
            // waiting.
            if (!body_ || next_.load() >= chunks_) continue;
            const auto* body = body_;
            const int rowCount = rowCount_;
            const int chunks = chunks_;
            ++active_;
            guard.unlock();
            runChunks(*body, rowCount, chunks);
            guard.lock();
            --active_;
            if (active_ == 0) finished_.notify_all();
        }
    }

    std::mutex submit_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    std::vector<std::thread> threads_;
    const std::function<void(int, int)>* body_ = nullptr;
    int rowCount_ = 0;
    int chunks_ = 0;
    std::atomic<int> next_{0};
    int completed_ = 0;
    int active_ = 0;
    std::uint64_t generation_ = 0;
    bool stopping_ = false;
    std::exception_ptr error_;
};

Pool& pool() {
    // Built on first use, with one worker fewer than the cores because the caller works too.
    static Pool instance(hardwareThreads() - 1);
    return instance;
}

}  // namespace

int imagingThreadCount() {
    const int requested = requestedThreads.load();
    return requested > 0 ? std::min(requested, hardwareThreads()) : hardwareThreads();
}

void setImagingThreadCount(int count) { requestedThreads.store(count > 0 ? count : 0); }

int unitsPerTaskWithinBudget(int units, std::uint64_t bytesPerTask) {
    // With 64 MiB per task, 4 tasks fit the 256 MiB budget, so 10 units give 3 per task. A task
    // above the budget gets all units.
    const std::uint64_t mostTasks =
        std::clamp<std::uint64_t>(taskBufferBudget / std::max<std::uint64_t>(bytesPerTask, 1), 1, 1 << 20);
    return static_cast<int>((static_cast<std::uint64_t>(std::max(units, 0)) + mostTasks - 1) / mostTasks);
}

int rowsPerTask(std::size_t rowBytes, std::size_t bytesPerTask) {
    if (rowBytes == 0) return 1;
    return static_cast<int>(std::clamp<std::size_t>(bytesPerTask / rowBytes, 1, 1 << 20));
}

void parallelForRows(int rowCount, int minRowsPerTask, const std::function<void(int, int)>& body) {
    parallelForRanges(rowCount, minRowsPerTask, 1, body);
}

void parallelForRanges(int rowCount, int minRowsPerTask, int rangesPerThread, const std::function<void(int, int)>& body) {
    if (rowCount <= 0) return;
    const int threads = imagingThreadCount();
    const int minRows = std::max(1, minRowsPerTask);
    // Rounding down keeps each range at or above minRows: 100 rows with a minimum of 30 make at
    // most 3 ranges, of 33, 33 and 34 rows.
    const int chunks = static_cast<int>(std::min<long long>(static_cast<long long>(threads) * std::max(1, rangesPerThread),
                                                            std::max(1, rowCount / minRows)));
    if (threads <= 1) {
        body(0, rowCount);
        return;
    }
    // pool() comes last so that a loop of one range never starts the workers.
    if (chunks <= 1 || insidePoolTask || pool().workerCount() == 0) {
        body(0, rowCount);
        return;
    }
    // The workers see the caller's cancellation token while they work on its rows.
    const std::shared_ptr<RenderCancellation> token = RenderCancellation::current();
    const std::function<void(int, int)> published = [&](int begin, int end) {
        RenderCancellation::Scope scope(token);
        body(begin, end);
    };
    if (!pool().run(rowCount, chunks, token ? published : body)) body(0, rowCount);
}

}  // namespace imaging
