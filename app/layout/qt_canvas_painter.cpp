/*
 * Draws the canvas's rectangles, lines, images and text through a QPainter, in points that count y
 * upward from the bottom edge. The constructor installs the flip on the painter; images and text,
 * which run downward, flip back locally. An optional ShadowCache from the caller holds the blurred
 * page mask, its tinted copy and the rendered backdrop, so that later painters can reuse them;
 * without it the backdrop is drawn directly and shadows are built for each call. Rectangles with
 * non-finite coordinates are skipped before they reach Qt's fills, strokes and clips.
 */
#include "app/layout/qt_canvas_painter.h"

#include "app/sheet/text_mask.h"

#include "platform/imaging/image.h"
#include "platform/qt/qimage_bridge.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace layout {

namespace {

// Out-of-range components are clamped, so 1.2 becomes 1; QColor does not accept an alpha outside 0
// … 1.
QColor qColor(const CanvasColor& c) {
    return QColor::fromRgbF(float(std::clamp(c.red, 0.0, 1.0)), float(std::clamp(c.green, 0.0, 1.0)),
                            float(std::clamp(c.blue, 0.0, 1.0)), float(std::clamp(c.alpha, 0.0, 1.0)));
}

CanvasColor canvasColor(const QColor& c) {
    return {c.redF(), c.greenF(), c.blueF(), c.alphaF()};
}

// QRectF calls minY its top, but under the flipped transform that edge is the lower one on screen.
QRectF qRect(const PageRect& r) {
    return QRectF(r.minX(), r.minY(), r.width(), r.height());
}

// Tests only for NaN and infinity; empty rectangles pass.
bool drawable(const PageRect& r) {
    return std::isfinite(r.minX()) && std::isfinite(r.minY()) && std::isfinite(r.width()) &&
           std::isfinite(r.height());
}

// A zero, negative or non-finite width becomes 1, since Qt would take 0 as a hairline that ignores
// the scale. Flat caps keep dashes at their stated length, and miter joins keep corners square.
QPen pen(const CanvasColor& color, double width) {
    QPen p(qColor(color), width > 0 && std::isfinite(width) ? width : 1);
    p.setCapStyle(Qt::FlatCap);
    p.setJoinStyle(Qt::MiterJoin);
    return p;
}

// The family of the captions' thin face, loaded into the font database once; empty when it is not installed.
QString captionFamily() {
    static std::once_flag once;
    static QString family;
    // Runs once per process even when loading fails, so a missing font is not looked up again and
    // the family stays empty.
    std::call_once(once, [] {
        const auto file = overlayFontFile(OverlayFace::extraLight);
        if (!file) return;
        const int id = QFontDatabase::addApplicationFont(QString::fromStdString(file->string()));
        const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        if (!families.isEmpty()) family = families.front();
    });
    return family;
}

// One box-blur pass of the alpha channel along rows (horizontal) or columns, window 2·r + 1.
void boxBlur(QImage& image, int r, bool horizontal) {
    const int w = image.width(), h = image.height();
    const int lines = horizontal ? h : w, length = horizontal ? w : h;
    std::vector<int> source(static_cast<std::size_t>(length));
    const int window = 2 * r + 1;
    for (int line = 0; line < lines; ++line) {
        const auto pixel = [&](int i) -> uchar& {
            return horizontal ? image.scanLine(line)[i] : image.scanLine(i)[line];
        };
        // The pixels are overwritten in place while the running sum still needs the original
        // values, so each line is copied first.
        for (int i = 0; i < length; ++i) source[static_cast<std::size_t>(i)] = pixel(i);
        int sum = 0;
        // Positions beyond the ends count as 0, so the mask fades out at the image's border.
        for (int i = -r; i <= r; ++i) sum += (i >= 0 && i < length) ? source[static_cast<std::size_t>(i)] : 0;
        for (int i = 0; i < length; ++i) {
            // Adding half the window rounds to nearest. With r = 1, a lone 255 becomes (255 + 1) /
            // 3 = 85 in itself and both neighbours.
            pixel(i) = static_cast<uchar>((sum + window / 2) / window);
            // Sliding the window drops one value and adds one, so the cost per pixel does not grow
            // with r.
            const int out = i - r, in = i + r + 1;
            if (out >= 0) sum -= source[static_cast<std::size_t>(out)];
            if (in < length) sum += source[static_cast<std::size_t>(in)];
        }
    }
}

}  // namespace

// The flip is combined with the transform already on the painter, so an existing offset or scale
// stays in force. At height 100, a point at y 10 lands 90 below the top. A null shadows pointer is
// allowed and turns caching off.
QtCanvasPainter::QtCanvasPainter(QPainter& painter, double height, const QPalette& palette, ShadowCache* shadows)
    : painter_(painter), height_(height), palette_(palette), shadows_(shadows) {
    // The one flip: view points count y upward from the bottom edge.
    painter_.setWorldTransform(QTransform(1, 0, 0, -1, 0, height_), true);
    painter_.setRenderHint(QPainter::Antialiasing, true);
    painter_.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter_.setRenderHint(QPainter::TextAntialiasing, true);
}

CanvasColor QtCanvasPainter::accentColor() const {
    return canvasColor(palette_.color(QPalette::Highlight));
}

CanvasColor QtCanvasPainter::windowBackgroundColor() const {
    return canvasColor(palette_.color(QPalette::Window));
}

CanvasColor QtCanvasPainter::secondaryLabelColor() const {
    return canvasColor(palette_.color(QPalette::PlaceholderText));
}

void QtCanvasPainter::fillRect(const PageRect& rect, const CanvasColor& color) {
    if (drawable(rect)) painter_.fillRect(qRect(rect), qColor(color));
}

void QtCanvasPainter::strokeRect(const PageRect& rect, const CanvasColor& color, double lineWidth) {
    strokeDashedRect(rect, color, lineWidth, {});
}

void QtCanvasPainter::strokeDashedRect(const PageRect& rect, const CanvasColor& color, double lineWidth,
                                       const std::vector<double>& dash) {
    if (!drawable(rect)) return;
    QPen p = pen(color, lineWidth);
    if (!dash.empty()) {
        // Qt counts dashes in pen widths.
        QList<qreal> pattern;
        // A 6-point dash under a 2-point pen becomes 3. The pen's own width is used, not
        // lineWidth, because pen() has already replaced a zero that would break the division.
        for (const double length : dash) pattern.append(length / p.widthF());
        p.setDashPattern(pattern);
        p.setDashOffset(0);
    }
    painter_.save();
    painter_.setPen(p);
    // Without this, drawRect would also fill the rectangle with the painter's current brush.
    painter_.setBrush(Qt::NoBrush);
    painter_.drawRect(qRect(rect));
    painter_.restore();
}

void QtCanvasPainter::strokeSegments(const std::vector<PageSegment>& segments, const CanvasColor& color,
                                     double lineWidth) {
    if (segments.empty()) return;
    QPainterPath path;
    for (const PageSegment& s : segments) {
        // Each moveTo starts a new subpath, so no line is drawn from one segment's end to the next
        // one's start.
        path.moveTo(s.start.x, s.start.y);
        path.lineTo(s.end.x, s.end.y);
    }
    painter_.strokePath(path, pen(color, lineWidth));
}

void QtCanvasPainter::fillEvenOdd(const PageRect& outer, const std::optional<PageRect>& inner,
                                  const CanvasColor& color) {
    if (!drawable(outer)) return;
    QPainterPath path;
    // A point is filled when it lies in exactly one of the two rectangles, so an inner one within
    // the outer leaves a hole. With no usable inner rectangle, the whole outer one is filled.
    path.setFillRule(Qt::OddEvenFill);
    path.addRect(qRect(outer));
    if (inner && drawable(*inner)) path.addRect(qRect(*inner));
    painter_.fillPath(path, qColor(color));
}

QImage QtCanvasPainter::blurredMask(const QImage& mask, double radius) {
    QImage blurred = mask.convertToFormat(QImage::Format_Alpha8);
    // Three box passes in each direction come close to a Gaussian blur. A radius of 8 gives r = 4,
    // a window of 9 pixels and a total reach of 12, inside the 16 pixels of padding
    // fillRectWithShadow adds.
    const int r = std::max(1, static_cast<int>(std::lround(radius / 2)));
    for (int pass = 0; pass < 3; ++pass) {
        boxBlur(blurred, r, true);
        boxBlur(blurred, r, false);
    }
    return blurred;
}

void QtCanvasPainter::drawBackdrop(const PageRect& dirty, const std::string& key,
                                   const std::function<void(CanvasPainter& painter, const PageRect& area)>& draw) {
    // The device gives the logical size and pixel ratio, the surface the pixels really written to.
    // For a painter opened on a widget the two can differ.
    const QPaintDevice* device = painter_.device();
    QPaintEngine* engine = painter_.paintEngine();
    const QPaintDevice* surface = engine && engine->paintDevice() ? engine->paintDevice() : device;
    // Only on a raster surface, where the copy is the very pixels drawing would give.
    if (!shadows_ || !device || !surface || surface->devType() != QInternal::Image) {
        // Here draw gets this painter and only the dirty area; when the cache is filled it gets
        // another painter and the whole view. It has to give the same picture either way.
        draw(*this, dirty);
        return;
    }
    const double ratio = device->devicePixelRatioF();
    // A QImage reports its width in device pixels, other devices in logical points: an 800-pixel
    // image at ratio 2 is 400 points wide.
    const double logicalWidth = device->devType() == QInternal::Image ? device->width() / ratio : device->width();
    const QSize logical(int(std::lround(logicalWidth)), int(std::lround(height_)));
    // Rounded up so that a fractional ratio does not cut off the last column or row: 333 points at
    // 1.5 need 500 pixels.
    const QSize pixels(int(std::ceil(logical.width() * ratio)), int(std::ceil(logical.height() * ratio)));
    // The product is taken in 64 bits, so a huge size cannot overflow its way past the limit.
    if (logical.isEmpty() || qint64(pixels.width()) * pixels.height() > maximumBackdropPixels) {
        draw(*this, dirty);
        return;
    }
    // The cast relies on the devType test above. Giving the layer the surface's format lets its
    // pixels be copied without conversion.
    const QImage::Format format = static_cast<const QImage*>(surface)->format();
    // Everything the pixels depend on beyond the canvas's own key: size, scale, format and theme colours.
    const std::string fullKey = key + "|" + std::to_string(pixels.width()) + "x" + std::to_string(pixels.height()) +
                                "|" + std::to_string(int(format)) + "|" +
                                palette_.color(QPalette::Window).name(QColor::HexArgb).toStdString();
    ShadowCache& cache = *shadows_;
    // The cache holds a single backdrop, so a change of key, size, format or window colour
    // replaces it.
    if (cache.backdrop.isNull() || cache.backdropKey != fullKey) {
        // A new QImage has uninitialised pixels, so draw has to cover the whole area it is given.
        QImage layer(pixels, format);
        if (layer.isNull()) {
            draw(*this, dirty);
            return;
        }
        layer.setDevicePixelRatio(ratio);
        {
            // The inner scope ends this painter before the layer is moved into the cache.
            QPainter painter(&layer);
            // Clipped as a paint event of the whole view is: Qt cuts dashes to the clip, to the last bit.
            painter.setClipRect(QRect(QPoint(0, 0), logical));
            QtCanvasPainter whole(painter, height_, palette_, shadows_);
            draw(whole, PageRect(0, 0, logical.width(), logical.height()));
        }
        // Stored only after drawing is done, with its key, so the key always describes the picture
        // held.
        cache.backdrop = std::move(layer);
        cache.backdropKey = fullKey;
    }
    // The dirty part, pixel for pixel.
    const QRect area = qRect(PageRect(dirty.minX(), height_ - dirty.maxY(), dirty.width(), dirty.height()))
                           .toAlignedRect()
                           .intersected(QRect(QPoint(0, 0), logical));
    if (area.isEmpty()) return;
    painter_.save();
    // The area is measured from the top (a dirty y of 10 to 30 at height 100 is rows 70 to 90), so
    // the flip has to come off for the copy.
    painter_.resetTransform();
    // Replaces the pixels under the area instead of blending with what was there.
    painter_.setCompositionMode(QPainter::CompositionMode_Source);
    // The source rectangle is in the layer's own pixels, hence the factor: x 10 at ratio 2 reads
    // from pixel 20.
    painter_.drawImage(QRectF(area), cache.backdrop,
                       QRectF(area.x() * ratio, area.y() * ratio, area.width() * ratio, area.height() * ratio));
    painter_.restore();
}

void QtCanvasPainter::fillRectWithShadow(const PageRect& rect, const CanvasColor& color, const CanvasColor& shadow,
                                         double blurRadius, PagePoint offset) {
    if (!drawable(rect)) return;
    // Room for the blur on every side: a radius of 8 pads by 16, so a 200-point page gets a mask
    // 232 wide.
    const int pad = static_cast<int>(std::ceil(std::max(0.0, blurRadius) * 2));
    const QSize page(static_cast<int>(std::ceil(rect.width())), static_cast<int>(std::ceil(rect.height())));
    // An empty or very large page gets no shadow, which bounds the mask's memory; the page itself
    // is still filled at the end.
    const bool sane = page.width() > 0 && page.height() > 0 && page.width() < 20000 && page.height() < 20000;
    if (sane && blurRadius > 0) {
        ShadowCache local;
        // Without a shared cache, the mask and its tinted copy live only for this call.
        ShadowCache& cache = shadows_ ? *shadows_ : local;
        const QColor tint = qColor(shadow);
        // The mask depends only on page size and blur radius, so moving the page or recolouring
        // its shadow does not repeat the blur.
        if (cache.mask.isNull() || cache.pageSize != page || cache.blurRadius != blurRadius) {
            QImage mask(page.width() + 2 * pad, page.height() + 2 * pad, QImage::Format_Alpha8);
            mask.fill(0);
            {
                QPainter fill(&mask);
                fill.fillRect(QRect(pad, pad, page.width(), page.height()), QColor(0, 0, 0, 255));
            }
            cache.mask = blurredMask(mask, blurRadius);
            cache.pageSize = page;
            cache.blurRadius = blurRadius;
            // The tinted copy came from the old mask; kept, it would be drawn again whenever the
            // colour had not changed.
            cache.tinted = QImage();
        }
        if (cache.tinted.isNull() || cache.tint != tint) {
            // Colour the mask: the shadow's colour where the mask is, its alpha scaled by the mask.
            QImage tinted(cache.mask.size(), QImage::Format_ARGB32_Premultiplied);
            tinted.fill(Qt::transparent);
            {
                QPainter painter(&tinted);
                painter.drawImage(0, 0, cache.mask);
                // SourceIn multiplies the tint by the alpha already present, so the mask has to be
                // drawn first. A tint of alpha 0.5 over a half-covered mask pixel gives about
                // 0.25.
                painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
                painter.fillRect(tinted.rect(), tint);
            }
            cache.tinted = std::move(tinted);
            cache.tint = tint;
        }
        const QImage& tinted = cache.tinted;
        // The padding is taken off so that the mask's page lies on the real page before the
        // offset. The offset counts y upward, so a negative y moves the shadow down.
        const PageRect target(rect.minX() - pad + offset.x, rect.minY() - pad + offset.y, tinted.width(),
                              tinted.height());
        painter_.save();
        // The opaque page is filled over the shadow next: only what it leaves of the shadow is blended, around
        // the pixels the page covers whole (a page-sized blend per paint otherwise).
        const QRectF pageOnDevice = painter_.worldTransform().mapRect(qRect(rect));
        // Rounded inward to whole pixels, so partly covered edge pixels still get the shadow
        // beneath them. QRect's corners are inclusive, hence the − 1: edges at 10.4 and 20.6 give
        // pixels 11 to 19.
        const QRect covered(QPoint(int(std::ceil(pageOnDevice.left())), int(std::ceil(pageOnDevice.top()))),
                            QPoint(int(std::floor(pageOnDevice.right())) - 1, int(std::floor(pageOnDevice.bottom())) - 1));
        // A translucent page lets the shadow show through, so then the shadow is drawn whole.
        if (color.alpha >= 1 && covered.isValid()) {
            const QRectF shadowOnDevice = painter_.worldTransform().mapRect(qRect(target));
            const QRegion around = QRegion(shadowOnDevice.toAlignedRect()).subtracted(QRegion(covered));
            const QTransform world = painter_.worldTransform();
            // The region is in device coordinates, so the world transform is taken off while the
            // clip is set and put back afterwards. Intersecting keeps the clip the caller had.
            painter_.resetTransform();
            painter_.setClipRegion(around, Qt::IntersectClip);
            painter_.setWorldTransform(world);
        }
        painter_.translate(target.minX(), target.maxY());
        painter_.scale(1, -1);
        painter_.drawImage(QRectF(0, 0, target.width(), target.height()), tinted);
        painter_.restore();
    }
    // Comes last so that the page lies over its shadow.
    fillRect(rect, color);
}

void QtCanvasPainter::drawImage(const imaging::Image& image, const PageRect& rect) {
    if (!drawable(rect) || image.width() <= 0 || image.height() <= 0) return;
    QImage wrapped = platform::wrapAsQImage(image.view(), image.colorTag());
    // Conversion is tried only when wrapping yields a null image; if both fail, nothing is drawn.
    if (wrapped.isNull()) wrapped = platform::toQImage(image.view(), image.colorTag());
    if (wrapped.isNull()) return;
    painter_.save();
    // Pictures keep their top row at the rectangle's top.
    painter_.translate(rect.minX(), rect.maxY());
    painter_.scale(1, -1);
    painter_.drawImage(QRectF(0, 0, rect.width(), rect.height()), wrapped);
    painter_.restore();
}

QFont QtCanvasPainter::font(const CanvasFont& canvasFont, const QPaintDevice* device) {
    QFont font;
    if (canvasFont.face == CanvasFont::Face::captionThin) {
        const QString family = captionFamily();
        if (!family.isEmpty())
            font = QFont(family);
        else
            font.setWeight(QFont::Thin);
    }
    // Qt turns points into pixels by dpi / 72, and the factor below cancels that, so one font
    // point equals one canvas point. Size 12 at 96 dpi is set as 9 and comes out 12 pixels high.
    const double dpi = device && device->logicalDpiY() > 0 ? device->logicalDpiY() : 72.0;
    const double size = std::isfinite(canvasFont.size) && canvasFont.size > 0 ? canvasFont.size : 1;
    font.setPointSizeF(size * 72.0 / dpi);
    return font;
}

const QtCanvasPainter::ResolvedFont& QtCanvasPainter::resolved(const CanvasFont& face) const {
    // Remembers only the last font, which suits runs of text in one face. The returned reference
    // holds until a call with a different face replaces the entry.
    if (!lastFont_ || !(lastFont_->face == face)) {
        const QFont qFont = font(face, painter_.device());
        lastFont_ = ResolvedFont{face, qFont, QFontMetricsF(qFont, painter_.device()).descent()};
    }
    return *lastFont_;
}

void QtCanvasPainter::drawText(const std::string& text, PagePoint origin, const CanvasFont& canvasFont,
                               const CanvasColor& color, const CanvasAffine& transform) {
    if (text.empty() || !std::isfinite(origin.x) || !std::isfinite(origin.y)) return;
    const ResolvedFont& face = resolved(canvasFont);
    // Glyph space (y down, baseline at 0) → the line box's lower-left corner at the origin, y up.
    const QTransform glyphs(1, 0, 0, -1, origin.x, origin.y + face.descent);
    const QTransform placed(transform.a, transform.b, transform.c, transform.d, transform.tx, transform.ty);
    painter_.save();
    // Qt applies the leftmost transform first: glyphs to the text's place, then the caller's
    // transform, then the view's flip. With the origin at y 50 and a descent of 3 the baseline
    // sits at 53, so descenders end at 50.
    painter_.setWorldTransform(glyphs * placed * painter_.worldTransform());
    painter_.setFont(face.font);
    painter_.setPen(qColor(color));
    painter_.drawText(QPointF(0, 0), QString::fromStdString(text));
    painter_.restore();
}

double QtCanvasPainter::textWidth(const std::string& text, const CanvasFont& canvasFont) const {
    // Uses the same resolved font and device as drawText, so the width matches the drawn text
    // before any transform.
    return QFontMetricsF(resolved(canvasFont).font, painter_.device()).horizontalAdvance(QString::fromStdString(text));
}

void QtCanvasPainter::save() {
    // Shares the QPainter's state stack with the drawing methods, so each save needs its own
    // restore.
    painter_.save();
}

void QtCanvasPainter::restore() {
    painter_.restore();
}

void QtCanvasPainter::clipToRect(const PageRect& rect) {
    // Intersecting can only narrow the clip; going back to a wider one takes a restore to an
    // earlier save. A non-finite rectangle leaves the clip as it was.
    if (drawable(rect)) painter_.setClipRect(qRect(rect), Qt::IntersectClip);
}

}  // namespace layout
