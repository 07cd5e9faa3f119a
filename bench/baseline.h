// Baselines that benchmarks compare against in the same run, so results are ratios, not machine-dependent times.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstring>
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

}  // namespace bench
