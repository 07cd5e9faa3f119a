// `history`: the list of conditions and one condition's curve history, byte for byte.
#include "helper/ledger/adobe_camera_raw.h"
#include "helper/ledger/curve_ledger.h"
#include "helper/ledger/curve_reduction.h"
#include "ledger_command_support.h"
#include "shared/documents/pellor_database.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

using namespace ledger;

namespace {

using ledger_commands::lines;
using ledger_commands::Outcome;
using ledger_commands::runInProcess;

// Changes the ledger with plain SQL, bypassing CurveLedger, to create rows its own calls would not
// write. The ASSERT leaves only this helper, not the test that called it.
void sql(const std::filesystem::path& path, const std::string& text) {
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &handle), SQLITE_OK);
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(handle, text.c_str(), nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
    // The message stays null when the statement succeeds, and sqlite3_free accepts null.
    sqlite3_free(message);
    sqlite3_close(handle);
}

// Two conditions built here differ in their code only through the process, since the name plays no
// part in the code. The userDeclared setting is the one printed with a star.
PrintCondition condition(const std::string& name, const std::string& process) {
    using S = PrintCondition::FieldSource;
    return PrintCondition(name, {{"processVersion", "Process version", "11.0", S::machineRead},
                                 {"process", "Process", process, S::userDeclared}});
}

// Samples a power curve at 256 evenly spaced points. The ends stay at 0 and 1 for any positive
// gamma, and the middle moves: with gamma 1.2 the sample at 128 is about 0.44 instead of 0.50.
SampledCorrectionCurve bent(double gamma) {
    std::vector<double> samples;
    for (int i = 0; i < 256; ++i) samples.push_back(std::pow(i / 255.0, gamma));
    return SampledCorrectionCurve(samples);
}

class HistoryCommand : public testing::Test {
protected:
    std::filesystem::path ledgerPath() const { return home.home() / "ledger.sqlite"; }
    Outcome history(std::vector<std::string> arguments = {}) {
        arguments.insert(arguments.begin(), "history");
        // The path goes last, after any condition code, so these tests also rely on the option
        // being found behind other arguments.
        arguments.push_back("--ledger");
        arguments.push_back(ledgerPath().string());
        return runInProcess(arguments, home.home());
    }
    CurveLedger ledger() {
        // Each reading is one second later than the last, which gives records a definite order
        // within one ledger object. The counter is held by a shared pointer because the lambda
        // outlives this function. A second call to ledger() starts again from the same time.
        auto clock = std::make_shared<double>(1'700'000'000.0);
        return CurveLedger(ledgerPath().string(), [clock] { return (*clock)++; });
    }

    testing_support::IsolatedHome home;
    testing_support::ScopedEnv zone{"TZ", "UTC0"};
};

TEST_F(HistoryCommand, AnEmptyLedgerSaysHowToStart) {
    // Nothing has created a ledger at this path, so a missing file must read as an empty record
    // and not as an error.
    const Outcome outcome = history();
    EXPECT_EQ(outcome.out, "nothing on record yet. Start with: pellor-lr condition --name \"…\"\n");
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
}

TEST_F(HistoryCommand, ListsConditionsOldestFirstWithTheirLatestVersion) {
    {
        // The inner block closes this connection before the command opens the same file. Starting
        // the lineage makes version 1 and the import makes version 2, while the second condition
        // gets no lineage and so has no curve.
        CurveLedger opened = ledger();
        const auto salt = opened.record(condition("Salt on Bergger", "salt"));
        opened.startLineage(salt.code, ProcessOrientation::positive);
        opened.importCurve(bent(1.2), PointCurve::identity(), salt.code, {}, {}, ProcessOrientation::positive);
        opened.record(condition("A name much longer than thirty-two characters", "gum"));
    }
    // The code depends on the settings and not on the name, so an empty name gives the same code
    // as the recorded one.
    const std::string saltCode = condition("", "salt").code();
    const std::string gumCode = condition("", "gum").code();
    // Names are padded or cut to 32 characters and followed by one space, which keeps the curve
    // column aligned. The long name therefore ends at "thirty-t".
    EXPECT_EQ(history().out, lines({
                                 "2 conditions on record:",
                                 "",
                                 "  " + saltCode + "  Salt on Bergger                  curve v2",
                                 "  " + gumCode + "  A name much longer than thirty-t no curve yet",
                             }));

    // One condition: the count is singular. A damaged latest state reads as no curve, without an error.
    std::filesystem::remove(ledgerPath());
    {
        CurveLedger opened = ledger();
        const auto salt = opened.record(condition("Salt", "salt"));
        opened.startLineage(salt.code, ProcessOrientation::positive);
    }
    // Marks the starting curve as solved although no measurement stands behind it. The condition
    // itself is intact, so it is still listed and the status stays 0.
    sql(ledgerPath(), "UPDATE lightroom_curve_states SET origin = 'solved'");
    const Outcome damaged = history();
    EXPECT_EQ(damaged.out, lines({"1 condition on record:", "",
                                  "  " + saltCode + "  Salt" + std::string(28, ' ') + " no curve yet"}));
    EXPECT_EQ(damaged.status, 0);
}

TEST_F(HistoryCommand, ShowsAConditionsWholeLineage) {
    std::int64_t refinedPoints = 0;
    std::string code;
    {
        // Each step takes the id returned by the one before it: import, chart export, measurement,
        // refinement. The chart export and the measurement add no version of their own, so the
        // refined curve is version 3.
        CurveLedger opened = ledger();
        const auto record = opened.record(condition("Platinum", "platinum"));
        code = record.code;
        opened.startLineage(code, ProcessOrientation::negative);
        const auto imported =
            opened.importCurve(bent(1.3), PointCurve({{0, 0}, {128, 100}, {255, 255}}, AdobeCameraRaw::curveGrid), code,
                               std::nullopt, std::string("from the old .pdx"), ProcessOrientation::negative);
        const auto exported = opened.recordChartExport(imported.id, "chart", "footer", std::nullopt);
        const auto measured = opened.recordMeasurement(exported.id, "file", std::nullopt);
        const auto refined = opened.refine(
            measured.id, bent(0.9), [](const SampledCorrectionCurve& c) { return CurveReduction::reduce(c); },
            std::nullopt, std::string(), 40.0, false);
        // The number of points depends on what the reduction makes of the curve, so it is read
        // from the result instead of being written into the expected text.
        refinedPoints = static_cast<std::int64_t>(refined.points.count());
    }
    // The note given to the import appears on its own line under version 2. The footer names the
    // latest version, and its date is later than any time the ledger's clock hands out, so it
    // comes from the command and not from the stored records.
    const std::vector<std::string> expected = {
        "condition " + code + " — Platinum",
        "",
        "    Process version      11.0",
        "  * Process              platinum",
        "",
        "curve history, oldest first:",
        "",
        "  v1  2 control points  started from no correction",
        "  v2  3 control points  brought in from outside the loop — never measured under this condition",
        "        from the old .pdx",
        "  v3  " + std::to_string(refinedPoints) + " control points  solved from a measured chart",
        "",
        "  chart footer for the next print:",
        "    condition " + code + "  -  curve v3  -  2026-08-12  -  Platinum",
    };
    const std::string typed = code.substr(0, 2) + "-" + code.substr(2);  // typed loosely, lower case
    std::string lower;
    // The cast keeps std::tolower defined, because passing it a negative char is not.
    for (char c : typed) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const Outcome outcome = history({lower});
    EXPECT_EQ(outcome.out, lines(expected));
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);

    // A damaged ancestor empties the history but not the rest.
    sql(ledgerPath(), "UPDATE lightroom_curve_states SET samples_json = '[1]' WHERE version = 1");
    const Outcome damaged = history({code});
    EXPECT_EQ(damaged.status, 0);
    // The three line breaks are the end of the heading, the blank line after it and the blank line
    // before the footer, with no versions in between. One unreadable ancestor removes the whole
    // list, not just its own row, yet the status remains 0.
    EXPECT_NE(damaged.out.find("curve history, oldest first:\n\n\n  chart footer for the next print:\n"),
              std::string::npos)
        << damaged.out;
}

TEST_F(HistoryCommand, ShowsHandMadeRowsAndCutsLongLabels) {
    { CurveLedger created = ledger(); }
    // The code is written by hand and is not derived from the settings, so finding this row shows
    // that the lookup uses the stored code. The second label has 7 characters in 11 bytes and must
    // be padded by characters, or its value would shift to the left.
    sql(ledgerPath(), R"(INSERT INTO lightroom_conditions VALUES ('ABCDEFGH', 'i', 'Hand made', 5,
        '[{"key":"k","label":"A label of 25 characters","value":"v","source":"machineRead"},
          {"key":"e","label":"Ünïcödé","value":"w","source":"userDeclared"}]'))");
    const Outcome outcome = history({"ab-cd-efgh"});
    // Labels fill 20 characters plus one space, so the 25-character label is cut after "charac".
    EXPECT_EQ(outcome.out, lines({
                               "condition ABCDEFGH — Hand made",
                               "",
                               "    A label of 25 charac v",
                               "  * Ünïcödé              w",
                               "",
                               "no curve history yet.",
                           }));
    EXPECT_EQ(outcome.status, 0);
}

TEST_F(HistoryCommand, RefusesCodesItCannotFind) {
    { CurveLedger created = ledger(); }
    struct Case {
        std::string argument;
        std::string err;
    };
    // Hyphens are dropped before the length is checked: "abcd-efgh" has nine characters as typed
    // but eight without the hyphen, so it is looked up and fails only because it is not on record.
    // A length error quotes the argument as typed, while the lookup error shows the code in
    // capitals. "--plugin" is treated as a code like any other argument.
    const std::vector<Case> cases = {
        {"ABC", "error: \"ABC\" is not 8 characters, so it is not a condition code\n"},
        {"--plugin", "error: \"--plugin\" is not 8 characters, so it is not a condition code\n"},
        {"abcdefghi", "error: \"abcdefghi\" is not 8 characters, so it is not a condition code\n"},
        {"abcd-efgh", "error: no condition with code ABCDEFGH is on record on this machine\n"},
    };
    for (const auto& c : cases) {
        // The second argument causes no message of its own: the error is about the first alone.
        const Outcome outcome = history({c.argument, "ignored"});
        EXPECT_EQ(outcome.out, "") << c.argument;
        EXPECT_EQ(outcome.err, c.err);
        EXPECT_EQ(outcome.status, 1);
    }
}

TEST_F(HistoryCommand, ALedgerThatCannotBeReadIsReported) {
    { CurveLedger created = ledger(); }
    sql(ledgerPath(), R"(INSERT INTO lightroom_conditions VALUES ('ABCDEFGH', 'i', 'Broken', 5, 'not json'))");
    // Unreadable settings stop both the list and the single view, unlike a damaged curve state,
    // which only leaves the curve out.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, std::vector<std::string>{"ABCDEFGH"}}) {
        const Outcome outcome = history(arguments);
        EXPECT_EQ(outcome.out, "");
        EXPECT_TRUE(outcome.err.starts_with("error: could not read the ledger: ")) << outcome.err;
        EXPECT_EQ(outcome.status, 1);
    }
    // The ledger is opened before the code is read: "--ledger" after the code still counts.
    const Outcome unopenable =
        runInProcess({"history", "ABC", "--ledger", (home.home() / "no/such.sqlite").string()}, home.home());
    // "ABC" alone would be refused for its length, so getting the open error instead proves which
    // check comes first.
    EXPECT_TRUE(unopenable.err.starts_with("error: could not open the ledger at ")) << unopenable.err;
    EXPECT_EQ(unopenable.status, 1);
}

// A second connection that holds a write lock on the ledger until it is destroyed.
class LedgerWriter {
public:
    // Exclusive: the writer keeps even readers out (a program writing in exclusive locking mode). Otherwise it
    // holds an ordinary write transaction, which readers of the journal read past.
    LedgerWriter(const std::filesystem::path& path, bool exclusive) {
        // ASSERT cannot be used in a constructor, because it returns from the function it stands
        // in. A failed open is therefore only recorded.
        EXPECT_EQ(sqlite3_open(path.c_str(), &handle_), SQLITE_OK);
        exec(exclusive ? "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE" : "BEGIN IMMEDIATE");
        // Leaves a real change pending. The row has a code of its own, so a reader that saw
        // uncommitted data would count one condition too many.
        exec("INSERT INTO lightroom_conditions VALUES ('ZZZZZZZZ', 'i', 'Unsaved', 9e9, '[]')");
    }
    ~LedgerWriter() {
        // The rollback comes before the close, so the pending row never reaches the ledger.
        exec("ROLLBACK");
        sqlite3_close(handle_);
    }
    // A copy would hold the same handle and roll back and close it a second time.
    LedgerWriter(const LedgerWriter&) = delete;
    LedgerWriter& operator=(const LedgerWriter&) = delete;

private:
    void exec(const char* text) {
        char* message = nullptr;
        EXPECT_EQ(sqlite3_exec(handle_, text, nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
        sqlite3_free(message);
    }
    sqlite3* handle_ = nullptr;
};

// Another program writing to the ledger does not stop the listing: it reads the last committed state.
TEST_F(HistoryCommand, ListsWhileAnotherProgramIsWriting) {
    {
        CurveLedger opened = ledger();
        opened.record(condition("Salt", "salt"));
    }
    // Declared after the block above so that the first connection is closed and its record
    // committed. The writer holds its transaction until the test ends.
    const LedgerWriter writer(ledgerPath(), false);
    const Outcome outcome = history();
    EXPECT_EQ(outcome.err, "");
    // The singular count is the proof: with the pending row included it would be 2 conditions.
    EXPECT_TRUE(outcome.out.starts_with("1 condition on record:")) << outcome.out;
    EXPECT_EQ(outcome.status, 0);
}

// A writer that keeps the ledger locked: the listing and a condition's history wait out the busy time-out,
// then fail saying why, instead of printing a partial list.
TEST_F(HistoryCommand, SlowALedgerLockedByAnotherWriterWaitsThenFailsClearly) {
    std::string code;
    {
        CurveLedger opened = ledger();
        code = opened.record(condition("Salt", "salt")).code;
        opened.startLineage(code, ProcessOrientation::positive);
    }
    // The connection above must be closed by now, since it could stand in the way of the exclusive
    // lock.
    const LedgerWriter writer(ledgerPath(), true);
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, std::vector<std::string>{code}}) {
        // A steady clock is not moved by changes to the system time, which could make the wait
        // look shorter or longer.
        const auto start = std::chrono::steady_clock::now();
        const Outcome outcome = history(arguments);
        const auto waited = std::chrono::steady_clock::now() - start;
        // Slightly less than the 5 seconds named in the message, to allow for timer rounding. Each
        // of the two calls waits this long, so the test takes about ten seconds.
        EXPECT_GE(waited, std::chrono::milliseconds(4900));
        EXPECT_EQ(outcome.out, "");
        // Only the start and the end of the message are fixed, so it does not matter whether
        // opening or reading runs into the lock.
        EXPECT_TRUE(outcome.err.starts_with("error: could not ")) << outcome.err;
        EXPECT_TRUE(outcome.err.ends_with(": another program is writing to the ledger and kept it locked for more "
                                          "than 5 seconds. Try again when it has finished.\n"))
            << outcome.err;
        EXPECT_EQ(outcome.status, 1);
    }
}

TEST(HistoryCommandBuilt, ListsWhatTheConditionCommandRecorded) {
    platform::TemporaryDirectory home("history-home");
    platform::TemporaryDirectory work("history-cwd");
    // Filled in by each run and used in the expected footer below, because the built program
    // prints the actual day and not a fixed one.
    std::string day;
    const Outcome empty = ledger_commands::runBuiltOnOneDay({"history"}, home.path(), work.path(), day);
    EXPECT_EQ(empty.out, "nothing on record yet. Start with: pellor-lr condition --name \"…\"\n");
    EXPECT_EQ(empty.status, 0);

    // No ledger path is given, so every run finds the same ledger through the shared home folder.
    // Recording a condition also starts its lineage, which is why the list shows version 1 without
    // a further command.
    ledger_commands::runBuiltOnOneDay(
        {"condition", "--name", "Platinum on Arches", "--printer", "Studio 1", "--process", "platinum"}, home.path(),
        work.path(), day);
    const Outcome listed = ledger_commands::runBuiltOnOneDay({"history"}, home.path(), work.path(), day);
    // The code can be written out in full because it follows from the settings alone and is the
    // same on each run.
    EXPECT_EQ(listed.out, "1 condition on record:\n\n  MVXGHWNE  Platinum on Arches               curve v1\n");
    EXPECT_EQ(listed.err, "");
    EXPECT_EQ(listed.status, 0);

    const Outcome shown = ledger_commands::runBuiltOnOneDay({"history", "mvxg-hwne"}, home.path(), work.path(), day);
    EXPECT_EQ(shown.out, lines({
                             "condition MVXGHWNE — Platinum on Arches",
                             "",
                             "    Process version      11.0",
                             "  * Printer              Studio 1",
                             "  * Process              platinum",
                             "",
                             "curve history, oldest first:",
                             "",
                             "  v1  2 control points  started from no correction",
                             "",
                             "  chart footer for the next print:",
                             "    condition MVXGHWNE  -  curve v1  -  " + day + "  -  Platinum on Arches",
                         }));
    EXPECT_EQ(shown.status, 0);

    // This command has no plug-in mode: the error is prose on err with status 1, not a
    // status=error pair on out with status 0.
    const Outcome plugin = ledger_commands::runBuiltOnOneDay({"history", "--plugin"}, home.path(), work.path(), day);
    EXPECT_EQ(plugin.out, "");
    EXPECT_EQ(plugin.err, "error: \"--plugin\" is not 8 characters, so it is not a condition code\n");
    EXPECT_EQ(plugin.status, 1);
}

}  // namespace
