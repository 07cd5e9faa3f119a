// The small floating box beside the cursor that shows an eyedropper readout. The owner adds it as a child of
// the widget it covers, calls show(text, point) on every readout and hides it when the eyedropper leaves. The
// badge never takes mouse events, so clicks reach the widget beneath it.
#pragma once

#include <QPointF>
#include <QWidget>

class QLabel;

namespace qt {

class EyedropperBadgeView : public QWidget {
    Q_OBJECT
public:
    // Space between the label and the badge's edge on every side, in points.
    static constexpr int inset = 6;

    // Starts hidden with an empty label.
    explicit EyedropperBadgeView(QWidget* parent = nullptr);

    QLabel* label() const { return label_; }

    // Shows `text` near `point` (the parent's coordinates, y down): 16 points right of and below it, flipped to
    // the left when it would pass the right edge of the parent's visible area and above the point when it would
    // pass the bottom edge. The left and top edges are not tested.
    void show(const QString& text, QPointF point);
    using QWidget::show;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* label_;
};

}  // namespace qt
