// Internal: libtiff opened with per-file error handlers, over our byte input or an output descriptor.
#pragma once

#include "platform/imaging/file_io.h"
#include "platform/imaging/pixel_format.h"

#include <tiffio.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace imaging::detail {

// Messages libtiff reported for one file.
struct TiffMessages {
    std::string firstError;
    // The first warning that data ended before the rows it was to hold (see tiff_damage.h): a reader that finds
    // it set after a decode refuses the strip or tile as damaged. Other warnings are dropped.
    std::string firstDamage;

    // Whether nothing was reported that leaves a decoded strip or tile partly made up.
    bool whole() const { return firstDamage.empty(); }
};

// Owns a TIFF*; closes it on destruction.
class TiffFile {
public:
    TiffFile() = default;
    explicit TiffFile(TIFF* tif) : tif_(tif) {}
    TiffFile(TiffFile&& other) noexcept : tif_(other.tif_) { other.tif_ = nullptr; }
    TiffFile& operator=(TiffFile&&) = delete;
    TiffFile(const TiffFile&) = delete;
    ~TiffFile() { close(); }
    TIFF* get() const { return tif_; }
    explicit operator bool() const { return tif_ != nullptr; }
    void close() {
        if (tif_) TIFFClose(tif_);
        tif_ = nullptr;
    }

private:
    TIFF* tif_ = nullptr;
};

// Opens for reading; no single libtiff allocation may exceed `allocationLimit` bytes (0: no limit).
TiffFile openTiffForReading(InputBytes& input, const std::string& name, TiffMessages& messages,
                            tmsize_t allocationLimit);
// Opens a descriptor for writing (mode "w" or "w8"); the descriptor stays open after TIFFClose.
TiffFile openTiffForWriting(int fd, const std::string& name, const char* mode, TiffMessages& messages);

// The tags of the current directory that say how its samples are stored, read once for every TIFF reader;
// each reader decides from them what it can read. A missing Photometric tag reads as RGB for three or more
// samples, else MinIsBlack.
struct TiffTags {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t bitsPerSample = 1;
    std::uint16_t samplesPerPixel = 1;
    std::uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    std::uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    std::uint16_t compression = COMPRESSION_NONE;
    std::uint16_t orientation = ORIENTATION_TOPLEFT;  // as stored, unchecked
    std::uint16_t inkSet = INKSET_CMYK;
    bool hasExtraSamplesTag = false;
    std::optional<std::uint16_t> firstExtraSample;  // the first ExtraSamples entry, when there is one
    std::vector<std::uint8_t> icc;
    // X and Y resolution in pixels per inch, when both are given in inches or centimetres (not checked further).
    std::optional<Resolution> resolution;
};

TiffTags readTiffTags(TIFF* tif);

// Most bytes a stored pixel may take: eight 32-bit samples, more than any layout read here stores. A header of a
// few pixels with thousands of samples each would otherwise size gigabytes of strips and rows.
inline constexpr std::uint64_t maximumStoredPixelBytes = 32;

// Whether every strip or tile of the current directory has a place in the file. libtiff pads a table of strip
// offsets shorter than the image needs with zeros, and an offset of 0 points at the file's header, never at pixel
// data: reading such a file would decode the header over and over, as many times as the image's size says.
bool everyStripIsStored(TIFF* tif);

}  // namespace imaging::detail
