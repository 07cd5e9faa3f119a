/*
 * Translates Qt's paint, key, mouse and accessibility requests into calls on the curve model, and
 * schedules a repaint after input. Pointer positions pass through editorPoint first, because the
 * model's y axis grows upwards while the widget's grows downwards; widgetPoint is the way back. No
 * curve state is kept here: a paint reads the points, the extent and the active point from the
 * model afresh. The widget's size is handed to the model at construction, on a resize and again at
 * the start of a paint, before anything is drawn from it.
 */
#include "app/linearization_window/curve_editor_view.h"

#include "platform/qt/accessibility.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

using namespace linearization;

namespace linearization_window {

v2CurveEditorView::v2CurveEditorView(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(160, 160);
    setAccessibleName(QStringLiteral("Manual curve editor"));
    model_.setSize(width(), height());
    // A screen reader lists the control points; pressing one makes it the current point, as a click on it does.
    const auto pointAt = [this](int index) { return model_.curveControlPoints[static_cast<std::size_t>(index)]; };
    // The callbacks read the model when they are called, so they follow points added or removed
    // later. pointAt does not check its index, which has to lie below the count at that moment.
    qt::exposeDrawnItems(
        this, {.count = [this] { return static_cast<int>(model_.curveControlPoints.size()); },
               .name =
                   [this, pointAt](int index) {
                       const point p = pointAt(index);
                       // A maximum of zero or less gives 0 instead of a division by zero. An x of
                       // 100 with a maxX of 400 reads as 25.0 %.
                       const auto percent = [](double v, double max) { return max > 0 ? v / max * 100 : 0.0; };
                       return QStringLiteral("Point %1: input %2 %, output %3 %")
                           .arg(index + 1)
                           .arg(percent(p.x, model_.maxX()), 0, 'f', 1)
                           .arg(percent(p.y, model_.maxY()), 0, 'f', 1);
                   },
               .rect =
                   [this, pointAt](int index) {
                       const QPointF at = widgetPoint(pointAt(index));
                       // A square of 6 by 6 centred on the point. toAlignedRect widens it to whole
                       // pixels: a centre at x = 10.5 spans 7.5 to 13.5 and becomes 7 to 14.
                       return QRectF(at.x() - 3, at.y() - 3, 6, 6).toAlignedRect();
                   },
               .press =
                   [this, pointAt](int index) {
                       const point p = pointAt(index);
                       // Both halves of a click are sent at the same spot, so the model is not
                       // left with a press that has no release.
                       model_.mouseDown(p);
                       model_.mouseUp(p);
                       update();
                   }});
}

point v2CurveEditorView::editorPoint(const QPointF& widgetPosition) const {
    // In a widget 300 high, a pointer at y = 20 becomes 280; the same subtraction in widgetPoint
    // turns 280 back into 20.
    return point{widgetPosition.x(), height() - widgetPosition.y()};
}

QPointF v2CurveEditorView::widgetPoint(const point& editorPosition) const {
    return {editorPosition.x, height() - editorPosition.y};
}

void v2CurveEditorView::resizeEvent(QResizeEvent* event) {
    model_.setSize(width(), height());
    QWidget::resizeEvent(event);
}

void v2CurveEditorView::paintEvent(QPaintEvent*) {
    model_.setSize(width(), height());
    model_.prepareDrawing();

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Unflipped: the origin at the bottom left, y upwards.
    painter.translate(0, height());
    // From here on model coordinates are drawn as they are. The flip would mirror text too, so a
    // label would need the transform undone first.
    painter.scale(1, -1);
    const double maxX = model_.maxX();
    const double maxY = model_.maxY();

    painter.setPen(QPen(Qt::black, 1.5));
    painter.setBrush(QColor::fromRgbF(1, 1, 1, 0.75));
    painter.drawRect(QRectF(0, 0, maxX, maxY));

    painter.setPen(QPen(QColor::fromRgbF(0.83, 0.83, 0.83), 0.5));
    for (double f : {0.25, 0.5, 0.75}) {
        painter.drawLine(QPointF(maxX * f, 0), QPointF(maxX * f, maxY));
        painter.drawLine(QPointF(0, maxY * f), QPointF(maxX, maxY * f));
    }
    painter.drawLine(QPointF(0, 0), QPointF(maxX, maxY));

    const std::vector<point>& points = model_.curveControlPoints;
    QPainterPath path;
    for (const point& p : points) path.addEllipse(QPointF(p.x, p.y), 2, 2);
    // With fewer than three points only the dots are drawn, without a curve.
    if (points.size() >= 3) {
        CubicCurveAlgorithm algorithm;
        const std::vector<CubicCurveSegment> segments = algorithm.controlSegments(points);
        path.moveTo(points.front().x, points.front().y);
        for (std::size_t i = 0; i < segments.size(); ++i) {
            // Segment i runs from points[i] to points[i + 1], so there must be fewer segments than
            // points.
            const point& end = points[i + 1];
            path.cubicTo(QPointF(segments[i].controlPoint1.x, segments[i].controlPoint1.y),
                         QPointF(segments[i].controlPoint2.x, segments[i].controlPoint2.y), QPointF(end.x, end.y));
            path.addEllipse(QPointF(end.x, end.y), 1, 1);
            // addEllipse leaves the path's current position on the ellipse's outline; without this
            // move the next segment would start there instead of at the control point.
            path.moveTo(end.x, end.y);
        }
    }
    // With a brush set, drawPath would close the open curve and fill the area under it.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::black, 2.5));
    painter.drawPath(path);

    painter.setPen(QPen(QColor::fromRgbF(0, 1, 0), 2.5));
    painter.drawEllipse(QPointF(model_.activePoint.x, model_.activePoint.y), 2.5, 2.5);
}

void v2CurveEditorView::keyPressEvent(QKeyEvent* event) {
    using Key = CurveEditorModel::Key;
    // Ctrl with Left or Right steps through the points (the plain arrows move the current one; Tab and
    // Shift-Tab move the focus on, as everywhere).
    const bool step = event->modifiers().testFlag(Qt::ControlModifier);
    // This has to come before the switch, which does not look at Ctrl and would take these keys as
    // moves of the point. The second argument gives the direction here: true for Left, false for
    // Right.
    if (step && (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right)) {
        model_.keyDown(Key::tab, event->key() == Qt::Key_Left);
        update();
        return;
    }
    // The initial value is never passed on, as each case below either assigns another key or
    // returns.
    Key key = Key::tab;
    switch (event->key()) {
        case Qt::Key_Left:
            key = Key::left;
            break;
        case Qt::Key_Right:
            key = Key::right;
            break;
        case Qt::Key_Up:
            key = Key::up;
            break;
        case Qt::Key_Down:
            key = Key::down;
            break;
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
            key = Key::deleteKey;
            break;
        default:
            QWidget::keyPressEvent(event);
            return;
    }
    model_.keyDown(key, event->modifiers().testFlag(Qt::ShiftModifier));
    update();
}

void v2CurveEditorView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) model_.mouseDown(editorPoint(event->position()));
    update();
}

void v2CurveEditorView::mouseMoveEvent(QMouseEvent* event) {
    // In a move event button() is always NoButton, so the buttons held down are tested instead.
    if (!event->buttons().testFlag(Qt::LeftButton)) return;
    model_.mouseDragged(editorPoint(event->position()));
    update();
}

void v2CurveEditorView::mouseReleaseEvent(QMouseEvent* event) {
    // The right button acts on release only; its press is not passed to the model.
    if (event->button() == Qt::LeftButton)
        model_.mouseUp(editorPoint(event->position()));
    else if (event->button() == Qt::RightButton)
        model_.rightMouseUp(editorPoint(event->position()));
    update();
}

}  // namespace linearization_window
