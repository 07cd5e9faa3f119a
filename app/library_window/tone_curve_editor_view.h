// The five-point tone curve of the image editor: a plot in which the user drags the points of a curve that maps
// input tone to output tone (both 0 … 1). The end points move only up and down, the inner ones between their
// neighbours. ToneCurveEditor holds the points and the rules (loading, hit test, drag, typed values) in plot
// coordinates with y growing upward; ToneCurveEditorView is the widget over it, which flips y once at its edge.
#pragma once

#include "app/sheet/page_geometry.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace library_window {

class ToneCurveEditor {
public:
    static constexpr double pad = 12;         // inset of the plot from each edge of the view
    static constexpr double pointRadius = 5;  // radius of a drawn point
    static constexpr double minXGap = 0.02;   // least input distance kept between a moved point and its neighbours
    static constexpr double hitDistance = 24;

    // Receives the five points after every change.
    std::function<void(const std::vector<sheet::PagePoint>&)> onChange;
    // Receives the new selected index whenever it changes.
    std::function<void(std::optional<int>)> onSelectionChange;
    // Called whenever the plot needs drawing again.
    std::function<void()> needsDisplay;

    // Exactly five points load sorted by input, clamped to 0 … 1, with the first input 0 and the last 1; any
    // other list, or none, loads the identity. Reports nothing; selection and drag are kept.
    void setPoints(const std::optional<std::vector<sheet::PagePoint>>& points);
    std::vector<sheet::PagePoint> points() const;
    const std::vector<double>& xs() const { return xs_; }
    const std::vector<double>& ys() const { return ys_; }

    std::optional<int> selectedIndex() const { return selectedIndex_; }
    std::optional<int> dragIndex() const { return dragIndex_; }
    std::optional<sheet::PagePoint> selectedPoint() const;
    // Moves the selected point to typed values: x only for an inner point (kept between its neighbours), y
    // clamped to 0 … 1. Without a selection nothing happens; otherwise the points are reported.
    void setSelectedPoint(std::optional<double> x, std::optional<double> y);

    // The view's size sets the plot: its bounds inset by `pad`.
    void setBounds(double width, double height);
    double width() const { return width_; }
    double height() const { return height_; }
    // A unit point drawn in the view (y up), and the unit point under a view location (clamped to 0 … 1; (0, 0)
    // when the plot is empty).
    sheet::PagePoint viewPoint(sheet::PagePoint unit) const;
    sheet::PagePoint unitPoint(sheet::PagePoint location) const;
    // The point nearest the location (the lower index on a tie) when it lies less than 24 points away.
    std::optional<int> hitPoint(sheet::PagePoint location) const;

    // Mouse, in view coordinates with y up.
    void mouseDown(sheet::PagePoint location);
    void mouseDragged(sheet::PagePoint location);
    void mouseUp();

private:
    void select(std::optional<int> index);
    void moveDraggedPoint(sheet::PagePoint location);
    double innerInput(int index, double x) const;
    void changed();
    void redraw();

    std::vector<double> xs_{0, 0.25, 0.5, 0.75, 1};
    std::vector<double> ys_{0, 0.25, 0.5, 0.75, 1};
    std::optional<int> dragIndex_;
    std::optional<int> selectedIndex_;
    double width_ = 0;
    double height_ = 0;
};

class ToneCurveEditorView : public QWidget {
    Q_OBJECT

public:
    explicit ToneCurveEditorView(QWidget* parent = nullptr);

    ToneCurveEditor& editor() { return editor_; }
    const ToneCurveEditor& editor() const { return editor_; }

    // The widget location of a unit point (y down), for tests and the owner.
    QPointF widgetPoint(sheet::PagePoint unit) const;

    QSize sizeHint() const override { return {240, 240}; }
    QSize minimumSizeHint() const override { return {120, 120}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    sheet::PagePoint location(const QPointF& widgetPoint);

    ToneCurveEditor editor_;
};

}  // namespace library_window
