/*
 * Turns a measured wedge into tone values: make fixes paper white and the darkest step from the
 * ends of the list, and sctvValues then measures how far each step lies between them.
 */
#include "app/linearization/sctv_correction_curve.h"

#include "app/linearization/sampling.h"

#include <cmath>

using namespace documents;

namespace linearization {

VCoordinates VCoordinates::of(const CIELab& lab) {
    return {lab.L + 116.0 * lab.a / 500.0, lab.L, lab.L - 116.0 * lab.b / 200.0};
}

std::optional<SCTVCorrectionCurve> SCTVCorrectionCurve::make(const std::vector<CIELab>& inputMeasurements) {
    if (inputMeasurements.empty()) return std::nullopt;
    SCTVCorrectionCurve curve;
    curve.inputMeasurements = inputMeasurements;
    curve.paperWhite = VCoordinates::of(inputMeasurements.front());
    curve.dMax = VCoordinates::of(inputMeasurements.back());
    curve.linearTarget = linearRamp(static_cast<int>(inputMeasurements.size()), 100, 0);
    // Has to follow the two assignments above, because sctvValues reads paperWhite and dMax from
    // the object.
    curve.sctvCurve = curve.sctvValues(inputMeasurements);
    return curve;
}

std::vector<double> SCTVCorrectionCurve::sctvValues(const std::vector<CIELab>& steps) const {
    const auto squaredDistance = [this](const VCoordinates& v) {
        const double x = v.Vx - paperWhite.Vx;
        const double y = v.Vy - paperWhite.Vy;
        const double z = v.Vz - paperWhite.Vz;
        return x * x + y * y + z * z;
    };
    // Squared distances are divided before the root is taken. With neutral steps of L* 95, 55 and
    // 15, q is 3·80² = 19200 and the middle step gives 3·40² = 4800, so its value is 100·√0.25 =
    // 50.
    const double q = squaredDistance(dMax);
    std::vector<double> values;
    values.reserve(steps.size());
    for (const CIELab& step : steps)
        values.push_back(q > 0 ? 100.0 * std::sqrt(squaredDistance(VCoordinates::of(step)) / q) : 0.0);
    std::vector<double> normalized = normalizedByEnds(values);
    for (double& value : normalized) value *= 100.0;
    return normalized;
}

}  // namespace linearization
