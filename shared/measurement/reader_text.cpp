/*
 * Decodes the bytes of a measurement file and takes the resulting text apart into cells, tokens,
 * names and numbers. decode comes first, as the character functions expect UTF-8. Plain ASCII is
 * mostly handled in place, while other bytes go to ICU or the platform's text functions. A number
 * that can't be read comes back as an empty optional, so callers must test it before use. The one
 * thing kept between calls is a per-thread buffer in spaceTokens, which carries no results over.
 */
#include "shared/measurement/reader_text.h"

#include "platform/bundle_info.h"
#include "platform/numbers.h"
#include "platform/text.h"
#include "platform/text_encodings.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

namespace measurement {

namespace measurement_text {

// Empty cells are kept so that column positions hold: "a\t\tb" gives "a", "" and "b". There is one
// cell more than there are tabs, so an empty line gives a single empty cell.
std::vector<std::string> splitAtTabs(std::string_view line) {
    std::vector<std::string> cells;
    cells.reserve(static_cast<std::size_t>(std::count(line.begin(), line.end(), '\t')) + 1);
    std::size_t start = 0;
    while (true) {
        const std::size_t tab = line.find('\t', start);
        if (tab == std::string_view::npos) {
            cells.emplace_back(line.substr(start));
            return cells;
        }
        cells.emplace_back(line.substr(start, tab - start));
        start = tab + 1;
    }
}

// A run of spaces and tabs counts as one separator, unlike in splitAtTabs: " 1  2\t3" gives "1",
// "2" and "3".
std::vector<std::string> spaceTokens(std::string_view line) {
    // Token boundaries first (into a buffer this thread keeps), so the result is allocated once at its size.
    thread_local std::vector<std::string_view> pieces;
    // Clearing keeps the capacity for the next line. The views left from an earlier call may point
    // at text that is gone, so they must be dropped before anything is read.
    pieces.clear();
    std::size_t i = 0;
    const std::size_t size = line.size();
    const char* data = line.data();
    while (i < size) {
        while (i < size && (data[i] == ' ' || data[i] == '\t')) ++i;
        const std::size_t start = i;
        while (i < size && data[i] != ' ' && data[i] != '\t') ++i;
        // The piece is empty only when blanks end the line, and then it is not a token.
        if (i > start) pieces.emplace_back(data + start, i - start);
    }
    std::vector<std::string> tokens;
    // A blank line gives one empty token, so callers can rely on a first element.
    if (pieces.empty()) {
        tokens.emplace_back();
        return tokens;
    }
    tokens.reserve(pieces.size());
    for (const std::string_view piece : pieces) tokens.emplace_back(piece);
    return tokens;
}

// An end byte of 0x80 or more may belong to a Unicode space, so such text takes the full trim.
std::string trimmed(std::string_view text) {
    // Fast path for the common case of a plain ASCII field with nothing to trim.
    if (!text.empty() && static_cast<unsigned char>(text.front()) > ' ' &&
        static_cast<unsigned char>(text.front()) < 0x80 && static_cast<unsigned char>(text.back()) > ' ' &&
        static_cast<unsigned char>(text.back()) < 0x80)
        return std::string(text);
    return platform::trimWhitespaceAndNewlines(text);
}

std::string trimmedSpacesAndTabs(std::string_view text) {
    return platform::trimWhitespace(text);
}

// Returns a view into the caller's text, so the result lives no longer than that text.
std::string_view trimmedLineBreaks(std::string_view text) {
    // U+000A..U+000D, U+0085, U+2028, U+2029, removed as whole code points from both ends.
    static constexpr std::string_view breaks[] = {"\n", "\v", "\f", "\r", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"};
    // Every break listed above starts and ends with a byte that passes this test. When neither end
    // of the text does, the loop can be skipped.
    const auto mayBreak = [](unsigned char c) { return (c >= '\n' && c <= '\r') || c >= 0x80; };
    if (text.empty() ||
        (!mayBreak(static_cast<unsigned char>(text.front())) && !mayBreak(static_cast<unsigned char>(text.back()))))
        return text;
    // One pass tries the breaks in a fixed order, so mixed ones can need more. For "a\n\r" the
    // first pass removes only \r, the second removes \n, and the third finds nothing and ends the
    // loop.
    bool changed = true;
    while (changed) {
        changed = false;
        for (std::string_view seq : breaks) {
            if (text.starts_with(seq)) text.remove_prefix(seq.size()), changed = true;
            if (text.ends_with(seq)) text.remove_suffix(seq.size()), changed = true;
        }
    }
    return text;
}

// Quotes are stripped after trimming, and from each end separately, so they need not be paired.
// Blanks inside them stay: "\" A1 \"" gives " A1 ". A field of quotes alone gives an empty name.
std::string patchName(std::string_view field) {
    const std::string name = trimmed(field);
    std::size_t begin = 0, end = name.size();
    while (begin < end && name[begin] == '"') ++begin;
    while (end > begin && name[end - 1] == '"') --end;
    return name.substr(begin, end - begin);
}

namespace {

bool isAsciiSpaceOrBreak(char c) {
    return c == ' ' || c == '\t' || (c >= '\n' && c <= '\r');
}

// One number by the readers' rules: trimmed (spaces, tabs, line breaks), optionally with "," read as "." and one
// trailing "%" dropped, then the whole text as a C-locale floating-point number. Plain decimal texts take the
// quick std::from_chars road; anything it does not take whole (hexadecimal, inf, nan, a leading "+", overflow)
// goes through the platform parser, so the result is always the platform parser's.
std::optional<double> parseNumber(std::string_view field, bool commas, bool percent) {
    // Owns the characters whenever the field has to be altered; `text` views either the field or
    // this buffer, so the buffer must live until the number is parsed.
    std::string buffer;
    std::string_view text = field;
    while (!text.empty() && isAsciiSpaceOrBreak(text.front())) text.remove_prefix(1);
    while (!text.empty() && isAsciiSpaceOrBreak(text.back())) text.remove_suffix(1);
    if (!text.empty() &&
        (static_cast<unsigned char>(text.front()) >= 0x80 || static_cast<unsigned char>(text.back()) >= 0x80)) {
        buffer = platform::trimWhitespaceAndNewlines(text);  // Unicode spaces and breaks
        text = buffer;
    }
    if (commas && text.find(',') != std::string_view::npos) {
        // Built as a separate string because `text` may already view the buffer, which must stay
        // intact until the copy is complete.
        std::string replaced(text);
        for (char& c : replaced)
            if (c == ',') c = '.';
        buffer = std::move(replaced);
        text = buffer;
    }
    // Done after trimming, so that the sign is the last character. "50%" becomes "50", and a lone
    // "%" leaves nothing and gives no number.
    if (percent && !text.empty() && text.back() == '%') text.remove_suffix(1);
    if (text.empty()) return std::nullopt;

    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // For "12x" from_chars reports no error but stops at the x, so the end position has to be
    // compared as well.
    if (error == std::errc() && end == text.data() + text.size()) return value;
    return platform::parseDouble(text);
}

}  // namespace

std::optional<double> parseFieldNumber(std::string_view field) {
    return parseNumber(field, false, false);
}
std::optional<double> parseCommaDecimal(std::string_view field) {
    return parseNumber(field, true, false);
}
std::optional<double> parseCommaDecimalPercent(std::string_view field) {
    return parseNumber(field, true, true);
}

// The range is tested on the rounded value, the one that is cast. 254.5 gives 255 and -2.5 gives
// -3, while NaN, infinities and values too large for 64 bits give none.
std::optional<std::int64_t> deviceNumber(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    const double rounded = std::round(value);  // halves away from zero
    // [-2^63, 2^63): both bounds are exact doubles, so the cast below is always defined.
    if (!(rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0)) return std::nullopt;
    return static_cast<std::int64_t>(rounded);
}

// Needs offset < text.size(). Each call moves the offset by at least one byte, which is what ends
// the loops built on it.
char32_t nextCodePoint(std::string_view text, std::size_t& offset) {
    const auto byte = static_cast<unsigned char>(text[offset]);
    if (byte < 0x80) {
        ++offset;
        return byte;
    }
    const std::size_t remaining = text.size() - offset;
    // Four bytes are the longest UTF-8 sequence, and the cap also keeps the length within the
    // int32_t the ICU macro works with, however long the text is.
    const auto length = static_cast<int32_t>(remaining < 4 ? remaining : 4);
    int32_t i = 0;
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data() + offset), i, length, c);
    // Only one byte is skipped, however many U8_NEXT consumed, so a text cut off after \xE2\x80
    // gives two replacement characters.
    if (c < 0) {
        ++offset;
        return 0xFFFD;
    }
    offset += static_cast<std::size_t>(i);
    return static_cast<char32_t>(c);
}

bool isLetter(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    return c <= 0x10FFFF && u_isUAlphabetic(static_cast<UChar32>(c));
}

// Wider than the decimal digits: beyond ASCII, any character with a Unicode numeric type counts,
// such as a superscript or a fraction.
bool isNumeric(char32_t c) {
    if (c < 0x80) return c >= '0' && c <= '9';
    return c <= 0x10FFFF && u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// "A12B3" gives "12", and "12.5" also gives "12" because the point ends the run. Text without
// numeric characters gives an empty string.
std::string firstNumericRun(std::string_view text) {
    std::size_t offset = 0;
    std::size_t runStart = std::string_view::npos;
    while (offset < text.size()) {
        // Remembered before nextCodePoint moves the offset, so a run starts and ends on whole
        // characters.
        const std::size_t at = offset;
        const bool numeric = isNumeric(nextCodePoint(text, offset));
        if (numeric && runStart == std::string_view::npos) runStart = at;
        if (!numeric && runStart != std::string_view::npos) return std::string(text.substr(runStart, at - runStart));
    }
    return runStart == std::string_view::npos ? std::string() : std::string(text.substr(runStart));
}

// True when at least a fifth of the bytes are zero: 2 of 10 are enough, 1 of 10 is not. ASCII text
// in UTF-16 has half of its bytes zero.
bool looksLikeUTF16(std::string_view bytes) {
    if (bytes.size() < 4) return false;
    const auto zeros = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\0'));
    return 5 * zeros >= bytes.size();
}

// A byte order mark settles the encoding, and a failure there is returned without trying another
// one. Unmarked bytes are tried as UTF-16 if they have enough zeros, then as UTF-8, Windows-1252
// and Latin-1.
std::optional<std::string> decode(std::string_view bytes) {
    using platform::TextEncoding::ByteOrder;
    if (bytes.empty()) return std::nullopt;
    if (bytes.starts_with("\xEF\xBB\xBF")) return platform::TextEncoding::fromUTF8(bytes.substr(3));
    if (bytes.starts_with("\xFF\xFE"))
        return platform::TextEncoding::fromUTF16(bytes.substr(2), ByteOrder::littleEndian);
    if (bytes.starts_with("\xFE\xFF")) return platform::TextEncoding::fromUTF16(bytes.substr(2), ByteOrder::bigEndian);

    // Has to come before the UTF-8 attempt: a zero byte is valid UTF-8, so UTF-16 digits would
    // decode there with a NUL beside each one.
    if (looksLikeUTF16(bytes)) {
        // "1" in little-endian order is 31 00, with its zero at an odd offset. Equal counts fall
        // to little-endian.
        std::size_t evenZeros = 0, oddZeros = 0;
        for (std::size_t i = 0; i < bytes.size(); ++i)
            if (bytes[i] == '\0') ++(i % 2 == 0 ? evenZeros : oddZeros);
        // ASCII in big-endian UTF-16 puts its zero bytes first in each pair, at even offsets.
        const ByteOrder order = oddZeros < evenZeros ? ByteOrder::bigEndian : ByteOrder::littleEndian;
        if (auto text = platform::TextEncoding::fromUTF16(bytes, order)) return text;
    }

    std::optional<std::string> text = platform::TextEncoding::fromUTF8(bytes);
    // UTF-8 goes first because it rejects most text in other encodings. Latin-1 has a character
    // for every byte, so it comes last, and the dereference below relies on it having produced a
    // text.
    if (!text) text = platform::TextEncoding::fromWindows1252(bytes);
    if (!text) text = platform::TextEncoding::fromLatin1(bytes);
    if (text->starts_with("\xEF\xBB\xBF")) text->erase(0, 3);  // U+FEFF
    return text;
}

void log(platform::LogLevel level, std::string_view message) {
    platform::SystemLog::log(platform::BundleInfo::logSubsystem(), "measurement", level, message);
}

}  // namespace measurement_text

}  // namespace measurement
