/*
 * Puts the print layout item into the menu bar and runs the stored presenter when it is chosen.
 * Installing prefers the "Window" menu and makes a "Layout" menu as a substitute. The item is
 * recognised by its target, this launcher, so installing twice leaves one item.
 */
#include "app/shell/sheet_layout_window_launcher.h"

#include "app/shell/menu_lookup.h"
#include "platform/qt/action_binding.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QVariant>

namespace shell {

SheetLayoutWindowLauncher& SheetLayoutWindowLauncher::shared() {
    static SheetLayoutWindowLauncher* launcher =
        new SheetLayoutWindowLauncher([] { return base::SheetLayoutShellInterface::showPrintLayoutWindow(); });
    return *launcher;
}

SheetLayoutWindowLauncher::SheetLayoutWindowLauncher(base::SheetLayoutShellInterface::WindowPresenter openWindow,
                                                     QObject* parent)
    : QObject(parent), openWindow_(std::move(openWindow)) {}

bool SheetLayoutWindowLauncher::targetsThis(const QAction* item) const {
    return ShellMenus::isLauncherItem(item, this);
}

QAction* SheetLayoutWindowLauncher::makeItem(QObject* parent) {
    return ShellMenus::makeLauncherItem(this, menuItemTitle, "openSheetLayout:", [this] { openSheetLayout(); },
                                        parent);
}

void SheetLayoutWindowLauncher::installMenuItem(QMenuBar* mainMenu) {
    if (!mainMenu) return;
    if (QMenu* window = ShellMenus::topLevelMenu(mainMenu, QStringLiteral("Window"))) {
        // Checked before the separator goes in, so a repeated install adds no stray separator.
        if (ShellMenus::launcherItemIn(window, this)) return;
        window->addSeparator();
        window->addAction(makeItem(window));
        return;
    }
    if (ShellMenus::topLevelItem(mainMenu, QStringLiteral("Layout"))) return;
    // QMenuBar::addMenu does not take ownership, so the menu bar is made the parent and deletes
    // the menu with itself.
    auto* layout = new QMenu(QStringLiteral("Layout"), mainMenu);
    layout->addAction(makeItem(layout));
    mainMenu->addMenu(layout);
}

void SheetLayoutWindowLauncher::openSheetLayout() {
    // An empty presenter makes the item do nothing; calling it would throw std::bad_function_call.
    if (openWindow_) openWindow_();
}

}  // namespace shell
