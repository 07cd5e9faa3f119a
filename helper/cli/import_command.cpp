/*
 * Turns one process file into up to three presets: a print correction, a matching soft proof and a
 * plain uncorrected negative. runImport reads the file, reduces its sampled curve to control
 * points, mirrors it for a negative and builds the proof from the measured and target colors, all
 * in memory. A dry run then prints what it found and returns; a real run goes on to write the
 * presets in that order. Only the correction is required: a failure there ends the command, while
 * the other two turn into wording in the result. The public helpers compose names and sentences
 * from plain values and touch neither the disk nor the context.
 */
#include "helper/cli/import_command.h"

#include "helper/cli/commands.h"
#include "helper/cli/proof_commands.h"
#include "helper/cli/soft_proof_preset.h"
#include "helper/cli/xmp_preset_writer.h"
#include "helper/ledger/curve_reduction.h"
#include "helper/ledger/sampled_correction_curve.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/text.h"
#include "shared/documents/process_file.h"

#include <exception>
#include <limits>
#include <utility>

using namespace documents;
using namespace ledger;

namespace cli {

namespace {

using PluginReport::Key;

std::string inQuotes(const std::string& text) {
    return "\"" + text + "\"";
}

// --points: a decimal integer with an optional sign; anything else gives the default. The reduction raises
// a cap below 2 to 2 itself; a value beyond the int range is held at its end.
int pointCapFrom(const std::optional<std::string>& option) {
    // An absent option and one that does not parse end in the same default, so a mistyped --points
    // does not stop the import.
    if (!option) return AdobeCameraRaw::maxControlPoints;
    const std::optional<long long> parsed = platform::parseInteger(*option);
    if (!parsed) return AdobeCameraRaw::maxControlPoints;
    // The range is tested while the value is still a long long, because a plain cast would keep
    // only the low bits: 4294967298 would become 2 with a 32-bit int, where this gives 2147483647.
    if (*parsed > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (*parsed < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(*parsed);
}

// Compared byte by byte: only ASCII letters lower-case to "txt", so a multi-byte character never matches.
bool endsInTxt(const std::string& text) {
    // Without this guard size() - 4 would wrap around for a shorter text and substr would throw. A
    // text that is just ".txt" passes and matches, which leaves the caller with an empty name to
    // replace.
    if (text.size() < 4) return false;
    std::string ending = text.substr(text.size() - 4);
    for (char& c : ending) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return ending == ".txt";
}

void sayWrapped(const CommandContext& context, const std::string& paragraph) {
    for (const std::string& line : wrapped(paragraph)) context.say("  " + line);
}

}  // namespace

// The first trim has to come before the suffix test, since trailing white space would hide the
// ending; the second removes what stood in front of it. " Platinum 3 .TXT " thus becomes "Platinum
// 3". One ending is removed at most, so "a.txt.txt" gives "a.txt".
std::string importBaseName(const std::optional<std::string>& processName, const std::string& fileStem,
                           const std::optional<std::string>& nameOption) {
    std::string base = platform::trimWhitespaceAndNewlines(processName.value_or(fileStem));
    // A process is often named after the measurement file it came from.
    if (endsInTxt(base)) base = platform::trimWhitespaceAndNewlines(base.substr(0, base.size() - 4));
    // Reached with nothing left when the process name was blank or only ".txt". The stem is then
    // taken with its white space trimmed but without another look for the ending.
    if (base.empty()) base = platform::trimWhitespaceAndNewlines(fileStem);
    if (base.empty()) base = "Process";
    // A name given by the user is only trimmed: a ".txt" in it stays. A blank one leaves the
    // derived name in place.
    if (nameOption) {
        std::string chosen = platform::trimWhitespaceAndNewlines(*nameOption);
        if (!chosen.empty()) base = std::move(chosen);
    }
    return base;
}

std::vector<std::string> importDryRunLines(bool negative, std::size_t controlPoints, bool withSoftProof,
                                           double largestErrorInEightBitSteps) {
    std::vector<std::string> lines;
    lines.push_back(negative ? "Prints as a negative." : "Prints as a corrected positive.");
    // Without a proof this entry stops in mid-sentence and the next one finishes it, so the two
    // must stay next to each other and in this order.
    lines.push_back("Correction curve: " + platform::formatInteger(static_cast<long long>(controlPoints)) + " points" +
                    (withSoftProof ? ", with its soft proof." : ". No soft proof — save the process again from the"));
    if (!withSoftProof) lines.push_back("linearization screen to include the measured color.");
    // The error is measured in steps of 1/255. At exactly 1.0 or below nothing is said; 1.34 adds
    // a line that reads "within 1.3 of 255 tone levels".
    if (largestErrorInEightBitSteps > 1.0) {
        // The wording names the format's limit, whatever --points asked for.
        lines.push_back("Lightroom curves hold 16 points, so this correction is matched to within " +
                        platform::formatFixed(largestErrorInEightBitSteps, 1) + " of 255 tone levels.");
    }
    return lines;
}

std::string importReadyLine(const ImportOutcome& outcome) {
    std::string line = "Ready: " + inQuotes(outcome.correctionName);
    // A proof that was built but not written is left out of the list here and gets its own
    // sentence below. With all three in place the line reads: Ready: "A", "B", and "C".
    if (outcome.softProofName && outcome.softProofWritten) line += ", " + inQuotes(*outcome.softProofName);
    // The uncorrected negative is named only when its file is there.
    line += outcome.uncorrectedName ? ", and " + inQuotes(*outcome.uncorrectedName) + "." : ".";
    // An empty proof name means there was no proof to write, so the line then says nothing about
    // one.
    if (outcome.softProofName && !outcome.softProofWritten) {
        line += " The soft proof could not be written — check the destination and re-run.";
    }
    if (!outcome.uncorrectedName) {
        line += " The uncorrected negative could not be written — check the destination and re-run.";
    }
    return line;
}

void runImport(CommandContext& context) {
    const bool plugin = context.flag("plugin");
    const bool install = context.flag("install");
    const bool inspect = context.flag("inspect");
    const std::optional<std::string> out = context.option("out");
    const std::optional<std::string> pointsOption = context.option("points");
    // This must come before front() is called below, which is undefined on an empty vector.
    if (context.arguments.empty()) context.failFor(plugin, "which .pdx process file?");

    // Everything is read, converted and checked before anything is written, so a failure leaves no preset.
    const std::filesystem::path file = pathFromArgument(context, context.arguments.front());
    const std::string fileName = file.filename().string();
    const PDXProcessFile process = readProcessFile(context, file, plugin, "PellorDN process file");
    // A missing array and one with fewer than two samples are refused alike. The test also guards
    // the dereference of the optional further down.
    if (!process.correctionCurveArray || process.correctionCurveArray->size() < 2) {
        context.failFor(plugin, fileName +
                                    " carries no correction curve. Solve the process in PellorDN first, then export "
                                    "it again.");
    }

    // --name is looked for only now, after the process file's path.
    const std::string base = importBaseName(process.processName, file.stem().string(), context.option("name"));
    // The folder is only chosen here. Its directories are created past the dry run's return, so
    // inspecting does not make them.
    const std::filesystem::path folder = presetFolder(context, install, out, file.parent_path());

    const SampledCorrectionCurve correction =
        context.attemptFor(plugin, "the correction in " + fileName + " is unusable: ", [&] {
            return SampledCorrectionCurve::fromPdxCorrectionArray(*process.correctionCurveArray);
        });
    // The fit and the warning reported later come from this reduction, before any mirroring, so
    // they describe how closely the points follow the stored correction.
    const ReducedCurve reduced =
        CurveReduction::reduce(correction, CurveReduction::Options(pointCapFrom(pointsOption)));

    // The comparison is exact: any value other than this lower-case word takes the positive path,
    // with no inversion.
    const bool negative = process.correctionCurveType == "negative";
    const std::optional<PointCurve> toneCurve =
        context.attemptFor(plugin, "could not compose the negative inversion: ", [&] {
            // Mirroring in the input reverses the tone axis, so the point that applied to paper
            // white now applies to black. It is done on the reduced points and not on the samples,
            // so the reduction sees the curve just as the process file stores it.
            return negative ? reduced.pointCurve.mirroredInInput() : reduced.pointCurve;
        });

    std::string summary = "Print correction from " + fileName + ". The image will display as a " +
                          (negative ? "negative" : "corrected positive") +
                          " — that is what gets printed. Switch back to editing by applying the matching soft proof; "
                          "the two replace each other completely. ";
    if (negative) summary += flipIsManual;
    // Both presets share the base name and differ in the words after the dash. The correction is
    // built first because the proof's description below quotes its name.
    const DevelopPreset correctionPreset(DevelopPreset::Kind::correction, base + " — print", "PellorDN", toneCurve,
                                         std::nullopt, std::nullopt, std::nullopt,
                                         std::string(AdobeCameraRaw::defaultProcessVersion), summary, false);

    const std::vector<CIELab> measured = process.smoothedMeasurements.value_or(std::vector<CIELab>());
    const std::vector<CIELab> target = process.targetCIELab.value_or(std::vector<CIELab>());
    std::optional<SoftProofPreset::Result> proof;
    // One of the two lists is enough to try the build. If the build throws, proof stays empty and
    // the import goes on as if there were no lists.
    if (!measured.empty() || !target.empty()) {
        try {
            proof = SoftProofPreset::build(base + " — soft proof", measured, target,
                                           "Soft proof from " + fileName + ". Adjust under it, then apply " +
                                               inQuotes(correctionPreset.name) +
                                               " to print — the two replace each other completely.");
        } catch (const std::exception&) {
            // A proof that cannot be built is simply absent; the correction does not depend on it.
        }
    }

    // Counted on the preset's own curve, that is after mirroring, so the number describes what is
    // written.
    const std::size_t controlPoints = correctionPreset.toneCurve->count();
    // Two decimals here against one in the dry-run sentence: an error of 1.26 appears as 1.26 in
    // this field and as 1.3 in that line.
    const std::string fit = platform::formatFixed(reduced.largestErrorInEightBitSteps, 2);
    const std::optional<std::string> warning = reduced.warning();

    if (inspect) {
        const std::vector<std::string> lines =
            importDryRunLines(negative, controlPoints, proof.has_value(), reduced.largestErrorInEightBitSteps);
        if (plugin) {
            std::string text;
            // The line break goes in front of each entry but the first, so the report neither
            // starts nor ends with an empty line.
            for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
            context.emitForPlugin({
                {Key::status, "ok"},
                {Key::report, text},
                {Key::baseName, base},
                {Key::controlPoints, platform::formatInteger(static_cast<long long>(controlPoints))},
                {Key::fitInEightBitSteps, fit},
            });
        }
        context.say("would import " + inQuotes(base) + " from " + fileName + ":");
        context.say("");
        for (const std::string& line : lines) context.say("  " + line);
        if (warning) {
            context.say("");
            sayWrapped(context, *warning);
        }
        if (proof) {
            context.say("");
            sayWrapped(context, proof->report());
        }
        context.say("");
        context.say("Nothing was written. Run again with --install (or --out) to write the presets.");
        return;
    }

    // The writer refuses a preset before it touches the disk; asking it first keeps a refused correction
    // from creating the destination folder.
    context.attemptFor(
        plugin, "could not write the correction preset: ", [&] { (void)XMPPresetWriter::xmp(correctionPreset); });
    try {
        platform::createDirectories(folder);
    } catch (const std::exception&) {
        // The first write reports what is wrong with the folder.
    }
    // The correction is written before the other two, so when it fails neither of them is left in
    // the folder without it.
    const std::filesystem::path correctionFile = context.attemptFor(
        plugin,
        "could not write the correction preset: ", [&] { return XMPPresetWriter::write(correctionPreset, folder); });
    // Empty both when no proof was built and when its write failed. The code below looks at proof
    // as well to tell the two apart.
    std::optional<std::filesystem::path> proofFile;
    if (proof) {
        try {
            proofFile = XMPPresetWriter::write(proof->preset, folder);
        } catch (const std::exception&) {
            // Reported in the result lines and the ready line; the correction stands on its own.
        }
    }
    // This preset takes nothing from the process file, and it is written for positive processes
    // too. Each import writes it again into the chosen folder.
    const DevelopPreset uncorrected = uncorrectedNegativePreset();
    std::optional<std::filesystem::path> uncorrectedFile;
    try {
        uncorrectedFile = XMPPresetWriter::write(uncorrected, folder);
    } catch (const std::exception&) {
        // Only its report entries go missing.
    }

    // The values are matched to the fields by position, so a reordered struct needs the same
    // change here. A proof name together with false means built but not written.
    const ImportOutcome outcome{
        correctionPreset.name,
        proof ? std::optional<std::string>(proof->preset.name) : std::nullopt,
        proofFile.has_value(),
        uncorrectedFile ? std::optional<std::string>(uncorrected.name) : std::nullopt,
    };
    // The plug-in gets the full path of the correction, and an empty string as the name of a
    // preset that was not written.
    if (plugin) {
        context.emitForPlugin({
            {Key::status, "ok"},
            {Key::report, importReadyLine(outcome)},
            {Key::presetPath, correctionFile.string()},
            {Key::presetName, correctionPreset.name},
            {Key::proofPresetName, proofFile ? proof->preset.name : std::string()},
            {Key::uncorrectedPresetName, uncorrectedFile ? uncorrected.name : std::string()},
            {Key::controlPoints, platform::formatInteger(static_cast<long long>(controlPoints))},
            {Key::fitInEightBitSteps, fit},
        });
    }

    std::vector<std::string> results;
    results.push_back("Correction " + inQuotes(correctionPreset.name) + ": " +
                      platform::formatInteger(static_cast<long long>(controlPoints)) + " control points, fit " + fit +
                      " of an 8-bit step.");
    if (warning) results.push_back(*warning);
    if (!proof) {
        results.push_back(
            "No soft proof: this file carries no measurement or target ramps. Save the process from PellorDN's "
            "linearization screen to include them.");
    } else if (proofFile) {
        results.push_back("Proof " + inQuotes(proof->preset.name) + ": " + proof->report());
    } else {
        results.push_back(
            "The soft proof computed but could not be written; the correction was. Check the destination folder and "
            "run the import again.");
    }
    if (uncorrectedFile) {
        results.push_back("Also refreshed " + inQuotes(uncorrected.name) +
                          " — the plain inversion, no correction, for the uncorrected view of any photograph.");
    }
    if (negative) results.emplace_back(flipIsManual);

    // The terminal shows bare file names, and names the optional presets only when their writes
    // succeeded. The explanations collected above follow after an empty line.
    context.say("wrote " + correctionFile.filename().string());
    if (proofFile) context.say("wrote " + proofFile->filename().string());
    if (uncorrectedFile) context.say("wrote " + uncorrectedFile->filename().string());
    context.say("");
    for (const std::string& line : results) context.say("  " + line);
    if (install) {
        context.say("");
        context.say("Restart Lightroom to see them. Apply the proof to a virtual copy, adjust under");
        context.say("it, then apply the print correction to the same copy when it is time to print.");
    }
}

}  // namespace cli
