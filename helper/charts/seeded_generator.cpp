#include "helper/charts/seeded_generator.h"

#include <limits>
#include <stdexcept>

namespace charts {

std::uint64_t SeededGenerator::next() {
    state += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

std::uint64_t SeededGenerator::next(std::uint64_t upperBound) {
    if (upperBound == 0) throw std::invalid_argument("a bounded draw needs a positive bound");
    // The limit is taken from 2^64 - 1 rather than 2^64, so a bound that divides 2^64 also rejects its top
    // block. Stored layouts depend on this exact rule.
    constexpr std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t limit = top - (top % upperBound);
    std::uint64_t x = next();
    while (x >= limit) x = next();
    return x % upperBound;
}

}  // namespace charts
