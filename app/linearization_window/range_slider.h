// A horizontal two-knob slider that selects a sub-range of its track: a start knob and an end knob over a
// rounded bar whose selected part is filled in one of two colour styles.
//
// Changes are announced per key, "start", "end" and "length" in that order: willChange(key) for each value
// about to change, the change, didChange(key) for each, then `onControlChanged` when the start or the end
// changed. An assignment of the same selection announces nothing. A disabled slider (setEnabled(false))
// ignores the mouse and dims its colours. Geometry and pointer rules are in range_slider_geometry.h; the
// settings (minValue, maxValue, snapsToIntegers, allowClicksOnBarToMoveSliders, colorStyle, knobStyle) are
// public fields read at the next event or drawing. Main thread only.
#pragma once

#include "app/linearization/range_slider_geometry.h"

#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

namespace linearization_window {

class RangeSlider : public QWidget, public linearization::RangeSliderSettings {
    Q_OBJECT

public:
    explicit RangeSlider(QWidget* parent = nullptr);

    std::function<void(RangeSlider&)> onControlChanged;

    const linearization::SelectionRange& selection() const { return selection_; }
    void setSelection(const linearization::SelectionRange& selection);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void willChange(const QString& key);
    void didChange(const QString& key);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    linearization::SelectionRange selection_;
    // The selected bar's colours, computed at the first drawing that shows a selection and then kept.
    std::optional<std::pair<QColor, QColor>> barFillGradient_;
};

}  // namespace linearization_window
