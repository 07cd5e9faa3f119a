// The spot-colour tone value of each step of a measured wedge (the ISO 20654 measure): how far a step's colour
// lies from paper white, relative to the distance of the darkest step, on a 0 to 100 scale. The linearization
// model corrects by this tone value instead of L* when its tone-value switch is set.
#pragma once

#include "shared/documents/cielab.h"

#include <optional>
#include <vector>

namespace linearization {

// The CIE 1976 function values of X, Y and Z of a Lab colour, each times 116 less 16:
// Vx = L* + 116·a*/500, Vy = L*, Vz = L* − 116·b*/200.
struct VCoordinates {
    double Vx = 0;
    double Vy = 0;
    double Vz = 0;

    static VCoordinates of(const documents::CIELab& lab);
    friend bool operator==(const VCoordinates&, const VCoordinates&) = default;
};

class SCTVCorrectionCurve {
public:
    // Nothing for an empty list. Otherwise paper white is the first step, dMax the last, the linear target n
    // values from 100 down to 0 and the tone-value curve sctvValues(inputMeasurements).
    static std::optional<SCTVCorrectionCurve> make(const std::vector<documents::CIELab>& inputMeasurements);

    // Each step's distance from paper white over the distance of dMax (0 when that distance is 0), then
    // rescaled by its ends to run from 0 at the first step to 100 at the last.
    std::vector<double> sctvValues(const std::vector<documents::CIELab>& steps) const;

    std::optional<std::vector<double>> correctionCurve;  // never set
    std::optional<std::vector<double>> linearTarget;
    std::optional<std::vector<double>> sctvCurve;
    std::vector<documents::CIELab> inputMeasurements;
    VCoordinates paperWhite;
    VCoordinates dMax;
};

}  // namespace linearization
