// What the shell needs of the profile library window, which lives in a higher folder: its controller derives
// from ProfileLibraryShellInterface and its code registers the scene "ProfileLibraryScene" (initial
// controller). The launcher puts "Profile Library…" into the Window menu.
#pragma once

#include "app/shell/view_controllers.h"

#include <QObject>

class QAction;
class QMenuBar;

namespace shell {

class ProfileLibraryShellInterface : public ViewControllerBase {
public:
    static constexpr const char* storyboardName = "ProfileLibraryScene";
    static constexpr const char* windowTitle = "Profile Library";
    // The content size of a newly made library window.
    static constexpr int contentWidth = 720;
    static constexpr int contentHeight = 440;

    // Scans the profiles folder again and rebuilds the list.
    virtual void reloadLibrary() = 0;

    // Brings an open library window to the front and reloads it, else opens one from the scene (720 × 440,
    // titled "Profile Library"). Answers the window's controller; none when the scene makes no library
    // controller (then nothing is shown).
    static ProfileLibraryShellInterface* showLibraryWindow();
};

class ProfileLibraryWindowLauncher : public QObject {
    Q_OBJECT

public:
    static constexpr const char* menuItemTitle = "Profile Library…";

    // The process-wide launcher, created on first use; never destroyed.
    static ProfileLibraryWindowLauncher& shared();

    explicit ProfileLibraryWindowLauncher(QObject* parent = nullptr);

    // Appends "Profile Library…" (action openProfileLibrary:, no shortcut, target this launcher) to the
    // "Window" menu unless an item there already targets this launcher. Without a menu bar or a "Window" menu
    // (item or submenu), nothing.
    void installMenuItem(QMenuBar* mainMenu);

    // The item's action.
    void openProfileLibrary();

private:
    bool targetsThis(const QAction* item) const;
};

}  // namespace shell
