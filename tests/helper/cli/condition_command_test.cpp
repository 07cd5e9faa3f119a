// `condition`: what it records in the ledger and what it prints, byte for byte.
#include "helper/ledger/curve_ledger.h"
#include "ledger_command_support.h"
#include "shared/documents/pellor_database.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

using namespace ledger;

namespace {

using ledger_commands::lines;
using ledger_commands::Outcome;
using ledger_commands::runInProcess;

// Checks the `condition` command by comparing its printed report and the rows it stores. Most
// tests run it in-process with an isolated home and a fixed moment, and the last one starts the
// built program. Expected reports are put together from lists of lines, then the ledger is opened
// again to see what was kept. Triggers added with raw SQL make single inserts fail, so each
// failure path can be tested alone. This list is the closing part of a report for a condition that
// lacks all four settings the command warns about.
const std::vector<std::string> allMissing = {
    "",
    "  Not recorded yet, and each one changes the process:",
    "    process — the alt-process being printed decides the tolerances the loop is judged against",
    "    printer — a correction linearizes one printer; another printer is another condition",
    "    filmStock — film carries its own density range, and a new batch is a new condition",
    "    driverPreset — the driver settings are the largest single variable in the printing path",
    "",
    "  A chart can still be printed under this condition. It just means the code",
    "  cannot tell you when one of those changed.",
};

// Lets the tests join blocks of report lines with +. The left side is taken by value, so the
// shared lists are not changed. At least one operand must already be a vector, because a bare
// brace list cannot stand beside an operator.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Changes a ledger behind the command's back. On success `message` stays null, which is why it is
// replaced by an empty string before printing; sqlite3_free accepts null.
void sql(const std::filesystem::path& path, const std::string& text) {
    sqlite3* handle = nullptr;
    // Returns from this helper only, so the calling test goes on even when the file could not be
    // opened.
    ASSERT_EQ(sqlite3_open(path.c_str(), &handle), SQLITE_OK);
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(handle, text.c_str(), nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(handle);
}

// Gives -1 when the query yields no value, which cannot be confused with an empty table. The table
// name goes into the SQL unescaped, so pass fixed names only.
long long countRows(const std::filesystem::path& path, const std::string& table) {
    CurveLedger ledger(path.string());
    const auto rows = ledger.database()->scalarInteger("SELECT COUNT(*) FROM " + table);
    return rows.value_or(-1);
}

class ConditionCommand : public testing::Test {
protected:
    // Where the command puts its ledger when --ledger is absent. Tests that pass their own path
    // use this one to check that the default was left alone.
    std::filesystem::path ledgerPath() const { return home.dataHome() / "Velmora" / "PellorLightroom-ledger.sqlite"; }

    testing_support::IsolatedHome home;
    // Keeps the footer date from depending on the time zone of the machine.
    testing_support::ScopedEnv zone{"TZ", "UTC0"};
};

TEST_F(ConditionCommand, WithoutOptionsRecordsAnUnnamedConditionAndListsEverythingMissing) {
    const Outcome outcome = runInProcess({"condition"}, home.home());
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
    // The process version is recorded even without options, so one setting counts as read by the
    // software. The first list is written as an explicit vector so that the + above applies.
    EXPECT_EQ(outcome.out, lines(std::vector<std::string>{
                                     "condition 1GPXKFPG",
                                     "",
                                     "  name           Unnamed condition",
                                     "    Process version      11.0",
                                     "",
                                     "  All 1 settings in this condition were read by the software.",
                                     "  (* marks a setting entered by hand)",
                                 } +
                                 allMissing +
                                 std::vector<std::string>{
                                     "",
                                     "  chart footer:",
                                     "    condition 1GPXKFPG  -  curve v1  -  2026-08-12  -  Unnamed condition",
                                 }));
    // The default ledger, with the condition and its identity start.
    ASSERT_TRUE(std::filesystem::exists(ledgerPath()));
    CurveLedger ledger(ledgerPath().string());
    const auto latest = ledger.latestCurveState("1GPXKFPG");
    // Stops here if there is no state, because the lines below read through the optional.
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->version, 1);
    EXPECT_EQ(latest->origin, CurveStateRecord::Origin::identity);
    EXPECT_EQ(latest->orientation, ProcessOrientation::positive);
    // 10:00 UTC on 2026-08-12, the fixed moment of the in-process runs.
    EXPECT_EQ(ledger.condition("1GPXKFPG")->createdAt, 1786528800.0);
}

// Settings identify a condition and the name does not. The second run therefore finds the first
// record, prints the old name with a note, and adds no row.
TEST_F(ConditionCommand, ASecondRunUnderAnotherNameKeepsTheFirst) {
    const std::filesystem::path ledger = home.home() / "mine.sqlite";
    const std::vector<std::string> settings = {"--printer", "Studio 1", "--process",
                                               "platinum",  "--ledger", ledger.string()};
    std::vector<std::string> first = {"condition", "--name", "Platinum on Arches"};
    first.insert(first.end(), settings.begin(), settings.end());
    // Shared by both runs, since the second must print the same body. The process version is the
    // one setting read by the software, and the two typed on the command line carry the asterisk,
    // hence 1 of 3.
    const std::vector<std::string> report = {
        "condition MVXGHWNE",
        "",
        "  name           Platinum on Arches",
        "    Process version      11.0",
        "  * Printer              Studio 1",
        "  * Process              platinum",
        "",
        "  1 of 3 settings were read by the software; the other 2 were entered by hand. A change to one of those "
        "is only caught if it gets recorded.",
        "  (* marks a setting entered by hand)",
        "",
        "  Not recorded yet, and each one changes the process:",
        "    filmStock — film carries its own density range, and a new batch is a new condition",
        "    driverPreset — the driver settings are the largest single variable in the printing path",
        "",
        "  A chart can still be printed under this condition. It just means the code",
        "  cannot tell you when one of those changed.",
    };
    const std::vector<std::string> footer = {
        "",
        "  chart footer:",
        "    condition MVXGHWNE  -  curve v1  -  2026-08-12  -  Platinum on Arches",
    };
    const Outcome once = runInProcess(first, home.home());
    EXPECT_EQ(once.out, lines(report + footer));
    EXPECT_EQ(once.status, 0);

    // Same settings, another name and --negative: the first name and orientation stand, nothing is added.
    std::vector<std::string> second = {"condition", "--negative", "--name", "Renamed"};
    second.insert(second.end(), settings.begin(), settings.end());
    // Two days later on the fixed clock. Only the footer date moves, from 08-12 to 08-14, because
    // the footer uses the day of the run and not the day the condition was recorded.
    const Outcome twice = runInProcess(second, home.home(), ledger_commands::fixedMoment() + std::chrono::hours(48));
    const std::vector<std::string> note = {
        "",
        "  This setup was already on record under a different name; the original name stands.",
    };
    const std::vector<std::string> laterFooter = {
        "",
        "  chart footer:",
        "    condition MVXGHWNE  -  curve v1  -  2026-08-14  -  Platinum on Arches",
    };
    // The note belongs between the report and the footer, and the order of the three lists checks
    // that.
    EXPECT_EQ(twice.out, lines(report + note + laterFooter));
    EXPECT_EQ(twice.status, 0);
    EXPECT_EQ(countRows(ledger, "lightroom_conditions"), 1);
    EXPECT_EQ(countRows(ledger, "lightroom_curve_states"), 1);
    CurveLedger opened(ledger.string());
    // --negative on the second run has no effect, because the lineage already began as positive.
    EXPECT_EQ(opened.latestCurveState("MVXGHWNE")->orientation, ProcessOrientation::positive);
    EXPECT_FALSE(std::filesystem::exists(ledgerPath()));  // --ledger replaced the default
}

TEST_F(ConditionCommand, RecordsEverySettingAndTheNegativeOrientation) {
    // Every setting is given, followed by a stray word that must neither stop the command nor
    // print an error.
    const Outcome outcome = runInProcess({"condition",
                                          "--name",
                                          "Salt",
                                          "--lightroom",
                                          "13.1",
                                          "--process-version",
                                          "15.4",
                                          "--template",
                                          "8x10",
                                          "--resolution",
                                          "720",
                                          "--bit-depth",
                                          "16",
                                          "--color-management",
                                          "Managed by Printer",
                                          "--driver-preset",
                                          "Negative",
                                          "--printer",
                                          "Studio 1",
                                          "--ink",
                                          "K7",
                                          "--film",
                                          "Pictorico",
                                          "--process",
                                          "salt",
                                          "--paper",
                                          "Arches",
                                          "--chemistry",
                                          "fresh",
                                          "--exposure-source",
                                          "UV",
                                          "--exposure-time",
                                          "8 min",
                                          "--negative",
                                          "ignored-positional"},
                                         home.home());
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    const std::string out = outcome.out;
    // Joined into one block before the search, so the fields must appear in this order with
    // nothing between them. Only the Lightroom and process versions lack the asterisk.
    const std::vector<std::string> fieldLines = {
        "    Lightroom version    13.1",     "    Process version      15.4",
        "  * Print template       8x10",     "  * Print resolution     720",
        "  * Print bit depth      16",       "  * Color management     Managed by Printer",
        "  * Driver preset        Negative", "  * Printer              Studio 1",
        "  * Ink                  K7",       "  * Film                 Pictorico",
        "  * Process              salt",     "  * Paper                Arches",
        "  * Chemistry            fresh",    "  * Exposure source      UV",
        "  * Exposure time        8 min",
    };
    EXPECT_NE(out.find(lines(fieldLines)), std::string::npos) << out;
    // Fifteen settings less the two versions leaves 13 entered by hand.
    EXPECT_NE(out.find("  2 of 15 settings were read by the software; the other 13 were entered by hand."),
              std::string::npos);
    // The four settings that the command warns about are all present, so the whole warning section
    // must be gone.
    EXPECT_EQ(out.find("Not recorded yet"), std::string::npos);
    // Only the end of the footer is compared, which keeps the code of this condition out of the
    // test.
    EXPECT_TRUE(out.ends_with("  -  curve v1  -  2026-08-12  -  Salt\n")) << out;

    CurveLedger ledger(ledgerPath().string());
    const auto all = ledger.allConditions();
    // Guards the access to all[0] below.
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(ledger.latestCurveState(all[0].code)->orientation, ProcessOrientation::negative);
}

TEST_F(ConditionCommand, FailuresEndWithStatusOne) {
    // The option is the last argument, so there is nothing left to take as its value.
    EXPECT_EQ(runInProcess({"condition", "--name"}, home.home()).err, "error: --name needs a value\n");
    EXPECT_EQ(runInProcess({"condition", "--ledger"}, home.home()).err, "error: --ledger needs a value\n");

    // SQLite can create a missing file but not a missing folder, so opening fails at once.
    const std::filesystem::path missingFolder = home.home() / "nowhere" / "ledger.sqlite";
    const Outcome unopenable = runInProcess({"condition", "--plugin", "--ledger", missingFolder.string()}, home.home());
    EXPECT_EQ(unopenable.out, "");
    EXPECT_EQ(unopenable.err, "error: could not open the ledger at " + missingFolder.string() +
                                  ": SQLite open failed at " + missingFolder.string() +
                                  ": unable to open database file\n");
    EXPECT_EQ(unopenable.status, 1);

    const std::filesystem::path text = home.home() / "notes.txt";
    testing_support::writeText(text, "these are my printing notes, not a database\n");
    const Outcome notSQLite = runInProcess({"condition", "--ledger", text.string()}, home.home());
    EXPECT_EQ(notSQLite.err, "error: could not open the ledger at " + text.string() +
                                 ": SQLite execute failed (file is not a database) in: PRAGMA journal_mode = WAL\n");
    EXPECT_EQ(notSQLite.status, 1);
    // The user's file must come through the failed attempt unchanged.
    EXPECT_EQ(testing_support::readText(text), "these are my printing notes, not a database\n");
}

TEST_F(ConditionCommand, ARecordThatCannotBeWrittenIsReported) {
    const std::filesystem::path ledger = home.home() / "locked.sqlite";
    { CurveLedger created(ledger.string()); }
    // The trigger needs its table, so the ledger is created first. ABORT then refuses every insert
    // of a condition, while opening and reading still work.
    sql(ledger,
        "CREATE TRIGGER refuse BEFORE INSERT ON lightroom_conditions BEGIN SELECT RAISE(ABORT, 'refused'); END");
    const Outcome outcome = runInProcess({"condition", "--ledger", ledger.string()}, home.home());
    EXPECT_EQ(outcome.out, "");
    // The message quotes the SQL statement with its line break, so this error runs over two lines.
    EXPECT_EQ(
        outcome.err,
        "error: could not record the condition: SQLite step failed (refused) in: INSERT INTO lightroom_conditions "
        "(code, identity, name, created_at, fields_json)\nVALUES (?, ?, ?, ?, ?)\n");
    EXPECT_EQ(outcome.status, 1);
}

// The opposite split: the condition is stored, but its identity state is refused. The command
// still succeeds without a warning and prints v1, although the table of states stays empty.
TEST_F(ConditionCommand, ALineageThatCannotStartStillPrintsVersionOne) {
    const std::filesystem::path ledger = home.home() / "nostates.sqlite";
    { CurveLedger created(ledger.string()); }
    sql(ledger,
        "CREATE TRIGGER refuse BEFORE INSERT ON lightroom_curve_states BEGIN SELECT RAISE(ABORT, 'refused'); END");
    const Outcome outcome = runInProcess({"condition", "--name", "N", "--ledger", ledger.string()}, home.home());
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    // The code equals that of the unnamed condition in the first test, since only the name
    // differs.
    EXPECT_TRUE(outcome.out.ends_with("    condition 1GPXKFPG  -  curve v1  -  2026-08-12  -  N\n")) << outcome.out;
    EXPECT_EQ(countRows(ledger, "lightroom_curve_states"), 0);
}

// Runs the real executable, so it does not use the fixture. The date cannot be a constant here;
// the helper fills in `day`, and the expected footer is built from it.
TEST(ConditionCommandBuilt, RunsAsAProgramInACleanHome) {
    platform::TemporaryDirectory home("condition-home");
    platform::TemporaryDirectory work("condition-cwd");
    std::string day;
    const Outcome first = ledger_commands::runBuiltOnOneDay(
        {"condition", "--name", "Platinum on Arches", "--printer", "Studio 1", "--process", "platinum"}, home.path(),
        work.path(), day);
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.err, "");
    EXPECT_TRUE(first.out.starts_with("condition MVXGHWNE\n\n  name           Platinum on Arches\n")) << first.out;
    EXPECT_TRUE(first.out.ends_with("\n  chart footer:\n    condition MVXGHWNE  -  curve v1  -  " + day +
                                    "  -  Platinum on Arches\n"))
        << first.out;
    EXPECT_TRUE(std::filesystem::exists(home.path() / "data/Velmora/PellorLightroom-ledger.sqlite"));
    // Without --ledger the database belongs in the data folder, and nothing may be left in the
    // working folder.
    EXPECT_TRUE(std::filesystem::is_empty(work.path()));

    // A second process in the same home has to find the record of the first, which shows that the
    // condition was really stored on disk.
    const Outcome renamed = ledger_commands::runBuiltOnOneDay(
        {"condition", "--name", "Other", "--printer", "Studio 1", "--process", "platinum"}, home.path(), work.path(),
        day);
    EXPECT_EQ(renamed.status, 0);
    EXPECT_NE(renamed.out.find("\n\n  This setup was already on record under a different name; the original name "
                               "stands.\n\n  chart footer:\n"),
              std::string::npos)
        << renamed.out;

    const Outcome unopenable = ledger_commands::runBuiltOnOneDay(
        {"condition", "--plugin", "--ledger", "/nonexistent-folder/l.sqlite"}, home.path(), work.path(), day);
    EXPECT_EQ(unopenable.out, "");
    EXPECT_EQ(unopenable.err,
              "error: could not open the ledger at /nonexistent-folder/l.sqlite: SQLite open failed at "
              "/nonexistent-folder/l.sqlite: unable to open database file\n");
    EXPECT_EQ(unopenable.status, 1);
}

}  // namespace
