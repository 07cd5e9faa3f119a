/*
 * Computes where images and their labels go on a page, using only the arguments passed in. Page
 * coordinates have y growing upward, so rows start at maxY and work down. One routine packs images
 * at their own size and reports those that cannot fit; another scales them into the grid that
 * covers the most area, using the aspect fit for each cell. Both read margins through the same
 * helper, which cleans them first.
 */
#include "app/sheet/sheet_renderer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sheet {

namespace {

// Layout comparisons forgive a hundredth of a unit, so a size computed to fill an area exactly still fits.
constexpr double kFitTolerance = 0.01;

double nonNegative(double value) {
    // The test must stay this way round: comparisons with NaN are false, so "value < 0 ? 0 :
    // value" would let NaN through.
    return value >= 0 ? value : 0;
}  // NaN counts as 0

// Entry i of the margins, each side made non-negative; none when there is no such entry.
std::optional<MarginInsets> marginsAt(const std::optional<std::vector<MarginInsets>>& margins, std::size_t i) {
    // The list may be shorter than the list of sizes; images past its end simply have no margins.
    if (!margins || i >= margins->size()) return std::nullopt;
    const MarginInsets& m = (*margins)[i];
    return MarginInsets{nonNegative(m.top), nonNegative(m.left), nonNegative(m.bottom), nonNegative(m.right)};
}

}  // namespace

// Scales by the smaller of the two side ratios, up or down, and centres the result. A 400 x 200
// size in a 100 x 100 rectangle at the origin gets factor 0.25 and becomes 100 x 50 at (0, 25). A
// size without two positive sides gives the whole rectangle.
PageRect SheetRenderer::aspectFitRect(PageSize size, const PageRect& rect) {
    const double w = size.width;
    const double h = size.height;
    if (!(w > 0) || !(h > 0)) return rect;
    const double f = std::min(rect.height() / h, rect.width() / w);
    return PageRect(rect.minX() + (rect.width() - w * f) * 0.5, rect.minY() + (rect.height() - h * f) * 0.5, w * f,
                    h * f);
}

// Fills rows from the top left in the given order, never scaling. The frames match sizes by index.
// An empty frame whose index is not in oversized means that the size was not positive or no room
// was left.
SheetRenderer::NaturalPlacement SheetRenderer::placeAtNaturalSize(
    const std::vector<PageSize>& sizes, const std::optional<std::vector<MarginInsets>>& margins,
    const PageRect& printable, double gutter) {
    NaturalPlacement result;
    result.frames.assign(sizes.size(), std::nullopt);
    if (!(printable.width() > 0) || !(printable.height() > 0)) return result;

    double x = printable.minX();
    double rowTop = printable.maxY();
    double rowHeight = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const double w = sizes[i].width;
        const double h = sizes[i].height;
        if (!(w > 0) || !(h > 0)) continue;
        const MarginInsets m = marginsAt(margins, i).value_or(MarginInsets{});

        const double roomWidth = printable.width() - m.left - m.right;
        const double roomHeight = printable.height() - m.top - m.bottom;
        // Measured against the whole printable area, so oversized means the image would not fit
        // even on an empty page.
        if (roomWidth < 1 || roomHeight < 1 || roomWidth + kFitTolerance < w || roomHeight + kFitTolerance < h) {
            result.oversized.push_back(i);
            continue;
        }

        const double cellWidth = m.left + w + m.right;
        const double cellHeight = m.top + h + m.bottom;
        // The new position is tried on copies and stored only if the image fits. An image that
        // finds no room thus leaves the current row open for a later, smaller one.
        double candidateX = x;
        double candidateTop = rowTop;
        double candidateRowHeight = rowHeight;
        // With x from 18 to 594 and a gutter of 10, a 300 wide cell moves x to 328; a second would
        // end at 628 and wraps. The first cell of a row never wraps, which would only waste
        // height.
        if (x > printable.minX() && x + cellWidth > printable.maxX() + kFitTolerance) {
            candidateX = printable.minX();
            candidateTop = rowTop - rowHeight - gutter;
            candidateRowHeight = 0;
        }
        if (candidateTop - cellHeight >= printable.minY() - kFitTolerance) {
            result.frames[i] = PageRect(candidateX + m.left, candidateTop - m.top - h, w, h);
            x = candidateX + cellWidth + gutter;
            rowTop = candidateTop;
            rowHeight = std::max(candidateRowHeight, cellHeight);
        }
    }
    return result;
}

// Tries every row count from 1 to n and keeps the grid whose frames have the largest total area.
// The result is empty when there are no sizes or no grid leaves cells of positive size, else it
// holds one frame per size.
std::vector<PageRect> SheetRenderer::autoArrangeFrames(const std::vector<PageSize>& sizes,
                                                       const std::optional<std::vector<MarginInsets>>& margins,
                                                       const PageRect& rect, double gutter) {
    const std::size_t n = sizes.size();
    std::vector<PageRect> best;
    double bestScore = -1;
    if (n == 0 || !(rect.width() > 0) || !(rect.height() > 0)) return best;

    std::vector<PageRect> frames;
    frames.reserve(n);
    for (std::size_t k = 1; k <= n; ++k) {
        const auto c = static_cast<std::size_t>(std::ceil(static_cast<double>(n) / static_cast<double>(k)));
        // For example, 5 images in 4 rows give 2 columns, and 3 rows already hold them all.
        if ((k - 1) * c >= n) continue;  // the last row would be empty
        const double cellWidth = (rect.width() - static_cast<double>(c - 1) * gutter) / static_cast<double>(c);
        const double cellHeight = (rect.height() - static_cast<double>(k - 1) * gutter) / static_cast<double>(k);
        if (c == 0 || !(cellWidth > 0) || !(cellHeight > 0)) continue;

        frames.clear();
        double score = 0;
        for (std::size_t j = 0; j < n; ++j) {
            const auto row = static_cast<double>(j / c);
            const auto column = static_cast<double>(j % c);
            PageRect cell(rect.minX() + column * (cellWidth + gutter),
                          rect.maxY() - (row + 1) * cellHeight - row * gutter, cellWidth, cellHeight);
            if (const auto m = marginsAt(margins, j)) {
                const PageRect shrunk(cell.origin.x + m->left, cell.origin.y + m->bottom,
                                      cell.size.width - (m->left + m->right), cell.size.height - (m->top + m->bottom));
                // Margins that would leave less than one unit on either side are ignored for this
                // image, which then uses the full cell.
                if (shrunk.size.width >= 1 && shrunk.size.height >= 1) cell = shrunk;
            }
            const PageSize& size = sizes[j];
            const PageRect frame = size.width > 0 && size.height > 0 ? aspectFitRect(size, cell) : cell;
            score += frame.width() * frame.height();
            frames.push_back(frame);
        }
        // On a tie the earlier grid, with fewer rows, stays.
        if (score > bestScore) {
            bestScore = score;
            best = frames;
        }
    }
    return best;
}

// Gives the corner where the label starts, its angle and the margin on that side, following the
// picture's original bottom edge as it turns. The sides must agree with
// SheetLayout::reservedInsets, which keeps the room free.
SheetRenderer::LabelAnchor SheetRenderer::labelAnchor(std::int64_t quarterTurns, const PageRect& frame,
                                                      const MarginInsets& margins) {
    // The mask also handles negative and large turns: -1 becomes 3 and 5 becomes 1.
    switch (quarterTurns & 3) {
        case 1:
            return {{frame.minX(), frame.maxY()}, -std::numbers::pi / 2, margins.left};
        case 2:
            return {{frame.maxX(), frame.maxY()}, std::numbers::pi, margins.top};
        case 3:
            return {{frame.maxX(), frame.minY()}, std::numbers::pi / 2, margins.right};
        default:
            return {{frame.minX(), frame.minY()}, 0, margins.bottom};
    }
}

}  // namespace sheet
