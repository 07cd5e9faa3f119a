/*
 * Decides what the correction controls accept and what the window says about them. Typed text is
 * parsed by typedNumber and then either falls back to 0 (wholeNumber, typedValue) or is refused
 * (typedWithin), in which case rangeRefusal words the alert. A smoothing percentage becomes a
 * window through quadSmoothingWindow, and smoothedQuad applies that window to the curves. The
 * remaining functions build status lines and alert texts from values handed to them and keep no
 * state.
 */
#include "app/linearization_rules/correction_control_rules.h"

#include "app/linearization_rules/linearization_screen_rules.h"
#include "platform/numbers.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

using namespace linearization;

namespace linearization_rules {

using namespace measurement;
using namespace target;

namespace LinearizationScreen {

namespace {

// Used for the log line only; the alert text says "digital-negative" where this says "negative".
std::string typeWord(CorrectionCurveType type) {
    return type == CorrectionCurveType::negative ? "negative" : "positive";
}

}  // namespace

// ---- control values ----

int wholeNumber(double value) {
    // NaN must go first: it fails both limit comparisons below and would reach the cast, which is
    // undefined for it.
    if (std::isnan(value)) return 0;
    const double whole = std::trunc(value);
    // Values at or past a limit are pinned to it, so 3e9 gives 2147483647, while -2.7 simply
    // becomes -2.
    if (whole >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (whole <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(whole);
}

int wholeNumber(std::string_view text) {
    return wholeNumber(typedNumber(text).value_or(0));
}

double typedValue(std::string_view text) {
    return typedNumber(text).value_or(0);
}

ControlRange movingAverageRange(double loadMaximum, int windowInEffect) {
    // A load maximum of 10 with a window of 15 in effect gives 0 to 15; with a window of 4 it
    // stays 0 to 10.
    return ControlRange{0, std::max(loadMaximum, static_cast<double>(windowInEffect))};
}

std::optional<double> typedWithin(std::string_view text, ControlRange range) {
    const std::optional<double> value = typedNumber(text);
    // Both ends are accepted and nothing is clamped: in 0 to 100, a typed 100 passes and 120 is
    // refused. The isfinite test is needed for NaN, which compares false with both bounds and
    // would otherwise pass.
    if (!value || !std::isfinite(*value) || *value < range.minimum || *value > range.maximum) return std::nullopt;
    return value;
}

std::string controlValueText(double value) {
    return numberText(value, 2);
}

// For "moving average", 0 to 10, typed "abc" and kept "4", the title is "Moving average goes from
// 0 to 10" and the text ends "Moving average stays at 4."
RangeRefusal rangeRefusal(std::string_view control, ControlRange range, std::string_view typed, std::string_view kept) {
    const std::string span = "from " + controlValueText(range.minimum) + " to " + controlValueText(range.maximum);
    std::string name(control);
    // An empty name has no front to change, and toupper is undefined for a negative char, hence
    // the unsigned cast.
    if (!name.empty()) name.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(name.front())));
    // Only a truly empty field gets the words; a field of spaces is quoted as typed.
    const std::string what = typed.empty() ? std::string("An empty field") : "\u201C" + std::string(typed) + "\u201D";
    return RangeRefusal{name + " goes " + span,
                        what + " is not a number " + span + ". " + name + " stays at " + std::string(kept) + "."};
}

std::optional<int> quadSmoothingWindow(double percent) {
    // 50 percent gives 64.5, so a window of 64. 3 percent gives 3.87, so 3, which smoothedQuad
    // treats as no smoothing; 4 percent gives 5 and does smooth.
    const double window = percent / 100 * 129;
    if (!std::isfinite(window)) return std::nullopt;
    const double whole = std::trunc(window);
    // Tested before the cast, which is undefined for values outside int. Unlike wholeNumber, this
    // refuses such a value instead of pinning it to the limit.
    if (whole > static_cast<double>(std::numeric_limits<int>::max()) ||
        whole < static_cast<double>(std::numeric_limits<int>::min()))
        return std::nullopt;
    return static_cast<int>(whole);
}

QuadCurveSet smoothedQuad(const QuadCurveSet& curves, int window) {
    // Zero and negative windows also end here, so QuadSmoothing never receives a window below the
    // smallest.
    if (window < smallestQuadSmoothingWindow) return curves;
    QuadSmoothing smoothing;
    smoothing.input = curves;
    smoothing.windowSize = window;
    return smoothing.smoothChannels();
}

std::optional<CurveTypeSwitches> curveTypeSwitches(int tag) {
    switch (tag) {
        case 0:
            // Tag 0 is a known tag that turns all three switches off, which differs from nullopt,
            // where the caller is to leave them alone.
            return CurveTypeSwitches{};
        case 1:
            return CurveTypeSwitches{true, false, false};
        case 2:
            return CurveTypeSwitches{false, true, false};
        case 3:
            return CurveTypeSwitches{false, false, true};
        default:
            return std::nullopt;
    }
}

// ---- refinement ----

std::int64_t nextIteration(std::int64_t iteration) {
    // A hand-edited file may carry the largest value; the count stays there instead of wrapping round.
    return iteration == std::numeric_limits<std::int64_t>::max() ? iteration : iteration + 1;
}

std::string refinementStatus(const std::optional<std::string>& refinedName, std::int64_t iteration,
                             const std::optional<std::string>& pendingName) {
    // A refinement under way wins when both names are present; the iteration appears only in this
    // line.
    if (refinedName)
        return "Refining \u201c" + *refinedName + "\u201d \u2014 iteration " + platform::formatInteger(iteration);
    if (pendingName) return "Will refine \u201c" + *pendingName + "\u201d when measurements are loaded";
    return {};
}

std::string refinementName(const std::optional<std::string>& processName, std::string_view fileStem) {
    // A process name that is present but empty is still used; the file stem stands in only when
    // there is none.
    return processName ? *processName : std::string(fileStem);
}

// ---- the correction-type guard ----

std::string correctionTypeMismatchLogLine(CorrectionCurveType built, CorrectionCurveType screen) {
    return "save stopped: the curve was built as a " + typeWord(built) + " correction but the screen says " +
           typeWord(screen) + "; rebuilding to match the screen";
}

std::string correctionTypeRebuiltText(CorrectionCurveType screen) {
    // The type the curve was built as is not passed in but taken to be the opposite of the
    // screen's, so the text is true only after a mismatch between the two.
    const bool negative = screen == CorrectionCurveType::negative;
    return std::string("The curve on screen had been built as a ") + (negative ? "positive" : "digital-negative") +
           " correction, which is not what this window is set to. It has been rebuilt as a " +
           (negative ? "digital-negative" : "positive") +
           " correction.\n\nCheck the curve, then press Save again. If this message appears again, choose Help "
           "\u25B8 Report a Problem.";
}

// ---- calibration-target measurements ----

namespace CalibrationTargetTexts {

// The extern declarations in the header give these const pointers external linkage; without them
// each would be local to this translation unit.
const char* const noReaderText =
    "Reading the target means matching every patch to its place on the sheet, and this file's format does not "
    "record where each reading came from.\n\nMeasure the target with a spectrophotometer, or sample a scan or "
    "photograph of it with the Scanned Target Measurement Tool.";

const char* const noDeviceValuesText =
    "The file records what each patch measured, but not what was printed in it, and the pattern of the readings "
    "was not clear enough to work that out confidently.\n\nIf you still have the chart's reference file \u2014 the "
    "one you gave your measuring software \u2014 it says exactly what was printed in each patch.";

const char* const targetReferenceText =
    "This measurement can be read as a calibration target instead, which matches all 324 patches to the printed "
    "sheet and reduces them to an 86-step ramp, keeping the border scale and top ramp as checks.\n\nUsing it as a "
    "plain reference would treat the sheet as one ramp of 131 unevenly spaced steps, which gives a wrong curve.";

std::string offerText(const PellorDNTargetRamps& ramps) {
    // The same patch count is quoted twice: as the size of the file, and as the number of steps an
    // ordinary chart reading would produce.
    const std::string patches = platform::formatInteger(static_cast<long long>(ramps.table.entries.size()));
    return "The file has " + patches + " patches, matched to the printed sheet " +
           std::string(target::PellorDNTargetGrouping::description(ramps.mapping)) +
           ".\n\nRead as a calibration target, they are reduced to an " +
           platform::formatInteger(ramps.centre.stepCount()) +
           "-step ramp, with the border scale and top ramp kept as checks. Read as an ordinary chart, they are "
           "treated as " +
           patches + " separate steps, which for this target gives a wrong curve.";
}

ReportTitle reportTitle(const PellorDNTargetRamps& ramps) {
    // Only the warnings of the centre ramp are counted. One warning reads "with 1 thing to check",
    // two read "with 2 things to check", and any at all sets the warning flag.
    const std::size_t warnings = ramps.centre.quality.warnings.size();
    if (warnings == 0)
        return {"Calibration target read: " + platform::formatInteger(ramps.centre.stepCount()) + " steps", false};
    return {"Calibration target read, with " + platform::formatInteger(static_cast<long long>(warnings)) + " thing" +
                (warnings == 1 ? "" : "s") + " to check",
            true};
}

std::string noMatchText(const ChartReferenceFile::Coverage& coverage) {
    return coverage.summary() +
           "\n\nThe patch names in the two files do not correspond. This is probably the reference for a different "
           "chart.";
}

// The step count comes from the caller, so the measurements must already be regrouped by the
// reference when this text is built.
std::string referenceAppliedText(const ChartReferenceFile& reference, std::string_view fileName,
                                 const ChartReferenceFile::Coverage& coverage, std::size_t steps) {
    std::string text = "Reference: " + std::string(fileName);
    // The descriptor is optional and gets its own line only when the reference has one.
    if (reference.descriptor) text += "\n" + *reference.descriptor;
    text += "\n" + platform::formatInteger(reference.patchCount()) + " patches, " +
            platform::formatInteger(reference.distinctDeviceValues()) + " different values, from the " +
            reference.deviceColumn + " column.";
    text += "\n" + coverage.summary();
    text += "\n\nThe measurements are now grouped by what was printed, giving " +
            platform::formatInteger(static_cast<long long>(steps)) + " steps.";
    // Both conditions must hold: a percent scale, and fewer than half as many different values as
    // patches. With 200 patches, 80 values add the note and 100 do not.
    if (reference.looksLikePercentScale() && reference.distinctDeviceValues() < reference.patchCount() / 2)
        text +=
            "\n\nNote: this reference uses a 0-100 scale. Values that round to the same whole number are grouped "
            "together, so a finely stepped chart can lose steps this way.";
    return text;
}

}  // namespace CalibrationTargetTexts

}  // namespace LinearizationScreen

}  // namespace linearization_rules
