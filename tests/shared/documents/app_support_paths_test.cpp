/*
 * Checks where the application keeps its folders below the data home, how the bundle's identifier
 * and edition name choose between the layouts, and which functions create what they return. The
 * bundle identity is process-wide and the data home comes from the environment, so a fixture
 * isolates both. A test sets the bundle first where it needs a particular one, then calls the
 * static path functions and looks at the file system. The last tests put obstacles in the way and
 * expect an empty optional instead of an exception.
 */
#include "shared/documents/app_support_paths.h"

#include "platform/bundle_info.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

using namespace documents;

namespace {

namespace fs = std::filesystem;
using testing_support::IsolatedHome;
using testing_support::ScopedEnv;

// A temporary data home and a replaceable bundle identity, both restored afterwards.
class AppSupportPathsTest : public testing::Test {
protected:
    // Saves the identity before a test body can replace it; the destructor puts it back even when
    // an ASSERT leaves the test early.
    AppSupportPathsTest() : saved_(platform::BundleInfo::main()) {}
    ~AppSupportPathsTest() override { platform::BundleInfo::setMain(saved_); }

    static void setBundle(std::optional<std::string> identifier, std::optional<std::string> slug) {
        // Starts from the application's values, so a test changes nothing but the two fields that
        // matter here.
        platform::BundleInfo info = platform::BundleInfo::application();
        info.identifier = std::move(identifier);
        info.variantSlug = std::move(slug);
        platform::BundleInfo::setMain(info);
    }

    IsolatedHome home_;
    // Must stay below home_: members are initialized in the order of their declaration, and this
    // one reads home_.
    const fs::path D = home_.dataHome();

private:
    platform::BundleInfo saved_;
};

// The shipped settings: the application's identifier lacks the product-line prefix and the edition folder is
// "PellorDN"; the helper has no identifier and the same edition folder. Both get the same layout.
TEST_F(AppSupportPathsTest, LayoutOfBothPrograms) {
    for (const auto& bundle : {platform::BundleInfo::application(), platform::BundleInfo::helper()}) {
        SCOPED_TRACE(bundle.identifier.value_or("(no identifier)"));
        platform::BundleInfo::setMain(bundle);
        // Removes what the previous round made, so that the folder checks cannot pass on
        // leftovers.
        fs::remove_all(D);

        EXPECT_EQ(AppSupportPaths::variantSlug(), "PellorDN");
        EXPECT_EQ(AppSupportPaths::brandDirectory(), D / "Velmora");
        EXPECT_FALSE(fs::exists(D / "Velmora")) << "the brand folder is computed, not created";

        const struct {
            std::optional<fs::path> (*function)();
            fs::path expected;
        } folders[] = {
            {AppSupportPaths::appDirectory, D / "Velmora/PellorDN"},
            {AppSupportPaths::logsDirectory, D / "Velmora/PellorDN/Logs"},
            {AppSupportPaths::crashReportsDirectory, D / "Velmora/PellorDN/CrashReports"},
            {AppSupportPaths::profilesDirectory, D / "Velmora/PellorDN/profiles"},
            {AppSupportPaths::compiledProfilesDirectory, D / "Velmora/PellorDN/CompiledProfiles"},
            {AppSupportPaths::sharedResourcesDirectory, D / "Velmora/Resources"},
            {AppSupportPaths::sharedDensityDirectory, D / "Velmora/Resources/density"},
            {AppSupportPaths::sharedStarterCurvesDirectory, D / "Velmora/Resources/starterCurves"},
        };
        for (const auto& folder : folders) {
            // The call itself has to create the folder, with its missing parents; the next line
            // depends on that side effect.
            EXPECT_EQ(folder.function(), folder.expected);
            EXPECT_TRUE(fs::is_directory(folder.expected)) << folder.expected;
        }

        // The table above has already created the edition folder, so it is removed again to show
        // that databaseURL makes it by itself.
        fs::remove_all(D);
        EXPECT_EQ(AppSupportPaths::databaseURL(), D / "Velmora/PellorDN/profiles.sqlite");
        EXPECT_TRUE(fs::is_directory(D / "Velmora/PellorDN")) << "the database's folder is made";
        EXPECT_FALSE(fs::exists(D / "Velmora/PellorDN/profiles.sqlite")) << "the file is not";
    }
}

TEST_F(AppSupportPathsTest, ProductLinePrefixKeepsTheEditionFolderDirectlyInTheDataHome) {
    // With this identifier prefix there is no brand level: the edition folder is the brand folder,
    // so the application folder and the brand folder are both "X", and the shared resources lie
    // inside it.
    setBundle("com.Brackenfold.PellorX", "X");
    EXPECT_EQ(AppSupportPaths::brandDirectory(), D / "X");
    EXPECT_EQ(AppSupportPaths::appDirectory(), D / "X");
    EXPECT_EQ(AppSupportPaths::logsDirectory(), D / "X/Logs");
    EXPECT_EQ(AppSupportPaths::sharedResourcesDirectory(), D / "X/Resources");
    EXPECT_EQ(AppSupportPaths::databaseURL(), D / "X/profiles.sqlite");

    // The prefix test is case-sensitive.
    setBundle("com.brackenfold.PellorX", "X");
    // One small letter in the identifier brings the brand level back: logs move from "X/Logs" to
    // "Velmora/X/Logs", and the resources lie beside the edition folder instead of inside it.
    EXPECT_EQ(AppSupportPaths::brandDirectory(), D / "Velmora");
    EXPECT_EQ(AppSupportPaths::logsDirectory(), D / "Velmora/X/Logs");
    EXPECT_EQ(AppSupportPaths::sharedResourcesDirectory(), D / "Velmora/Resources");
}

TEST_F(AppSupportPathsTest, EditionFolderName) {
    // A non-empty slug wins. Otherwise the last non-empty part of the identifier between dots is
    // used: "com.example.Studio." ends in an empty part, so "Studio" is taken. "..." has no part
    // left and gives "Unknown".
    const struct {
        std::optional<std::string> identifier;
        std::optional<std::string> slug;
        const char* expected;
    } cases[] = {
        {"com.example.Anything", "X", "X"},
        {"com.example.Studio", std::nullopt, "Studio"},
        {"com.example.Studio.", std::nullopt, "Studio"},  // empty components are skipped
        {"Single", std::nullopt, "Single"},
        {"com.example.Studio", "", "Studio"},  // an empty setting gives no value
        {"...", std::nullopt, "Unknown"},
        {"", std::nullopt, "Unknown"},
        {std::nullopt, std::nullopt, "Unknown"},
    };
    for (const auto& c : cases) {
        setBundle(c.identifier, c.slug);
        EXPECT_EQ(AppSupportPaths::variantSlug(), c.expected) << c.identifier.value_or("(none)");
    }

    // A missing identifier cannot carry the product-line prefix, so the layout with the brand
    // folder applies.
    setBundle(std::nullopt, std::nullopt);
    EXPECT_EQ(AppSupportPaths::brandDirectory(), D / "Velmora");
    EXPECT_EQ(AppSupportPaths::logsDirectory(), D / "Velmora/Unknown/Logs");
}

TEST_F(AppSupportPathsTest, DataHomeFallsBackBelowHomeWhenUnsetOrRelative) {
    for (const std::optional<std::string>& value :
         {std::optional<std::string>(), std::optional<std::string>("rel/data")}) {
        // Created inside the loop so that each value has its own scope. Both the unset variable
        // and the relative path must lead to the folder below home.
        ScopedEnv env("XDG_DATA_HOME", value);
        EXPECT_EQ(AppSupportPaths::brandDirectory(), home_.home() / ".local/share/Velmora");
    }
}

TEST_F(AppSupportPathsTest, PlainFileInTheWayGivesNone) {
    testing_support::writeText(D / "Velmora/PellorDN/Logs", "not a folder");
    EXPECT_EQ(AppSupportPaths::logsDirectory(), std::nullopt);
    EXPECT_EQ(AppSupportPaths::profilesDirectory(), D / "Velmora/PellorDN/profiles") << "siblings still work";

    // The obstacle moves up one level, so now the application, logs, resources and database
    // functions have no folder to build on.
    fs::remove_all(D);
    testing_support::writeText(D / "Velmora", "not a folder");
    EXPECT_EQ(AppSupportPaths::brandDirectory(), D / "Velmora") << "computed only";
    for (const auto function : {AppSupportPaths::appDirectory, AppSupportPaths::logsDirectory,
                                AppSupportPaths::sharedResourcesDirectory, AppSupportPaths::databaseURL}) {
        EXPECT_EQ(function(), std::nullopt);
    }

    // With the data home itself a file, even the brand folder gives none, although that function
    // creates nothing.
    fs::remove_all(D);
    testing_support::writeText(D, "the data home is a file");
    EXPECT_EQ(AppSupportPaths::brandDirectory(), std::nullopt);
    EXPECT_EQ(AppSupportPaths::logsDirectory(), std::nullopt);
}

// A data home the user cannot write to: the folder functions answer none and nothing throws. Root ignores mode
// bits, so /proc (never writable) stands in for it there.
TEST_F(AppSupportPathsTest, ReadOnlyDataHomeGivesNone) {
    // Creating a folder in /proc fails for root as well, so at least one read-only home is tested
    // whoever runs this.
    std::vector<fs::path> readOnlyHomes{"/proc/self"};
    if (::geteuid() != 0) {
        fs::create_directories(D);
        // Mode 0555 leaves reading and searching allowed and takes writing away. The folder has to
        // exist before its mode can be changed.
        ASSERT_EQ(::chmod(D.c_str(), 0555), 0);
        readOnlyHomes.push_back(D);
    }
    for (const auto& readOnly : readOnlyHomes) {
        ScopedEnv env("XDG_DATA_HOME", readOnly.string());
        // The brand folder is still answered, since computing a path needs no write access.
        EXPECT_EQ(AppSupportPaths::brandDirectory(), readOnly / "Velmora") << readOnly;
        EXPECT_EQ(AppSupportPaths::logsDirectory(), std::nullopt) << readOnly;
        EXPECT_EQ(AppSupportPaths::sharedResourcesDirectory(), std::nullopt) << readOnly;
        EXPECT_EQ(AppSupportPaths::databaseURL(), std::nullopt) << readOnly;
    }
    ::chmod(D.c_str(), 0755);
}

}  // namespace
