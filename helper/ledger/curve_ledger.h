// The one gateway to the curve ledger database: records print conditions under their codes, keeps each
// condition's lineage of curve states (identity start, imported curves, curves solved from measured charts),
// records which chart was printed under which state and which measurement was taken of which chart, and
// answers the commands' questions about them. Rows are only ever added; the one update is a measurement's
// solved state.
#pragma once

#include "helper/ledger/curve_reduction.h"
#include "helper/ledger/ledger_records.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace documents {
class PellorDatabase;
class SQLValue;
struct SQLRow;
}  // namespace documents

namespace ledger {

class CurveLedger {
public:
    // Seconds since 1970-01-01 00:00 UTC. Every created_at the ledger writes is one call.
    using Clock = std::function<double()>;

    class LedgerError : public std::exception {
    public:
        enum class Kind {
            noSuchCondition,
            noSuchCurveState,
            noSuchChartExport,
            noSuchMeasurement,
            alreadySolved,
            conditionMismatch,
            corruptRow
        };

        static LedgerError noSuchCondition(std::string code);
        static LedgerError noSuchCurveState(std::int64_t id);
        static LedgerError noSuchChartExport(std::int64_t id);
        static LedgerError noSuchMeasurement(std::int64_t id);
        static LedgerError alreadySolved(std::int64_t measurementID, std::int64_t existingStateID);
        static LedgerError conditionMismatch(std::string printed, std::string active);
        static LedgerError corruptRow(std::string table, std::int64_t id, std::string detail);

        Kind kind() const { return kind_; }
        const std::string& message() const { return message_; }
        const char* what() const noexcept override { return message_.c_str(); }

    private:
        LedgerError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
        Kind kind_;
        std::string message_;
    };

    // What a code typed from a printed chart footer refers to.
    struct FooterLookup {
        enum class Kind { known, unknown, unreadable };

        Kind kind = Kind::unreadable;
        std::optional<ConditionRecord> condition;  // known
        std::optional<CurveStateRecord> latest;    // known, when the condition has a state
        std::string code;                          // unknown: the normalised code
    };

    // Reduces a solved curve to the points a develop preset carries.
    using Reduction = std::function<ReducedCurve(const SampledCorrectionCurve&)>;

    // The current time.
    static double currentTime();

    // Opens (creating when missing) and migrates the file; open and migration errors pass through unchanged.
    explicit CurveLedger(const std::string& path, Clock now = currentTime);
    // Migrates the open database; a migration error is thrown and no ledger is made.
    explicit CurveLedger(std::shared_ptr<documents::PellorDatabase> database, Clock now = currentTime);

    const std::shared_ptr<documents::PellorDatabase>& database() const { return database_; }

    // Runs `body` in one write transaction: every row the ledger's operations add within it commits when it
    // returns, and none stays when it throws. A command writes the files its rows name inside it, so a file that
    // cannot be written leaves the ledger as it was. The operations that keep a transaction of their own run
    // within this one; a body that starts another allOrNothing simply runs inside the first.
    void allOrNothing(const std::function<void()>& body);

    // MARK: Conditions

    // The stored record when the code is on record (nothing is written then), else a new row. The look-up and
    // the insert share one write transaction, so two processes recording the same new condition both succeed.
    ConditionRecord record(const PrintCondition& condition);
    // Any form of the code that ConditionCode::normalize accepts. An incomplete row reads as absent; fields that
    // do not decode throw platform::JsonError.
    std::optional<ConditionRecord> condition(std::string_view code);
    // Oldest first, equal times by code.
    std::vector<ConditionRecord> allConditions();

    // A condition as listed with its latest curve state.
    struct ConditionWithLatestState {
        ConditionRecord condition;
        std::optional<std::int64_t> latestVersion;  // of what latestCurveState gives; absent when there is none
        bool latestUnreadable = false;              // latestCurveState would throw corruptRow for it
    };
    // allConditions, each beside its latest curve state, read by one statement in one pass. A condition row that
    // does not decode fails the whole list as in allConditions; a damaged latest state only marks its entry.
    std::vector<ConditionWithLatestState> allConditionsWithLatestStates();

    // MARK: Curve states

    std::optional<CurveStateRecord> latestCurveState(std::string_view code);
    std::optional<CurveStateRecord> curveState(std::int64_t id);
    // From the oldest ancestor to the given state; at most 10001 states, so a looping or overlong chain ends
    // without an error. Empty when the id is not on record.
    std::vector<CurveStateRecord> lineage(std::int64_t id);
    // Version 1, the identity, unless the condition already has a state: then that latest state, unchanged.
    CurveStateRecord startLineage(std::string_view code, ProcessOrientation orientation,
                                  const std::optional<std::string>& note = std::nullopt);
    // A curve from outside the measuring loop, on top of the condition's latest state.
    CurveStateRecord importCurve(const SampledCorrectionCurve& curve, const PointCurve& points, std::string_view code,
                                 const std::optional<std::string>& presetUUID, const std::optional<std::string>& note,
                                 ProcessOrientation orientation);
    // The next state solved from a measurement: the curve the chart was printed under, refined by the
    // correction, reduced to points, stored as the condition's next version with that curve as its parent, and
    // named as the measurement's solution. Storing the state and naming it happen in one transaction.
    CurveStateRecord refine(std::int64_t measurementID, const SampledCorrectionCurve& correction,
                            const Reduction& reduce, const std::optional<std::string>& presetUUID,
                            const std::optional<std::string>& note, std::optional<double> rangeInLightness,
                            bool replacingAnyPreviousSolution);

    // MARK: Charts and measurements

    ChartExportRecord recordChartExport(std::int64_t curveStateID, const std::string& chartIdentity,
                                        const std::string& footer, const std::optional<charts::StepWedgeChart>& chart);
    MeasurementRecord recordMeasurement(std::int64_t chartExportID, const std::string& measurementIdentity,
                                        const std::optional<std::string>& note);
    std::optional<ChartExportRecord> chartExport(std::int64_t id);
    std::optional<MeasurementRecord> measurement(std::int64_t id);

    // MARK: Codes typed by a person

    FooterLookup lookup(std::string_view printedCode);
    // Throws conditionMismatch unless both codes normalise to the same text. Touches no row.
    static void requireChartMatches(std::string_view typedCode, std::string_view activeCondition);

    // Decodes a lightroom_curve_states row; throws corruptRow for a damaged one.
    static CurveStateRecord curveStateRecord(const documents::SQLRow& row);

private:
    friend class CurveLedgerInternals;  // benchmarks and tests reach the private insertion through it

    struct NewState {
        std::string conditionCode;
        std::optional<std::int64_t> parentID;
        double createdAt = 0;
        std::string samplesJSON;
        std::string pointsJSON;
        std::optional<std::string> presetUUID;
        CurveStateRecord::Origin origin = CurveStateRecord::Origin::identity;
        std::optional<std::string> note;
        std::optional<double> rangeInLightness;
        ProcessOrientation orientation = ProcessOrientation::positive;
    };

    // Stores one state in its own write transaction and returns its (version, id).
    std::pair<std::int64_t, std::int64_t> insertCurveState(const NewState& state);
    // The statements of insertCurveState, for a caller that already holds the write transaction.
    std::pair<std::int64_t, std::int64_t> insertCurveStateStatements(const NewState& state);

    std::optional<ConditionRecord> conditionFromRow(const documents::SQLRow& row);
    // The first row of a select of a state's columns (in the order of the selects by id) with one binding.
    std::optional<CurveStateRecord> stateFromQuery(const std::string& sql, const documents::SQLValue& key);

    // A write transaction of the ledger's own, or the body alone inside allOrNothing.
    template <class Body>
    auto writing(Body&& body);

    std::shared_ptr<documents::PellorDatabase> database_;
    Clock now_;
    bool insideAllOrNothing_ = false;
};

}  // namespace ledger
