// Finding and titling items of the main menu (the main window's menu bar). Titles are compared as the user
// reads them: a single "&" marks a keyboard mnemonic in Qt and is not part of the title, "&&" shows one "&".
#pragma once

#include <QString>

#include <functional>
#include <string_view>

class QAction;
class QMenu;
class QMenuBar;
class QObject;

namespace shell {

namespace ShellMenus {

// "&File" -> "File", "Step Wedges && Targets" -> "Step Wedges & Targets".
QString visibleTitle(const QString& text);
// The text to give an item so that it shows `title` as it stands (every "&" doubled).
QString itemText(std::string_view title);
QString itemText(const QString& title);

// The first top-level item of the menu bar whose visible title is `title`; none when absent.
QAction* topLevelItem(const QMenuBar* menuBar, const QString& title);
// The submenu of that item; none when the item or its submenu is missing.
QMenu* topLevelMenu(const QMenuBar* menuBar, const QString& title);

// The application's main menu (the main window's menu bar), as the delegate set it; none before.
void setApplicationMainMenu(QMenuBar* menuBar);
QMenuBar* applicationMainMenu();

// The first item of `menu` whose visible title is `title`.
QAction* itemTitled(const QMenu* menu, const QString& title);

// A window launcher's menu item: shows `title`, is bound to `selector` with `launcher` as its target, and is
// tagged with the launcher, so that installing it again finds the item already there.
QAction* makeLauncherItem(QObject* launcher, std::string_view title, const char* selector,
                          std::function<void()> perform, QObject* parent);
bool isLauncherItem(const QAction* item, const QObject* launcher);
// The launcher's item in `menu`, if it was added before.
QAction* launcherItemIn(const QMenu* menu, const QObject* launcher);

}  // namespace ShellMenus

}  // namespace shell
