/*
 * Keeps a process-wide list of added menu items and puts them into menu bars.
 * appendItemToEveryMenuBar records an addition and applies it to the bars open now, while
 * applyAdditions replays the list on a single bar. Both go through apply, which skips a bar that
 * lacks the menu or already has the action, so replaying is harmless.
 */
#include "app/shell/menu_additions.h"

#include "app/shell/menu_lookup.h"
#include "app/shell/view_controllers.h"
#include "platform/qt/action_binding.h"
#include "platform/qt/action_router.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include <vector>

namespace shell {

namespace ShellMenus {

namespace {

struct Addition {
    std::string menuTitle;
    std::string title;
    std::string selector;
};

std::vector<Addition>& additions() {
    static std::vector<Addition> made;
    return made;
}

// Looks at the menu's direct items, not into submenus.
bool hasItemWithAction(const QMenu* menu, const QString& selector) {
    for (const QAction* item : menu->actions()) {
        const auto bound = qt::boundAction(item);
        if (bound && bound->selector == selector) return true;
    }
    return false;
}

void apply(QMenuBar* menuBar, const Addition& addition) {
    QMenu* menu = topLevelMenu(menuBar, QString::fromStdString(addition.menuTitle));
    if (!menu || hasItemWithAction(menu, QString::fromStdString(addition.selector))) return;
    auto* item = new QAction(itemText(addition.title), menu);
    qt::ActionRouter::bindRoutedAction(item, addition.selector.c_str(), nullptr);
    menu->addAction(item);
}

}  // namespace

void appendItemToEveryMenuBar(const std::string& menuTitle, const std::string& title, const std::string& selector) {
    bool known = false;
    // The selector alone identifies an addition; the title and menu are not compared.
    for (const Addition& addition : additions()) known = known || addition.selector == selector;
    const Addition addition{menuTitle, title, selector};
    if (!known) additions().push_back(addition);
    for (QWidget* window : ShellWindows::applicationWindows()) {
        // findChildren does not return the widget it is called on, so a menu bar that is itself a
        // top-level window has to be tested separately.
        if (auto* own = qobject_cast<QMenuBar*>(window)) apply(own, addition);
        for (QMenuBar* menuBar : window->findChildren<QMenuBar*>()) apply(menuBar, addition);
    }
}

void applyAdditions(QMenuBar* menuBar) {
    if (!menuBar) return;
    for (const Addition& addition : additions()) apply(menuBar, addition);
}

void resetAdditions() {
    additions().clear();
}

}  // namespace ShellMenus

}  // namespace shell
