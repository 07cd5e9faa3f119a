// The UI action trail: one breadcrumb line per meaningful user step, logged at info level in category ui
// (window became active or closed, sheet opened or closed, menu item chosen, control clicked, button
// triggered by a key), and a three-line session state (key window, last action, when) handed to the crash
// reporter after every change, so a crash report can tell what the user was doing.
//
// It watches the whole application through one event filter and keeps no history of its own: its memory is
// the last key window and the last action; the history is the log. Main thread only.
//
// Qt terms: a window is a top-level widget; a sheet is a window-modal dialog; a control "has an action" when
// it was wired with qt::bindAction; a QAction's objectName is its selector; Command is Ctrl (lines
// keep "⌘"); a running modal window is an application-modal one.
#pragma once

#include "app/base/date_stamps.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

class QWidget;

namespace shell {

class UIActionTrail {
public:
    // The process-wide trail; its session state goes to CrashReporting::shared(). Never destroyed.
    static UIActionTrail& shared();

    // A trail handing its session state to `publishSessionState` (tests); the default publishes to
    // CrashReporting::shared().updateSessionState.
    explicit UIActionTrail(std::function<void(const std::string&)> publishSessionState = {});
    ~UIActionTrail();
    UIActionTrail(const UIActionTrail&) = delete;
    UIActionTrail& operator=(const UIActionTrail&) = delete;

    // Starts watching the application (once; later calls do nothing). Without a QApplication nothing is
    // watched, and the trail only remembers that it was installed.
    void install();
    bool isInstalled() const { return isInstalled_; }
    bool isWatching() const;

    const std::string& keyWindowSummary() const { return keyWindowSummary_; }
    const std::string& lastAction() const { return lastAction_; }

    // Title or label text for a line: line breaks become spaces; more than 80 characters are cut to 79
    // and "…".
    static std::string cleaned(std::string_view text);
    // "Key window: …\nLast action: …\nRecorded: <stamp>"
    static std::string sessionStateText(std::string_view keyWindowSummary, std::string_view lastAction,
                                        base::DateStamps::Date recorded);

    // "'<title>'", with the controller " (<type>)" when asked: the type name of the controller the window hosts
    // (its content controller, else its window controller's), else of the window.
    static std::string describeWindow(const QWidget* window, bool withController);

private:
    class Watcher;
    friend class Watcher;

    void windowBecameKey(QWidget* window);
    void windowWillClose(QWidget* window);
    void record(const std::string& line);
    void publishSessionState();

    std::function<void(const std::string&)> publish_;
    std::unique_ptr<Watcher> watcher_;
    bool isInstalled_ = false;
    std::string keyWindowSummary_ = "none";
    std::string lastAction_ = "none";
};

}  // namespace shell
