/*
 * Checks where the platform layer looks for folders, how it names the running program, and how its
 * JSON settings store survives reloads, damaged files and failed writes. The answers depend on
 * environment variables and on process-wide state: the replaceable root paths, the main bundle and
 * the standard settings store. Environment changes are tied to a scope, while the process-wide
 * pieces have to be put back by hand before a test ends. The settings tests share a fixture with
 * its own home, and several open a second store on the same file to prove a value was written.
 */
#include "platform/bundle_info.h"
#include "platform/folders.h"
#include "platform/settings.h"
#include "platform/system_log.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cmath>
#include <limits>

namespace {

using testing_support::IsolatedHome;
using testing_support::readText;
using testing_support::ScopedEnv;
using testing_support::writeText;
namespace fs = std::filesystem;

// HOME is taken as it stands when it has a value. Unset and empty count alike and fall back to the
// home folder recorded for the current user id.
TEST(Folders, HomeComesFromEnvironmentElseThePasswordDatabase) {
    {
        ScopedEnv env("HOME", "/some/home");
        EXPECT_EQ(platform::homeDirectory(), fs::path("/some/home"));
    }
    for (std::optional<std::string> unsetOrEmpty : {std::optional<std::string>(), std::optional<std::string>("")}) {
        ScopedEnv env("HOME", unsetOrEmpty);
        const passwd* entry = ::getpwuid(::getuid());
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(platform::homeDirectory(), fs::path(entry->pw_dir));
    }
}

// Only an absolute path counts. Unset, empty and relative values all lead to the folder under
// HOME, so relative/place gives /home/photographer/.local/share and not a path that depends on the
// working directory.
TEST(Folders, XdgHomesNeedAnAbsoluteValue) {
    struct Case {
        std::optional<std::string> value;
        bool used;
    };
    const std::vector<Case> cases{{"/xdg/place", true}, {std::nullopt, false}, {"", false}, {"relative/place", false}};
    ScopedEnv home("HOME", "/home/photographer");
    for (const Case& c : cases) {
        ScopedEnv env;
        env.set("XDG_DATA_HOME", c.value);
        env.set("XDG_CONFIG_HOME", c.value);
        const std::string label = c.value ? "'" + *c.value + "'" : "unset";
        EXPECT_EQ(platform::dataHome(), c.used ? fs::path(*c.value) : fs::path("/home/photographer/.local/share"))
            << label;
        EXPECT_EQ(platform::configHome(), c.used ? fs::path(*c.value) : fs::path("/home/photographer/.config"))
            << label;
    }
}

TEST(Folders, DefaultRootsFollowHomeResourcesAndTheProgramFolder) {
    IsolatedHome home;
    // The expected paths start from the test's own executable, since that is the running program
    // here. A binary at /x/bin/tests would give the helper /x/bin/pellor-lr and the resources
    // /x/share/pellor.
    const fs::path programFolder = fs::read_symlink("/proc/self/exe").parent_path();
    {
        ScopedEnv env("PELLOR_RESOURCES", std::nullopt);
        const platform::RootPaths roots = platform::Roots::current();
        EXPECT_EQ(roots.iccProfileFolders,
                  (std::vector<fs::path>{"/usr/share/color/icc", home.home() / ".local/share/icc",
                                         home.home() / ".color/icc"}));
        EXPECT_EQ(roots.sRGBProfileCandidates, (std::vector<fs::path>{"/usr/share/color/icc/colord/sRGB.icc",
                                                                      "/usr/share/color/argyll/ref/sRGB.icm"}));
        EXPECT_EQ(roots.helperExecutable, programFolder / "pellor-lr");
        EXPECT_EQ(roots.applicationResources, (programFolder.parent_path() / "share" / "pellor"));
        EXPECT_EQ(roots.libraryPrinters, fs::path("/Library/Printers"));
        EXPECT_EQ(roots.cupsPPDFolder, fs::path("/etc/cups/ppd"));
        EXPECT_EQ(roots.quadToneRIPInstaller, fs::path("/Library/Printers/QTR/bin/quadinstall"));
        EXPECT_EQ(roots.ripCurveLintTool.filename(), "pellor-curves");
        EXPECT_EQ(roots.ripQueueInstallTool.filename(), "pellor-queue");
        EXPECT_EQ(roots.ripCurveLintTool.parent_path(), roots.ripQueueInstallTool.parent_path());
    }
    // The variable is set after an earlier call to current(), so this also shows that the resource
    // folder is worked out again.
    ScopedEnv env("PELLOR_RESOURCES", "/opt/pellor/resources");
    EXPECT_EQ(platform::Roots::current().applicationResources, fs::path("/opt/pellor/resources"));
}

TEST(Folders, RootsCanBeReplacedAndReset) {
    IsolatedHome home;
    platform::RootPaths custom = platform::RootPaths::defaults();
    custom.libraryPrinters = home.home() / "Printers";
    custom.iccProfileFolders = {home.home() / "icc"};
    platform::Roots::set(custom);
    EXPECT_EQ(platform::Roots::current().libraryPrinters, home.home() / "Printers");
    EXPECT_EQ(platform::Roots::current().iccProfileFolders, std::vector<fs::path>{home.home() / "icc"});
    // A replacement holds for the whole process, so without the reset later tests would look in
    // this test's folders.
    platform::Roots::reset();
    EXPECT_EQ(platform::Roots::current().libraryPrinters, fs::path("/Library/Printers"));
}

TEST(BundleInfo, ApplicationHelperAndMain) {
    const platform::BundleInfo app = platform::BundleInfo::application();
    EXPECT_EQ(app.identifier, "com.Rurizozovi.DerovevAzevud");
    EXPECT_EQ(app.variantSlug, "PellorDN");
    EXPECT_EQ(app.name, "PellorDN");
    EXPECT_TRUE(app.shortVersion && !app.shortVersion->empty());

    const platform::BundleInfo helper = platform::BundleInfo::helper();
    EXPECT_FALSE(helper.identifier);
    EXPECT_EQ(helper.variantSlug, "PellorDN");
    EXPECT_EQ(helper.shortVersion, app.shortVersion);

    EXPECT_EQ(platform::BundleInfo::main().identifier, app.identifier);
    // A replacement shows in the next call to main(), and setting app again restores the state
    // other tests expect.
    platform::BundleInfo::setMain(helper);
    EXPECT_FALSE(platform::BundleInfo::main().identifier);
    platform::BundleInfo::setMain(app);
    EXPECT_EQ(platform::BundleInfo::main().identifier, app.identifier);
}

// Every part of either program logs under one subsystem: the application's identifier, or the helper's name.
TEST(BundleInfo, LogSubsystemNamesTheRunningProgram) {
    const platform::BundleInfo original = platform::BundleInfo::main();
    platform::BundleInfo::setMain(platform::BundleInfo::application());
    EXPECT_EQ(platform::BundleInfo::logSubsystem(), "com.Rurizozovi.DerovevAzevud");
    platform::BundleInfo::setMain(platform::BundleInfo::helper());
    EXPECT_EQ(platform::BundleInfo::logSubsystem(), "pellor-lr");
    // An identifier that is present but empty must be treated like an absent one, otherwise log
    // entries would carry a blank subsystem.
    platform::BundleInfo withEmptyIdentifier = platform::BundleInfo::application();
    withEmptyIdentifier.identifier = "";
    platform::BundleInfo::setMain(withEmptyIdentifier);
    EXPECT_EQ(platform::BundleInfo::logSubsystem(), "pellor-lr");
    platform::BundleInfo::setMain(original);
}

class SettingsTest : public ::testing::Test {
protected:
    IsolatedHome home_;
    fs::path fileOf(const std::string& program) const { return home_.configHome() / (program + ".json"); }
};

TEST_F(SettingsTest, ValuesKeepTheirTypesAcrossReload) {
    {
        platform::Settings settings("com.example.test");
        EXPECT_EQ(settings.file(), fileOf("com.example.test"));
        settings.set("autoInstall", true);
        settings.set("copies", 42);
        settings.set("gamma", 2.5);
        settings.set("wholeDouble", 3.0);
        settings.set("printer", "Quad P900");
        settings.set("inks", platform::Json::array({"K", "LK", "LLK"}));
        settings.set("window", platform::Json{{"x", 10}, {"y", 20}});
        // Far above 2^53, where doubles stop holding every integer, so the value survives only if
        // it is written and read as an integer.
        settings.set("big", std::numeric_limits<long long>::max());
    }
    ASSERT_TRUE(fs::exists(fileOf("com.example.test")));
    EXPECT_NO_THROW(platform::parseJson(readText(fileOf("com.example.test"))));

    // The first store is gone before this one opens the file, so what is read below has passed
    // through the disk.
    platform::Settings settings("com.example.test");
    EXPECT_EQ(settings.boolValue("autoInstall"), true);
    EXPECT_EQ(settings.integerValue("copies"), 42);
    // Numbers cross over when nothing is lost: 42 also reads as 42.0 and 3.0 as 3, while 2.5 has
    // no integer reading.
    EXPECT_EQ(settings.doubleValue("copies"), 42.0);
    EXPECT_EQ(settings.doubleValue("gamma"), 2.5);
    EXPECT_EQ(settings.doubleValue("wholeDouble"), 3.0);
    EXPECT_EQ(settings.integerValue("wholeDouble"), 3);
    EXPECT_EQ(settings.stringValue("printer"), "Quad P900");
    EXPECT_EQ(settings.value("inks"), platform::Json::array({"K", "LK", "LLK"}));
    EXPECT_EQ(settings.value("window")->at("y"), 20);
    EXPECT_EQ(settings.integerValue("big"), std::numeric_limits<long long>::max());

    // No conversions between kinds: a wrong kind reads as absent.
    EXPECT_EQ(settings.integerValue("gamma"), std::nullopt);
    EXPECT_EQ(settings.boolValue("copies"), std::nullopt);
    EXPECT_EQ(settings.stringValue("copies"), std::nullopt);
    EXPECT_EQ(settings.integerValue("printer"), std::nullopt);
    EXPECT_EQ(settings.doubleValue("autoInstall"), std::nullopt);
    EXPECT_EQ(settings.value("missing"), std::nullopt);
    // With a second argument the read gives that fallback both for a missing key and for a value
    // of the wrong kind.
    EXPECT_TRUE(settings.boolValue("missing", true));
    EXPECT_FALSE(settings.boolValue("copies", false));
}

TEST_F(SettingsTest, RemoveAndReloadSeeTheFile) {
    platform::Settings first("com.example.shared");
    // Two stores on one file each keep their own copy in memory. A change by one reaches the other
    // only through the file and a reload.
    platform::Settings second("com.example.shared");
    first.set("a", 1);
    first.set("b", 2);
    EXPECT_EQ(second.integerValue("a"), std::nullopt);
    second.reload();
    EXPECT_EQ(second.integerValue("a"), 1);

    second.remove("a");
    second.remove("never-set");
    first.reload();
    EXPECT_EQ(first.integerValue("a"), std::nullopt);
    EXPECT_EQ(first.integerValue("b"), 2);
}

TEST_F(SettingsTest, CorruptFileIsMovedAsideAndLoggedAndDefaultsAreUsed) {
    // Unfinished JSON, an array, nothing at all and a bare string: the second and last are valid
    // JSON, but the top level has to be an object.
    for (const std::string text : {"{\"copies\": 3,", "[1, 2, 3]", "", "\"just a string\""}) {
        const fs::path file = fileOf("com.example.corrupt");
        fs::path aside = file;
        aside += ".corrupt";
        // The copy from the round before must go, or its mere presence would satisfy the check
        // further down.
        fs::remove(aside);
        writeText(file, text);

        platform::SystemLogCapture capture;
        platform::Settings settings("com.example.corrupt");
        EXPECT_EQ(settings.integerValue("copies"), std::nullopt) << text;
        EXPECT_FALSE(fs::exists(file)) << text;
        ASSERT_TRUE(fs::exists(aside)) << text;
        EXPECT_EQ(readText(aside), text);

        const auto entries = capture.entries();
        ASSERT_EQ(entries.size(), 1u) << text;
        EXPECT_EQ(entries[0].subsystem, "com.example.corrupt");
        EXPECT_EQ(entries[0].category, "settings");
        EXPECT_EQ(entries[0].level, platform::LogLevel::error);
        EXPECT_NE(entries[0].message.find(file.string()), std::string::npos) << entries[0].message;
        EXPECT_NE(entries[0].message.find(aside.string()), std::string::npos) << entries[0].message;

        // The store works on: the next change writes a fresh, readable file.
        settings.set("copies", 4);
        EXPECT_EQ(platform::Settings("com.example.corrupt").integerValue("copies"), 4);
        fs::remove(file);
    }
}

TEST_F(SettingsTest, WriteFailureIsLoggedAndKeepsTheValueInMemory) {
    // The config folder cannot be created: a plain file stands where it should be.
    writeText(home_.home() / "blocked", "not a folder");
    // The value is absolute, so it is accepted, and the failure comes later, when the folder has
    // to be made below a plain file.
    ScopedEnv env("XDG_CONFIG_HOME", (home_.home() / "blocked" / "config").string());
    platform::Settings settings("com.example.blocked");
    platform::SystemLogCapture capture;
    settings.set("copies", 7);
    EXPECT_EQ(settings.integerValue("copies"), 7);
    const auto entries = capture.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].subsystem, "com.example.blocked");
    EXPECT_EQ(entries[0].category, "settings");
    EXPECT_EQ(entries[0].level, platform::LogLevel::error);
    EXPECT_NE(entries[0].message.find((home_.home() / "blocked").string()), std::string::npos) << entries[0].message;
}

TEST_F(SettingsTest, ValueTheFileCannotHoldIsRefusedAndLaterWritesStillWork) {
    platform::SystemLogCapture capture;
    platform::Settings settings("com.example.nan");
    // JSON has no notation for NaN or infinity, and one hidden inside an array is refused just
    // like one on its own.
    settings.set("gamma", std::nan(""));
    settings.set("infinite", platform::Json::array({1.0, std::numeric_limits<double>::infinity()}));
    // A refused value is not kept in memory either, unlike one whose write failed.
    EXPECT_EQ(settings.value("gamma"), std::nullopt);
    EXPECT_EQ(settings.value("infinite"), std::nullopt);
    EXPECT_EQ(capture.entries().size(), 2u);

    settings.set("copies", 2);
    EXPECT_EQ(platform::Settings("com.example.nan").integerValue("copies"), 2);
}

TEST_F(SettingsTest, AtFileUsesThatFile) {
    const fs::path file = home_.home() / "elsewhere" / "tool.json";
    auto settings = platform::Settings::atFile(file);
    EXPECT_EQ(settings->file(), file);
    settings->set("name", "value");
    EXPECT_EQ(platform::parseJson(readText(file)), (platform::Json{{"name", "value"}}));
}

TEST_F(SettingsTest, TextReadsAsAFileWouldAndIsNeverWritten) {
    // 7.0 has no fraction and reads as an integer, 360 reads as a double, and the number under
    // name gives no string.
    auto settings = platform::Settings::fromText(R"({"on": true, "count": 7.0, "ppi": 360, "name": 3})");
    EXPECT_EQ(settings->boolValue("on"), true);
    EXPECT_EQ(settings->integerValue("count"), 7);
    EXPECT_EQ(settings->doubleValue("ppi"), 360.0);
    EXPECT_EQ(settings->stringValue("name"), std::nullopt);
    settings->set("name", "kept in memory");
    // With no file behind it, a reload has nothing to read and must leave the value just set in
    // place.
    settings->reload();
    EXPECT_EQ(settings->stringValue("name"), "kept in memory");
    EXPECT_TRUE(!fs::exists(home_.configHome()) || fs::is_empty(home_.configHome()));
    // Text that is not an object gives no values (and, having no file, moves nothing aside).
    for (const char* text : {"[1, 2]", "{\"unclosed\": ", ""})
        EXPECT_EQ(platform::Settings::fromText(text)->value("on"), std::nullopt) << text;

    // In place of the process-wide store until it is reset.
    platform::Settings::replaceStandard(std::move(settings));
    EXPECT_EQ(platform::Settings::standard().stringValue("name"), "kept in memory");
    // Ownership of the text store went to the process-wide slot. The reset drops it, and the next
    // call to standard() makes a store on a file, which has no name key.
    platform::Settings::resetStandard();
    EXPECT_EQ(platform::Settings::standard().stringValue("name"), std::nullopt);
}

TEST_F(SettingsTest, StandardStoreFollowsTheMainBundle) {
    const platform::BundleInfo original = platform::BundleInfo::main();
    EXPECT_EQ(platform::Settings::standard().file(), fileOf("com.Rurizozovi.DerovevAzevud"));
    EXPECT_EQ(&platform::Settings::standard(), &platform::Settings::standard());

    platform::BundleInfo helper = platform::BundleInfo::helper();
    helper.name = "pellor-lr";
    platform::BundleInfo::setMain(helper);
    // Drops the store made for the earlier bundle, so that the next call picks its file by the new
    // one. Without an identifier the name is used.
    platform::Settings::resetStandard();
    EXPECT_EQ(platform::Settings::standard().file(), fileOf("pellor-lr"));

    // A default-made bundle still gets a file, under the fixed name pellor.
    platform::BundleInfo::setMain(platform::BundleInfo{});
    platform::Settings::resetStandard();
    EXPECT_EQ(platform::Settings::standard().file(), fileOf("pellor"));

    // Both steps are needed, or later tests would get a store named after this one's last bundle.
    platform::BundleInfo::setMain(original);
    platform::Settings::resetStandard();
}

}  // namespace
