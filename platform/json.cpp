/*
 * Parses text into Json documents, reads typed values out of them strictly, and encodes them back
 * to text. Parsing checks the nesting depth before the library sees the text, and the library's
 * errors come out as JsonError. Reading has two layers: toNumber, toInteger and toBoolean report a
 * Refusal without wording, and asDouble, asInteger and asBool turn it into a message through
 * mismatch, which shows the value with describe. Encoding runs a recursive Writer over one text
 * buffer; a failure gathers its key path as it unwinds through the containers.
 */
#include "platform/json.h"

#include "platform/numbers.h"
#include "platform/text.h"

#include <climits>
#include <cmath>

namespace platform {

namespace {

// Readers and the writer walk documents recursively; a hostile file of a million "[" must fail cleanly instead
// of exhausting the stack. 512 levels is the nesting depth Foundation's reader allows.
constexpr int kMaxNesting = 512;

// Counts open brackets in one pass without recursion, so the check itself needs constant stack.
// Only depth matters here; mismatched or stray brackets are left for the parser to reject.
void checkNesting(std::string_view text) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        // Brackets inside a string do not nest. The escaped flag skips the character after a
        // backslash, so an escaped quote does not end the string, while a quote after an escaped
        // backslash does.
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // The 512th open level passes and the 513th throws.
            if (++depth > kMaxNesting)
                throw JsonError("too many nested arrays or objects (more than " + std::to_string(kMaxNesting) +
                                " levels)");
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
}

}  // namespace

Json parseJson(std::string_view text) {
    checkNesting(text);
    try {
        // A number too large for a double, such as 1e999, is reported as out_of_range and not as
        // parse_error, so the handler has to take their common base class.
        return Json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& e) {
        // Drop the library's "[json.exception.parse_error.101] " tag; keep the line, column and reason.
        std::string message = e.what();
        if (message.starts_with("[json.exception.")) {
            const auto close = message.find("] ");
            if (close != std::string::npos) message.erase(0, close + 2);
        }
        throw JsonError(message);
    }
}

namespace {

// Adds the surrounding quotes as well. The bytes are not validated here; Writer::string does that
// before calling.
std::string escapedString(std::string_view text, bool escapeSlashes) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (char ch : text) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative, pass the c < 0x20
        // test and index hex out of bounds.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '/':
                out += escapeSlashes ? "\\/" : "/";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 0xF];
                } else {
                    out += ch;  // UTF-8 is written as it stands
                }
        }
    }
    out += '"';
    return out;
}

// A double as JSON text: the shortest round-trip digits, integral values without a fraction.
std::string doubleText(double value) {
    std::string text = formatShortest(value);
    if (text.ends_with(".0")) text.resize(text.size() - 2);
    return text;
}

}  // namespace

// Arrays and objects are named, not printed, so a message stays short however large the value is.
std::string json::describe(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return value.get<bool>() ? "true" : "false";
        case Json::value_t::number_integer:
            return formatInteger(value.get<long long>());
        case Json::value_t::number_unsigned:
            return std::to_string(value.get<unsigned long long>());
        case Json::value_t::number_float:
            return doubleText(value.get<double>());
        case Json::value_t::string: {
            const auto& s = value.get_ref<const std::string&>();
            if (s.size() <= 40) return escapedString(s, false);
            // The string is longer than 40 bytes here, so s[40] exists. The loop steps back while
            // the first byte left out is a UTF-8 continuation byte: a three-byte character at
            // bytes 39 to 41 moves cut from 40 to 39 and is dropped whole.
            std::size_t cut = 40;  // cut on a character boundary
            while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
            return escapedString(std::string_view(s).substr(0, cut), false) + "...";
        }
        case Json::value_t::array:
            return "an array";
        case Json::value_t::object:
            return "an object";
        case Json::value_t::binary:
            return "binary data";
        case Json::value_t::discarded:
            break;
    }
    return "nothing";
}

namespace {

// Callers rely on this not returning: asString goes straight on to get<std::string>(), which would
// throw the library's own exception for a number. A message reads: key "size": expected a string,
// found 7.
[[noreturn]] void mismatch(std::string_view what, std::string_view expected, const Json& found) {
    throw JsonError("key \"" + std::string(what) + "\": expected " + std::string(expected) + ", found " +
                    json::describe(found));
}

}  // namespace

namespace json {

// A key at the root gets no leading dot: "" and "a" give "a", while "a[3]" and "b" give "a[3].b".
std::string keyPath(std::string_view parent, std::string_view key) {
    if (parent.empty()) return std::string(key);
    std::string path(parent);
    path += '.';
    path += key;
    return path;
}

std::string elementPath(std::string_view parent, std::size_t index) {
    return std::string(parent) + "[" + formatInteger(static_cast<long long>(index)) + "]";
}

Converted<double> toNumber(const Json& value) {
    Converted<double> out;
    switch (value.type()) {
        case Json::value_t::number_float:
            out.value = value.get<double>();
            if (!std::isfinite(out.value)) out.refusal = Refusal::notFinite;
            break;
        case Json::value_t::number_integer:
            // Rounding is not refused: 9007199254740993, which is 2^53 + 1, becomes
            // 9007199254740992.
            out.value = static_cast<double>(value.get<long long>());
            break;
        case Json::value_t::number_unsigned:
            out.value = static_cast<double>(value.get<unsigned long long>());
            break;
        default:
            out.refusal = Refusal::wrongType;
    }
    return out;
}

Converted<long long> toInteger(const Json& value) {
    Converted<long long> out;
    switch (value.type()) {
        case Json::value_t::number_integer:
            out.value = value.get<long long>();
            break;
        case Json::value_t::number_unsigned: {
            const auto v = value.get<unsigned long long>();
            // The parser stores non-negative integers as unsigned, so a plain 7 in a document
            // comes this way and not through number_integer.
            if (v > static_cast<unsigned long long>(LLONG_MAX))
                out.refusal = Refusal::outOfRange;
            else
                out.value = static_cast<long long>(v);
            break;
        }
        case Json::value_t::number_float: {
            const double v = value.get<double>();
            // The finiteness test is needed because trunc leaves an infinity unchanged, which
            // would pass as whole. Both range tests must come before the cast, since converting a
            // double that does not fit is undefined behaviour.
            if (!std::isfinite(v) || std::trunc(v) != v)
                out.refusal = Refusal::notWhole;
            else if (v < -9223372036854775808.0 || v >= 9223372036854775808.0)  // 2^63 is the first beyond; -2^63 fits
                out.refusal = Refusal::outOfRange;
            else
                out.value = static_cast<long long>(v);
            break;
        }
        default:
            out.refusal = Refusal::wrongType;
    }
    return out;
}

Converted<bool> toBoolean(const Json& value) {
    Converted<bool> out;
    if (value.is_boolean())
        out.value = value.get<bool>();
    else
        out.refusal = Refusal::wrongType;
    return out;
}

// Only wrongType throws. A notFinite refusal is let through, so a NaN or infinity held in the
// value reaches the caller.
double asDouble(const Json& value, std::string_view what) {
    const auto number = toNumber(value);
    if (number.refusal == Refusal::wrongType) mismatch(what, "a number", value);
    return number.value;
}

long long asInteger(const Json& value, std::string_view what) {
    const auto integer = toInteger(value);
    // Tested before the general refusal so that 1e30, which is a whole number, is answered with
    // the limits and not with "expected an integer".
    if (integer.refusal == Refusal::outOfRange)
        mismatch(what, "an integer from -9223372036854775808 to 9223372036854775807", value);
    if (integer.refusal) mismatch(what, "an integer", value);
    return integer.value;
}

int asInt(const Json& value, std::string_view what) {
    const long long v = asInteger(value, what);
    // The value is already whole and within 64 bits; 3000000000 passes asInteger and is refused
    // here, before the cast could change it.
    if (v < INT_MIN || v > INT_MAX) mismatch(what, "an integer from -2147483648 to 2147483647", value);
    return static_cast<int>(v);
}

bool asBool(const Json& value, std::string_view what) {
    const auto boolean = toBoolean(value);
    if (boolean.refusal) mismatch(what, "true or false", value);
    return boolean.value;
}

std::string asString(const Json& value, std::string_view what) {
    if (!value.is_string()) mismatch(what, "a string", value);
    return value.get<std::string>();
}

// Returns the argument itself, not a copy, so the reference is good only as long as value lives.
// The same holds for asArray.
const Json& asObject(const Json& value, std::string_view what) {
    if (!value.is_object()) mismatch(what, "an object", value);
    return value;
}

const Json& asArray(const Json& value, std::string_view what) {
    if (!value.is_array()) mismatch(what, "an array", value);
    return value;
}

// The pointer leads into object and must not be used after that entry is removed or object is
// destroyed. A container of another type is an error, not an absent key.
const Json* optional(const Json& object, std::string_view key) {
    if (!object.is_object()) mismatch(key, "an object to hold it", object);
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

const Json& required(const Json& object, std::string_view key) {
    const Json* value = optional(object, key);
    // optional gives nullptr for absent and null alike, so contains tells them apart. The nullptr
    // passed to mismatch converts to a JSON null, which describe prints as "null".
    if (!value) {
        if (object.contains(key)) mismatch(key, "a value", nullptr);
        throw JsonError("key \"" + std::string(key) + "\": missing");
    }
    return *value;
}

const Json& required(const Json& object, std::string_view parent, std::string_view key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        // The full path is built only on failure, so a successful lookup allocates no string for
        // it.
        const std::string path = keyPath(parent, key);
        if (it != object.end()) mismatch(path, "a value", nullptr);
        throw JsonError("key \"" + path + "\": missing");
    }
    return *it;
}

namespace {

// A value that is not an array fails under path itself, and an empty array gives an empty vector.
// The first element that convert refuses throws, so no partial list is returned.
template <class T, class Convert>
std::vector<T> elements(const Json& value, const std::string& path, Convert convert) {
    const Json& list = asArray(value, path);
    std::vector<T> out;
    out.reserve(list.size());
    std::size_t index = 0;
    for (const Json& item : list) out.push_back(convert(item, elementPath(path, index++)));
    return out;
}

}  // namespace

// With the path "notes", [1, 2.0] gives 1 and 2, while [1, 2.5] fails naming "notes[1]".
std::vector<std::int64_t> integers(const Json& value, const std::string& path) {
    return elements<std::int64_t>(value, path, asInteger);
}

std::vector<double> numbers(const Json& value, const std::string& path) {
    return elements<double>(value, path, asDouble);
}

std::vector<std::string> strings(const Json& value, const std::string& path) {
    return elements<std::string>(value, path, asString);
}

Json parseObjectDocument(std::string_view text) {
    Json document = parseJson(text);
    if (!document.is_object()) throw JsonError("the document is not a JSON object");
    return document;
}

}  // namespace json

namespace {

// Thrown inside the writer and completed with the path on the way out, so the message says where.
struct EncodeFailure {
    // Empty where the failure is thrown; each enclosing container then puts its own key or index
    // in front.
    std::string path;
    std::string problem;
};

class Writer {
public:
    explicit Writer(const JsonEncodeOptions& options)
        : style_(options.style), escapeSlashes_(options.escapeSlashes || options.style == JsonStyle::applePretty) {}

    // The depth is the level of value itself, 0 at the root; it sets the indent of the closing
    // bracket, and children get depth + 1. Cases that write something return, so leaving the
    // switch means the value has no JSON form.
    void write(const Json& value, int depth) {
        switch (value.type()) {
            case Json::value_t::null:
                out_ += "null";
                return;
            case Json::value_t::boolean:
                out_ += value.get<bool>() ? "true" : "false";
                return;
            case Json::value_t::number_integer:
                out_ += formatInteger(value.get<long long>());
                return;
            case Json::value_t::number_unsigned:
                out_ += std::to_string(value.get<unsigned long long>());
                return;
            case Json::value_t::number_float: {
                const double v = value.get<double>();
                if (!std::isfinite(v)) throw EncodeFailure{"", "cannot encode " + formatShortest(v) + " in JSON"};
                out_ += doubleText(v);
                return;
            }
            case Json::value_t::string:
                string(value.get_ref<const std::string&>());
                return;
            case Json::value_t::array:
                array(value, depth);
                return;
            case Json::value_t::object:
                object(value, depth);
                return;
            case Json::value_t::binary:
            case Json::value_t::discarded:
                break;
        }
        throw EncodeFailure{"", "cannot encode " + json::describe(value) + " in JSON"};
    }

    // Moves the text out, so it is called once, after write has finished.
    std::string take() { return std::move(out_); }

private:
    void string(std::string_view text) {
        // Text that is not UTF-8 would make a document no reader accepts.
        if (!isValidUTF8(text)) throw EncodeFailure{"", "cannot encode a string that is not valid UTF-8"};
        out_ += escapedString(text, escapeSlashes_);
    }

    // The rest of a path after a key or index: "b" -> ".b", "[2]" stays as it is.
    static std::string separated(const std::string& rest) {
        return rest.empty() || rest.front() == '[' ? rest : "." + rest;
    }

    void newline(int depth) {
        out_ += '\n';
        out_.append(static_cast<std::size_t>(depth) * 2, ' ');
    }

    // Returns true when the container is fully written and the caller must stop.
    bool writeEmpty(const Json& container, int depth, const char* brackets) {
        if (!container.empty()) return false;
        out_ += brackets[0];
        if (style_ == JsonStyle::applePretty) {
            // This break and the one from newline leave an empty line; at depth 1 the closing
            // bracket then follows two spaces.
            out_ += '\n';
            newline(depth);
        }
        out_ += brackets[1];
        return true;
    }

    void array(const Json& value, int depth) {
        if (writeEmpty(value, depth, "[]")) return;
        out_ += '[';
        std::size_t index = 0;
        for (const Json& item : value) {
            if (index > 0) out_ += ',';
            if (style_ != JsonStyle::compact) newline(depth + 1);
            try {
                write(item, depth + 1);
            } catch (EncodeFailure& failure) {
                // The path grows from the inside out: a NaN under "b" in the third element of "a"
                // gives "b", then "[2].b", then "a[2].b". Catching by reference and rethrowing
                // with a bare throw keeps the same object, so the change carries outward.
                failure.path = "[" + std::to_string(index) + "]" + separated(failure.path);
                throw;
            }
            ++index;
        }
        if (style_ != JsonStyle::compact) newline(depth);
        out_ += ']';
    }

    void object(const Json& value, int depth) {
        if (writeEmpty(value, depth, "{}")) return;
        out_ += '{';
        bool first = true;
        // nlohmann objects are ordered maps: the keys come sorted by their bytes.
        for (const auto& [key, item] : value.items()) {
            if (!first) out_ += ',';
            first = false;
            if (style_ != JsonStyle::compact) newline(depth + 1);
            try {
                // Inside the try so that a key that is not valid UTF-8 is also reported with its
                // path; that is why the handler passes the key through repairUTF8.
                string(key);
                out_ += style_ == JsonStyle::compact ? ":" : (style_ == JsonStyle::pretty ? ": " : " : ");
                write(item, depth + 1);
            } catch (EncodeFailure& failure) {
                failure.path = repairUTF8(key) + separated(failure.path);
                throw;
            }
        }
        if (style_ != JsonStyle::compact) newline(depth);
        out_ += '}';
    }

    JsonStyle style_;
    bool escapeSlashes_;
    std::string out_;
};

}  // namespace

// Partial text stays in the local Writer on failure, so a caller gets a whole document or an
// exception.
std::string encodeJson(const Json& value, const JsonEncodeOptions& options) {
    Writer writer(options);
    try {
        writer.write(value, 0);
    } catch (const EncodeFailure& failure) {
        // A failure at the root, such as a bare NaN, has no key to name.
        if (failure.path.empty()) throw JsonError(failure.problem);
        throw JsonError("key \"" + failure.path + "\": " + failure.problem);
    }
    return writer.take();
}

}  // namespace platform
