/*
 * Builds new curve sets channel by channel and serialises 16-bit words, leaving the source data
 * untouched. smoothChannels reads the object's own input, whereas reversedChannels works on its
 * argument; neither fills output.
 */
#include "app/linearization/quad_curve_operations.h"

#include "app/linearization/sampling.h"

#include <algorithm>

namespace linearization {

QuadCurveSet QuadSmoothing::smoothChannels() const {
    QuadCurveSet result;
    result.reserve(input.size());
    for (const std::vector<double>& channel : input) {
        if (windowSize > 11) {
            WeightedMovingAverager averager;
            // smooth returns a reference into the averager, so push_back must copy the result
            // before the averager goes out of scope.
            result.push_back(averager.smooth(channel, windowSize / 4));
        } else {
            result.push_back(channel);
        }
    }
    return result;
}

QuadCurveSet QuadInverting::reversedChannels(const QuadCurveSet& curves) const {
    QuadCurveSet result;
    result.reserve(curves.size());
    for (const std::vector<double>& channel : curves) result.emplace_back(channel.rbegin(), channel.rend());
    return result;
}

std::vector<std::uint8_t> bigEndianBytes(const std::vector<std::uint16_t>& words) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(words.size() * 2);
    for (const std::uint16_t word : words) {
        // Shifting works on the value, so 0x1234 gives 0x12 then 0x34 whatever the host's byte
        // order.
        bytes.push_back(static_cast<std::uint8_t>(word >> 8));
        bytes.push_back(static_cast<std::uint8_t>(word & 0xFF));
    }
    return bytes;
}

}  // namespace linearization
