// What the sheet canvas draws with: rectangles filled and stroked in view points (origin at the lower left,
// y upward), in colours with opacity. The window's toolkit implements it (and flips y once, at its edge); the
// recording painter keeps the calls as a list, so drawing can be checked without a display.
#pragma once

#include "app/sheet/page_geometry.h"

#include <string>
#include <vector>

struct CanvasColor {
    double red = 0;  // 0 … 1
    double green = 0;
    double blue = 0;
    double alpha = 1;

    CanvasColor withAlpha(double opacity) const { return {red, green, blue, opacity}; }
    bool operator==(const CanvasColor&) const = default;
};

class CanvasPainter {
public:
    virtual ~CanvasPainter() = default;
    // The system's accent colour (selection, marquee).
    virtual CanvasColor accentColor() const = 0;
    virtual void fillRect(const PageRect& rect, const CanvasColor& color) = 0;
    // The outline of the rectangle, centred on its edges.
    virtual void strokeRect(const PageRect& rect, const CanvasColor& color, double lineWidth) = 0;
};

class RecordingCanvasPainter : public CanvasPainter {
public:
    struct Operation {
        enum class Kind { fillRect, strokeRect };
        Kind kind = Kind::fillRect;
        PageRect rect;
        CanvasColor color;
        double lineWidth = 0;  // strokes only
        bool operator==(const Operation&) const = default;
    };

    CanvasColor accentColor() const override { return accent; }
    void fillRect(const PageRect& rect, const CanvasColor& color) override {
        operations.push_back({Operation::Kind::fillRect, rect, color, 0});
    }
    void strokeRect(const PageRect& rect, const CanvasColor& color, double lineWidth) override {
        operations.push_back({Operation::Kind::strokeRect, rect, color, lineWidth});
    }

    CanvasColor accent{0.0, 0.478, 1.0, 1.0};
    std::vector<Operation> operations;
};
