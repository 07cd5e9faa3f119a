#include "shared/measurement/argyll_reader.h"

#include "platform/numbers.h"
#include "shared/measurement/measurement_alert.h"
#include "shared/measurement/reader_text.h"
#include "shared/measurement/usage_averaging.h"

#include <algorithm>
#include <exception>
#include <iostream>

namespace {

using measurement_text::parseCommaDecimal;

std::int64_t indexOf(const std::vector<std::string>& tokens, std::string_view name) {
    const auto found = std::find(tokens.begin(), tokens.end(), name);
    return found == tokens.end() ? -1 : static_cast<std::int64_t>(found - tokens.begin());
}

using measurement_rows::fits;

}  // namespace

ArgyllCIELab::ArgyllCIELab(std::vector<std::string> openedFileContents, MeasurementDataUsage dataUsage)
    : MeasurementData(std::move(openedFileContents), dataUsage) {}

std::vector<std::string> ArgyllCIELab::tokens(std::string_view line) {
    return measurement_text::spaceTokens(line);
}

MeasurementRows ArgyllCIELab::addMeasurmentData(const std::vector<std::string>& measurements) const {
    MeasurementRows rows;
    rows.reserve(measurements.size());
    for (const auto& line : measurements) rows.push_back(tokens(measurement_text::trimmedLineBreaks(line)));
    return rows;
}

void ArgyllCIELab::processMeasurements() noexcept {
    try {
        read();
    } catch (const std::exception& error) {
        measurement_text::log(platform::LogLevel::error, std::string("Argyll reading stopped: ") + error.what());
    } catch (...) {
        measurement_text::log(platform::LogLevel::error, "Argyll reading stopped");
    }
}

void ArgyllCIELab::read() {
    if (!rawData) return;
    if (rawData->empty()) {
        showMeasurementDataAlertBox();
        measurement_text::log(platform::LogLevel::error, "Can not read loaded measurement data file");
        return;
    }
    rawStringMeasurement2DArray = addMeasurmentData(*rawData);
    labLIndex = findLabLStartIndex();
    if (labLIndex == -1) {
        showMeasurementDataAlertBox();
        return;
    }
    totalSamples = findNumOfSamples();
    beginDataRowIndex = findBeginData();
    // getAllDataValues() would tokenize the counted lines again; the token rows already hold them.
    const std::size_t count = countedRows(rawStringMeasurement2DArray.size());
    const auto first = rawStringMeasurement2DArray.begin() + std::max<std::int64_t>(beginDataRowIndex, 0);
    dataSets.assign(first, first + static_cast<std::ptrdiff_t>(count));
    measuredLab = getAllLab(rawStringMeasurement2DArray);
    measurement_text::log(platform::LogLevel::notice, "All Measured CIELab: " + lastPrinted_);
    if (measuredLab.empty()) {
        // A file with an L* column but no readable row is as unreadable as one without the column.
        showMeasurementDataAlertBox();
        return;
    }
    // The device and located samples read the same rows; each row is read once for both.
    const auto readings = dataSetReadings();
    if (hasLumValues()) deviceSamples = deviceSamplesFrom(readings);
    allLocatedSamples = locatedSamplesFrom(readings);

    // Unlike the CGATS reader, this one keeps the readings as the result for ICC profiling.
    averageByUsage(*this, *this, hasLumValues(), /*iccKeepsReadings=*/true);
}

std::int64_t ArgyllCIELab::findLabLStartIndex() {
    // One debug line per search (not per token passed over, which would flood the system log).
    measurement_text::log(platform::LogLevel::debug, "Finding Data Format Index");
    const auto& rows = rawStringMeasurement2DArray;
    std::size_t formatRow = rows.size();
    for (std::size_t r = 0; r < rows.size() && formatRow == rows.size(); ++r)
        for (const auto& token : rows[r])
            if (token.starts_with("BEGIN_DATA_FORMAT")) {
                formatRow = r;
                break;
            }
    if (formatRow + 1 >= rows.size()) return -1;  // no BEGIN_DATA_FORMAT, or nothing after it
    const auto& names = rows[formatRow + 1];
    lumIndex = indexOf(names, "RGB_R");
    nameIndex = indexOf(names, "SAMPLE_NAME");
    if (nameIndex == -1) nameIndex = indexOf(names, "SAMPLE_LOC");
    return indexOf(names, "LAB_L");
}

std::int64_t ArgyllCIELab::findBeginData() const {
    const auto& rows = rawStringMeasurement2DArray;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (rows[r].empty()) continue;
        const std::string& first = rows[r].front();
        if (first.starts_with("BEGIN_DATA") && !first.starts_with("BEGIN_DATA_FORMAT"))
            return static_cast<std::int64_t>(r + 1);
    }
    return -1;
}

std::int64_t ArgyllCIELab::findNumOfSamples() const {
    for (const auto& row : rawStringMeasurement2DArray) {
        const bool keyword = std::any_of(row.begin(), row.end(),
                                         [](const std::string& token) { return token.starts_with("NUMBER_OF_SETS"); });
        if (!keyword) continue;
        if (row.size() < 2) return 0;
        return platform::parseInteger(row[1]).value_or(0);
    }
    return 0;
}

std::size_t ArgyllCIELab::countedRows(std::size_t available) const {
    // The declared count, limited to the rows that exist after BEGIN_DATA; 0 without BEGIN_DATA or for a count
    // below 1.
    const std::int64_t begin = findBeginData();
    if (begin < 0 || totalSamples < 1 || static_cast<std::size_t>(begin) >= available) return 0;
    const std::size_t remaining = available - static_cast<std::size_t>(begin);
    return static_cast<std::uint64_t>(totalSamples) < remaining ? static_cast<std::size_t>(totalSamples) : remaining;
}

MeasurementRows ArgyllCIELab::getAllDataValues() const {
    MeasurementRows rows;
    if (!rawData) return rows;
    const std::size_t count = countedRows(rawData->size());
    const auto begin = static_cast<std::size_t>(std::max<std::int64_t>(findBeginData(), 0));
    rows.reserve(count);
    for (std::size_t k = 0; k < count; ++k)
        rows.push_back(tokens(measurement_text::trimmedLineBreaks((*rawData)[begin + k])));
    return rows;
}

CIELab ArgyllCIELab::labOf(const std::vector<std::string>& row) const {
    const auto at = static_cast<std::size_t>(labLIndex);
    return CIELab(parseCommaDecimal(row[at]).value_or(1.0), parseCommaDecimal(row[at + 1]).value_or(0),
                  parseCommaDecimal(row[at + 2]).value_or(0));
}

std::vector<CIELab> ArgyllCIELab::readLabs(const MeasurementRows& rows) const {
    std::vector<CIELab> readings;
    if (labLIndex < 0) return readings;
    const std::size_t count = countedRows(rows.size());
    const auto begin = static_cast<std::size_t>(std::max<std::int64_t>(findBeginData(), 0));
    for (std::size_t k = 0; k < count; ++k) {
        const auto& row = rows[begin + k];
        if (!fits(row, labLIndex + 2)) continue;  // a row without L*, a* and b* is no reading
        readings.push_back(labOf(row));
    }
    return readings;
}

std::vector<CIELab> ArgyllCIELab::getAllLab(const MeasurementRows& rows) noexcept {
    std::vector<CIELab> readings;
    try {
        readings = readLabs(rows);
    } catch (...) {
        readings.clear();
    }
    try {
        // Exactly one line per call, flushed at once, so a quieted standard output catches it in order.
        lastPrinted_ = debugDescription(readings);
        std::cout << lastPrinted_ << '\n' << std::flush;
    } catch (...) {
    }
    return readings;
}

std::vector<std::optional<CIELab>> ArgyllCIELab::dataSetReadings() const {
    std::vector<std::optional<CIELab>> readings;
    readings.reserve(dataSets.size());
    for (const auto& row : dataSets)
        readings.push_back(labLIndex >= 0 && fits(row, labLIndex + 2) ? std::optional<CIELab>(labOf(row))
                                                                      : std::nullopt);
    return readings;
}

std::vector<DeviceLabSample> ArgyllCIELab::buildDeviceLabSamples() const {
    return deviceSamplesFrom(dataSetReadings());
}

std::vector<LocatedLabSample> ArgyllCIELab::buildLocatedSamples() const {
    return locatedSamplesFrom(dataSetReadings());
}

std::vector<DeviceLabSample> ArgyllCIELab::deviceSamplesFrom(const std::vector<std::optional<CIELab>>& readings) const {
    return measurement_rows::deviceSamples(dataSets, readings, lumIndex, measurement_text::parseCommaDecimal);
}

std::vector<LocatedLabSample> ArgyllCIELab::locatedSamplesFrom(
    const std::vector<std::optional<CIELab>>& readings) const {
    return measurement_rows::locatedSamples(dataSets, readings, nameIndex);
}
