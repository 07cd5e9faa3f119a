// The main menu, built in code.
#include "app/shell/app_delegate.h"
#include "app/shell/crash_report.h"
#include "app/shell/file_open_destination.h"
#include "app/shell/lightroom_plugin_installer.h"
#include "app/shell/lightroom_plugin_menu_target.h"
#include "app/shell/menu_lookup.h"
#include "platform/bundle_info.h"
#include "platform/prompter.h"
#include "platform/qt/action_binding.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

namespace app {

namespace {

QAction* addItem(QMenu* menu, std::string_view title, const char* selector, QObject* target,
                 std::function<void()> action, const QKeySequence& shortcut = {}) {
    auto* item = new QAction(ShellMenus::itemText(title), menu);
    if (!shortcut.isEmpty()) item->setShortcut(shortcut);
    platform::bindAction(item, selector, target, std::move(action));
    menu->addAction(item);
    return item;
}

void showAbout() {
    platform::showAlert(LightroomPluginInstaller::appDisplayName(),
                        "Version " + appShortVersion() + " (" + appBuildNumber() + ")");
}

}  // namespace

void buildMainMenu(QMenuBar* menuBar, AppDelegate& delegate) {
    if (!menuBar) return;
    const auto bundle = platform::BundleInfo::main();

    auto* appMenu = new QMenu(ShellMenus::itemText(bundle.name.value_or("PellorDN")), menuBar);
    appMenu->setObjectName(QStringLiteral("applicationMenu"));
    addItem(appMenu, "About", "orderFrontStandardAboutPanel:", &delegate, showAbout);
    LightroomPluginMenuTarget::installMenuItem(appMenu);
    appMenu->addSeparator();
    addItem(
        appMenu, "Quit", "terminate:", &delegate, [] { QApplication::quit(); }, QKeySequence::Quit);
    menuBar->addMenu(appMenu);

    auto* file = new QMenu(QStringLiteral("&File"), menuBar);
    addItem(
        file, "Open\u2026", "openDocument:", &delegate, [&delegate] { delegate.openDocument(); }, QKeySequence::Open);
    auto* openRecent = new QMenu(QStringLiteral("Open Recent"), file);
    file->addMenu(openRecent);
    delegate.dc().attachOpenRecentMenu(openRecent,
                                       [](const std::filesystem::path& url) { FileOpenDestination::route(url); });
    menuBar->addMenu(file);

    auto* window = new QMenu(QStringLiteral("&Window"), menuBar);
    addItem(
        window, "Minimize", "performMiniaturize:", &delegate,
        [] {
            if (QWidget* active = QApplication::activeWindow()) active->showMinimized();
        },
        QKeySequence(QStringLiteral("Ctrl+M")));
    menuBar->addMenu(window);

    menuBar->addMenu(new QMenu(QStringLiteral("&Help"), menuBar));
}

}  // namespace app
