// Synthetic scans and photographs of the built-in 18 × 18 target for the tests: the target is painted flat (each
// cell a patch followed by a dark separator bar on its right and bottom edge, except after the last column and
// row; a white paper margin around the grid), then OpenCV warps it into a frame with a known homography and
// optionally blurs it, changes its exposure, adds glare and noise. Values are sRGB-encoded; the result is a 16-bit
// RGB image without a profile.
#pragma once

#include "shared/target/scan/perspective_geometry.h"
#include "shared/target/scan/scan_image.h"

#include <array>
#include <cstdint>
#include <optional>
#include <random>

namespace synthetic {

// Encoded value of a printed device value (255 paper white, 0 maximum ink) and of the separator bars.
double printedValue(std::int64_t dv8);
inline constexpr double barValue = 0.03;

struct FlatTarget {
    int pitch = 60;    // cell pitch in flat pixels
    int bar = 7;       // bar width, about 12 % of the pitch
    int margin = 40;   // paper around the grid
    int size() const { return 2 * margin + 18 * pitch; }
    // Centre of a cell in flat continuous coordinates (pixel edges at whole numbers, y down).
    std::array<double, 2> cellCentre(int row, int col) const {
        return {margin + (col + 0.5) * pitch, margin + (row + 0.5) * pitch};
    }
};

struct Distortion {
    // Flat continuous coordinates → frame continuous coordinates (both y down, pixel edges at whole numbers).
    std::array<double, 9> homography{1, 0, 0, 0, 1, 0, 0, 0, 1};
    int width = 0;
    int height = 0;
    double blurSigma = 0;     // pixels
    double noiseSigma = 0;    // fraction of full scale
    double exposureEV = 0;    // scaled in linear light; the sensor clips after blur and noise
    // Outside the sheet: paper white (a scanner lid), or a textured background.
    bool texturedBackground = false;
    // One soft glare spot, in linear light: centre (frame pixels), radius and strength.
    std::optional<std::array<double, 4>> glare;
    std::uint32_t seed = 1;
};

// The frame: with `clean`, the same without blur and noise.
imaging::Image render(const FlatTarget& flat, const Distortion& distortion, bool clean = false);

// The true fiducials (centres of the corner cells) in image coordinates (y up) of the rendered frame.
scan::VLMFiducialQuad trueFiducials(const FlatTarget& flat, const Distortion& distortion);

// Homography of: scale by `scale` about the flat centre, turn by `degrees` counter-clockwise as the image is seen,
// and place the flat centre at (cx, cy) of the frame.
std::array<double, 9> similarity(const FlatTarget& flat, double scale, double degrees, double cx, double cy);

// Homography from four flat points to four frame points (continuous coordinates).
std::array<double, 9> homographyFromCorners(const std::array<std::array<double, 2>, 4>& from,
                                            const std::array<std::array<double, 2>, 4>& to);

// An image as a scan image at the origin (or elsewhere).
scan::ScanImageRef scan(imaging::Image image, scan::ScanPoint origin = {});

}  // namespace synthetic
