// What the shell needs of the scanned-target reader, whose window lives in a higher folder: that window's
// controller derives from ScannedTargetWindowController and its code registers the scene "ScannedTargetScene"
// (initial controller). The launcher puts "Scanned Target Reader…" into the Window menu.
#pragma once

#include "app/shell/view_controllers.h"

#include <QObject>

class QAction;
class QMenuBar;

namespace shell {

class ScannedTargetWindowController : public ViewControllerBase {
public:
    static constexpr const char* storyboardName = "ScannedTargetScene";
    static constexpr const char* windowTitle = "Scanned Target Reader";

    std::string title() const override { return windowTitle; }

    // Brings the open reader window to the front, else opens one from the scene. Answers the window's
    // controller; none when the scene makes no reader controller (then nothing is shown).
    static ScannedTargetWindowController* showReaderWindow();
};

class ScannedTargetWindowLauncher : public QObject {
    Q_OBJECT

public:
    static constexpr const char* menuItemTitle = "Scanned Target Reader…";

    // The process-wide launcher, created on first use; never destroyed.
    static ScannedTargetWindowLauncher& shared();

    explicit ScannedTargetWindowLauncher(QObject* parent = nullptr);

    // Appends "Scanned Target Reader…" (action openScannedTargetReader:, no shortcut, target this launcher) to
    // the "Window" menu unless an item there already targets this launcher. Without a menu bar or a "Window"
    // menu, nothing.
    void installMenuItem(QMenuBar* mainMenu);

    // The item's action.
    void openScannedTargetReader();

private:
    bool targetsThis(const QAction* item) const;
};

}  // namespace shell
