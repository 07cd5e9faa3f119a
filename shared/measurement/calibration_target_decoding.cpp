#include "shared/measurement/calibration_target_decoding.h"

#include <atomic>

namespace PellorDNTargetGrouping {

namespace {
std::atomic<ApplyHandler> installed{nullptr};
}  // namespace

ApplyHandler setApplyHandler(ApplyHandler handler) {
    return installed.exchange(handler);
}

void apply(MeasurementData& reader, CalibrationTargetDecoding& target) noexcept {
    try {
        if (const ApplyHandler handler = installed.load()) handler(reader, target);
    } catch (...) {
        // A grouping that fails unexpectedly leaves the reader as a failed grouping does.
    }
}

}  // namespace PellorDNTargetGrouping
