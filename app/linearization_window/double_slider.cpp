/*
 * Lays a fractional value over an integer slider: value_ keeps the exact number, while the handle
 * shows it in hundredths within the range. Values set from code flow from value_ to the handle,
 * and the user's moves flow back from the handle to value_. placing_ and the signal blockers keep
 * the first direction from setting off the second.
 */
#include "app/linearization_window/double_slider.h"

#include "platform/qt/accessibility.h"

#include <QSignalBlocker>

#include <cmath>
#include <limits>

namespace linearization_window {

namespace {

// The limits are tested before the cast, since converting a double outside int's range is
// undefined. 2.504 gives 250; NaN and the infinities give 0.
int position(double value) {
    const double scaled = std::round(value * DoubleSlider::stepsPerUnit);
    if (!std::isfinite(scaled)) return 0;
    if (scaled >= std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (scaled <= std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(scaled);
}

}  // namespace

DoubleSlider::DoubleSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setDoubleRange(0, 1);
    // A screen reader hears the value as the window shows it (2.5, not 250).
    qt::setAccessibleValueScale(this, stepsPerUnit);
    // A move of the handle by the user sets the value from the handle.
    connect(this, &QSlider::valueChanged, this, [this](int handle) {
        if (!placing_) value_ = static_cast<double>(handle) / stepsPerUnit;
    });
}

void DoubleSlider::placeHandle() {
    const QSignalBlocker quiet(this);
    placing_ = true;
    setValue(position(value_));
    placing_ = false;
}

void DoubleSlider::setDoubleValue(double value) {
    value_ = value;
    placeHandle();
}

void DoubleSlider::setDoubleRange(double minimum, double maximum) {
    minimum_ = minimum;
    maximum_ = maximum;
    const QSignalBlocker quiet(this);
    placing_ = true;
    setRange(position(minimum), position(maximum));
    setSingleStep(stepsPerUnit);
    setPageStep(stepsPerUnit);
    placing_ = false;
    // Places the handle again from the exact value: 2.5 set under a range of 0 to 1 sits at 100,
    // and moves to 250 once the range reaches 10.
    placeHandle();
}

}  // namespace linearization_window
