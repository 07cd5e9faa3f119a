/*
 * Computes trim marks as plain line segments from a rectangle and a style, leaving the stroking to
 * the caller.
 */
#include "app/sheet/trim_marks.h"

namespace sheet {

std::vector<PageSegment> segments(TrimMarkStyle style, const PageRect& r, double gap, double scale) {
    switch (style) {
        case TrimMarkStyle::none:
            return {};
        case TrimMarkStyle::line:
            // The edges form a closed loop, each starting where the one before it ended.
            return {{{r.minX(), r.minY()}, {r.maxX(), r.minY()}},
                    {{r.maxX(), r.minY()}, {r.maxX(), r.maxY()}},
                    {{r.maxX(), r.maxY()}, {r.minX(), r.maxY()}},
                    {{r.minX(), r.maxY()}, {r.minX(), r.minY()}}};
        case TrimMarkStyle::crosshair: {
            // The arm reaches this far to both sides of the centre: at scale 2 it is 18, so each
            // stroke is 36 long.
            const double arm = 9 * scale;
            const PagePoint corners[] = {{r.minX() - gap, r.minY() - gap},
                                         {r.maxX() + gap, r.minY() - gap},
                                         {r.minX() - gap, r.maxY() + gap},
                                         {r.maxX() + gap, r.maxY() + gap}};
            std::vector<PageSegment> strokes;
            strokes.reserve(8);
            for (const PagePoint& c : corners) {
                strokes.push_back({{c.x - arm, c.y}, {c.x + arm, c.y}});
                strokes.push_back({{c.x, c.y - arm}, {c.x, c.y + arm}});
            }
            return strokes;
        }
    }
    // Reached only by a value outside the enumerators handled above.
    return {};
}

}  // namespace sheet
