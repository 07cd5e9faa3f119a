/*
 * Small stateless functions that turn numbers into display text and back, derive figures from the
 * step count, and resample tone lists and manual curves. Each works from its arguments alone, so
 * they can be called in any order.
 */
#include "app/linearization_rules/linearization_screen_rules.h"

#include "app/color/gradient_map_filter.h"
#include "app/linearization/sampling.h"
#include "platform/numbers.h"
#include "platform/text.h"

#include <algorithm>
#include <cmath>

using namespace color;
using namespace linearization;

namespace linearization_rules {

using namespace documents;

namespace LinearizationScreen {

std::string numberText(double value, int maxFractionDigits) {
    if (!std::isfinite(value)) return {};
    std::string text = platform::formatFixed(value, maxFractionDigits);
    // Only text with a decimal point is stripped; otherwise "10" would lose its own zero.
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    // A small negative value can round to nothing: -0.001 with two digits becomes "-0.00", is
    // stripped to "-0" and ends as "0".
    if (text == "-0") text = "0";
    return text;
}

std::optional<double> typedNumber(std::string_view text) {
    return platform::parseDouble(platform::trimWhitespaceAndNewlines(text));
}

double densityOfLastStep(const std::vector<CIELab>& steps) {
    if (steps.empty()) return 0;
    return CIELab::logD(steps.back()).value_or(0);
}

SmoothingRange mainSmoothingRange(std::size_t stepCount) {
    if (stepCount == 0) return {};
    // The integer division comes first: 21 steps give a maximum of 10 and a position of 2.5.
    const double half = static_cast<double>(stepCount / 2);
    return {half, half * 0.25};
}

double stepPercent(std::size_t row, std::size_t stepCount) {
    // Row 1 of 21 steps is 5 and row 20 is 100. At least two steps are needed: with one the
    // divisor is zero and row 0 is not a number, for which numberText returns empty text.
    return static_cast<double>(row) * (100.0 / (static_cast<double>(stepCount) - 1));
}

std::vector<CIELab> sampledForInkPanel(const std::vector<CIELab>& labs) {
    return rampSampledForGradientMap(labs, inkPanelEntries);
}

std::vector<CIELab> thinnedForInkPanel(const std::vector<CIELab>& labs) {
    return labs.size() > inkPanelEntries ? sampledForInkPanel(labs) : labs;
}

std::optional<std::vector<double>> resampledManualCurve(const std::vector<double>& values) {
    if (values.empty()) return std::nullopt;
    const int n = static_cast<int>(values.size());
    // One value has no positions to spread over: it holds everywhere.
    if (n == 1) return std::vector<double>(256, values.front());
    HMInterpolateD interpolator;
    // The positions are scaled to the unit range, so this step is a fraction of the whole curve,
    // whatever n is. It is set before interpolate runs.
    interpolator.interpolationStepValue = 0.00390625;  // 1/256
    interpolator.interpolate(normalizedToUnitRange(linearRamp(n, 0, n)), values, splineInterpolationType);
    return interpolator.outputArray;
}

const std::vector<MenuItem>& curveTypeMenuItems() {
    static const std::vector<MenuItem> items{
        {0, "Linear"},
        {1, "Perceptual"},
        {2, "Tone Value (SCTV)"},
        {3, "Manual Curve"},
    };
    return items;
}

}  // namespace LinearizationScreen

}  // namespace linearization_rules
