// Points, sizes and rectangles of scan images, in image coordinates: origin at the lower-left, y upwards, as the
// image's extent places it (a crop keeps the coordinates of the image it came from).
#pragma once

#include <cmath>
#include <limits>

namespace scan {

struct ScanPoint {
    double x = 0;
    double y = 0;
    bool operator==(const ScanPoint&) const = default;
};

struct ScanSize {
    double width = 0;
    double height = 0;
    bool operator==(const ScanSize&) const = default;
};

// A rectangle by origin and size. A negative width or height counts from the other corner: minimum and maximum
// are those of the standardised rectangle.
struct ScanRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    ScanRect() = default;
    ScanRect(double x_, double y_, double width_, double height_) : x(x_), y(y_), width(width_), height(height_) {}
    ScanRect(ScanPoint origin, ScanSize size) : x(origin.x), y(origin.y), width(size.width), height(size.height) {}

    // The plane: the extent of an image without bounds.
    static ScanRect infinite() {
        const double big = std::numeric_limits<double>::infinity();
        return {-big, -big, big, big};
    }
    bool isInfinite() const {
        return std::isinf(x) || std::isinf(y) || std::isinf(width) || std::isinf(height);
    }
    bool isFinite() const {
        return std::isfinite(x) && std::isfinite(y) && std::isfinite(width) && std::isfinite(height);
    }

    ScanRect standardized() const {
        ScanRect r = *this;
        if (r.width < 0) {
            r.x += r.width;
            r.width = -r.width;
        }
        if (r.height < 0) {
            r.y += r.height;
            r.height = -r.height;
        }
        return r;
    }
    double minX() const { return standardized().x; }
    double minY() const { return standardized().y; }
    double maxX() const { return standardized().x + standardized().width; }
    double maxY() const { return standardized().y + standardized().height; }
    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }
    // No area (a zero or NaN side).
    bool isEmpty() const { return !(std::abs(width) > 0) || !(std::abs(height) > 0); }

    // Whether `other` lies wholly inside this rectangle (edges included); false when either holds a NaN.
    bool contains(const ScanRect& other) const;
    // The part both cover; the zero rectangle when they do not meet.
    ScanRect intersection(const ScanRect& other) const;

    bool operator==(const ScanRect&) const = default;
};

}  // namespace scan
