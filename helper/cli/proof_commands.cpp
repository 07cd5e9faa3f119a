/*
 * Builds a develop preset for each of three commands, writes it as an XMP file where the command
 * calls for one, and reports the result. Each command reads its flags and options first, makes its
 * preset, lets presetFolder settle the destination and passes both to XMPPresetWriter. The outcome
 * then goes out either as key and value pairs for the plug-in or as lines of advice for the
 * terminal. The commands share no state beyond the context they are handed, and they depend on a
 * failing or plug-in reply ending the command there.
 */
#include "helper/cli/proof_commands.h"

#include "helper/cli/commands.h"
#include "helper/cli/soft_proof_preset.h"
#include "helper/cli/xmp_preset_writer.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "shared/documents/process_file.h"

#include <exception>
#include <utility>
#include <vector>

using namespace documents;
using namespace ledger;

namespace cli {

namespace {

using PluginReport::Key;

const std::string capturePresetSummary =
    "Pinned raw rendering for photographed step-wedge targets. Applied to a virtual copy before export, so every "
    "capture becomes the same instrument. The target's reference patches do the actual calibrating.";

void sayLines(const CommandContext& context, std::initializer_list<std::string_view> lines) {
    for (const std::string_view line : lines) context.say(line);
}

}  // namespace

// The inversion sits in the master curve slot and the three empty optionals after it are the red,
// green and blue curves. SoftProofPreset::build fills the same slots the other way round, with no
// master and three channel curves. The closing false leaves the grayscale conversion off, where
// the proof passes true. The arguments are positional, so a curve put in the wrong slot would
// still compile.
DevelopPreset uncorrectedNegativePreset() {
    return DevelopPreset(DevelopPreset::Kind::correction, "Negative — uncorrected", "PellorDN",
                         PointCurve::inversion(PointCurveGrid::adobeToneCurvePV2012()), std::nullopt, std::nullopt,
                         std::nullopt, std::string(AdobeCameraRaw::defaultProcessVersion),
                         "A straight inversion with no correction curve — the uncorrected negative any process "
                         "starts from, and the honest before view beside a corrected one. " +
                             std::string(flipIsManual),
                         false);
}

// All four curve slots stay empty, because this preset pins the rendering and must not shape
// tones. What sets it apart is the rawCapture kind, not the curve arguments.
DevelopPreset capturePreset() {
    return DevelopPreset(DevelopPreset::Kind::rawCapture, "PellorDN Target Capture", "PellorDN", std::nullopt,
                         std::nullopt, std::nullopt, std::nullopt, std::string(AdobeCameraRaw::defaultProcessVersion),
                         capturePresetSummary, false);
}

std::filesystem::path pathFromArgument(const CommandContext& context, std::string_view argument) {
    // Joining keeps an absolute argument as it is.
    return context.cwd / std::filesystem::path(argument);
}

// Reading and decoding have separate try blocks so that a file that cannot be opened and a file
// with the wrong contents give different messages. Neither catch returns a value, so both rely on
// failFor never coming back.
PDXProcessFile readProcessFile(const CommandContext& context, const std::filesystem::path& file, bool plugin,
                               std::string_view kind) {
    std::string bytes;
    try {
        // The size limit makes an oversized file end up in the same "could not read" message as a
        // missing one.
        bytes = platform::readFile(file, platform::maximumDocumentBytes);
    } catch (const std::exception&) {
        context.failFor(plugin, "could not read " + file.string());
    }
    try {
        return PDXProcessFile::decodeDocument(bytes);
    } catch (const std::exception&) {
        context.failFor(plugin,
                        file.filename().string() + " is not a " + std::string(kind) + " this version understands");
    }
}

std::filesystem::path presetFolder(const CommandContext& context, bool install, const std::optional<std::string>& out,
                                   const std::filesystem::path& fallback) {
    // With --install and --out given together, the --out folder is ignored without a message. A
    // relative --out is resolved against the working folder, so "presets" run from /work gives
    // /work/presets.
    if (install) return AdobeCameraRaw::userPresetsFolder(context.home);
    if (out) return pathFromArgument(context, *out);
    return fallback;
}

// Reads the process file, builds the proof from its two ramps, writes the preset and then reports.
// The file is written in both modes, and before anything is announced, so a reported path is one
// that the writer returned.
void runProof(CommandContext& context) {
    const bool plugin = context.flag("plugin");
    const bool install = context.flag("install");
    const std::optional<std::string> out = context.option("out");
    const std::optional<std::string> nameOption = context.option("name");
    if (context.arguments.empty()) context.failFor(plugin, "which .pdx process file should be proofed?");

    // Just the first argument is used; further ones are not looked at.
    const std::filesystem::path file = pathFromArgument(context, context.arguments.front());
    const std::string fileName = file.filename().string();
    const PDXProcessFile process = readProcessFile(context, file, plugin);

    // A ramp the file does not carry becomes an empty vector, which is how build tells what it has
    // to work with. If both are empty, build throws, and attemptFor receives that failure.
    const std::vector<CIELab> measured = process.smoothedMeasurements.value_or(std::vector<CIELab>());
    const std::vector<CIELab> target = process.targetCIELab.value_or(std::vector<CIELab>());
    // A name given with --name is used exactly as typed, without the suffix. Otherwise the process
    // name comes first and the file's stem last, so cyan.pdx with no process name inside gives
    // "cyan — soft proof".
    const std::string name = nameOption            ? *nameOption
                             : process.processName ? *process.processName + " — soft proof"
                                                   : file.stem().string() + " — soft proof";
    const std::string summary = "Soft proof of " + fileName +
                                ". Shows the print: real paper white, real maximum black, real ink color. Adjust "
                                "under it, then apply the process correction preset to switch to printing — the two "
                                "replace each other completely, so nothing from the proof reaches the negative.";

    const SoftProofPreset::Result proof =
        context.attemptFor(plugin, "", [&] { return SoftProofPreset::build(name, measured, target, summary); });

    // Without --install or --out the preset lands beside the process file, not in the working
    // folder as the other two commands do.
    const std::filesystem::path written = context.attemptFor(plugin, "", [&] {
        return XMPPresetWriter::write(proof.preset, presetFolder(context, install, out, file.parent_path()));
    });

    const std::string report = proof.report();
    if (plugin) {
        std::string text = report;
        // Here an empty measured ramp means that the target ramp has entries, since build would
        // otherwise have thrown. The proof then follows the target alone, and the reader has to be
        // told that no measured ink is in it.
        if (measured.empty()) {
            text +=
                "\nThis file carries no measurements, so the proof shows the target tones in neutral gray — real "
                "once a measured chart exists.";
        }
        text += "\nRestart Lightroom to see the preset, then apply it to a virtual copy of the master positive.";
        // The terminal text below has no else, so emitForPlugin has to end the command; otherwise
        // both reports would be printed.
        context.emitForPlugin({
            {Key::status, "ok"},
            {Key::report, text},
            {Key::presetPath, written.string()},
            {Key::presetName, name},
            {Key::fitInEightBitSteps, platform::formatFixed(proof.worstFit(), 2)},
        });
    }

    context.say("wrote " + written.string());
    context.say("");
    context.say("  " + report);
    if (measured.empty()) {
        sayLines(context, {"", "  This file carries no measurements, so the proof shows the target tones in",
                           "  neutral gray. It becomes a real ink proof once a measured chart exists."});
    }
    sayLines(context, {"", "Apply it to a VIRTUAL COPY of the master positive. The preset converts the",
                       "copy to black and white and recolors it with the measured process — real",
                       "paper white, real maximum black, real ink color — so the copy shows the",
                       "print rather than the file. The master, and the negative copy that gets",
                       "printed, stay exactly as they are."});
    if (install) sayLines(context, {"", "Restart Lightroom to see it."});
}

// --install and --out matter to the terminal mode alone, because the plug-in branch leaves before
// a folder is chosen.
void runCapturePreset(CommandContext& context) {
    const bool plugin = context.flag("plugin");
    const bool install = context.flag("install");
    const std::optional<std::string> out = context.option("out");
    const DevelopPreset preset = capturePreset();

    if (plugin) {
        // The plug-in applies these settings itself, so nothing is written.
        context.emitForPlugin({
            {Key::status, "ok"},
            {Key::report, "The pinned capture rendering is ready to apply."},
            {Key::presetName, preset.name},
            {Key::captureSettings, PinnedSettings::rawCaptureSettingsList()},
            {Key::processVersion, std::string(AdobeCameraRaw::defaultProcessVersion)},
        });
    }

    // Plain attempt is enough here, as plug-in mode has already left. The other two commands write
    // in both modes and need attemptFor.
    const std::filesystem::path written = context.attempt("could not write the capture preset: ", [&] {
        return XMPPresetWriter::write(preset, presetFolder(context, install, out, context.cwd));
    });
    context.say("wrote " + written.string());
    sayLines(context, {"", "Apply it to a virtual copy of the photographed target, then export a 16-bit",
                       "TIFF for the measurement tool. The reference patches on the target absorb",
                       "the light and the lens; this preset's job is only to keep Lightroom's",
                       "rendering identical from capture to capture."});
}

// Unlike the capture preset, this one is written to disk in plug-in mode too, and its path is
// handed back under presetPath.
void runNegativePreset(CommandContext& context) {
    const bool plugin = context.flag("plugin");
    const bool install = context.flag("install");
    const std::optional<std::string> out = context.option("out");
    const DevelopPreset preset = uncorrectedNegativePreset();
    const std::filesystem::path folder = presetFolder(context, install, out, context.cwd);

    try {
        // The chosen folder may not exist yet, for instance with --out new/presets, so it is made
        // before the write.
        platform::createDirectories(folder);
    } catch (const std::exception&) {
        // The write below reports what is wrong with the folder.
    }
    const std::filesystem::path written = context.attemptFor(
        plugin, "could not write the negative preset: ", [&] { return XMPPresetWriter::write(preset, folder); });

    if (plugin) {
        context.emitForPlugin({
            {Key::status, "ok"},
            {Key::report, "\"" + preset.name + "\" is ready — a straight inversion, no correction curve. " +
                              std::string(flipIsManualShort)},
            {Key::presetPath, written.string()},
            {Key::presetName, preset.name},
        });
    }
    context.say("wrote " + written.string());
    sayLines(context, {"", "A straight inversion, no correction curve — the uncorrected negative of any",
                       "photograph, whatever the process.", "", flipIsManual});
}

}  // namespace cli
