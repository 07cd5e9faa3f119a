// What kind of chart a measurement file was made from, inferred from its device values and lightness: one channel
// (possibly read several times per step), several inks per device value, or a patch order that does not follow
// the device values (an encoded chart); which screen reads such a chart; and what each measurement usage accepts.
#pragma once

#include "shared/measurement/measurement_data.h"
#include "shared/measurement/replicate_averaging.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace linearization {

struct ChartShape {
    enum class Kind { singleChannel, multiChannel, unknown };

    Kind kind = Kind::unknown;
    std::int64_t channels = 1;    // inks per device value
    std::int64_t steps = 0;       // distinct steps, or patches per channel of an encoded chart
    std::int64_t replicates = 1;  // reads per step of a single-channel chart
    double confidence = 0;        // 0 to 1
    bool isEncoded = false;       // the patch order is not monotonic in lightness

    // The shape of the readings. Device values read several times whose reads spread over 8 L* or more mean
    // several inks per step; otherwise more than 30 % direction reversals in device order mean an encoded chart.
    static ChartShape analyse(const std::vector<measurement::DeviceLabSample>& samples);

    // "1 channel × 21 steps (×2 replicates)", "3 channels × 4 steps", "an encoded 2-channel chart (256 patches
    // each)", "unknown shape", …
    std::string description() const;

    friend bool operator==(const ChartShape&, const ChartShape&) = default;
};

enum class ChartFamily { singleChannel, fourChannel, otherMultiChannel, encoded };

// Encoded when the shape is encoded or has exactly 256 steps; otherwise by channel count (1, 4, any other).
ChartFamily chartFamily(const ChartShape& shape);

// The screen that reads a family: "Single-Channel Linearization", "Multi-Channel Linearization",
// "Custom Curve Creation", "Advanced Toner Profile Creation".
std::string screenName(ChartFamily family);

// Whether a usage reads charts of a family; TransmissiveCorrection, ICCProfiling and PellorDN86x3 take any.
bool usageAccepts(measurement::MeasurementDataUsage usage, ChartFamily family);

// How the screen of a usage words the chart it expects; none for the usages that take any chart.
std::optional<std::string> expectationText(measurement::MeasurementDataUsage usage);

// "A12" → ("A", "12"): the leading run of letters and the rest, which must be all number characters; none when
// either part is empty or the rest holds anything else.
std::optional<std::pair<std::string, std::string>> splitPatchName(const std::string& name);

// Grid names (letters for rows, numbers for columns) whose rows mostly hold several columns, mostly spread over
// 8 L* or more, and cover the same lightness again (their spreads add up to at least 8 L* more than the whole
// chart's): one row per ink of an ink-separation chart. A gray wedge laid out in rows of any length, each row
// taking the next stretch of the ramp, is not one.
bool looksLikeInkSeparation(const std::vector<measurement::LocatedLabSample>& samples);

}  // namespace linearization
