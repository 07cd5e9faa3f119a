#include "app/sheet/sheet_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sheet {

namespace {

// Room a crosshair needs beyond the margin: its arm length at scale 1.
constexpr double kCrosshairRoom = 9;
// Height of a profile label strip, with and without crosshair marks beside it.
constexpr double kLabelRoomWithCrosshair = 21;
constexpr double kLabelRoom = 14;
// A caption: a gap above it, three lines of text, a gap below.
constexpr double kCaptionGapAbove = 6;
constexpr double kCaptionText = 39;
constexpr double kCaptionGapBelow = 6;

// Pixels along one side of the page at 720 pixels per inch; 0 when that is not a positive count.
std::int64_t pixelsAt720(double points) {
    const double pixels = std::round(points / 72 * 720);  // halves away from zero
    if (!(pixels >= 1)) return 0;
    if (pixels >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(pixels);
}

}  // namespace

bool SheetLayout::isPositiveOutput() const {
    return outputMode == SheetOutputMode::qtrPositive || outputMode == SheetOutputMode::positivePrint;
}

bool SheetLayout::isRGBPositivePrint() const {
    return isPositiveOutput() && pixelColorMode != PixelColorMode::grayGamma22;
}

PixelColorMode SheetLayout::printedPixelColorMode() const {
    const bool colorPath =
        pixelColorMode == PixelColorMode::printerManagedRGB || pixelColorMode == PixelColorMode::appManagedRGB;
    if (colorPath && !isPositiveOutput()) return PixelColorMode::grayGamma22;
    return pixelColorMode;
}

std::optional<std::string> SheetLayout::printedColorProfilePath() const {
    if (printedPixelColorMode() != PixelColorMode::appManagedRGB) return std::nullopt;
    return colorProfilePath;
}

bool SheetLayout::effectiveMirror(const PlacedImage& image) const {
    if (pixelColorMode == PixelColorMode::unmanagedDeviceRGB) return false;
    if (image.mirrorOverride) return *image.mirrorOverride;
    return isPositiveOutput() ? mirrorPositive : mirrorDefault;
}

MarginInsets SheetLayout::reservedInsets(const PlacedImage& image, double minimum) const {
    // A margin or minimum that is no number reserves nothing extra rather than poisoning the result.
    const auto finite = [](double v) { return std::isfinite(v) ? v : 0.0; };
    const MarginInsets m{finite(image.margins.top), finite(image.margins.left), finite(image.margins.bottom),
                         finite(image.margins.right)};
    minimum = finite(minimum);
    const bool crosshair = image.markStyle == TrimMarkStyle::crosshair;
    const double marks = crosshair ? kCrosshairRoom : 0;
    // The border band lies around the picture on every side; the label and the caption sit outside it.
    const double border = borderInches > 0 && std::isfinite(borderInches) ? 72 * borderInches : 0;
    MarginInsets insets{std::max({minimum, m.top + marks, border}), std::max({minimum, m.left + marks, border}),
                        std::max({minimum, m.bottom + marks, border}), std::max({minimum, m.right + marks, border})};

    // How far below the frame the label reaches when it lies under the picture.
    double labelBelow = 0;
    if (showProfileLabels) {
        // The label stays on the side that was the picture's bottom before it was turned.
        const double labelRoom = crosshair ? kLabelRoomWithCrosshair : kLabelRoom;
        double MarginInsets::*side = &MarginInsets::bottom;
        switch (image.rotationQuarterTurns & 3) {
            case 1:
                side = &MarginInsets::left;
                break;
            case 2:
                side = &MarginInsets::top;
                break;
            case 3:
                side = &MarginInsets::right;
                break;
            default:
                break;
        }
        const double labelRoomNeeded = labelRoom + std::max({0.0, minimum, m.*side, border});
        insets.*side = std::max(insets.*side, labelRoomNeeded);
        if (side == &MarginInsets::bottom) labelBelow = labelRoomNeeded;
    }
    if (image.chartCaption) {
        // The caption starts below the margin, the border band and a label under the picture.
        const double above = std::max({m.bottom, border, labelBelow});
        insets.bottom = std::max(insets.bottom, ((above + kCaptionGapAbove) + kCaptionText) + kCaptionGapBelow);
    }
    return insets;
}

std::int64_t SheetLayout::renderByteCount() const {
    const std::int64_t w = pixelsAt720(paperSize.width);
    const std::int64_t h = pixelsAt720(paperSize.height);
    std::int64_t bytes = 0;
    if (__builtin_mul_overflow(w, h, &bytes) || (use16BitOutput && __builtin_mul_overflow(bytes, 2, &bytes))) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return bytes;
}

}  // namespace sheet
