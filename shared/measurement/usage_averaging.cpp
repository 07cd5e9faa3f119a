/*
 * Picks, by the reader's usage, how its readings become averagedMeasurements: copied as measured,
 * averaged or sorted by device value, or run through replicate detection when the file has no
 * device values. Results are written straight into the reader; only the calibration-target case
 * also hands on the target argument.
 */
#include "shared/measurement/usage_averaging.h"

namespace measurement {

void averageByUsage(MeasurementData& reader, CalibrationTargetDecoding& target, bool hasDeviceValues,
                    bool iccKeepsReadings) {
    switch (reader.usage) {
        case MeasurementDataUsage::Partitioning:
        case MeasurementDataUsage::TransmissiveCorrection:
            reader.averagedMeasurements = reader.measuredLab;
            break;
        case MeasurementDataUsage::ICCProfiling:
            // When the flag is false, averagedMeasurements keeps whatever it held before the call;
            // nothing is cleared here.
            if (iccKeepsReadings) reader.averagedMeasurements = reader.measuredLab;
            break;
        case MeasurementDataUsage::Correction:
            if (hasDeviceValues) {
                reader.averagedMeasurements = NeutralReplicateAverager::average(reader.deviceSamples);
            } else {
                auto detection = ReplicateGrouping::detectAndAverage(reader.allLocatedSamples);
                reader.averagedMeasurements = std::move(detection.averaged);
                // The averages are stored even when detection is unsure, so a provisional result
                // stands while the selection is open. Only the averaged member was moved out, so
                // confident can still be read.
                if (!detection.confident) {
                    // Kept for the chart reference the user may pick (or for averaging by lightness alone).
                    reader.pendingLocatedSamples = reader.allLocatedSamples;
                    reader.requiresReferenceSelection = true;
                }
            }
            break;
        case MeasurementDataUsage::v3MultiChannelLinearization:
            // With device values, the channel-wise ordering is tried first; an empty optional from
            // it leads to the plain sort by device value.
            if (!hasDeviceValues)
                reader.averagedMeasurements = ReplicateGrouping::detectAndAverage(reader.allLocatedSamples).averaged;
            else if (auto ordered =
                         NeutralReplicateAverager::multiChannelOrdered(reader.deviceSamples, reader.allLocatedSamples))
                reader.averagedMeasurements = std::move(*ordered);
            else
                reader.averagedMeasurements = NeutralReplicateAverager::sortedByDevice(reader.deviceSamples);
            break;
        case MeasurementDataUsage::v3Encoded:
            reader.averagedMeasurements = hasDeviceValues
                                              ? NeutralReplicateAverager::sortedByDevice(reader.deviceSamples)
                                              : ReplicateGrouping::detectAndAverage(reader.allLocatedSamples).averaged;
            break;
        case MeasurementDataUsage::PellorDN86x3:
            PellorDNTargetGrouping::apply(reader, target);
            break;
    }
}

}  // namespace measurement
