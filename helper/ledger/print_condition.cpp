/*
 * Derives a short code from a print condition's fields, so that a code typed in later can be
 * compared with the current settings. Fields become key=value lines, the lines are hashed, and the
 * leading bits of the hash are spelled in a 32-way alphabet; comparison normalises both sides
 * first. The rest words how many settings were read by software or entered by hand, assembles the
 * printed footer, and converts conditions to and from JSON. Codes are recomputed from the fields
 * on each call, so they follow the fields' present content.
 */
#include "helper/ledger/print_condition.h"

#include "platform/numbers.h"
#include "platform/text.h"
#include "shared/documents/content_hash.h"

#include <algorithm>

using namespace documents;

namespace ledger {

namespace ConditionCode {

namespace {

std::optional<unsigned> hexDigit(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
    return std::nullopt;
}

bool isAlphabetCharacter(char c) {
    return alphabet.find(c) != std::string_view::npos;
}

// One upper-cased character (a grapheme cluster) as it goes into a code, or nothing when it is dropped.
std::optional<char> codeCharacter(std::string_view character) {
    if (character.size() != 1) return std::nullopt;  // anything beyond one ASCII byte is never a code character
    const char c = character.front();
    // These look-alikes are mapped before the alphabet is consulted, so a misread letter still
    // yields the digit it resembles.
    if (c == 'I' || c == 'L') return '1';
    if (c == 'O') return '0';
    if (isAlphabetCharacter(c)) return c;
    return std::nullopt;  // space, hyphen, underscore, U and every other character
}

bool isASCII(std::string_view text) {
    // The cast is needed where char is signed: bytes from 0x80 up would be negative there and pass
    // the comparison.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

std::string make(const std::vector<std::string>& canonicalFields) {
    return encode(ContentHash::identity(canonicalFields));
}

// Regroups the bits from 8 to 5 at a time, most significant first. "F800" gives alphabet entries
// 31, 0 and 0, with one bit left over.
std::string encode(std::string_view hexDigits) {
    std::string code;
    std::uint64_t accumulator = 0;
    int pending = 0;
    // Digits are taken in pairs, so an odd last digit is ignored. Input that runs out, or a
    // character that is not hexadecimal, ends the loop early and leaves a code shorter than
    // length.
    for (std::size_t at = 0; at + 2 <= hexDigits.size() && code.size() < length; at += 2) {
        const auto high = hexDigit(hexDigits[at]);
        const auto low = hexDigit(hexDigits[at + 1]);
        if (!high || !low) break;
        // Only the lowest `pending` bits, at most 12, still matter. Older bits stay above them and
        // eventually shift out of the unsigned value without harm.
        accumulator = (accumulator << 8) | (*high << 4) | *low;
        pending += 8;
        while (pending >= 5 && code.size() < length) {
            // The mask gives an index from 0 to 31, so the alphabet must hold 32 characters.
            code += alphabet[(accumulator >> (pending - 5)) & 0x1F];
            pending -= 5;
        }
    }
    // Fewer than five remaining bits are dropped, not padded into another character.
    return code;
}

// Typing differences disappear here: "oil", "OIL" and "O-I-L" all become "011".
std::string normalize(std::string_view typed) {
    std::string result;
    if (isASCII(typed)) {
        // Plain ASCII needs no Unicode machinery: each byte is one character ("\r\n" is dropped either way).
        for (char c : typed) {
            // Converted by hand so that the result does not depend on the C locale.
            const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
            if (const auto kept = codeCharacter(std::string_view(&upper, 1))) result += *kept;
        }
        return result;
    }
    // Splitting into whole clusters drops a letter together with its combining accent; going byte
    // by byte would keep the bare letter.
    for (const std::string& character : platform::graphemeClusters(platform::uppercased(typed))) {
        if (const auto kept = codeCharacter(character)) result += *kept;
    }
    return result;
}

bool matches(std::string_view typed, std::string_view printed) {
    // Without this, an empty printed code would match typed text that normalises to nothing, such
    // as a lone space.
    if (printed.empty()) return false;
    return normalize(typed) == normalize(printed);
}

}  // namespace ConditionCode

// MARK: - PrintCondition

PrintCondition::PrintCondition(std::string name, std::vector<Field> fields)
    : name_(std::move(name)), fields_(std::move(fields)) {}

std::vector<std::string> PrintCondition::canonicalFields() const {
    std::vector<std::string> lines;
    lines.reserve(fields_.size());
    // Only key and value enter the code, in field order. Renaming the condition, rewording a label
    // or changing a source therefore leaves it as it was, while changing a value alters the line
    // that is hashed.
    for (const Field& field : fields_) lines.push_back(field.key + "=" + field.value);
    return lines;
}

std::string PrintCondition::identity() const {
    return ContentHash::identity(canonicalFields());
}

std::string PrintCondition::code() const {
    return ConditionCode::make(canonicalFields());
}

PrintCondition::Verifiability PrintCondition::verifiability() const {
    Verifiability counts;
    // Every field lands in exactly one of the two counts, so together they equal the number of
    // fields.
    for (const Field& field : fields_) {
        if (field.source == FieldSource::machineRead) {
            ++counts.machineRead;
        } else {
            ++counts.userDeclared;
        }
    }
    return counts;
}

std::string PrintCondition::Verifiability::summary() const {
    const std::int64_t m = machineRead;
    const std::int64_t u = userDeclared;
    const std::int64_t t = total();
    const auto number = [](std::int64_t value) { return platform::formatInteger(value); };
    // Must come first: with no fields both counts are 0, and the next test would report that all 0
    // settings were read by the software.
    if (t == 0) return "This condition records nothing yet.";
    if (u == 0) return "All " + number(t) + " settings in this condition were read by the software.";
    if (m == 0)
        return "All " + number(t) +
               " settings in this condition were entered by hand. "
               "The code will catch a change you tell it about; it cannot catch one you forget.";
    return number(m) + " of " + number(t) + " settings were read by the software; " + "the other " + number(u) +
           " were entered by hand. " + "A change to one of those is only caught if it gets recorded.";
}

std::string PrintCondition::footer(std::int64_t curveVersion, std::string_view date,
                                   const std::optional<std::string>& note) const {
    std::vector<std::string> parts = {"condition " + code(), "curve v" + platform::formatInteger(curveVersion),
                                      std::string(date)};
    // An empty note is treated like an absent one, so the line never shows two separators around
    // nothing on its account.
    if (note && !note->empty()) parts.push_back(*note);
    parts.push_back(name_);
    std::string line;
    for (std::size_t index = 0; index < parts.size(); ++index) {
        if (index > 0) line += footerSeparator;
        line += parts[index];
    }
    return line;
}

bool PrintCondition::matchesPrintedCode(std::string_view typed) const {
    return ConditionCode::matches(typed, code());
}

// These spellings are what the JSON stores, and they must stay in step with
// fieldSourceFromRawValue, or saved conditions stop loading.
std::string_view rawValue(PrintCondition::FieldSource source) {
    return source == PrintCondition::FieldSource::machineRead ? "machineRead" : "userDeclared";
}

std::optional<PrintCondition::FieldSource> fieldSourceFromRawValue(std::string_view rawValue) {
    if (rawValue == "machineRead") return PrintCondition::FieldSource::machineRead;
    if (rawValue == "userDeclared") return PrintCondition::FieldSource::userDeclared;
    return std::nullopt;
}

// MARK: - JSON

platform::Json toJson(const PrintCondition::Field& field) {
    platform::Json json = platform::Json::object();
    json["key"] = field.key;
    json["label"] = field.label;
    json["value"] = field.value;
    json["source"] = std::string(rawValue(field.source));
    return json;
}

platform::Json toJson(const std::vector<PrintCondition::Field>& fields) {
    // Starting from an explicit array makes an empty field list come out as an array too.
    platform::Json json = platform::Json::array();
    for (const auto& field : fields) json.push_back(toJson(field));
    return json;
}

platform::Json toJson(const PrintCondition& condition) {
    // The code is not stored, since it can be derived again from the fields.
    platform::Json json = platform::Json::object();
    json["name"] = condition.name();
    json["fields"] = toJson(condition.fields());
    return json;
}

PrintCondition::Field fieldFromJson(const platform::Json& json) {
    namespace json_ = platform::json;
    json_::asObject(json, "field");
    PrintCondition::Field field;
    field.key = json_::get<std::string>(json, "key");
    field.label = json_::get<std::string>(json, "label");
    field.value = json_::get<std::string>(json, "value");
    const std::string source = json_::get<std::string>(json, "source");
    const auto parsed = fieldSourceFromRawValue(source);
    // An unknown source is refused instead of defaulted, because a guess would distort the counts
    // that verifiability() reports.
    if (!parsed)
        throw platform::JsonError("key \"source\": expected \"machineRead\" or \"userDeclared\", found \"" + source +
                                  "\"");
    field.source = *parsed;
    return field;
}

std::vector<PrintCondition::Field> fieldsFromJson(const platform::Json& json) {
    std::vector<PrintCondition::Field> fields;
    // Order is preserved, as the canonical lines depend on it. One bad field throws and abandons
    // the whole list.
    for (const platform::Json& item : platform::json::asArray(json, "fields")) fields.push_back(fieldFromJson(item));
    return fields;
}

PrintCondition conditionFromJson(const platform::Json& json) {
    platform::json::asObject(json, "condition");
    std::string name = platform::json::get<std::string>(json, "name");
    return PrintCondition(std::move(name), fieldsFromJson(platform::json::required(json, "fields")));
}

}  // namespace ledger
