/*
 * Turns a correction curve or a ramp of Lab colours into the text of a one-dimensional .cube table
 * and offers that text for saving. Each constructor does the whole conversion, header lines first
 * and then one line of three numbers per row, and keeps the result in outputCube. Empty input
 * leaves outputCube unset, which save() takes as nothing to do. Changing the public curve or
 * labArray afterwards does not change the text.
 */
#include "app/color/photoshop_cube_lut.h"

#include "app/color/color_values.h"

#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/prompter.h"

#include <algorithm>
#include <cmath>

using namespace base;
using namespace documents;

namespace color {

namespace {

std::string header(const std::string& title, std::size_t rows, std::optional<CorrectionDomain> domain) {
    std::string text = "#Color Lookup Table\n";
    if (domain) text += CorrectionDomainMarker::line(*domain);
    text += "TITLE \"" + title + "\"\n";
    text += "LUT_1D_SIZE " + std::to_string(rows) + "\n";
    text += "DOMAIN_MIN 0.0 0.0 0.0\n";
    text += "DOMAIN_MAX 1.0 1.0 1.0\n";
    return text;
}

// Reads the curve at evenly spaced positions, with linear interpolation, so that the first and
// last entries survive. With 256 entries and 3 rows the positions are 0, 127.5 and 255, and the
// middle row is the mean of entries 127 and 128. The curve comes back unchanged when it is not
// longer than the resolution; a resolution of 1 would divide by zero below.
std::vector<double> resampled(const std::vector<double>& curve, std::optional<int> resolution) {
    const std::size_t n = curve.size();
    if (!resolution || *resolution < 2 || n < 2 || static_cast<std::size_t>(*resolution) >= n) return curve;
    const int rows = *resolution;
    std::vector<double> out;
    out.reserve(static_cast<std::size_t>(rows));
    for (int i = 0; i < rows; ++i) {
        const double p = static_cast<double>(i) / (rows - 1) * static_cast<double>(n - 1);
        const auto j = static_cast<std::size_t>(std::floor(p));
        // The last row lands on n - 1, where j + 1 would be past the end.
        const std::size_t k = std::min(j + 1, n - 1);
        out.push_back(curve[j] + (curve[k] - curve[j]) * (p - static_cast<double>(j)));
    }
    return out;
}

}  // namespace

std::string PhotoshopCubeLUT::cubeNumber(double value) {
    // A "nan" or "inf" row would make the file unreadable for every editor; a value that is not a number counts
    // as 0, as it does everywhere curves are drawn.
    if (!std::isfinite(value)) return "0.0";
    if (value == 0) return "0.0";  // no "-0.0"
    return platform::formatShortest(value);
}

PhotoshopCubeLUT::PhotoshopCubeLUT(std::vector<double> curve_, std::optional<int> resolution_,
                                   std::optional<CorrectionDomain> domain)
    : curve(std::move(curve_)), resolution(resolution_), correctionDomain(domain) {
    // Reads the members because the vector parameter has been moved from. `curve` keeps its full
    // length; only the text is resampled.
    const std::vector<double> rows = resampled(curve, resolution);
    if (rows.empty()) return;
    std::string text = header("Velmora Color Lookup Table for " + std::to_string(rows.size()) + "-step Linearity Correction",
                              rows.size(), correctionDomain);
    for (double v : rows) {
        // Percent becomes 0 to 1: 50 gives 0.5 and 150 is held at 1.0. Negative and NaN entries
        // fail the comparison and give 0.0.
        const double x = v / 100 > 0 ? std::min(v / 100, 1.0) : 0.0;
        const std::string number = cubeNumber(x);
        text += number + " " + number + " " + number + "\n";
    }
    outputCube = std::move(text);
}

PhotoshopCubeLUT::PhotoshopCubeLUT(std::vector<CIELab> labArray_) : labArray(std::move(labArray_)) {
    if (labArray.empty()) return;
    std::string text = header("Velmora Color Lookup Table for 256-step Soft Proof", labArray.size(), std::nullopt);
    for (auto lab = labArray.rbegin(); lab != labArray.rend(); ++lab) {
        const CIEXYZ xyz = CIEXYZ::fromLab(lab->L, lab->a, lab->b);
        const RGBTriple rgb = srgbFromXYZ(xyz.x, xyz.y, xyz.z);
        text += cubeNumber(rgb.r) + " " + cubeNumber(rgb.g) + " " + cubeNumber(rgb.b) + "\n";
    }
    outputCube = std::move(text);
}

void PhotoshopCubeLUT::save(const std::string& suggestedName, const std::string& panelTitle) const {
    if (!outputCube) return;
    platform::SavePanelRequest request;
    request.title = panelTitle;
    request.suggestedName = suggestedName;
    request.allowedExtensions = {"cube"};
    const auto target = platform::Prompter::current().savePanel(request);
    if (!target) return;
    // Covers the write alone; an exception from the save panel goes on to the caller.
    try {
        platform::writeFileAtomically(*target, *outputCube);
    } catch (const std::exception& error) {
        platform::AlertRequest alert;
        alert.title = "Could not save curve file!";
        alert.message = error.what();
        alert.style = platform::AlertStyle::warning;
        platform::Prompter::current().alert(alert);
    }
}

}  // namespace color
