// Where the profile library's two small previews put their parts: the Lab swatches of the ramp strip and the
// frame, grid, diagonal, axes, labels and curves of the curve thumbnail. Plain geometry in the views' own
// coordinates with y growing upwards; the Qt views only paint what these give.
#pragma once

#include "app/color/color_values.h"
#include "app/color/ink_curve_colors.h"

#include "shared/documents/cielab.h"

#include <functional>
#include <string>
#include <vector>

namespace library {

struct PlotPoint {
    double x = 0;
    double y = 0;
    bool operator==(const PlotPoint&) const = default;
};

struct PlotRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double minX() const { return x; }
    double maxX() const { return x + width; }
    double midX() const { return x + width / 2; }
    double minY() const { return y; }
    double maxY() const { return y + height; }
    PlotRect insetBy(double d) const { return {x + d, y + d, width - 2 * d, height - 2 * d}; }
    bool operator==(const PlotRect&) const = default;
};

// One swatch of the ramp strip: its rectangle and its sRGB colour (components not clamped; a component that
// is not a number becomes 0).
struct RampSwatch {
    PlotRect rect;
    color::RGBTriple color;
};

namespace RampStripLayout {

// The swatches of a strip with these bounds, lightest first (equal L* keep their order): swatch i of n spans
// from round(W·i/n) to round(W·(i+1)/n), at least 1 wide, over the full height. Empty without values.
std::vector<RampSwatch> swatches(const std::vector<documents::CIELab>& labs, const PlotRect& bounds);
// The outline stroked over the swatches (none around an empty strip): the bounds inset by 0.25.
PlotRect outline(const PlotRect& bounds);

}  // namespace RampStripLayout

struct ThumbnailLine {
    std::vector<PlotPoint> points;  // a path through the points, in order
};

struct ThumbnailSegment {
    PlotPoint from;
    PlotPoint to;
};

struct ThumbnailLabel {
    std::string text;
    PlotPoint origin;  // the text's lower-left corner
};

struct ThumbnailCurve {
    std::vector<PlotPoint> points;
    color::InkCurveColor color;  // an ink colour; unused for the correction curve
    bool controlText = false;  // drawn in the control text colour (the correction curve)
    double lineWidth = 1;
};

// The curve thumbnail of a view with these bounds.
struct CurveThumbnailLayout {
    static constexpr double leftGutter = 24;
    static constexpr double bottomGutter = 15;
    static constexpr double topPadding = 6;
    static constexpr double rightPadding = 6;

    PlotRect frame;                      // stroked always: the bounds inset by 0.25
    PlotRect plot;                       // the plot area
    bool hasPlot = false;                // false: nothing but the frame (no curve and no correction)
    std::vector<ThumbnailSegment> grid;  // horizontal then vertical at a quarter, a half, three quarters (one path)
    ThumbnailLine diagonal;
    ThumbnailLine axes;
    std::vector<ThumbnailLabel> labels;  // "255", "0", "White", "Input", "Black"
    std::vector<ThumbnailCurve> curves;  // in drawing order: the last curve first, the first one on top

    // `textWidth` gives a label's drawn width.
    static CurveThumbnailLayout make(const PlotRect& bounds, const std::vector<double>& correction,
                                     const std::vector<std::vector<double>>& quad,
                                     const std::vector<std::string>& quadInks,
                                     const std::function<double(const std::string&)>& textWidth);
    // The plot area alone.
    static PlotRect plotArea(const PlotRect& bounds);
    // The colour of curve i: the ink colour of its name while there are names, else the fallback palette's
    // entry min(i, 13).
    static color::InkCurveColor curveColor(std::size_t index, const std::vector<std::string>& quadInks);
};

}  // namespace library
