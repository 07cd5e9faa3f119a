// What the sheet canvas draws with, in view points (origin at the lower left, y upward): filled and stroked
// rectangles, stroked line segments, an even-odd fill, text, pictures, a clip and a saved state, in colours with
// opacity. The window's toolkit implements it (and flips y once, at its edge); the recording painter keeps the
// calls as a list, so drawing can be checked without a display.
#pragma once

#include "app/sheet/page_geometry.h"

#include <cmath>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace imaging {
class Image;
}

namespace sheet {

struct CanvasColor {
    double red = 0;  // 0 … 1
    double green = 0;
    double blue = 0;
    double alpha = 1;

    constexpr CanvasColor withAlpha(double opacity) const { return {red, green, blue, opacity}; }
    bool operator==(const CanvasColor&) const = default;
};

// The fixed colours of the canvas and its neighbours (the eyedropper badge, the overlays), in one place. The
// colours that follow the desktop theme (accent, window background, secondary label) come from the painter.
namespace canvasColors {
inline constexpr CanvasColor white{1, 1, 1, 1};
inline constexpr CanvasColor black{0, 0, 0, 1};
// A neutral mid gray: the printable-area outline, the grid, the ruler edges.
inline constexpr CanvasColor systemGray{142.0 / 255, 142.0 / 255, 147.0 / 255, 1};
// Signal red: what lies outside the printable area.
inline constexpr CanvasColor systemRed{1, 59.0 / 255, 48.0 / 255, 1};
// A tile whose picture is not decoded yet.
inline constexpr CanvasColor darkGray{1.0 / 3, 1.0 / 3, 1.0 / 3, 1};
}  // namespace canvasColors

// Text faces: the application's font, or the thin face chart captions are printed with.
struct CanvasFont {
    enum class Face { application, captionThin };
    Face face = Face::application;
    double size = 10;  // view points
    bool operator==(const CanvasFont&) const = default;
};

// An affine map of view points, (x, y) → (a x + c y + tx, b x + d y + ty).
struct CanvasAffine {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    PagePoint apply(PagePoint p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    // This map applied after `first`.
    CanvasAffine after(const CanvasAffine& first) const {
        return {a * first.a + c * first.b,          b * first.a + d * first.b,
                a * first.c + c * first.d,          b * first.c + d * first.d,
                a * first.tx + c * first.ty + tx,   b * first.tx + d * first.ty + ty};
    }
    static CanvasAffine translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    // Counter-clockwise by `radians` (y up).
    static CanvasAffine rotation(double radians) {
        const double cosine = std::cos(radians), sine = std::sin(radians);
        return {cosine, sine, -sine, cosine, 0, 0};
    }
    static CanvasAffine scaling(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    bool operator==(const CanvasAffine&) const = default;
};

class CanvasPainter {
public:
    virtual ~CanvasPainter() = default;
    // The system's accent colour (selection, marquee).
    virtual CanvasColor accentColor() const = 0;
    virtual CanvasColor windowBackgroundColor() const { return {0.93, 0.93, 0.93, 1}; }
    virtual CanvasColor secondaryLabelColor() const { return {0, 0, 0, 0.5}; }

    virtual void fillRect(const PageRect& rect, const CanvasColor& color) = 0;
    // The outline of the rectangle, centred on its edges; `dash` alternates on and off lengths in points.
    virtual void strokeRect(const PageRect& rect, const CanvasColor& color, double lineWidth) = 0;
    virtual void strokeDashedRect(const PageRect& rect, const CanvasColor& color, double lineWidth,
                                  const std::vector<double>& dash) {
        (void)dash;
        strokeRect(rect, color, lineWidth);
    }
    // Every segment in one path, stroked once.
    virtual void strokeSegments(const std::vector<PageSegment>& segments, const CanvasColor& color,
                                double lineWidth) {
        (void)segments, (void)color, (void)lineWidth;
    }
    // The outer rectangle less the inner one (even-odd), filled.
    virtual void fillEvenOdd(const PageRect& outer, const std::optional<PageRect>& inner, const CanvasColor& color) {
        (void)outer, (void)inner, (void)color;
    }
    // The backdrop, everything drawn before the pictures: `draw` paints it over `area`. A painter may keep what
    // `draw` painted over its whole surface while `key` (every input of the backdrop) stays the same, and copy
    // the dirty part of it instead of drawing again; this one draws over `dirty`.
    virtual void drawBackdrop(const PageRect& dirty, const std::string& key,
                              const std::function<void(CanvasPainter& painter, const PageRect& area)>& draw) {
        (void)key;
        draw(*this, dirty);
    }
    // The rectangle filled, with a blurred shadow of `shadow` colour below it, moved by `offset`.
    virtual void fillRectWithShadow(const PageRect& rect, const CanvasColor& color, const CanvasColor& shadow,
                                    double blurRadius, PagePoint offset) {
        (void)shadow, (void)blurRadius, (void)offset;
        fillRect(rect, color);
    }
    // The picture scaled into the rectangle, its top row at the rectangle's top.
    virtual void drawImage(const imaging::Image& image, const PageRect& rect) { (void)image, (void)rect; }
    // One line of text whose lower-left corner of its line box lies at `origin`, after `transform`.
    virtual void drawText(const std::string& text, PagePoint origin, const CanvasFont& font, const CanvasColor& color,
                          const CanvasAffine& transform = {}) {
        (void)text, (void)origin, (void)font, (void)color, (void)transform;
    }
    // The text's advance width in view points.
    virtual double textWidth(const std::string& text, const CanvasFont& font) const {
        return 0.5 * font.size * static_cast<double>(text.size());
    }
    virtual void save() {}
    virtual void restore() {}
    // Narrows the clip (until the next restore).
    virtual void clipToRect(const PageRect& rect) { (void)rect; }
};

class RecordingCanvasPainter : public CanvasPainter {
public:
    struct Operation {
        enum class Kind {
            fillRect,
            strokeRect,
            strokeSegments,
            fillEvenOdd,
            fillRectWithShadow,
            drawImage,
            drawText,
            save,
            restore,
            clipToRect,
        };
        Kind kind = Kind::fillRect;
        PageRect rect = {};
        CanvasColor color = {};
        double lineWidth = 0;  // strokes only
        std::vector<double> dash = {};
        std::vector<PageSegment> segments = {};
        std::optional<PageRect> inner = {};  // fillEvenOdd
        std::string text = {};
        PagePoint origin = {};  // text; the shadow's offset
        CanvasFont font = {};
        CanvasAffine transform = {};
        CanvasColor shadow = {};
        double blurRadius = 0;
        const imaging::Image* image = nullptr;
        bool operator==(const Operation&) const = default;
    };

    CanvasColor accentColor() const override { return accent; }
    CanvasColor windowBackgroundColor() const override { return windowBackground; }
    CanvasColor secondaryLabelColor() const override { return secondaryLabel; }
    void fillRect(const PageRect& rect, const CanvasColor& color) override {
        operations.push_back({Operation::Kind::fillRect, rect, color, 0});
    }
    void strokeRect(const PageRect& rect, const CanvasColor& color, double lineWidth) override {
        operations.push_back({Operation::Kind::strokeRect, rect, color, lineWidth});
    }
    void strokeDashedRect(const PageRect& rect, const CanvasColor& color, double lineWidth,
                          const std::vector<double>& dash) override {
        operations.push_back({Operation::Kind::strokeRect, rect, color, lineWidth, dash});
    }
    void strokeSegments(const std::vector<PageSegment>& segments, const CanvasColor& color,
                        double lineWidth) override {
        Operation op{Operation::Kind::strokeSegments, {}, color, lineWidth};
        op.segments = segments;
        operations.push_back(std::move(op));
    }
    void fillEvenOdd(const PageRect& outer, const std::optional<PageRect>& inner, const CanvasColor& color) override {
        Operation op{Operation::Kind::fillEvenOdd, outer, color};
        op.inner = inner;
        operations.push_back(std::move(op));
    }
    void fillRectWithShadow(const PageRect& rect, const CanvasColor& color, const CanvasColor& shadowColor,
                            double radius, PagePoint offset) override {
        Operation op{Operation::Kind::fillRectWithShadow, rect, color};
        op.shadow = shadowColor;
        op.blurRadius = radius;
        op.origin = offset;
        operations.push_back(std::move(op));
    }
    void drawImage(const imaging::Image& picture, const PageRect& rect) override {
        Operation op{Operation::Kind::drawImage, rect};
        op.image = &picture;
        operations.push_back(std::move(op));
    }
    void drawText(const std::string& text, PagePoint origin, const CanvasFont& font, const CanvasColor& color,
                  const CanvasAffine& transform) override {
        Operation op{Operation::Kind::drawText, {}, color};
        op.text = text;
        op.origin = origin;
        op.font = font;
        op.transform = transform;
        operations.push_back(std::move(op));
    }
    void save() override { operations.push_back({Operation::Kind::save}); }
    void restore() override { operations.push_back({Operation::Kind::restore}); }
    void clipToRect(const PageRect& rect) override { operations.push_back({Operation::Kind::clipToRect, rect}); }

    // The operations of one kind, in order.
    std::vector<Operation> ofKind(Operation::Kind kind) const {
        std::vector<Operation> found;
        for (const Operation& op : operations)
            if (op.kind == kind) found.push_back(op);
        return found;
    }

    CanvasColor accent{0.0, 0.478, 1.0, 1.0};
    CanvasColor windowBackground{0.93, 0.93, 0.93, 1};
    CanvasColor secondaryLabel{0, 0, 0, 0.5};
    std::vector<Operation> operations;
};

}  // namespace sheet
