// `preset`: the correction curve of a process file as a starting-point develop preset, optionally recorded in
// the curve ledger as the next state of a print condition. The correction was measured through the
// application's own printing path, not through Lightroom, and the preset says so; the loop refines it later.
#include "helper/cli/commands.h"
#include "helper/cli/ledger_opening.h"
#include "helper/cli/proof_commands.h"
#include "helper/cli/xmp_preset_writer.h"
#include "helper/ledger/adobe_camera_raw.h"
#include "helper/ledger/curve_ledger.h"
#include "helper/ledger/curve_reduction.h"
#include "helper/ledger/print_condition.h"
#include "helper/ledger/sampled_correction_curve.h"
#include "platform/numbers.h"
#include "shared/documents/process_file.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

using namespace documents;
using namespace ledger;

namespace cli {

namespace {

std::string decimal(long long value) {
    return platform::formatInteger(value);
}

}  // namespace

void runPreset(CommandContext& context) {
    const std::optional<std::string> out = context.option("out");
    const std::optional<std::string> nameOption = context.option("name");
    const std::optional<std::string> group = context.option("group");
    const std::optional<std::string> pointsOption = context.option("points");
    const bool install = context.flag("install");
    const std::optional<std::string> conditionOption = context.option("condition");

    // The limit as parsed is what the prose reports; the reduction gets it held within the int range and
    // raises anything below 2 to 2 itself.
    long long pointLimit = AdobeCameraRaw::maxControlPoints;
    if (pointsOption) pointLimit = platform::parseInteger(*pointsOption).value_or(AdobeCameraRaw::maxControlPoints);

    if (context.arguments.empty()) context.fail("which .pdx file?");
    const std::filesystem::path file = pathFromArgument(context, context.arguments.front());
    const std::string fileName = file.filename().string();
    const PDXProcessFile process = readProcessFile(context, file, false);
    if (!process.correctionCurveArray || process.correctionCurveArray->size() < 2)
        context.fail(fileName + " carries no correction curve, so there is nothing to convert");

    const SampledCorrectionCurve correction = context.attempt("the correction in " + fileName + " is unusable: ", [&] {
        return SampledCorrectionCurve::fromPdxCorrectionArray(*process.correctionCurveArray);
    });
    const CurveReduction::Options options(static_cast<int>(std::clamp<long long>(pointLimit, INT_MIN, INT_MAX)), 1.0);
    const ReducedCurve reduced = CurveReduction::reduce(correction, options);

    const bool negative = process.correctionCurveType == "negative";
    const ProcessOrientation orientation = negative ? ProcessOrientation::negative : ProcessOrientation::positive;
    // Lightroom has no separate invert stage, so a negative's preset carries the inversion in its curve.
    const std::optional<PointCurve> toneCurve =
        context.attempt("could not compose the negative inversion into the curve: ",
                        [&] { return negative ? reduced.pointCurve.mirroredInInput() : reduced.pointCurve; });

    // A processName that is present but empty stays empty: the writer then refuses the unnamed preset.
    const std::string presetName = nameOption ? *nameOption : process.processName.value_or(file.stem().string());
    const std::string summaryBody =
        "From " + fileName + ". " + "Starting point only \u2014 not yet measured through " + "Lightroom. " +
        "Fit within " + platform::formatFixed(reduced.largestErrorInEightBitSteps, 2) + " of an 8-bit step " +
        "using " + decimal(static_cast<long long>(reduced.pointCurve.count())) + " control points.";
    const auto presetWith = [&](const std::string& summary) {
        return DevelopPreset(DevelopPreset::Kind::correction, presetName, group.value_or("PellorDN"), toneCurve,
                             std::nullopt, std::nullopt, std::nullopt,
                             std::string(AdobeCameraRaw::defaultProcessVersion), summary, false);
    };

    std::optional<CurveLedger> ledger;
    std::optional<ConditionRecord> condition;
    if (conditionOption) {
        ledger.emplace(openLedger(context));
        condition = lookUp([&] { return ledger->condition(*conditionOption); });
        if (!condition)
            context.fail("no condition with code " + ConditionCode::normalize(*conditionOption) +
                         " is on record. Record it first with: pellor-lr condition --name \"\u2026\"");
    }

    const std::filesystem::path folder = presetFolder(context, install, out, file.parent_path());
    if (install) {
        std::error_code ignored;
        if (!std::filesystem::exists(folder, ignored))
            context.fail("Lightroom's presets folder is not at " + folder.string() +
                         " \u2014 is Camera Raw installed?");
    }
    // Everything the writer can refuse is asked before the ledger records anything. The refusals do not depend
    // on the summary, so the preset without the ledger's prefix is asked.
    context.attempt("", [&] { (void)XMPPresetWriter::xmp(presetWith(summaryBody)); });

    std::filesystem::path written;
    if (condition) {
        // The new state and its preset stand or fall together: a state recorded for a preset that was never
        // written would become the condition's latest, and every chart of it would print a curve no preset holds.
        recordAllOrNothing(context, *ledger, [&](std::string& step) {
            step = "could not record the curve: ";
            (void)ledger->startLineage(condition->code, orientation, std::nullopt);
            // The ledger keeps the correction in its own sense, unmirrored, with its orientation.
            const CurveStateRecord state = ledger->importCurve(correction, reduced.pointCurve, condition->code,
                                                               std::nullopt, "converted from " + fileName, orientation);
            const std::string prefix =
                "Condition " + state.conditionCode + " \u00b7 curve v" + decimal(state.version) + ". ";
            step.clear();
            written = XMPPresetWriter::write(presetWith(prefix + summaryBody), folder);
        });
    } else {
        written = context.attempt("", [&] { return XMPPresetWriter::write(presetWith(summaryBody), folder); });
    }

    context.say("wrote " + written.string());
    context.say("");
    context.say("  process        " + process.processName.value_or("unnamed"));
    if (process.printer) context.say("  printer        " + *process.printer);
    if (process.paper) context.say("  paper          " + *process.paper);
    context.say("  orientation    " + process.correctionCurveType);
    context.say("  correction     " + decimal(static_cast<long long>(process.correctionCurveArray->size())) +
                " steps in the process file");
    context.say("  control points " + decimal(static_cast<long long>(reduced.pointCurve.count())) + " of " +
                decimal(pointLimit) + " allowed");
    context.say("  fit            " + platform::formatFixed(reduced.largestErrorInEightBitSteps, 2) +
                " of an 8-bit step at worst");
    context.say("  point-per-step " + platform::formatFixed(reduced.denseFitErrorInEightBitSteps, 2) +
                " if a point were spent at every position");
    context.say("  curve model    " + std::string(reduced.interpolation.rawValue()) +
                (PointCurveInterpolation::lightroomModelIsMeasured ? " (measured)" : " (INFERRED, not yet measured)"));
    if (const std::optional<std::string> warning = reduced.warning()) {
        context.say("");
        context.say("  " + *warning);
    }
    context.say("");
    if (negative) {
        context.say("The negative inversion is composed into the curve, because Lightroom has no");
        context.say("separate invert stage. An image with this preset applied DISPLAYS AS A");
        context.say("NEGATIVE \u2014 that is correct, not a fault. Apply it to a virtual copy named");
        context.say("for the process and keep your master positive.");
        context.say("");
    }
    context.say("This preset is a STARTING POINT, not a linearization. The correction in the");
    context.say("process file was measured through the flattened printing path, and Lightroom");
    context.say("renders differently. Print the chart through Lightroom, measure it, and let");
    context.say("the loop solve against what Lightroom actually did.");
    if (install) {
        context.say("");
        context.say("Restart Lightroom to see it: the presets folder is indexed, so a file");
        context.say("dropped in while Lightroom is running does not appear until it reopens.");
    }
}

}  // namespace cli
