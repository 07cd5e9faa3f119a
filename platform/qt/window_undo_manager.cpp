#include "platform/qt/window_undo_manager.h"

#include <QObject>
#include <QWidget>

using namespace platform;

namespace qt {

namespace {

constexpr const char* holderName = "PellorWindowUndoManager";

class UndoManagerHolder : public QObject {
public:
    explicit UndoManagerHolder(QWidget* window) : QObject(window) { setObjectName(holderName); }
    UndoManager manager;
};

// The window a widget belongs to: its top-level widget, unless that is the widget itself and was never shown as
// a window (a view made but not yet placed).
QWidget* windowOf(const QWidget* widget) {
    if (!widget) return nullptr;
    QWidget* window = widget->window();
    if (window == widget && !widget->windowHandle()) return nullptr;
    return window;
}

UndoManagerHolder* holderOf(QWidget* window) {
    return window ? window->findChild<UndoManagerHolder*>(holderName, Qt::FindDirectChildrenOnly) : nullptr;
}

}  // namespace

UndoManager* windowUndoManager(QWidget* widget) {
    QWidget* window = windowOf(widget);
    if (!window) return nullptr;
    UndoManagerHolder* holder = holderOf(window);
    if (!holder) holder = new UndoManagerHolder(window);
    return &holder->manager;
}

UndoManager* existingWindowUndoManager(const QWidget* widget) {
    UndoManagerHolder* holder = holderOf(windowOf(widget));
    return holder ? &holder->manager : nullptr;
}

}  // namespace qt
