// The measurement data model: the base class of every measurement-file reader and, at once, the record a reader
// leaves behind (the file's lines, every reading in file order, readings tied to device values or patch names, and
// the averaged result of one Lab value per tonal step), with the reference hand-shake for files whose replicate
// arrangement the reader could not tell.
#pragma once

#include "shared/documents/cielab.h"
#include "shared/measurement/replicate_averaging.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace measurement {

// What a measurement is read for; the readers choose their averaging by it.
enum class MeasurementDataUsage {
    Partitioning,
    Correction,
    v3MultiChannelLinearization,
    v3Encoded,
    TransmissiveCorrection,
    ICCProfiling,
    PellorDN86x3,  // the built-in calibration target
};

// True for the usages that feed a one-channel correction: Correction, TransmissiveCorrection, PellorDN86x3.
bool isForLinearization(MeasurementDataUsage usage);

using MeasurementRows = std::vector<std::vector<std::string>>;

// Why a reader refused its file: the line it concerns (counted from 1; 0 when it concerns the file as a whole) and
// the reason, which quotes the word as the file wrote it. A refused file gives no readings at all: a typo, a lost
// decimal point or a file cut short must never become a correction curve.
struct ReadingRefusal {
    std::size_t line = 0;
    std::string reason;

    // "<file>, line <n>: <reason>", or "<file>: <reason>" without a line.
    std::string text(std::string_view file) const;
    friend bool operator==(const ReadingRefusal&, const ReadingRefusal&) = default;
    // "line <n>: <reason>", as a test failure shows it.
    friend void PrintTo(const ReadingRefusal& refusal, std::ostream* out) {
        *out << "line " << refusal.line << ": " << refusal.reason;
    }
};

// What the readers of data-set tables (rows of cells, one reading per row) share.
namespace measurement_rows {

// True when `index` names a cell of `row` (a negative index names none).
bool fits(const std::vector<std::string>& row, std::int64_t index);

// The rows that have a reading and a device value in `deviceColumn` (read by `parse`, then to the nearest
// integer; a row whose value is no such number is left out).
std::vector<DeviceLabSample> deviceSamples(const MeasurementRows& rows,
                                           const std::vector<std::optional<documents::CIELab>>& readings,
                                           std::int64_t deviceColumn, std::optional<double> (*parse)(std::string_view));
// Every reading with its patch name (from `nameColumn`, empty without one) and its row's position; a row
// without a reading still uses up its position.
std::vector<LocatedLabSample> locatedSamples(const MeasurementRows& rows,
                                             const std::vector<std::optional<documents::CIELab>>& readings,
                                             std::int64_t nameColumn);

}  // namespace measurement_rows

class MeasurementData {
public:
    // Keeps the lines and splits each at its tabs into rawStringMeasurement2DArray.
    MeasurementData(std::vector<std::string> openedFileContents, MeasurementDataUsage dataUsage);
    virtual ~MeasurementData() = default;
    MeasurementData(const MeasurementData&) = default;
    MeasurementData& operator=(const MeasurementData&) = default;

    MeasurementDataUsage usage;
    bool forLinearization = false;
    std::optional<std::vector<std::string>> rawData;  // the file's lines as given
    std::vector<documents::CIELab> measuredLab;       // every reading, in file order
    std::int64_t samplesPerStep = 1;                  // replicates per step, for the readers that average by count
    std::int64_t labLIndex = 0;                       // column of L* in the data rows
    MeasurementRows rawStringMeasurement2DArray;      // one list of cells per line
    std::vector<documents::CIELab> averagedMeasurements;  // the result: one value per tonal step
    std::vector<DeviceLabSample> deviceSamples;       // when the file has a device column
    std::vector<LocatedLabSample> allLocatedSamples;  // every reading with its name and position
    bool requiresReferenceSelection = false;          // the replicate arrangement needs a chart reference
    std::optional<std::vector<LocatedLabSample>> pendingLocatedSamples;  // kept for the reference step
    // Set when the reader refused the file; every reading list is then empty.
    std::optional<ReadingRefusal> refusal;

    // Records the refusal (the first one stands) and empties every reading list.
    void refuse(ReadingRefusal why);

    // Averages the pending readings by the device values a chart reference gives their names.
    virtual std::vector<documents::CIELab> applyReference(const std::map<std::string, std::int64_t>& deviceByName);
    // Averages the pending readings by lightness alone.
    virtual std::vector<documents::CIELab> averageWithoutReference();

    // Each line split at every tab; empty cells kept.
    virtual MeasurementRows get2DMeasurmentDataString(const std::vector<std::string>& lines) const;
    // Replicate readings per step implied by the number of readings in measuredLab (0 for none).
    virtual std::int64_t getAveragedSampleNum() const;
    // Unnamed located samples with readIndex 0, 1, 2 …
    virtual std::vector<LocatedLabSample> makeLocatedSamples(const std::vector<documents::CIELab>& labs) const;
    // All L, all a, all b, each in input order.
    virtual std::array<std::vector<double>, 3> separateLab(const std::vector<documents::CIELab>& labs) const;
};

// The reader protocol that every measurement reader adopts besides deriving from MeasurementData.
// Readers never throw: unusable input leaves empty reading lists.
class MeasurementParser {
public:
    virtual ~MeasurementParser() = default;
    // Reads the lines kept by the base class and fills the readings.
    virtual void processMeasurements() noexcept = 0;
    // The readings of the data rows among `rows`.
    virtual std::vector<documents::CIELab> getAllLab(const MeasurementRows& rows) noexcept = 0;
};

}  // namespace measurement
