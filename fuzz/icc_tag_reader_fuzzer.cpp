// Embedded and installed ICC profiles come from anywhere. Little CMS opens them; what reads their tags and
// header after it must cope with any bytes: the sheet renderer's working-space check and matrix-shaper
// conversion, the scan reader's sRGB comparison and naming, and the printer-profile header scan.
#include "app/color/icc_profile_info.h"
#include "app/sheet/sheet_composition.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/imaging/image.h"
#include "shared/target/scan/scan_image.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string_view>
#include <vector>

using namespace color;
using namespace scan;
using namespace sheet;

namespace {

// A small image of every level pattern in the given format, tagged with the profile.
imaging::BandSourceRef taggedImage(const std::vector<std::uint8_t>& profile, imaging::PixelFormat format) {
    auto created = imaging::Image::create(4, 4, format, imaging::ColorTag::icc(profile));
    if (!created.ok()) return nullptr;
    auto image = std::make_shared<imaging::Image>(std::move(created).value());
    for (int y = 0; y < image->height(); ++y) {
        std::uint8_t* row = image->row(y);
        const std::size_t bytes = static_cast<std::size_t>(image->width()) * format.bytesPerPixel();
        for (std::size_t i = 0; i < bytes; ++i) row[i] = static_cast<std::uint8_t>(i * 37 + static_cast<std::size_t>(y) * 91);
    }
    return image;
}

void render(const imaging::BandSourceRef& source) {
    if (!source) return;
    auto out = imaging::Image::create(source->width(), source->height(), source->format());
    if (!out.ok()) return;
    imaging::Image image = std::move(out).value();
    (void)source->renderRows(0, source->height(), image.mutableView());
}

const std::filesystem::path& profileFolder() {
    static const std::filesystem::path folder = [] {
        static platform::TemporaryDirectory directory("icc-fuzz");
        platform::RootPaths roots = platform::Roots::current();
        roots.iccProfileFolders = {directory.path()};
        platform::Roots::set(roots);
        return directory.path();
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> profile(data, data + size);
    for (const auto format : {imaging::PixelFormat::rgb8(), imaging::PixelFormat::gray16()})
        render(sheetcomposition::inWorkingSpace(taggedImage(profile, format)));

    const imaging::ColorTag tag = imaging::ColorTag::icc(profile);
    (void)ScanColorSpaces::isSRGB(tag);
    (void)ScanColorSpaces::displayName(tag);

    {
        std::ofstream file(profileFolder() / "printer.icc", std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    (void)ICCProfileInfo::installedPrinterRGBProfiles();
    return 0;
}
