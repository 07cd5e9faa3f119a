/*
 * Turns a Lab ramp into a colour map and hangs it on an image as a lazy recipe. The one-step path
 * records its inputs, resamples the ramp to the gradient resolution, converts it to sRGB, sorts it
 * by luminance and hands the colours to apply, which quantizes them through a gradient image and
 * replaces the output. The resampling functions stand apart from the filter, so a caller can thin
 * a ramp beforehand with the same even spacing.
 */
#include "app/color/gradient_map_filter.h"

#include "platform/imaging/pixel_conversion.h"
#include "platform/imaging/recipe.h"

#include <algorithm>
#include <cmath>

using namespace documents;

namespace color {

std::vector<CIELab> linearlyResampledLab(const std::vector<CIELab>& labs, int count) {
    const std::size_t n = labs.size();
    // Both limits matter below: count 1 would divide by zero, and an empty ramp would make n - 1
    // wrap around.
    if (count < 2 || n < 2) return labs;
    std::vector<CIELab> out;
    out.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Whole products first, so positions that fall on an entry land on it exactly.
        const double t = static_cast<double>(static_cast<std::size_t>(i) * (n - 1)) / (count - 1);
        const auto k = static_cast<std::size_t>(std::floor(t));
        const std::size_t k1 = std::min(n - 1, k + 1);
        const double u = t - static_cast<double>(k);
        // Exactly on an entry: that entry, whatever its neighbour holds (a neighbour that is no number stays put).
        if (u == 0) {
            out.push_back(labs[k]);
            continue;
        }
        out.emplace_back(labs[k].L + u * (labs[k1].L - labs[k].L), labs[k].a + u * (labs[k1].a - labs[k].a),
                         labs[k].b + u * (labs[k1].b - labs[k].b));
    }
    return out;
}

std::vector<CIELab> rampSampledForGradientMap(const std::vector<CIELab>& labs, int count) {
    if (labs.empty() || count < 1) return {};
    if (labs.size() == 1) return std::vector<CIELab>(static_cast<std::size_t>(count), labs.front());
    // The linear resampler would hand back the whole ramp for this count, so the single entry is
    // picked here.
    if (count == 1) return {labs.front()};
    return linearlyResampledLab(labs, count);
}

std::vector<ARGB_f> argbColorsFromLab(const std::vector<CIELab>& labs) {
    std::vector<ARGB_f> colors;
    colors.reserve(labs.size());
    for (const CIELab& lab : labs) {
        const CIEXYZ xyz = CIEXYZ::fromLab(lab.L, lab.a, lab.b);
        const RGBTriple rgb = srgbFromXYZ(xyz.x, xyz.y, xyz.z);
        // Colours outside sRGB keep components below 0 or above 1; they are clamped only when the
        // gradient is written.
        colors.push_back(ARGB_f{1, rgb.r, rgb.g, rgb.b});
    }
    return colors;
}

std::shared_ptr<const imaging::Image> HMGradientMapFilter::gradientImage(const std::vector<ARGB_f>& colors) const {
    if (colors.empty() || !workingColorSpace || colors.size() > 0x7FFFFFFF) return nullptr;
    auto gradient = imaging::Image::create(static_cast<int>(colors.size()), 1, imaging::PixelFormat::rgb16(),
                                           *workingColorSpace);
    if (!gradient) return nullptr;
    auto* row = gradient->rowAs<std::uint16_t>(0);
    for (std::size_t i = 0; i < colors.size(); ++i) {
        row[i * 3] = imaging::quantize16(colors[i].r);
        row[i * 3 + 1] = imaging::quantize16(colors[i].g);
        row[i * 3 + 2] = imaging::quantize16(colors[i].b);
    }
    return std::make_shared<const imaging::Image>(std::move(*gradient));
}

void HMGradientMapFilter::apply(const std::vector<ARGB_f>& colors, const ImageRef& image) {
    const auto gradient = gradientImage(colors);
    // This test comes before the image test, so without a gradient the old output stays even when
    // the image is null. With a gradient, a null image clears the output.
    if (!gradient) return;
    if (!image) {
        outputImage = nullptr;
        return;
    }
    auto entries = std::make_shared<std::vector<std::array<std::uint16_t, 3>>>(static_cast<std::size_t>(gradient->width()));
    const auto* row = gradient->rowAs<std::uint16_t>(0);
    for (std::size_t i = 0; i < entries->size(); ++i) (*entries)[i] = {row[i * 3], row[i * 3 + 1], row[i * 3 + 2]};
    const imaging::PixelFormat format = image->format();
    // A gray source has to widen to RGB to hold the ramp's colours; a source with alpha keeps its
    // format.
    const imaging::PixelFormat output = format.hasAlpha() ? format : imaging::PixelFormat(imaging::ChannelLayout::rgb, format.sampleType);
    // The colour map takes the Rec. 709 luminance itself, so the gray step and the map are one operation.
    outputImage = imaging::Recipe::make(image, {imaging::ColorMap{std::move(entries)}}, false, output);
}

void HMGradientMapFilter::applyLabRamp(const std::vector<CIELab>& labs, const ImageRef& image) {
    // The inputs are stored before the empty check, so after an empty ramp they describe this call
    // while outputImage still belongs to an earlier one.
    inputImage = image;
    inputLabArray = labs;
    if (labs.empty()) return;
    std::vector<ARGB_f> colors = argbColorsFromLab(linearlyResampledLab(labs, gradientResolution));
    // Gray 0 must meet the darkest colour whichever way the ramp runs, so a light-to-dark ramp is
    // turned round here. The comparison uses the unclamped components.
    std::stable_sort(colors.begin(), colors.end(), [](const ARGB_f& a, const ARGB_f& b) {
        return 0.2126 * a.r + 0.7152 * a.g + 0.0722 * a.b < 0.2126 * b.r + 0.7152 * b.g + 0.0722 * b.b;
    });
    apply(colors, image);
}

}  // namespace color
