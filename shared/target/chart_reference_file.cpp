/*
 * Reads a chart reference text into a map from patch name to device value and tells how well that
 * map covers a set of measured samples. Loading brings the bytes into UTF-8 and hands them to the
 * parsing constructor, which finds the line of field names, picks a name and a device column, and
 * then reads the data rows. Field names and rows go through the same tokenizer, so a column index
 * found in the one is valid in the other. The built-in target is turned into a map of the same
 * form, and comparing the two maps decides whether a file describes that target.
 */
#include "shared/target/chart_reference_file.h"

#include "shared/target/built_in_calibration_target.h"

#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/text.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <system_error>

using namespace measurement;

namespace target {

ChartReferenceFileError ChartReferenceFileError::unreadable(std::string message) {
    // Built before the message is moved into the result; after the move its content could no
    // longer be relied on.
    std::string description = "This file could not be read: " + message;
    return {Kind::unreadable, std::move(message), std::move(description)};
}

ChartReferenceFileError ChartReferenceFileError::noDataFormat() {
    return {
        Kind::noDataFormat, {}, "This does not look like a chart reference file — it has no BEGIN_DATA_FORMAT block."};
}

ChartReferenceFileError ChartReferenceFileError::noPatchNameColumn() {
    return {Kind::noPatchNameColumn,
            {},
            "This reference has no patch-name column (SAMPLE_NAME or SAMPLE_LOC), so its values cannot be matched to "
            "the measured patches."};
}

ChartReferenceFileError ChartReferenceFileError::noDeviceColumn() {
    return {Kind::noDeviceColumn,
            {},
            "This reference has no device-value column (RGB_R or GRAY), so it says nothing about what was printed."};
}

ChartReferenceFileError ChartReferenceFileError::noPatches() {
    return {Kind::noPatches, {}, "This reference contains no patches."};
}

namespace {

// Lines end at every line break: LF, VT, FF, CR, NEL, LS and PS. CR LF is one break, so a file saved on Windows
// keeps its field names on the line right after BEGIN_DATA_FORMAT. The text is valid UTF-8, so the multi-byte
// breaks can be matched byte for byte.
std::vector<std::string_view> splitAtEveryLineBreak(std::string_view text) {
    // The lines are views into the text, so the text must outlive them. The result is never empty:
    // the rest after the last break is added even when it has no characters.
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        std::size_t breakLength = 0;
        // Tested before the single-byte range, which also contains CR; otherwise CR LF would count
        // as two breaks with an empty line between them.
        if (byte == 0x0D && i + 1 < text.size() && text[i + 1] == '\n') {
            breakLength = 2;
        } else if (byte >= 0x0A && byte <= 0x0D) {
            breakLength = 1;
        } else if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
            breakLength = 2;
        } else if (byte == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            breakLength = 3;
        }
        if (breakLength == 0) {
            ++i;
            continue;
        }
        lines.push_back(text.substr(start, i - start));
        i += breakLength;
        start = i;
    }
    lines.push_back(text.substr(start));
    return lines;
}

// True when the line, trimmed of horizontal white space, begins with the prefix.
bool trimmedStartsWith(std::string_view line, std::string_view prefix) {
    return platform::trimWhitespace(line).starts_with(prefix);
}

bool isDataStart(std::string_view line) {
    const std::string trimmed = platform::trimWhitespace(line);
    // "BEGIN_DATA" is also the start of "BEGIN_DATA_FORMAT", so the longer keyword has to be ruled
    // out explicitly.
    return trimmed.starts_with("BEGIN_DATA") && !trimmed.starts_with("BEGIN_DATA_FORMAT");
}

std::optional<std::size_t> firstIndexOf(const std::vector<std::string>& fields, std::string_view name) {
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i] == name) return i;
    return std::nullopt;
}

// Removes every quote at either end and keeps those inside. A token made of quotes alone becomes
// empty, and the row reader then skips its row.
std::string withoutOuterQuotes(const std::string& token) {
    const std::size_t first = token.find_first_not_of('"');
    if (first == std::string::npos) return {};
    const std::size_t last = token.find_last_not_of('"');
    return token.substr(first, last - first + 1);
}

// The device value of a token: the whole token a number, rounded halves away from zero, within the 64-bit range.
std::optional<std::int64_t> deviceValue(std::string_view token) {
    const std::optional<double> number = platform::parseDouble(token);
    if (!number || !std::isfinite(*number)) return std::nullopt;
    // 127.5 becomes 128 and -0.5 becomes -1. Rounding comes before the range check, so the value
    // that is checked is the one converted.
    const double rounded = std::round(*number);
    // 2^63 is exactly representable; every double below it and at or above −2^63 converts without overflow.
    if (rounded < -9223372036854775808.0 || rounded >= 9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(rounded);
}

// ISO Latin 1: every byte is the code point of the same number.
std::string latin1ToUTF8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            text.push_back(c);
        } else {
            // Bytes from 0x80 up need two UTF-8 bytes: the top two bits go into the first, the low
            // six into the second. 0xE9 becomes 0xC3 0xA9.
            text.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            text.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return text;
}

}  // namespace

// Takes the parts as given, without parsing or comparing, so the caller answers for the flag
// agreeing with the map.
ChartReferenceFile::ChartReferenceFile(DeviceByName deviceByName_, std::optional<std::string> descriptor_,
                                       std::string deviceColumn_, bool isCalibrationTarget_)
    : deviceByName(std::move(deviceByName_)),
      descriptor(std::move(descriptor_)),
      deviceColumn(std::move(deviceColumn_)),
      isCalibrationTarget(isCalibrationTarget_) {}

// The checks run in a fixed order, and the first that fails decides the error: format block, name
// column, device column, data block, usable rows. A missing descriptor is no error.
ChartReferenceFile::ChartReferenceFile(std::string_view rawText) {
    // Text handed in directly may hold stray bytes; they read as replacement characters, as in a loaded file.
    std::string repaired;
    std::string_view text = rawText;
    if (!platform::isValidUTF8(rawText)) {
        repaired = platform::repairUTF8(rawText);
        // The lines below are views into this string, which is why it is declared outside the
        // block and lives until the constructor ends.
        text = repaired;
    }
    const std::vector<std::string_view> lines = splitAtEveryLineBreak(text);

    std::size_t formatLine = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (trimmedStartsWith(lines[i], "BEGIN_DATA_FORMAT")) {
            formatLine = i;
            break;
        }
    }
    // Covers two cases: no format line at all, and a format line that is the last line, with no
    // field names after it.
    if (formatLine + 1 >= lines.size()) throw ChartReferenceFileError::noDataFormat();

    const std::vector<std::string> fields = tokenize(lines[formatLine + 1]);
    if (fields.empty()) throw ChartReferenceFileError::noPatchNameColumn();
    // SAMPLE_NAME wins over SAMPLE_LOC wherever the two columns stand; the match is exact,
    // including letter case.
    std::optional<std::size_t> nameColumn = firstIndexOf(fields, "SAMPLE_NAME");
    if (!nameColumn) nameColumn = firstIndexOf(fields, "SAMPLE_LOC");
    if (!nameColumn) throw ChartReferenceFileError::noPatchNameColumn();
    std::optional<std::size_t> deviceColumnIndex = firstIndexOf(fields, "RGB_R");
    if (!deviceColumnIndex) deviceColumnIndex = firstIndexOf(fields, "GRAY");
    if (!deviceColumnIndex) throw ChartReferenceFileError::noDeviceColumn();
    // Records which of the two columns was used, RGB_R having precedence over GRAY.
    deviceColumn = fields[*deviceColumnIndex];

    std::size_t dataLine = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (isDataStart(lines[i])) {
            dataLine = i;
            break;
        }
    }
    if (dataLine == lines.size()) throw ChartReferenceFileError::noPatches();

    // A row must reach the further of the two columns: with the name at index 0 and the device
    // value at index 2, it needs 3 tokens. This keeps both lookups below in range.
    const std::size_t neededTokens = std::max(*nameColumn, *deviceColumnIndex) + 1;
    for (std::size_t i = dataLine + 1; i < lines.size(); ++i) {
        const std::string trimmed = platform::trimWhitespace(lines[i]);
        if (trimmed.starts_with("END_DATA")) break;
        if (trimmed.empty()) continue;
        const std::vector<std::string> tokens = tokenize(lines[i]);
        // Rows that are too short, have no name or hold no usable number are skipped without an
        // error; only a file that yields no row at all is refused.
        if (tokens.size() < neededTokens) continue;
        std::string name = withoutOuterQuotes(tokens[*nameColumn]);
        if (name.empty()) continue;
        const std::optional<std::int64_t> value = deviceValue(tokens[*deviceColumnIndex]);
        if (!value) continue;
        // When a name occurs twice, the later row replaces the earlier one.
        deviceByName.insert_or_assign(std::move(name), *value);
    }
    if (deviceByName.empty()) throw ChartReferenceFileError::noPatches();

    for (const std::string_view line : lines) {
        // The untrimmed line is tested here, unlike the block keywords, so an indented DESCRIPTOR
        // is passed over.
        if (!line.starts_with("DESCRIPTOR")) continue;
        const std::size_t open = line.find('"');
        if (open != std::string_view::npos) {
            // Without a closing quote the rest of the line is taken. In DESCRIPTOR "abc" the
            // quotes stand at 11 and 15, so 15 - 11 - 1 = 3 characters are copied.
            const std::size_t close = line.find('"', open + 1);
            descriptor = std::string(
                line.substr(open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1));
        }
        break;  // later DESCRIPTOR lines are not looked at
    }

    // Has to follow the row loop, since it compares the finished map.
    isCalibrationTarget = matchesCalibrationTarget(deviceByName);
}

ChartReferenceFile ChartReferenceFile::load(const std::filesystem::path& path) {
    std::string bytes;
    try {
        bytes = platform::readFile(path, platform::maximumDocumentBytes);
    } catch (const platform::FileError& error) {
        // Translates the platform error, so that a caller sees a failed read as the same error
        // type as a failed parse.
        throw ChartReferenceFileError::unreadable(std::generic_category().message(error.errorNumber()));
    }
    if (platform::isValidUTF8(bytes)) return ChartReferenceFile(std::string_view(bytes));
    // Any byte sequence can be read as Latin 1, so this fallback cannot fail. The temporary text
    // lives until the constructor returns, and the object keeps its own copies of what it needs.
    return ChartReferenceFile(std::string_view(latin1ToUTF8(bytes)));
}

// Splits at spaces and tabs outside quotes and leaves the quotes in the tokens: "A 1" 255 gives
// two tokens, the first still quoted. An unclosed quote makes the rest of the line one token.
std::vector<std::string> ChartReferenceFile::tokenize(std::string_view line) {
    // Byte by byte: in UTF-8 the bytes of space, tab and the double quote never occur inside another character.
    std::vector<std::string> tokens;
    std::string current;
    bool inQuotes = false;
    for (const char c : line) {
        if (c == '"') {
            inQuotes = !inQuotes;
            current.push_back(c);
        } else if ((c == ' ' || c == '\t') && !inQuotes) {
            // Runs of separators produce no empty tokens. A quoted empty field still counts as
            // one, because its quotes are kept, and so holds its column's place.
            if (!current.empty()) tokens.push_back(std::move(current));
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) tokens.push_back(std::move(current));
    return tokens;
}

ChartReferenceFile::DeviceByName ChartReferenceFile::calibrationTargetDeviceByName(
    const VLMCalibrationTargetReference& reference) {
    DeviceByName map;
    for (const VLMCalibrationPatch& patch : reference.patches) {
        // Rows are named by a single letter, so only rows 0 to 25 have a name; other cells are
        // left out of the map.
        if (patch.row < 0 || patch.row > 25 || patch.col < 0) continue;
        std::string key(1, static_cast<char>('A' + patch.row));
        // Columns count from 1 in names: row 0, column 0 is "A1", and row 2, column 4 is "C5".
        key += platform::formatInteger(patch.col + 1);
        map.insert_or_assign(std::move(key), patch.dv8);
    }
    return map;
}

namespace {
const ChartReferenceFile::DeviceByName& builtInDeviceByName() {
    // Built on the first call and shared from then on; the language makes this initialisation
    // thread-safe.
    static const ChartReferenceFile::DeviceByName map = ChartReferenceFile::calibrationTargetDeviceByName();
    return map;
}
}  // namespace

bool ChartReferenceFile::matchesCalibrationTarget(const DeviceByName& deviceByName) {
    // Exact equality: one missing, additional or differently valued patch makes the answer false.
    // Row order in the file plays no part.
    return deviceByName == builtInDeviceByName();
}

ChartReferenceFile ChartReferenceFile::builtInCalibrationTarget() {
    // The flag can be set without a comparison, because this is the very map that
    // matchesCalibrationTarget compares against.
    return ChartReferenceFile(builtInDeviceByName(), std::string(VLMCalTargetV1::name), "RGB_R", true);
}

std::int64_t ChartReferenceFile::distinctDeviceValues() const {
    std::set<std::int64_t> values;
    for (const auto& [name, value] : deviceByName) values.insert(value);
    return static_cast<std::int64_t>(values.size());
}

// True when no value exceeds 100; a single 255 is enough to make it false. An empty map gives
// false, as it says nothing about the scale.
bool ChartReferenceFile::looksLikePercentScale() const {
    if (deviceByName.empty()) return false;
    for (const auto& [name, value] : deviceByName)
        if (value > 100) return false;
    return true;
}

// Counts samples, not distinct names: two samples of the same name both count, so matched and
// unmatched always add up to the number of samples.
ChartReferenceFile::Coverage ChartReferenceFile::coverage(const std::vector<LocatedLabSample>& samples) const {
    std::int64_t matched = 0;
    for (const LocatedLabSample& sample : samples)
        if (deviceByName.contains(sample.sampleName)) ++matched;
    return {matched, static_cast<std::int64_t>(samples.size()) - matched};
}

std::string ChartReferenceFile::Coverage::summary() const {
    using platform::formatInteger;
    // Needs at least one match, so that an empty measurement gets the "None of the 0" sentence
    // rather than "All 0".
    if (unmatched == 0 && matched >= 1)
        return "All " + formatInteger(matched) + " measured patches are named in this reference.";
    if (matched == 0)
        return "None of the " + formatInteger(unmatched) + " measured patches are named in this reference.";
    // Both counts are above zero here: 3 matched and 2 unmatched read as "3 of 5", with "the other
    // 2" discarded.
    return formatInteger(matched) + " of " + formatInteger(matched + unmatched) +
           " measured patches are named in this reference; the other " + formatInteger(unmatched) +
           " would be discarded.";
}

}  // namespace target
