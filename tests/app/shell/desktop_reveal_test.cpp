// The reveals of the real shell through the desktop's own services, with menus built and launched as the
// application does: no session bus and no opener tool on PATH, then a stub xdg-open that exits 0 and one that
// exits 1. Whenever nothing could show the folder or the report, the user is told its full path; when the reveal
// works, nothing else happens (and the problem report keeps its text).
#include "app/shell/app_delegate.h"
#include "app/shell/menu_lookup.h"
#include "app/base/workspace.h"
#include "desktop_test_support.h"
#include "platform/prompter.h"
#include "shared/documents/app_support_paths.h"
#include "shell_test_support.h"
#include "window_test_support.h"

#include <QMenu>
#include <QMenuBar>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using namespace documents;
using namespace shell;

namespace fs = std::filesystem;

namespace {

QAction* item(QMenuBar& bar, const char* menu, const char* title) {
    QMenu* found = ShellMenus::topLevelMenu(&bar, menu);
    return found ? ShellMenus::itemTitled(found, title) : nullptr;
}

TEST(DesktopReveals, SayWhereTheFileIsWhenNoFileManagerAnswers) {
    window_test::CleanShell shell;
    shell_test::ShellHome home;
    const fs::path root = home.home().home();
    const fs::path bin = root / "bin";
    fs::create_directories(bin);
    fs::create_directories(root / "tmp");
    // No desktop bus at this address, and a PATH of nothing but the stubs below (no xdg-open, no xdg-email).
    testing_support::ScopedEnv env("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (root / "no-bus").string());
    env.set("PATH", bin.string());
    env.set("TMPDIR", (root / "tmp").string());
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scopedPrompter(prompter);
    const fs::path opened = root / "opened.txt";

    auto services = shell::AppDelegate::LaunchServices::standard();
    services.startCrashReporting = [] {};
    services.processPendingReport = [] {};
    services.metricKitSource = nullptr;
    services.offerLightroomPlugin = [] {};
    shell::AppDelegate delegate(std::move(services));
    QMenuBar bar;
    shell::buildMainMenu(&bar, delegate);
    delegate.setMainMenu(&bar);
    delegate.finishLaunching();

    QAction* revealProfiles = item(bar, "Window", "Show Profiles Folder in Files");
    ASSERT_TRUE(revealProfiles);
    QAction* charts = item(bar, "File", "Load Test Chart");
    ASSERT_TRUE(charts && charts->menu());
    QAction* report = item(bar, "Help", "Report a Problem…");
    ASSERT_TRUE(report);
    const fs::path profiles = *AppSupportPaths::profilesDirectory();
    const fs::path chartFolder = *AppSupportPaths::sharedResourcesDirectory() / "TestCharts";

    struct Case {
        const char* name;
        std::optional<int> openerStatus;  // none: no xdg-open on PATH
    };
    for (const Case& c : {Case{"no opener", std::nullopt}, Case{"opener fails", 1}, Case{"opener works", 0}}) {
        SCOPED_TRACE(c.name);
        fs::remove(bin / "xdg-open");
        fs::remove(opened);
        if (c.openerStatus) {
            desktop_test::writeScript(bin / "xdg-open", "printf '%s\\n' \"$1\" >> '" + opened.string() + "'\nexit " +
                                                            std::to_string(*c.openerStatus) + "\n");
        }
        const bool works = c.openerStatus == 0;
        const std::size_t before = prompter.alerts().size();

        revealProfiles->trigger();
        emit charts->menu()->aboutToShow();
        QAction* revealCharts = ShellMenus::itemTitled(charts->menu(), "Show Test Charts in Files");
        ASSERT_TRUE(revealCharts);
        revealCharts->trigger();
        report->trigger();

        auto alerts = prompter.alerts();
        alerts.erase(alerts.begin(), alerts.begin() + static_cast<std::ptrdiff_t>(before));
        ASSERT_EQ(alerts.size(), works ? 1u : 3u);
        const platform::AlertRequest& mail = alerts.back();
        EXPECT_EQ(mail.title, "Email Not Available");
        const std::string address = "support@velmora.example";
        if (works) {
            EXPECT_EQ(mail.message,
                      "No email program could take the report, so it couldn't be attached automatically.\n\nThe "
                      "report has been shown in the file manager. Please email it to:\n" +
                          address);
            EXPECT_FALSE(mail.accessoryText);
            const std::string shown = testing_support::readText(opened);
            EXPECT_NE(shown.find(profiles.string() + "\n"), std::string::npos) << shown;
            EXPECT_NE(shown.find(chartFolder.string() + "\n"), std::string::npos) << shown;
            EXPECT_NE(shown.find((root / "tmp").string() + "\n"), std::string::npos) << "the zip's folder: " << shown;
            continue;
        }
        EXPECT_EQ(alerts[0].title, "Could Not Show the Profiles Folder");
        EXPECT_EQ(alerts[0].message,
                  "No file manager answered, so the folder could not be shown. Your profiles are in:\n" +
                      profiles.string());
        EXPECT_EQ(alerts[0].accessoryText, profiles.string());
        EXPECT_EQ(alerts[1].title, "Could Not Show the Test Charts Folder");
        EXPECT_EQ(alerts[1].message,
                  "No file manager answered, so the folder could not be shown. Your test charts are in:\n" +
                      chartFolder.string());
        EXPECT_EQ(alerts[1].accessoryText, chartFolder.string());
        // The report is never said to be revealed when it was not; its full path is the detail.
        EXPECT_EQ(mail.message,
                  "No email program could take the report, so it couldn't be attached automatically.\n\nThe "
                  "report could not be shown in the file manager; its full path is in the details. Please email it "
                  "to:\n" +
                      address);
        ASSERT_TRUE(mail.accessoryText);
        EXPECT_EQ(fs::path(*mail.accessoryText).parent_path(), root / "tmp");
        EXPECT_EQ(fs::path(*mail.accessoryText).extension(), ".zip");
        EXPECT_TRUE(fs::exists(*mail.accessoryText));
    }
}

}  // namespace
