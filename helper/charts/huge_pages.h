// Chart buffers run to a hundred megabytes at print resolution. Touching that much fresh memory one 4 KiB page
// at a time costs more than painting it on virtual machines, where every first touch is a trap; asking the
// kernel for 2 MiB pages before the first touch cuts that cost by the page ratio.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace charts {

namespace charts_memory {

// Advises huge pages for the whole 2 MiB blocks inside [data, data + size). Only advice: where the kernel
// declines, nothing changes.
inline void adviseHugePages(const void* data, std::size_t size) {
    constexpr std::uintptr_t block = std::uintptr_t{2} << 20;
    if (size < 2 * block) return;
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + block - 1) & ~(block - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(block - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace charts_memory

}  // namespace charts
