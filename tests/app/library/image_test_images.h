// Small real images for the image-window tests, written and read by the application's own image files layer.
#pragma once

#include "platform/imaging/image.h"
#include "platform/imaging/image_files.h"
#include "platform/imaging/jpeg_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>

namespace image_test {

// A colour ramp: red rises left to right, green top to bottom, blue fixed; 16 bits per component.
inline imaging::Image rgb16Ramp(int width, int height) {
    auto image = imaging::Image::create(width, height, imaging::PixelFormat::rgb16(), imaging::ColorTag::sRGB());
    EXPECT_TRUE(image);
    for (int y = 0; y < height; ++y) {
        auto* row = image->rowAs<std::uint16_t>(y);
        for (int x = 0; x < width; ++x) {
            row[x * 3] = static_cast<std::uint16_t>(65535 * x / std::max(1, width - 1));
            row[x * 3 + 1] = static_cast<std::uint16_t>(65535 * y / std::max(1, height - 1));
            row[x * 3 + 2] = 20000;
        }
    }
    return std::move(*image);
}

inline std::shared_ptr<const imaging::Image> shared(imaging::Image image) {
    return std::make_shared<const imaging::Image>(std::move(image));
}

enum class Kind { tiff16, jpeg8, png };

// A width × height ramp written as that kind of file.
inline void writeImage(const std::filesystem::path& path, Kind kind, int width = 96, int height = 64,
                       std::optional<imaging::Resolution> resolution = std::nullopt) {
    imaging::Image image = rgb16Ramp(width, height);
    image.setResolution(resolution);
    imaging::ImagingStatus status = std::monostate{};
    if (kind == Kind::tiff16) status = imaging::writeTIFF(path, image);
    if (kind == Kind::jpeg8) status = imaging::writeJPEG(path, image, 92);
    if (kind == Kind::png) status = imaging::writePNG(path, image);
    ASSERT_TRUE(status) << status.error().message;
}

}  // namespace image_test
