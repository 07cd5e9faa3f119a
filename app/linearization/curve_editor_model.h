// What the manual curve editor knows and decides, without a display: the control points of a tone curve in the
// editor's own coordinates (y grows upwards, the plot spans 0 … maxX and 0 … maxY), the 256-value output curve
// derived from them, and the rules of the mouse and the keys. The editor view draws it and feeds it events.
// Main thread only.
#pragma once

#include "app/linearization/smooth_cubic_curve.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace linearization {

// Told by the editor where the point being moved stands and when a new output curve is ready.
class ManualCurveEditorDelegate {
public:
    virtual ~ManualCurveEditorDelegate() = default;
    // A point position in editor coordinates, for the read-out fields.
    virtual void curvePointDidChange(double x, double y) = 0;
    // The output curve was recomputed at the end of a drawing pass.
    virtual void curveDidChange() = 0;
};

class CurveEditorModel {
public:
    static constexpr std::size_t outputCount = 256;
    // A point is hit by a press less than this far from it in x and in y.
    static constexpr double hitDistance = 10;

    enum class Key { tab, deleteKey, left, right, down, up };

    ManualCurveEditorDelegate* delegate = nullptr;
    // In list order; the owner may replace them and an empty list stands for the default diagonal.
    std::vector<point> curveControlPoints;
    // 256 values, each in percent of the plot height.
    std::vector<double> outputCurveArray;
    // The control points in percent of the plot width and height, as of the last drawing pass.
    std::vector<double> xs;
    std::vector<double> ys;
    std::size_t currentIndex = 0;
    point activePoint;

    // The plot's extent (the view's bounds maxima).
    void setSize(double width, double height);
    double maxX() const { return maxX_; }
    double maxY() const { return maxY_; }

    // What a drawing pass decides before it paints: an empty list becomes the default diagonal, the output curve
    // is recomputed and the delegate is told. With fewer than two points, or points that span no width, the last
    // output stays and the delegate is not told.
    void prepareDrawing();

    // The five points of the identity diagonal: (0, 0), the quarters, (maxX, maxY).
    static std::vector<point> defaultCurve(double maxX, double maxY);
    // The output of a list of control points: their smooth curve (a straight line for two points) sampled
    // densely up to the last point, its x rescaled to 0 … 1 by its own extent and read at k/256 for k = 0 … 255.
    // None for fewer than
    // two points, an empty plot, or a curve without width or with values that are no numbers.
    static std::optional<std::vector<double>> outputCurve(const std::vector<point>& points, double maxX, double maxY);

    // An index inside the list sets that point (unclamped) and reads out its position with x limited to the
    // plot; an index past the end sets the first point without a read-out; an empty list changes nothing.
    void moveControlPoint(std::size_t index, point to);
    // Adds a point strictly inside the plot's height, keeps the list sorted by x and drops points that repeat
    // their predecessor's x.
    void addControlPoint(point at);

    void mouseDown(point at);
    void mouseDragged(point at);
    void mouseUp(point at);
    void rightMouseUp(point at);
    void keyDown(Key key, bool shift);

private:
    void readOut(point p) const;
    bool outside(point p) const;

    double maxX_ = 0;
    double maxY_ = 0;
};

}  // namespace linearization
