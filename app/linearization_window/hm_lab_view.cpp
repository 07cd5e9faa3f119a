/*
 * Draws lightness, a* and b* curves over a labelled grid and turns key and mouse input into
 * editing calls. A paint starts with prepareForDrawing, then maps each series to view positions
 * through viewX and viewYOfL or viewYOfAB, and draws it as dots, a polyline or a smooth curve.
 * Points that are not finite are left out of the series along the way. Later layers cover earlier
 * ones, from the grid through the measured, editable and smoothed points to the reference, the
 * target and the highlight. Mouse positions and drawing share coordinates with the origin at the
 * bottom left.
 */
#include "app/linearization_window/hm_lab_view.h"

#include "app/linearization_window/qpointf_curve_traits.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

using namespace color;
using namespace linearization;
using namespace linearization_rules;

namespace linearization_window {

using namespace documents;

namespace {

bool isFinite(const QPointF& p) {
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

// A polyline through the points; a point that is not finite breaks the line instead of being drawn.
QPainterPath polyline(const std::vector<QPointF>& points) {
    QPainterPath path;
    // True while the path has a current point to continue from. A, B, NaN, C, D gives two pieces,
    // A to B and C to D; a lone finite point between two breaks adds only a move and draws no
    // line.
    bool drawing = false;
    for (const QPointF& p : points) {
        if (!isFinite(p)) {
            drawing = false;
        } else if (drawing) {
            path.lineTo(p);
        } else {
            path.moveTo(p);
            drawing = true;
        }
    }
    return path;
}

void fillDots(QPainter& painter, const std::vector<QPointF>& points, double diameter, const QColor& color) {
    // A pen would add half its width around each dot, so the dots are filled without one and keep
    // the given diameter.
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    for (const QPointF& p : points) {
        if (isFinite(p)) painter.drawEllipse(p, diameter / 2, diameter / 2);
    }
    painter.setBrush(Qt::NoBrush);
}

void strokePath(QPainter& painter, const QPainterPath& path, const QColor& color, double width) {
    painter.setPen(QPen(color, width));
    // With a brush left set, drawPath would fill the area enclosed by an open curve and its end
    // points.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}

}  // namespace

HMLabView::HMLabView(QWidget* parent) : QWidget(parent), gridColor(QColor::fromRgbF(2.0 / 3, 2.0 / 3, 2.0 / 3)) {
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName("Lab curves");
    // Tells Qt that a paint covers the whole widget, so the background is not erased first. The
    // white fill of rect() in paintEvent keeps that promise and must stay.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QSize HMLabView::sizeHint() const {
    return {600, 400};
}

QSize HMLabView::minimumSizeHint() const {
    return {200, 150};
}

void HMLabView::setNeedsDisplay() {
    update();
}

LabViewPoint HMLabView::unflipped(QPointF position) const {
    // In a view 300 high, a pointer at y = 40 becomes 260.
    return {position.x(), height() - position.y()};
}

void HMLabView::keyPressEvent(QKeyEvent* event) {
    // Left and Right step through the points (Tab and Shift-Tab move the focus on, as everywhere); Up and Down
    // move the current point, with Shift ten times further.
    const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
    // Stays empty for a key the plot does not use, which then goes to QWidget so that a parent can
    // have it.
    std::optional<LabViewKey> key;
    bool previous = false;
    switch (event->key()) {
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
            key = LabViewKey::deleteKey;
            break;
        case Qt::Key_Down:
            key = LabViewKey::downArrow;
            break;
        case Qt::Key_Up:
            key = LabViewKey::upArrow;
            break;
        case Qt::Key_Left:
            key = LabViewKey::tab;
            previous = true;
            break;
        case Qt::Key_Right:
            key = LabViewKey::tab;
            break;
        default:
            break;
    }
    if (!key) {
        QWidget::keyPressEvent(event);
        return;
    }
    // The second argument means a step backwards for tab and the Shift state for the other keys,
    // so Shift with Right still steps forwards. A repaint follows only when keyDown returns true.
    if (keyDown(*key, *key == LabViewKey::tab ? previous : shift)) update();
}

void HMLabView::mousePressEvent(QMouseEvent* event) {
    // Press and release go to the same method, whichever button is used; only dragging is limited
    // to the left button.
    mouseDownOrUp(unflipped(event->position()));
    update();
}

void HMLabView::mouseReleaseEvent(QMouseEvent* event) {
    mouseDownOrUp(unflipped(event->position()));
    update();
}

void HMLabView::mouseMoveEvent(QMouseEvent* event) {
    if (!event->buttons().testFlag(Qt::LeftButton)) return;
    mouseDragged(unflipped(event->position()), {double(width()), double(height())});
    update();
}

void HMLabView::paintEvent(QPaintEvent*) {
    const LabViewSize bounds{double(width()), double(height())};
    // This has to come first: graphSize is dereferenced on the next lines without a test.
    prepareForDrawing(bounds);
    const double w = graphSize->width;
    const double h = graphSize->height;

    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.setRenderHint(QPainter::Antialiasing);
    // Unflipped coordinates: origin at the bottom left, y upwards.
    painter.translate(0, bounds.height);
    painter.scale(1, -1);

    QFont labelFont = font();
    labelFont.setPixelSize(8);  // 8 points of the plot's own scale, where one point is one pixel
    const QFontMetricsF metrics(labelFont);
    // Text stays upright with the bottom-left of its line at the unflipped anchor.
    const auto drawLabel = [&](double x, double y, const QString& text) {
        // The reset removes the flip for the text alone, and restore brings it back for the
        // drawing that follows.
        painter.save();
        painter.resetTransform();
        painter.setFont(labelFont);
        painter.setPen(Qt::black);
        // drawText takes the baseline, so the descent is subtracted to put the bottom of the line
        // at the anchor. With a height of 400, y = 10 and a descent of 2, the baseline is at 388
        // and the bottom at 390, which is 10 above the lower edge.
        painter.drawText(QPointF(x, bounds.height - y - metrics.descent()), text);
        painter.restore();
    };

    // ---- grid ----
    QLinearGradient ramp(QPointF(inset, 0), QPointF(inset + w, 0));
    ramp.setColorAt(0, Qt::white);
    ramp.setColorAt(1, Qt::black);
    painter.fillRect(QRectF(inset, 0, w, 10), ramp);
    const QRectF frame(inset, inset, w, h);
    painter.fillRect(frame, Qt::white);
    painter.setPen(QPen(Qt::black, 1));
    painter.drawRect(frame);
    painter.setPen(QPen(gridColor, 0.5));
    // Ten equal divisions: with w = 500 the third vertical line lies 150 right of the frame's left
    // edge, and the tenth falls on the right edge.
    for (int i = 1; i <= 10; ++i) {
        const double x = inset + w * i / 10;
        const double y = inset + h * i / 10;
        painter.drawLine(QPointF(x, inset), QPointF(x, inset + h));
        painter.drawLine(QPointF(inset, y), QPointF(inset + w, y));
    }
    const std::vector<std::string> abLabels = abAxisLabels();
    for (int i = 1; i <= 10; ++i) {
        const QString number = QString::number(10 * i);
        const double x = inset + w * i / 10;
        const double y = inset + h * i / 10;
        drawLabel(x - 5, 10, number);
        drawLabel(0, y - 5, number);
        // The labels are indexed without a check, so abAxisLabels has to return at least ten of
        // them.
        drawLabel(inset + w + 2, y - 5, QString::fromStdString(abLabels[static_cast<std::size_t>(i - 1)]));
    }
    drawLabel(2, h + 30, "L*");
    drawLabel(w + 18, h + 30, "a*, b*");
    painter.setPen(QPen(QColor::fromRgbF(0.5, 0.5, 0.5), 1));
    painter.drawLine(QPointF(inset, inset + h / 2), QPointF(inset + w, inset + h / 2));

    const auto lightnessPoints = [&](const std::vector<CIELabXvaluePair>& pairs) {
        std::vector<QPointF> points;
        points.reserve(pairs.size());
        for (const auto& pair : pairs) points.emplace_back(viewX(pair.x), viewYOfL(pair.y.L));
        return points;
    };
    // The pointer to member selects a or b, so one lambda serves both traces.
    const auto componentPoints = [&](const std::vector<CIELabXvaluePair>& pairs, double CIELab::*component) {
        std::vector<QPointF> points;
        points.reserve(pairs.size());
        for (const auto& pair : pairs) points.emplace_back(viewX(pair.x), viewYOfAB(pair.y.*component));
        return points;
    };

    // ---- the measured points as set, with their a* and b* traces ----
    const std::vector<QPointF> measured = lightnessPoints(ogLabArray);
    fillDots(painter, measured, 0.5, QColor::fromRgbF(0.75, 0.75, 0.75, 0.7));
    strokePath(painter, polyline(componentPoints(ogLabArray, &CIELab::a)), QColor::fromRgbF(1, 0, 0), 0.75);
    strokePath(painter, polyline(componentPoints(ogLabArray, &CIELab::b)), QColor::fromRgbF(0, 0, 1), 0.75);
    // The line through the measured lightness is optional: it needs a colour to be set and at
    // least two points.
    if (componentLineColor && measured.size() >= 2) strokePath(painter, polyline(measured), *componentLineColor, 1.5);

    // ---- the editable points ----
    fillDots(painter, lightnessPoints(labArray), 1, Qt::black);

    // ---- the smoothed measurement ----
    const std::vector<QPointF> smoothed = lightnessPoints(smoothedLab);
    fillDots(painter, smoothed, 0.25, Qt::black);
    if (smoothed.size() >= 2) {
        BasicCubicCurveAlgorithm<QPointF> algorithm;
        const auto segments = algorithm.controlSegments(smoothed);
        QPainterPath curve;
        // The origin only stands in for a first point that is not finite. No line starts from it,
        // because the loop skips a segment whose start is not finite and moves to the next finite
        // end.
        curve.moveTo(isFinite(smoothed[0]) ? smoothed[0] : QPointF());
        for (std::size_t i = 0; i < segments.size(); ++i) {
            const QPointF& end = smoothed[i + 1];
            const auto& segment = segments[i];
            // A segment needs both its ends and both its control points finite. If smoothed[2] is
            // not, segments 1 and 2 are left out and the curve can resume at smoothed[3].
            if (isFinite(segment.controlPoint1) && isFinite(segment.controlPoint2) && isFinite(end) &&
                isFinite(smoothed[i])) {
                curve.cubicTo(segment.controlPoint1, segment.controlPoint2, end);
            }
            if (isFinite(end)) {
                curve.addEllipse(end, 1, 1);
                // Returns from the outline of the small circle to its centre, where the next
                // segment begins.
                curve.moveTo(end);
            }
        }
        strokePath(painter, curve, QColor::fromRgbF(1, 0, 0), 0.5);
    }

    // ---- reference and target ----
    strokePath(painter, polyline(lightnessPoints(linearLab)), Qt::black, 0.5);
    strokePath(painter, polyline(lightnessPoints(targetLab)), QColor::fromRgbF(0.2, 1, 0.2), 1);

    if (highlightVisible(bounds)) {
        const QColor green = QColor::fromRgbF(0.2, 1, 0.2);
        painter.setPen(QPen(green, 1));
        painter.setBrush(green);
        // The highlighted point is used as it is, already in view coordinates, unlike the series
        // above, which are mapped from their values first.
        painter.drawEllipse(QPointF(highlightedPoint.x, highlightedPoint.y), 2.5, 2.5);
    }
}

}  // namespace linearization_window
