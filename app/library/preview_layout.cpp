/*
 * Turns Lab values and curve samples into rectangles, points and colours for a ramp strip and a
 * curve thumbnail, without painting anything. The strip sorts a copy of its values and cuts the
 * width into rounded slices. The thumbnail fixes its plot area first, places grid, axes and curves
 * inside it, and stops early when there is no data. No state is kept between calls.
 */
#include "app/library/preview_layout.h"

#include <algorithm>
#include <cmath>

using namespace color;
using namespace documents;

namespace library {

namespace {

// Only NaN is replaced; infinities pass through. In curvePoints this has to run before std::clamp,
// which would hand NaN back unchanged.
double finiteOrZero(double value) {
    return std::isnan(value) ? 0 : value;
}

// A curve's points across the plot: m values at equal steps, each clamped to 0..top and scaled to the height.
std::vector<PlotPoint> curvePoints(const std::vector<double>& values, const PlotRect& plot, double top) {
    std::vector<PlotPoint> points;
    points.reserve(values.size());
    // Needs at least two values: one would make the step count zero, none would wrap the unsigned
    // size. Both calls in make check this first. Three values on a plot 100 wide fall 0, 50 and
    // 100 from its left edge.
    const double steps = static_cast<double>(values.size() - 1);
    for (std::size_t k = 0; k < values.size(); ++k) {
        // NaN is no level at all: it is drawn at the bottom rather than poisoning the path.
        const double v = std::clamp(finiteOrZero(values[k]), 0.0, top);
        points.push_back(
            {plot.minX() + static_cast<double>(k) * plot.width / steps, plot.minY() + v * plot.height / top});
    }
    return points;
}

}  // namespace

namespace RampStripLayout {

std::vector<RampSwatch> swatches(const std::vector<CIELab>& labs, const PlotRect& bounds) {
    std::vector<CIELab> sorted = labs;
    std::stable_sort(sorted.begin(), sorted.end(), CIELabLightToDark{});
    std::vector<RampSwatch> out;
    out.reserve(sorted.size());
    const double n = static_cast<double>(sorted.size());
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        // Each slice ends on the same expression the next one starts with, so rounding leaves no
        // gaps: width 100 with 3 swatches gives edges 0, 33, 67 and 100.
        const double x0 = std::round(bounds.width * static_cast<double>(i) / n);
        const double x1 = std::round(bounds.width * static_cast<double>(i + 1) / n);
        const CIEXYZ xyz = CIEXYZ::fromLab(sorted[i].L, sorted[i].a, sorted[i].b);
        RGBTriple rgb = srgbFromXYZ(xyz.x, xyz.y, xyz.z);
        rgb = {finiteOrZero(rgb.r), finiteOrZero(rgb.g), finiteOrZero(rgb.b)};
        out.push_back({{bounds.minX() + x0, bounds.minY(), std::max(1.0, x1 - x0), bounds.height}, rgb});
    }
    return out;
}

PlotRect outline(const PlotRect& bounds) {
    return bounds.insetBy(0.25);
}

}  // namespace RampStripLayout

PlotRect CurveThumbnailLayout::plotArea(const PlotRect& bounds) {
    // With y growing upwards, the bottom gutter raises the plot's origin. Bounds of 200 by 100 at
    // 0, 0 give a plot at 24, 15 measuring 170 by 79.
    return {bounds.minX() + leftGutter, bounds.minY() + bottomGutter,
            std::max(1.0, bounds.width - leftGutter - rightPadding),
            std::max(1.0, bounds.height - bottomGutter - topPadding)};
}

InkCurveColor CurveThumbnailLayout::curveColor(std::size_t index, const std::vector<std::string>& quadInks) {
    if (index < quadInks.size()) return inkColorForCurveKey(quadInks[index]);
    return inkCurveColors()[std::min<std::size_t>(index, inkCurveColorCount - 1)];
}

CurveThumbnailLayout CurveThumbnailLayout::make(const PlotRect& bounds, const std::vector<double>& correction,
                                                const std::vector<std::vector<double>>& quad,
                                                const std::vector<std::string>& quadInks,
                                                const std::function<double(const std::string&)>& textWidth) {
    CurveThumbnailLayout layout;
    layout.frame = bounds.insetBy(0.25);
    const PlotRect p = plotArea(bounds);
    layout.plot = p;
    if (quad.empty() && correction.empty()) return layout;
    layout.hasPlot = true;

    for (const double fraction : {0.25, 0.5, 0.75}) {
        const double y = p.minY() + p.height * fraction;
        const double x = p.minX() + p.width * fraction;
        layout.grid.push_back({{p.minX(), y}, {p.maxX(), y}});
        layout.grid.push_back({{x, p.minY()}, {x, p.maxY()}});
    }
    layout.diagonal.points = {{p.minX(), p.minY()}, {p.maxX(), p.maxY()}};
    layout.axes.points = {{p.minX(), p.maxY()}, {p.minX(), p.minY()}, {p.maxX(), p.minY()}};

    // Without a measuring function each label counts as zero wide, so right-aligned and centred
    // labels start at their anchor.
    const auto width = [&](const std::string& text) { return textWidth ? textWidth(text) : 0.0; };
    layout.labels = {
        {"255", {p.minX() - 4 - width("255"), p.maxY() - 6}},
        {"0", {p.minX() - 4 - width("0"), p.minY() - 3}},
        {"White", {p.minX(), bounds.minY() + 1}},
        {"Input", {p.midX() - width("Input") / 2, bounds.minY() + 1}},
        {"Black", {p.maxX() - width("Black"), bounds.minY() + 1}},
    };

    if (!quad.empty()) {
        // The index is tested before it is decremented, so the unsigned count ends after 0 without
        // wrapping. Skipping a short curve does not shift the colours, because i stays its
        // position in quad.
        for (std::size_t i = quad.size(); i-- > 0;) {
            if (quad[i].size() < 2) continue;
            layout.curves.push_back(
                {curvePoints(quad[i], p, 65535), curveColor(i, quadInks), false, i == 0 ? 1.5 : 1.0});
        }
        return layout;
    }
    // Reached only when quad is empty: ink curves take precedence, and the two kinds never share a
    // plot.
    if (correction.size() >= 2) layout.curves.push_back({curvePoints(correction, p, 100), {}, true, 1.5});
    return layout;
}

}  // namespace library
