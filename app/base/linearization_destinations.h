// What the linearization window hands to the windows it opens, which live in higher folders: a window that can
// take a correction curve (the print layout window, the digital-negative window) adopts
// DigitalNegativeCurveReceiver, and the image preview's controller derives from ImagePreviewViewController. The
// preview and the digital-negative window are made from controllers registered under the linearization scene
// ("v3LinearizationScene") with these identifiers; until they are registered, the window opens nothing.
#pragma once

#include "shared/documents/cielab.h"

#include <optional>
#include <string>
#include <vector>

namespace base {

// A window that takes a correction curve when it is opened from the linearization window. What a window does
// on a set is its own: the base stores the value; a window that reacts at once overrides the setter and calls
// the base first.
class DigitalNegativeCurveReceiver {
public:
    // The scene identifier of the digital-negative window's controller.
    static constexpr const char* digitalNegativeIdentifier = "DigitalNegative";

    virtual ~DigitalNegativeCurveReceiver() = default;

    // Output values in percent (0 to 100) at evenly spaced input levels; none or empty means no correction.
    const std::optional<std::vector<double>>& correctionCurve() const { return correctionCurve_; }
    virtual void setCorrectionCurve(std::optional<std::vector<double>> curve) { correctionCurve_ = std::move(curve); }
    // The name shown for the curve.
    const std::optional<std::string>& curveName() const { return curveName_; }
    virtual void setCurveName(std::optional<std::string> name) { curveName_ = std::move(name); }

private:
    std::optional<std::vector<double>> correctionCurve_;
    std::optional<std::string> curveName_;
};

// The image preview's controller: the measured and the predicted ramp and the correction curve, set before its
// view is made.
class ImagePreviewViewController {
public:
    // The scene identifier of the preview's controller.
    static constexpr const char* storyboardIdentifier = "ImagePreview";

    virtual ~ImagePreviewViewController() = default;

    std::vector<documents::CIELab> originalMeasurements;
    std::vector<documents::CIELab> correctedMeasurements;
    std::vector<double> correctionCurve;
};

}  // namespace base
