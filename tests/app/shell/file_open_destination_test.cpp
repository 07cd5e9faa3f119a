// Routing of opened files over real (offscreen) windows: the key window first, then the registered
// destinations, the choice alert when several take the file, and the recent documents.
#include "app/shell/file_open_destination.h"
#include "app/shell/app_delegate.h"
#include "app/shell/recent_documents_service.h"
#include "platform/prompter.h"
#include "shell_test_support.h"
#include "window_test_support.h"

#include <gtest/gtest.h>

#include <optional>

namespace fs = std::filesystem;
using shell::FileOpenDestination;
using window_test::FakeLinearizationController;
using window_test::FakePrintLayoutController;
using window_test::HostWindow;
using window_test::Journal;

namespace {

// Start-up's own registration of the two destinations, with every other launch service left out.
void registerStandardDestinations(shell::AppDelegate& delegate) {
    // Launching is what fills the registry, with Print Layout first and Linearization second. A
    // failed ASSERT_EQ returns from this helper but not from the calling test, which would carry
    // on with the wrong registry.
    delegate.finishLaunching();
    ASSERT_EQ(FileOpenDestination::registered().size(), 2u);
}

shell::AppDelegate::LaunchServices noServices() {
    return {};
}

// The linearization scene makes controllers named "made".
void registerLinearizationScene(Journal& journal) {
    // The factory keeps a reference to the journal, so the journal has to outlive any routing that
    // may still build a window from this scene. The name "made" sets these controllers apart from
    // the "key" one in the journal.
    shell::Storyboards::setController(
        shell::LinearizationWindowInterface::storyboardName, shell::LinearizationWindowInterface::storyboardIdentifier,
        [&journal] { return std::make_unique<FakeLinearizationController>(journal, "made"); });
}

// Which window is made key before the file is routed. Both linearization values host the same
// fake; the refusing one has takesFiles turned off.
enum class Key { none, linearization, refusingLinearization, printLayout };

// The table below fills this struct by position, so a field added or moved here shifts the meaning
// of every row.
struct RoutingCase {
    std::string label;
    std::string file;
    Key key = Key::none;
    // Adds a "Notes" destination for txt, which Linearization also takes, so two destinations
    // compete and the choice alert has to appear.
    bool thirdTextDestination = false;
    // Index of the button pressed: 0 is Linearization, 1 is Notes, 2 is Cancel, and -1 answers
    // without any button. Left empty, no answer is queued.
    std::optional<int> choice;  // the choice alert's answer
    // When false, no linearization controller can be made, so a ti3 file finds its destination but
    // nothing takes it.
    bool linearizationScene = true;
    // The opens that the fakes and the Notes handler record, in order. Empty means that none of
    // them was asked.
    Journal expected;
    // What route() must return; it also decides whether the file must appear among the recent
    // documents.
    bool taken = false;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RoutingCase. Failures then print the label instead of the raw bytes of the struct.
void PrintTo(const RoutingCase& c, std::ostream* out) {
    *out << c.label;
}

class Routing : public ::testing::TestWithParam<RoutingCase> {};

TEST_P(Routing, SendsTheFileWhereItBelongs) {
    const RoutingCase& c = GetParam();
    // Locals are destroyed in reverse order, so this one, declared first, outlasts the delegate,
    // the controllers and the key window.
    window_test::CleanShell shell;
    shell_test::ShellHome home;
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scopedPrompter(prompter);
    if (c.choice) prompter.pushAlertResponse({*c.choice, false});

    Journal journal;
    shell::AppDelegate delegate(noServices());
    registerStandardDestinations(delegate);
    // Notes is added after the two standard destinations: the helper above insists on exactly two,
    // and the alert's buttons follow the order of registration.
    if (c.thirdTextDestination)
        FileOpenDestination::registerDestination({"Notes", {"txt"}, [&journal](const fs::path& url) {
                                                      journal.push_back("Notes open " + url.filename().string());
                                                      return true;
                                                  }});
    if (c.linearizationScene) registerLinearizationScene(journal);
    FakePrintLayoutController printLayout(journal);
    desktop_test::ScopedPrintLayoutWindow printLayoutWindow(&printLayout);

    // Built in every case but hosted in a window just for the two linearization keys. Otherwise no
    // "key" entry can reach the journal.
    FakeLinearizationController keyLinearization(journal, "key");
    keyLinearization.takesFiles = c.key != Key::refusingLinearization;
    // Declared after both controllers because the window is handed a pointer to one of them, so it
    // has to be destroyed before they are.
    std::unique_ptr<HostWindow> keyWindow;
    if (c.key == Key::linearization || c.key == Key::refusingLinearization)
        keyWindow = std::make_unique<HostWindow>(&keyLinearization);
    if (c.key == Key::printLayout) keyWindow = std::make_unique<HostWindow>(&printLayout);
    if (keyWindow) {
        // Without a key window the case would exercise the registered destinations instead and
        // could pass for the wrong reason, so the test stops here.
        ASSERT_TRUE(window_test::makeKey(keyWindow.get()));
    }

    // The test does not create this file; the routing is decided by the extension and by who
    // accepts the path.
    const fs::path url = home.home().home() / c.file;
    EXPECT_EQ(FileOpenDestination::route(url), c.taken);
    EXPECT_EQ(journal, c.expected);

    // A taken file is the sole recent document. One that was refused, cancelled or dropped must
    // leave the list empty.
    const auto recent = delegate.dc().recentDocumentURLs();
    if (c.taken)
        EXPECT_EQ(recent, std::vector<fs::path>{url});
    else
        EXPECT_TRUE(recent.empty());

    if (c.thirdTextDestination) {
        const auto alerts = prompter.alerts();
        ASSERT_EQ(alerts.size(), 1u);
        // For wedge.txt the title reads: Open “wedge.txt” in…
        EXPECT_EQ(alerts[0].title, "Open \u201C" + c.file + "\u201D in\u2026");
        EXPECT_EQ(alerts[0].message, "");
        EXPECT_EQ(alerts[0].style, platform::AlertStyle::informational);
        // Print Layout is missing because it does not accept txt. Cancel comes last, which makes
        // it index 2 when two destinations compete.
        EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{"Linearization", "Notes", "Cancel"}));
    } else {
        // With one candidate or none, routing asks nothing, even when the file ends up untaken.
        EXPECT_TRUE(prompter.alerts().empty());
    }
}

// The two toner.pcp rows differ in the key window alone. Linearization is not registered for pcp,
// yet its window gets the file when it is key, because the key window is asked before the
// extensions are matched. Without it the file goes to Print Layout.
INSTANTIATE_TEST_SUITE_P(
    Table, Routing,
    ::testing::Values(
        RoutingCase{"CapitalImageToPrintLayout",
                    "PHOTO.JPG",
                    Key::none,
                    false,
                    {},
                    true,
                    {"print layout open PHOTO.JPG"},
                    true},
        RoutingCase{
            "CapitalTi3ToLinearization", "wedge.TI3", Key::none, false, {}, true, {"made open wedge.TI3"}, true},
        RoutingCase{"PcpToKeyLinearizationWindow",
                    "toner.pcp",
                    Key::linearization,
                    false,
                    {},
                    true,
                    {"key open toner.pcp"},
                    true},
        RoutingCase{"PcpWithoutItToPrintLayout",
                    "toner.pcp",
                    Key::none,
                    false,
                    {},
                    true,
                    {"print layout open toner.pcp"},
                    true},
        RoutingCase{"QuadWhilePrintLayoutIsKey",
                    "curve.quad",
                    Key::printLayout,
                    false,
                    {},
                    true,
                    {"made open curve.quad"},
                    true},
        RoutingCase{"ImageWhileLinearizationIsKey",
                    "photo.tif",
                    Key::linearization,
                    false,
                    {},
                    true,
                    {"print layout open photo.tif"},
                    true},
        // The key window refuses (and says why), so the destination is tried: the first linearization window is
        // that same window, which is not asked again, so the user is told once.
        RoutingCase{"RefusedByKeyThenDestination",
                    "wedge.csv",
                    Key::refusingLinearization,
                    false,
                    {},
                    true,
                    {"key open wedge.csv"},  // refused (and told) once, not handed back to it
                    false},
        RoutingCase{"ThirdDestinationChosen", "wedge.txt", Key::none, true, 1, true, {"Notes open wedge.txt"}, true},
        RoutingCase{
            "ThirdDestinationFirstButton", "wedge.txt", Key::none, true, 0, true, {"made open wedge.txt"}, true},
        RoutingCase{"ChoiceCancelled", "wedge.txt", Key::none, true, 2, true, {}, false},
        RoutingCase{"ChoiceDismissed", "wedge.txt", Key::none, true, -1, true, {}, false},
        RoutingCase{"PdfDropped", "manual.pdf", Key::linearization, false, {}, true, {}, false},
        RoutingCase{"NoExtensionDropped", "README", Key::none, false, {}, true, {}, false},
        RoutingCase{"SceneMakesNothing", "wedge.ti3", Key::none, false, {}, false, {}, false}),
    [](const ::testing::TestParamInfo<RoutingCase>& info) { return info.param.label; });

// Just the part after the last dot counts, without the dot: wedge.v2.Ti3 gives ti3. A name with no
// dot, or with nothing after it, gives an empty key.
TEST(FileOpenDestination, KeyIsTheLowerCaseExtension) {
    EXPECT_EQ(FileOpenDestination::key("/a/PHOTO.TIFF"), "tiff");
    EXPECT_EQ(FileOpenDestination::key("/a/wedge.v2.Ti3"), "ti3");
    EXPECT_EQ(FileOpenDestination::key("/a/README"), "");
    EXPECT_EQ(FileOpenDestination::key("/a/trailing."), "");
}

TEST(FileOpenDestination, ASecondDestinationOfTheSameNameIsDropped) {
    window_test::CleanShell shell;
    shell_test::ShellHome home;
    shell::AppDelegate delegate(noServices());
    registerStandardDestinations(delegate);
    // The duplicate claims pdf, which neither standard destination takes, and its handler accepts
    // everything. Had it been kept or merged, the pdf routed at the end would be taken.
    FileOpenDestination::registerDestination({"Print Layout", {"pdf"}, [](const fs::path&) { return true; }});
    delegate.finishLaunching();  // a second launch step registers nothing more

    const auto& registered = FileOpenDestination::registered();
    ASSERT_EQ(registered.size(), 2u);
    EXPECT_EQ(registered[0].name, "Print Layout");
    EXPECT_EQ(registered[0].extensions, base::SheetLayoutShellInterface::acceptedFileExtensions());
    EXPECT_EQ(registered[1].name, "Linearization");
    EXPECT_EQ(registered[1].extensions, (std::set<std::string>{"txt", "csv", "ti3", "quad"}));
    EXPECT_FALSE(FileOpenDestination::route(home.home().home() / "manual.pdf"));
}

TEST(FileOpenDestination, OneLinearizationWindowServesEveryMeasurement) {
    window_test::CleanShell shell;
    shell_test::ShellHome home;
    Journal journal;
    shell::AppDelegate delegate(noServices());
    registerStandardDestinations(delegate);
    registerLinearizationScene(journal);

    ASSERT_TRUE(FileOpenDestination::route(home.home().home() / "first.csv"));
    // Kept for comparison after the second file is routed.
    const auto windows = window_test::windowsWith<shell::LinearizationWindowInterface>();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_TRUE(windows[0]->isVisible());
    // The same size and minimum as the window the Window menu opens.
    EXPECT_EQ(windows[0]->minimumSize(), window_test::linearizationWindowMinimum(windows[0]));

    ASSERT_TRUE(FileOpenDestination::route(home.home().home() / "second.csv"));
    // Compares the window pointers. The journal could not reveal a second window, since every
    // controller from the scene is named "made".
    EXPECT_EQ(window_test::windowsWith<shell::LinearizationWindowInterface>(), windows);
    EXPECT_EQ(journal, (Journal{"made open first.csv", "made open second.csv"}));
    // The newest file comes first.
    EXPECT_EQ(delegate.dc().recentDocumentURLs(),
              (std::vector<fs::path>{home.home().home() / "second.csv", home.home().home() / "first.csv"}));

    // Each routing is named in the log.
    const auto lines = home.logged("app");
    EXPECT_TRUE(shell_test::contains(lines, "Opened file first.csv: Linearization took it"));
}

TEST(FileOpenDestination, APrintLayoutThatCannotBeShownTakesNothing) {
    window_test::CleanShell shell;
    shell_test::ShellHome home;
    shell::AppDelegate delegate(noServices());
    registerStandardDestinations(delegate);
    // The presenter is installed but hands back no controller, as when the window cannot be shown.
    desktop_test::ScopedPrintLayoutWindow none(nullptr);
    EXPECT_FALSE(FileOpenDestination::route(home.home().home() / "photo.png"));
    // Shows that routing did reach Print Layout, and asked for its window once without trying
    // again.
    EXPECT_EQ(none.shown, 1);
    EXPECT_TRUE(delegate.dc().recentDocumentURLs().empty());
    EXPECT_TRUE(shell_test::contains(home.logged("app"), "Opened file photo.png: Print Layout did not take it"));
}

}  // namespace
