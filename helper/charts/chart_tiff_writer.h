// The bytes of a minimal baseline TIFF: one 8-bit RGB image in one uncompressed strip, little-endian, with
// the print resolution and, when given, an embedded ICC profile. The layout depends only on the inputs, so
// equal inputs give byte-identical files. Only the bytes are built; the caller writes them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace charts {

namespace TIFFWriter {

// Inputs that a TIFF file cannot carry: a pixel buffer of the wrong size, a size, offset or profile length
// beyond 32 bits, or a resolution whose thousandfold does not round to 0...4294967295. Thrown before anything
// is built, so a caller never gets a file whose directory disagrees with its contents.
class LimitError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// The resolution as written: dpi x 1000 rounded half away from zero, over 1000. None when it does not fit
// an unsigned 32-bit numerator (also for NaN and infinities).
std::optional<std::uint32_t> resolutionNumerator(double dpi);

// Whether a width x height RGB image fits the file: width, height, the pixel byte count and the strip
// offset (with a profile of `profileBytes` bytes) each fit 32 bits. Checked without overflow.
bool fitsTIFF(std::int64_t width, std::int64_t height, std::optional<std::uint64_t> profileBytes = std::nullopt);

// The file for `pixels` (3 bytes per pixel, R G B, row by row from the top). Throws LimitError when the
// inputs break the limits above.
std::string rgb(std::span<const std::uint8_t> pixels, std::int64_t width, std::int64_t height, double dpi,
                std::optional<std::string_view> iccProfile = std::nullopt);

// The same file, with the pixel bytes written by `fillPixels` straight into the file's own buffer (it gets the
// width x height x 3 bytes to fill), so a caller that holds the image in another form makes no second copy.
std::string rgb(std::int64_t width, std::int64_t height, double dpi, std::optional<std::string_view> iccProfile,
                const std::function<void(std::span<std::uint8_t>)>& fillPixels);

}  // namespace TIFFWriter

}  // namespace charts
