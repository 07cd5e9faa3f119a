// The CGATS reader: a keyword header, field names between BEGIN_DATA_FORMAT and END_DATA_FORMAT and data rows
// between BEGIN_DATA and END_DATA, fields separated by tabs or spaces (CgatsTable). Columns are found by field
// name; readings come from LAB_L, LAB_A and LAB_B, else from XYZ_X, XYZ_Y and XYZ_Z, else from a density
// column. Device values come from RGB_R or GRAY (or from patch names written as percentages), patch names from
// SAMPLE_NAME or SAMPLE_LOC. A word that is no number, an impossible L* or density, or a table cut short refuses
// the file (MeasurementData::refusal) with no readings.
#pragma once

#include "shared/measurement/calibration_target_decoding.h"
#include "shared/measurement/cgats_table.h"
#include "shared/measurement/measurement_data.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace measurement {

class CgatsCIELab : public MeasurementData, public MeasurementParser, public CalibrationTargetDecoding {
public:
    CgatsCIELab(std::vector<std::string> openedFileContents, MeasurementDataUsage dataUsage);

    std::string numOfFields;                                 // NUMBER_OF_FIELDS as text; kept for callers
    std::int64_t totalSamples = 0;                           // data rows read
    MeasurementRows dataSets;                                // the data rows, as fields
    std::int64_t lumIndex = -1;                              // device-value column
    std::int64_t nameIndex = -1;                             // patch-name column
    std::vector<std::string> dataFormatTokens;               // the field names
    std::int64_t densityIndex = -1;                          // density column (labLIndex is -1 then)
    std::optional<std::vector<double>> densityMeasurements;  // raw densities, when readings came from them

    void processMeasurements() noexcept override;
    // The readings of dataSets (the rows argument is not consulted: the table was read with its lines).
    std::vector<documents::CIELab> getAllLab(const MeasurementRows& rows) noexcept override;

    bool hasLumValues() const { return lumIndex >= 0; }
    // The line index just after the BEGIN_DATA line; 0 when there is none.
    std::int64_t findBeginData() const;
    // NUMBER_OF_FIELDS as written: the second field of its line, else the first run of digits; empty without one.
    static std::string findNumOfFields(const std::vector<std::string>& cGATS);

private:
    void read();
    const std::vector<std::string>& lines() const;
    std::vector<std::size_t> rowLines_;
    std::optional<ReadingColumns> columns_;
};

}  // namespace measurement
