/*
 * Covers the life of a calibration patch table: built from row-major readings, written as JSON and
 * read back, and merged with other captures of the same target. smallTable and its exact JSON text
 * are the base for the file and merge cases, which usually change one thing and check the result
 * or the error. Each stage reports trouble with its own type: JsonError for bad content, LoadError
 * for newer formats, SampleOrderError for readings that do not fit the target, and MergeError for
 * captures that do not belong together. Capture times have their own parsing and formatting rules,
 * which the file format relies on.
 */
#include "shared/target/calibration_patch_table.h"

#include "shared/target/built_in_calibration_target.h"

#include "platform/files.h"
#include "platform/json.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace documents;
using namespace target;

namespace {

using platform::Json;
using Table = VLMCalibrationPatchTable;
using Entry = Table::Entry;
using Role = VLMCalibrationPatchRole;

// ASSERT macros cannot be used in a function that returns a value, so a bad text is recorded as a
// failure and the epoch is returned in its place.
CaptureTime at(std::string_view text) {
    const auto time = parseCaptureTime(text);
    EXPECT_TRUE(time) << text;
    return time.value_or(CaptureTime{});
}

// Entry 308 stands before 51, and only 308 has rgb values. Tests below address entries[0] and
// entries[1] by this order, and the merge tests need it to be out of id order, so keep both when
// changing the table.
Table smallTable() {
    return Table{"VLM-CalTarget-v1",
                 1,
                 2,
                 Table::Source::cameraStill,
                 at("2026-07-04T09:30:05Z"),
                 2,
                 {"first/second"},
                 {{308, 0, 1, Role::ramp, 0, 255, CIELab(95.25, -0.5, 1), {0.9, 0.8, 0.7}, 0.5, 2},
                  {51, 0, 17, Role::corner, 0, 255, CIELab(95, 0, 0), {}, 0, 1}}};
}

// The measurement file of smallTable(), as the writer lays it out.
const char* const smallTableText = R"({
  "capturedAt" : "2026-07-04T09:30:05Z",
  "entries" : [
    {
      "col" : 1,
      "dv8" : 255,
      "id" : 308,
      "lab" : {
        "L" : 95.25,
        "a" : -0.5,
        "b" : 1
      },
      "percent" : 0,
      "rgb" : [
        0.9,
        0.8,
        0.7
      ],
      "role" : "ramp",
      "row" : 0,
      "shotCount" : 2,
      "shotSpreadL" : 0.5
    },
    {
      "col" : 17,
      "dv8" : 255,
      "id" : 51,
      "lab" : {
        "L" : 95,
        "a" : 0,
        "b" : 0
      },
      "percent" : 0,
      "rgb" : [

      ],
      "role" : "corner",
      "row" : 0,
      "shotCount" : 1,
      "shotSpreadL" : 0
    }
  ],
  "formatVersion" : 1,
  "notes" : [
    "first\/second"
  ],
  "referenceFormatVersion" : 2,
  "shotCount" : 2,
  "source" : "cameraStill",
  "targetName" : "VLM-CalTarget-v1",
  "targetVersion" : 1
})";

// Lab values of the built-in target in row-major order; value i has L* = i / 4.
std::vector<CIELab> rowMajorValues(std::size_t count = 324) {
    std::vector<CIELab> values;
    // L* tells where a reading came from: 0.25 belongs to value 1 and 80.75 to value 323. A count
    // other than 324 makes a list that does not fit the target.
    for (std::size_t i = 0; i < count; ++i) values.emplace_back(static_cast<double>(i) / 4, 0.5, -0.5);
    return values;
}

// Measurement files.

TEST(CalibrationPatchTable, WritesSortedPrettyPrintedJSON) {
    // The text is compared character by character, so the sorted keys, the spaces around colons,
    // the blank line inside an empty array and the escaped slash all belong to the format. Entries
    // keep the table's own order and are not sorted by id.
    EXPECT_EQ(smallTable().jsonData(), smallTableText);
    EXPECT_EQ(Table::fromJsonData(smallTableText), smallTable());
}

TEST(CalibrationPatchTable, FilesAreWrittenAndReadBackFieldByField) {
    platform::TemporaryDirectory folder;
    const auto path = folder.path() / ("capture." + std::string(Table::fileExtension));
    // The notes include characters outside ASCII, which must come back unchanged.
    Table written = Table::fromSampleIDOrderedLab(rowMajorValues(), VLMCalibrationTargetReference::builtInV1(),
                                                  Table::Source::flatbedScan, at("2025-12-31T23:59:59Z"),
                                                  {"Scanned at 600 ppi", "Ünïcode ✓"});
    // Very small, very large and many-digit numbers must be written with enough digits to read
    // back as the same double, since the entries are compared exactly below.
    written.entries[3].rgb = {0.25, 1e-5, 123456.789};
    written.entries[4].shotSpreadL = 2.75;
    written.entries[5].lab = CIELab(-1.5e-300, 1e300, -0.0);
    written.write(path);

    const Table read = Table::read(path);
    // The fields are compared one at a time before the whole tables, so a failure names the field
    // that was lost.
    EXPECT_EQ(read.formatVersion, written.formatVersion);
    EXPECT_EQ(read.targetName, written.targetName);
    EXPECT_EQ(read.targetVersion, written.targetVersion);
    EXPECT_EQ(read.referenceFormatVersion, written.referenceFormatVersion);
    EXPECT_EQ(read.source, written.source);
    EXPECT_EQ(read.capturedAt, written.capturedAt);
    EXPECT_EQ(read.shotCount, written.shotCount);
    EXPECT_EQ(read.notes, written.notes);
    ASSERT_EQ(read.entries.size(), written.entries.size());
    for (std::size_t i = 0; i < read.entries.size(); ++i) EXPECT_EQ(read.entries[i], written.entries[i]) << i;
    EXPECT_EQ(read, written);
}

TEST(CalibrationPatchTable, AFailedWriteKeepsTheOldFile) {
    platform::TemporaryDirectory folder;
    const auto path = folder.path() / "capture.vlmmeas";
    smallTable().write(path);
    Table unwritable = smallTable();
    // JSON has no way to write NaN, so the write throws. The good file already at this path must
    // survive that.
    unwritable.entries[0].lab.L = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(unwritable.write(path), platform::JsonError);
    Table farFuture = smallTable();
    // The date format has four digits for the year, so a later time has no text and the table
    // cannot be written.
    farFuture.capturedAt = CaptureTime{std::chrono::seconds{400000000000}};  // the year 12677
    EXPECT_THROW(farFuture.jsonData(), platform::JsonError);
    EXPECT_EQ(Table::read(path), smallTable());
    // One directory entry means that the failed write left no partial or temporary file beside the
    // old one.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
    // A file that is not there is a FileError, so callers can tell it from one with bad content.
    EXPECT_THROW(Table::read(folder.path() / "absent.vlmmeas"), platform::FileError);
}

TEST(CalibrationPatchTable, FormatVersionsAboveOneAreRefusedWithTheRemedy) {
    Json document = Json::parse(smallTableText);
    // Only the version number changes and the rest would still read, so the refusal comes from the
    // number alone.
    document["formatVersion"] = 2;
    try {
        Table::fromJsonData(document.dump());
        FAIL() << "a newer format was read";
    } catch (const Table::LoadError& error) {
        EXPECT_EQ(error.found(), 2);
        EXPECT_EQ(error.supported(), 1);
        EXPECT_EQ(error.description(),
                  "This measurement file was written by a newer version (format 2; this build reads 1). Update the app "
                  "to open it.");
    }
    // A newer file may have changed its keys; it still gets the remedy rather than a missing-key message.
    document.erase("entries");
    // The version is written as 7.0 and still counts as the integer 7. It has to be checked before
    // the other keys, or the erased entries would give a JsonError in place of the LoadError.
    document["formatVersion"] = 7.0;
    EXPECT_THROW(Table::fromJsonData(document.dump()), Table::LoadError);

    // Zero and negative versions are accepted and kept as they stand; only numbers above 1 are
    // refused.
    for (const long long version : {0LL, -3LL, 1LL}) {
        Json older = Json::parse(smallTableText);
        older["formatVersion"] = version;
        EXPECT_EQ(Table::fromJsonData(older.dump()).formatVersion, version);
    }
}

TEST(CalibrationPatchTable, BadFilesFailWithTheKeyNamed) {
    struct Case {
        const char* name;
        std::function<void(Json&)> change;
        std::string message;
    };
    // Each case damages one thing in a good document. The expected message gives the full path to
    // the key, with array positions counted from 0, so entries[1] is the second entry.
    const Case cases[] = {
        {"no notes", [](Json& d) { d.erase("notes"); }, "key \"notes\": missing"},
        {"unknown source", [](Json& d) { d["source"] = "scanner"; },
         "key \"source\": \"scanner\" is not one of flatbedScan, cameraStill, merged, spectrophotometer"},
        {"role in capitals", [](Json& d) { d["entries"][1]["role"] = "Corner"; },
         "key \"entries[1].role\": \"Corner\" is not one of corner, border, ramp, center"},
        {"lab without b", [](Json& d) { d["entries"][0]["lab"].erase("b"); }, "key \"entries[0].lab.b\": missing"},
        {"shot count as text", [](Json& d) { d["shotCount"] = "1"; },
         "key \"shotCount\": expected an integer, found \"1\""},
        {"fractional id", [](Json& d) { d["entries"][0]["id"] = 308.5; },
         "key \"entries[0].id\": expected an integer, found 308.5"},
        {"fractional format version", [](Json& d) { d["formatVersion"] = 1.5; },
         "key \"formatVersion\": expected an integer, found 1.5"},
        {"rgb of text", [](Json& d) { d["entries"][0]["rgb"] = {"0.5"}; },
         "key \"entries[0].rgb[0]\": expected a number, found \"0.5\""},
        {"null notes", [](Json& d) { d["notes"] = nullptr; }, "key \"notes\": expected a value, found null"},
        {"fractional seconds", [](Json& d) { d["capturedAt"] = "2026-07-04T09:30:05.250Z"; },
         "key \"capturedAt\": \"2026-07-04T09:30:05.250Z\" is not a date-time like 2026-07-04T09:30:00Z"},
        {"date without zone", [](Json& d) { d["capturedAt"] = "2026-07-04T09:30:05"; },
         "key \"capturedAt\": \"2026-07-04T09:30:05\" is not a date-time like 2026-07-04T09:30:00Z"},
        {"entries as an object", [](Json& d) { d["entries"] = Json::object(); },
         "key \"entries\": expected an array, found an object"},
    };
    for (const Case& c : cases) {
        Json document = Json::parse(smallTableText);
        c.change(document);
        try {
            // The document goes through text again, so the error comes from the same path as a
            // real file's and not from the changed Json object.
            Table::fromJsonData(document.dump());
            ADD_FAILURE() << c.name << ": read without complaint";
        } catch (const platform::JsonError& error) {
            EXPECT_EQ(std::string(error.what()), c.message) << c.name;
        }
    }
    const std::string whole = smallTableText;
    // The shortened text ends before its closing brace. The last one, [], is valid JSON but an
    // array where an object is needed.
    for (const std::string& text :
         {std::string("not json"), std::string(), whole.substr(0, whole.size() - 20), std::string("[]")}) {
        EXPECT_THROW(Table::fromJsonData(text), platform::JsonError) << text;
    }
}

TEST(CalibrationPatchTable, UnknownKeysAreIgnoredAndWholeIntegersAccepted) {
    Json document = Json::parse(smallTableText);
    // Extra keys are added at three depths: in the table, in an entry and in its lab object. A
    // reader that checked for unknown keys at any of them would fail here.
    document["instrument"] = "i1Pro";
    document["entries"][0]["density"] = 0.05;
    document["entries"][0]["lab"]["lch"] = Json::array();
    // A whole number written as 2.0 is accepted as an integer, unlike the 308.5 refused in the
    // test above.
    document["shotCount"] = 2.0;
    EXPECT_EQ(Table::fromJsonData(document.dump()), smallTable());
}

TEST(CalibrationPatchTable, CaptureTimesAreInternetDateTimes) {
    EXPECT_EQ(captureTimeText(at("2026-07-04T09:30:05Z")), "2026-07-04T09:30:05Z");
    // The offset is subtracted to reach UTC: 11:30:05 at +02:00 is 09:30:05.
    EXPECT_EQ(at("2026-07-04T11:30:05+02:00"), at("2026-07-04T09:30:05Z"));
    // A negative offset adds time and can change the date: 23:00:05 on 3 July plus 10:30 is
    // 09:30:05 on 4 July.
    EXPECT_EQ(at("2026-07-03T23:00:05-10:30"), at("2026-07-04T09:30:05Z"));
    EXPECT_EQ(at("2024-02-29T00:00:00Z").time_since_epoch().count(), 1709164800);
    EXPECT_EQ(captureTimeText(CaptureTime{}), "1970-01-01T00:00:00Z");
    EXPECT_EQ(captureTimeText(at("0000-01-01T00:00:00Z")), "0000-01-01T00:00:00Z");
    EXPECT_EQ(captureTimeText(at("9999-12-31T23:59:59Z")), "9999-12-31T23:59:59Z");
    // The text parses, but in UTC it falls an hour before the first year the format can write, so
    // the result is empty.
    EXPECT_FALSE(captureTimeText(at("0000-01-01T00:00:00+01:00")));  // before the year 0000 in UTC

    // Each text departs from the accepted form: fractions, small letters, a space for the T, days
    // or hours that do not exist, a leap second, offsets without a colon or minutes, an offset of
    // 24 hours, a signed year, a date alone, and nothing at all.
    for (const char* text :
         {"2026-07-04T09:30:05.5Z", "2026-07-04t09:30:05Z", "2026-07-04T09:30:05z", "2026-02-30T09:30:05Z",
          "2026-07-04T24:00:00Z", "2026-07-04T09:60:00Z", "2026-07-04T09:30:60Z", "2026-13-04T09:30:05Z",
          "2026-07-04 09:30:05Z", "2026-07-04T09:30:05+0200", "2026-07-04T09:30:05+02", "2026-07-04T09:30:05+24:00",
          "+026-07-04T09:30:05Z", "2026-07-04", ""}) {
        EXPECT_FALSE(parseCaptureTime(text)) << text;
    }
    // The current time must survive a round trip through the file, which holds whole seconds. A
    // capture time with a finer part would not compare equal afterwards.
    const CaptureTime now = captureTimeNow();
    EXPECT_EQ(Table::fromJsonData([&] {
                  Table table = smallTable();
                  table.capturedAt = now;
                  return table.jsonData();
              }())
                  .capturedAt,
              now);
}

// Row-major readings.

TEST(CalibrationPatchTable, RowMajorReadingsBecomeEntriesInIdOrder) {
    // Readings arrive row by row across the grid, but the entries come out by id. Each reading is
    // matched to its patch through the row and column in the reference.
    const Table table =
        Table::fromSampleIDOrderedLab(rowMajorValues(), VLMCalibrationTargetReference::builtInV1(),
                                      Table::Source::spectrophotometer, at("2026-01-02T03:04:05Z"), {"a note"});
    EXPECT_EQ(table.formatVersion, 1);
    EXPECT_EQ(table.targetName, "VLM-CalTarget-v1");
    EXPECT_EQ(table.targetVersion, 1);
    EXPECT_EQ(table.referenceFormatVersion, 2);
    EXPECT_EQ(table.source, Table::Source::spectrophotometer);
    EXPECT_EQ(table.capturedAt, at("2026-01-02T03:04:05Z"));
    // Readings given this way count as one shot, and as the ramp entry below shows, they have no
    // rgb and no spread.
    EXPECT_EQ(table.shotCount, 1);
    EXPECT_EQ(table.notes, std::vector<std::string>{"a note"});
    ASSERT_EQ(table.entries.size(), 324u);
    for (std::size_t i = 0; i < table.entries.size(); ++i) ASSERT_EQ(table.entries[i].id, static_cast<std::int64_t>(i));

    // Value 0 is the top-left corner (id 0) and value 1 the top ramp's first cell (id 308).
    EXPECT_EQ(table.entries[0].lab.L, 0);
    EXPECT_EQ(table.entries[308], (Entry{308, 0, 1, Role::ramp, 0, 255, CIELab(0.25, 0.5, -0.5), {}, 0, 1}));
    const Entry bottomLeft = *table.entry(17);
    // Row 17, column 0 is value 17 × 18 = 306, so its L* is 306 / 4 = 76.5.
    EXPECT_EQ(bottomLeft.lab.L, (17 * 18) / 4.0);
    EXPECT_EQ(bottomLeft.percent, 34);
    EXPECT_EQ(bottomLeft.dv8, 168);
    EXPECT_EQ(table.entriesWithRole(Role::center).size(), 256u);
    // Ids end at 323, and an unknown id gives an empty result, not an error.
    EXPECT_FALSE(table.entry(324));
}

TEST(CalibrationPatchTable, ReadingsThatDoNotFitTheTargetAreRefused) {
    try {
        // The reference, source, time and notes are left to their defaults; the default target has
        // the 324 patches named in the message.
        Table::fromSampleIDOrderedLab(rowMajorValues(323));
        FAIL() << "323 readings were accepted";
    } catch (const Table::SampleOrderError& error) {
        EXPECT_EQ(error.targetPatchCount(), 324);
        EXPECT_EQ(error.measuredCount(), 323);
        EXPECT_EQ(error.description(),
                  "This measurement covers 323 patches; the target has 324. It may be a measurement of a different "
                  "chart.");
    }
    // One reading too many is refused like one too few; the extra is not silently dropped.
    EXPECT_THROW(Table::fromSampleIDOrderedLab(rowMajorValues(325)), Table::SampleOrderError);

    // Two patches on one cell leave another cell empty: the same error as a wrong count.
    VLMCalibrationTargetReference shared = VLMCalibrationTargetReference::builtInV1();
    // The patch count stays at 324 and so does the number of readings, so a check of the counts
    // alone would let this reference through.
    shared.patches[5].row = shared.patches[6].row;
    shared.patches[5].col = shared.patches[6].col;
    EXPECT_THROW(Table::fromSampleIDOrderedLab(rowMajorValues(), shared), Table::SampleOrderError);

    // A reference without columns cannot place readings (and must not divide by zero).
    VLMCalibrationTargetReference noColumns = VLMCalibrationTargetReference::builtInV1();
    noColumns.gridCols = 0;
    EXPECT_THROW(Table::fromSampleIDOrderedLab(rowMajorValues(), noColumns), Table::SampleOrderError);
}

// Merging.

Table capture(double lightnessOfPatch300, std::vector<std::string> notes = {}) {
    Table table =
        Table::fromSampleIDOrderedLab(rowMajorValues(), VLMCalibrationTargetReference::builtInV1(),
                                      Table::Source::cameraStill, at("2026-03-01T10:00:00Z"), std::move(notes));
    // Each patch gets the same colour, so patch 300 is the only one that can differ between two
    // captures.
    for (Entry& entry : table.entries) {
        entry.lab = CIELab(60, 1, -1);
        entry.rgb = {0.5, 0.5, 0.5};
    }
    // Position 300 is also id 300, because fromSampleIDOrderedLab puts the entries in id order.
    table.entries[300].lab.L = lightnessOfPatch300;
    return table;
}

TEST(CalibrationPatchTable, MergingTakesPerPatchMediansAndNotesDisagreement) {
    // The captures read 50, 52 and 57 for patch 300. The median is 52, where a mean would give 53,
    // and the spread is the highest minus the lowest, 57 - 50 = 7.
    const Table merged =
        Table::merged({capture(50, {"shot 1"}), capture(52), capture(57, {"shot 3"})}, at("2026-03-02T10:00:00Z"));
    EXPECT_EQ(merged.source, Table::Source::merged);
    EXPECT_EQ(merged.capturedAt, at("2026-03-02T10:00:00Z"));
    EXPECT_EQ(merged.shotCount, 3);
    EXPECT_EQ(merged.formatVersion, 1);
    EXPECT_EQ(merged.targetName, "VLM-CalTarget-v1");
    const Entry& patch = merged.entries[300];
    EXPECT_EQ(patch.id, 300);
    EXPECT_EQ(patch.lab, CIELab(52, 1, -1));
    EXPECT_EQ(patch.shotSpreadL, 7);
    EXPECT_EQ(patch.shotCount, 3);
    EXPECT_EQ(patch.rgb, (std::vector<double>{0.5, 0.5, 0.5}));
    EXPECT_EQ(merged.entries[299].shotSpreadL, 0);
    // Notes are joined in the order of the tables, and the remark about disagreement comes last.
    // The second capture has no notes and adds none.
    EXPECT_EQ(merged.notes,
              (std::vector<std::string>{"shot 1", "shot 3",
                                        "Shots of the same patch disagree by up to 7.0 L*. Check that the "
                                        "lighting and exposure were locked between captures."}));
}

TEST(CalibrationPatchTable, MergingWithItselfAddsShotsWithoutSpread) {
    Table single = capture(50);
    // Only the count of the table is raised; its entries still say 1 each.
    single.shotCount = 3;
    const Table merged = Table::merged({single, single}, at("2026-03-02T10:00:00Z"));
    // The shot counts of the tables are added, 3 + 3 = 6, while an entry counts one from each
    // table and ends at 2.
    EXPECT_EQ(merged.shotCount, 6);
    for (const Entry& entry : merged.entries) {
        ASSERT_EQ(entry.shotSpreadL, 0);
        ASSERT_EQ(entry.shotCount, 2);
    }
    EXPECT_TRUE(merged.notes.empty());

    // Exactly 4.0 L* apart is not yet a disagreement worth a note.
    EXPECT_TRUE(Table::merged({capture(50), capture(54)}, at("2026-03-02T10:00:00Z")).notes.empty());
}

TEST(CalibrationPatchTable, MergingOneTableReturnsIt) {
    const Table single = capture(50, {"only"});
    // A single table comes back untouched: it keeps its own capture time and its cameraStill
    // source, and the time passed in is not used.
    EXPECT_EQ(Table::merged({single}, at("2030-01-01T00:00:00Z")), single);
}

TEST(CalibrationPatchTable, MergingOrdersEntriesByIdAndUsesEachTablesFirstEntry) {
    Table first = smallTable();
    // With the swap this table is already in id order, so the last check below shows that the
    // order of the first table does not decide the result.
    std::swap(first.entries[0], first.entries[1]);
    Table second = smallTable();
    second.entries.push_back(second.entries[0]);  // a second entry for id 308: ignored, the ids still match
    second.entries.back().lab.L = 10;
    // Both tables list 308 before 51, so the ids 51 and 308 below show that merging sorts.
    const Table merged = Table::merged({smallTable(), second}, at("2030-01-01T00:00:00Z"));
    ASSERT_EQ(merged.entries.size(), 2u);
    EXPECT_EQ(merged.entries[0].id, 51);
    EXPECT_EQ(merged.entries[1].id, 308);
    // Both tables have 95.25 as their first entry for id 308. Had the later entry with L* 10
    // counted, the value would have moved.
    EXPECT_EQ(merged.entries[1].lab.L, 95.25);
    EXPECT_EQ(Table::merged({first, smallTable()}, at("2030-01-01T00:00:00Z")).entries[0].id, 51);
}

TEST(CalibrationPatchTable, MergedRGBComesFromTheShotsThatHaveIt) {
    Table withRGB = smallTable();
    withRGB.entries[0].rgb = {0.2, 0.4, 0.6};
    Table withoutRGB = smallTable();
    withoutRGB.entries[0].rgb = {};
    Table oneChannel = smallTable();
    oneChannel.entries[0].rgb = {0.8};

    const auto at2030 = at("2030-01-01T00:00:00Z");
    // A shot without rgb is left out of the average and does not count as black, so the other
    // shot's values pass through unchanged.
    EXPECT_EQ(Table::merged({withRGB, withoutRGB}, at2030).entry(308)->rgb, (std::vector<double>{0.2, 0.4, 0.6}));
    // Each channel uses the shots that have it. The first is halfway between 0.2 and 0.8, so 0.5;
    // the second and third come from the first table alone.
    EXPECT_EQ(Table::merged({withRGB, oneChannel}, at2030).entry(308)->rgb, (std::vector<double>{0.5, 0.4, 0.6}));
    // Channels that no shot has become 0.
    EXPECT_EQ(Table::merged({oneChannel, withoutRGB}, at2030).entry(308)->rgb, (std::vector<double>{0.8, 0, 0}));
    // Patch 51 has no rgb in either table, yet the merged entry holds three zeros and not an empty
    // list.
    EXPECT_EQ(Table::merged({withoutRGB, withoutRGB}, at2030).entry(51)->rgb, (std::vector<double>{0, 0, 0}));
}

TEST(CalibrationPatchTable, MergingRefusesCapturesThatDoNotBelongTogether) {
    struct Case {
        const char* name;
        std::vector<Table> tables;
        Table::MergeError::Kind kind;
        std::string description;
    };
    Table otherVersion = smallTable();
    // The name stays the same, so the message shows it twice: it gives the names of the targets,
    // not their versions.
    otherVersion.targetVersion = 2;
    otherVersion.entries.pop_back();  // the patch sets differ too: targets are checked first
    // The odd one out is placed third in its case, so comparing just the first two tables would
    // miss it.
    Table otherName = smallTable();
    otherName.targetName = "Step wedge 21";
    Table fewerPatches = smallTable();
    fewerPatches.entries.pop_back();
    // The kind and the full text are both checked, since callers may branch on one and show the
    // other.
    const Case cases[] = {
        {"nothing", {}, Table::MergeError::Kind::nothingToMerge, "No measurements to merge."},
        {"other version",
         {smallTable(), otherVersion},
         Table::MergeError::Kind::mismatchedTargets,
         "These captures are of different targets (\"VLM-CalTarget-v1\" and \"VLM-CalTarget-v1\") and cannot be "
         "merged."},
        {"other name",
         {smallTable(), smallTable(), otherName},
         Table::MergeError::Kind::mismatchedTargets,
         "These captures are of different targets (\"VLM-CalTarget-v1\" and \"Step wedge 21\") and cannot be "
         "merged."},
        {"other patches",
         {smallTable(), fewerPatches},
         Table::MergeError::Kind::mismatchedPatchSets,
         "These captures do not cover the same patches and cannot be merged."},
    };
    for (const Case& c : cases) {
        try {
            Table::merged(c.tables, at("2030-01-01T00:00:00Z"));
            ADD_FAILURE() << c.name << ": merged";
        } catch (const Table::MergeError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.name;
            EXPECT_EQ(error.description(), c.description) << c.name;
        }
    }
}

TEST(CalibrationPatchTable, SourcesReadOnlyTheirExactText) {
    // Every source must read back from its own raw value. The match is exact, so a capital letter
    // gives no source, and the file reader turns that into a key error.
    for (const auto source : {Table::Source::flatbedScan, Table::Source::cameraStill, Table::Source::merged,
                              Table::Source::spectrophotometer})
        EXPECT_EQ(patchTableSourceFromRawValue(rawValue(source)), source);
    EXPECT_FALSE(patchTableSourceFromRawValue("Merged"));
}

}  // namespace
