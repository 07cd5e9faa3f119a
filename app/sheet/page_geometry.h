// Points, sizes and rectangles of a sheet. Page coordinates have their origin at the lower-left corner of the
// page, x to the right and y upward; the unit is whatever the caller uses (points on the canvas, pixels in a
// render).
#pragma once

#include <algorithm>
#include <cmath>

namespace sheet {

struct PagePoint {
    double x = 0;
    double y = 0;

    bool operator==(const PagePoint&) const = default;
};

struct PageSize {
    double width = 0;
    double height = 0;

    bool operator==(const PageSize&) const = default;
};

// A rectangle as stored: an origin and a size, either of whose sides may be negative. Equality compares the
// stored origin and size. The edge and extent accessors read the rectangle as the area it covers, whatever the
// sign of its size: minX is the left edge, width is never negative.
struct PageRect {
    PagePoint origin{};
    PageSize size{};

    PageRect() = default;
    PageRect(PagePoint origin_, PageSize size_) : origin(origin_), size(size_) {}
    PageRect(double x, double y, double width, double height) : origin{x, y}, size{width, height} {}

    double minX() const { return std::min(origin.x, origin.x + size.width); }
    double maxX() const { return std::max(origin.x, origin.x + size.width); }
    double minY() const { return std::min(origin.y, origin.y + size.height); }
    double maxY() const { return std::max(origin.y, origin.y + size.height); }
    double width() const { return std::abs(size.width); }
    double height() const { return std::abs(size.height); }

    bool operator==(const PageRect&) const = default;
};

// One stroke, from start to end.
struct PageSegment {
    PagePoint start{};
    PagePoint end{};

    bool operator==(const PageSegment&) const = default;
};

// Room on each side of a rectangle, in points.
struct MarginInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;

    bool operator==(const MarginInsets&) const = default;
};

}  // namespace sheet
