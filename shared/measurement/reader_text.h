// Text helpers shared by the measurement readers: field splitting, the readers' number rules, trimming of names,
// Unicode digit and letter runs, and the readers' system-log lines.
#pragma once

#include "platform/system_log.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace measurement {

namespace measurement_text {

// Every tab separates two cells; empty cells are kept, so "" gives one empty cell.
std::vector<std::string> splitAtTabs(std::string_view line);

// Pieces between runs of spaces and tabs; a line with no piece gives one empty token.
std::vector<std::string> spaceTokens(std::string_view line);

// Removes spaces, tabs and line breaks (the Unicode classes) from both ends.
std::string trimmed(std::string_view text);
// Removes only spaces and tabs (no line breaks) from both ends.
std::string trimmedSpacesAndTabs(std::string_view text);
// Removes line-break characters from both ends (a view into the text).
std::string_view trimmedLineBreaks(std::string_view text);

// A patch name as stored: trimmed, then stripped of double quotes at both ends.
std::string patchName(std::string_view field);

// Number rules. All trim first and accept only a whole locale-independent number (decimal, hexadecimal
// floating point, inf, infinity, nan).
std::optional<double> parseFieldNumber(std::string_view field);          // plain
std::optional<double> parseCommaDecimal(std::string_view field);         // "," read as "."
std::optional<double> parseCommaDecimalPercent(std::string_view field);  // "," as ".", one trailing "%" dropped

// A parsed device value taken to the nearest integer (halves away from zero); none when it is not finite or
// does not fit a signed 64-bit integer.
std::optional<std::int64_t> deviceNumber(double value);

// The first run of characters that are numbers in the Unicode sense (digits, but also e.g. Arabic-Indic digits),
// or empty text.
std::string firstNumericRun(std::string_view text);

// Unicode classes of one code point, as the readers use them.
bool isLetter(char32_t c);
bool isNumeric(char32_t c);

// Decodes one code point at `offset` (advancing it); invalid bytes give U+FFFD and advance by one.
char32_t nextCodePoint(std::string_view text, std::size_t& offset);

// A measurement file's bytes as text, or none when no rule decodes them:
//  1. no bytes: none;
//  2. EF BB BF: the rest as UTF-8; FF FE: the rest as UTF-16 LE; FE FF: the rest as UTF-16 BE. After a mark
//     the result is final: a rest that does not decode gives none;
//  3. looksLikeUTF16: big-endian when fewer zero bytes sit at odd offsets than at even ones, else little-endian;
//     when that fails, on to 4;
//  4. UTF-8, else Windows-1252, else Latin-1; a leading U+FEFF is dropped.
// Both programs decode measurement files this way.
std::optional<std::string> decode(std::string_view bytes);

// At least 4 bytes, and at least a fifth of them zero.
bool looksLikeUTF16(std::string_view bytes);

// The readers' lines in the system log (category "measurement").
void log(platform::LogLevel level, std::string_view message);

}  // namespace measurement_text

}  // namespace measurement
