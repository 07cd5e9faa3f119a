/*
 * Reads a CGATS text into Lab readings, and densities where the file has them, together with
 * device values and patch names, then averages them by usage. processMeasurements guards read,
 * which parses the table, settles the columns and stores the rows before calling getAllLab, since
 * that method works from those members. Lines are reached through one accessor that also covers a
 * reader without data.
 */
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

// With a patch name of "50%" the part before the sign parses as 50 and the answer is true; "Dark%"
// fails because "Dark" is no number. read asks this of the first row only and, if true, takes the
// device values of the whole table from the name column.
bool isPercentage(std::string_view field) {
    const std::string name = measurement_text::patchName(field);
    if (!name.ends_with('%')) return false;
    return platform::parseDouble(std::string_view(name).substr(0, name.size() - 1)).has_value();
}

using measurement_rows::fits;

}  // namespace

CgatsCIELab::CgatsCIELab(std::vector<std::string> openedFileContents, MeasurementDataUsage dataUsage)
    : MeasurementData(std::move(openedFileContents), dataUsage) {}

// The static empty list gives the returned reference something lasting to point to when there is
// no raw data.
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
    // Taken before the table is parsed, so the declared count is available even when the table is
    // refused.
    numOfFields = findNumOfFields(lines());
    std::optional<ReadingRefusal> why;
    const auto table = CgatsTable::read(lines(), why);
    if (why) return refuse(std::move(*why));
    if (!table) return;
    dataFormatTokens = table->fieldNames;
    labLIndex = -1;
    lumIndex = table->column("RGB_R");
    // GRAY is consulted only when there is no RGB_R column.
    if (lumIndex == -1) lumIndex = table->column("GRAY");
    nameIndex = table->column("SAMPLE_NAME");
    if (nameIndex == -1) nameIndex = table->column("SAMPLE_LOC");
    // Patches named 0%, 5%, … 100% carry their device value in the name.
    if (nameIndex >= 0 && lumIndex == -1 && !table->rows.empty() && fits(table->rows.front(), nameIndex) &&
        isPercentage(table->rows.front()[static_cast<std::size_t>(nameIndex)]))
        lumIndex = nameIndex;
    const auto columns = table->readingColumns(why);
    if (!columns) return refuse(std::move(*why));
    columns_ = *columns;
    // At most one of the two indexes is set; XYZ columns leave both at -1.
    labLIndex = columns->kind == ReadingColumns::Kind::lab ? columns->first : -1;
    densityIndex = columns->kind == ReadingColumns::Kind::density ? columns->first : -1;

    dataSets = table->rows;
    rowLines_ = table->rowLines;
    totalSamples = static_cast<std::int64_t>(dataSets.size());
    measuredLab = getAllLab(dataSets);
    if (refusal) return refuse(*refusal);
    std::vector<std::optional<CIELab>> readings(measuredLab.begin(), measuredLab.end());
    // The parser accepts a percent sign because the device column may be the name column, with
    // fields such as "5%".
    if (hasLumValues())
        deviceSamples = measurement_rows::deviceSamples(dataSets, readings, lumIndex,
                                                        measurement_text::parseCommaDecimalPercent);
    allLocatedSamples = measurement_rows::locatedSamples(dataSets, readings, nameIndex);

    averageByUsage(*this, *this, hasLumValues(), /*iccKeepsReadings=*/false);
}

std::vector<CIELab> CgatsCIELab::getAllLab(const MeasurementRows&) noexcept {
    try {
        if (!columns_) return {};
        std::optional<ReadingRefusal> why;
        std::vector<double> densities;
        auto readings = CgatsTable::readingsOf(dataSets, rowLines_, *columns_, why, &densities);
        // A refusal discards the readings gathered so far, so measuredLab never holds part of a
        // refused table.
        if (why) {
            refusal = std::move(why);
            return {};
        }
        // For Lab or XYZ columns densityMeasurements is left as it was.
        if (columns_->kind == ReadingColumns::Kind::density) densityMeasurements = std::move(densities);
        return readings;
    } catch (...) {
        return {};
    }
}

// The first line with the keyword decides. With a tab before the 7, the second field gives "7";
// with a space there is only one field, and the first run of digits gives the same.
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

// The result is the 1-based number of the BEGIN_DATA line, which is also the 0-based index of the
// line after it: a match at k = 11 returns 12. Zero can therefore mean that there is none.
std::int64_t CgatsCIELab::findBeginData() const {
    const auto& all = lines();
    for (std::size_t k = 0; k < all.size(); ++k) {
        const auto fields = reading_checks::words(all[k]);
        if (fields.empty()) continue;
        // BEGIN_DATA_FORMAT begins with the same letters and would otherwise match first when the
        // format block precedes the data.
        if (fields.front().starts_with("BEGIN_DATA") && !fields.front().starts_with("BEGIN_DATA_FORMAT"))
            return static_cast<std::int64_t>(k + 1);
    }
    return 0;
}

}  // namespace measurement
