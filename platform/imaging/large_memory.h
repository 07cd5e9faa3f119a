// Internal: large anonymous memory, aligned to 2 MiB and advised for transparent huge pages, so the first touch
// of a fresh buffer costs one fault per 2 MiB instead of one per 4 KiB.
#pragma once

#include <cstddef>
#include <cstdint>

namespace imaging::detail {

// Zeroed memory of at least `bytes`; `mapped` receives the length to give to unmapPages. Null when refused.
std::uint8_t* mapHugePages(std::size_t bytes, std::size_t& mapped);
void unmapPages(std::uint8_t* data, std::size_t mapped);

}  // namespace imaging::detail
