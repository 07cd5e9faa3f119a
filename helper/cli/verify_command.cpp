// `verify`: scores a measured verification wedge against the tolerances of its condition's process and notes the
// measurement. It never changes a curve, a condition or an export; the one row it adds is the measurement.
#include "helper/charts/measured_chart.h"
#include "helper/cli/commands.h"
#include "helper/cli/ledger_opening.h"
#include "helper/ledger/curve_ledger.h"
#include "helper/ledger/verification_scoring.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "shared/documents/content_hash.h"

#include <exception>
#include <optional>
#include <string>

using namespace charts;
using namespace documents;
using namespace ledger;

namespace cli {

namespace {

std::string decimal(std::int64_t value) {
    return platform::formatInteger(value);
}

// The value of the first field keyed exactly "process"; none when the condition has no such field.
std::optional<std::string> processOf(const ConditionRecord& condition) {
    // The comparison is exact, so "Process" does not match, and a later duplicate of the key is
    // ignored.
    for (const PrintCondition::Field& field : condition.condition.fields()) {
        if (field.key == "process") return field.value;
    }
    return std::nullopt;
}

}  // namespace

// Follows the ledger from the chart export to the curve state it was printed with, then to that
// state's condition, and rebuilds the chart from the export. Only then can the measurement file be
// read and scored. Each link needs the one before it, so the order is fixed, and each missing link
// has its own message.
void runVerify(CommandContext& context) {
    const bool plugin = context.flag("plugin");
    if (context.arguments.size() < 2)
        context.failFor(plugin,
                        "which chart export, and which measurement file? Print a wedge first with `pellor-lr chart "
                        "<code> --verify`.");
    const std::string exportText = context.arguments[0];
    // The number is checked before the ledger is opened, so a mistyped argument fails without
    // touching it.
    const std::optional<long long> exportID = platform::parseInteger(exportText);
    if (!exportID) context.failFor(plugin, exportText + " is not a chart export number");
    const std::filesystem::path file = context.cwd / context.arguments[1];

    CurveLedger ledger = openLedger(context);

    const std::optional<ChartExportRecord> chartExport = lookUp([&] { return ledger.chartExport(*exportID); });
    if (!chartExport) context.failFor(plugin, "chart export " + decimal(*exportID) + " is not on record");

    // This is the state the wedge was printed with, which need not be the condition's latest.
    // Scoring against another state would compare the print with a range it was never made for.
    const std::optional<CurveStateRecord> state = lookUp([&] { return ledger.curveState(chartExport->curveStateID); });
    if (!state) context.failFor(plugin, "the curve state that wedge was printed with is missing from the ledger");

    const std::optional<ConditionRecord> condition = lookUp([&] { return ledger.condition(state->conditionCode); });
    if (!condition) context.failFor(plugin, "the condition that wedge belongs to is missing from the ledger");

    // The condition's name is needed to rebuild the chart, which is why the condition is looked up
    // first.
    const std::optional<StepWedgeChart> chart = lookUp([&] { return chartExport->rebuiltChart(condition->name); });
    if (!chart)
        context.failFor(plugin,
                        "this export predates the ledger keeping the chart's shape, so the wedge cannot be rebuilt");

    // The file is read against the rebuilt chart, so a chart of another shape would be the wrong
    // key to its readings.
    const MeasuredChart measured =
        context.attemptFor(plugin, "", [&] { return MeasuredChart::readContentsOf(file, *chart); });

    // A condition without a process is still scored: forProcess accepts the empty optional and
    // returns a tolerance, and the terminal report adds that no process is recorded.
    const std::optional<std::string> process = processOf(*condition);
    const ProcessTolerance& tolerance = ProcessTolerance::forProcess(process);
    // Scoring can throw, and as it runs before the note below, a wedge that cannot be scored
    // leaves no measurement row.
    const VerificationScore score = context.attemptFor(plugin, "", [&] {
        return VerificationScorer::score(measured, Aim::linearLightness, state->rangeInLightness, tolerance);
    });

    // The verdict is noted in both modes before anything is printed. A file that cannot be hashed, or a ledger
    // that refuses the row, does not change the verdict.
    try {
        // The file is read again here as raw bytes, because the row identifies the measurement by
        // the hash of its contents and not by its path. If this read or the hash throws,
        // recordMeasurement is not reached and no row is added.
        const std::string identity = ContentHash::sha256(platform::readFile(file, platform::maximumDocumentBytes));
        (void)ledger.recordMeasurement(chartExport->id, identity,
                                       "verification \u2014 " + std::string(headline(score.outcome)));
    } catch (const std::exception&) {
    }

    if (plugin) {
        using PluginReport::Key;
        // Status is "ok" even for a wedge that misses its tolerance, since it says that the
        // scoring worked; the verdict is under outcome. The two optional figures are sent as empty
        // strings when absent, so their keys stay in the reply.
        context.emitForPlugin({
            {Key::status, "ok"},
            {Key::outcome, std::string(rawValue(score.outcome))},
            {Key::headline, std::string(headline(score.outcome))},
            {Key::report, score.report()},
            {Key::conditionCode, condition->code},
            {Key::conditionName, condition->name},
            {Key::curveVersion, decimal(state->version)},
            {Key::chartExport, decimal(chartExport->id)},
            {Key::toneErrorLightness, platform::formatFixed(score.toneErrorLightness, 2)},
            {Key::rangeNow, platform::formatFixed(score.rangeNow, 1)},
            {Key::rangeWhenSolved,
             score.rangeWhenSolved ? platform::formatFixed(*score.rangeWhenSolved, 1) : std::string()},
            {Key::detectionLimit,
             score.detectionLimit ? platform::formatFixed(*score.detectionLimit, 2) : std::string()},
        });
    }

    context.say("condition " + condition->code + " \u2014 " + condition->name);
    context.say("wedge from chart export " + decimal(chartExport->id) + ", printed with curve v" +
                decimal(state->version));
    context.say("judged as " + tolerance.name + (process ? "" : " (no process recorded)"));
    context.say("");
    context.say(score.report());
    context.say("");
    context.say("  " + measured.report());
    // Scripts can read the verdict from the exit code, as any outcome but a pass ends with 1. It
    // is thrown last so that the full report is printed and the measurement noted first. The
    // plug-in reads the outcome key instead.
    if (score.outcome != VerificationOutcome::pass) throw ExitRequest(1);
}

}  // namespace cli
