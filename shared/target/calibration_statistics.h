// Small robust statistics for calibration measurements: medians, the replicate-rejecting mean and linear
// interpolation along a ramp. Nothing here fails: empty input gives 0 (or a zero Lab value).
#pragma once

#include "shared/documents/cielab.h"

#include <vector>

namespace target {

namespace VLMCalibrationStatistics {

// Replicates further than this from their median L* are left out of a trimmed mean.
inline constexpr double defaultReplicateRejectionL = 4.0;

// Middle value after sorting (mean of the two middle values for an even count); 0 when empty. NaN sorts last.
double median(const std::vector<double>& values);
// Medians of L*, a* and b* taken separately.
documents::CIELab medianLab(const std::vector<documents::CIELab>& values);
// Arithmetic means of L*, a* and b*; (0, 0, 0) when empty.
documents::CIELab meanLab(const std::vector<documents::CIELab>& values);
// Mean of the readings within `rejectionThresholdL` of the median L*. Fewer than three readings, or none left
// after the cut, average everything.
documents::CIELab trimmedMeanLab(const std::vector<documents::CIELab>& values,
                                 double rejectionThresholdL = defaultReplicateRejectionL);
// Largest minus smallest; 0 when empty.
double spread(const std::vector<double>& values);
// Piecewise-linear y at x over ascending xs, clamped to the end values outside them. 0 when the lists are empty
// or of different lengths. Where xs does not rise, the segment's upper y is taken.
double linearInterpolate(double x, const std::vector<double>& xs, const std::vector<double>& ys);

}  // namespace VLMCalibrationStatistics

}  // namespace target
