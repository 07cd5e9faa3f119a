#include "shared/measurement/cgats_reader.h"

#include "platform/numbers.h"
#include "platform/text.h"
#include "shared/measurement/cgats_table.h"
#include "shared/measurement/reader_text.h"
#include "shared/measurement/reading_checks.h"
#include "shared/measurement/usage_averaging.h"

#include <algorithm>
#include <array>
#include <exception>

using namespace documents;

namespace measurement {

namespace {

// Density field names in priority order: the first name any column carries wins, wherever it stands.
constexpr std::array<std::string_view, 16> densityNames = {
    "VISUAL_DENSITY", "DENSITY_VISUAL", "D_VISUAL",      "D_VIS", "VISUAL",      "DENSITY", "LOGD",        "LOG_D", "D",
    "D_GREEN",        "DENSITY_GREEN",  "GREEN_DENSITY", "D_RED", "DENSITY_RED", "D_BLUE",  "DENSITY_BLUE"};

std::int64_t indexOf(const std::vector<std::string>& tokens, std::string_view name) {
    const auto found = std::find(tokens.begin(), tokens.end(), name);
    return found == tokens.end() ? -1 : static_cast<std::int64_t>(found - tokens.begin());
}

std::int64_t densityColumn(const std::vector<std::string>& fieldNames) {
    std::vector<std::string> names;
    names.reserve(fieldNames.size());
    for (const auto& token : fieldNames) names.push_back(platform::uppercased(measurement_text::trimmed(token)));
    for (const std::string_view name : densityNames)
        if (const std::int64_t index = indexOf(names, name); index >= 0) return index;
    return -1;
}

bool isPercentage(std::string_view field) {
    const std::string name = measurement_text::patchName(field);
    if (!name.ends_with('%')) return false;
    return platform::parseDouble(std::string_view(name).substr(0, name.size() - 1)).has_value();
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
        refuse(reading_checks::noReadings());
    } catch (...) {
        measurement_text::log(platform::LogLevel::error, "CGATS reading stopped");
        refuse(reading_checks::noReadings());
    }
}

void CgatsCIELab::read() {
    numOfFields = findNumOfFields(lines());
    std::optional<ReadingRefusal> why;
    const auto table = CgatsTable::read(lines(), why);
    if (why) return refuse(std::move(*why));
    if (!table) return;
    dataFormatTokens = table->fieldNames;
    labLIndex = table->column("LAB_L");
    lumIndex = table->column("RGB_R");
    if (lumIndex == -1) lumIndex = table->column("GRAY");
    nameIndex = table->column("SAMPLE_NAME");
    if (nameIndex == -1) nameIndex = table->column("SAMPLE_LOC");
    // Patches named 0%, 5%, … 100% carry their device value in the name.
    if (nameIndex >= 0 && lumIndex == -1 && !table->rows.empty() && fits(table->rows.front(), nameIndex) &&
        isPercentage(table->rows.front()[static_cast<std::size_t>(nameIndex)]))
        lumIndex = nameIndex;
    if (labLIndex == -1) densityIndex = densityColumn(dataFormatTokens);
    if (labLIndex == -1 && densityIndex == -1) return;

    dataSets = table->rows;
    rowLines_ = table->rowLines;
    totalSamples = static_cast<std::int64_t>(dataSets.size());
    measuredLab = getAllLab(dataSets);
    if (refusal) return refuse(*refusal);
    std::vector<std::optional<CIELab>> readings(measuredLab.begin(), measuredLab.end());
    if (hasLumValues())
        deviceSamples = measurement_rows::deviceSamples(dataSets, readings, lumIndex,
                                                        measurement_text::parseCommaDecimalPercent);
    allLocatedSamples = measurement_rows::locatedSamples(dataSets, readings, nameIndex);

    averageByUsage(*this, *this, hasLumValues(), /*iccKeepsReadings=*/false);
}

std::vector<CIELab> CgatsCIELab::getAllLab(const MeasurementRows&) noexcept {
    try {
        std::optional<ReadingRefusal> why;
        if (labLIndex >= 0 || densityIndex < 0) {
            auto readings = reading_checks::labRows(dataSets, rowLines_, labLIndex, why);
            if (why) refusal = std::move(why);
            return readings;
        }
        std::vector<CIELab> readings;
        std::vector<double> densities;
        for (std::size_t r = 0; r < dataSets.size() && !why; ++r) {
            const std::size_t line = r < rowLines_.size() ? rowLines_[r] : 0;
            // A row that ends before the density column lacks its reading, as a short row of L*a*b* does.
            if (!measurement_rows::fits(dataSets[r], densityIndex)) {
                why = reading_checks::notANumber(line, "");
                break;
            }
            const auto& word = dataSets[r][static_cast<std::size_t>(densityIndex)];
            if (const auto reading = reading_checks::density(word, line, why)) {
                readings.push_back(*reading);
                densities.push_back(*reading_checks::number(word));
            }
        }
        if (why) {
            refusal = std::move(why);
            return {};
        }
        densityMeasurements = std::move(densities);
        return readings;
    } catch (...) {
        return {};
    }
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

std::int64_t CgatsCIELab::findBeginData() const {
    const auto& all = lines();
    for (std::size_t k = 0; k < all.size(); ++k) {
        const auto fields = reading_checks::fields(all[k]);
        if (fields.empty()) continue;
        if (fields.front().starts_with("BEGIN_DATA") && !fields.front().starts_with("BEGIN_DATA_FORMAT"))
            return static_cast<std::int64_t>(k + 1);
    }
    return 0;
}

}  // namespace measurement
