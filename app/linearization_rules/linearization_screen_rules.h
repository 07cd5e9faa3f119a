// The linearization window's rules that need no display: how its numbers are shown, the density shown for the
// darkest step, the range of the moving-average control after a load, the thinning of tone lists for the ink
// sample panel, the resampling of a drawn manual curve, the step column of the measurement table and the items
// of its two pop-up menus.
#pragma once

#include "shared/documents/cielab.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace linearization_rules {

namespace LinearizationScreen {

// The value with at most `maxFractionDigits` fraction digits and no trailing zeros ("2.257", "10", "-0.5");
// empty for a value that is not a finite number.
std::string numberText(double value, int maxFractionDigits);
// A typed number (C locale, surrounding white space allowed); none for anything else.
std::optional<double> typedNumber(std::string_view text);

// The optical density of a step's lightness (0 for none).
double densityOfLastStep(const std::vector<documents::CIELab>& steps);

// After a load: the moving-average control's maximum is half the step count, rounded down (5 without steps),
// and its position a quarter of that (0 without steps).
struct SmoothingRange {
    double maximum = 5;
    double value = 0;
};
SmoothingRange mainSmoothingRange(std::size_t stepCount);

// The step position of a table row in percent: row × 100/(n − 1).
double stepPercent(std::size_t row, std::size_t stepCount);

// The entries of a ramp in the ink panel and in the ramps handed to the image windows.
inline constexpr std::size_t inkPanelEntries = 21;
// 21 entries of a non-empty list, at evenly spaced positions from its first entry to its last (linear between
// neighbours; a single entry repeated): the image windows' gradient map places them at those same positions, so
// their soft proofs show the tones of the whole ramp. Empty in, empty out.
std::vector<documents::CIELab> sampledForInkPanel(const std::vector<documents::CIELab>& labs);
// Lists longer than 21 entries sampled, shorter ones as they are.
std::vector<documents::CIELab> thinnedForInkPanel(const std::vector<documents::CIELab>& labs);

// A drawn manual curve of n values resampled to 256 with the spline interpolator over n evenly spaced
// positions; none for an empty curve.
std::optional<std::vector<double>> resampledManualCurve(const std::vector<double>& values);

struct MenuItem {
    int tag;
    const char* title;
};

// The exports of the Save button. The value is the export's tag, which its pop-up item carries and is found by.
enum class Export : int {
    quad = 0,
    installedQuad = 1,
    correctionCurve = 2,
    correctionLUT = 3,
    measuredSoftProofCurve = 4,
    measuredSoftProofLUT = 5,
    correctedSoftProofCurve = 6,
    correctedSoftProofLUT = 7,
    measurementData = 8,
    gutenprintCurves = 9,
    inkComponent = 10,
    grayRampProfile = 11,
    processFile = 12,
    chromeProfile = 13,
    measuredSoftProofProfile = 14,
    correctedSoftProofProfile = 15,
};
constexpr int exportTag(Export kind) {
    return static_cast<int>(kind);
}

// What an export needs from the model before it can be made, beyond a loaded measurement (which every export
// needs): the smoothed measurements, the correction, or the predicted ramp. One that lacks it says what is
// missing.
enum class ExportNeeds { measurement, correction, prediction };
// The curve-type pop-up's items (tags 0 … 3: linear, perceptual, tone value, manual).
const std::vector<MenuItem>& curveTypeMenuItems();

}  // namespace LinearizationScreen

}  // namespace linearization_rules
