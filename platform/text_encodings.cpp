/*
 * Converts bytes in a known encoding to UTF-8 text; the caller names the encoding by choosing the
 * function. UTF-8, UTF-16 and Windows-1252 return nothing when the input holds a sequence they do
 * not define, so a caller can tell a mismatch from text. Latin-1 and Mac OS Roman give every byte
 * a character and cannot fail that way. Apart from fromUTF8, which checks and copies, the
 * functions work out one code point at a time and hand it to a shared encoder.
 */
#include "platform/text_encodings.h"

#include "platform/text.h"

#include <array>
#include <cstdint>

namespace platform::TextEncoding {

namespace {

// Expects a code point up to 0x10FFFF that is not a surrogate, and does not check; the callers
// here pass nothing else. U+20AC takes the three-byte branch and becomes E2 82 AC.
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

// Code points of the bytes 0x80 to 0xFF in Mac OS Roman.
constexpr std::array<char32_t, 128> macOSRomanHigh = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,  // 0x80
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,  // 0x88
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,  // 0x90
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,  // 0x98
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,  // 0xA0
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,  // 0xA8
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,  // 0xB0
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,  // 0xB8
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,  // 0xC0
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,  // 0xC8
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,  // 0xD0
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,  // 0xD8
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,  // 0xE0
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,  // 0xE8
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,  // 0xF0
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,  // 0xF8
};

}  // namespace

std::optional<std::string> fromUTF8(std::string_view bytes) {
    // Validation is the whole conversion. A leading byte order mark is valid UTF-8 and stays in
    // the result.
    if (!platform::isValidUTF8(bytes)) return std::nullopt;
    return std::string(bytes);
}

std::optional<std::string> fromUTF16(std::string_view bytes, ByteOrder order) {
    // An odd byte count means half a unit is left over; the check also lets unitAt read the byte
    // at i + 1. Empty input gives an empty string, not a failure.
    if (bytes.size() % 2 != 0) return std::nullopt;
    const auto unitAt = [&](std::size_t i) -> char32_t {
        // The casts to unsigned keep bytes from 0x80 up from being sign-extended into the upper
        // bits. The bytes 41 00 give 0x0041 in little-endian order and 0x4100 in big-endian order.
        const auto first = static_cast<std::uint8_t>(bytes[i]);
        const auto second = static_cast<std::uint8_t>(bytes[i + 1]);
        return order == ByteOrder::littleEndian ? static_cast<char32_t>(first | (second << 8))
                                                : static_cast<char32_t>((first << 8) | second);
    };
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        const char32_t unit = unitAt(i);
        if (unit >= 0xDC00 && unit <= 0xDFFF) return std::nullopt;  // a low surrogate without its high half
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            // A high surrogate in the last unit has no partner to read.
            if (i + 2 >= bytes.size()) return std::nullopt;
            const char32_t low = unitAt(i + 2);
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
            appendUTF8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
            // Skips the low half; the loop's own step then moves past the high one.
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
        // Outside this range the byte value is the code point. Inside it the table decides: 0x93
        // gives U+201C, while 0x81 is undefined and fails the whole text. A zero byte does not
        // reach the table, so it is not mistaken for the undefined mark.
        if (value >= 0x80 && value <= 0x9F) {
            c = windows1252High[value - 0x80];
            if (c == 0) return std::nullopt;
        }
        appendUTF8(out, c);
    }
    return out;
}

std::string fromLatin1(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    // Latin-1 bytes equal their code points, so 0xE9 becomes U+00E9, written C3 A9. Without the
    // cast a negative char would turn into a huge code point.
    for (const char byte : bytes) appendUTF8(out, static_cast<std::uint8_t>(byte));
    return out;
}

std::string fromMacOSRoman(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char byte : bytes) {
        const auto value = static_cast<std::uint8_t>(byte);
        // The lower half is ASCII and the table covers all 128 upper bytes, so there is no failure
        // case; 0x8E reads entry 14, U+00E9.
        appendUTF8(out, value < 0x80 ? char32_t{value} : macOSRomanHigh[value - 0x80]);
    }
    return out;
}

}  // namespace platform::TextEncoding
