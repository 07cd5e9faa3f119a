// Ink-component files come from other machines and older versions: any text is decoded whole or refused with
// the JSON error, never with another exception, and a decoded component keeps every row it was given.
#include "app/curvefiles/vlm_ink_component.h"

#include "app/print_layout/correction_profile_files.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace curvefiles;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    VLMInkComponent component;
    try {
        component = VLMInkComponent::decodeDocument(text);
    } catch (const platform::JsonError&) {
        return 0;
    }
    const auto document = platform::parseJson(text);
    if (document.at("quad").size() != component.quad.size() || document.at("lab").size() != component.lab.size() ||
        document.at("inkList").size() != component.inkList.size()) {
        std::abort();
    }
    // The target ramp takes exactly the rows of three or more values.
    std::size_t full = 0;
    for (const auto& row : component.lab) full += row.size() >= 3 ? 1 : 0;
    if (print_layout::CorrectionProfileFiles::inkComponentTarget(component).size() != full) std::abort();
    return 0;
}
