// Where the ledger lives when no path is given.
#include "helper/ledger/ledger_location.h"

#include "platform/bundle_info.h"
#include "platform/files.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace ledger;

namespace {

// Makes the helper's bundle the main one for the length of each test. That setting is shared by
// the whole process, so TearDown has to put the old one back or later tests would see the
// helper's.
class LedgerLocationTest : public testing::Test {
protected:
    void SetUp() override { platform::BundleInfo::setMain(platform::BundleInfo::helper()); }
    void TearDown() override { platform::BundleInfo::setMain(saved); }

    // Initialised when the fixture is constructed, before SetUp replaces the main bundle; read any
    // later, it would hold the helper's.
    platform::BundleInfo saved = platform::BundleInfo::main();
    testing_support::IsolatedHome home;
};

TEST_F(LedgerLocationTest, DefaultsToTheProgramFolderInTheDataHomeAndCreatesIt) {
    const auto path = LedgerLocation::defaultLedgerPath(home.home());
    EXPECT_EQ(path, home.dataHome() / "Velmora" / "PellorLightroom-ledger.sqlite");
    // Asking for the path has a side effect: the folder exists afterwards.
    EXPECT_TRUE(std::filesystem::is_directory(home.dataHome() / "Velmora"));
    EXPECT_FALSE(std::filesystem::exists(path));  // the file is the open's business

    // Same home argument, different answer: the variable is read on each call, not remembered from
    // the first.
    testing_support::ScopedEnv elsewhere("XDG_DATA_HOME", (home.home() / "elsewhere").string());
    EXPECT_EQ(LedgerLocation::defaultLedgerPath(home.home()),
              home.home() / "elsewhere" / "Velmora" / "PellorLightroom-ledger.sqlite");
}

TEST_F(LedgerLocationTest, FallsBackToTheHomeLibraryWhenTheDataHomeCannotBeMade) {
    // A plain file where the data folder should be: the data folder cannot be created.
    platform::writeFileAtomically(home.home() / "blocker", "");
    // A folder cannot be created beneath a plain file, so this fails whatever the permissions.
    testing_support::ScopedEnv blocked("XDG_DATA_HOME", (home.home() / "blocker" / "share").string());
    const auto path = LedgerLocation::defaultLedgerPath(home.home());
    EXPECT_EQ(path, home.home() / "Library/Application Support/PellorLightroom-ledger.sqlite");
    EXPECT_FALSE(std::filesystem::exists(home.home() / "Library"));
}

TEST_F(LedgerLocationTest, AFolderThatCannotBeCreatedIsLeftForTheOpenToReport) {
    // The data home must exist first, so that only the program folder fails. That failure does not
    // trigger the Library fallback.
    std::filesystem::create_directories(home.dataHome());
    platform::writeFileAtomically(home.dataHome() / "Velmora", "in the way");
    EXPECT_EQ(LedgerLocation::defaultLedgerPath(home.home()),
              home.dataHome() / "Velmora" / "PellorLightroom-ledger.sqlite");
}

}  // namespace
