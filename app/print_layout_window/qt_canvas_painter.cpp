/*
 * Paints the sheet canvas through a QPainter in view points whose y counts upward. The constructor
 * flips the painter once; pictures, text and shadows, which Qt draws top-down, flip back locally
 * inside a save and restore. The costly results, the blurred page shadow and the finished
 * backdrop, are kept in a ShadowCache the caller may pass in, so that they outlast one painter.
 * drawBackdrop renders the backdrop into an image with a second painter of this class and copies
 * the dirty part, or draws straight to the surface. In that direct case it notes the dirty area,
 * which lets fillRectWithShadow compute just the needed part of a very large shadow.
 */
#include "app/print_layout_window/qt_canvas_painter.h"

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

using namespace sheet;

namespace print_layout_window {

namespace {

QColor qColor(const CanvasColor& c) {
    return QColor::fromRgbF(float(std::clamp(c.red, 0.0, 1.0)), float(std::clamp(c.green, 0.0, 1.0)),
                            float(std::clamp(c.blue, 0.0, 1.0)), float(std::clamp(c.alpha, 0.0, 1.0)));
}

CanvasColor canvasColor(const QColor& c) {
    return {c.redF(), c.greenF(), c.blueF(), c.alphaF()};
}

// No flip here: minY becomes the QRectF's top, and the painter's world transform turns it over.
QRectF qRect(const PageRect& r) {
    return QRectF(r.minX(), r.minY(), r.width(), r.height());
}

// Keeps infinite and NaN coordinates away from Qt and from the casts to int further down. Empty
// rectangles pass.
bool drawable(const PageRect& r) {
    return std::isfinite(r.minX()) && std::isfinite(r.minY()) && std::isfinite(r.width()) &&
           std::isfinite(r.height());
}

// A width of zero, below zero or not finite becomes 1, as Qt would take 0 for a hairline that
// ignores the scale. Flat caps end lines and dashes exactly at their length.
QPen pen(const CanvasColor& color, double width) {
    QPen p(qColor(color), width > 0 && std::isfinite(width) ? width : 1);
    p.setCapStyle(Qt::FlatCap);
    p.setJoinStyle(Qt::MiterJoin);
    return p;
}

// The family of the captions' thin face, loaded into the font database once; empty when it is not installed.
QString captionFamily() {
    // The load is tried once per process, and a failure is kept as well: the family then stays
    // empty and font() uses its fallback.
    static std::once_flag once;
    static QString family;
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
    // The pass writes into the image it reads, so the line is copied first; otherwise pixels
    // already blurred would enter the sums of the next ones.
    std::vector<int> source(static_cast<std::size_t>(length));
    const int window = 2 * r + 1;
    for (int line = 0; line < lines; ++line) {
        const auto pixel = [&](int i) -> uchar& {
            return horizontal ? image.scanLine(line)[i] : image.scanLine(i)[line];
        };
        for (int i = 0; i < length; ++i) source[static_cast<std::size_t>(i)] = pixel(i);
        int sum = 0;
        // The sum for pixel 0; places outside the line count as 0, so the alpha fades at the
        // image's border. After that the sum slides, one value out and one in, which keeps the
        // cost independent of r.
        for (int i = -r; i <= r; ++i) sum += (i >= 0 && i < length) ? source[static_cast<std::size_t>(i)] : 0;
        for (int i = 0; i < length; ++i) {
            pixel(i) = static_cast<uchar>((sum + window / 2) / window);
            const int out = i - r, in = i + r + 1;
            if (out >= 0) sum -= source[static_cast<std::size_t>(out)];
            if (in < length) sum += source[static_cast<std::size_t>(in)];
        }
    }
}

}  // namespace

// The flip is combined with the transform the painter already has. With a height of 600, y = 100
// lands 500 below the top. Transform and render hints stay set on the painter afterwards.
QtCanvasPainter::QtCanvasPainter(QPainter& painter, double height, const QPalette& palette, ShadowCache* shadows)
    : painter_(painter), height_(height), palette_(palette), shadows_(shadows) {
    // The one flip: view points count y upward from the bottom edge.
    painter_.setWorldTransform(QTransform(1, 0, 0, -1, 0, height_), true);
    painter_.setRenderHint(QPainter::Antialiasing, true);
    painter_.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter_.setRenderHint(QPainter::TextAntialiasing, true);
}

// This colour and secondaryLabelColor are not part of the key drawBackdrop builds; a backdrop
// drawn with them has to name them in the canvas's own key, or an old copy stays after a palette
// change.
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
        for (const double length : dash) pattern.append(length / p.widthF());
        p.setDashPattern(pattern);
        p.setDashOffset(0);
    }
    painter_.save();
    painter_.setPen(p);
    painter_.setBrush(Qt::NoBrush);
    painter_.drawRect(qRect(rect));
    painter_.restore();
}

void QtCanvasPainter::strokeSegments(const std::vector<PageSegment>& segments, const CanvasColor& color,
                                     double lineWidth) {
    if (segments.empty()) return;
    // A moveTo before each segment keeps them unconnected, while a single stroke call draws the
    // lot.
    QPainterPath path;
    for (const PageSegment& s : segments) {
        path.moveTo(s.start.x, s.start.y);
        path.lineTo(s.end.x, s.end.y);
    }
    painter_.strokePath(path, pen(color, lineWidth));
}

// Fills the frame between the two rectangles, or the whole outer one without a usable inner one.
// The inner must lie within the outer: under the even-odd rule a part sticking out would be filled
// too.
void QtCanvasPainter::fillEvenOdd(const PageRect& outer, const std::optional<PageRect>& inner,
                                  const CanvasColor& color) {
    if (!drawable(outer)) return;
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    path.addRect(qRect(outer));
    if (inner && drawable(*inner)) path.addRect(qRect(*inner));
    painter_.fillPath(path, qColor(color));
}

// Three box passes each way come close to a Gaussian blur. A radius of 10 gives r = 5, a window of
// 11 pixels; a tiny radius still gives r = 1. The mask passed in stays unchanged, and Alpha8 is
// needed because boxBlur works on one byte per pixel.
QImage QtCanvasPainter::blurredMask(const QImage& mask, double radius) {
    QImage blurred = mask.convertToFormat(QImage::Format_Alpha8);
    const int r = std::max(1, static_cast<int>(std::lround(radius / 2)));
    for (int pass = 0; pass < 3; ++pass) {
        boxBlur(blurred, r, true);
        boxBlur(blurred, r, false);
    }
    return blurred;
}

QImage QtCanvasPainter::pageShadowMask(QSize page, int pad, double radius, const QRect& window) {
    // Three passes of a box of radius r reach 3·r pixels from an edge.
    const int reach = 3 * std::max(1, static_cast<int>(std::lround(radius / 2))) + 1;
    // Wide enough for a middle pixel that the blur from neither edge reaches: radius 10 gives a
    // reach of 16 and a core of 33. A page smaller than that keeps its size, and nothing is
    // stretched in that direction.
    const QSize core(std::min(page.width(), 2 * reach + 1), std::min(page.height(), 2 * reach + 1));
    QImage small(core.width() + 2 * pad, core.height() + 2 * pad, QImage::Format_Alpha8);
    QImage part(window.size(), QImage::Format_Alpha8);
    if (small.isNull() || part.isNull()) return QImage();
    small.fill(0);
    {
        QPainter fill(&small);
        fill.fillRect(QRect(pad, pad, core.width(), core.height()), QColor(0, 0, 0, 255));
    }
    small = blurredMask(small, radius);
    // A pixel of the whole mask stands where the small mask has the same neighbourhood: the columns (rows) up to
    // the reach past the near edge as they are, those as far from the far edge shifted, all between on the middle.
    const int extraWidth = page.width() - core.width(), extraHeight = page.height() - core.height();
    // With radius 10, pad 20 and a page 1000 wide, the small mask is 73 wide, the middle 36 and
    // the extra 967. Column 30 stays 30, column 500 reads 36, and the last column, 1039, reads 72,
    // the small mask's last.
    const auto from = [pad, reach](int i, int extra) {
        const int middle = pad + reach;
        return i <= middle ? i : i >= middle + extra ? i - extra : middle;
    };
    const QRect smallRect = small.rect();
    for (int y = 0; y < window.height(); ++y) {
        uchar* row = part.scanLine(y);
        const int sy = from(window.y() + y, extraHeight);
        const uchar* source = sy >= 0 && sy < smallRect.height() ? small.constScanLine(sy) : nullptr;
        for (int x = 0; x < window.width(); ++x) {
            const int sx = from(window.x() + x, extraWidth);
            row[x] = source && sx >= 0 && sx < smallRect.width() ? source[sx] : 0;
        }
    }
    return part;
}

void QtCanvasPainter::drawBackdrop(const PageRect& dirty, const std::string& key,
                                   const std::function<void(CanvasPainter& painter, const PageRect& area)>& draw) {
    const QPaintDevice* device = painter_.device();
    QPaintEngine* engine = painter_.paintEngine();
    // When a widget is painted, the painter's device is the widget, while the engine's device is
    // the surface that receives the pixels. The test for a raster image needs the latter.
    const QPaintDevice* surface = engine && engine->paintDevice() ? engine->paintDevice() : device;
    // Only on a raster surface, where the copy is the very pixels drawing would give.
    const auto drawDirectly = [&] {
        // Set just while draw runs, so that a large shadow is limited to this area; fills outside
        // a backdrop compute such a shadow whole.
        backdropArea_ = dirty;
        draw(*this, dirty);
        backdropArea_.reset();
    };
    if (!shadows_ || !device || !surface || surface->devType() != QInternal::Image) {
        drawDirectly();
        return;
    }
    const double ratio = device->devicePixelRatioF();
    // An image reports its width in pixels, a widget in logical units: an image 1600 wide at ratio
    // 2 is 800 logical units.
    const double logicalWidth = device->devType() == QInternal::Image ? device->width() / ratio : device->width();
    const QSize logical(int(std::lround(logicalWidth)), int(std::lround(height_)));
    // Rounded up so that a fractional ratio loses no edge: 801 units at 1.25 are 1001.25 and take
    // 1002 pixels. The product below is taken in 64 bits, as two ints could overflow.
    const QSize pixels(int(std::ceil(logical.width() * ratio)), int(std::ceil(logical.height() * ratio)));
    if (logical.isEmpty() || qint64(pixels.width()) * pixels.height() > maximumBackdropPixels) {
        drawDirectly();
        return;
    }
    const QImage::Format format = static_cast<const QImage*>(surface)->format();
    // Everything the pixels depend on beyond the canvas's own key: size, scale, format and theme colours.
    const std::string fullKey = key + "|" + std::to_string(pixels.width()) + "x" + std::to_string(pixels.height()) +
                                "|" + std::to_string(int(format)) + "|" +
                                palette_.color(QPalette::Window).name(QColor::HexArgb).toStdString();
    ShadowCache& cache = *shadows_;
    if (cache.backdrop.isNull() || cache.backdropKey != fullKey) {
        // The new image's pixels are not initialised, so draw has to cover the whole area it is
        // given. If the image cannot be allocated, the cache keeps its old backdrop and the
        // drawing goes straight to the surface.
        QImage layer(pixels, format);
        if (layer.isNull()) {
            drawDirectly();
            return;
        }
        layer.setDevicePixelRatio(ratio);
        {
            // The inner scope ends this painter before the layer is moved into the cache; an image
            // must not be moved while it is painted on.
            QPainter painter(&layer);
            // Clipped as a paint event of the whole view is: Qt cuts dashes to the clip, to the last bit.
            painter.setClipRect(QRect(QPoint(0, 0), logical));
            // Shares the shadow cache, so a shadow built here also serves later direct drawing.
            QtCanvasPainter whole(painter, height_, palette_, shadows_);
            draw(whole, PageRect(0, 0, logical.width(), logical.height()));
        }
        cache.backdrop = std::move(layer);
        // Stored together with the finished image; the cache holds one backdrop, and another key
        // replaces it.
        cache.backdropKey = fullKey;
    }
    // The dirty part, pixel for pixel.
    const QRect area = qRect(PageRect(dirty.minX(), height_ - dirty.maxY(), dirty.width(), dirty.height()))
                           .toAlignedRect()
                           .intersected(QRect(QPoint(0, 0), logical));
    // The area is already turned top-down: with a height of 600, a dirty y of 100 to 150 gives the
    // rows from 450 to 500.
    if (area.isEmpty()) return;
    painter_.save();
    // The layer was painted with the flip, so it must be copied without it or it would appear
    // upside down.
    painter_.resetTransform();
    // Replaces the surface's pixels instead of blending, so translucent parts come out as they
    // were drawn.
    painter_.setCompositionMode(QPainter::CompositionMode_Source);
    // The source rectangle is in the image's pixels, the target in logical units: at ratio 2, x =
    // 10 and width 20 read from x = 20 and width 40.
    painter_.drawImage(QRectF(area), cache.backdrop,
                       QRectF(area.x() * ratio, area.y() * ratio, area.width() * ratio, area.height() * ratio));
    painter_.restore();
}

void QtCanvasPainter::fillRectWithShadow(const PageRect& rect, const CanvasColor& color, const CanvasColor& shadow,
                                         double blurRadius, PagePoint offset) {
    if (!drawable(rect)) return;
    // Twice the radius is left around the page for the blur to fade in; radius 10 gives 20 pixels
    // a side.
    const int pad = static_cast<int>(std::ceil(std::max(0.0, blurRadius) * 2));
    const QSize page(static_cast<int>(std::ceil(rect.width())), static_cast<int>(std::ceil(rect.height())));
    // Outside these limits, or without a blur, the shadow is left out and just the rectangle is
    // filled.
    const bool sane = page.width() > 0 && page.height() > 0 && page.width() < 20000 && page.height() < 20000;
    if (sane && blurRadius > 0) {
        const QColor tint = qColor(shadow);
        // Colour a mask: the shadow's colour where the mask is, its alpha scaled by the mask.
        const auto tinted = [&tint](const QImage& mask) {
            QImage coloured(mask.size(), QImage::Format_ARGB32_Premultiplied);
            coloured.fill(Qt::transparent);
            QPainter painter(&coloured);
            painter.drawImage(0, 0, mask);
            // SourceIn keeps the mask's alpha and multiplies it into the tint: a mask value of 128
            // with a tint alpha of 102 gives about 51.
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(coloured.rect(), tint);
            return coloured;
        };
        const QSize whole(page.width() + 2 * pad, page.height() + 2 * pad);
        const PageRect target(rect.minX() - pad + offset.x, rect.minY() - pad + offset.y, whole.width(),
                              whole.height());
        // The shadow's pixels drawn: all of a page of ordinary size, kept between paints; of a larger page, those
        // of the area the backdrop is drawn for (and a pixel more each way, which smooth drawing reads).
        ShadowCache local;
        // Without a shared cache the local one is used, and the shadow is computed anew on each
        // call.
        ShadowCache& cache = shadows_ ? *shadows_ : local;
        QImage part;
        QRect window(QPoint(0, 0), whole);
        if (qint64(whole.width()) * whole.height() <= maximumShadowPixels) {
            // Two stages: the mask depends on page size and radius, the tinted image also on the
            // colour. A new colour therefore skips the blur, while a new mask drops the old tinted
            // image. The offset is not compared, since it just moves the target.
            if (cache.mask.isNull() || cache.pageSize != page || cache.blurRadius != blurRadius) {
                cache.mask = pageShadowMask(page, pad, blurRadius, window);
                cache.pageSize = page;
                cache.blurRadius = blurRadius;
                cache.tinted = QImage();
            }
            if (cache.tinted.isNull() || cache.tint != tint) {
                cache.tinted = tinted(cache.mask);
                cache.tint = tint;
            }
        } else {
            if (backdropArea_) {
                const PageRect& area = *backdropArea_;
                // From view coordinates to the mask's, whose rows count down from target.maxY.
                // With maxY 900 and an area from y = 700 to 800, the rows run from 98 to 201,
                // margins included; QRect's corner points are inclusive.
                const QRect shown(QPoint(int(std::floor(area.minX() - target.minX())) - 2,
                                         int(std::floor(target.maxY() - area.maxY())) - 2),
                                  QPoint(int(std::ceil(area.maxX() - target.minX())) + 1,
                                         int(std::ceil(target.maxY() - area.minY())) + 1));
                window = window.intersected(shown);
            }
            if (!window.isEmpty()) part = tinted(pageShadowMask(page, pad, blurRadius, window));
        }
        // Must be the same test as the one that chose between cache and part above, or the wrong
        // image would be drawn.
        const bool kept = qint64(whole.width()) * whole.height() <= maximumShadowPixels;
        const QImage& shadowImage = kept ? cache.tinted : part;
        painter_.save();
        // The opaque page is filled over the shadow next: only what it leaves of the shadow is blended, around
        // the pixels the page covers whole (a page-sized blend per paint otherwise).
        const QRectF pageOnDevice = painter_.worldTransform().mapRect(qRect(rect));
        // Rounded inward, with an inclusive last pixel: edges at 10.3 and 50.7 give 11 to 49.
        // Pixels the page covers partly keep the shadow beneath their smoothed edge.
        const QRect covered(QPoint(int(std::ceil(pageOnDevice.left())), int(std::ceil(pageOnDevice.top()))),
                            QPoint(int(std::floor(pageOnDevice.right())) - 1, int(std::floor(pageOnDevice.bottom())) - 1));
        // A translucent page lets the shadow show through, so then nothing may be cut out.
        if (color.alpha >= 1 && covered.isValid()) {
            const QRectF shadowOnDevice = painter_.worldTransform().mapRect(qRect(target));
            const QRegion around = QRegion(shadowOnDevice.toAlignedRect()).subtracted(QRegion(covered));
            const QTransform world = painter_.worldTransform();
            // The region is in untransformed coordinates, so it is set with the transform off,
            // which is put back afterwards. Intersecting keeps the clip the caller had.
            painter_.resetTransform();
            painter_.setClipRegion(around, Qt::IntersectClip);
            painter_.setWorldTransform(world);
        }
        // Moves the origin to the target's upper-left corner with y down, as the mask's rows run.
        // Drawing at the window's own rectangle then puts a partial shadow in its place.
        painter_.translate(target.minX(), target.maxY());
        painter_.scale(1, -1);
        if (!shadowImage.isNull()) painter_.drawImage(QRectF(window), shadowImage);
        painter_.restore();
    }
    fillRect(rect, color);
}

void QtCanvasPainter::drawImage(const imaging::Image& image, const PageRect& rect) {
    if (!drawable(rect) || image.width() <= 0 || image.height() <= 0) return;
    QImage wrapped = qt::wrapAsQImage(image.view(), image.colorTag());
    // Conversion is the fallback for pictures that cannot be wrapped directly; if that fails too,
    // nothing is drawn.
    if (wrapped.isNull()) wrapped = qt::toQImage(image.view(), image.colorTag());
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
    const double dpi = device && device->logicalDpiY() > 0 ? device->logicalDpiY() : 72.0;
    const double size = std::isfinite(canvasFont.size) && canvasFont.size > 0 ? canvasFont.size : 1;
    // The canvas gives sizes in view units, whereas Qt scales points by the device's dpi. Size 12
    // at 96 dpi is set as 9 points, which Qt renders 12 units high again. An unknown dpi counts as
    // 72, leaving the number unchanged.
    font.setPointSizeF(size * 72.0 / dpi);
    return font;
}

// Remembers the last font with its descent, so a run of texts in one font resolves it once. The
// reference returned holds until a call with another font overwrites it.
const QtCanvasPainter::ResolvedFont& QtCanvasPainter::resolved(const CanvasFont& face) const {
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
    // Applied from left to right: glyph placement, the caller's transform, then the view's flip.
    // With the origin at y = 100 and a descent of 3, the baseline lies at 103 before the caller's
    // transform.
    painter_.setWorldTransform(glyphs * placed * painter_.worldTransform());
    painter_.setFont(face.font);
    painter_.setPen(qColor(color));
    painter_.drawText(QPointF(0, 0), QString::fromStdString(text));
    painter_.restore();
}

// The advance width in the font and on the device drawText uses, so measured and drawn text agree.
// A transform given to drawText is not counted.
double QtCanvasPainter::textWidth(const std::string& text, const CanvasFont& canvasFont) const {
    return QFontMetricsF(resolved(canvasFont).font, painter_.device()).horizontalAdvance(QString::fromStdString(text));
}

// Saves and restores must come in pairs; a restore is also the way to widen the clip again after
// clipToRect.
void QtCanvasPainter::save() {
    painter_.save();
}

void QtCanvasPainter::restore() {
    painter_.restore();
}

void QtCanvasPainter::clipToRect(const PageRect& rect) {
    // The clip can just shrink here. A rectangle that is not finite leaves it as it was.
    if (drawable(rect)) painter_.setClipRect(qRect(rect), Qt::IntersectClip);
}

}  // namespace print_layout_window
