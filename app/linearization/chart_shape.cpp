/*
 * Judges what chart a set of readings came from, by two separate routes. ChartShape::analyse
 * groups lightness by device value, tests for several inks per value, then for lightness that
 * jumps along the device order, and otherwise settles on one channel. Its result is worded by
 * description and sorted by chartFamily into a family, which has a screen name and is matched to a
 * usage by usageAccepts. looksLikeInkSeparation ignores device values and rebuilds the grid from
 * patch names through splitPatchName.
 */
#include "app/linearization/chart_shape.h"

#include "platform/text.h"
#include "shared/measurement/reader_text.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

using namespace measurement;

namespace linearization {

namespace {

// Serves three tests: the reads of one device value in analyse, and in looksLikeInkSeparation both
// the spread of a row and the surplus of the summed row spreads. Changing it moves all of them.
constexpr double wideSpread = 8.0;  // L* between the reads of one step that says "different inks"

// Needs at least one value, because both iterators are dereferenced; the callers pass only groups
// that hold a reading.
double spread(const std::vector<double>& values) {
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    return *high - *low;
}

}  // namespace

ChartShape ChartShape::analyse(const std::vector<DeviceLabSample>& samples) {
    const auto n = static_cast<std::int64_t>(samples.size());
    if (n <= 1) return ChartShape{Kind::unknown, 1, n, 1, 0.0, false};

    std::map<std::int64_t, std::vector<double>> lightnessByDevice;
    for (const auto& sample : samples) lightnessByDevice[sample.device].push_back(sample.lab.L);
    const auto distinct = static_cast<std::int64_t>(lightnessByDevice.size());

    std::map<std::int64_t, std::int64_t> readCountHistogram;
    std::int64_t readSeveralTimes = 0, wide = 0;
    for (const auto& [device, lightness] : lightnessByDevice) {
        const auto reads = static_cast<std::int64_t>(lightness.size());
        ++readCountHistogram[reads];
        if (reads >= 2) {
            ++readSeveralTimes;
            if (spread(lightness) >= wideSpread) ++wide;
        }
    }
    std::int64_t typicalReads = 1, typicalCount = 0;
    for (const auto& [reads, count] : readCountHistogram) {
        if (count >= typicalCount) {  // ascending, so a tie goes to the larger read count
            typicalReads = reads;
            typicalCount = count;
        }
    }

    // Several inks printed from one device value give reads that lie far apart, while replicates
    // of one ink lie close. With 21 steps read 4 times each and 15 of them wide, 15/21 is about
    // 0.71 and the result is 4 channels × 21 steps. This test precedes the reversal count because
    // mixed inks at one device value would also make lightness jump.
    if (readSeveralTimes > 0 && typicalReads > 1 &&
        static_cast<double>(wide) / static_cast<double>(readSeveralTimes) >= 0.5) {
        const double confidence = readCountHistogram[typicalReads] == distinct ? 1.0 : 0.6;
        return ChartShape{Kind::multiChannel, typicalReads, distinct, 1, confidence, false};
    }

    std::vector<DeviceLabSample> ordered = samples;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const DeviceLabSample& lhs, const DeviceLabSample& rhs) { return lhs.device < rhs.device; });
    std::int64_t reversals = 0;
    for (std::size_t k = 1; k + 1 < ordered.size(); ++k) {
        const double d1 = ordered[k].lab.L - ordered[k - 1].lab.L;
        const double d2 = ordered[k + 1].lab.L - ordered[k].lab.L;
        // Differences under 1 L* are ignored, so that small noise on a flat stretch is not a
        // change of direction. Lightness 60, 40, 70 counts once; 60, 59.5, 70 does not count.
        if (std::abs(d1) >= 1 && std::abs(d2) >= 1 && (d1 > 0) != (d2 > 0)) ++reversals;
    }

    // The share is of all readings: 21 readings need 7 reversals (0.33), as 6 give only 0.29.
    if (static_cast<double>(reversals) / static_cast<double>(n) > 0.3) {
        ChartShape shape{Kind::singleChannel, 1, n, 1, 0.9, true};
        // Whole multiples of 256 are split into channels of 256 patches: 512 readings become 2
        // channels, 256 stay one. Another count, such as 300, remains a single channel with all
        // readings as steps.
        if (n >= 256 && n % 256 == 0) {
            shape.steps = 256;
            shape.channels = n / 256;
        }
        if (shape.channels > 1) shape.kind = Kind::multiChannel;
        return shape;
    }
    return ChartShape{Kind::singleChannel, 1, distinct, std::max<std::int64_t>(typicalReads, 1), 1.0, false};
}

std::string ChartShape::description() const {
    const std::string times = "\u00D7";
    if (isEncoded) {
        if (channels < 2) return "an encoded " + std::to_string(steps) + "-patch chart";
        return "an encoded " + std::to_string(channels) + "-channel chart (" + std::to_string(steps) + " patches each)";
    }
    switch (kind) {
        case Kind::singleChannel:
            if (replicates < 2) return "1 channel " + times + " " + std::to_string(steps) + " steps";
            return "1 channel " + times + " " + std::to_string(steps) + " steps (" + times +
                   std::to_string(replicates) + " replicates)";
        case Kind::multiChannel:
            return std::to_string(channels) + " channels " + times + " " + std::to_string(steps) + " steps";
        case Kind::unknown:
            break;
    }
    return "unknown shape";
}

ChartFamily chartFamily(const ChartShape& shape) {
    // Tested before the channel count, so a four-channel shape with 256 steps is encoded as well.
    // An unknown shape has one channel and falls to singleChannel.
    if (shape.isEncoded || shape.steps == 256) return ChartFamily::encoded;
    if (shape.channels == 1) return ChartFamily::singleChannel;
    if (shape.channels == 4) return ChartFamily::fourChannel;
    return ChartFamily::otherMultiChannel;
}

std::string screenName(ChartFamily family) {
    switch (family) {
        case ChartFamily::singleChannel:
            return "Single-Channel Linearization";
        case ChartFamily::fourChannel:
            return "Multi-Channel Linearization";
        case ChartFamily::otherMultiChannel:
            return "Custom Curve Creation";
        case ChartFamily::encoded:
            return "Advanced Toner Profile Creation";
    }
    return {};
}

// An even ramp of 256 steps belongs to the encoded family, so v3Encoded takes it and Correction
// refuses it.
bool usageAccepts(MeasurementDataUsage usage, ChartFamily family) {
    switch (usage) {
        case MeasurementDataUsage::Partitioning:
        case MeasurementDataUsage::v3MultiChannelLinearization:
            return family == ChartFamily::fourChannel || family == ChartFamily::otherMultiChannel;
        case MeasurementDataUsage::Correction:
            return family == ChartFamily::singleChannel;
        case MeasurementDataUsage::v3Encoded:
            return family == ChartFamily::encoded;
        case MeasurementDataUsage::TransmissiveCorrection:
        case MeasurementDataUsage::ICCProfiling:
        case MeasurementDataUsage::PellorDN86x3:
            return true;
    }
    return true;
}

// The usages without a text are the ones for which usageAccepts takes any family; the two switches
// must change together.
std::optional<std::string> expectationText(MeasurementDataUsage usage) {
    switch (usage) {
        case MeasurementDataUsage::Partitioning:
            return "a multi-channel partitioning chart";
        case MeasurementDataUsage::Correction:
            return "a single-channel neutral linearization chart";
        case MeasurementDataUsage::v3MultiChannelLinearization:
            return "a multi-channel ink-separation chart";
        case MeasurementDataUsage::v3Encoded:
            return "a 256-step encoded measurement chart";
        case MeasurementDataUsage::TransmissiveCorrection:
        case MeasurementDataUsage::ICCProfiling:
        case MeasurementDataUsage::PellorDN86x3:
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::pair<std::string, std::string>> splitPatchName(const std::string& name) {
    std::size_t offset = 0;
    std::size_t lettersEnd = 0;
    while (offset < name.size()) {
        // next moves past one character and is kept only if that was a letter, so lettersEnd is a
        // byte offset on a character boundary and the substr calls below cannot cut a multi-byte
        // letter.
        std::size_t next = offset;
        if (!measurement_text::isLetter(measurement_text::nextCodePoint(name, next))) break;
        offset = next;
        lettersEnd = next;
    }
    if (lettersEnd == 0 || lettersEnd == name.size()) return std::nullopt;
    for (std::size_t at = lettersEnd; at < name.size();)
        if (!measurement_text::isNumeric(measurement_text::nextCodePoint(name, at))) return std::nullopt;
    return std::make_pair(name.substr(0, lettersEnd), name.substr(lettersEnd));
}

bool looksLikeInkSeparation(const std::vector<LocatedLabSample>& samples) {
    if (samples.size() < 4) return false;
    struct Row {
        std::vector<double> lightness;
        std::set<std::string> columns;
    };
    std::map<std::string, Row> rows;
    std::vector<double> everyLightness;
    for (const auto& sample : samples) {
        const auto parts = splitPatchName(platform::trimWhitespace(sample.sampleName));
        // Patches whose names are no letter-number pair are left out of the rows and of the
        // whole-chart spread alike, which keeps the two comparable at the end.
        if (!parts) continue;
        Row& row = rows[parts->first];
        row.lightness.push_back(sample.lab.L);
        row.columns.insert(parts->second);
        everyLightness.push_back(sample.lab.L);
    }
    const auto rowCount = static_cast<std::int64_t>(rows.size());
    if (rowCount <= 1) return false;
    const auto rowsWithColumns =
        std::count_if(rows.begin(), rows.end(), [](const auto& entry) { return entry.second.columns.size() > 1; });
    if (rowsWithColumns < rowCount / 2) return false;
    const auto wideRows = std::count_if(rows.begin(), rows.end(), [](const auto& entry) {
        return entry.second.lightness.size() >= 2 && spread(entry.second.lightness) >= wideSpread;
    });
    if (static_cast<double>(wideRows) / static_cast<double>(rowCount) < 0.5) return false;
    // Wide rows alone do not tell inks apart from one gray wedge cut into rows: every row of a long wedge spreads
    // far. The rows of one wedge take turns along the lightness scale, so their spreads add up to no more than
    // the chart's whole spread; every ink of a separation starts at the same paper white, so its rows cover the
    // same lightness again and their spreads add up to far more.
    double rowSpreads = 0;
    for (const auto& [name, row] : rows)
        if (!row.lightness.empty()) rowSpreads += spread(row.lightness);
    if (!std::isfinite(rowSpreads)) return false;
    // Four inks running from 95 to 20 sum to 300 against a chart spread of 75, a surplus of 225;
    // one wedge over the same range cut into four rows sums to at most 75, leaving no surplus.
    return rowSpreads - spread(everyLightness) >= wideSpread;
}

}  // namespace linearization
