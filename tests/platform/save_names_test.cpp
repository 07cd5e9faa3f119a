/*
 * Checks how a typed save name becomes the file to write, and which folder a save starts in. One
 * table of cases runs through the bare rule, the scripted prompter and a scripted format panel,
 * which must agree on the file or on refusing the name. The folder test builds up an isolated home
 * step by step, so its expectations depend on the folders and settings left by the lines before
 * them.
 */
#include "platform/format_save_panel.h"
#include "platform/prompter.h"
#include "platform/save_names.h"
#include "platform/settings.h"
#include "support/save_name_cases.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <variant>

namespace {

namespace fs = std::filesystem;

using testing_support::saveNameCases;

// A row without a written name stands for a refusal. Otherwise the expected file is the written
// name, not the typed one, inside the given folder.
std::optional<fs::path> expectedFile(const fs::path& folder, const testing_support::SaveNameCase& c) {
    if (!c.written) return std::nullopt;
    return folder / *c.written;
}

// The rule itself, the scripted prompter and the scripted format panels all answer the same table; a refused
// name is told with the panel's warning.
TEST(SaveNames, EverySavePanelWritesAnAllowedExtensionOrRefusesTheName) {
    const fs::path folder = "/tmp/out";
    for (const auto& c : saveNameCases()) {
        SCOPED_TRACE(c.typed);
        const platform::SavedFileName saved = platform::savedFileName(folder / c.typed, c.allowed);
        EXPECT_EQ(saved.file, expectedFile(folder, c));
        // A file and a problem exclude each other: the problem text is empty exactly when the row
        // has a written name.
        EXPECT_EQ(saved.problem.empty(), c.written.has_value()) << saved.problem;

        // A new prompter for each row keeps the alerts counted below from adding up across rows.
        platform::ScriptedPrompter prompter;
        platform::ScopedPrompter scoped(prompter);
        prompter.pushSavePanelResult(folder / c.typed);
        platform::SavePanelRequest request;
        request.allowedExtensions = c.allowed;
        EXPECT_EQ(prompter.savePanel(request), expectedFile(folder, c));

        platform::ScriptedFormatSavePanels panels;
        platform::ScopedFormatSavePanelFactory factory(panels.factory());
        panels.push({{}, folder / c.typed, {}});
        platform::FormatSavePanelRequest formatRequest;
        formatRequest.panel.allowedExtensions = c.allowed;
        formatRequest.formats = {"only"};
        EXPECT_EQ(platform::FormatSavePanel::make(formatRequest)->runModal(), expectedFile(folder, c));

        const auto alerts = prompter.alerts();
        // The refused name has gone through two panels, the prompter's own and the format panel,
        // hence two alerts. The direct call to savedFileName came before the prompter existed and
        // adds none.
        ASSERT_EQ(alerts.size(), c.written ? 0u : 2u);
        for (const auto& alert : alerts) {
            EXPECT_EQ(alert.title, platform::unusableFileNameTitle);
            EXPECT_EQ(alert.message, saved.problem);
            EXPECT_EQ(alert.style, platform::AlertStyle::warning);
        }
    }
}

TEST(SaveNames, AnEmptyNameIsRefusedAndACancelledPanelStaysCancelled) {
    EXPECT_EQ(platform::savedFileName("", {"icc"}).file, std::nullopt);
    // A trailing slash leaves the path without a file name, which counts as nothing typed.
    EXPECT_EQ(platform::savedFileName("/tmp/out/", {"icc"}).problem, "Please type a name for the file.");
    EXPECT_EQ(platform::savedFileName("/tmp/out/...", {"icc"}).file, std::nullopt);

    platform::ScriptedPrompter prompter;
    prompter.pushSavePanelResult(std::nullopt);
    platform::SavePanelRequest request;
    request.allowedExtensions = {"icc"};
    EXPECT_EQ(prompter.savePanel(request), std::nullopt);
    // Cancelling and refusing both return no file; the absence of an alert is what tells a cancel
    // apart.
    EXPECT_TRUE(prompter.alerts().empty());
}

TEST(SaveNames, EachKindOfFileStartsInTheFolderLastUsedForIt) {
    testing_support::IsolatedHome home;
    const fs::path pictures = home.home() / "Pictures";
    const fs::path documents = home.home() / "Documents";

    // No user folders yet: the home folder.
    EXPECT_EQ(platform::saveFolderFor({"icc"}), home.home());
    fs::create_directories(pictures);
    EXPECT_EQ(platform::saveFolderFor({"tiff", "tif"}), pictures);
    EXPECT_EQ(platform::saveFolderFor({"icc"}), pictures);  // no Documents folder: Pictures rather than home
    fs::create_directories(documents);
    EXPECT_EQ(platform::saveFolderFor({"icc"}), documents);
    // The kind of file is found without regard to case, so PNG starts in the pictures folder.
    EXPECT_EQ(platform::saveFolderFor({"PNG"}), pictures);

    // The desktop's own names for the folders win.
    const fs::path bilder = home.home() / "Bilder";
    fs::create_directories(bilder);
    // Pictures still exists at this point, so the next check passes only if this entry is read and
    // $HOME in it is expanded to the isolated home.
    testing_support::writeText(home.configHome() / "user-dirs.dirs",
                               "# written by xdg-user-dirs-update\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    EXPECT_EQ(platform::saveFolderFor({"tiff"}), bilder);

    const fs::path profiles = home.home() / "work" / "profiles";
    fs::create_directories(profiles);
    // The path names a file, but its parent folder is what gets stored, under a key that ends in
    // the extension.
    platform::rememberSaveFolder({"icc"}, profiles / "Matte.icc");
    EXPECT_EQ(platform::Settings::standard().stringValue("lastSaveFolder.icc"), profiles.string());
    EXPECT_EQ(platform::saveFolderFor({"icc"}), profiles);
    EXPECT_EQ(platform::saveFolderFor({"ICC"}), profiles);
    EXPECT_EQ(platform::saveFolderFor({"pdx"}), documents);  // another kind keeps its own folder

    // A remembered folder that is gone falls back to the default.
    fs::remove_all(profiles);
    EXPECT_EQ(platform::saveFolderFor({"icc"}), documents);
    // A folder that cannot be written as settings text is not remembered.
    platform::rememberSaveFolder({"icc"}, home.home() / "caf\xE9" / "x.icc");
    // A lone E9 byte is not valid UTF-8, so the call leaves the setting as it was. The earlier
    // value is still there even though its folder has been removed.
    EXPECT_EQ(platform::Settings::standard().stringValue("lastSaveFolder.icc"), profiles.string());
}

}  // namespace
