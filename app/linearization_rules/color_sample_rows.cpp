/*
 * Supplies the data and geometry of a panel of ink patches: the tones of its two rows, the colour
 * and text of one tone, the patch at a pointer position and the place of the label. The functions
 * keep no state. The index from colorSamplePatchIndex is valid only for a row of the sampleCount
 * it was given.
 */
#include "app/linearization_rules/color_sample_rows.h"

#include "platform/numbers.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace color;

namespace linearization_rules {

using namespace documents;

std::vector<CIELab> inkSamplePlaceholderRow() {
    std::vector<CIELab> row{CIELab(99.9, 0, 0), CIELab(95.9, 0, 0)};
    for (int L = 90; L >= 5; L -= 5) row.emplace_back(L, 0, 0);
    row.emplace_back(0.1, 0, 0);
    return row;
}

InkSampleRows inkSampleRows(const std::vector<std::vector<CIELab>>& lists, const std::vector<CIELab>& placeholder) {
    // Both rows start as the placeholder, so either entry can be absent without affecting the
    // other.
    InkSampleRows rows{placeholder, placeholder};
    if (!lists.empty() && !lists[0].empty()) rows.measured = lists[0];
    if (lists.size() > 1 && !lists[1].empty()) {
        rows.corrected = lists[1];
        // Only the two end tones are compared; equal ends leave the order as it is.
        if (rows.corrected.back().L > rows.corrected.front().L) {
            std::reverse(rows.corrected.begin(), rows.corrected.end());
        }
    }
    return rows;
}

RGBTriple colorSampleColor(const CIELab& lab) {
    const CIEXYZ xyz = CIEXYZ::fromLab(lab.L, lab.a, lab.b);
    return srgbFromXYZ(xyz.x, xyz.y, xyz.z);
}

std::optional<std::size_t> colorSamplePatchIndex(double x, double patchWidth, std::size_t sampleCount) {
    const double quotient = std::trunc(x / patchWidth);
    // Converting a double outside int's range is undefined, so this comes before the cast. It also
    // catches a patchWidth of 0, whose quotient is infinite or NaN.
    if (!std::isfinite(quotient) || quotient < std::numeric_limits<int>::min() ||
        quotient > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    const int index = static_cast<int>(quotient);
    // The sign is tested first because a negative index would become a huge size_t. With patches
    // 20 wide, x = 45 gives 2, x = -5 gives 0 and x = -20 gives none.
    if (index < 0 || static_cast<std::size_t>(index) >= sampleCount) return std::nullopt;
    return static_cast<std::size_t>(index);
}

std::string colorSampleReadout(const CIELab& lab) {
    return "L: " + platform::formatFixed(lab.L, 2) + ", a: " + platform::formatFixed(lab.a, 2) +
           ", b: " + platform::formatFixed(lab.b, 2);
}

double colorSampleLabelX(double pointerX, double labelWidth, double viewWidth) {
    // In a view 400 wide, a 120-wide label for a pointer at 300 starts at 180; at exactly 200 it
    // still starts at the pointer.
    return pointerX > viewWidth / 2 ? pointerX - labelWidth : pointerX;
}

}  // namespace linearization_rules
