/*
 * Tests saving, reading, listing and deleting media presets against a real SQLite file that is
 * migrated anew for each test. Presets go in through save and are read back by name or as a list,
 * so the checks cover the stored row and not just the returned object. Two tests bypass the preset
 * store and use the database directly, to plant values of unexpected types and to make an insert
 * fail.
 */
#include "app/jobs/media_preset_store.h"
#include "tests/app/jobs/job_test_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

using namespace documents;
using namespace jobs;

namespace {

// The members depend on their order: the file lies in folder, and presets works on the database
// that open owns.
class MediaPresetStoreTest : public testing::Test {
protected:
    platform::TemporaryDirectory folder{"pellor-presets"};
    jobtests::OpenStore open = jobtests::openStore(folder.path() / "Pellor.sqlite");
    MediaPresetStore presets{open.database()};

    static MediaPreset preset(const std::string& name, std::optional<std::string> media = "Matte") {
        return MediaPreset(std::nullopt, name, "Letter (612x792 pt)", std::move(media), "High", "/p/matte.icc",
                           "perceptual", SQLBlob{'{', '}'});
    }
};

}  // namespace

TEST_F(MediaPresetStoreTest, UpsertReplacesTheValuesAndKeepsTheRowID) {
    const auto first = presets.save(preset("Baryta"));
    ASSERT_TRUE(first.id);
    auto changed = preset("Baryta", "Glossy");
    // The row is found by name, so a caller's id must have no influence; 999 would show up in
    // second.id if it were used.
    changed.id = 999;  // ignored
    // Cleared fields must overwrite the old values with NULL, not leave them as they were.
    changed.vendorBlob = std::nullopt;
    changed.intent = std::nullopt;
    const auto second = presets.save(changed);
    EXPECT_EQ(second.id, first.id);
    const auto read = presets.preset("Baryta");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->id, first.id);
    EXPECT_EQ(read->mediaName, "Glossy");
    EXPECT_EQ(read->intent, std::nullopt);
    EXPECT_EQ(read->vendorBlob, std::nullopt);
    EXPECT_EQ(presets.allPresets().size(), 1u);

    const auto other = presets.save(preset("Cotton"));
    EXPECT_NE(other.id, first.id);
}

TEST_F(MediaPresetStoreTest, NamesDifferingInCaseAreTwoPresetsListedTogether) {
    // Byte order would put "Matte" and "Zinc" before "a-First", so the expected list shows a sort
    // that ignores case.
    for (const char* name : {"b-Satin", "matte", "Zinc", "Matte", "a-First"}) presets.save(preset(name));
    std::vector<std::string> names;
    for (const auto& p : presets.allPresets()) names.push_back(p.name);
    ASSERT_EQ(names.size(), 5u);
    EXPECT_EQ(names[0], "a-First");
    EXPECT_EQ(names[1], "b-Satin");
    // The two spellings tie when case is ignored, so either order between them is accepted.
    EXPECT_TRUE((names[2] == "matte" && names[3] == "Matte") || (names[2] == "Matte" && names[3] == "matte"));
    EXPECT_EQ(names[4], "Zinc");
    EXPECT_EQ(presets.preset("MATTE"), std::nullopt);
}

TEST_F(MediaPresetStoreTest, EmptyTableAndMissingNames) {
    EXPECT_TRUE(presets.allPresets().empty());
    EXPECT_EQ(presets.preset("none"), std::nullopt);
    EXPECT_NO_THROW(presets.deletePreset("none"));
    presets.save(preset("Keep"));
    // The name differs in case from "Keep", so nothing may be deleted.
    presets.deletePreset("keep");
    EXPECT_EQ(presets.allPresets().size(), 1u);
    presets.deletePreset("Keep");
    EXPECT_TRUE(presets.allPresets().empty());
}

TEST_F(MediaPresetStoreTest, RowsDecodeWhateverTheStorageClasses) {
    // An extra column stands for a table altered by a newer application; decoding must ignore it.
    open.database().execute("ALTER TABLE presets ADD COLUMN added_later TEXT");
    // SQLite's column affinity does not convert blobs to text or text to blobs, so the three
    // values keep the wrong type and must read as absent.
    open.database().run(
        "INSERT INTO presets (name, paper_size, media_name, vendor_blob, added_later) VALUES ('Odd', X'3132', X'01', "
        "'text', 'x')");
    const auto read = presets.preset("Odd");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->paperSize, std::nullopt);
    EXPECT_EQ(read->mediaName, std::nullopt);
    EXPECT_EQ(read->vendorBlob, std::nullopt);

    SQLRow row;
    // A real id is not accepted as a row id, and a non-text name becomes an empty string because
    // the name field is not optional.
    row.values = {{"id", SQLValue::real(1.0)}, {"name", SQLValue::integer(3)}};
    const MediaPreset decoded(row);
    EXPECT_EQ(decoded.id, std::nullopt);
    EXPECT_EQ(decoded.name, "");
}

TEST_F(MediaPresetStoreTest, FailedSaveRollsBackAndReportsTheDatabaseError) {
    // A TEMP trigger exists only on the connection that creates it, so it must go through the
    // store's database. RAISE(ABORT) undoes the statement but leaves the transaction open, which
    // makes the store's own rollback necessary.
    open.database().execute(
        "CREATE TEMP TRIGGER refuse BEFORE INSERT ON presets BEGIN SELECT RAISE(ABORT, 'refused'); END");
    try {
        presets.save(preset("New"));
        FAIL();
    } catch (const PellorDatabaseError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "SQLite step failed (refused) in: INSERT INTO presets (name, paper_size, media_name, quality, "
                  "profile, intent, vendor_blob)\nVALUES (?, ?, ?, ?, ?, ?, ?)");
    }
    EXPECT_TRUE(presets.allPresets().empty());
    // The transaction is closed again: a later save works.
    open.database().execute("DROP TRIGGER refuse");
    EXPECT_TRUE(presets.save(preset("New")).id);
}
