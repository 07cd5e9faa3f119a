// `measure`: one turn of the linearization loop. Rebuilds the printed chart from the ledger, reads the measured
// sheet against it, solves the next correction, records the measurement and the new curve version, and writes
// the correction preset. Everything that can refuse the file (join, solve) runs before the first ledger write,
// and the rows commit only once the preset is written, so a turn that fails leaves no trace in the ledger.
#include "helper/charts/measured_chart.h"
#include "helper/cli/commands.h"
#include "helper/cli/ledger_opening.h"
#include "helper/cli/xmp_preset_writer.h"
#include "helper/ledger/adobe_camera_raw.h"
#include "helper/ledger/curve_ledger.h"
#include "helper/ledger/curve_reduction.h"
#include "helper/ledger/response_solver.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/text.h"
#include "shared/documents/content_hash.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

using namespace charts;
using namespace documents;
using namespace ledger;

namespace cli {

namespace {

// An optional "+" or "-", then decimal digits only, within the 64-bit range.
std::optional<std::int64_t> wholeNumber(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // Parsed with its minus sign so that the most negative value still fits.
    const std::string signedDigits = (negative ? "-" : "") + std::string(digits);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), value);
    if (error != std::errc() || end != signedDigits.data() + signedDigits.size()) return std::nullopt;
    return value;
}

// A condition name printed in the prose block ahead of a plug-in report: a line break in it could start a
// line that the plug-in reads as one of the report's keys.
std::string onOneLine(std::string text) {
    std::replace_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return text;
}

std::string decimal(std::int64_t value) {
    return platform::formatInteger(value);
}

}  // namespace

void runMeasure(CommandContext& context) {
    const bool plugin = context.flag("plugin");
    const std::optional<std::string> aimOption = context.option("aim");
    const std::optional<std::string> outOption = context.option("out");
    const bool install = context.flag("install");
    const std::optional<std::string> pointsOption = context.option("points");
    std::int64_t pointCap = AdobeCameraRaw::maxControlPoints;
    if (pointsOption) pointCap = wholeNumber(*pointsOption).value_or(AdobeCameraRaw::maxControlPoints);

    if (context.arguments.size() < 2)
        context.fail(
            "which chart export, and which measurement file? Run `pellor-lr history <code>` to find the export.");
    const std::string exportText = context.arguments[0];
    const std::optional<std::int64_t> exportID = wholeNumber(exportText);
    if (!exportID) context.fail(exportText + " is not a chart export number");
    const std::filesystem::path file = context.cwd / context.arguments[1];

    Aim aim = Aim::linearLightness;
    if (aimOption) {
        const std::string word = platform::lowercased(*aimOption);
        if (word == "density") {
            aim = Aim::linearDensity;
        } else if (word != "lightness" && word != "linear") {
            context.fail("aim must be \"lightness\" or \"density\", not \"" + *aimOption + "\"");
        }
    }

    CurveLedger ledger = openLedger(context);

    const std::optional<ChartExportRecord> chartExport = lookUp([&] { return ledger.chartExport(*exportID); });
    if (!chartExport) context.fail("chart export " + decimal(*exportID) + " is not on record");

    const std::optional<CurveStateRecord> printedState =
        lookUp([&] { return ledger.curveState(chartExport->curveStateID); });
    if (!printedState) context.fail("the curve state that chart was printed with is missing from the ledger");

    const std::optional<ConditionRecord> condition =
        lookUp([&] { return ledger.condition(printedState->conditionCode); });
    if (!condition) context.fail("the condition that chart belongs to is missing from the ledger");

    const std::optional<StepWedgeChart> chart = lookUp([&] { return chartExport->rebuiltChart(condition->name); });
    if (!chart)
        context.fail("this chart export predates the ledger keeping the chart's shape, so it cannot be "
                     "rebuilt. Print a fresh chart with `pellor-lr chart " +
                     condition->code + "`.");

    const MeasuredChart measured = context.attempt("", [&] { return MeasuredChart::readContentsOf(file, *chart); });

    const SolvedRefinement solved =
        context.attempt("", [&] { return ResponseSolver::solve(measured, aim, Smoothing::fromMeasuredNoise(), 256); });

    const std::string fileName = file.filename().string();
    const std::string identity = context.attempt(
        "", [&] { return ContentHash::sha256(platform::readFile(file, platform::maximumDocumentBytes)); });

    const CurveReduction::Options options(static_cast<int>(std::clamp<std::int64_t>(pointCap, INT_MIN, INT_MAX)),
                                          1.0);
    const CurveLedger::Reduction reduce = [&options](const SampledCorrectionCurve& curve) {
        return CurveReduction::reduce(curve, options);
    };
    // The solver works in ink (0 paper, 1 full ink). A negative's preset is the stored curve mirrored in input,
    // so its curve already runs in ink and the refinement composes as it is. A positive's curve runs in image
    // level (1 paper), so the refinement is carried across: t -> 1 - g(1 - t). Composed unconverted, a positive
    // loop moves further from aim with every turn.
    SampledCorrectionCurve refinement = solved.refinement;
    if (printedState->orientation == ProcessOrientation::positive) {
        std::vector<double> samples(refinement.samples().rbegin(), refinement.samples().rend());
        for (double& sample : samples) sample = 1.0 - sample;
        refinement = SampledCorrectionCurve(std::move(samples));
    }

    std::filesystem::path folder = file.parent_path();
    if (install) {
        folder = AdobeCameraRaw::userPresetsFolder(context.home);
    } else if (outOption) {
        folder = context.cwd / *outOption;
    }

    // The measurement, the version solved from it and the preset that carries that version stand or fall
    // together: the preset is written before the rows commit, so a preset that cannot be written leaves no
    // version behind that the next chart would print under.
    std::optional<CurveStateRecord> solvedState;
    std::optional<ReducedCurve> solvedReduction;
    std::string presetName;
    std::filesystem::path presetPath;
    recordAllOrNothing(context, ledger, [&](std::string& step) {
        const MeasurementRecord measurement = ledger.recordMeasurement(chartExport->id, identity, fileName);
        solvedState = ledger.refine(measurement.id, refinement, reduce, std::nullopt, "solved from " + fileName,
                                    solved.rangeInLightness, false);

        solvedReduction = CurveReduction::reduce(solvedState->curve, options);
        step = "could not emit the corrected tone curve: ";
        const std::optional<PointCurve> points = presetPoints(solvedState->orientation, solvedReduction->pointCurve);

        presetName = condition->name + " v" + decimal(solvedState->version);
        const DevelopPreset preset(DevelopPreset::Kind::correction, presetName, "PellorDN", points, std::nullopt,
                                   std::nullopt, std::nullopt, std::string(AdobeCameraRaw::defaultProcessVersion),
                                   condition->condition.footer(solvedState->version, context.today(), std::nullopt),
                                   false);
        step = "could not write the preset: ";
        // A refused preset must not leave a new folder behind; the writer refuses before touching the disk.
        (void)XMPPresetWriter::xmp(preset);
        if (install || outOption) {
            try {
                platform::createDirectories(folder);
            } catch (const std::exception&) {
                // The write names what is wrong with the folder.
            }
        }
        presetPath = XMPPresetWriter::write(preset, folder);
        step.clear();
    });
    const CurveStateRecord& newState = *solvedState;
    const ReducedCurve& reduced = *solvedReduction;

    const std::string measuredReport = measured.report();
    const std::string solvedReport = solved.report();
    context.say("condition " + condition->code + " \u2014 " + onOneLine(condition->name));
    context.say("chart export " + decimal(chartExport->id) + ", printed with curve v" + decimal(printedState->version));
    context.say("");
    context.say("  " + measuredReport);
    context.say("  " + solvedReport);
    context.say("");
    context.say("  new curve      v" + decimal(newState.version) + ", " +
                decimal(static_cast<std::int64_t>(reduced.pointCurve.points().size())) + " control points");
    context.say("  fit            " + platform::formatFixed(reduced.largestErrorInEightBitSteps, 2) +
                " of an 8-bit step at worst");
    if (const std::optional<std::string> warning = reduced.warning()) {
        context.say("");
        context.say("  " + *warning);
    }
    context.say("");

    if (plugin) {
        const std::optional<MeasuredChart::NoiseFloor> noise = measured.noiseFloor();
        using PluginReport::Key;
        context.emitForPlugin({
            {Key::status, "ok"},
            {Key::report, measuredReport + "\n" + solvedReport},
            {Key::conditionCode, condition->code},
            {Key::conditionName, condition->name},
            {Key::curveVersion, decimal(newState.version)},
            {Key::chartExport, decimal(chartExport->id)},
            {Key::presetPath, presetPath.string()},
            {Key::presetName, presetName},
            {Key::controlPoints, decimal(static_cast<std::int64_t>(reduced.pointCurve.points().size()))},
            {Key::fitInEightBitSteps, platform::formatFixed(reduced.largestErrorInEightBitSteps, 2)},
            {Key::noiseFloor, noise ? platform::formatFixed(noise->mean, 2) : std::string()},
        });
    }

    context.say("wrote " + presetPath.string());
    context.say("");
    if (solved.largestDeviationFromAim < 0.02) {
        context.say("The print was already within two percent of aim before this correction.");
        context.say("You are converged \u2014 print a verification wedge rather than another chart.");
    } else {
        context.say("Print a fresh chart to check the result:");
        context.say("  pellor-lr chart " + condition->code);
    }
    if (install) {
        context.say("");
        context.say("Restart Lightroom to see the new preset.");
    }
}

}  // namespace cli
