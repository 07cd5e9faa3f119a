// The profile library window offscreen, opened the way a user opens it (Window ▸ "Profile Library…" of the
// application's menu bar, with start-up's wiring) and driven with QTest: rows, group headers, the arrow keys,
// every action button against a real profiles folder with the scripted Prompter, the details read back from the
// labels and previews, and one screenshot of the groups with a toner preset selected.
#include "app/library_window/profile_library_window.h"
#include "app/library_window/preview_views.h"

#include "app/curvefiles/print_layout_fakes.h"
#include "app/shell/app_delegate.h"
#include "app/shell/application.h"
#include "app/shell/menu_lookup.h"
#include "app/shell/view_controllers.h"
#include "app/base/workspace.h"
#include "app/startup/desktop_wiring.h"
#include "tests/app/library/library_test_support.h"
#include "support/screenshot.h"
#include "support/top_level_windows.h"
#include "support/quiet_launch.h"

#include "platform/prompter.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

using namespace documents;

namespace {

namespace fs = std::filesystem;
using library_test::rowNamed;
using library_window::ProfileLibraryViewController;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Drives the real library window controller and reads the results back from its labels, its
// previews and the files on disk. The first test builds the application as at start-up and runs
// one long sequence in which later steps use files that earlier ones made; the second registers
// the controller by hand and starts from an empty folder. The click helpers find rows through the
// model and buttons through their object names. Prompter, workspace, storyboard and print layout
// hooks are shared by the process, so scoped objects or explicit resets must undo them. This
// workspace fake logs each request by file name and reports success.
class RecordingWorkspace : public base::Workspace {
public:
    bool activateFileViewerSelecting(const std::vector<fs::path>& items) override {
        for (const auto& item : items) calls.push_back("select " + item.filename().string());
        return true;
    }
    bool open(const fs::path& item) override {
        calls.push_back("open " + item.filename().string());
        return true;
    }
    std::vector<std::string> calls;
};

// A window belongs here if its content controller casts to the library controller; the null result
// of the pointer cast filters out the rest. The list is built afresh on each call, so its size
// shows whether a second library window was opened.
std::vector<QWidget*> libraryWindows() {
    std::vector<QWidget*> found;
    for (QWidget* window : shell::ShellWindows::applicationWindows())
        if (dynamic_cast<ProfileLibraryViewController*>(shell::ShellWindows::contentViewController(window)))
            found.push_back(window);
    return found;
}

// The reference cast throws std::bad_cast for a window with another kind of controller, so pass a
// window that libraryWindows() returned. The reference dies with the window.
ProfileLibraryViewController& controllerOf(QWidget* window) {
    return dynamic_cast<ProfileLibraryViewController&>(*shell::ShellWindows::contentViewController(window));
}

// Clicks the table row with that display name (or that index).
void clickRow(ProfileLibraryViewController& library, int row) {
    // visualRect gives viewport coordinates, so the click must go to the viewport and not to the
    // table widget. A row scrolled out of view would have its centre outside the visible area and
    // could not be hit this way.
    QTableView* table = library.tableView();
    const QRect cell = table->visualRect(table->model()->index(row, 0));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
}
void clickRow(ProfileLibraryViewController& library, const std::string& name) {
    const int row = rowNamed(library.model(), name);
    // rowNamed gives -1 for a name that is not listed. ASSERT_GE leaves this helper alone, not the
    // calling test, which carries on with the old selection after the failure is recorded.
    ASSERT_GE(row, 0) << name;
    clickRow(library, row);
}

void clickButton(ProfileLibraryViewController& library, const char* selector) {
    // Buttons carry their action selector as object name, colon included, so "renameSelected:"
    // finds the rename button. A disabled button does not react to the click; the row has to be
    // selected first.
    auto* button = library.view()->findChild<QPushButton*>(QString::fromUtf8(selector));
    ASSERT_NE(button, nullptr) << selector;
    QTest::mouseClick(button, Qt::LeftButton);
}

// toStdString yields UTF-8, which is what the expected strings with dashes and curly quotes are
// compared against.
std::string text(const QLabel* label) {
    return label->text().toStdString();
}

void deleteWindows() { testing_support::deleteTopLevelWindows(); }

TEST(ProfileLibraryWindow, OpensFromTheWindowMenuAndRunsEveryAction) {
    library_test::LibraryHome library;
    // The name inside the preset differs from its file name on purpose of the checks below: the
    // row and name label show "Warm Toner" from the file, while "Warm Pt" turns up in the details
    // as "from Warm Pt".
    PellorChromeProfile warm = library_test::tonerPreset("Warm Pt", "P900");
    warm.createdISO8601 = "2025-03-01T10:00:00Z";
    warm.curveName = "pt-warm";
    warm.notes = "Warm platinum-palladium on Arches Platine, two coats.";
    warm.softProofLab.clear();
    // Eleven steps, i = 0 to 10: L falls from 97 to 97 - 88 = 9 while a rises from 0.4 to 1.4 and
    // b from 3.5 to 9.5. The ramp strip must later show exactly these 11 entries.
    for (int i = 0; i <= 10; ++i) warm.softProofLab.emplace_back(97 - 8.8 * i, 0.4 + 0.1 * i, 3.5 + 0.6 * i);
    warm.correctionCurve = std::vector<double>{0, 8, 18, 30, 43, 56, 68, 79, 88, 95, 100};
    library.preset("Warm Toner.pcp", warm);
    PellorChromeProfile cool = library_test::tonerPreset("Cool", "canon", PellorChromeProfile::Kind::quad);
    // Three curves for the three inks listed next; the curve preview is expected to hold 3 quad
    // curves when this preset is selected.
    cool.quadCurves = std::vector<PCPCurve>{{0, 20000, 45000}, {0, 9000, 12000}, {0, 3000, 2000}};
    cool.inkList = std::vector<std::string>{"K", "LK", "LLK"};
    library.preset("Cool Selenium.pcp", cool);
    library.process("Platinum 2.pdx");
    library.component("Selenium Split.vlmc", library_test::inkComponent(3));
    library.toning("Warm Split.vlm");

    // Installed before the application is built, so every question and file panel of the run meets
    // the scripted prompter. Being declared earlier, prompter and workspace also outlive the
    // wiring and the delegate.
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scopedPrompter(prompter);
    RecordingWorkspace workspace;
    base::ScopedWorkspace scopedWorkspace(workspace);

    // The application as start-up makes it: wiring, delegate, menu bar, launch.
    startup::DesktopWiring wiring;
    auto services = testing_support::quietLaunchServices();
    shell::AppDelegate delegate(std::move(services));
    std::unique_ptr<QMainWindow> mainWindow(shell::createMainWindow());
    shell::buildMainMenu(mainWindow->menuBar(), delegate);
    delegate.setMainMenu(mainWindow->menuBar());
    wiring.connect(delegate);
    delegate.finishLaunching();
    mainWindow->show();

    QMenu* windowMenu = shell::ShellMenus::topLevelMenu(mainWindow->menuBar(), QStringLiteral("Window"));
    ASSERT_NE(windowMenu, nullptr);
    QAction* item = shell::ShellMenus::itemTitled(windowMenu, QString::fromUtf8("Profile Library\u2026"));
    ASSERT_NE(item, nullptr);
    item->trigger();

    ASSERT_EQ(libraryWindows().size(), 1u);
    QWidget* window = libraryWindows().front();
    // The row clicks depend on the table's geometry, so the test stops here if the window never
    // gets on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->windowTitle(), "Profile Library");
    EXPECT_EQ(window->size(), QSize(720, 440));
    ProfileLibraryViewController& lib = controllerOf(window);
    // A leading "# " marks a header, giving rows 0 to 9 with headers at 0, 2, 4, 6 and 8. Toner
    // presets are grouped by printer, and "canon" comes before "P900" although a plain byte
    // comparison would put the capital P first.
    EXPECT_THAT(library_test::rowTitles(lib.model()),
                ElementsAre("# V3 Toning Profiles", "Warm Split", "# Toner Presets \u2014 canon", "Cool Selenium",
                            "# Toner Presets \u2014 P900", "Warm Toner", "# Linearization Processes (.pdx)",
                            "Platinum 2", "# Components (.vlmc)", "Selenium Split"));
    EXPECT_EQ(text(lib.kindLabel()), "No selection");
    EXPECT_FALSE(lib.useInLayoutButton()->isEnabled());

    // A toner preset: every detail, the swatches and the curve.
    clickRow(lib, "Warm Toner");
    EXPECT_EQ(text(lib.nameLabel()), "Warm Toner");
    EXPECT_EQ(text(lib.kindLabel()), "Toner preset \u2014 correction");
    EXPECT_EQ(text(lib.detailLabel()),
              "P900 \u00b7 2025-03-01T10:00:00Z \u00b7 from Warm Pt \u00b7 curve \u201cpt-warm\u201d");
    EXPECT_EQ(text(lib.notesLabel()), *warm.notes);
    EXPECT_EQ(lib.rampStripView()->labs.size(), 11u);
    EXPECT_EQ(lib.curvePreviewView()->correction, *warm.correctionCurve);
    EXPECT_TRUE(lib.useInLayoutButton()->isEnabled());

    // A group header takes no selection and changes nothing; the arrow keys step over headers.
    clickRow(lib, 4);
    EXPECT_EQ(lib.selectedEntry()->displayName(), "Warm Toner");
    EXPECT_EQ(text(lib.nameLabel()), "Warm Toner");
    // From row 5 the key passes header 4 and lands on 3; the next press passes header 2 and lands
    // on 1. A third press finds just header 0 above and must leave row 1 selected.
    QTest::keyClick(lib.tableView(), Qt::Key_Up);
    EXPECT_EQ(lib.selectedEntry()->displayName(), "Cool Selenium");
    EXPECT_EQ(lib.curvePreviewView()->quad.size(), 3u);
    QTest::keyClick(lib.tableView(), Qt::Key_Up);
    EXPECT_EQ(lib.selectedEntry()->displayName(), "Warm Split");
    EXPECT_FALSE(lib.useInLayoutButton()->isEnabled()) << "toning profiles are not handed to the print layout";
    QTest::keyClick(lib.tableView(), Qt::Key_Up);
    EXPECT_EQ(lib.selectedEntry()->displayName(), "Warm Split") << "the first entry, under the first header";
    QTest::keyClick(lib.tableView(), Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(lib.selectedEntry()->displayName(), "Selenium Split");
    QTest::keyClick(lib.tableView(), Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(lib.selectedEntry()->displayName(), "Warm Split") << "the top row is a header: the entry below it";
    EXPECT_THAT(text(lib.detailLabel()), HasSubstr("6-channel \u00b7 K component shown"));

    // Duplicate, then rename the copy; the same row index stays selected across a reload.
    clickRow(lib, "Warm Toner");
    clickButton(lib, "duplicateSelected:");
    EXPECT_TRUE(fs::exists(library.folder() / "Warm Toner copy.pcp"));
    EXPECT_EQ(lib.selectedEntry()->displayName(), "Warm Toner");
    // Duplicating leaves the original selected, so the copy has to be clicked first; otherwise the
    // rename would hit Warm Toner, which later steps still need.
    clickRow(lib, "Warm Toner copy");
    // The answer is queued before the click because the rename runs to its end inside it. The
    // typed " Warm/Cool " must lose its outer spaces and have the slash replaced, as a slash would
    // name a subfolder: the file becomes "Warm-Cool.pcp".
    prompter.pushAlertResponse({0, false, {" Warm/Cool "}});
    clickButton(lib, "renameSelected:");
    EXPECT_TRUE(fs::exists(library.folder() / "Warm-Cool.pcp"));
    EXPECT_FALSE(fs::exists(library.folder() / "Warm Toner copy.pcp"));
    EXPECT_GE(rowNamed(lib.model(), "Warm-Cool"), 0);

    // Export and move to the Trash.
    clickRow(lib, "Warm-Cool");
    // The target lies outside the profiles folder, so the export adds no row and the file is still
    // there to import after the library's copy has gone to the Trash.
    prompter.pushSavePanelResult(library.home().home() / "Exported.pcp");
    clickButton(lib, "exportSelected:");
    EXPECT_EQ(testing_support::readText(library.home().home() / "Exported.pcp"),
              testing_support::readText(library.folder() / "Warm-Cool.pcp"));
    // No answer is queued for this click: deleting asks nothing, which the count of two alerts
    // near the end confirms.
    clickButton(lib, "deleteSelected:");
    EXPECT_TRUE(fs::exists(library.home().dataHome() / "Trash" / "files" / "Warm-Cool.pcp"));
    EXPECT_EQ(rowNamed(lib.model(), "Warm-Cool"), -1);

    // Import brings the exported file back under its own name.
    prompter.pushOpenPanelResult({library.home().home() / "Exported.pcp"});
    clickButton(lib, "importProfiles:");
    EXPECT_GE(rowNamed(lib.model(), "Exported"), 0);

    // Reveal shows the selected file.
    clickRow(lib, "Platinum 2");
    clickButton(lib, "revealSelected:");
    // The match covers the whole log, so an extra "open" call or a second reveal would fail it
    // too.
    EXPECT_THAT(workspace.calls, ElementsAre("select Platinum 2.pdx"));

    // Use in print layout hands the preset to the print layout window.
    curvefiles_test::ScopedDomainFactory factory;
    curvefiles_test::FakeController layout;
    // The hook hands out the address of a local fake, so it is cleared again below before that
    // fake goes out of scope.
    base::SheetLayoutShellInterface::setShowPrintLayoutWindow(
        [&layout]() -> base::SheetLayoutShellInterface* { return &layout; });
    clickRow(lib, "Warm Toner");
    clickButton(lib, "useSelectedInPrintLayout:");
    ASSERT_TRUE(layout.view.sheet.defaultProfile);
    // The sheet's default takes the library's display name, not the "Warm Pt" stored in the
    // preset.
    EXPECT_EQ(layout.view.sheet.defaultProfile->name, "Warm Toner");
    base::SheetLayoutShellInterface::setShowPrintLayoutWindow({});

    // Files that arrive meanwhile: Refresh lists them, and so does asking for the window again, which brings
    // the same window forward.
    library.process("Arrived.pdx");
    clickButton(lib, "refreshLibrary:");
    EXPECT_GE(rowNamed(lib.model(), "Arrived"), 0);
    library.process("Later.pdx");
    // Returning the same controller proves the window was reused, and the "Later" row proves that
    // asking again also rescans the folder.
    shell::ProfileLibraryShellInterface* again = shell::ProfileLibraryShellInterface::showLibraryWindow();
    EXPECT_EQ(again, &lib);
    EXPECT_EQ(libraryWindows().size(), 1u);
    EXPECT_GE(rowNamed(lib.model(), "Later"), 0);
    item->trigger();
    EXPECT_EQ(libraryWindows().size(), 1u);
    EXPECT_EQ(prompter.alerts().size(), 2u) << "the rename question and the print layout's where-to-apply question";

    // Every control is named for assistive technology.
    for (QWidget* child : window->findChildren<QWidget*>()) {
        if (qobject_cast<QPushButton*>(child) || qobject_cast<QLabel*>(child) || qobject_cast<QTableView*>(child) ||
            qobject_cast<library_window::ProofRampStripView*>(child) ||
            qobject_cast<library_window::CurvePreviewThumbView*>(child))
            EXPECT_FALSE(child->accessibleName().isEmpty()) << child->objectName().toStdString();
    }

    // Selects the preset again so that the picture shows filled labels, swatches and curve.
    clickRow(lib, "Warm Toner");
    testing_support::keepScreenshot(*window, "profile-library");

    // The wiring is disconnected while delegate and main window still exist. The main window then
    // goes through its unique_ptr before the sweep over the top-level windows, so the pointer is
    // never left holding a deleted window. The storyboard registrations go last.
    wiring.disconnect();
    mainWindow.reset();
    deleteWindows();
    shell::Storyboards::reset();
}

TEST(ProfileLibraryWindow, AnEmptyLibrarySaysHowToFillIt) {
    library_test::LibraryHome library;
    // Registers the factory by hand because this test runs no start-up wiring; showLibraryWindow
    // builds its window from this registration.
    shell::Storyboards::setInitialController(shell::ProfileLibraryShellInterface::storyboardName,
                                             [] { return std::make_unique<ProfileLibraryViewController>(); });
    auto* made = dynamic_cast<ProfileLibraryViewController*>(shell::ProfileLibraryShellInterface::showLibraryWindow());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->model().rows().size(), 0u);
    EXPECT_EQ(text(made->kindLabel()),
              "Library is empty \u2014 save a preset from Advanced Toning or the linearization screen");
    EXPECT_TRUE(text(made->nameLabel()).empty() && text(made->detailLabel()).empty() &&
                text(made->notesLabel()).empty());
    EXPECT_TRUE(made->rampStripView()->labs.empty());
    EXPECT_TRUE(made->curvePreviewView()->quad.empty() && made->curvePreviewView()->correction.empty());
    EXPECT_FALSE(made->useInLayoutButton()->isEnabled());

    // The window coming on screen again rescans.
    library.process("Platinum.pdx");
    QWidget* window = libraryWindows().front();
    window->hide();
    window->show();
    // The message changes from "Library is empty" to "No selection" without an explicit reload, so
    // showing the window must have found the new file.
    EXPECT_EQ(text(made->kindLabel()), "No selection");

    // A selected row that becomes a header after a rescan leaves nothing selected.
    library.process("Zinc.pdx");
    // Rows are now header 0, Platinum 1 and Zinc 2.
    made->reloadLibrary();
    clickRow(*made, "Zinc");
    EXPECT_EQ(text(made->nameLabel()), "Zinc");
    library.toning("Split.vlm");  // Zinc's row 2 now heads the processes
    made->reloadLibrary();
    // With the toning group on top, rows are header 0, Split 1, header 2, Platinum 3 and Zinc 4.
    // The selection is kept by index, so it meets a header and is dropped instead of following
    // Zinc to row 4.
    EXPECT_EQ(made->selectedEntry(), nullptr);
    EXPECT_EQ(text(made->kindLabel()), "No selection");

    deleteWindows();
    shell::Storyboards::reset();
}

}  // namespace
