/*
 * Keeps the history of print conditions, their correction-curve states, the charts exported from
 * those states and the measurements taken of the charts, all in one SQLite database. A condition
 * is recorded first, then startLineage or importCurve gives it a state, recordChartExport ties a
 * chart to a state, and recordMeasurement ties a reading to the chart. refine walks those links
 * back to the state the chart was made from and stores a child of it, so states are added and
 * linked by parent id, not rewritten. Codes are normalized before they are looked up or compared.
 * Write transactions go through writing or allOrNothing, which share the insideAllOrNothing_ flag
 * because transactions do not nest.
 */
#include "helper/ledger/curve_ledger.h"

#include "helper/ledger/adobe_camera_raw.h"
#include "platform/numbers.h"
#include "shared/documents/pellor_database.h"

#include <algorithm>
#include <chrono>

using namespace charts;
using namespace documents;

namespace ledger {

namespace {

constexpr std::string_view statesTable = "lightroom_curve_states";
constexpr std::string_view missingColumn = "a required column is missing or has the wrong type";
// Bounds the walk in lineage even if damaged parent links form a ring, such as a state that names
// itself as its parent. A chain longer than this comes back without its oldest ancestors.
constexpr std::size_t lineageLimit = 10001;

const std::string selectConditionSQL =
    "SELECT code, identity, name, created_at, fields_json FROM lightroom_conditions WHERE code = ?";
const std::string insertConditionSQL =
    "INSERT INTO lightroom_conditions (code, identity, name, created_at, fields_json)\nVALUES (?, ?, ?, ?, ?)";
// The code settles the order of conditions created at the same moment.
// allConditionsWithLatestStates repeats this order in its own sort, so the two must change
// together.
const std::string allConditionsSQL =
    "SELECT code, identity, name, created_at, fields_json FROM lightroom_conditions ORDER BY created_at, code";
// The conditions of allConditions, each beside the columns of its latest state (all null when it has none): the
// state is picked exactly as latestStateSQL picks it, so the listing needs no second statement per condition.
// Unordered: SQLite would sort the rows with their samples in a temporary file; the caller sorts the records.
const std::string conditionsWithLatestStateSQL =
    "SELECT c.code, c.identity, c.name, c.created_at, c.fields_json,\n"
    "       s.id, s.condition_code, s.version, s.parent_id, s.created_at,\n"
    "       s.samples_json, s.points_json, s.preset_uuid, s.origin, s.note, s.range_lightness, s.orientation\n"
    "FROM lightroom_conditions AS c\n"
    "LEFT JOIN lightroom_curve_states AS s ON s.id =\n"
    "    (SELECT id FROM lightroom_curve_states WHERE condition_code = c.code ORDER BY version DESC LIMIT 1)";
// "Latest" means the highest version, not the newest created_at, so a clock that was set back
// cannot change which state is current. The columns are read by position in stateColumns, so their
// order here and in stateByIDSQL must match it.
const std::string latestStateSQL =
    "SELECT id, condition_code, version, parent_id, created_at,\n"
    "       samples_json, points_json, preset_uuid, origin, note, range_lightness, orientation\n"
    "FROM lightroom_curve_states\n"
    "WHERE condition_code = ?\n"
    "ORDER BY version DESC LIMIT 1";
const std::string stateByIDSQL =
    "SELECT id, condition_code, version, parent_id, created_at,\n"
    "       samples_json, points_json, preset_uuid, origin, note, range_lightness, orientation\n"
    "FROM lightroom_curve_states WHERE id = ?";
// Over no rows MAX still yields one row, holding null; the caller turns that into 0.
const std::string maxVersionSQL = "SELECT MAX(version) FROM lightroom_curve_states WHERE condition_code = ?";
// The id is left out for SQLite to assign and is read back through lastInsertRowID. The eleven
// placeholders are filled by position in insertCurveStateStatements.
const std::string insertStateSQL =
    "INSERT INTO lightroom_curve_states\n"
    "    (condition_code, version, parent_id, created_at,\n"
    "     samples_json, points_json, preset_uuid, origin, note, range_lightness, orientation)\n"
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
// The state id comes first and the measurement id second. Both are integers, so swapping them
// would go unnoticed by the compiler and by SQLite's binding.
const std::string solveMeasurementSQL = "UPDATE lightroom_measurements SET solved_state_id = ? WHERE id = ?";
const std::string insertExportSQL =
    "INSERT INTO lightroom_chart_exports\n"
    "    (curve_state_id, created_at, chart_identity, footer,\n"
    "     chart_steps, chart_replicates, chart_seed)\n"
    "VALUES (?, ?, ?, ?, ?, ?, ?)";
// solved_state_id is not among the columns: a measurement is recorded before it is solved, and
// refine fills the link in later.
const std::string insertMeasurementSQL =
    "INSERT INTO lightroom_measurements (chart_export_id, created_at, measurement_identity, note)\n"
    "VALUES (?, ?, ?, ?)";
const std::string exportByIDSQL =
    "SELECT id, curve_state_id, created_at, chart_identity, footer,\n"
    "       chart_steps, chart_replicates, chart_seed\n"
    "FROM lightroom_chart_exports WHERE id = ?";
const std::string measurementByIDSQL =
    "SELECT id, chart_export_id, created_at, measurement_identity, note, solved_state_id\n"
    "FROM lightroom_measurements WHERE id = ?";

std::string number(std::int64_t value) {
    return platform::formatInteger(value);
}

// The text of a column without copying it; nothing for a missing column or any other kind of value.
const std::string* textIn(const SQLRow& row, std::string_view column) {
    const auto found = row.values.find(column);
    return found == row.values.end() ? nullptr : found->second.asText();
}

// Absent and empty stay apart: an absent optional becomes SQL null, while an empty string is
// stored as text.
SQLValue optionalText(const std::optional<std::string>& text) {
    return text ? SQLValue::text(*text) : SQLValue::null();
}

SQLValue optionalInteger(const std::optional<std::int64_t>& value) {
    return value ? SQLValue::integer(*value) : SQLValue::null();
}

SQLValue optionalReal(const std::optional<double>& value) {
    return value ? SQLValue::real(*value) : SQLValue::null();
}

// The columns of a condition row, as read from either kind of row; texts point into the row.
struct ConditionColumns {
    // The views must be copied before the row goes away; conditionRecord does so by building its
    // own strings.
    std::optional<std::string_view> code, identity, name;
    std::optional<double> createdAt;
    std::optional<std::string_view> fieldsJSON;
};

// The columns of a lightroom_curve_states row, in the order the selects name them.
struct StateColumns {
    // Everything is optional so that a damaged row can be carried as far as decodedState and
    // judged there in one place. The parent, preset UUID, note, range and orientation may be
    // absent in a sound row.
    std::optional<std::int64_t> id;
    std::optional<std::string_view> conditionCode;
    std::optional<std::int64_t> version, parentID;
    std::optional<double> createdAt;
    std::optional<std::string_view> samplesJSON, pointsJSON, presetUUID, origin, note;
    std::optional<double> rangeInLightness;
    std::optional<std::string_view> orientation;
};

// A missing column, a null and a value of another type all come out as nothing, so the decoders
// need a single test for each field.
std::optional<std::string_view> viewIn(const SQLRow& row, std::string_view column) {
    const std::string* text = textIn(row, column);
    return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

// The braces fill the struct by position. Several neighbouring fields have the same type, so a
// changed order would still compile and put texts in the wrong fields.
ConditionColumns conditionColumns(const SQLRow& row) {
    return {viewIn(row, "code"), viewIn(row, "identity"), viewIn(row, "name"), row.doubleValue("created_at"),
            viewIn(row, "fields_json")};
}

// Five columns from `first` on: code, identity, name, created_at, fields_json.
ConditionColumns conditionColumns(const SQLRowView& row, int first) {
    return {row.text(first), row.text(first + 1), row.text(first + 2), row.doubleValue(first + 3),
            row.text(first + 4)};
}

StateColumns stateColumns(const SQLRow& row) {
    return {row.integer("id"),          viewIn(row, "condition_code"), row.integer("version"),
            row.integer("parent_id"),   row.doubleValue("created_at"), viewIn(row, "samples_json"),
            viewIn(row, "points_json"), viewIn(row, "preset_uuid"),    viewIn(row, "origin"),
            viewIn(row, "note"),        row.doubleValue("range_lightness"), viewIn(row, "orientation")};
}

// Twelve columns from `first` on, in the order of stateByIDSQL.
StateColumns stateColumns(const SQLRowView& row, int first) {
    // With first = 5, as the joined listing passes, the state id is column 5 and the orientation
    // column 16; with first = 0 they are columns 0 and 11.
    return {row.integer(first),     row.text(first + 1), row.integer(first + 2),     row.integer(first + 3),
            row.doubleValue(first + 4), row.text(first + 5), row.text(first + 6),    row.text(first + 7),
            row.text(first + 8),    row.text(first + 9), row.doubleValue(first + 10), row.text(first + 11)};
}

std::optional<std::string> owned(const std::optional<std::string_view>& text) {
    return text ? std::optional<std::string>(std::string(*text)) : std::nullopt;
}

}  // namespace

// MARK: - Errors

CurveLedger::LedgerError CurveLedger::LedgerError::noSuchCondition(std::string code) {
    return LedgerError(Kind::noSuchCondition,
                       "no condition with code " + code +
                           " is on record. If a chart carries this code, it was printed by another machine or from "
                           "a library that has since been moved.");
}

CurveLedger::LedgerError CurveLedger::LedgerError::noSuchCurveState(std::int64_t id) {
    return LedgerError(Kind::noSuchCurveState, "curve state " + number(id) + " is not on record");
}

CurveLedger::LedgerError CurveLedger::LedgerError::noSuchChartExport(std::int64_t id) {
    return LedgerError(Kind::noSuchChartExport, "chart export " + number(id) + " is not on record");
}

CurveLedger::LedgerError CurveLedger::LedgerError::noSuchMeasurement(std::int64_t id) {
    return LedgerError(Kind::noSuchMeasurement, "measurement " + number(id) + " is not on record");
}

// refine raises this unless it is called with replacingAnyPreviousSolution, which is the explicit
// consent the last sentence of the message asks for.
CurveLedger::LedgerError CurveLedger::LedgerError::alreadySolved(std::int64_t measurementID,
                                                                 std::int64_t existingStateID) {
    return LedgerError(Kind::alreadySolved,
                       "measurement " + number(measurementID) + " has already been solved, producing curve state " +
                           number(existingStateID) +
                           ". Solving it a second time would put two different corrections in the history claiming "
                           "the same parentage. Say so explicitly if that is what you want.");
}

CurveLedger::LedgerError CurveLedger::LedgerError::conditionMismatch(std::string printed, std::string active) {
    return LedgerError(Kind::conditionMismatch,
                       "this chart was printed under condition " + printed + ", and the session in front of you is " +
                           active + ". Measuring it would correct the wrong process. Either reopen the session for " +
                           printed + ", or print a fresh chart under " + active + ".");
}

// An id of -1 stands for a row whose own id could not be read; decodedState passes it in that
// case.
CurveLedger::LedgerError CurveLedger::LedgerError::corruptRow(std::string table, std::int64_t id, std::string detail) {
    return LedgerError(Kind::corruptRow, "row " + number(id) + " of " + table + " cannot be read: " + detail);
}

// MARK: - Creation

double CurveLedger::currentTime() {
    // Wall-clock seconds with a fraction. The value can go backwards when the system clock is set,
    // which is why the order of states rests on their version instead.
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

CurveLedger::CurveLedger(const std::string& path, Clock now)
    : CurveLedger(std::make_shared<PellorDatabase>(path), std::move(now)) {}

CurveLedger::CurveLedger(std::shared_ptr<PellorDatabase> database, Clock now)
    : database_(std::move(database)), now_(std::move(now)) {
    // Must come before any statement of the ledger, since they all expect the current tables. It
    // runs at each construction, so it also meets databases whose schema is already up to date.
    LedgerSchema::migrate(*database_);
}

// Returns whatever the body returns. The return type is deduced from this definition, so callers
// have to stand below it in the same source file.
template <class Body>
auto CurveLedger::writing(Body&& body) {
    // The connection's transactions do not nest: inside allOrNothing the body's statements join the one open.
    if (insideAllOrNothing_) return body();
    return database_->transaction(std::forward<Body>(body));
}

// Lets a caller group several ledger calls, for example record followed by startLineage, into one
// transaction. A nested call just runs its body inside the open one and has no rollback of its
// own: if the outer body catches an exception from it, the statements already run remain part of
// the outer transaction.
void CurveLedger::allOrNothing(const std::function<void()>& body) {
    if (insideAllOrNothing_) {
        body();
        return;
    }
    database_->transaction([&] {
        // Set inside the transaction's callback, so the flag is not raised when the transaction
        // fails to open.
        insideAllOrNothing_ = true;
        try {
            body();
        } catch (...) {
            // Lowered before the exception goes on: were it left standing, later writes would take
            // a transaction to be open and run without one. Rethrowing lets the transaction see
            // the failure.
            insideAllOrNothing_ = false;
            throw;
        }
        insideAllOrNothing_ = false;
    });
}

namespace {

// Decodes a lightroom_curve_states row; throws corruptRow for a damaged one.
CurveStateRecord decodedState(const StateColumns& row) {
    // An origin text that is not recognised becomes empty here and is then reported just like a
    // missing column.
    const auto origin = row.origin ? originFromRawValue(*row.origin) : std::nullopt;
    if (!row.id || !row.conditionCode || !row.version || !row.createdAt || !row.samplesJSON || !row.pointsJSON ||
        !origin)
        throw CurveLedger::LedgerError::corruptRow(std::string(statesTable), row.id.value_or(-1), std::string(missingColumn));

    // Optionals let both values be built inside the try block and still be used after it.
    std::optional<SampledCorrectionCurve> curve;
    std::optional<PointCurve> points;
    try {
        // The JSON texts are decoded where they lie: a state's samples are its largest column by far.
        curve.emplace(LedgerColumns::decodeSampleValues(*row.samplesJSON));
        // The row does not hold a grid; stored points are read as lying on
        // AdobeCameraRaw::curveGrid.
        points.emplace(LedgerColumns::decodeControlPoints(*row.pointsJSON), AdobeCameraRaw::curveGrid);
    } catch (const std::exception& error) {
        // Any decoding failure is turned into the ledger's own error type with the row's id, so a
        // caller such as allConditionsWithLatestStates can catch damaged states by one type.
        throw CurveLedger::LedgerError::corruptRow(std::string(statesTable), *row.id, error.what());
    }

    // Just the exact text "negative" gives a negative orientation; null and any other text read as
    // positive. Texts are copied here, as the row's views do not outlive it.
    return CurveStateRecord{
        .id = *row.id,
        .conditionCode = std::string(*row.conditionCode),
        .version = *row.version,
        .parentID = row.parentID,
        .createdAt = *row.createdAt,
        .curve = std::move(*curve),
        .points = std::move(*points),
        .presetUUID = owned(row.presetUUID),
        .origin = *origin,
        .note = owned(row.note),
        .rangeInLightness = row.rangeInLightness,
        .orientation = row.orientation == "negative" ? ProcessOrientation::negative : ProcessOrientation::positive,
    };
}

}  // namespace

// MARK: - Conditions

namespace {

// A missing column yields nothing here, whereas decodedState throws for one. Code and identity are
// taken as stored, not recomputed from the rebuilt condition.
std::optional<ConditionRecord> conditionRecord(const ConditionColumns& row) {
    if (!row.code || !row.identity || !row.name || !row.createdAt || !row.fieldsJSON) return std::nullopt;
    std::string name(*row.name);
    PrintCondition condition(name, LedgerColumns::decodeFields(*row.fieldsJSON));
    return ConditionRecord{std::string(*row.code), std::string(*row.identity), std::move(name), *row.createdAt,
                           std::move(condition)};
}

// A code not stored in its normal form cannot be looked up by condition(), so it is not listed either.
bool listable(const ConditionColumns& row) {
    return row.code && ConditionCode::normalize(*row.code) == *row.code;
}

}  // namespace

std::optional<ConditionRecord> CurveLedger::conditionFromRow(const SQLRow& row) {
    return conditionRecord(conditionColumns(row));
}

// Accepts any spelling that normalizes to the stored code. An empty result means either that no
// row has the code or that the row lacks a required column.
std::optional<ConditionRecord> CurveLedger::condition(std::string_view code) {
    const auto rows = database_->query(selectConditionSQL, {SQLValue::text(ConditionCode::normalize(code))});
    if (rows.empty()) return std::nullopt;
    return conditionFromRow(rows.front());
}

// Finds or creates. When the code is already on record the stored record comes back untouched,
// with its original name and creation time, and nothing from the argument is written.
ConditionRecord CurveLedger::record(const PrintCondition& condition) {
    const std::string code = condition.code();
    // One write transaction around the look-up and the insert: a second process recording the same new code
    // waits for the first and then finds its row instead of failing on the primary key.
    return writing([&]() -> ConditionRecord {
        // this-> is needed because the parameter named condition hides the method.
        if (auto existing = this->condition(code)) return std::move(*existing);
        ConditionRecord created{code, condition.identity(), condition.name(), now_(), condition};
        database_->run(insertConditionSQL, {SQLValue::text(created.code), SQLValue::text(created.identity),
                                            SQLValue::text(created.name), SQLValue::real(created.createdAt),
                                            SQLValue::text(LedgerColumns::encodeFields(condition.fields()))});
        return created;
    });
}

std::vector<ConditionRecord> CurveLedger::allConditions() {
    // One statement over the table: every record comes from the same snapshot, in one pass, each row read in
    // place.
    std::vector<ConditionRecord> records;
    database_->forEachRow(allConditionsSQL, {}, [&](const SQLRowView& row) {
        const ConditionColumns columns = conditionColumns(row, 0);
        // Rows that cannot be looked up or lack a column are passed over silently, so the result
        // can be shorter than the table.
        if (!listable(columns)) return;
        if (auto found = conditionRecord(columns)) records.push_back(std::move(*found));
    });
    return records;
}

// Lists each readable condition with the version of its latest state. A damaged state marks its
// own entry as unreadable and leaves the rest of the list intact, where latestCurveState would
// throw.
std::vector<CurveLedger::ConditionWithLatestState> CurveLedger::allConditionsWithLatestStates() {
    std::vector<ConditionWithLatestState> listed;
    database_->forEachRow(conditionsWithLatestStateSQL, {}, [&](const SQLRowView& row) {
        const ConditionColumns columns = conditionColumns(row, 0);
        if (!listable(columns)) return;
        auto found = conditionRecord(columns);
        if (!found) return;
        ConditionWithLatestState entry{std::move(*found), std::nullopt, false};
        // Column 5 is the state's id. The left join leaves it null for a condition without states,
        // and the entry then keeps an empty version and a false unreadable mark.
        if (!row.isNull(5)) {
            try {
                // Decoded whole, so that a state latestCurveState refuses is refused here too, then let go: the
                // list keeps only versions, and the memory of one state serves the next.
                entry.latestVersion = decodedState(stateColumns(row, 5)).version;
            } catch (const LedgerError&) {
                entry.latestUnreadable = true;
            }
        }
        listed.push_back(std::move(entry));
    });
    // The order of allConditionsSQL: codes are unique, so the order is total; both columns compare as SQLite
    // compares them (numbers by value, texts byte by byte).
    std::sort(listed.begin(), listed.end(), [](const ConditionWithLatestState& a, const ConditionWithLatestState& b) {
        if (a.condition.createdAt != b.condition.createdAt) return a.condition.createdAt < b.condition.createdAt;
        return a.condition.code < b.condition.code;
    });
    return listed;
}

// MARK: - Curve states


CurveStateRecord CurveLedger::curveStateRecord(const SQLRow& row) {
    return decodedState(stateColumns(row));
}

// Keeps the first row and ignores others. No row gives an empty result, while a damaged row throws
// corruptRow, so callers can tell absent from unreadable.
std::optional<CurveStateRecord> CurveLedger::stateFromQuery(const std::string& sql, const SQLValue& key) {
    std::optional<CurveStateRecord> found;
    database_->forEachRow(sql, {key}, [&](const SQLRowView& row) {
        if (!found) found = decodedState(stateColumns(row, 0));
    });
    return found;
}

// An unknown code and a known condition without states both give an empty result; callers that
// need the difference ask condition first, as startLineage does.
std::optional<CurveStateRecord> CurveLedger::latestCurveState(std::string_view code) {
    return stateFromQuery(latestStateSQL, SQLValue::text(ConditionCode::normalize(code)));
}

std::optional<CurveStateRecord> CurveLedger::curveState(std::int64_t id) {
    return stateFromQuery(stateByIDSQL, SQLValue::integer(id));
}

// Returns the chain from its oldest ancestor to the requested state. If state 7 has parent 4 and 4
// has parent 1, the walk collects 7, 4, 1 and the result is 1, 4, 7. An unknown id gives an empty
// chain.
std::vector<CurveStateRecord> CurveLedger::lineage(std::int64_t id) {
    // One read transaction around the walk: the chain is read from one snapshot, the file is locked once, and
    // the select by id is compiled once for every step.
    std::vector<CurveStateRecord> chain = database_->readTransaction([&] {
        std::vector<CurveStateRecord> states;
        std::optional<std::int64_t> next = id;
        while (next) {
            auto state = curveState(*next);
            // A parent that is not on record ends the walk quietly, so the chain then starts at
            // the oldest state found. A damaged one throws instead.
            if (!state) break;
            // The parent id is taken before the next line moves the state away.
            next = state->parentID;
            states.push_back(std::move(*state));
            if (states.size() >= lineageLimit) break;
        }
        return states;
    });
    std::reverse(chain.begin(), chain.end());
    return chain;
}

// Must run inside a transaction: between reading the highest version and inserting, another writer
// could otherwise claim the same number. The pair it returns is the version first, then the row
// id.
std::pair<std::int64_t, std::int64_t> CurveLedger::insertCurveStateStatements(const NewState& state) {
    // A condition without states gets version 1; one whose highest version is 3 gets 4. Versions
    // count per condition, ids across the whole table.
    const std::int64_t version =
        database_->scalarInteger(maxVersionSQL, {SQLValue::text(state.conditionCode)}).value_or(0) + 1;
    database_->run(insertStateSQL, {
                                       SQLValue::text(state.conditionCode),
                                       SQLValue::integer(version),
                                       optionalInteger(state.parentID),
                                       SQLValue::real(state.createdAt),
                                       SQLValue::text(state.samplesJSON),
                                       SQLValue::text(state.pointsJSON),
                                       optionalText(state.presetUUID),
                                       SQLValue::text(std::string(rawValue(state.origin))),
                                       optionalText(state.note),
                                       optionalReal(state.rangeInLightness),
                                       SQLValue::text(std::string(rawValue(state.orientation))),
                                   });
    // The row id has to be read before anything else is inserted on this connection, as SQLite
    // reports just the latest insert.
    return {version, database_->lastInsertRowID()};
}

// For callers whose whole write is this one state. A caller that adds further statements wraps
// insertCurveStateStatements itself, as refine does.
std::pair<std::int64_t, std::int64_t> CurveLedger::insertCurveState(const NewState& state) {
    return writing([&] { return insertCurveStateStatements(state); });
}

namespace {

// Builds the returned record from the values just written instead of reading the row back. Version
// and id have the same type, so the pair's order matters: the version is first and the id second.
CurveStateRecord stateRecord(const std::pair<std::int64_t, std::int64_t>& versionAndID, std::string conditionCode,
                             std::optional<std::int64_t> parentID, double createdAt, SampledCorrectionCurve curve,
                             PointCurve points, std::optional<std::string> presetUUID, CurveStateRecord::Origin origin,
                             std::optional<std::string> note, std::optional<double> rangeInLightness,
                             ProcessOrientation orientation) {
    return CurveStateRecord{
        .id = versionAndID.second,
        .conditionCode = std::move(conditionCode),
        .version = versionAndID.first,
        .parentID = parentID,
        .createdAt = createdAt,
        .curve = std::move(curve),
        .points = std::move(points),
        .presetUUID = std::move(presetUUID),
        .origin = origin,
        .note = std::move(note),
        .rangeInLightness = rangeInLightness,
        .orientation = orientation,
    };
}

}  // namespace

// Gives a condition its first state, a straight identity curve. If the condition already has a
// state, the latest one is returned as it is and the orientation and note passed in are not used,
// so repeated calls add nothing.
CurveStateRecord CurveLedger::startLineage(std::string_view code, ProcessOrientation orientation,
                                           const std::optional<std::string>& note) {
    const std::string normalized = ConditionCode::normalize(code);
    if (!condition(normalized)) throw LedgerError::noSuchCondition(normalized);
    if (auto latest = latestCurveState(normalized)) return std::move(*latest);

    SampledCorrectionCurve curve = SampledCorrectionCurve::identity(256);
    PointCurve points = PointCurve::identity(AdobeCameraRaw::curveGrid);
    // Filled by position: the first empty value is the parent, the second the preset UUID and the
    // third the range in lightness. The curve and points are encoded here, before they are moved
    // into the returned record.
    NewState state{normalized,
                   std::nullopt,
                   now_(),
                   LedgerColumns::encodeSamples(curve),
                   LedgerColumns::encodePoints(points),
                   std::nullopt,
                   CurveStateRecord::Origin::identity,
                   note,
                   std::nullopt,
                   orientation};
    const auto stored = insertCurveState(state);
    return stateRecord(stored, normalized, std::nullopt, state.createdAt, std::move(curve), std::move(points),
                       std::nullopt, state.origin, note, std::nullopt, orientation);
}

// Appends a curve made elsewhere to the condition's history, as a child of the latest state or as
// the first state if there is none. The curve is stored as given and is not combined with the
// parent's, which is what sets it apart from refine.
CurveStateRecord CurveLedger::importCurve(const SampledCorrectionCurve& curve, const PointCurve& points,
                                          std::string_view code, const std::optional<std::string>& presetUUID,
                                          const std::optional<std::string>& note, ProcessOrientation orientation) {
    const std::string normalized = ConditionCode::normalize(code);
    if (!condition(normalized)) throw LedgerError::noSuchCondition(normalized);
    const auto latest = latestCurveState(normalized);
    const std::optional<std::int64_t> parentID = latest ? std::optional(latest->id) : std::nullopt;

    // The 0 is a placeholder for the creation time, which is filled in after the curves have been
    // encoded.
    NewState state{normalized,
                   parentID,
                   0,
                   LedgerColumns::encodeSamples(curve),
                   LedgerColumns::encodePoints(points),
                   presetUUID,
                   CurveStateRecord::Origin::imported,
                   note,
                   std::nullopt,
                   orientation};
    state.createdAt = now_();
    const auto stored = insertCurveState(state);
    return stateRecord(stored, normalized, parentID, state.createdAt, curve, points, presetUUID, state.origin, note,
                       std::nullopt, orientation);
}

// Turns a measurement into a new state. The parent is the state the measured chart was exported
// from, which need not be the latest: if the chart came from version 2 and version 3 exists by
// now, the result is version 4 with version 2 as its parent.
CurveStateRecord CurveLedger::refine(std::int64_t measurementID, const SampledCorrectionCurve& correction,
                                     const Reduction& reduce, const std::optional<std::string>& presetUUID,
                                     const std::optional<std::string>& note, std::optional<double> rangeInLightness,
                                     bool replacingAnyPreviousSolution) {
    const auto measured = measurement(measurementID);
    if (!measured) throw LedgerError::noSuchMeasurement(measurementID);
    if (measured->solvedStateID && !replacingAnyPreviousSolution)
        throw LedgerError::alreadySolved(measurementID, *measured->solvedStateID);
    // chartExport also returns nothing for a row that lacks a required column, so this error
    // covers an unreadable export as well as an absent one.
    const auto exported = chartExport(measured->chartExportID);
    if (!exported) throw LedgerError::noSuchChartExport(measured->chartExportID);
    const auto parent = curveState(exported->curveStateID);
    if (!parent) throw LedgerError::noSuchCurveState(exported->curveStateID);

    // Works from the parent's full samples, not from its reduced control points, so the loss of
    // one reduction is not carried into the next refinement.
    SampledCorrectionCurve curve = parent->curve.refined(correction);
    PointCurve points = reduce(curve).pointCurve;
    const std::string code = ConditionCode::normalize(parent->conditionCode);

    // The orientation is inherited from the parent, not passed in, so a refinement cannot switch
    // it.
    NewState state{code,
                   parent->id,
                   0,
                   LedgerColumns::encodeSamples(curve),
                   LedgerColumns::encodePoints(points),
                   presetUUID,
                   CurveStateRecord::Origin::refined,
                   note,
                   rangeInLightness,
                   parent->orientation};
    state.createdAt = now_();
    // The new state and the measurement's link to it commit together: a crash between them must not leave a
    // solved state that no measurement names.
    const auto stored = writing([&] {
        // Calls the bare statements because writing has already opened a transaction without
        // raising insideAllOrNothing_; insertCurveState would try to open a second one inside it.
        const auto versionAndID = insertCurveStateStatements(state);
        // With replacingAnyPreviousSolution this overwrites the earlier link. The state from the
        // earlier solution stays in the table; the measurement just no longer points to it.
        database_->run(solveMeasurementSQL, {SQLValue::integer(versionAndID.second), SQLValue::integer(measurementID)});
        return versionAndID;
    });
    return stateRecord(stored, code, parent->id, state.createdAt, std::move(curve), std::move(points), presetUUID,
                       state.origin, note, rangeInLightness, parent->orientation);
}

// MARK: - Charts and measurements

ChartExportRecord CurveLedger::recordChartExport(std::int64_t curveStateID, const std::string& chartIdentity,
                                                 const std::string& footer,
                                                 const std::optional<StepWedgeChart>& chart) {
    if (!curveState(curveStateID)) throw LedgerError::noSuchCurveState(curveStateID);
    ChartExportRecord record;
    record.curveStateID = curveStateID;
    record.createdAt = now_();
    record.chartIdentity = chartIdentity;
    record.footer = footer;
    // Without a chart description the steps, replicates and seed stay empty and are stored as
    // nulls.
    if (chart) {
        record.chartSteps = chart->steps();
        record.chartReplicates = chart->replicates();
        record.chartSeed = chart->seed();
    }
    // The seed is stored as text through encodeSeed and read back with decodeSeed in chartExport,
    // so the two must agree on the format.
    database_->run(
        insertExportSQL,
        {SQLValue::integer(curveStateID), SQLValue::real(record.createdAt), SQLValue::text(chartIdentity),
         SQLValue::text(footer), optionalInteger(record.chartSteps), optionalInteger(record.chartReplicates),
         record.chartSeed ? SQLValue::text(LedgerColumns::encodeSeed(*record.chartSeed)) : SQLValue::null()});
    record.id = database_->lastInsertRowID();
    return record;
}

// The returned record has no solving state yet; refine sets that link later. The export is checked
// first, so a reading cannot be filed under an id that is not on record.
MeasurementRecord CurveLedger::recordMeasurement(std::int64_t chartExportID, const std::string& measurementIdentity,
                                                 const std::optional<std::string>& note) {
    if (!chartExport(chartExportID)) throw LedgerError::noSuchChartExport(chartExportID);
    MeasurementRecord record;
    record.chartExportID = chartExportID;
    record.createdAt = now_();
    record.measurementIdentity = measurementIdentity;
    record.note = note;
    database_->run(insertMeasurementSQL, {SQLValue::integer(chartExportID), SQLValue::real(record.createdAt),
                                          SQLValue::text(measurementIdentity), optionalText(note)});
    record.id = database_->lastInsertRowID();
    return record;
}

// Returns nothing both for an unknown id and for a row missing a required column; damaged curve
// states, by contrast, throw.
std::optional<ChartExportRecord> CurveLedger::chartExport(std::int64_t id) {
    const auto rows = database_->query(exportByIDSQL, {SQLValue::integer(id)});
    if (rows.empty()) return std::nullopt;
    const SQLRow& row = rows.front();
    ChartExportRecord record;
    const auto rowID = row.integer("id");
    const auto stateID = row.integer("curve_state_id");
    const auto createdAt = row.doubleValue("created_at");
    // Not const, so that the texts can be moved into the record further down.
    auto identity = row.text("chart_identity");
    auto footer = row.text("footer");
    if (!rowID || !stateID || !createdAt || !identity || !footer) return std::nullopt;
    record.id = *rowID;
    record.curveStateID = *stateID;
    record.createdAt = *createdAt;
    record.chartIdentity = std::move(*identity);
    record.footer = std::move(*footer);
    // The three chart columns may be null, which is how an export recorded without a chart reads
    // back, so they are not part of the check above.
    record.chartSteps = row.integer("chart_steps");
    record.chartReplicates = row.integer("chart_replicates");
    if (const auto seed = row.text("chart_seed")) record.chartSeed = LedgerColumns::decodeSeed(*seed);
    return record;
}

// Like chartExport, gives nothing for an unreadable row as well as for an absent one. An empty
// solvedStateID means the measurement is still open, and refine tests exactly that.
std::optional<MeasurementRecord> CurveLedger::measurement(std::int64_t id) {
    const auto rows = database_->query(measurementByIDSQL, {SQLValue::integer(id)});
    if (rows.empty()) return std::nullopt;
    const SQLRow& row = rows.front();
    const auto rowID = row.integer("id");
    const auto exportID = row.integer("chart_export_id");
    const auto createdAt = row.doubleValue("created_at");
    auto identity = row.text("measurement_identity");
    if (!rowID || !exportID || !createdAt || !identity) return std::nullopt;
    MeasurementRecord record;
    record.id = *rowID;
    record.chartExportID = *exportID;
    record.createdAt = *createdAt;
    record.measurementIdentity = std::move(*identity);
    record.note = row.text("note");
    record.solvedStateID = row.integer("solved_state_id");
    return record;
}

// MARK: - Typed codes

CurveLedger::FooterLookup CurveLedger::lookup(std::string_view printedCode) {
    // The lookup has three outcomes: a code of the wrong length returns this untouched default, a
    // well-formed code without a condition becomes unknown, and one with a condition becomes
    // known.
    FooterLookup answer;
    const std::string code = ConditionCode::normalize(printedCode);
    if (code.size() != ConditionCode::length) return answer;  // unreadable; the database is not touched
    // The condition and its latest state from one snapshot.
    return database_->readTransaction([&] {
        auto found = condition(code);
        // Only this branch fills answer.code; a known answer carries the code inside its
        // condition.
        if (!found) {
            answer.kind = FooterLookup::Kind::unknown;
            answer.code = code;
            return answer;
        }
        answer.kind = FooterLookup::Kind::known;
        // Stays empty for a condition that has no state yet. A damaged latest state throws
        // corruptRow out of the lookup, so no answer is returned then.
        answer.latest = latestCurveState(code);
        answer.condition = std::move(found);
        return answer;
    });
}

// Compares the normalized codes alone and does not touch the database, so a match does not show
// that the condition is on record. Differences in spelling that normalizing removes do not count
// as a mismatch.
void CurveLedger::requireChartMatches(std::string_view typedCode, std::string_view activeCondition) {
    const std::string printed = ConditionCode::normalize(typedCode);
    const std::string active = ConditionCode::normalize(activeCondition);
    if (printed != active) throw LedgerError::conditionMismatch(printed, active);
}

}  // namespace ledger
