// A step-wedge chart painted as an 8-bit grey bitmap ready to print: one flat square per cell, thin dark bars
// along the inner cell boundaries, a dark frame inside each corner fiducial, and footer lines in the pixel
// font under the grid. It also records, for every patch, the square inside its cell that a reader samples.
#pragma once

#include "helper/charts/step_wedge_chart.h"

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace charts {

class ChartImage {
public:
    struct Style {
        std::int64_t cellPixels = 50;            // side of one cell; below 5 is painted as 4
        double dpi = 180;                        // carried into the file, not used for painting
        std::uint8_t paper = 255;                // background and footer
        std::uint8_t ink = 32;                   // bars, fiducial frames and footer text
        std::int64_t fiducialOutlinePixels = 2;  // below 1 is painted as 1
        std::int64_t boundaryBarPixels = 2;      // 0 or less: no bars
        std::int64_t footerScale = 2;            // image pixels per font pixel
        std::int64_t footerPaddingPixels = 12;   // margin around the footer text
    };

    // The square a reader samples for one patch, in image pixels.
    struct PatchRect {
        std::int64_t patchID = 0;
        std::int64_t x = 0;
        std::int64_t y = 0;
        std::int64_t width = 0;
        std::int64_t height = 0;
        std::int64_t dv8 = 0;

        friend bool operator==(const PatchRect&, const PatchRect&) = default;
    };

    // The size an image of a chart with `cells` cells per side would have, worked out without painting;
    // none when it is beyond 64-bit arithmetic. Lets a caller refuse a size before anything is allocated.
    struct Size {
        std::int64_t width = 0;
        std::int64_t height = 0;
        std::int64_t footerHeight = 0;
    };
    static std::optional<Size> plannedSize(std::int64_t cells, const std::vector<std::string>& footerLines,
                                           const Style& style);

    // Paints the chart. The caller keeps the size within what it can hold (the chart command checks it
    // against the TIFF limits first); a size beyond 64-bit arithmetic throws std::length_error.
    ChartImage(const StepWedgeChart& chart, const std::vector<std::string>& footerLines, const Style& style);
    // The same with the default style.
    explicit ChartImage(const StepWedgeChart& chart, const std::vector<std::string>& footerLines = {});

    std::int64_t width() const { return width_; }
    std::int64_t height() const { return height_; }
    double dpi() const { return dpi_; }
    // width x height grey values, row by row from the top; 0 is black, 255 white.
    const std::vector<std::uint8_t>& gray() const { return gray_; }
    // One per patch, in patch order.
    const std::vector<PatchRect>& sampleRects() const { return sampleRects_; }
    // Rows below the grid that hold the footer; 0 without footer text.
    std::int64_t footerHeight() const { return footerHeight_; }

    // Each grey value repeated as red, green and blue, in pixel order: 3 x width x height bytes.
    std::vector<std::uint8_t> rgb() const;
    // The same into a buffer of exactly 3 x width x height bytes, so a caller can fill a file in place.
    void writeRGB(std::span<std::uint8_t> out) const;

    // The grey value at column x, row y; none outside the image.
    std::optional<std::uint8_t> value(std::int64_t x, std::int64_t y) const;
    // The distinct grey values inside the rectangle, counting only pixels inside the image.
    std::set<std::uint8_t> valuesInSample(const PatchRect& rect) const;

    // Breaks footer lines at spaces into lines of at most charactersThatFit(toWidth - 2 x padding, scale)
    // characters. Runs of spaces collapse; a word longer than a line is cut, never carried over.
    static std::vector<std::string> wrap(const std::vector<std::string>& lines, std::int64_t toWidth,
                                         std::int64_t padding, std::int64_t scale);
    // The most glyphs whose drawing fits in `width` pixels at `scale`: n glyphs take scale x (6n - 1).
    static std::int64_t charactersThatFit(std::int64_t width, std::int64_t scale);

private:
    void fill(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, std::uint8_t value);

    std::int64_t width_ = 0;
    std::int64_t height_ = 0;
    double dpi_ = 0;
    std::vector<std::uint8_t> gray_;
    std::vector<PatchRect> sampleRects_;
    std::int64_t footerHeight_ = 0;
};

}  // namespace charts
