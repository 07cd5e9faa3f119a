// The application delegate on a real (offscreen) menu bar and real windows: the launch order, the launch
// line, the menu items, bringing the main window forward, the profile import and reveal, the updater and the
// measurement hand-over to the linearization window.
#include "app/shell/app_delegate.h"
#include "app/shell/application.h"
#include "app/base/crash_report.h"
#include "app/shell/crash_reporting.h"
#include "app/shell/menu_additions.h"
#include "app/shell/menu_lookup.h"
#include "app/shell/scanned_target_launcher.h"
#include "app/shell/sheet_layout_window_launcher.h"
#include "desktop_test_support.h"
#include "platform/folders.h"
#include "platform/prompter.h"
#include "platform/qt/action_binding.h"
#include "shared/documents/app_support_paths.h"
#include "shell_test_support.h"
#include "window_test_support.h"
#include "support/quiet_launch.h"

#include <QMainWindow>
#include <QMargins>
#include <QMenu>
#include <QKeySequence>
#include <QMenuBar>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <gtest/gtest.h>

#include <algorithm>

using namespace base;
using namespace documents;
using namespace linearization;
using namespace shell;

namespace fs = std::filesystem;
using shell::AppDelegate;
using window_test::FakeLibraryController;
using window_test::FakeLinearizationController;
using window_test::HostWindow;
using window_test::Journal;

namespace {

// A backend for a crash reporter that switches on at once and has nothing left over from an
// earlier run. The two methods that read a report throw, so a caller that skips
// hasPendingCrashReport() ends in an exception instead of quietly handling an empty report.
class EnablingReporter : public CrashReporterBackend {
public:
    bool enableCrashReporter(std::string&) override { return true; }
    void setCustomData(std::string_view) override {}
    bool hasPendingCrashReport() override { return false; }
    std::string loadPendingCrashReportData() override { throw CrashReporterError("nothing pending"); }
    PendingCrashReport parseCrashReport(std::string_view) override { throw CrashReporterError("nothing pending"); }
    void purgePendingCrashReport() override {}
};

// Counts the subscriptions and ignores the collector it is given. The launch test needs the count
// because the subscribe step leaves no line of its own in the journal.
class RecordingSource : public DiagnosticPayloadSource {
public:
    void addSubscriber(MetricKitCollector&) override { ++subscribers; }
    int subscribers = 0;
};

// Writes each update check to a journal owned by the test. The updater keeps only a reference, so
// the journal has to be declared before the delegate that ends up holding the updater.
class RecordingUpdater : public shell::UpdaterController {
public:
    explicit RecordingUpdater(Journal& journal) : journal_(journal) {}
    void checkForUpdates(QObject* sender) override {
        // Only null and non-null are told apart: any sender at all is written as "delegate", so
        // the entry shows that something was passed, not which object it was.
        journal_.push_back(std::string("check from ") + (sender ? "delegate" : "nobody"));
    }

private:
    Journal& journal_;
};

// The visible titles of a menu's items, "---" for a separator.
std::vector<std::string> titles(const QMenu* menu) {
    // A missing menu gives an empty list, so a comparison with expected titles fails with a
    // readable difference instead of crashing the test. Titles go through visibleTitle() because
    // the raw text may hold a mnemonic mark: a menu added as "&File" is compared as "File".
    std::vector<std::string> out;
    if (!menu) return out;
    for (const QAction* item : menu->actions())
        out.push_back(item->isSeparator() ? "---" : ShellMenus::visibleTitle(item->text()).toStdString());
    return out;
}

// Reads the titles from the bar's actions, so a top-level item without a submenu is listed as well
// as the real menus.
std::vector<std::string> topLevelTitles(const QMenuBar& bar) {
    std::vector<std::string> out;
    for (const QAction* item : bar.actions()) out.push_back(ShellMenus::visibleTitle(item->text()).toStdString());
    return out;
}

// The index counts all top-level actions from the left, starting at zero, and must be in range.
// The result is null for an action without a submenu, which titles() accepts but a direct call to
// actions() would not.
QMenu* menuAt(const QMenuBar& bar, int index) {
    return bar.actions().at(index)->menu();
}

// Launch services that only record, with the real menu installers where a test wants to see menus.
AppDelegate::LaunchServices menuServices() { return testing_support::quietLaunchServices(); }

// A main menu as the application builds it.
struct MainMenu {
    // The bar is a member, so it is already constructed when this body runs. The menus are built
    // first and the bar is handed over afterwards, so the delegate receives a filled bar and its
    // later install steps find their menus. The delegate has to exist before this object, as the
    // built items are wired against it.
    explicit MainMenu(AppDelegate& delegate) {
        shell::buildMainMenu(&bar, delegate);
        delegate.setMainMenu(&bar);
    }
    QMenuBar bar;
};

// A measurement the shell only passes along; it never looks inside.
std::shared_ptr<MeasurementFile> opaqueMeasurement() {
    // The returned pointer uses the aliasing constructor of shared_ptr: it owns a small heap
    // integer but points at this static token. It is therefore non-null and is counted and
    // released normally, while no MeasurementFile is ever built or destroyed. Nothing may
    // dereference it, which is why it only suits controllers that record the call.
    static int token = 0;
    return std::shared_ptr<MeasurementFile>(std::make_shared<int>(0), reinterpret_cast<MeasurementFile*>(&token));
}

// ---- launch ----

TEST(AppDelegateLaunch, RunsEveryStepInItsOrderAndLogsTheLaunchLine) {
    window_test::CleanShell shell;
    shell_test::ShellHome home;
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scopedPrompter(prompter);

    // One journal takes both the step names and the work done inside the steps. Entries written by
    // a service start with two spaces and step names do not, so the expected list shows which work
    // belongs to which step. The services capture the journal by reference, so it comes before the
    // delegate.
    Journal calls;
    CrashReporting::Environment environment;
    environment.makeReporter = [] { return std::make_unique<EnablingReporter>(); };
    environment.debuggerAttached = [] { return false; };
    environment.installActionTrail = [&calls] { calls.push_back("  action trail installed"); };
    CrashReporting reporting(environment);
    RecordingSource source;

    AppDelegate::LaunchServices services;
    // Called with the step's name before the step does its work, which is why
    // "CrashReporting.start" stands ahead of "  action trail installed" in the expected list.
    services.willRunStep = [&calls](std::string_view step) { calls.emplace_back(step); };
    services.startCrashReporting = [&] { reporting.start(); };
    services.processPendingReport = [&] {
        calls.push_back("  pending report");
        reporting.processPendingReport();
    };
    services.metricKitCollector = [&calls]() -> MetricKitCollector& {
        calls.push_back("  collector made");
        return MetricKitCollector::shared();
    };
    // Passed as a raw pointer, so the source stays owned by the test and must live as long as the
    // delegate uses it.
    services.metricKitSource = &source;
    services.offerLightroomPlugin = [&calls] { calls.push_back("  plug-in offered"); };
    services.installHelpMenuItem = [&calls](QMenuBar*) { calls.push_back("  help item"); };
    // The factory counts its calls here instead of writing to the journal. Launching only installs
    // it; it first runs when a window is constructed, after the journal has been compared.
    int domainsMade = 0;
    services.domainFactory = [&domainsMade](base::SheetLayoutShellInterface&) {
        ++domainsMade;
        return std::make_unique<base::SheetLayoutDomainIntegrating>();
    };
    services.seedTestCharts = [&calls] { calls.push_back("  charts seeded"); };
    services.installTestChartMenu = [&calls](QMenuBar*) { calls.push_back("  chart menu"); };
    services.installProfileLibraryMenuItem = [&calls](QMenuBar*) { calls.push_back("  library item"); };
    services.installSheetLayoutMenuItem = [&calls](QMenuBar*) { calls.push_back("  print layout item"); };
    services.installScannedTargetMenuItem = [&calls](QMenuBar*) { calls.push_back("  scanned target item"); };
    services.configureStore = [&calls] { calls.push_back("  store opened"); };
    services.configurePrintQueueWorker = [&calls] { calls.push_back("  queue worker made"); };
    services.installPrintQueue = [&calls](QMenuBar*) { calls.push_back("  print queue installed"); };

    // An earlier factory is replaced.
    base::SheetLayoutShellInterface::setDomainFactory([](base::SheetLayoutShellInterface&) { return nullptr; });

    AppDelegate delegate(services);
    // The file arrives before either launch phase. It must show up as the last step, "route opened
    // files", and as the log line about a kind of file that no window takes.
    delegate.openFiles({home.home().home() / "early.pdf"});  // held until launching has finished
    delegate.prepareLaunch();
    delegate.finishLaunching();
    delegate.finishLaunching();  // once only

    // The comparison is exact, so a step that is missing, moved or run twice fails the test. That
    // also covers the second finishLaunching() call above: had it repeated anything, the steps
    // after the collector's would appear twice.
    const Journal expected{"CrashReporting.start", "  action trail installed", "launch line",
                           "CrashReporting.processPendingReport", "  pending report", "MetricKitCollector.shared",
                           "  collector made", "MetricKitCollector.subscribe",
                           // finishLaunching
                           "installUpdatesMenuItem", "LightroomPluginInstaller.offerInstallIfNeeded",
                           "  plug-in offered", "SupportReporter.installHelpMenuItem", "  help item", "domainFactory",
                           "register Print Layout", "register Linearization",
                           "TestChartLibrary.seedShippedChartsIfNeeded", "  charts seeded",
                           "TestChartMenuController.install", "  chart menu",
                           "ProfileLibraryWindowLauncher.installMenuItem", "  library item", "installProfileMenuItems",
                           "SheetLayoutWindowLauncher.installMenuItem", "  print layout item",
                           "ScannedTargetWindowLauncher.installMenuItem", "  scanned target item",
                           // the store before the queue, both before any window can start the queue
                           "PellorStore.configure", "  store opened", "PrintQueueWorker.configureShared",
                           "  queue worker made", "PrintQueueWindowLauncher.install", "  print queue installed",
                           "route opened files"};
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(source.subscribers, 1);
    EXPECT_TRUE(delegate.hasFinishedLaunching());

    // The crash reporter's line, then the launch line, then the collector's.
    const auto lines = home.logged("app");
    const auto installed = std::find(lines.begin(), lines.end(), "CrashReporting: crash handler installed (signal)");
    // The two assertions have to come in this order: the iterator may only be advanced when the
    // line was found, and the next position may only be read when it is not the end.
    ASSERT_NE(installed, lines.end());
    ASSERT_NE(installed + 1, lines.end());
    // Compares the entry directly after the crash handler's line, so the launch line must follow
    // it immediately and not just occur somewhere in the log.
    EXPECT_EQ(*(installed + 1),
              "App launching v" + appShortVersion() + " (" + appBuildNumber() + ") on Linux " + macOSVersionString());
    EXPECT_TRUE(shell_test::contains(lines, "MetricKitCollector: subscribed"));
    EXPECT_TRUE(shell_test::contains(lines, "Opened file early.pdf: no window takes this kind of file"));

    // The installed factory makes the window's domain.
    desktop_test::FakeSheetLayoutViewController window;
    // The factory set before launching returns null, so a domain that is not null proves that
    // launching replaced it. The count of one then shows that this window made the domain and that
    // launching itself made none.
    EXPECT_NE(window.domain(), nullptr);
    EXPECT_EQ(domainsMade, 1);
}

TEST(AppDelegateLaunch, WithoutADiagnosticsSourceTheCollectorIsMadeButNotSubscribed) {
    window_test::CleanShell shell;
    shell_test::ShellHome home;
    // Puts in place bundle information without a build number, which is what turns the number in
    // the launch line into "(unknown)".
    desktop_test::ScopedBundleInfo bundle(desktop_test::bundleWithBuild(std::nullopt));
    Journal calls;
    AppDelegate::LaunchServices services;
    services.willRunStep = [&calls](std::string_view step) { calls.emplace_back(step); };
    services.metricKitCollector = []() -> MetricKitCollector& { return MetricKitCollector::shared(); };
    AppDelegate delegate(services);
    delegate.prepareLaunch();

    // The crash reporting steps are still announced although this test assigns no service for
    // them. The list ends with the collector being fetched: without a source there is no subscribe
    // step, not even an announced one.
    EXPECT_EQ(calls, (Journal{"CrashReporting.start", "launch line", "CrashReporting.processPendingReport",
                              "MetricKitCollector.shared"}));
    const auto lines = home.logged("app");
    EXPECT_FALSE(shell_test::contains(lines, "MetricKitCollector: subscribed"));
    EXPECT_TRUE(shell_test::contains(
        lines, "App launching v" + appShortVersion() + " (unknown) on Linux " + macOSVersionString()));
}

TEST(AppDelegateLaunch, FilesOpenedWhileStartingAreRoutedInOrderAfterwards) {
    window_test::CleanShell shell;
    shell_test::ShellHome home;
    Journal journal;
    // Registers the factory under a scene name and a controller name. Every controller it makes
    // writes its entries with the prefix "made", which separates them from those of the print
    // layout controller.
    shell::Storyboards::setController("v3LinearizationScene", "Linearization", [&journal] {
        return std::make_unique<FakeLinearizationController>(journal, "made");
    });
    window_test::FakePrintLayoutController printLayout(journal);
    desktop_test::ScopedPrintLayoutWindow printLayoutWindow(&printLayout);

    AppDelegate delegate(AppDelegate::LaunchServices{});
    // Two separate calls before launching check that later files are added to the waiting ones and
    // do not replace them. The mixed extensions check that the order holds across windows: a.ti3
    // goes to linearization, b.jpg to print layout and c.quad to linearization again.
    delegate.openFiles({home.home().home() / "a.ti3", home.home().home() / "b.jpg"});
    delegate.openFiles({home.home().home() / "c.quad"});
    EXPECT_TRUE(journal.empty());
    delegate.finishLaunching();
    EXPECT_EQ(journal, (Journal{"made open a.ti3", "print layout open b.jpg", "made open c.quad"}));

    // From now on a file goes at once.
    delegate.openFiles({home.home().home() / "d.png"});
    // No further launch call comes between opening and this check, so the file must have been
    // routed inside openFiles() itself.
    EXPECT_EQ(journal.back(), "print layout open d.png");
}

// ---- menus ----

TEST(AppDelegateMenus, TheMainMenuGetsEveryItemOnce) {
    window_test::CleanShell shell;
    shell_test::ShellHome home;
    AppDelegate delegate(menuServices());
    MainMenu menu(delegate);
    // The state before launching: the update item is still absent, so its place after "About" in
    // the later check comes from the launch steps and not from the menu builder.
    EXPECT_EQ(titles(menuAt(menu.bar, 0)),
              (std::vector<std::string>{"About", "Install Lightroom Plug-in…", "---", "Quit"}));

    delegate.finishLaunching();
    // The installers once more, as a second launch-time installation would run them.
    delegate.installUpdatesMenuItem();
    // Each installer has to notice that its item is already there. Without that check the second
    // round would show up as repeated titles in the exact lists below.
    delegate.installProfileMenuItems();
    shell::ProfileLibraryWindowLauncher::shared().installMenuItem(&menu.bar);
    shell::SheetLayoutWindowLauncher::shared().installMenuItem(&menu.bar);
    shell::ScannedTargetWindowLauncher::shared().installMenuItem(&menu.bar);

    EXPECT_EQ(topLevelTitles(menu.bar), (std::vector<std::string>{"PellorDN", "File", "Edit", "Window", "Help"}));
    EXPECT_EQ(titles(menuAt(menu.bar, 0)),
              (std::vector<std::string>{"About", "Check for Updates…", "Install Lightroom Plug-in…", "---", "Quit"}));
    // The order shows where the launch steps insert. "Load Test Chart" lands in front of the built
    // "Print…" item, while the import item goes to the end of the menu.
    EXPECT_EQ(titles(menuAt(menu.bar, 1)),
              (std::vector<std::string>{"Open…", "Open Recent", "Load Test Chart", "Print…",
                                        "Import Profiles from Another App…"}));
    EXPECT_EQ(titles(menuAt(menu.bar, 2)),
              (std::vector<std::string>{"Undo", "Redo", "---", "Delete", "Select All"}));
    EXPECT_EQ(titles(menuAt(menu.bar, 3)),
              (std::vector<std::string>{"Minimize", "Linearization", "Profile Library…",
                                        "Show Profiles Folder in Files", "---", "Print Layout…",
                                        "Scanned Target Reader…"}));
    EXPECT_EQ(titles(menuAt(menu.bar, 4)), (std::vector<std::string>{"Report a Problem…"}));

    // Every item is wired with its selector as its name; the delegate's own items target it.
    for (const QMenu* submenu : {menuAt(menu.bar, 0), menuAt(menu.bar, 1), menuAt(menu.bar, 2), menuAt(menu.bar, 3)})
        for (const QAction* item : submenu->actions()) {
            // Separators do nothing and an item with a submenu only opens it, so neither is
            // expected to be bound to an action.
            if (item->isSeparator() || item->menu()) continue;
            const auto bound = qt::boundAction(item);
            // An assertion, because the next line reads through the binding and would have nothing
            // to read if the item were not wired.
            ASSERT_TRUE(bound) << ShellMenus::visibleTitle(item->text()).toStdString();
            EXPECT_EQ(item->objectName(), bound->selector);
        }
    // Position 1 is the slot after "About", as the title list above has already established. The
    // same holds for the fixed positions in the Window menu below.
    const QAction* updates = menuAt(menu.bar, 0)->actions().at(1);
    EXPECT_EQ(updates->objectName(), "checkForUpdates:");
    EXPECT_EQ(qt::boundAction(updates)->targetType, "AppDelegate");
    EXPECT_TRUE(updates->shortcut().isEmpty());
    EXPECT_EQ(menuAt(menu.bar, 1)->actions().back()->objectName(), "importSharedProfiles:");
    EXPECT_EQ(menuAt(menu.bar, 3)->actions().at(3)->objectName(), "revealProfilesFolder:");
    EXPECT_EQ(menuAt(menu.bar, 3)->actions().at(1)->objectName(), "showLinearizationWindow:");
    // The Edit items and their keys.
    const auto edit = menuAt(menu.bar, 2)->actions();
    EXPECT_EQ(edit.at(0)->objectName(), "undo:");
    EXPECT_EQ(edit.at(0)->shortcut(), QKeySequence(QStringLiteral("Ctrl+Z")));
    EXPECT_EQ(edit.at(1)->objectName(), "redo:");
    EXPECT_EQ(edit.at(1)->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+Z")));
    // Position 2 is the separator between Redo and Delete, so the items after it are found at 3
    // and 4.
    EXPECT_EQ(edit.at(3)->objectName(), "delete:");
    EXPECT_EQ(edit.at(4)->objectName(), "selectAll:");
    EXPECT_EQ(edit.at(4)->shortcut(), QKeySequence(QStringLiteral("Ctrl+A")));
}

TEST(AppDelegateMenus, AnotherWindowsMenuBarLooksTheSameAndActsOnThatWindow) {
    window_test::CleanShell shell;
    shell_test::ShellHome home;
    AppDelegate delegate(menuServices());
    MainMenu menu(delegate);

    // Before launching has finished only the built menus are there; afterwards the installed items too.
    QMenuBar early;
    // Built while the delegate has not finished launching, to show that a window bar made this
    // early gets only the built Window items and none of those the installers add.
    delegate.buildWindowMenuBar(&early);
    EXPECT_EQ(titles(menuAt(early, 3)), (std::vector<std::string>{"Minimize", "Linearization"}));
    delegate.finishLaunching();

    Journal journal;
    FakeLinearizationController controller(journal, "window");
    // The builder is shared by all controller windows and captures the delegate by reference. It
    // is set for this one construction and cleared directly afterwards, so no later window, in
    // this test or another, can call into a delegate that is gone.
    shell::ControllerWindow::setMenuBarBuilder([&delegate](QMenuBar* bar) { delegate.buildWindowMenuBar(bar); });
    auto* window = new shell::ControllerWindow(std::make_unique<FakeLinearizationController>(journal, "own"));
    shell::ControllerWindow::setMenuBarBuilder({});
    // Becomes null by itself if the window is deleted along the way. The delete at the end of the
    // test then does nothing instead of destroying the window twice.
    QPointer<shell::ControllerWindow> guard(window);
    ASSERT_NE(window->menuBar(), nullptr);
    EXPECT_EQ(topLevelTitles(*window->menuBar()), topLevelTitles(menu.bar));
    // Compares all five menus with those of the main bar, whose contents another test checks in
    // full. The index is printed on failure to tell which menu differs.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(titles(menuAt(*window->menuBar(), i)), titles(menuAt(menu.bar, i))) << i;
    // The builder has been cleared by now, so a controller window made here ends up without a menu
    // bar.
    EXPECT_EQ(shell::ControllerWindow(nullptr).menuBar(), nullptr);

    // Minimize acts on the window whose menu shows it, not on the one that is active.
    HostWindow other(&controller);
    window->show();
    // The other window is made active on purpose. An action that simply took the active window
    // would then minimize that one, and the two checks after the trigger would both fail.
    ASSERT_TRUE(window_test::makeKey(&other));
    QAction* minimize = ShellMenus::itemTitled(menuAt(*window->menuBar(), 3), "Minimize");
    ASSERT_NE(minimize, nullptr);
    // The menu is never really popped up, so the signal Qt sends before showing a menu is sent by
    // hand. The item's enabled state is checked only after it, as a user would find it.
    emit menuAt(*window->menuBar(), 3)->aboutToShow();
    EXPECT_TRUE(minimize->isEnabled());
    minimize->trigger();
    EXPECT_TRUE(window->isMinimized());
    EXPECT_FALSE(other.isMinimized());
    delete guard.data();
}

TEST(AppDelegateMenus, ItemsAddedWhileRunningEndEveryWindowsMenus) {
    window_test::CleanShell shell;
    shell_test::ShellHome home;
    AppDelegate delegate(menuServices());
    // The addition is registered before any bar exists and belongs to no bar in particular. Each
    // bar built later has to pick it up.
    ShellMenus::appendItemToEveryMenuBar("File", "Stop Refining", "clearCorrectionToRefine:");
    // The same delegate is checked before and after launching. After launching, the installers add
    // their own File items, such as the profile import, and the added item must still come last.
    for (const bool launched : {false, true}) {
        if (launched) delegate.finishLaunching();
        QMenuBar bar;
        delegate.buildWindowMenuBar(&bar);
        const QList<QAction*> file = menuAt(bar, 1)->actions();
        ASSERT_FALSE(file.isEmpty());
        EXPECT_EQ(file.back()->objectName(), "clearCorrectionToRefine:") << launched;
        EXPECT_EQ(titles(menuAt(bar, 1)).back(), "Stop Refining") << launched;
    }
    // The additions are held by the class and not by the delegate, so they would otherwise turn up
    // in the menus of the tests that run later.
    ShellMenus::resetAdditions();
}

TEST(AppDelegateMenus, CheckForUpdatesGoesRightAfterTheFirstItem) {
    window_test::CleanShell shell;
    // An empty menu, a menu with one item and a longer one cover the cases for the insert
    // position.
    for (int existing : {0, 1, 3}) {
        AppDelegate delegate(AppDelegate::LaunchServices{});
        QMenuBar bar;
        QMenu* appMenu = bar.addMenu(QStringLiteral("PellorDN"));
        for (int i = 0; i < existing; ++i) appMenu->addAction(QStringLiteral("Item %1").arg(i));
        delegate.setMainMenu(&bar);
        delegate.installUpdatesMenuItem();
        delegate.installUpdatesMenuItem();
        const auto items = titles(appMenu);
        // Two install calls may add only one item: a menu that started with 3 items ends with 4.
        ASSERT_EQ(items.size(), static_cast<std::size_t>(existing + 1));
        // The expected position is the smaller of the item count and 1. With no items it is 0, the
        // only place there is; with 1 item it is 1, the end; with 3 items it is still 1, between
        // the first and the second.
        EXPECT_EQ(items[std::min(existing, 1)], "Check for Updates…") << existing;
    }

    // A menu bar whose first item has no submenu, an empty menu bar and none at all: nothing, and no failure.
    AppDelegate delegate(AppDelegate::LaunchServices{});
    QMenuBar bar;
    // Called before any main menu has been set, then again with an empty bar, then with a bar
    // whose only action has no submenu. The final count of 1 shows that none of the calls put
    // anything on the bar.
    delegate.installUpdatesMenuItem();
    delegate.setMainMenu(&bar);
    delegate.installUpdatesMenuItem();
    bar.addAction(QStringLiteral("Loose"));
    delegate.installUpdatesMenuItem();
    EXPECT_EQ(bar.actions().size(), 1);
}

TEST(AppDelegateMenus, MissingMenusSkipOnlyTheirOwnItems) {
    window_test::CleanShell shell;
    shell_test::ShellHome home;
    {
        // No Window menu: Import still goes into File, Reveal nowhere, Print Layout into a "Layout" menu.
        AppDelegate delegate(menuServices());
        QMenuBar bar;
        QMenu* appMenu = bar.addMenu(QStringLiteral("PellorDN"));
        // The ampersand is a mnemonic mark. The installers must look menus up by their visible
        // title, or "File" would not be found here.
        QMenu* file = bar.addMenu(QStringLiteral("&File"));
        bar.addMenu(QStringLiteral("&Help"));
        delegate.setMainMenu(&bar);
        delegate.finishLaunching();
        EXPECT_EQ(titles(appMenu), std::vector<std::string>{"Check for Updates…"});
        EXPECT_EQ(titles(file), (std::vector<std::string>{"Load Test Chart", "Import Profiles from Another App…"}));
        // The list also proves what was not created: no "Window" menu is made up for the items
        // that belong there. Only the print layout item brings a menu of its own, and that is
        // added at the end.
        EXPECT_EQ(topLevelTitles(bar), (std::vector<std::string>{"PellorDN", "File", "Help", "Layout"}));
        EXPECT_EQ(titles(menuAt(bar, 3)), std::vector<std::string>{"Print Layout…"});
    }
    {
        // No File menu: Reveal still goes into Window.
        AppDelegate delegate(AppDelegate::LaunchServices{});
        QMenuBar bar;
        bar.addMenu(QStringLiteral("PellorDN"));
        QMenu* window = bar.addMenu(QStringLiteral("Window"));
        delegate.setMainMenu(&bar);
        // Calls this one installer instead of the whole launch, so that the Window menu holds
        // nothing but the item under test. The bar keeping its two menus shows that no File menu
        // was created for the import item.
        delegate.installProfileMenuItems();
        EXPECT_EQ(titles(window), std::vector<std::string>{"Show Profiles Folder in Files"});
        EXPECT_EQ(bar.actions().size(), 2);
    }
}

TEST(AppDelegateMenus, OpenRoutesEveryChosenFile) {
    window_test::CleanShell shell;
    shell_test::ShellHome home;
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scoped(prompter);
    Journal journal;
    shell::Storyboards::setController("v3LinearizationScene", "Linearization", [&journal] {
        return std::make_unique<FakeLinearizationController>(journal, "made");
    });
    window_test::FakePrintLayoutController printLayout(journal);
    desktop_test::ScopedPrintLayoutWindow printLayoutWindow(&printLayout);
    AppDelegate delegate(menuServices());
    MainMenu menu(delegate);
    delegate.finishLaunching();

    const fs::path folder = home.home().home();
    // The scripted panel returns whatever it is given, so it can deliver a PDF although the
    // request does not allow that extension. The upper-case "JPG" checks that routing ignores case
    // while the file name keeps its spelling.
    prompter.pushOpenPanelResult({folder / "a.ti3", folder / "b.JPG", folder / "c.pdf"});
    QAction* open = menuAt(menu.bar, 1)->actions().at(0);
    ASSERT_EQ(open->objectName(), "openDocument:");
    open->trigger();

    const auto requests = prompter.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& panel = std::get<platform::OpenPanelRequest>(requests[0]);
    EXPECT_TRUE(panel.allowsMultipleSelection);
    for (const char* extension : {"ti3", "quad", "pcp", "jpg", "pdx"})
        EXPECT_NE(std::find(panel.allowedExtensions.begin(), panel.allowedExtensions.end(), extension),
                  panel.allowedExtensions.end())
            << extension;
    // The extension is left out of the request, so the filter and the routing agree on what can be
    // opened.
    EXPECT_EQ(std::find(panel.allowedExtensions.begin(), panel.allowedExtensions.end(), "pdf"),
              panel.allowedExtensions.end());
    // The PDF nobody takes is dropped; the others are routed in the panel's order and become recent documents.
    EXPECT_EQ(journal, (Journal{"made open a.ti3", "print layout open b.JPG"}));
    // The newest entry comes first. The files are opened as a.ti3 and then b.JPG, so the list
    // reads in reverse, and the dropped PDF is not in it.
    EXPECT_EQ(delegate.dc().recentDocumentURLs(), (std::vector<fs::path>{folder / "b.JPG", folder / "a.ti3"}));
}

// ---- the main window ----

TEST(AppDelegateWindows, BringsALoneVisibleMainWindowForward) {
    window_test::CleanShell shell;
    AppDelegate delegate(AppDelegate::LaunchServices{});

    std::unique_ptr<QMainWindow> main(shell::createMainWindow());
    EXPECT_EQ(shell::ShellWindows::contentViewController(main.get())->title(), AppDelegate::mainWindowTitle);

    // Closed (hidden): left alone.
    delegate.bringMainWindowForward();
    EXPECT_FALSE(main->isVisible());

    main->show();
    // Activation can only be observed on a window that is really on the screen, so the test waits
    // for that before asking for the window to come forward.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
    delegate.bringMainWindowForward();
    EXPECT_TRUE(QTest::qWaitForWindowActive(main.get(), 2000));

    // With a second window open nothing changes.
    Journal journal;
    window_test::FakeLibraryController otherController(journal);
    HostWindow other(&otherController);
    ASSERT_TRUE(window_test::makeKey(&other));
    delegate.bringMainWindowForward();
    // Lets any activation that was queued take effect before the active window is read. Without it
    // the check could pass merely because the change had not arrived yet.
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), &other);
}

// ---- profiles ----

struct ProfilesHome {
    // The order of the members matters, as they are initialized from top to bottom. The home has
    // to exist before the profiles directory is asked for, and the prompter before the scope that
    // installs it. Destruction runs the other way, so the scope ends before its prompter does.
    shell_test::ShellHome home;
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scoped{prompter};
    fs::path profiles = *AppSupportPaths::profilesDirectory();
    fs::path source = home.home().home() / "elsewhere";

    ProfilesHome() { fs::create_directories(source); }
    // Writes a file into the source folder and returns its path, so that a test can create a file
    // in the same expression that scripts the panel's answer.
    fs::path sourceFile(const std::string& name, const std::string& text) {
        testing_support::writeText(source / name, text);
        return source / name;
    }
};

TEST(AppDelegateProfiles, ImportCopiesEachChosenFileAndReloadsTheLibraries) {
    window_test::CleanShell shell;
    ProfilesHome p;
    Journal journal;
    // Two open libraries and one window of another kind: both libraries have to be reloaded, and
    // the third must leave no "lin" entry in the journal.
    FakeLibraryController library(journal);
    HostWindow libraryWindow(&library);
    window_test::FakeLibraryController secondLibrary(journal);
    HostWindow secondWindow(&secondLibrary);
    FakeLinearizationController notALibrary(journal, "lin");
    HostWindow otherWindow(&notALibrary);

    testing_support::writeText(p.profiles / "Pt-Pd.pdx", "old");
    const fs::path otherApp = platform::dataHome() / "Velmora" / "DN" / "profiles";
    // This folder has to exist before the import starts, because the panel is expected to open
    // there. The test with a cancelled panel does not create it and expects no starting directory.
    fs::create_directories(otherApp);
    // The last path is never written, so its copy fails. Placed among files that can be copied, it
    // shows that one failure is reported by itself and does not undo the others.
    p.prompter.pushOpenPanelResult(
        {p.sourceFile("Salt.pdx", "salt"), p.sourceFile("Pt-Pd.pdx", "new"), p.source / "missing.pdx"});

    AppDelegate delegate(AppDelegate::LaunchServices{});
    delegate.importProfilesFromAnotherApp();

    const auto requests = p.prompter.requests();
    ASSERT_GE(requests.size(), 1u);
    const auto& panel = std::get<platform::OpenPanelRequest>(requests[0]);
    EXPECT_EQ(panel.title, "Import profiles into the PellorDN library");
    EXPECT_EQ(panel.allowedExtensions, std::vector<std::string>{"pdx"});
    EXPECT_TRUE(panel.allowsMultipleSelection);
    EXPECT_EQ(panel.directory, otherApp);

    EXPECT_EQ(testing_support::readText(p.profiles / "Salt.pdx"), "salt");
    EXPECT_EQ(testing_support::readText(p.profiles / "Pt-Pd.pdx"), "new");  // replaced without asking
    const auto alerts = p.prompter.alerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, "Import failed");
    EXPECT_EQ(alerts[0].message, "missing.pdx: No such file or directory");
    EXPECT_EQ(alerts[0].style, platform::AlertStyle::warning);
    // The recent documents are the copies inside the library and not the chosen source files. The
    // newest is first, so Pt-Pd.pdx, which was copied second, leads.
    EXPECT_EQ(delegate.dc().recentDocumentURLs(),
              (std::vector<fs::path>{p.profiles / "Pt-Pd.pdx", p.profiles / "Salt.pdx"}));
    // Each library is reloaded once for the whole import. A reload after every copied file would
    // give four entries here, for two files and two libraries.
    EXPECT_EQ(journal, (Journal{"library reload", "library reload"}));
    // Nothing half-written is left beside the profiles.
    std::vector<std::string> names;
    // A temporary file left by a copy would appear as an extra name. The names are sorted because
    // a directory iterator promises no order.
    for (const auto& entry : fs::directory_iterator(p.profiles)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Pt-Pd.pdx", "Salt.pdx"}));
}

TEST(AppDelegateProfiles, AFailedCopyKeepsTheProfileItWouldHaveReplaced) {
    window_test::CleanShell shell;
    ProfilesHome p;
    Journal journal;
    FakeLibraryController library(journal);
    HostWindow libraryWindow(&library);
    testing_support::writeText(p.profiles / "Gum.pdx", "the user's profile");
    // Gives a source that exists but still fails, next to one that is simply absent. The failure
    // must happen without touching the profile of the same name that is already in the library.
    fs::create_directories(p.source / "Gum.pdx");  // a folder, which cannot be copied as a file
    p.prompter.pushOpenPanelResult({p.source / "Gum.pdx", p.source / "gone.pdx"});

    AppDelegate delegate(AppDelegate::LaunchServices{});
    delegate.importProfilesFromAnotherApp();

    EXPECT_EQ(testing_support::readText(p.profiles / "Gum.pdx"), "the user's profile");
    const auto alerts = p.prompter.alerts();
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0].title, "Import failed");
    // Searching backwards from position 0 can only match at the start, so this tests for a prefix.
    // The rest of the text is the reason for the failure and is left open, unlike the missing
    // file's message, which is compared in full.
    EXPECT_EQ(alerts[0].message.rfind("Gum.pdx: ", 0), 0u) << alerts[0].message;
    EXPECT_EQ(alerts[1].message, "gone.pdx: No such file or directory");
    // Every copy failed: nothing is reloaded, nothing noted.
    EXPECT_TRUE(journal.empty());
    EXPECT_TRUE(delegate.dc().recentDocumentURLs().empty());
}

TEST(AppDelegateProfiles, ACancelledPanelCopiesNothing) {
    window_test::CleanShell shell;
    ProfilesHome p;
    Journal journal;
    FakeLibraryController library(journal);
    HostWindow libraryWindow(&library);
    // A file that could be imported is present in the source folder, but it is never chosen. It
    // must not reach the library.
    p.sourceFile("Salt.pdx", "salt");

    AppDelegate delegate(AppDelegate::LaunchServices{});
    delegate.importProfilesFromAnotherApp();  // unscripted: cancelled

    const auto requests = p.prompter.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(std::get<platform::OpenPanelRequest>(requests[0]).directory, std::nullopt);  // no other app's folder
    EXPECT_FALSE(fs::exists(p.profiles / "Salt.pdx"));
    EXPECT_TRUE(journal.empty());
}

TEST(AppDelegateProfiles, TheProfileLibraryOpensOnceAndIsReloadedWhenAskedAgain) {
    window_test::CleanShell shell;
    shell_test::ShellHome home;
    AppDelegate delegate(menuServices());
    MainMenu menu(delegate);
    delegate.finishLaunching();
    QAction* item = nullptr;
    // Finds the item by its selector and not by its position, so the test does not depend on what
    // else the Window menu holds.
    for (QAction* candidate : menuAt(menu.bar, 3)->actions())
        if (candidate->objectName() == "openProfileLibrary:") item = candidate;
    ASSERT_NE(item, nullptr);

    // A scene that yields nothing: nothing opens, nothing is shown.
    item->trigger();
    // Both ways in are tried, the menu item and the delegate's own method, because each has to
    // cope with a missing scene.
    delegate.showProfileLibrary();
    EXPECT_TRUE(window_test::windowsWith<shell::ProfileLibraryShellInterface>().empty());

    Journal journal;
    int made = 0;
    shell::Storyboards::setInitialController("ProfileLibraryScene", [&] {
        ++made;
        return std::make_unique<FakeLibraryController>(journal);
    });
    item->trigger();
    const auto windows = window_test::windowsWith<shell::ProfileLibraryShellInterface>();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_TRUE(windows[0]->isVisible());
    // A library that has just been opened is not reloaded. Only the later request, which finds the
    // window already there, writes a reload.
    EXPECT_TRUE(journal.empty());

    // The delegate's action finds the open window, brings it forward and reloads it.
    windows[0]->hide();
    // The window was hidden and not deleted, so it must be found although it is not visible. The
    // count staying at one and the unchanged window list show that no second library was made.
    delegate.showProfileLibrary();
    EXPECT_EQ(made, 1);
    EXPECT_EQ(window_test::windowsWith<shell::ProfileLibraryShellInterface>(), windows);
    EXPECT_TRUE(windows[0]->isVisible());
    EXPECT_EQ(journal, Journal{"library reload"});
}

TEST(AppDelegateProfiles, ABlockedProfilesFolder) {
    window_test::CleanShell shell;
    shell_test::ShellHome home;
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scoped(prompter);
    desktop_test::RecordingWorkspace workspace;
    base::ScopedWorkspace scopedWorkspace(workspace);
    const fs::path profiles = *AppSupportPaths::appDirectory() / "profiles";
    // A directory cannot be created where a plain file has the same name, which makes this a
    // dependable way to have the profiles folder fail.
    testing_support::writeText(profiles, "a plain file where the folder belongs");

    AppDelegate delegate(AppDelegate::LaunchServices{});
    delegate.importProfilesFromAnotherApp();  // stops without a message or a panel
    EXPECT_TRUE(prompter.requests().empty());

    delegate.revealProfilesFolder();
    const auto alerts = prompter.alerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, "Profiles folder unavailable");
    EXPECT_EQ(alerts[0].message, "The profiles folder in the application's data folder could not be created.");
    EXPECT_EQ(alerts[0].style, platform::AlertStyle::warning);
    EXPECT_TRUE(workspace.opened.empty());

    // With the obstacle gone the next call has to create the folder itself before it shows it; the
    // check that the path is a directory relies on that.
    fs::remove(profiles);
    delegate.revealProfilesFolder();
    EXPECT_EQ(workspace.opened, std::vector<fs::path>{profiles});
    EXPECT_TRUE(fs::is_directory(profiles));
    EXPECT_EQ(prompter.alerts().size(), 1u) << "a folder shown needs no alert";

    // No file manager answered: the alert names the folder's full path.
    workspace.answers = false;
    delegate.revealProfilesFolder();
    ASSERT_EQ(prompter.alerts().size(), 2u);
    const auto shown = prompter.alerts().back();
    EXPECT_EQ(shown.title, "Could Not Show the Profiles Folder");
    // The leading line break in the search text requires the path to begin on a line of its own.
    // The same path must also be supplied separately as the alert's accessory text.
    EXPECT_NE(shown.message.find("\n" + profiles.string()), std::string::npos) << shown.message;
    EXPECT_EQ(shown.accessoryText, profiles.string());
    EXPECT_EQ(shown.style, platform::AlertStyle::warning);
    EXPECT_EQ(workspace.revealed.back(), std::vector<fs::path>{profiles}) << "the bus's file manager was asked too";
}

// ---- the updater ----

TEST(AppDelegateUpdates, TheUpdaterIsMadeOnTheFirstCheck) {
    Journal journal;
    int made = 0;
    AppDelegate::LaunchServices services;
    services.makeUpdater = [&] {
        ++made;
        return std::make_unique<RecordingUpdater>(journal);
    };
    AppDelegate delegate(services);
    // Nothing may be made during construction. The first check creates the updater and the second
    // uses the same one, which the count of one and the two journal entries show together.
    EXPECT_EQ(delegate.updaterController(), nullptr);
    delegate.checkForUpdates();
    delegate.checkForUpdates();
    EXPECT_EQ(made, 1);
    EXPECT_EQ(journal, (Journal{"check from delegate", "check from delegate"}));
}

TEST(AppDelegateUpdates, TheStandInSaysWhereUpdatesComeFrom) {
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scoped(prompter);
    // The default constructor is used deliberately, as the other tests pass in their own services.
    // This one looks at the updater the delegate has when nobody supplies another.
    AppDelegate delegate;
    delegate.checkForUpdates();
    const auto alerts = prompter.alerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].style, platform::AlertStyle::informational);
    EXPECT_NE(alerts[0].message.find("updated through the package it came from"), std::string::npos);
}

// ---- measurements ----

TEST(AppDelegateMeasurements, OpensOneLinearizationWindowAndHandsOverTheMeasurement) {
    window_test::CleanShell shell;
    Journal journal;
    int scenesMade = 0;
    // The scene's controller is a split controller with the linearization controller inside it.
    // The delegate therefore has to look below the window's top content to find the one that
    // receives the measurement.
    shell::Storyboards::setInitialController("v3LinearizationScene", [&] {
        ++scenesMade;
        return std::make_unique<window_test::SplitController>(
            std::make_unique<FakeLinearizationController>(journal, "made"));
    });
    AppDelegate delegate(AppDelegate::LaunchServices{});

    delegate.openInLinearizationWindow(nullptr);  // no measurement: nothing
    // The count shows that the null check comes before the window is opened, so a missing
    // measurement does not leave an empty window behind.
    EXPECT_EQ(scenesMade, 0);

    delegate.openInLinearizationWindow(opaqueMeasurement());
    const auto windows = window_test::windowsWith<window_test::SplitController>();
    ASSERT_EQ(windows.size(), 1u);
    // The expected minimum is worked out for this particular window, because the size depends on
    // the screen the test runs on.
    EXPECT_EQ(windows[0]->minimumSize(), window_test::linearizationWindowMinimum(windows[0]));
    EXPECT_TRUE(windows[0]->isVisible());

    delegate.openInLinearizationWindow(opaqueMeasurement());  // reused
    EXPECT_EQ(scenesMade, 1);
    EXPECT_EQ(window_test::windowsWith<window_test::SplitController>(), windows);
    // The order is part of the contract. The controller is first offered the measurement as a
    // calibration target; since it does not take it, the ordinary load follows, and the question
    // about grouping comes only after the load.
    const Journal handOver{"made offerCalibrationTargetReading", "made loadMeasurements",
                           "made offerGroupingWithoutDeviceValues"};
    Journal twice = handOver;
    // The second hand-over has to repeat the full sequence in the reused window, so the expected
    // journal is the same three entries twice.
    twice.insert(twice.end(), handOver.begin(), handOver.end());
    EXPECT_EQ(journal, twice);
}

TEST(AppDelegateMeasurements, TheWindowItemBringsTheFirstLinearizationWindowForwardOrOpensOne) {
    window_test::CleanShell shell;
    shell_test::ShellHome home;
    Journal journal;
    int scenesMade = 0;
    shell::Storyboards::setInitialController("v3LinearizationScene", [&] {
        ++scenesMade;
        return std::make_unique<FakeLinearizationController>(journal, "made");
    });
    AppDelegate delegate(menuServices());
    MainMenu menu(delegate);
    // The item is there without finishLaunching(), as it comes from the menu builder and not from
    // a launch installer.
    QAction* item = ShellMenus::itemTitled(menuAt(menu.bar, 3), "Linearization");
    ASSERT_NE(item, nullptr);

    item->trigger();
    auto windows = window_test::windowsWith<FakeLinearizationController>();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0]->minimumSize(), window_test::linearizationWindowMinimum(windows[0]));
    EXPECT_TRUE(windows[0]->isVisible());

    // Hidden (closed without being deleted) or behind another window: the same window comes forward.
    windows[0]->hide();
    // A window without a controller is enough here, since it only has to hold the focus and must
    // not be mistaken for a linearization window.
    HostWindow other(nullptr);
    ASSERT_TRUE(window_test::makeKey(&other));
    item->trigger();
    EXPECT_EQ(scenesMade, 1);
    EXPECT_EQ(window_test::windowsWith<FakeLinearizationController>(), windows);
    EXPECT_TRUE(windows[0]->isVisible());
    EXPECT_TRUE(QTest::qWaitForWindowActive(windows[0], 2000));
    EXPECT_TRUE(journal.empty());  // nothing is loaded

    // Without a scene the item does nothing.
    shell::Storyboards::reset();
    // Removes the last linearization window, so that the item can neither bring one forward nor,
    // with the scenes reset, make a new one.
    delete windows[0];
    item->trigger();
    EXPECT_TRUE(window_test::windowsWith<FakeLinearizationController>().empty());
}

TEST(LinearizationWindowSize, RoomyWhereTheScreenHoldsItWithItsFrameCompactWhereNot) {
    using Interface = shell::LinearizationWindowInterface;
    // One row of the table: the usable screen area, the window frame around the content as left,
    // top, right and bottom, and the content size and minimum expected for them.
    struct Case {
        const char* name;
        QRect available;
        QMargins frame;
        QSize size;
        QSize minimum;
    };
    // The roomy layout needs a content area of at least 750 by 725 once the frame is taken off.
    // With a height of 760, a title bar of 30 and a lower border of 5, exactly 725 remain and it
    // is used; at 759 only 724 remain and the compact sizes apply. Width counts as well: 900 less
    // two borders of 4 gives 892, narrower than the usual 1000 but still enough, while 740 is
    // below 750.
    const QSize roomyMinimum(750, 725), compact(1000, 660), compactMinimum(750, 600);
    const Case cases[] = {
        {"1600 × 1000 with a panel", {0, 0, 1600, 960}, {0, 30, 0, 0}, {1000, 725}, roomyMinimum},
        {"1366 × 768 with a panel", {0, 0, 1366, 708}, {0, 30, 0, 0}, compact, compactMinimum},
        {"1366 × 768 without a panel", {0, 0, 1366, 768}, {0, 30, 0, 0}, {1000, 725}, roomyMinimum},
        {"just holds with title bar and borders", {0, 0, 1366, 760}, {4, 30, 4, 5}, {1000, 725}, roomyMinimum},
        {"one pixel short", {0, 0, 1366, 759}, {4, 30, 4, 5}, compact, compactMinimum},
        {"tall but narrow: as wide as it holds", {0, 0, 900, 1200}, {4, 30, 4, 4}, {892, 725}, roomyMinimum},
        {"too narrow for the roomy minimum", {0, 0, 740, 1200}, {0, 30, 0, 0}, compact, compactMinimum},
        {"no frame known yet", {0, 0, 1024, 725}, {}, {1000, 725}, roomyMinimum},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Interface::WindowSizes sizes = Interface::windowSizes(c.available, c.frame);
        EXPECT_EQ(sizes.size, c.size);
        EXPECT_EQ(sizes.minimum, c.minimum);
        // Holds for every row in addition to the exact values: the starting size may not be
        // smaller than the minimum the window is given with it.
        EXPECT_GE(sizes.size.width(), sizes.minimum.width());
        EXPECT_GE(sizes.size.height(), sizes.minimum.height());
    }
}

TEST(AppDelegateMeasurements, ReadAsCalibrationTargetSkipsTheOrdinaryLoad) {
    window_test::CleanShell shell;
    Journal journal;
    FakeLinearizationController controller(journal, "open");
    // Makes the controller accept the measurement as a calibration target. The journal must then
    // stop after the offer, with neither the load nor the grouping question that follow in the
    // ordinary case.
    controller.readsAsTarget = true;
    // Found through the window controller's content.
    window_test::FakeLibraryController windowOwn(journal);
    HostWindow window(&windowOwn, &controller);
    AppDelegate delegate(AppDelegate::LaunchServices{});
    delegate.openInLinearizationWindow(opaqueMeasurement());
    EXPECT_EQ(journal, Journal{"open offerCalibrationTargetReading"});
    // The test never shows the window itself, so being visible is the delegate's doing. No scene
    // is registered either, which means the existing window had to be used.
    EXPECT_TRUE(window.isVisible());
}

TEST(AppDelegateMeasurements, ASceneWithoutALinearizationControllerShowsNothing) {
    window_test::CleanShell shell;
    AppDelegate delegate(AppDelegate::LaunchServices{});
    // The first call has no scene to build from. The second gets a controller of the wrong kind,
    // which is harder: a window made for it must not remain, and the controller must not be
    // called.
    delegate.openInLinearizationWindow(opaqueMeasurement());  // no scene at all
    Journal journal;
    shell::Storyboards::setInitialController("v3LinearizationScene",
                                             [&journal] { return std::make_unique<FakeLibraryController>(journal); });
    delegate.openInLinearizationWindow(opaqueMeasurement());
    EXPECT_TRUE(shell::ShellWindows::applicationWindows().empty());
    EXPECT_TRUE(journal.empty());
}

}  // namespace
