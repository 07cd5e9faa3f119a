/*
 * Puts the prompter's save panel and the format save panel through the same scenarios, so that
 * both follow the same naming and folder rules. A TypedSave is handed to typeIntoNextSavePanel
 * before the panel runs, since the run blocks; it then holds what the panel showed: its starting
 * folder and any warning. The tests cover the extension that ends up in the name, the question
 * about an existing file, and the folder a panel opens in.
 */
#include "platform/qt/qt_format_save_panel.h"
#include "platform/qt/qt_prompter.h"
#include "platform/qt/save_file_dialog.h"
#include "platform/save_names.h"
#include "platform/settings.h"
#include "support/save_name_cases.h"
#include "support/save_panel_driving.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>

namespace {

namespace fs = std::filesystem;

using testing_support::TypedSave;

// Each real panel of this layer, run with the allowed extensions of a case.
using PanelRun = std::function<std::optional<fs::path>(const platform::SavePanelRequest&)>;

// Each entry pairs a name for failure traces with a function that builds a fresh panel on every
// call, so no panel object carries state from one case to the next.
std::vector<std::pair<std::string, PanelRun>> panels() {
    return {
        {"prompter",
         [](const platform::SavePanelRequest& request) {
             qt::QtPrompter prompter;
             return prompter.savePanel(request);
         }},
        {"format panel",
         [](const platform::SavePanelRequest& request) {
             platform::FormatSavePanelRequest formatRequest;
             // The plain request is embedded whole, so its folder and extensions apply here too.
             // No format callback is set, so nothing in this run replaces the extensions.
             formatRequest.panel = request;
             formatRequest.formats = {"16-bit TIFF", "8-bit TIFF"};
             qt::QtFormatSavePanel panel(formatRequest);
             return panel.runModal();
         }},
    };
}

TEST(SavePanels, TheRealPanelsWriteAnAllowedExtensionOrWarnAndStayOpen) {
    testing_support::IsolatedHome home;
    std::deque<TypedSave> seen;  // kept for the whole test: the panels' watches refer to them
    for (const auto& [panelName, run] : panels()) {
        for (const auto& c : testing_support::saveNameCases()) {
            if (!c.typeable) continue;
            SCOPED_TRACE(panelName + ": " + c.typed);
            platform::SavePanelRequest request;
            request.title = "Save";
            request.allowedExtensions = c.allowed;
            request.directory = home.home();
            // Adding at the end of a deque leaves references to earlier elements valid. A growing
            // vector would move them and leave the watches with dangling references.
            TypedSave& typed = seen.emplace_back();
            testing_support::typeIntoNextSavePanel(c.typed, typed);
            const std::optional<fs::path> chosen = run(request);
            EXPECT_TRUE(typed.shown);
            // A case with a written name must return that file without a warning. Otherwise
            // nothing is returned, and the warning must be the shared title, a line break and the
            // problem reported by savedFileName, so panel and naming rule cannot drift apart.
            if (c.written) {
                EXPECT_EQ(chosen, home.home() / *c.written);
                EXPECT_EQ(typed.warning, "");
            } else {
                EXPECT_EQ(chosen, std::nullopt);
                EXPECT_EQ(typed.warning,
                          std::string(platform::unusableFileNameTitle) + "\n" +
                              platform::savedFileName(home.home() / c.typed, c.allowed).problem);
            }
        }
    }
}

TEST(SavePanels, AReplacedFileIsAskedAboutUnderTheNameThatIsWritten) {
    testing_support::IsolatedHome home;
    // "Matte" becomes Matte.icc, which exists: the panel asks about that file and, when told no, stays open.
    testing_support::writeText(home.home() / "Matte.icc", "old");
    platform::SavePanelRequest request;
    request.allowedExtensions = {"icc"};
    request.directory = home.home();
    TypedSave typed;
    testing_support::typeIntoNextSavePanel("Matte", typed);
    qt::QtPrompter prompter;
    EXPECT_EQ(prompter.savePanel(request), std::nullopt);
    // The search is for the full name with its extension; a question that only repeated the typed
    // "Matte" would not pass.
    EXPECT_NE(typed.warning.find("Matte.icc"), std::string::npos) << typed.warning;
}

TEST(SavePanels, EachPanelOpensInTheFolderLastUsedForItsKindOfFile) {
    testing_support::IsolatedHome home;
    const fs::path pictures = home.home() / "Pictures";
    const fs::path elsewhere = home.home() / "prints";
    fs::create_directories(pictures);
    fs::create_directories(elsewhere);
    for (const auto& [panelName, run] : panels()) {
        SCOPED_TRACE(panelName);
        // Both panels use the same remembered folder. Without this reset the second panel would
        // start from what the first one left behind and not from Pictures.
        platform::Settings::standard().remove("lastSaveFolder.tiff");
        platform::SavePanelRequest request;
        request.allowedExtensions = {"tiff", "tif"};

        TypedSave first;
        // The typed absolute path leads out of the folder the panel opened in. The panel must open
        // in Pictures, yet the folder to remember is the one of the chosen file.
        testing_support::typeIntoNextSavePanel((elsewhere / "sheet").string(), first);
        EXPECT_EQ(run(request), elsewhere / "sheet.tiff");
        EXPECT_EQ(first.directory.toStdString(), pictures.string());

        TypedSave second;
        // Only a bare name is typed, so the result lands in prints only if the panel really opened
        // there.
        testing_support::typeIntoNextSavePanel("again", second);
        EXPECT_EQ(run(request), elsewhere / "again.tiff");
        EXPECT_EQ(second.directory.toStdString(), elsewhere.string());

        // A folder the request names wins over the remembered one.
        request.directory = home.home();
        TypedSave third;
        testing_support::typeIntoNextSavePanel("named", third);
        EXPECT_EQ(run(request), home.home() / "named.tiff");
        EXPECT_EQ(third.directory.toStdString(), home.home().string());
    }
}

}  // namespace
