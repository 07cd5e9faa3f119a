// One-dimensional ".cube" colour lookup tables, which image editors and this application's renderer take as a
// gray correction: a correction LUT from a correction curve, or a soft-proof LUT that colours a gray ramp with
// the measured or predicted colour of the print. The text is built once, when the object is made.
#pragma once

#include "app/base/correction_domain.h"
#include "shared/documents/cielab.h"

#include <optional>
#include <string>
#include <vector>

namespace color {

class PhotoshopCubeLUT {
public:
    // A correction LUT: the curve (0 … 100) resampled to `resolution` rows when that is at least 2 and smaller
    // than the curve, with the domain's marker line when a domain is given. No text for an empty curve.
    PhotoshopCubeLUT(std::vector<double> curve, std::optional<int> resolution,
                     std::optional<base::CorrectionDomain> domain);
    // A soft-proof LUT: each Lab entry as an sRGB colour (not clamped), last entry first. No text for an empty ramp.
    explicit PhotoshopCubeLUT(std::vector<documents::CIELab> labArray);

    // Offers the text in a save panel (".cube" files only). The file is written atomically; a failure is shown
    // in an alert "Could not save curve file!" with the reason. Nothing happens without text or when cancelled.
    // The panel is titled `panelTitle` (what is saved).
    void save(const std::string& suggestedName = {}, const std::string& panelTitle = {}) const;

    std::vector<double> curve;
    std::vector<documents::CIELab> labArray;
    std::optional<int> resolution;
    std::optional<std::string> outputCube;
    std::optional<base::CorrectionDomain> correctionDomain;

    // A number as the file writes it: the shortest text that reads back as the same value ("0.0", "0.5",
    // "0.2549019607843137", "1e-05"). Values that are not numbers are written as 0.0.
    static std::string cubeNumber(double value);
};

}  // namespace color
