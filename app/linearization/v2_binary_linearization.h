// Applying a correction curve to a QuadToneRIP curve set: each new ink amount at output step i is the old ink
// amount at input position targetValues[i], read from the old curve by linear interpolation between its two
// neighbouring steps. For the negative workflow the curve set is corrected in reversed step order.
#pragma once

#include <vector>

namespace linearization {

class v2BinaryLinearization {
public:
    // The input position of each of the 256 quad steps: k·100/255 (as 0.39215686274509803 times k).
    static std::vector<double> quadLookupIndices();

    int stepIndexForLin = 1;  // not used by the computation
    std::vector<std::vector<double>> inputValuesToLinearize;
    std::vector<double> targetValues;  // one input position (0 to 100) per output step
    std::vector<double> lookupTableIndices = quadLookupIndices();
    std::vector<std::vector<double>> linearizedOutputArray;
    bool forDN = false;

    // One output channel per input channel, as long as the first channel; output steps beyond the correction
    // curve stay 0. A channel that is 0 on both sides of a position gives 0 there; an interpolation that is not
    // a finite number (a position past the last step) gives the lower step's value. A channel shorter than the
    // first reads its last value where it ends (an empty one reads 0). No channels give no channels.
    std::vector<std::vector<double>> linearize(const std::vector<std::vector<double>>& channels) const;
};

}  // namespace linearization
