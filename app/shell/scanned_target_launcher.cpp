/*
 * Finds or opens the single reader window and puts the menu item that asks for it into the menu
 * bar. Choosing the item runs openScannedTargetReader, which hands over to showReaderWindow: that
 * searches the application's windows for one whose content controller has the reader type and
 * builds a window from the scene when the search finds none. The reader is known here just by its
 * base class, so its scene has to be registered before the item is chosen.
 */
#include "app/shell/scanned_target_launcher.h"

#include "app/shell/menu_lookup.h"
#include "platform/qt/action_binding.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QVariant>

namespace shell {

ScannedTargetWindowController* ScannedTargetWindowController::showReaderWindow() {
    for (QWidget* window : ShellWindows::applicationWindows()) {
        if (auto* open = dynamic_cast<ScannedTargetWindowController*>(ShellWindows::contentViewController(window))) {
            ShellWindows::makeKeyAndOrderFront(window);
            return open;
        }
    }
    std::unique_ptr<ViewControllerBase> made = Storyboards::instantiateInitialController(storyboardName);
    auto* reader = dynamic_cast<ScannedTargetWindowController*>(made.get());
    // On a failed cast `made` still owns the controller and destroys it on return.
    if (!reader) return nullptr;
    // The move gives the controller to the window, so `reader` is a borrowed pointer that must not
    // be deleted by the caller.
    ShellWindows::makeKeyAndOrderFront(new ControllerWindow(std::move(made)));
    return reader;
}

ScannedTargetWindowLauncher& ScannedTargetWindowLauncher::shared() {
    static ScannedTargetWindowLauncher* launcher = new ScannedTargetWindowLauncher();
    return *launcher;
}

ScannedTargetWindowLauncher::ScannedTargetWindowLauncher(QObject* parent) : QObject(parent) {}

bool ScannedTargetWindowLauncher::targetsThis(const QAction* item) const {
    return ShellMenus::isLauncherItem(item, this);
}

void ScannedTargetWindowLauncher::installMenuItem(QMenuBar* mainMenu) {
    QMenu* window = ShellMenus::topLevelMenu(mainMenu, QStringLiteral("Window"));
    if (!window) return;
    if (ShellMenus::launcherItemIn(window, this)) return;
    window->addAction(ShellMenus::makeLauncherItem(this, menuItemTitle, "openScannedTargetReader:", [this] { openScannedTargetReader(); }, window));
}

void ScannedTargetWindowLauncher::openScannedTargetReader() {
    ScannedTargetWindowController::showReaderWindow();
}

}  // namespace shell
