// Display colours for the curves of a multi-ink printer: one curve per ink channel of a .quad file or an
// ink-component record, drawn in a colour that suggests its ink. Plain values: the chart views turn them into
// their toolkit's colours.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace color {

// Red, green, blue and alpha in the generic RGB space, each 0 to 1.
struct InkCurveColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    friend bool operator==(const InkCurveColor&, const InkCurveColor&) = default;
};

inline constexpr std::size_t inkCurveColorCount = 14;
using InkCurveColorPalette = std::array<InkCurveColor, inkCurveColorCount>;

// Black, cyan, magenta, yellow, light cyan, light magenta, light black, light light black, orange, green,
// violet, red, blue and gloss, all opaque. Channel i of a .quad file (in its ink order) is drawn with entry i.
const InkCurveColorPalette& inkCurveColors();

// The same colours at alpha 0.625 for a channel's curve before a change, except gloss (the last entry), which
// stays opaque.
const InkCurveColorPalette& translucentInkCurveColors();

// The colour of a channel's curve key ("# LC Curve", "K curve", "LightCyan Curve", …): spaces and "#" removed,
// case ignored. The black inks K, MK and PK, and any key not in the table, give black.
InkCurveColor inkColorForCurveKey(std::string_view curveKey);

}  // namespace color
