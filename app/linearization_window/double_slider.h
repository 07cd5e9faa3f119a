// A horizontal slider whose value is a number with fractions (the linearization window's smoothing controls): a
// load puts a window of 2.5 on a scale to 10. The handle moves in hundredths; the value set is kept exactly.
// Setting the value or the range from code sends no action; moving the handle does (valueChanged, which
// qt::bindAction connects). Main thread only.
#pragma once

#include <QSlider>

namespace linearization_window {

class DoubleSlider : public QSlider {
    Q_OBJECT

public:
    static constexpr int stepsPerUnit = 100;

    explicit DoubleSlider(QWidget* parent = nullptr);

    double doubleValue() const { return value_; }
    double minimumValue() const { return minimum_; }
    double maximumValue() const { return maximum_; }
    // Kept as given (not limited to the range, as the range may follow later); the handle goes to the nearest
    // hundredth within the range.
    void setDoubleValue(double value);
    void setDoubleRange(double minimum, double maximum);

private:
    void placeHandle();

    double value_ = 0;
    double minimum_ = 0;
    double maximum_ = 1;
    bool placing_ = false;
};

}  // namespace linearization_window
