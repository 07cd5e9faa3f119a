/*
 * Decides whether an L* value is acceptable and composes the message for one that is not. To quote
 * the value as the file wrote it, whereWritten scans the lines word by word and tries several
 * readings of each word through a caller's predicate. The refusal overloads combine that location,
 * or a description of the bare number when nothing was found, with the sentence from reason.
 */
#include "shared/measurement/lightness_range.h"

#include "platform/numbers.h"

#include <algorithm>
#include <cmath>

namespace measurement {

namespace lightness_range {

namespace {

// The comma is deliberately absent: it may be a decimal comma, so wordHolds has to see the word
// with its commas intact.
bool separator(char c) {
    return c == ' ' || c == '\t' || c == ';' || c == '"' || c == '\'' || c == '=' || c == ':';
}

// The number of a word as a reader may have written or read it: as it stands, with a decimal comma, or one of its
// comma-separated pieces.
bool wordHolds(std::string_view word, const std::function<bool(double)>& matches) {
    const auto is = [&](std::string_view text) {
        const auto parsed = platform::parseDouble(text);
        return parsed && matches(*parsed);
    };
    if (is(word)) return true;
    if (word.find(',') == std::string_view::npos) return false;
    std::string decimalComma(word);
    std::replace(decimalComma.begin(), decimalComma.end(), ',', '.');
    if (is(decimalComma)) return true;
    std::size_t start = 0;
    while (start <= word.size()) {
        // Without a further comma find gives npos, which min cuts to the word's length. The last
        // piece therefore ends at the end of the word, and start then passes size and stops the
        // loop.
        const std::size_t comma = std::min(word.find(',', start), word.size());
        if (is(word.substr(start, comma - start))) return true;
        start = comma + 1;
    }
    return false;
}

}  // namespace

// With the present tolerance -1 and 101 pass, while 101.5, NaN and both infinities fail.
bool possible(double lightness) {
    return std::isfinite(lightness) && lightness >= lowest && lightness <= highest;
}

std::optional<double> firstImpossible(std::span<const double> values) {
    for (const double value : values)
        if (!possible(value)) return value;
    return std::nullopt;
}

std::optional<WrittenReading> whereWritten(const std::vector<std::string>& lines,
                                           const std::function<bool(double)>& matches) {
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const std::string_view line = lines[n];
        std::size_t at = 0;
        while (at < line.size()) {
            while (at < line.size() && separator(line[at])) ++at;
            std::size_t end = at;
            while (end < line.size() && !separator(line[end])) ++end;
            const std::string_view word = line.substr(at, end - at);
            // The whole word is returned even when only one comma-separated piece matched, so the
            // message shows what stands in the file.
            if (!word.empty() && wordHolds(word, matches)) return WrittenReading{n + 1, std::string(word)};
            at = end;
        }
    }
    return std::nullopt;
}

// NaN never equals itself, so it needs its own test. Other values must match exactly, which is why
// an average usually finds no word.
std::optional<WrittenReading> whereWritten(const std::vector<std::string>& lines, double value) {
    return whereWritten(
        lines, [value](double written) { return written == value || (std::isnan(written) && std::isnan(value)); });
}

// Once a written word is known, value is not used; it only supplies the wording when written is
// empty.
std::string refusal(std::string_view file, const std::optional<WrittenReading>& written, double value) {
    std::string where(file);
    std::string word;
    if (written) {
        where += ", line " + platform::formatInteger(static_cast<long long>(written->line));
        word = written->word;
    } else {
        word = std::isnan(value)   ? std::string("not a number")
               : std::isinf(value) ? std::string(value > 0 ? "infinity" : "minus infinity")
                                   : platform::formatShortest(value);
    }
    return where + ": " + reason(word);
}

std::string reason(std::string_view word) {
    return "the reading " + std::string(word) +
           " is not a possible L* value (L* runs from 0 to 100; readings from " + platform::formatFixed(lowest, 0) +
           " to " + platform::formatFixed(highest, 0) + " are accepted)";
}

std::string refusal(std::string_view file, const std::vector<std::string>& lines, double value) {
    return refusal(file, whereWritten(lines, value), value);
}

}  // namespace lightness_range

}  // namespace measurement
