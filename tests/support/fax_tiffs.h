#pragma once
// Fax (CCITT Group 3 and Group 4) TIFFs made with libtiff for tests, whole or with the data of a page cut short,
// as a scanner or a damaged download leaves them. Header-only: its users link libtiff through the imaging layer.

#include <tiffio.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// One page of a fax TIFF: 1 bit per pixel, min-is-white, every pixel black (or white).
struct FaxPage {
    std::uint16_t compression = COMPRESSION_CCITTFAX4;
    std::uint32_t width = 64;
    std::uint32_t height = 1000;
    std::uint32_t rowsPerStrip = 1000;
    bool black = true;
    // When set, the page is one strip holding the first `keep` bytes of the data of a whole page of the same width
    // (up to 1,000 rows of it), and its strip byte count says so: the header claims `height` rows all the same.
    std::optional<std::uint32_t> keep;
};

namespace fax_detail {

inline void setPageTags(TIFF* tif, const FaxPage& page, std::uint32_t height, std::uint32_t rowsPerStrip,
                        std::size_t index, std::size_t count) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, page.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, page.compression);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    if (count > 1) {
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(tif, TIFFTAG_PAGENUMBER, static_cast<std::uint16_t>(index), static_cast<std::uint16_t>(count));
    }
}

inline void writeRows(TIFF* tif, const FaxPage& page, std::uint32_t height) {
    std::vector<std::uint8_t> row((page.width + 7) / 8, page.black ? 0xFF : 0x00);
    for (std::uint32_t y = 0; y < height; ++y) TIFFWriteScanline(tif, row.data(), y, 0);
}

// The compressed data of a whole page `page.width` wide and `rows` high.
inline std::vector<std::uint8_t> encodedPage(const FaxPage& page, std::uint32_t rows,
                                             const std::filesystem::path& scratch) {
    TIFF* tif = TIFFOpen(scratch.c_str(), "w");
    if (!tif) return {};
    setPageTags(tif, page, rows, rows, 0, 1);
    writeRows(tif, page, rows);
    TIFFClose(tif);
    std::vector<std::uint8_t> data;
    if (TIFF* read = TIFFOpen(scratch.c_str(), "r")) {
        data.resize(static_cast<std::size_t>(TIFFGetStrileByteCount(read, 0)));
        if (TIFFReadRawStrip(read, 0, data.data(), static_cast<tmsize_t>(data.size())) < 0) data.clear();
        TIFFClose(read);
    }
    std::filesystem::remove(scratch);
    return data;
}

}  // namespace fax_detail

// Writes the pages to `path` (a page with `keep` cut as it says); false when libtiff could not.
inline bool writeFaxTIFF(const std::filesystem::path& path, const std::vector<FaxPage>& pages) {
    const std::filesystem::path scratch = path.string() + ".whole";
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif) return false;
    bool ok = true;
    for (std::size_t i = 0; i < pages.size() && ok; ++i) {
        const FaxPage& page = pages[i];
        if (page.keep) {
            std::vector<std::uint8_t> data =
                fax_detail::encodedPage(page, std::min<std::uint32_t>(page.height, 1000), scratch);
            ok = data.size() >= *page.keep;
            fax_detail::setPageTags(tif, page, page.height, page.height, i, pages.size());
            ok = ok && TIFFWriteRawStrip(tif, 0, data.data(), static_cast<tmsize_t>(*page.keep)) >= 0;
        } else {
            fax_detail::setPageTags(tif, page, page.height, page.rowsPerStrip, i, pages.size());
            fax_detail::writeRows(tif, page, page.height);
        }
        ok = ok && TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
    return ok;
}

// The compressed data of one whole black page, for files whose header is forged around it.
inline std::vector<std::uint8_t> faxPageData(const FaxPage& page, const std::filesystem::path& scratch) {
    return fax_detail::encodedPage(page, page.height, scratch);
}

inline void writeFileBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::uint8_t> fileBytesOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The 138-byte Group 4 file of a cut strip whose header claims 8,875 × 64,000 pixels (568 Mpx): 16 bytes of a
// whole page's data. Decoded as far as its data goes, the rest would be made up, row after row of the claim.
inline std::vector<std::uint8_t> faxClaimingHundredsOfMegapixels(const std::filesystem::path& scratch) {
    writeFaxTIFF(scratch, {{.width = 8875, .height = 64000, .rowsPerStrip = 64000, .keep = 16}});
    std::vector<std::uint8_t> bytes = fileBytesOf(scratch);
    std::filesystem::remove(scratch);
    return bytes;
}

}  // namespace testing_support
