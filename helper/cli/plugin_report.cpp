/*
 * Turns a map of report keys and values into "key=value" text and back. One table of names,
 * indexed by the enum's numeric value, serves both directions: encoding looks a name up by its
 * key, decoding scans the same table for a key. A value is escaped before it joins its line and
 * unescaped only after the text has been split into lines and the key matched, so a line feed or
 * an "=" inside a value does not disturb the structure. The only shared state is the constant
 * tables.
 */
#include "helper/cli/plugin_report.h"

namespace cli {

namespace PluginReport {

namespace {

// The order must match the enum, because rawValue indexes this table with the key's number. A name
// added or moved here alone shifts its neighbours onto the wrong keys.
constexpr std::array<std::string_view, keyCount> keyNames = {
    "status",
    "error",
    "outcome",
    "headline",
    "report",
    "conditionCode",
    "conditionName",
    "curveVersion",
    "chartExport",
    "presetPath",
    "presetName",
    "baseName",
    "proofPresetName",
    "uncorrectedPresetName",
    "captureSettings",
    "processVersion",
    "controlPoints",
    "fitInEightBitSteps",
    "toneErrorLightness",
    "rangeNow",
    "rangeWhenSolved",
    "detectionLimit",
    "noiseFloor",
    "helperVersion",
    "helperPath",
    "ledgerPath",
    "presetFolderExists",
    "presetFolderPath",
};

// The cast yields real keys because the enumerators have no explicit values and so run from 0
// (status) to 27 (presetFolderPath).
constexpr std::array<Key, keyCount> makeAllCases() {
    std::array<Key, keyCount> keys{};
    for (std::size_t index = 0; index < keyCount; ++index) keys[index] = static_cast<Key>(index);
    return keys;
}

constexpr std::array<Key, keyCount> orderedKeys = makeAllCases();

// Ties keyCount to the enum: the last key is 27, and 27 + 1 is 28. It does not look at the name
// table.
static_assert(static_cast<std::size_t>(Key::presetFolderPath) + 1 == keyCount);

// Length of the line break starting at text[index], or 0 when none starts there.
std::size_t lineBreakLength(std::string_view text, std::size_t index) {
    // Without the unsigned cast, a byte such as 0xC2 would be negative where char is signed and
    // would match no case below.
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    // Bytes from index to the end. The longer breaks check it before looking ahead, so a sequence
    // cut off by the end of the text counts as ordinary text.
    const std::size_t left = text.size() - index;
    switch (byte(index)) {
        case '\n':
        case '\v':
        case '\f':
            return 1;
        case '\r':
            return left >= 2 && text[index + 1] == '\n' ? 2 : 1;
        case 0xC2:  // U+0085 NEXT LINE
            return left >= 2 && byte(index + 1) == 0x85 ? 2 : 0;
        case 0xE2:  // U+2028 LINE SEPARATOR, U+2029 PARAGRAPH SEPARATOR
            return left >= 3 && byte(index + 1) == 0x80 && (byte(index + 2) == 0xA8 || byte(index + 2) == 0xA9) ? 3 : 0;
        default:
            return 0;
    }
}

void decodeLine(std::string_view line, Report& report) {
    // Only the first "=" separates: "error=a=b" gives the key error and the value "a=b".
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return;
    if (const auto key = keyFromRawValue(line.substr(0, equals))) {
        report[*key] = unescape(line.substr(equals + 1));
    }
}

}  // namespace

const std::array<Key, keyCount>& allCases() {
    return orderedKeys;
}

std::string_view rawValue(Key key) {
    return keyNames[static_cast<std::size_t>(key)];
}

std::optional<Key> keyFromRawValue(std::string_view name) {
    for (std::size_t index = 0; index < keyCount; ++index) {
        if (keyNames[index] == name) return static_cast<Key>(index);
    }
    return std::nullopt;
}

std::string escape(std::string_view value) {
    // Doubling backslashes and writing line feeds happen in one pass, so the backslash written for a line feed
    // is never doubled.
    std::string escaped;
    escaped.reserve(value.size());
    for (const char c : value) {
        switch (c) {
            case '\\':
                escaped += "\\\\";
                break;
            case '\n':
                escaped += "\\n";
                break;
            case '\r':
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

std::string unescape(std::string_view escaped) {
    // Walks bytes: the escape characters are ASCII, and an escaped multi-byte character is copied byte by byte.
    std::string value;
    value.reserve(escaped.size());
    // True while the previous byte is a backslash still waiting for its partner. In a\\n the
    // second backslash completes the pair, so the n after it is copied as a plain letter.
    bool pending = false;
    for (const char c : escaped) {
        if (!pending) {
            if (c == '\\') {
                pending = true;
            } else {
                value += c;
            }
            continue;
        }
        value += c == 'n' ? '\n' : c;
        pending = false;
    }
    return value;
}

std::string encode(const Report& report) {
    std::string text;
    bool first = true;
    for (const auto& [key, value] : report) {  // std::map iterates in key order, which is the output order
        if (!first) text += '\n';
        first = false;
        text += rawValue(key);
        text += '=';
        text += escape(value);
    }
    return text;
}

Report decode(std::string_view text) {
    Report report;
    std::size_t lineStart = 0;
    std::size_t index = 0;
    while (index < text.size()) {
        const std::size_t breakLength = lineBreakLength(text, index);
        if (breakLength == 0) {
            // Single-byte steps cannot find a false break inside a valid UTF-8 character, since
            // continuation bytes (0x80 to 0xBF) match no case in lineBreakLength.
            ++index;
            continue;
        }
        if (index > lineStart) decodeLine(text.substr(lineStart, index - lineStart), report);
        index += breakLength;
        lineStart = index;
    }
    // Text that does not end in a break, as encode writes it, still has its last line to read.
    if (text.size() > lineStart) decodeLine(text.substr(lineStart), report);
    return report;
}

std::string failure(std::string_view message) {
    return encode({{Key::status, "error"}, {Key::error, std::string(message)}});
}

}  // namespace PluginReport

}  // namespace cli
