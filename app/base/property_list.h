// Reading property lists written by other programs (XML "plist" documents and the binary "bplist00" form)
// into a small tree of strings, arrays and dictionaries. Other values (numbers, dates, data, booleans, UIDs,
// sets, dictionaries keyed by anything but strings) are kept only as "other". Never throws.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base {

struct PropertyListValue {
    enum class Kind { string, array, dictionary, other };
    struct Entry;

    Kind kind = Kind::other;
    std::string string;                    // kind string (UTF-8)
    std::vector<PropertyListValue> array;  // kind array
    std::vector<Entry> dictionary;         // kind dictionary, in file order

    // The value of the first entry with `key`; none when absent or when this is no dictionary.
    const PropertyListValue* find(std::string_view key) const;
};

struct PropertyListValue::Entry {
    std::string key;
    PropertyListValue value;
};

namespace PropertyList {

// A binary property list when the bytes start with "bplist00", else an XML one. None when unreadable.
std::optional<PropertyListValue> parse(std::string_view bytes);
std::optional<PropertyListValue> parseBinary(std::string_view bytes);
std::optional<PropertyListValue> parseXML(std::string_view bytes);

// The printed description of a string (the string itself) or of an array of strings ("(" and ")" on lines
// of their own, one item per line indented by four spaces, items separated by commas, an item quoted with
// backslash escapes unless it is made of letters, digits and underscores only; characters outside ASCII as
// "\Uxxxx"). Any other value describes as the empty text.
std::string description(const PropertyListValue& value);

}  // namespace PropertyList

}  // namespace base
