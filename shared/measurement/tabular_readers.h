// Readers of plain tab-separated text with one reading per data line at fixed columns (no field names):
// the scanned-target tool's text (first line "GRAY…"), the application's own Lab export ("Velmora Measurement Data
// File"), QuadToneRIP's step-wedge tool text ("Patch…") and SpyderPrint exports. They share one way of reading and
// differ in the first row read, the L* column and what they do with replicates. Located samples carry no names.
#pragma once

#include "shared/measurement/calibration_target_decoding.h"
#include "shared/measurement/measurement_data.h"

#include <cstdint>
#include <string>
#include <vector>

namespace measurement {

// The shared reading of the family; not a reader by itself.
class TabularMeasurementFile : public MeasurementData, public MeasurementParser {
public:
    using MeasurementData::MeasurementData;

protected:
    // Readings of rows[firstRow…] with L* at lStar and a*, b* in the next two columns. Rows with at most one field
    // (blank lines, titles, keywords) and rows of separators alone are passed over; any other row must hold three numbers there, else the file
    // is refused (refusal set, no readings). Fewer than minimumRows rows give none.
    std::vector<documents::CIELab> readRows(const MeasurementRows& rows, std::size_t firstRow, std::size_t minimumRows,
                                            std::int64_t lStar);

    // labLIndex = lStar, then readRows; anything thrown gives no readings.
    std::vector<documents::CIELab> readLabColumns(const MeasurementRows& rows, std::size_t firstRow,
                                                  std::size_t minimumRows, std::int64_t lStar) noexcept;
    // The rows re-split where the tab split of the lines would part what belongs together: lines without a tab
    // (split at commas when splitsAtCommas_, else at runs of spaces) and lines with a quoted field. Then
    // measuredLab, then unnamed located samples in reading order; a refusal, or no readings at all, refuses the
    // file.
    void readReadings();
    // averagedMeasurements = the averaged-by-count readings when the count implies two or more per step, else
    // measuredLab.
    void averageByCount();
    // Runs one reader's reading; anything thrown ends the reading with the lists as they stand.
    template <class Body>
    void guarded(const char* what, Body body) noexcept;

    bool splitsAtCommas_ = false;  // lines without a tab are comma-separated
};

// The scanned-target tool's text: "GRAY\tLab_L\tA\tB", then gray, L*, a*, b* per line.
class DataToolCIELabFile : public TabularMeasurementFile, public CalibrationTargetDecoding {
public:
    DataToolCIELabFile(std::vector<std::string> openedFileContents, MeasurementDataUsage dataUsage, bool isCSV);

    // Set for a file named .csv: its lines are split at commas (a line holding a tab, at tabs). A file whose
    // column-name line has commas and no tab is read the same way whatever its name.
    const bool isCSV;

    void processMeasurements() noexcept override;
    // Each line split at "," when isCSV, else at tabs (the csv argument is not consulted).
    MeasurementRows addMeasurmentData(const std::vector<std::string>& measurements, bool csv) const;
    std::vector<documents::CIELab> getAllLab(const MeasurementRows& rows) noexcept override;

private:
    void read();
};

// The application's own Lab export: a title line, "Step\tLab_L\tLab_A\tLab_B", then one reading per line.
class VLMMeasurementFile : public TabularMeasurementFile {
public:
    using TabularMeasurementFile::TabularMeasurementFile;
    void processMeasurements() noexcept override;
    std::vector<documents::CIELab> getAllLab(const MeasurementRows& rows) noexcept override;

private:
    void read();
};

// QuadToneRIP's step-wedge tool text: a "Patch…" header, then L*, a*, b* in the third to fifth columns.
class QTRStepwedgeToolMeasurementFile : public TabularMeasurementFile {
public:
    using TabularMeasurementFile::TabularMeasurementFile;
    void processMeasurements() noexcept override;
    std::vector<documents::CIELab> getAllLab(const MeasurementRows& rows) noexcept override;

private:
    void read();
};

// SpyderPrint exports: every row is data; with line numbers (a first row of exactly four fields) L* is the second
// column, otherwise the first.
class SpyderPrintMeasurementFile : public TabularMeasurementFile {
public:
    using TabularMeasurementFile::TabularMeasurementFile;
    void processMeasurements() noexcept override;
    // True when the first row has exactly four fields; false for no rows.
    bool checkForLineNumbers(const MeasurementRows& rows) const;
    std::vector<documents::CIELab> getAllLab(const MeasurementRows& rows) noexcept override;

private:
    void read();
};

}  // namespace measurement
