// The rules of the ink sample panel without a display: which tones each row shows, the colour of a tone, the
// patch under the pointer and the read-out text. ColorSampleView and InkSampleViewPanelController
// (ink_sample_panel.h) paint and place what these answer.
#pragma once

#include "app/color/color_values.h"
#include "shared/documents/cielab.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace linearization_rules {

// The placeholder row: 21 grays, L* 99.9, 95.9, 90, 85, …, 10, 5, 0.1.
std::vector<documents::CIELab> inkSamplePlaceholderRow();

struct InkSampleRows {
    std::vector<documents::CIELab> measured;
    std::vector<documents::CIELab> corrected;
};

// Entry 0 is the measured row, as it comes; entry 1 the corrected row, reversed when it runs from dark to light
// (last L* greater than the first). A missing or empty entry shows `placeholder`.
InkSampleRows inkSampleRows(const std::vector<std::vector<documents::CIELab>>& lists,
                            const std::vector<documents::CIELab>& placeholder);

// The sRGB colour of a tone (Lab -> XYZ with the D50 white -> sRGB), not clamped.
color::RGBTriple colorSampleColor(const documents::CIELab& lab);

// The patch under a pointer x: x / patchWidth truncated toward zero, so a pointer a little left of the view
// still reads patch 0. None for a quotient that is not finite or not an int, or an index outside the samples.
std::optional<std::size_t> colorSamplePatchIndex(double x, double patchWidth, std::size_t sampleCount);

// "L: 52.31, a: 0.12, b: -1.05".
std::string colorSampleReadout(const documents::CIELab& lab);

// The read-out label's left edge: at the pointer, or ending at it when the pointer lies in the right half.
double colorSampleLabelX(double pointerX, double labelWidth, double viewWidth);

}  // namespace linearization_rules
