// Geometric operations on stored pixels: crops, flips, quarter turns, EXIF orientations, nearest-neighbour
// scaling, source-over compositing, fills and area averages. Results are new images of the source's format,
// colour tag and resolution (turned resolutions swap x and y).
#pragma once

#include "platform/imaging/image.h"

#include <array>
#include <optional>

namespace imaging {

// A copy of the rectangle; fails unless the rectangle lies inside the image.
ImagingResult<Image> cropped(const Image& image, const PixelRect& rect);

ImagingResult<Image> flippedHorizontally(const Image& image);
ImagingResult<Image> flippedVertically(const Image& image);
ImagingResult<Image> rotated90Clockwise(const Image& image);
ImagingResult<Image> rotated90CounterClockwise(const Image& image);
ImagingResult<Image> rotated180(const Image& image);

// The image as it is meant to be seen, given its EXIF/TIFF orientation (1 … 8): 1 as stored, 2 mirrored,
// 3 turned 180°, 4 flipped vertically, 5 transposed, 6 turned 90° clockwise, 7 transversed, 8 turned 90°
// counter-clockwise. Values outside 1 … 8 count as 1.
ImagingResult<Image> oriented(Image image, int orientation);
// True for orientations that swap width and height (5 … 8).
constexpr bool orientationSwapsAxes(int orientation) { return orientation >= 5 && orientation <= 8; }

// Nearest-neighbour resampling to width × height: destination pixel x takes source ⌊(x + ½) × W ÷ width⌋.
ImagingResult<Image> scaledNearest(const Image& image, int width, int height);

// Draws `source` over `destination` with its top-left corner at (x, y), Porter–Duff source-over on
// premultiplied colour (out = s + d × (1 − αs)), clipped to the destination. Opaque destinations stay opaque.
void compositeSourceOver(const MutableImageView& destination, const ImageView& source, int x, int y);

// Paints the rectangle (clipped to the view) with a straight RGBA colour on 0 … 1 (gray takes the luma).
void fill(const MutableImageView& destination, const PixelRect& rect, const std::array<double, 4>& rgba);

// The mean colour of the rectangle (clipped to the image) as straight RGBA on 0 … 1: colour weighted by alpha,
// alpha averaged. Nothing for an empty rectangle; colour 0 when every pixel is fully transparent.
std::optional<std::array<double, 4>> areaAverage(const ImageView& image, const PixelRect& rect);

}  // namespace imaging
