// File digests against coreutils' sha256sum of the same file in the same run, and the peak memory of a 1 GiB digest.
//
// Counters: ours_MBps and sha256sum_MBps (throughput), throughput_ratio = ours / sha256sum (target: >= 0.8);
// peak_rss_increase_MiB for the 1 GiB digest (target: <= 2).
#include "shared/documents/content_hash.h"

#include "bench/baseline.h"
#include "bench/process_status.h"
#include "bench/targets.h"
#include "platform/files.h"
#include "platform/tool_runner.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

using namespace documents;

namespace {

using Clock = std::chrono::steady_clock;

// Writes `size` bytes of a non-trivial pattern in 1 MiB pieces, so creating the file raises no memory peak.
void writePatternedFile(const std::filesystem::path& path, std::size_t size) {
    std::string piece(1u << 20, '\0');
    for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<char>((i * 2654435761u) >> 13);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (std::size_t written = 0; written < size; written += piece.size()) {
        piece[0] = static_cast<char>(written >> 20);  // no two pieces alike
        out.write(piece.data(), static_cast<std::streamsize>(std::min(piece.size(), size - written)));
    }
}

using bench::statusKiB;

void BM_ContentHash_FileVsSha256sum_256MiB(benchmark::State& state) {
    if (bench::skipWithoutTools(state, {"sha256sum"})) return;
    platform::TemporaryDirectory folder("hash-bench");
    const auto file = folder.path() / "data.bin";
    constexpr std::size_t size = 256u << 20;
    writePatternedFile(file, size);
    const std::string expected = ContentHash::sha256ContentsOf(file);  // also brings the file into the page cache

    Clock::duration ours{}, baseline{};
    for (auto _ : state) {
        auto start = Clock::now();
        const std::string digest = ContentHash::sha256ContentsOf(file);
        ours += Clock::now() - start;

        start = Clock::now();
        const auto tool = platform::runTool({"sha256sum", "--", file.string()});
        baseline += Clock::now() - start;

        if (digest != expected || !tool.succeeded() || tool.standardOutput.substr(0, 64) != digest) {
            state.SkipWithError("digests disagree or sha256sum failed");
            return;
        }
    }
    const double bytes = static_cast<double>(size) * static_cast<double>(state.iterations());
    const double oursSeconds = std::chrono::duration<double>(ours).count();
    const double baselineSeconds = std::chrono::duration<double>(baseline).count();
    state.counters["ours_MBps"] = bytes / oursSeconds / 1e6;
    state.counters["sha256sum_MBps"] = bytes / baselineSeconds / 1e6;
    state.counters["throughput_ratio"] = baselineSeconds / oursSeconds;
    state.counters["threads"] = 1;
    bench::targetAtLeast(state, "throughput_ratio", 0.8);
}
BENCHMARK(BM_ContentHash_FileVsSha256sum_256MiB)->Unit(benchmark::kMillisecond)->Iterations(4);

// The peak resident set of the process is reset just before the digest (clear_refs 5) and read right after.
void BM_ContentHash_PeakMemoryOf1GiBDigest(benchmark::State& state) {
    platform::TemporaryDirectory folder("hash-bench");
    const auto file = folder.path() / "large.bin";
    writePatternedFile(file, 1u << 30);

    double increaseMiB = 0;
    for (auto _ : state) {
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5" << std::flush;
        const auto before = statusKiB("VmRSS");
        benchmark::DoNotOptimize(ContentHash::sha256ContentsOf(file));
        const auto peak = statusKiB("VmHWM");
        if (!clear || !before || !peak) {
            state.SkipWithError("cannot reset or read the peak resident set");
            return;
        }
        increaseMiB = std::max(increaseMiB, static_cast<double>(*peak - *before) / 1024.0);
    }
    state.SetBytesProcessed(static_cast<long long>(state.iterations()) * (1ll << 30));
    state.counters["peak_rss_increase_MiB"] = increaseMiB;
    state.counters["threads"] = 1;
    bench::targetAtMost(state, "peak_rss_increase_MiB", 2);
}
BENCHMARK(BM_ContentHash_PeakMemoryOf1GiBDigest)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
