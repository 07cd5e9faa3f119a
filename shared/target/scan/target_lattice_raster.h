// The detector's working copy of an image: at most workingMaximumDimension pixels on its long side, rendered in
// 8-bit sRGB, with the channel of the widest tonal range picked out. Internal to the detector.
#pragma once

#include "platform/imaging/image.h"
#include "shared/target/scan/target_lattice_detector.h"

namespace scan {

struct VLMTargetLatticeDetector::WorkingRaster {
    imaging::Image rgba8;
    ScanRect bounds;    // extent of the downscaled image
    double factor = 1;  // downscaling factor f (map pixels per image pixel)
    // The channel of the widest 1–99 % range (red first on ties) and its 1 % and 99 % levels.
    int channel = 0;
    int low = 0;
    int high = 0;
    int range = 0;

    void analyse();
    // That channel as a gray image.
    imaging::Image channelImage() const;
};

}  // namespace scan
