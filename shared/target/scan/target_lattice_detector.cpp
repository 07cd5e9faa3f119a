/*
 * Locates the four corner patches of a calibration target by fitting a lattice to a darkness map
 * of the image. detect first solves the image as it lies; finish turns the two axis fits into
 * corner centres, samples their lightness to learn how the target is turned, and fills in the
 * result. If that throws a detection error and the caller allows it, perspectiveStage straightens
 * outlined quadrilaterals one by one, solves them the same way and maps the corners back to the
 * original image.
 */
#include "shared/target/scan/target_lattice_detector.h"
#include "shared/target/scan/target_lattice_raster.h"

#include "platform/imaging/opencv_operations.h"
#include "platform/numbers.h"
#include "shared/target/scan/patch_sampler.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace target;

namespace scan {

namespace {

constexpr const char* perspectiveNote =
    "Found through a perspective stage — the image is a photograph rather than a flat scan.";

double distance(ScanPoint a, ScanPoint b) { return std::hypot(a.x - b.x, a.y - b.y); }

}  // namespace

VLMTargetLatticeDetector::VLMTargetLatticeDetector(VLMCalibrationTargetReference reference,
                                                   std::optional<ScanRenderContext> context)
    : reference_(std::move(reference)), context_(context.value_or(ScanRenderContext{})) {}

// An image that is null, has no pixels or is unbounded is reported as too small, with a short side
// of 0.
VLMFiducialDetection VLMTargetLatticeDetector::detect(const ScanImageRef& image, bool allowPerspectiveStage) const {
    if (!image || !image->pixels() || !image->extent().isFinite()) {
        throw VLMFiducialDetectionError::imageTooSmall(0, minimumShortSide);
    }
    const ScanRect extent = image->extent();
    const auto shortest = static_cast<std::int64_t>(std::min(extent.width, extent.height));
    if (shortest < minimumShortSide) throw VLMFiducialDetectionError::imageTooSmall(shortest, minimumShortSide);

    // Declared outside the try so the handler can reuse it; if still empty there, building the
    // raster failed and no outlines can be searched.
    std::optional<WorkingRaster> raster;
    try {
        raster.emplace(workingRaster(*image));
        const DarknessFrame frame = frameFromRaster(*raster);
        const LatticeSolution solution = solveLattice(frame);
        return finish(solution, frame, image, false, {}, std::nullopt, nullptr);
    } catch (const VLMFiducialDetectionError&) {
        if (!allowPerspectiveStage || !raster) throw;
        // finish can throw too, so an unclear orientation also leads here. When no candidate
        // solves, the caller gets the error of the flat attempt.
        if (auto result = perspectiveStage(image, *raster)) return *result;
        throw;
    }
}

// Before the bar shift, the fitted origin lies half a pitch beyond the centre of cell 0. With
// origin 100, pitch 40 and bar 4, cell 0 lies at 82 for sign 1 and at 78 for sign -1.
double VLMTargetLatticeDetector::cellCentre(int index, const AxisFit& fit, int barSign) {
    return fit.origin + (index - 0.5) * fit.pitch + barSign * fit.barWidth / 2;
}

// Seeks the start r from which the first two corners are both lighter than the other two, and the
// fourth is lighter than the third. For {50, 90, 80, 30}, r = 1 reads 90, 80, 30, 50: gap 30, step
// 20, margin 20, result 1.
int VLMTargetLatticeDetector::orientationRotation(const std::vector<double>& cornerLightness) {
    const auto& L = cornerLightness;
    if (L.size() != 4) throw VLMFiducialDetectionError::orientationAmbiguous(L);
    int best = -1;
    double bestMargin = -std::numeric_limits<double>::infinity();
    for (int r = 0; r < 4; ++r) {
        const double q0 = L[static_cast<std::size_t>(r)], q1 = L[static_cast<std::size_t>((r + 1) % 4)];
        const double q2 = L[static_cast<std::size_t>((r + 2) % 4)], q3 = L[static_cast<std::size_t>((r + 3) % 4)];
        const double gap = std::min(q0, q1) - std::max(q2, q3);
        const double step = q3 - q2;
        if (!(gap > 0 && step > 0)) continue;
        const double margin = std::min(step, gap);
        if (margin > bestMargin) {
            bestMargin = margin;
            best = r;
        }
    }
    // Gap and step must both reach 2, so nearly equal patches raise an error instead of giving an
    // arbitrary rotation.
    if (best < 0 || bestMargin < 2) throw VLMFiducialDetectionError::orientationAmbiguous(L);
    return best;
}

VLMFiducialDetection VLMTargetLatticeDetector::finish(const LatticeSolution& solution, const DarknessFrame& frame,
                                                      const ScanImageRef& image, bool usedPerspectiveStage,
                                                      const std::vector<std::string>& extraNotes,
                                                      const std::optional<VLMPerspectiveMap>& mapToOriginal,
                                                      const ScanImageRef& toneImage) const {
    const double theta = solution.angleRadians;
    const int columns = static_cast<int>(reference_.gridCols), rows = static_cast<int>(reference_.gridRows);
    // Yields the corner cells as near-near, far-near, far-far, near-far. The unit-square corners
    // sampled below and the indexing by rotation both rely on this cycle.
    auto corners = [&](int signX, int signY) {
        const double uNear = cellCentre(0, solution.horizontal, signX);
        const double uFar = cellCentre(columns - 1, solution.horizontal, signX);
        const double vNear = cellCentre(0, solution.vertical, signY);
        const double vFar = cellCentre(rows - 1, solution.vertical, signY);
        std::vector<ScanPoint> points;
        for (const auto& [u, v] : {std::pair{uNear, vNear}, {uFar, vNear}, {uFar, vFar}, {uNear, vFar}}) {
            const ScanPoint mapPoint{u * std::cos(theta) - v * std::sin(theta), u * std::sin(theta) + v * std::cos(theta)};
            ScanPoint point = frame.toImage(mapPoint);
            if (mapToOriginal) point = mapToOriginal->map(point);
            points.push_back(point);
        }
        return points;
    };

    // Which corner is which: the lightness of the four corner patches.
    const auto first = corners(1, 1);
    const auto m = VLMPerspectiveMap::fromUnitSquareTo(first);
    if (!m) throw VLMFiducialDetectionError::orientationAmbiguous({});
    PatchSampler sampler;
    sampler.setContext(context_);
    // With a perspective map the corners are already in coordinates of the original image, so
    // lightness must be read from toneImage, not the straightened copy.
    sampler.setCiSampleImage(sampler.convertToWorkingColorSpace(toneImage ? toneImage : image));
    const double side = reference_.sampleFractionOfCell * reference_.cellPitchNorm;
    std::vector<double> lightness;
    for (const ScanPoint corner : {ScanPoint{0, 0}, ScanPoint{1, 0}, ScanPoint{1, 1}, ScanPoint{0, 1}}) {
        const auto quad = m->mapCorners(ScanRect(corner.x - side / 2, corner.y - side / 2, side, side));
        // The sampler takes an upright rectangle but the mapped patch may be slanted; the
        // inscribed one keeps neighbouring areas out of the average.
        const ScanRect rect = VLMQuadGeometry::inscribedAxisAlignedRect(quad, m->map(corner))
                                  .value_or(VLMQuadGeometry::boundingBox(quad));
        sampler.setSampleOrigin({rect.x, rect.y});
        sampler.setSampleSize({rect.width, rect.height});
        sampler.updateSample();
        const LabValueConvertion lab(sampler.colorSample());
        lightness.push_back(lab.cielab ? lab.cielab->L : 0);
    }
    const int rotation = orientationRotation(lightness);

    // The first corners assumed signs of 1 merely to place the samples. Now the centres are
    // recomputed with the signs of this rotation, and the fiducials start at that index: rotation
    // 1 gives 1, 2, 3, 0.
    const auto [signX, signY] = barSignsByRotation[static_cast<std::size_t>(rotation)];
    const auto turned = corners(signX, signY);
    VLMFiducialDetection detection;
    detection.fiducials = {turned[static_cast<std::size_t>(rotation)], turned[static_cast<std::size_t>((rotation + 1) % 4)],
                           turned[static_cast<std::size_t>((rotation + 2) % 4)],
                           turned[static_cast<std::size_t>((rotation + 3) % 4)]};
    // These figures stay in pixels of the image that was solved, the straightened copy after a
    // perspective stage; only the fiducials are mapped back.
    detection.cellPitch = {solution.horizontal.pitch * frame.scale, solution.vertical.pitch * frame.scale};
    detection.separatorBarPixels = solution.horizontal.barWidth * frame.scale;
    detection.rotationDegrees = -theta * 180 / M_PI;
    detection.latticeResidualPixels = std::max(solution.horizontal.residual, solution.vertical.residual) * frame.scale;
    const double largerPitch = std::max(detection.cellPitch.width, detection.cellPitch.height);
    // The weaker axis sets the confidence, which falls to 0 as the residual nears 6 % of the
    // larger pitch. Strengths 0.9 and 0.8, pitch 50 and residual 1.5 give 0.8 × (1 - 1.5 / 3) =
    // 0.4.
    detection.confidence =
        std::min(1.0, std::max(0.0, std::min(solution.horizontal.strength, solution.vertical.strength) *
                                        std::max(0.0, 1 - detection.latticeResidualPixels / (0.06 * largerPitch))));
    detection.usedPerspectiveStage = usedPerspectiveStage;
    detection.notes = extraNotes;
    if (std::abs(detection.rotationDegrees) > 0.5) {
        detection.notes.push_back("The target sits " + platform::formatFixed(detection.rotationDegrees, 2) +
                                  " degrees off square. It was measured where it lies; nothing was resampled.");
    }
    return detection;
}

std::optional<VLMFiducialDetection> VLMTargetLatticeDetector::perspectiveStage(const ScanImageRef& image,
                                                                              const WorkingRaster& raster) const {
    // Outlines in the darkness channel of the working copy, largest first.
    imaging::RectangleSearch search;
    search.minimumSize = 0.25;
    search.minimumAspectRatio = 0.3;
    search.maximumAspectRatio = 1.0;
    search.quadratureToleranceDegrees = 25;
    search.maximumCount = std::numeric_limits<int>::max();
    const imaging::Image channel = raster.channelImage();
    auto found = imaging::findRectangles(channel, search);
    if (!found || found->empty()) return std::nullopt;

    const ScanRect extent = image->extent();
    const double extentWidth = std::round(extent.width), extentHeight = std::round(extent.height);
    auto stored = ScanImaging::storedPixels(*image);
    if (!stored) return std::nullopt;

    for (const auto& rectangle : *found) {
        // Working-copy pixels (y down) → normalised (y up) → image coordinates.
        std::vector<ScanPoint> points;
        for (const auto& corner : rectangle.corners) {
            // The half pixel addresses pixel centres. In a channel 800 wide, x = 199.5 becomes
            // 0.25, which is 1000 from the left edge of an extent 4000 wide.
            const double nx = (corner.x + 0.5) / channel.width();
            const double ny = 1 - (corner.y + 0.5) / channel.height();
            points.push_back({extent.minX() + nx * extentWidth, extent.minY() + ny * extentHeight});
        }
        const auto candidate = VLMFiducialQuad::orderingUnlabelledPoints(points, false);
        if (!candidate) continue;

        const double width = std::round(std::max(distance(candidate->topLeft, candidate->topRight),
                                                 distance(candidate->bottomLeft, candidate->bottomRight)));
        const double height = std::round(std::max(distance(candidate->topLeft, candidate->bottomLeft),
                                                  distance(candidate->topRight, candidate->bottomRight)));
        // Written as a negation so that NaN sizes are skipped as well, before the casts to int
        // below.
        if (!(width >= 1 && height >= 1)) continue;
        std::array<imaging::PointD, 4> sourceCorners;
        const auto clockwise = candidate->clockwisePoints();
        for (std::size_t i = 0; i < 4; ++i) {
            // Removes the crop's offset and flips y to count from the top: with maxY 600, a point
            // at y = 580 lands on row 20.
            sourceCorners[i] = {clockwise[i].x - extent.minX(), extent.maxY() - clockwise[i].y};
        }
        auto corrected = imaging::perspectiveCorrected(**stored, sourceCorners, static_cast<int>(width),
                                                       static_cast<int>(height));
        if (!corrected) continue;
        // The straightened corners are listed clockwise from the top left with y up, to pair with
        // clockwisePoints. They start at 0, 0 because the straightened image is made at the
        // default origin.
        const auto mapBack = VLMPerspectiveMap::fromSourceQuad({{0, height}, {width, height}, {width, 0}, {0, 0}},
                                                               clockwise);
        if (!mapBack) continue;
        const ScanImageRef straightened = ScanImage::make(std::move(*corrected));
        try {
            const DarknessFrame frame = renderDarknessMap(*straightened);
            const LatticeSolution solution = solveLattice(frame);
            return finish(solution, frame, straightened, true, {perspectiveNote}, mapBack, image);
        } catch (const VLMFiducialDetectionError&) {
            continue;
        }
    }
    return std::nullopt;
}

}  // namespace scan
