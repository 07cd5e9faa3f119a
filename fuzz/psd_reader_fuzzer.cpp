// Layered documents come from anywhere: any bytes must give the flattened image or nothing, within the pixel
// cap, and an image that is read must agree with its header.
#include "app/sheet/psd_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const auto header = sheet::readPSDHeader(bytes);
    const auto image = sheet::readPSD(bytes, 1 << 20);
    if (image) {
        if (!header || image->image.width() != header->width || image->image.height() != header->height) std::abort();
        if (static_cast<std::uint64_t>(header->width) * static_cast<std::uint64_t>(header->height) > (1u << 20)) std::abort();
    }
    return 0;
}
