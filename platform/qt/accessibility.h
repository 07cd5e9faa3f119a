// What a screen reader sees of the application's controls, beyond Qt's own accessible interfaces:
// - a button's press or toggle action does what a click does (a bound check box or segment runs its action;
//   Qt's own toggle only flips the check mark), and a disabled button's actions do nothing; the click follows
//   once the action call has returned, so a panel it opens never holds the screen reader;
// - the segments of a SegmentedControl are radio buttons inside a group named as the control;
// - a top-level plain widget is a window named by its title (Qt reports such windows as mere panes); the same
//   widget inside a window is a grouping, so only real windows are announced as windows;
// - a label whose fixed accessible name says what it shows ("Patches") also reports the text it shows, as its
//   value and, unless a fixed description says otherwise, as its description (a tool tip stays a tool tip);
// - a slider whose handle moves in fractions of its unit (setAccessibleValueScale) reports its value, range
//   and step in that unit; one whose value a field shows (setAccessibleValueField) reports it as the field
//   shows it, and is labelled by the field's label;
// - the rows of a list made of row widgets (exposeCellWidgets) are list items, selected as the list draws them;
// - the items a view draws (exposeDrawnItems) are its children, each with a press action;
// - a menu button's menu is its child, so its items are listed without opening it.
// - a menu item's press (and the showing of its submenu) comes, as a button's click does, once the action call
//   has returned: an item that opens a panel or an alert answers the screen reader at once.
// The interfaces are installed once, by installAccessibility(); bindAction, SegmentedControl and the shell's
// windows call it, so every window built from them has them. Main thread only.
#pragma once

#include <QRect>
#include <QString>

#include <functional>

class QAbstractItemView;
class QAbstractSlider;
class QLabel;
class QWidget;

namespace qt {

void installAccessibility();

// A label shown before a control that names it for a screen reader too (the control's label relation).
QLabel* labelFor(QWidget* control, const QString& text, QWidget* parent);
// The label of a control that shows none (a field named by its placeholder): never drawn, it gives a screen
// reader the control's label relation. The control must already sit in its parent.
QLabel* screenReaderLabelFor(QWidget* control, const QString& text);

// How the slider's handle positions map to the value it shows: value = valueAtZero + position / positionsPerUnit
// (100 and 0: a handle at 2500 shows 25). A mapping that is no number, or no positive scale, is ignored.
void setAccessibleValueScale(QAbstractSlider* slider, double positionsPerUnit, double valueAtZero = 0);

// The field beside the slider that shows its value as the user reads it (a whole number where the handle stands
// at 2.5): the slider reports that value, and the label of the field (its buddy) names the slider as well.
// A null field undoes it.
void setAccessibleValueField(QAbstractSlider* slider, QWidget* field);

// A list whose rows are widgets of their own (each row's buttons): a screen reader sees each row as a list item
// (named by the row's Qt::AccessibleTextRole or display text, selected as the list draws it, the change told as
// the selection changes) holding the row's widgets, with their names and actions, in place of the cells.
void exposeCellWidgets(QAbstractItemView* view);

// The items a view draws itself (colour patches): a screen reader sees each as a child of the view, with its
// name, place and a press action that does what a click on it does. The view takes the focus from Tab.
struct DrawnItems {
    std::function<int()> count;
    std::function<QString(int)> name;   // of the item at an index below count()
    std::function<QRect(int)> rect;     // in the view's coordinates
    std::function<void(int)> press;     // what a click on the item does
};
void exposeDrawnItems(QWidget* view, DrawnItems items);

}  // namespace qt
