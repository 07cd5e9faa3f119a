/*
 * Checks how installed printer profiles are found on disk, and how a printer's name is cut into
 * tokens that pick out matching profiles. The fixture tests write small fake profiles into an
 * isolated home and point the process-wide platform roots at them, so the scan reads real files.
 * The other tests touch no disk: they pass names or a hand-made list straight to the static
 * functions. Most results are compared as whole lists, so order matters as well as content.
 */
#include "app/color/icc_profile_info.h"

#include "platform/files.h"
#include "platform/folders.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace color;

namespace {

namespace fs = std::filesystem;

// The first bytes of an ICC header: size, CMM, version, then device class and colour space.
void writeProfile(const fs::path& path, const char* deviceClass, const char* colorSpace, std::size_t size = 128) {
    fs::create_directories(path.parent_path());
    std::string bytes(size, '\0');
    // The two fields end at byte 20, so shorter files stay all zero. Without this guard a 19-byte
    // file would grow to 20, because the replace at 16 swaps the three bytes left for four.
    if (size >= 20) {
        bytes.replace(12, 4, deviceClass);
        bytes.replace(16, 4, colorSpace);
    }
    std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> names(const std::vector<ICCProfileInfo>& profiles) {
    std::vector<std::string> out;
    for (const auto& profile : profiles) out.push_back(profile.name);
    return out;
}

class InstalledProfiles : public ::testing::Test {
protected:
    // Must stay the first member: the two paths below are initialised from it, in declaration
    // order.
    testing_support::IsolatedHome home;
    fs::path system = home.home() / "system-icc";
    fs::path user = home.home() / ".local/share/icc";

    void SetUp() override {
        // Starting from the defaults leaves the other roots as they were. The "missing" folder is
        // never created, so the scan also has to cope with a listed folder that does not exist.
        platform::RootPaths roots = platform::RootPaths::defaults();
        roots.iccProfileFolders = {system, user, home.home() / "missing"};
        platform::Roots::set(roots);
    }
};

// Each rejected file breaks one rule: colour space, device class, length, extension, or a dot at
// the start of a file or folder name. The expected order ignores case; plain byte order would put
// "SC-P900" before "b".
TEST_F(InstalledProfiles, FindsPrinterRGBProfilesOnlySortedByName) {
    writeProfile(system / "SC-P900 Premium Luster.icc", "prtr", "RGB ");
    writeProfile(system / "vendor/deep/b.icm", "prtr", "RGB ");
    writeProfile(user / "A.ICM", "prtr", "RGB ");
    writeProfile(user / "cmyk.icc", "prtr", "CMYK");
    writeProfile(user / "display.icc", "mntr", "RGB ");
    writeProfile(user / "short.icc", "prtr", "RGB ", 19);
    writeProfile(user / "other.icc2", "prtr", "RGB ");
    writeProfile(user / ".hidden.icc", "prtr", "RGB ");
    writeProfile(user / ".cache/inside.icc", "prtr", "RGB ");
    const auto profiles = ICCProfileInfo::installedPrinterRGBProfiles();
    EXPECT_EQ(names(profiles), (std::vector<std::string>{"A", "b", "SC-P900 Premium Luster"}));
    EXPECT_EQ(profiles[1].path, (system / "vendor/deep/b.icm").string());
}

TEST_F(InstalledProfiles, FoldersComeFromTheRootsInOrder) {
    EXPECT_EQ(ICCProfileInfo::profileFolders(), (std::vector<fs::path>{system, user, home.home() / "missing"}));
    platform::Roots::reset();
    const auto defaults = ICCProfileInfo::profileFolders();
    ASSERT_EQ(defaults.size(), 3u);
    EXPECT_EQ(defaults[0], fs::path("/usr/share/color/icc"));
    EXPECT_EQ(defaults[1], home.home() / ".local/share/icc");
    EXPECT_EQ(defaults[2], home.home() / ".color/icc");
}

TEST(ICCProfileInfo, NormalizationKeepsLettersAndDigits) {
    EXPECT_EQ(ICCProfileInfo::normalized("EPSON SC-P900 Series"), "EPSONSCP900SERIES");
    EXPECT_EQ(ICCProfileInfo::normalized("Canon PRO-1000 (Matte)"), "CANONPRO1000MATTE");
    // One letter may become two (ß gives SS), ½ is kept and № is dropped.
    EXPECT_EQ(ICCProfileInfo::normalized("straße ½ №5"), "STRASSE½5");
    EXPECT_EQ(ICCProfileInfo::normalized(" -_/ "), "");
}

TEST(ICCProfileInfo, ModelTokensAreSuffixesOfTheModelNumbers) {
    EXPECT_EQ(ICCProfileInfo::printerModelTokens("EPSON SC-P900 Series"),
              (std::vector<std::string>{"NSCP900", "SCP900", "CP900", "P900"}));
    EXPECT_EQ(ICCProfileInfo::printerModelTokens("Canon PRO-1000"),
              (std::vector<std::string>{"NPRO1000", "PRO1000", "RO1000", "O1000", "1000"}));
    EXPECT_TRUE(ICCProfileInfo::printerModelTokens("Office Printer 42").empty());
    EXPECT_TRUE(ICCProfileInfo::printerModelTokens("").empty());
    // Matches do not overlap, and a three-character match gives no token.
    EXPECT_EQ(ICCProfileInfo::printerModelTokens("X1234-567"), (std::vector<std::string>{"X1234", "1234"}));
    // Two model numbers: longest tokens first.
    const auto two = ICCProfileInfo::printerModelTokens("X1234 and 567");  // X1234AND567
    // X1234 yields two tokens and AND567 three, with lengths 6, 5, 5, 4, 4 after sorting. Only
    // lengths are checked at the end, which leaves the order among equals open.
    ASSERT_EQ(two.size(), 5u);
    EXPECT_EQ(two.front(), "AND567");
    EXPECT_EQ(two[3].size(), 4u);
    EXPECT_EQ(two[4].size(), 4u);
}

TEST(ICCProfileInfo, SuggestionsAndSearch) {
    const std::vector<ICCProfileInfo> profiles = {
        {"SC-P900 Premium Luster", "/icc/SC-P900 Premium Luster.icc"},
        {"Generic Matte", "/icc/epson/p900/Generic Matte.icc"},
        {"PRO-1000 Luster", "/icc/PRO-1000 Luster.icc"},
    };
    // "Generic Matte" has no model in its name and is found through the p900 folder in its path.
    EXPECT_EQ(names(ICCProfileInfo::suggestedProfiles(profiles, "EPSON SC-P900 Series")),
              (std::vector<std::string>{"SC-P900 Premium Luster", "Generic Matte"}));
    EXPECT_TRUE(ICCProfileInfo::suggestedProfiles(profiles, "Office Printer").empty());
    EXPECT_EQ(names(ICCProfileInfo::search(profiles, "p900  luster")),
              (std::vector<std::string>{"SC-P900 Premium Luster"}));
    EXPECT_EQ(names(ICCProfileInfo::search(profiles, "luster\t")),
              (std::vector<std::string>{"SC-P900 Premium Luster", "PRO-1000 Luster"}));
    EXPECT_EQ(ICCProfileInfo::search(profiles, "   "), profiles);
    // Words that normalize to nothing set no condition, so the full list comes back.
    EXPECT_EQ(ICCProfileInfo::search(profiles, " - / "), profiles);
}

}  // namespace
