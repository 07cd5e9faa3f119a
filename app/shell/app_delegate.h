// The application delegate: start-up in two phases (before the event loop runs and once it has started), the
// application's own menu items, bringing the main window forward when the application becomes active, opened
// files handed to the file router, and its own actions: checking for updates, the profile library, revealing
// the profiles folder, importing process files from another application's profiles folder and opening a
// measurement in the linearization window. Main thread only.
#pragma once

#include "app/shell/metrickit_collector.h"
#include "app/shell/recent_documents_service.h"
#include "app/shell/sheet_layout_services.h"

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

class MeasurementFile;
class QWidget;

namespace app {

// The application updater. Updates of this build come from the package it was installed from, so the
// stand-in only says so.
class UpdaterController {
public:
    virtual ~UpdaterController() = default;
    virtual void checkForUpdates(QObject* sender);
};

class AppDelegate : public QObject {
    Q_OBJECT

public:
    // The title of the main window's content controller, by which the main window is recognised.
    static constexpr const char* mainWindowTitle = "Velmora for Digital Negatives";

    // The services start-up calls, each named by the step it performs. standard() gives the application's;
    // tests replace them.
    struct LaunchServices {
        std::function<void()> startCrashReporting;                // CrashReporting::shared().start()
        std::function<void()> processPendingReport;               // CrashReporting::shared().processPendingReport()
        std::function<MetricKitCollector&()> metricKitCollector;  // MetricKitCollector::shared()
        DiagnosticPayloadSource* metricKitSource = nullptr;       // the system's source; none on Linux
        std::function<void()> offerLightroomPlugin;               // LightroomPluginInstaller::offerInstallIfNeeded()
        std::function<void(QMenuBar*)> installHelpMenuItem;
        SheetLayoutViewController::DomainFactory domainFactory;  // the print-layout domain of a window
        std::function<void()> seedTestCharts;
        std::function<void(QMenuBar*)> installTestChartMenu;
        std::function<void(QMenuBar*)> installProfileLibraryMenuItem;
        std::function<void(QMenuBar*)> installSheetLayoutMenuItem;
        std::function<void(QMenuBar*)> installScannedTargetMenuItem;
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

    // ---- launch ----
    // Before the event loop runs: crash reporting, the launch line, the previous run's crash report, the
    // crash-diagnostics collector; then the measurement alert is installed.
    void prepareLaunch();
    // Once the event loop runs: menu items, the plug-in offer, the print-layout domain, the file destinations,
    // the test charts; then the files opened so far are routed.
    void finishLaunching();
    bool hasFinishedLaunching() const { return launchFinished_; }
    // Files opened from outside: routed in order, or held until launching has finished.
    void openFiles(const std::vector<std::filesystem::path>& urls);
    // Each time the application becomes active.
    void bringMainWindowForward();

    // ---- menu items ----
    void installUpdatesMenuItem();
    void installProfileMenuItems();

    // ---- actions ----
    void checkForUpdates();
    void loadTestChart();
    void showProfileLibrary();
    void revealProfilesFolder();
    void importProfilesFromAnotherApp();
    // File ▸ Open…: an open panel; every chosen file is routed.
    void openDocument();
    void openInLinearizationWindow(const std::shared_ptr<MeasurementFile>& measurement);

    // The other application's profiles folder: data home + "Velmora/DN/profiles", only when something exists
    // there.
    static std::optional<std::filesystem::path> otherAppProfilesFolder();

private:
    void step(std::string_view name, const std::function<void()>& work);

    LaunchServices services_;
    std::unique_ptr<RecentDocumentsService> dc_;
    std::unique_ptr<UpdaterController> updaterController_;
    QPointer<QMenuBar> mainMenu_;
    std::vector<std::filesystem::path> pendingFiles_;
    bool launchFinished_ = false;
};

// Builds the main menu in code: the application menu ("About", "Install Lightroom Plug-in…", "Quit"), then
// "File" ("Open…", "Open Recent"), "Window" ("Minimize") and "Help". Every item is wired through
// platform::bindAction; its objectName is its selector.
void buildMainMenu(QMenuBar* menuBar, AppDelegate& delegate);

}  // namespace app
