// Number text independent of the process locale. The GUI process runs under the user's locale (Qt sets
// it), so no code outside this module may use strtod, printf("%f") or iostreams for number text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Parses a decimal or C-locale floating-point text. The whole text must be consumed: leading or trailing
// blanks, "1,5", "1e", "" and "0x" are rejected. "inf", "-inf" and "nan" follow the C rules.
std::optional<double> parseDouble(std::string_view text);

// Parses an optionally signed decimal integer; the whole text must be consumed and the value must fit.
std::optional<long long> parseInteger(std::string_view text);

// printf("%.Nf") in the C locale: formatFixed(0.5, 2) == "0.50", formatFixed(-0.004, 2) == "-0.00".
std::string formatFixed(double value, int decimals);

// printf("%.Ng") in the C locale: N significant digits, trailing zeros dropped, exponent form for very large or
// small values: formatGeneral(0.25, 3) == "0.25", formatGeneral(1.0, 3) == "1", formatGeneral(1234.5, 3) ==
// "1.23e+03".
std::string formatGeneral(double value, int significantDigits);

// The shortest text that reads back as the same double, in the form a Swift Double's description takes:
// "1.0", "0.1", "100.0", "1e-05", "1.5e+16", "-0.0", "inf", "-inf", "nan".
std::string formatShortest(double value);

// "%g"-free integer text of a double known to be integral, e.g. for counts: formatInteger(3.0) == "3".
std::string formatInteger(long long value);

}  // namespace platform
