// The curve ledger's file format and row records: the four tables and the migrations that build them (driven
// by the database's user version), the records rows turn into, the two small enumerations stored in rows, and
// the encodings of the JSON columns and the chart seed.
#pragma once

#include "helper/charts/step_wedge_chart.h"
#include "helper/ledger/point_curve.h"
#include "helper/ledger/print_condition.h"
#include "helper/ledger/sampled_correction_curve.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace documents {
class PellorDatabase;
}

namespace ledger {

// Whether develop presets made from a curve state mirror its points: a negative process prints from a film
// negative, so its presets carry the inversion. The ledger itself always stores curves unmirrored.
enum class ProcessOrientation { positive, negative };

std::string_view rawValue(ProcessOrientation orientation);
std::optional<ProcessOrientation> processOrientationFromRawValue(std::string_view rawValue);
// The points a develop preset gets from a state of this orientation: mirrored in input for negative, as they
// are for positive. Passes on PointCurve's errors.
PointCurve presetPoints(ProcessOrientation orientation, const PointCurve& points);

struct ConditionRecord {
    std::string code;      // 8 characters, normalised; the primary key
    std::string identity;  // SHA-256 of the canonical fields
    std::string name;      // the name first recorded
    double createdAt = 0;  // seconds since 1970
    PrintCondition condition;

    friend bool operator==(const ConditionRecord&, const ConditionRecord&) = default;
};

struct CurveStateRecord {
    enum class Origin { identity, imported, refined };

    std::int64_t id = 0;
    std::string conditionCode;
    std::int64_t version = 0;  // 1, 2, 3 ... within the condition
    std::optional<std::int64_t> parentID;
    double createdAt = 0;
    SampledCorrectionCurve curve;  // unmirrored whatever the orientation
    PointCurve points;
    std::optional<std::string> presetUUID;
    Origin origin = Origin::identity;
    std::optional<std::string> note;
    std::optional<double> rangeInLightness;  // L* range measured when the state was solved
    ProcessOrientation orientation = ProcessOrientation::positive;

    friend bool operator==(const CurveStateRecord&, const CurveStateRecord&) = default;
};

std::string_view rawValue(CurveStateRecord::Origin origin);
std::optional<CurveStateRecord::Origin> originFromRawValue(std::string_view rawValue);

struct ChartExportRecord {
    std::int64_t id = 0;
    std::int64_t curveStateID = 0;
    double createdAt = 0;
    std::string chartIdentity;
    std::string footer;
    std::optional<std::int64_t> chartSteps;
    std::optional<std::int64_t> chartReplicates;
    std::optional<std::uint64_t> chartSeed;

    // The chart that was printed, rebuilt from its steps, replicates and seed (sample fraction 0.7); nothing
    // when any of the three is missing. Passes on StepWedgeChart's build errors.
    std::optional<charts::StepWedgeChart> rebuiltChart(const std::string& name) const;

    friend bool operator==(const ChartExportRecord&, const ChartExportRecord&) = default;
};

struct MeasurementRecord {
    std::int64_t id = 0;
    std::int64_t chartExportID = 0;
    double createdAt = 0;
    std::string measurementIdentity;
    std::optional<std::string> note;
    std::optional<std::int64_t> solvedStateID;

    friend bool operator==(const MeasurementRecord&, const MeasurementRecord&) = default;
};

struct LedgerSchema {
    LedgerSchema() = delete;

    struct Migration {
        std::int32_t version;
        std::vector<std::string> statements;
    };

    // Versions 1 to 4, oldest first. Statement texts are part of the file format: never edit a shipped one.
    static const std::vector<Migration>& migrations();

    // Brings the database to the newest schema. Each migration commits on its own with its user version; a
    // file already newer than this program knows is left untouched. Another process may be migrating the same
    // file at the same moment: each migration looks at the version again inside its write transaction and skips
    // what has been done meanwhile. A failure throws PellorDatabaseError::migrationFailed and leaves the file at
    // the last committed version.
    static void migrate(documents::PellorDatabase& database);
};

// Encodings of the ledger's text columns.
namespace LedgerColumns {

// Compact JSON with sorted keys, as every JSON column is written: [{"key":..,"label":..,"source":..,"value":..}].
std::string encodeFields(const std::vector<PrintCondition::Field>& fields);
// A curve's samples, each written so that it reads back as exactly the same double (the sign of zero too).
std::string encodeSamples(const SampledCorrectionCurve& curve);
// [[input,output],...]
std::string encodePoints(const PointCurve& points);

// What encodeFields wrote, or any JSON that fieldsFromJson reads, with its result. Throws platform::JsonError.
std::vector<PrintCondition::Field> decodeFields(std::string_view json);
// A JSON array of numbers. Throws platform::JsonError.
std::vector<double> decodeSampleValues(std::string_view json);
// A JSON array of integer arrays; each control point takes the first two numbers of its array. Throws
// platform::JsonError, also for an inner array with fewer than two numbers.
std::vector<ControlPoint> decodeControlPoints(std::string_view json);

// The seed as decimal text.
std::string encodeSeed(std::uint64_t seed);
// Unsigned decimal digits with an optional leading "+", within 64 bits; anything else is no seed.
std::optional<std::uint64_t> decodeSeed(std::string_view text);

}  // namespace LedgerColumns

}  // namespace ledger
