/*
 * Turns a typed list of densities into neutral Lab readings and fills the reading lists inherited
 * from MeasurementData. processMeasurements first runs getAllLab as a check and throws that result
 * away, then runs it again for the usages that keep readings. A bad field comes back as an empty
 * result with the reason in the inherited refusal member, and processMeasurements passes that
 * reason on to refuse, which empties the lists.
 */
#include "shared/measurement/density_measurement_file.h"

#include "shared/measurement/reading_checks.h"

using namespace documents;

namespace measurement {

std::vector<CIELab> DensityMeasurementFile::getAllLab(const MeasurementRows& rows) noexcept {
    std::vector<CIELab> labs;
    try {
        std::optional<ReadingRefusal> why;
        // The loop ends at the first row that sets why, so the refusal names the earliest bad
        // line. Skipped rows still advance r, which keeps r + 1 equal to the file's line number.
        for (std::size_t r = 0; r < rows.size() && !why; ++r) {
            const auto& row = rows[r];
            if (row.empty()) continue;
            const std::string& field = row.front();
            if (reading_checks::isDensityHeader(field) || reading_checks::words(field).empty()) continue;
            if (const auto lab = reading_checks::density(field, r + 1, why)) labs.push_back(*lab);
        }
        if (why) {
            refusal = std::move(why);
            return {};
        }
    } catch (...) {
        // Only allocation can throw here; the readings so far stand.
    }
    return labs;
}

// An empty result without a refusal means no row held a reading, and noReadings supplies the
// reason.
void DensityMeasurementFile::processMeasurements() noexcept {
    try {
        // Every usage reads the list, so a list that cannot be trusted is refused whatever it is read for.
        if (getAllLab(rawStringMeasurement2DArray).empty()) return refuse(refusal.value_or(reading_checks::noReadings()));
        switch (usage) {
            case MeasurementDataUsage::Correction:
            case MeasurementDataUsage::PellorDN86x3:
                measuredLab = getAllLab(rawStringMeasurement2DArray);
                // getAveragedSampleNum counts measuredLab, so the list must be filled first. 42
                // readings give 2 per step and are averaged; 21 give 1 and stay as read.
                samplesPerStep = getAveragedSampleNum();
                if (samplesPerStep >= 2) {
                    measuredLab = MeasurementAverager(samplesPerStep, measuredLab).averagedMeasurements;
                    averagedMeasurements = measuredLab;
                } else {
                    averagedMeasurements = measuredLab;
                }
                // Positions are numbered after averaging, so readIndex counts steps here, not
                // typed lines, when replicates were merged.
                allLocatedSamples = makeLocatedSamples(measuredLab);
                break;
            case MeasurementDataUsage::Partitioning:
            case MeasurementDataUsage::v3MultiChannelLinearization:
            case MeasurementDataUsage::v3Encoded:
                measuredLab = getAllLab(rawStringMeasurement2DArray);
                averagedMeasurements = measuredLab;
                allLocatedSamples = makeLocatedSamples(measuredLab);
                break;
            case MeasurementDataUsage::TransmissiveCorrection:
            case MeasurementDataUsage::ICCProfiling:
                break;
        }
    } catch (...) {
        // Readers never throw; an allocation failure leaves the lists as they stand.
    }
}

}  // namespace measurement
