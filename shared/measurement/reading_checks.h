// The rules every measurement reader applies to what a file wrote, and the reasons it gives when a file breaks
// them. A word is a reading only when it is a plain decimal number; an L* must be a possible lightness and a density
// one a print can reach, judged on the value as written; a table must hold the rows it declares, each whole. The
// readers of both programs go through here, so a file is refused for the same reason wherever it is opened.
#pragma once

#include "shared/documents/cielab.h"
#include "shared/measurement/measurement_data.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace measurement {

namespace reading_checks {

// The densest a print or a negative reads; a larger density is a lost decimal point (787 for 0.787, say).
inline constexpr double maximumDensity = 4.0;

// A number as a file may write a reading: an optional sign, digits with at most one decimal point or one decimal
// comma ("78,5" reads 78.5), an optional exponent, with spaces, tabs and line breaks around it. Anything else is
// no reading: letters ("7O.5", "78.5L", "abc"), a lone "-", an empty field, a thousands separator ("1,234.5",
// "1.234,5", "1 234"), "inf", "nan", or a value beyond the range of a double.
std::optional<double> number(std::string_view field);

// True for a line that, trimmed and lower-cased, begins with "density".
bool isDensityHeader(std::string_view line);

// L*, a* and b* as written on `line`; none, with `refusal` set, when a word is no number or the L* is no
// possible lightness.
std::optional<documents::CIELab> lab(std::string_view lightness, std::string_view a, std::string_view b,
                                     std::size_t line, std::optional<ReadingRefusal>& refusal);
// L*, a* and b* in `row` from column `lightness` on, written on `line`; none, with `refusal` set, when the row lacks
// them (a missing reading) or lab() refuses them.
std::optional<documents::CIELab> labAt(const std::vector<std::string>& row, std::int64_t lightness, std::size_t line,
                                       std::optional<ReadingRefusal>& refusal);

// The L*a*b* (D50 white) of X, Y and Z as written on `line`, on the scale whose white Y is `whiteY` (100, or 1 for a
// file written on the 0-1 scale); none, with `refusal` set, when a word is no number or a value is negative.
std::optional<documents::CIELab> xyz(std::string_view x, std::string_view y, std::string_view z, double whiteY,
                                     std::size_t line, std::optional<ReadingRefusal>& refusal);

// The neutral Lab value of a density as written on `line`; none, with `refusal` set, when the word is no number,
// the density is beyond maximumDensity, or it converts to no possible L* (a negative density).
std::optional<documents::CIELab> density(std::string_view word, std::size_t line,
                                         std::optional<ReadingRefusal>& refusal);

// The reasons.
ReadingRefusal notANumber(std::size_t line, std::string_view word);
ReadingRefusal shortFile(std::size_t line, std::size_t declared, std::size_t held);
ReadingRefusal incompleteRow(std::size_t line, std::string_view row, std::size_t found, std::size_t declared);
ReadingRefusal noEndOfData(std::size_t line);
ReadingRefusal badCount(std::size_t line, std::string_view keyword, std::string_view word);
ReadingRefusal noReadings();
// More rows than NUMBER_OF_SETS declares: `line` is the first row beyond the count.
ReadingRefusal extraRows(std::size_t line, std::size_t declared, std::size_t held);
// A field name written twice in the data format.
ReadingRefusal duplicateField(std::size_t line, std::string_view name);
// Some of the fields a reading needs, and not the others ("the file has LAB_L but no LAB_A field").
ReadingRefusal missingField(std::size_t line, const std::vector<std::string>& present, std::string_view missing);
// A data format naming no field a reading comes from.
ReadingRefusal noReadingFields(std::size_t line, const std::vector<std::string>& fieldNames);
// XYZ readings none of which has a Y above 0: there is no white to measure them against.
ReadingRefusal noWhite(std::size_t line);
// A file of no bytes, or of blank lines only.
ReadingRefusal emptyFile(bool blankLines);
ReadingRefusal noReader(std::string_view formatName);

// True for a line of nothing but separators: spaces, tabs, commas and line breaks (a row a spreadsheet saves
// after the last reading). Such a row holds no reading, wherever it stands.
bool onlySeparators(std::string_view line);

// The words of a CGATS or Argyll keyword or field-name line: runs of spaces and tabs separate them (names hold
// no spaces), and a double-quoted word keeps its spaces (the quotes stay part of it). A blank line gives none.
std::vector<std::string> words(std::string_view line);

// The fields of a CGATS or Argyll data row. A line that holds a tab is split at each tab, so a field keeps the spaces
// inside it ("Step 1") and loses those around it, and an empty field between two tabs stays an empty field; a line
// without a tab is split at runs of spaces. A double-quoted field keeps its separators (the quotes stay part of the
// field). A line of separators alone (onlySeparators) gives none.
std::vector<std::string> fields(std::string_view line);

// The cells of a line of comma-separated text: a line that holds a tab is split at tabs, any other at commas; a
// double-quoted cell keeps its separators and loses its quotes ("Step 1, left" is one cell).
std::vector<std::string> commaFields(std::string_view line);

}  // namespace reading_checks

}  // namespace measurement
