// The print queue's file hasher against its baselines, each measured in the same run:
// - 512 MiB from the page cache: the streaming digest against a bare read() loop of the same file (the cost
//   of reading alone) and against coreutils' sha256sum. Counters: ours_MBps, read_MBps, sha256sum_MBps,
//   vs_sha256sum = ours ÷ sha256sum throughput (target >= 0.8).
// - A memo hit against a bare stat() of the same file. Counter hit_vs_stat (target <= 2).
// - Preflight hashing of six 100 MB sources, memo cold (every file read) and warm (stamps only). Counters
//   cold_ms, warm_ms: reported, no target.
#include "app/jobs/file_hasher.h"
#include "bench/baseline.h"
#include "bench/targets.h"
#include "platform/files.h"
#include "platform/tool_runner.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace jobs;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void writePatternedFile(const std::filesystem::path& path, std::size_t size, unsigned salt) {
    std::string piece(1u << 20, '\0');
    for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<char>(((i + salt) * 2654435761u) >> 13);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (std::size_t written = 0; written < size; written += piece.size()) {
        piece[0] = static_cast<char>(written >> 20);
        out.write(piece.data(), static_cast<std::streamsize>(std::min(piece.size(), size - written)));
    }
}

// Reads the whole file through one 1 MiB buffer and does nothing with the bytes.
bool readLoop(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const auto buffer = std::make_unique_for_overwrite<char[]>(1u << 20);
    ssize_t n;
    while ((n = ::read(fd, buffer.get(), 1u << 20)) > 0) benchmark::DoNotOptimize(buffer.get());
    ::close(fd);
    return n == 0;
}

void BM_FileHasher_StreamingVsReadAndSha256sum_512MiB(benchmark::State& state) {
    if (bench::skipWithoutTools(state, {"sha256sum"})) return;
    platform::TemporaryDirectory folder("queue-hash-bench");
    const auto file = folder.path() / "source.tif";
    constexpr std::size_t size = std::size_t{512} << 20;
    writePatternedFile(file, size, 1);
    const auto expected = FileHasher::streamingSHA256Hex(file);  // also fills the page cache

    double ours = 0, reading = 0, tool = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        const auto digest = FileHasher::streamingSHA256Hex(file);
        ours += secondsSince(start);

        start = Clock::now();
        const bool read = readLoop(file);
        reading += secondsSince(start);

        start = Clock::now();
        const auto result = platform::runTool({"sha256sum", "--", file.string()});
        tool += secondsSince(start);

        if (!digest || digest != expected || !read || !result.succeeded() ||
            result.standardOutput.substr(0, 64) != *digest) {
            state.SkipWithError("digests disagree or a baseline failed");
            return;
        }
    }
    const double bytes = static_cast<double>(size) * static_cast<double>(state.iterations());
    state.counters["ours_MBps"] = bytes / ours / 1e6;
    state.counters["read_MBps"] = bytes / reading / 1e6;
    state.counters["sha256sum_MBps"] = bytes / tool / 1e6;
    state.counters["vs_sha256sum"] = tool / ours;
    state.counters["threads"] = 1;
    bench::targetAtLeast(state, "vs_sha256sum", 0.8);
}
BENCHMARK(BM_FileHasher_StreamingVsReadAndSha256sum_512MiB)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FileHasher_MemoHitVsStat(benchmark::State& state) {
    platform::TemporaryDirectory folder("queue-hash-bench");
    const auto file = folder.path() / "memoised.tif";
    writePatternedFile(file, 1u << 20, 2);
    if (!FileHasher::sha256Hex(file)) {
        state.SkipWithError("cannot hash the file");
        return;
    }
    constexpr int calls = 20000;
    double hits = 0, stats = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        for (int i = 0; i < calls; ++i) benchmark::DoNotOptimize(FileHasher::sha256Hex(file));
        hits += secondsSince(start);

        start = Clock::now();
        for (int i = 0; i < calls; ++i) {
            struct stat attributes {};
            benchmark::DoNotOptimize(::stat(file.c_str(), &attributes));
        }
        stats += secondsSince(start);
    }
    state.counters["hit_us"] = hits / (calls * static_cast<double>(state.iterations())) * 1e6;
    state.counters["stat_us"] = stats / (calls * static_cast<double>(state.iterations())) * 1e6;
    state.counters["hit_vs_stat"] = hits / stats;
    state.counters["threads"] = 1;
    bench::targetAtMost(state, "hit_vs_stat", 2);
}
BENCHMARK(BM_FileHasher_MemoHitVsStat)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_FileHasher_PreflightSixSources_ColdAndWarm(benchmark::State& state) {
    platform::TemporaryDirectory folder("queue-hash-bench");
    std::vector<std::filesystem::path> files;
    for (unsigned i = 0; i < 6; ++i) {
        files.push_back(folder.path() / ("scan" + std::to_string(i) + ".tif"));
        writePatternedFile(files.back(), 100'000'000, i + 3);
    }
    double cold = 0, warm = 0;
    for (auto _ : state) {
        // Cold: a new stamp on every file, so each is read again, as after an edit.
        for (const auto& file : files)
            std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::seconds(1));
        auto start = Clock::now();
        for (const auto& file : files) benchmark::DoNotOptimize(FileHasher::sha256Hex(file));
        cold += secondsSince(start);

        start = Clock::now();
        for (const auto& file : files) benchmark::DoNotOptimize(FileHasher::sha256Hex(file));
        warm += secondsSince(start);
    }
    state.counters["cold_ms"] = cold / static_cast<double>(state.iterations()) * 1e3;
    state.counters["warm_ms"] = warm / static_cast<double>(state.iterations()) * 1e3;
    state.counters["threads"] = 1;
}
BENCHMARK(BM_FileHasher_PreflightSixSources_ColdAndWarm)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
