#include "platform/qt/action_router.h"

#include "platform/qt/action_binding.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QWidget>

#include <vector>

namespace qt {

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

// A text field, text view, spin box or editable combo box with the focus answers "selectAll:" itself by selecting
// its text, as a field in the first place of a responder chain does; the window's own Select All (its images,
// its rows) answers only when no text has the focus.
class TextSelectionResponder final : public ActionResponder {
public:
    static ActionResponder* of(QWidget* focus, const QString& selector) {
        if (!focus || selector != QLatin1String("selectAll:") || !selectsText(focus)) return nullptr;
        static TextSelectionResponder shared;
        shared.field_ = focus;
        return &shared;
    }

    bool respondsToAction(const QString& selector) const override { return selector == QLatin1String("selectAll:"); }
    bool validateAction(const QString&, const QAction*) const override { return field_ && field_->isEnabled(); }
    void performAction(const QString&, QObject*) override {
        QWidget* field = field_;
        if (auto* line = qobject_cast<QLineEdit*>(field))
            line->selectAll();
        else if (auto* spin = qobject_cast<QAbstractSpinBox*>(field))
            spin->selectAll();
        else if (auto* combo = qobject_cast<QComboBox*>(field); combo && combo->lineEdit())
            combo->lineEdit()->selectAll();
        else if (auto* text = qobject_cast<QTextEdit*>(field))
            text->selectAll();
        else if (auto* plain = qobject_cast<QPlainTextEdit*>(field))
            plain->selectAll();
    }

private:
    static bool selectsText(const QWidget* widget) {
        if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget) ||
            qobject_cast<const QTextEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget))
            return true;
        const auto* combo = qobject_cast<const QComboBox*>(widget);
        return combo && combo->isEditable();
    }

    QPointer<QWidget> field_;
};

// A disabled item ignores its shortcut, and an item's state is otherwise set only when its menu shows; so
// before the shortcuts of a key press are looked up (the key's shortcut-override step, which comes first), the
// routed items of the key's window that carry that shortcut are validated afresh.
class ShortcutValidator : public QObject {
public:
    static ShortcutValidator& shared() {
        static auto* validator = new ShortcutValidator;
        return *validator;
    }

    void add(QAction* item) {
        if (!installed_ && QCoreApplication::instance()) {
            QCoreApplication::instance()->installEventFilter(this);
            installed_ = true;
        }
        items_.emplace_back(item);
    }

    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (event->type() == QEvent::ShortcutOverride) validateShortcut(receiver, *static_cast<QKeyEvent*>(event));
        return false;
    }

private:
    void validateShortcut(QObject* receiver, const QKeyEvent& key) {
        if (key.key() == 0 || key.key() == Qt::Key_unknown) return;
        QWidget* window = receiver && receiver->isWidgetType() ? static_cast<QWidget*>(receiver)->window()
                                                               : QApplication::activeWindow();
        if (!window) return;
        const QKeyCombination pressed(key.modifiers() & ~Qt::KeyboardModifiers(Qt::KeypadModifier), Qt::Key(key.key()));
        std::erase_if(items_, [](const QPointer<QAction>& item) { return item.isNull(); });
        // Validating may change menus; the items are taken first.
        const std::vector<QPointer<QAction>> items = items_;
        for (const QPointer<QAction>& item : items) {
            if (!item || windowOf(item) != window) continue;
            for (const QKeySequence& shortcut : item->shortcuts()) {
                if (shortcut.isEmpty() || shortcut[0] != pressed) continue;
                validate(item);
                break;
            }
        }
    }

    bool installed_ = false;
    std::vector<QPointer<QAction>> items_;
};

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
            if (widget == window->focusWidget())
                if (ActionResponder* found = TextSelectionResponder::of(widget, selector)) return found;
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
    ShortcutValidator::shared().add(item);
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

}  // namespace qt
