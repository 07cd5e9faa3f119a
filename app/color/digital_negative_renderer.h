// What is printed for a contact-printing process: a gray image, optionally mirrored, inverted for a negative
// and passed through a correction curve. Nothing is rendered here: every operation returns a lazy image (a
// recipe over its input) that the caller renders band by band; chained operations run as one pass per pixel.
// Also the reader that takes a correction curve out of a ".cube" file's text.
#pragma once

#include "platform/imaging/image.h"

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace color {

struct DigitalNegativeOptions {
    bool mirrorHorizontal = false;
};

class DigitalNegativeRenderer {
public:
    using ImageRef = imaging::BandSourceRef;

    // The colour space curve gradients are drawn in; without one there is no gradient and no curve step.
    std::optional<imaging::ColorTag> workingColorSpace = imaging::ColorTag::sRGB();

    // Gray, mirrored when asked (x becomes width − 1 − x), inverted, then through the curve when it has
    // entries. A null image comes back null.
    ImageRef renderNegative(const ImageRef& image, bool mirror, const std::optional<std::vector<double>>& curve) const;
    // The same without the inversion (positive prints and proofs).
    ImageRef renderPositive(const ImageRef& image, bool mirror, const std::optional<std::vector<double>>& curve) const;

    // The Rec. 709 luminance (0.2126, 0.7152, 0.0722) in every colour channel, alpha kept: a gray image for
    // sources without alpha, RGBA with equal channels for sources with it. Gray sources come back as they are.
    ImageRef luminanceGray(const ImageRef& image) const;
    // Colour c becomes 1 − c, alpha kept.
    ImageRef invert(const ImageRef& image) const;
    // The curve applied through a colour map of its gradient: luminance 0 takes entry 0, 1 the last entry.
    // The image unchanged when there is no gradient.
    ImageRef applyCurve(const ImageRef& image, const std::vector<double>& curve) const;
    // The curve as a 16-bit gray gradient one pixel high and one pixel per entry: entry ÷ 100 clamped to 0 … 1,
    // a value that is not a number as 0. Null for an empty curve or without a working colour space.
    std::shared_ptr<const imaging::Image> curveGradientImage(const std::vector<double>& curve) const;
};

// The correction curve (0 … 100) in the text of a ".cube" file: the red column of the data rows, as many as the
// last size line says (LUT_1D_SIZE or LUT_3D_SIZE, any letter case), or all rows when there are fewer. Nothing
// without a positive size or without any numeric row. Never throws.
std::optional<std::vector<double>> parseCubeLUTCurve(std::string_view text);

}  // namespace color
