// The copy of a saved document in the profile library: made under the saved file's name, skipped for a file
// saved in the library itself, and told, with the folder and the reason, when the folder is missing or full,
// while an earlier library copy stays whole.
#include "app/curvefiles/library_copy.h"

#include "platform/files.h"
#include "platform/prompter.h"
#include "shared/documents/app_support_paths.h"
#include "support/test_support.h"

#include <sys/resource.h>

#include <csignal>

#include <gtest/gtest.h>

using namespace documents;

namespace {

namespace fs = std::filesystem;

using testing_support::readText;
using testing_support::writeText;

struct LibraryCopy : testing::Test {
    testing_support::IsolatedHome home;
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scoped{prompter};
    fs::path saved = home.home() / "out" / "wedge.pdx";
};

TEST_F(LibraryCopy, TheLibraryGetsTheSavedFileUnderItsNameOnce) {
    writeText(saved, "{\"version\": 2}");
    ASSERT_TRUE(curvefiles::storeSavedFileInLibrary(saved, readText(saved)));
    const fs::path library = *AppSupportPaths::profilesDirectory();
    EXPECT_EQ(readText(library / "wedge.pdx"), readText(saved));

    // Saved in the library itself, however the path is spelled: nothing more is written.
    writeText(library / "Kept.PCP", "kept");
    EXPECT_TRUE(curvefiles::storeSavedFileInLibrary(library / "." / "Kept.PCP", "other bytes"));
    EXPECT_EQ(readText(library / "Kept.PCP"), "kept");
    EXPECT_TRUE(prompter.alerts().empty());
}

// A full folder, made by a file-size limit below the copy's size: the write fails part-way, the earlier copy
// stays as it was, no temporary file is left, and the user learns the folder and the reason.
TEST_F(LibraryCopy, AFullLibraryKeepsItsEarlierCopyWholeAndSaysWhy) {
    const fs::path library = *AppSupportPaths::profilesDirectory();
    writeText(library / "wedge.pdx", "earlier copy");
    const std::string bytes(256 * 1024, 'x');
    writeText(saved, bytes);

    struct rlimit previous {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = previous;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool stored = curvefiles::storeSavedFileInLibrary(saved, bytes);
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(stored);
    EXPECT_EQ(readText(library / "wedge.pdx"), "earlier copy");
    EXPECT_EQ(readText(saved), bytes);
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(library)) left.push_back(entry.path());
    EXPECT_EQ(left, std::vector<fs::path>{library / "wedge.pdx"});
    const auto alerts = prompter.alerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, curvefiles::libraryCopyFailedTitle);
    EXPECT_EQ(alerts[0].style, platform::AlertStyle::warning);
    EXPECT_NE(alerts[0].message.find("Folder: " + library.string()), std::string::npos) << alerts[0].message;
    EXPECT_NE(alerts[0].message.find("too large"), std::string::npos) << alerts[0].message;
    EXPECT_NE(alerts[0].message.find("\u201Cwedge.pdx\u201D was saved"), std::string::npos) << alerts[0].message;
}

TEST_F(LibraryCopy, AFileInPlaceOfTheLibraryFolderIsNamed) {
    const fs::path library = AppSupportPaths::profilesDirectoryLocation();
    fs::create_directories(library.parent_path());
    writeText(library, "in the way");
    writeText(saved, "{}");
    EXPECT_FALSE(curvefiles::storeSavedFileInLibrary(saved, "{}"));
    EXPECT_EQ(readText(library), "in the way");
    ASSERT_EQ(prompter.alerts().size(), 1u);
    EXPECT_EQ(prompter.alerts()[0].message,
              curvefiles::libraryCopyFailedText(saved, library, "A file of that name stands where the folder should be."));
    EXPECT_EQ(prompter.alerts()[0].accessoryText, library.string());
}

}  // namespace
