#include "app/sheet/process_memory.h"

#include <charconv>
#include <cstdio>
#include <cstring>

namespace sheet {

std::optional<std::uint64_t> processFootprintBytes() {
    std::FILE* file = std::fopen("/proc/self/status", "re");
    if (!file) return std::nullopt;
    char line[256];
    std::optional<std::uint64_t> result;
    while (std::fgets(line, sizeof line, file)) {
        if (std::strncmp(line, "VmRSS:", 6) != 0) continue;
        const char* p = line + 6;
        while (*p == ' ' || *p == '\t') ++p;
        std::uint64_t kib = 0;
        const char* end = line + std::strlen(line);
        const auto parsed = std::from_chars(p, end, kib);
        if (parsed.ec == std::errc() && parsed.ptr != p) result = kib * 1024;
        break;
    }
    std::fclose(file);
    return result;
}

}  // namespace sheet
