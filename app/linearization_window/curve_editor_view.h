// The manual curve editor: a plot on which the user shapes a tone curve by control points (right click adds
// one, the mouse and the arrow keys move one, Ctrl with Left or Right steps through them, Delete or a drag out of
// the plot removes one; Tab and Shift-Tab move the focus on). It paints its CurveEditorModel in unflipped
// coordinates (y grows upwards) and hands it every event with the pointer's position in those coordinates.
// Main thread only.
#pragma once

#include "app/linearization/curve_editor_model.h"

#include <QWidget>

namespace linearization_window {

class v2CurveEditorView : public QWidget {
    Q_OBJECT

public:
    explicit v2CurveEditorView(QWidget* parent = nullptr);

    linearization::CurveEditorModel& model() { return model_; }
    const linearization::CurveEditorModel& model() const { return model_; }

    // Editor coordinates of a widget position and back.
    linearization::point editorPoint(const QPointF& widgetPosition) const;
    QPointF widgetPoint(const linearization::point& editorPosition) const;

    QSize sizeHint() const override { return {400, 400}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    linearization::CurveEditorModel model_;
};

}  // namespace linearization_window
