// `condition`: records a print condition under its code, starts its curve lineage and prints what was recorded,
// what is still missing, and the footer a chart printed under it will carry.
#include "helper/cli/commands.h"
#include "helper/cli/condition_report.h"
#include "helper/cli/ledger_opening.h"
#include "helper/ledger/print_condition_builder.h"

#include <exception>
#include <optional>

using namespace ledger;

namespace cli {

// Collects the settings into a builder, records the resulting condition, then reports from the
// returned record rather than from what was typed, because the ledger may already hold this setup.
void runCondition(CommandContext& context) {
    PrintConditionBuilder builder;
    const std::string name = context.option("name").value_or("Unnamed condition");
    builder.lightroomVersion = context.option("lightroom");
    // Assigned only when given, so the builder's own value stands otherwise. The other settings
    // are optionals and simply stay empty when their option is absent.
    if (auto processVersion = context.option("process-version")) builder.processVersion = std::move(*processVersion);
    builder.printTemplateName = context.option("template");
    builder.printResolution = context.option("resolution");
    builder.printBitDepth = context.option("bit-depth");
    builder.printColorManagement = context.option("color-management");
    builder.driverPresetName = context.option("driver-preset");
    builder.printer = context.option("printer");
    builder.ink = context.option("ink");
    builder.filmStock = context.option("film");
    builder.process = context.option("process");
    builder.paper = context.option("paper");
    builder.chemistry = context.option("chemistry");
    builder.exposureSource = context.option("exposure-source");
    builder.exposureTime = context.option("exposure-time");
    // All options of this command are read before the ledger is opened, so one that lacks its
    // value ends the run first.
    const bool negative = context.flag("negative");
    CurveLedger ledger = openLedger(context);

    // The result carries the condition and, beside it, the settings that were left out, which are
    // listed further down with the reason each matters.
    const PrintConditionBuilder::Result built = builder.build(name);

    const ConditionRecord record =
        context.attempt("could not record the condition: ", [&] { return ledger.record(built.condition); });

    // A condition already on record keeps its lineage (and its orientation); a failure here only costs the
    // footer its real version.
    std::int64_t version = 1;
    try {
        // A new lineage takes its orientation from --negative. This matters later: the chart
        // command asks for a positive start, which has no effect on a lineage begun here.
        version =
            ledger.startLineage(record.code, negative ? ProcessOrientation::negative : ProcessOrientation::positive)
                .version;
    } catch (const std::exception&) {
        version = 1;
    }

    context.say("condition " + record.code);
    context.say("");
    context.say("  name           " + record.name);
    for (const auto& field : record.condition.fields()) context.say(fieldLine(field));
    context.say("");
    context.say("  " + record.condition.verifiability().summary());
    context.say("  (* marks a setting entered by hand)");
    // Missing settings are reported, not refused; the condition has been recorded by this point.
    if (!built.missing.empty()) {
        context.say("");
        context.say("  Not recorded yet, and each one changes the process:");
        for (const auto& missing : built.missing)
            context.say("    " + std::string(missing.key) + " — " + std::string(missing.why));
        context.say("");
        context.say("  A chart can still be printed under this condition. It just means the code");
        context.say("  cannot tell you when one of those changed.");
    }
    // The record can come back with an earlier name. If the setup was stored as "Studio A" and is
    // now entered as "Studio B", the report shows "Studio A" and this note explains why.
    if (record.name != name) {
        context.say("");
        context.say("  This setup was already on record under a different name; the original name stands.");
    }
    context.say("");
    context.say("  chart footer:");
    // Built by the same footer call the chart command uses, here without the verification word.
    context.say("    " + record.condition.footer(version, context.today()));
}

}  // namespace cli
