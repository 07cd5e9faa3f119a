// Wiring a control to what it does, with a name for the action: bindAction connects the control's primary
// signal to a function and records the action's selector name ("printSheet:") and the type of its target,
// so that the UI action trail can say which action a click or key press triggered. A control "has an
// action" exactly when it was wired through this helper. For a QAction the selector is also its
// objectName ("checkForUpdates:"), which is how menu items are named.
#pragma once

#include <QString>

#include <functional>
#include <optional>

class QAbstractItemView;
class QObject;

namespace platform {

struct BoundAction {
    QString selector;    // "printSheet:"
    QString targetType;  // unqualified class name of the target; empty without a target
};

// Connects `control`'s primary signal to `action` and records the selector and target type:
//   QAbstractButton: clicked · QComboBox: activated · QAbstractSlider: valueChanged ·
//   QAbstractSpinBox: editingFinished · QLineEdit: returnPressed · QAbstractItemView: clicked ·
//   SegmentedControl: activated ·
//   QAction: triggered (and its objectName becomes the selector).
// `target` (may be null) is the object the action belongs to; when it is destroyed the connection ends.
// Other kinds of objects only get the record.
void bindAction(QObject* control, const char* selector, QObject* target, std::function<void()> action);

// The double-click action of a table or list view (its `doubleClicked` signal).
void bindDoubleAction(QAbstractItemView* view, const char* selector, QObject* target, std::function<void()> action);

// What bindAction / bindDoubleAction recorded; for a QAction with an objectName and no record, that name.
std::optional<BoundAction> boundAction(const QObject* control);
std::optional<BoundAction> boundDoubleAction(const QObject* control);

// The class name of `object` without namespaces ("app::SheetLayoutViewController" -> "SheetLayoutViewController").
QString unqualifiedTypeName(const QObject* object);

}  // namespace platform
