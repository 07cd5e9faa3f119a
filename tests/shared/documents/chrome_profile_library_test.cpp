/*
 * Checks the folder-based store for profiles: turning a name into a file, writing it as JSON,
 * listing the folder and reading files back. The tests run against an isolated home folder with
 * the log captured, so they can inspect both the files and the messages left behind. Much of the
 * weight is on failure: a refused or broken write must leave the earlier file byte for byte as it
 * was. The log is part of the contract too, since failed file writes are logged while refused
 * names and profiles that cannot be encoded stay silent.
 */
#include "shared/documents/chrome_profile_library.h"

#include "shared/documents/app_support_paths.h"

#include "platform/system_log.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <limits>
#include <string>
#include <vector>

using namespace documents;

namespace {

namespace fs = std::filesystem;
namespace library = PellorChromeProfileLibrary;
using testing_support::readText;
using testing_support::writeText;

// Most points are not whole numbers, for instance ramp(20000) has about 78.43 at index 1, so
// comparing a loaded profile with the saved one also tests that decimals survive the text form.
std::vector<double> ramp(double top) {
    std::vector<double> curve(256);
    for (std::size_t i = 0; i < curve.size(); ++i) curve[i] = top * static_cast<double>(i) / 255.0;
    return curve;
}

// Fills in the proof colors and the correction as well, so a round trip covers these optional
// parts. The function passed last returns a fixed time, which keeps the profile independent of
// when the test runs.
PellorChromeProfile grayProfile(const std::string& name = "Warm Gray") {
    return PellorChromeProfile::grayscaleV2(
        {.name = name,
         .quad = {ramp(60000), ramp(20000)},
         .inkMarkers = {"# K Curve", "# LK Curve"},
         .softProofLab = {CIELab(97), CIELab(12)},
         .correction = std::vector<double>{0, 50, 100},
         .correctionType = "negative"},
        [] { return std::chrono::sys_days{std::chrono::year{2024} / 3 / 1} + std::chrono::hours{9}; });
}

// JSON has no way to write NaN, so one such sample, here index 10 of the first curve, makes the
// whole profile impossible to encode.
PellorChromeProfile withNaN() {
    auto profile = grayProfile();
    profile.quadCurves->at(0)[10] = std::numeric_limits<double>::quiet_NaN();
    return profile;
}

// Searches nested arrays and objects down to their single values. The JSON library writes a
// non-finite number as null, so a null in a file could mean a lost value.
bool holdsNull(const nlohmann::json& value) {
    if (value.is_null()) return true;
    if (value.is_structured()) {
        for (const auto& item : value) {
            if (holdsNull(item)) return true;
        }
    }
    return false;
}

// Keeps the order it is given, so comparing its result also tests sorting.
std::vector<std::string> fileNames(const std::vector<fs::path>& paths) {
    std::vector<std::string> names;
    for (const auto& path : paths) names.push_back(path.filename().string());
    return names;
}

class ChromeProfileLibraryTest : public testing::Test {
protected:
    // Calling value() throws if no folder can be determined, which fails the test at once.
    fs::path profiles() const { return AppSupportPaths::profilesDirectory().value(); }

    testing_support::IsolatedHome home_;
    platform::SystemLogCapture log_;
};

TEST_F(ChromeProfileLibraryTest, SaveWritesIntoTheLibraryAndLoadReadsItBack) {
    const auto profile = grayProfile();
    const auto saved = library::save(profile, "Warm Gray");
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, profiles() / "Warm Gray.pcp");
    EXPECT_TRUE(fs::equivalent(saved->parent_path(), home_.dataHome() / "PellorDN" / "profiles") ||
                fs::equivalent(saved->parent_path(), home_.dataHome() / "Velmora" / "PellorDN" / "profiles"));
    EXPECT_EQ(library::load(*saved), profile);
    // The file holds exactly the encoded text, with nothing added before or after it.
    EXPECT_EQ(readText(*saved), library::encode(profile).value());
    EXPECT_TRUE(log_.messages().empty());
}

TEST_F(ChromeProfileLibraryTest, EveryWrittenFileIsPlainJSONWithoutNull) {
    PellorChromeProfile bare;  // only the four keys that are always written
    const auto files = {library::save(grayProfile(), "gray").value(), library::save(bare, "bare").value()};
    for (const auto& file : files) {
        const auto json = nlohmann::json::parse(readText(file));
        EXPECT_TRUE(json.is_object()) << file;
        EXPECT_FALSE(holdsNull(json)) << file;
    }
    // Four keys and no more shows that unset parts are left out of the file instead of being
    // written as empty values.
    EXPECT_EQ(nlohmann::json::parse(readText(profiles() / "bare.pcp")).size(), 4u);
}

TEST_F(ChromeProfileLibraryTest, FileNamesStayInTheFolder) {
    // Slashes become dashes, so "../../escape" turns into the single file name "..-..-escape" and
    // cannot lead out of the folder. The extension is added even when the name already ends in it,
    // and spaces are kept.
    const struct {
        const char* name;
        const char* file;
    } cases[] = {
        {"a/b", "a-b.pcp"},     {"../../escape", "..-..-escape.pcp"}, {"/", "-.pcp"},
        {"x.pcp", "x.pcp.pcp"}, {"  spaced  ", "  spaced  .pcp"},     {".hidden", ".hidden.pcp"},
    };
    for (const auto& c : cases) {
        const auto saved = library::save(grayProfile(), c.name);
        ASSERT_TRUE(saved) << c.name;
        EXPECT_EQ(*saved, profiles() / c.file) << c.name;
        EXPECT_TRUE(fs::is_regular_file(*saved)) << c.name;
    }
    // Only one extension is removed, so the name the user typed comes back unchanged.
    EXPECT_EQ(library::displayName(profiles() / "x.pcp.pcp"), "x.pcp");
    // Nothing but the files themselves appeared: no sub-folders, nothing outside.
    for (const auto& item : fs::directory_iterator(profiles())) EXPECT_TRUE(item.is_regular_file()) << item.path();
    EXPECT_FALSE(fs::exists(profiles().parent_path() / "escape.pcp"));
}

TEST_F(ChromeProfileLibraryTest, NamesThatNameNoFileAreRefused) {
    // Names made only of dots are refused, including "....", and so is one with a zero byte, which
    // is why that string is built with an explicit length.
    for (const std::string& name :
         {std::string(""), std::string("."), std::string(".."), std::string("...."), std::string("a\0b", 3)}) {
        EXPECT_FALSE(library::save(grayProfile(), name)) << name;
    }
    EXPECT_TRUE(fs::is_empty(profiles()));
    EXPECT_TRUE(log_.messages().empty());
}

TEST_F(ChromeProfileLibraryTest, SavingTwiceReplacesTheFile) {
    ASSERT_TRUE(library::save(grayProfile("first"), "same"));
    ASSERT_TRUE(library::save(grayProfile("second"), "same"));
    // One entry shows that the second save reused the file instead of adding a numbered copy.
    EXPECT_EQ(fileNames(library::installedProfiles()), std::vector<std::string>{"same.pcp"});
    EXPECT_EQ(library::load(profiles() / "same.pcp").value().profileName, "second");
}

TEST_F(ChromeProfileLibraryTest, InstalledProfilesListsPcpFilesByDisplayName) {
    // The extension counts in any letter case but must be the last one, so "zz.pcp.bak" is out.
    // ".pcp" is a hidden file without an extension, and "pcp" has no dot.
    for (const char* name : {"banana.pcp", "Apple.pcp", "cherry.PCP", "Date.Pcp", "apple.pcp", "notes.txt", "pcp",
                             "other.pcpx", ".pcp", "zz.pcp.bak"}) {
        writeText(profiles() / name, "{}");
    }
    // A folder with a matching name is listed, since entries are chosen by name alone. The nested
    // file is not, because subfolders are not searched.
    fs::create_directories(profiles() / "folder.pcp");
    fs::create_directories(profiles() / "sub");
    writeText(profiles() / "sub" / "nested.pcp", "{}");

    // Case is ignored ("Apple" before "banana"); equal names fall back to their bytes, capitals first.
    EXPECT_EQ(
        fileNames(library::installedProfiles()),
        (std::vector<std::string>{"Apple.pcp", "apple.pcp", "banana.pcp", "cherry.PCP", "Date.Pcp", "folder.pcp"}));
    EXPECT_TRUE(log_.messages().empty());
}

TEST_F(ChromeProfileLibraryTest, InstalledProfilesOfAnEmptyOrMissingFolder) {
    EXPECT_TRUE(library::installedProfiles().empty());
    // A plain file where the library folder should be: no folder, no entries.
    const fs::path folder = profiles();
    // Removing works only while the folder is empty, so this must come before anything is saved.
    fs::remove(folder);
    writeText(folder, "not a folder");
    EXPECT_TRUE(library::installedProfiles().empty());
    // Without a usable folder the save gives up before writing, hence no log line.
    EXPECT_FALSE(library::save(grayProfile(), "x"));
    EXPECT_TRUE(log_.messages().empty());
}

TEST_F(ChromeProfileLibraryTest, UndecodableFilesAreListedButDoNotLoad) {
    // Covers text that is not JSON, a top level that is not an object, and fields of the wrong
    // type or with a part missing, such as a Lab color without b.
    const struct {
        const char* file;
        const char* contents;
    } cases[] = {
        {"broken.pcp", "{ not json"},
        {"version-text.pcp", R"({"version": "2"})"},
        {"fraction.pcp", R"({"version": 7.5})"},
        {"lab-without-b.pcp", R"({"softProofLab": [{"L": 50, "a": 0}]})"},
        {"number-channel.pcp", R"({"channels": {"K": 1}})"},
        {"bool-text.pcp", R"({"profileName": true})"},
        {"array.pcp", "[]"},
        {"empty.pcp", ""},
    };
    for (const auto& c : cases) writeText(profiles() / c.file, c.contents);
    // Listing does not open the files, so all eight appear although none of them loads.
    EXPECT_EQ(library::installedProfiles().size(), std::size(cases));
    for (const auto& c : cases) EXPECT_FALSE(library::load(profiles() / c.file)) << c.file;
    EXPECT_FALSE(library::load(profiles() / "missing.pcp"));
    fs::create_directories(profiles() / "folder.pcp");
    EXPECT_FALSE(library::load(profiles() / "folder.pcp"));
    EXPECT_TRUE(log_.messages().empty());
}

TEST_F(ChromeProfileLibraryTest, WriteIntoAMissingFolderFailsWithOneLogLine) {
    EXPECT_FALSE(library::write(grayProfile(), home_.home() / "missing" / "x.pcp"));
    const auto messages = log_.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].starts_with("PellorChromeProfile save failed: ")) << messages[0];
    // Writing does not create missing parent folders; only the failure is logged.
    EXPECT_FALSE(fs::exists(home_.home() / "missing"));
}

TEST_F(ChromeProfileLibraryTest, WriteOverAFolderFailsAndLogs) {
    fs::create_directories(profiles() / "taken.pcp");
    EXPECT_FALSE(library::save(grayProfile(), "taken"));
    EXPECT_EQ(log_.messages().size(), 1u);
    EXPECT_TRUE(fs::is_directory(profiles() / "taken.pcp"));
}

TEST_F(ChromeProfileLibraryTest, NonFiniteNumbersWriteNothingAndLogNothing) {
    const fs::path good = library::save(grayProfile(), "good").value();
    const std::string goodBytes = readText(good);

    // Encoding fails before the file system is touched, so the good file keeps its bytes, no new
    // file appears and nothing is logged.
    EXPECT_FALSE(library::encode(withNaN()));
    EXPECT_FALSE(library::write(withNaN(), good));
    EXPECT_FALSE(library::save(withNaN(), "good"));
    EXPECT_FALSE(library::save(withNaN(), "new"));
    EXPECT_EQ(readText(good), goodBytes);
    EXPECT_FALSE(fs::exists(profiles() / "new.pcp"));
    EXPECT_EQ(std::distance(fs::directory_iterator(profiles()), fs::directory_iterator()), 1);
    EXPECT_TRUE(log_.messages().empty());
}

// The old file must survive a write that fails part-way. A file-size limit makes the write of the new bytes
// fail after it has started, which works whatever the user's privileges (root ignores folder permissions).
TEST_F(ChromeProfileLibraryTest, AFailedWriteLeavesTheOldFileWhole) {
    const fs::path good = library::save(grayProfile("old"), "kept").value();
    const std::string goodBytes = readText(good);
    auto bigger = grayProfile("new");
    // 64 KiB of notes guarantees that the output passes the 4096-byte limit set below, while the
    // old file was written before the limit applied.
    bigger.notes = std::string(64 * 1024, 'n');

    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default this signal ends the process. Ignored, it lets the write return an error that the
    // library can handle.
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    // Only the soft limit is lowered, so an ordinary user may raise it again afterwards.
    limited.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // Results are stored and checked only after the limit and the signal handler are restored, so
    // a failed check cannot leave them in force for later tests.
    const bool written = library::write(bigger, good);
    const auto saved2 = library::save(bigger, "kept");
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(written);
    EXPECT_FALSE(saved2);
    EXPECT_EQ(readText(good), goodBytes);
    EXPECT_EQ(library::load(good).value().profileName, "old");
    // No temporary file is left behind.
    EXPECT_EQ(fileNames(std::vector<fs::path>(fs::directory_iterator(profiles()), fs::directory_iterator())),
              std::vector<std::string>{"kept.pcp"});
    const auto messages = log_.messages();
    // One line from the direct write and one from the save.
    ASSERT_EQ(messages.size(), 2u);
    for (const auto& message : messages) EXPECT_TRUE(message.starts_with("PellorChromeProfile save failed: "));
}

TEST_F(ChromeProfileLibraryTest, SavingIntoAReadOnlyFolderLeavesTheOldBytes) {
    const fs::path good = library::save(grayProfile("old"), "kept").value();
    const std::string goodBytes = readText(good);
    // Without write permission on the folder, no file can be created or renamed in it, although
    // the old file itself stays writable.
    ASSERT_EQ(::chmod(profiles().c_str(), 0555), 0);
    // Some users, root among them, can write regardless of the mode, and then the test would prove
    // nothing. The mode is put back before skipping so that the folder can be cleaned up.
    if (::access(profiles().c_str(), W_OK) == 0) {
        ::chmod(profiles().c_str(), 0755);
        GTEST_SKIP() << "this user may write into read-only folders";
    }
    const auto saved = library::save(grayProfile("new"), "kept");
    ::chmod(profiles().c_str(), 0755);
    EXPECT_FALSE(saved);
    EXPECT_EQ(readText(good), goodBytes);
    EXPECT_EQ(log_.messages().size(), 1u);
}

TEST(ChromeProfileLibraryNames, DisplayNameDropsTheLastExtension) {
    // Only the last extension goes, whatever its case, and a leading dot does not start one. The
    // path ending in a slash still gives the folder's name, although its final path component is
    // empty.
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"/p/Warm.pcp", "Warm"},      {"/p/two.ext.pcp", "two.ext"}, {"/p/none", "none"},
        {"/p/x.pcp.pcp", "x.pcp"},    {"relative.PCP", "relative"},  {"/p/.hidden", ".hidden"},
        {"/p/folder.pcp/", "folder"},
    };
    for (const auto& c : cases) EXPECT_EQ(library::displayName(c.path), c.name) << c.path;
    EXPECT_EQ(library::fileExtension, "pcp");
}

}  // namespace
