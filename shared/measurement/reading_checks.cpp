/*
 * Turns the words of a measurement file into numbers and L*a*b* values, splits its lines into
 * fields, and phrases the refusals shown when a file breaks a rule. lab(), xyz() and density()
 * pass their words through number(), stop at the first one that fails, put a reason in the
 * caller's `refusal` and return none. On success they leave `refusal` as it was, so a caller goes
 * by the returned value. The splitters come in two kinds: splitAt() cuts at a given separator and
 * keeps empty cells, while words() cuts at runs of blanks and gives none. No state is kept between
 * calls.
 */
#include "shared/measurement/reading_checks.h"

#include "platform/numbers.h"
#include "platform/text.h"
#include "shared/measurement/lightness_range.h"

#include <charconv>
#include <cmath>
#include <system_error>

using namespace documents;

namespace measurement {

namespace reading_checks {

namespace {

// The range from '\n' to '\r' also takes in vertical tab and form feed. Blanks outside ASCII do
// not count, so a no-break space beside a number makes number() refuse the field.
bool isAsciiSpaceOrBreak(char c) {
    return c == ' ' || c == '\t' || (c >= '\n' && c <= '\r');
}

// Compares characters directly, so neither the locale nor a negative `char` value matters.
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string inQuotes(std::string_view word) {
    return "\u201C" + std::string(word) + "\u201D";
}

// At most 60 bytes of a row, cut at a character boundary, for a message that quotes it.
std::string shortened(std::string_view row) {
    // Trimmed before it is measured, so blanks around the row do not use up the 60 bytes.
    const std::string text = platform::trimWhitespaceAndNewlines(row);
    if (text.size() <= 60) return text;
    // The text is longer than 60 bytes here, so text[60] exists. The loop steps back over UTF-8
    // continuation bytes: a two-byte character at bytes 59 and 60 moves the cut to 59 and is left
    // out whole.
    std::size_t cut = 60;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut) + "\u2026";
}

}  // namespace

// Works in two stages: a scan by hand checks the form and turns a decimal comma into a point, then
// from_chars converts the result. The scan is what keeps out "inf" and "nan", which from_chars
// would accept.
std::optional<double> number(std::string_view field) {
    std::string_view text = field;
    while (!text.empty() && isAsciiSpaceOrBreak(text.front())) text.remove_prefix(1);
    while (!text.empty() && isAsciiSpaceOrBreak(text.back())) text.remove_suffix(1);
    // A copy, because the comma is rewritten in place while callers still quote the field as the
    // file wrote it.
    std::string written(text);
    std::size_t k = 0;
    if (k < written.size() && (written[k] == '+' || written[k] == '-')) ++k;
    // Digits on both sides of the separator are counted together, so ".5" and "5." pass the test
    // below while "." and "-" fail it.
    std::size_t digits = 0;
    bool separator = false;
    for (; k < written.size(); ++k) {
        if (isDigit(written[k])) {
            ++digits;
        } else if ((written[k] == '.' || written[k] == ',') && !separator) {
            // A second separator ends the scan, so "1,234.5" stops at the point and is refused as
            // having text left over. "1,234" alone reads as 1.234.
            separator = true;
            written[k] = '.';
        } else {
            break;
        }
    }
    if (digits == 0) return std::nullopt;
    if (k < written.size() && (written[k] == 'e' || written[k] == 'E')) {
        std::size_t e = k + 1;
        if (e < written.size() && (written[e] == '+' || written[e] == '-')) ++e;
        const std::size_t exponentDigits = e;
        while (e < written.size() && isDigit(written[e])) ++e;
        // An exponent needs at least one digit after its optional sign, so "5e" and "5e+" are no
        // numbers.
        if (e == exponentDigits) return std::nullopt;
        k = e;
    }
    // Whatever stopped the scan early is still there: the "L" of "78.5L", the blank inside "1
    // 234".
    if (k != written.size()) return std::nullopt;
    // from_chars takes no leading "+".
    const std::size_t from = written[0] == '+' ? 1 : 0;
    double value = 0;
    const auto [end, error] = std::from_chars(written.data() + from, written.data() + written.size(), value);
    // A value such as "1e999" has the right form but comes back from from_chars with a range
    // error.
    if (error != std::errc() || end != written.data() + written.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

bool isDensityHeader(std::string_view line) {
    return platform::lowercased(platform::trimWhitespaceAndNewlines(line)).starts_with("density");
}

// Words are judged in the order L*, a*, b*, and the first bad one is reported. Only L* has a range
// test; a* and b* may be any finite number.
std::optional<CIELab> lab(std::string_view lightness, std::string_view a, std::string_view b, std::size_t line,
                          std::optional<ReadingRefusal>& refusal) {
    const auto l = number(lightness);
    if (!l) {
        refusal = notANumber(line, lightness);
        return std::nullopt;
    }
    if (!lightness_range::possible(*l)) {
        refusal = ReadingRefusal{line, lightness_range::reason(platform::trimWhitespaceAndNewlines(lightness))};
        return std::nullopt;
    }
    const auto aStar = number(a);
    if (!aStar) {
        refusal = notANumber(line, a);
        return std::nullopt;
    }
    const auto bStar = number(b);
    if (!bStar) {
        refusal = notANumber(line, b);
        return std::nullopt;
    }
    return CIELab(*l, *aStar, *bStar);
}

std::optional<CIELab> labAt(const std::vector<std::string>& row, std::int64_t lightness, std::size_t line,
                            std::optional<ReadingRefusal>& refusal) {
    // The last of the three columns is tested before one is read: with `lightness` 3 the row must
    // reach column 5.
    if (!measurement_rows::fits(row, lightness + 2)) {
        // The empty word makes notANumber() say that a reading is missing.
        refusal = notANumber(line, "");
        return std::nullopt;
    }
    const auto at = static_cast<std::size_t>(lightness);
    return lab(row[at], row[at + 1], row[at + 2], line, refusal);
}

// Scales the three values by `whiteY`, then applies the CIE L*a*b* formulas. With `whiteY` 100,
// the reading 96.42, 100, 82.49 is the white itself: all three ratios are 1, giving L* 100, a* 0,
// b* 0. `whiteY` is a divisor that is not checked here, so the caller must pass one above zero.
std::optional<CIELab> xyz(std::string_view x, std::string_view y, std::string_view z, double whiteY, std::size_t line,
                          std::optional<ReadingRefusal>& refusal) {
    const std::string_view words[3] = {x, y, z};
    double values[3] = {};
    for (int k = 0; k < 3; ++k) {
        const auto value = number(words[k]);
        if (!value) {
            refusal = notANumber(line, words[k]);
            return std::nullopt;
        }
        // Zero is allowed: a Y of 0 gives f = 16/116 and so L* 0.
        if (*value < 0) {
            refusal = ReadingRefusal{line, "the reading " + inQuotes(shortened(words[k])) +
                                               " is not a possible XYZ value (X, Y and Z cannot be negative)"};
            return std::nullopt;
        }
        values[k] = *value / whiteY;
    }
    // The D50 white of ICC profiles, as the measuring tools convert their XYZ to L*a*b* with it.
    constexpr double white[3] = {0.9642, 1.0, 0.8249};
    // The cube root is too steep near zero, so a straight line replaces it below 216/24389. The
    // two meet there at 6/29, which leaves no jump.
    const auto f = [](double t) {
        return t > 216.0 / 24389.0 ? std::cbrt(t) : t * (24389.0 / 27.0) / 116.0 + 16.0 / 116.0;
    };
    const double fx = f(values[0] / white[0]);
    const double fy = f(values[1] / white[1]);
    const double fz = f(values[2] / white[2]);
    return CIELab(116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz));
}

std::optional<CIELab> density(std::string_view word, std::size_t line, std::optional<ReadingRefusal>& refusal) {
    const auto value = number(word);
    if (!value) {
        refusal = notANumber(line, word);
        return std::nullopt;
    }
    const std::string written = platform::trimWhitespaceAndNewlines(word);
    // Tests the upper end alone, and 4.0 itself passes. A density that is too low shows up below
    // as an impossible L*.
    if (*value > maximumDensity) {
        refusal = ReadingRefusal{line, "the density " + inQuotes(written) +
                                           " is beyond what a print can reach (densities up to " +
                                           platform::formatFixed(maximumDensity, 1) + " are accepted)"};
        return std::nullopt;
    }
    const double lightness = convertDensityToLab(*value);
    if (!lightness_range::possible(lightness)) {
        // Names the density as written together with the L* it became, since the file itself holds
        // no such L*.
        refusal = ReadingRefusal{
            line, lightness_range::reason(written + " (a density: L* " + platform::formatFixed(lightness, 1) + ")")};
        return std::nullopt;
    }
    return CIELab(lightness, 0, 0);
}

ReadingRefusal notANumber(std::size_t line, std::string_view word) {
    const std::string written = platform::trimWhitespaceAndNewlines(word);
    if (written.empty()) return ReadingRefusal{line, "a reading is missing (an empty field)"};
    return ReadingRefusal{line, "the reading " + inQuotes(shortened(written)) + " is not a number"};
}

ReadingRefusal shortFile(std::size_t line, std::size_t declared, std::size_t held) {
    return ReadingRefusal{line, "the file declares " + std::to_string(declared) + " readings but holds only " +
                                    std::to_string(held) + "; it may have been cut short"};
}

ReadingRefusal incompleteRow(std::size_t line, std::string_view row, std::size_t found, std::size_t declared) {
    return ReadingRefusal{line, "the row " + inQuotes(shortened(row)) + " has " + std::to_string(found) +
                                    " fields where the file declares " + std::to_string(declared) +
                                    "; it may have been cut short"};
}

ReadingRefusal noEndOfData(std::size_t line) {
    return ReadingRefusal{line, "the readings are not followed by END_DATA; the file may have been cut short"};
}

// As in notANumber(), a blank word gets its own reason, because quoting nothing would tell the
// user little.
ReadingRefusal badCount(std::size_t line, std::string_view keyword, std::string_view word) {
    const std::string written = platform::trimWhitespaceAndNewlines(word);
    if (written.empty()) return ReadingRefusal{line, std::string(keyword) + " gives no count"};
    return ReadingRefusal{line, "the count " + inQuotes(shortened(written)) + " after " + std::string(keyword) +
                                    " is not a whole number"};
}

// No one row is at fault, so the line is 0, as in emptyFile() and noReader().
ReadingRefusal noReadings() {
    return ReadingRefusal{0, "the file holds no readings"};
}

ReadingRefusal extraRows(std::size_t line, std::size_t declared, std::size_t held) {
    return ReadingRefusal{line, "the file declares " + std::to_string(declared) + " readings but holds " +
                                    std::to_string(held) + "; this row is the first beyond the declared count"};
}

ReadingRefusal duplicateField(std::size_t line, std::string_view name) {
    return ReadingRefusal{line, "the field " + std::string(name) +
                                    " is named twice in the data format, so its readings cannot be told apart"};
}

// Joins the names as a sentence does: one stands alone, two read "X and Y", three read "X, Y and
// Z".
ReadingRefusal missingField(std::size_t line, const std::vector<std::string>& present, std::string_view missing) {
    std::string names;
    for (std::size_t k = 0; k < present.size(); ++k)
        names += (k == 0 ? "" : k + 1 == present.size() ? " and " : ", ") + present[k];
    return ReadingRefusal{line, "the file has " + names + " but no " + std::string(missing) + " field"};
}

// Ten names at most, each shortened, keep the message readable; with 13 fields it ends in "and 3
// more".
ReadingRefusal noReadingFields(std::size_t line, const std::vector<std::string>& fieldNames) {
    constexpr std::size_t shown = 10;
    std::string names;
    for (std::size_t k = 0; k < fieldNames.size() && k < shown; ++k)
        names += (k == 0 ? "" : ", ") + shortened(fieldNames[k]);
    if (fieldNames.size() > shown) names += " and " + std::to_string(fieldNames.size() - shown) + " more";
    return ReadingRefusal{line, "the file has no L*a*b*, XYZ or density readings (its fields: " + names + ")"};
}

ReadingRefusal noWhite(std::size_t line) {
    return ReadingRefusal{line, "no XYZ reading has a Y above 0, so there is no white to read them against"};
}

ReadingRefusal emptyFile(bool blankLines) {
    return ReadingRefusal{0, blankLines ? "the file holds only blank lines" : "the file is empty"};
}

ReadingRefusal noReader(std::string_view formatName) {
    return ReadingRefusal{0, "the file is a " + inQuotes(formatName) + ", whose readings this program does not read"};
}

// An empty line also gives true.
bool onlySeparators(std::string_view line) {
    for (const char c : line)
        if (!isAsciiSpaceOrBreak(c) && c != ',') return false;
    return true;
}

namespace {

// The cells of `line` between `separator`s; a double-quoted stretch keeps its separators. Each cell is trimmed of
// spaces and line breaks, and loses its quotes when `unquote` is set.
std::vector<std::string> splitAt(std::string_view line, char separator, bool unquote) {
    std::vector<std::string> result;
    std::size_t k = 0;
    // Each pass takes one cell. A separator at the end of the line leads to one more pass and an
    // empty last cell, so "a," gives "a" and ""; an empty line gives one empty cell.
    while (true) {
        const std::size_t start = k;
        // Only a cell that opens with a quote is quoted: a quote inside a name (5" wedge) is part of it.
        while (k < line.size() && line[k] == ' ') ++k;
        if (k < line.size() && line[k] == '"') {
            ++k;
            // Stops on the closing quote, which is one not followed by another quote. Without a
            // closing quote the cell runs to the end of the line.
            while (k < line.size() && !(line[k] == '"' && (k + 1 == line.size() || line[k + 1] != '"'))) {
                if (line[k] == '"') ++k;  // a doubled quote inside the quotes
                ++k;
            }
        }
        while (k < line.size() && line[k] != separator) ++k;
        std::string_view cell = line.substr(start, k - start);
        while (!cell.empty() && isAsciiSpaceOrBreak(cell.front())) cell.remove_prefix(1);
        while (!cell.empty() && isAsciiSpaceOrBreak(cell.back())) cell.remove_suffix(1);
        // The length test keeps a cell that is a lone quote from being taken as both its opening
        // and its closing one.
        if (unquote && cell.size() >= 2 && cell.front() == '"' && cell.back() == '"') {
            std::string text;
            // Inside quotes, a doubled quote stands for one.
            for (std::size_t i = 1; i + 1 < cell.size(); ++i) {
                text += cell[i];
                // Skips the second of a pair, so "5"" wedge" in quotes becomes 5" wedge. The bound
                // on i + 2 keeps the closing quote out of the pair.
                if (cell[i] == '"' && i + 2 < cell.size() && cell[i + 1] == '"') ++i;
            }
            result.push_back(std::move(text));
        } else {
            result.emplace_back(cell);
        }
        if (k >= line.size()) return result;
        ++k;
    }
}

}  // namespace

// The separator test comes first, so a row of tabs gives no fields instead of several empty ones.
std::vector<std::string> fields(std::string_view line) {
    if (onlySeparators(line)) return {};
    if (line.find('\t') != std::string_view::npos) return splitAt(line, '\t', false);
    return words(line);
}

std::vector<std::string> words(std::string_view line) {
    std::vector<std::string> result;
    std::size_t k = 0;
    while (k < line.size()) {
        while (k < line.size() && isAsciiSpaceOrBreak(line[k])) ++k;
        if (k == line.size()) break;
        const std::size_t start = k;
        bool inQuotes = false;
        while (k < line.size() && (inQuotes || !isAsciiSpaceOrBreak(line[k]))) {
            // A quote switches the state anywhere in a word, unlike in splitAt(), so a"b c"d is
            // one word. An unclosed quote takes the rest of the line.
            if (line[k] == '"') inQuotes = !inQuotes;
            ++k;
        }
        result.emplace_back(line.substr(start, k - start));
    }
    return result;
}

// Tabs win over commas, so decimal commas survive in a tabbed line: "78,5" and "0,2" with a tab
// between them stay two cells.
std::vector<std::string> commaFields(std::string_view line) {
    return splitAt(line, line.find('\t') != std::string_view::npos ? '\t' : ',', true);
}

}  // namespace reading_checks

}  // namespace measurement
