// The helper's own PNG decoding stops with the picture's last row: a file whose image data goes on after its
// rows, for a gibibyte of zeros, is drawn as it is and quickly, and so is the same file cut off a little after
// its rows, which shows that nothing after them is read, so nothing after them is inflated.
#include "helper/cli/own_space_image.h"
#include "support/inflating_png.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using namespace cli;

namespace {

std::string drawnDifference(const std::vector<std::uint8_t>& bytes, const inflating_png::Picture& picture) {
    const std::optional<OwnSpaceImage> image =
        decodeOwnSpaceImage(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!image) return "no image";
    if (image->drawing != OwnSpaceImage::Drawing::drawn) return "not drawn";
    if (image->width != picture.width || image->height != picture.height) return "size";
    const SampleBuffer& buffer = image->buffer;
    if (buffer.bitsPerSample != 8) return "depth";
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        for (std::uint32_t x = 0; x < picture.width; ++x) {
            for (int c = 0; c < picture.channels; ++c) {
                const std::uint8_t drawn =
                    buffer.bytes[y * buffer.bytesPerRow + x * static_cast<std::size_t>(buffer.samplesPerPixel) +
                                 static_cast<std::size_t>(c)];
                if (drawn != picture.samples[(std::size_t{y} * picture.width + x) * picture.channels + c])
                    return "pixel " + std::to_string(x) + "," + std::to_string(y);
            }
        }
    }
    return "";
}

TEST(OwnSpacePng, DecodingStopsWithTheLastRow) {
    const std::vector<inflating_png::Picture> pictures = {
        inflating_png::pattern(8, 8, 3, false),
        inflating_png::pattern(5, 3, 1, false),
        inflating_png::pattern(7, 5, 1, true),
    };
    for (const inflating_png::Picture& picture : pictures) {
        SCOPED_TRACE(std::to_string(picture.width) + "x" + std::to_string(picture.height) +
                     (picture.interlaced ? " interlaced" : ""));
        std::vector<std::uint8_t> bytes = inflating_png::bytes(picture, 1024);
        EXPECT_EQ(drawnDifference(bytes, picture), "");
        // libpng takes the image data 8 KiB at a time and the rows lie in the first piece: a file that ends
        // there draws just the same.
        bytes.resize(inflating_png::imageDataStart + 8192);
        EXPECT_EQ(drawnDifference(bytes, picture), "");
    }
}

}  // namespace
