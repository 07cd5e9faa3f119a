// Wiring a control to what it does, with a name for the action: bindAction connects the control's primary
// signal to a function and records the action's selector name ("printSheet:") and the type of its target,
// so that the UI action trail can say which action a click or key press triggered. A control "has an
// action" exactly when it was wired through this helper. For a QAction the selector is also its
// objectName ("checkForUpdates:"), which is how menu items are named.
//
// A bound control acts only on the user's choice: a pop-up on an item chosen from its open list or stepped to
// with the keyboard while it has the focus, a field when Return ends its editing or the focus leaves it with
// text the user changed, a stepper when its editing ends. A wheel step over a pop-up, slider or stepper that
// does not have the keyboard focus scrolls the scroll area around it instead, and a wheel step never gives
// such a control the focus.
#pragma once

#include <QString>

#include <functional>
#include <optional>

class QAbstractItemView;
class QComboBox;
class QObject;
class QWidget;

namespace qt {

struct BoundAction {
    QString selector;    // "printSheet:"
    QString targetType;  // unqualified class name of the target; empty without a target
};

// Connects `control`'s primary signal to `action` and records the selector and target type:
//   QAbstractButton: clicked · QComboBox: activated (a wheel step only while it has the focus) ·
//   QAbstractSlider: valueChanged (likewise) · QAbstractSpinBox: editingFinished (likewise) ·
//   QLineEdit: editingFinished (Return, or the focus leaving), only when its text differs from the text it last
//   showed — the text the program set, or the text the last action left; the action is expected to show the
//   value again when the text is no value · QAbstractItemView: clicked · SegmentedControl: activated ·
//   QAction: triggered (and its objectName becomes the selector).
// `target` (may be null) is the object the action belongs to; when it is destroyed the connection ends.
// Other kinds of objects only get the record.
void bindAction(QObject* control, const char* selector, QObject* target, std::function<void()> action);

// A wheel step over `control` while it does not have the keyboard focus scrolls the nearest scroll area around
// it (nothing when there is none) and leaves the control unchanged; the control no longer takes the focus from
// a wheel step. bindAction does this for pop-ups, sliders and steppers; controls wired otherwise call it.
void keepWheelForScrolling(QWidget* control);

// Whether the item a pop-up bound with bindAction has just delivered was chosen from its open list (a click, or
// Return, Enter or Space there) rather than stepped to on the closed pop-up (arrow keys, a typed letter, a
// wheel step). An action that opens a panel asks this first, so that browsing never opens one.
bool choseFromOpenList(const QComboBox* popUp);

// The double-click action of a table or list view (its `doubleClicked` signal).
void bindDoubleAction(QAbstractItemView* view, const char* selector, QObject* target, std::function<void()> action);

// What bindAction / bindDoubleAction recorded; for a QAction with an objectName and no record, that name.
std::optional<BoundAction> boundAction(const QObject* control);
std::optional<BoundAction> boundDoubleAction(const QObject* control);

// The class name of `object` without namespaces ("app::SheetLayoutViewController" -> "SheetLayoutViewController").
QString unqualifiedTypeName(const QObject* object);

}  // namespace qt
