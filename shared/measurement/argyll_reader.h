// The Argyll .ti3 reader: CGATS-like text whose first line starts with "CTI3", keywords and field names separated
// by spaces or tabs. Readings come from the LAB_L column (a* and b* follow it), device values from RGB_R, patch
// names from SAMPLE_NAME or SAMPLE_LOC. A file it cannot read raises the measurement complaint
// (showMeasurementDataAlertBox), and every getAllLab call writes its readings to standard output as one line.
#pragma once

#include "shared/measurement/calibration_target_decoding.h"
#include "shared/measurement/measurement_data.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class ArgyllCIELab : public MeasurementData, public MeasurementParser, public CalibrationTargetDecoding {
public:
    ArgyllCIELab(std::vector<std::string> openedFileContents, MeasurementDataUsage dataUsage);

    std::string numOfFields;             // not set by this reader
    std::int64_t totalSamples = 0;       // data rows (NUMBER_OF_SETS)
    std::int64_t beginDataRowIndex = 0;  // first data row; -1 when the file has no BEGIN_DATA row
    std::int64_t lumIndex = -1;          // RGB_R column
    std::int64_t nameIndex = -1;         // patch-name column
    MeasurementRows dataSets;            // the data rows, as tokens

    // The token row of every line (replaces the base class's tab split once reading starts).
    MeasurementRows addMeasurmentData(const std::vector<std::string>& measurements) const;
    std::vector<DeviceLabSample> buildDeviceLabSamples() const;
    std::vector<LocatedLabSample> buildLocatedSamples() const;
    void processMeasurements() noexcept override;
    // The readings of the data rows; also writes them to standard output as one line ("[]" when none).
    std::vector<CIELab> getAllLab(const MeasurementRows& rows) noexcept override;
    std::int64_t findLabLStartIndex();
    // The row index just after the first row whose first token starts with BEGIN_DATA; -1 when there is none.
    std::int64_t findBeginData() const;
    // NUMBER_OF_SETS; 0 when the keyword or its count is missing or not an integer.
    std::int64_t findNumOfSamples() const;
    bool hasLumValues() const { return lumIndex >= 0; }
    // Up to totalSamples rows from the first data row (never more than exist).
    MeasurementRows getAllDataValues() const;

    // Pieces between spaces and tabs; a line with no piece gives one empty token, so no row is empty.
    static std::vector<std::string> tokens(std::string_view line);

private:
    void read();
    std::vector<CIELab> readLabs(const MeasurementRows& rows) const;
    CIELab labOf(const std::vector<std::string>& row) const;
    std::size_t countedRows(std::size_t available) const;
    // labOf every row of dataSets that carries L*, a* and b*; computed once per read.
    std::vector<std::optional<CIELab>> dataSetReadings() const;
    std::vector<DeviceLabSample> deviceSamplesFrom(const std::vector<std::optional<CIELab>>& readings) const;
    std::vector<LocatedLabSample> locatedSamplesFrom(const std::vector<std::optional<CIELab>>& readings) const;

    std::string lastPrinted_;  // the text of the last getAllLab line, which the log repeats
};
