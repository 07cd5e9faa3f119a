// Menu items that act on the window they are shown on. A routed item carries only the name of its action (its
// selector, "openDocument:"); when it is chosen, the router asks, in order, the focus widget of the item's
// window and that widget's parents up to the window itself, then the window's controller, then the
// application's responder the item was bound with; the first one that responds performs the action. An item
// that no one in that chain answers is disabled when its menu is about to show, and a routed item is validated
// again when its shortcut is pressed in its window, so its shortcut follows the window's state of the moment,
// whenever the menu was last shown. Main thread only.
#pragma once

#include <QString>

#include <functional>

class QAction;
class QMenu;
class QObject;
class QWidget;

namespace qt {

// Implemented by widgets, window controllers and the application delegate that answer routed actions.
class ActionResponder {
public:
    virtual ~ActionResponder() = default;
    // True when this responder performs the action named `selector`.
    virtual bool respondsToAction(const QString& selector) const = 0;
    // Whether the item of an action this responder performs is enabled now (asked only of the responder that
    // performs it). Enabled by default.
    virtual bool validateAction(const QString& selector, const QAction* item) const;
    virtual void performAction(const QString& selector, QObject* sender) = 0;
};

namespace ActionRouter {

// The controller of a window, when it answers actions. The shell installs its lookup (windows that host a
// controller); without one no controller is asked.
using WindowResponderLookup = std::function<ActionResponder*(QWidget* window)>;
void setWindowResponderLookup(WindowResponderLookup lookup);

// The window an action sent by `sender` acts on: a widget's own window; for a menu item, the window of the
// menu bar (or widget) its menu hangs from; none when the item hangs from nothing.
QWidget* windowOf(const QObject* sender);

// The first responder of the chain for `sender` that performs `selector`; none when no one does.
ActionResponder* target(const QString& selector, const QObject* sender);

// Performs the action through the chain; false when no one responds.
bool send(const QString& selector, QObject* sender);

// Wires a menu item to a routed action: its selector becomes its name (qt::bindAction records it, with
// `applicationResponder` as the target type), triggering it sends the action, and `applicationResponder`
// (a QObject that is also an ActionResponder, or none) ends its chain.
void bindRoutedAction(QAction* item, const char* selector, QObject* applicationResponder);
bool isRouted(const QAction* item);

// Enables or disables a routed item by its chain's answer and returns the answer; other items are left as they
// are (and answer their current state).
bool validate(QAction* item);
// Validates every routed item of the menu (submenus when they show).
void validateMenu(QMenu* menu);
// Validates the menu's routed items each time it is about to show.
void installValidation(QMenu* menu);

}  // namespace ActionRouter

}  // namespace qt
