// The menu items of the problem report, the Lightroom plug-in installer, the test-chart library and the
// print layout window, on a real (offscreen) menu bar. The chart submenu is rebuilt the way it is at run
// time, through aboutToShow.
#include "app/shell/lightroom_plugin_menu_target.h"
#include "app/shell/menu_lookup.h"
#include "app/shell/sheet_layout_window_launcher.h"
#include "app/shell/support_reporter_menu.h"
#include "app/shell/test_chart_menu_controller.h"
#include "desktop_test_support.h"
#include "platform/prompter.h"
#include "platform/qt/action_binding.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace shell;

namespace fs = std::filesystem;
using base::SheetLayoutDomainIntegrating;
using base::SheetLayoutShellInterface;
using desktop_test::writeFile;
using shell::SheetLayoutWindowLauncher;

namespace {

// The visible titles of a menu's items, "---" for a separator, "(off)" after a disabled item.
std::vector<std::string> titles(const QMenu* menu) {
    std::vector<std::string> out;
    for (const QAction* item : menu->actions()) {
        if (item->isSeparator()) {
            out.push_back("---");
            continue;
        }
        // Titles go through visibleTitle, so an item whose text is "Step Wedge 3 && Patches" is
        // compared as "Step Wedge 3 & Patches". A test that cares about the escaping itself has to
        // read text().
        out.push_back(ShellMenus::visibleTitle(item->text()).toStdString() + (item->isEnabled() ? "" : " (off)"));
    }
    return out;
}

// The bar owns the menu it creates, so the returned pointer is valid only as long as the bar. The
// title is passed on unchanged, so a mnemonic such as "&File" also tests that lookups by the
// visible title work.
QMenu* addMenu(QMenuBar& bar, const QString& title, const QStringList& items = {}) {
    QMenu* menu = bar.addMenu(title);
    for (const auto& item : items) menu->addAction(item);
    return menu;
}

// Opening a menu rebuilds it.
void aboutToOpen(QMenu* menu) {
    // Qt emits this signal just before it shows a menu. Emitting it by hand runs the same rebuild
    // without a popup, and directly connected slots have finished when the call returns, so the
    // items can be read at once.
    emit menu->aboutToShow();
}

TEST(ReportAProblemItem, GoesIntoTheHelpMenuOnce) {
    QMenuBar bar;
    addMenu(bar, "&File");
    SupportReporterMenuTarget::installHelpMenuItem(&bar);  // no Help menu: nothing
    SupportReporterMenuTarget::installHelpMenuItem(nullptr);

    // The Help menu is created only after the first two calls, so the single item expected below
    // comes from the next two installs.
    QMenu* help = addMenu(bar, "&Help", {"Velmora Help"});
    SupportReporterMenuTarget::installHelpMenuItem(&bar);
    SupportReporterMenuTarget::installHelpMenuItem(&bar);
    EXPECT_EQ(titles(help), (std::vector<std::string>{"Velmora Help", "Report a Problem…"}));
    // The new item is appended, so back() is the one to inspect. The binding records the selector
    // and the target type as text beside the callable action.
    const auto bound = qt::boundAction(help->actions().back());
    ASSERT_TRUE(bound);
    EXPECT_EQ(bound->selector, "reportProblem:");
    EXPECT_EQ(bound->targetType, "SupportReporterMenuTarget");
    EXPECT_TRUE(help->actions().back()->shortcut().isEmpty());

    // A designated Help menu wins over the title.
    QMenu designated("Assistance");
    SupportReporterMenuTarget::setDesignatedHelpMenu(&designated);
    EXPECT_EQ(SupportReporterMenuTarget::findHelpMenu(&bar), &designated);
    SupportReporterMenuTarget::installHelpMenuItem(&bar);
    // The designation is static state, not part of the bar. Clearing it sends the lookup back to
    // the title, which the last expectation checks, and leaves no trace of this local menu for
    // later tests.
    SupportReporterMenuTarget::setDesignatedHelpMenu(nullptr);
    // The item already in the titled Help menu does not stop the install here: whether it is there
    // already is judged by the menu being filled.
    EXPECT_EQ(titles(&designated), std::vector<std::string>{"Report a Problem…"});
    EXPECT_EQ(SupportReporterMenuTarget::findHelpMenu(&bar), help);
}

TEST(InstallLightroomPluginItem, IsAddedOnceAndRunsTheInteractiveInstallation) {
    testing_support::IsolatedHome home;
    desktop_test::FakeApplication app;
    // The scripted prompter has to be in place before the item is triggered, so that the alert is
    // recorded instead of waiting for an answer.
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scoped(prompter);

    QMenu menu("File");
    LightroomPluginMenuTarget::installMenuItem(&menu);
    LightroomPluginMenuTarget::installMenuItem(&menu);
    // This is an ASSERT because front() below needs at least one action.
    ASSERT_EQ(titles(&menu), std::vector<std::string>{"Install Lightroom Plug-in…"});
    menu.actions().front()->trigger();
    ASSERT_EQ(prompter.alerts().size(), 1u);
    EXPECT_EQ(prompter.alerts()[0].title, "This build cannot install the plug-in");
}

class PrintLayoutItem : public ::testing::Test {
protected:
    int opened = 0;
    // The launcher gets its window through this callback. Counting the calls and returning null
    // lets a test see that the item asked for a window without building one, and it also means the
    // launcher has to cope with a null answer.
    SheetLayoutWindowLauncher launcher{[this]() -> SheetLayoutShellInterface* {
        ++opened;
        return nullptr;
    }};
};

TEST_F(PrintLayoutItem, EndsTheWindowMenuOnce) {
    QMenuBar bar;
    addMenu(bar, "File");
    QMenu* window = addMenu(bar, "&Window", {"Minimize"});
    launcher.installMenuItem(&bar);
    launcher.installMenuItem(&bar);
    EXPECT_EQ(titles(window), (std::vector<std::string>{"Minimize", "---", "Print Layout…"}));
    window->actions().back()->trigger();
    // One call after two installs and one trigger: installing the item must not ask for the
    // window, only choosing it does.
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(qt::boundAction(window->actions().back())->selector, "openSheetLayout:");

    // Another launcher's item does not count as this one's.
    SheetLayoutWindowLauncher other{[] { return static_cast<SheetLayoutShellInterface*>(nullptr); }};
    other.installMenuItem(&bar);
    // The three entries from before plus a second separator and a second item make five.
    // Duplicates are recognised per launcher, not by the title, which is the same for both.
    EXPECT_EQ(titles(window).size(), 5u);
}

TEST_F(PrintLayoutItem, WithoutAWindowMenuGetsALayoutMenu) {
    QMenuBar bar;
    addMenu(bar, "File");
    launcher.installMenuItem(&bar);
    launcher.installMenuItem(&bar);
    launcher.installMenuItem(nullptr);
    // File plus one new menu. If the second install did not find the first one's menu, the count
    // would be 3.
    ASSERT_EQ(bar.actions().size(), 2);
    QMenu* layout = ShellMenus::topLevelMenu(&bar, "Layout");
    ASSERT_TRUE(layout);
    // No separator leads here, unlike in the Window menu, because the item is the first entry of
    // its menu.
    EXPECT_EQ(titles(layout), std::vector<std::string>{"Print Layout…"});
}

TEST(PrintLayoutDomain, TheFactoryIsAskedOnceAndItsAnswerKept) {
    struct Domain : SheetLayoutDomainIntegrating {};
    int made = 0;
    // This controller asks for its domain before a factory is set. It stays alive so that it can
    // be asked again once there is one.
    desktop_test::FakeSheetLayoutViewController withoutFactory;
    EXPECT_EQ(withoutFactory.domain(), nullptr);

    SheetLayoutShellInterface::setDomainFactory([&made](SheetLayoutShellInterface&) {
        ++made;
        return std::make_unique<Domain>();
    });
    desktop_test::FakeSheetLayoutViewController controller;
    SheetLayoutDomainIntegrating* first = controller.domain();
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(controller.domain(), first);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(withoutFactory.domain(), nullptr) << "an empty answer is kept too";
    // The factory is static and its lambda refers to the local counter, so it must be removed
    // before this test returns. Otherwise a controller in a later test would call into a dead
    // variable.
    SheetLayoutShellInterface::setDomainFactory({});

    EXPECT_EQ(SheetLayoutShellInterface::acceptedFileExtensions(),
              (std::set<std::string>{"jpg", "jpeg", "tif", "tiff", "png", "gif", "bmp", "psd", "pcp", "vlmc", "cube",
                                     "pdx"}));
}

class ChartMenu : public ::testing::Test {
protected:
    // Members are built in declaration order, whatever this list says: the home first, then the
    // application and the controller, and window_ last. So window_ receives a finished controller
    // and is destroyed before it.
    ChartMenu() : bundle_(desktop_test::bundleWithBuild("3")), window_(&controller) {}

    fs::path shipped() const { return app.resources() / "TestCharts"; }
    fs::path userFolder() const { return home_.dataHome() / "Velmora/Resources/TestCharts"; }

    // A menu bar with File ▸ Open…, Open Recent ▸ …, Save; the chart submenu installed.
    QMenu* installedSubmenu() {
        addMenu(bar, "&File", {"Open…", "Save"});
        QMenu* file = ShellMenus::topLevelMenu(&bar, "File");
        auto* recent = new QMenu("Open Recent", file);
        // Index 1 is still "Save" at this point, and insertMenu puts the new menu before it, which
        // gives Open…, Open Recent, Save.
        file->insertMenu(file->actions().at(1), recent);
        menuController.install(&bar);
        QAction* item = ShellMenus::itemTitled(file, "Load Test Chart");
        // Null tells the caller that the item was not installed or has no submenu, so tests assert
        // on the result before using it.
        return item ? item->menu() : nullptr;
    }

    testing_support::IsolatedHome home_;
    desktop_test::FakeApplication app;
    desktop_test::FakeSheetLayoutViewController controller;
    QMenuBar bar;
    TestChartMenuController menuController;

private:
    desktop_test::ScopedBundleInfo bundle_;
    desktop_test::ScopedPrintLayoutWindow window_;
};

TEST_F(ChartMenu, SitsAfterOpenRecent) {
    QMenu* submenu = installedSubmenu();
    ASSERT_TRUE(submenu);
    EXPECT_EQ(titles(ShellMenus::topLevelMenu(&bar, "File")),
              (std::vector<std::string>{"Open…", "Open Recent", "Load Test Chart", "Save"}));
    EXPECT_EQ(submenu->title(), "Load Test Chart");
}

TEST_F(ChartMenu, GoesToTheTopOfAFileMenuWithoutOpenRecent) {
    QMenu* file = addMenu(bar, "File", {"Open…"});
    menuController.install(&bar);
    EXPECT_EQ(titles(file), (std::vector<std::string>{"Load Test Chart", "Open…"}));
}

TEST_F(ChartMenu, WithoutAFileMenuNothingIsAdded) {
    QMenu* edit = addMenu(bar, "Edit", {"Undo"});
    menuController.install(&bar);
    menuController.install(nullptr);
    // The bar keeps its single menu: without a File menu the controller creates none, while the
    // print layout launcher adds a Layout menu in the like case.
    EXPECT_EQ(bar.actions().size(), 1);
    EXPECT_EQ(titles(edit), std::vector<std::string>{"Undo"});
}

TEST_F(ChartMenu, TakesOverAnExistingItemAnywhereInTheMenu) {
    QMenu* file = addMenu(bar, "File", {"Open…"});
    auto* nested = new QMenu("Samples", file);
    file->addMenu(nested);
    QAction* existing = nested->addAction("Load Test Chart");
    int oldActionRuns = 0;
    // The item starts with a handler of its own, so the test can tell a real takeover from a
    // submenu merely attached to an action that still runs its old code.
    qt::bindAction(existing, "loadTestChart:", nullptr, [&oldActionRuns] { ++oldActionRuns; });

    menuController.install(&bar);
    EXPECT_EQ(titles(file), (std::vector<std::string>{"Open…", "Samples"})) << "no second item";
    ASSERT_TRUE(existing->menu());
    EXPECT_FALSE(qt::boundAction(existing));
    existing->trigger();
    EXPECT_EQ(oldActionRuns, 0);
}

TEST_F(ChartMenu, ListsTargetsWedgesAndYourChartsInSections) {
    writeFile(shipped() / "Ink Separation Target.tif", "t");
    writeFile(shipped() / "Step Wedge 21.tif", "w");
    writeFile(shipped() / "Step Wedge 3 & Patches.png", "w");
    // Shares its stem with a chart but is no image, so it must not show up as a second "Step Wedge
    // 21".
    writeFile(shipped() / "Step Wedge 21.ti1", "reference");
    QMenu* submenu = installedSubmenu();
    ASSERT_TRUE(submenu);
    // Exists only in the user's folder and has no shipped counterpart, which is what puts it under
    // "Your Charts".
    writeFile(userFolder() / "Mine.png", "m");

    aboutToOpen(submenu);
    // Numbers in names sort by value: 3 comes before 21, where a plain text comparison would put
    // "21" first. Headings are disabled items, so they cannot be chosen.
    EXPECT_EQ(titles(submenu),
              (std::vector<std::string>{"Ink Separation Targets (off)", "Ink Separation Target", "---",
                                        "Step Wedges & Targets (off)", "Step Wedge 3 & Patches", "Step Wedge 21", "---",
                                        "Your Charts (off)", "Mine", "---", "Add Charts to Library…", "Other Chart…",
                                        "Show Test Charts in Files"}));
    // Qt shows a single "&" only when it is doubled.
    EXPECT_EQ(submenu->actions().at(4)->text(), "Step Wedge 3 && Patches");
    // Charts are indented one level only while a heading stands above them; the end of this test
    // expects 0 once the headings are gone.
    EXPECT_EQ(submenu->actions().at(4)->property("indentationLevel").toInt(), 1);

    // Choosing a chart opens its seeded copy on the sheet, without noting it as recent.
    submenu->actions().at(5)->trigger();
    ASSERT_EQ(controller.view.calls.size(), 1u);
    EXPECT_EQ(controller.view.calls[0].first, std::vector<fs::path>{userFolder() / "Step Wedge 21.tif"});
    EXPECT_FALSE(controller.view.calls[0].second);

    // Files removed in the file manager are gone the next time the menu opens (a chart the application no
    // longer ships stays in the library until the user removes it there).
    fs::remove(userFolder() / "Mine.png");
    fs::remove(shipped() / "Ink Separation Target.tif");
    // Both copies of the target have to go, since the seeded one alone would keep it in the list.
    fs::remove(userFolder() / "Ink Separation Target.tif");
    aboutToOpen(submenu);
    // With a single section left, its heading is dropped as well, and the separator only divides
    // the charts from the fixed entries.
    EXPECT_EQ(titles(submenu),
              (std::vector<std::string>{"Step Wedge 3 & Patches", "Step Wedge 21", "---", "Add Charts to Library…",
                                        "Other Chart…", "Show Test Charts in Files"}));
    EXPECT_EQ(submenu->actions().at(0)->property("indentationLevel").toInt(), 0);
}

TEST_F(ChartMenu, SaysWhenNoChartIsInstalled) {
    QMenu* submenu = installedSubmenu();
    aboutToOpen(submenu);
    EXPECT_EQ(titles(submenu),
              (std::vector<std::string>{"No Test Charts Installed (off)", "---", "Add Charts to Library…",
                                        "Other Chart…", "Show Test Charts in Files"}));
}

TEST_F(ChartMenu, WithoutALibraryFolderAddAndRevealAreOff) {
    writeFile(shipped() / "Step Wedge 21.tif", "w");
    QMenu* submenu = installedSubmenu();
    // Overrides the data folder from here to the end of the test. A plain file then takes that
    // path, so no library folder can be created below it.
    testing_support::ScopedEnv blocked("XDG_DATA_HOME", (home_.home() / "blocked").string());
    writeFile(home_.home() / "blocked", "a file where the data folder belongs");
    aboutToOpen(submenu);
    // Only the entries that need the library folder are disabled. "Other Chart…" stays on, and the
    // shipped chart is listed and opened from the application's resources.
    EXPECT_EQ(titles(submenu), (std::vector<std::string>{"Step Wedge 21", "---", "Add Charts to Library… (off)",
                                                         "Other Chart…", "Show Test Charts in Files (off)"}));
    submenu->actions().at(0)->trigger();
    ASSERT_EQ(controller.view.calls.size(), 1u);
    EXPECT_EQ(controller.view.calls[0].first, std::vector<fs::path>{shipped() / "Step Wedge 21.tif"});
}

TEST_F(ChartMenu, TheOtherEntriesRunThePanelsAndTheReveal) {
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scoped(prompter);
    desktop_test::RecordingWorkspace workspace;
    base::ScopedWorkspace scopedWorkspace(workspace);
    QMenu* submenu = installedSubmenu();
    aboutToOpen(submenu);
    const auto items = submenu->actions();
    // The three fixed entries are counted from the end, so the number of charts above them does
    // not matter. With none installed the menu has five items, and 5 - 3 = 2 is "Add Charts to
    // Library…".
    items.at(items.size() - 3)->trigger();  // Add Charts to Library…
    items.at(items.size() - 2)->trigger();  // Other Chart…
    items.at(items.size() - 1)->trigger();  // Show Test Charts in Files
    const auto requests = prompter.requests();
    ASSERT_EQ(requests.size(), 2u);
    // std::get throws if the recorded request is of another kind, so this also checks that an open
    // panel was asked for.
    EXPECT_EQ(std::get<platform::OpenPanelRequest>(requests[0]).title, "Add Charts to Library");
    EXPECT_EQ(std::get<platform::OpenPanelRequest>(requests[1]).title, "Load Test Chart");
    // One reveal with one path. The two panel entries before it must not reveal anything
    // themselves.
    EXPECT_EQ(workspace.revealed, (std::vector<std::vector<fs::path>>{{userFolder()}}));
}

}  // namespace
