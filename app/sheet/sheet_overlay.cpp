// The sheet overlay: everything on a page that is not picture, drawn into the finished bitmap at print
// resolution so marks and text stay black in the bitmap's own colour space and never pass through a tone curve
// or a colour conversion.
#include "app/sheet/sheet_renderer.h"

#include "app/sheet/overlay_canvas.h"
#include "app/sheet/text_mask.h"
#include "app/sheet/trim_marks.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <utility>

namespace sheet {

namespace {

// Drawing sizes in points; multiplied by the pixels per point of the render.
constexpr double kLabelFontSize = 7;
constexpr double kCaptionTitleSize = 11;
constexpr double kCaptionLineSize = 8;
constexpr double kCaptionLineStep = 13;
constexpr double kLabelGap = 4;
constexpr double kLabelGapCrosshair = 11;
constexpr double kCaptionGap = 6;
constexpr double kCaptionGapCrosshair = 11;
constexpr double kRegistrationOffset = 18;
constexpr double kRegistrationArm = 9;

double finiteOrZero(double v) { return std::isfinite(v) ? v : 0; }

PageRect standardized(const PageRect& r) { return PageRect(r.minX(), r.minY(), r.width(), r.height()); }

// A stroke of `width` along an axis-aligned segment, with butt ends; nothing for a slanted segment.
std::optional<PageRect> strokeRect(const PageSegment& segment, double width) {
    const PagePoint& a = segment.start;
    const PagePoint& b = segment.end;
    if (a.y == b.y) return PageRect(std::min(a.x, b.x), a.y - width / 2, std::abs(b.x - a.x), width);
    if (a.x == b.x) return PageRect(a.x - width / 2, std::min(a.y, b.y), width, std::abs(b.y - a.y));
    return std::nullopt;
}

// Where a text mask goes when its line box has its upper-left corner (the start of the text, on the side of the
// glyphs' tops) at (u, v + th) in the frame of an anchor turned by `quarterTurns` (0: angle 0; 1: −π/2; 2: π;
// 3: π/2): the bitmap column and row of the turned mask's top-left pixel. That corner lands on a whole pixel
// (halves away from zero), so the side of the box facing the picture keeps its exact distance.
std::pair<long long, long long> turnedMaskOrigin(const PagePoint& anchor, int quarterTurns, double u, double top,
                                                 const TextMask& mask, double pageHeight) {
    const long long w = mask.width;
    const long long h = mask.height;
    switch (quarterTurns & 3) {
        case 1:  // text runs down the page, tops to the right: the corner is the box's upper right
            return {std::llround(anchor.x + top) - h, std::llround(pageHeight - (anchor.y - u))};
        case 2:  // upside down: the corner is the box's lower right
            return {std::llround(anchor.x - u) - w, std::llround(pageHeight - (anchor.y - top)) - h};
        case 3:  // text runs up the page, tops to the left: the corner is the box's lower left
            return {std::llround(anchor.x - top), std::llround(pageHeight - (anchor.y + u)) - w};
        default:
            return {std::llround(anchor.x + u), std::llround(pageHeight - (anchor.y + top))};
    }
}

}  // namespace

std::string SheetRenderer::profileLabelText(const PlacedImage& image, const SheetDocument& document,
                                            const std::optional<std::string>& annotation) {
    std::string label = std::filesystem::path(image.sourceURL.pathString()).stem().string();
    if (const auto profile = document.effectiveProfile(image)) label += " — " + profile->name;
    if (annotation && !annotation->empty()) label += "  ·  " + *annotation;
    return label;
}

void SheetRenderer::drawOverlay(const imaging::MutableImageView& bitmap,
                                const std::optional<imaging::ColorTag>& colorSpace, const SheetDocument& document,
                                const std::optional<std::string>& annotation, double dpi,
                                const Progress& progress) const {
    if (progress) progress("Drawing marks and labels…", 0.92);
    if (!colorSpace || bitmap.empty()) return;
    const double s = dpi / 72;
    if (!std::isfinite(s) || !(s > 0)) return;

    const SheetLayout& layout = document.layout;
    const double pageHeight = bitmap.height();
    const double border = layout.borderInches > 0 ? 72 * layout.borderInches * s : 0;
    if (!std::isfinite(border)) return;
    OverlayCanvas canvas(bitmap);
    std::optional<TextRasterizer> text;  // opened on the first label or caption
    const auto now = std::chrono::system_clock::now();

    for (const PlacedImage& image : document.images) {
        // An image missing from the cache has no tile on the page, and so no marks either.
        const auto entry = cache ? cache->entry(image.sourceURL.path()) : std::nullopt;
        if (!entry) continue;
        const int turns = static_cast<int>(image.rotationQuarterTurns & 3);
        double pixelWidth = entry->pixelSize.width;
        double pixelHeight = entry->pixelSize.height;
        if (turns & 1) std::swap(pixelWidth, pixelHeight);
        const PageRect frame = standardized(image.frame);
        if (!std::isfinite(frame.origin.x) || !std::isfinite(frame.origin.y) || !std::isfinite(frame.size.width) ||
            !std::isfinite(frame.size.height))
            continue;
        const PageRect picture =
            pixelWidth > 0 && pixelHeight > 0 ? aspectFitRect({pixelWidth, pixelHeight}, frame) : frame;
        const PageRect f(picture.minX() * s, picture.minY() * s, picture.width() * s, picture.height() * s);
        const PageRect outer(f.minX() - border, f.minY() - border, f.width() + 2 * border, f.height() + 2 * border);
        const MarginInsets m{finiteOrZero(image.margins.top), finiteOrZero(image.margins.left),
                             finiteOrZero(image.margins.bottom), finiteOrZero(image.margins.right)};
        const PageRect marginRect(f.minX() - m.left * s, f.minY() - m.bottom * s, f.width() + (m.left + m.right) * s,
                                  f.height() + (m.top + m.bottom) * s);
        const bool crosshair = image.markStyle == TrimMarkStyle::crosshair;

        if (border > 0) {
            // The border line covers exactly the band of its width around the picture.
            canvas.fillRects({
                PageRect(outer.minX(), f.maxY(), outer.width(), border),
                PageRect(outer.minX(), outer.minY(), outer.width(), border),
                PageRect(outer.minX(), f.minY(), border, f.height()),
                PageRect(f.maxX(), f.minY(), border, f.height()),
            });
        }

        // The lowest edge of the label's line box on the page (y up), once it is drawn.
        std::optional<double> labelBottom;
        if (layout.showProfileLabels) {
            const std::string label = profileLabelText(image, document, annotation);
            if (!text) text.emplace();
            if (const auto mask = text->render(OverlayFace::regular, kLabelFontSize * s, label)) {
                const LabelAnchor anchor = labelAnchor(image.rotationQuarterTurns, f, m);
                const double gap = crosshair ? kLabelGapCrosshair : kLabelGap;
                const double th = mask->lineHeight;
                const double v = -std::max(border, anchor.margin * s) - gap * s - th;
                const auto [left, top] = turnedMaskOrigin(anchor.point, turns, -border, v + th, *mask, pageHeight);
                // A mirrored image gets a mirror-image label in the same place.
                canvas.drawMask(*mask, turns, layout.effectiveMirror(image), left, top);
                const long long rows = (turns & 1) ? mask->width : mask->height;
                labelBottom = pageHeight - static_cast<double>(top + rows);
            }
        }

        if (image.chartCaption) {
            const auto lines = image.chartCaption->lines(now);
            const double gap = crosshair ? kCaptionGapCrosshair : kCaptionGap;
            // The caption starts below everything else under the picture: its margin, the border band and the
            // label's line box (a turned label that runs past the picture's bottom included), so no text lands
            // on the border or shares a row with the label.
            double captionTop = std::min(marginRect.minY(), outer.minY());
            if (labelBottom) captionTop = std::min(captionTop, *labelBottom);
            double y = captionTop - gap * s;
            if (!text) text.emplace();
            for (std::size_t i = 0; i < lines.size(); ++i) {
                const double size = (i == 0 ? kCaptionTitleSize : kCaptionLineSize) * s;
                const auto mask = text->render(OverlayFace::extraLight, size, lines[i]);
                // Each line's box lies below the one before, also for a face whose line is taller than the step.
                y -= std::max(kCaptionLineStep * s, mask ? mask->lineHeight : 0.0);
                if (mask) {
                    canvas.drawMask(*mask, 0, false, std::llround(f.minX()),
                                    std::llround(pageHeight - (y + mask->lineHeight)));
                }
            }
        }

        if (image.markStyle != TrimMarkStyle::none) {
            const double width = crosshair ? std::max(0.5, 0.75 * s) : std::max(0.5, 0.25 * s);
            std::vector<PageRect> strokes;
            for (const PageSegment& segment : segments(image.markStyle, marginRect, 0, s)) {
                if (const auto r = strokeRect(segment, width)) strokes.push_back(*r);
            }
            canvas.fillRects(strokes);
        }

        if (layout.showRegistrationMarks) {
            const double o = kRegistrationOffset * s;
            const double arm = kRegistrationArm * s;
            const double width = std::max(1.0, 0.75 * s);
            const PagePoint centres[4] = {{outer.minX() - o, outer.minY() - o},
                                          {outer.maxX() + o, outer.minY() - o},
                                          {outer.minX() - o, outer.maxY() + o},
                                          {outer.maxX() + o, outer.maxY() + o}};
            std::vector<PageRect> strokes;
            for (const PagePoint& c : centres) {
                strokes.emplace_back(c.x - arm, c.y - width / 2, 2 * arm, width);
                strokes.emplace_back(c.x - width / 2, c.y - arm, width, 2 * arm);
            }
            canvas.fillRects(strokes);
        }
    }
}

}  // namespace sheet
