/*
 * Turns bytes of a known encoding into a UTF-8 std::string. The UTF-16, Windows-1252 and Latin-1
 * decoders work out one code point at a time and pass it to a shared encoder, while the UTF-8 path
 * checks the bytes and copies them. Decoding is strict: the first malformed or undefined sequence
 * gives nullopt and drops what was built so far. Latin-1 cannot fail, since each byte is a code
 * point. A byte order mark gets no special treatment and is kept as a character.
 */
#include "app/linearization/text_encodings.h"

#include "platform/text.h"

#include <array>
#include <cstdint>

namespace TextEncoding {

namespace {

// Does not check c: callers must pass no surrogates and nothing above 0x10FFFF. U+20AC, for
// example, takes the three-byte branch and becomes E2 82 AC.
void appendUTF8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Code points of 0x80 to 0x9F in code page 1252; 0 marks the five undefined bytes.
constexpr std::array<char32_t, 32> windows1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 88-8F
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 98-9F
};

}  // namespace

std::optional<std::string> fromUTF8(std::string_view bytes) {
    if (!platform::isValidUTF8(bytes)) return std::nullopt;
    return std::string(bytes);
}

std::optional<std::string> fromUTF16(std::string_view bytes, ByteOrder order) {
    // Refusing an odd length also keeps bytes[i + 1] in unitAt within the view.
    if (bytes.size() % 2 != 0) return std::nullopt;
    const auto unitAt = [&](std::size_t i) -> char32_t {
        // Plain char may be signed, and a sign-extended byte from 0x80 up would set the high bits
        // of the combined unit.
        const auto first = static_cast<std::uint8_t>(bytes[i]);
        const auto second = static_cast<std::uint8_t>(bytes[i + 1]);
        return order == ByteOrder::littleEndian ? static_cast<char32_t>(first | (second << 8))
                                                : static_cast<char32_t>((first << 8) | second);
    };
    std::string out;
    // A first estimate only: units from 0x800 up take three bytes for two, so the string may still
    // grow.
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        const char32_t unit = unitAt(i);
        if (unit >= 0xDC00 && unit <= 0xDFFF) return std::nullopt;  // a low surrogate without its high half
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 2 >= bytes.size()) return std::nullopt;
            const char32_t low = unitAt(i + 2);
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            appendUTF8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
            // Skips the low half already used; the loop header then steps over the high half.
            i += 2;
            continue;
        }
        appendUTF8(out, unit);
    }
    return out;
}

std::optional<std::string> fromWindows1252(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char byte : bytes) {
        const auto value = static_cast<std::uint8_t>(byte);
        char32_t c = value;
        if (value >= 0x80 && value <= 0x9F) {
            c = windows1252High[value - 0x80];
            // Zero is unambiguous here, since byte 0x00 never reaches the table.
            if (c == 0) return std::nullopt;
        }
        appendUTF8(out, c);
    }
    return out;
}

std::string fromLatin1(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    // The unsigned cast keeps 0xE9 at U+00E9 (C3 A9) where char is signed, instead of a huge code
    // point.
    for (const char byte : bytes) appendUTF8(out, static_cast<std::uint8_t>(byte));
    return out;
}

}  // namespace TextEncoding
