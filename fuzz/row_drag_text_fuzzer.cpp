// The print layout's image list takes a drag of its rows as text, which another program can also put on the
// drag: any text must give ids that write back to themselves, and reordering by them must keep every image
// exactly once.
#include "app/print_layout/image_table_rules.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace sheet;

namespace {

// Four images with fixed ids; the first dragged ids (when they differ from each other) name two of them.
std::vector<PlacedImage> images(const std::vector<UUID>& dragged) {
    std::vector<PlacedImage> list;
    for (std::uint8_t i = 0; i < 4; ++i) {
        list.push_back(PlacedImage{.sourceURL = FileURL(std::filesystem::path("/s/" + std::to_string(i) + ".tif"))});
        list.back().id.bytes[15] = static_cast<std::uint8_t>(0xF0 + i);
    }
    for (std::size_t i = 0; i < dragged.size() && i < 2; ++i) {
        const bool taken = std::any_of(list.begin(), list.end(), [&](const PlacedImage& image) {
            return image.id == dragged[i];
        });
        if (!taken) list[i * 2].id = dragged[i];
    }
    return list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<UUID> ids = print_layout::ImageTableRules::idsFromPasteboardText(text);
    if (print_layout::ImageTableRules::idsFromPasteboardText(print_layout::ImageTableRules::pasteboardText(ids)) != ids)
        std::abort();

    const std::vector<PlacedImage> list = images(ids);
    const std::size_t row = size == 0 ? 0 : data[0] % (list.size() + 1);
    const auto reordered = print_layout::ImageTableRules::reorderedImages(list, ids, row);
    if (!reordered) return 0;
    if (reordered->size() != list.size()) std::abort();
    for (const PlacedImage& image : list) {
        if (std::count_if(reordered->begin(), reordered->end(),
                          [&](const PlacedImage& moved) { return moved.id == image.id; }) != 1)
            std::abort();
    }
    return 0;
}
