// Image decoding never crashes, never reads outside the file or the buffer, and a drawn image's buffer has
// exactly the size its header and depth give; reading the ramp's bands from it stays inside it.
#include "helper/cli/own_space_image.h"
#include "helper/cli/read_ramp_command.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace cli;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A small limit keeps each run quick; what matters is how the decoders meet damaged and lying files.
    constexpr std::uint64_t limit = std::uint64_t{16} << 20;
    const auto image = decodeOwnSpaceImage(std::string_view(reinterpret_cast<const char*>(data), size), limit);
    if (!image || image->drawing != OwnSpaceImage::Drawing::drawn) return 0;
    const SampleBuffer& buffer = image->buffer;
    const std::uint64_t expected = static_cast<std::uint64_t>(image->width) *
                                   static_cast<std::uint64_t>(image->height) *
                                   static_cast<std::uint64_t>(buffer.samplesPerPixel * buffer.bytesPerSample());
    if (buffer.bytes.size() != expected || expected > limit) __builtin_trap();
    const long long bands = image->width < 256 ? image->width : 256;
    (void)cli::rampValues(*image, bands);
    return 0;
}
