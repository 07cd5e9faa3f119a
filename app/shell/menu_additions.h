// Items a window adds to the application's menus while the program runs (the refine items of the linearization
// window's File menu). Every window carries its own menu bar made by the one menu builder, so an addition goes
// into every menu bar open now and is remembered for every menu bar built later: all windows show the same
// menus. An addition is a routed item (qt::ActionRouter) with no application responder: it acts on the
// window whose menu bar shows it, and is disabled where that window does not answer it. Main thread only.
#pragma once

#include <string>

class QMenuBar;

namespace shell {

namespace ShellMenus {

// Appends an item titled `title` with the routed action `selector` to the top-level menu titled `menuTitle` of
// every open menu bar and of every one built from now on, unless that menu already has an item with the same
// action. A menu bar without that menu gets nothing. Adding the same action again changes nothing.
void appendItemToEveryMenuBar(const std::string& menuTitle, const std::string& title, const std::string& selector);

// Applies the remembered additions to a menu bar, in the order they were made (the menu builder calls it).
void applyAdditions(QMenuBar* menuBar);

// Forgets every addition (tests); items already in menu bars stay.
void resetAdditions();

}  // namespace ShellMenus

}  // namespace shell
