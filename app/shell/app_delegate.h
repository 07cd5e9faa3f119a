// The application delegate: start-up in two phases (before the event loop runs and once it has started), the
// application's own menu items, bringing the main window forward when the application becomes active, opened
// files handed to the file router, and its own actions: checking for updates, the profile library, revealing
// the profiles folder, importing process files from another application's profiles folder and opening a
// measurement in the linearization window. Main thread only.
#pragma once

#include "app/base/metrickit_collector.h"
#include "app/shell/recent_documents_service.h"
#include "app/base/sheet_layout_services.h"
#include "platform/qt/action_router.h"

#include <QMenuBar>
#include <QObject>
#include <QPointer>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace linearization {
class MeasurementFile;
}
class QWidget;

namespace shell {

// The application updater. Updates of this build come from the package it was installed from, so the
// stand-in only says so.
class UpdaterController {
public:
    virtual ~UpdaterController() = default;
    virtual void checkForUpdates(QObject* sender);
};

class LinearizationWindowInterface;

// The application delegate ends every menu item's chain of responders (qt::ActionRouter): it performs the
// application's own actions wherever the item is shown.
class AppDelegate : public QObject, public qt::ActionResponder {
    Q_OBJECT

public:
    // The title of the main window's content controller, by which the main window is recognised.
    static constexpr const char* mainWindowTitle = "Velmora for Digital Negatives";

    // The services start-up calls, each named by the step it performs. standard() gives the application's;
    // tests replace them.
    struct LaunchServices {
        std::function<void()> startCrashReporting;                // CrashReporting::shared().start()
        std::function<void()> processPendingReport;               // CrashReporting::shared().processPendingReport()
        std::function<base::MetricKitCollector&()> metricKitCollector;  // MetricKitCollector::shared()
        base::DiagnosticPayloadSource* metricKitSource = nullptr;       // the system's source; none on Linux
        std::function<void()> offerLightroomPlugin;               // LightroomPluginInstaller::offerInstallIfNeeded()
        std::function<void(QMenuBar*)> installHelpMenuItem;
        base::SheetLayoutShellInterface::DomainFactory domainFactory;  // the print-layout domain of a window
        std::function<void()> seedTestCharts;
        std::function<void(QMenuBar*)> installTestChartMenu;
        std::function<void(QMenuBar*)> installProfileLibraryMenuItem;
        std::function<void(QMenuBar*)> installSheetLayoutMenuItem;
        std::function<void(QMenuBar*)> installScannedTargetMenuItem;
        // The job store and the print queue, after the menus and before any window can start the queue: the
        // store opened (a failure is logged), the queue worker made, then the print-queue launcher installed.
        std::function<void()> configureStore;              // PellorStore::shared().configure("PellorDN")
        std::function<void()> configurePrintQueueWorker;   // PrintQueueWorker::configureShared(...)
        std::function<void(QMenuBar*)> installPrintQueue;  // PrintQueueWindowLauncher::shared().install(...)
        // The print queue's menu item alone, for the menu bars of windows opened after the launch (the
        // interrupted-job sweep of installPrintQueue runs once, at launch).
        std::function<void(QMenuBar*)> installPrintQueueMenuItem;  // ...::shared().installMenuItem(...)
        std::function<std::unique_ptr<UpdaterController>()> makeUpdater;
        // Told the name of each launch step just before it runs (tests).
        std::function<void(std::string_view)> willRunStep;

        static LaunchServices standard();
    };

    explicit AppDelegate(LaunchServices services = LaunchServices::standard(), QObject* parent = nullptr);
    ~AppDelegate() override;

    // The application's document controller (recent documents); the first one made is the shared one.
    RecentDocumentsService& dc() { return *dc_; }
    UpdaterController* updaterController() const { return updaterController_.get(); }

    // The main window's menu bar, which the menu items go into.
    void setMainMenu(QMenuBar* mainMenu);
    QMenuBar* mainMenu() const { return mainMenu_; }
    // The application's menus for another window's menu bar: the main menu as buildMainMenu makes it and, once
    // launching has finished, the items the launch installed into the main menu, in the same order; then the
    // items windows have added since (ShellMenus::appendItemToEveryMenuBar).
    void buildWindowMenuBar(QMenuBar* menuBar);

    // ---- launch ----
    // Before the event loop runs: crash reporting, the launch line, the previous run's crash report, the
    // crash-diagnostics collector; then the measurement alert is installed.
    void prepareLaunch();
    // Once the event loop runs: menu items, the plug-in offer, the print-layout domain, the file destinations,
    // the test charts, the job store and the print queue; then the files opened so far are routed.
    void finishLaunching();
    bool hasFinishedLaunching() const { return launchFinished_; }
    // Files opened from outside: routed in order, or held until launching has finished.
    void openFiles(const std::vector<std::filesystem::path>& urls);
    // Each time the application becomes active.
    void bringMainWindowForward();

    // ---- menu items ----
    // Into the main menu; the overloads into another menu bar.
    void installUpdatesMenuItem();
    void installProfileMenuItems();
    void installUpdatesMenuItem(QMenuBar* menuBar);
    void installProfileMenuItems(QMenuBar* menuBar);

    // ---- routed actions (qt::ActionResponder) ----
    bool respondsToAction(const QString& selector) const override;
    void performAction(const QString& selector, QObject* sender) override;

    // ---- actions ----
    void checkForUpdates();
    void loadTestChart();
    void showProfileLibrary();
    void revealProfilesFolder();
    void importProfilesFromAnotherApp();
    // File ▸ Open…: an open panel; every chosen file is routed.
    void openDocument();
    void openInLinearizationWindow(const std::shared_ptr<linearization::MeasurementFile>& measurement);
    // Window ▸ Linearization: the first linearization window comes forward, else a new one opens (at least
    // 750 × 725). Its controller; none when the linearization scene makes none.
    LinearizationWindowInterface* showLinearizationWindow();

    // The other application's profiles folder: data home + "Velmora/DN/profiles", only when something exists
    // there.
    static std::optional<std::filesystem::path> otherAppProfilesFolder();

private:
    void step(std::string_view name, const std::function<void()>& work);
    void installLaunchMenuItems(QMenuBar* menuBar);

    LaunchServices services_;
    std::unique_ptr<RecentDocumentsService> dc_;
    std::unique_ptr<UpdaterController> updaterController_;
    QPointer<QMenuBar> mainMenu_;
    std::vector<std::filesystem::path> pendingFiles_;
    bool launchFinished_ = false;
};

// Builds the main menu in code: the application menu ("About", "Install Lightroom Plug-in…", "Quit"), then
// "File" ("Open…", "Open Recent", "Print…", "Print Target Unmanaged…" while its action is set), "Window" ("Minimize",
// "Linearization") and "Help". The delegate's items are routed actions (qt::ActionRouter) ending at the
// delegate, so they act on the window whose menu bar shows them; every item's objectName is its selector, and
// each menu validates its routed items as it opens.
void buildMainMenu(QMenuBar* menuBar, AppDelegate& delegate);

// What File ▸ "Print Target Unmanaged…" runs when the delegate ends its chain ("runUnmanagedColorTargetPrint:",
// without a window): the start-up wiring lends it, as the print road lives above the shell. Menus built while
// none is set have no such item; none clears it.
inline constexpr const char* printTargetUnmanagedSelector = "runUnmanagedColorTargetPrint:";
void setPrintTargetUnmanagedAction(std::function<void()> action);
const std::function<void()>& printTargetUnmanagedAction();

}  // namespace shell
