// Develop-preset parsing never crashes on any input, and whatever parses gives a master curve that either is
// none or a valid curve on the grid.
#include "helper/cli/xmp_preset_reader.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace cli;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto preset = XMPPresetReader::parse(text);
    if (preset) {
        (void)preset->name();
        (void)preset->group();
        if (const auto curve = preset->masterPointCurve()) {
            if (curve->count() < 2 || curve->points().back().input > 255) __builtin_trap();
        }
    }
    (void)XMPPresetReader::parsePoint(text.substr(0, text.find('\n')));
    return 0;
}
