/*
 * Converts between slider fractions and view points, and turns presses and drags into new
 * selections. mouseDown tests presses against the rectangles from knobFrame, so hit areas follow
 * the knob geometry. It has to run before mouseDragged, because it records the chosen knob in
 * settings.currentSliderDragging and a drag without one changes nothing. That choice stays in
 * force until the next mouseDown replaces or resets it.
 */
#include "app/linearization/range_slider_geometry.h"

#include <algorithm>
#include <cmath>

namespace linearization {

namespace range_slider {

double knobWidth(RangeSliderKnobStyle style, double height) {
    return style == RangeSliderKnobStyle::square ? 3.5 : height - 3;
}

SliderRect knobFrame(double position, RangeSliderKnobStyle style, double width, double height) {
    const double kw = knobWidth(style, height);
    // A square knob at 0.5 in a width of 200 gives 100 - 1.75 = 98.25, drawn at 98.5. The outer
    // max lets 0 win when the view is narrower than the knob.
    const double x = std::max(0.0, std::min(position * width - kw / 2, width - kw));
    return {std::floor(x) + 0.5, std::floor(1.5) + 0.5, std::floor(kw), std::floor(height - 3)};
}

double barHeight(double height) {
    // A height of 21 gives 18 * 2 / 3 = 12.
    return std::round((height - 3) * 2 / 3);
}

SliderRect barRect(double width, double height) {
    const double bh = barHeight(height);
    return {0.5, std::floor((height - bh) / 2) + 0.5, std::floor(width), bh};
}

SliderRect selectedRect(const SelectionRange& selection, double width, double height) {
    const SliderRect bar = barRect(width, height);
    return {std::floor(selection.start * width) + 0.5, bar.y, std::floor((selection.end - selection.start) * width),
            bar.height};
}

std::optional<double> positionFromPointer(double x, double width, const RangeSliderSettings& settings) {
    // The negated test refuses a NaN width along with zero and negative ones.
    if (!(width > 0) || !std::isfinite(x)) return std::nullopt;
    double f = std::clamp(x / width, 0.0, 1.0);
    const double steps = settings.maxValue - settings.minValue;
    // With a span of 10, 0.34 becomes round(3.4) / 10 = 0.3. A zero or infinite span would make
    // the quotient NaN, so such a span leaves f unsnapped.
    if (settings.snapsToIntegers && steps != 0 && std::isfinite(steps)) f = std::round(f * steps) / steps;
    return f;
}

SelectionRange movedKnob(const SelectionRange& selection, DraggedSlider knob, double v) {
    // Moving start to 0.8 while end is 0.6 gives 0.8 for both, which keeps start from exceeding
    // end.
    if (knob == DraggedSlider::start) return {v, std::max(v, selection.end)};
    return {std::min(v, selection.start), v};
}

std::optional<SelectionRange> mouseDown(double x, double y, double width, double height,
                                        const SelectionRange& selection, RangeSliderSettings& settings) {
    const SliderRect startKnob = knobFrame(selection.start, settings.knobStyle, width, height);
    const SliderRect endKnob = knobFrame(selection.end, settings.knobStyle, width, height);
    // The start knob is tested first and so wins where the knobs overlap. A press on a knob
    // returns no selection, so the knob does not move until a drag follows.
    if (startKnob.contains(x, y)) {
        settings.currentSliderDragging = DraggedSlider::start;
        return std::nullopt;
    }
    if (endKnob.contains(x, y)) {
        settings.currentSliderDragging = DraggedSlider::end;
        return std::nullopt;
    }
    if (!settings.allowClicksOnBarToMoveSliders) {
        settings.currentSliderDragging.reset();
        return std::nullopt;
    }
    const bool startIsNearer = std::abs(x - startKnob.midX()) < std::abs(x - endKnob.midX());
    settings.currentSliderDragging = startIsNearer ? DraggedSlider::start : DraggedSlider::end;
    const auto v = positionFromPointer(x, width, settings);
    if (!v) return std::nullopt;
    return movedKnob(selection, *settings.currentSliderDragging, *v);
}

std::optional<SelectionRange> mouseDragged(double x, double width, const SelectionRange& selection,
                                           const RangeSliderSettings& settings) {
    if (!settings.currentSliderDragging) return std::nullopt;
    const auto v = positionFromPointer(x, width, settings);
    if (!v) return std::nullopt;
    return movedKnob(selection, *settings.currentSliderDragging, *v);
}

}  // namespace range_slider

}  // namespace linearization
