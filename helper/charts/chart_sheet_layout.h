// How the patches of one printed chart sheet are arranged and named, and the arrangement read back from an
// i1Profiler chart file (.txf). Positions and ordinals are 1-based; lengths are millimetres.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace charts {

struct GridPosition {
    std::int64_t row = 0;
    std::int64_t column = 0;

    friend bool operator==(const GridPosition&, const GridPosition&) = default;
};

}  // namespace charts

template <>
struct std::hash<charts::GridPosition> {
    std::size_t operator()(const charts::GridPosition& position) const noexcept {
        const std::size_t row = std::hash<std::int64_t>{}(position.row);
        return row ^ (std::hash<std::int64_t>{}(position.column) + 0x9e3779b97f4a7c15ULL + (row << 6) + (row >> 2));
    }
};

namespace charts {

struct ChartSheetLayout {
    enum class FillOrder { downColumns, acrossRows };

    // "downColumns" / "acrossRows".
    static std::string_view rawValue(FillOrder order);
    // The order with that raw value; nothing for any other text.
    static std::optional<FillOrder> fillOrderNamed(std::string_view rawValue);

    // The .txf cannot give a layout.
    class TXFError : public std::runtime_error {
    public:
        enum class Kind { missing, noPrismBlock, scrambled };

        static TXFError missing(const std::string& attribute);
        static TXFError noPrismBlock();
        static TXFError scrambled();

        Kind kind() const { return kind_; }
        // For `missing`: the attribute's name.
        const std::string& attribute() const { return attribute_; }

    private:
        TXFError(Kind kind, const std::string& description, std::string attribute = {})
            : std::runtime_error(description), kind_(kind), attribute_(std::move(attribute)) {}
        Kind kind_;
        std::string attribute_;
    };

    // The file holds bytes that are not UTF-8 text. (A file that cannot be read at all throws the platform's
    // platform::FileError.)
    class ReadError : public std::runtime_error {
    public:
        explicit ReadError(const std::filesystem::path& path)
            : std::runtime_error("could not read " + path.string() + ": not UTF-8 text"), path_(path) {}
        const std::filesystem::path& path() const { return path_; }

    private:
        std::filesystem::path path_;
    };

    std::int64_t rows = 0;
    std::int64_t columns = 0;
    FillOrder fillOrder = FillOrder::downColumns;
    double patchWidthMM = 10.0;
    double patchHeightMM = 10.0;
    double pageWidthMM = 279.4;  // letter in landscape
    double pageHeightMM = 215.9;
    // Placed in a shuffled order whose mapping stays private to the software that placed the patches.
    bool scrambled = false;

    ChartSheetLayout(std::int64_t rows, std::int64_t columns, FillOrder fillOrder, double patchWidthMM = 10.0,
                     double patchHeightMM = 10.0, double pageWidthMM = 279.4, double pageHeightMM = 215.9,
                     bool scrambled = false)
        : rows(rows),
          columns(columns),
          fillOrder(fillOrder),
          patchWidthMM(patchWidthMM),
          patchHeightMM(patchHeightMM),
          pageWidthMM(pageWidthMM),
          pageHeightMM(pageHeightMM),
          scrambled(scrambled) {}

    // rows x columns; held at the 64-bit limits when the product lies beyond them.
    std::int64_t cellCount() const;
    // Nothing for an ordinal outside 1 ... cellCount.
    std::optional<GridPosition> position(std::int64_t ordinal) const;
    // Nothing for a position outside the grid.
    std::optional<std::int64_t> ordinal(const GridPosition& at) const;

    // Reads the file, then as fromTXFText. Throws platform::FileError, ReadError or TXFError.
    static ChartSheetLayout fromTXFContentsOf(const std::filesystem::path& file);
    // The layout from the text's X-Rite Prism block: counts, patch and page size, fill down columns. Throws
    // TXFError. A count that is not finite, lies beyond 64 bits or whose product with the other does counts as
    // missing.
    static ChartSheetLayout fromTXFText(std::string_view text);
};

// Patch labels in the two conventions of profiling software: letters for one coordinate, the decimal number of
// the other after them.
class PatchNaming {
public:
    enum Convention {
        i1Profiler,  // letters for the row: row 3, column 12 is "C12"
        argyll,      // letters for the column: row 3, column 12 is "L3"
    };

    constexpr PatchNaming(Convention convention) : convention_(convention) {}
    constexpr Convention convention() const { return convention_; }
    friend bool operator==(const PatchNaming&, const PatchNaming&) = default;

    std::string label(const GridPosition& position) const;
    // The position a label names (lower-case letters allowed); nothing for a label without letters, without a
    // number, with anything after the number, or a number of 0 or less.
    std::optional<GridPosition> position(std::string_view label) const;

    // Bijective base 26: 1 is "A", 26 "Z", 27 "AA", 703 "AAA"; 0 or less gives "".
    static std::string letters(std::int64_t count);
    // The inverse for capitals only; nothing for "", any other character or a value beyond 64 bits.
    static std::optional<std::int64_t> letterValue(std::string_view letters);

private:
    Convention convention_;
};

}  // namespace charts

template <>
struct std::hash<charts::PatchNaming> {
    std::size_t operator()(const charts::PatchNaming& naming) const noexcept {
        return std::hash<int>{}(static_cast<int>(naming.convention()));
    }
};
