// The working image of the scanned-target reader as whole 16-bit pixels: what the straightening steps resample,
// what the scan calibration corrects and what a corrected scan is saved from.
#pragma once

#include "platform/imaging/image.h"
#include "shared/target/scan/scan_image.h"

namespace scantarget {

// The whole image rendered into 16-bit RGBA in sRGB (its colour space converted; untagged pixels as they are),
// with straight or premultiplied alpha; sources without alpha come out opaque.
imaging::ImagingResult<imaging::Image> renderRGBA16(const scan::ScanImage& image,
                                                    imaging::AlphaMode alpha = imaging::AlphaMode::straight);

}  // namespace scantarget
