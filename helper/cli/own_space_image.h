// An image file decoded once into a sample buffer in its own colour space and bit depth: nothing is converted
// to another space, no profile is applied, no orientation is honoured. The buffer is what drawing the image
// into a bitmap of its own space gives: below 16 bits per component an 8-bit buffer, at 16 or more a 16-bit
// one (deeper values scaled down), one sample per pixel for gray and four (red, green, blue, padding) for RGB,
// any alpha composited over the zero-filled buffer.
//
// Files: TIFF (1- to 32-bit unsigned integer or 32-bit float samples, strips or tiles, gray or RGB, with or
// without alpha), PNG and JPEG. Palette, CMYK, Lab and every other space are refused as undrawable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// The pixels of one drawn image, rows from the top, no padding at the row ends.
struct SampleBuffer {
    int samplesPerPixel = 1;  // 1 (gray) or 4 (R, G, B, padding)
    int bitsPerSample = 8;    // 8 or 16; 16-bit samples are stored little-endian
    std::size_t bytesPerRow = 0;
    std::vector<std::uint8_t> bytes;

    int bytesPerSample() const { return bitsPerSample / 8; }
    // The first sample of the pixel (gray, or red): 0...255 or 0...65535. The pixel must lie in the buffer.
    std::uint32_t firstSample(std::size_t row, std::size_t column) const;
};

struct OwnSpaceImage {
    enum class Drawing {
        drawn,             // the buffer holds the pixels
        undrawableSpace,   // no buffer can be made for this space and depth (palette, CMYK, Lab, ...)
        unreadablePixels,  // the header read but the pixels did not, or they are too many to hold
    };

    std::int64_t width = 0;
    std::int64_t height = 0;
    int components = 0;        // of the colour space, alpha not counted
    int bitsPerComponent = 0;  // the file's own depth, not the buffer's
    // The embedded ICC profile's description, when the file carries a profile of its own kind of space.
    std::optional<std::string> colourSpaceName;
    Drawing drawing = Drawing::unreadablePixels;
    SampleBuffer buffer;  // empty unless drawn
};

// The largest sample buffer an image may need: larger images are refused rather than risk running the
// program out of memory.
inline constexpr std::uint64_t defaultMaximumSampleBufferBytes = std::uint64_t{1} << 30;

// Decodes the first image of a TIFF, PNG or JPEG file held in memory. None when the bytes are no image of
// these kinds or its header does not read. Never throws for any input.
std::optional<OwnSpaceImage> decodeOwnSpaceImage(std::string_view fileBytes,
                                                 std::uint64_t maximumBufferBytes = defaultMaximumSampleBufferBytes);

}  // namespace cli
