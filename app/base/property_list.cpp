/*
 * Parses property lists in either form into one PropertyListValue tree, and prints strings and
 * arrays of strings as text. parse looks at the first eight bytes and hands the buffer to the
 * binary reader or the XML path. Both recurse from the top value and fill the node they are given;
 * a failure at any depth returns false up the chain and the whole tree is dropped. BinaryReader
 * checks the trailer first and keeps its numbers as members, because the later lookups rely on
 * them.
 */
#include "app/base/property_list.h"

#include "platform/text.h"

#include <pugixml.hpp>

#include <cstdint>
#include <cstdio>

namespace base {

// Searches in file order, so the first of several equal keys wins. The pointer refers into this
// value and dies with it or with a change to its dictionary.
const PropertyListValue* PropertyListValue::find(std::string_view key) const {
    if (kind != Kind::dictionary) return nullptr;
    for (const auto& [name, value] : dictionary)
        if (name == key) return &value;
    return nullptr;
}

namespace PropertyList {

namespace {

// ---- Binary form ----------------------------------------------------------------------------------------
//
// Layout: "bplist00", the objects, an offset table (one offset per object), and a 32-byte trailer: six unused
// bytes, the width of an offset, the width of an object reference, the object count, the top object and the
// offset table's position (the last three as 64-bit big-endian numbers). Objects refer to each other by
// index; a reference back into the objects being read (a cycle) fails the document, and the number of values
// built is capped, so shared references cannot make a small file expand without bound.

class BinaryReader {
public:
    explicit BinaryReader(std::string_view bytes) : bytes_(bytes) {}

    std::optional<PropertyListValue> read() {
        // The size test comes first: it makes the trailer position and the unchecked byte reads
        // below valid.
        if (bytes_.size() < 8 + 32 || bytes_.substr(0, 8) != "bplist00") return std::nullopt;
        const std::size_t trailer = bytes_.size() - 32;
        offsetWidth_ = byte(trailer + 6);
        referenceWidth_ = byte(trailer + 7);
        std::uint64_t objectCount = 0, top = 0, tableOffset = 0;
        if (!number(trailer + 8, 8, objectCount) || !number(trailer + 16, 8, top) ||
            !number(trailer + 24, 8, tableOffset))
            return std::nullopt;
        if (offsetWidth_ < 1 || offsetWidth_ > 8 || referenceWidth_ < 1 || referenceWidth_ > 8) return std::nullopt;
        // The table must start after the eight header bytes and no later than the trailer.
        if (objectCount == 0 || top >= objectCount || tableOffset < 8 || tableOffset > trailer) return std::nullopt;
        // Dividing the space avoids a product that could wrap: 10 bytes of table with 2-byte
        // offsets allow at most 5 objects. This also bounds the size of onPath_ by the file size.
        if (objectCount > (trailer - tableOffset) / offsetWidth_) return std::nullopt;
        objectCount_ = objectCount;
        tableOffset_ = static_cast<std::size_t>(tableOffset);
        // Objects must end where the offset table begins; fits and length measure against this.
        objectsEnd_ = tableOffset_;
        onPath_.assign(static_cast<std::size_t>(objectCount), false);
        PropertyListValue value;
        if (!object(top, 0, value)) return std::nullopt;
        return value;
    }

private:
    // Bounds the recursion of object, and so the stack it uses. The top object is at depth 0.
    static constexpr int maximumDepth = 512;
    static constexpr std::size_t maximumValues = 1u << 18;

    // Does no range check, so the caller must have shown that the position lies inside the file.
    unsigned byte(std::size_t at) const { return static_cast<unsigned char>(bytes_[at]); }

    // A big-endian unsigned number of `width` bytes at `at`, inside the file.
    bool number(std::size_t at, std::size_t width, std::uint64_t& out) const {
        // Subtracting after the position test keeps the comparison from wrapping, whatever values
        // the file supplied.
        if (width > 8 || at > bytes_.size() || width > bytes_.size() - at) return false;
        out = 0;
        for (std::size_t i = 0; i < width; ++i) out = (out << 8) | byte(at + i);
        return true;
    }

    // `count` items of `width` bytes starting at `at` lie before the offset table.
    bool fits(std::size_t at, std::uint64_t count, std::uint64_t width) const {
        if (at > objectsEnd_) return false;
        // Compares by division, since count comes from the file and count * width could overflow.
        // A width of 0 skips the test.
        if (width != 0 && count > (objectsEnd_ - at) / width) return false;
        return true;
    }

    // The length of an object whose marker is at `at`: the marker's low nibble, or (0xF) the integer object
    // that follows it. `start` becomes the position of the object's content.
    bool length(std::size_t at, std::uint64_t& count, std::size_t& start) const {
        // For the bytes 5F 10 14 the nibble is 0xF, the next marker 0x10 announces a one-byte
        // integer, count becomes 20 and start is at + 3. Callers still have to check that the
        // content fits.
        const unsigned nibble = byte(at) & 0x0F;
        start = at + 1;
        if (nibble != 0x0F) {
            count = nibble;
            return true;
        }
        if (start >= objectsEnd_) return false;
        const unsigned marker = byte(start);
        // Only integer objects of 1, 2, 4 or 8 bytes may hold a length, as count has 64 bits.
        if ((marker & 0xF0) != 0x10 || (marker & 0x0F) > 3) return false;
        const std::size_t width = std::size_t{1} << (marker & 0x0F);
        if (!fits(start + 1, width, 1) || !number(start + 1, width, count)) return false;
        start += 1 + width;
        return true;
    }

    bool reference(std::size_t at, std::uint64_t& out) const { return number(at, referenceWidth_, out); }

    // Builds the object with this index into `out`, recursing for array items and dictionary
    // entries. On failure `out` may be partly filled, which is harmless because read then returns
    // nothing.
    bool object(std::uint64_t index, int depth, PropertyListValue& out) {
        // The index test must precede onPath_[index], because references come from the file
        // unchecked.
        if (index >= objectCount_ || depth > maximumDepth || onPath_[index]) return false;
        // Counts every value built, including dictionary keys, and is not reset between branches.
        // An object referenced ten times is built and counted ten times.
        if (++valuesBuilt_ > maximumValues) return false;
        std::uint64_t offset = 0;
        // The product stays inside the table because read matched the object count and offset
        // width to the space available.
        if (!number(tableOffset_ + static_cast<std::size_t>(index) * offsetWidth_, offsetWidth_, offset)) return false;
        if (offset < 8 || offset >= objectsEnd_) return false;
        const std::size_t at = static_cast<std::size_t>(offset);
        const unsigned marker = byte(at);
        const unsigned type = marker >> 4;
        const unsigned nibble = marker & 0x0F;

        // Marked only while its children are being read: a reference back to it then is a cycle,
        // while a second reference from a sibling is allowed. The lambda turns its many returns
        // into one result, so the mark is cleared on failure too.
        onPath_[index] = true;
        const bool ok = [&] {
            switch (type) {
                case 0x0:  // null, false, true, fill
                    out.kind = PropertyListValue::Kind::other;
                    return nibble == 0x0 || nibble == 0x8 || nibble == 0x9 || nibble == 0xF;
                case 0x1:  // integer of 2^n bytes
                    out.kind = PropertyListValue::Kind::other;
                    // The value is not decoded, but its bytes must still lie before the offset
                    // table, so a truncated number fails the document.
                    return nibble <= 4 && fits(at + 1, std::uint64_t{1} << nibble, 1);
                case 0x2:  // real of 4 or 8 bytes
                    out.kind = PropertyListValue::Kind::other;
                    return (nibble == 2 || nibble == 3) && fits(at + 1, std::uint64_t{1} << nibble, 1);
                case 0x3:  // date
                    out.kind = PropertyListValue::Kind::other;
                    return nibble == 3 && fits(at + 1, 8, 1);
                case 0x4:  // data
                {
                    std::uint64_t count = 0;
                    std::size_t start = 0;
                    out.kind = PropertyListValue::Kind::other;
                    return length(at, count, start) && fits(start, count, 1);
                }
                case 0x5:  // ASCII string
                {
                    std::uint64_t count = 0;
                    std::size_t start = 0;
                    if (!length(at, count, start) || !fits(start, count, 1)) return false;
                    const std::string_view text = bytes_.substr(start, static_cast<std::size_t>(count));
                    // A byte above 0x7F fails the document, so the copied text is valid UTF-8
                    // without conversion.
                    for (char c : text)
                        if (static_cast<unsigned char>(c) > 0x7F) return false;
                    out.kind = PropertyListValue::Kind::string;
                    out.string.assign(text);
                    return true;
                }
                case 0x6:  // UTF-16 string, big-endian; the length counts 16-bit units
                {
                    std::uint64_t count = 0;
                    std::size_t start = 0;
                    // Two bytes per unit are checked here, which utf16 relies on for its unchecked
                    // reads.
                    if (!length(at, count, start) || !fits(start, count, 2)) return false;
                    out.kind = PropertyListValue::Kind::string;
                    out.string = utf16(start, static_cast<std::size_t>(count));
                    return true;
                }
                case 0x8:  // UID
                    out.kind = PropertyListValue::Kind::other;
                    // The low nibble holds the byte count minus one, so 0 means one byte.
                    return fits(at + 1, nibble + 1u, 1);
                case 0xA:  // array
                {
                    std::uint64_t count = 0;
                    std::size_t start = 0;
                    if (!length(at, count, start) || !fits(start, count, referenceWidth_)) return false;
                    out.kind = PropertyListValue::Kind::array;
                    // Sized before the loop so that the element references passed to object stay
                    // valid during the recursion.
                    out.array.resize(static_cast<std::size_t>(count));
                    for (std::size_t i = 0; i < count; ++i) {
                        std::uint64_t item = 0;
                        if (!reference(start + i * referenceWidth_, item) || !object(item, depth + 1, out.array[i]))
                            return false;
                    }
                    return true;
                }
                case 0xB:  // ordered set
                case 0xC:  // set
                {
                    std::uint64_t count = 0;
                    std::size_t start = 0;
                    out.kind = PropertyListValue::Kind::other;
                    // The members are not followed, so a bad reference inside a set does not fail
                    // the document.
                    return length(at, count, start) && fits(start, count, referenceWidth_);
                }
                case 0xD:  // dictionary: the key references, then the value references
                {
                    std::uint64_t count = 0;
                    std::size_t start = 0;
                    // The bound on count keeps count * 2 from wrapping around before fits sees it.
                    if (!length(at, count, start) || count > (std::uint64_t{1} << 62) ||
                        !fits(start, count * 2, referenceWidth_))
                        return false;
                    bool stringKeys = true;
                    std::vector<PropertyListValue::Entry> entries(static_cast<std::size_t>(count));
                    for (std::size_t i = 0; i < count; ++i) {
                        std::uint64_t key = 0, value = 0;
                        PropertyListValue keyValue;
                        // With three entries and 1-byte references, the keys are at start to start
                        // + 2 and the values at start + 3 to start + 5; entry 1 pairs start + 1
                        // with start + 4.
                        if (!reference(start + i * referenceWidth_, key) ||
                            !reference(start + (count + i) * referenceWidth_, value) ||
                            !object(key, depth + 1, keyValue) || !object(value, depth + 1, entries[i].value))
                            return false;
                        // A key of another kind does not fail the document. The loop goes on, so
                        // the remaining entries are still validated, and the entries are dropped
                        // at the end.
                        if (keyValue.kind != PropertyListValue::Kind::string) stringKeys = false;
                        entries[i].key = std::move(keyValue.string);
                    }
                    if (stringKeys) {
                        out.kind = PropertyListValue::Kind::dictionary;
                        out.dictionary = std::move(entries);
                    } else {
                        out.kind = PropertyListValue::Kind::other;
                    }
                    return true;
                }
                default:
                    return false;
            }
        }();
        onPath_[index] = false;
        return ok;
    }

    // Decodes big-endian units to UTF-8; the caller has checked that all the units lie inside the
    // file.
    std::string utf16(std::size_t start, std::size_t units) const {
        std::u32string text;
        text.reserve(units);
        for (std::size_t i = 0; i < units; ++i) {
            const char32_t unit = (byte(start + 2 * i) << 8) | byte(start + 2 * i + 1);
            // The i + 1 test keeps a high surrogate in the last unit from reading past the string.
            if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units) {
                const char32_t low = (byte(start + 2 * i + 2) << 8) | byte(start + 2 * i + 3);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    // The units D83D DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra ++i
                    // consumes the low half.
                    text += 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                    ++i;
                    continue;
                }
            }
            // An unpaired surrogate becomes U+FFFD, since it has no valid UTF-8 form. After a lone
            // high half, the next unit is still decoded on its own.
            text += (unit >= 0xD800 && unit <= 0xDFFF) ? char32_t{0xFFFD} : unit;
        }
        return platform::toUTF8(text);
    }

    std::string_view bytes_;
    unsigned offsetWidth_ = 0;
    unsigned referenceWidth_ = 0;
    std::uint64_t objectCount_ = 0;
    std::size_t tableOffset_ = 0;
    std::size_t objectsEnd_ = 0;
    // True for the objects between the top and the one being read, by object index.
    std::vector<bool> onPath_;
    std::size_t valuesBuilt_ = 0;
};

// ---- XML form -------------------------------------------------------------------------------------------

std::string elementText(const pugi::xml_node& node) {
    // Joins the pieces because a comment or CDATA section can split one text into several nodes.
    // Nested elements contribute nothing.
    std::string text;
    for (const pugi::xml_node& child : node.children())
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) text += child.value();
    return text;
}

// Converts one element and, for arrays and dictionaries, its child elements. An element name not
// handled here fails the whole document.
bool xmlValue(const pugi::xml_node& node, int depth, PropertyListValue& out) {
    if (depth > 512) return false;
    const std::string_view name = node.name();
    if (name == "string") {
        out.kind = PropertyListValue::Kind::string;
        out.string = elementText(node);
        return true;
    }
    if (name == "array") {
        out.kind = PropertyListValue::Kind::array;
        for (const pugi::xml_node& child : node.children()) {
            // Skips text and comments between the items.
            if (child.type() != pugi::node_element) continue;
            out.array.emplace_back();
            if (!xmlValue(child, depth + 1, out.array.back())) return false;
        }
        return true;
    }
    if (name == "dict") {
        out.kind = PropertyListValue::Kind::dictionary;
        // Holds the key waiting for its value, so the children must alternate. Two keys in a row
        // fail, because the second is then passed to xmlValue, which does not accept "key".
        std::optional<std::string> key;
        for (const pugi::xml_node& child : node.children()) {
            if (child.type() != pugi::node_element) continue;
            if (!key) {
                if (std::string_view(child.name()) != "key") return false;
                key = elementText(child);
                continue;
            }
            PropertyListValue value;
            if (!xmlValue(child, depth + 1, value)) return false;
            out.dictionary.push_back({std::move(*key), std::move(value)});
            key.reset();
        }
        return !key;  // a key without a value
    }
    if (name == "integer" || name == "real" || name == "date" || name == "data" || name == "true" || name == "false") {
        // The text is not checked, so a malformed number or date still counts as a value.
        out.kind = PropertyListValue::Kind::other;
        return true;
    }
    return false;
}

// ---- Description ----------------------------------------------------------------------------------------

bool printsBare(const std::string& text) {
    // Empty text needs quotes, or the item would show as a blank line.
    if (text.empty()) return false;
    for (char c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!plain) return false;
    }
    return true;
}

// Works on code points rather than UTF-8 bytes, so that one character gives one escape, or two
// above U+FFFF. An é becomes \U00e9.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char32_t c : platform::toUTF32(text)) {
        switch (c) {
            case U'"':
                out += "\\\"";
                // Continues the for loop, not the switch, so an escaped character skips the
                // general handling below.
                continue;
            case U'\\':
                out += "\\\\";
                continue;
            case U'\n':
                out += "\\n";
                continue;
            case U'\t':
                out += "\\t";
                continue;
            case U'\r':
                out += "\\r";
                continue;
            default:
                break;
        }
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
            continue;
        }
        // Outside printable ASCII: one "\Uxxxx" per UTF-16 unit.
        auto unit = [&out](unsigned value) {
            static constexpr char digits[] = "0123456789abcdef";
            out += "\\U";
            for (int shift = 12; shift >= 0; shift -= 4) out += digits[(value >> shift) & 0xF];
        };
        if (c >= 0x10000) {
            // U+1F600 leaves 0xF600 after the subtraction: the upper bits 0x3D give d83d and the
            // lower ten bits 0x200 give de00.
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            unit(static_cast<unsigned>(c));
        }
    }
    out += '"';
    return out;
}

}  // namespace

std::optional<PropertyListValue> parse(std::string_view bytes) {
    // Fewer than eight bytes simply fail the comparison and go to the XML parser. A damaged binary
    // file is not retried as XML.
    if (bytes.substr(0, 8) == "bplist00") return parseBinary(bytes);
    return parseXML(bytes);
}

std::optional<PropertyListValue> parseBinary(std::string_view bytes) {
    return BinaryReader(bytes).read();
}

std::optional<PropertyListValue> parseXML(std::string_view bytes) {
    pugi::xml_document document;
    // The whitespace flag keeps blank text that is an element's only child, so a string element
    // holding one space is not read as empty.
    const auto result = document.load_buffer(bytes.data(), bytes.size(),
                                             pugi::parse_default | pugi::parse_ws_pcdata_single, pugi::encoding_auto);
    if (!result) return std::nullopt;
    const pugi::xml_node plist = document.document_element();
    if (std::string_view(plist.name()) != "plist") return std::nullopt;
    // Takes the first element child, passing over comments and whitespace; later siblings are
    // ignored.
    const pugi::xml_node top = plist.find_child([](const pugi::xml_node& n) { return n.type() == pugi::node_element; });
    if (!top) return std::nullopt;
    PropertyListValue value;
    if (!xmlValue(top, 0, value)) return std::nullopt;
    return value;
}

std::string description(const PropertyListValue& value) {
    if (value.kind == PropertyListValue::Kind::string) return value.string;
    if (value.kind != PropertyListValue::Kind::array) return {};
    // A single item of another kind makes the whole description empty, so this runs before
    // anything is printed.
    for (const auto& item : value.array)
        if (item.kind != PropertyListValue::Kind::string) return {};
    std::string text = "(\n";
    for (std::size_t i = 0; i < value.array.size(); ++i) {
        const auto& item = value.array[i].string;
        text += "    " + (printsBare(item) ? item : quoted(item));
        // The last item gets no comma. The items a and "b c" print as a bare a with a comma, then
        // "b c" in quotes; an empty array prints just the two parentheses.
        text += i + 1 < value.array.size() ? ",\n" : "\n";
    }
    text += ")";
    return text;
}

}  // namespace PropertyList

}  // namespace base
