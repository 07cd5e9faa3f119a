// The target of the "Install Lightroom Plug-in…" menu item; its one action, installLightroomPlugin:, runs the
// interactive installation as the user's own request.
#pragma once

#include <QObject>

class QMenu;

namespace shell {

class LightroomPluginMenuTarget : public QObject {
    Q_OBJECT

public:
    static constexpr const char* menuItemTitle = "Install Lightroom Plug-in…";

    // The process-wide target, created on first use; never destroyed.
    static LightroomPluginMenuTarget& shared();

    // Appends "Install Lightroom Plug-in…" (action installLightroomPlugin:, no shortcut, target the shared
    // target) to `menu` unless an item there already has that action. Where the item stands is the caller's
    // choice (start-up places it).
    static void installMenuItem(QMenu* menu);

    // LightroomPluginInstaller::runInstall(true).
    void installLightroomPlugin();

private:
    LightroomPluginMenuTarget() = default;
};

}  // namespace shell
