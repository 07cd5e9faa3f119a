/*
 * Reads the average colour of a rectangle of an image, turns sRGB values into L*a*b*, and keeps
 * track of which calibration patches have been measured. A sampling run sets the image, origin and
 * size, then calls updateSample, which derives the rectangle and passes it on to be averaged and
 * stored as the colour sample. Conversion to sRGB is a separate step that sampling does not
 * perform itself. State is reached through the virtual accessors, so a subclass that overrides
 * them takes part in each step.
 */
#include "shared/target/scan/patch_sampler.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>

using namespace documents;

namespace scan {

PatchSampler::PatchSampler() : workingColorSpace_(ScanColorSpaces::workingTag()) {
    // Later comparisons rely on this profile, so construction ends the program rather than go on
    // without it.
    if (workingColorSpace_.kind() != imaging::ColorTag::Kind::icc) {
        std::fputs("PatchSampler: the sRGB colour space could not be created\n", stderr);
        std::abort();
    }
}

ScanImageRef PatchSampler::convertToWorkingColorSpace(const ScanImageRef& image) {
    if (!image) return image;
    const auto space = image->colorSpace();
    if (!space) {
        std::cout << "⚠️ Warning: Image has no embedded color space, will assume sRGB during render" << std::endl;
        return image;
    }
    const std::string name = ScanColorSpaces::displayName(*space);
    std::cout << "📸 Source color space: " << name << std::endl;
    if (*space == workingColorSpace_ || ScanColorSpaces::isSRGB(*space)) {
        std::cout << "✓ Image is already in sRGB - no conversion needed" << std::endl;
        return image;
    }
    std::cout << "🔄 Converting from " << name << " to sRGB (filter graph only, no rendering)" << std::endl;
    if (auto conversion = ColorSpaceConversion::make(image->pixels())) {
        std::cout << "✓ Color space filter applied to filter graph" << std::endl;
        // The original origin is passed on so that sample rectangles still refer to the same
        // places.
        return ScanImage::make(std::move(conversion), {image->extent().x, image->extent().y});
    }
    std::cout << "⚠️ Warning: CIColorSpace filter unavailable, CIContext will handle conversion during render"
              << std::endl;
    return image;
}

void PatchSampler::updateSample() {
    if (!ciSampleImage()) return;
    setSampleRect(ScanRect(sampleOrigin(), sampleSize()));
    // The rectangle is read back through its accessor, then normalised so that a negative width or
    // height becomes a positive one.
    const ScanRect rect = sampleRect().standardized();
    updateColorInformation({rect.x, rect.y, rect.width, rect.height});
}

void PatchSampler::updateColorInformation(const std::array<double, 4>& sampleExtent) {
    const ScanImageRef image = ciSampleImage();
    if (!image) return;
    const auto mean = ScanImaging::areaAverage(
        *image, ScanRect(sampleExtent[0], sampleExtent[1], sampleExtent[2], sampleExtent[3]), context());
    // A failed average leaves the previous colour sample in place.
    if (!mean) return;
    // The one-pixel render is 16 bits a channel.
    ColorSample sample;
    for (int c = 0; c < 3; ++c) {
        const double v = (*mean)[static_cast<std::size_t>(c)];
        const double clamped = std::isnan(v) ? 0.0 : std::fmin(1.0, std::fmax(0.0, v));
        // Snaps to 16-bit steps: 0.5 becomes 32768 / 65535 ≈ 0.500008. NaN was already turned into
        // 0 above.
        sample.RGB.push_back(std::round(clamped * 65535.0) / 65535.0);
    }
    setColorSample(std::move(sample));
}

// MARK: - LabValueConvertion

LabValueConvertion::LabValueConvertion(const ColorSample& rgbSample) {
    const auto lab = convertRGBtoLAB(rgbSample.RGB);
    if (lab.size() == 3) {
        labL = lab[0];
        labA = lab[1];
        labB = lab[2];
    }
    cielab = CIELab(labL, labA, labB);
}

std::vector<double> LabValueConvertion::convertRGBtoLAB(const std::vector<double>& rgb) {
    if (rgb.size() < 3) return {};
    // Undoes the sRGB transfer curve, because the matrix below applies to linear light.
    auto decode = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    const double R = decode(rgb[0]), G = decode(rgb[1]), B = decode(rgb[2]);
    const double X = (0.4124 * R + 0.3576 * G + 0.1805 * B) / 0.95047;
    const double Y = 0.2126 * R + 0.7152 * G + 0.0722 * B;
    const double Z = (0.0193 * R + 0.1192 * G + 0.9505 * B) / 1.08883;
    // The linear branch avoids the cube root's steep slope near zero. Black gives f = 16 / 116 on
    // all three axes, hence L* = 0 and a* = b* = 0.
    auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : (903.3 * t + 16) / 116; };
    return {116 * f(Y) - 16, 500 * (f(X) - f(Y)), 200 * (f(Y) - f(Z))};
}

// MARK: - CalibrationData

bool CalibrationData::isComplete() const {
    return whitePatch().measuredRGB.has_value() && midPatch().measuredRGB.has_value() &&
           blackPatch().measuredRGB.has_value();
}

void CalibrationData::reset() {
    for (CalibrationPoint* point : {&modifyWhitePatch(), &modifyMidPatch(), &modifyBlackPatch()}) {
        point->measuredRGB.reset();
        point->measuredLab.reset();
    }
}

}  // namespace scan
