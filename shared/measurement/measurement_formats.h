// The measurement formats both programs read, in one table: how a file is recognised (its file name, or its first
// non-blank line), the format's name, the reader that reads it, whether its chart is checked against the screen
// that opens it, and whether it can be read as the built-in calibration target. Adding a reader is adding a row.
//
// Reading a file through the table gives its readings or the reason it was refused, as data: no reader shows,
// prints or signals anything.
#pragma once

#include "shared/measurement/calibration_target_decoding.h"
#include "shared/measurement/measurement_data.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace measurement {

// A reader made for a file: one object seen through its roles.
struct MeasurementReaderObject {
    std::shared_ptr<MeasurementData> data;
    MeasurementParser* parser = nullptr;            // the same object
    CalibrationTargetDecoding* target = nullptr;    // the same object, for a reader that can read the target
};

struct MeasurementFormat {
    const char* name;  // "CGATS", "TI3", …
    // True when a file of this name whose first non-blank line is this one is of the format.
    bool (*recognises)(std::string_view firstLine, std::string_view fileName);
    // The reader, not yet run; null for a format recognised but not read here.
    MeasurementReaderObject (*makeReader)(std::vector<std::string> lines, MeasurementDataUsage usage, bool isCSV);
    bool checkedAgainstScreen;    // the chart's shape is compared with what the reading screen expects
    bool readsCalibrationTarget;  // the reader can re-read the file as the built-in calibration target
};

namespace measurement_formats {

// The rows, in the order they are tried.
const std::vector<MeasurementFormat>& all();

// True when the text holds nothing but white space and line breaks (no text at all included). A file of such text
// is refused before it is split into lines, which for megabytes of line breaks would cost far more than the file.
bool isBlank(std::string_view text);

// The first non-blank line of `lines`; none when every line is blank.
std::optional<std::string> firstLine(const std::vector<std::string>& lines);

// The first row that recognises the file; none when no row does (or the file has no non-blank line and is no
// .cmxf file).
const MeasurementFormat* recognise(const std::vector<std::string>& lines, std::string_view fileName);

// What reading a file gave: the reader after it ran (none for a format without one), or why it was refused.
struct Reading {
    MeasurementReaderObject reader;
    std::optional<ReadingRefusal> refusal;
};

// Runs the format's reader over the lines for the usage. A format without a reader, a reader's own refusal, a file
// that yields no readings and a reading outside the L* range all come back as the refusal.
Reading read(const MeasurementFormat& format, std::vector<std::string> lines, MeasurementDataUsage usage,
             bool isCSV);

}  // namespace measurement_formats

}  // namespace measurement
