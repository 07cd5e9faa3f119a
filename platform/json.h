// Strict JSON over nlohmann-json. Decoding is typed: a key of the wrong type fails the whole document,
// an integer field rejects 7.5, a boolean field rejects 1. Encoding refuses NaN and infinities instead of
// writing null.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

using Json = nlohmann::json;

class JsonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses UTF-8 JSON text. Throws JsonError with the parser's message on malformed text.
Json parseJson(std::string_view text);

namespace json {

// ---- key paths: where a value sits in its document, for messages ("patches[3].sample_rect_norm")

// The path of a key or an element below a parent path ("" is the document itself).
std::string keyPath(std::string_view parent, std::string_view key);
std::string elementPath(std::string_view parent, std::size_t index);

// What a value is, for messages: null, true, 7, 2.5, a string in JSON quotes and escapes (cut on a character
// boundary after 40 bytes, "..." after the quotes), "an array", "an object".
std::string describe(const Json& value);

// ---- strict conversion without wording, for readers that word their own messages

// Why a value was refused.
enum class Refusal {
    wrongType,   // not a number (or not true/false)
    notWhole,    // a number with a fraction, or a non-finite one, where an integer is wanted
    outOfRange,  // a whole number beyond 64 bits
    notFinite,   // NaN or an infinity held in a value (the text parser never makes one)
};

template <class T> struct Converted {
    T value{};
    std::optional<Refusal> refusal;
};

// Any JSON number. A non-finite value is returned with the refusal notFinite, so a reader decides whether it
// can take it.
Converted<double> toNumber(const Json& value);
// 7 and 7.0 pass; 7.5 is notWhole; 2^63 and 1e30 are outOfRange; "7" is wrongType.
Converted<long long> toInteger(const Json& value);
// Only true and false; 1 and "true" are wrongType.
Converted<bool> toBoolean(const Json& value);

// ---- strict reads that throw JsonError with the platform's wording

// Strict conversions of one value; throw JsonError naming `what` (usually the key path) on a type mismatch.
double asDouble(const Json& value, std::string_view what);
long long asInteger(const Json& value, std::string_view what);  // 7 and 7.0 pass, 7.5 and "7" fail
int asInt(const Json& value, std::string_view what);             // asInteger within int range
bool asBool(const Json& value, std::string_view what);           // only true/false
std::string asString(const Json& value, std::string_view what);
const Json& asObject(const Json& value, std::string_view what);
const Json& asArray(const Json& value, std::string_view what);

// Required key: missing or null throws. The object itself must be an object.
const Json& required(const Json& object, std::string_view key);
// Optional key: absent or null gives nullptr.
const Json* optional(const Json& object, std::string_view key);

// A required key of an object at `parent`: missing or null throws, naming the key's full path.
const Json& required(const Json& object, std::string_view parent, std::string_view key);

// An array whose elements are each read strictly; an element's error names its path ("notes[2]").
std::vector<std::int64_t> integers(const Json& value, const std::string& path);
std::vector<double> numbers(const Json& value, const std::string& path);
std::vector<std::string> strings(const Json& value, const std::string& path);

// Parses a document whose root must be an object; throws JsonError.
Json parseObjectDocument(std::string_view text);

template <class T> T decodeValue(const Json& value, std::string_view what);
template <> inline double decodeValue<double>(const Json& v, std::string_view w) { return asDouble(v, w); }
template <> inline long long decodeValue<long long>(const Json& v, std::string_view w) { return asInteger(v, w); }
template <> inline int decodeValue<int>(const Json& v, std::string_view w) { return asInt(v, w); }
template <> inline bool decodeValue<bool>(const Json& v, std::string_view w) { return asBool(v, w); }
template <> inline std::string decodeValue<std::string>(const Json& v, std::string_view w) { return asString(v, w); }

template <class T> T get(const Json& object, std::string_view key) {
    return decodeValue<T>(required(object, key), key);
}
template <class T> std::optional<T> getOptional(const Json& object, std::string_view key) {
    const Json* v = optional(object, key);
    if (!v) return std::nullopt;
    return decodeValue<T>(*v, key);
}
template <class T> std::vector<T> getArray(const Json& object, std::string_view key) {
    std::vector<T> out;
    for (const Json& item : asArray(required(object, key), key)) out.push_back(decodeValue<T>(item, key));
    return out;
}
template <class T> std::optional<std::vector<T>> getOptionalArray(const Json& object, std::string_view key) {
    const Json* v = optional(object, key);
    if (!v) return std::nullopt;
    std::vector<T> out;
    for (const Json& item : asArray(*v, key)) out.push_back(decodeValue<T>(item, key));
    return out;
}

}  // namespace json

enum class JsonStyle {
    compact,      // {"a":1,"b":[1,2]}
    pretty,       // two-space indent, "key": value
    applePretty,  // the layout Foundation's pretty-printed encoder writes: two-space indent, "key" : value,
                  // "/" escaped as "\/", empty containers as "[\n\n]" / "{\n\n}"
};

struct JsonEncodeOptions {
    JsonStyle style = JsonStyle::compact;
    // Keys are always sorted (objects are ordered maps). Doubles are written in their shortest round-trip
    // form; a double with an integral value is written without a fraction ("1", not "1.0"), as Foundation does.
    bool escapeSlashes = false;  // forced on by applePretty
};

// Throws JsonError if the value holds NaN or an infinity anywhere.
std::string encodeJson(const Json& value, const JsonEncodeOptions& options = {});

}  // namespace platform
