// Benchmarks: run with `make bench`. Compare each benchmark's bytes/s or time with its baseline row.
// `pellor_bench --export-negative <in.tif> <out.tif>` runs the file → corrected-file job alone (the negative
// benchmark starts it as a child process).
#include "bench/baseline.h"
#include "bench/negative_file.h"
#include "bench/targets.h"

#include <benchmark/benchmark.h>

#include <string_view>

static void BM_MemcpyBaseline_64MiB(benchmark::State& state) { bench::memcpyBaseline(state, 64u << 20); }
BENCHMARK(BM_MemcpyBaseline_64MiB)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (argc == 4 && std::string_view(argv[1]) == "--export-negative") return bench::exportNegative(argv[2], argv[3]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    bench::SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
