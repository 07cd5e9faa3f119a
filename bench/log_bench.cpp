// The application logger: what a log call costs the calling thread (stamp, line, hand-over to the logger's
// queue), against snprintf of the same line in the same run; and what the logger's queue spends per line
// on the system log and the breadcrumb file.
//
// Compare BM_VLMLogCaller/threads:N with BM_SnprintfLineBaseline/threads:N (same thread count), and read
// BM_VLMLogDiskPerLine's items/s as lines written per second.
#include "app/base/vlm_log.h"
#include "platform/files.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

using namespace base;

namespace {

constexpr const char* kStamp = "2025-03-14 09:26:53.058 +01:00";
constexpr const char* kMessage = "LinearizationModel: recomputed 21 patches for channel K (smoothing 0.35)";
constexpr long kCalls = 1000000;  // per benchmark, over all threads

struct BenchLogger {
    platform::TemporaryDirectory folder{"pellor-log-bench"};
    VLMLog logger{folder.path()};
};

BenchLogger* benchLogger = nullptr;

void BM_VLMLogCaller(benchmark::State& state) {
    if (state.thread_index() == 0) benchLogger = new BenchLogger();
    for (auto _ : state) benchLogger->logger.log(VLMLogLevel::info, VLMLogCategory::linearization, kMessage);
    if (state.thread_index() == 0) {
        // Not timed: the queue writes the backlog out before the folder goes.
        delete benchLogger;
        benchLogger = nullptr;
    }
}
BENCHMARK(BM_VLMLogCaller)->Iterations(kCalls)->UseRealTime();
BENCHMARK(BM_VLMLogCaller)->Threads(8)->Iterations(kCalls / 8)->UseRealTime();

void BM_SnprintfLineBaseline(benchmark::State& state) {
    char line[512];
    for (auto _ : state) {
        std::snprintf(line, sizeof(line), "%s | %s | %s | %s", kStamp, "INFO", "linearization", kMessage);
        benchmark::DoNotOptimize(line);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SnprintfLineBaseline)->Iterations(kCalls)->UseRealTime();
BENCHMARK(BM_SnprintfLineBaseline)->Threads(8)->Iterations(kCalls / 8)->UseRealTime();

// The queue's side: 1,000 lines logged and written out per iteration.
void BM_VLMLogDiskPerLine(benchmark::State& state) {
    BenchLogger bench;
    constexpr int lines = 1000;
    for (auto _ : state) {
        for (int i = 0; i < lines; ++i) bench.logger.log(VLMLogLevel::info, VLMLogCategory::linearization, kMessage);
        bench.logger.drain();
    }
    state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(BM_VLMLogDiskPerLine)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
