// The Help menu's "Report a Problem…" item, which runs SupportReporter::shared().reportProblem().
#pragma once

#include <QObject>
#include <QPointer>

class QMenu;
class QMenuBar;

namespace shell {

class SupportReporterMenuTarget : public QObject {
    Q_OBJECT

public:
    // The process-wide target of the item, created when the item is first installed; never destroyed.
    static SupportReporterMenuTarget& shared();

    // The Help menu: the designated one when set, else the submenu of the first menu-bar item titled "Help";
    // none otherwise.
    static QMenu* findHelpMenu(const QMenuBar* mainMenu);
    // Designates the application's Help menu (none: look it up by title).
    static void setDesignatedHelpMenu(QMenu* menu);

    // Appends "Report a Problem…" (action reportProblem:, no shortcut) to the Help menu unless an item of that
    // title is there already; without a Help menu, nothing.
    static void installHelpMenuItem(QMenuBar* mainMenu);

private:
    SupportReporterMenuTarget() = default;
    static QPointer<QMenu>& designatedHelpMenu();
};

}  // namespace shell
