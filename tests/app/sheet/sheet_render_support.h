// Helpers of the sheet renderer and overlay tests: real source files written to a temporary folder, sheet
// documents placing them, and pixel readers over rendered pages.
#pragma once

#include "app/sheet/sheet_document.h"
#include "app/sheet/sheet_renderer.h"
#include "app/sheet/source_image_cache.h"
#include "platform/files.h"
#include "platform/imaging/band_rendering.h"
#include "platform/imaging/image.h"
#include "platform/imaging/image_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace sheetrender {

// An untagged 8-bit TIFF at `to` of the very pixels the cache decodes from `from`: the renderer reads a TIFF by
// strip, so a sheet of twins renders as the sheet of the originals did before any sharing of decodes.
inline std::filesystem::path writeTIFFTwin(const std::filesystem::path& from, const std::filesystem::path& to) {
    const auto entry = sheet::SourceImageCache::decode(from, 1600);
    EXPECT_TRUE(entry);
    if (!entry) return {};
    auto pixels = imaging::renderImage(*entry->full);
    EXPECT_TRUE(pixels);
    if (!pixels) return {};
    imaging::TiffWriteOptions options;
    options.embedProfile = false;
    EXPECT_TRUE(imaging::writeTIFF(to, *pixels, options));
    return to;
}

// A 16-bit RGB image whose pixel (x, y) (rows from the top) is `colour(x, y)` as three codes.
inline imaging::Image rgb16(int width, int height,
                            const std::function<std::array<std::uint16_t, 3>(int x, int y)>& colour) {
    auto image = imaging::Image::create(width, height, imaging::PixelFormat::rgb16(), imaging::ColorTag::sRGB());
    for (int y = 0; y < height; ++y) {
        auto* row = image->rowAs<std::uint16_t>(y);
        for (int x = 0; x < width; ++x) {
            const auto c = colour(x, y);
            row[3 * x] = c[0];
            row[3 * x + 1] = c[1];
            row[3 * x + 2] = c[2];
        }
    }
    return std::move(*image);
}

inline imaging::Image solidRGB16(int width, int height, std::uint16_t value) {
    return rgb16(width, height, [=](int, int) { return std::array<std::uint16_t, 3>{value, value, value}; });
}

// A folder of source files; every file is a real 16-bit sRGB TIFF read back through the cache.
class Sources {
public:
    Sources() : cache(std::make_shared<sheet::SourceImageCache>()) {}

    // `embedProfile` false writes an untagged file, which reads back as sRGB without a profile conversion.
    std::filesystem::path write(const std::string& name, const imaging::Image& image, bool embedProfile = true) {
        const auto path = folder.path() / name;
        imaging::TiffWriteOptions options;
        options.embedProfile = embedProfile;
        const auto status = imaging::writeTIFF(path, image, options);
        EXPECT_TRUE(status) << path;
        return path;
    }

    platform::TemporaryDirectory folder{"sheet-render-test"};
    std::shared_ptr<sheet::SourceImageCache> cache;
};

// A sheet of `width` × `height` points with nothing on it, no mirroring, gray negatives.
inline sheet::SheetDocument blankSheet(double width, double height) {
    sheet::SheetDocument document;
    document.layout.paperSize = {width, height};
    document.layout.imageableBounds = sheet::PageRect(0, 0, width, height);
    document.layout.mirrorDefault = false;
    return document;
}

inline sheet::PlacedImage placed(const std::filesystem::path& file, sheet::PageRect frame) {
    sheet::PlacedImage image{.sourceURL = sheet::FileURL(file)};
    image.frame = frame;
    return image;
}

// The sample of channel `channel` at (x, y), rows from the top, as a fraction of full scale.
inline double sample(const imaging::Image& image, int x, int y, int channel = 0) {
    const int channels = image.format().channels();
    if (image.format().sampleType == imaging::SampleType::u16) {
        return image.rowAs<std::uint16_t>(y)[x * channels + channel] / 65535.0;
    }
    return image.rowAs<std::uint8_t>(y)[x * channels + channel] / 255.0;
}

// Whether the pixel is darker than half (any colour channel).
inline bool dark(const imaging::Image& image, int x, int y) {
    const int colours = image.format().layout == imaging::ChannelLayout::gray ? 1 : 3;
    for (int c = 0; c < colours; ++c) {
        if (sample(image, x, y, c) < 0.5) return true;
    }
    return false;
}

// The smallest rectangle (bitmap pixels, rows from the top) holding every dark pixel of `area`; empty when none.
inline imaging::PixelRect darkBounds(const imaging::Image& image, imaging::PixelRect area) {
    area = area.intersected({0, 0, image.width(), image.height()});
    int x0 = INT32_MAX, y0 = INT32_MAX, x1 = -1, y1 = -1;
    for (int y = area.y; y < area.y + area.height; ++y) {
        for (int x = area.x; x < area.x + area.width; ++x) {
            if (!dark(image, x, y)) continue;
            x0 = std::min(x0, x);
            y0 = std::min(y0, y);
            x1 = std::max(x1, x);
            y1 = std::max(y1, y);
        }
    }
    if (x1 < 0) return {};
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

}  // namespace sheetrender
