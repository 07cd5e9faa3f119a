// Small operations on QuadToneRIP curve sets (one list of ink amounts per channel, channels may differ in length)
// and on the 16-bit words of a Photoshop curve file.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace linearization {

using QuadCurveSet = std::vector<std::vector<double>>;

// Smooths every channel of a curve set. Windows of 11 or less pass each channel through; larger windows apply the
// weighted moving average with the window windowSize/4 (12 to 15 give 3, 129 gives 32).
class QuadSmoothing {
public:
    QuadCurveSet input;
    int windowSize = 0;
    std::optional<QuadCurveSet> output;  // stored by the caller

    // One channel per input channel, in the same order.
    QuadCurveSet smoothChannels() const;
};

// Reverses every channel of a curve set (the first value becomes the last); the values themselves are kept.
class QuadInverting {
public:
    QuadCurveSet input;
    std::optional<QuadCurveSet> output;  // stored by the caller

    QuadCurveSet reversedChannels(const QuadCurveSet& curves) const;
};

// Two bytes per word, high byte first.
std::vector<std::uint8_t> bigEndianBytes(const std::vector<std::uint16_t>& words);

}  // namespace linearization
