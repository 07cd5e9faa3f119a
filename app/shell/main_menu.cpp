// The main menu, built in code.
#include "app/shell/app_delegate.h"
#include "app/shell/file_open_destination.h"
#include "app/shell/lightroom_plugin_menu_target.h"
#include "app/shell/menu_lookup.h"
#include "platform/bundle_info.h"
#include "platform/qt/action_router.h"
#include "platform/qt/window_undo_manager.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

namespace shell {

namespace {

// The static lives inside a function so that it is constructed on first use, whichever of the
// setter and the getter runs first. Until something is set, the function is empty and tests false.
std::function<void()>& printTargetUnmanagedActionStorage() {
    static std::function<void()> action;
    return action;
}

// An item whose action goes through the chain of responders of the window it is shown on, ending at the
// delegate.
QAction* addItem(QMenu* menu, std::string_view title, const char* selector, AppDelegate& delegate,
                 const QKeySequence& shortcut = {}) {
    // The title is passed through itemText, so an "&" in it shows as written and makes no
    // mnemonic. The menu is the item's parent and deletes it.
    auto* item = new QAction(ShellMenus::itemText(title), menu);
    if (!shortcut.isEmpty()) item->setShortcut(shortcut);
    qt::ActionRouter::bindRoutedAction(item, selector, &delegate);
    menu->addAction(item);
    return item;
}

// Returns the menu without adding it to the bar: the caller fills it and then calls
// menuBar->addMenu, and the order of those calls sets the order of the menus. The bar is the
// parent and so owns the menu.
QMenu* addMenu(QMenuBar* menuBar, const QString& title) {
    auto* menu = new QMenu(title, menuBar);
    qt::ActionRouter::installValidation(menu);
    return menu;
}

}  // namespace

void buildMainMenu(QMenuBar* menuBar, AppDelegate& delegate) {
    if (!menuBar) return;
    const auto bundle = platform::BundleInfo::main();

    // The bundle name is data and goes through itemText, while the fixed titles such as "&File"
    // are given raw so that their "&" does mark a mnemonic.
    QMenu* appMenu = addMenu(menuBar, ShellMenus::itemText(bundle.name.value_or("PellorDN")));
    appMenu->setObjectName(QStringLiteral("applicationMenu"));
    addItem(appMenu, "About", "orderFrontStandardAboutPanel:", delegate);
    LightroomPluginMenuTarget::installMenuItem(appMenu);
    appMenu->addSeparator();
    addItem(appMenu, "Quit", "terminate:", delegate, QKeySequence::Quit);
    menuBar->addMenu(appMenu);

    QMenu* file = addMenu(menuBar, QStringLiteral("&File"));
    addItem(file, "Open\u2026", "openDocument:", delegate, QKeySequence::Open);
    auto* openRecent = new QMenu(QStringLiteral("Open Recent"), file);
    file->addMenu(openRecent);
    // Paths chosen from the submenu go to FileOpenDestination::route.
    delegate.dc().attachOpenRecentMenu(openRecent,
                                       [](const std::filesystem::path& url) { FileOpenDestination::route(url); });
    // Print… acts on the window it is shown on: a print layout window prints its sheet.
    addItem(file, "Print\u2026", "print:", delegate, QKeySequence::Print);
    // Tested once, while the menu is built: setPrintTargetUnmanagedAction has to run before this
    // for the item and its separator to appear. Setting the action later does not change a menu
    // bar that already exists.
    if (printTargetUnmanagedAction()) {
        file->addSeparator();
        addItem(file, "Print Target Unmanaged\u2026", printTargetUnmanagedSelector, delegate);
    }
    menuBar->addMenu(file);

    QMenu* edit = addMenu(menuBar, QStringLiteral("&Edit"));
    QAction* undo = addItem(edit, "Undo", "undo:", delegate, QKeySequence(QStringLiteral("Ctrl+Z")));
    QAction* redo = addItem(edit, "Redo", "redo:", delegate, QKeySequence(QStringLiteral("Ctrl+Shift+Z")));
    edit->addSeparator();
    addItem(edit, "Delete", "delete:", delegate);
    addItem(edit, "Select All", "selectAll:", delegate, QKeySequence(QStringLiteral("Ctrl+A")));
    // Undo and Redo name the step of the window the menu is shown on.
    QObject::connect(edit, &QMenu::aboutToShow, edit, [undo, redo] {
        // Looked up afresh at each opening, because the steps change between openings. A window
        // without an undo manager gets the plain titles. Both items are children of the menu that
        // sends the signal, so the captured pointers are valid whenever this runs.
        const platform::UndoManager* manager = qt::existingWindowUndoManager(qt::ActionRouter::windowOf(undo));
        // The step's name may hold an "&", which itemText doubles: "Undo Cut & Paste" is set as
        // "Undo Cut && Paste" and reads correctly.
        undo->setText(ShellMenus::itemText(manager ? manager->undoMenuItemTitle() : std::string("Undo")));
        redo->setText(ShellMenus::itemText(manager ? manager->redoMenuItemTitle() : std::string("Redo")));
    });
    menuBar->addMenu(edit);

    // ProfileLibraryWindowLauncher looks this menu up by its visible title, "Window"; renaming it
    // here would keep the launcher's item out.
    QMenu* window = addMenu(menuBar, QStringLiteral("&Window"));
    addItem(window, "Minimize", "performMiniaturize:", delegate, QKeySequence(QStringLiteral("Ctrl+M")));
    addItem(window, "Linearization", "showLinearizationWindow:", delegate);
    menuBar->addMenu(window);

    menuBar->addMenu(addMenu(menuBar, QStringLiteral("&Help")));
}

void setPrintTargetUnmanagedAction(std::function<void()> action) {
    printTargetUnmanagedActionStorage() = std::move(action);
}

const std::function<void()>& printTargetUnmanagedAction() {
    return printTargetUnmanagedActionStorage();
}

}  // namespace shell
