// Finds a printed calibration target (a grid of patches separated by dark bars) in a scan or photograph without
// help: a darkness map of the image, the angle at which the bars line up, a regular comb of bars fitted along
// each axis, the corners told apart by the lightness of the four corner patches, and the four fiducial centres
// (the centres of the corner cells) returned in image coordinates. When that fails on a photograph taken at an
// angle, an optional perspective stage looks for the target's outline, straightens the image and tries again.
//
// Coordinates: the image's own (y up, at its extent). The darkness map has its own pixels, x to the right and y
// down from the top row; u and v are the map's axes turned by the lattice angle.
#pragma once

#include "shared/target/calibration_target_reference.h"
#include "shared/target/scan/perspective_geometry.h"
#include "shared/target/scan/scan_image.h"

#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace scan {

class VLMFiducialDetectionError : public std::exception {
public:
    enum class Kind { imageTooSmall, latticeNotFound, pitchNonUniform, orientationAmbiguous, targetAppearsMirrored };

    static VLMFiducialDetectionError imageTooSmall(std::int64_t shortestSide, std::int64_t minimum);
    static VLMFiducialDetectionError latticeNotFound(std::string axis, double bestScore);
    // In pixels of the darkness map.
    static VLMFiducialDetectionError pitchNonUniform(double residualPixels, double limit);
    static VLMFiducialDetectionError orientationAmbiguous(std::vector<double> cornerLightness);
    static VLMFiducialDetectionError targetAppearsMirrored();

    Kind kind() const { return kind_; }
    std::int64_t shortestSide() const { return shortestSide_; }
    std::int64_t minimum() const { return minimum_; }
    const std::string& axis() const { return axis_; }
    double bestScore() const { return bestScore_; }
    double residualPixels() const { return residualPixels_; }
    double limit() const { return limit_; }
    const std::vector<double>& cornerLightness() const { return cornerLightness_; }

    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    VLMFiducialDetectionError(Kind kind, std::string description) : kind_(kind), description_(std::move(description)) {}
    Kind kind_;
    std::int64_t shortestSide_ = 0;
    std::int64_t minimum_ = 0;
    std::string axis_;
    double bestScore_ = 0;
    double residualPixels_ = 0;
    double limit_ = 0;
    std::vector<double> cornerLightness_;
    std::string description_;
};

struct VLMFiducialDetection {
    // In coordinates of the image given to detect().
    VLMFiducialQuad fiducials;
    // Width: horizontal pitch, height: vertical pitch, in pixels of the image the lattice was measured in.
    ScanSize cellPitch;
    double separatorBarPixels = 0;
    // Positive counter-clockwise in image coordinates.
    double rotationDegrees = 0;
    double latticeResidualPixels = 0;
    double confidence = 0;  // 0 … 1
    bool usedPerspectiveStage = false;
    std::vector<std::string> notes;
};

class VLMTargetLatticeDetector {
public:
    static constexpr int minimumShortSide = 400;
    static constexpr int workingMaximumDimension = 1600;
    // (x, y) bar signs by the number of quarter turns.
    static constexpr std::array<std::pair<int, int>, 4> barSignsByRotation{{{1, 1}, {-1, 1}, {-1, -1}, {1, -1}}};

    struct DarknessFrame {
        std::vector<double> values;  // row by row from the top row; 0 light … 1 dark
        int width = 0;
        int height = 0;
        ScanRect bounds;   // extent of the (downscaled) image the map was rendered from
        double scale = 1;  // image pixels per map pixel

        double value(int x, int y) const { return values[static_cast<std::size_t>(x + y * width)]; }
        ScanPoint toImage(ScanPoint mapPoint) const {
            return {(bounds.minX() + mapPoint.x) * scale, (bounds.maxY() - mapPoint.y) * scale};
        }
    };

    struct Projection {
        std::vector<double> values;
        double offset = 0;
    };

    // A comb of separator bars along one axis, in map pixels of the turned coordinate.
    struct AxisFit {
        double origin = 0;  // centre of the first bar
        double pitch = 0;
        double barWidth = 0;
        double residual = 0;
        double strength = 0;
    };

    struct LatticeSolution {
        double angleRadians = 0;
        AxisFit horizontal;  // along u: the positions of the vertical grid lines
        AxisFit vertical;    // along v: the horizontal grid lines
    };

    // Without a context the detector renders with the default one.
    explicit VLMTargetLatticeDetector(target::VLMCalibrationTargetReference reference,
                                      std::optional<ScanRenderContext> context = std::nullopt);

    const target::VLMCalibrationTargetReference& reference() const { return reference_; }
    const ScanRenderContext& context() const { return context_; }

    // Throws VLMFiducialDetectionError; never returns part of a result. An image without bounds is refused as
    // too small (shortest side 0).
    VLMFiducialDetection detect(const ScanImageRef& image, bool allowPerspectiveStage = false) const;

    // The steps of detect(), open so each can be checked on its own.
    DarknessFrame renderDarknessMap(const ScanImage& image) const;
    LatticeSolution solveLattice(const DarknessFrame& frame) const;
    AxisFit fitAxis(const DarknessFrame& frame, double angle, bool alongX) const;
    static Projection projection(const DarknessFrame& frame, double angle, bool alongX);
    // Running sums of the map along its columns and rows, so a projection at a small angle can add up whole runs
    // of pixels that fall into one bin instead of visiting every pixel. Built once per map for the angle search.
    struct ProjectionTables {
        std::vector<double> columnSums;  // width × (height + 1): entry (j, i) sums rows 0 … i − 1 of column j
        std::vector<double> rowSums;     // height × (width + 1): entry (i, j) sums columns 0 … j − 1 of row i
        static ProjectionTables of(const DarknessFrame& frame);
    };
    // The same projection as above (same bins, the same pixels in each), summed run by run.
    static Projection projection(const DarknessFrame& frame, const ProjectionTables& tables, double angle,
                                 bool alongX);
    static int percentile(const std::array<std::int64_t, 256>& histogram, std::int64_t total, double fraction);
    // The angles one pass of the search tries: centre − halfRange upwards by step, up to centre + halfRange.
    static std::vector<double> passAngles(double centre, double halfRange, double step);
    static double cellCentre(int index, const AxisFit& fit, int barSign);
    // Quarter turns 0 … 3 from the corner L* (top-left, top-right, bottom-right, bottom-left as the map shows
    // them); throws orientationAmbiguous.
    static int orientationRotation(const std::vector<double>& cornerLightness);
    VLMFiducialDetection finish(const LatticeSolution& solution, const DarknessFrame& frame, const ScanImageRef& image,
                                bool usedPerspectiveStage, const std::vector<std::string>& extraNotes,
                                const std::optional<VLMPerspectiveMap>& mapToOriginal,
                                const ScanImageRef& toneImage) const;

    struct WorkingRaster;

private:
    WorkingRaster workingRaster(const ScanImage& image) const;
    DarknessFrame frameFromRaster(const WorkingRaster& raster) const;
    std::optional<VLMFiducialDetection> perspectiveStage(const ScanImageRef& image, const WorkingRaster& raster) const;

    target::VLMCalibrationTargetReference reference_;
    ScanRenderContext context_;
};

}  // namespace scan
