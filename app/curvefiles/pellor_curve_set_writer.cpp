/*
 * Turns ink curves and a manifest into one XML text and puts it on disk in a single step. Control
 * runs from write to xml, which checks the name and the counts, appends the leading elements line
 * by line to one string, and then adds a slot for each channel that carries ink. A channel header
 * becomes an ink code, and the code a slot name from the shared ink table. Manifest texts go
 * through xmlText on the way in, while slot names and curve numbers are appended as they are.
 */
#include "app/curvefiles/pellor_curve_set_writer.h"

#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/text.h"
#include "shared/documents/ink_codes.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <set>

using namespace documents;

namespace curvefiles::PellorCurveSetWriter {

namespace {

// The literal count="256" in appendSlot and the "expected 256" of the error text repeat this
// number and have to change with it.
constexpr std::size_t curveLength = 256;
// Must divide the curve length evenly: 256 / 16 gives 16 rows, and a remainder would be left out
// of the sequence.
constexpr std::size_t valuesPerLine = 16;
// Counted in bytes, which equals characters here because isValidName admits only ASCII. The
// invalidName message states the limit separately.
constexpr std::size_t maximumNameLength = 40;
constexpr const char* notUsed = "Not Used";

bool isBlankOrTab(char c) {
    return c == ' ' || c == '\t';
}

// Compared by range instead of with std::isalpha, so the locale has no influence and the bytes of
// a non-ASCII letter are refused.
bool isAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

// A header without the word "curve" falls back to its trimmed text, so a bare code works too: "#
// LK Curve" gives "LK" and " K " gives "K", but "# K" keeps its hash.
std::string codeOrHeader(const std::string& header) {
    if (auto code = quadChannelCode(header)) return *code;
    return platform::trimWhitespace(header);
}

// QuadToneRIP marks an unused channel "Not Used", with or without the comment hash of a curve header.
bool isNotUsed(const std::string& code) {
    std::string_view rest = code;
    while (!rest.empty() && (rest.front() == '#' || isBlankOrTab(rest.front()))) rest.remove_prefix(1);
    // The match is exact, letter case included: "# Not Used" is skipped, while "not used" goes on
    // to the channel lookup.
    return rest == notUsed;
}

// The text as XML 1.0 can carry it: refused unless it is UTF-8 (`field` names it in the error), without the
// characters the format forbids (the C0 controls other than tab, line feed and carriage return, and U+FFFE and
// U+FFFF), then escaped. A reader of the file would reject the whole document over any one of them.
std::string xmlText(std::string_view text, std::string_view field) {
    // This check has to come first: the three-byte test in the loop relies on valid UTF-8.
    if (!platform::isValidUTF8(text)) throw WriterError::notUTF8(std::string(field));
    std::string kept;
    kept.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // As a plain signed char, bytes from 0x80 up would be negative and would be dropped as
        // control characters.
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') continue;
        // U+FFFE and U+FFFF are EF BF BE and EF BF BF; in valid UTF-8 an EF always starts a character.
        if (byte == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
            (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE) {
            // Skips two bytes here and the third through the loop's own increment. The mask 0xFE
            // clears the lowest bit, so BE and BF both compare equal to BE.
            i += 2;
            continue;
        }
        kept += text[i];
    }
    return escaped(kept);
}

// One blank, the name, "=" and the value in double quotation marks, made safe for XML (the attribute names are
// the manifest's field names).
void appendAttribute(std::string& line, std::string_view name, std::string_view value) {
    line += ' ';
    line += name;
    line += "=\"";
    // The attribute name doubles as the field name in the error, so a bad driver text is reported
    // as "driver".
    line += xmlText(value, name);
    line += '"';
}

// An absent value leaves the attribute out, whereas a present but empty string is written as
// name="".
void appendOptionalAttribute(std::string& line, std::string_view name, const std::optional<std::string>& value) {
    if (value) appendAttribute(line, name, *value);
}

// The indent is a number of blanks and must not be negative, since the cast would turn it into a
// huge length.
void appendLine(std::string& document, int indent, std::string_view line) {
    document.append(static_cast<std::size_t>(indent), ' ');
    document += line;
    document += '\n';
}

// Clamped to the sequence's bounds and rounded half away from zero.
long long sequenceValue(double value) {
    // Clamping before the cast keeps infinities and large values within what the integer can hold:
    // -3 gives 0, 1234.5 gives 1235 and 70000 gives 65535. NaN has no place in that range, so xml
    // refuses it beforehand.
    return static_cast<long long>(std::round(std::clamp(value, 0.0, 65535.0)));
}

// The curve must hold 256 values without NaN; neither is checked here, as xml has done so before
// the call. The darkness text goes in unescaped and therefore has to be a plain number.
void appendSlot(std::string& document, const std::string& slotName, const std::string& darknessText,
                const std::vector<double>& curve) {
    // The slot name comes from the fixed table, so it needs no escaping.
    appendLine(document, 2, "<slot name=\"" + slotName + "\" darkness=\"" + darknessText + "\">");
    appendLine(document, 3, R"(<curve wrap="nowrap" type="linear" gamma="0">)");
    appendLine(document, 4, R"(<sequence count="256" lower-bound="0" upper-bound="65535">)");
    for (std::size_t row = 0; row < curveLength / valuesPerLine; ++row) {
        std::string line;
        for (std::size_t column = 0; column < valuesPerLine; ++column) {
            if (column > 0) line += ' ';
            // Row 2, column 3 takes value 2 * 16 + 3 = 35, so reading the rows in order gives the
            // curve from index 0 to 255.
            line += platform::formatInteger(sequenceValue(curve[row * valuesPerLine + column]));
        }
        appendLine(document, 0, line);
    }
    appendLine(document, 4, "</sequence>");
    appendLine(document, 3, "</curve>");
    appendLine(document, 2, "</slot>");
}

}  // namespace

// ---- WriterError ----

WriterError::WriterError(Case kind, std::string subject, std::size_t count, const std::string& description)
    : std::runtime_error(description), kind_(kind), subject_(std::move(subject)), count_(count) {}

// The constructor is private, so these functions are the way to make an error, and each ties a
// kind to its subject and message. This message spells out the rule of isValidName and has to
// follow it.
WriterError WriterError::invalidName(const std::string& name) {
    return WriterError(Case::invalidName, name, 0,
                       "invalid curve set name \"" + name +
                           "\" (letter first, then letters, digits, - or _, max 40)");
}

WriterError WriterError::unknownChannel(const std::string& code) {
    return WriterError(Case::unknownChannel, code, 0, "unknown quad channel \"" + code + "\"");
}

WriterError WriterError::wrongPointCount(const std::string& code, std::size_t count) {
    return WriterError(Case::wrongPointCount, code, count,
                       "channel " + code + " has " + std::to_string(count) + " values, expected 256");
}

WriterError WriterError::cannotWrite(const std::filesystem::path& url) {
    return WriterError(Case::cannotWrite, url.string(), 0, "cannot write " + url.string());
}

// Stands for an empty list, for a header count that differs from the curve count, and for a set in
// which every channel was skipped.
WriterError WriterError::noCurves() {
    return WriterError(Case::noCurves, {}, 0, "no curves to write");
}

WriterError WriterError::notUTF8(const std::string& field) {
    return WriterError(Case::notUTF8, field, 0, "the curve set's " + field + " is not UTF-8 text");
}

WriterError WriterError::notANumber(const std::string& code) {
    return WriterError(Case::notANumber, code, 0, "channel " + code + " has a value that is not a number");
}

// ---- helpers ----

const std::map<std::string, std::string>& slotNameByChannel() {
    // xml compares an iterator from one call with end() from another, so every call has to return
    // the same map.
    return InkCodes::slotNameForCode();
}

std::optional<std::string> quadChannelCode(std::string_view header) {
    std::size_t position = 0;
    while (position < header.size() && (header[position] == '#' || isBlankOrTab(header[position]))) ++position;
    // At most two words are collected, as views into the header; text after the second is ignored,
    // so "# K curve 100" still gives "K".
    std::vector<std::string_view> words;
    while (position < header.size() && words.size() < 2) {
        const std::size_t start = position;
        while (position < header.size() && !isBlankOrTab(header[position])) ++position;
        words.push_back(header.substr(start, position - start));
        while (position < header.size() && isBlankOrTab(header[position])) ++position;
    }
    // Only the second word is compared without regard to case. The code keeps its own case, and "#
    // lk curve" gives "lk", which is not the same key as "LK".
    if (words.size() < 2 || platform::lowercased(words[1]) != "curve") return std::nullopt;
    return std::string(words[0]);
}

bool isValidName(std::string_view name) {
    // The empty test stands before front(), which is undefined on an empty view.
    if (name.empty() || name.size() > maximumNameLength || !isAsciiLetter(name.front())) return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return isAsciiLetter(c) || isAsciiDigit(c) || c == '-' || c == '_'; });
}

int rawChannels(const std::vector<std::string>& headers) {
    std::set<std::string> codes;
    for (const auto& header : headers) {
        // A header that is not a curve line counts as a code itself, so plain code lists can be
        // passed as well.
        std::string code = quadChannelCode(header).value_or(header);
        if (!code.empty()) codes.insert(std::move(code));
    }
    auto has = [&](std::initializer_list<const char*> any) {
        return std::any_of(any.begin(), any.end(), [&](const char* code) { return codes.count(code) > 0; });
    };
    // The largest count is tested first because bigger sets also contain the lighter inks of
    // smaller ones: K, LC, LK and LLK must give 8, but testing LC first would give 6.
    if (has({"V", "OR", "GR"})) return 10;
    if (has({"LLK", "GL"})) return 8;
    if (has({"LK"})) return 7;
    if (has({"LC"})) return 6;
    return 4;
}

std::string escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // One pass over the input means the "&" of an added entity is not escaped again: "<" becomes
    // "&lt;". Text that already holds entities is escaped once more, so "&amp;" becomes
    // "&amp;amp;".
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string internetDateTime(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm utc{};
    // Fills the local struct, whereas gmtime would share one static buffer between threads.
    gmtime_r(&seconds, &utc);
    char text[32];
    // Only numeric fields: the result does not depend on the process locale.
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return std::string(text, length);
}

// ---- the document ----

std::string xml(const std::vector<std::vector<double>>& curves, const std::vector<std::string>& headers,
                const Manifest& manifest, const std::map<std::string, double>& darkness) {
    // The clock is read only here, so the form with a given time yields the same text for the same
    // arguments.
    return xml(curves, headers, manifest, darkness, std::chrono::system_clock::now());
}

std::string xml(const std::vector<std::vector<double>>& curves, const std::vector<std::string>& headers,
                const Manifest& manifest, const std::map<std::string, double>& darkness,
                std::chrono::system_clock::time_point created) {
    if (!isValidName(manifest.name)) throw WriterError::invalidName(manifest.name);
    // From here on, one index is valid for both curves and headers.
    if (curves.empty() || curves.size() != headers.size()) throw WriterError::noCurves();

    std::string document;
    appendLine(document, 0, R"(<?xml version="1.0" encoding="UTF-8"?>)");

    // Each element is begun without its closing bracket, so attributes can be added before ">" or
    // "/>" decides whether it has content.
    std::string line = "<pellorCurveSet";
    appendAttribute(line, "version", "1");
    appendAttribute(line, "name", manifest.name);
    appendLine(document, 0, line + ">");

    line = "<printer";
    appendAttribute(line, "driver", manifest.driver);
    appendOptionalAttribute(line, "inkset", manifest.inkset);
    // Written as the manifest gives it, without comparing it to what rawChannels finds in the
    // headers.
    appendAttribute(line, "rawChannels", platform::formatInteger(manifest.rawChannels));
    // A missing list and an empty one are treated alike: the printer element closes itself.
    if (manifest.slotOrder && !manifest.slotOrder->empty()) {
        appendLine(document, 1, line + ">");
        std::string joined;
        for (const auto& slot : *manifest.slotOrder) {
            if (!joined.empty()) joined += ' ';
            joined += slot;
        }
        appendLine(document, 2, "<slotOrder>" + xmlText(joined, "slotOrder") + "</slotOrder>");
        appendLine(document, 1, "</printer>");
    } else {
        appendLine(document, 1, line + "/>");
    }

    line = "<calibration";
    appendOptionalAttribute(line, "resolution", manifest.resolution);
    appendOptionalAttribute(line, "blackPosition", manifest.blackPosition);
    appendOptionalAttribute(line, "mediaType", manifest.mediaType);
    appendOptionalAttribute(line, "inputSlot", manifest.inputSlot);
    appendOptionalAttribute(line, "dither", manifest.dither);
    appendOptionalAttribute(line, "direction", manifest.direction);
    appendAttribute(line, "calibrated", manifest.calibrated ? "true" : "false");
    appendLine(document, 1, line + "/>");

    line = "<meta";
    appendOptionalAttribute(line, "inkSetLabel", manifest.inkSetLabel);
    appendOptionalAttribute(line, "source", manifest.source);
    appendAttribute(line, "sourceFormat", manifest.sourceFormat);
    appendAttribute(line, "generator", manifest.generator);
    appendAttribute(line, "created", internetDateTime(created));
    if (manifest.notes && !manifest.notes->empty()) {
        appendLine(document, 1, line + ">");
        appendLine(document, 2, "<notes>" + xmlText(*manifest.notes, "notes") + "</notes>");
        appendLine(document, 1, "</meta>");
    } else {
        appendLine(document, 1, line + "/>");
    }

    appendLine(document, 1, R"(<input name="Gray">)");
    std::size_t slotsWritten = 0;
    for (std::size_t index = 0; index < curves.size(); ++index) {
        const std::string code = codeOrHeader(headers[index]);
        // Has to precede the lookup, where an unused channel would be refused as unknown.
        if (code.empty() || isNotUsed(code)) continue;
        const auto slot = slotNameByChannel().find(code);
        if (slot == slotNameByChannel().end()) throw WriterError::unknownChannel(code);
        const auto& curve = curves[index];
        // Tested before the check for ink, because all_of is true for an empty curve and would
        // silently skip it.
        if (curve.size() != curveLength) throw WriterError::wrongPointCount(code, curve.size());
        if (std::any_of(curve.begin(), curve.end(), [](double v) { return std::isnan(v); })) {
            throw WriterError::notANumber(code);
        }
        // Looks at the values before rounding: a curve whose largest value is 0.3 is still
        // written, as zeros.
        if (std::all_of(curve.begin(), curve.end(), [](double v) { return v <= 0; })) continue;

        std::string darknessText = "1";
        // Looked up by ink code, not by header line: the key is "LK", not "# LK curve". An entry
        // of 1.4 is clamped to 1 and one of -0.2 to 0.
        if (const auto entry = darkness.find(code); entry != darkness.end()) {
            if (std::isnan(entry->second)) throw WriterError::notANumber(code);
            darknessText = platform::formatFixed(std::clamp(entry->second, 0.0, 1.0), 3);
        }
        appendSlot(document, slot->second, darknessText, curve);
        ++slotsWritten;
    }
    // The list was not empty, but every channel may have been unused or without ink.
    if (slotsWritten == 0) throw WriterError::noCurves();
    appendLine(document, 1, "</input>");
    appendLine(document, 0, "</pellorCurveSet>");
    return document;
}

std::filesystem::path write(const std::vector<std::vector<double>>& curves, const std::vector<std::string>& headers,
                            const Manifest& manifest, const std::map<std::string, double>& darkness,
                            const std::filesystem::path& folder) {
    // The whole document first: a refused curve set leaves the folder as it was.
    const std::string document = xml(curves, headers, manifest, darkness);
    // The name rule admits no separators or dots, so the file stays inside the folder.
    const std::filesystem::path url = folder / (manifest.name + ".pellorcurves");
    if (!platform::tryWriteFileAtomically(url, document)) throw WriterError::cannotWrite(url);
    return url;
}

}  // namespace curvefiles::PellorCurveSetWriter
