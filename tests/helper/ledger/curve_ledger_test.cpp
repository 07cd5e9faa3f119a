// The curve ledger against real SQLite files: conditions, lineages, charts and measurements, typed codes, and
// rows damaged by hand.
#include "helper/ledger/curve_ledger.h"
#include "helper/ledger/adobe_camera_raw.h"
#include "helper/ledger/curve_reduction.h"
#include "ledger_test_support.h"

#include "platform/files.h"
#include "platform/json.h"
#include "shared/documents/pellor_database.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace charts;
using namespace documents;
using namespace ledger;

namespace {

using ledger_testing::RawSQLite;
using Kind = CurveLedger::LedgerError::Kind;
using Origin = CurveStateRecord::Origin;

// The tests below expect the code MVXGHWNE for these three fields, whatever name is passed, so the
// fields and that literal have to change together. The order of the fields matters as well,
// because the stored JSON is compared as text.
PrintCondition platinum(const std::string& name = "Platinum on Arches") {
    using S = PrintCondition::FieldSource;
    return PrintCondition(name, {{"processVersion", "Process version", "11.0", S::machineRead},
                                 {"printer", "Printer", "Studio 1", S::userDeclared},
                                 {"process", "Process", "platinum", S::userDeclared}});
}

// A bent curve with n samples, so states are told apart by their curves.
SampledCorrectionCurve bent(double gamma, int n = 256) {
    // Sample i is (i / (n - 1)) raised to gamma, so the curve runs from exactly 0 to exactly 1.
    // With n = 3 and gamma 2 the samples are 0, 0.25 and 1. A gamma of 1 gives the straight line,
    // and n must be at least 2 to avoid dividing by zero.
    std::vector<double> samples;
    for (int i = 0; i < n; ++i) samples.push_back(std::pow(static_cast<double>(i) / (n - 1), gamma));
    return SampledCorrectionCurve(samples);
}

// The ends stay fixed and only the output at input 128 moves; 128 itself puts the point on the
// diagonal.
PointCurve threePoints(int middle) {
    return PointCurve({{0, 0}, {128, middle}, {255, 255}}, AdobeCameraRaw::curveGrid);
}

// Gives refine a plain function with one parameter to call on the corrected curve. The refinement
// test calls the same reduction directly to work out the points it expects.
ReducedCurve reduceNormally(const SampledCorrectionCurve& curve) {
    return CurveReduction::reduce(curve);
}

// Runs the body and compares both the kind and the whole message, so the wording shown to users is
// pinned as well. An exception of another type is not caught here; it escapes and fails the test.
// A body that returns normally is reported with the message that was expected.
template <class Body>
void expectLedgerError(Body&& body, Kind kind, const std::string& message) {
    try {
        body();
        ADD_FAILURE() << "expected: " << message;
    } catch (const CurveLedger::LedgerError& error) {
        EXPECT_EQ(error.kind(), kind);
        EXPECT_EQ(std::string(error.what()), message);
    }
}

// Each test gets its own folder and a newly created ledger, so ids and versions start afresh. The
// tests look at the same file through a second, raw connection, both to check what was really
// stored and to plant rows that the ledger's own methods would not write.
class CurveLedgerTest : public testing::Test {
protected:
    std::filesystem::path path() const { return folder.path() / "ledger.sqlite"; }

    // Counting through a separate connection sees committed rows only, so it also shows that the
    // ledger has finished its transaction. The table name goes straight into the SQL and must be a
    // plain identifier.
    long long count(const std::string& table) {
        RawSQLite raw(path());
        return raw.integer("SELECT COUNT(*) FROM " + table);
    }

    // A raw state row with the given column texts (SQL literals) over a well-formed default.
    void insertStateRow(std::map<std::string, std::string> columns) {
        // These defaults form a row that reads without error, so a test that overrides one column
        // knows that this column causes the result. The id is fixed at 12; a test that needs
        // several rows at once has to pass its own ids.
        std::map<std::string, std::string> row = {
            {"id", "12"},
            {"condition_code", "'ABCDEFGH'"},
            {"version", "1"},
            {"parent_id", "NULL"},
            {"created_at", "100.5"},
            {"samples_json", "'[0,1]'"},
            {"points_json", "'[[0,0],[255,255]]'"},
            {"preset_uuid", "NULL"},
            {"origin", "'identity'"},
            {"note", "NULL"},
            {"range_lightness", "NULL"},
            {"orientation", "NULL"},
        };
        // An override replaces the whole literal, so text needs its own SQL quotes: 'negative' in
        // quotes is text, a bare 7 is a number and X'41' is a blob. That lets a test choose the
        // storage type as well as the value.
        for (auto& [key, value] : columns) row[key] = value;
        std::string names;
        std::string values;
        // Names and values are built in one pass over the same map, which keeps every value in the
        // position of its column.
        for (const auto& [key, value] : row) {
            names += (names.empty() ? "" : ", ") + key;
            values += (values.empty() ? "" : ", ") + value;
        }
        RawSQLite raw(path());  // foreign keys are off on this connection, so rows may point anywhere
        raw.exec("INSERT INTO lightroom_curve_states (" + names + ") VALUES (" + values + ")");
    }

    // The folder must be declared before the ledger: members are initialised in this order, and
    // the ledger's path comes from the folder. They are destroyed in reverse, so the ledger goes
    // before its folder does.
    platform::TemporaryDirectory folder{"curve-ledger"};
    // The injected clock makes creation times predictable; the first record of a test is stamped
    // 1000.
    CurveLedger ledger{path().string(), ledger_testing::tickingClock()};
};

TEST_F(CurveLedgerTest, RecordsAConditionOnceUnderItsCode) {
    const ConditionRecord first = ledger.record(platinum());
    EXPECT_EQ(first.code, "MVXGHWNE");
    EXPECT_EQ(first.identity, platinum().identity());
    EXPECT_EQ(first.name, "Platinum on Arches");
    EXPECT_EQ(first.createdAt, 1000.0);
    EXPECT_EQ(first.condition, platinum());

    // Same settings under another name: the stored record comes back and nothing is written.
    const ConditionRecord again = ledger.record(platinum("Something else"));
    EXPECT_EQ(again, first);
    EXPECT_EQ(count("lightroom_conditions"), 1);

    // Look-up normalises what was typed: letters become upper case and the hyphen is dropped. The
    // next line changes just the last letter, and finds nothing rather than the nearest code.
    EXPECT_EQ(ledger.condition("mvxg-hwne"), first);
    EXPECT_EQ(ledger.condition("MVXGHWNF"), std::nullopt);

    // The stored text is compared byte for byte. The fields keep the order in which the condition
    // was given, while the keys inside each object are in alphabetical order.
    RawSQLite raw(path());
    EXPECT_EQ(raw.text("SELECT fields_json FROM lightroom_conditions"),
              R"([{"key":"processVersion","label":"Process version","source":"machineRead","value":"11.0"},)"
              R"({"key":"printer","label":"Printer","source":"userDeclared","value":"Studio 1"},)"
              R"({"key":"process","label":"Process","source":"userDeclared","value":"platinum"}])");
    // A whole number such as 1000 must still be stored as a real, not as an integer.
    EXPECT_EQ(raw.text("SELECT typeof(created_at) FROM lightroom_conditions"), "real");
}

// A condition row whose column has the wrong storage type is treated as if it did not exist,
// without an error. Numbers are handled more loosely: an integer time is accepted and read as a
// double.
TEST_F(CurveLedgerTest, FindsTypedCodesAndSkipsIncompleteConditionRows) {
    {
        // The block closes the raw connection before the ledger reads. The first row also has an
        // unknown key in its field object, which must be ignored.
        RawSQLite raw(path());
        raw.exec(R"(INSERT INTO lightroom_conditions VALUES ('ABCDEFGH', 'id', 'Hand made', 7,
                 '[{"key":"paper","label":"Paper","value":"Baryta","source":"userDeclared","extra":1}]'))");
        raw.exec("INSERT INTO lightroom_conditions VALUES ('BBBBBBBB', X'00', 'Blob identity', 7, '[]')");
        raw.exec("INSERT INTO lightroom_conditions VALUES ('CCCCCCCC', 'id', 'Text time', 'yesterday', '[]')");
        raw.exec("INSERT INTO lightroom_conditions VALUES ('DDDDDDDD', 'id', 'Integer time', 9, '[]')");
    }
    const auto found = ledger.condition("ab-cd efgh");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name, "Hand made");
    EXPECT_EQ(found->condition.name(), "Hand made");
    EXPECT_EQ(found->createdAt, 7.0);
    ASSERT_EQ(found->condition.fields().size(), 1u);
    EXPECT_EQ(found->condition.fields()[0].value, "Baryta");

    EXPECT_EQ(ledger.condition("BBBBBBBB"), std::nullopt);
    EXPECT_EQ(ledger.condition("CCCCCCCC"), std::nullopt);
    EXPECT_EQ(ledger.condition("DDDDDDDD")->createdAt, 9.0);
}

// Text that is present but cannot be decoded is handled differently from a column of the wrong
// type: here "guessed" is not a known source, and the JSON error reaches the caller unwrapped. One
// such row makes the whole listing fail, and the footer look-up too, since both decode the fields.
TEST_F(CurveLedgerTest, FieldsThatDoNotDecodeAreAnError) {
    {
        RawSQLite raw(path());
        raw.exec(R"(INSERT INTO lightroom_conditions VALUES ('ABCDEFGH', 'id', 'Broken', 7,
                 '[{"key":"paper","label":"Paper","value":"Baryta","source":"guessed"}]'))");
    }
    EXPECT_THROW(ledger.condition("ABCDEFGH"), platform::JsonError);
    EXPECT_THROW(ledger.allConditions(), platform::JsonError);
    EXPECT_THROW(ledger.lookup("ABCDEFGH"), platform::JsonError);
}

TEST_F(CurveLedgerTest, ListsConditionsOldestFirstThenByCode) {
    EXPECT_TRUE(ledger.allConditions().empty());
    {
        // Z goes in before A with the same time 50, so insertion order cannot produce the expected
        // result. The three rows that must be left out have the earliest times, 1 to 3, and would
        // appear at the front if they were listed. They have a blob as code, a code not in normal
        // form, and a blob as fields.
        RawSQLite raw(path());
        raw.exec("INSERT INTO lightroom_conditions VALUES ('ZZZZZZZZ', 'i', 'Z', 50, '[]')");
        raw.exec("INSERT INTO lightroom_conditions VALUES ('AAAAAAAA', 'i', 'A', 50, '[]')");
        raw.exec("INSERT INTO lightroom_conditions VALUES ('MMMMMMMM', 'i', 'M', 10, '[]')");
        raw.exec("INSERT INTO lightroom_conditions VALUES (X'41', 'i', 'blob code', 1, '[]')");
        raw.exec("INSERT INTO lightroom_conditions VALUES ('qqqqqqqq', 'i', 'lower case', 2, '[]')");
        raw.exec("INSERT INTO lightroom_conditions VALUES ('NNNNNNNN', 'i', 'incomplete', 3, X'5B5D')");
    }
    std::vector<std::string> order;
    for (const auto& record : ledger.allConditions()) order.push_back(record.code);
    EXPECT_EQ(order, (std::vector<std::string>{"MMMMMMMM", "AAAAAAAA", "ZZZZZZZZ"}));
}

// The one-statement listing gives what allConditions and a latestCurveState per condition give: the same
// conditions in the same order, the latest version where it reads, and "unreadable" exactly where
// latestCurveState throws.
TEST_F(CurveLedgerTest, ListsEachConditionWithItsLatestStateAsTheLookUpsDo) {
    EXPECT_TRUE(ledger.allConditionsWithLatestStates().empty());
    // This is the first record of the test, so it gets time 1000, the time that the hand-made tied
    // row uses below.
    const std::string stateless = ledger.record(platinum("No states")).code;
    using S = PrintCondition::FieldSource;
    const std::string three = ledger.record(PrintCondition("Three", {{"process", "Process", "salt", S::userDeclared}})).code;
    // Starting the lineage stores version 1, and the two imports add versions 2 and 3. The listing
    // must pick 3, not the first row it meets.
    ledger.startLineage(three, ProcessOrientation::positive);
    ledger.importCurve(bent(1.1), threePoints(120), three, {}, {}, ProcessOrientation::positive);
    ledger.importCurve(bent(1.2), threePoints(110), three, {}, {}, ProcessOrientation::positive);
    {
        RawSQLite raw(path());
        // Same time as another row: ordered by code. Hand-made codes, one not in normal form (never listed).
        raw.exec("INSERT INTO lightroom_conditions VALUES ('AAAAAAAA', 'i', 'Tied', 1000, '[]')");
        raw.exec("INSERT INTO lightroom_conditions VALUES ('qqqqqqqq', 'i', 'lower case', 2, '[]')");
        raw.exec("INSERT INTO lightroom_conditions VALUES ('DAMAGED1', 'i', 'Damaged', 5, '[]')");
    }
    // Each entry spoils one column of the well-formed row: an unknown origin, a curve with a
    // single sample, a point at input 300 on a grid of 256 inputs, and a version that is text. The
    // empty entry is the control.
    const std::vector<std::map<std::string, std::string>> damages = {
        {{"origin", "'solved'"}},
        {{"samples_json", "'[0.5]'"}},
        {{"points_json", "'[[0,0],[300,255]]'"}},
        {{"version", "'one'"}},
        {},  // undamaged: version 1 reads
    };
    for (const auto& damage : damages) {
        // Removes the row of the previous round, so that the condition has exactly one state and
        // id 900 is free again.
        RawSQLite(path()).exec("DELETE FROM lightroom_curve_states WHERE condition_code = 'DAMAGED1'");
        std::map<std::string, std::string> columns = {{"id", "900"}, {"condition_code", "'DAMAGED1'"}};
        for (const auto& [key, value] : damage) columns[key] = value;
        insertStateRow(columns);

        const auto listed = ledger.allConditionsWithLatestStates();
        const auto conditions = ledger.allConditions();
        ASSERT_EQ(listed.size(), conditions.size());
        ASSERT_EQ(listed.size(), 4u);
        for (std::size_t index = 0; index < listed.size(); ++index) {
            const auto& entry = listed[index];
            EXPECT_EQ(entry.condition, conditions[index]);
            // The single look-up serves as the reference: a version, no state at all, or an error.
            // When it throws there is no version to compare, so the listed version is checked only
            // for readable rows.
            std::optional<std::int64_t> version;
            bool unreadable = false;
            try {
                if (const auto latest = ledger.latestCurveState(entry.condition.code)) version = latest->version;
            } catch (const CurveLedger::LedgerError&) {
                unreadable = true;
            }
            EXPECT_EQ(entry.latestUnreadable, unreadable) << entry.condition.code;
            if (!unreadable) EXPECT_EQ(entry.latestVersion, version) << entry.condition.code;
        }
        // Times 5, 1000, 1000 and later give this order, and the tie at 1000 is settled by code,
        // AAAAAAAA before MVXGHWNE. The lower-case row has the earliest time but is missing, which
        // is why there are four entries and not five.
        EXPECT_EQ(listed[0].condition.code, "DAMAGED1");
        EXPECT_EQ(listed[1].condition.code, "AAAAAAAA");
        EXPECT_EQ(listed[2].condition.code, stateless);
        // Having no state is not the same as having an unreadable one: the version is empty and
        // the flag stays false.
        EXPECT_EQ(listed[2].latestVersion, std::nullopt);
        EXPECT_FALSE(listed[2].latestUnreadable);
        EXPECT_EQ(listed[3].latestVersion, 3);
        EXPECT_EQ(listed[0].latestUnreadable, !damage.empty());
    }
}

// Starting a lineage needs a recorded condition and stores a straight curve of 256 samples, with
// its two end points, as version 1. Since nothing precedes it, it has no parent.
TEST_F(CurveLedgerTest, StartsALineageOnceWithTheIdentity) {
    const auto code = ledger.record(platinum()).code;
    const CurveStateRecord first = ledger.startLineage("mvxghwne", ProcessOrientation::negative, "first print");
    EXPECT_EQ(first.version, 1);
    EXPECT_EQ(first.conditionCode, "MVXGHWNE");
    EXPECT_EQ(first.parentID, std::nullopt);
    EXPECT_EQ(first.origin, Origin::identity);
    EXPECT_EQ(first.curve, SampledCorrectionCurve::identity(256));
    EXPECT_EQ(first.points, PointCurve::identity(AdobeCameraRaw::curveGrid));
    EXPECT_EQ(first.orientation, ProcessOrientation::negative);
    EXPECT_EQ(first.note, "first print");
    EXPECT_EQ(first.rangeInLightness, std::nullopt);
    EXPECT_EQ(ledger.curveState(first.id), first);

    // A second start returns the stored state as it is. The different orientation and note are
    // dropped, not merged into the row, so callers must not use this call to change either of
    // them.
    const CurveStateRecord again = ledger.startLineage(code, ProcessOrientation::positive, "ignored");
    EXPECT_EQ(again, first);
    EXPECT_EQ(count("lightroom_curve_states"), 1);

    // Points are stored as plain pairs and the orientation as a word; other tests write these
    // forms by hand.
    RawSQLite raw(path());
    EXPECT_EQ(raw.text("SELECT points_json FROM lightroom_curve_states"), "[[0,0],[255,255]]");
    EXPECT_EQ(raw.text("SELECT orientation FROM lightroom_curve_states"), "negative");

    // The message shows the normalised code, not the text as it was typed.
    expectLedgerError([&] { ledger.startLineage("zzzz-zzzz", ProcessOrientation::positive); }, Kind::noSuchCondition,
                      "no condition with code ZZZZZZZZ is on record. If a chart carries this code, it was printed by "
                      "another machine or from a library that has since been moved.");
}

// An import does not need a started lineage: on an empty one it becomes version 1 without a
// parent. After that each import takes the next version and has the latest state as its parent.
TEST_F(CurveLedgerTest, ImportsOnTopOfTheLatestState) {
    const auto code = ledger.record(platinum()).code;
    const auto v1 = ledger.importCurve(bent(1.1), threePoints(120), code, std::string("uuid-1"), std::nullopt,
                                       ProcessOrientation::positive);
    EXPECT_EQ(v1.version, 1);
    EXPECT_EQ(v1.parentID, std::nullopt);
    ledger.importCurve(bent(1.2), threePoints(118), code, std::nullopt, std::nullopt, ProcessOrientation::positive);
    // The orientation comes from the argument and is not inherited: version 3 is negative between
    // two positive neighbours.
    const auto v3 = ledger.importCurve(bent(1.3), threePoints(116), code, std::nullopt, std::string("third"),
                                       ProcessOrientation::negative);
    const auto v4 = ledger.importCurve(bent(0.9), threePoints(140), "mvxg hwne", std::string("uuid-4"),
                                       std::string("fourth"), ProcessOrientation::positive);
    EXPECT_EQ(v4.version, 4);
    EXPECT_EQ(v4.parentID, v3.id);
    EXPECT_EQ(v4.origin, Origin::imported);
    EXPECT_EQ(v4.conditionCode, "MVXGHWNE");
    // Reading by id and reading the latest by code must both return exactly what the import
    // returned, so the returned record cannot differ from the stored row.
    EXPECT_EQ(ledger.curveState(v4.id), v4);
    EXPECT_EQ(ledger.latestCurveState("MVXGHWNE"), v4);
    EXPECT_EQ(ledger.curveState(v1.id)->presetUUID, "uuid-1");

    // The condition is checked before anything is stored, because a state must belong to a
    // recorded condition.
    expectLedgerError(
        [&] {
            ledger.importCurve(bent(1), threePoints(128), "AAAAAAAA", std::nullopt, std::nullopt,
                               ProcessOrientation::positive);
        },
        Kind::noSuchCondition,
        "no condition with code AAAAAAAA is on record. If a chart carries this code, it was printed by another machine "
        "or from a library that has since been moved.");
}

TEST_F(CurveLedgerTest, SamplesAndPointsReadBackExactly) {
    const auto code = ledger.record(platinum()).code;
    // These values are easily lost in a decimal round trip: negative zero, a subnormal (5e-324),
    // sums and thirds that need 17 digits, and the double just below 1. The list neither rises
    // steadily nor stays at or below 1, so the curve type and the storage must accept that too.
    std::vector<double> samples = {-0.0, 1e-300, 0.1 + 0.2, 1.0 / 3.0, 5e-324, 0.7, 1.0 - 1e-16, 1.5};
    const SampledCorrectionCurve curve(samples);
    const auto stored =
        ledger.importCurve(curve, threePoints(3), code, std::nullopt, std::nullopt, ProcessOrientation::positive);
    const auto back = ledger.curveState(stored.id);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->curve.samples().size(), samples.size());
    // Bytes are compared because == treats -0.0 and 0.0 as equal and would miss a lost sign.
    EXPECT_EQ(std::memcmp(back->curve.samples().data(), samples.data(), samples.size() * sizeof(double)), 0);
    EXPECT_EQ(back->points, threePoints(3));
}

// A measurement belongs to the curve its chart was printed with, not to whatever is newest when it
// is solved. The chart is exported from version 2, and versions 3 and 4 are then stored with the
// other orientation, so using the latest state by mistake would show in the parent, the
// orientation and the curve.
TEST_F(CurveLedgerTest, RefinesTheChartsCurveIntoTheNextVersion) {
    const auto code = ledger.record(platinum()).code;
    const auto v1 = ledger.startLineage(code, ProcessOrientation::negative);
    const auto v2 =
        ledger.importCurve(bent(1.2), threePoints(118), code, std::nullopt, std::nullopt, ProcessOrientation::negative);
    const auto chart = StepWedgeChart::verification("v2 chart");
    const auto exported = ledger.recordChartExport(v2.id, "chart-identity", "footer v2", chart);
    ledger.importCurve(bent(1.3), threePoints(116), code, std::nullopt, std::nullopt, ProcessOrientation::positive);
    ledger.importCurve(bent(1.4), threePoints(114), code, std::nullopt, std::nullopt, ProcessOrientation::positive);
    const auto measured = ledger.recordMeasurement(exported.id, "measurement-identity", std::string("sheet 1"));
    // A new measurement has no solution until refine links one.
    EXPECT_EQ(measured.solvedStateID, std::nullopt);

    const SampledCorrectionCurve correction = bent(0.8);
    // The new version number follows the latest state, 4 + 1 = 5, while the parent and the
    // orientation come from the chart's state, version 2.
    const auto v5 = ledger.refine(measured.id, correction, reduceNormally, std::string("uuid-5"), std::string("solved"),
                                  42.5, false);
    EXPECT_EQ(v5.version, 5);
    EXPECT_EQ(v5.parentID, v2.id);
    EXPECT_EQ(v5.origin, Origin::refined);
    EXPECT_EQ(v5.orientation, ProcessOrientation::negative);  // the parent's, not the latest state's
    EXPECT_EQ(v5.rangeInLightness, 42.5);
    // The correction is applied on top of the chart's full sampled curve, and the control points
    // are then reduced from that result. Starting from version 2's reduced points instead would
    // add their rounding to the new curve.
    EXPECT_EQ(v5.curve, v2.curve.refined(correction));
    EXPECT_EQ(v5.points, CurveReduction::reduce(v2.curve.refined(correction)).pointCurve);
    EXPECT_EQ(ledger.curveState(v5.id), v5);
    EXPECT_EQ(ledger.measurement(measured.id)->solvedStateID, v5.id);

    // With the last argument false, a measurement that already has a solution is refused, and the
    // message names the state it produced. No version is used up: the next solution below is
    // number 6.
    expectLedgerError(
        [&] {
            ledger.refine(measured.id, correction, reduceNormally, std::nullopt, std::nullopt, std::nullopt, false);
        },
        Kind::alreadySolved,
        "measurement " + std::to_string(measured.id) + " has already been solved, producing curve state " +
            std::to_string(v5.id) +
            ". Solving it a second time would put two different corrections in the history claiming the same "
            "parentage. Say so explicitly if that is what you want.");

    // With true, the second solution is stored beside the first and has the same parent. Version 5
    // stays in the history, but the measurement now points to version 6.
    const auto v6 =
        ledger.refine(measured.id, bent(0.9), reduceNormally, std::nullopt, std::nullopt, std::nullopt, true);
    EXPECT_EQ(v6.version, 6);
    EXPECT_EQ(v6.parentID, v2.id);
    EXPECT_EQ(ledger.measurement(measured.id)->solvedStateID, v6.id);

    // The lineage of the solution runs through the chart's curve, not through the versions stored meanwhile.
    std::vector<std::int64_t> versions;
    for (const auto& state : ledger.lineage(v6.id)) versions.push_back(state.version);
    EXPECT_EQ(versions, (std::vector<std::int64_t>{1, 2, 6}));
    EXPECT_EQ(ledger.lineage(v6.id).front(), v1);
}

// Refine follows three links: the measurement, its chart export, and the export's curve state.
// Each missing link has its own error, which gives the id that could not be found and not the id
// the caller passed.
TEST_F(CurveLedgerTest, RefineNamesWhatIsMissing) {
    expectLedgerError(
        [&] { ledger.refine(42, bent(1), reduceNormally, std::nullopt, std::nullopt, std::nullopt, false); },
        Kind::noSuchMeasurement, "measurement 42 is not on record");
    {
        // Measurement 1 breaks at the second link, export 999. Measurement 2 reaches export 5 and
        // breaks at the third, state 777.
        RawSQLite raw(path());  // foreign keys are off here, so rows may point at nothing
        raw.exec(
            "INSERT INTO lightroom_measurements (id, chart_export_id, created_at, measurement_identity) "
            "VALUES (1, 999, 1, 'm')");
        raw.exec(
            "INSERT INTO lightroom_chart_exports (id, curve_state_id, created_at, chart_identity, footer) "
            "VALUES (5, 777, 1, 'c', 'f')");
        raw.exec(
            "INSERT INTO lightroom_measurements (id, chart_export_id, created_at, measurement_identity) "
            "VALUES (2, 5, 1, 'm')");
    }
    expectLedgerError(
        [&] { ledger.refine(1, bent(1), reduceNormally, std::nullopt, std::nullopt, std::nullopt, false); },
        Kind::noSuchChartExport, "chart export 999 is not on record");
    expectLedgerError(
        [&] { ledger.refine(2, bent(1), reduceNormally, std::nullopt, std::nullopt, std::nullopt, false); },
        Kind::noSuchCurveState, "curve state 777 is not on record");
}

// Refine writes twice: it inserts the new state, then updates the measurement to point to it. The
// trigger refuses updates of measurements only, so the insert succeeds first and has to be undone.
// Without one transaction around both writes, a state would remain that no measurement claims.
TEST_F(CurveLedgerTest, ARefineWhoseLinkFailsStoresNoState) {
    const auto code = ledger.record(platinum()).code;
    const auto v1 = ledger.startLineage(code, ProcessOrientation::positive);
    const auto exported = ledger.recordChartExport(v1.id, "c", "f", std::nullopt);
    const auto measured = ledger.recordMeasurement(exported.id, "m", std::nullopt);
    {
        RawSQLite raw(path());
        raw.exec(
            "CREATE TRIGGER refuse BEFORE UPDATE ON lightroom_measurements BEGIN "
            "SELECT RAISE(ABORT, 'no update today'); END");
    }
    try {
        ledger.refine(measured.id, bent(0.8), reduceNormally, std::nullopt, std::nullopt, std::nullopt, false);
        ADD_FAILURE() << "the update should have failed";
    } catch (const PellorDatabaseError& error) {
        EXPECT_EQ(error.kind(), PellorDatabaseError::Kind::stepFailed);
        EXPECT_EQ(error.message(), "no update today");
    }
    // The state and its link commit together or not at all.
    EXPECT_EQ(count("lightroom_curve_states"), 1);
    // Reading through the ledger afterwards also shows that its connection is still usable after
    // the rollback and that version 1 is still the latest.
    EXPECT_EQ(ledger.measurement(measured.id)->solvedStateID, std::nullopt);
    EXPECT_EQ(ledger.latestCurveState(code)->version, 1);
}

// The walk goes from a state to its parent until there is none, and the result is turned round so
// that the oldest comes first. An unknown id gives an empty list, not an error.
TEST_F(CurveLedgerTest, FollowsAncestryOldestFirst) {
    const auto code = ledger.record(platinum()).code;
    EXPECT_TRUE(ledger.lineage(12345).empty());
    const auto v1 = ledger.startLineage(code, ProcessOrientation::positive);
    EXPECT_EQ(ledger.lineage(v1.id), std::vector<CurveStateRecord>{v1});
    const auto v2 = ledger.importCurve(bent(1.1), threePoints(120), code, {}, {}, ProcessOrientation::positive);
    const auto v3 = ledger.importCurve(bent(1.2), threePoints(120), code, {}, {}, ProcessOrientation::positive);
    const auto v4 = ledger.importCurve(bent(1.3), threePoints(120), code, {}, {}, ProcessOrientation::positive);
    EXPECT_EQ(ledger.lineage(v4.id), (std::vector<CurveStateRecord>{v1, v2, v3, v4}));

    // A damaged ancestor stops the walk with its own error.
    {
        // Version 2 is damaged while version 4 is asked for. The error names version 2's row, and
        // the readable part of the chain is not returned.
        RawSQLite raw(path());
        raw.exec("UPDATE lightroom_curve_states SET origin = 'solved' WHERE id = " + std::to_string(v2.id));
    }
    expectLedgerError([&] { ledger.lineage(v4.id); }, Kind::corruptRow,
                      "row " + std::to_string(v2.id) +
                          " of lightroom_curve_states cannot be read: a required column is missing or has the wrong "
                          "type");
}

// The two rows are each other's parent, so only the limit ends the walk. It collects the starting
// state and 10000 parents. Because 10000 is an even number of steps, the walk ends on state 1,
// where it began, and the one before it is state 2.
TEST_F(CurveLedgerTest, ALoopingParentChainEndsAtTheLimitWithoutAnError) {
    insertStateRow({{"id", "1"}, {"version", "1"}, {"parent_id", "2"}});
    insertStateRow({{"id", "2"}, {"version", "2"}, {"parent_id", "1"}});
    const auto chain = ledger.lineage(1);
    ASSERT_EQ(chain.size(), 10001u);
    EXPECT_EQ(chain.back().id, 1);
    EXPECT_EQ(chain.front().id, 1);  // 10001 states from 1: the oldest collected is 1 again
    EXPECT_EQ(chain[1].id, 2);
}

// The answer has three kinds. Text that does not have eight characters after normalising is
// unreadable, a well-formed code without a record is unknown, and a recorded one is known even
// when it has no state yet. The unknown answer carries the normalised code, so that it can be
// shown to the user.
TEST_F(CurveLedgerTest, AnswersCodesTypedFromAFooter) {
    EXPECT_EQ(ledger.lookup("12345").kind, CurveLedger::FooterLookup::Kind::unreadable);
    EXPECT_EQ(ledger.lookup("MVXGHWNE12").kind, CurveLedger::FooterLookup::Kind::unreadable);

    const auto unknown = ledger.lookup("mvxg-hwne");
    EXPECT_EQ(unknown.kind, CurveLedger::FooterLookup::Kind::unknown);
    EXPECT_EQ(unknown.code, "MVXGHWNE");

    const auto record = ledger.record(platinum());
    const auto noState = ledger.lookup("MVXGHWNE");
    EXPECT_EQ(noState.kind, CurveLedger::FooterLookup::Kind::known);
    EXPECT_EQ(noState.condition, record);
    EXPECT_EQ(noState.latest, std::nullopt);

    const auto v1 = ledger.startLineage(record.code, ProcessOrientation::positive);
    EXPECT_EQ(ledger.lookup("mvxghwne").latest, v1);

    // A text of the wrong length is answered without touching the database.
    ledger.database()->close();
    EXPECT_EQ(ledger.lookup("12345").kind, CurveLedger::FooterLookup::Kind::unreadable);
    EXPECT_THROW(ledger.lookup("MVXGHWNE"), PellorDatabaseError);
}

TEST_F(CurveLedgerTest, RecordsChartExportsAndMeasurements) {
    const auto code = ledger.record(platinum()).code;
    const auto v1 = ledger.startLineage(code, ProcessOrientation::positive);

    // An export without a chart stores nothing about the wedge, so there is nothing to rebuild
    // from, and the answer is empty rather than an error.
    const auto plain = ledger.recordChartExport(v1.id, "identity-a", "footer a", std::nullopt);
    EXPECT_EQ(ledger.chartExport(plain.id), plain);
    EXPECT_EQ(plain.rebuiltChart("x"), std::nullopt);

    // The largest unsigned 64-bit seed does not fit SQLite's signed integer, which ends at
    // 9223372036854775807. The seed is therefore kept as decimal text, and the raw query below
    // checks both its digits and its type.
    const StepWedgeChart chart("wide seed", 7, 2, 0.7, std::numeric_limits<std::uint64_t>::max());
    const auto seeded = ledger.recordChartExport(v1.id, "identity-b", "footer b", chart);
    EXPECT_EQ(seeded.chartSteps, 7);
    EXPECT_EQ(seeded.chartReplicates, 2);
    EXPECT_EQ(seeded.chartSeed, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(ledger.chartExport(seeded.id), seeded);
    // The name is passed in again when rebuilding; the result must equal the original chart, whose
    // name was the same.
    EXPECT_EQ(ledger.chartExport(seeded.id)->rebuiltChart("wide seed"), chart);
    {
        RawSQLite raw(path());
        const auto rows = raw.rows(
            "SELECT chart_steps, chart_replicates, chart_seed, typeof(chart_seed) FROM "
            "lightroom_chart_exports ORDER BY id");
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0], (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt, std::nullopt, "null"}));
        EXPECT_EQ(rows[1], (std::vector<std::optional<std::string>>{"7", "2", "18446744073709551615", "text"}));
    }

    // The same file may be measured twice: the identity is not a unique key, and each call makes a
    // new row.
    const auto m1 = ledger.recordMeasurement(seeded.id, "file-digest", std::nullopt);
    const auto m2 = ledger.recordMeasurement(seeded.id, "file-digest", std::string("again"));
    EXPECT_NE(m1.id, m2.id);
    EXPECT_EQ(ledger.measurement(m1.id), m1);
    EXPECT_EQ(ledger.measurement(m2.id), m2);
    // Reading an unknown id gives an empty result, whereas recording against an unknown parent, as
    // below, throws and names the id.
    EXPECT_EQ(ledger.measurement(999), std::nullopt);
    EXPECT_EQ(ledger.chartExport(999), std::nullopt);

    expectLedgerError([&] { ledger.recordChartExport(999, "i", "f", std::nullopt); }, Kind::noSuchCurveState,
                      "curve state 999 is not on record");
    expectLedgerError([&] { ledger.recordMeasurement(998, "i", std::nullopt); }, Kind::noSuchChartExport,
                      "chart export 998 is not on record");
}

// The seed column must be a complete decimal number that fits 64 unsigned bits. A plus sign is
// allowed; a minus sign, a leading space, letters and an empty text are not. The value one above
// the maximum is refused rather than wrapped round to 0.
TEST_F(CurveLedgerTest, ReadsStoredSeedsStrictly) {
    struct Case {
        std::string literal;
        std::optional<std::uint64_t> seed;
    };
    const std::vector<Case> cases = {
        {"'18446744073709551615'", 18446744073709551615ULL},
        {"'+5'", 5},
        {"''", std::nullopt},
        {"'abc'", std::nullopt},
        {"'-1'", std::nullopt},
        {"' 5'", std::nullopt},
        {"'18446744073709551616'", std::nullopt},
        {"NULL", std::nullopt},
        {"5", 5},  // TEXT affinity stores the number as the text '5'
    };
    RawSQLite raw(path());
    // The id is raised before use, so the rows get 101 onwards and stay clear of the ids 1 and 2
    // used further down.
    int id = 100;
    for (const auto& c : cases) {
        raw.exec(
            "INSERT INTO lightroom_chart_exports (id, curve_state_id, created_at, chart_identity, footer, "
            "chart_steps, chart_replicates, chart_seed) VALUES (" +
            std::to_string(++id) + ", 1, 1, 'c', 'f', 13, 4, " + c.literal + ")");
        const auto exported = ledger.chartExport(id);
        ASSERT_TRUE(exported) << c.literal;
        EXPECT_EQ(exported->chartSeed, c.seed) << c.literal;
        // The steps and replicates are valid in all these rows, so the seed alone decides whether
        // a chart can be rebuilt. A bad seed does not spoil the export itself, which still reads.
        EXPECT_EQ(exported->rebuiltChart("r").has_value(), c.seed.has_value()) << c.literal;
    }
    // A stored wedge too small to be a chart is refused when it is rebuilt.
    raw.exec(
        "INSERT INTO lightroom_chart_exports (id, curve_state_id, created_at, chart_identity, footer, "
        "chart_steps, chart_replicates, chart_seed) VALUES (2, 1, 1, 'c', 'f', 1, 4, '7')");
    // The row reads normally with one step; the error comes from building the chart, not from
    // loading the export.
    EXPECT_THROW(ledger.chartExport(2)->rebuiltChart("r"), StepWedgeChart::BuildError);
    // A row lacking a required column reads as no row.
    raw.exec(
        "INSERT INTO lightroom_chart_exports (id, curve_state_id, created_at, chart_identity, footer) "
        "VALUES (1, 1, 1, 'c', X'00')");
    // Exports and measurements with a wrongly typed required column count as absent. Curve states
    // are stricter and throw, as the next test shows.
    EXPECT_EQ(ledger.chartExport(1), std::nullopt);
    raw.exec(
        "INSERT INTO lightroom_measurements (id, chart_export_id, created_at, measurement_identity) "
        "VALUES (1, 1, 'soon', 'm')");
    EXPECT_EQ(ledger.measurement(1), std::nullopt);
}

// A damaged state must not pass for a missing one, since a caller could then carry on from the
// wrong version. The error therefore gives the row's id and the reason.
TEST_F(CurveLedgerTest, DamagedStateRowsAreCorruptWithTheirId) {
    const std::string missing = "a required column is missing or has the wrong type";
    struct Case {
        std::map<std::string, std::string> columns;
        std::string detail;  // empty: the row reads
    };
    // The first five cases fail on a column's type or on an unknown origin and share one message.
    // The later ones have columns of the right type whose contents do not make a valid curve: too
    // few samples, a sample that is text, a point outside the grid, inputs that run backwards, or
    // an object where a list is needed.
    const std::vector<Case> cases = {
        {{{"origin", "'solved'"}}, missing},
        {{{"samples_json", "X'5B302C315D'"}}, missing},
        {{{"version", "'one'"}}, missing},
        {{{"created_at", "'noon'"}}, missing},
        {{{"condition_code", "X'41'"}}, missing},
        {{{"points_json", "'[[0,0],[255]]'"}}, "control point 1 has fewer than two numbers"},
        {{{"samples_json", "'[0.5]'"}}, ""},  // filled in below from the curve's own error
        {{{"samples_json", "'[0,\"x\"]'"}}, ""},
        {{{"points_json", "'[[0,0],[300,255]]'"}}, ""},
        {{{"points_json", "'[[10,0],[5,255]]'"}}, ""},
        {{{"points_json", "'{}'"}}, ""},
    };
    for (const auto& c : cases) {
        insertStateRow(c.columns);
        try {
            ledger.curveState(12);
            ADD_FAILURE() << testing::PrintToString(c.columns);
        } catch (const CurveLedger::LedgerError& error) {
            EXPECT_EQ(error.kind(), Kind::corruptRow);
            const std::string prefix = "row 12 of lightroom_curve_states cannot be read: ";
            EXPECT_TRUE(std::string(error.what()).starts_with(prefix)) << error.what();
            // Where no detail is given, the reason is not pinned word for word; the message just
            // has to continue after the prefix.
            if (!c.detail.empty())
                EXPECT_EQ(std::string(error.what()), prefix + c.detail);
            else
                EXPECT_GT(std::string(error.what()).size(), prefix.size());
        }
        // Every case inserts id 12 again, so the table has to be emptied first.
        RawSQLite(path()).exec("DELETE FROM lightroom_curve_states");
    }

    // A row whose id cannot be read reports -1.
    SQLRow row;
    // The row is built in memory, because a stored row always has an id. The id is null and most
    // other columns are absent, so the message has no real number to report.
    row.values = {{"id", SQLValue()}, {"condition_code", SQLValue("ABCDEFGH")}};
    expectLedgerError([&] { CurveLedger::curveStateRecord(row); }, Kind::corruptRow,
                      "row -1 of lightroom_curve_states cannot be read: " + missing);
}

// Some odd values are accepted. An integer time and an integer range are read as doubles, the
// third number of a point is ignored, and a parent id that is text counts as no parent. An
// orientation that is null reads as positive.
TEST_F(CurveLedgerTest, ToleratedStateRowsReadWithTheirDefaults) {
    insertStateRow({{"id", "12"},
                    {"created_at", "77"},
                    {"points_json", "'[[0,0,9],[255,255]]'"},
                    {"parent_id", "'abc'"},
                    {"range_lightness", "61"}});
    const auto state = ledger.curveState(12);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->createdAt, 77.0);
    EXPECT_EQ(state->points.points(), (std::vector<ControlPoint>{{0, 0}, {255, 255}}));
    EXPECT_EQ(state->orientation, ProcessOrientation::positive);
    EXPECT_EQ(state->parentID, std::nullopt);
    EXPECT_EQ(state->rangeInLightness, 61.0);
    EXPECT_EQ(state->presetUUID, std::nullopt);

    // Only the exact lower-case word gives negative. Other spellings and numbers fall back to
    // positive without an error, so the stored word must not change its case.
    for (const auto& [text, orientation] :
         std::vector<std::pair<std::string, ProcessOrientation>>{{"'negative'", ProcessOrientation::negative},
                                                                 {"'positive'", ProcessOrientation::positive},
                                                                 {"'NEGATIVE'", ProcessOrientation::positive},
                                                                 {"7", ProcessOrientation::positive}}) {
        RawSQLite(path()).exec("UPDATE lightroom_curve_states SET orientation = " + text);
        EXPECT_EQ(ledger.curveState(12)->orientation, orientation) << text;
    }
}

// The chart's code is normalised before comparing, so hyphens and lower case do not cause a
// mismatch. A different last letter does, and the message shows both codes in normal form: first
// the chart's, then the session's.
TEST(CurveLedgerChecks, RequireChartMatchesComparesNormalizedCodes) {
    EXPECT_NO_THROW(CurveLedger::requireChartMatches("abcdefgh", "ABCDEFGH"));
    EXPECT_NO_THROW(CurveLedger::requireChartMatches("ab-cd-efgh", "ABCDEFGH"));
    expectLedgerError([] { CurveLedger::requireChartMatches("abcdefgj", "ABCDEFGH"); }, Kind::conditionMismatch,
                      "this chart was printed under condition ABCDEFGJ, and the session in front of you is ABCDEFGH. "
                      "Measuring it would correct the wrong process. Either reopen the session for ABCDEFGJ, or print "
                      "a fresh chart under ABCDEFGH.");
}

TEST(CurveLedgerOpening, OpenFailuresPassThroughUnchanged) {
    platform::TemporaryDirectory folder("curve-ledger-open");
    try {
        // The parent folder does not exist and is not created, so opening fails, and the database
        // error leaves the constructor unchanged.
        CurveLedger ledger((folder.path() / "missing" / "ledger.sqlite").string());
        ADD_FAILURE();
    } catch (const PellorDatabaseError& error) {
        EXPECT_EQ(error.kind(), PellorDatabaseError::Kind::openFailed);
    }
    // SQLite opens a file without reading its header, so plain text is noticed only when the first
    // statement runs. That is why the kind here is executeFailed and not openFailed.
    platform::writeFileAtomically(folder.path() / "text.sqlite", "this is not a database, just some text\n");
    try {
        CurveLedger ledger((folder.path() / "text.sqlite").string());
        ADD_FAILURE();
    } catch (const PellorDatabaseError& error) {
        EXPECT_EQ(error.kind(), PellorDatabaseError::Kind::executeFailed);
        EXPECT_EQ(error.message(), "file is not a database");
    }
}

}  // namespace
