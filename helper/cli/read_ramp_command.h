// `pellor-lr read-ramp <rendered.tif> [--out values.txt] [--bands 256]`: the values of a rendered probe
// ramp, one per band, read in the file's own colour space and depth from the middle of each band on the
// middle row, so an export goes into `identify` without anybody picking pixels.
#pragma once

#include "helper/cli/own_space_image.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

inline constexpr long long defaultRampBandCount = 256;

// The --bands value as a whole decimal number; 256 when absent, not such a number, or negative.
long long rampBandCount(const std::optional<std::string>& option);

// One value per band from the left: the first sample of the pixel in the middle of the band on the middle
// row. The image must be drawn and at least as wide as the band count.
std::vector<double> rampValues(const OwnSpaceImage& image, long long bandCount);

// The values as whole numbers, one per line, each line ended by a line feed; "\n" alone for no values.
std::string rampValuesText(const std::vector<double>& values);

}  // namespace cli
