/*
 * Picks the reader for a measurement file from an ordered table of formats and runs it, turning
 * each failure into a refusal instead of an exception of its own. firstLine supplies the line that
 * recognise tests against the rows, and the row it finds is what read takes to build the reader,
 * run it and check the lightness values. The table is built on the first call of all() and not
 * changed afterwards, so pointers to its rows stay valid while the program runs.
 */
#include "shared/measurement/measurement_formats.h"

#include "platform/numbers.h"
#include "platform/text.h"
#include "shared/measurement/argyll_reader.h"
#include "shared/measurement/cgats_reader.h"
#include "shared/measurement/cmxf_measurement_file.h"
#include "shared/measurement/density_measurement_file.h"
#include "shared/measurement/lightness_range.h"
#include "shared/measurement/measurement_format.h"
#include "shared/measurement/reader_text.h"
#include "shared/measurement/reading_checks.h"
#include "shared/measurement/tabular_readers.h"

#include <algorithm>

using namespace documents;

namespace measurement {

namespace measurement_formats {

namespace {

// Builds one reader and exposes it through up to three pointers. Only data owns it, so parser and
// target are valid just as long as some copy of data is held. Whether target is set is settled at
// compile time by the reader's base classes; otherwise it stays null.
template <class Reader, class... Extra>
MeasurementReaderObject made(std::vector<std::string> lines, MeasurementDataUsage usage, Extra... extra) {
    auto reader = std::make_shared<Reader>(std::move(lines), usage, extra...);
    MeasurementReaderObject object;
    // The raw pointers have to be taken before the move into data, which leaves `reader` null.
    object.parser = reader.get();
    if constexpr (std::is_base_of_v<CalibrationTargetDecoding, Reader>) object.target = reader.get();
    object.data = std::move(reader);
    return object;
}

// Gives made the signature that makeReader expects; the CSV flag is dropped because these readers
// take no such argument.
template <class Reader>
MeasurementReaderObject reader(std::vector<std::string> lines, MeasurementDataUsage usage, bool) {
    return made<Reader>(std::move(lines), usage);
}

MeasurementReaderObject scannedTargetReader(std::vector<std::string> lines, MeasurementDataUsage usage, bool isCSV) {
    return made<DataToolCIELabFile>(std::move(lines), usage, isCSV);
}

// The pattern accessor is a template argument, so each instance is a plain function that fits the
// recognises pointer. The accessor runs only when a line is tested, not while the table is built.
template <const Regex& (*pattern)()>
bool starts(std::string_view firstLine, std::string_view) {
    return pattern().matches(firstLine);
}

bool cgats(std::string_view firstLine, std::string_view) {
    return MeasurementPatterns::cgats().matches(firstLine) || MeasurementPatterns::cgatsLgorow().matches(firstLine);
}

// Ignores the line altogether, so even a file with only blank lines is recognised by its name.
// Lowercasing lets "CHART.CMXF" match too.
bool cmxfName(std::string_view, std::string_view fileName) {
    return platform::lowercased(fileName).ends_with(".cmxf");
}

}  // namespace

bool isBlank(std::string_view text) {
    std::size_t offset = 0;
    while (offset < text.size()) {
        const auto c = static_cast<unsigned char>(text[offset]);
        if (c == ' ' || (c >= '\t' && c <= '\r')) {
            ++offset;
            continue;
        }
        // nextCodePoint moves the offset itself, so this path has no increment of its own.
        if (!platform::isWhitespace(measurement_text::nextCodePoint(text, offset))) return false;
    }
    return true;
}

const std::vector<MeasurementFormat>& all() {
    using namespace MeasurementPatterns;
    // Order matters because the first match wins. The SpyderPrint pattern accepts dd.d anywhere in
    // a line, so a first line such as "CGATS 17.5" would go to that reader if its row stood above
    // the CGATS one.
    static const std::vector<MeasurementFormat> formats = {
        {"CMXF", cmxfName, reader<CMXFMeasurementFile>, false, false},
        {"CGATS", cgats, reader<CgatsCIELab>, true, true},
        // CGATS without its header: rows of readings right after BEGIN_DATA_FORMAT.
        {"SpyderPrintCGATS", starts<spyderCgats>, reader<SpyderPrintMeasurementFile>, false, false},
        {"TI3", starts<ti3>, reader<ArgyllCIELab>, true, true},
        {"dataTool", starts<dataTool>, scannedTargetReader, false, true},
        {"ColorMunki File", starts<colorMunki>, nullptr, false, false},
        {"QTR-Linearize-Data-out file", starts<linearizeData>, nullptr, false, false},
        {"QTR-Create-ICC File", starts<QTRCreateICC>, nullptr, false, false},
        {"SpyderPrint File", starts<SpyderPrint>, reader<SpyderPrintMeasurementFile>, false, false},
        {"miscWithHeader", starts<miscDataWithLstarHeader>, reader<SpyderPrintMeasurementFile>, false, false},
        {"StepWedgeTool File", starts<stepWedgeTool>, reader<QTRStepwedgeToolMeasurementFile>, false, false},
        {"VLMCIELab", starts<VLMCIELab>, reader<VLMMeasurementFile>, false, false},
        {"Density File", starts<densityFile>, reader<DensityMeasurementFile>, false, false},
    };
    return formats;
}

// The line is returned untrimmed, so leading spaces still stand before the text that the
// caret-anchored patterns test.
std::optional<std::string> firstLine(const std::vector<std::string>& lines) {
    const auto first = std::find_if(lines.begin(), lines.end(), [](const std::string& line) { return !isBlank(line); });
    if (first == lines.end()) return std::nullopt;
    return *first;
}

const MeasurementFormat* recognise(const std::vector<std::string>& lines, std::string_view fileName) {
    // An empty string stands in for a missing line, so that the rows are still tried and the file
    // name can decide.
    const std::string line = firstLine(lines).value_or(std::string());
    for (const MeasurementFormat& format : all())
        if (format.recognises(line, fileName)) return &format;
    return nullptr;
}

Reading read(const MeasurementFormat& format, std::vector<std::string> lines, MeasurementDataUsage usage,
             bool isCSV) {
    Reading reading;
    if (!format.makeReader) {
        reading.refusal = reading_checks::noReader(format.name);
        return reading;
    }
    // The reader takes the lines by move, so a copy is kept for finding where an impossible value
    // was written.
    const std::vector<std::string> written = lines;
    reading.reader = format.makeReader(std::move(lines), usage, isCSV);
    reading.reader.parser->processMeasurements();
    MeasurementData& data = *reading.reader.data;
    // Tested before the check for empty lists, so the reader's specific reason is not replaced by
    // the general one about missing readings.
    if (data.refusal) {
        reading.refusal = data.refusal;
        return reading;
    }
    if (data.measuredLab.empty() && data.averagedMeasurements.empty() && data.allLocatedSamples.empty()) {
        reading.refusal = reading_checks::noReadings();
        return reading;
    }
    // Every reader checks what it reads; a reading a reader computed (a spectrum's L*) is checked here.
    std::vector<double> lightness;
    for (const CIELab& lab : data.measuredLab) lightness.push_back(lab.L);
    for (const CIELab& lab : data.averagedMeasurements) lightness.push_back(lab.L);
    if (const auto value = lightness_range::firstImpossible(lightness)) {
        const auto where = lightness_range::whereWritten(written, *value);
        reading.refusal = where ? ReadingRefusal{where->line, lightness_range::reason(where->word)}
                                : ReadingRefusal{0, lightness_range::reason(platform::formatShortest(*value))};
        // The data is told as well, because callers also receive it through reading.reader.
        data.refuse(*reading.refusal);
    }
    return reading;
}

}  // namespace measurement_formats

}  // namespace measurement
