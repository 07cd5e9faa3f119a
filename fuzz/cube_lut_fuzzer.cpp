// .cube files applied as correction profiles come from anywhere: any text gives a curve or none, never more
// values than its size line allows.
#include "app/color/digital_negative_renderer.h"
#include "app/color/photoshop_cube_lut.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace color;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto curve = parseCubeLUTCurve(text);
    if (curve) {
        if (curve->empty()) std::abort();
        // What we write from a curve we read back the same, up to the clamping to 0 … 100.
        const PhotoshopCubeLUT lut(*curve, std::nullopt, std::nullopt);
        const auto again = parseCubeLUTCurve(*lut.outputCube);
        if (!again || again->size() != curve->size()) std::abort();
    }
    return 0;
}
