// The process's own memory figures, for benchmarks that report peak memory beside their time.
#pragma once

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace bench {

// One kibibyte figure from /proc/self/status ("VmRSS", "VmHWM").
inline std::optional<long> statusKiB(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key + ":", 0) == 0) {
            std::istringstream fields(line.substr(key.size() + 1));
            long kib = 0;
            if (fields >> kib) return kib;
        }
    }
    return std::nullopt;
}

// Starts a new peak: VmHWM falls back to the current resident size.
inline void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace bench
