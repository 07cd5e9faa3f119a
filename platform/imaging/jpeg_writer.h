// Baseline JPEG out: the one encoder of the application, into memory (thumbnails kept in the job store) or into
// a file (saved soft proofs and previews). Files are written atomically, like every other image file.
#pragma once

#include "platform/imaging/image.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace imaging {

// Baseline JPEG of 8-bit RGB rows (packed, width × 3 bytes each) at quality 0 … 100 (clamped); none for an empty
// image, sides over 65,500 pixels or an encoder failure. A resolution goes into the JFIF header in pixels per inch
// (rounded, 1 … 65,535); without one the header says only the aspect ratio, 1:1.
std::optional<std::vector<std::uint8_t>> encodeJPEG(const std::uint8_t* rgb, int width, int height, int quality,
                                                    std::optional<Resolution> resolution = std::nullopt);

// The source rendered band by band and converted to 8-bit sRGB (pixels with alpha over opaque white), encoded at
// `quality` and written to a temporary file beside `path` that is renamed over it once complete: a failure leaves
// any older file in place. The error names the file. The source's resolution is written in the JFIF header.
ImagingStatus writeJPEG(const std::filesystem::path& path, const BandSource& source, int quality);

}  // namespace imaging
