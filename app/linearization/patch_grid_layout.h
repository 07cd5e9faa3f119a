// Where the measured patches of a chart sat, without a display: a grid laid out from the patches' names (A1, B12,
// …) or, when not every name is one, in reading order (by repeated runs when the readings are several runs of
// one chart, else as a square); the summary line; the cell geometry that centres the grid in a view; the hover
// read-out text and where it goes. Coordinates are flipped (y grows downwards), as the grid view draws.
#pragma once

#include "shared/measurement/replicate_averaging.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace linearization {

namespace PatchGrid {

// The row key (the leading letters, upper-cased) and the column (the decimal digits after them) of a grid name;
// none when the name does not start with letters followed by digits that fit a 64-bit integer.
struct GridName {
    std::string rowKey;
    std::int64_t column = 0;
    friend bool operator==(const GridName&, const GridName&) = default;
};
std::optional<GridName> gridName(std::string_view sampleName);

// Row keys in grid order: shorter first (in characters), then by code points (A … Z, AA, AB, …).
bool rowKeyPrecedes(const std::string& a, const std::string& b);

struct Layout {
    std::int64_t rows = 1;
    std::int64_t columns = 1;
    // (row, column) of each sample, in sample order.
    std::vector<std::pair<std::int64_t, std::int64_t>> cellForSample;
};
Layout layoutGrid(const std::vector<measurement::LocatedLabSample>& samples);

// "No measurements loaded", or "<n> patch(es) · <rows> × <columns> grid".
std::string summaryText(std::size_t sampleCount, const Layout& layout);

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool contains(double px, double py) const { return px >= x && px < x + width && py >= y && py < y + height; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// The square cells of a grid centred in a view: one rectangle per sample, inset by half a point; none when the
// cells would be smaller than one point or there is nothing to draw.
std::optional<std::vector<Rect>> patchRects(const Layout& layout, double width, double height);
// The first rectangle (in sample order) that holds the point.
std::optional<std::size_t> hitSample(const std::vector<Rect>& rects, double x, double y);

// " #<read index + 1>  <name or —>   L <%.2f>  a <%+.2f>  b <%+.2f> ".
std::string readoutText(const measurement::LocatedLabSample& sample);
// The read-out's origin: 12 points right of and below the pointer, flipped to the left or above where it would
// pass the view's right or bottom edge.
std::pair<double, double> readoutOrigin(double pointerX, double pointerY, double labelWidth, double labelHeight,
                                        double viewWidth, double viewHeight);

}  // namespace PatchGrid

}  // namespace linearization
