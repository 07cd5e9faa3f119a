// JPEG files come from anywhere: any bytes must give an image or an error, within the pixel cap, and an image
// that is read must agree with what the header probe said.
#include "platform/imaging/image_files.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    if (imaging::detectImageFileFormat(bytes) != imaging::ImageFileFormat::jpeg) return 0;
    imaging::ImageReadOptions options;
    options.maximumPixels = 1 << 20;
    const auto info = imaging::probeImageData(bytes, "fuzz.jpeg");
    const auto image = imaging::readImageData(bytes, "fuzz.jpeg", options);
    if (image) {
        if (!info || image->width() != info->width || image->height() != info->height) std::abort();
        if (static_cast<std::uint64_t>(image->width()) * static_cast<std::uint64_t>(image->height()) > options.maximumPixels) std::abort();
    }
    return 0;
}
