// Strict JSON decoding that names the full key path in its messages ("patches[3].sample_rect_norm"), so an
// error in a large document says where it is. Built on the platform's strict conversions: an integer field
// takes 2 and 2.0 and refuses 2.5, and a key of the wrong type fails the document.
#pragma once

#include "platform/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace calibration_json {

using platform::Json;

// The path of a key or an element below a parent path ("" is the document itself).
std::string keyPath(std::string_view parent, std::string_view key);
std::string elementPath(std::string_view parent, std::size_t index);

// The document's root, which must be an object. Parses the text; throws platform::JsonError.
Json parseObjectDocument(std::string_view text);

// A required key of an object at `parent`: missing or null throws, naming the key's path.
const Json& required(const Json& object, std::string_view parent, std::string_view key);
// An optional key: absent or null gives nullptr.
const Json* optional(const Json& object, std::string_view key);

// Typed values, checked strictly; `path` names the value in messages.
std::int64_t integer(const Json& value, const std::string& path);
double number(const Json& value, const std::string& path);
std::string string(const Json& value, const std::string& path);
const Json& object(const Json& value, const std::string& path);
const Json& array(const Json& value, const std::string& path);
std::vector<std::int64_t> integers(const Json& value, const std::string& path);
std::vector<double> numbers(const Json& value, const std::string& path);
std::vector<std::string> strings(const Json& value, const std::string& path);

}  // namespace calibration_json
