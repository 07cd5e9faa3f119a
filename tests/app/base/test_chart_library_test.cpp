// The test-chart library over a fake application's resources and a temporary home: seeding, listing, the
// two panels (scripted), and the hand-over to a recording print layout window.
#include "app/base/test_chart_library.h"
#include "app/shell/desktop_test_support.h"
#include "platform/prompter.h"
#include "platform/settings.h"
#include "platform/system_log.h"
#include "shared/documents/app_support_paths.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace documents;

namespace fs = std::filesystem;
namespace charts = base::TestChartLibrary;
using desktop_test::writeFile;
using testing_support::readText;

namespace {

// Members are built in the order they are declared and destroyed in reverse. The isolated home
// therefore exists before anything else here, and the scoped objects at the end are gone before
// the prompter and workspace they were given.
class TestCharts : public ::testing::Test {
protected:
    TestCharts()
        : bundle_(desktop_test::bundleWithBuild("7")), scopedPrompter_(prompter), scopedWorkspace_(workspace) {}

    fs::path shipped() const { return app.resources() / "TestCharts"; }
    fs::path userFolder() const { return home_.dataHome() / "Velmora" / "Resources" / "TestCharts"; }
    // No value means that no seeding has been recorded in this home yet.
    std::optional<std::string> seededVersion() const {
        return platform::Settings::standard().stringValue(charts::seedVersionKey);
    }

    // Called by the tests that need it, not by the constructor, because some tests depend on there
    // being no TestCharts folder or on shipping their own files. The set mixes chart images,
    // companion files and a hidden file, with one name in lower case for the ordering tests. Every
    // file has its own content, so a mixed-up copy is noticed.
    void shipDefaultCharts() const {
        writeFile(shipped() / "Step Wedge 21.tif", "wedge 21");
        writeFile(shipped() / "step wedge 3.png", "wedge 3");
        writeFile(shipped() / "Ink Separation Target.tif", "target");
        writeFile(shipped() / "Step Wedge 21-reference.txt", "reference");
        writeFile(shipped() / "Step Wedge 21.ti1", "ti1");
        writeFile(shipped() / ".DS_Store", "hidden");
    }

    std::vector<std::string> names(const std::vector<charts::Chart>& list) const {
        std::vector<std::string> out;
        for (const auto& chart : list) out.push_back(chart.name);
        return out;
    }

    testing_support::IsolatedHome home_;
    desktop_test::FakeApplication app;
    platform::ScriptedPrompter prompter;
    desktop_test::RecordingWorkspace workspace;

private:
    desktop_test::ScopedBundleInfo bundle_;
    platform::ScopedPrompter scopedPrompter_;
    base::ScopedWorkspace scopedWorkspace_;
};

TEST_F(TestCharts, TheFirstLaunchSeedsEveryShippedFile) {
    shipDefaultCharts();
    charts::seedShippedChartsIfNeeded();
    EXPECT_EQ(seededVersion(), "7");
    // The reference and .ti1 files are copied along with the images although they are not listed
    // as charts later. The hidden file stays behind.
    for (const char* name : {"Step Wedge 21.tif", "step wedge 3.png", "Ink Separation Target.tif",
                             "Step Wedge 21-reference.txt", "Step Wedge 21.ti1"})
        EXPECT_EQ(readText(userFolder() / name), readText(shipped() / name)) << name;
    EXPECT_FALSE(fs::exists(userFolder() / ".DS_Store"));
}

TEST_F(TestCharts, TheSameVersionCopiesNothingAndANewOneReplacesShippedCopiesOnly) {
    shipDefaultCharts();
    charts::seedShippedChartsIfNeeded();
    writeFile(userFolder() / "Step Wedge 21.tif", "edited by the user");
    writeFile(userFolder() / "My Chart.png", "mine");
    // The recorded version is still "7", so this call leaves even a changed copy of a shipped
    // chart alone.
    charts::seedShippedChartsIfNeeded();
    EXPECT_EQ(readText(userFolder() / "Step Wedge 21.tif"), "edited by the user");

    // A new build no longer ships "step wedge 3.png": the user's copy stays.
    fs::remove(shipped() / "step wedge 3.png");
    // Stands in for the fixture's build "7" until the end of the test, which makes the next call a
    // first launch of build 8.
    desktop_test::ScopedBundleInfo newer(desktop_test::bundleWithBuild("8"));
    charts::seedShippedChartsIfNeeded();
    EXPECT_EQ(seededVersion(), "8");
    // A new build overwrites the user's edit under a shipped name. Files under other names are
    // left alone, and seeding does not delete what is no longer shipped.
    EXPECT_EQ(readText(userFolder() / "Step Wedge 21.tif"), "wedge 21");
    EXPECT_EQ(readText(userFolder() / "My Chart.png"), "mine");
    EXPECT_EQ(readText(userFolder() / "step wedge 3.png"), "wedge 3");
}

// This test ships no charts of its own, and the version is recorded all the same.
TEST_F(TestCharts, WithoutABuildNumberTheVersionIsZero) {
    desktop_test::ScopedBundleInfo noBuild(desktop_test::bundleWithBuild(std::nullopt));
    charts::seedShippedChartsIfNeeded();
    EXPECT_EQ(seededVersion(), "0");
}

// A FIFO serves as the file that cannot be copied: it exists and is listed, but it is not a
// regular file, and a plain open for reading would block because nothing writes to it. One bad
// file must neither cost the user the copy already in the library nor stop the seeding.
TEST_F(TestCharts, AFailedCopyKeepsTheLibrarysFile) {
    shipDefaultCharts();
    charts::seedShippedChartsIfNeeded();
    writeFile(userFolder() / "Broken.tif", "the user's good copy");
    // The new build ships something under that name that cannot be copied.
    ASSERT_EQ(::mkfifo((shipped() / "Broken.tif").c_str(), 0644), 0);
    desktop_test::ScopedBundleInfo newer(desktop_test::bundleWithBuild("8"));
    charts::seedShippedChartsIfNeeded();
    EXPECT_EQ(readText(userFolder() / "Broken.tif"), "the user's good copy");
    EXPECT_EQ(readText(userFolder() / "Step Wedge 21.tif"), "wedge 21");
    // The version moves on in spite of the failure, so a later launch of build 8 does not try
    // Broken.tif again.
    EXPECT_EQ(seededVersion(), "8");
    // No temporary file is left behind.
    for (const auto& entry : fs::directory_iterator(userFolder()))
        EXPECT_FALSE(entry.path().filename().string().starts_with('.')) << entry.path();
}

TEST_F(TestCharts, WithoutTheTestChartsFolderTheResourcesAreFiltered) {
    writeFile(app.resources() / "Wedge.TIFF", "w");
    writeFile(app.resources() / "Target.cgats", "c");
    writeFile(app.resources() / "Chart-Reference.json", "r");
    writeFile(app.resources() / "Info.lua", "not a chart");
    writeFile(app.resources() / "notes.pdf", "no");
    std::vector<std::string> files;
    for (const auto& file : charts::shippedChartFiles()) files.push_back(file.filename().string());
    EXPECT_EQ(files, (std::vector<std::string>{"Chart-Reference.json", "Target.cgats", "Wedge.TIFF"}));

    // With the folder, everything in it is shipped, unfiltered.
    writeFile(shipped() / "notes.pdf", "yes");
    // Once the TestCharts folder exists it is the single source: the three files still lying in
    // the resources folder are no longer returned.
    files.clear();
    for (const auto& file : charts::shippedChartFiles()) files.push_back(file.filename().string());
    EXPECT_EQ(files, std::vector<std::string>{"notes.pdf"});
}

TEST_F(TestCharts, ListsShippedAndOwnChartsInTheFileManagersOrder) {
    shipDefaultCharts();
    writeFile(shipped() / "Step Wedge 101.tif", "101");
    charts::seedShippedChartsIfNeeded();
    writeFile(userFolder() / "wedge 10.png", "mine");
    writeFile(userFolder() / "Wedge 2.TIF", "mine");
    // This is a second file beside "Step Wedge 21.tif" on a case-sensitive file system. It must
    // not turn up among the user's own charts, because shipped names are matched without regard to
    // case.
    writeFile(userFolder() / "STEP WEDGE 21.TIF", "a seeded name in other case");
    writeFile(userFolder() / "notes.txt", "not a chart");

    const auto shippedList = charts::shippedCharts();
    // Numbers inside names compare by value, so 3, 21 and 101 follow each other where plain text
    // order would put 101 first. The .ti1 and reference files were seeded but are not chart
    // images, so four names remain.
    EXPECT_EQ(names(shippedList),
              (std::vector<std::string>{"Ink Separation Target", "step wedge 3", "Step Wedge 21", "Step Wedge 101"}));
    EXPECT_EQ(shippedList[0].url, userFolder() / "Ink Separation Target.tif") << "the seeded copy opens";
    EXPECT_TRUE(shippedList[0].isCalibrationTarget);
    EXPECT_FALSE(shippedList[1].isCalibrationTarget);

    const auto yours = charts::userCharts();
    EXPECT_EQ(names(yours), (std::vector<std::string>{"Wedge 2", "wedge 10"}));
    EXPECT_EQ(yours[0].url, userFolder() / "Wedge 2.TIF");
}

// The names differ in case alone, and the three extensions keep the files apart. They are written
// as Chart, chart, CHART, so the expected order cannot come from the order of creation.
TEST_F(TestCharts, EqualNamesKeepTheirListingOrder) {
    writeFile(shipped() / "Chart.png", "1");
    writeFile(shipped() / "chart.tif", "2");
    writeFile(shipped() / "CHART.tiff", "3");
    const auto list = charts::shippedCharts();
    ASSERT_EQ(list.size(), 3u);
    // Listed in byte order ("CHART" < "Chart" < "chart"); the names compare equal and keep it.
    EXPECT_EQ(names(list), (std::vector<std::string>{"CHART", "Chart", "chart"}));
}

TEST_F(TestCharts, WithoutAnApplicationSupportFolderChartsOpenFromTheApplication) {
    shipDefaultCharts();
    // The data folder's path is taken by a regular file, so no directory can be made there. The
    // variable gets its old value back when the test ends.
    testing_support::ScopedEnv blocked("XDG_DATA_HOME", (home_.home() / "blocked").string());
    writeFile(home_.home() / "blocked", "a file where the data folder belongs");
    ASSERT_FALSE(AppSupportPaths::sharedResourcesDirectory());

    EXPECT_FALSE(charts::userChartsFolder());
    const auto list = charts::shippedCharts();
    ASSERT_EQ(list.size(), 3u);
    // Without a library there is no seeded copy to open, so the chart's path points at the shipped
    // file.
    EXPECT_EQ(list[0].url, shipped() / "Ink Separation Target.tif");
    EXPECT_TRUE(charts::userCharts().empty());
    // Listing the charts must not record a version here: a stored "7" would make later calls skip
    // the copying even after the folder becomes usable.
    EXPECT_FALSE(seededVersion()) << "the next use tries again";
}

// A space, hyphen or dot may stand between the two words, and text before or after them does no
// harm. The spelling "SEPERATION" counts as well. The order of the words matters, and an accented
// first letter is not taken for a plain I.
TEST(TestChartNames, TellInkSeparationTargets) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"Ink Separation Target", true}, {"ink-separation_v2", true},
        {"INK SEPERATION", true},        {"My Ink.Separation (A4)", true},
        {"Ink Separations", true},       {"Ink Sep Target", false},
        {"Separation Ink", false},       {"", false},
        {"Ïnk Separation", false},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(charts::isCalibrationTargetName(name), expected) << name;
}

TEST(TestChartNames, CompareLikeTheFileManager) {
    // The expectations below are meant for this locale, so the test does not depend on the one it
    // is started under.
    testing_support::ScopedEnv locale("LC_ALL", "en_US.UTF-8");
    EXPECT_LT(charts::finderCompare("Wedge 2", "Wedge 10"), 0);
    EXPECT_LT(charts::finderCompare("apple", "Banana"), 0);
    // The fourth letter decides, r before s, whichever of the two names has the capital.
    EXPECT_LT(charts::finderCompare("chart", "Chase"), 0);
    EXPECT_LT(charts::finderCompare("Chart", "chase"), 0);
    // Under this locale, names that differ only in case are still told apart, and swapping the
    // arguments flips the sign. A sort relies on that: two names that each came before the other
    // would have no valid order.
    EXPECT_NE(charts::finderCompare("Chart", "chart"), 0);
    EXPECT_EQ(charts::finderCompare("Chart", "chart"), -charts::finderCompare("chart", "Chart"));
    EXPECT_NE(charts::finderCompare("Cafe", "Café"), 0);
    // The leading zero does not count: 10 is greater than 9, although the character 0 sorts before
    // 9.
    EXPECT_GT(charts::finderCompare("Wedge 010", "Wedge 9"), 0);
}

// There are two ways to qualify: an image directly inside the library folder, also when reached
// through a symbolic link, or a file anywhere that bears the name of a shipped chart image in any
// case. Subfolders do not count, and companion files fail both ways. Most of these paths were
// never created, so the answer does not depend on the file being there.
TEST_F(TestCharts, TellsWhichFilesAreLibraryCharts) {
    shipDefaultCharts();
    charts::seedShippedChartsIfNeeded();
    writeFile(home_.home() / "elsewhere/Mine.tif", "x");
    fs::create_directory_symlink(userFolder(), home_.home() / "link-to-library");
    const std::vector<std::pair<fs::path, bool>> cases = {
        {userFolder() / "Anything.png", true},
        {home_.home() / "link-to-library" / "Anything.tiff", true},
        {userFolder() / "sub" / "Anything.png", false},
        {userFolder() / "Step Wedge 21.ti1", false},
        {home_.home() / "elsewhere/Mine.tif", false},
        {home_.home() / "elsewhere/STEP WEDGE 21.TIF", true},
        {home_.home() / "elsewhere/Step Wedge 21-reference.txt", false},
    };
    for (const auto& [url, expected] : cases) EXPECT_EQ(charts::containsChart(url), expected) << url;
}

TEST_F(TestCharts, OpensOnlyChartImagesInThePrintLayoutWindow) {
    desktop_test::FakeSheetLayoutViewController controller;
    {
        // No window can be opened yet.
        EXPECT_FALSE(charts::openInPrintLayout({"/c/a.tif"}, false));
    }
    desktop_test::ScopedPrintLayoutWindow window(&controller);
    // Neither file is a chart image, so the call fails before the window is brought up.
    EXPECT_FALSE(charts::openInPrintLayout({"/c/a.jpg", "/c/b.ti3"}, false));
    EXPECT_EQ(window.shown, 0);

    EXPECT_TRUE(charts::openInPrintLayout({"/c/a.TIF", "/c/b.jpg", "/c/c.png"}, true));
    ASSERT_EQ(controller.view.calls.size(), 1u);
    // The .jpg is dropped while the charts keep their order, and the extension check accepts upper
    // case. The second value recorded is the flag passed to openInPrintLayout.
    EXPECT_EQ(controller.view.calls[0].first, (std::vector<fs::path>{"/c/a.TIF", "/c/c.png"}));
    EXPECT_TRUE(controller.view.calls[0].second);

    // With a window but no view the call still reports success, yet nothing reaches the view: the
    // count stays at 1.
    controller.hasView = false;
    EXPECT_TRUE(charts::openInPrintLayout({"/c/a.tif"}, false));
    EXPECT_EQ(controller.view.calls.size(), 1u);
}

TEST_F(TestCharts, OtherChartOpensTheChosenFiles) {
    desktop_test::FakeSheetLayoutViewController controller;
    desktop_test::ScopedPrintLayoutWindow window(&controller);
    prompter.pushOpenPanelResult({"/x/one.png", "/x/two.tif"});
    charts::chooseChartsToLoad();
    // One result was queued and the first call used it up, so this panel has no answer. It is
    // still recorded as a request, which gives two requests but a single hand-over to the view.
    charts::chooseChartsToLoad();  // cancelled

    const auto requests = prompter.requests();
    ASSERT_EQ(requests.size(), 2u);
    const auto& panel = std::get<platform::OpenPanelRequest>(requests[0]);
    EXPECT_EQ(panel.title, "Load Test Chart");
    EXPECT_EQ(panel.directory, userFolder());
    EXPECT_EQ(panel.allowedExtensions, (std::vector<std::string>{"png", "tif", "tiff"}));
    EXPECT_TRUE(panel.allowsMultipleSelection);
    ASSERT_EQ(controller.view.calls.size(), 1u);
    EXPECT_EQ(controller.view.calls[0].first, (std::vector<fs::path>{"/x/one.png", "/x/two.tif"}));
    EXPECT_TRUE(controller.view.calls[0].second);
}

// The four chosen files cover a new name, a source that cannot be copied, a name already in the
// library and a file that is itself in the library. The failure in second place must not stop the
// two after it.
TEST_F(TestCharts, AddingCopiesIntoTheLibraryAndLogsFailures) {
    desktop_test::FakeSheetLayoutViewController controller;
    desktop_test::ScopedPrintLayoutWindow window(&controller);
    platform::SystemLogCapture log;
    charts::seedShippedChartsIfNeeded();
    writeFile(home_.home() / "in/New.tif", "new chart");
    writeFile(home_.home() / "in/Existing.png", "newer");
    writeFile(userFolder() / "Existing.png", "older");
    writeFile(userFolder() / "Already.png", "in the library");
    fs::create_directories(home_.home() / "in/Folder.tif");  // cannot be copied as a file
    prompter.pushOpenPanelResult({home_.home() / "in/New.tif", home_.home() / "in/Folder.tif",
                                  home_.home() / "in/Existing.png", userFolder() / "Already.png"});
    charts::chooseChartsToAdd();

    const auto requests = prompter.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& panel = std::get<platform::OpenPanelRequest>(requests[0]);
    EXPECT_EQ(panel.title, "Add Charts to Library");
    EXPECT_EQ(panel.message, "The charts are copied into the test-chart library and listed under Your Charts.");
    EXPECT_EQ(readText(userFolder() / "New.tif"), "new chart");
    EXPECT_EQ(readText(userFolder() / "Existing.png"), "newer");
    // Choosing a file from the library itself must not damage it: source and destination are the
    // same file here.
    EXPECT_EQ(readText(userFolder() / "Already.png"), "in the library");
    EXPECT_FALSE(fs::exists(userFolder() / "Folder.tif"));

    ASSERT_EQ(controller.view.calls.size(), 1u);
    // What opens are the library's copies in the order they were chosen, not the picked originals.
    // The failed folder is left out.
    EXPECT_EQ(
        controller.view.calls[0].first,
        (std::vector<fs::path>{userFolder() / "New.tif", userFolder() / "Existing.png", userFolder() / "Already.png"}));
    EXPECT_TRUE(controller.view.calls[0].second);
    std::vector<std::string> failures;
    // The capture may hold messages from other parts of the program, so only those with this
    // library's prefix are counted.
    for (const auto& message : log.messages())
        if (message.starts_with("[TestChartLibrary]")) failures.push_back(message);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_TRUE(failures[0].starts_with("[TestChartLibrary] add failed for Folder.tif: ")) << failures[0];
    // Longer than the fixed prefix means that some reason for the failure follows it.
    EXPECT_GT(failures[0].size(), std::string("[TestChartLibrary] add failed for Folder.tif: ").size());
}

TEST_F(TestCharts, AFailedAddKeepsTheLibrarysFileOfThatName) {
    desktop_test::FakeSheetLayoutViewController controller;
    desktop_test::ScopedPrintLayoutWindow window(&controller);
    charts::seedShippedChartsIfNeeded();
    writeFile(userFolder() / "Wedge.tif", "good");
    // The source is a FIFO, so the copy fails while a good file of the same name is in the
    // library. Clearing the destination before copying would lose that file.
    ASSERT_EQ(::mkfifo((home_.home() / "Wedge.tif").c_str(), 0644), 0);
    prompter.pushOpenPanelResult({home_.home() / "Wedge.tif"});
    charts::chooseChartsToAdd();
    EXPECT_EQ(readText(userFolder() / "Wedge.tif"), "good");
    EXPECT_TRUE(controller.view.calls.empty()) << "nothing was added, so nothing opens";
}

TEST_F(TestCharts, RevealShowsTheUserChartFolderOrSaysWhereItIs) {
    charts::revealChartsFolder();
    // One request naming one folder. No chart was seeded by this test, so showing the folder does
    // not depend on an earlier launch step.
    EXPECT_EQ(workspace.revealed, (std::vector<std::vector<fs::path>>{{userFolder()}}));
    EXPECT_TRUE(prompter.alerts().empty());

    // The workspace now reports that nothing could show the folder. The path then appears both in
    // the message and as the alert's accessory text.
    workspace.answers = false;
    charts::revealChartsFolder();
    ASSERT_EQ(prompter.alerts().size(), 1u);
    const auto shown = prompter.alerts()[0];
    EXPECT_EQ(shown.title, "Could Not Show the Test Charts Folder");
    EXPECT_EQ(shown.message, "No file manager answered, so the folder could not be shown. Your test charts are in:\n" +
                                 userFolder().string());
    EXPECT_EQ(shown.accessoryText, userFolder().string());
}

}  // namespace
