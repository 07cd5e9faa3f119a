/*
 * Keeps a black point, a white point and a gamma for one slider with three handles, and draws and
 * drags it as a widget. The widget passes its size, mouse events and Alt state to the model. The
 * model turns a pointer x into a value between 0 and 1 and reports back through its two callbacks.
 * A drag runs press, move, release, and the handle picked at the press stays the one that moves.
 * While Alt counts as held, dragging the black or white handle also publishes a threshold preview,
 * which the release clears. The setters run no callback, so code that sets values must ask for the
 * repaint itself.
 */
#include "app/library_window/levels_slider.h"

#include "platform/qt/keyboard_modifiers.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace library_window {

// ---- the model

void LevelsSliderModel::setBlack(double v) {
    // A NaN would pass through the min and max below and stay in the model, so the old value is
    // kept instead.
    if (std::isnan(v)) return;
    // The gap is applied last, so black stops short of white and never pushes it along.
    black_ = std::min(std::max(v, 0.0), white_ - minGap);
}

void LevelsSliderModel::setWhite(double v) {
    if (std::isnan(v)) return;
    white_ = std::max(std::min(v, 1.0), black_ + minGap);
}

void LevelsSliderModel::setGamma(double v) {
    if (std::isnan(v)) return;
    gamma_ = std::clamp(v, gammaMin, gammaMax);
}

void LevelsSliderModel::setValues(double black, double white, double gamma) {
    // White is settled first so that black is limited by the new white, not the old one. Going
    // from 0 and 0.5 to 0.6 and 0.9 works here, while setBlack followed by setWhite would stop
    // black just under 0.5. A NaN argument keeps the current value of that field.
    const double w = std::isnan(white) ? white_ : std::clamp(white, 0.0, 1.0);
    black_ = std::min(w - minGap, std::max(std::isnan(black) ? black_ : black, 0.0));
    white_ = std::max(w, black_ + minGap);
    if (!std::isnan(gamma)) gamma_ = std::clamp(gamma, gammaMin, gammaMax);
}

void LevelsSliderModel::setBounds(double width, double height) {
    width_ = width;
    height_ = height;
}

double LevelsSliderModel::knobRadius() const {
    // Zero or negative when the widget is very low; painting checks for this.
    return std::min(height_ / 2 - knobInset, 9.0);
}

double LevelsSliderModel::trackMinX() const {
    return knobRadius();
}

double LevelsSliderModel::trackWidth() const {
    // At least 1, because dragToX divides by it.
    return std::max(width_ - 2 * knobRadius(), 1.0);
}

double LevelsSliderModel::xForValue(double v) const {
    return trackMinX() + std::clamp(v, 0.0, 1.0) * trackWidth();
}

double LevelsSliderModel::handleX(Handle handle) const {
    switch (handle) {
    case Handle::black:
        return xForValue(black_);
    case Handle::white:
        return xForValue(white_);
    case Handle::gamma:
        // The gamma knob sits at the fraction 2^-gamma of the way from black to white: with black
        // 0.2 and white 0.8, gamma 1 gives 0.5 and gamma 2 gives 0.35. Its place follows from the
        // other two values, so it moves along when either of them is dragged, with gamma
        // unchanged.
        return xForValue(std::clamp(black_ + (white_ - black_) * std::pow(2.0, -gamma_), 0.0, 1.0));
    }
    return 0;
}

std::optional<LevelsSliderModel::Handle> LevelsSliderModel::hitHandle(double x) const {
    std::optional<Handle> nearest;
    double best = 0;
    for (Handle handle : {Handle::black, Handle::gamma, Handle::white}) {
        const double d = std::abs(x - handleX(handle));
        // The strict comparison gives a tie to the handle listed first.
        if (!nearest || d < best) {
            nearest = handle;
            best = d;
        }
    }
    // Written as a negation so that a NaN distance also counts as a miss.
    if (!(best <= knobRadius() + hitSlop)) return std::nullopt;
    return nearest;
}

void LevelsSliderModel::mouseDown(double x, bool option) {
    if (!enabled) return;
    optionDown_ = option;
    dragging_ = hitHandle(x);
    if (!dragging_) return;
    // The press itself moves the handle to the pointer and notifies, even without any later move.
    dragToX(x, optionDown_);
}

void LevelsSliderModel::mouseDragged(double x, bool option) {
    if (!enabled || !dragging_) return;
    // Alt held at the press keeps counting through the drag, even if move events lack the
    // modifier, until optionKeyChanged reports its release.
    dragToX(x, optionDown_ || option);
}

void LevelsSliderModel::mouseUp() {
    if (!dragging_) return;
    dragging_.reset();
    // Cleared before the last notification, so the listener sees the final values without a
    // preview.
    thresholdPreview_.reset();
    changed();
}

void LevelsSliderModel::dragToX(double x, bool option) {
    if (!dragging_) return;
    const double width = trackWidth();
    double r = width > 0 ? (x - trackMinX()) / width : 0;
    r = std::isnan(r) ? 0 : std::clamp(r, 0.0, 1.0);
    switch (*dragging_) {
    case Handle::white:
        white_ = std::max(r, black_ + minGap);
        thresholdPreview_ = option ? std::optional(LevelsThresholdPreview{LevelsThresholdPreview::Kind::whitePoint, white_})
                                   : std::nullopt;
        break;
    case Handle::gamma:
        if (white_ - black_ > 0) {
            // The inverse of handleX: the pointer's fraction w of the range equals 2^-gamma, so
            // gamma is ln(w) / -ln(2). With black 0.2, white 0.8 and r 0.35, w is 0.25 and gamma
            // 2. Keeping w off 0 and 1 avoids the logarithm of zero; the gamma limits may still
            // stop the knob short of the pointer.
            const double w = std::clamp((r - black_) / (white_ - black_), 0.001, 0.999);
            gamma_ = std::clamp(std::log(w) / -0.6931471805599453, gammaMin, gammaMax);
        }
        thresholdPreview_.reset();
        break;
    case Handle::black:
        black_ = std::min(r, white_ - minGap);
        thresholdPreview_ = option ? std::optional(LevelsThresholdPreview{LevelsThresholdPreview::Kind::blackPoint, black_})
                                   : std::nullopt;
        break;
    }
    changed();
}

void LevelsSliderModel::optionKeyChanged(bool down) {
    optionDown_ = down;
    if (!dragging_) return;
    // The gamma handle has no threshold preview, so Alt can only clear one here.
    if (*dragging_ == Handle::gamma || !down) {
        if (!thresholdPreview_) return;
        thresholdPreview_.reset();
        changed();
        return;
    }
    const LevelsThresholdPreview wanted = *dragging_ == Handle::black
                                              ? LevelsThresholdPreview{LevelsThresholdPreview::Kind::blackPoint, black_}
                                              : LevelsThresholdPreview{LevelsThresholdPreview::Kind::whitePoint, white_};
    // A held key repeats its press event; an unchanged preview must not notify again.
    if (thresholdPreview_ == wanted) return;
    thresholdPreview_ = wanted;
    changed();
}

void LevelsSliderModel::changed() {
    if (needsDisplay) needsDisplay();
    if (onChange) onChange();
}

// ---- the Alt watcher: an application event filter that sees the Alt key go down and up anywhere, so Alt
// pressed after the drag began (when the window manager did not take Alt+drag) still counts.

class LevelsSlider::ModifierWatcher : public QObject {
public:
    explicit ModifierWatcher(LevelsSlider* slider) : slider_(slider) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) && slider_) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Alt) slider_->model_.optionKeyChanged(type == QEvent::KeyPress);
        }
        // The base returns false, so the key event still reaches its receiver.
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<LevelsSlider> slider_;
};

// ---- the widget

LevelsSlider::LevelsSlider(QWidget* parent) : QWidget(parent) {
    setAccessibleName("Levels");
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumHeight(22);
    model_.needsDisplay = [this] { update(); };
    model_.setBounds(width(), height());
}

LevelsSlider::~LevelsSlider() {
    removeWatcher();
}

void LevelsSlider::setSliderEnabled(bool enabled) {
    model_.enabled = enabled;
    update();
}

bool LevelsSlider::watchesModifiers() const {
    return watcher_ != nullptr;
}

void LevelsSlider::installWatcher() {
    // Showing twice must not leave two filters installed.
    removeWatcher();
    if (!qApp) return;
    // Has no parent: removeWatcher deletes it, on hide or in the destructor.
    watcher_ = new ModifierWatcher(this);
    qApp->installEventFilter(watcher_);
}

void LevelsSlider::removeWatcher() {
    if (!watcher_) return;
    if (qApp) qApp->removeEventFilter(watcher_);
    delete watcher_;
    watcher_ = nullptr;
}

void LevelsSlider::showEvent(QShowEvent* event) {
    installWatcher();
    QWidget::showEvent(event);
}

void LevelsSlider::hideEvent(QHideEvent* event) {
    removeWatcher();
    QWidget::hideEvent(event);
}

void LevelsSlider::resizeEvent(QResizeEvent* event) {
    model_.setBounds(width(), height());
    QWidget::resizeEvent(event);
}

void LevelsSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // A hidden widget gets its resize event only when shown: the size is taken afresh.
    model_.setBounds(width(), height());
    // Either source reporting Alt is enough.
    const bool option = (event->modifiers() & Qt::AltModifier) || (qt::KeyboardModifiers::current() & Qt::AltModifier);
    model_.mouseDown(event->position().x(), option);
}

void LevelsSlider::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(event);
    model_.mouseDragged(event->position().x(), event->modifiers() & Qt::AltModifier);
}

void LevelsSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    model_.mouseUp();
}

void LevelsSlider::paintEvent(QPaintEvent*) {
    model_.setBounds(width(), height());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(model_.enabled ? 1.0 : 0.5);
    const double r = model_.knobRadius();
    // No room for knobs, so nothing is drawn.
    if (!(r > 0)) return;
    const double h = height();
    const QColor grid = palette().color(QPalette::Mid);
    const QColor accent = palette().color(QPalette::Highlight);
    // The model's y grows upward; the track is centred, so only the range bar needs flipping.
    const QRectF track(model_.trackMinX(), (h - LevelsSliderModel::trackHeight) / 2, model_.trackWidth(),
                       LevelsSliderModel::trackHeight);
    QLinearGradient shade(track.topLeft(), track.topRight());
    shade.setColorAt(0, Qt::black);
    shade.setColorAt(1, Qt::white);
    painter.setPen(QPen(grid, 1));
    painter.setBrush(shade);
    painter.drawRoundedRect(track, LevelsSliderModel::trackHeight / 2, LevelsSliderModel::trackHeight / 2);

    const double blackX = model_.handleX(LevelsSliderModel::Handle::black);
    const double whiteX = model_.handleX(LevelsSliderModel::Handle::white);
    // Two points high, two points above the track (y up), so in widget terms above its top edge.
    const QRectF range(blackX, track.top() - 2 - 2, whiteX - blackX, 2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(accent.red(), accent.green(), accent.blue(), 178));
    painter.drawRect(range);

    const double middle = h / 2;
    for (double x : {blackX, whiteX}) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 64));
        // The shadow lies one pixel lower and is drawn first, so the knob covers all but its lower
        // edge.
        painter.drawEllipse(QPointF(x, middle + 1), r, r);
        painter.setBrush(palette().color(QPalette::Button));
        painter.setPen(QPen(grid, 1));
        painter.drawEllipse(QPointF(x, middle), r, r);
    }
    // Drawn last and smaller, so it stays visible on top when black and white are close together.
    painter.setBrush(accent);
    painter.setPen(QPen(QColor(255, 255, 255, 230), 1));
    painter.drawEllipse(QPointF(model_.handleX(LevelsSliderModel::Handle::gamma), middle), 0.62 * r, 0.62 * r);
}

}  // namespace library_window
