// The two views of the scanned-target reader's picture: the image view, which draws the scan scaled
// proportionally and centred, and the sampling canvas, a transparent child lying exactly over it that hands its
// mouse and key events to the plain canvas (SampleAreaView) in y-up view points and paints what it describes.
#pragma once

#include "app/scantarget/sample_area_view.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>

namespace imaging {
class Image;
}

namespace scantarget {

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
    SampleAreaWidget(SampleAreaView& canvas, QWidget* parent);
    ~SampleAreaWidget() override;

    SampleAreaView& model() const { return canvas_; }
    // Mouse movement is reported only while the canvas has its eyedropper tracking area.
    void syncTracking();

    // A widget point (y down) as a canvas view point (y up), and back.
    ScanPoint viewPoint(QPointF widgetPoint) const;
    QPointF widgetPoint(ScanPoint viewPoint) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    SampleAreaView& canvas_;
};

}  // namespace scantarget
