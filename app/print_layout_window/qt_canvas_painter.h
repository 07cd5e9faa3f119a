// The sheet canvas's painter on a QPainter: view points with y upward are flipped once, here, into the
// widget's y-down points. Theme colours come from the widget's palette; text sizes are view points whatever
// the device's resolution; the page's shadow is a blurred mask kept between paints.
#pragma once

#include "app/sheet/canvas_painter.h"

#include <QFont>
#include <QImage>
#include <QPalette>
#include <QRect>
#include <QSize>

#include <optional>
#include <string>

class QPainter;
class QPaintDevice;

namespace print_layout_window {

class QtCanvasPainter final : public sheet::CanvasPainter {
public:
    // What a widget's painters keep between paints: the shadow mask of the last page size, reused while the page
    // keeps its size, and the mask tinted in the last shadow colour; the backdrop of the last key, size, scale
    // and palette, copied where the canvas is redrawn until one of them changes.
    struct ShadowCache {
        QImage mask;
        QSize pageSize;
        double blurRadius = -1;
        QImage tinted;
        QColor tint;
        QImage backdrop;
        std::string backdropKey;
    };
    // Backdrops are kept only up to this many device pixels (a view zoomed far in draws its own).
    static constexpr qint64 maximumBackdropPixels = qint64{16} << 20;
    // Page shadows are kept whole up to this many pixels; a larger page (a view zoomed far in) has the part of
    // its shadow made that the paint shows.
    static constexpr qint64 maximumShadowPixels = qint64{4} << 20;

    // `height` is the widget's height in points (the flip); `shadows` may be null (no reuse).
    QtCanvasPainter(QPainter& painter, double height, const QPalette& palette, ShadowCache* shadows = nullptr);

    sheet::CanvasColor accentColor() const override;
    sheet::CanvasColor windowBackgroundColor() const override;
    sheet::CanvasColor secondaryLabelColor() const override;

    void fillRect(const sheet::PageRect& rect, const sheet::CanvasColor& color) override;
    void strokeRect(const sheet::PageRect& rect, const sheet::CanvasColor& color, double lineWidth) override;
    void strokeDashedRect(const sheet::PageRect& rect, const sheet::CanvasColor& color, double lineWidth,
                          const std::vector<double>& dash) override;
    void strokeSegments(const std::vector<sheet::PageSegment>& segments, const sheet::CanvasColor& color,
                        double lineWidth) override;
    void fillEvenOdd(const sheet::PageRect& outer, const std::optional<sheet::PageRect>& inner,
                     const sheet::CanvasColor& color) override;
    void drawBackdrop(
        const sheet::PageRect& dirty, const std::string& key,
        const std::function<void(sheet::CanvasPainter& painter, const sheet::PageRect& area)>& draw) override;
    void fillRectWithShadow(const sheet::PageRect& rect, const sheet::CanvasColor& color,
                            const sheet::CanvasColor& shadow, double blurRadius, sheet::PagePoint offset) override;
    void drawImage(const imaging::Image& image, const sheet::PageRect& rect) override;
    void drawText(const std::string& text, sheet::PagePoint origin, const sheet::CanvasFont& font,
                  const sheet::CanvasColor& color, const sheet::CanvasAffine& transform) override;
    double textWidth(const std::string& text, const sheet::CanvasFont& font) const override;
    void save() override;
    void restore() override;
    void clipToRect(const sheet::PageRect& rect) override;

    // The font of a canvas face at `size` view points on `device` (exact whatever its logical DPI).
    static QFont font(const sheet::CanvasFont& font, const QPaintDevice* device);
    // A blurred copy of an alpha mask (three box passes per axis, about a Gaussian of the radius).
    static QImage blurredMask(const QImage& mask, double radius);
    // The part `window` of the blurred mask of a page of `page` pixels lying `pad` pixels inside an empty mask
    // ((page + 2·pad) pixels each way), pixel for pixel what blurredMask gives on the whole mask; made from the
    // mask of a page no larger than twice the blur's reach, since the rows and columns farther than the reach
    // from both ends of the page are alike. Its cost follows the window and the blur, never the page's size.
    static QImage pageShadowMask(QSize page, int pad, double radius, const QRect& window);

private:
    // The font of a canvas face on this painter's device and its descent, kept for the last face asked for
    // (a paint asks for few faces, many times each).
    struct ResolvedFont {
        sheet::CanvasFont face;
        QFont font;
        double descent = 0;
    };
    const ResolvedFont& resolved(const sheet::CanvasFont& face) const;

    QPainter& painter_;
    double height_;
    QPalette palette_;
    ShadowCache* shadows_;
    // The part of the view a backdrop is drawn for, while it is drawn (view points, y upward): a large page's
    // shadow is made for this part only.
    std::optional<sheet::PageRect> backdropArea_;
    mutable std::optional<ResolvedFont> lastFont_;
};

}  // namespace print_layout_window
