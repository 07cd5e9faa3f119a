/*
 * Maps patch ordinals to grid positions and back, reads a sheet layout from the text of a .txf
 * file, and converts positions to and from letter-and-number labels. The reader does no XML
 * parsing: it finds the Prism tag and searches the text after it for attributes by name. Counts
 * are required, while lengths fall back to defaults. Damaged counts can still produce a layout, so
 * the grid functions check their bounds themselves and return nothing for what does not fit.
 */
#include "helper/charts/chart_sheet_layout.h"

#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/text.h"

#include <cmath>
#include <limits>

namespace charts {

namespace {

// The tag is left open so that it matches whatever attributes follow the name.
constexpr std::string_view prismTag = "<xrp:Prism";

bool isCapital(char c) {
    return c >= 'A' && c <= 'Z';
}

// ASCII case folding is enough for the words compared here ("true", "inf"): no other character lower-cases to
// them, and it never looks at the bytes of text that may not be UTF-8.
bool equalsIgnoringASCIICase(std::string_view text, std::string_view lowerWord) {
    if (text.size() != lowerWord.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if ((isCapital(c) ? static_cast<char>(c - 'A' + 'a') : c) != lowerWord[i]) return false;
    }
    return true;
}

// The value of `name="…"` at its first occurrence in the block; none without one or without a closing quote.
std::optional<std::string_view> attributeText(std::string_view block, std::string_view name) {
    // Including the equals sign and quote keeps a name from matching a longer one that merely
    // begins with it. The returned view points into the block, so the text must outlive it.
    const std::string key = std::string(name) + "=\"";
    const std::size_t at = block.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    const std::size_t start = at + key.size();
    const std::size_t end = block.find('"', start);
    if (end == std::string_view::npos) return std::nullopt;
    return block.substr(start, end - start);
}

// The attribute as a C-locale floating-point number read whole. A value beyond the range of a double does not
// read: strtod gives it as an infinity, which only the infinity words may produce.
std::optional<double> attributeNumber(std::string_view block, std::string_view name) {
    const std::optional<std::string_view> text = attributeText(block, name);
    if (!text) return std::nullopt;
    const std::optional<double> value = platform::parseDouble(*text);
    if (!value) return std::nullopt;
    // An infinite value is kept only when its text, after an optional sign, starts with "inf" in
    // either case, as in "-INF". Text such as "1e999" is refused.
    if (std::isinf(*value)) {
        std::string_view digits = *text;
        if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
        if (!equalsIgnoringASCIICase(digits.substr(0, 3), "inf")) return std::nullopt;
    }
    return value;
}

// A count: the number with its fraction dropped, when that lies within 64 bits.
std::optional<std::int64_t> attributeCount(std::string_view block, std::string_view name) {
    const std::optional<double> value = attributeNumber(block, name);
    constexpr double limit = 9223372036854775808.0;  // 2^63
    // 2^63 is exact as a double but one too large for the integer, so the upper bound is excluded,
    // while -2^63 fits and is allowed. The conversion then cuts 12.9 to 12.
    if (!value || !std::isfinite(*value) || *value >= limit || *value < -limit) return std::nullopt;
    return static_cast<std::int64_t>(*value);
}

// A missing attribute and one that does not read as a number both give the fallback.
double attributeLength(std::string_view block, std::string_view name, double fallback) {
    return attributeNumber(block, name).value_or(fallback);
}

}  // namespace

std::string_view ChartSheetLayout::rawValue(FillOrder order) {
    return order == FillOrder::downColumns ? "downColumns" : "acrossRows";
}

// The match is exact, including case, and accepts just the two texts rawValue produces.
std::optional<ChartSheetLayout::FillOrder> ChartSheetLayout::fillOrderNamed(std::string_view rawValue) {
    if (rawValue == "downColumns") return FillOrder::downColumns;
    if (rawValue == "acrossRows") return FillOrder::acrossRows;
    return std::nullopt;
}

ChartSheetLayout::TXFError ChartSheetLayout::TXFError::missing(const std::string& attribute) {
    return TXFError(Kind::missing, "the Prism block has no " + attribute + ", so the printed layout is incomplete",
                    attribute);
}

ChartSheetLayout::TXFError ChartSheetLayout::TXFError::noPrismBlock() {
    return TXFError(Kind::noPrismBlock, "no X-Rite Prism block — this .txf does not carry the printed layout");
}

ChartSheetLayout::TXFError ChartSheetLayout::TXFError::scrambled() {
    return TXFError(Kind::scrambled,
                    "ScramblePatches is True: i1Profiler shuffled placement and the mapping is private to it, so no "
                    "layout can be recovered");
}

std::int64_t ChartSheetLayout::cellCount() const {
    std::int64_t count = 0;
    if (__builtin_mul_overflow(rows, columns, &count)) {
        // A product that overflows has two non-zero factors, so comparing their signs gives the
        // sign of the true result.
        return (rows < 0) == (columns < 0) ? std::numeric_limits<std::int64_t>::max()
                                           : std::numeric_limits<std::int64_t>::min();
    }
    return count;
}

std::optional<GridPosition> ChartSheetLayout::position(std::int64_t ordinal) const {
    // A grid needs at least one row and one column: two negative counts (from a damaged chart file) multiply to a
    // positive cell count but place nothing. With both sides positive the divisions below are safe.
    if (rows < 1 || columns < 1 || ordinal < 1 || ordinal > cellCount()) return std::nullopt;
    // Division and remainder need a count from 0. With 3 rows and 4 columns, ordinal 6 gives k =
    // 5: across rows that is row 2, column 2, and down columns it is row 3, column 2.
    const std::int64_t k = ordinal - 1;
    if (fillOrder == FillOrder::acrossRows) return GridPosition{k / columns + 1, k % columns + 1};
    return GridPosition{k % rows + 1, k / rows + 1};
}

// Inverse of position: in a grid of 3 rows and 4 columns filled down columns, row 3, column 2
// gives (2 - 1) x 3 + 3 = 6. Only the ordinal itself has to fit 64 bits, so early positions work
// even in a grid whose cell count does not.
std::optional<std::int64_t> ChartSheetLayout::ordinal(const GridPosition& at) const {
    if (at.row < 1 || at.row > rows || at.column < 1 || at.column > columns) return std::nullopt;
    std::int64_t product = 0, result = 0;
    const bool overflow = fillOrder == FillOrder::acrossRows ? __builtin_mul_overflow(at.row - 1, columns, &product) ||
                                                                   __builtin_add_overflow(product, at.column, &result)
                                                             : __builtin_mul_overflow(at.column - 1, rows, &product) ||
                                                                   __builtin_add_overflow(product, at.row, &result);
    if (overflow) return std::nullopt;
    return result;
}

ChartSheetLayout ChartSheetLayout::fromTXFContentsOf(const std::filesystem::path& file) {
    const std::string text = platform::readFile(file, platform::maximumDocumentBytes);
    // The encoding is checked before any parsing, so a damaged file is reported as a ReadError and
    // not as a missing Prism block.
    if (!platform::isValidUTF8(text)) throw ReadError(file);
    return fromTXFText(text);
}

ChartSheetLayout ChartSheetLayout::fromTXFText(std::string_view text) {
    const std::size_t start = text.find(prismTag);
    if (start == std::string_view::npos) throw TXFError::noPrismBlock();
    // The block runs to the end of the text, not to a closing tag, so attributes of nested
    // elements are found as well.
    const std::string_view block = text.substr(start);

    // Tested before the counts, so a shuffled chart is reported as scrambled even if its counts
    // are missing too. An absent attribute or any other value lets reading go on.
    if (const std::optional<std::string_view> scramble = attributeText(block, "ScramblePatches")) {
        if (equalsIgnoringASCIICase(*scramble, "true")) throw TXFError::scrambled();
    }

    const std::optional<std::int64_t> columns = attributeCount(block, "NumberPatchColumns");
    if (!columns) throw TXFError::missing("NumberPatchColumns");
    const std::optional<std::int64_t> rows = attributeCount(block, "NumberPatchRows");
    std::int64_t cells = 0;
    // A product beyond 64 bits is reported against the rows, the second count read. Zero and
    // negative counts pass, and position then finds no cell.
    if (!rows || __builtin_mul_overflow(*rows, *columns, &cells)) throw TXFError::missing("NumberPatchRows");

    // The fill order is fixed, not read from the text, and scrambled is false because a true value
    // has already thrown.
    return ChartSheetLayout(
        *rows, *columns, FillOrder::downColumns, attributeLength(block, "PatchSizeWidthValue", 10.0),
        attributeLength(block, "PatchSizeHeightValue", 10.0), attributeLength(block, "PageWidth", 279.4),
        attributeLength(block, "PageHeight", 215.9), false);
}

std::string PatchNaming::letters(std::int64_t count) {
    std::string reversed;
    while (count > 0) {
        // This numbering has no zero digit, so each round shifts the count to start from 0. For
        // 28, 27 gives "B" and leaves 1, which becomes 0 and gives "A"; reversed, that is "AB".
        --count;
        reversed += static_cast<char>('A' + count % 26);
        count /= 26;
    }
    return std::string(reversed.rbegin(), reversed.rend());
}

std::optional<std::int64_t> PatchNaming::letterValue(std::string_view letters) {
    if (letters.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (const char c : letters) {
        if (!isCapital(c)) return std::nullopt;
        // Each letter is worth 1 to 26, so "AB" is 1 x 26 + 2 = 28. Both steps are checked because
        // a long run of letters soon exceeds 64 bits.
        if (__builtin_mul_overflow(value, 26, &value) || __builtin_add_overflow(value, c - 'A' + 1, &value)) {
            return std::nullopt;
        }
    }
    return value;
}

// A letter coordinate of 0 or less yields no letters, and the resulting label cannot be read back
// by position.
std::string PatchNaming::label(const GridPosition& position) const {
    if (convention_ == i1Profiler) return letters(position.row) + platform::formatInteger(position.column);
    return letters(position.column) + platform::formatInteger(position.row);
}

std::optional<GridPosition> PatchNaming::position(std::string_view label) const {
    const std::string upper = platform::uppercased(label);
    std::size_t split = 0;
    while (split < upper.size() && isCapital(upper[split])) ++split;
    // Either the letters or everything after them is missing.
    if (split == 0 || split == upper.size()) return std::nullopt;
    const std::optional<std::int64_t> letterPart = letterValue(std::string_view(upper).substr(0, split));
    if (!letterPart) return std::nullopt;
    const std::optional<long long> number = platform::parseInteger(std::string_view(upper).substr(split));
    if (!number || *number <= 0) return std::nullopt;
    // "C12" has letter value 3 and number 12: row 3, column 12 under i1Profiler, row 12, column 3
    // otherwise. The label knows nothing of the grid's size; ChartSheetLayout::ordinal rejects
    // positions outside it.
    if (convention_ == i1Profiler) return GridPosition{*letterPart, *number};
    return GridPosition{*number, *letterPart};
}

}  // namespace charts
