// The strokes of the trim marks drawn around an image, on the sheet canvas and on the rendered page alike. Both
// pass the image's frame grown by its margins, a gap of 0 and their drawing scale.
#pragma once

#include "app/sheet/page_geometry.h"
#include "app/sheet/sheet_enumerations.h"

#include <vector>

namespace sheet {

// The strokes of a trim-mark style around a rectangle. `line` traces the four edges (gap and scale unused);
// `crosshair` draws a cross with arms of 9 × scale at each corner pushed out by the gap, horizontal stroke
// first, corners in the order lower-left, lower-right, upper-left, upper-right; `none` draws nothing.
std::vector<PageSegment> segments(TrimMarkStyle style, const PageRect& around, double gap, double scale);

}  // namespace sheet
