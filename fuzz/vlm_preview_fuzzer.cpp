// Toning-profile files come from another application and are previewed when selected in the profile library:
// any text gives a preview or none, never an exception or a crash, and a preview holds exactly the first
// component's channels (at least one) and the ink names the file lists.
#include "app/library/profile_library_model.h"

#include "platform/json.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto preview = library::VLMPreview::decode(text);
    if (!preview) return 0;
    if (preview->kChannels.empty()) std::abort();
    const platform::Json document = platform::parseJson(text);
    if (document.at("inkComponents").at(0).at("channels").size() != preview->kChannels.size()) std::abort();
    const auto inks = document.find("inkList");
    const std::size_t listed = inks == document.end() || inks->is_null() ? 0 : inks->size();
    if (listed != preview->inkList.size()) std::abort();
    return 0;
}
