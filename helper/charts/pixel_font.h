// The small bitmap font in which chart bitmaps print their text. The glyphs are part of the program, so a
// chart looks the same on every machine whatever fonts are installed.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace charts {

namespace PixelFont {

inline constexpr std::int64_t glyphWidth = 5;
inline constexpr std::int64_t glyphHeight = 7;
// From the start of one glyph to the start of the next: one blank column between glyphs.
inline constexpr std::int64_t advance = 6;

// Seven rows, top first; in each row bit 4 is the leftmost column and bit 0 the rightmost, a set bit is ink.
using Glyph = std::array<std::uint8_t, 7>;

// The drawn characters (upper-case letters, digits, some punctuation), keyed by the character's UTF-8 text.
// Built on first use; safe to reach first from several threads.
const std::map<std::string, Glyph, std::less<>>& table();

// The glyph for one user-perceived character: its upper-case form, else that form without diacritics, else
// the question mark. Never fails.
Glyph rows(std::string_view character);

// Width in pixels of the text drawn at `scale`: 0 for the empty text, else scale x (characters x advance - 1).
// Characters are user-perceived characters, not bytes or code points.
std::int64_t width(std::string_view text, std::int64_t scale);

}  // namespace PixelFont

}  // namespace charts
