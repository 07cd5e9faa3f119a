// What every libtiff reader of the program shares to tell a whole strip from one its data ran out of.
//
// libtiff decodes a fax (CCITT) or JPEG strip that ends early as far as the data goes, fills the rest of the strip
// and reports success, with only a warning ("Premature EOF at line …", "Premature end of JPEG data") to say so.
// Readers therefore keep that warning and refuse the strip as damaged once they find it after a decode.
//
// Each row of a fax codec takes at least one bit, so a strip or tile with fewer bits than rows cannot be whole:
// readers refuse such a file before decoding anything. Without that, a few hundred bytes claiming hundreds of
// megapixels would be decoded as far as the data goes and every other row made up, at the cost of the whole
// claimed picture.
#pragma once

#include <tiffio.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string_view>

namespace imaging {

// Whether a libtiff warning says that data ended before the rows it was to hold.
inline bool tiffWarningSaysDataEndedEarly(std::string_view text) {
    constexpr std::string_view word = "premature";
    const auto found = std::search(text.begin(), text.end(), word.begin(), word.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == b;
    });
    return found != text.end();
}

// Whether every strip or tile of the current directory has bits enough for the rows it claims (judged for the
// fax codecs only; any other compression passes).
inline bool tiffStripsCanHoldTheirRows(TIFF* tif) {
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (compression != COMPRESSION_CCITTRLE && compression != COMPRESSION_CCITTRLEW &&
        compression != COMPRESSION_CCITTFAX3 && compression != COMPRESSION_CCITTFAX4) {
        return true;
    }
    std::uint32_t height = 0;
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    const bool tiled = TIFFIsTiled(tif) != 0;
    std::uint32_t unitRows = height;
    if (tiled) {
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &unitRows);
    } else {
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &unitRows);
        unitRows = std::min(unitRows, height);
    }
    if (unitRows == 0) return height == 0;
    const std::uint32_t count = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    const std::uint64_t stripsPerPlane = (std::uint64_t{height} + unitRows - 1) / unitRows;
    for (std::uint32_t unit = 0; unit < count; ++unit) {
        std::uint64_t rows = unitRows;
        if (!tiled) {
            const std::uint64_t top = unit % stripsPerPlane * unitRows;
            rows = std::min<std::uint64_t>(unitRows, height - top);
        }
        if (rows > TIFFGetStrileByteCount(tif, unit) * 8) return false;
    }
    return true;
}

}  // namespace imaging
