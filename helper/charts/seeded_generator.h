// A small, fully specified pseudo-random generator (SplitMix64). Chart layouts are rebuilt from a stored seed
// when a measurement comes back, possibly on another machine years later, so every draw here must stay
// bit-for-bit the same: never swap this for a standard-library engine or distribution.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace charts {

struct SeededGenerator {
    std::uint64_t state = 0;

    explicit SeededGenerator(std::uint64_t seed) : state(seed) {}

    // Advances the state once and returns the mixed value.
    std::uint64_t next();

    // A value in 0 ..< upperBound, without modulo bias: draws that fall in the incomplete top block are
    // rejected and drawn again. The bound must be positive.
    std::uint64_t next(std::uint64_t upperBound);

    // Fisher-Yates from the back: for i = count-1 down to 1, exchange element i with a draw in 0 ... i.
    // Fewer than two elements consume no draws.
    template <class T>
    void shuffle(std::vector<T>& elements) {
        if (elements.size() < 2) return;
        for (std::size_t i = elements.size() - 1; i >= 1; --i) {
            const auto j = static_cast<std::size_t>(next(static_cast<std::uint64_t>(i) + 1));
            if (j != i) std::swap(elements[i], elements[j]);
        }
    }
};

}  // namespace charts
