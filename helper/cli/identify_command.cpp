/*
 * Scores interpolation models against a measured render of a probe preset and prints how well they
 * fit. runIdentify drives the flow: text becomes numbers, the numbers are brought to a common
 * scale, an optional baseline is inverted out of them, and the resulting curve is compared with
 * the probe's control points. The helpers before it hold the decisions and return numbers or lines
 * of text, which runIdentify prints. A failed check ends in context.fail, which throws, so each
 * step may rely on the checks before it. The point-limit test comes last and runs only for a probe
 * with more than maxControlPoints points.
 */
#include "helper/cli/identify_command.h"

#include "helper/cli/commands.h"
#include "helper/cli/xmp_preset_reader.h"
#include "helper/ledger/adobe_camera_raw.h"
#include "helper/ledger/monotone_curve.h"
#include "helper/ledger/sampled_correction_curve.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/text.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <utility>

using namespace ledger;

namespace cli {

namespace {

// Below this count a render is refused. The bound also keeps n - 1 above zero where the baseline's
// input levels are computed.
constexpr std::size_t minimumValueCount = 16;

// The lines of a text, split at every newline character: line feed, vertical tab, form feed, carriage
// return (a carriage return and line feed count once), next line, line separator and paragraph separator.
// Empty lines are dropped.
std::vector<std::string_view> nonEmptyLines(std::string_view text) {
    // The pieces are views into the caller's text, so that text must outlive the returned list.
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    std::size_t at = 0;
    // Closes the line that began at start, then moves both cursors past the break. An empty line
    // has end equal to start and is not pushed.
    auto endLine = [&](std::size_t end, std::size_t breakLength) {
        if (end > start) lines.push_back(text.substr(start, end - start));
        at = end + breakLength;
        start = at;
    };
    while (at < text.size()) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte == '\n' || byte == '\v' || byte == '\f') {
            endLine(at, 1);
        } else if (byte == '\r') {
            endLine(at, at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1);
        } else if (byte == 0xC2 && text.substr(at, 2) == "\xC2\x85") {
            endLine(at, 2);
        } else if (byte == 0xE2 && (text.substr(at, 3) == "\xE2\x80\xA8" || text.substr(at, 3) == "\xE2\x80\xA9")) {
            endLine(at, 3);
        } else {
            ++at;
        }
    }
    // A last line without a newline is still open here; after a closing newline start equals the
    // size and nothing is added.
    endLine(text.size(), 0);
    return lines;
}

// Pads by byte count and never cuts: a longer text comes back whole and pushes its column out.
std::string padLeft(std::string text, std::size_t width) {
    if (text.size() < width) text.insert(0, width - text.size(), ' ');
    return text;
}

std::string padRight(std::string text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

std::string count(std::size_t value) {
    return platform::formatInteger(static_cast<long long>(value));
}

std::string inQuotes(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// Values divided by their list's scale.
std::vector<double> scaled(std::vector<double> values, const ValueScale& scale) {
    for (double& value : values) value /= scale.divisor;
    return values;
}

// An unreadable file and one that is not valid UTF-8 both give none, so the caller reports them
// with the same message.
std::optional<std::string> readUTF8(const std::filesystem::path& path) {
    try {
        std::string text = platform::readFile(path, platform::maximumDocumentBytes);
        if (!platform::isValidUTF8(text)) return std::nullopt;
        return text;
    } catch (const platform::FileError&) {
        return std::nullopt;
    }
}

// The first candidate whose file name (without extension) or preset name is the probe's.
std::optional<std::filesystem::path> findProbePreset(std::string_view probeName,
                                                     const std::vector<std::filesystem::path>& folders) {
    // Folder order decides between presets of the same name. Both tests run on one candidate
    // before the next is looked at, so an earlier file with a matching preset name wins over a
    // later one with a matching file name.
    for (const auto& folder : folders) {
        for (const auto& candidate : XMPPresetReader::presetFiles(folder)) {
            // The file name is compared before the file is opened, so a match is returned even
            // when its content cannot be read; runIdentify finds that out when it reads the curve.
            if (candidate.stem().string() == probeName) return candidate;
            try {
                if (XMPPresetReader::read(candidate).name() == probeName) return candidate;
            } catch (const XMPPresetReader::ReadError&) {
                // Not a preset we can read: not the one.
            }
        }
    }
    return std::nullopt;
}

}  // namespace

std::vector<double> parseRenderedValues(std::string_view text) {
    std::vector<double> values;
    for (const std::string_view line : nonEmptyLines(text)) {
        const std::string trimmed = platform::trimWhitespace(line);
        // The last non-empty tab-separated piece holds the value.
        std::string_view last;
        // A view into trimmed, which lives until the end of this pass. For "12", tab, tab, "0.5"
        // the empty middle piece is passed over and last ends as "0.5".
        std::string_view rest = trimmed;
        while (!rest.empty()) {
            const std::size_t tab = rest.find('\t');
            const std::string_view piece = rest.substr(0, tab);
            if (!piece.empty()) last = piece;
            if (tab == std::string_view::npos) break;
            rest.remove_prefix(tab + 1);
        }
        if (const auto value = platform::parseDouble(last)) values.push_back(*value);
    }
    return values;
}

std::vector<double> parseBaselineValues(std::string_view text) {
    std::vector<double> values;
    for (const std::string_view line : nonEmptyLines(text)) {
        if (const auto value = platform::parseDouble(platform::trimWhitespace(line))) values.push_back(*value);
    }
    return values;
}

ValueScale valueScale(const std::vector<double>& values) {
    // Starting at minus infinity, an empty list falls through to the normalized scale. A NaN
    // compares false and never becomes the largest.
    double largest = -std::numeric_limits<double>::infinity();
    for (const double value : values) {
        if (value > largest) largest = value;
    }
    // The larger bound must be tested first, since a value above 1000 is also above 1.5. Both
    // comparisons are strict: a largest value of exactly 1000 is read as 8-bit.
    if (largest > 1000) return {65535, "0-65535 (16-bit)"};
    if (largest > 1.5) return {255, "0-255 (8-bit)"};
    return {1, "0-1 (normalized)"};
}

std::vector<std::size_t> evenSubsetIndices(std::size_t pointCount, std::size_t keep) {
    std::vector<std::size_t> indices;
    // Catches keep below 2 as well, which would make the denominator below zero or wrap around. A
    // pointCount of 0 also ends here, before pointCount - 1 could wrap.
    if (keep >= pointCount || keep < 2) {
        for (std::size_t index = 0; index < pointCount; ++index) indices.push_back(index);
        return indices;
    }
    // round((P - 1) m / (k - 1)), halves away from zero, in integers so no tie is lost to floating point.
    const std::size_t numerator = pointCount - 1;
    const std::size_t denominator = keep - 1;
    // Adding half the divisor before the integer division does the rounding. With 32 points and
    // keep 16, m = 8 gives (2 * 31 * 8 + 15) / 30 = 17, from 16.53, and m = 15 gives 31, the last
    // index. As keep is smaller than pointCount, the step exceeds 1 and no index repeats.
    for (std::size_t m = 0; m < keep; ++m) indices.push_back((2 * numerator * m + denominator) / (2 * denominator));
    return indices;
}

std::string scoreLine(const InterpolationIdentification::Score& score) {
    return "  " + padRight(std::string(score.model.rawValue()), 14) + "  worst " +
           padLeft(platform::formatFixed(score.largestErrorInEightBitSteps, 3), 7) + "   rms " +
           padLeft(platform::formatFixed(score.rootMeanSquareErrorInEightBitSteps, 3), 7);
}

std::vector<std::string> modelVerdict(const InterpolationIdentification::Best& best) {
    const std::string model(best.winner.model.rawValue());
    const double worst = best.winner.largestErrorInEightBitSteps;
    // The margin is judged before the fit, so a margin of 0.1 is inconclusive even when the winner
    // is off by 3 steps.
    if (best.margin < 0.25) {
        return {
            "INCONCLUSIVE. " + model + " fits best, but the runner-up is within",
            platform::formatFixed(best.margin, 3) + " of an 8-bit step. This probe did not tell the models apart.",
            "Try a probe with fewer control points, where the models diverge most.",
        };
    }
    if (worst > 2.0) {
        return {
            "NO MODEL FITS. The best is " + model + " at " + platform::formatFixed(worst, 2) + " of an 8-bit step.",
            "Something other than interpolation is changing the numbers — check that the",
            "export applied no sharpening, no resizing, and no profile conversion, and that",
            "every Basic panel control is at zero.",
        };
    }
    return {
        model + " fits, at " + platform::formatFixed(worst, 2) + " of an 8-bit step at worst,",
        "beating the runner-up by " + platform::formatFixed(best.margin, 2) + " steps.",
        "",
        "If the other probes agree, set PointCurveInterpolation.lightroom to",
        "." + model + " and flip lightroomModelIsMeasured to true.",
    };
}

std::vector<std::string> pointLimitConclusion(double fullError, double subsetError, std::size_t keep,
                                              std::string_view probeName) {
    // Both errors must exceed 5 steps to end here. Without a subset its error is infinite, so the
    // full list's error alone decides.
    if (std::min(fullError, subsetError) > 5) {
        return {
            "",
            "NEITHER hypothesis fits, so this render does not answer the question.",
            "Something other than the point list is shaping it — most likely Lightroom's own",
            "rendering, which sits under every export. Measure the control and divide it out:",
            "  pellor-lr read-ramp baseline.tif --out baseline.txt",
            "  pellor-lr identify " + inQuotes(probeName) + " rendered.txt --baseline baseline.txt",
        };
    }
    // One hypothesis must win by more than a whole step. Errors of 3.0 for the full list and 0.4
    // for the subset favour the subset; 0.4 and 1.2 are too close. An infinite subsetError can
    // never satisfy this test, but does satisfy the next one when fullError is finite.
    if (fullError > subsetError + 1)
        return {"  -> a " + count(keep) + "-point subset explains it: points past the limit were dropped."};
    if (subsetError > fullError + 1) {
        return {
            "  -> the full list explains it: Lightroom read every point.",
            "     The 16-point limit is the panel's, not the engine's.",
        };
    }
    return {
        "  -> the two hypotheses are too close to tell apart on this probe.",
        "     A SMOOTH curve cannot separate them — a 16-point subset of one reproduces",
        "     it to about a step. Use a comb probe, whose period is its point count.",
    };
}

void runIdentify(CommandContext& context) {
    // Must come before the positional arguments are counted and read: option removes "--baseline"
    // and its value, which could otherwise be taken for the probe name or the render.
    const std::optional<std::string> baselinePath = context.option("baseline");
    if (context.arguments.size() < 2) context.fail("which probe, and which rendered file?");
    const std::string probeName = context.arguments[0];
    // An absolute path replaces cwd in this join; a relative one is resolved against it.
    const std::filesystem::path renderedFile = context.cwd / context.arguments[1];

    // The render.
    const auto renderedText = readUTF8(renderedFile);
    if (!renderedText) context.fail("could not read " + renderedFile.string());
    std::vector<double> values = parseRenderedValues(*renderedText);
    if (values.size() < minimumValueCount)
        context.fail("found only " + count(values.size()) + " numbers in " + renderedFile.filename().string() +
                     "; expected one per input level");
    // Kept beyond the scaling because its label is printed in the summary below.
    const ValueScale renderedScale = valueScale(values);
    values = scaled(std::move(values), renderedScale);
    // The sample count for the rest of the command: the baseline must match it, and the models in
    // the point-limit test are rendered at it.
    const std::size_t n = values.size();

    // Lightroom's own rendering, divided out when the straight-curve control was measured.
    std::string baselineLine = "no baseline supplied — Lightroom's own rendering is still in these numbers";
    if (baselinePath) {
        const auto baselineText = readUTF8(context.cwd / *baselinePath);
        if (!baselineText) context.fail("could not read the baseline file at " + *baselinePath);
        std::vector<double> baseline = parseBaselineValues(*baselineText);
        // The scale is read before the values move into `scaled`: the order in which a call's arguments are
        // evaluated is up to the compiler.
        const ValueScale baselineScale = valueScale(baseline);
        baseline = scaled(std::move(baseline), baselineScale);
        if (baseline.size() != n)
            context.fail("the baseline holds " + count(baseline.size()) + " values and the render holds " + count(n) +
                         "; they must be the same ramp");
        std::vector<double> levels(n);
        // Spreads the input levels evenly from 0 to 1: with 256 values, index 51 stands for level
        // 0.2.
        for (std::size_t i = 0; i < n; ++i) levels[i] = static_cast<double>(i) / static_cast<double>(n - 1);
        std::optional<MonotoneCurve> response;
        try {
            response.emplace(std::move(levels), std::move(baseline));
        } catch (const MonotoneCurve::BuildError&) {
            context.fail(
                "the baseline is not monotone, so it cannot be divided out. Re-export it with a straight tone curve "
                "and every adjustment at zero.");
        }
        // Replaces each rendered value by the input level that gives it under the baseline. If the
        // baseline turned level 0.50 into 0.55, a rendered 0.55 becomes 0.50.
        for (double& value : values) {
            // The input level at which the baseline rendered this value; a flat baseline has none to give.
            const double level = response->inverse(value).value_or(value);
            value = level <= 0 ? 0.0 : (level > 1 ? 1.0 : level);
        }
        baselineLine = "baseline divided out, using " + std::filesystem::path(*baselinePath).filename().string();
    }

    // Scoring.
    std::optional<SampledCorrectionCurve> observed;
    try {
        observed.emplace(values);
    } catch (const SampledCorrectionCurve::BuildError& error) {
        context.fail(std::string("the rendered values are unusable: ") + error.what());
    }

    // The working folder is searched first, so a preset there takes precedence over one of the
    // same name in Lightroom's folder.
    const auto presetFile = findProbePreset(probeName, {context.cwd, AdobeCameraRaw::userPresetsFolder(context.home)});
    if (!presetFile)
        context.fail("could not find a preset named " + inQuotes(probeName) +
                     " in the current folder or Lightroom's presets folder");
    // Stays empty when the preset cannot be read, and the check after the catch ends the command.
    std::optional<PointCurve> probe;
    try {
        probe = XMPPresetReader::read(*presetFile).masterPointCurve();
    } catch (const XMPPresetReader::ReadError&) {
    }
    if (!probe) context.fail(presetFile->filename().string() + " has no usable tone curve");

    context.say("probe        " + probeName + "  (" + count(probe->count()) + " control points)");
    context.say("preset file  " + presetFile->string());
    context.say("rendered     " + count(n) + " values, read as " + std::string(renderedScale.label));
    context.say("baseline     " + baselineLine);
    context.say("");

    context.say("model fit, in 8-bit steps:");
    for (const auto& score : InterpolationIdentification::score(*probe, *observed)) context.say(scoreLine(score));
    context.say("");

    // The scores are already printed at this point, so they stay visible whatever the verdict
    // says.
    const auto best = InterpolationIdentification::best(*probe, *observed);
    if (!best) context.fail("nothing to score");
    for (const std::string& line : modelVerdict(*best)) context.say(line);

    // Whether Lightroom honours points past the limit Adobe writes.
    if (probe->count() <= static_cast<std::size_t>(AdobeCameraRaw::maxControlPoints)) return;
    const auto pointCount = probe->count();
    context.say("");
    context.say("This probe carries " + count(pointCount) + " points, past the " +
                count(static_cast<std::size_t>(AdobeCameraRaw::maxControlPoints)) + " Adobe writes.");

    // This test renders with the model that lightroom() returns, not with the winner found above,
    // so its two errors depend on that setting.
    const PointCurveInterpolation model = PointCurveInterpolation::lightroom();
    const int samples = static_cast<int>(n);
    const SampledCorrectionCurve fullRender = model.render(*probe, samples);
    const auto keep = static_cast<std::size_t>(AdobeCameraRaw::maxControlPointsAdobeWrites);
    // Left empty when the chosen points do not build a curve. The subset's error then becomes
    // infinity and its line is not printed.
    std::optional<PointCurve> subset;
    {
        std::vector<ControlPoint> points;
        for (const std::size_t index : evenSubsetIndices(pointCount, keep)) points.push_back(probe->points()[index]);
        try {
            // The subset keeps the probe's own grid, so the two hypotheses differ only in their
            // points.
            subset.emplace(std::move(points), probe->grid());
        } catch (const PointCurve::BuildError&) {
        }
    }
    const double fullError = observed->largestDifferenceInEightBitSteps(fullRender);
    const double subsetError = subset ? observed->largestDifferenceInEightBitSteps(model.render(*subset, samples))
                                      : std::numeric_limits<double>::infinity();
    context.say("  against all " + count(pointCount) + " points:  " + platform::formatFixed(fullError, 2) +
                " 8-bit steps");
    if (subset)
        context.say("  against an even " + count(keep) + "-point subset:  " + platform::formatFixed(subsetError, 2) +
                    " 8-bit steps");
    for (const std::string& line : pointLimitConclusion(fullError, subsetError, keep, probeName)) context.say(line);
}

}  // namespace cli
