// Inking marks and text into a finished page bitmap. Everything the sheet overlay draws is an axis-aligned
// rectangle or an upright text mask turned by quarter turns, so drawing is exact pixel arithmetic: each pixel
// receives the fraction of its area a stroke covers, and black ink is composited with that coverage in the
// bitmap's own encoding (0 is black in gray, RGB and the printer's device RGB alike).
//
// Coordinates given to the canvas are page pixels with the origin at the lower-left corner and y upward; the
// bitmap's rows run from the top, and the canvas flips once, here.
#pragma once

#include "app/sheet/page_geometry.h"
#include "app/sheet/text_mask.h"
#include "platform/imaging/image.h"

#include <vector>

namespace sheet {

class OverlayCanvas {
public:
    explicit OverlayCanvas(const imaging::MutableImageView& bitmap) : bitmap_(bitmap) {}

    // Inks the union of the rectangles: a pixel covered by several gets the largest of their coverages, once.
    // Rectangles that are not finite or have no area are skipped.
    void fillRects(const std::vector<PageRect>& rects);

    // Inks a text mask whose line box (upright: the mask's size) is turned by `quarterTurns` (0: upright; 1:
    // reading downward; 2: upside down; 3: reading upward) and has its top-left bitmap pixel (after turning) at
    // column `left`, row `top`. `mirrored` flips the turned box left to right in place.
    void drawMask(const TextMask& mask, int quarterTurns, bool mirrored, long long left, long long top);

    // Composites black ink over one pixel with coverage 0 … 1; pixels outside the bitmap are ignored.
    void ink(long long x, long long y, double coverage);

    int width() const { return bitmap_.width(); }
    int height() const { return bitmap_.height(); }

private:
    imaging::MutableImageView bitmap_;
};

}  // namespace sheet
