// "Print Layout…" in the main menu: opens (or brings forward) the print layout window.
#pragma once

#include "app/base/sheet_layout_services.h"

#include <QObject>

class QAction;
class QMenuBar;

namespace shell {

class SheetLayoutWindowLauncher : public QObject {
    Q_OBJECT

public:
    static constexpr const char* menuItemTitle = "Print Layout…";

    // The process-wide launcher, created on first use over SheetLayoutShellInterface::showPrintLayoutWindow;
    // never destroyed.
    static SheetLayoutWindowLauncher& shared();

    // A launcher that opens windows through `openWindow` (tests).
    explicit SheetLayoutWindowLauncher(base::SheetLayoutShellInterface::WindowPresenter openWindow,
                                       QObject* parent = nullptr);

    // Adds a separator and "Print Layout…" (action openSheetLayout:, no shortcut, target this launcher) at the
    // end of the "Window" menu unless an item there already targets this launcher. Without a "Window" menu, a
    // top-level "Layout" menu holding the item is added, unless a top-level "Layout" item exists. A missing
    // menu bar does nothing.
    void installMenuItem(QMenuBar* mainMenu);

    // The item's action: opens the window.
    void openSheetLayout();

private:
    bool targetsThis(const QAction* item) const;
    QAction* makeItem(QObject* parent);

    base::SheetLayoutShellInterface::WindowPresenter openWindow_;
};

}  // namespace shell
