// Where things go on a sheet. The canvas, the print layout window and the renderer all place tiles and labels
// with these operations, so what the user sees is what prints. Coordinates are page coordinates (origin at the
// lower-left corner, y upward) in whatever unit the caller uses.
#pragma once

#include "app/sheet/page_geometry.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

class SheetRenderer {
public:
    struct NaturalPlacement {
        std::vector<std::optional<PageRect>> frames;  // one per image; absent: not placed
        std::vector<std::size_t> oversized;           // images too large for the printable area alone
    };

    struct LabelAnchor {
        PagePoint point;  // the corner the label starts from
        double angle;     // radians; in the turned frame x runs along the side and negative y leads away
        double margin;    // the image's margin on the label's side
    };

    // The largest rectangle of the size's aspect ratio centred in `rect`, touching it on two opposite sides; the
    // rectangle itself when a side of the size is not above 0.
    static PageRect aspectFitRect(PageSize size, const PageRect& rect);

    // Flows images at their own size into `printable` in rows, left to right from the top left, each kept
    // `gutter` apart and with room for its margins (entry i of `margins`; negative or NaN sides count as 0). An
    // image too large for the area alone is reported oversized; one that does not fit below the rows so far
    // stays unplaced and a later, smaller image may still fit. Sizes that are not positive are skipped.
    static NaturalPlacement placeAtNaturalSize(const std::vector<PageSize>& sizes,
                                               const std::optional<std::vector<MarginInsets>>& margins,
                                               const PageRect& printable, double gutter);

    // The grid arrangement of Auto-Arrange: every row count k with ⌈n ÷ k⌉ columns whose last row is not empty
    // is tried, each image fitted and centred in its cell (shrunk by its margins when at least 1 × 1 remains),
    // and the grid covering the largest total area wins (fewer rows on a tie). Empty when nothing fits.
    static std::vector<PageRect> autoArrangeFrames(const std::vector<PageSize>& sizes,
                                                   const std::optional<std::vector<MarginInsets>>& margins,
                                                   const PageRect& rect, double gutter);

    // Where an image's label goes: on the side that was the picture's bottom before it was turned. Quarter
    // turns count modulo 4 (5 acts as 1, −1 as 3).
    static LabelAnchor labelAnchor(std::int64_t quarterTurns, const PageRect& frame, const MarginInsets& margins);
};
