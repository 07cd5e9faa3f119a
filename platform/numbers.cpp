#include "platform/numbers.h"

#include <locale.h>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace platform {

namespace {

// The "C" locale as a handle, made once; strtod_l reads through it whatever the process locale is.
locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

bool isCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::optional<double> parseDouble(std::string_view text) {
    // strtod skips leading blanks by itself; the whole text must be the number.
    if (text.empty() || isCSpace(text.front())) return std::nullopt;
    const std::string copy(text);  // strtod needs a terminated string; an embedded NUL ends it early
    char* end = nullptr;
    const double value = strtod_l(copy.c_str(), &end, cLocale());
    if (end != copy.c_str() + copy.size()) return std::nullopt;
    // Overflow gives ±inf and underflow 0 (or a subnormal), as the C rules say.
    return value;
}

std::optional<long long> parseInteger(std::string_view text) {
    // A leading "+" is accepted, as strtoll accepts it; from_chars alone would not.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    long long value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

std::string formatFixed(double value, int decimals) {
    if (decimals < 0) decimals = 0;
    // Most values fit a small buffer on the stack; readouts format several numbers at every pointer movement.
    char small[48];
    if (const auto fits = std::to_chars(small, small + sizeof small, value, std::chars_format::fixed, decimals);
        fits.ec == std::errc())
        return std::string(small, fits.ptr);
    // The integral part of the largest double has 309 digits.
    std::string out(static_cast<std::size_t>(decimals) + 320, '\0');
    const auto result = std::to_chars(out.data(), out.data() + out.size(), value, std::chars_format::fixed, decimals);
    out.resize(static_cast<std::size_t>(result.ptr - out.data()));
    return out;
}

std::string formatGeneral(double value, int significantDigits) {
    if (significantDigits < 1) significantDigits = 1;
    std::string out(static_cast<std::size_t>(significantDigits) + 32, '\0');
    const auto result =
        std::to_chars(out.data(), out.data() + out.size(), value, std::chars_format::general, significantDigits);
    out.resize(static_cast<std::size_t>(result.ptr - out.data()));
    return out;
}

std::string formatShortest(double value) {
    if (std::isnan(value)) return "nan";  // any sign or payload, as a description shows it
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";

    // Shortest round-trip digits in scientific form: "-d.ddde±XX".
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view sci(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const bool negative = sci.front() == '-';
    const std::size_t ePos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(negative ? 1 : 0, ePos - (negative ? 1 : 0)))
        if (c != '.') digits += c;
    const int exponent = std::atoi(std::string(sci.substr(ePos + 1)).c_str());  // value = d.ddd × 10^exponent

    std::string out = negative ? "-" : "";
    // Integers up to 2^53 stay in fixed form (doubles often model counts); tiny values go exponential.
    if (exponent < -4 || std::fabs(value) > 9007199254740992.0) {
        out += digits[0];
        if (digits.size() > 1) out += '.' + digits.substr(1);
        out += exponent < 0 ? "e-" : "e+";
        const int magnitude = exponent < 0 ? -exponent : exponent;
        if (magnitude < 10) out += '0';
        out += std::to_string(magnitude);
        return out;
    }
    if (exponent < 0) {
        out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    } else if (static_cast<std::size_t>(exponent) + 1 >= digits.size()) {
        out += digits + std::string(static_cast<std::size_t>(exponent) + 1 - digits.size(), '0') + ".0";
    } else {
        const auto point = static_cast<std::size_t>(exponent) + 1;
        out += digits.substr(0, point) + '.' + digits.substr(point);
    }
    return out;
}

std::string formatInteger(long long value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

}  // namespace platform
