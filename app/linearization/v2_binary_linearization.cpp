/*
 * Resamples every ink channel at the positions in targetValues, using one pair of neighbouring
 * steps and one weight per output step for all channels. The fields targetValues,
 * lookupTableIndices and forDN must be set before linearize is called; the channels come from its
 * argument and the result is only returned. For a negative, the channels are reversed on a copy,
 * corrected, and the result is reversed back.
 */
#include "app/linearization/v2_binary_linearization.h"

#include "app/linearization/sampling.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace linearization {

std::vector<double> v2BinaryLinearization::quadLookupIndices() {
    return linearRampStartStep(256, 0, 0.39215686274509803);
}

std::vector<std::vector<double>> v2BinaryLinearization::linearize(const std::vector<std::vector<double>>& input) const {
    // Without lookup positions each channel comes back empty, and lastLookup below would wrap
    // round.
    if (input.empty() || lookupTableIndices.empty()) return std::vector<std::vector<double>>(input.size());

    std::vector<std::vector<double>> channels = input;
    if (forDN)
        for (auto& channel : channels) std::reverse(channel.begin(), channel.end());

    const std::size_t n = channels.front().size();
    std::vector<std::vector<double>> output(channels.size(), std::vector<double>(n, 0.0));
    const std::size_t lastLookup = lookupTableIndices.size() - 1;
    const auto valueAt = [](const std::vector<double>& channel, std::size_t index) {
        if (channel.empty()) return 0.0;
        return channel[std::min(index, channel.size() - 1)];
    };

    for (std::size_t i = 0; i < targetValues.size() && i < n; ++i) {
        const double a = targetValues[i];
        const std::size_t lo = floorIndex(a, lookupTableIndices);
        // Held inside both the first channel and the lookup table; at the last step hi equals lo.
        const std::size_t hi = std::min({n - 1, lo + 1, lastLookup});
        const double c = lookupTableIndices[lo];
        const double d = lookupTableIndices[hi];
        for (std::size_t channel = 0; channel < channels.size(); ++channel) {
            const double f = valueAt(channels[channel], lo);
            const double g = valueAt(channels[channel], hi);
            double value = 0;
            if (f == 0 && g == 0) {
                value = 0;  // an ink that is never used stays unused
            } else if (a == c) {
                value = f;
            } else {
                // With c = 10, d = 20 and a = 15, values f = 100 and g = 200 give 150.
                value = f + (g - f) * (a - c) / (d - c);
                // When hi equals lo the division is 0 / 0, and the NaN is replaced by the lower
                // step's value.
                if (!std::isfinite(value)) value = f;
            }
            output[channel][i] = value;
        }
    }

    // Undoes the reversal above, so callers get the steps back in the order they passed them.
    if (forDN)
        for (auto& channel : output) std::reverse(channel.begin(), channel.end());
    return output;
}

}  // namespace linearization
