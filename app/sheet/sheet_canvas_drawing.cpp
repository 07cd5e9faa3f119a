// Painting the sheet canvas: the page, the grid and rulers, each image with its print marks and labels, and the
// selection decoration, all through a CanvasPainter in view points.
#include "app/sheet/sheet_canvas.h"

#include "app/sheet/sheet_renderer.h"
#include "app/sheet/trim_marks.h"

#include "platform/numbers.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

namespace sheet {

namespace {

// A ruler never draws more ticks than this along one edge (a view far larger than anything on screen).
constexpr long long maximumRulerTicks = 20000;

// Changes no signs itself: the result is only as normalised as what minX(), minY(), width() and
// height() report for the input.
PageRect normalizedRect(const PageRect& r) {
    return PageRect(r.minX(), r.minY(), r.width(), r.height());
}

std::optional<PageRect> intersection(const PageRect& a, const PageRect& b) {
    const double x0 = std::max(a.minX(), b.minX()), x1 = std::min(a.maxX(), b.maxX());
    const double y0 = std::max(a.minY(), b.minY()), y1 = std::min(a.maxY(), b.maxY());
    if (!(x1 > x0) || !(y1 > y0)) return std::nullopt;
    return PageRect(x0, y0, x1 - x0, y1 - y0);
}

bool intersects(const PageRect& a, const PageRect& b) {
    return intersection(a, b).has_value();
}

// Turns NaN and both infinities into 0, so one bad margin cannot spoil the coordinates computed
// from it.
double finiteOr0(double v) {
    return std::isfinite(v) ? v : 0;
}

// Margins are in sheet points and the rect in view points, so s converts them. With c starting at
// x 100 and 200 wide, left 10, right 20 and s 2, the result starts at 80 and is 260 wide. The
// view's y axis points up, which is why the bottom margin moves the origin. A negative margin
// shrinks the rect.
PageRect grownByMargins(const PageRect& c, const MarginInsets& m, double s) {
    const double left = finiteOr0(m.left), right = finiteOr0(m.right);
    const double top = finiteOr0(m.top), bottom = finiteOr0(m.bottom);
    return PageRect(c.minX() - s * left, c.minY() - s * bottom, c.width() + s * (left + right),
                    c.height() + s * (top + bottom));
}

bool hasMargins(const MarginInsets& m) {
    return m.top != 0 || m.left != 0 || m.bottom != 0 || m.right != 0;
}

// Converts the border from inches to view points at 72 points per inch: 0.125 inches at scale 2
// gives 18. A zero or negative setting yields 0, so callers can add the result without checking
// for a border.
double borderWidth(const SheetLayout& layout, double s) {
    return layout.borderInches > 0 ? 72 * layout.borderInches * s : 0;
}

std::string lastPathComponent(const PlacedImage& image) {
    return image.sourceURL.path().filename().string();
}

// Tick lengths: 9 at every major unit, else 4 at odd and 6 at even tick indices.
double tickLength(long long index, long long subdivisions) {
    // With 4 subdivisions, indices 0 to 4 give 9, 4, 6, 4, 9. With 2, every even index is already
    // a major tick, so 6 never occurs. Negative indices, left of or above the paper, follow the
    // same pattern because only a remainder of zero is tested.
    if (index % subdivisions == 0) return 9;
    return (index % 2 != 0) ? 4 : 6;
}

// Steps are in sheet points. majorStep must equal minorStep times subdivisions, because the rulers
// find major ticks by index while the grid steps by majorStep directly.
struct RulerUnits {
    double minorStep;
    double majorStep;
    long long subdivisions;
};

// Metric ticks fall every half centimetre and are labelled each centimetre; otherwise they fall
// every 18 points, a quarter inch, and are labelled each inch.
RulerUnits rulerUnits(SheetUnits units) {
    constexpr double pointsPerCentimetre = 72.0 / 2.54;
    if (units == SheetUnits::metric) return {pointsPerCentimetre / 2, pointsPerCentimetre, 2};
    return {18, 72, 4};
}

// The ruler label of a major tick: its distance in major units.
std::string rulerLabel(long long index, long long subdivisions) {
    // The division is exact because callers pass major ticks only: with 4 subdivisions, index 8
    // reads "2" and index -4 reads "-1".
    return std::to_string(index / subdivisions);
}

}  // namespace

// Gives the rect, in view points, that the picture fills inside its frame. The marks, labels,
// clipping warning and registration marks are all placed from this rect, so they stay aligned with
// the picture when its proportions differ from the frame's.
PageRect SheetCanvas::contentRect(const PlacedImage& image, const SourceImageCache::Entry& entry,
                                  const Transform& transform) {
    const PageRect frame = transform.apply(normalizedRect(image.frame));
    PageSize size{entry.pixelSize.width, entry.pixelSize.height};
    // An odd number of quarter turns swaps the sides before fitting, so a 3000 by 2000 source is
    // fitted as 2000 by 3000. Testing against 0 rather than 1 also covers negative turns, where
    // the remainder is -1.
    if (image.rotationQuarterTurns % 2 != 0) std::swap(size.width, size.height);
    return SheetRenderer::aspectFitRect(size, frame);
}

// Later steps paint over earlier ones: the backdrop, the images in document order, registration
// marks, the marquee, and the rulers last so that nothing covers them. The rulers are laid out
// from the visible rect rather than the dirty one, which keeps them at the edges of the view.
void SheetCanvas::draw(const PageRect& dirty, const PageRect& visible, CanvasPainter& painter) {
    const SheetLayout& layout = document_.layout;
    const Transform transform = sheetTransform();
    const double scale = currentScale();
    const PageRect page = transform.apply(PageRect(0, 0, layout.paperSize.width, layout.paperSize.height));

    // The background, the page and its shadow, the printable area and the grid depend on these alone, so a
    // painter can keep them between paints.
    std::string backdropKey;
    // The space after each number keeps neighbouring values apart; without it, 1 followed by 23
    // and 12 followed by 3 would produce the same key.
    for (const double value : {transform.tx, transform.ty, transform.scale, layout.paperSize.width,
                               layout.paperSize.height, layout.imageableBounds.origin.x, layout.imageableBounds.origin.y,
                               layout.imageableBounds.size.width, layout.imageableBounds.size.height})
        backdropKey += platform::formatShortest(value) + " ";
    backdropKey += showRulerGuides ? "grid " : "none ";
    backdropKey += std::to_string(static_cast<int>(units));
    // Anything new that this callback reads must also go into the key, or a painter that keeps the
    // backdrop could show an outdated one. Drawing has to go through the painter passed in, not
    // the outer one, since it may be a different target.
    painter.drawBackdrop(dirty, backdropKey, [&](CanvasPainter& backdrop, const PageRect& area) {
        backdrop.fillRect(area, backdrop.windowBackgroundColor());
        backdrop.fillRectWithShadow(page, canvasColors::white, canvasColors::black.withAlpha(0.35), 8, {0, -2});
        backdrop.strokeDashedRect(transform.apply(layout.imageableBounds), canvasColors::systemGray.withAlpha(0.6), 1,
                                  {4, 3});
        if (showRulerGuides) drawGrid(backdrop);
    });

    for (const PlacedImage& image : document_.images) drawImage(image, dirty, page, transform, scale, painter);

    if (layout.showRegistrationMarks) drawRegistrationMarks(transform, scale, painter);
    if (marqueeRectSheet) drawMarqueeRect(transform.apply(*marqueeRectSheet), painter);
    if (showRulerGuides) drawRulers(visible, painter);
}

void SheetCanvas::drawImage(const PlacedImage& image, const PageRect& dirty, const PageRect& page,
                            const Transform& transform, double scale, CanvasPainter& painter) {
    // redrawRect has to enclose everything drawn below for this image, including marks, captions
    // and handles. Whatever lies outside it can be missing after a partial repaint.
    if (!intersects(redrawRect(image, scale, transform), dirty)) return;
    const SheetLayout& layout = document_.layout;
    const PageRect frame = transform.apply(normalizedRect(image.frame));
    const std::optional<SourceImageCache::Entry> entry = cache ? cache->peek(image.sourceURL.path()) : std::nullopt;

    // Until a cache entry exists, the frame stands in for the content, so the placeholder still
    // gets the clipping warning and the selection outline. Trim marks and the margin outline need
    // a real entry and are left out.
    PageRect content = frame;
    if (!entry) {
        painter.fillRect(frame, canvasColors::darkGray);
        painter.drawText(lastPathComponent(image), {frame.minX() + 4, frame.minY() + 4},
                         {CanvasFont::Face::application, 10}, canvasColors::white);
    } else {
        content = contentRect(image, *entry, transform);
        // The entry can exist while no preview is available; the border, labels and caption are
        // then still drawn around the empty content rect.
        if (const auto picture = previewImage(image, *entry)) {
            painter.save();
            painter.clipToRect(page);
            painter.drawImage(*picture, content);
            painter.restore();
        }
        if (layout.borderInches > 0 || layout.showProfileLabels || image.chartCaption)
            drawMarksAndLabels(image, content, page, scale, painter);
    }

    if (showClippingWarning) {
        // Only the part on the paper is considered. The even-odd fill tints that part minus the
        // printable area, so the picture stays untinted where it will print. If the two are equal
        // nothing is clipped and no tint is drawn.
        if (const auto onPaper = intersection(content, page)) {
            const auto printable = intersection(*onPaper, transform.apply(layout.imageableBounds));
            if (!printable || !(*printable == *onPaper))
                painter.fillEvenOdd(*onPaper, printable, canvasColors::systemRed.withAlpha(0.3));
        }
    }

    if (entry && image.markStyle != TrimMarkStyle::none) {
        // The marks sit around the content plus its margins. Their line width follows the zoom but
        // never drops below 0.5: crosshairs are 0.75 wide at scale 1, and at scale 0.5 the
        // computed 0.375 is raised to 0.5.
        const PageRect around = grownByMargins(content, image.margins, scale);
        const double width = image.markStyle == TrimMarkStyle::crosshair ? std::max(0.5, scale * 0.75)
                                                                          : std::max(0.5, scale * 0.25);
        painter.save();
        painter.clipToRect(page);
        painter.strokeSegments(segments(image.markStyle, around, 0, scale), canvasColors::black, width);
        painter.restore();
    }

    // Everything past this return is selection decoration, so drawing meant for every image
    // belongs above it. The page clip has been restored by now, and outlines and handles may
    // extend beyond the paper.
    if (selectedIDs_.count(image.id) == 0) return;
    const CanvasColor accent = painter.accentColor();
    const bool isAnchor = anchorID_ && *anchorID_ == image.id;
    if (isAnchor)
        painter.strokeRect(frame, accent, 1.5);
    else
        painter.strokeRect(frame, accent.withAlpha(0.6), 1);
    // Handles appear only when the anchor is the sole selected image; in a larger selection the
    // anchor is told apart by its stronger outline alone.
    if (isAnchor && selectedIDs_.size() == 1) {
        for (const auto& [corner, handle] : handleRects(frame)) {
            (void)corner;
            painter.fillRect(handle, canvasColors::white);
            painter.strokeRect(handle, accent, 1);
        }
    }
    if (entry && hasMargins(image.margins))
        painter.strokeDashedRect(grownByMargins(content, image.margins, scale), accent.withAlpha(0.7), 1, {3, 3});
}

void SheetCanvas::drawMarksAndLabels(const PlacedImage& image, const PageRect& content, const PageRect& page,
                                     double s, CanvasPainter& painter) const {
    const SheetLayout& layout = document_.layout;
    const double bw = borderWidth(layout, s);
    const bool crosshair = image.markStyle == TrimMarkStyle::crosshair;
    painter.save();
    painter.clipToRect(page);

    // A stroke is centred on its path, so moving the path out by half the width makes the border
    // cover exactly the band from the content edge to bw outside it, hiding none of the picture.
    if (layout.borderInches > 0)
        painter.strokeRect(PageRect(content.minX() - bw / 2, content.minY() - bw / 2, content.width() + bw,
                                    content.height() + bw),
                           canvasColors::black, bw);

    if (layout.showProfileLabels) {
        const std::string text = SheetRenderer::profileLabelText(image, document_, printConditionsLabel_);
        const CanvasFont font{CanvasFont::Face::application, std::max(5.0, 7 * s)};
        // Reduces the turns to 0..3 even when negative: -1 % 4 is -1, plus 4 is 3, and 3 % 4 stays
        // 3.
        const auto anchor = SheetRenderer::labelAnchor(((image.rotationQuarterTurns % 4) + 4) % 4, content,
                                                       image.margins);
        const double x = -bw;
        // The offset is measured in the label's own rotated axes, outward from the anchor. It
        // clears the border or the margin, whichever is larger, then a gap, then the text height.
        // At scale 1 with neither border nor margin, y is -(0 + 4 + 7) = -11, or -18 with
        // crosshairs, which need more room.
        const double y = -(std::max(bw, finiteOr0(anchor.margin) * s) + (crosshair ? 11 : 4) * s + font.size);
        // The right-hand transform applies first: the label is rotated about the origin and then
        // moved to the anchor. The computation of x0 below repeats that order and must change with
        // it.
        CanvasAffine placed = CanvasAffine::translation(anchor.point.x, anchor.point.y)
                                  .after(CanvasAffine::rotation(anchor.angle));
        // The label is flipped only if the image is mirrored and the current preview mode shows
        // that mirroring; in the original mode this depends on the layout giving positive output.
        const bool showsMirrored = previewMode == SheetPreviewMode::negative ||
                                   previewMode == SheetPreviewMode::correctedNegative ||
                                   (previewMode == SheetPreviewMode::original && layout.isPositiveOutput());
        if (layout.effectiveMirror(image) && showsMirrored) {
            // Reflect the label about the vertical line through its own centre.
            const PagePoint centre{painter.textWidth(text, font) / 2 - bw, y + font.size / 2};
            // The view x of the label's centre once placed. The three steps below map x to 2 * x0
            // - x, so the text reads reversed but keeps its centre. The mirror must come after the
            // placement because x0 is a view coordinate.
            const double x0 = CanvasAffine::rotation(anchor.angle).apply(centre).x + anchor.point.x;
            const CanvasAffine mirror = CanvasAffine::translation(x0, 0)
                                            .after(CanvasAffine::scaling(-1, 1))
                                            .after(CanvasAffine::translation(-x0, 0));
            placed = mirror.after(placed);
        }
        painter.drawText(text, {x, y}, font, canvasColors::black, placed);
    }

    if (image.chartCaption) {
        const auto lines = image.chartCaption->lines(std::chrono::system_clock::now());
        const PageRect margins = grownByMargins(content, image.margins, s);
        // Starts below the lower of the content and margin edges, so a negative bottom margin
        // cannot pull the caption over the picture. y drops before each line is drawn: at scale 1
        // without crosshairs, the first line lies 6 + 13 = 19 points below that edge.
        double y = std::min(margins.minY(), content.minY()) - (crosshair ? 11 : 6) * s;
        for (std::size_t index = 0; index < lines.size(); ++index) {
            y -= 13 * s;
            const double size = std::max(4.0, (index == 0 ? 11 : 8) * s);
            painter.drawText(lines[index], {content.minX(), y}, {CanvasFont::Face::captionThin, size},
                             canvasColors::black);
        }
    }
    painter.restore();
}

void SheetCanvas::drawRegistrationMarks(const Transform& transform, double s, CanvasPainter& painter) const {
    const double bw = borderWidth(document_.layout, s);
    // Each cross is centred 18 points out from a corner on both axes, with arms of 9, so at scale
    // 1 the arms end 9 points clear of the bordered content.
    const double d = 18 * s, a = 9 * s;
    std::vector<PageSegment> strokes;
    for (const PlacedImage& image : document_.images) {
        const auto entry = cache ? cache->peek(image.sourceURL.path()) : std::nullopt;
        // Without a cache entry the pixel size is unknown and the content rect cannot be computed,
        // so the image gets no marks yet.
        if (!entry) continue;
        const PageRect c = contentRect(image, *entry, transform);
        const PageRect r(c.minX() - bw, c.minY() - bw, c.width() + 2 * bw, c.height() + 2 * bw);
        for (const PagePoint p : {PagePoint{r.minX() - d, r.minY() - d}, PagePoint{r.maxX() + d, r.minY() - d},
                                  PagePoint{r.minX() - d, r.maxY() + d}, PagePoint{r.maxX() + d, r.maxY() + d}}) {
            strokes.push_back({{p.x - a, p.y}, {p.x + a, p.y}});
            strokes.push_back({{p.x, p.y - a}, {p.x, p.y + a}});
        }
    }
    if (!strokes.empty()) painter.strokeSegments(strokes, canvasColors::black, std::max(0.5, 0.75 * s));
}

void SheetCanvas::drawGrid(CanvasPainter& painter) const {
    const PageSize paper = document_.layout.paperSize;
    if (!(paper.width > 0) || !(paper.height > 0)) return;
    const Transform transform = sheetTransform();
    const RulerUnits units = rulerUnits(this->units);
    const auto lines = [&](double step) {
        std::vector<PageSegment> path;
        // Lines start at 1 and stop 0.01 short of the far edge, so rounding cannot put one on top
        // of the page edge. For a width of 612 and a step of 18, k = 34 lands on 612 and is
        // dropped, leaving 33 as the last.
        for (long long k = 1; k * step < paper.width - 0.01 && k < maximumRulerTicks; ++k)
            path.push_back({transform.apply(PagePoint{k * step, 0}), transform.apply(PagePoint{k * step, paper.height})});
        for (long long k = 1; k * step < paper.height - 0.01 && k < maximumRulerTicks; ++k)
            path.push_back({transform.apply(PagePoint{0, k * step}), transform.apply(PagePoint{paper.width, k * step})});
        return path;
    };
    // The minor pass also covers the major positions; the major pass then goes over them with a
    // wider, stronger line, so the order matters.
    painter.strokeSegments(lines(units.minorStep), canvasColors::systemGray.withAlpha(0.18), 0.5);
    painter.strokeSegments(lines(units.majorStep), canvasColors::systemGray.withAlpha(0.38), 1);
}

void SheetCanvas::drawRulers(const PageRect& visible, CanvasPainter& painter) const {
    const PageRect v = normalizedRect(visible);
    if (!(v.width() > 40) || !(v.height() > 40)) return;
    const PageRect left(v.minX(), v.minY(), rulerThickness, v.height());
    const PageRect top(v.minX(), v.maxY() - rulerThickness, v.width(), rulerThickness);
    painter.fillRect(left, painter.windowBackgroundColor());
    painter.fillRect(top, painter.windowBackgroundColor());
    painter.strokeSegments({{{top.minX(), top.minY() + 0.5}, {top.maxX(), top.minY() + 0.5}},
                            {{left.maxX() - 0.5, left.minY()}, {left.maxX() - 0.5, left.maxY()}}},
                           canvasColors::systemGray, 1);

    const Transform transform = sheetTransform();
    const RulerUnits units = rulerUnits(this->units);
    const double step = units.minorStep;
    const CanvasColor labelColor = painter.secondaryLabelColor();
    const CanvasFont font{CanvasFont::Face::application, 8.5};
    std::vector<PageSegment> ticks;

    const double x0 = transform.invert(PagePoint{v.minX(), 0}).x;
    const double x1 = transform.invert(PagePoint{v.maxX(), 0}).x;
    // This check must precede the cast, because converting NaN or infinity to an integer is
    // undefined.
    if (std::isfinite(x0) && std::isfinite(x1)) {
        // Rounding down starts at or just before the left edge: x0 = -50 with a step of 18 gives
        // -3, at -54. Ticks that would fall under the left ruler are skipped inside the loop.
        const auto first = static_cast<long long>(std::floor(x0 / step));
        for (long long i = first; i * step <= x1 && i - first < maximumRulerTicks; ++i) {
            const double vx = transform.apply(PagePoint{i * step, 0}).x;
            if (!(vx > left.maxX())) continue;
            ticks.push_back({{vx + 0.5, top.minY()}, {vx + 0.5, top.minY() + tickLength(i, units.subdivisions)}});
            if (i % units.subdivisions == 0)
                painter.drawText(rulerLabel(i, units.subdivisions), {vx + 2.5, top.minY() + 7}, font, labelColor);
        }
    }

    // The left ruler counts from the paper's top edge downward.
    const double paperHeight = document_.layout.paperSize.height;
    const double yTop = transform.invert(PagePoint{0, v.maxY()}).y;
    const double yBottom = transform.invert(PagePoint{0, v.minY()}).y;
    if (std::isfinite(yTop) && std::isfinite(yBottom)) {
        // Sheet y grows upward while this ruler counts downward, hence the subtraction from the
        // paper height. With a height of 792 and a step of 18, index 0 is at 792 and index 4 at
        // 720, labelled "1"; a view top at 810 starts at -1, above the paper.
        const auto first = static_cast<long long>(std::floor((paperHeight - yTop) / step));
        const double last = (paperHeight - yBottom) / step;
        for (long long j = first; static_cast<double>(j) <= last && j - first < maximumRulerTicks; ++j) {
            const double vy = transform.apply(PagePoint{0, paperHeight - j * step}).y;
            // Leaves the corner where the two rulers meet free of ticks and labels.
            if (!(vy < top.minY())) continue;
            ticks.push_back({{left.maxX() - tickLength(j, units.subdivisions), vy + 0.5}, {left.maxX(), vy + 0.5}});
            if (j % units.subdivisions == 0)
                painter.drawText(rulerLabel(j, units.subdivisions), {left.minX() + 2, vy - 11}, font, labelColor);
        }
    }
    painter.strokeSegments(ticks, labelColor.withAlpha(0.7), 1);
}

}  // namespace sheet
