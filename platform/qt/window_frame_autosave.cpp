#include "platform/qt/window_frame_autosave.h"

#include "platform/settings.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QObject>
#include <QRect>
#include <QScreen>
#include <QSize>
#include <QStyle>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>

using namespace platform;

namespace qt {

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

namespace {

// Fits the window again once it is shown and its frame is known: the window manager adds the frame, and may
// place the window, after the window appears. It watches the moves and resizes of the first moments only, so a
// window the user later drags partly off the screen stays where it was put.
class FrameWatcher : public QObject {
public:
    static constexpr const char* name = "fitWindowOnScreenWatcher";
    explicit FrameWatcher(QWidget* window) : QObject(window), window_(window) {
        setObjectName(QString::fromLatin1(name));
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != window_) return QObject::eventFilter(watched, event);
        const QEvent::Type type = event->type();
        if (type == QEvent::Show && !shown_.isValid()) shown_.start();
        if (shown_.isValid() && (type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize)) {
            if (shown_.elapsed() > watchMs) {
                deleteLater();
            } else {
                const QWindow* handle = window_->windowHandle();
                if (handle && handle->frameMargins() != QMargins())
                    // Later, so the window manager's own placement has arrived.
                    QTimer::singleShot(0, window_, [window = window_] { fitWindowOnScreen(window); });
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static constexpr qint64 watchMs = 1500;
    QWidget* window_;
    QElapsedTimer shown_;
};

}  // namespace

void fitWindowOnScreen(QWidget* window) {
    if (!window || !window->isWindow()) return;
    if (!window->isVisible() &&
        !window->findChild<QObject*>(QString::fromLatin1(FrameWatcher::name), Qt::FindDirectChildrenOnly))
        new FrameWatcher(window);
    const QRect content = window->geometry();
    QScreen* screen = QGuiApplication::screenAt(content.center());
    if (!screen) screen = window->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect available = screen->availableGeometry();

    const QMargins frame = expectedFrameMargins(window);
    const int roomWidth = available.width() - frame.left() - frame.right();
    const int roomHeight = available.height() - frame.top() - frame.bottom();
    const QSize minimum = window->minimumSize().expandedTo(window->minimumSizeHint());
    const QSize size(std::max(std::min(content.width(), roomWidth), minimum.width()),
                     std::max(std::min(content.height(), roomHeight), minimum.height()));
    if (size != content.size()) window->resize(size);

    // A window that was never placed is left where the window manager puts it.
    if (!window->isVisible() && !window->testAttribute(Qt::WA_Moved)) return;
    // The frame's top left corner, moved so the frame lies on the screen (its top left stays on it when the
    // window is larger than the screen).
    const QPoint topLeft = window->pos();
    const int frameWidth = size.width() + frame.left() + frame.right();
    const int frameHeight = size.height() + frame.top() + frame.bottom();
    const int x = std::max(available.left(), std::min(topLeft.x(), available.right() + 1 - frameWidth));
    const int y = std::max(available.top(), std::min(topLeft.y(), available.bottom() + 1 - frameHeight));
    if (QPoint(x, y) != topLeft) window->move(x, y);
}

QMargins expectedFrameMargins(const QWidget* window) {
    QMargins frame;
    if (!window) return frame;
    if (window->isVisible() && window->windowHandle()) return window->windowHandle()->frameMargins();
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal"))
        frame.setTop(window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window) + 4);
    return frame;
}

bool holdsWithFrame(const QRect& available, const QSize& size, const QMargins& frame) {
    return size.width() + frame.left() + frame.right() <= available.width() &&
           size.height() + frame.top() + frame.bottom() <= available.height();
}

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
        // A frame saved on another screen, or on a larger one, comes back onto this one.
        fitWindowOnScreen(window);
    }
    new FrameKeeper(window, windowFrameKey(name));
    return frame.has_value();
}

}  // namespace qt
