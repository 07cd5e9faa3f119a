// Benchmarks: run with `make bench`. Compare each benchmark's bytes/s or time with its baseline row.
#include "bench/baseline.h"

#include <benchmark/benchmark.h>

static void BM_MemcpyBaseline_64MiB(benchmark::State& state) { bench::memcpyBaseline(state, 64u << 20); }
BENCHMARK(BM_MemcpyBaseline_64MiB)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
