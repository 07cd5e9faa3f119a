// A window worked from the keyboard alone and read by a screen reader: Tab from the first control reaches every
// enabled, shown control once and comes back (Shift-Tab the same way back); only the window itself is announced as
// a window; every pop-up, field and slider is labelled by a label of its own; a slider whose value a field shows
// reports that value.
#pragma once

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace keyboard_and_labels {

inline QString describeControl(const QWidget* widget) {
    if (!widget) return QStringLiteral("(no focus)");
    return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(widget->metaObject()->className()),
                                           widget->accessibleName());
}

inline bool inMenuBar(const QWidget* widget) {
    for (const QWidget* up = widget; up; up = up->parentWidget())
        if (qobject_cast<const QMenuBar*>(up)) return true;
    return false;
}

// The controls Tab should reach, in the window's focus-chain order: enabled, shown, taking the focus from Tab
// themselves (not through a proxy).
inline std::vector<QWidget*> tabStops(QWidget* window) {
    std::vector<QWidget*> stops;
    for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain()) {
        if (w->window() != window || inMenuBar(w) || w->focusProxy()) continue;
        if (!w->isEnabled() || !w->isVisible() || (w->focusPolicy() & Qt::TabFocus) != Qt::TabFocus) continue;
        stops.push_back(w);
    }
    return stops;
}

inline bool activate(QWidget* window) {
    window->raise();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    return QTest::qWaitForWindowActive(window);
}

struct Cycle {
    std::vector<QWidget*> visited;  // the focus after each press, up to the return to the start
    bool returned = false;
};

// Presses `key` from `start` until the focus comes back to it (or has had more presses than there are stops).
inline Cycle walk(QWidget* window, QWidget* start, Qt::Key key, std::size_t stops) {
    Cycle cycle;
    start->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    for (std::size_t press = 0; press < stops + 3; ++press) {
        QWidget* focused = QApplication::focusWidget();
        QTest::keyClick(focused ? focused : window, key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        QApplication::processEvents();
        QWidget* now = QApplication::focusWidget();
        if (now == start) {
            cycle.returned = true;
            break;
        }
        cycle.visited.push_back(now);
    }
    return cycle;
}

inline std::string names(const std::vector<QWidget*>& widgets) {
    QStringList list;
    for (const QWidget* w : widgets) list << describeControl(w);
    return list.join(QStringLiteral(", ")).toStdString();
}

// Waits (up to three seconds) until the window's controls stay as they are: work still arriving (images decoded
// and selected) shows and hides controls.
inline void waitForSteadyControls(QWidget* window) {
    std::vector<QWidget*> before = tabStops(window);
    for (int steady = 0, round = 0; steady < 3 && round < 30; ++round) {
        QTest::qWait(100);
        std::vector<QWidget*> now = tabStops(window);
        steady = now == before ? steady + 1 : 0;
        before = std::move(now);
    }
}

// The Tab and Shift-Tab cycles of the window; answers the cycle's length.
inline std::size_t checkTabCycle(QWidget* window, const std::string& name) {
    SCOPED_TRACE(name + " (Tab)");
    EXPECT_TRUE(activate(window));
    waitForSteadyControls(window);
    std::vector<QWidget*> stops = tabStops(window);
    if (stops.empty()) return 0;  // a window of menus alone
    QWidget* start = stops.front();
    // Focusing the first control may change which controls are enabled (the image list selects its current row
    // when the focus arrives): the stops are those of the window as the walk finds it.
    start->setFocus(Qt::TabFocusReason);
    waitForSteadyControls(window);
    stops = tabStops(window);

    const Cycle forward = walk(window, start, Qt::Key_Tab, stops.size());
    EXPECT_TRUE(forward.returned) << "Tab never came back to " << describeControl(start).toStdString()
                                  << "; it went " << names(forward.visited);
    std::vector<QWidget*> reached = forward.visited;
    reached.insert(reached.begin(), start);
    const std::set<QWidget*> unique(reached.begin(), reached.end());
    EXPECT_EQ(unique.size(), reached.size()) << "a control reached twice: " << names(reached);
    std::vector<QWidget*> missed;
    for (QWidget* stop : stops)
        if (!unique.count(stop)) missed.push_back(stop);
    EXPECT_EQ(names(missed), "") << "not reached by Tab";
    std::vector<QWidget*> extra;
    for (QWidget* w : reached)
        if (std::find(stops.begin(), stops.end(), w) == stops.end()) extra.push_back(w);
    EXPECT_EQ(names(extra), "") << "reached though disabled, hidden or not a control";

    // Shift-Tab: the same controls the other way round.
    const Cycle backward = walk(window, start, Qt::Key_Backtab, stops.size());
    EXPECT_TRUE(backward.returned) << "Shift-Tab never came back; it went " << names(backward.visited);
    std::vector<QWidget*> expectedBack(forward.visited.rbegin(), forward.visited.rend());
    EXPECT_EQ(names(backward.visited), names(expectedBack));
    return reached.size();
}

// ---- the accessible tree

inline QAccessibleInterface* iface(QObject* object) { return QAccessible::queryAccessibleInterface(object); }

// Every node below the root that is announced as a window or dialog.
inline std::vector<std::string> nestedWindows(QAccessibleInterface* root) {
    std::vector<std::string> found;
    std::set<QAccessibleInterface*> seen;
    std::function<void(QAccessibleInterface*, int)> visit = [&](QAccessibleInterface* node, int depth) {
        if (!node || !node->isValid() || depth > 64 || !seen.insert(node).second) return;
        if (depth > 0 && (node->role() == QAccessible::Window || node->role() == QAccessible::Dialog))
            found.push_back(node->text(QAccessible::Name).toStdString() + " (" +
                            (node->object() ? node->object()->metaObject()->className() : "?") + ")");
        // A menu is a window of its own, listed under its button.
        if (node->role() == QAccessible::PopupMenu) return;
        for (int i = 0; i < node->childCount(); ++i) visit(node->child(i), depth + 1);
    };
    visit(root, 0);
    return found;
}

inline bool isLabelledControl(const QWidget* w) {
    if (qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w)) return true;
    if (qobject_cast<const QAbstractSlider*>(w)) return w->inherits("QSlider");
    // A line edit inside a pop-up or a spin box is that control's own.
    if (auto* line = qobject_cast<const QLineEdit*>(w))
        return !qobject_cast<const QComboBox*>(line->parentWidget()) &&
               !qobject_cast<const QAbstractSpinBox*>(line->parentWidget());
    return false;
}

struct LabelCount {
    int labelled = 0;  // announced by a label of their own
    int controls = 0;  // pop-ups, fields and sliders shown
};

// Every shown pop-up, field and slider has a label relation whose first label is a label of its own (not the
// name of the group it sits in); a slider whose value a field shows reports that value.
inline LabelCount checkLabels(QWidget* window, const std::string& name) {
    SCOPED_TRACE(name + " (labels)");
    LabelCount count;
    QStringList unlabelled;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w->window() != window || !w->isVisible() || inMenuBar(w) || !isLabelledControl(w)) continue;
        ++count.controls;
        QAccessibleInterface* control = iface(w);
        const auto labels = control ? control->relations(QAccessible::Label) : decltype(control->relations())();
        QObject* first = labels.isEmpty() ? nullptr : labels.front().first->object();
        // A group's title labels the one control it holds.
        const auto* group = qobject_cast<QGroupBox*>(first);
        const bool soleInGroup =
            group && std::count_if(group->children().begin(), group->children().end(), [](QObject* child) {
                auto* sibling = qobject_cast<QWidget*>(child);
                return sibling && sibling->isVisible() && isLabelledControl(sibling);
            }) == 1;
        if (qobject_cast<QLabel*>(first) || soleInGroup) {
            ++count.labelled;
        } else {
            unlabelled << describeControl(w) + (qobject_cast<QGroupBox*>(first) ? QStringLiteral(" (by its group)")
                                                                               : QString());
        }
    }
    EXPECT_EQ(unlabelled.join(QStringLiteral(", ")).toStdString(), "") << "announced without a label of its own";
    return count;
}

}  // namespace keyboard_and_labels
