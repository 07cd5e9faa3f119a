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
// labAt of every row (`lines` gives each row's line); none, with `refusal` set, at the first row refused.
std::vector<documents::CIELab> labRows(const MeasurementRows& rows, const std::vector<std::size_t>& lines,
                                       std::int64_t lightness, std::optional<ReadingRefusal>& refusal);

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
ReadingRefusal noReader(std::string_view formatName);

// The fields of a CGATS or Argyll line: runs of spaces and tabs separate them, and a double-quoted field keeps its
// spaces (the quotes stay part of the field). A line with no field gives none.
std::vector<std::string> fields(std::string_view line);

}  // namespace reading_checks

}  // namespace measurement
