// The hand-typed density list: a line beginning with the word Density, then one densitometer reading per line
// from the lightest step to the darkest. Each density becomes a neutral Lab value (L* from the density, a* = b* = 0)
// so the rest of the application treats the list like any measured ramp.
#pragma once

#include "shared/measurement/measurement_data.h"

#include <string>
#include <vector>

namespace measurement {

class DensityMeasurementFile : public MeasurementData, public MeasurementParser {
public:
    using MeasurementData::MeasurementData;

    // Correction and PellorDN86x3: the readings, averaged when their count implies replicates (then measuredLab
    // holds the averages too). Partitioning and the v3 usages: the readings as they are. TransmissiveCorrection and
    // ICCProfiling: nothing.
    void processMeasurements() noexcept override;

    // One Lab value per density in the first field of each row, in file order. Blank rows and density header lines
    // are passed over; a field that is no number or a density no print reaches refuses the list (refusal set, no
    // readings).
    std::vector<documents::CIELab> getAllLab(const MeasurementRows& rows) noexcept override;
};

}  // namespace measurement
