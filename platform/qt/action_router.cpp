#include "platform/qt/action_router.h"

#include "platform/qt/action_binding.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QWidget>

namespace platform {

bool ActionResponder::validateAction(const QString&, const QAction*) const {
    return true;
}

namespace ActionRouter {

namespace {

constexpr const char* recordName = "pellorRoutedAction";

// Kept as a child of a routed item: its selector and the application's responder it was bound with.
class RoutedActionRecord : public QObject {
public:
    RoutedActionRecord(QAction* item, QString selectorName, QObject* application)
        : QObject(item), selector(std::move(selectorName)), applicationResponder(application) {
        setObjectName(QLatin1String(recordName));
    }
    QString selector;
    QPointer<QObject> applicationResponder;
};

const RoutedActionRecord* record(const QObject* item) {
    if (!item) return nullptr;
    return item->findChild<RoutedActionRecord*>(QLatin1String(recordName), Qt::FindDirectChildrenOnly);
}

WindowResponderLookup& windowLookup() {
    static WindowResponderLookup lookup;
    return lookup;
}

ActionResponder* answering(ActionResponder* responder, const QString& selector) {
    return responder && responder->respondsToAction(selector) ? responder : nullptr;
}

}  // namespace

void setWindowResponderLookup(WindowResponderLookup lookup) {
    windowLookup() = std::move(lookup);
}

QWidget* windowOf(const QObject* sender) {
    // Up the object tree to the first widget that is not a menu: a menu item's parent is its menu, a menu's
    // parent the menu bar (or the menu it hangs from), and a menu bar lies inside its window.
    for (const QObject* object = sender; object; object = object->parent()) {
        if (!object->isWidgetType()) continue;
        if (qobject_cast<const QMenu*>(object)) continue;
        return static_cast<const QWidget*>(object)->window();
    }
    return nullptr;
}

ActionResponder* target(const QString& selector, const QObject* sender) {
    if (QWidget* window = windowOf(sender)) {
        QWidget* widget = window->focusWidget() ? window->focusWidget() : window;
        for (; widget; widget = widget->parentWidget()) {
            if (ActionResponder* found = answering(dynamic_cast<ActionResponder*>(widget), selector)) return found;
            if (widget == window) break;
        }
        if (windowLookup())
            if (ActionResponder* found = answering(windowLookup()(window), selector)) return found;
    }
    if (const RoutedActionRecord* routed = record(sender))
        return answering(dynamic_cast<ActionResponder*>(routed->applicationResponder.data()), selector);
    return nullptr;
}

bool send(const QString& selector, QObject* sender) {
    ActionResponder* responder = target(selector, sender);
    if (!responder) return false;
    responder->performAction(selector, sender);
    return true;
}

void bindRoutedAction(QAction* item, const char* selector, QObject* applicationResponder) {
    if (!item) return;
    const QString name = QString::fromUtf8(selector);
    new RoutedActionRecord(item, name, applicationResponder);
    bindAction(item, selector, applicationResponder, [item, name] { send(name, item); });
}

bool isRouted(const QAction* item) {
    return record(item) != nullptr;
}

bool validate(QAction* item) {
    if (!item) return false;
    const RoutedActionRecord* routed = record(item);
    if (!routed) return item->isEnabled();
    ActionResponder* responder = target(routed->selector, item);
    const bool enabled = responder && responder->validateAction(routed->selector, item);
    item->setEnabled(enabled);
    return enabled;
}

void validateMenu(QMenu* menu) {
    if (!menu) return;
    for (QAction* item : menu->actions()) validate(item);
}

void installValidation(QMenu* menu) {
    if (!menu) return;
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] { validateMenu(menu); });
}

}  // namespace ActionRouter

}  // namespace platform
