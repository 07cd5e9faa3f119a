// Walking a window's accessible tree as a screen reader does (QAccessibleInterface children from the window
// down), counting the controls a user acts on and whether each has a name, and finding one by name to act on it
// through its accessible actions.
#pragma once

#include <QAccessible>
#include <QString>
#include <QStringList>

#include <functional>
#include <set>
#include <vector>

namespace accessible_tree {

// Roles a user acts on (scroll bars are left out: they carry no name of their own anywhere).
inline bool isInteractive(QAccessible::Role role) {
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::Slider:
    case QAccessible::SpinBox:
    case QAccessible::List:
    case QAccessible::Table:
    case QAccessible::Tree:
    case QAccessible::MenuItem:
    case QAccessible::PageTab:
        return true;
    default:
        return false;
    }
}

struct Control {
    QAccessibleInterface* iface;
    QAccessible::Role role;
    QString name;
};

// Every visible control under `root` (depth first), each interface once.
inline std::vector<Control> interactiveControls(QAccessibleInterface* root) {
    std::vector<Control> found;
    std::set<QAccessibleInterface*> seen;
    std::function<void(QAccessibleInterface*, int, bool)> walk = [&](QAccessibleInterface* node, int depth,
                                                                      bool inMenu) {
        if (!node || !node->isValid() || depth > 64 || !seen.insert(node).second) return;
        // A closed menu and its items are hidden, yet a screen reader lists them under the menu's button.
        inMenu = inMenu || node->role() == QAccessible::PopupMenu;
        if (node->state().invisible && !inMenu) return;
        const QAccessible::Role role = node->role();
        // A menu item that is a separator is no control.
        const bool separator = role == QAccessible::Separator;
        if (!separator && isInteractive(role)) found.push_back({node, role, node->text(QAccessible::Name)});
        // Item views' cells are the view's own content, named by their data; the view itself counts.
        if (role == QAccessible::Table || role == QAccessible::Tree) return;
        for (int i = 0; i < node->childCount(); ++i) walk(node->child(i), depth + 1, inMenu);
    };
    walk(root, 0, false);
    return found;
}

inline QStringList unnamed(const std::vector<Control>& controls) {
    QStringList names;
    for (const Control& control : controls)
        if (control.name.trimmed().isEmpty())
            names << QStringLiteral("role %1 (%2)")
                         .arg(int(control.role))
                         .arg(control.iface->object() ? control.iface->object()->metaObject()->className() : "?");
    return names;
}

// The first control with this accessible name; null when none.
inline QAccessibleInterface* findNamed(QAccessibleInterface* root, const QString& name) {
    for (const Control& control : interactiveControls(root))
        if (control.name == name) return control.iface;
    return nullptr;
}

// Does the control's first action as a screen reader would; false when it offers none.
inline bool doFirstAction(QAccessibleInterface* control) {
    QAccessibleActionInterface* actions = control ? control->actionInterface() : nullptr;
    if (!actions || actions->actionNames().isEmpty()) return false;
    actions->doAction(actions->actionNames().first());
    return true;
}

}  // namespace accessible_tree
