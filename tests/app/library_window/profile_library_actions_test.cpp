// The library's file actions on a real profiles folder with the scripted Prompter: what each does to the files,
// the dialogs it shows, its alerts, when it reloads, and that no library file is ever lost, also when the
// folder is read-only.
#include "app/library_window/profile_library_actions.h"

#include "app/curvefiles/print_layout_fakes.h"
#include "app/base/recent_documents.h"
#include "app/base/workspace.h"
#include "tests/app/library/library_test_support.h"

#include "platform/prompter.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

using namespace base;

namespace {

namespace fs = std::filesystem;
using library_test::rowNamed;
using library_window::ProfileLibraryActions;
using ::testing::ElementsAre;

// The window as the actions see it: the model's rows and one selected row.
class Host : public library_window::ProfileLibraryActionHost {
public:
    // Scans at once, so the library folder must be set up before a Host is made.
    Host() { model.reloadLibrary(); }
    // Looked up by row number at each call. After a reload the same number may stand for another
    // file, which is why the tests select by name again.
    const library::Entry* selectedEntry() const override { return model.entryAt(selected); }
    void reloadLibrary() override {
        ++reloads;
        model.reloadLibrary();
    }
    // Selects the entry of that name (rescanning first); -1 selects nothing.
    void select(const std::string& name) {
        // Rescans through the model and not through reloadLibrary(), so the counter holds only the
        // reloads that the actions asked for.
        model.reloadLibrary();
        selected = rowNamed(model, name);
        // A fatal assertion leaves only this function; the test itself goes on, with nothing
        // selected.
        ASSERT_GE(selected, 0) << name;
    }

    library::ProfileLibraryModel model;
    int selected = -1;
    int reloads = 0;
};

class RecordingRecents : public RecentDocuments {
public:
    // Keeps the file name alone, so expectations need not spell out the temporary folder.
    void noteNewRecentDocument(const fs::path& url) override { noted.push_back(url.filename().string()); }
    std::vector<std::string> noted;
};

// Writes each request down as a verb and a path, and replies with one preset answer. Setting that
// to false plays a desktop on which nothing can be shown.
class RecordingWorkspace : public base::Workspace {
public:
    bool activateFileViewerSelecting(const std::vector<fs::path>& items) override {
        for (const auto& item : items) calls.push_back("select " + item.string());
        return answers;
    }
    bool open(const fs::path& item) override {
        calls.push_back("open " + item.string());
        return answers;
    }
    std::vector<std::string> calls;
    bool answers = true;
};

class LibraryActions : public ::testing::Test {
protected:
    // The members are already built when this body runs, and the destructor's body runs before
    // they are destroyed, so the global pointer never refers to a dead recorder.
    LibraryActions() { RecentDocuments::setCurrent(&recents); }
    ~LibraryActions() override { RecentDocuments::setCurrent(nullptr); }

    // Holds questions as well as failures: the rename dialog is an alert too and shows up here
    // with its own title.
    std::vector<std::string> alertTitles() const {
        std::vector<std::string> titles;
        for (const auto& alert : prompter.alerts()) titles.push_back(alert.title);
        return titles;
    }

    // The order of the members matters. The library's folder comes before the host that scans it,
    // and the prompter before the scope that installs it; destruction runs the other way round.
    library_test::LibraryHome library;
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scoped{prompter};
    RecordingRecents recents;
    Host host;
    ProfileLibraryActions actions{host};
};

TEST_F(LibraryActions, DuplicateTakesTheFirstFreeCopyName) {
    const fs::path original = library.preset("Warm Toner.pcp", library_test::tonerPreset("Warm", "P900"));
    host.select("Warm Toner");
    // The host is not told to select again between the rounds, so each copy is made from whatever
    // the unchanged row number gives after the reload. The names below show that it is still the
    // original.
    for (int i = 0; i < 3; ++i) actions.duplicateSelected();
    // The list is in byte order: a space comes before a full stop, so "copy 2.pcp" precedes
    // "copy.pcp".
    EXPECT_THAT(library.files(),
                ElementsAre("Warm Toner copy 2.pcp", "Warm Toner copy 3.pcp", "Warm Toner copy.pcp", "Warm Toner.pcp"));
    EXPECT_EQ(testing_support::readText(library.folder() / "Warm Toner copy 3.pcp"),
              testing_support::readText(original));
    // One reload for each copy; the rescan inside select() is not counted.
    EXPECT_EQ(host.reloads, 3);
    EXPECT_TRUE(prompter.alerts().empty());

    // With the first two names taken by other files, the copy is number 3; the others are left alone.
    library.text("Cool copy.pdx", "one");
    // Takes the second name as well, so the search has to pass both "Cool copy" and "Cool copy 2"
    // before it finds a free one.
    library.text("Cool copy 2.pdx", "two");
    library.process("Cool.pdx");
    host.select("Cool");
    actions.duplicateSelected();
    EXPECT_TRUE(fs::exists(library.folder() / "Cool copy 3.pdx"));
    EXPECT_EQ(testing_support::readText(library.folder() / "Cool copy.pdx"), "one");
    EXPECT_EQ(testing_support::readText(library.folder() / "Cool copy 2.pdx"), "two");
}

TEST_F(LibraryActions, DuplicateOfAFileThatIsGoneSaysSoLeavesNothingAndReloads) {
    library.process("Gone.pdx");
    host.select("Gone");
    // Removed after the selection without a rescan, so the model still lists a file that no longer
    // exists.
    fs::remove(library.folder() / "Gone.pdx");
    actions.duplicateSelected();
    EXPECT_THAT(alertTitles(), ElementsAre("Duplicate failed"));
    EXPECT_EQ(prompter.alerts()[0].style, platform::AlertStyle::warning);
    EXPECT_EQ(prompter.alerts()[0].buttons, std::vector<std::string>{"OK"});
    // A failure reloads too, which takes the stale row out of the list.
    EXPECT_EQ(host.reloads, 1);
    EXPECT_TRUE(library.files().empty()) << "no temporary file is left";
}

TEST_F(LibraryActions, RenameCleansTheNameKeepsTheExtensionAndNeverReplacesAFile) {
    library.preset("Other.pcp", library_test::tonerPreset("Other", "P900"));
    struct Case {
        const char* typed;
        int button;
        const char* expectedFile;  // the file's name afterwards
        const char* alert;         // none: no alert
        bool reloads;
    };
    // Longer than the 255 bytes that common Linux file systems allow for a name, so this rename
    // fails in the file system and not on a check for an existing file.
    const std::string tooLong(260, 'x');
    // Built as a std::string and kept out of the table, whose C strings would end at the NUL.
    const std::string withNul = std::string("War") + '\0' + "m";
    // In the first case the outer blanks and the line break go and the slash becomes a hyphen:
    // "Warm-Cool", then ".pcp". The extension is added even if typed, hence "new.pcp.pcp". A blank
    // or unchanged name and button 1, Cancel, do nothing. A taken name and one that is too long
    // raise an alert.
    const Case cases[] = {
        {"  Warm/Cool \n", 0, "Warm-Cool.pcp", nullptr, true},
        {"new.pcp", 0, "new.pcp.pcp", nullptr, true},
        {" \t\n ", 0, "Warm Toner.pcp", nullptr, false},
        {"Warm Toner", 0, "Warm Toner.pcp", nullptr, false},
        {"Elsewhere", 1, "Warm Toner.pcp", nullptr, false},
        {"Other", 0, "Warm Toner.pcp", "Rename failed", true},
        {tooLong.c_str(), 0, "Warm Toner.pcp", "Rename failed", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Clears away what the previous case left under a new name, so each case starts with
        // exactly two files.
        for (const auto& file : library.files())
            if (file != "Other.pcp") fs::remove(library.folder() / file);
        library.preset("Warm Toner.pcp", library_test::tonerPreset("Warm", "P900"));
        host.select("Warm Toner");
        // Host and prompter serve all the cases, so each case is judged by how far the counts have
        // grown.
        const int reloadsBefore = host.reloads;
        const std::size_t alertsBefore = prompter.alerts().size();
        // The answer is queued before the action, which asks and reads it within the one call.
        prompter.pushAlertResponse({c.button, false, {c.typed}});
        actions.renameSelected();

        const auto alerts = prompter.alerts();
        // Refers into the local list taken just above, at the place where this case's first alert
        // landed.
        const platform::AlertRequest& asked = alerts[alertsBefore];
        EXPECT_EQ(asked.title, "Rename \u201cWarm Toner\u201d");
        EXPECT_EQ(asked.buttons, (std::vector<std::string>{"Rename", "Cancel"}));
        ASSERT_EQ(asked.textFields.size(), 1u);
        EXPECT_EQ(asked.textFields[0].initialText, "Warm Toner");
        EXPECT_TRUE(fs::exists(library.folder() / c.expectedFile));
        EXPECT_EQ(library.files().size(), 2u) << "nothing lost, nothing added";
        // The neighbour must keep its own contents, which a rename onto its name would have
        // replaced.
        EXPECT_EQ(testing_support::readText(library.folder() / "Other.pcp").find("\"Other\"") != std::string::npos,
                  true);
        // The question counts as one alert and a failure adds a second.
        EXPECT_EQ(alerts.size(), alertsBefore + (c.alert ? 2u : 1u));
        if (c.alert) EXPECT_EQ(alerts.back().title, c.alert);
        // A rename that was tried reloads whether it worked or not; one that was dropped
        // beforehand does not.
        EXPECT_EQ(host.reloads - reloadsBefore, c.reloads ? 1 : 0);
    }

    // A NUL in the typed name would cut the path short: refused.
    host.select("Warm Toner");
    // The whole string, with its NUL, reaches the action here.
    prompter.pushAlertResponse({0, false, {withNul}});
    actions.renameSelected();
    EXPECT_EQ(alertTitles().back(), "Rename failed");
    EXPECT_TRUE(fs::exists(library.folder() / "Warm Toner.pcp"));
    EXPECT_FALSE(fs::exists(library.folder() / "War.pcp"));
}

TEST_F(LibraryActions, ImportCopiesEachChosenFileAndReportsEachFailure) {
    const fs::path outside = library.home().home() / "outside";
    fs::create_directories(outside);
    // The preset helper writes only into the library, so the file is made there, its text copied
    // outside, and the original removed so that the import starts without it.
    testing_support::writeText(outside / "Warm.pcp", testing_support::readText(library.preset(
                                                         "tmp.pcp", library_test::tonerPreset("W", "P"))));
    fs::remove(library.folder() / "tmp.pcp");
    // A directory with a profile's extension passes for a choice in the panel but fails when
    // copied as a file.
    fs::create_directory(outside / "Album.vlm");  // cannot be copied
    testing_support::writeText(outside / "set.vlmx", "{}");
    library.text("set.vlmx", "old");

    // The failing item stands in the middle, so the result shows that the files after it are still
    // imported.
    prompter.pushOpenPanelResult({outside / "Warm.pcp", outside / "Album.vlm", outside / "set.vlmx"});
    actions.importProfiles();

    const auto requests = prompter.requests();
    const auto& panel = std::get<platform::OpenPanelRequest>(requests.at(0));
    EXPECT_EQ(panel.title, "Import profiles into the library");
    EXPECT_EQ(panel.allowedExtensions, (std::vector<std::string>{"pcp", "vlm", "vlmx", "vlmc", "pdx"}));
    EXPECT_TRUE(panel.allowsMultipleSelection);
    ASSERT_THAT(alertTitles(), ElementsAre("Import failed"));
    EXPECT_THAT(prompter.alerts()[0].message, ::testing::StartsWith("Album.vlm: "));
    EXPECT_GT(prompter.alerts()[0].message.size(), std::string("Album.vlm: ").size());
    // Capital letters sort before small ones in byte order, so "Warm.pcp" comes first.
    EXPECT_THAT(library.files(), ElementsAre("Warm.pcp", "set.vlmx"));
    EXPECT_EQ(testing_support::readText(library.folder() / "set.vlmx"), "{}") << "replaced by the import";
    // Only files that were really copied are noted; the failed one is missing.
    EXPECT_THAT(recents.noted, ElementsAre("Warm.pcp", "set.vlmx"));
    // One reload for the whole import, not one for each file.
    EXPECT_EQ(host.reloads, 1);
    // The row takes its title from the file name, since the preset itself is named "W"; the
    // heading shows the printer "P" given to it.
    EXPECT_THAT(library_test::rowTitles(host.model), ElementsAre("# Toner Presets \u2014 P", "Warm"))
        << ".vlmx is copied but not listed";

    // The same file again, and a file that already lies in the library: one copy each, unchanged.
    const auto inode = [](const fs::path& file) {
        struct stat status {};
        ::stat(file.c_str(), &status);
        return status.st_ino;
    };
    // The inode tells whether the file itself was replaced: writing a new file and moving it into
    // place would give another number even with the same contents.
    const auto before = inode(library.folder() / "set.vlmx");
    prompter.pushOpenPanelResult({outside / "Warm.pcp", library.folder() / "set.vlmx"});
    actions.importProfiles();
    EXPECT_THAT(library.files(), ElementsAre("Warm.pcp", "set.vlmx"));
    EXPECT_EQ(inode(library.folder() / "set.vlmx"), before) << "a file onto itself is left alone";
    EXPECT_EQ(host.reloads, 2);

    // Cancelled: no reload.
    actions.importProfiles();
    // No panel result was queued for this last import, and the scripted prompter answers that as a
    // cancel.
    EXPECT_EQ(host.reloads, 2);
}

TEST_F(LibraryActions, ExportCopiesTheFileOutAndReplacesWhatIsThere) {
    const fs::path process = library.process("Platinum.pdx");
    const fs::path out = library.home().home() / "export";
    fs::create_directories(out);
    testing_support::writeText(out / "Old.pdx", "old");

    actions.exportSelected();  // nothing selected
    // Without a selection the action stops before it shows a save panel.
    EXPECT_TRUE(prompter.requests().empty());

    host.select("Platinum");
    prompter.pushSavePanelResult(out / "Old.pdx");
    actions.exportSelected();
    const auto panel = std::get<platform::SavePanelRequest>(prompter.requests().at(0));
    EXPECT_EQ(panel.suggestedName, "Platinum.pdx");
    EXPECT_TRUE(panel.allowedExtensions.empty());
    EXPECT_EQ(testing_support::readText(out / "Old.pdx"), testing_support::readText(process));

    // The three queued results are used up in this order by the loop below. Exporting onto the
    // file itself changes nothing and raises no alert, the missing folder gives the one alert, and
    // the empty result is a cancel.
    prompter.pushSavePanelResult(process);  // onto itself
    prompter.pushSavePanelResult(out / "missing" / "Platinum.pdx");
    prompter.pushSavePanelResult(std::nullopt);
    for (int i = 0; i < 3; ++i) actions.exportSelected();
    EXPECT_THAT(alertTitles(), ElementsAre("Export failed"));
    EXPECT_EQ(host.reloads, 0) << "export never rescans";
    EXPECT_THAT(library.files(), ElementsAre("Platinum.pdx"));
}

TEST_F(LibraryActions, DeleteMovesTheFileToTheTrashWithoutAsking) {
    library.component("Selenium.vlmc");
    host.select("Selenium");
    actions.deleteSelected();
    EXPECT_TRUE(prompter.requests().empty()) << "no question, no alert";
    EXPECT_TRUE(library.files().empty());
    // The freedesktop.org trash layout: the file goes under files, and a record of the same name
    // with .trashinfo added goes under info.
    const fs::path trash = library.home().dataHome() / "Trash";
    EXPECT_TRUE(fs::exists(trash / "files" / "Selenium.vlmc"));
    EXPECT_TRUE(fs::exists(trash / "info" / "Selenium.vlmc.trashinfo"));
    EXPECT_EQ(host.reloads, 1);
    // The group's header goes together with its last entry.
    EXPECT_TRUE(host.model.rows().empty());

    // Gone before it could be trashed: said, and rescanned.
    library.component("Gone.vlmc");
    host.select("Gone");
    fs::remove(library.folder() / "Gone.vlmc");
    actions.deleteSelected();
    EXPECT_THAT(alertTitles(), ElementsAre("Delete failed"));
    EXPECT_FALSE(prompter.alerts()[0].message.empty());
    // The second reload comes from the failed delete, which clears the row of the missing file.
    EXPECT_EQ(host.reloads, 2);
}

TEST_F(LibraryActions, RevealShowsTheFileOrTheLibraryFolder) {
    RecordingWorkspace workspace;
    base::ScopedWorkspace scopedWorkspace(workspace);
    const fs::path file = library.process("Platinum.pdx");
    host.select("Platinum");
    actions.revealSelected();
    // A header row has no entry, so revealing falls back to the library folder, which is opened
    // instead of selected in its parent.
    host.selected = 0;  // the group header
    actions.revealSelected();
    EXPECT_THAT(workspace.calls, ElementsAre("select " + file.string(), "open " + library.folder().string()));
    EXPECT_TRUE(prompter.alerts().empty());

    // No file manager at all: the user is told where the library is, and where a selected file is.
    workspace.answers = false;
    // The header is still selected here, so the folder's alert comes first and the file's second.
    actions.revealSelected();
    host.select("Platinum");
    actions.revealSelected();
    // Must hold before the alerts are read by index.
    ASSERT_THAT(alertTitles(), ElementsAre("Could Not Show the Profiles Folder", "Could Not Show the File"));
    // The path stands in the accessory text, apart from the message; for a file it appears in the
    // message as well.
    EXPECT_EQ(prompter.alerts()[0].accessoryText, library.folder().string());
    EXPECT_EQ(prompter.alerts()[1].accessoryText, file.string());
    EXPECT_NE(prompter.alerts()[1].message.find(file.string()), std::string::npos);
}

TEST_F(LibraryActions, WithNoFileManagerOnThePathEachRevealTellsThePath) {
    platform::TemporaryDirectory emptyBin("pellor-no-file-manager");
    // The empty directory is the whole search path, so no program for opening files can be found
    // by name.
    testing_support::ScopedEnv env("PATH", emptyBin.path().string());
    // An empty optional unsets the variable, so the session bus address does not lead to a file
    // manager either.
    env.set("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    // The real workspace, not the recorder, so its own failure to find a file manager is what
    // triggers the alerts.
    base::DesktopWorkspace desktop;
    base::ScopedWorkspace scopedWorkspace(desktop);
    const fs::path file = library.process("Platinum.pdx");
    host.select("Platinum");
    actions.revealSelected();
    host.selected = 0;  // the group header: the folder
    actions.revealSelected();
    ASSERT_THAT(alertTitles(), ElementsAre("Could Not Show the File", "Could Not Show the Profiles Folder"));
    EXPECT_EQ(prompter.alerts()[0].accessoryText, file.string());
    EXPECT_EQ(prompter.alerts()[1].accessoryText, library.folder().string());
}

TEST_F(LibraryActions, UseInPrintLayoutHandsOnlyTonerPresetsToThePrintLayout) {
    curvefiles_test::ScopedDomainFactory factory;
    curvefiles_test::FakeController layout;
    int shown = 0;
    // Replaces the global way of opening the print layout with one that counts the calls and hands
    // out the fake controller.
    base::SheetLayoutShellInterface::setShowPrintLayoutWindow([&]() -> base::SheetLayoutShellInterface* {
        ++shown;
        return &layout;
    });
    library.preset("Warm.pcp", library_test::tonerPreset("Warm", "P900"));
    library.component("Selenium.vlmc");
    library.toning("Split.vlm");

    actions.useSelectedInPrintLayout();  // nothing selected
    for (const char* other : {"Selenium", "Split"}) {
        host.select(other);
        actions.useSelectedInPrintLayout();
    }
    // Other kinds of entry do not even open the window.
    EXPECT_EQ(shown, 0);
    host.select("Warm");
    actions.useSelectedInPrintLayout();
    EXPECT_EQ(shown, 1);
    // Checked fatally because the next lines read through it.
    ASSERT_TRUE(layout.view.sheet.defaultProfile) << "applied as the sheet's default: no image was named";
    EXPECT_EQ(layout.view.sheet.defaultProfile->name, "Warm");
    EXPECT_EQ(layout.view.sheet.defaultProfile->curve, (std::vector<double>{0, 30, 60, 100}));

    // No print layout window could be made: nothing happens.
    base::SheetLayoutShellInterface::setShowPrintLayoutWindow([] { return nullptr; });
    // "Warm" is still selected, so the action gets as far as asking for the window and has to cope
    // with a null answer.
    actions.useSelectedInPrintLayout();
    // The hook is global and would outlast this test, so it is emptied again.
    base::SheetLayoutShellInterface::setShowPrintLayoutWindow({});
}

// Runs `body` in a child process that has given up root, so that permission bits hold; its exit code comes back.
int runAsNobody(const std::function<int()>& body) {
    // The child works on a copy of the process. Nothing it changes in memory comes back, and a
    // failed expectation in it does not reach the parent's test run; only files and the exit code
    // do.
    const pid_t pid = ::fork();
    if (pid == 0) {
        int code = 99;
        // Root ignores permission bits, so it has to be given up. The group goes first, because
        // after setuid the process may no longer change it. A process that is not root runs the
        // body as it is. Code 97 means that the change was refused.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(97);
        // An exception must not climb into the copied test runner. It becomes 98, and _exit then
        // ends the child without running the fixture's destructors, which belong to the parent.
        try {
            code = body();
        } catch (...) {
            code = 98;
        }
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal gives 128 plus the signal's number, as in a shell: 139 for signal
    // 11.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(LibraryActions, AReadOnlyFolderFailsEveryActionAndKeepsEveryFile) {
    library.preset("Warm.pcp", library_test::tonerPreset("Warm", "P900"));
    library.process("Platinum.pdx");
    const fs::path outside = library.home().home() / "outside";
    const fs::path lockedOut = library.home().home() / "locked-export";
    fs::create_directories(outside);
    fs::create_directories(lockedOut);
    testing_support::writeText(outside / "New.pdx", testing_support::readText(library.folder() / "Platinum.pdx"));
    // A file already stands at the export's target, so a failed export must also leave the old
    // contents there.
    testing_support::writeText(lockedOut / "Warm.pcp", "kept");
    const std::vector<std::string> before = library.files();
    const std::string warm = testing_support::readText(library.folder() / "Warm.pcp");

    // Every folder on the way may be entered; the library and the export folder may not be written.
    for (fs::path folder = library.folder(); folder != library.home().home().parent_path();
         folder = folder.parent_path())
        ::chmod(folder.c_str(), 0755);
    ::chmod(library.folder().c_str(), 0555);
    ::chmod(lockedOut.c_str(), 0555);

    // The child brings its own prompter, host and actions, and compares the titles itself, since
    // only a number can be returned.
    const int result = runAsNobody([&] {
        platform::ScriptedPrompter child;
        platform::ScopedPrompter scopedChild(child);
        Host childHost;
        ProfileLibraryActions childActions(childHost);
        child.pushOpenPanelResult({outside / "New.pdx"});
        childActions.importProfiles();
        childHost.select("Warm");
        child.pushSavePanelResult(lockedOut / "Warm.pcp");
        childActions.exportSelected();
        childActions.duplicateSelected();
        child.pushAlertResponse({0, false, {"Cool"}});
        childActions.renameSelected();
        childActions.deleteSelected();
        std::vector<std::string> titles;
        for (const auto& alert : child.alerts()) titles.push_back(alert.title);
        // Six titles for five actions, because the rename question is listed before its failure.
        const std::vector<std::string> expected{"Import failed",           "Export failed", "Duplicate failed",
                                                "Rename \u201cWarm\u201d", "Rename failed", "Delete failed"};
        return titles == expected ? 0 : 1;
    });
    ::chmod(library.folder().c_str(), 0755);
    ::chmod(lockedOut.c_str(), 0755);
    // Skips only after the permissions are restored, so that the temporary folders can be cleaned
    // up on this path too.
    if (result == 97) GTEST_SKIP() << "cannot give up root here";

    EXPECT_EQ(result, 0) << "every action told its failure";
    // Compares the names with the list taken before the folder was locked, which would also reveal
    // a temporary file left behind.
    EXPECT_EQ(library.files(), before);
    EXPECT_EQ(testing_support::readText(library.folder() / "Warm.pcp"), warm);
    EXPECT_EQ(testing_support::readText(lockedOut / "Warm.pcp"), "kept");
}

}  // namespace
