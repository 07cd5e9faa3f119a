// The values under the eyedropper. A sampler copies an image once into a plain 8-bit bitmap, so the value under
// the mouse is read on every move with one multiplication and one byte read, no colour conversion. The gray
// sampler holds gray γ2.2 (no alpha; translucent pixels over black), the RGB sampler sRGB with alpha
// premultiplied (red, green, blue, alpha). Immutable once made, so reads need no lock.
#pragma once

#include "platform/imaging/image.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace sheet {

// The bitmap a sampler holds: row 0 is the top of the image.
struct SamplerBitmap {
    int width = 0;
    int height = 0;
    std::size_t bytesPerRow = 0;     // the row stride, padded to 16 bytes
    std::vector<std::uint8_t> data;  // bytesPerRow × height bytes

    // The column and row under a point in unit coordinates (y = 0 is the bottom row); nothing outside 0 … 1.
    std::optional<std::pair<int, int>> pixelAtUnit(double x, double y) const;
};

class GraySampler : public SamplerBitmap {
public:
    // Renders the image (band by band) and copies it into a gray bitmap, each pixel converted to gray γ2.2.
    // Nothing for an image without pixels, one too large to copy, or pixels that cannot be converted.
    static std::shared_ptr<const GraySampler> make(const imaging::BandSource& image);
    // The gray value (0 … 1) under a point in unit coordinates, or nothing outside the unit square.
    std::optional<double> valueAtUnit(double x, double y) const;
};

class RGBSampler : public SamplerBitmap {
public:
    struct RGB {
        std::uint8_t red = 0, green = 0, blue = 0;
        friend bool operator==(const RGB&, const RGB&) = default;
    };
    // Renders the image and copies it into an sRGB bitmap with premultiplied alpha.
    static std::shared_ptr<const RGBSampler> make(const imaging::BandSource& image);
    // The red, green and blue bytes under a point in unit coordinates, or nothing.
    std::optional<RGB> valueAtUnit(double x, double y) const;
};

}  // namespace sheet
