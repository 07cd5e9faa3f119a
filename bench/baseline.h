// Baselines that benchmarks compare against in the same run, so results are ratios, not machine-dependent times.
#pragma once

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

namespace bench {

// Copies `bytes` bytes once per iteration: the cost of merely touching a buffer of that size.
inline void memcpyBaseline(benchmark::State& state, std::size_t bytes) {
    std::vector<unsigned char> source(bytes, 0x5a), target(bytes);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), bytes);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<long long>(state.iterations()) * static_cast<long long>(bytes));
}

// Makes a file another program wrote as durable as our own atomic writes make theirs: its data and its folder's
// entry flushed to disk. False when either cannot be opened or flushed.
inline bool syncToDisk(const std::filesystem::path& file) {
    bool synced = true;
    for (const auto& [path, flags] : {std::pair{file, O_RDONLY}, std::pair{file.parent_path(), O_RDONLY | O_DIRECTORY}}) {
        const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
        if (fd < 0) return false;
        synced = ::fsync(fd) == 0 && synced;
        ::close(fd);
    }
    return synced;
}

}  // namespace bench
