#include "shared/measurement/cgats_reader.h"

#include "platform/numbers.h"
#include "platform/text.h"
#include "shared/measurement/reader_text.h"
#include "shared/measurement/usage_averaging.h"

#include <algorithm>
#include <array>
#include <exception>

namespace {

using measurement_text::parseCommaDecimalPercent;

// Density field names in priority order: the first name any column carries wins, wherever it stands.
constexpr std::array<std::string_view, 16> densityNames = {
    "VISUAL_DENSITY", "DENSITY_VISUAL", "D_VISUAL",      "D_VIS", "VISUAL",      "DENSITY", "LOGD",        "LOG_D", "D",
    "D_GREEN",        "DENSITY_GREEN",  "GREEN_DENSITY", "D_RED", "DENSITY_RED", "D_BLUE",  "DENSITY_BLUE"};

std::int64_t indexOf(const std::vector<std::string>& tokens, std::string_view name) {
    const auto found = std::find(tokens.begin(), tokens.end(), name);
    return found == tokens.end() ? -1 : static_cast<std::int64_t>(found - tokens.begin());
}

// The line with spaces and tabs (Unicode white space) skipped at its start.
std::string_view withoutLeadingWhitespace(std::string_view line) {
    std::size_t offset = 0;
    while (offset < line.size()) {
        std::size_t next = offset;
        if (!platform::isWhitespace(measurement_text::nextCodePoint(line, next))) break;
        offset = next;
    }
    return line.substr(offset);
}

using measurement_rows::fits;

}  // namespace

CgatsCIELab::CgatsCIELab(std::vector<std::string> openedFileContents, MeasurementDataUsage dataUsage)
    : MeasurementData(std::move(openedFileContents), dataUsage) {}

const std::vector<std::string>& CgatsCIELab::lines() const {
    static const std::vector<std::string> none;
    return rawData ? *rawData : none;
}

void CgatsCIELab::processMeasurements() noexcept {
    try {
        read();
    } catch (const std::exception& error) {
        measurement_text::log(platform::LogLevel::error, std::string("CGATS reading stopped: ") + error.what());
    } catch (...) {
        measurement_text::log(platform::LogLevel::error, "CGATS reading stopped");
    }
}

void CgatsCIELab::read() {
    numOfFields = findNumOfFields(lines());
    labLIndex = findLabLIndex();
    if (labLIndex == -1) {
        densityIndex = findDensityIndex();
        if (densityIndex == -1) return;
    }
    totalSamples = findNumOfSamples();
    dataSets = getAllDataValues();
    // getAllLab(rawStringMeasurement2DArray) reads the very rows that dataSets holds, and so do the device and
    // located samples: each row is read once for all three.
    const auto readings = dataSetReadings();
    measuredLab.clear();
    std::vector<double> densities;
    const bool densityMode = labLIndex == -1 && densityIndex >= 0;
    for (std::size_t i = 0; i < readings.size(); ++i) {
        if (!readings[i]) continue;
        measuredLab.push_back(*readings[i]);
        if (densityMode)
            if (const auto value = density(dataSets[i])) densities.push_back(*value);
    }
    if (densityMode) densityMeasurements = std::move(densities);
    if (hasLumValues()) deviceSamples = deviceSamplesFrom(readings);
    allLocatedSamples = locatedSamplesFrom(readings);

    averageByUsage(*this, *this, hasLumValues(), /*iccKeepsReadings=*/false);
}

std::string CgatsCIELab::findNumOfFields(const std::vector<std::string>& cGATS) {
    for (const auto& line : cGATS) {
        if (!line.starts_with("NUMBER_OF_FIELDS")) continue;
        const auto fields = measurement_text::splitAtTabs(line);
        if (fields.size() >= 2) {
            std::string value = measurement_text::trimmed(fields[1]);
            if (!value.empty()) return value;
        }
        return measurement_text::firstNumericRun(line);
    }
    return {};
}

std::int64_t CgatsCIELab::findLabLIndex() {
    const auto& all = lines();
    const auto format = std::find_if(all.begin(), all.end(),
                                     [](const std::string& line) { return line.starts_with("BEGIN_DATA_FORMAT"); });
    if (format == all.end() || format + 1 == all.end()) return -1;
    dataFormatTokens = measurement_text::splitAtTabs(*(format + 1));

    lumIndex = indexOf(dataFormatTokens, "RGB_R");
    if (lumIndex == -1) lumIndex = indexOf(dataFormatTokens, "GRAY");
    nameIndex = indexOf(dataFormatTokens, "SAMPLE_NAME");
    if (nameIndex == -1) nameIndex = indexOf(dataFormatTokens, "SAMPLE_LOC");
    // Patches named 0%, 5%, … 100% carry their device value in the name.
    if (nameIndex >= 0 && lumIndex == -1 && firstDataRowNameIsPercentage(nameIndex)) lumIndex = nameIndex;
    return indexOf(dataFormatTokens, "LAB_L");
}

bool CgatsCIELab::firstDataRowNameIsPercentage(std::int64_t index) const {
    const auto& all = lines();
    const auto begin = static_cast<std::size_t>(findBeginData());
    if (begin >= all.size()) return false;
    const auto row = measurement_text::splitAtTabs(all[begin]);
    if (!fits(row, index)) return false;
    const std::string name = measurement_text::trimmed(row[static_cast<std::size_t>(index)]);
    if (!name.ends_with('%')) return false;
    return platform::parseDouble(std::string_view(name).substr(0, name.size() - 1)).has_value();
}

std::int64_t CgatsCIELab::findDensityIndex() const {
    std::vector<std::string> names;
    names.reserve(dataFormatTokens.size());
    for (const auto& token : dataFormatTokens) names.push_back(platform::uppercased(measurement_text::trimmed(token)));
    for (const std::string_view name : densityNames)
        if (const std::int64_t index = indexOf(names, name); index >= 0) return index;
    return -1;
}

std::int64_t CgatsCIELab::findBeginData() const {
    const auto& all = lines();
    for (std::size_t k = 0; k < all.size(); ++k) {
        const std::string_view text = withoutLeadingWhitespace(all[k]);
        if (text.starts_with("BEGIN_DATA") && !text.starts_with("BEGIN_DATA_FORMAT"))
            return static_cast<std::int64_t>(k + 1);
    }
    return 0;
}

std::int64_t CgatsCIELab::findNumOfSamples() const {
    for (const auto& line : lines()) {
        if (!line.starts_with("NUMBER_OF_SETS")) continue;
        const auto fields = measurement_text::splitAtTabs(line);
        if (fields.size() >= 2) {
            std::string value;
            for (char c : fields[1])
                if (c != ' ' && c != '\r') value += c;
            if (!value.empty())
                if (const auto count = platform::parseInteger(value)) return *count;
        }
        const std::string run = measurement_text::firstNumericRun(line);
        return platform::parseInteger(run).value_or(0);
    }
    return 0;
}

MeasurementRows CgatsCIELab::getAllDataValues() const {
    // A count beyond the file's end reads the lines that exist; nothing is reserved by the declared count.
    MeasurementRows rows;
    const auto& all = lines();
    const auto begin = static_cast<std::size_t>(findBeginData());
    for (std::int64_t k = 0; k < totalSamples && begin + static_cast<std::size_t>(k) < all.size(); ++k)
        rows.push_back(measurement_text::splitAtTabs(all[begin + static_cast<std::size_t>(k)]));
    return rows;
}

std::vector<CIELab> CgatsCIELab::getAllLab(const MeasurementRows& rows) noexcept {
    try {
        std::vector<CIELab> readings;
        const bool densityMode = labLIndex == -1 && densityIndex >= 0;
        std::vector<double> densities;
        const auto begin = static_cast<std::size_t>(findBeginData());
        for (std::int64_t k = 0; k < totalSamples && begin + static_cast<std::size_t>(k) < rows.size(); ++k) {
            const auto& row = rows[begin + static_cast<std::size_t>(k)];
            const auto reading = lab(row);
            if (!reading) continue;
            readings.push_back(*reading);
            if (densityMode)
                if (const auto value = density(row)) densities.push_back(*value);
        }
        if (densityMode) densityMeasurements = std::move(densities);
        return readings;
    } catch (...) {
        return {};
    }
}

std::optional<double> CgatsCIELab::density(const std::vector<std::string>& row) const {
    if (!fits(row, densityIndex)) return std::nullopt;
    return parseCommaDecimalPercent(row[static_cast<std::size_t>(densityIndex)]);
}

std::optional<CIELab> CgatsCIELab::lab(const std::vector<std::string>& row) const {
    if (labLIndex == -1 && densityIndex >= 0) {
        const auto value = density(row);
        if (!value) return std::nullopt;
        return CIELab(convertDensityToLab(*value), 0, 0);
    }
    if (labLIndex < 0 || !fits(row, labLIndex + 2)) return std::nullopt;
    const auto at = static_cast<std::size_t>(labLIndex);
    // An unreadable L* still counts as a patch (read as 1.0); unreadable a* and b* read as neutral.
    return CIELab(parseCommaDecimalPercent(row[at]).value_or(1.0), parseCommaDecimalPercent(row[at + 1]).value_or(0),
                  parseCommaDecimalPercent(row[at + 2]).value_or(0));
}

std::vector<std::optional<CIELab>> CgatsCIELab::dataSetReadings() const {
    std::vector<std::optional<CIELab>> readings;
    readings.reserve(dataSets.size());
    for (const auto& row : dataSets) readings.push_back(lab(row));
    return readings;
}

std::vector<DeviceLabSample> CgatsCIELab::buildDeviceLabSamples() const {
    return deviceSamplesFrom(dataSetReadings());
}

std::vector<LocatedLabSample> CgatsCIELab::buildLocatedSamples() const {
    return locatedSamplesFrom(dataSetReadings());
}

std::vector<DeviceLabSample> CgatsCIELab::deviceSamplesFrom(const std::vector<std::optional<CIELab>>& readings) const {
    return measurement_rows::deviceSamples(dataSets, readings, lumIndex, measurement_text::parseCommaDecimalPercent);
}

std::vector<LocatedLabSample> CgatsCIELab::locatedSamplesFrom(
    const std::vector<std::optional<CIELab>>& readings) const {
    return measurement_rows::locatedSamples(dataSets, readings, nameIndex);
}
