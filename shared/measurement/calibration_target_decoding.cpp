#include "shared/measurement/calibration_target_decoding.h"

#include <atomic>

namespace measurement {

namespace PellorDNTargetGrouping {

namespace {
std::atomic<ApplyHandler> installed{nullptr};
}  // namespace

ApplyHandler setApplyHandler(ApplyHandler handler) {
    return installed.exchange(handler);
}

void apply(MeasurementData& reader, CalibrationTargetDecoding& target) noexcept {
    const ApplyHandler handler = installed.load();
    if (!handler) {
        // A program that reads for the calibration target without the matching in place still owes the user a
        // reason for the empty result.
        target.calibrationTargetGroupingError = std::string(groupingUnavailableMessage);
        return;
    }
    try {
        handler(reader, target);
    } catch (...) {
        // A grouping that fails unexpectedly leaves the reader as a failed grouping does, with a reason.
        try {
            target.calibrationTargetGroupingError = "The readings could not be matched to the calibration target.";
        } catch (...) {
        }
    }
}

}  // namespace PellorDNTargetGrouping

}  // namespace measurement
