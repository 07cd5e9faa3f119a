// The linearization window's correction controls and calibration-target handling, as rules that need no
// display: the whole-number value of a control, the output-curve smoothing window, the curve-type switches, the
// refinement status line, the texts of the correction-type guard, and the texts built for the calibration-target
// and chart-reference alerts.
#pragma once

#include "app/linearization/correction_curve.h"
#include "app/linearization/quad_curve_operations.h"
#include "shared/target/chart_reference_file.h"
#include "shared/target/target_grouping.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace linearization_rules {

namespace LinearizationScreen {

// ---- control values ----

// A typed number truncated toward zero and held within int; text that is no number, and NaN, count as 0.
int wholeNumber(std::string_view text);
int wholeNumber(double value);
// A typed number as it stands; text that is no number counts as 0 (NaN and infinities are kept).
double typedValue(std::string_view text);

// The values a numeric control takes: its slider runs over them, its field accepts them and its alert names them.
struct ControlRange {
    double minimum = 0;
    double maximum = 0;
    bool operator==(const ControlRange&) const = default;
};
// Spline smoothing: 1 and 2 smooth alike (pairwise means), 3 to 16 decimate by that factor.
inline constexpr int minimumSplineSmoothing = 1;
inline constexpr int maximumSplineSmoothing = 16;
inline constexpr ControlRange splineSmoothingRange{minimumSplineSmoothing, maximumSplineSmoothing};
// The controls' names in their alerts.
inline constexpr const char* movingAverageControlName = "moving average";
inline constexpr const char* splineSmoothingControlName = "spline smoothing";
inline constexpr const char* quadSmoothingControlName = "curve smoothing (%)";
// Curve smoothing in percent.
inline constexpr ControlRange quadSmoothingRange{0, 100};
// The moving average after a load: from 0 to half the step count (the mainSmoothingRange maximum), widened to
// the model's window when that is larger, so the control can show the window in effect.
ControlRange movingAverageRange(double loadMaximum, int windowInEffect);
// A typed number within the range; none for text that is no number (letters, an empty field), NaN, infinities
// and values outside.
std::optional<double> typedWithin(std::string_view text, ControlRange range);
// The alert of a refused value: the control, the range it takes and the value that stays in effect.
struct RangeRefusal {
    std::string title;
    std::string text;
};
RangeRefusal rangeRefusal(std::string_view control, ControlRange range, std::string_view typed, std::string_view kept);
// The number a control shows: whole numbers without a fraction, others with at most two fraction digits.
std::string controlValueText(double value);

// The output-curve smoothing window for a percentage: p ÷ 100 × 129 truncated toward zero; none when that is not
// a finite number within the range of int.
std::optional<int> quadSmoothingWindow(double percent);
// The smallest window that smooths the output curves.
inline constexpr int smallestQuadSmoothingWindow = 4;
// The output curves smoothed with a window: unchanged below the smallest.
linearization::QuadCurveSet smoothedQuad(const linearization::QuadCurveSet& curves, int window);

// What a curve-type item's tag turns on; none for an unknown tag (the switches stay as they are).
struct CurveTypeSwitches {
    bool usePerceptualRendering = false;
    bool useSCTV = false;
    bool useManualCurve = false;
    bool operator==(const CurveTypeSwitches&) const = default;
};
std::optional<CurveTypeSwitches> curveTypeSwitches(int tag);

// ---- refinement ----

// The iteration after `iteration`, held within the range of the type.
std::int64_t nextIteration(std::int64_t iteration);
// The status line: "Refining “<name>” — iteration <n>" while a model refines a named correction, else
// "Will refine “<pending>” when measurements are loaded" while one waits, else empty.
std::string refinementStatus(const std::optional<std::string>& refinedName, std::int64_t iteration,
                             const std::optional<std::string>& pendingName);
// A process file's name for the refinement: its process name, else the file name without its extension.
std::string refinementName(const std::optional<std::string>& processName, std::string_view fileStem);

inline constexpr const char* noCorrectionTitle = "No Correction in That File";
inline constexpr const char* noCorrectionText = "That .pdx does not carry a correction curve to refine against.";
inline constexpr const char* refineItemTitle = "Refine Existing Correction\u2026";
inline constexpr const char* stopRefiningItemTitle = "Stop Refining";

// ---- the correction-type guard ----

inline constexpr const char* nothingSavedTitle = "Nothing was saved yet";
// The log line when a save stops because the model was built the other way round.
std::string correctionTypeMismatchLogLine(linearization::CorrectionCurveType built,
                                          linearization::CorrectionCurveType screen);
// The alert's informative text once the model is rebuilt as the screen's type.
std::string correctionTypeRebuiltText(linearization::CorrectionCurveType screen);

// ---- calibration-target measurements ----

namespace CalibrationTargetTexts {

inline constexpr const char* offerTitle = "This looks like a VLM calibration target";
inline constexpr const char* readAsTargetButton = "Read as Calibration Target";
inline constexpr const char* readAsChartButton = "Read as an Ordinary Chart";
inline constexpr const char* noReaderTitle = "This kind of file cannot be read as a calibration target";
extern const char* const noReaderText;
inline constexpr const char* notATargetTitle = "Not a calibration target measurement";
inline constexpr const char* notATargetText = "This measurement could not be matched to the calibration target.";
inline constexpr const char* couldNotReadTitle = "Could not read the calibration target";
inline constexpr const char* couldNotReadText = "The measurement was recognised but could not be turned into a ramp.";
inline constexpr const char* okButton = "OK";
inline constexpr const char* copyReportButton = "Copy Report";

inline constexpr const char* noDeviceValuesTitle = "This measurement has no device values";
extern const char* const noDeviceValuesText;
inline constexpr const char* chooseReferenceButton = "Choose Reference File\u2026";
inline constexpr const char* groupByLightnessButton = "Group by Lightness";
inline constexpr const char* keepGroupingButton = "Keep Current Grouping";
inline constexpr const char* targetReferenceTitle = "That is the VLM calibration target";
extern const char* const targetReferenceText;
inline constexpr const char* plainReferenceButton = "Use as a Plain Reference Anyway";
inline constexpr const char* partialMatchTitle = "This reference only partly matches";
inline constexpr const char* cancelButton = "Cancel";
inline constexpr const char* useAnywayButton = "Use It Anyway";
inline constexpr const char* referenceAppliedTitle = "Reference applied";
inline constexpr const char* unusableReferenceTitle = "That is not a usable reference";
inline constexpr const char* nothingWaitingTitle = "Nothing is waiting on a reference";
inline constexpr const char* nothingWaitingText =
    "Load a measurement that has no device values first. A file that already says what was printed in each patch "
    "does not need one.";
inline constexpr const char* noMatchTitle = "This reference does not match the measurement";
inline constexpr const char* openAgainTitle = "Open the measurement again";
inline constexpr const char* openAgainText = "Re-open the measurement file so it can be read as a calibration target.";
inline constexpr const char* referencePanelTitle = "Choose the chart's reference file";
inline constexpr const char* referencePanelMessage =
    "Pick the reference or chart-definition file for the chart you measured.";

// The offer's informative text.
std::string offerText(const target::PellorDNTargetRamps& ramps);
// The report's message text and whether it is a warning.
struct ReportTitle {
    std::string title;
    bool warning = false;
};
ReportTitle reportTitle(const target::PellorDNTargetRamps& ramps);
// The informative text when no measured patch is named in the reference.
std::string noMatchText(const target::ChartReferenceFile::Coverage& coverage);
// The informative text once a reference was applied, with the number of steps the measurement now has.
std::string referenceAppliedText(const target::ChartReferenceFile& reference, std::string_view fileName,
                                 const target::ChartReferenceFile::Coverage& coverage, std::size_t steps);

}  // namespace CalibrationTargetTexts

}  // namespace LinearizationScreen

}  // namespace linearization_rules
