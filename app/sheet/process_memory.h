// How much physical memory this process holds right now, for memory logging during long renders.
#pragma once

#include <cstdint>
#include <optional>

namespace sheet {

// The resident set (VmRSS of /proc/self/status) in bytes; nothing when it cannot be read.
std::optional<std::uint64_t> processFootprintBytes();

}  // namespace sheet
