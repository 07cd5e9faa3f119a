/*
 * Fills a folder with test materials for finding out how Lightroom renders tone curves: presets
 * with known curves, a gray ramp to apply them to, a table of the expected values and
 * instructions. The builders compute curves, pixels and text without touching the disk, and
 * runProbe passes their results to the writers. One reference curve feeds both the sampled presets
 * and the table, so the two describe the same shape. A failed write is reported and the run goes
 * on. Names of presets that were written are collected on the way, which is why the instructions
 * that list them come last.
 */
#include "helper/cli/probe_command.h"

#include "helper/charts/chart_tiff_writer.h"
#include "helper/cli/commands.h"
#include "helper/cli/error_text.h"
#include "helper/cli/xmp_preset_writer.h"
#include "helper/ledger/adobe_camera_raw.h"
#include "helper/ledger/curve_reduction.h"
#include "platform/files.h"
#include "platform/numbers.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <utility>

using namespace charts;
using namespace ledger;

namespace cli {

namespace {

// The how-to's fixed pieces are kept as plain text beside this file. The second ends in five spaces that
// indent the folder path; the raw-string delimiters sit on the same line, so no editor strips them.
constexpr std::string_view howToOpening =
#include "helper/cli/probe_how_to_a.txt"
    ;
constexpr std::string_view howToMiddle =
#include "helper/cli/probe_how_to_b.txt"
    ;
constexpr std::string_view howToClosing =
#include "helper/cli/probe_how_to_c.txt"
    ;

// Both ends are included, so neighbouring samples lie 1/1023 apart.
constexpr int referenceSampleCount = 1024;

// Half away from zero, the rounding of every curve and file value.
int rounded(double value) {
    return static_cast<int>(std::round(value));
}

// Distance in input levels between neighbouring comb points when count points span 0 to 255 with
// both ends included: 16 points give 255 / 15 = 17. The count must be at least 2, or the divisor
// is zero or negative.
double combStep(int count) {
    return 255.0 / (count - 1);
}

// Pads to two digits, so 8 becomes "08" and sorts ahead of "16" in a list ordered by name. Longer
// counts pass unchanged.
std::string twoDigitCount(std::size_t count) {
    const std::string digits = platform::formatInteger(static_cast<long long>(count));
    return digits.size() < 2 ? "0" + digits : digits;
}

// Writes a probe file whose failure does not stop the run, and says what became of it.
void writeMaterial(const CommandContext& context, const std::filesystem::path& folder, std::string_view name,
                   std::string_view bytes, std::string_view detail = {}) {
    try {
        platform::writeFileAtomically(folder / name, bytes);
    } catch (const std::exception& error) {
        context.say("could not write " + std::string(name) + ": " + errorText(error));
        return;
    }
    context.say("wrote " + std::string(name) + std::string(detail));
}

// Kind, group and process version are fixed here, and only name, curve and summary vary. A
// difference between two probe presets in Lightroom can then be put down to the curve.
DevelopPreset probePreset(std::string name, PointCurve curve, std::string summary) {
    return DevelopPreset(DevelopPreset::Kind::chartIdentity, std::move(name), std::string(probeGroup), std::move(curve),
                         std::nullopt, std::nullopt, std::nullopt, std::string(AdobeCameraRaw::defaultProcessVersion),
                         std::move(summary), false);
}

}  // namespace

// A fixed, steadily rising curve that bends hard in the shadows. Its slope is about 4.1 at input 0
// (0.2 + 0.35 × 2.2 + 0.45 × 7) and falls to about 0.2 at input 1, where the linear term keeps it
// from going flat. The weights add up to 1, but the exponential term never quite reaches its full
// share, so the curve ends near 0.9996. Changing a constant changes the sampled presets and the
// reference table together.
SampledCorrectionCurve probeReferenceCurve() {
    std::vector<double> samples(referenceSampleCount);
    for (int i = 0; i < referenceSampleCount; ++i) {
        const double x = static_cast<double>(i) / (referenceSampleCount - 1);
        const double y = 0.2 * x + 0.35 * (1.0 - std::pow(1.0 - x, 2.2)) + 0.45 * (1.0 - std::exp(-7.0 * x));
        samples[static_cast<std::size_t>(i)] = y <= 0 ? 0.0 : (y > 1 ? 1.0 : y);
    }
    return SampledCorrectionCurve(std::move(samples));
}

// A third of the step, but at least 2 levels. With 16 points that is 17 / 3, about 5.67. While the
// third applies, the output still climbs by about a third of a step from a raised point to the
// lowered one after it. The floor takes over from 44 points on, where the step is about 5.93 and
// its third falls just below 2.
double probeCombAmplitude(int count) {
    return std::max(combStep(count) / 3.0, 2.0);
}

// Points alternate above and below the straight line, so one full wave covers two steps. Gives
// none when the count is below 2 or PointCurve refuses the points, and runProbe then passes over
// that comb without a message.
std::optional<PointCurve> probeComb(int count) {
    if (count < 2) return std::nullopt;
    const double step = combStep(count);
    const double amplitude = probeCombAmplitude(count);
    std::vector<ControlPoint> points = {{0, 0}};
    for (int k = 1; k < count; ++k) {
        const int input = std::min(rounded(k * step), 255);
        // Odd points go up, even ones down, and the last stays on the line so that the comb ends
        // at 255, 255. With 16 points, k = 1 gives 17 to 23, k = 2 gives 34 to 28 and k = 15 gives
        // 255 to 255.
        const double offset = k == count - 1 ? 0.0 : (k % 2 == 1 ? amplitude : -amplitude);
        const int output = rounded(std::clamp(input + offset, 0.0, 255.0));
        points.push_back({input, output});
    }
    try {
        return PointCurve(std::move(points), AdobeCameraRaw::curveGrid);
    } catch (const PointCurve::BuildError&) {
        return std::nullopt;
    }
}

// One tab-separated row for each 8-bit input level, with the curve's value both as a fraction and
// on the 0 to 255 scale. The levels are those of the ramp's bands, so a reading from a band can be
// compared with the row of the same number.
std::string probeReferenceText(const SampledCorrectionCurve& curve) {
    std::string text = "input\tvalue\tvalue255\n";
    for (int level = 0; level <= 255; ++level) {
        const double value = curve.value(level / 255.0);
        text += platform::formatInteger(level) + "\t" + platform::formatFixed(value, 6) + "\t" +
                platform::formatFixed(255.0 * value, 3) + "\n";
    }
    return text;
}

std::vector<std::uint8_t> probeRampPixels() {
    std::vector<std::uint8_t> pixels;
    // The cast comes first so that the whole product is computed as size_t rather than int.
    pixels.reserve(static_cast<std::size_t>(probeRampWidth) * probeRampHeight * 3);
    for (int row = 0; row < probeRampHeight; ++row) {
        for (int column = 0; column < probeRampWidth; ++column) {
            // Eight columns share a level: columns 0 to 7 are 0, columns 8 to 15 are 1. A width of
            // 2048 ends at level 255, and anything wider would wrap round to 0.
            const auto level = static_cast<std::uint8_t>(column / 8);
            pixels.insert(pixels.end(), {level, level, level});
        }
    }
    return pixels;
}

std::string_view probeHowToOpening() {
    return howToOpening;
}

std::string_view probeHowToMiddle() {
    return howToMiddle;
}

std::string_view probeHowToClosing() {
    return howToClosing;
}

std::string probeHowToText(const std::vector<std::string>& presetFileNames,
                           const std::filesystem::path& userPresetsFolder) {
    std::string text(howToOpening);
    for (std::size_t index = 0; index < presetFileNames.size(); ++index) {
        // Line feeds go between the names and not after the last, so the break that ends the list
        // has to come from the middle text.
        if (index > 0) text += '\n';
        text += "  " + presetFileNames[index];
    }
    text += howToMiddle;
    text += userPresetsFolder.string();
    text += howToClosing;
    return text;
}

void runProbe(CommandContext& context) {
    if (context.arguments.empty()) context.fail("which folder should the probe materials go in?");
    // An absolute argument replaces cwd entirely, while a relative one is taken from it.
    const std::filesystem::path folder = context.cwd / context.arguments.front();
    // A folder that cannot be made shows itself below, as each write fails and says so.
    try {
        platform::createDirectories(folder);
    } catch (const platform::FileError&) {
    }

    const SampledCorrectionCurve reference = probeReferenceCurve();
    std::vector<std::string> written;

    try {
        const auto file = XMPPresetWriter::write(
            probePreset(std::string(probeBaselineName), PointCurve::identity(AdobeCameraRaw::curveGrid),
                        "Phase 0 control — straight curve, everything else pinned"),
            folder, false);
        written.push_back(file.filename().string());
        context.say("wrote " + written.back() + "  (the control: straight curve, measures Lightroom's own rendering)");
    } catch (const std::exception& error) {
        context.say("could not write the baseline preset: " + errorText(error));
    }

    for (const int count : probeCombCounts) {
        const auto comb = probeComb(count);
        if (!comb) continue;
        const std::string countText = platform::formatInteger(count);
        const std::size_t points = comb->count();
        try {
            const auto file = XMPPresetWriter::write(
                probePreset("Pellor Comb " + countText, *comb,
                            "Phase 0 — " + countText + "-point comb; its period IS its point count"),
                folder, true);
            written.push_back(file.filename().string());
            // The period is two steps, one up and one down: 34 input levels for 16 points.
            context.say("wrote " + written.back() + "  (comb, " +
                        platform::formatInteger(static_cast<long long>(points)) + " points, ±" +
                        platform::formatFixed(probeCombAmplitude(count), 0) + " amplitude, period " +
                        platform::formatFixed(2 * combStep(count), 0) + " input levels)");
        } catch (const std::exception& error) {
            context.say("could not write the " + countText + "-point comb: " + errorText(error));
        }
    }

    for (const int count : probeSampledCounts) {
        const ReducedCurve reduced = CurveReduction::evenlySpaced(reference, count, CurveReduction::Options(count));
        const std::size_t points = reduced.pointCurve.count();
        const std::string pointsText = platform::formatInteger(static_cast<long long>(points));
        // Named after the points the reduced curve really holds, not the count asked for, so the
        // name stays true if the two differ.
        const std::string name = "Pellor Probe " + twoDigitCount(points);
        try {
            const auto file = XMPPresetWriter::write(
                probePreset(name, reduced.pointCurve, "Phase 0 curve probe — " + pointsText + " control points"),
                folder, true);
            written.push_back(file.filename().string());
            context.say("wrote " + written.back() + "  (" + pointsText + " points, predicted fit " +
                        platform::formatFixed(reduced.largestErrorInEightBitSteps, 2) + " of an 8-bit step)");
        } catch (const std::exception& error) {
            context.say("skipped " + name + ": " + errorText(error));
        }
    }

    writeMaterial(context, folder, probeReferenceFileName, probeReferenceText(reference));

    const std::vector<std::uint8_t> pixels = probeRampPixels();
    // Without a profile the ramp is still written, untagged, and the message below says so.
    const std::optional<EmbeddableProfile> profile = embeddableSRGBProfile();
    std::string ramp;
    // Stays empty when encoding succeeds. Encoding is kept apart from writing, so a ramp that
    // could not be built is reported with its own reason and never reaches the disk.
    std::string rampFailure;
    try {
        ramp = TIFFWriter::rgb(pixels, probeRampWidth, probeRampHeight, probeRampDPI,
                               profile ? std::optional<std::string_view>(profile->data) : std::nullopt);
    } catch (const std::exception& error) {
        rampFailure = errorText(error);
    }
    if (rampFailure.empty()) {
        writeMaterial(context, folder, probeRampFileName, ramp,
                      "  (" + platform::formatInteger(probeRampWidth) + "×" + platform::formatInteger(probeRampHeight) +
                          ", one 8-pixel band per input level, " +
                          (profile ? "tagged " + profile->name : std::string("UNTAGGED — no system profile found")) +
                          ")");
    } else {
        context.say("could not write " + std::string(probeRampFileName) + ": " + rampFailure);
    }

    // Runs after all the preset loops, because the list must hold just the names that were written
    // by then.
    const std::string howTo = probeHowToText(written, AdobeCameraRaw::userPresetsFolder(context.home));
    try {
        platform::writeFileAtomically(folder / probeHowToFileName, howTo);
    } catch (const std::exception& error) {
        // Pointing the reader at a file that is not there would only confuse.
        context.say("could not write " + std::string(probeHowToFileName) + ": " + errorText(error));
        return;
    }
    context.say("wrote " + std::string(probeHowToFileName));
    context.say("");
    context.say("Read " + std::string(probeHowToFileName) + " next.");
}

}  // namespace cli
