// sRGB pixels to gray γ2.2, computed exactly instead of through Little CMS's optimised transforms (whose 1-D
// shortcuts lose shadow levels). A neutral pixel (R = G = B) goes through a table of
// γ2.2-encode(sRGB-decode(v)) built in double precision; any other pixel takes the luminance of the D50-adapted
// sRGB primaries, (0.2225045, 0.7168786, 0.0606169), on linear values and is encoded the same way.
#pragma once

#include "platform/imaging/pixel_format.h"

#include <cstdint>
#include <vector>

namespace sheet {

namespace graytone {

inline constexpr double luminanceRed = 0.2225045;
inline constexpr double luminanceGreen = 0.7168786;
inline constexpr double luminanceBlue = 0.0606169;

// sRGB-encoded value (0 … 1) to linear light, and linear light to the γ2.2 encoding; both clamp to 0 … 1.
double srgbToLinear(double v);
double linearToGamma22(double v);
double gamma22ToLinear(double v);

// Gray γ2.2 code of a neutral sRGB code, both 16-bit (65,536 entries).
const std::vector<std::uint16_t>& neutralTable16();

// Linear light of every 16-bit (65,536 entries) and 8-bit (256) sRGB code, and of every γ2.2 code.
const std::vector<float>& srgbLinear16();
const std::vector<float>& srgbLinear8();
const std::vector<float>& gamma22Linear16();
const std::vector<float>& gamma22Linear8();

// Converts one row of `width` pixels to gray γ2.2 samples of `outBits` (8 or 16; `out` holds width samples of
// that size). RGB(A) rows are read as sRGB; gray rows as gray γ2.2 and only rescaled. Alpha composites the
// pixel over black, as drawing a translucent image into a cleared gray bitmap does.
void rowToGray(const std::uint8_t* row, imaging::PixelFormat format, int width, int outBits, void* out);

// Converts one row of `width` sRGB-encoded gray samples (gray rows whose values follow sRGB's tone curve, as the
// renderer makes them) to gray γ2.2 samples of `outBits`, through the same exact tables as neutral RGB pixels
// (floats in double precision).
void srgbGrayRowToGray(const std::uint8_t* row, imaging::SampleType type, int width, int outBits, void* out);

// The same row as linear-light gray (0 … 1): RGB(A) rows as sRGB, gray rows as γ2.2; alpha over black.
void rowToLinearGray(const std::uint8_t* row, imaging::PixelFormat format, int width, float* out);

}  // namespace graytone

}  // namespace sheet
