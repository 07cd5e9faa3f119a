// Unicode text helpers over ICU. Every string is UTF-8.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Number of user-perceived characters (extended grapheme clusters). "é" counts 1, precomposed or not.
std::size_t graphemeCount(std::string_view text);

// Splits into grapheme clusters, each a UTF-8 string.
std::vector<std::string> graphemeClusters(std::string_view text);

// Tab and Unicode "Zs" space separators (what Foundation calls whitespaces); line breaks are not white space.
bool isWhitespace(char32_t c);
// White space plus line breaks: U+000A..U+000D, U+0085, U+2028, U+2029 (Foundation's whitespacesAndNewlines).
bool isWhitespaceOrNewline(char32_t c);

std::string trimWhitespace(std::string_view text);
std::string trimWhitespaceAndNewlines(std::string_view text);
// Only ASCII spaces and tabs, as the line formats of outside tools (lpoptions, key = value files) pad.
std::string trimSpacesAndTabs(std::string_view text);

// Full Unicode upper-casing (root locale): "straße" -> "STRASSE".
std::string uppercased(std::string_view text);
std::string lowercased(std::string_view text);

// Removes diacritics: "Ünïcode" -> "Unicode" (NFD, drop non-spacing marks, NFC).
std::string foldAccents(std::string_view text);

std::string toNFC(std::string_view text);
std::string toNFD(std::string_view text);

// Replaces each invalid UTF-8 sequence with U+FFFD. Valid text comes back unchanged.
std::string repairUTF8(std::string_view bytes);
bool isValidUTF8(std::string_view bytes);

// Decodes UTF-8 into code points (invalid sequences become U+FFFD) and back.
std::u32string toUTF32(std::string_view text);
std::string toUTF8(std::u32string_view text);

// Localized, case-insensitive ordering (collator at secondary strength) in the locale named by the
// environment (LC_ALL, LC_COLLATE, LANG; never setlocale). Ties fall back to the bytes, so the order is total.
// Returns <0, 0 or >0.
int localizedCompare(std::string_view a, std::string_view b);

// The same, with runs of digits ordered by value ("Printer 9" before "Printer 10"): how file managers and
// printer lists order names.
int localizedStandardCompare(std::string_view a, std::string_view b);

// The pieces of the text between separators, empty ones left out: "a,,b," gives "a" and "b".
std::vector<std::string> splitDroppingEmpty(std::string_view text, char separator);

// The items with `separator` between them.
std::string joined(const std::vector<std::string>& items, std::string_view separator);

}  // namespace platform
