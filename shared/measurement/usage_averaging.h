// The reduction of a reader's readings to one value per tonal step, by data usage, shared by the readers whose
// files may carry device values and patch names (CGATS and Argyll .ti3).
#pragma once

#include "shared/measurement/calibration_target_decoding.h"
#include "shared/measurement/measurement_data.h"

namespace measurement {

// Fills reader.averagedMeasurements (and, for an unsure Correction, the pending readings and the reference flag)
// from measuredLab, deviceSamples and allLocatedSamples:
// - Partitioning, TransmissiveCorrection: the readings as measured; ICCProfiling too when iccKeepsReadings, else
//   nothing;
// - Correction: per device value, or the replicate detection over the located readings;
// - v3MultiChannelLinearization: channel by channel (else by device value), or the detection;
// - v3Encoded: by device value, or the detection;
// - PellorDN86x3: the calibration-target grouping.
void averageByUsage(MeasurementData& reader, CalibrationTargetDecoding& target, bool hasDeviceValues,
                    bool iccKeepsReadings);

}  // namespace measurement
