// The two views of the scanned-target reader's picture: the image view, which draws the scan scaled
// proportionally and centred, and the sampling canvas, a transparent child lying exactly over it that hands its
// mouse and key events to the plain canvas (SampleAreaView) in y-up view points and paints what it describes.
#pragma once

#include "app/scantarget/sample_area_view.h"

#include <QAbstractButton>
#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>

namespace imaging {
class Image;
}

namespace scantarget_window {

class ScanImageView : public QWidget {
    Q_OBJECT

public:
    explicit ScanImageView(QWidget* parent = nullptr);
    ~ScanImageView() override;

    // Shows an 8-bit RGBA sRGB image (kept alive while shown); null shows nothing.
    void setImage(std::shared_ptr<const imaging::Image> image);
    bool hasImage() const { return image_ != nullptr; }
    const std::shared_ptr<const imaging::Image>& image() const { return image_; }

    // Called after every change of the view's size (the window's resize).
    std::function<void()> onResize;

    QSize sizeHint() const override { return {640, 560}; }
    QSize minimumSizeHint() const override { return {240, 200}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::shared_ptr<const imaging::Image> image_;
    QImage wrapped_;
    QImage scaled_;  // the picture at its last drawn size
};

class SampleAreaWidget : public QWidget {
    Q_OBJECT

public:
    // Lies over `parent` (the image view) and follows its size.
    SampleAreaWidget(scantarget::SampleAreaView& canvas, QWidget* parent);
    ~SampleAreaWidget() override;

    scantarget::SampleAreaView& model() const { return canvas_; }
    // Mouse movement is reported only while the canvas has its eyedropper tracking area.
    void syncTracking();

    // A widget point (y down) as a canvas view point (y up), and back.
    scan::ScanPoint viewPoint(QPointF widgetPoint) const;
    QPointF widgetPoint(scan::ScanPoint viewPoint) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    scantarget::SampleAreaView& canvas_;
};

// A stepper: a value nudged up or down by a fixed increment with its two arrow buttons (or the Up and Down keys
// while it has the focus), kept within its range. It shows no number of its own; the window shows the value in a
// text field beside it.
class ValueStepper : public QWidget {
    Q_OBJECT

public:
    explicit ValueStepper(QWidget* parent = nullptr);

    double value() const { return value_; }
    // Shows a value (limited to the range) without reporting a change.
    void setValue(double value);
    void setRange(double minimum, double maximum);
    void setIncrement(double increment) { increment_ = increment; }
    double increment() const { return increment_; }

    QAbstractButton* upButton() const { return up_; }
    QAbstractButton* downButton() const { return down_; }

signals:
    // The user stepped the value.
    void stepped();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void step(double by);

    double value_ = 0;
    double minimum_ = -360;
    double maximum_ = 360;
    double increment_ = 0.1;
    QAbstractButton* up_ = nullptr;
    QAbstractButton* down_ = nullptr;
};

}  // namespace scantarget_window
