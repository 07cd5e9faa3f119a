// The colour-measurement kit of every image-based target reading: a sampler that averages the colour of a
// rectangle of an image, the conversion of such an average from sRGB to CIE L*a*b*, and the record of a
// three-point (white, mid, black) scan calibration.
//
// Averages are taken in linear light: the sampler's render context works in linear sRGB, so a rectangle half
// black and half white reads 0.735357 (the sRGB encoding of 0.5), not 0.5. Uniform patches read the same either
// way.
#pragma once

#include "shared/documents/cielab.h"
#include "shared/target/scan/scan_image.h"

#include <optional>
#include <vector>

namespace scan {

// How the scanned-target tool samples.
enum class SampleMode { manual, automatic, calibration, eyedropper, deSkew };

struct ColorSample {
    // Red, green, blue, each 0 … 1. A sampler's sample always has exactly three.
    std::vector<double> RGB;
    bool operator==(const ColorSample&) const = default;
};

class PatchSampler {
public:
    // A render context working in linear sRGB at float precision, no image, zero geometry, colour 0, 0, 0.
    PatchSampler();
    virtual ~PatchSampler() = default;
    PatchSampler(const PatchSampler&) = delete;
    PatchSampler& operator=(const PatchSampler&) = delete;

    virtual const ScanRenderContext& context() const { return context_; }
    virtual void setContext(ScanRenderContext context) { context_ = context; }
    virtual const ScanImageRef& ciSampleImage() const { return ciSampleImage_; }
    virtual void setCiSampleImage(ScanImageRef image) { ciSampleImage_ = std::move(image); }
    virtual ScanRect sampleRect() const { return sampleRect_; }
    virtual void setSampleRect(ScanRect rect) { sampleRect_ = rect; }
    virtual ScanSize sampleSize() const { return sampleSize_; }
    virtual void setSampleSize(ScanSize size) { sampleSize_ = size; }
    virtual ScanPoint sampleOrigin() const { return sampleOrigin_; }
    virtual void setSampleOrigin(ScanPoint origin) { sampleOrigin_ = origin; }
    virtual const ColorSample& colorSample() const { return colorSample_; }
    virtual void setColorSample(ColorSample sample) { colorSample_ = std::move(sample); }
    // The sRGB colour space every sample is rendered into.
    const imaging::ColorTag& workingColorSpace() const { return workingColorSpace_; }

    // The image to sample: unchanged when it carries no colour space or is already sRGB, else a lazy conversion
    // into sRGB. Never fails. Writes one diagnostic line per step to standard output.
    virtual ScanImageRef convertToWorkingColorSpace(const ScanImageRef& image);
    // Measures the rectangle at sampleOrigin with sampleSize; does nothing without an image.
    virtual void updateSample();
    // Measures the rectangle (x, y, width, height) and stores the result in colorSample; does nothing without an
    // image or when the image cannot be averaged there. The rectangle is not checked: one without area reads
    // 0, 0, 0.
    virtual void updateColorInformation(const std::array<double, 4>& sampleExtent);

private:
    ScanRenderContext context_;
    ScanImageRef ciSampleImage_;
    ScanRect sampleRect_;
    ScanSize sampleSize_;
    ScanPoint sampleOrigin_;
    ColorSample colorSample_{{0, 0, 0}};
    imaging::ColorTag workingColorSpace_;
};

struct LabValueConvertion {
    double labL = 0;
    double labA = 0;
    double labB = 0;
    std::optional<documents::CIELab> cielab;

    LabValueConvertion() = default;
    // Converts the sample's RGB and fills every field (a sample of fewer than three values gives 0, 0, 0).
    explicit LabValueConvertion(const ColorSample& rgbSample);

    // L*, a*, b* of sRGB components 0 … 1 (D65 white, the constants 903.3 and 0.008856 and the four-decimal
    // matrix as written). Components after the third are ignored; fewer than three give an empty list.
    static std::vector<double> convertRGBtoLAB(const std::vector<double>& rgb);
};

struct CalibrationPoint {
    documents::CIELab referenceLab;
    std::optional<ColorSample> measuredRGB;
    std::optional<documents::CIELab> measuredLab;

    CalibrationPoint() = default;
    // Reference L* given, a* and b* 0, nothing measured.
    explicit CalibrationPoint(double referenceL) : referenceLab(referenceL, 0, 0) {}
    bool operator==(const CalibrationPoint&) const = default;
};

class CalibrationData {
public:
    explicit CalibrationData(double whiteL = 95, double midL = 50, double blackL = 10)
        : whitePatch_(whiteL), midPatch_(midL), blackPatch_(blackL) {}
    virtual ~CalibrationData() = default;

    virtual const CalibrationPoint& whitePatch() const { return whitePatch_; }
    virtual void setWhitePatch(CalibrationPoint point) { whitePatch_ = std::move(point); }
    virtual CalibrationPoint& modifyWhitePatch() { return whitePatch_; }
    virtual const CalibrationPoint& midPatch() const { return midPatch_; }
    virtual void setMidPatch(CalibrationPoint point) { midPatch_ = std::move(point); }
    virtual CalibrationPoint& modifyMidPatch() { return midPatch_; }
    virtual const CalibrationPoint& blackPatch() const { return blackPatch_; }
    virtual void setBlackPatch(CalibrationPoint point) { blackPatch_ = std::move(point); }
    virtual CalibrationPoint& modifyBlackPatch() { return blackPatch_; }

    // Every patch has its measured RGB (the measured Lab is not consulted).
    virtual bool isComplete() const;
    // Clears what was measured; the references stay.
    virtual void reset();

private:
    CalibrationPoint whitePatch_;
    CalibrationPoint midPatch_;
    CalibrationPoint blackPatch_;
};

}  // namespace scan
