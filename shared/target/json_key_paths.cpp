/*
 * Strict JSON access in which a failed lookup or conversion can name the value at fault. A caller
 * parses the root, fetches a child with required or optional, then hands that child and its path
 * to a typed conversion. Nothing here remembers a position in the document, so callers build the
 * path as they descend.
 */
#include "shared/target/json_key_paths.h"

#include "platform/numbers.h"

namespace calibration_json {

// A root key gets no leading dot: "" and "patches" give "patches", while "patches[3]" and "id"
// give "patches[3].id".
std::string keyPath(std::string_view parent, std::string_view key) {
    if (parent.empty()) return std::string(key);
    std::string path(parent);
    path += '.';
    path += key;
    return path;
}

std::string elementPath(std::string_view parent, std::size_t index) {
    return std::string(parent) + "[" + platform::formatInteger(static_cast<long long>(index)) + "]";
}

Json parseObjectDocument(std::string_view text) {
    Json document = platform::parseJson(text);
    if (!document.is_object()) throw platform::JsonError("the document is not a JSON object");
    return document;
}

const Json* optional(const Json& object, std::string_view key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    // Points into the object, so it is valid only while that object lives unchanged.
    return &*it;
}

const Json& required(const Json& object, std::string_view parent, std::string_view key) {
    const Json* value = optional(object, key);
    if (!value) {
        const std::string path = keyPath(parent, key);
        // optional treats null and absent alike, so a second lookup tells them apart for the
        // message.
        if (object.contains(key)) throw platform::JsonError("key \"" + path + "\": expected a value, found null");
        throw platform::JsonError("key \"" + path + "\": missing");
    }
    return *value;
}

std::int64_t integer(const Json& value, const std::string& path) {
    return platform::json::asInteger(value, path);
}

double number(const Json& value, const std::string& path) {
    return platform::json::asDouble(value, path);
}

std::string string(const Json& value, const std::string& path) {
    return platform::json::asString(value, path);
}

const Json& object(const Json& value, const std::string& path) {
    return platform::json::asObject(value, path);
}

const Json& array(const Json& value, const std::string& path) {
    return platform::json::asArray(value, path);
}

namespace {

// One bad element fails the whole list, and its zero-based index goes into the path: the third
// item of "rgb" is "rgb[2]".
template <class T, class Convert>
std::vector<T> elements(const Json& value, const std::string& path, Convert convert) {
    const Json& list = array(value, path);
    std::vector<T> out;
    out.reserve(list.size());
    std::size_t index = 0;
    for (const Json& item : list) out.push_back(convert(item, elementPath(path, index++)));
    return out;
}

}  // namespace

std::vector<std::int64_t> integers(const Json& value, const std::string& path) {
    return elements<std::int64_t>(value, path, integer);
}

std::vector<double> numbers(const Json& value, const std::string& path) {
    return elements<double>(value, path, number);
}

std::vector<std::string> strings(const Json& value, const std::string& path) {
    return elements<std::string>(value, path, string);
}

}  // namespace calibration_json
