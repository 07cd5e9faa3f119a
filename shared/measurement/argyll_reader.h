// The Argyll .ti3 reader: CGATS-like text whose first line starts with "CTI3", keywords and field names separated
// by tabs or spaces (CgatsTable). Readings come from LAB_L, LAB_A and LAB_B, else from XYZ_X, XYZ_Y and XYZ_Z
// (what Argyll's tools write by default), else from a density column; device values from RGB_R, patch names from
// SAMPLE_NAME or SAMPLE_LOC. A file without reading fields or readings, a word that is no number, an impossible
// reading or a table cut short refuses the file (MeasurementData::refusal); the readings go to the system log,
// nowhere else.
#pragma once

#include "shared/measurement/calibration_target_decoding.h"
#include "shared/measurement/cgats_table.h"
#include "shared/measurement/measurement_data.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace measurement {

class ArgyllCIELab : public MeasurementData, public MeasurementParser, public CalibrationTargetDecoding {
public:
    ArgyllCIELab(std::vector<std::string> openedFileContents, MeasurementDataUsage dataUsage);

    std::int64_t totalSamples = 0;  // data rows read (NUMBER_OF_SETS)
    std::int64_t lumIndex = -1;     // RGB_R column
    std::int64_t nameIndex = -1;    // patch-name column
    MeasurementRows dataSets;       // the data rows, as fields

    void processMeasurements() noexcept override;
    // The readings of dataSets (the rows argument is not consulted: the table was read with its lines).
    std::vector<documents::CIELab> getAllLab(const MeasurementRows& rows) noexcept override;
    bool hasLumValues() const { return lumIndex >= 0; }

    // Pieces between spaces and tabs (a quoted piece keeps its spaces), as keywords and field names are split.
    static std::vector<std::string> tokens(std::string_view line);

private:
    void read();
    std::vector<std::size_t> rowLines_;
    std::optional<ReadingColumns> columns_;
};

}  // namespace measurement
