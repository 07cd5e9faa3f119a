// Recognising an instrument's measurement of the built-in calibration target and reducing it to ramps.
//
// A CGATS, Argyll .ti3 or scanned-target file read for the calibration target (usage PellorDN86x3) hands its
// located readings here. Every reading is matched to its cell of the target, by the grid names the file gives
// ("A1" top left … "R18" bottom right) or, when the names do not describe the grid, by reading order; the matched
// patch table is then reduced to the centre, border and top ramps. The centre ramp becomes the reader's result.
//
// The readers sit below this library, so they reach the matching through a hook: installTargetGrouping() puts it
// in place, and every program that reads measurements calls it once at start-up.
#pragma once

#include "shared/measurement/calibration_target_decoding.h"
#include "shared/measurement/measurement_data.h"
#include "shared/target/calibration_patch_table.h"
#include "shared/target/calibration_ramps.h"
#include "shared/target/calibration_target_reference.h"
#include "shared/target/capture_time.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace target {

namespace PellorDNTargetGrouping {

// How readings were matched to cells.
enum class Mapping { byGridName, byReadingOrder };

// "by their grid names", "by reading order".
std::string_view description(Mapping mapping);

class GroupingError : public std::exception {
public:
    enum class Kind { wrongPatchCount, gridNamesIncomplete, adapterFailed };

    static GroupingError wrongPatchCount(std::int64_t measured, std::int64_t expected);
    static GroupingError gridNamesIncomplete(std::int64_t missing);
    // Carries the ramp builder's own sentence.
    static GroupingError adapterFailed(std::string message);

    Kind kind() const { return kind_; }
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    GroupingError(Kind kind, std::string description) : kind_(kind), description_(std::move(description)) {}
    Kind kind_;
    std::string description_;
};

}  // namespace PellorDNTargetGrouping

// A measurement read as the built-in calibration target.
struct PellorDNTargetRamps {
    VLMCalibrationRampAdapter::Ramp centre;
    VLMCalibrationRampAdapter::Ramp border;
    VLMCalibrationRampAdapter::Ramp top;
    VLMCalibrationPatchTable table;  // every measured patch with its place on the target
    PellorDNTargetGrouping::Mapping mapping = PellorDNTargetGrouping::Mapping::byGridName;

    bool operator==(const PellorDNTargetRamps&) const = default;

    // The ramp a linearization uses: the centre grid's.
    const VLMCalibrationRampAdapter::Ramp& primary() const { return centre; }
    // What was read and what to check, several lines for the user (no line feed at the end).
    std::string summary() const;
};

namespace PellorDNTargetGrouping {

// The cell a patch name stands for: white space, line breaks and then double quotes trimmed from both ends, letter
// case ignored; one ASCII letter for the row (A = 0) followed by a 1-based column number. None for names outside
// the reference's grid or of any other shape ("AA5", "A0", "É5").
std::optional<VLMCalibrationTargetReference::GridPosition> gridPosition(std::string_view name,
                                                                        const VLMCalibrationTargetReference& reference);

// True when the readings can be matched to the reference: exactly one per patch, and either none named or every
// name a distinct cell of the grid.
bool looksLikeTarget(const std::vector<measurement::LocatedLabSample>& samples,
                     const VLMCalibrationTargetReference& reference = VLMCalibrationTargetReference::builtInV1());

// Matches the readings to the reference's cells and reduces them to ramps. Throws GroupingError; anything else the
// ramp builders throw passes through.
PellorDNTargetRamps group(const std::vector<measurement::LocatedLabSample>& samples,
                          const VLMCalibrationTargetReference& reference, VLMCalibrationPatchTable::Source source,
                          CaptureTime capturedAt = captureTimeNow());

// The matching the readers' hook runs: groups the reader's located readings against the built-in target, captured
// at `capturedAt`. On success the reader's averagedMeasurements become the centre ramp and calibrationTargetRamps
// is set; on failure only calibrationTargetGroupingError is set. Never throws.
void apply(measurement::MeasurementData& reader, measurement::CalibrationTargetDecoding& target,
           CaptureTime capturedAt) noexcept;

// The sentence for a reader whose format records no located readings.
inline constexpr std::string_view noLocatedReadingsMessage =
    "This file format does not record where each patch sits on the sheet, so it cannot be read as a calibration "
    "target.";

// Where the hook's grouping takes its capture time from.
using Clock = CaptureTime (*)();

}  // namespace PellorDNTargetGrouping

// Puts the grouping into the measurement readers' hook, stamping tables with the clock's time (tests pin it).
// Every program that reads measurements calls this once at start-up; calling it again only replaces the clock.
void installTargetGrouping(PellorDNTargetGrouping::Clock clock = captureTimeNow);

}  // namespace target
