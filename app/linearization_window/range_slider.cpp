/*
 * Draws the two-knob slider and turns mouse input into new selections. Mouse events and painting
 * both take their geometry and pointer rules from the range_slider functions, and setSelection is
 * the one place that stores a selection, announces it and schedules a repaint. Those functions
 * work with y pointing up while Qt's points down, so a press is converted and the painter is
 * flipped before drawing. Painting runs from back to front, so the order of its steps decides what
 * covers what.
 */
#include "app/linearization_window/range_slider.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

using namespace linearization;

namespace linearization_window {

namespace {

QColor rgb255(int r, int g, int b, double alpha) {
    return QColor(r, g, b, static_cast<int>(std::lround(alpha * 255)));
}

QColor white(double level, double alpha) {
    return QColor::fromRgbF(static_cast<float>(level), static_cast<float>(level), static_cast<float>(level),
                            static_cast<float>(alpha));
}

// Disabled colours: saturation × 0.65, and the given alpha.
QColor dimmed(const QColor& color, std::optional<double> alpha) {
    // White, black and greys have saturation 0, so for them only the alpha can change.
    const QColor hsv = color.toHsv();
    return QColor::fromHsvF(hsv.hsvHueF(), hsv.hsvSaturationF() * 0.65f, hsv.valueF(),
                            alpha ? static_cast<float>(*alpha) : hsv.alphaF());
}

QRectF toQRect(const SliderRect& r) {
    return {r.x, r.y, r.width, r.height};
}

QPainterPath roundedRect(const SliderRect& r, double radius) {
    QPainterPath path;
    path.addRoundedRect(toQRect(r), radius, radius);
    return path;
}

// Both end points have y 0, so the colour varies with x alone, from the left edge of r to its
// right edge.
QLinearGradient leftToRight(const SliderRect& r, const QColor& left, const QColor& right) {
    QLinearGradient gradient(QPointF(r.x, 0), QPointF(r.x + r.width, 0));
    gradient.setColorAt(0, left);
    gradient.setColorAt(1, right);
    return gradient;
}

}  // namespace

RangeSlider::RangeSlider(QWidget* parent) : QWidget(parent) {
    setAccessibleName("Range");
    // Layouts may widen the slider but keep its height at the 20 of sizeHint.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize RangeSlider::sizeHint() const {
    return {200, 20};
}

QSize RangeSlider::minimumSizeHint() const {
    return {40, 12};
}

// The flags are worked out before selection_ is overwritten. Receivers of willChange still read
// the old selection, while those of didChange and onControlChanged read the new one. Moving 2 to 6
// onto 3 to 7 announces start and end but not length, which stays 4.
void RangeSlider::setSelection(const SelectionRange& selection) {
    const bool startChanges = selection.start != selection_.start;
    const bool endChanges = selection.end != selection_.end;
    const bool lengthChanges = selection.end - selection.start != selection_.end - selection_.start;
    if (startChanges) emit willChange("start");
    if (endChanges) emit willChange("end");
    if (lengthChanges) emit willChange("length");
    selection_ = selection;
    if (startChanges) emit didChange("start");
    if (endChanges) emit didChange("end");
    if (lengthChanges) emit didChange("length");
    if ((startChanges || endChanges) && onControlChanged) onControlChanged(*this);
    update();
}

void RangeSlider::mousePressEvent(QMouseEvent* event) {
    const QPointF p = event->position();
    // At height 20, a press 5 below the top edge is passed on as y 15. An empty result leaves the
    // selection alone.
    if (const auto moved = range_slider::mouseDown(p.x(), height() - p.y(), width(), height(), selection_, *this)) {
        setSelection(*moved);
    }
}

void RangeSlider::mouseMoveEvent(QMouseEvent* event) {
    // With mouse tracking on, Qt also sends moves while no button is held, and those must not
    // drag.
    if (event->buttons() == Qt::NoButton) return;
    if (const auto moved = range_slider::mouseDragged(event->position().x(), width(), selection_, *this)) {
        setSelection(*moved);
    }
}

void RangeSlider::paintEvent(QPaintEvent*) {
    const double W = width();
    const double H = height();
    const bool enabled = isEnabled();
    const bool aqua = colorStyle == RangeSliderColorStyle::aqua;

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Puts the origin at the bottom left with y pointing up, so the rectangles below can be drawn
    // as they are returned.
    painter.translate(0, H);
    painter.scale(1, -1);

    const SliderRect bar = range_slider::barRect(W, H);
    const double radius = bar.height / 3;
    const QPainterPath barPath = roundedRect(bar, radius);
    painter.fillPath(barPath, leftToRight(bar, white(1, 0.5), white(0, 0.5)));

    const SliderRect selected = range_slider::selectedRect(selection_, W, H);
    if (selected.width > 0) {
        if (!barFillGradient_) {
            QColor left = aqua ? rgb255(76, 187, 251, 1) : white(1, 0.95);
            QColor right = aqua ? rgb255(20, 133, 243, 1) : white(0, 0.95);
            if (!enabled) {
                left = dimmed(left, 0.65);
                right = dimmed(right, 0.65);
            }
            barFillGradient_ = std::make_pair(left, right);
        }
        QColor stroke = aqua ? rgb255(12, 118, 227, 0.7) : QColor::fromRgbF(0.8f, 0.8f, 0.8f, 0.7f);
        if (!enabled) stroke = dimmed(stroke, std::nullopt);
        const QPainterPath selectedPath = roundedRect(selected, radius);
        painter.fillPath(selectedPath, leftToRight(selected, barFillGradient_->first, barFillGradient_->second));
        painter.strokePath(selectedPath, QPen(stroke, 1));
    }
    // Stroked after the selected part, whose fill would otherwise cover the bar's outline.
    painter.strokePath(barPath, QPen(QColor(0, 0, 0, 64), 1));

    // The frame is returned along with the path because the knob's gradient needs its x and width.
    const auto knobPath = [&](double position) {
        const SliderRect frame = range_slider::knobFrame(position, knobStyle, W, H);
        QPainterPath path;
        if (knobStyle == RangeSliderKnobStyle::circular) {
            path.addEllipse(toQRect(frame));
        } else {
            path.addRoundedRect(toQRect(frame), 2, 2);
        }
        return std::make_pair(frame, path);
    };
    const auto [startFrame, startKnob] = knobPath(selection_.start);
    const auto [endFrame, endKnob] = knobPath(selection_.end);
    // The knobs' shadow: black at 12 %, 2 points right and down.
    for (const QPainterPath& knob : {startKnob, endKnob}) {
        painter.fillPath(knob.translated(2, -2), QColor(0, 0, 0, 31));
        // The opaque white base keeps the bar and shadow from showing through the 0.95 alpha
        // gradients painted next.
        painter.fillPath(knob, Qt::white);
    }
    const QPen knobStroke(QColor(0, 0, 0, 64), 1);
    painter.fillPath(endKnob, leftToRight(endFrame, white(0.05, 0.95), white(0, 0.95)));
    painter.strokePath(endKnob, knobStroke);
    // The start knob is painted last, so it lies on top where the two overlap.
    painter.fillPath(startKnob, leftToRight(startFrame, white(1, 0.95), white(0.95, 0.95)));
    painter.strokePath(startKnob, knobStroke);
}

}  // namespace linearization_window
