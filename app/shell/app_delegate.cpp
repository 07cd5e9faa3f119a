/*
 * Starts the application in two phases and performs the actions its own menu items send.
 * prepareLaunch sets up crash reporting; finishLaunching then fills the main menu, registers file
 * destinations, configures the store and the print queue, and releases the files held until then.
 * launchFinished_ decides whether opened files are held or routed, and whether a new window's menu
 * bar gets the launch items. Menu items carry a selector string, which comes back through
 * respondsToAction and performAction to a method here. Start-up work goes through the replaceable
 * functions of LaunchServices, whose empty entries are skipped.
 */
#include "app/shell/app_delegate.h"

#include "app/base/crash_report.h"
#include "app/shell/crash_reporting.h"
#include "app/base/file_copying.h"
#include "app/shell/file_open_destination.h"
#include "app/base/lightroom_plugin_installer.h"
#include "app/shell/linearization_window_interface.h"
#include "app/shell/menu_additions.h"
#include "app/shell/menu_lookup.h"
#include "app/shell/profile_library_interfaces.h"
#include "app/shell/scanned_target_launcher.h"
#include "app/shell/sheet_layout_window_launcher.h"
#include "app/shell/support_reporter_menu.h"
#include "app/base/test_chart_library.h"
#include "app/shell/test_chart_menu_controller.h"
#include "app/shell/view_controllers.h"
#include "app/base/vlm_log.h"
#include "app/base/workspace.h"
#include "platform/folders.h"
#include "platform/prompter.h"
#include "platform/qt/action_binding.h"
#include "platform/qt/action_router.h"
#include "shared/documents/app_support_paths.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>

#include <set>
#include <system_error>

using namespace base;
using namespace documents;

namespace shell {

namespace {

void logInfo(const std::string& message) {
    VLMLog::shared().log(VLMLogLevel::info, VLMLogCategory::app, message);
}

// Compares the bound selector rather than the title, so the installers here can run again on the
// same menu bar without adding a second item. Items without a binding are passed over.
bool hasItemWithAction(const QMenu* menu, QLatin1String selector) {
    for (const QAction* item : menu->actions()) {
        const auto bound = qt::boundAction(item);
        if (bound && bound->selector == selector) return true;
    }
    return false;
}

// An item of the delegate's, routed through the chain of the window whose menu bar shows it.
QAction* makeItem(std::string_view title, const char* selector, AppDelegate* delegate, QObject* parent) {
    auto* item = new QAction(ShellMenus::itemText(title), parent);
    qt::ActionRouter::bindRoutedAction(item, selector, delegate);
    return item;
}

// The delegate's routed actions.
constexpr std::string_view aboutSelector = "orderFrontStandardAboutPanel:";
constexpr std::string_view quitSelector = "terminate:";
constexpr std::string_view openSelector = "openDocument:";
constexpr std::string_view minimizeSelector = "performMiniaturize:";
constexpr std::string_view linearizationSelector = "showLinearizationWindow:";
constexpr std::string_view updatesSelector = "checkForUpdates:";
constexpr std::string_view importSelector = "importSharedProfiles:";
constexpr std::string_view revealSelector = "revealProfilesFolder:";

void warn(const std::string& title, const std::string& message) {
    platform::showAlert(title, message, {}, platform::AlertStyle::warning);
}

}  // namespace

// ---- the updater stand-in ----

void UpdaterController::checkForUpdates(QObject*) {
    platform::AlertRequest request;
    request.title = "Check for Updates";
    request.message = LightroomPluginInstaller::appDisplayName() +
                      " is updated through the package it came from. Use your system's package manager to look for "
                      "a newer version.";
    request.style = platform::AlertStyle::informational;
    platform::Prompter::current().alert(request);
}

// ---- set-up ----

AppDelegate::LaunchServices AppDelegate::LaunchServices::standard() {
    // The lambdas put off touching the shared instances until their step runs; the diagnostics
    // source alone is fetched here. The print-layout domain, the store, the queue worker and both
    // print-queue installers stay empty, so a caller that wants them sets them before constructing
    // the delegate.
    LaunchServices services;
    services.startCrashReporting = [] { CrashReporting::shared().start(); };
    services.processPendingReport = [] { CrashReporting::shared().processPendingReport(); };
    services.metricKitCollector = []() -> MetricKitCollector& { return MetricKitCollector::shared(); };
    services.metricKitSource = DiagnosticPayloadSource::system();
    services.offerLightroomPlugin = [] { LightroomPluginInstaller::offerInstallIfNeeded(); };
    services.installHelpMenuItem = [](QMenuBar* menu) { SupportReporterMenuTarget::installHelpMenuItem(menu); };
    services.seedTestCharts = [] { TestChartLibrary::seedShippedChartsIfNeeded(); };
    services.installTestChartMenu = [](QMenuBar* menu) { TestChartMenuController::shared().install(menu); };
    services.installProfileLibraryMenuItem = [](QMenuBar* menu) {
        ProfileLibraryWindowLauncher::shared().installMenuItem(menu);
    };
    services.installSheetLayoutMenuItem = [](QMenuBar* menu) {
        SheetLayoutWindowLauncher::shared().installMenuItem(menu);
    };
    services.installScannedTargetMenuItem = [](QMenuBar* menu) {
        ScannedTargetWindowLauncher::shared().installMenuItem(menu);
    };
    services.makeUpdater = [] { return std::make_unique<UpdaterController>(); };
    return services;
}

AppDelegate::AppDelegate(LaunchServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)), dc_(std::make_unique<RecentDocumentsService>()) {}

AppDelegate::~AppDelegate() = default;

// Call this before finishLaunching, whose menu steps work on mainMenu_. The bar is not owned: the
// QPointer turns null when Qt destroys it.
void AppDelegate::setMainMenu(QMenuBar* mainMenu) {
    mainMenu_ = mainMenu;
    ShellMenus::setApplicationMainMenu(mainMenu);
}

// Builds in three layers: the base menus, the launch items once launching is over, then the
// windows' additions. The launch items are placed into menus such as File and Window, so the base
// menus must exist first.
void AppDelegate::buildWindowMenuBar(QMenuBar* menuBar) {
    if (!menuBar) return;
    buildMainMenu(menuBar, *this);
    if (launchFinished_) installLaunchMenuItems(menuBar);
    // Items the windows added while the program runs, which every menu bar shows.
    ShellMenus::applyAdditions(menuBar);
}

// A menu item added to finishLaunching needs its counterpart here at the same position. These
// calls bypass step, so willRunStep is not told of them.
void AppDelegate::installLaunchMenuItems(QMenuBar* menuBar) {
    // What finishLaunching installs into the main menu, in its order, so every window's menus look alike.
    installUpdatesMenuItem(menuBar);
    if (services_.installHelpMenuItem) services_.installHelpMenuItem(menuBar);
    if (services_.installTestChartMenu) services_.installTestChartMenu(menuBar);
    if (services_.installProfileLibraryMenuItem) services_.installProfileLibraryMenuItem(menuBar);
    installProfileMenuItems(menuBar);
    if (services_.installSheetLayoutMenuItem) services_.installSheetLayoutMenuItem(menuBar);
    if (services_.installScannedTargetMenuItem) services_.installScannedTargetMenuItem(menuBar);
    if (services_.installPrintQueueMenuItem) services_.installPrintQueueMenuItem(menuBar);
}

// willRunStep hears the name even when work is empty, so an unset service still shows up in the
// sequence. An exception from work passes to the caller, and the steps after it do not run.
void AppDelegate::step(std::string_view name, const std::function<void()>& work) {
    if (services_.willRunStep) services_.willRunStep(name);
    if (work) work();
}

// ---- launch ----

void AppDelegate::prepareLaunch() {
    // The crash handler goes in before anything else of the launch runs.
    step("CrashReporting.start", services_.startCrashReporting);
    step("launch line", [] {
        logInfo("App launching v" + appShortVersion() + " (" + appBuildNumber() + ") on Linux " + macOSVersionString());
    });
    step("CrashReporting.processPendingReport", services_.processPendingReport);
    MetricKitCollector* collector = nullptr;
    step("MetricKitCollector.shared", [&] {
        if (services_.metricKitCollector) collector = &services_.metricKitCollector();
    });
    // Subscribing needs the system's source of crash diagnostics, which this platform does not have.
    if (collector && services_.metricKitSource)
        step("MetricKitCollector.subscribe", [&] { collector->subscribe(services_.metricKitSource); });
}

void AppDelegate::finishLaunching() {
    if (launchFinished_) return;
    // Each menu step here is repeated by buildWindowMenuBar for the other windows' menu bars.
    step("installUpdatesMenuItem", [this] { installUpdatesMenuItem(); });
    step("LightroomPluginInstaller.offerInstallIfNeeded", services_.offerLightroomPlugin);
    step("SupportReporter.installHelpMenuItem", [this] {
        if (services_.installHelpMenuItem) services_.installHelpMenuItem(mainMenu_);
    });
    // Handed over before any held file is routed, so a print-layout window opened by such a file
    // finds the factory already set.
    step("domainFactory", [this] { SheetLayoutShellInterface::setDomainFactory(services_.domainFactory); });
    step("register Print Layout", [] {
        FileOpenDestination::registerDestination({FileOpenDestination::printLayoutName,
                                                  SheetLayoutShellInterface::acceptedFileExtensions(),
                                                  FileOpenDestination::openInPrintLayout});
    });
    step("register Linearization", [] {
        FileOpenDestination::registerDestination({FileOpenDestination::linearizationName,
                                                  {"txt", "csv", "ti3", "quad"},
                                                  FileOpenDestination::openInLinearization});
    });
    step("TestChartLibrary.seedShippedChartsIfNeeded", services_.seedTestCharts);
    step("TestChartMenuController.install", [this] {
        if (services_.installTestChartMenu) services_.installTestChartMenu(mainMenu_);
    });
    step("ProfileLibraryWindowLauncher.installMenuItem", [this] {
        if (services_.installProfileLibraryMenuItem) services_.installProfileLibraryMenuItem(mainMenu_);
    });
    step("installProfileMenuItems", [this] { installProfileMenuItems(); });
    step("SheetLayoutWindowLauncher.installMenuItem", [this] {
        if (services_.installSheetLayoutMenuItem) services_.installSheetLayoutMenuItem(mainMenu_);
    });
    step("ScannedTargetWindowLauncher.installMenuItem", [this] {
        if (services_.installScannedTargetMenuItem) services_.installScannedTargetMenuItem(mainMenu_);
    });
    // Keep this order: store, worker, launcher. Held files are routed after all three, so the
    // windows they open find the queue configured.
    step("PellorStore.configure", services_.configureStore);
    step("PrintQueueWorker.configureShared", services_.configurePrintQueueWorker);
    step("PrintQueueWindowLauncher.install", [this] {
        if (services_.installPrintQueue) services_.installPrintQueue(mainMenu_);
    });
    // Has to be set before the held files go out: openFiles would otherwise put them back into
    // pendingFiles_ and route nothing.
    launchFinished_ = true;

    // Files opened while the application was starting reach their windows now, in the order they came.
    std::vector<std::filesystem::path> held;
    held.swap(pendingFiles_);
    if (!held.empty()) step("route opened files", [&] { openFiles(held); });
}

void AppDelegate::openFiles(const std::vector<std::filesystem::path>& urls) {
    if (!launchFinished_) {
        // Appends, so several early calls keep their order: {a, b} followed by {c} is later routed
        // as a, b, c. Duplicates are kept.
        pendingFiles_.insert(pendingFiles_.end(), urls.begin(), urls.end());
        return;
    }
    for (const auto& url : urls) FileOpenDestination::route(url);
}

void AppDelegate::bringMainWindowForward() {
    const std::vector<QWidget*> windows = ShellWindows::applicationWindows();
    // With two or more windows their stacking is left alone. A single window is raised only if it
    // is visible and its content carries the main window's title, so a lone window of another kind
    // stays where it is.
    if (windows.size() >= 2) return;
    for (QWidget* window : windows) {
        const ViewControllerBase* content = ShellWindows::contentViewController(window);
        if (content && content->title() == mainWindowTitle && window->isVisible())
            ShellWindows::makeKeyAndOrderFront(window);
    }
}

// ---- menu items ----

void AppDelegate::installUpdatesMenuItem() {
    installUpdatesMenuItem(mainMenu_);
}

void AppDelegate::installProfileMenuItems() {
    installProfileMenuItems(mainMenu_);
}

// Puts the item second in the first top-level menu: with About, the plug-in item and Quit already
// there, it lands right after About. A menu with fewer than two items gets it at the end. Nothing
// happens without a bar, without menus or when the item is already present.
void AppDelegate::installUpdatesMenuItem(QMenuBar* menuBar) {
    if (!menuBar || menuBar->actions().isEmpty()) return;
    QMenu* appMenu = menuBar->actions().front()->menu();
    if (!appMenu || hasItemWithAction(appMenu, QLatin1String("checkForUpdates:"))) return;
    QAction* item = makeItem("Check for Updates\u2026", "checkForUpdates:", this, appMenu);
    // Making the item with appMenu as its parent does not add it to actions(), so the count and
    // index 1 refer to the items that were there before.
    const QList<QAction*> items = appMenu->actions();
    if (items.size() >= 2)
        appMenu->insertAction(items.at(1), item);
    else
        appMenu->addAction(item);
}

// The two items are handled independently: a missing File menu, or an import item already in it,
// does not keep the Window item from being added. The early return works because the Window part
// comes last.
void AppDelegate::installProfileMenuItems(QMenuBar* menuBar) {
    if (QMenu* file = ShellMenus::topLevelMenu(menuBar, QStringLiteral("File"));
        file && !hasItemWithAction(file, QLatin1String("importSharedProfiles:"))) {
        file->addAction(makeItem("Import Profiles from Another App\u2026", "importSharedProfiles:", this, file));
    }
    QMenu* window = ShellMenus::topLevelMenu(menuBar, QStringLiteral("Window"));
    if (!window || hasItemWithAction(window, QLatin1String("revealProfilesFolder:"))) return;
    window->addAction(makeItem("Show Profiles Folder in Files", "revealProfilesFolder:", this, window));
}

// ---- routed actions ----

bool AppDelegate::respondsToAction(const QString& selector) const {
    // Keep this list in step with performAction: a selector missing here is not claimed by the
    // delegate, and one missing there has no effect. The unmanaged-print selector counts only
    // while its action is set, so the answer can change as the program runs.
    const std::string name = selector.toStdString();
    for (std::string_view known : {aboutSelector, quitSelector, openSelector, minimizeSelector, linearizationSelector,
                                   updatesSelector, importSelector, revealSelector})
        if (name == known) return true;
    return name == printTargetUnmanagedSelector && printTargetUnmanagedAction();
}

void AppDelegate::performAction(const QString& selector, QObject* sender) {
    const std::string name = selector.toStdString();
    if (name == aboutSelector) {
        platform::showAlert(LightroomPluginInstaller::appDisplayName(),
                            "Version " + appShortVersion() + " (" + appBuildNumber() + ")");
    } else if (name == quitSelector) {
        QApplication::quit();
    } else if (name == openSelector) {
        openDocument();
    } else if (name == minimizeSelector) {
        // The window whose menu bar shows the item, else the one the user is in.
        QWidget* window = qt::ActionRouter::windowOf(sender);
        if (!window) window = QApplication::activeWindow();
        if (window) window->showMinimized();
    } else if (name == linearizationSelector) {
        showLinearizationWindow();
    } else if (name == updatesSelector) {
        checkForUpdates();
    } else if (name == importSelector) {
        importProfilesFromAnotherApp();
    } else if (name == revealSelector) {
        revealProfilesFolder();
    } else if (name == printTargetUnmanagedSelector) {
        // The function is copied before it runs, so replacing or clearing the action meanwhile
        // does not destroy the one being executed.
        if (const auto print = printTargetUnmanagedAction()) print();
    }
}

// ---- actions ----

void AppDelegate::checkForUpdates() {
    // Made on first use and kept for later checks; until then updaterController() returns null.
    // With makeUpdater unset, or returning nothing, the command has no effect.
    if (!updaterController_ && services_.makeUpdater) updaterController_ = services_.makeUpdater();
    if (updaterController_) updaterController_->checkForUpdates(this);
}

void AppDelegate::loadTestChart() {
    TestChartLibrary::chooseChartsToLoad();
}

void AppDelegate::showProfileLibrary() {
    ProfileLibraryShellInterface::showLibraryWindow();
}

void AppDelegate::revealProfilesFolder() {
    // Two attempts, then an alert: the second runs only if the first reports failure, the alert
    // only if both do. A missing folder ends earlier with its own warning.
    const auto folder = AppSupportPaths::profilesDirectory();
    if (!folder) {
        warn("Profiles folder unavailable",
             "The profiles folder in the application's data folder could not be created.");
        return;
    }
    // The opener shows the folder; a desktop without one may still have a file manager on its bus.
    if (Workspace::shared().open(*folder) || Workspace::shared().activateFileViewerSelecting({*folder})) return;
    // Without a file manager the user still learns where the profiles are.
    alertFolderNotShown("Profiles", "profiles", *folder);
}

std::optional<std::filesystem::path> AppDelegate::otherAppProfilesFolder() {
    // symlink_status looks at the entry itself, so a link counts as present even when its target
    // is gone. The error_code overload keeps a failed lookup from throwing.
    const std::filesystem::path folder = platform::dataHome() / "Velmora" / "DN" / "profiles";
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(folder, error))) return std::nullopt;
    return folder;
}

// Copies each chosen file into the profiles folder; a failed copy warns and the loop goes on to
// the next. Library windows reload once after the loop, and only if something was copied. Without
// a profiles folder the command ends before the panel opens.
void AppDelegate::importProfilesFromAnotherApp() {
    const auto destination = AppSupportPaths::profilesDirectory();
    if (!destination) return;

    platform::OpenPanelRequest panel;
    panel.title = "Import profiles into the PellorDN library";
    panel.allowedExtensions = {"pdx"};
    panel.allowsMultipleSelection = true;
    panel.directory = otherAppProfilesFolder();
    const std::vector<std::filesystem::path> chosen = platform::Prompter::current().openPanel(panel);
    if (chosen.empty()) return;

    int imported = 0;
    for (const auto& source : chosen) {
        // Only the last path component is kept, so chosen files of the same name share one target
        // and the later copy replaces the earlier.
        const std::filesystem::path target = *destination / source.filename();
        try {
            // The copy replaces the old file only once it is complete, so a failed copy keeps the user's profile.
            ShellFiles::copyFileReplacing(source, target);
        } catch (const std::filesystem::filesystem_error& error) {
            warn("Import failed", source.filename().string() + ": " + error.code().message());
            continue;
        }
        // Recorded only after a successful copy, and with the library's path rather than the
        // source, so the recent entry points at the copy.
        dc_->noteNewRecentDocumentURL(target);
        ++imported;
    }
    if (imported == 0) return;
    for (QWidget* window : ShellWindows::applicationWindows())
        if (auto* library = dynamic_cast<ProfileLibraryShellInterface*>(ShellWindows::contentViewController(window)))
            library->reloadLibrary();
}

void AppDelegate::openDocument() {
    platform::OpenPanelRequest panel;
    panel.title = "Open";
    panel.allowsMultipleSelection = true;
    // The set merges extensions that several destinations share and sorts them: txt named twice
    // reaches the panel once.
    std::set<std::string> extensions;
    for (const auto& destination : FileOpenDestination::registered())
        extensions.insert(destination.extensions.begin(), destination.extensions.end());
    extensions.insert(LinearizationWindowInterface::classAcceptedFileExtensions().begin(),
                      LinearizationWindowInterface::classAcceptedFileExtensions().end());
    panel.allowedExtensions.assign(extensions.begin(), extensions.end());
    // Routes directly rather than through openFiles, so files chosen here are not held back for
    // the launch to finish.
    for (const auto& url : platform::Prompter::current().openPanel(panel)) FileOpenDestination::route(url);
}

// A null measurement, or a window that cannot be made, ends this quietly. The target-reading offer
// comes first: when it returns true, the measurement is not loaded here. Otherwise loading
// precedes the grouping offer, which gets the same measurement.
void AppDelegate::openInLinearizationWindow(const std::shared_ptr<linearization::MeasurementFile>& measurement) {
    if (!measurement) return;
    LinearizationWindowInterface* controller = showLinearizationWindow();
    if (!controller) return;
    if (controller->offerCalibrationTargetReading(measurement)) return;
    controller->loadMeasurements(measurement);
    controller->offerGroupingWithoutDeviceValues(measurement);
}

// Checks each window's content controller first and its window controller's content second,
// stopping at the first match. The caller does not own the returned pointer and must expect null.
LinearizationWindowInterface* AppDelegate::showLinearizationWindow() {
    LinearizationWindowInterface* controller = nullptr;
    for (QWidget* window : ShellWindows::applicationWindows()) {
        controller =
            LinearizationWindowInterface::linearizationController(ShellWindows::contentViewController(window));
        if (!controller)
            controller = LinearizationWindowInterface::linearizationController(
                ShellWindows::windowControllerContentViewController(window));
        if (controller) {
            ShellWindows::makeKeyAndOrderFront(window);
            break;
        }
    }
    if (!controller) {
        std::unique_ptr<ViewControllerBase> made =
            Storyboards::instantiateInitialController(LinearizationWindowInterface::storyboardName);
        // The pointer is taken before made is moved into showWindow, since made is empty
        // afterwards. If it holds no linearization controller, the early return destroys what was
        // instantiated and no window is shown.
        controller = LinearizationWindowInterface::linearizationController(made.get());
        if (!controller) return nullptr;
        LinearizationWindowInterface::showWindow(std::move(made));
    }
    return controller;
}

}  // namespace shell
