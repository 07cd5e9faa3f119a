/*
 * Takes a file's lines from detection to plain lists of L* values. format picks the matching
 * measurement format, read runs that format's reader for the Correction usage, and readingsOf
 * reduces the reader's record to lightness per step and per patch. An empty, unrecognized or
 * refused file leaves here as a thrown ReadError, although the readers themselves report refusals
 * as data. Regex wraps the patterns that tell formats apart, and splitLines cuts text into lines.
 */
#include "shared/measurement/measurement_format.h"

#include "platform/text.h"
#include "shared/measurement/reader_text.h"

#include <algorithm>
#include <cstdlib>

using namespace documents;

namespace measurement {

// ---------------------------------------------------------------------------------------------------------------
Regex::Regex(const char* pattern) : options_(std::regex_constants::ECMAScript) {
    compile(pattern);
}

Regex::Regex(std::string pattern, Options options) : options_(options) {
    compile(std::move(pattern));
}

// A pattern that does not parse is logged and replaced by one that matches any text, so the object
// stays usable. The pattern is moved only after the expression was built, because the handler
// still needs it for the log.
void Regex::compile(std::string pattern) {
    try {
        // Or-ing in ECMAScript lets a caller pass only a flag such as icase and still get the same
        // grammar.
        expression_ = std::regex(pattern, options_ | std::regex_constants::ECMAScript);
        pattern_ = std::move(pattern);
    } catch (const std::regex_error&) {
        measurement_text::log(platform::LogLevel::error, "Failed to parse " + pattern + " as a regular expression");
        try {
            pattern_ = ".*";
            expression_ = std::regex(pattern_, options_ | std::regex_constants::ECMAScript);
        } catch (const std::regex_error&) {
            std::abort();  // ".*" always compiles; anything else is a broken library
        }
    }
    // A caret-anchored pattern without alternation can only match at the start of the text, so the search need not
    // try every later position (which matters for a megabyte-long first line).
    anchoredOnly_ = pattern_.starts_with('^') && pattern_.find('|') == std::string::npos &&
                    !(options_ & std::regex_constants::multiline);
}

// This is a search, not a full match: the pattern may be satisfied by part of the text.
// match_continuous confines it to the first position.
bool Regex::matches(std::string_view text) const {
    const auto flags = anchoredOnly_ ? std::regex_constants::match_continuous : std::regex_constants::match_default;
    return std::regex_search(text.begin(), text.end(), expression_, flags);
}

// ---------------------------------------------------------------------------------------------------------------
namespace MeasurementPatterns {

// Each pattern is a function with a static local, so it is compiled once, at its first use, and
// later calls return the same object.
#define PELLOR_PATTERN(name, ...)              \
    const Regex& name() {                      \
        static const Regex regex(__VA_ARGS__); \
        return regex;                          \
    }

// The caret in SpyderPrint binds only the first alternative: text starting with 1 matches, and so
// does text holding 18.25 or 18,25 at any position. Its alternation also keeps anchoredOnly_
// false, so the whole text is searched.
PELLOR_PATTERN(cgats, "^CGATS")
PELLOR_PATTERN(cgatsLgorow, "^LGOROWLENGTH")
PELLOR_PATTERN(spyderCgats, "^BEGIN_DATA_FORMAT")
PELLOR_PATTERN(ti3, "^CTI3")
PELLOR_PATTERN(dataTool, "^GRAY")
PELLOR_PATTERN(SpyderPrint, "^1|([0-9]{2})\\.([0-9]{0,2})|([0-9]{2})\\,([0-9]{0,2})")
PELLOR_PATTERN(colorMunki, "^Name")
PELLOR_PATTERN(linearizeData, "^QTR-Linearize-Data")
PELLOR_PATTERN(QTRCreateICC, "^QTR-Create-ICC")
PELLOR_PATTERN(miscDataWithLstarHeader, "^L\\*")
PELLOR_PATTERN(stepWedgeTool, "^Patch")
PELLOR_PATTERN(densityFile, std::string("^Density"), std::regex_constants::icase)
PELLOR_PATTERN(VLMCIELab, "^Velmora")

#undef PELLOR_PATTERN

}  // namespace MeasurementPatterns

// ---------------------------------------------------------------------------------------------------------------
namespace MeasurementReader {

namespace {

constexpr std::size_t carriedCharacters = 60;

// The first 60 grapheme clusters of the line, invalid UTF-8 replaced. Only a growing prefix is segmented:
// a cluster boundary depends on the text before it and one code point after it, so once a prefix holds more than
// 61 clusters its first 60 are those of the whole line.
std::string firstCharacters(std::string_view line) {
    // A 5000-byte ASCII line is settled by its first 1024 bytes. The prefix doubles only while it
    // holds too few clusters, and the loop surely ends once it covers the line.
    for (std::size_t bytes = 1024;; bytes *= 2) {
        const bool whole = bytes >= line.size();
        // The cut may fall inside a multi-byte character. The repair then affects only the end of
        // the prefix, beyond the 60 clusters that are used.
        const auto clusters = platform::graphemeClusters(platform::repairUTF8(line.substr(0, bytes)));
        if (whole || clusters.size() > carriedCharacters + 1) {
            std::string text;
            for (std::size_t k = 0; k < clusters.size() && k < carriedCharacters; ++k) text += clusters[k];
            return text;
        }
    }
}

Readings readingsOf(std::string format, const MeasurementData& reader) {
    Readings readings{std::move(format), {}, {}};
    // A reader that left no averages has its plain readings stand in for the steps.
    const auto& steps = reader.averagedMeasurements.empty() ? reader.measuredLab : reader.averagedMeasurements;
    readings.perStep.reserve(steps.size());
    for (const CIELab& lab : steps) readings.perStep.push_back(lab.L);
    // A copy, because the reader is const and the samples may have to be sorted. The stable sort
    // keeps samples with equal readIndex in their stored order.
    auto located = reader.allLocatedSamples;
    const auto byReadIndex = [](const LocatedLabSample& lhs, const LocatedLabSample& rhs) {
        return lhs.readIndex < rhs.readIndex;
    };
    if (!std::is_sorted(located.begin(), located.end(), byReadIndex))
        std::stable_sort(located.begin(), located.end(), byReadIndex);
    readings.perPatch.reserve(located.size());
    for (const auto& sample : located) readings.perPatch.push_back(sample.lab.L);
    return readings;
}

}  // namespace

// For Kind::refused the text stays unset here; refused fills it in afterwards.
ReadError::ReadError(Kind kind, std::string firstLine) : kind_(kind), firstLine_(std::move(firstLine)) {
    if (kind_ == Kind::empty) {
        text_ = "the measurement file is empty";
    } else if (kind_ == Kind::unrecognized) {
        text_ = "this file is not a measurement format this reads. Its first line is \"" + firstLine_ +
                "\". Supported: CGATS, Argyll .ti3, the scanned-target tool's text export, "
                "the QuadToneRIP stepwedge tool, SpyderPrint, and Velmora's Lab export.";
    }
}

ReadError ReadError::refused(ReadingRefusal refusal) {
    ReadError error(Kind::refused, {});
    // The text must be built before the refusal is moved on the next line. A line of 0 concerns
    // the whole file and gives the reason alone.
    error.text_ = refusal.line > 0 ? "line " + std::to_string(refusal.line) + ": " + refusal.reason : refusal.reason;
    error.refusal_ = std::move(refusal);
    return error;
}

ReadError ReadError::empty() {
    return ReadError(Kind::empty, {});
}

ReadError ReadError::unrecognized(std::string_view firstLine) {
    return ReadError(Kind::unrecognized, firstCharacters(firstLine));
}

// Checks for a first line before trying formats, so an empty file gets its own error and the
// unrecognized error has a line to quote.
const MeasurementFormat& format(const std::vector<std::string>& lines) {
    const auto first = measurement_formats::firstLine(lines);
    if (!first) throw ReadError::empty();
    const MeasurementFormat* found = measurement_formats::recognise(lines, {});
    if (!found) throw ReadError::unrecognized(*first);
    return *found;
}

Readings read(std::vector<std::string> lines) {
    // Detection must come first, since the next call moves the lines away.
    const MeasurementFormat& detected = format(lines);
    auto reading = measurement_formats::read(detected, std::move(lines), MeasurementDataUsage::Correction, false);
    // A refusal is thrown before the reader's data is touched.
    if (reading.refusal) throw ReadError::refused(std::move(*reading.refusal));
    return readingsOf(detected.name, *reading.reader.data);
}

// Works on bytes and drops the breaks from the result. The text after the last break is added even
// when empty, so "a\r\nb\n" gives "a", "b" and "", and empty text gives one empty line.
std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    std::size_t k = 0;
    while (k < text.size()) {
        // Breaks: LF, VT, FF, CR (CR LF as one), U+0085 (C2 85), U+2028 and U+2029 (E2 80 A8/A9).
        const auto c = static_cast<unsigned char>(text[k]);
        std::size_t breakLength = 0;
        if (c >= '\n' && c <= '\r') {
            breakLength = c == '\r' && k + 1 < text.size() && text[k + 1] == '\n' ? 2 : 1;
        } else if (c == 0xC2) {
            // C2 and E2 are lead bytes and never occur inside another valid UTF-8 character, so
            // testing single bytes cannot split one. When the bytes after them form no break, the
            // length stays 0 and they remain part of the line.
            breakLength = k + 1 < text.size() && static_cast<unsigned char>(text[k + 1]) == 0x85 ? 2 : 0;
        } else if (c == 0xE2) {
            // Near the end of the text substr returns fewer than three bytes, which equal neither
            // break, so no length check is needed.
            const std::string_view next = text.substr(k, 3);
            breakLength = next == "\xE2\x80\xA8" || next == "\xE2\x80\xA9" ? 3 : 0;
        }
        if (breakLength == 0) {
            ++k;
            continue;
        }
        lines.emplace_back(text.substr(start, k - start));
        k += breakLength;
        start = k;
    }
    lines.emplace_back(text.substr(start));
    return lines;
}

}  // namespace MeasurementReader

}  // namespace measurement
