// Strict decoders from the byte encodings that measurement and curve files arrive in to UTF-8 text. Each
// answers nothing when the bytes are not a valid text of its encoding, so callers can try one after another.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::TextEncoding {

enum class ByteOrder { littleEndian, bigEndian };

// Valid UTF-8 as it stands (no overlong forms, no surrogates, nothing above U+10FFFF).
std::optional<std::string> fromUTF8(std::string_view bytes);

// UTF-16 in the given byte order, surrogate pairs joined. An odd trailing byte or a lone surrogate fails.
// A byte-order mark is not interpreted here: a leading U+FEFF stays in the text.
std::optional<std::string> fromUTF16(std::string_view bytes, ByteOrder order);

// Windows code page 1252: Latin-1 with typographic characters at 0x80 to 0x9F. The five bytes that code page
// leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) fail the decode.
std::optional<std::string> fromWindows1252(std::string_view bytes);

// ISO 8859-1: every byte is the code point of the same number, so this never fails.
std::string fromLatin1(std::string_view bytes);

// Mac OS Roman, the 8-bit encoding of older Mac programs: every byte has a character, so this never fails.
// 0x8E -> "é", 0xDB -> "€" (the current mapping; the byte held the currency sign before 1998), 0xF0 -> the
// private-use character U+F8FF.
std::string fromMacOSRoman(std::string_view bytes);

}  // namespace platform::TextEncoding
