// Every file placed on a sheet is decoded here: any bytes, under any of the accepted extensions, must give an
// entry whose preview agrees with its header, or a refusal; never a crash, a hang or memory sized from the
// header alone. The bytes go to a file (the decoders read files) whose extension the last byte chooses, as the
// cache treats layered formats' alpha differently. Small pictures are also rendered whole, as a print does.
#include "app/sheet/source_image_cache.h"
#include "platform/imaging/band_rendering.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace sheet;

namespace {

const std::filesystem::path& folder() {
    static const std::filesystem::path made = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "source-image-fuzz.XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        return std::filesystem::path(pattern);
    }();
    return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const char* const extensions[] = {"tif", "png", "jpg", "psd"};
    const std::filesystem::path path = folder() / (std::string("input.") + extensions[size > 0 ? data[size - 1] % 4 : 0]);
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    SourceImageCache::Refusal why = SourceImageCache::Refusal::unreadable;
    const auto entry = SourceImageCache::decode(path, 256, &why);
    const auto header = SourceImageCache::headerInfo(path);
    if (entry) {
        if (!header || !(header->pixelSize == entry->pixelSize)) std::abort();
        if (!entry->preview || entry->preview->width() > 256 || entry->preview->height() > 256) std::abort();
        const imaging::BandSource& full = *entry->full;
        if (static_cast<std::uint64_t>(full.width()) * static_cast<std::uint64_t>(full.height()) <= (1u << 20)) {
            (void)imaging::renderImage(full);
        }
    }
    std::filesystem::remove(path);
    return 0;
}
