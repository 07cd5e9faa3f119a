// Baselines that benchmarks compare against in the same run, so results are ratios, not machine-dependent times.
#pragma once

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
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

// The first of the programs `tools` that is not on the search path (PATH), with the Debian package that installs
// it where known: "vips (libvips-tools)". None when every one is there.
inline std::optional<std::string> missingTool(std::initializer_list<std::string_view> tools) {
    static constexpr std::pair<std::string_view, std::string_view> packages[] = {
        {"vips", "libvips-tools"}, {"tificc", "liblcms2-utils"}, {"tiffcp", "libtiff-tools"},
        {"sha256sum", "coreutils"}, {"lpadmin", "cups-client"}};
    const char* const searchPath = std::getenv("PATH");
    for (const std::string_view tool : tools) {
        bool found = false;
        for (std::string_view rest = searchPath ? searchPath : ""; !found;) {
            const std::size_t colon = rest.find(':');
            const std::string_view folder = rest.substr(0, colon);
            const std::filesystem::path candidate = std::filesystem::path(folder.empty() ? "." : folder) / tool;
            std::error_code ignored;
            found = ::access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate, ignored);
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
        if (found) continue;
        std::string named(tool);
        for (const auto& [program, package] : packages)
            if (program == tool) named += " (" + std::string(package) + ")";
        return named;
    }
    return std::nullopt;
}

// Skips the benchmark, naming the program, when a baseline it compares against is not installed; the other
// benchmarks still run. True when it skipped: the caller returns before its loop.
inline bool skipWithoutTools(benchmark::State& state, std::initializer_list<std::string_view> tools) {
    const auto missing = missingTool(tools);
    if (missing) state.SkipWithError(("baseline tool missing: " + *missing + " is not installed").c_str());
    return missing.has_value();
}

}  // namespace bench
