/*
 * Holds what a measurement reader starts from and what it leaves behind. The constructor keeps the
 * lines and splits them into cells, a subclass fills the reading lists, and refuse empties them
 * again when the file is rejected. Readings parked in pendingLocatedSamples are averaged later,
 * either by applyReference with device values or by averageWithoutReference on lightness alone.
 * The functions in measurement_rows pair table rows with readings by index.
 */
#include "shared/measurement/measurement_data.h"

#include "shared/measurement/reader_text.h"

using namespace documents;

namespace measurement {

// The switch has no default, so a compiler can warn when a new usage is not handled; the final
// return covers values that are no enumerator.
bool isForLinearization(MeasurementDataUsage usage) {
    switch (usage) {
        case MeasurementDataUsage::Correction:
        case MeasurementDataUsage::TransmissiveCorrection:
        case MeasurementDataUsage::PellorDN86x3:
            return true;
        case MeasurementDataUsage::Partitioning:
        case MeasurementDataUsage::v3MultiChannelLinearization:
        case MeasurementDataUsage::v3Encoded:
        case MeasurementDataUsage::ICCProfiling:
            return false;
    }
    return false;
}

std::string ReadingRefusal::text(std::string_view file) const {
    std::string where(file);
    if (line > 0) where += ", line " + std::to_string(line);
    return where + ": " + reason;
}

// Later calls keep the first reason but still clear the lists. The raw lines and split cells
// survive. Taking why by value lets a caller pass a copy of the current refusal back in.
void MeasurementData::refuse(ReadingRefusal why) {
    if (!refusal) refusal = std::move(why);
    measuredLab.clear();
    averagedMeasurements.clear();
    deviceSamples.clear();
    allLocatedSamples.clear();
    pendingLocatedSamples.reset();
    requiresReferenceSelection = false;
}

// No reader changes how lines are split at construction, so the base class's own split serves them all (a
// constructor could not reach a subclass's override anyway).
MeasurementData::MeasurementData(std::vector<std::string> openedFileContents, MeasurementDataUsage dataUsage)
    : usage(dataUsage), forLinearization(isForLinearization(dataUsage)) {
    // The split must come before the move below, which takes the lines out of openedFileContents.
    rawStringMeasurement2DArray = MeasurementData::get2DMeasurmentDataString(openedFileContents);
    rawData = std::move(openedFileContents);
}

// Each line gives exactly one row, so a row's index plus one is its line number; readers rely on
// this when they report a refusal.
MeasurementRows MeasurementData::get2DMeasurmentDataString(const std::vector<std::string>& lines) const {
    MeasurementRows rows;
    rows.reserve(lines.size());
    for (const auto& line : lines) rows.push_back(measurement_text::splitAtTabs(line));
    return rows;
}

// Derives the replicate count from the size of measuredLab, which must be filled beforehand. 258
// readings are not divisible by 256 but are by 129, giving 2. 384 reach 128 first and give 1. 102
// fall through to 51 and give 2. An empty list divides by 256 at once and gives 0, and a count
// that no divisor fits gives 1.
std::int64_t MeasurementData::getAveragedSampleNum() const {
    const auto n = static_cast<std::int64_t>(measuredLab.size());
    // The first divisor wins: a multiple of 128 that 256 and 129 do not divide keeps one reading per step.
    static constexpr std::int64_t divisors[] = {256, 129, 128, 101, 86, 51, 21, 11};
    for (const std::int64_t divisor : divisors) {
        if (n % divisor != 0) continue;
        if (divisor == 128) return 1;
        return static_cast<std::int64_t>(static_cast<double>(n) / static_cast<double>(divisor));
    }
    return 1;
}

std::vector<LocatedLabSample> MeasurementData::makeLocatedSamples(const std::vector<CIELab>& labs) const {
    std::vector<LocatedLabSample> samples;
    samples.reserve(labs.size());
    for (std::size_t k = 0; k < labs.size(); ++k)
        samples.emplace_back(std::string(), static_cast<std::int64_t>(k), labs[k]);
    return samples;
}

std::array<std::vector<double>, 3> MeasurementData::separateLab(const std::vector<CIELab>& labs) const {
    std::array<std::vector<double>, 3> channels;
    for (auto& channel : channels) channel.reserve(labs.size());
    for (const CIELab& lab : labs) {
        channels[0].push_back(lab.L);
        channels[1].push_back(lab.a);
        channels[2].push_back(lab.b);
    }
    return channels;
}

// Samples whose name the reference lacks are dropped from the average. The pending samples are
// kept, so another reference can be applied afterwards and replaces the result. Without pending
// samples nothing changes and the present averages are returned.
std::vector<CIELab> MeasurementData::applyReference(const std::map<std::string, std::int64_t>& deviceByName) {
    if (!pendingLocatedSamples) return averagedMeasurements;
    std::vector<DeviceLabSample> samples;
    if (!deviceByName.empty())
        for (const auto& sample : *pendingLocatedSamples)
            if (const auto found = deviceByName.find(sample.sampleName); found != deviceByName.end())
                samples.push_back({found->second, sample.lab});
    averagedMeasurements = NeutralReplicateAverager::average(samples);
    requiresReferenceSelection = false;
    return averagedMeasurements;
}

// Leaves the pending samples and requiresReferenceSelection untouched, so applyReference can still
// replace this result.
std::vector<CIELab> MeasurementData::averageWithoutReference() {
    if (!pendingLocatedSamples) return averagedMeasurements;
    averagedMeasurements = ReplicateGrouping::clusterByLuminance(*pendingLocatedSamples);
    return averagedMeasurements;
}

namespace measurement_rows {

bool fits(const std::vector<std::string>& row, std::int64_t index) {
    return index >= 0 && static_cast<std::uint64_t>(index) < row.size();
}

// rows[i] and readings[i] must describe the same row; the loop stops at the shorter list. The
// result can be shorter than either, so its indices no longer match the rows.
std::vector<DeviceLabSample> deviceSamples(const MeasurementRows& rows, const std::vector<std::optional<CIELab>>& readings,
                                           std::int64_t deviceColumn,
                                           std::optional<double> (*parse)(std::string_view)) {
    std::vector<DeviceLabSample> samples;
    samples.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size() && i < readings.size(); ++i) {
        const auto& row = rows[i];
        if (!fits(row, deviceColumn) || !readings[i]) continue;
        const auto value = parse(row[static_cast<std::size_t>(deviceColumn)]);
        // A device value that is not a finite number in the 64-bit range drops the row from the device samples.
        const auto device = value ? measurement_text::deviceNumber(*value) : std::nullopt;
        if (!device) continue;
        samples.push_back({*device, *readings[i]});
    }
    return samples;
}

std::vector<LocatedLabSample> locatedSamples(const MeasurementRows& rows,
                                             const std::vector<std::optional<CIELab>>& readings,
                                             std::int64_t nameColumn) {
    std::vector<LocatedLabSample> samples;
    samples.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size() && i < readings.size(); ++i) {
        const auto& row = rows[i];
        if (!readings[i]) continue;  // a skipped row still uses up its position
        // A row too short for the name column keeps its reading under an empty name, whereas
        // deviceSamples drops a row without its device cell.
        std::string name = fits(row, nameColumn) ? measurement_text::patchName(row[static_cast<std::size_t>(nameColumn)])
                                                 : std::string();
        // The position is the row index, not the count so far: if rows 0 and 2 have readings,
        // their positions are 0 and 2.
        samples.emplace_back(std::move(name), static_cast<std::int64_t>(i), *readings[i]);
    }
    return samples;
}

}  // namespace measurement_rows

}  // namespace measurement
