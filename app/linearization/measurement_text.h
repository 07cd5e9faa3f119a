// Turning the bytes of a measurement file into lines, and naming the file's format from its first line.
//
// Measurement files come from many tools and platforms, so decoding is forgiving: byte-order marks are honoured,
// UTF-16 without one is recognised by its zero bytes, and 8-bit text falls back from UTF-8 to Windows-1252 to
// Latin-1. Identification looks only at the first line (and at the file name for spectral XML); it never parses
// further. The first-line patterns are the shared table of the measurement readers (MeasurementPatterns).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace linearization {

namespace MeasurementText {

// The file's text, or none when no rule decodes the bytes:
//  1. no bytes: none;
//  2. EF BB BF: the rest as UTF-8; FF FE: the rest as UTF-16 LE; FE FF: the rest as UTF-16 BE. After a mark
//     the result is final: a rest that does not decode gives none;
//  3. looksLikeUTF16: big-endian when fewer zero bytes sit at odd offsets than at even ones, else little-endian;
//     when that fails, on to 4;
//  4. UTF-8, else Windows-1252, else Latin-1; a leading U+FEFF is dropped.
std::optional<std::string> decode(std::string_view bytes);

// At least 4 bytes, and at least a fifth of them zero.
bool looksLikeUTF16(std::string_view bytes);

// CR LF and lone CR become LF; with removingSpaces every U+0020 is deleted (tabs stay); the text is then split
// at LF. Empty lines are kept, including the empty last one after a final line break.
std::vector<std::string> lines(std::string_view text, bool removingSpaces);

// decode() followed by lines(); none when decoding fails.
std::optional<std::vector<std::string>> linesFromData(std::string_view bytes, bool removingSpaces);

// One of knownFormatNames(): the first row of the table of measurement formats that recognises the file ("CMXF"
// for a file name ending in ".cmxf", any case, whatever the line holds). None when there is no line or nothing
// matches.
std::optional<std::string> formatName(const std::optional<std::string>& firstLine,
                                      const std::optional<std::string>& fileName);

// What the user reads when a first line names no format: the trimmed line quoted (at most its first 60
// characters, an ellipsis when it is longer) or "an empty line", and how to make a file that is recognised.
std::string unrecognizedFormatMessage(std::string_view firstLine);

// A hand-typed number: trimmed; a decimal comma is accepted when the text has no point; the whole text must then
// be a number in the C locale. "0,35" reads 0.35, "1,234.5" does not read.
std::optional<double> reading(std::string_view text);

// True for a line that, trimmed and lower-cased, begins with "density".
bool isDensityHeader(std::string_view line);

// The format names of the table of measurement formats, in its order.
const std::vector<std::string>& knownFormatNames();

}  // namespace MeasurementText

}  // namespace linearization
