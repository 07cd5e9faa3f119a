#include "app/linearization/density_measurement_file.h"

#include "app/linearization/measurement_text.h"

#include <cmath>

std::vector<CIELab> DensityMeasurementFile::getAllLab(const MeasurementRows& rows) noexcept {
    std::vector<CIELab> labs;
    try {
        for (const auto& row : rows) {
            if (row.empty()) continue;
            const std::string& field = row.front();
            if (MeasurementText::isDensityHeader(field)) continue;
            const auto density = MeasurementText::reading(field);
            // "nan" and "inf" are numbers to the C library; a NaN step would poison every sort and inversion.
            if (!density || !std::isfinite(*density)) continue;
            labs.emplace_back(convertDensityToLab(*density), 0.0, 0.0);
        }
    } catch (...) {
        // Only allocation can throw here; the readings so far stand.
    }
    return labs;
}

void DensityMeasurementFile::processMeasurements() noexcept {
    try {
        switch (usage) {
            case MeasurementDataUsage::Correction:
            case MeasurementDataUsage::PellorDN86x3:
                measuredLab = getAllLab(rawStringMeasurement2DArray);
                samplesPerStep = getAveragedSampleNum();
                if (samplesPerStep >= 2) {
                    measuredLab = MeasurementAverager(samplesPerStep, measuredLab).averagedMeasurements;
                    averagedMeasurements = measuredLab;
                } else {
                    averagedMeasurements = measuredLab;
                }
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
