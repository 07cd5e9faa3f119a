// The Lightroom plug-in installer in a fake home with Lightroom's folders, a fake application (resources and
// pellor-lr) and scripted alerts. The preference fixtures are made by
// tests/fixtures/app/shell/lightroom/make_preferences.py.
#include "app/base/lightroom_plugin_installer.h"
#include "app/shell/desktop_test_support.h"
#include "platform/prompter.h"
#include "platform/settings.h"
#include "support/test_support.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace lr = base::LightroomPluginInstaller;
using desktop_test::writeFile;
using testing_support::readText;

namespace {

// The complete message after an installation, and the part before the warning when a hand-added
// copy is found.
const char* const kSuccessText =
    "Restart Lightroom Classic and the plug-in loads automatically. The actions are under File > Plug-in Extras.";

// A scene of three parts that tests can change separately: the application with its bundled
// plug-in and helper, Lightroom's folders in the fake home, and the installed copy. Nothing is set
// up beforehand, so an empty scene is an incomplete application without Lightroom.
class LightroomInstaller : public ::testing::Test {
public:  // the table-driven cases set the scene through these
    LightroomInstaller() : scopedPrompter_(prompter) {}

    fs::path home() const { return home_.home(); }
    // Lightroom counts as present once this folder exists; Modules below it may still be missing.
    fs::path support() const { return home() / "Library/Application Support/Adobe/Lightroom"; }
    fs::path modules() const { return support() / "Modules"; }
    fs::path installed() const { return modules() / "PellorLightroom.lrplugin"; }
    fs::path bundled() const { return app.resources() / "PellorLightroom.lrplugin"; }

    // The fixture plug-in (version 1.4.0, with a sub-folder) in the application's resources.
    void makeBundledPlugin() const {
        // No overwrite option is given, so a file that is already there makes the copy throw.
        // Tests that call this repeatedly remove the bundled plug-in first.
        fs::copy(testing_support::fixture("app/shell/lightroom/PellorLightroom.lrplugin"), bundled(),
                 fs::copy_options::recursive);
    }
    // A complete application and a Lightroom that has run.
    void makeReadySetup() const {
        makeBundledPlugin();
        app.makeHelper();
        // Modules is left out on purpose, since creating it is part of the installation.
        fs::create_directories(support());
    }
    // An installed copy with the given Info.lua and helper-path.txt (none: no such file).
    void makeInstalledCopy(const std::string& infoLua, const std::optional<std::string>& helperPath) const {
        writeFile(installed() / "Info.lua", infoLua);
        // A missing helper-path.txt and an empty one are different scenes, hence the optional.
        if (helperPath) writeFile(installed() / "helper-path.txt", *helperPath);
    }
    void makeCurrentInstalledCopy() const {
        // Uses the fixture's own Info.lua and the path of the present helper, so neither the
        // version nor the helper gives a reason to install again.
        makeInstalledCopy(readText(testing_support::fixture("app/shell/lightroom/PellorLightroom.lrplugin/Info.lua")),
                          app.helper().string());
    }
    void usePreferences(const std::string& fixtureName) const {
        const auto file = home() / "Library/Preferences/com.adobe.LightroomClassicCC7.plist";
        fs::create_directories(file.parent_path());
        // Some tests put several fixtures in place one after the other, and the copy would fail on
        // the second without this.
        fs::copy_file(testing_support::fixture("app/shell/lightroom/" + fixtureName), file,
                      fs::copy_options::overwrite_existing);
    }

    std::vector<std::string> alertTitles() const {
        std::vector<std::string> titles;
        for (const auto& alert : prompter.alerts()) titles.push_back(alert.title);
        return titles;
    }

    testing_support::IsolatedHome home_;
    desktop_test::FakeApplication app;
    platform::ScriptedPrompter prompter;

private:
    // Declared last, so it is built after the prompter it refers to and destroyed before it.
    platform::ScopedPrompter scopedPrompter_;
};

TEST_F(LightroomInstaller, DecidesTheStatusInOrder) {
    struct Case {
        const char* what;
        bool plugin;
        std::optional<bool> helperExecutable;  // none: no pellor-lr
        bool lightroomSupport;
        bool installedCopy;
        lr::Status expected;
    };
    // The first obstacle decides: the bundled plug-in, then the helper, then Lightroom's folder,
    // then the installed copy. The second row has all the rest in order and still reports the
    // plug-in, and a helper that cannot be executed counts like a missing one.
    const std::vector<Case> cases = {
        {"nothing at all", false, std::nullopt, false, false,
         lr::Status::appBuildIncomplete("the bundled PellorLightroom.lrplugin resource")},
        {"plug-in missing, helper present", false, true, true, true,
         lr::Status::appBuildIncomplete("the bundled PellorLightroom.lrplugin resource")},
        {"helper missing", true, std::nullopt, true, true,
         lr::Status::appBuildIncomplete("the pellor-lr helper beside the program")},
        {"helper not executable", true, false, true, true,
         lr::Status::appBuildIncomplete("the pellor-lr helper beside the program")},
        {"Lightroom has not run", true, true, false, false, lr::Status::lightroomNotFound()},
        {"support folder without Modules", true, true, true, false, lr::Status::notInstalled()},
        {"installed", true, true, true, true, lr::Status::installed("1.4.0", "1.4.0")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows share one home, so whatever an earlier row made is removed first. Removing
        // something that is not there is no error.
        fs::remove_all(bundled());
        fs::remove(app.helper());
        fs::remove_all(home() / "Library");
        if (c.plugin) makeBundledPlugin();
        // The condition asks whether there is a helper at all, and the value then decides whether
        // it is executable: with false the file is still made.
        if (c.helperExecutable) app.makeHelper(*c.helperExecutable);
        if (c.lightroomSupport) fs::create_directories(support());
        if (c.installedCopy) makeCurrentInstalledCopy();
        EXPECT_EQ(lr::status(), c.expected);
    }
}

TEST_F(LightroomInstaller, ReadsThePluginVersionFromInfoLua) {
    // All three numbers are needed, each written as name, space, equals sign, space, in lower
    // case. The digits are taken as text up to the first other character, so "04" keeps its zero
    // and "2beta" gives 2. The first match counts, so the later "major = 9" is ignored. The byte
    // 0xFF cannot occur in UTF-8 and makes the whole file unreadable.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"VERSION = { major = 1, minor = 4, revision = 0 }", "1.4.0"},
        {"major = 12, minor = 04, revision = 7, major = 9", "12.04.7"},
        {"major = 2beta, minor = 0, revision = 1", "2.0.1"},
        {"VERSION = { major=1, minor = 4, revision = 0 }", std::nullopt},
        {"VERSION = { major = 1, minor = 4 }", std::nullopt},
        {"VERSION = { major = x, minor = 4, revision = 0 }", std::nullopt},
        {"VERSION = { Major = 1, minor = 4, revision = 0 }", std::nullopt},
        {"major = 1, minor = 4, revision = 0 \xFF", std::nullopt},
        {"", std::nullopt},
    };
    const fs::path plugin = home() / "plugin";
    for (const auto& [text, expected] : cases) {
        writeFile(plugin / "Info.lua", text);
        EXPECT_EQ(lr::pluginVersion(plugin), expected) << text;
    }
    EXPECT_EQ(lr::pluginVersion(home() / "no-plugin"), std::nullopt);
    fs::remove(plugin / "Info.lua");
    // A folder in place of the file exists but cannot be read as text, and must give no version
    // instead of an error.
    fs::create_directories(plugin / "Info.lua");
    EXPECT_EQ(lr::pluginVersion(plugin), std::nullopt);
}

TEST_F(LightroomInstaller, UnreadableVersionsCountAsUnknown) {
    makeReadySetup();
    // Without spaces around the equals sign the bundled version is unreadable; the installed one
    // below lacks its revision.
    writeFile(bundled() / "Info.lua", "major=1");
    makeInstalledCopy("major = 1, minor = 4", app.helper().string());
    // A copy without a readable version still counts as installed, so the status must not fall
    // back to notInstalled.
    EXPECT_EQ(lr::status(), lr::Status::installed("unknown", "unknown"));
}

TEST_F(LightroomInstaller, MatchesTheRecordedHelperPath) {
    makeReadySetup();
    const std::string helper = app.helper().string();
    // White space at both ends is ignored, as an editor may add a line end; apart from that the
    // text must be equal. A trailing slash already makes it another path, and an empty or missing
    // record matches nothing.
    const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
        {helper, true},
        {helper + "\n", true},
        {"  " + helper + " \t\r\n", true},
        {helper + "/", false},
        {"/Applications/Other Copy/pellor-lr", false},
        {"", false},
        {std::nullopt, false},
    };
    for (const auto& [text, expected] : cases) {
        // Without this the row without a file would find the helper-path.txt of the row before.
        fs::remove_all(installed());
        makeInstalledCopy("major = 1", text);
        EXPECT_EQ(lr::installedHelperPathMatches(), expected) << text.value_or("(no file)");
    }
    // Without an executable pellor-lr nothing matches.
    fs::remove_all(installed());
    makeInstalledCopy("major = 1", helper);
    ::chmod(app.helper().c_str(), 0644);
    EXPECT_FALSE(lr::installedHelperPathMatches());
}

TEST_F(LightroomInstaller, InstallCopiesThePluginAndRecordsTheHelper) {
    makeBundledPlugin();
    app.makeHelper();
    fs::create_directories(support());  // Modules is made by the installation
    ASSERT_NO_THROW(lr::install());

    EXPECT_EQ(readText(installed() / "Info.lua"), readText(bundled() / "Info.lua"));
    EXPECT_EQ(readText(installed() / "PluginInit.lua"), "return {}\n");
    // A file in a sub-folder, so a copy of the top level alone would not pass.
    EXPECT_EQ(readText(installed() / "Resources/icon.txt"), "icon\n");
    EXPECT_EQ(readText(installed() / "helper-path.txt"), app.helper().string());  // no line end
    EXPECT_EQ(lr::status(), lr::Status::installed("1.4.0", "1.4.0"));
    // The path that install writes must be accepted by the function that checks it, or each launch
    // would install again.
    EXPECT_TRUE(lr::installedHelperPathMatches());
    // Nothing but the installed copy is left in Modules.
    std::vector<fs::path> entries(fs::directory_iterator(modules()), fs::directory_iterator{});
    EXPECT_EQ(entries, std::vector<fs::path>{installed()});
}

TEST_F(LightroomInstaller, InstallReplacesAnOldCopyWholly) {
    makeReadySetup();
    makeInstalledCopy("major = 1, minor = 0, revision = 0", "/old/pellor-lr");
    // A file that the new version does not have. It vanishes only if the folder is replaced and
    // not copied over.
    writeFile(installed() / "Obsolete.lua", "old");
    lr::install();
    EXPECT_FALSE(fs::exists(installed() / "Obsolete.lua"));
    EXPECT_EQ(lr::pluginVersion(installed()), "1.4.0");
    EXPECT_EQ(readText(installed() / "helper-path.txt"), app.helper().string());
}

TEST_F(LightroomInstaller, InstallKeepsLinksAsLinksAndNeverFollowsThem) {
    makeReadySetup();
    // A link inside the plug-in stays a link in the copy.
    fs::create_symlink("PluginInit.lua", bundled() / "Alias.lua");
    // The installed "copy" is a link to a folder of the user's: the link goes, the folder stays.
    const fs::path usersFolder = home() / "MyPlugins/PellorLightroom.lrplugin";
    writeFile(usersFolder / "Info.lua", "major = 0, minor = 9, revision = 0");
    // install usually makes this folder, but the link needs its parent to exist now.
    fs::create_directories(modules());
    fs::create_directory_symlink(usersFolder, installed());

    lr::install();
    EXPECT_FALSE(fs::is_symlink(installed()));
    // The link's target is kept as the relative text it was, so it points inside the installed
    // copy and not back into the application.
    EXPECT_TRUE(fs::is_symlink(installed() / "Alias.lua"));
    EXPECT_EQ(fs::read_symlink(installed() / "Alias.lua"), "PluginInit.lua");
    // Still the user's version 0.9.0: nothing was written or deleted through the link.
    EXPECT_EQ(readText(usersFolder / "Info.lua"), "major = 0, minor = 9, revision = 0");
}

TEST_F(LightroomInstaller, AFailedCopyLeavesTheWorkingCopyInPlace) {
    makeReadySetup();
    makeCurrentInstalledCopy();
    // The bundled plug-in has no such file, so finding it afterwards proves that the old folder
    // itself was kept.
    writeFile(installed() / "Working.lua", "working");
    // A named pipe cannot be copied: the copy fails halfway through the plug-in.
    ASSERT_EQ(::mkfifo((bundled() / "zz-pipe").c_str(), 0644), 0);

    EXPECT_THROW(lr::install(), std::exception);
    EXPECT_EQ(readText(installed() / "Working.lua"), "working");
    EXPECT_EQ(readText(installed() / "helper-path.txt"), app.helper().string());
    std::vector<fs::path> entries(fs::directory_iterator(modules()), fs::directory_iterator{});
    // The unfinished new copy must be cleared away too, or Lightroom's folder would hold a second
    // plug-in.
    EXPECT_EQ(entries, std::vector<fs::path>{installed()});
}

TEST_F(LightroomInstaller, InstallNamesTheMissingPieceBeforeWritingAnything) {
    fs::create_directories(support());
    // Caught by hand and not with EXPECT_THROW, because the error's content is checked as well.
    try {
        lr::install();
        FAIL() << "no error";
    } catch (const lr::InstallError& error) {
        EXPECT_EQ(error.missing(), "the bundled plugin resource");
        EXPECT_TRUE(std::string(error.what())
                        .starts_with("This build of PellorDN is missing the bundled plugin "
                                     "resource. "));
    }
    makeBundledPlugin();
    // A helper that is present but not executable is reported as missing, the same way status
    // judges it.
    app.makeHelper(false);
    try {
        lr::install();
        FAIL() << "no error";
    } catch (const lr::InstallError& error) {
        EXPECT_EQ(error.missing(), "the pellor-lr helper");
    }
    // Checked after both attempts: the pieces are looked for before Modules is created.
    EXPECT_FALSE(fs::exists(modules()));
}

TEST_F(LightroomInstaller, TheMenuExplainsWhatStopsTheInstallation) {
    struct Case {
        const char* what;
        // Gets the fixture as an argument, so each row can build its scene when its turn comes and
        // not when the table is made.
        std::function<void(LightroomInstaller&)> setUp;
        std::string title;
        std::string message;
        platform::AlertStyle style;
    };
    const std::vector<Case> cases = {
        {"plug-in and helper missing", [](LightroomInstaller&) {}, "This build cannot install the plug-in",
         "It is missing the bundled PellorLightroom.lrplugin resource. This is a build-setup problem, not something "
         "you can fix here — see the integration checklist.",
         platform::AlertStyle::warning},
        {"helper not executable",
         [](LightroomInstaller& t) {
             t.makeBundledPlugin();
             t.app.makeHelper(false);
         },
         "This build cannot install the plug-in",
         "It is missing the pellor-lr helper beside the program. This is a build-setup problem, not something you "
         "can fix here — see the integration checklist.",
         platform::AlertStyle::warning},
        {"Lightroom has not run",
         [](LightroomInstaller& t) {
             t.makeBundledPlugin();
             t.app.makeHelper();
         },
         "Lightroom Classic was not found",
         "Its plug-in folder does not exist yet, which means Lightroom Classic has not run with this home folder. "
         "Start Lightroom once (or create the folder ~/Library/Application Support/Adobe/Lightroom), then choose "
         "Install Lightroom Plug-in… again.",
         platform::AlertStyle::informational},
        {"current copy",
         [](LightroomInstaller& t) {
             t.makeReadySetup();
             t.makeCurrentInstalledCopy();
         },
         "Already installed and current",
         "The Lightroom plug-in (version 1.4.0) is installed and matches this app. Nothing to do.\n\nIn Lightroom, "
         "the actions are under File > Plug-in Extras.",
         platform::AlertStyle::informational},
        {"both versions unreadable",
         [](LightroomInstaller& t) {
             t.makeReadySetup();
             // With both versions unreadable, "unknown" equals "unknown" and the copy counts as
             // current as long as the helper path matches. Otherwise the menu would reinstall
             // without end.
             writeFile(t.bundled() / "Info.lua", "major=1");
             t.makeInstalledCopy("", t.app.helper().string() + "\n");
         },
         "Already installed and current",
         "The Lightroom plug-in (version unknown) is installed and matches this app. Nothing to do.\n\nIn "
         "Lightroom, the actions are under File > Plug-in Extras.",
         platform::AlertStyle::informational},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(app.resources());
        // Put back empty, because copying the plug-in creates only its own folder and needs the
        // parent to exist.
        fs::create_directories(app.resources());
        fs::remove(app.helper());
        fs::remove_all(home() / "Library");
        c.setUp(*this);
        platform::ScriptedPrompter local;
        // Takes the place of the fixture's prompter for one row, so its list holds the alerts of
        // this row alone.
        platform::ScopedPrompter scoped(local);
        lr::runInstall(true);
        ASSERT_EQ(local.alerts().size(), 1u);
        EXPECT_EQ(local.alerts()[0].title, c.title);
        EXPECT_EQ(local.alerts()[0].message, c.message);
        EXPECT_EQ(local.alerts()[0].style, c.style);
        if (c.title == "Lightroom Classic was not found") {
            // The alert tells the user how to create the folder; the menu must not do so itself,
            // or Lightroom would seem to be present next time.
            EXPECT_FALSE(fs::exists(support()));
        }
        if (c.title == "This build cannot install the plug-in") {
            // An application that cannot install leaves no trace in the home folder.
            EXPECT_FALSE(fs::exists(home() / "Library"));
        }
    }
}

TEST_F(LightroomInstaller, NoCopyIsTreatedAsRelocatedWhateverItsFolderIsCalled) {
    // Nothing here moves a program before it runs, so a folder that happens to carry the Mac's relocation name
    // is an ordinary folder: the plug-in installs and no "move it first" advice is given.
    makeReadySetup();
    base::ApplicationBundle::ScopedBundlePath folder("/opt/AppTranslocation/1234/d/PellorDN");
    EXPECT_FALSE(lr::isTranslocated());
    lr::runInstall(true);
    ASSERT_EQ(prompter.alerts().size(), 1u);
    EXPECT_EQ(prompter.alerts()[0].title, "Lightroom plug-in installed");
    EXPECT_EQ(lr::status(), lr::Status::installed("1.4.0", "1.4.0"));
}

TEST_F(LightroomInstaller, TheMenuInstallsAndReinstalls) {
    makeReadySetup();
    lr::runInstall(true);  // not installed: Modules is created
    EXPECT_EQ(lr::status(), lr::Status::installed("1.4.0", "1.4.0"));

    // A copy naming another application's pellor-lr is reinstalled.
    writeFile(installed() / "helper-path.txt", "/Applications/Other/pellor-lr");
    // The versions are equal at this point, so the recorded helper path alone must bring about the
    // new installation.
    lr::runInstall(true);
    EXPECT_TRUE(lr::installedHelperPathMatches());

    // One alert for each of the two runs, with the same text for a first installation and a
    // repeated one.
    ASSERT_EQ(prompter.alerts().size(), 2u);
    for (const auto& alert : prompter.alerts()) {
        EXPECT_EQ(alert.title, "Lightroom plug-in installed");
        EXPECT_EQ(alert.message, kSuccessText);
        EXPECT_EQ(alert.style, platform::AlertStyle::informational);
    }
}

TEST_F(LightroomInstaller, TheInstalledAlertNamesAHandAddedCopy) {
    makeReadySetup();
    // These preferences name a copy outside Modules. That does not stop the installation; the
    // warning is added to the success message.
    usePreferences("downloads.binary.plist");
    lr::runInstall(true);
    ASSERT_EQ(prompter.alerts().size(), 1u);
    EXPECT_EQ(prompter.alerts()[0].message,
              std::string(kSuccessText) +
                  "\n\nOne thing to fix first: Lightroom's settings show a copy of the plugin that was added by hand "
                  "through the Plug-in Manager (/Users/zoe/Downloads/PellorLightroom.lrplugin). Two copies confuse "
                  "Lightroom into disabling one of them without saying which — remove the hand-added one in File > "
                  "Plug-in Manager.");
}

TEST_F(LightroomInstaller, TheMenuReportsAFailedInstallation) {
    makeReadySetup();
    // With a plain file at this path the Modules folder cannot be created, so the installation has
    // to fail although the application and Lightroom are both in order.
    writeFile(modules(), "a file where the Modules folder belongs");
    lr::runInstall(true);
    ASSERT_EQ(prompter.alerts().size(), 1u);
    EXPECT_EQ(prompter.alerts()[0].title, "The plug-in could not be installed");
    EXPECT_EQ(prompter.alerts()[0].style, platform::AlertStyle::warning);
    // Only the path is looked for, since the user needs it to find the cause; the other words of
    // the error are left open.
    EXPECT_NE(prompter.alerts()[0].message.find(modules().string()), std::string::npos) << prompter.alerts()[0].message;
}

// The warning for every preference fixture, in both forms.
class HandAddedCopyWarning : public LightroomInstaller, public ::testing::WithParamInterface<const char*> {};

TEST_P(HandAddedCopyWarning, NamesOnlyTheFirstCopyOutsideModules) {
    const std::string form = GetParam();
    // Each call replaces the same preferences file, so the function has to read it anew and must
    // not keep an earlier result.
    const auto warningFor = [&](const std::string& fixture) {
        usePreferences(fixture + "." + form + ".plist");
        return lr::handAddedCopyWarning();
    };
    const auto naming = [](const std::string& path) {
        return "Lightroom's settings show a copy of the plugin that was added by hand through the Plug-in Manager (" +
               path +
               "). Two copies confuse Lightroom into disabling one of them without saying which — remove the "
               "hand-added one in File > Plug-in Manager.";
    };
    EXPECT_EQ(warningFor("downloads"), naming("/Users/zoe/Downloads/PellorLightroom.lrplugin"));
    // Copies inside Lightroom's own Modules folder are expected there and give no warning.
    EXPECT_EQ(warningFor("modules-only"), std::nullopt);
    // A single string prints as itself; inside an array the path is quoted and its "ë" escaped.
    EXPECT_EQ(warningFor("add-dir-string"), naming("/Users/zoë/Plug-ins/PellorLightroom.lrplugin"));
    EXPECT_EQ(warningFor("non-ascii-array"), naming("/Users/zo\\U00eb/Plug-ins/PellorLightroom.lrplugin"));
    EXPECT_EQ(warningFor("other-types"), std::nullopt);
}

// Runs the test once for each form, so the same settings must give the same warning whether stored
// as XML or as binary.
INSTANTIATE_TEST_SUITE_P(XMLAndBinary, HandAddedCopyWarning, ::testing::Values("xml", "binary"));

TEST_F(LightroomInstaller, UnreadablePreferencesGiveNoWarning) {
    EXPECT_EQ(lr::handAddedCopyWarning(), std::nullopt);  // no file
    usePreferences("array-root.binary.plist");
    EXPECT_EQ(lr::handAddedCopyWarning(), std::nullopt);
    const auto file = home() / "Library/Preferences/com.adobe.LightroomClassicCC7.plist";
    // A binary header without its content, XML that is never closed, and a bare path. The last one
    // would give a warning if the file were searched as plain text instead of being parsed.
    for (const std::string text : {"bplist00 cut short", "<plist><dict><key>AgPluginManager_addPluginDir</key>",
                                   "/Users/zoe/Downloads/PellorLightroom.lrplugin"}) {
        writeFile(file, text);
        EXPECT_EQ(lr::handAddedCopyWarning(), std::nullopt) << text;
    }
    // A value that is itself a comma-separated text is cut at the commas: each piece is judged alone.
    writeFile(file,
              "<plist><dict><key>AgPluginManager_addPluginDir</key><string>/Modules/PellorLightroom.lrplugin, "
              "/tmp/PellorLightroom.lrplugin</string></dict></plist>");
    // The first piece lies in a folder named Modules and is passed over, so the second is named.
    // The space after the comma is gone: the path follows the parenthesis directly.
    EXPECT_NE(lr::handAddedCopyWarning()->find("Manager (/tmp/PellorLightroom.lrplugin)."), std::string::npos);
}

TEST_F(LightroomInstaller, TheLaunchOffersTheInstallationOnce) {
    makeReadySetup();
    prompter.pushAlertResponse({1, false});  // "Not Now"
    lr::offerInstallIfNeeded();
    ASSERT_EQ(prompter.alerts().size(), 1u);
    const auto offer = prompter.alerts()[0];
    EXPECT_EQ(offer.title, "Install the Lightroom plug-in?");
    // The order matters, because an answer is given as the position of the button: 0 is Install
    // and 1 is Not Now.
    EXPECT_EQ(offer.buttons, (std::vector<std::string>{"Install", "Not Now"}));
    EXPECT_EQ(offer.style, platform::AlertStyle::warning);
    EXPECT_EQ(offer.message,
              "Velmora for Digital Negatives can install its Lightroom Classic plug-in: import a solved process as "
              "develop presets — print correction, soft proof, and the uncorrected negative — and export calibrated "
              "captures of printed step wedges.\n\nYou can do this later from the menu: Install Lightroom Plug-in…");
    // The offer is recorded as shown although it was declined, and that is what keeps later
    // launches quiet.
    EXPECT_EQ(platform::Settings::standard().boolValue(lr::offerShownKey), true);
    EXPECT_FALSE(fs::exists(installed()));

    // Later launches stay silent while the plug-in is not installed.
    platform::Settings::resetStandard();
    // The settings were reset just before, as if the application had been started again, so the
    // record of the offer must have been stored and not only held in memory.
    lr::offerInstallIfNeeded();
    EXPECT_EQ(prompter.alerts().size(), 1u);
    EXPECT_FALSE(fs::exists(installed()));
}

TEST_F(LightroomInstaller, InstallFromTheOfferRunsTheInteractiveInstallation) {
    makeReadySetup();
    prompter.pushAlertResponse({0, false});  // "Install"
    lr::offerInstallIfNeeded();
    // The alerts in order: accepting the offer leads into the same installation as the menu, with
    // its own success message.
    EXPECT_EQ(alertTitles(),
              (std::vector<std::string>{"Install the Lightroom plug-in?", "Lightroom plug-in installed"}));
    EXPECT_EQ(lr::status(), lr::Status::installed("1.4.0", "1.4.0"));
}

TEST_F(LightroomInstaller, TheLaunchRefreshesAnOutdatedCopySilently) {
    makeReadySetup();
    struct Case {
        const char* what;
        std::string infoLua;
        std::optional<std::string> helperPath;
    };
    // Each row has one reason for a refresh: the version differs, the helper path differs, or no
    // path is recorded.
    const std::vector<Case> cases = {
        {"older version", "major = 1, minor = 3, revision = 9", app.helper().string()},
        {"moved application", readText(bundled() / "Info.lua"), "/Applications/Old Place/pellor-lr"},
        {"no helper-path.txt", readText(bundled() / "Info.lua"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row starts without a copy, or the last one would still find the helper-path.txt of
        // the refresh before it.
        fs::remove_all(installed());
        makeInstalledCopy(c.infoLua, c.helperPath);
        lr::offerInstallIfNeeded();
        EXPECT_EQ(lr::pluginVersion(installed()), "1.4.0");
        EXPECT_TRUE(lr::installedHelperPathMatches());
    }
    // Checked after all the rows: a refresh continues what the user agreed to earlier and does not
    // ask or report.
    EXPECT_TRUE(prompter.alerts().empty());
    // A refresh is not an offer, so the record stays unset and the offer can still be made if the
    // plug-in is removed later.
    EXPECT_FALSE(platform::Settings::standard().boolValue(lr::offerShownKey).has_value());
}

TEST_F(LightroomInstaller, TheLaunchStaysSilentWhenNothingCanBeDone) {
    // Application incomplete; then Lightroom not found; then an installation that fails.
    lr::offerInstallIfNeeded();
    // Completes the application, so the next call gets past the first obstacle and stops at the
    // missing Lightroom folder.
    makeBundledPlugin();
    app.makeHelper();
    lr::offerInstallIfNeeded();
    // Looking for Lightroom must not create its folder.
    EXPECT_FALSE(fs::exists(support()));

    fs::create_directories(modules());
    // This version lacks two of its numbers and counts as unknown, which differs from the bundled
    // 1.4.0. A refresh is therefore tried, although the helper path is right.
    makeInstalledCopy("major = 0", app.helper().string());
    ASSERT_EQ(::mkfifo((bundled() / "pipe").c_str(), 0644), 0);  // the refresh cannot copy this
    lr::offerInstallIfNeeded();
    EXPECT_EQ(readText(installed() / "Info.lua"), "major = 0") << "the failed refresh left the old copy";
    // None of the three launches may show an alert, not even the failed refresh, which the menu
    // would report.
    EXPECT_TRUE(prompter.alerts().empty());
    // No offer was shown, so none is recorded, and a launch after the obstacles are gone can still
    // make it.
    EXPECT_FALSE(platform::Settings::standard().boolValue(lr::offerShownKey).has_value());
}

}  // namespace
