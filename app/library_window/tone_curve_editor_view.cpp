/*
 * Edits a five-point tone curve in the unit square by dragging or by typed values, and draws it.
 * ToneCurveEditor holds the points, selection and drag and works in coordinates with y upward; the
 * widget feeds it flipped mouse positions and repaints when needsDisplay is called. The first and
 * last inputs are pinned to 0 and 1. Drags and typed values are reported through onChange, while
 * setPoints() only redraws.
 */
#include "app/library_window/tone_curve_editor_view.h"

#include "app/sheet/image_edit_transfer.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

using namespace sheet;

namespace library_window {

namespace {

const std::vector<double> identity{0, 0.25, 0.5, 0.75, 1};

double clampUnit(double v) {
    return std::clamp(v, 0.0, 1.0);
}

}  // namespace

// ---- the model

void ToneCurveEditor::setPoints(const std::optional<std::vector<PagePoint>>& points) {
    // Anything but exactly five points resets the curve to the straight diagonal. The count thus
    // stays five, and a selected or dragged index remains valid across the call.
    if (points && points->size() == 5) {
        std::vector<PagePoint> sorted = *points;
        std::stable_sort(sorted.begin(), sorted.end(), [](const PagePoint& a, const PagePoint& b) { return a.x < b.x; });
        xs_.clear();
        ys_.clear();
        for (const PagePoint& p : sorted) {
            xs_.push_back(clampUnit(p.x));
            ys_.push_back(clampUnit(p.y));
        }
        // The ends are pinned whatever was given: a first input of 0.1 becomes 0, its output is
        // kept.
        xs_.front() = 0;
        xs_.back() = 1;
    } else {
        xs_ = identity;
        ys_ = identity;
    }
    redraw();
}

std::vector<PagePoint> ToneCurveEditor::points() const {
    std::vector<PagePoint> out;
    const std::size_t n = std::min(xs_.size(), ys_.size());
    for (std::size_t i = 0; i < n; ++i) out.push_back({xs_[i], ys_[i]});
    return out;
}

std::optional<PagePoint> ToneCurveEditor::selectedPoint() const {
    if (!selectedIndex_) return std::nullopt;
    const auto i = static_cast<std::size_t>(*selectedIndex_);
    return PagePoint{xs_[i], ys_[i]};
}

// Keeps an inner point at least minXGap from both neighbours: between 0.25 and 0.75, an input of
// 0.9 becomes 0.75 - minXGap. Call it for inner indexes only, since it reads the points on either
// side.
double ToneCurveEditor::innerInput(int index, double x) const {
    const auto i = static_cast<std::size_t>(index);
    return std::min(xs_[i + 1] - minXGap, std::max(x, xs_[i - 1] + minXGap));
}

// An end point takes only the output. A coordinate that is missing or refused keeps its value, but
// the redraw and the change report still follow.
void ToneCurveEditor::setSelectedPoint(std::optional<double> x, std::optional<double> y) {
    if (!selectedIndex_) return;
    const int i = *selectedIndex_;
    const int last = static_cast<int>(xs_.size()) - 1;
    // NaN typed values are refused: they would pass the bounds and reach the curve.
    if (x && std::isfinite(*x) && i > 0 && i < last) xs_[static_cast<std::size_t>(i)] = innerInput(i, *x);
    if (y && std::isfinite(*y)) ys_[static_cast<std::size_t>(i)] = clampUnit(*y);
    redraw();
    changed();
}

void ToneCurveEditor::setBounds(double width, double height) {
    width_ = width;
    height_ = height;
}

PagePoint ToneCurveEditor::viewPoint(PagePoint unit) const {
    const double plotWidth = width_ - 2 * pad, plotHeight = height_ - 2 * pad;
    return {pad + unit.x * plotWidth, pad + unit.y * plotHeight};
}

// The inverse of viewPoint(), clamped, so a drag beyond the plot holds the point at its edge.
PagePoint ToneCurveEditor::unitPoint(PagePoint location) const {
    const double plotWidth = width_ - 2 * pad, plotHeight = height_ - 2 * pad;
    // Avoids dividing by zero when the view is no larger than its padding.
    if (!(plotWidth > 0) || !(plotHeight > 0)) return {0, 0};
    return {clampUnit((location.x - pad) / plotWidth), clampUnit((location.y - pad) / plotHeight)};
}

// Picks the nearest point, the lower index on a tie, then requires it to be closer than
// hitDistance.
std::optional<int> ToneCurveEditor::hitPoint(PagePoint location) const {
    std::optional<int> nearest;
    double best = 0;
    const std::vector<PagePoint> all = points();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const PagePoint p = viewPoint(all[i]);
        const double d = std::hypot(p.x - location.x, p.y - location.y);
        if (!nearest || d < best) {
            nearest = static_cast<int>(i);
            best = d;
        }
    }
    if (!nearest || !(best < hitDistance)) return std::nullopt;
    return nearest;
}

// A press that misses leaves the selection alone and starts no drag. A hit moves the point to the
// pointer at once, so even a plain click reports a change.
void ToneCurveEditor::mouseDown(PagePoint location) {
    const std::optional<int> hit = hitPoint(location);
    if (!hit) return;
    select(hit);
    dragIndex_ = hit;
    moveDraggedPoint(location);
}

void ToneCurveEditor::mouseDragged(PagePoint location) {
    if (dragIndex_) moveDraggedPoint(location);
}

// Reports once more when a drag ends; a release without a drag reports nothing.
void ToneCurveEditor::mouseUp() {
    if (!dragIndex_) return;
    dragIndex_.reset();
    changed();
}

// The new index is stored before the callback runs, so the callback reads the new selection.
void ToneCurveEditor::select(std::optional<int> index) {
    const bool differs = index != selectedIndex_;
    selectedIndex_ = index;
    if (differs && onSelectionChange) onSelectionChange(index);
    redraw();
}

// Needs a drag in progress. End points move only vertically; the output is already clamped by
// unitPoint().
void ToneCurveEditor::moveDraggedPoint(PagePoint location) {
    const int i = *dragIndex_;
    const PagePoint u = unitPoint(location);
    if (i > 0 && i < static_cast<int>(xs_.size()) - 1) xs_[static_cast<std::size_t>(i)] = innerInput(i, u.x);
    ys_[static_cast<std::size_t>(i)] = u.y;
    redraw();
    changed();
}

void ToneCurveEditor::changed() {
    if (onChange) onChange(points());
}

void ToneCurveEditor::redraw() {
    if (needsDisplay) needsDisplay();
}

// ---- the widget

ToneCurveEditorView::ToneCurveEditorView(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::ClickFocus);
    setAccessibleName("Tone curve");
    editor_.needsDisplay = [this] { update(); };
    editor_.setBounds(width(), height());
}

// Flips y, as Qt counts downward: in a widget 200 high, y 30 becomes 170.
PagePoint ToneCurveEditorView::location(const QPointF& widgetPoint) {
    // A hidden widget gets its resize event only when shown: the size is taken afresh for every event.
    editor_.setBounds(width(), height());
    return {widgetPoint.x(), height() - widgetPoint.y()};
}

// The editor's viewPoint() plus the flip. Both must use the same padding, or the drawn points
// would not be where the clicks find them.
QPointF ToneCurveEditorView::widgetPoint(PagePoint unit) const {
    const double pad = ToneCurveEditor::pad;
    return {pad + unit.x * (width() - 2 * pad), height() - (pad + unit.y * (height() - 2 * pad))};
}

void ToneCurveEditorView::resizeEvent(QResizeEvent* event) {
    editor_.setBounds(width(), height());
    QWidget::resizeEvent(event);
}

void ToneCurveEditorView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    editor_.mouseDown(location(event->position()));
}

void ToneCurveEditorView::mouseMoveEvent(QMouseEvent* event) {
    // Tests buttons(), since button() is always NoButton in a move event.
    if (!(event->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(event);
    editor_.mouseDragged(location(event->position()));
}

void ToneCurveEditorView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    editor_.mouseUp();
}

void ToneCurveEditorView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor blue(0, 122, 255);
    const QColor grid = palette().color(QPalette::Mid);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    const double pad = ToneCurveEditor::pad;
    const QRectF plot(pad, pad, width() - 2 * pad, height() - 2 * pad);
    // Too small for a plot: the background is painted, the rest skipped.
    if (!(plot.width() > 0) || !(plot.height() > 0)) return;

    painter.setPen(QPen(grid, 1));
    painter.drawRect(plot);
    QPen dashed(palette().color(QPalette::PlaceholderText), 1);
    dashed.setDashPattern({3, 2});
    painter.setPen(dashed);
    // The diagonal, where output equals input, as a reference for the curve.
    painter.drawLine(widgetPoint({0, 0}), widgetPoint({1, 1}));

    const std::vector<PagePoint> points = editor_.points();
    QPainterPath curve;
    // 129 samples joined by lines, both ends included; k = 64 gives t = 0.5.
    for (int k = 0; k <= 128; ++k) {
        const double t = k / 128.0;
        const QPointF p = widgetPoint({t, toneCurveValue(points, t)});
        if (k == 0)
            curve.moveTo(p);
        else
            curve.lineTo(p);
    }
    painter.setPen(QPen(blue, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(curve);

    const double r = ToneCurveEditor::pointRadius;
    // Drawn last so that the points lie on top of the curve.
    for (std::size_t i = 0; i < points.size(); ++i) {
        const bool selected = editor_.selectedIndex() == static_cast<int>(i);
        painter.setPen(QPen(selected ? Qt::white : blue, 1.5));
        painter.setBrush(selected ? blue : QColor(Qt::white));
        painter.drawEllipse(widgetPoint(points[i]), r, r);
    }
}

}  // namespace library_window
