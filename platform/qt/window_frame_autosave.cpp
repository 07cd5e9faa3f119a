#include "platform/qt/window_frame_autosave.h"

#include "platform/settings.h"

#include <QEvent>
#include <QObject>
#include <QRect>
#include <QTimer>
#include <QWidget>

namespace platform {

namespace {

constexpr long long minimumSide = 50;
constexpr long long maximumSide = 20000;
constexpr long long maximumOffset = 20000;
// Moves and resizes come in bursts while the user drags; the frame is written once the burst is over.
constexpr int saveDelayMs = 400;

std::optional<long long> integerIn(const Json& object, const char* key, long long low, long long high) {
    const auto found = object.find(key);
    if (found == object.end()) return std::nullopt;
    const auto converted = json::toInteger(*found);
    if (converted.refusal || converted.value < low || converted.value > high) return std::nullopt;
    return converted.value;
}

void saveFrame(const QWidget& window, const std::string& key) {
    const QRect frame(window.pos(), window.size());
    const auto saved = Settings::standard().value(key);
    const Json value = {{"x", frame.x()}, {"y", frame.y()}, {"width", frame.width()}, {"height", frame.height()}};
    if (saved && *saved == value) return;
    Settings::standard().set(key, value);
}

class FrameKeeper : public QObject {
public:
    FrameKeeper(QWidget* window, std::string key) : QObject(window), window_(window), key_(std::move(key)) {
        timer_.setSingleShot(true);
        timer_.setInterval(saveDelayMs);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { save(); });
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_) {
            switch (event->type()) {
                case QEvent::Move:
                case QEvent::Resize:
                    if (window_->isVisible()) timer_.start();
                    break;
                case QEvent::Hide:
                case QEvent::Close:
                    timer_.stop();
                    save();
                    break;
                default:
                    break;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void save() {
        // A minimized or maximized window keeps the frame it had before.
        if (window_->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) return;
        saveFrame(*window_, key_);
    }

    QWidget* window_;
    std::string key_;
    QTimer timer_;
};

}  // namespace

std::string windowFrameKey(std::string_view autosaveName) {
    return "NSWindow Frame " + std::string(autosaveName);
}

std::optional<QRect> savedWindowFrame(std::string_view autosaveName) {
    const auto saved = Settings::standard().value(windowFrameKey(autosaveName));
    if (!saved || !saved->is_object()) return std::nullopt;
    const auto x = integerIn(*saved, "x", -maximumOffset, maximumOffset);
    const auto y = integerIn(*saved, "y", -maximumOffset, maximumOffset);
    const auto width = integerIn(*saved, "width", minimumSide, maximumSide);
    const auto height = integerIn(*saved, "height", minimumSide, maximumSide);
    if (!x || !y || !width || !height) return std::nullopt;
    return QRect(static_cast<int>(*x), static_cast<int>(*y), static_cast<int>(*width), static_cast<int>(*height));
}

bool setFrameAutosaveName(QWidget* window, const QString& autosaveName) {
    if (!window || autosaveName.isEmpty()) return false;
    const std::string name = autosaveName.toStdString();
    const auto frame = savedWindowFrame(name);
    if (frame) {
        window->resize(frame->size());
        window->move(frame->topLeft());
    }
    new FrameKeeper(window, windowFrameKey(name));
    return frame.has_value();
}

}  // namespace platform
