// Turning replicate readings of a printed step wedge into one Lab value per tonal step. Three strategies:
// ReplicateGrouping for readings that only have a position (and perhaps a patch name), NeutralReplicateAverager
// for readings tied to the printed device value, and MeasurementAverager for plain lists in which every step is
// repeated a fixed number of times. Every sort is stable and NaN-safe; inputs are never changed.
#pragma once

#include "shared/documents/cielab.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace measurement {

// One reading with the patch name the file gives it and its position in the file (from 0).
struct LocatedLabSample {
    std::string sampleName;  // a grid name such as "A1"; empty when the format names no patches
    std::int64_t readIndex = 0;
    documents::CIELab lab;

    LocatedLabSample() = default;
    LocatedLabSample(std::string sampleName_, std::int64_t readIndex_, documents::CIELab lab_)
        : sampleName(std::move(sampleName_)), readIndex(readIndex_), lab(lab_) {}
    friend bool operator==(const LocatedLabSample&, const LocatedLabSample&) = default;
};

// One reading with the device value that was printed for it.
struct DeviceLabSample {
    std::int64_t device = 0;
    documents::CIELab lab;
    friend bool operator==(const DeviceLabSample&, const DeviceLabSample&) = default;
};

namespace ReplicateGrouping {

// The step counts of the supported wedges, in the order they are tried.
inline constexpr std::int64_t canonicalSteps[] = {256, 129, 128, 101, 86, 51, 21, 11};

struct StepStructure {
    std::int64_t steps = 0;
    std::int64_t reps = 1;  // replicates per step
    friend bool operator==(const StepStructure&, const StepStructure&) = default;
};

struct Detection {
    std::vector<documents::CIELab> averaged;  // light to dark
    double score = 0;              // fraction of step-to-step changes that go the ramp's way
    bool confident = false;
};

// The largest canonical step count that leaves at least two replicates; (n, 1) when none does.
StepStructure detectStructure(std::int64_t totalCount);

// Tries the plausible arrangements of the replicates (file order, and grid row/column order when every name is a
// grid name; replicates adjacent or the whole ramp repeated) and keeps the most monotonic one.
Detection detectAndAverage(const std::vector<LocatedLabSample>& samples, double monotonicThreshold = 0.9);

// Sorts all readings light to dark and averages runs of as many readings as the count implies.
std::vector<documents::CIELab> clusterByLuminance(const std::vector<LocatedLabSample>& samples);

// Means of consecutive chunks of `reps` readings; a partial tail chunk is dropped.
std::vector<documents::CIELab> averageGrouped(const std::vector<documents::CIELab>& labs, std::int64_t reps);

// Fraction of the ramp's step-to-step L* changes that go its overall way (0 for fewer than two steps).
double monotonicScore(const std::vector<documents::CIELab>& ramp);

}  // namespace ReplicateGrouping

namespace NeutralReplicateAverager {

struct GridKey {
    std::string row;  // the leading letters
    std::int64_t col = 0;
    friend bool operator==(const GridKey&, const GridKey&) = default;
};

// One mean per distinct device value, ordered light to dark (not by device value).
std::vector<documents::CIELab> average(const std::vector<DeviceLabSample>& samples);

// Every reading, ordered by device value from high to low; nothing averaged.
std::vector<documents::CIELab> sortedByDevice(const std::vector<DeviceLabSample>& samples);

// A chart that repeats one ramp of device values once per ink channel: per channel, the means per device value,
// light to dark, channel after channel. None when the readings cannot be split into two or more channels.
// `located` describes the same readings in the same order (its grid names may say which readings form a channel).
std::optional<std::vector<documents::CIELab>> multiChannelOrdered(const std::vector<DeviceLabSample>& samples,
                                                                  const std::vector<LocatedLabSample>& located);

// "B12" -> (B, 12), "AA3x" -> (AA, 3); none without leading letters or a following number.
std::optional<GridKey> gridKey(const std::string& name);

// Splits the readings into `channels` buckets by grid rows or columns, when the names form a full grid and every
// bucket then holds exactly the required device values; none otherwise.
std::optional<std::vector<std::vector<DeviceLabSample>>> bandedChannelBuckets(
    const std::vector<DeviceLabSample>& samples, const std::vector<LocatedLabSample>& located, std::int64_t channels,
    const std::set<std::int64_t>& requiredDevices);

// True when every bucket holds each required device value at least once and no other value.
bool bucketsAreValid(const std::vector<std::vector<DeviceLabSample>>& buckets,
                     const std::set<std::int64_t>& requiredDevices);

}  // namespace NeutralReplicateAverager

// Averages a plain list in which every step is measured a fixed number of times, either with each step's
// replicates adjacent or with the whole ramp repeated. All work happens in the constructor.
class MeasurementAverager {
public:
    // `nSamples` is accepted for the callers' convenience and not used: the averager finds the count itself.
    MeasurementAverager(std::int64_t nSamples, std::vector<documents::CIELab> measuredLab);
    virtual ~MeasurementAverager() = default;

    std::vector<documents::CIELab> inputMeasurements;
    std::int64_t targetSize = 0;      // steps found; 0 when none
    std::int64_t samplesPerStep = 0;  // replicates per step found
    std::int64_t i = 0;               // kept for callers; unused
    std::int64_t j = 0;               // read position of getLocalSamples
    std::vector<documents::CIELab> averagedMeasurements;

    virtual void separateLab();
    virtual void combineLab();
    virtual void setup();
    // Sets targetSize and returns the replicates per step (see the .cpp for the table).
    virtual std::int64_t findNumSamplesPerStep();
    // True when a window of one step's worth of values in the middle of the list agrees within 0.5 L*.
    virtual bool areSamplesSorted(const std::vector<double>& rawMeasurements) const;
    // Reorders a list that repeats the whole ramp so that each step's replicates are adjacent.
    virtual std::vector<double> sortSamples(const std::vector<double>& unSorted) const;
    // Up to samplesPerStep values from position j, advancing j.
    virtual std::vector<double> getLocalSamples(const std::vector<double>& rawMeasurements);
    virtual void averageMeasurments();

private:
    double averageSamples(std::int64_t startIndex, std::int64_t nSamples, const std::vector<double>& sortedArray) const;

    std::vector<double> inputL, inputA, inputB;
    std::vector<double> sortedL, sortedA, sortedB;
    std::vector<double> avgLArray, avgAArray, avgBArray;
};

}  // namespace measurement
