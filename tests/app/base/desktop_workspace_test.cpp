// The file manager without a session bus: revealing falls back to the opener tool (a stub recording its
// arguments), which gets the folder to show.
#include "app/base/workspace.h"
#include "app/shell/desktop_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using base::DesktopWorkspace;
using base::ScopedWorkspace;
using base::Workspace;

TEST(DesktopWorkspace, WithoutAFileManagerOnTheBusOpensTheFolder) {
    testing_support::IsolatedHome home;
    // No session bus can be reached at this address.
    testing_support::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home.home() / "no-bus").string());
    const fs::path record = home.home() / "opened.txt";
    const fs::path opener = home.home() / "bin/opener";
    desktop_test::writeScript(opener, "printf '%s\\n' \"$@\" >> '" + record.string() + "'\n");
    desktop_test::writeFile(home.home() / "reports/report.zip", "zip");

    DesktopWorkspace workspace(opener.string());
    EXPECT_TRUE(workspace.activateFileViewerSelecting({home.home() / "reports/report.zip"}));
    EXPECT_TRUE(workspace.activateFileViewerSelecting({home.home() / "reports"}));
    EXPECT_FALSE(workspace.activateFileViewerSelecting({})) << "nothing to show is nothing shown";
    EXPECT_TRUE(workspace.open(home.home() / "with space"));
    EXPECT_EQ(testing_support::readText(record), (home.home() / "reports").string() + "\n" +
                                                     (home.home() / "reports").string() + "\n" +
                                                     (home.home() / "with space").string() + "\n");

    // Neither the bus nor the opener answers: both report it.
    desktop_test::writeScript(opener, "exit 4\n");
    EXPECT_FALSE(workspace.open(home.home()));
    EXPECT_FALSE(workspace.activateFileViewerSelecting({home.home() / "reports/report.zip"}));
    DesktopWorkspace missing((home.home() / "missing-opener").string());
    EXPECT_FALSE(missing.open(home.home()));
    EXPECT_FALSE(missing.activateFileViewerSelecting({home.home() / "reports"}));
}

TEST(DesktopWorkspace, AnInstalledWorkspaceIsTheSharedOneWhileItLives) {
    desktop_test::RecordingWorkspace recording;
    Workspace* before = &Workspace::shared();
    {
        ScopedWorkspace scoped(recording);
        EXPECT_EQ(&Workspace::shared(), &recording);
    }
    EXPECT_EQ(&Workspace::shared(), before);
}
