// Conversions between stored samples and the working form of pixel arithmetic: four floats per pixel (red,
// green, blue, alpha) with straight alpha, colour nominally 0 to 1 in the image's own encoding.
#pragma once

#include "platform/imaging/image.h"

#include <cstdint>

namespace imaging {

// 8-bit to 16-bit: v × 257 (0 → 0, 255 → 65535).
constexpr std::uint16_t widen8To16(std::uint8_t v) { return static_cast<std::uint16_t>(v * 257u); }
// 16-bit to 8-bit, the nearest value: (s + 128) ÷ 257 (integer division).
constexpr std::uint8_t narrow16To8(std::uint16_t s) { return static_cast<std::uint8_t>((s + 128u) / 257u); }

// A value as an integer sample: clamped to 0 … 1 (NaN gives 0), scaled and rounded to nearest.
inline std::uint8_t quantize8(double v) {
    return static_cast<std::uint8_t>((v > 0 ? (v < 1 ? v : 1) : 0) * 255.0 + 0.5);
}
inline std::uint16_t quantize16(double v) {
    return static_cast<std::uint16_t>((v > 0 ? (v < 1 ? v : 1) : 0) * 65535.0 + 0.5);
}

// Rec. 709 luma of an RGB triple; exactly the shared value when R = G = B.
template <typename T>
inline T rec709Luma(T r, T g, T b) {
    if (r == g && g == b) return r;
    return static_cast<T>(0.2126) * r + static_cast<T>(0.7152) * g + static_cast<T>(0.0722) * b;
}

// One row of `width` pixels in `format` → RGBA floats (gray → g, g, g, 1; no alpha → 1; premultiplied colour
// divided by alpha, 0 where alpha is 0).
void loadRowRGBA(const std::uint8_t* row, PixelFormat format, int width, float* rgba);
// RGBA floats → one row in `format`: integer samples clamped and rounded, colour multiplied by alpha for
// premultiplied formats, Rec. 709 luma for gray, alpha dropped when the format has none.
void storeRowRGBA(const float* rgba, int width, PixelFormat format, std::uint8_t* row);

// The same pixels in another format: exact integer paths for 8 ↔ 16 bits, the working form otherwise.
ImagingResult<Image> convertedImage(const ImageView& source, PixelFormat format, ColorTag tag = {});
// Converts between two views of the same size.
void convertPixels(const ImageView& source, const MutableImageView& destination);

}  // namespace imaging
