/*
 * Supplies the text handling around measurement files: splitting into lines, reading hand-typed
 * numbers and wording the message for an unknown first line. Decoding, format recognition and the
 * test for a density header are passed to the shared measurement code, so the same rules hold here
 * as there. A file's bytes go through decoding first and are then split, because the splitting
 * works on UTF-8 text.
 */
#include "app/linearization/measurement_text.h"

#include "platform/text_encodings.h"
#include "platform/numbers.h"
#include "platform/text.h"
#include "shared/measurement/measurement_format.h"
#include "shared/measurement/measurement_formats.h"
#include "shared/measurement/reader_text.h"
#include "shared/measurement/reading_checks.h"

#include <algorithm>
#include <utility>

using namespace measurement;

namespace linearization {

namespace MeasurementText {

bool looksLikeUTF16(std::string_view bytes) {
    return measurement_text::looksLikeUTF16(bytes);
}

std::optional<std::string> decode(std::string_view bytes) {
    return measurement_text::decode(bytes);
}

std::vector<std::string> lines(std::string_view text, bool removingSpaces) {
    // Starting with one empty line means back() always has a line to append to. For example,
    // "a\r\nb\n" gives "a", "b" and a final empty line.
    std::vector<std::string> result(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            // Stepping over the LF makes CR LF count as one break; otherwise each such line end
            // would add an empty line.
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            result.emplace_back();
        } else if (c == '\n') {
            result.emplace_back();
        } else if (!(removingSpaces && c == ' ')) {
            result.back() += c;
        }
    }
    return result;
}

std::optional<std::vector<std::string>> linesFromData(std::string_view bytes, bool removingSpaces) {
    const auto text = decode(bytes);
    if (!text) return std::nullopt;
    return lines(*text, removingSpaces);
}

std::optional<std::string> formatName(const std::optional<std::string>& firstLine,
                                      const std::optional<std::string>& fileName) {
    // A missing line becomes an empty list, not a list holding one empty line.
    const std::vector<std::string> lines = firstLine ? std::vector<std::string>{*firstLine} : std::vector<std::string>{};
    const MeasurementFormat* format = measurement_formats::recognise(lines, fileName.value_or(""));
    if (!format) return std::nullopt;
    return std::string(format->name);
}

std::string unrecognizedFormatMessage(std::string_view firstLine) {
    const std::string trimmed = platform::trimWhitespaceAndNewlines(firstLine);
    std::string description;
    if (trimmed.empty()) {
        description = "an empty line";
    } else {
        // The readers' own refusal keeps the first 60 user-perceived characters (grapheme clusters) of a line.
        const std::string shown = MeasurementReader::ReadError::unrecognized(trimmed).firstLine();
        // Both lengths are in bytes. The comparison uses the repaired text because a replacement
        // character takes three bytes where a bad byte took one. A line of 70 plain letters is
        // shown as 60, and 60 < 70 adds the ellipsis.
        const bool cut = shown.size() < platform::repairUTF8(trimmed).size();
        description = "\u201C" + shown + (cut ? "\u2026" : "") + "\u201D";
    }
    return "The first line of the file is " + description +
           ", which is not the start of any measurement format the app reads.\n\n"
           "Files from i1Profiler, Argyll, SpyderPrint, ColorMunki, the Scanned Target Reader and the QTR tools are "
           "recognized by their own headers. A hand-typed list of densitometer readings must begin with the word "
           "Density on a line of its own, followed by one reading per line from lightest to darkest.\n\n"
           "If this file came from measuring software, choose Help \u25B8 Report a Problem\u2026 and attach it.";
}

std::optional<double> reading(std::string_view text) {
    std::string number = platform::trimWhitespaceAndNewlines(text);
    // With no point in the text, a comma is taken as the decimal sign, so "1,234" reads 1.234.
    // When both occur the comma stays and the parse fails.
    if (number.find(',') != std::string::npos && number.find('.') == std::string::npos)
        std::replace(number.begin(), number.end(), ',', '.');
    return platform::parseDouble(number);
}

bool isDensityHeader(std::string_view line) {
    return reading_checks::isDensityHeader(line);
}

const std::vector<std::string>& knownFormatNames() {
    // The list is built once, on the first call, and lives until the program ends, so the returned
    // reference stays valid.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (const MeasurementFormat& format : measurement_formats::all()) all.emplace_back(format.name);
        return all;
    }();
    return names;
}

}  // namespace MeasurementText

}  // namespace linearization
