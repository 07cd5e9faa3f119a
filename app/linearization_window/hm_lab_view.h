// The Lab curve view of the linearization screen: the measured step wedge as L* (black dots), a* (red) and
// b* (blue) against the step position, with the smoothed measurement (red smooth curve), the linear reference
// (black) and the target (green); one point is picked with the mouse or stepped to with Left and Right, moved with
// Up and Down (Shift: ten times further), flattened to its neighbours with Delete/Backspace or by dragging it out
// of the view. Tab and Shift-Tab leave the view, as they leave any control.
//
// Usage by the window: set `delegate`, then `setLabArray()` (or `updateLabArray()`), assign `smoothedLab`,
// `linearLab` and `targetLab` from labXvaluePairs(), and call update(). All state and rules are those of
// LabCurveEditor (lab_curve_editor.h), in unflipped view points; this widget paints them through a y-flip
// and maps events by y' = height − y. Main thread only.
#pragma once

#include "app/linearization_rules/lab_curve_editor.h"

#include <QColor>
#include <QWidget>

#include <optional>

namespace linearization_window {

class HMLabView : public QWidget, public linearization_rules::LabCurveEditor {
    Q_OBJECT

public:
    explicit HMLabView(QWidget* parent = nullptr);

    QColor gridColor;                          // grid lines; light gray
    std::optional<QColor> componentLineColor;  // when set, the measured L* is drawn as a line in it

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void setNeedsDisplay() override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    linearization_rules::LabViewPoint unflipped(QPointF position) const;
};

}  // namespace linearization_window
