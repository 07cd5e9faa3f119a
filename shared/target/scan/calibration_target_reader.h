// Reads every patch of a calibration target in a scan or photograph, given the four fiducial centres in image
// coordinates (picked by hand or found by the lattice detector): each patch's sampling square is mapped from the
// target's normalised frame into the image, an axis-aligned rectangle inside it is averaged (in linear light, as
// the patch sampler does), and the average is converted to L*a*b*. Warnings say how to get a better reading.
#pragma once

#include "shared/documents/cielab.h"
#include "shared/target/calibration_patch_table.h"
#include "shared/target/calibration_target_reference.h"
#include "shared/target/built_in_calibration_target.h"
#include "shared/target/scan/patch_sampler.h"
#include "shared/target/scan/perspective_geometry.h"
#include "shared/target/scan/scan_image.h"

#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace scan {

struct VLMMeasuredPatch {
    target::VLMCalibrationPatch patch;
    std::vector<double> rgb;  // red, green, blue, 0 … 1
    documents::CIELab lab;
    ScanRect sampledRect;                // clipped to the image
    std::vector<ScanPoint> mappedQuad;   // the sampling square mapped into the image, in mapCorners order
    bool isInsideImage = false;          // the sampling rectangle lay wholly inside the image before clipping
};

struct VLMCalibrationTargetReadResult {
    std::string targetName;
    VLMFiducialQuad fiducials;
    std::vector<VLMMeasuredPatch> patches;  // in reference order
    std::vector<std::string> warnings;
    double cellPitchPixels = 0;

    bool allPatchesInsideImage() const;
    std::vector<VLMMeasuredPatch> patchesWithRole(target::VLMCalibrationPatchRole role) const;
};

class VLMCalibrationTargetReadError : public std::exception {
public:
    enum class Kind { sampleAreaTooSmall, degenerateFiducials, emptyImage, noPatchesSampled };

    static VLMCalibrationTargetReadError sampleAreaTooSmall(double pixels, double minimum);
    static VLMCalibrationTargetReadError degenerateFiducials();
    static VLMCalibrationTargetReadError emptyImage();
    static VLMCalibrationTargetReadError noPatchesSampled();

    Kind kind() const { return kind_; }
    double pixels() const { return pixels_; }
    double minimum() const { return minimum_; }
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    VLMCalibrationTargetReadError(Kind kind, std::string description, double pixels = 0, double minimum = 0)
        : kind_(kind), pixels_(pixels), minimum_(minimum), description_(std::move(description)) {}
    Kind kind_;
    double pixels_;
    double minimum_;
    std::string description_;
};

class VLMCalibrationTargetReader {
public:
    static constexpr double minimumSampleSidePixels = 6;

    // Without a context the reader averages with the default one (linear light).
    explicit VLMCalibrationTargetReader(target::VLMCalibrationTargetReference reference,
                                        std::optional<ScanRenderContext> context = std::nullopt);
    VLMCalibrationTargetReader(const VLMCalibrationTargetReader&) = delete;
    VLMCalibrationTargetReader& operator=(const VLMCalibrationTargetReader&) = delete;

    const target::VLMCalibrationTargetReference& reference() const { return reference_; }
    const ScanRenderContext& context() const { return context_; }
    const imaging::ColorTag& workingColorSpace() const { return workingColorSpace_; }

    // Throws VLMCalibrationTargetReadError; never returns part of a result. An image without bounds is empty.
    VLMCalibrationTargetReadResult read(const ScanImageRef& image, const VLMFiducialQuad& fiducials,
                                        double minimumSampleSide = minimumSampleSidePixels) const;
    // The same with fiducials measured from the lower-left corner of the image's extent.
    VLMCalibrationTargetReadResult readZeroBased(const ScanImageRef& image, const VLMFiducialQuad& zeroBasedFiducials,
                                                 double minimumSampleSide = minimumSampleSidePixels) const;

    // The mean length of the quad's four sides divided by gridCells − 1 (by 1 below two cells).
    static double averageCellPitchPixels(const VLMFiducialQuad& fiducials, std::int64_t gridCells);
    static std::vector<std::string> qualityWarnings(const std::vector<VLMMeasuredPatch>& patches,
                                                    double sampleSidePixels);

private:
    target::VLMCalibrationTargetReference reference_;
    ScanRenderContext context_;
    imaging::ColorTag workingColorSpace_;
    // Only asked for conversions, which change nothing in it.
    mutable PatchSampler colorSpaceConverter_;
};

// A patch table of one shot from a read result: the result's warnings, then the extra notes; one entry per
// measured patch in its order, inside the image or not.
target::VLMCalibrationPatchTable patchTableFromReadResult(
    const VLMCalibrationTargetReadResult& readResult, target::VLMCalibrationPatchTable::Source source,
    target::CaptureTime capturedAt = target::captureTimeNow(),
    std::int64_t targetVersion = target::VLMCalTargetV1::builtInTargetVersion,
    std::int64_t referenceFormatVersion = target::VLMCalTargetV1::referenceFormatVersion,
    const std::vector<std::string>& extraNotes = {});

}  // namespace scan
