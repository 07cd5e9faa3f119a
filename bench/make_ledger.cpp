/*
 * Fills a new ledger file with plain INSERT statements, going through the ledger class for the
 * database connection and the column encoders. For each condition it writes a row and then a chain
 * of states, each state followed by a chart export and a measurement that point back to it. Row
 * ids link the steps, so the order of the inserts matters. Times come from one counter and values
 * from the loop indices, which makes the contents repeatable. The codes and newest state ids are
 * handed back for the benchmarks to start from.
 */
#include "bench/make_ledger.h"

#include "helper/ledger/adobe_camera_raw.h"
#include "helper/ledger/curve_ledger.h"
#include "shared/documents/content_hash.h"
#include "shared/documents/pellor_database.h"

#include <cmath>
#include <stdexcept>

using namespace documents;
using namespace ledger;

namespace bench {

namespace {

// Varies the gamma between 0.80 and 1.19 so that neighbouring states differ: condition 2, version
// 3 gives (14 + 9) % 40 - 20 = 3, hence 1.03. Whatever the gamma, 0 stays 0 and 1 stays 1.
SampledCorrectionCurve curveFor(int condition, int version) {
    const double gamma = 1.0 + 0.01 * ((condition * 7 + version * 3) % 40 - 20);
    std::vector<double> samples(256);
    for (int i = 0; i < 256; ++i) samples[static_cast<std::size_t>(i)] = std::pow(i / 255.0, gamma);
    return SampledCorrectionCurve(std::move(samples));
}

// Samples the curve at five inputs that include both ends, and rounds the outputs to the same grid
// that the PointCurve is built on.
PointCurve pointsFor(const SampledCorrectionCurve& curve) {
    std::vector<ControlPoint> points;
    for (int input : {0, 64, 128, 192, 255})
        points.push_back({input, AdobeCameraRaw::curveGrid.quantizeOutput(curve.value(input / 255.0))});
    return PointCurve(std::move(points), AdobeCameraRaw::curveGrid);
}

}  // namespace

LedgerFixture makeLedger(const std::filesystem::path& path, const LedgerShape& shape) {
    if (std::filesystem::exists(path))
        throw std::runtime_error("the benchmark ledger already exists: " + path.string());
    double now = 1'786'528'800.0;  // 2026-08-12 10:00 UTC, one second per row
    // The clock refers to now, so now must be declared before the ledger and outlive it. Times the
    // ledger asks for and times written below come from the same counter and never repeat.
    CurveLedger ledger(path.string(), [&now] { return now++; });
    PellorDatabase& database = *ledger.database();

    LedgerFixture fixture;
    // One transaction holds the whole fixture. At the default shape that is 1,000 conditions plus
    // 3 rows for each of 10,000 states, or 31,000 rows, with a single commit.
    database.transaction([&] {
        for (int c = 0; c < shape.conditions; ++c) {
            using S = PrintCondition::FieldSource;
            const std::string number = std::to_string(c);
            // The printer repeats after seven conditions and the process after two, but the paper
            // carries the number, so no two conditions have the same fields.
            const PrintCondition condition("Condition " + number,
                                           {{"processVersion", "Process version", "11.0", S::machineRead},
                                            {"printer", "Printer", "Studio " + std::to_string(c % 7), S::userDeclared},
                                            {"process", "Process", c % 2 ? "platinum" : "salt", S::userDeclared},
                                            {"paper", "Paper", "Paper " + number, S::userDeclared}});
            const std::string code = condition.code();
            database.run(
                "INSERT INTO lightroom_conditions (code, identity, name, created_at, fields_json)\n"
                "VALUES (?, ?, ?, ?, ?)",
                {code, condition.identity(), condition.name(), now++, LedgerColumns::encodeFields(condition.fields())});

            std::optional<std::int64_t> parent;
            // A measurement is written before the state solved from it exists, so its id waits
            // here until the next round fills in solved_state_id. The last measurement of a
            // condition keeps it unset.
            std::optional<std::int64_t> pendingMeasurement;
            for (int v = 1; v <= shape.statesPerCondition; ++v) {
                const SampledCorrectionCurve curve = v == 1 ? SampledCorrectionCurve::identity(256) : curveFor(c, v);
                const PointCurve points = v == 1 ? PointCurve::identity(AdobeCameraRaw::curveGrid) : pointsFor(curve);
                database.run(
                    "INSERT INTO lightroom_curve_states\n"
                    "    (condition_code, version, parent_id, created_at,\n"
                    "     samples_json, points_json, preset_uuid, origin, note, range_lightness, orientation)\n"
                    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                    {code, v, parent ? SQLValue(*parent) : SQLValue(), now++, LedgerColumns::encodeSamples(curve),
                     LedgerColumns::encodePoints(points), SQLValue(), v == 1 ? "identity" : "refined", SQLValue(),
                     v == 1 ? SQLValue() : SQLValue(60.0 + v), c % 3 ? "positive" : "negative"});
                // Read at once, because the next insert replaces the connection's last row id.
                const std::int64_t state = database.lastInsertRowID();
                if (pendingMeasurement)
                    database.run("UPDATE lightroom_measurements SET solved_state_id = ? WHERE id = ?",
                                 {state, *pendingMeasurement});

                database.run(
                    "INSERT INTO lightroom_chart_exports\n"
                    "    (curve_state_id, created_at, chart_identity, footer,\n"
                    "     chart_steps, chart_replicates, chart_seed)\n"
                    "VALUES (?, ?, ?, ?, ?, ?, ?)",
                    {state, now++, ContentHash::identity({code, std::to_string(v), "chart"}),
                     condition.footer(v, "2026-08-12"), 13, 4,
                     LedgerColumns::encodeSeed(20260812ULL + static_cast<std::uint64_t>(state))});
                const std::int64_t exported = database.lastInsertRowID();
                database.run(
                    "INSERT INTO lightroom_measurements (chart_export_id, created_at, measurement_identity, "
                    "note)\nVALUES (?, ?, ?, ?)",
                    {exported, now++, ContentHash::identity({code, std::to_string(v), "measured"}), SQLValue()});
                pendingMeasurement = database.lastInsertRowID();
                parent = state;
                ++fixture.stateCount;
            }
            fixture.codes.push_back(code);
            // With zero states per condition there is no parent, and 0 stands for no state.
            fixture.latestStateIDs.push_back(parent.value_or(0));
        }
    });
    return fixture;
}

}  // namespace bench
