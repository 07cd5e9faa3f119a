// Printable RGB sheets for a planned multi-sheet chart: patches in strips for a strip-reading instrument, thin
// dark and light separator lines between patches and between strips, and legend lines in the pixel font below
// the last strip. Each sheet carries the rectangle and colour of every patch on it, so a reader of the measured
// sheet finds each patch again.
#pragma once

#include "helper/charts/chart_sheet_layout.h"
#include "helper/charts/chart_sheet_planner.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace charts {

namespace ChartRaster {

struct Style {
    double dpi = 360.0;
    double separatorMM = 0.254;       // width of one vertical separator line
    std::uint8_t darkSeparator = 32;  // dark lines and legend text
    std::uint8_t lightSeparator = 220;
    std::uint8_t paper = 255;
    // Printed below the strips; "{SHEET}" becomes the 1-based sheet number and "{SHEETS}" the plan's sheet count.
    std::vector<std::string> legendLines;
};

// One patch's colour, as given; painting clamps each component to 0...255.
struct PatchColour {
    std::int64_t r = 0;
    std::int64_t g = 0;
    std::int64_t b = 0;
};

struct PatchRect {
    std::int64_t patchIndex = 0;  // into the patch list
    std::int64_t row = 0;         // 1-based strip
    std::int64_t column = 0;      // 1-based position within the strip
    std::int64_t x = 0;           // top-left pixel
    std::int64_t y = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t r = 0;  // the colour as given, before clamping
    std::int64_t g = 0;
    std::int64_t b = 0;

    // (x + width div 2, y + height div 2).
    std::pair<std::int64_t, std::int64_t> centre() const { return {x + width / 2, y + height / 2}; }

    friend bool operator==(const PatchRect&, const PatchRect&) = default;
};

struct Sheet {
    std::int64_t index = 0;  // 0-based
    std::int64_t widthPx = 0;
    std::int64_t heightPx = 0;
    double dpi = 0;
    std::vector<std::uint8_t> pixels;  // R G B per pixel, rows from the top, no padding
    std::vector<PatchRect> rects;      // in drawing order

    // The three bytes at (y x widthPx + x) x 3; (0, 0, 0) when they do not lie inside `pixels` (x is not
    // checked against the width on its own).
    std::array<int, 3> pixel(std::int64_t x, std::int64_t y) const;
};

// The pixel sizes a plan is drawn with.
struct Metrics {
    std::int64_t patchWidth = 0;    // pw
    std::int64_t patchHeight = 0;   // ph
    std::int64_t separator = 0;     // s: one vertical line
    std::int64_t sideMargin = 0;    // m
    std::int64_t topMargin = 0;     // t
    std::int64_t bottomMargin = 0;  // bm
    std::int64_t rowSeparator = 0;  // rs: never below 2, one light row and one dark
    std::int64_t widthPx = 0;
    std::int64_t heightPx = 0;
    std::int64_t textScale = 0;    // sheet pixels per font pixel
    std::int64_t legendTop = 0;    // top of the first legend line
    std::int64_t legendFloor = 0;  // no legend line reaches below this row
};

// The sizes for `plan` and `style`, worked out without allocating. Throws std::invalid_argument for a plan
// without a column, a row or a sheet, or whose patchesPerSheet is not columns x rows, or for a NaN length; and
// TIFFWriter::LimitError for a sheet a TIFF file could not hold (a size or resolution beyond its limits).
Metrics metrics(const ChartSheetPlanner::Plan& plan, const Style& style = Style());

// One sheet per started group of patchesPerSheet patches, at least one and at most the plan's sheet count; none
// for a plan of 0 sheets. Throws as `metrics` does, before anything is allocated.
std::vector<Sheet> render(const std::vector<PatchColour>& patches, const ChartSheetPlanner::Plan& plan,
                          const Style& style = Style(),
                          ChartSheetLayout::FillOrder fill = ChartSheetLayout::FillOrder::acrossRows);

}  // namespace ChartRaster

namespace TIFFWriter {

// The TIFF file of a sheet: its pixels, size and resolution, with the profile embedded when given.
std::string sheet(const ChartRaster::Sheet& sheet, std::optional<std::string_view> iccProfile);
std::string sheet(const ChartRaster::Sheet& sheet);

}  // namespace TIFFWriter

}  // namespace charts
