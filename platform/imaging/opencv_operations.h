// Resampling and shape finding through OpenCV's imgproc, run on cv::Mat headers over our own rows (no copy
// of the source). Pixels are resampled as stored: scale translucent images in premultiplied form.
#pragma once

#include "platform/imaging/image.h"

#include <array>
#include <cstdint>
#include <vector>

namespace imaging {

struct PointD {
    double x = 0;
    double y = 0;
    friend bool operator==(const PointD&, const PointD&) = default;
};

// Lanczos (8 × 8 neighbourhood) resampling to width × height.
ImagingResult<Image> scaledLanczos(const Image& image, int width, int height);

// The quadrilateral with corners topLeft, topRight, bottomRight, bottomLeft (pixel coordinates of the source,
// pixel centres at +0.5) straightened into a width × height image by a perspective warp, bilinear sampling;
// outside the source is transparent black.
ImagingResult<Image> perspectiveCorrected(const Image& image, const std::array<PointD, 4>& corners, int width,
                                          int height);

// A projective map of the plane, row-major: (x, y) → ((m[0]·x + m[1]·y + m[2]) / w, (m[3]·x + m[4]·y + m[5]) / w)
// with w = m[6]·x + m[7]·y + m[8].
using ProjectiveMatrix = std::array<double, 9>;

// An image placed in a plane whose y axis points up: its lower-left corner at `origin`, each pixel one unit.
struct PlacedImage {
    Image image;
    PointD origin;
};

// The whole image, placed at `origin` of a y-up plane, carried by `map` within that plane. The result covers the
// bounding box of the four mapped corners widened to whole units, so nothing is cropped; it is sampled
// bilinearly at pixel centres, as stored (warp premultiplied pixels when edges must blend cleanly), and is
// transparent black where no source pixel lands. Fails (invalidArgument) for a map that is not finite or not
// invertible, or that sends a corner of the image onto or beyond its horizon (w ≤ 0), and (tooLarge) when the
// result would hold more than `maximumPixels` pixels or a side of the source reaches 32,767 pixels.
ImagingResult<PlacedImage> warpedByProjectiveMap(const Image& image, PointD origin, const ProjectiveMatrix& map,
                                                 std::uint64_t maximumPixels = 4'000'000'000);

struct RectangleSearch {
    // The shorter side of a hit, as a fraction of the image's shorter side.
    double minimumSize = 0.2;
    // Shorter side over longer side, 0 … 1.
    double minimumAspectRatio = 0.3;
    double maximumAspectRatio = 1.0;
    // How far each corner angle may stray from 90°.
    double quadratureToleranceDegrees = 30;
    int maximumCount = 1;
};

struct FoundRectangle {
    // topLeft, topRight, bottomRight, bottomLeft in pixel coordinates (y down).
    std::array<PointD, 4> corners;
    double area = 0;
};

// Convex four-cornered outlines (edges of sheets, charts, frames) in the image, largest first.
ImagingResult<std::vector<FoundRectangle>> findRectangles(const Image& image, const RectangleSearch& search = {});

}  // namespace imaging
