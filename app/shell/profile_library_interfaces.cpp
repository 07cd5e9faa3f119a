/*
 * Opens the profile library window and offers it from the Window menu. The menu item calls the
 * launcher, which calls showLibraryWindow; that reuses an open library window if it finds one and
 * otherwise builds one from the registered scene.
 */
#include "app/shell/profile_library_interfaces.h"

#include "app/shell/menu_lookup.h"
#include "platform/qt/action_binding.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QVariant>

namespace shell {

ProfileLibraryShellInterface* ProfileLibraryShellInterface::showLibraryWindow() {
    for (QWidget* window : ShellWindows::applicationWindows()) {
        // An open window is recognised by its controller's type, so a changed window title does
        // not matter.
        if (auto* open = dynamic_cast<ProfileLibraryShellInterface*>(ShellWindows::contentViewController(window))) {
            ShellWindows::makeKeyAndOrderFront(window);
            open->reloadLibrary();
            return open;
        }
    }
    std::unique_ptr<ViewControllerBase> made = Storyboards::instantiateInitialController(storyboardName);
    // The raw pointer is taken before `made` is moved into the window, since `made` is empty
    // afterwards. If the cast fails, `made` still owns the controller and destroys it on return.
    auto* library = dynamic_cast<ProfileLibraryShellInterface*>(made.get());
    if (!library) return nullptr;
    auto* window = new ControllerWindow(std::move(made));
    window->setWindowTitle(QString::fromUtf8(windowTitle));
    window->resize(contentWidth, contentHeight);
    ShellWindows::makeKeyAndOrderFront(window);
    return library;
}

ProfileLibraryWindowLauncher& ProfileLibraryWindowLauncher::shared() {
    static ProfileLibraryWindowLauncher* launcher = new ProfileLibraryWindowLauncher();
    return *launcher;
}

ProfileLibraryWindowLauncher::ProfileLibraryWindowLauncher(QObject* parent) : QObject(parent) {}

bool ProfileLibraryWindowLauncher::targetsThis(const QAction* item) const {
    return ShellMenus::isLauncherItem(item, this);
}

void ProfileLibraryWindowLauncher::installMenuItem(QMenuBar* mainMenu) {
    // Titles are matched as read, so a menu created as "&Window" is found. A null menu bar gives a
    // null menu.
    QMenu* window = ShellMenus::topLevelMenu(mainMenu, QStringLiteral("Window"));
    if (!window) return;
    if (ShellMenus::launcherItemIn(window, this)) return;
    window->addAction(ShellMenus::makeLauncherItem(this, menuItemTitle, "openProfileLibrary:", [this] { openProfileLibrary(); }, window));
}

void ProfileLibraryWindowLauncher::openProfileLibrary() {
    ProfileLibraryShellInterface::showLibraryWindow();
}

}  // namespace shell
