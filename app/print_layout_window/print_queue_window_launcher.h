// Opens the print-queue window (from Window ▸ Print Queue… and from the print layout window after a job was
// queued) and, once per launch, fails the jobs an interrupted run left printing and adds the menu item.
#pragma once

#include <QObject>

class QMenuBar;

namespace print_layout_window {

class PrintQueueViewController;

class PrintQueueWindowLauncher : public QObject {
    Q_OBJECT

public:
    static constexpr const char* menuItemTitle = "Print Queue\u2026";
    static constexpr const char* menuItemSelector = "openPrintQueue:";
    static constexpr const char* menuItemShortcut = "Ctrl+Shift+U";

    // The process-wide launcher, made on first use and never destroyed; the target of the menu item.
    static PrintQueueWindowLauncher& shared();

    explicit PrintQueueWindowLauncher(QObject* parent = nullptr) : QObject(parent) {}

    // Registers "PrintQueueScene": its initial controller and "PrintQueueViewController" make a new
    // PrintQueueViewController.
    static void registerScene();

    // Once per launch, after the store was opened and before the worker can start: registers the scene; while
    // this process holds the store's queue lock, every job still "printing" becomes failed as interrupted;
    // then "Print Queue…" (Ctrl+Shift+U) goes at the end of the main menu's "Window" menu, unless an item
    // there already has a launcher as its target. Without a main menu or a "Window" menu no item is added.
    // When the store was saved by a newer version of the program, an alert says so, once, from the event loop.
    void install(QMenuBar* mainMenu);

    // Only the menu step of install(), for the menu bar of a window opened later: "Print Queue…" at the end of
    // its "Window" menu unless one is there already. Fails no job.
    void installMenuItem(QMenuBar* menuBar);

    // The menu item's action.
    void openPrintQueue();

    // Brings the print-queue window to the front, reloaded, or opens one from the scene (880 × 420, "Print
    // Queue", its frame kept under "PellorPrintQueueWindow"). Its controller, or none when the scene makes
    // none.
    static PrintQueueViewController* showPrintQueue();

private:
    bool toldOfNewerStore_ = false;
};

}  // namespace print_layout_window
