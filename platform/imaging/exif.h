// Internal: the two EXIF facts image readers use, read from a TIFF-structured EXIF block ("II*\0…" or
// "MM\0*…", without the "Exif\0\0" prefix). Every offset is bounds-checked; damaged blocks give nothing.
#pragma once

#include "platform/imaging/pixel_format.h"

#include <cstdint>
#include <optional>
#include <span>

namespace imaging::detail {

struct ExifFacts {
    std::optional<int> orientation;         // 1 … 8
    std::optional<Resolution> resolution;   // from XResolution, YResolution and ResolutionUnit (inch or cm)
};

ExifFacts parseExif(std::span<const std::uint8_t> tiffStructure);

}  // namespace imaging::detail
