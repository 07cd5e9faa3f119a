// The CGATS reader: a keyword header, field names between BEGIN_DATA_FORMAT and END_DATA_FORMAT and tab-separated
// data rows after BEGIN_DATA. Columns are found by field name; readings come from the LAB_L column (a* and b* are
// the next two columns) or, without one, from a density column. Device values come from RGB_R or GRAY (or from
// patch names written as percentages), patch names from SAMPLE_NAME or SAMPLE_LOC.
#pragma once

#include "shared/measurement/calibration_target_decoding.h"
#include "shared/measurement/measurement_data.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class CgatsCIELab : public MeasurementData, public MeasurementParser, public CalibrationTargetDecoding {
public:
    CgatsCIELab(std::vector<std::string> openedFileContents, MeasurementDataUsage dataUsage);

    std::string numOfFields;                                 // NUMBER_OF_FIELDS as text; kept for callers
    std::int64_t totalSamples = 0;                           // data rows to read (NUMBER_OF_SETS)
    MeasurementRows dataSets;                                // the data rows, split at tabs
    std::int64_t lumIndex = -1;                              // device-value column
    std::int64_t nameIndex = -1;                             // patch-name column
    std::vector<std::string> dataFormatTokens;               // the field names
    std::int64_t densityIndex = -1;                          // density column
    std::optional<std::vector<double>> densityMeasurements;  // raw densities, when readings came from them

    void processMeasurements() noexcept override;
    std::vector<CIELab> getAllLab(const MeasurementRows& rows) noexcept override;

    bool hasLumValues() const { return lumIndex >= 0; }
    std::optional<double> density(const std::vector<std::string>& row) const;
    std::optional<CIELab> lab(const std::vector<std::string>& row) const;
    std::int64_t findLabLIndex();
    bool firstDataRowNameIsPercentage(std::int64_t nameIndex) const;
    std::int64_t findDensityIndex() const;
    std::vector<DeviceLabSample> buildDeviceLabSamples() const;
    std::vector<LocatedLabSample> buildLocatedSamples() const;
    // The line index just after the BEGIN_DATA line; 0 when there is none.
    std::int64_t findBeginData() const;
    // NUMBER_OF_SETS; 0 when absent or unreadable.
    std::int64_t findNumOfSamples() const;
    // Up to totalSamples lines from the first data row (never more than exist), split at tabs.
    MeasurementRows getAllDataValues() const;
    static std::string findNumOfFields(const std::vector<std::string>& cGATS);

private:
    void read();
    const std::vector<std::string>& lines() const;
    // lab(row) of every row of dataSets, computed once per read.
    std::vector<std::optional<CIELab>> dataSetReadings() const;
    std::vector<DeviceLabSample> deviceSamplesFrom(const std::vector<std::optional<CIELab>>& readings) const;
    std::vector<LocatedLabSample> locatedSamplesFrom(const std::vector<std::optional<CIELab>>& readings) const;
};
