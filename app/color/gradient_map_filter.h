// Shows an image as it would print in a process whose tone is known as a ramp of L*a*b* values: the image is
// reduced to gray and every gray level takes the colour of the ramp at that level. Belongs to the main thread.
#pragma once

#include "app/color/color_values.h"
#include "platform/imaging/image.h"

#include <memory>
#include <optional>
#include <vector>

namespace color {

// The ramp resampled linearly to `count` entries (L, a and b each) at evenly spaced positions from its first entry
// to its last; an entry that falls on a position of the ramp is that entry as it stands. The input unchanged for
// count < 2 or fewer than two entries.
std::vector<documents::CIELab> linearlyResampledLab(const std::vector<documents::CIELab>& labs, int count);

// A ramp thinned (or filled) to `count` entries for a gradient map that gets it later: the map spreads whatever
// entries it is given evenly from gray 0 to gray 1, so each entry has to come from the matching even position of
// the whole ramp, or a thinned ramp proofs other tones than the ramp it stands for. Linear between neighbours,
// as the map itself resamples; one entry is repeated `count` times; empty in, empty out.
std::vector<documents::CIELab> rampSampledForGradientMap(const std::vector<documents::CIELab>& labs, int count);

// Each Lab value as an unclamped sRGB colour with alpha 1.
std::vector<ARGB_f> argbColorsFromLab(const std::vector<documents::CIELab>& labs);

class HMGradientMapFilter {
public:
    using ImageRef = imaging::BandSourceRef;

    std::optional<std::vector<documents::CIELab>> inputLabArray;  // first entry colours gray 0, the last gray 1
    ImageRef inputImage;
    ImageRef outputImage;  // the result of the last apply
    const std::optional<imaging::ColorTag> workingColorSpace = imaging::ColorTag::sRGB();
    const int gradientResolution = 256;

    // The colours as a 16-bit RGB gradient one pixel high, each component clamped to 0 … 1; null without colours
    // or without a working colour space.
    std::shared_ptr<const imaging::Image> gradientImage(const std::vector<ARGB_f>& colors) const;
    // outputImage = the image's Rec. 709 luminance mapped through the colours' gradient; without a gradient the
    // previous output stays.
    void apply(const std::vector<ARGB_f>& colors, const ImageRef& image);
    // A print preview in one step: inputImage and inputLabArray take the image and the ramp; the ramp is
    // resampled to the gradient's resolution, turned into sRGB colours, ordered by Rec. 709 luminance (darkest
    // first, equal ones in ramp order) and applied. An empty ramp leaves outputImage as it was.
    void applyLabRamp(const std::vector<documents::CIELab>& labs, const ImageRef& image);
};

}  // namespace color
