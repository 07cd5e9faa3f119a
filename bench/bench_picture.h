// An 8-bit sRGB picture with a little of everything in it (a horizontal and a vertical ramp, a diagonal ripple),
// shared by the benchmarks that render previews from a decoded source.
#pragma once

#include "platform/imaging/image.h"

#include <cstdint>
#include <utility>

namespace bench {

inline imaging::Image benchPicture(int width, int height) {
    auto image = imaging::Image::create(width, height, imaging::PixelFormat::rgb8(), imaging::ColorTag::sRGB());
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = image->rowAs<std::uint8_t>(y);
        for (int x = 0; x < width; ++x) {
            row[3 * x] = static_cast<std::uint8_t>(x * 255 / width);
            row[3 * x + 1] = static_cast<std::uint8_t>(y * 255 / height);
            row[3 * x + 2] = static_cast<std::uint8_t>((x + y) & 0xff);
        }
    }
    return std::move(*image);
}

}  // namespace bench
