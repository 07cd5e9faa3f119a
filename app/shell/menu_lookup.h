// Finding and titling items of the main menu (the main window's menu bar). Titles are compared as the user
// reads them: a single "&" marks a keyboard mnemonic in Qt and is not part of the title, "&&" shows one "&".
#pragma once

#include <QString>

#include <string_view>

class QAction;
class QMenu;
class QMenuBar;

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

// The first item of `menu` whose visible title is `title`.
QAction* itemTitled(const QMenu* menu, const QString& title);

}  // namespace ShellMenus
