/*
 * Draws the scan and the sampling canvas over it, and supplies a small stepper for numeric values.
 * The image view keeps a wrapped picture and a cached scaling of it, and resizes the canvas
 * widgets lying on it. A canvas widget flips points between Qt's downward y and the canvas's
 * upward y, forwards mouse, key and wheel input, and lets the canvas paint through an adapter
 * around QPainter. The canvas model must outlive its widget, which hooks itself into the model for
 * repaints and unhooks when destroyed.
 */
#include "app/scantarget_window/scan_views.h"

#include "app/scantarget/scanned_target_model.h"
#include "platform/imaging/image.h"
#include "platform/qt/key_table.h"
#include "platform/qt/qimage_bridge.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

using namespace scan;
using namespace scantarget;

namespace scantarget_window {

namespace {

QColor toQColor(CanvasColor color) {
    return QColor::fromRgbF(static_cast<float>(color.red), static_cast<float>(color.green),
                            static_cast<float>(color.blue), static_cast<float>(color.alpha));
}

// Paints the canvas's y-up drawing into a y-down widget.
class WidgetCanvasPainter final : public CanvasPainter {
public:
    WidgetCanvasPainter(QPainter& painter, double height) : painter_(painter), height_(height) {}

    void strokeRect(const ScanRect& rect, CanvasColor stroke, double lineWidth) override {
        painter_.setPen(pen(stroke, lineWidth));
        painter_.setBrush(Qt::NoBrush);
        painter_.drawRect(flipped(rect));
    }
    void fillAndStrokeEllipse(const ScanRect& bounds, CanvasColor fill, CanvasColor stroke,
                              double lineWidth) override {
        painter_.setPen(pen(stroke, lineWidth));
        painter_.setBrush(toQColor(fill));
        painter_.drawEllipse(flipped(bounds));
    }
    void drawText(std::string_view text, const ScanRect& rect, CanvasColor color, double fontSize) override {
        // The painter keeps the font set here for later calls, so each text sets its own size. Qt
        // wants a point size above zero.
        QFont font = painter_.font();
        font.setPointSizeF(fontSize);
        painter_.setFont(font);
        painter_.setPen(toQColor(color));
        painter_.drawText(flipped(rect), Qt::AlignLeft | Qt::AlignBottom,
                          QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    }
    void strokePath(const std::vector<ScanPoint>& points, bool closed, CanvasColor stroke,
                    double lineWidth) override {
        // Needed because front() on an empty vector is undefined. A single point passes and gives
        // a path with no line in it.
        if (points.empty()) return;
        QPainterPath path(flipped(points.front()));
        for (std::size_t i = 1; i < points.size(); ++i) path.lineTo(flipped(points[i]));
        if (closed) path.closeSubpath();
        painter_.setPen(pen(stroke, lineWidth));
        painter_.setBrush(Qt::NoBrush);
        painter_.drawPath(path);
    }

private:
    static QPen pen(CanvasColor color, double width) {
        QPen pen(toQColor(color));
        pen.setWidthF(width);
        return pen;
    }
    QPointF flipped(ScanPoint p) const { return {p.x, height_ - p.y}; }
    // The canvas gives the lower edge and Qt wants the upper one, so the height is subtracted too:
    // in a widget 100 high, a rectangle at y 10 with height 20 starts at 100 - 10 - 20 = 70.
    QRectF flipped(const ScanRect& r) const {
        const ScanRect s = r.standardized();
        return {s.x, height_ - s.y - s.height, s.width, s.height};
    }

    // Borrowed: the adapter lives only as long as the paint event that made both objects.
    QPainter& painter_;
    double height_;
};

}  // namespace

// ---- the image view ----

ScanImageView::ScanImageView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("scannedTargetView"));
    setAccessibleName(QStringLiteral("Scanned target image"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

ScanImageView::~ScanImageView() = default;

void ScanImageView::setImage(std::shared_ptr<const imaging::Image> image) {
    image_ = std::move(image);
    wrapped_ = image_ ? qt::wrapAsQImage(image_->view(), image_->colorTag()) : QImage();
    // The cache is checked by size alone in paintEvent. Without this reset, a new picture with the
    // same drawn size would show the old pixels.
    scaled_ = QImage();
    update();
}

void ScanImageView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Dark));
    if (wrapped_.isNull()) return;
    const ScanRect frame = aspectFitImageFrame({static_cast<double>(wrapped_.width()),
                                                static_cast<double>(wrapped_.height())},
                                               {static_cast<double>(width()), static_cast<double>(height())});
    // The fitted frame is y-up, so its top edge is turned round here as well: in a view 560 high,
    // a frame at y 100 with height 400 starts at 560 - 100 - 400 = 60.
    const QRectF target(frame.x, height() - frame.y - frame.height, frame.width, frame.height);
    // At least one pixel each way: a very narrow scan could round to 0, and scaling to an empty
    // size gives a null image.
    const QSize size(std::max(1, static_cast<int>(std::lround(frame.width))),
                     std::max(1, static_cast<int>(std::lround(frame.height))));
    // A scan has tens of millions of pixels: it is scaled once per size, not on every paint.
    if (scaled_.size() != size) scaled_ = wrapped_.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    painter.drawImage(target, scaled_);
}

void ScanImageView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The canvas takes its new size before onResize runs, so a handler that reads the canvas
    // widget's size finds the current one.
    for (QObject* child : children())
        if (auto* canvas = qobject_cast<SampleAreaWidget*>(child)) canvas->setGeometry(rect());
    if (onResize) onResize();
}

// ---- the canvas ----

SampleAreaWidget::SampleAreaWidget(SampleAreaView& canvas, QWidget* parent) : QWidget(parent), canvas_(canvas) {
    setObjectName(QStringLiteral("sampleArea"));
    setAccessibleName(QStringLiteral("Sampling canvas"));
    setFocusPolicy(Qt::StrongFocus);
    if (parent) setGeometry(parent->rect());
    // The model has one such hook, so a second widget on the same canvas would take the repaints
    // from the first. The hook holds a bare pointer to this widget, hence the reset in the
    // destructor.
    canvas_.needsDisplay = [this] { update(); };
    syncTracking();
}

SampleAreaWidget::~SampleAreaWidget() {
    canvas_.needsDisplay = nullptr;
}

// Must be called after the tracking area is set or removed, as nothing here watches it. Without
// mouse tracking, Qt sends moves only while a button is held.
void SampleAreaWidget::syncTracking() {
    setMouseTracking(canvas_.eyedropperTrackingArea.has_value());
}

// Turns y round at the widget's present height: with 400, a click at y 30 becomes 370. The same
// subtraction in widgetPoint brings it back to 30.
ScanPoint SampleAreaWidget::viewPoint(QPointF p) const {
    return {p.x(), height() - p.y()};
}

QPointF SampleAreaWidget::widgetPoint(ScanPoint p) const {
    return {p.x, height() - p.y};
}

void SampleAreaWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    WidgetCanvasPainter drawing(painter, height());
    canvas_.draw(drawing);
}

void SampleAreaWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    setFocus(Qt::MouseFocusReason);
    canvas_.mouseDown(viewPoint(event->position()), qt::keyModifiersFromQt(event->modifiers()));
}

void SampleAreaWidget::mouseMoveEvent(QMouseEvent* event) {
    // A held left button makes the move a drag, even in eyedropper mode; hovering is reported only
    // without it.
    if (event->buttons().testFlag(Qt::LeftButton))
        canvas_.mouseDragged(viewPoint(event->position()));
    else if (canvas_.eyedropperTrackingArea)
        canvas_.mouseMoved(viewPoint(event->position()));
}

void SampleAreaWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    canvas_.mouseUp(viewPoint(event->position()));
}

void SampleAreaWidget::keyPressEvent(QKeyEvent* event) {
    // A key the canvas does not use goes to the base class, which leaves it for the parent widget.
    if (!canvas_.keyDown(qt::keyPressFromQt(*event))) QWidget::keyPressEvent(event);
}

void SampleAreaWidget::keyReleaseEvent(QKeyEvent* event) {
    // Holding the space bar repeats press and release; only the real release lets it go.
    if (event->isAutoRepeat()) return;
    if (!canvas_.keyUp(qt::keyPressFromQt(*event))) QWidget::keyReleaseEvent(event);
}

void SampleAreaWidget::wheelEvent(QWheelEvent* event) {
    // One notch of a wheel is 120 eighths of a degree: ten points, as a line of scrolling.
    const QPointF delta = event->pixelDelta().isNull() ? QPointF(event->angleDelta()) / 12.0
                                                        : QPointF(event->pixelDelta());
    canvas_.scrollWheel(delta.x(), delta.y(), viewPoint(event->position()),
                        event->modifiers().testFlag(Qt::ControlModifier));
}

// ---- the stepper ----

ValueStepper::ValueStepper(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const auto arrow = [this, layout](Qt::ArrowType type, const QString& name, double direction) {
        auto* button = new QToolButton(this);
        button->setArrowType(type);
        button->setAccessibleName(name);
        button->setToolTip(name);
        button->setAutoRepeat(true);
        button->setFixedSize(18, 12);
        // Auto-repeat sends clicked again and again while the button is held. The increment is
        // read at each click, so a later setIncrement also applies to these buttons.
        connect(button, &QToolButton::clicked, this, [this, direction] { step(direction * increment_); });
        layout->addWidget(button);
        return button;
    };
    up_ = arrow(Qt::UpArrow, QStringLiteral("Increase"), 1);
    down_ = arrow(Qt::DownArrow, QStringLiteral("Decrease"), -1);
    setFocusPolicy(Qt::StrongFocus);
}

// A value outside the range is moved to the nearer limit: with the default range, 400 becomes 360.
void ValueStepper::setValue(double value) {
    value_ = std::clamp(value, minimum_, maximum_);
}

// A maximum below the minimum is raised to it, because std::clamp needs ordered limits. The
// present value is then fitted into the new range without a signal.
void ValueStepper::setRange(double minimum, double maximum) {
    minimum_ = minimum;
    maximum_ = std::max(minimum, maximum);
    setValue(value_);
}

void ValueStepper::step(double by) {
    // Rounded to nine decimals, so that ten steps of 0.1 from 0 make 1, not 0.9999999999999999.
    setValue(std::round((value_ + by) * 1e9) / 1e9);
    // Sent even when the value already stood at its limit and did not change.
    emit this->stepped();
}

void ValueStepper::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Up) {
        step(increment_);
    } else if (event->key() == Qt::Key_Down) {
        step(-increment_);
    } else {
        QWidget::keyPressEvent(event);
    }
}

}  // namespace scantarget_window
