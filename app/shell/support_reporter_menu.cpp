/*
 * Finds the Help menu and appends the problem report item to it. A designated menu is kept in one
 * static slot and wins over the search by title, even when no menu bar is given. The shared target
 * object identifies the item's receiver, while the bound function does the work.
 */
#include "app/shell/support_reporter_menu.h"

#include "app/shell/menu_lookup.h"
#include "app/base/problem_report.h"
#include "platform/qt/action_binding.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace shell {

SupportReporterMenuTarget& SupportReporterMenuTarget::shared() {
    static SupportReporterMenuTarget* target = new SupportReporterMenuTarget();
    return *target;
}

QPointer<QMenu>& SupportReporterMenuTarget::designatedHelpMenu() {
    // A QPointer turns null when the menu is deleted, so findHelpMenu then falls back to the title
    // search.
    static QPointer<QMenu> menu;
    return menu;
}

void SupportReporterMenuTarget::setDesignatedHelpMenu(QMenu* menu) {
    designatedHelpMenu() = menu;
}

QMenu* SupportReporterMenuTarget::findHelpMenu(const QMenuBar* mainMenu) {
    if (QMenu* designated = designatedHelpMenu()) return designated;
    if (!mainMenu) return nullptr;
    for (QAction* item : mainMenu->actions()) {
        QMenu* submenu = item->menu();
        if (submenu && ShellMenus::visibleTitle(submenu->title()) == QLatin1String("Help")) return submenu;
    }
    return nullptr;
}

void SupportReporterMenuTarget::installHelpMenuItem(QMenuBar* mainMenu) {
    QMenu* help = findHelpMenu(mainMenu);
    if (!help) return;
    const QString title = QString::fromUtf8(base::SupportReporter::menuItemTitle);
    // Duplicates are told by title and not by target, so an equally titled item from elsewhere
    // also stops the install.
    if (ShellMenus::itemTitled(help, title)) return;
    auto* item = new QAction(ShellMenus::itemText(title), help);
    SupportReporterMenuTarget& target = shared();
    qt::bindAction(item, "reportProblem:", &target, [] { base::SupportReporter::shared().reportProblem(); });
    help->addAction(item);
}

}  // namespace shell
