/*
 * Compares and clips rectangles through their standardised forms, so a negative width or height is
 * accepted on either side.
 */
#include "shared/target/scan/scan_rect.h"

#include <algorithm>

namespace scan {

bool ScanRect::contains(const ScanRect& other) const {
    const ScanRect outer = standardized(), inner = other.standardized();
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

ScanRect ScanRect::intersection(const ScanRect& other) const {
    const ScanRect p = standardized(), q = other.standardized();
    const double x0 = std::max(p.x, q.x), y0 = std::max(p.y, q.y);
    const double x1 = std::min(p.x + p.width, q.x + q.width), y1 = std::min(p.y + p.height, q.y + q.height);
    // Edges that only touch pass: spans 0 to 2 and 2 to 5 give zero width at x = 2.
    if (!(x1 >= x0) || !(y1 >= y0)) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace scan
