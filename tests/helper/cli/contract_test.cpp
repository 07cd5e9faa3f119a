// What the pellor-lr commands rely on from the shared document and storage services, pinned where the
// commands meet them: identities stored in the ledger, the brand folder, process-file decoding and the
// ledger's open failure.
#include "shared/documents/app_support_paths.h"
#include "shared/documents/content_hash.h"
#include "shared/documents/pellor_database.h"
#include "shared/documents/process_file.h"

#include "platform/bundle_info.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>

using namespace documents;

namespace {

TEST(HelperContract, ConditionIdentityOfOneSettingIsStable) {
    // Compares only the first ten characters of the hash. A different separator, encoding or hash
    // function would change them, and identities already stored in a ledger would stop matching
    // those computed from the same setting.
    EXPECT_TRUE(ContentHash::identity({"processVersion=11.0"}).starts_with("0c2dd9bed0"));
}

TEST(HelperContract, BrandDirectoryIsVelmoraUnderTheDataHomeAndIsNotCreated) {
    testing_support::IsolatedHome home;
    const platform::BundleInfo previous = platform::BundleInfo::main();
    platform::BundleInfo::setMain(platform::BundleInfo::helper());
    const auto brand = AppSupportPaths::brandDirectory();
    // The main bundle is shared by the whole process, so it is put back before the first
    // assertion. A failing ASSERT returns at once and would otherwise leave the helper's bundle
    // set for later tests.
    platform::BundleInfo::setMain(previous);

    ASSERT_TRUE(brand.has_value());
    EXPECT_EQ(*brand, home.dataHome() / "Velmora");
    EXPECT_FALSE(std::filesystem::exists(*brand));
}

// Pastes useSCTV into the JSON as a bare token, so "false" becomes a boolean and "1" a number.
// Each flag set to false leaves its key out altogether.
std::string processFile(const std::string& useSCTV, bool withWindow, bool withSmoothed) {
    std::string text = R"({"version": 2, "correctionCurveType": "negative",
        "originalMeasurements": [{"L": 95.0, "a": 0.1, "b": 1.2}, {"L": 12.5, "a": 0.0, "b": -0.4}],
        "desampleFactor": 1.0, "useManualCurve": false, "usePerceptualRendering": true, "useSCTV": )" +
                       useSCTV;
    if (withWindow) text += R"(, "avgWindowSize": 5)";
    if (withSmoothed) text += R"(, "smoothedMeasurements": [{"L": 95.0, "a": 0.0, "b": 0.0}])";
    return text + R"(, "correctionCurveArray": [0, 50, 100]})";
}

TEST(HelperContract, ProcessFilesDecodeOnlyWithTheRequiredKeysAndTypes) {
    const PDXProcessFile complete = PDXProcessFile::decodeDocument(processFile("false", true, true));
    EXPECT_EQ(complete.correctionCurveType, "negative");
    EXPECT_EQ(complete.correctionCurveArray, (std::vector<double>{0, 50, 100}));

    const PDXProcessFile withoutSmoothed = PDXProcessFile::decodeDocument(processFile("false", true, false));
    EXPECT_FALSE(withoutSmoothed.smoothedMeasurements.has_value());

    // The number 1 is not accepted for a boolean, and avgWindowSize may not be missing, while
    // smoothedMeasurements may.
    EXPECT_ANY_THROW(PDXProcessFile::decodeDocument(processFile("1", true, true)));
    EXPECT_ANY_THROW(PDXProcessFile::decodeDocument(processFile("false", false, true)));
}

TEST(HelperContract, LedgerInAMissingFolderFailsToOpen) {
    platform::TemporaryDirectory folder("pellor-ledger");
    // SQLite can create a database file but not its parent folder, so this path makes the open
    // itself fail.
    const std::string path = (folder.path() / "missing/PellorLightroom-ledger.sqlite").string();
    try {
        PellorDatabase database(path);
        FAIL() << "opened " << path;
    } catch (const PellorDatabaseError& error) {
        EXPECT_EQ(error.kind(), PellorDatabaseError::Kind::openFailed);
        // The text after the prefix is left open and is only printed on failure.
        EXPECT_TRUE(std::string(error.what()).starts_with("SQLite open failed at " + path + ": ")) << error.what();
    }
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "missing"));
}

}  // namespace
