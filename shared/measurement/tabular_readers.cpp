/*
 * Turns rows of text fields into Lab readings and then into the list that later work uses. Each
 * processMeasurements runs inside guarded: readReadings first re-splits the lines that need it,
 * then calls the reader's getAllLab, which supplies just the first row, the minimum row count and
 * the L* column to the shared readLabColumns. What to do with replicates is decided last, because
 * it works from the measuredLab that readReadings fills. Row errors travel through the refusal
 * member, since the noexcept getAllLab can only hand back an empty list.
 */
#include "shared/measurement/tabular_readers.h"

#include "shared/measurement/reader_text.h"
#include "shared/measurement/reading_checks.h"

#include <algorithm>
#include <exception>

using namespace documents;

namespace measurement {

// Lets the noexcept processMeasurements overrides run steps that may throw: an exception from body
// ends in a log entry and a refusal instead of terminating the program.
template <class Body>
void TabularMeasurementFile::guarded(const char* what, Body body) noexcept {
    try {
        body();
    } catch (const std::exception& error) {
        measurement_text::log(platform::LogLevel::error, std::string(what) + " reading stopped: " + error.what());
        refuse(reading_checks::noReadings());
    } catch (...) {
        measurement_text::log(platform::LogLevel::error, std::string(what) + " reading stopped");
        refuse(reading_checks::noReadings());
    }
}

std::vector<CIELab> TabularMeasurementFile::readRows(const MeasurementRows& rows, std::size_t firstRow,
                                                     std::size_t minimumRows, std::int64_t lStar) {
    std::vector<CIELab> readings;
    // Too few rows set no refusal here; the empty list makes readReadings refuse the file with
    // noReadings.
    if (rows.size() < minimumRows) return readings;
    std::optional<ReadingRefusal> why;
    for (std::size_t r = firstRow; r < rows.size() && !why; ++r) {
        const auto& row = rows[r];
        if (row.size() <= 1) continue;  // a blank line, a title or a keyword
        // A row of separators alone (as a spreadsheet saves after the last reading) holds no reading.
        if (std::all_of(row.begin(), row.end(), [](const std::string& cell) {
                return reading_checks::onlySeparators(cell);
            }))
            continue;
        // Passes the row counted from 1, so rows[1] goes in as 2. The loop ends as soon as why is
        // set.
        if (const auto reading = reading_checks::labAt(row, lStar, r + 1, why)) readings.push_back(*reading);
    }
    // All or nothing: one bad row discards the readings already collected, so a partial ramp is
    // never averaged as if it were whole.
    if (why) {
        refusal = std::move(why);
        return {};
    }
    return readings;
}

std::vector<CIELab> TabularMeasurementFile::readLabColumns(const MeasurementRows& rows, std::size_t firstRow,
                                                           std::size_t minimumRows, std::int64_t lStar) noexcept {
    try {
        labLIndex = lStar;
        return readRows(rows, firstRow, minimumRows, labLIndex);
    } catch (...) {
        // The exception stops here and does not reach guarded, so it is not logged; readReadings
        // sees an empty list and refuses the file.
        return {};
    }
}

void TabularMeasurementFile::readReadings() {
    // Tabs separate the fields, and a quoted name keeps its own; a line without a tab separates them with commas
    // in comma-separated text, else with runs of spaces.
    for (std::size_t k = 0; rawData && k < rawData->size() && k < rawStringMeasurement2DArray.size(); ++k) {
        const std::string& line = (*rawData)[k];
        // Row k must come from line k, as the row is replaced in place. A line with tabs and no
        // quote keeps the split it already has.
        const bool tabs = line.find('\t') != std::string::npos;
        if (splitsAtCommas_ && !tabs)
            rawStringMeasurement2DArray[k] = reading_checks::commaFields(line);
        else if (!tabs || line.find('"') != std::string::npos)
            rawStringMeasurement2DArray[k] = reading_checks::fields(line);
    }
    measuredLab = getAllLab(rawStringMeasurement2DArray);
    // Tested before the empty check: a refused file also has no readings, and the other order
    // would replace its specific reason with noReadings.
    if (refusal) return refuse(*refusal);
    if (measuredLab.empty()) return refuse(reading_checks::noReadings());
    allLocatedSamples = makeLocatedSamples(measuredLab);
}

void TabularMeasurementFile::averageByCount() {
    // This count only decides whether to average. MeasurementAverager ignores the number passed to
    // it and finds its own, so the two can differ.
    samplesPerStep = getAveragedSampleNum();
    if (samplesPerStep >= 2)
        averagedMeasurements = MeasurementAverager(samplesPerStep, measuredLab).averagedMeasurements;
    else
        averagedMeasurements = measuredLab;
}

// ---------------------------------------------------------------------------------------------------------------
DataToolCIELabFile::DataToolCIELabFile(std::vector<std::string> openedFileContents, MeasurementDataUsage dataUsage,
                                       bool isCSV_)
    : TabularMeasurementFile(std::move(openedFileContents), dataUsage), isCSV(isCSV_) {}

void DataToolCIELabFile::processMeasurements() noexcept {
    guarded("Scanned-target text", [this] { read(); });
}

void DataToolCIELabFile::read() {
    // Comma-separated when the file says so by its name, or by a column-name line of commas without a tab (a
    // spreadsheet's .csv renamed, or read where the name is not known).
    splitsAtCommas_ = isCSV;
    if (rawData) {
        // The first line that is more than separators decides, so leading rows such as ",,," do
        // not count. "GRAY,LAB_L,LAB_A,LAB_B" turns comma splitting on even when isCSV is false.
        const auto header = std::find_if(rawData->begin(), rawData->end(),
                                         [](const std::string& line) { return !reading_checks::onlySeparators(line); });
        if (header != rawData->end() && header->find('\t') == std::string::npos &&
            header->find(',') != std::string::npos)
            splitsAtCommas_ = true;
    }
    readReadings();
    switch (usage) {
        case MeasurementDataUsage::Correction:
        case MeasurementDataUsage::ICCProfiling:
            averageByCount();
            break;
        case MeasurementDataUsage::PellorDN86x3:
            // Takes the whole reader, so it has to follow readReadings, which fills measuredLab
            // and the located samples.
            PellorDNTargetGrouping::apply(*this);
            break;
        case MeasurementDataUsage::Partitioning:
        case MeasurementDataUsage::v3MultiChannelLinearization:
        case MeasurementDataUsage::v3Encoded:
        case MeasurementDataUsage::TransmissiveCorrection:
            averagedMeasurements = measuredLab;
            break;
    }
}

MeasurementRows DataToolCIELabFile::addMeasurmentData(const std::vector<std::string>& measurements, bool) const {
    MeasurementRows rows;
    rows.reserve(measurements.size());
    for (const auto& line : measurements) {
        if (!isCSV) {
            rows.push_back(measurement_text::splitAtTabs(line));
            continue;
        }
        std::vector<std::string> cells;
        std::size_t start = 0;
        for (std::size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1)
            cells.push_back(line.substr(start, comma - start));
        // The text after the last comma, or the whole line when there is none. "50,,1" gives "50",
        // "" and "1": empty cells stay, so later columns keep their index.
        cells.push_back(line.substr(start));
        rows.push_back(std::move(cells));
    }
    return rows;
}

std::vector<CIELab> DataToolCIELabFile::getAllLab(const MeasurementRows& rows) noexcept {
    // Row 0 is skipped unchecked as the column names. In "50, 52.1, 0.3, -1.2" L* is 52.1, at
    // index 1 after the gray value.
    return readLabColumns(rows, 1, 2, 1);
}

// ---------------------------------------------------------------------------------------------------------------
void VLMMeasurementFile::processMeasurements() noexcept {
    guarded("Velmora Lab text", [this] {
        readReadings();
        // Usage is not consulted: every reading is kept in file order, without averaging.
        averagedMeasurements = measuredLab;
    });
}

std::vector<CIELab> VLMMeasurementFile::getAllLab(const MeasurementRows& rows) noexcept {
    // Two rows are skipped, the title and the column names, so at least three are needed for one
    // reading.
    return readLabColumns(rows, 2, 3, 1);
}

// ---------------------------------------------------------------------------------------------------------------
void QTRStepwedgeToolMeasurementFile::processMeasurements() noexcept {
    guarded("Step-wedge tool text", [this] {
        readReadings();
        switch (usage) {
            case MeasurementDataUsage::Correction:
            case MeasurementDataUsage::ICCProfiling:
            case MeasurementDataUsage::PellorDN86x3:
                averageByCount();
                break;  // no calibration-target grouping here
            case MeasurementDataUsage::Partitioning:
            case MeasurementDataUsage::v3MultiChannelLinearization:
            case MeasurementDataUsage::v3Encoded:
            case MeasurementDataUsage::TransmissiveCorrection:
                averagedMeasurements = measuredLab;
                break;
        }
    });
}

std::vector<CIELab> QTRStepwedgeToolMeasurementFile::getAllLab(const MeasurementRows& rows) noexcept {
    return readLabColumns(rows, 1, 2, 2);
}

// ---------------------------------------------------------------------------------------------------------------
void SpyderPrintMeasurementFile::processMeasurements() noexcept {
    guarded("SpyderPrint", [this] {
        readReadings();
        averagedMeasurements = measuredLab;
    });
}

bool SpyderPrintMeasurementFile::checkForLineNumbers(const MeasurementRows& rows) const {
    // The first row decides for the whole file: "1, 95.2, 0.1, -2.0" has four fields and puts L*
    // at 1, while three fields put it at 0.
    return !rows.empty() && rows.front().size() == 4;
}

std::vector<CIELab> SpyderPrintMeasurementFile::getAllLab(const MeasurementRows& rows) noexcept {
    // No header is skipped, so a first row of several fields that are not numbers refuses the
    // file, while a one-field title is passed over.
    return readLabColumns(rows, 0, 1, checkForLineNumbers(rows) ? 1 : 0);
}

}  // namespace measurement
