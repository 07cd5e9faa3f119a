// The L* a measurement file may hold. Both programs refuse a file with a reading outside this range, or one that
// is not a number, before it can become a correction: a lost decimal point (787.000 for 78.7) or a value from the
// wrong column would otherwise flatten the curve without a word. The refusal names the file, the line and the
// value as the file wrote it.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace measurement {

namespace lightness_range {

// L* runs from 0 (no light comes back) to 100 (the reference white). Real instruments read a little past either
// end: a paper with optical brighteners measures above the reference white, and a dense black can come out just
// below 0 through noise. A reading beyond this tolerance is damage.
inline constexpr double tolerance = 1.0;
inline constexpr double lowest = 0.0 - tolerance;
inline constexpr double highest = 100.0 + tolerance;

// True for a finite reading from `lowest` to `highest`, both included.
bool possible(double lightness);

// The first of `values` that is not possible; none when all are.
std::optional<double> firstImpossible(std::span<const double> values);

// A reading as the file wrote it: its line (counted from 1) and its word.
struct WrittenReading {
    std::size_t line = 0;
    std::string word;
    friend bool operator==(const WrittenReading&, const WrittenReading&) = default;
};

// The first word of `lines` that reads as `value`: as it stands, with a decimal comma, or as one of its
// comma-separated pieces (a NaN matches a word that reads as NaN). None when no word does (a value the reader
// computed, e.g. an average or a conversion from density).
std::optional<WrittenReading> whereWritten(const std::vector<std::string>& lines, double value);
// The first word, read the same ways, whose number `matches` accepts: for a value the reader derived from what the
// file wrote (an L* converted from a density).
std::optional<WrittenReading> whereWritten(const std::vector<std::string>& lines,
                                           const std::function<bool(double)>& matches);

// "the reading <word> is not a possible L* value (L* runs from 0 to 100; readings from -1 to 101 are accepted)".
std::string reason(std::string_view word);

// "<file>, line <n>: the reading <word> is not a possible L* value (L* runs from 0 to 100; readings from -1 to 101
// are accepted)". Without `written` the line is left out and the value is given as read ("not a number" for NaN,
// "infinity" or "minus infinity").
std::string refusal(std::string_view file, const std::optional<WrittenReading>& written, double value);
// The same, locating the value in the file's lines.
std::string refusal(std::string_view file, const std::vector<std::string>& lines, double value);

}  // namespace lightness_range

}  // namespace measurement
