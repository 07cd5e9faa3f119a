/*
 * Turns the lines of an Argyll file into Lab readings, device samples and located samples, then
 * averages them as the usage asks. processMeasurements is the guarded entry and read does the
 * work: table, columns, readings, then pairing with device values and names. getAllLab works from
 * members that read fills, so it gives nothing before the columns are chosen.
 */
#include "shared/measurement/argyll_reader.h"

#include "shared/measurement/cgats_table.h"
#include "shared/measurement/reader_text.h"
#include "shared/measurement/reading_checks.h"
#include "shared/measurement/usage_averaging.h"

#include <exception>

using namespace documents;

namespace measurement {

ArgyllCIELab::ArgyllCIELab(std::vector<std::string> openedFileContents, MeasurementDataUsage dataUsage)
    : MeasurementData(std::move(openedFileContents), dataUsage) {}

std::vector<std::string> ArgyllCIELab::tokens(std::string_view line) {
    return reading_checks::words(line);
}

// An exception leaving a noexcept function would end the program, so both handlers turn it into
// the general no-readings refusal.
void ArgyllCIELab::processMeasurements() noexcept {
    try {
        read();
    } catch (const std::exception& error) {
        measurement_text::log(platform::LogLevel::error, std::string("Argyll reading stopped: ") + error.what());
        refuse(reading_checks::noReadings());
    } catch (...) {
        measurement_text::log(platform::LogLevel::error, "Argyll reading stopped");
        refuse(reading_checks::noReadings());
    }
}

void ArgyllCIELab::read() {
    if (!rawData) return;
    labLIndex = -1;
    std::optional<ReadingRefusal> why;
    const auto table = CgatsTable::read(*rawData, why);
    // Checked before the missing table, so that the parser's own reason wins over the general one.
    if (why) return refuse(std::move(*why));
    if (!table) {
        measurement_text::log(platform::LogLevel::error, "Can not read loaded measurement data file");
        return refuse(reading_checks::noReadings());
    }
    const auto columns = table->readingColumns(why);
    if (!columns) {
        measurement_text::log(platform::LogLevel::error, "Can not read loaded measurement data file");
        return refuse(std::move(*why));
    }
    columns_ = *columns;
    // Stays -1 for XYZ or density columns; getAllLab goes by columns_, not by this index.
    labLIndex = columns->kind == ReadingColumns::Kind::lab ? columns->first : -1;
    lumIndex = table->column("RGB_R");
    nameIndex = table->column("SAMPLE_NAME");
    if (nameIndex == -1) nameIndex = table->column("SAMPLE_LOC");
    dataSets = table->rows;
    rowLines_ = table->rowLines;
    totalSamples = static_cast<std::int64_t>(dataSets.size());
    measuredLab = getAllLab(dataSets);
    // getAllLab returns only a list, so its reason arrives through the refusal member. Testing for
    // an empty list first would replace that reason with the general one.
    if (refusal) return refuse(*refusal);
    measurement_text::log(platform::LogLevel::notice, "All Measured CIELab: " + debugDescription(measuredLab));
    if (measuredLab.empty()) return refuse(reading_checks::noReadings());

    const std::vector<std::optional<CIELab>> readings(measuredLab.begin(), measuredLab.end());
    if (hasLumValues())
        deviceSamples = measurement_rows::deviceSamples(dataSets, readings, lumIndex,
                                                        measurement_text::parseCommaDecimal);
    allLocatedSamples = measurement_rows::locatedSamples(dataSets, readings, nameIndex);

    // Unlike the CGATS reader, this one keeps the readings as the result for ICC profiling.
    averageByUsage(*this, *this, hasLumValues(), /*iccKeepsReadings=*/true);
}

// A caught exception gives an empty list and sets no reason; read then refuses the file as having
// no readings.
std::vector<CIELab> ArgyllCIELab::getAllLab(const MeasurementRows&) noexcept {
    try {
        if (!columns_) return {};
        std::optional<ReadingRefusal> why;
        auto readings = CgatsTable::readingsOf(dataSets, rowLines_, *columns_, why);
        if (why) refusal = std::move(why);
        return readings;
    } catch (...) {
        return {};
    }
}

}  // namespace measurement
