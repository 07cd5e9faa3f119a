// What the CGATS, Argyll .ti3 and scanned-target readers offer for a measurement of the built-in calibration
// target (usage PellorDN86x3): the matched ramps, or the reason the readings could not be matched.
//
// The matching itself (PellorDNTargetGrouping::apply) belongs to the calibration-target code, which sits above
// this library. Until that code installs its handler, apply() fails as a grouping does: the reader's results stay
// as they are and calibrationTargetGroupingError says why.
#pragma once

#include "shared/measurement/measurement_data.h"

#include <concepts>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The centre, border and top ramps with their patch table; defined by the calibration-target grouping.
namespace target {
struct PellorDNTargetRamps;
}

namespace measurement {

class CalibrationTargetDecoding {
public:
    virtual ~CalibrationTargetDecoding() = default;

    // Set by the grouping when it succeeds (and then the reader's averagedMeasurements is the centre ramp).
    std::shared_ptr<const target::PellorDNTargetRamps> calibrationTargetRamps;
    // Set by the grouping when it fails.
    std::optional<std::string> calibrationTargetGroupingError;
};

namespace PellorDNTargetGrouping {

// The grouping entry point the calibration-target code provides: it reads the reader's allLocatedSamples and
// writes its averagedMeasurements and the two properties above. It must not throw.
using ApplyHandler = void (*)(MeasurementData& reader, CalibrationTargetDecoding& target);

// Installs the process-wide handler (nullptr removes it) and returns the previous one. Safe from any thread.
ApplyHandler setApplyHandler(ApplyHandler handler);

// The reason given while no grouping is installed.
inline constexpr std::string_view groupingUnavailableMessage =
    "This program cannot match readings to the calibration target, so the file cannot be read as a calibration "
    "target.";

// Runs the installed grouping over a reader; while none is installed, only calibrationTargetGroupingError is set
// (to groupingUnavailableMessage).
void apply(MeasurementData& reader, CalibrationTargetDecoding& target) noexcept;

template <class Reader>
requires std::derived_from<Reader, MeasurementData> && std::derived_from<Reader, CalibrationTargetDecoding>
void apply(Reader& reader) noexcept {
    apply(static_cast<MeasurementData&>(reader), static_cast<CalibrationTargetDecoding&>(reader));
}

}  // namespace PellorDNTargetGrouping

}  // namespace measurement
