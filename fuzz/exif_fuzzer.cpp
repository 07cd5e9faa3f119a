// EXIF blocks come from any camera or editor: every offset must be checked, and whatever is found must be a
// valid orientation and a positive resolution.
#include "platform/imaging/exif.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto facts = imaging::detail::parseExif({data, size});
    if (facts.orientation && (*facts.orientation < 1 || *facts.orientation > 8)) std::abort();
    if (facts.resolution && !(facts.resolution->x > 0 && facts.resolution->y > 0)) std::abort();
    return 0;
}
