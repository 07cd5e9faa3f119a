// The ledger file format: what the migrations build, how they treat old, new and foreign files, and how rows
// written by older versions or damaged by hand read back.
#include "helper/ledger/curve_ledger.h"
#include "helper/ledger/ledger_records.h"
#include "ledger_test_support.h"

#include "platform/files.h"
#include "platform/text.h"
#include "shared/documents/pellor_database.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <thread>

using namespace documents;
using namespace ledger;

namespace {

using ledger_testing::RawSQLite;
using ledger_testing::sqliteTool;

// Gives each test its own temporary directory with a ledger path inside it. No file exists there
// until something opens the path, so a test chooses its starting point: nothing, a ledger from
// makeLedgerAtVersion, or one the ledger code made. As a member, the folder outlives connections
// held in a test body's local variables.
class LedgerSchemaTest : public testing::Test {
protected:
    std::filesystem::path path() const { return folder.path() / "ledger.sqlite"; }

    // A file as an older program left it: only the migrations up to `version`, committed as it would have.
    void makeLedgerAtVersion(int version) {
        RawSQLite raw(path());
        // SQLite cannot switch a file to WAL inside a transaction, so this comes first. The mode
        // is stored in the file and later connections find it there.
        raw.exec("PRAGMA journal_mode = WAL");
        for (const auto& migration : LedgerSchema::migrations()) {
            // Stopping at the first larger version relies on the list being in ascending order,
            // which MigrationStatementsAreTheFileFormat checks.
            if (migration.version > version) break;
            for (const auto& statement : migration.statements) raw.exec(statement);
            raw.exec("PRAGMA user_version = " + std::to_string(migration.version));
        }
    }

    // Turns the schema into one comparable string: a line per sqlite_master entry in name order,
    // then user_version. Table rows are not part of it, so equal dumps mean equal schema and
    // version, not equal data.
    std::string schemaDump() {
        RawSQLite raw(path());
        std::string dump;
        for (const auto& row : raw.rows("SELECT type, name, sql FROM sqlite_master ORDER BY name"))
            dump += row[0].value_or("") + "|" + row[1].value_or("") + "|" + row[2].value_or("") + "\n";
        return dump + "version " + std::to_string(raw.integer("PRAGMA user_version"));
    }

    platform::TemporaryDirectory folder{"ledger-schema"};
};

// The frames of a WAL file that end a transaction: each commit writes exactly one.
int commitFramesInWAL(const std::filesystem::path& wal) {
    const std::string bytes = platform::readFile(wal);
    // A WAL file starts with a 32-byte header. Anything shorter holds no frames, and the header
    // reads below would run past its end.
    if (bytes.size() < 32) return 0;
    // WAL header fields are big-endian. Going through unsigned char first keeps a byte such as
    // 0xFF from being sign-extended and filling the higher bytes of the result.
    const auto be32 = [&](std::size_t at) {
        return (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24) |
               (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16) |
               (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8) |
               static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
    };
    // Bytes 8, 16 and 20 of the header hold the page size and the two salts. A frame belongs to
    // the current run of the log only if it repeats both salts.
    const std::size_t pageSize = be32(8);
    const std::uint32_t salt1 = be32(16);
    const std::uint32_t salt2 = be32(20);
    int commits = 0;
    // A frame is a 24-byte header followed by one page, so with 4096-byte pages the frames start
    // at 32, 4152 and 8272. The bound asks for the whole frame, so a truncated one at the end is
    // not counted.
    for (std::size_t at = 32; at + 24 + pageSize <= bytes.size(); at += 24 + pageSize) {
        if (be32(at + 8) != salt1 || be32(at + 12) != salt2) break;  // left over from before a reset
        // The second word of a frame header is the database size in pages for a frame that ends a
        // commit and zero for the others, so a transaction that wrote several pages still adds
        // one.
        if (be32(at + 4) != 0) ++commits;
    }
    return commits;
}

struct ColumnInfo {
    std::string name;
    std::string type;
    bool notNull;
    int primaryKey;

    friend bool operator==(const ColumnInfo&, const ColumnInfo&) = default;
    friend std::ostream& operator<<(std::ostream& out, const ColumnInfo& c) {
        return out << c.name << " " << c.type << (c.notNull ? " NOT NULL" : "") << " pk" << c.primaryKey;
    }
};

std::vector<ColumnInfo> tableInfo(RawSQLite& raw, const std::string& table) {
    std::vector<ColumnInfo> columns;
    for (const auto& row : raw.rows("PRAGMA table_info(" + table + ")")) {
        // Defaults have no place in ColumnInfo, so they are ruled out here. An added column
        // without one reads as NULL in existing rows, which the version 2 test relies on.
        EXPECT_FALSE(row[4].has_value()) << table << "." << *row[1] << " has a default";
        columns.push_back({*row[1], *row[2], *row[3] == "1", std::stoi(*row[5])});
    }
    return columns;
}

// (from column, referenced table, referenced column) of each foreign key.
std::vector<std::string> foreignKeys(RawSQLite& raw, const std::string& table) {
    std::vector<std::string> keys;
    for (const auto& row : raw.rows("PRAGMA foreign_key_list(" + table + ")"))
        keys.push_back(*row[3] + "->" + *row[2] + "(" + *row[4] + ")" + " " + *row[5] + "/" + *row[6]);
    return keys;
}

TEST_F(LedgerSchemaTest, ANewFileReachesVersionFourInFourCommits) {
    // A second connection that has read the file holds it open, so the ledger's closing connection leaves the
    // WAL file in place to be counted.
    auto database = std::make_unique<PellorDatabase>(path().string());
    RawSQLite watcher(path());
    // SQLite does not read the file until a statement needs it, so this query is what makes the
    // watcher count as a second user. The zero also shows that constructing PellorDatabase alone
    // builds no tables.
    EXPECT_EQ(watcher.integer("SELECT COUNT(*) FROM sqlite_master"), 0);
    LedgerSchema::migrate(*database);
    EXPECT_EQ(database->scalarInteger("PRAGMA user_version"), 4);
    database.reset();
    // The four migrations hold 8, 3, 1 and 1 statements. Four commits therefore mean one
    // transaction per migration; had the 13 statements committed one by one, there would be at
    // least 13.
    EXPECT_EQ(commitFramesInWAL(path().string() + "-wal"), 4);

    EXPECT_EQ(tableInfo(watcher, "lightroom_conditions"), (std::vector<ColumnInfo>{
                                                              {"code", "TEXT", false, 1},
                                                              {"identity", "TEXT", true, 0},
                                                              {"name", "TEXT", true, 0},
                                                              {"created_at", "REAL", true, 0},
                                                              {"fields_json", "TEXT", true, 0},
                                                          }));
    // range_lightness and orientation stand last because ADD COLUMN appends, in the order of
    // migrations 3 and 4. Both allow NULL, since SQLite refuses to add a NOT NULL column that has
    // no default.
    EXPECT_EQ(tableInfo(watcher, "lightroom_curve_states"), (std::vector<ColumnInfo>{
                                                                {"id", "INTEGER", false, 1},
                                                                {"condition_code", "TEXT", true, 0},
                                                                {"version", "INTEGER", true, 0},
                                                                {"parent_id", "INTEGER", false, 0},
                                                                {"created_at", "REAL", true, 0},
                                                                {"samples_json", "TEXT", true, 0},
                                                                {"points_json", "TEXT", true, 0},
                                                                {"preset_uuid", "TEXT", false, 0},
                                                                {"origin", "TEXT", true, 0},
                                                                {"note", "TEXT", false, 0},
                                                                {"range_lightness", "REAL", false, 0},
                                                                {"orientation", "TEXT", false, 0},
                                                            }));
    EXPECT_EQ(tableInfo(watcher, "lightroom_chart_exports"), (std::vector<ColumnInfo>{
                                                                 {"id", "INTEGER", false, 1},
                                                                 {"curve_state_id", "INTEGER", true, 0},
                                                                 {"created_at", "REAL", true, 0},
                                                                 {"chart_identity", "TEXT", true, 0},
                                                                 {"footer", "TEXT", true, 0},
                                                                 {"chart_steps", "INTEGER", false, 0},
                                                                 {"chart_replicates", "INTEGER", false, 0},
                                                                 {"chart_seed", "TEXT", false, 0},
                                                             }));
    EXPECT_EQ(tableInfo(watcher, "lightroom_measurements"), (std::vector<ColumnInfo>{
                                                                {"id", "INTEGER", false, 1},
                                                                {"chart_export_id", "INTEGER", true, 0},
                                                                {"created_at", "REAL", true, 0},
                                                                {"measurement_identity", "TEXT", true, 0},
                                                                {"note", "TEXT", false, 0},
                                                                {"solved_state_id", "INTEGER", false, 0},
                                                            }));
    const std::string plain = " NO ACTION/NO ACTION";
    EXPECT_EQ(foreignKeys(watcher, "lightroom_curve_states"),
              (std::vector<std::string>{"parent_id->lightroom_curve_states(id)" + plain,
                                        "condition_code->lightroom_conditions(code)" + plain}));
    EXPECT_EQ(foreignKeys(watcher, "lightroom_chart_exports"),
              (std::vector<std::string>{"curve_state_id->lightroom_curve_states(id)" + plain}));
    EXPECT_EQ(foreignKeys(watcher, "lightroom_measurements"),
              (std::vector<std::string>{"solved_state_id->lightroom_curve_states(id)" + plain,
                                        "chart_export_id->lightroom_chart_exports(id)" + plain}));

    // Indexes exactly as the migration wrote them.
    const auto& first = LedgerSchema::migrations().front().statements;
    // The sql filter leaves out the index SQLite creates for the TEXT primary key, which has no
    // statement of its own. Ordering by name fixes the positions used below.
    const auto indexes =
        watcher.rows("SELECT sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name");
    ASSERT_EQ(indexes.size(), 4u);
    EXPECT_EQ(*indexes[0][0], first[5]);  // lightroom_chart_exports_state
    EXPECT_EQ(*indexes[1][0], first[3]);  // lightroom_curve_states_parent
    EXPECT_EQ(*indexes[2][0], first[2]);  // lightroom_curve_states_version
    EXPECT_EQ(*indexes[3][0], first[7]);  // lightroom_measurements_export
    EXPECT_EQ(watcher.text("SELECT \"unique\" FROM pragma_index_list('lightroom_curve_states') WHERE name = "
                           "'lightroom_curve_states_version'"),
              "1");
    // Counts SQLite's own tables too, so an AUTOINCREMENT column would fail here by adding
    // sqlite_sequence.
    EXPECT_EQ(watcher.integer("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'"), 4);

    // And the independent tool agrees the file is sound.
    EXPECT_EQ(sqliteTool(path(),
                         "PRAGMA journal_mode; PRAGMA user_version; PRAGMA integrity_check; "
                         "PRAGMA foreign_key_check;"),
              "wal\n4\nok\n");
}

// Existing ledgers were built by these statements, and SQLite keeps the CREATE text in the file,
// so even a change of spacing would make new ledgers differ from old ones. A schema change belongs
// in a new migration at the end.
TEST_F(LedgerSchemaTest, MigrationStatementsAreTheFileFormat) {
    const auto& migrations = LedgerSchema::migrations();
    ASSERT_EQ(migrations.size(), 4u);
    // Versions run from 1 without gaps, so version n sits at index n - 1;
    // AMigrationAnotherProcessAlreadyRanIsSkipped uses index 2 for version 3.
    for (std::size_t i = 0; i < migrations.size(); ++i) EXPECT_EQ(migrations[i].version, static_cast<int>(i + 1));
    EXPECT_EQ(migrations[0].statements.size(), 8u);
    EXPECT_EQ(
        migrations[0].statements[0],
        "CREATE TABLE lightroom_conditions (\n    code        TEXT PRIMARY KEY,\n    identity    TEXT NOT "
        "NULL,\n    name        TEXT NOT NULL,\n    created_at  REAL NOT NULL,\n    fields_json TEXT NOT NULL\n)");
    EXPECT_EQ(migrations[1].statements,
              (std::vector<std::string>{"ALTER TABLE lightroom_chart_exports ADD COLUMN chart_steps INTEGER",
                                        "ALTER TABLE lightroom_chart_exports ADD COLUMN chart_replicates INTEGER",
                                        "ALTER TABLE lightroom_chart_exports ADD COLUMN chart_seed TEXT"}));
    EXPECT_EQ(migrations[2].statements,
              (std::vector<std::string>{"ALTER TABLE lightroom_curve_states ADD COLUMN range_lightness REAL"}));
    EXPECT_EQ(migrations[3].statements,
              (std::vector<std::string>{"ALTER TABLE lightroom_curve_states ADD COLUMN orientation TEXT"}));
}

TEST_F(LedgerSchemaTest, AVersionTwoLedgerGetsOnlyTheLaterMigrationsAndOldRowsReadBack) {
    makeLedgerAtVersion(2);
    {
        RawSQLite raw(path());
        raw.exec("INSERT INTO lightroom_conditions VALUES ('ABCDEFGH', 'id', 'Old', 5, '[]')");
        // These ten columns are all that version 2 has. Migrations 3 and 4 then leave NULL in
        // their new columns for this row.
        raw.exec(
            "INSERT INTO lightroom_curve_states (id, condition_code, version, parent_id, created_at, "
            "samples_json, points_json, preset_uuid, origin, note) VALUES "
            "(1, 'ABCDEFGH', 1, NULL, 5, '[0,1]', '[[0,0],[255,255]]', NULL, 'identity', NULL)");
        // The chart columns exist at version 2 but are left out here, so they are NULL, as in a
        // row written before that migration.
        raw.exec(
            "INSERT INTO lightroom_chart_exports (id, curve_state_id, created_at, chart_identity, footer) "
            "VALUES (1, 1, 6, 'chart', 'footer')");
    }
    CurveLedger ledger(path().string());
    RawSQLite raw(path());
    EXPECT_EQ(raw.integer("PRAGMA user_version"), 4);

    const auto state = ledger.curveState(1);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->rangeInLightness, std::nullopt);
    // A NULL orientation reads as positive, unlike the NULL range, which stays empty.
    EXPECT_EQ(state->orientation, ProcessOrientation::positive);
    const auto exported = ledger.chartExport(1);
    ASSERT_TRUE(exported);
    EXPECT_EQ(exported->chartSteps, std::nullopt);
    EXPECT_EQ(exported->chartSeed, std::nullopt);
    // Without the stored steps and seed the chart cannot be rebuilt, and the answer is empty
    // rather than an error.
    EXPECT_EQ(exported->rebuiltChart("old"), std::nullopt);
}

TEST_F(LedgerSchemaTest, ACurrentOrNewerLedgerIsLeftExactlyAsItIs) {
    { CurveLedger first(path().string()); }
    const std::string current = schemaDump();
    { CurveLedger second(path().string()); }
    EXPECT_EQ(schemaDump(), current);

    // Written by a newer program: used without change, error or warning.
    {
        RawSQLite raw(path());
        // Three traces of a later schema: an extra column in a known table, an unknown table, and
        // a version above 4. Reading the conditions afterwards shows that the query still runs
        // with the extra column present.
        raw.exec("ALTER TABLE lightroom_conditions ADD COLUMN future TEXT");
        raw.exec("CREATE TABLE lightroom_future (x)");
        raw.exec("PRAGMA user_version = 7");
    }
    const std::string newer = schemaDump();
    CurveLedger ledger(path().string());
    EXPECT_EQ(schemaDump(), newer);
    EXPECT_TRUE(ledger.allConditions().empty());
}

TEST_F(LedgerSchemaTest, AFailingMigrationLeavesTheFileAtTheLastCommittedVersion) {
    makeLedgerAtVersion(2);
    {
        RawSQLite raw(path());
        // Adds the column of migration 3 while user_version stays 2, so the ledger will still
        // attempt that migration and SQLite will refuse the duplicate name.
        raw.exec("ALTER TABLE lightroom_curve_states ADD COLUMN range_lightness REAL");
    }
    try {
        CurveLedger ledger(path().string());
        FAIL() << "the migration should have failed";
    } catch (const PellorDatabaseError& error) {
        EXPECT_EQ(error.kind(), PellorDatabaseError::Kind::migrationFailed);
        EXPECT_EQ(error.version(), 3);
        EXPECT_EQ(std::string(error.what()),
                  "Migration to schema v3 failed: SQLite execute failed (duplicate column name: range_lightness) in: "
                  "ALTER TABLE lightroom_curve_states ADD COLUMN range_lightness REAL");
    }
    RawSQLite raw(path());
    EXPECT_EQ(raw.integer("PRAGMA user_version"), 2);
    // orientation belongs to migration 4, so its absence shows that the run stopped at the failure
    // instead of going on to the next migration.
    EXPECT_EQ(
        raw.integer("SELECT COUNT(*) FROM pragma_table_info('lightroom_curve_states') WHERE name = 'orientation'"), 0);
}

TEST_F(LedgerSchemaTest, AMigrationAnotherProcessAlreadyRanIsSkipped) {
    // The stored version is read once, outside any transaction. Here another connection holds the write lock
    // with migration 3 applied but not committed, so that read sees version 2; the other connection commits
    // while this migration waits for the lock. The migration must then see version 3 and skip it, instead of
    // failing on the columns that now exist.
    makeLedgerAtVersion(2);
    PellorDatabase database(path().string());
    RawSQLite other(path());
    // BEGIN IMMEDIATE takes the write lock at once. In WAL mode readers still see the last
    // committed state, which is version 2.
    other.exec("BEGIN IMMEDIATE");
    for (const auto& statement : LedgerSchema::migrations()[2].statements) other.exec(statement);
    other.exec("PRAGMA user_version = 3");
    std::thread committer([&other] {
        // The pause gives migrate time to read version 2 and start waiting. It must stay shorter
        // than the wait the database connection allows, or migrate would fail on the lock.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        other.exec("COMMIT");
    });
    // An escaping exception would destroy the committer while it is still joinable and terminate
    // the process, so it is caught here. The main thread leaves the other connection alone until
    // the join, since the committer is using it.
    EXPECT_NO_THROW(LedgerSchema::migrate(database));
    committer.join();
    EXPECT_EQ(database.scalarInteger("PRAGMA user_version"), 4);
    // Ten columns from migration 1 plus one each from 3 and 4.
    EXPECT_EQ(other.integer("SELECT COUNT(*) FROM pragma_table_info('lightroom_curve_states')"), 12);
}

TEST(LedgerEnumerations, RawValuesRoundTrip) {
    EXPECT_EQ(rawValue(ProcessOrientation::positive), "positive");
    EXPECT_EQ(rawValue(ProcessOrientation::negative), "negative");
    EXPECT_EQ(processOrientationFromRawValue("negative"), ProcessOrientation::negative);
    EXPECT_EQ(processOrientationFromRawValue("Negative"), std::nullopt);
    for (auto origin :
         {CurveStateRecord::Origin::identity, CurveStateRecord::Origin::imported, CurveStateRecord::Origin::refined})
        EXPECT_EQ(originFromRawValue(rawValue(origin)), origin);
    EXPECT_EQ(originFromRawValue("solved"), std::nullopt);

    const PointCurve identity = PointCurve::identity();
    EXPECT_EQ(presetPoints(ProcessOrientation::positive, identity), identity);
    EXPECT_EQ(presetPoints(ProcessOrientation::negative, identity), PointCurve::inversion());
}

TEST(LedgerColumns, FieldsAreCompactSortedJSON) {
    const std::vector<PrintCondition::Field> fields = {
        {"paper", "Paper", "Baryta", PrintCondition::FieldSource::userDeclared}};
    // Object keys come out in alphabetical order and without spaces, whatever the order of the
    // struct's members.
    EXPECT_EQ(LedgerColumns::encodeFields(fields),
              R"([{"key":"paper","label":"Paper","source":"userDeclared","value":"Baryta"}])");
    // Slashes escaped as the first ledgers stored them; text outside ASCII stays UTF-8.
    const std::vector<PrintCondition::Field> other = {
        {"exposureTime", "Exposure time", "1/2 min — Ä", PrintCondition::FieldSource::userDeclared}};
    const std::string encoded = LedgerColumns::encodeFields(other);
    EXPECT_EQ(encoded,
              R"([{"key":"exposureTime","label":"Exposure time","source":"userDeclared","value":"1\/2 min — Ä"}])");
    EXPECT_EQ(fieldsFromJson(platform::parseJson(encoded)), other);
}

// decodeFields reads what the general reader (fieldsFromJson over the JSON parser) reads, whether the text is in
// the writer's own shape or not, and refuses what it refuses with the same message.
TEST(LedgerColumns, FieldsDecodeAsTheGeneralReaderReadsThem) {
    // No outcome is listed with the texts; the general reader decides it in the loop. They cover
    // the compact shape, then spaces, escapes, reordered, extra and repeated keys, wrong types, a
    // missing key and broken syntax.
    const std::vector<std::string> texts = {
        R"([])",
        R"([{"key":"paper","label":"Paper","source":"userDeclared","value":"Baryta"}])",
        R"([{"key":"a","label":"A","source":"machineRead","value":"1\/2 \"x\" \\ — Ä"},)"
        R"({"key":"b","label":"","source":"userDeclared","value":""}])",
        R"( [ { "key" : "k" , "label" : "L" , "source" : "userDeclared" , "value" : "v" } ] )",
        R"([{"key":"k","label":"caf\u00e9\n","source":"userDeclared","value":"tab\there"}])",
        R"([{"label":"L","key":"k","value":"v","source":"machineRead"}])",
        R"([{"key":"k","label":"L","source":"userDeclared","value":"v","extra":1}])",
        R"([{"key":"k","key":"again","label":"L","source":"userDeclared","value":"v"}])",
        R"([{"key":"k","label":"L","source":"guessed","value":"v"}])",
        R"([{"key":"k","label":"L","source":"userDeclared","value":7}])",
        R"([{"key":"k","label":"L","source":"userDeclared"}])",
        R"([{"key":"k","label":"L","source":"userDeclared","value":"v"}] x)",
        R"([{"key":"k","label":"L","source":"userDeclared","value":"v"},])",
        R"({"key":"k"})",
        "[{\"key\":\"k\",\"label\":\"L\",\"source\":\"userDeclared\",\"value\":\"raw\ttab\"}]",
        R"([{"key":"k","label":"L","source":"userDeclared","value":"unterminated)",
        R"()",
    };
    for (const std::string& text : texts) {
        std::optional<std::vector<PrintCondition::Field>> expected;
        std::string expectedError;
        try {
            expected = fieldsFromJson(platform::parseJson(text));
        } catch (const platform::JsonError& error) {
            expectedError = error.what();
        }
        try {
            const auto decoded = LedgerColumns::decodeFields(text);
            // If the general reader refused the text, expected is empty and a successful decode
            // fails here. The catch below covers the reverse: a refusal is right only when
            // expected is empty and the messages match.
            EXPECT_EQ(std::optional(decoded), expected) << text;
        } catch (const platform::JsonError& error) {
            EXPECT_FALSE(expected) << text;
            EXPECT_EQ(error.what(), expectedError) << text;
        }
    }
    // The loop shows only that the two readers agree, so one result is checked against a literal.
    // The initializer order is key, label, value, source, unlike the alphabetical order in the
    // text.
    EXPECT_EQ(LedgerColumns::decodeFields(R"([{"key":"k","label":"L","source":"machineRead","value":"1\/2"}])"),
              (std::vector<PrintCondition::Field>{{"k", "L", "1/2", PrintCondition::FieldSource::machineRead}}));
}

TEST(LedgerColumns, SamplesReadBackBitForBit) {
    // Values that expose a lossy writer: 0.1 + 0.2 needs 17 significant digits to survive, 5e-324
    // is the smallest subnormal, 2.2250738585072014e-308 the smallest normal double, and -0.0 must
    // keep its sign.
    const std::vector<double> awkward = {0.0,
                                         -0.0,
                                         0.1 + 0.2,
                                         1.0 / 3.0,
                                         5e-324,
                                         1e-300,
                                         0.999999999999999,
                                         1.0,
                                         123456789.125,
                                         -2.5e-17,
                                         1e21,
                                         2.2250738585072014e-308};
    const std::string json = LedgerColumns::encodeSamples(SampledCorrectionCurve(awkward));
    const std::vector<double> back = LedgerColumns::decodeSampleValues(json);
    ASSERT_EQ(back.size(), awkward.size());
    // Compares bytes because 0.0 == -0.0 is true and would hide a lost sign.
    for (std::size_t i = 0; i < awkward.size(); ++i)
        EXPECT_EQ(std::memcmp(&back[i], &awkward[i], sizeof(double)), 0) << i << " " << json;

    // Anything JSON allows reads; anything else is refused.
    EXPECT_EQ(LedgerColumns::decodeSampleValues(" [ 1 , 0.5e0 ,\n-2E-1 ] "), (std::vector<double>{1, 0.5, -0.2}));
    EXPECT_EQ(LedgerColumns::decodeSampleValues("[]"), std::vector<double>{});
    // Some of these are valid JSON of the wrong kind, such as {} and [null]; others break the
    // grammar, such as the leading zero in 01 or the bare point in .5. Both end in the same
    // exception type.
    for (const std::string bad : {"", "[", "[1,]", "[01]", "[.5]", "[1,\"2\"]", "[null]", "{}", "[1] x", "[NaN]"})
        EXPECT_THROW(LedgerColumns::decodeSampleValues(bad), platform::JsonError) << bad;
}

TEST(LedgerColumns, PointsAreIntegerPairs) {
    EXPECT_EQ(LedgerColumns::encodePoints(PointCurve::identity()), "[[0,0],[255,255]]");
    // The entry past the second is ignored, so [0,0,9] reads as (0,0).
    EXPECT_EQ(LedgerColumns::decodeControlPoints("[[0,0,9],[255,255]]"),
              (std::vector<ControlPoint>{{0, 0}, {255, 255}}));
    // Number spelling does not matter as long as the value is whole: 3.0 reads as 3 and 2e2 as
    // 200.
    EXPECT_EQ(LedgerColumns::decodeControlPoints("[ [0, 3.0] , [2e2, 255] ]"),
              (std::vector<ControlPoint>{{0, 3}, {200, 255}}));
    for (const std::string bad : {"[[0,0],[255]]", "[[0,0],[]]", "[[0,0.5]]", "[[0,\"1\"]]", "[0,1]", "[[0,0]"})
        EXPECT_THROW(LedgerColumns::decodeControlPoints(bad), platform::JsonError) << bad;
}

TEST(LedgerColumns, SeedsAreUnsignedDecimalText) {
    // The largest 64-bit seed is above 9223372036854775807, the top of SQLite's signed INTEGER, so
    // it would not fit an integer column.
    EXPECT_EQ(LedgerColumns::encodeSeed(18446744073709551615ULL), "18446744073709551615");
    struct Case {
        std::string text;
        std::optional<std::uint64_t> seed;
    };
    // One leading plus and leading zeros are accepted, and 007 is decimal 7. Spaces, a minus sign,
    // fractions and hex are not. 18446744073709551616 is one above the maximum and gives nothing
    // instead of wrapping to 0.
    const std::vector<Case> cases = {
        {"18446744073709551615", 18446744073709551615ULL},
        {"+5", 5},
        {"0", 0},
        {"007", 7},
        {"20260812", 20260812},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"++5", std::nullopt},
        {"abc", std::nullopt},
        {"-1", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"5.0", std::nullopt},
        {"18446744073709551616", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(LedgerColumns::decodeSeed(c.text), c.seed) << c.text;
}

}  // namespace
