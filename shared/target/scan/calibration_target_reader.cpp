/*
 * Turns an image and four corner points into one colour reading per reference patch, then looks
 * for signs of a bad scan. Image, corner geometry and patch size are checked before anything is
 * sampled; each patch is then mapped through a perspective transform, averaged in the working
 * colour space and converted to Lab. Problems that rule out a reading are thrown, while doubtful
 * readings are kept and described in warnings. A finished result can be copied into a patch table,
 * where those warnings become notes.
 */
#include "shared/target/scan/calibration_target_reader.h"

#include "platform/numbers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

using namespace documents;
using namespace target;

namespace scan {

// MARK: - Result

bool VLMCalibrationTargetReadResult::allPatchesInsideImage() const {
    // An empty list also gives true, but read throws rather than return one.
    return std::all_of(patches.begin(), patches.end(), [](const VLMMeasuredPatch& p) { return p.isInsideImage; });
}

// Returns copies in reference order; a role that no patch has gives an empty list.
std::vector<VLMMeasuredPatch> VLMCalibrationTargetReadResult::patchesWithRole(VLMCalibrationPatchRole role) const {
    std::vector<VLMMeasuredPatch> found;
    for (const auto& p : patches) {
        if (p.patch.role == role) found.push_back(p);
    }
    return found;
}

// MARK: - Errors

VLMCalibrationTargetReadError VLMCalibrationTargetReadError::sampleAreaTooSmall(double pixels, double minimum) {
    return VLMCalibrationTargetReadError(Kind::sampleAreaTooSmall,
                                         "Each patch is only " + platform::formatFixed(pixels, 1) +
                                             " pixels across; at least " + platform::formatFixed(minimum, 0) +
                                             " are needed. Scan or shoot the target at a higher resolution.",
                                         pixels, minimum);
}

VLMCalibrationTargetReadError VLMCalibrationTargetReadError::degenerateFiducials() {
    return VLMCalibrationTargetReadError(Kind::degenerateFiducials,
                                         "The four corner points do not form a usable quadrilateral. Re-pick the corners.");
}

VLMCalibrationTargetReadError VLMCalibrationTargetReadError::emptyImage() {
    return VLMCalibrationTargetReadError(Kind::emptyImage, "The image has no content to sample.");
}

VLMCalibrationTargetReadError VLMCalibrationTargetReadError::noPatchesSampled() {
    return VLMCalibrationTargetReadError(Kind::noPatchesSampled, "No patches could be sampled.");
}

// MARK: - Reader

VLMCalibrationTargetReader::VLMCalibrationTargetReader(VLMCalibrationTargetReference reference,
                                                       std::optional<ScanRenderContext> context)
    : reference_(std::move(reference)),
      context_(context.value_or(ScanRenderContext{})),
      workingColorSpace_(ScanColorSpaces::workingTag()) {}

// Averaging the four sides evens out perspective, where the nearer edge looks longer. A row of n
// cells has n − 1 steps between its first and last centres: sides of 1000, 1000, 700 and 700
// pixels average 850, and 18 cells give 850 / 17 = 50 pixels a step.
double VLMCalibrationTargetReader::averageCellPitchPixels(const VLMFiducialQuad& q, std::int64_t gridCells) {
    auto length = [](ScanPoint a, ScanPoint b) { return std::hypot(a.x - b.x, a.y - b.y); };
    const double sides = (length(q.topRight, q.topLeft) + length(q.bottomRight, q.bottomLeft) +
                          length(q.bottomLeft, q.topLeft) + length(q.bottomRight, q.topRight)) /
                         4;
    return sides / (gridCells < 2 ? 1.0 : static_cast<double>(gridCells - 1));
}

VLMCalibrationTargetReadResult VLMCalibrationTargetReader::read(const ScanImageRef& image,
                                                                const VLMFiducialQuad& fiducials,
                                                                double minimumSampleSide) const {
    if (!image || !image->pixels()) throw VLMCalibrationTargetReadError::emptyImage();
    const ScanRect extent = image->extent();
    // The negated comparisons also refuse a NaN size, which width <= 0 would let through.
    if (!extent.isFinite() || !(extent.width > 0) || !(extent.height > 0)) throw VLMCalibrationTargetReadError::emptyImage();

    const auto m = VLMPerspectiveMap::fromUnitSquareToQuad(fiducials);
    const auto corners = fiducials.clockwisePoints();
    // The corners must both yield a map and pass the convexity test; with crossed or dented
    // corners the patches would land in the wrong places.
    if (!m || !VLMQuadGeometry::convexPolygon(corners, VLMQuadGeometry::centroid(corners))) {
        throw VLMCalibrationTargetReadError::degenerateFiducials();
    }
    const double pitch = averageCellPitchPixels(fiducials, reference_.gridCols);
    // The sampled square covers only part of a cell: a fraction of 0.5 and a pitch of 50 give 25
    // pixels. A side exactly at the minimum is accepted.
    const double side = reference_.sampleFractionOfCell * pitch;
    if (side < minimumSampleSide) throw VLMCalibrationTargetReadError::sampleAreaTooSmall(side, minimumSampleSide);

    // Converted once for all patches. The extent above comes from the unconverted image, so the
    // rectangles below rely on the conversion keeping the image's coordinates.
    const ScanImageRef working = colorSpaceConverter_.convertToWorkingColorSpace(image);
    std::vector<VLMMeasuredPatch> measured;
    measured.reserve(reference_.patches.size());
    std::int64_t outside = 0;
    for (const auto& patch : reference_.patches) {
        const NormalizedRect& n = patch.normalizedRect;
        const auto quad = m->mapCorners(ScanRect(n.x, n.y, n.width, n.height));
        const NormalizedPoint c = patch.normalizedCentre();
        const ScanPoint centre = m->map({c.x, c.y});
        // A rectangle inside the mapped quad keeps neighbouring tones out of the average. The
        // bounding box is the fallback when no such rectangle is found, and it can reach past a
        // tilted quad's edges.
        ScanRect rect =
            VLMQuadGeometry::inscribedAxisAlignedRect(quad, centre).value_or(VLMQuadGeometry::boundingBox(quad));
        // Decided before clipping, so a patch that is partly off the image is counted as outside
        // yet still sampled from the part that remains.
        const bool inside = extent.contains(rect);
        if (!inside) {
            ++outside;
            rect = rect.intersection(extent);
        }
        // Stays black when clipping leaves no area or no average comes back. The patch still gets
        // its entry, so the result lines up with the reference one to one.
        std::vector<double> rgb{0, 0, 0};
        if (rect.width > 0 && rect.height > 0) {
            const auto mean = ScanImaging::areaAverage(*working, rect, context_);
            if (mean) {
                // One channel that is not finite discards the whole mean, and all three are then
                // taken from the second render so they share one source.
                if (std::isfinite((*mean)[0]) && std::isfinite((*mean)[1]) && std::isfinite((*mean)[2])) {
                    for (std::size_t i = 0; i < 3; ++i) rgb[i] = std::clamp((*mean)[i], 0.0, 1.0);
                } else if (const auto bytes = ScanImaging::areaAverage(*working, rect, context_, true)) {
                    // The 8-bit render of the same average.
                    for (std::size_t i = 0; i < 3; ++i) {
                        const double v = std::isfinite((*bytes)[i]) ? std::clamp((*bytes)[i], 0.0, 1.0) : 0.0;
                        // Snaps to the 8-bit steps: 0.5 × 255 = 127.5 rounds to 128, which is
                        // stored as 128 / 255, about 0.502.
                        rgb[i] = std::round(v * 255) / 255;
                    }
                }
            }
        }
        const LabValueConvertion conversion(ColorSample{rgb});
        measured.push_back({patch, rgb, conversion.cielab.value_or(CIELab(0, 0, 0)), rect, quad, inside});
    }
    // Reached only when the reference itself has no patches, since each pass of the loop adds an
    // entry.
    if (measured.empty()) throw VLMCalibrationTargetReadError::noPatchesSampled();

    std::vector<std::string> warnings;
    if (outside > 0) {
        warnings.push_back(platform::formatInteger(outside) + " of " +
                           platform::formatInteger(static_cast<long long>(measured.size())) +
                           " patches fell outside the image. The corner points are probably wrong.");
    }
    // Clipped and black-filled patches are judged along with the rest, so one misplaced corner can
    // raise several warnings at once.
    for (auto& sentence : qualityWarnings(measured, side)) warnings.push_back(std::move(sentence));
    return {reference_.name, fiducials, std::move(measured), std::move(warnings), pitch};
}

VLMCalibrationTargetReadResult VLMCalibrationTargetReader::readZeroBased(const ScanImageRef& image,
                                                                         const VLMFiducialQuad& zeroBasedFiducials,
                                                                         double minimumSampleSide) const {
    // The extent is needed here for the shift, so the image is checked before read repeats its own
    // tests.
    if (!image || !image->pixels() || !image->extent().isFinite()) throw VLMCalibrationTargetReadError::emptyImage();
    const ScanRect extent = image->extent();
    // With an extent starting at (100, 40), a corner given as (10, 10) becomes (110, 50).
    return read(image, zeroBasedFiducials.offsetBy(extent.minX(), extent.minY()), minimumSampleSide);
}

// Each check stands alone, so several sentences can come from one sheet. The limits are strict: a
// white spread of exactly 3 L* raises nothing.
std::vector<std::string> VLMCalibrationTargetReader::qualityWarnings(const std::vector<VLMMeasuredPatch>& patches,
                                                                     double sampleSidePixels) {
    std::vector<std::string> warnings;
    if (sampleSidePixels < 20) {
        warnings.push_back("Each patch is only " + platform::formatFixed(sampleSidePixels, 0) +
                           " pixels across. Paper texture will not average out well; scan or shoot at a higher "
                           "resolution if the readings look noisy.");
    }
    std::vector<double> whites, blacks;
    std::map<std::int64_t, std::vector<double>> groups;  // by device value, ascending
    for (const auto& p : patches) {
        if (p.patch.dv8 == 255) whites.push_back(p.lab.L);
        if (p.patch.dv8 == 0) blacks.push_back(p.lab.L);
        // Whites and blacks are grouped here too, so an uneven paper white can be reported both by
        // its own check and as the worst tone.
        groups[p.patch.dv8].push_back(p.lab.L);
    }
    if (whites.size() > 1) {
        const double spread = *std::max_element(whites.begin(), whites.end()) - *std::min_element(whites.begin(), whites.end());
        if (spread > 3) {
            warnings.push_back("Paper white varies by " + platform::formatFixed(spread, 1) +
                               " L* across the sheet. Lighting or scanner illumination is uneven.");
        }
    }
    if (!whites.empty() && !blacks.empty()) {
        // Compares the lightest white with the darkest black, the widest contrast on the sheet, so
        // a warning means that even the best pair is too close. 95 and 20 pass; 95 and 87 differ
        // by 8 and warn.
        const double paper = *std::max_element(whites.begin(), whites.end());
        const double dmax = *std::min_element(blacks.begin(), blacks.end());
        // Tested first because a reversed pair gives a difference of zero or less, which would
        // also satisfy the limit of 10 below.
        if (dmax >= paper) {
            warnings.push_back("Paper white measured no lighter than maximum density. The target may be rotated 180 "
                               "degrees, or a negative was measured instead of a print.");
        } else if (paper - dmax < 10) {
            warnings.push_back("Only " + platform::formatFixed(paper - dmax, 1) +
                               " L* separates paper white from maximum density. The print may be badly "
                               "underexposed, or the scan badly clipped.");
        }
    }
    // Ties go to the lowest device value: groups are visited in ascending order and only a strictly larger
    // spread replaces the worst so far.
    double worst = 0;
    std::optional<std::int64_t> worstValue;
    for (const auto& [dv8, lightness] : groups) {
        // Tones with fewer than three readings are left out of the comparison.
        if (lightness.size() < 3) continue;
        const double spread =
            *std::max_element(lightness.begin(), lightness.end()) - *std::min_element(lightness.begin(), lightness.end());
        if (spread > worst) {
            worst = spread;
            worstValue = dv8;
        }
    }
    // Only the tone with the largest spread is reported, however many exceed the limit.
    if (worstValue && worst > 6) {
        // Device values run opposite to the tone percentage: 255 is 0%, 0 is 100%, and 128 gives
        // 127 × 100 / 255 = 49.8%.
        const double tone = static_cast<double>(255 - *worstValue) * 100.0 / 255.0;
        warnings.push_back("The three copies of the " + platform::formatFixed(tone, 1) + "% tone disagree by " +
                           platform::formatFixed(worst, 1) +
                           " L*. Check that the corner points are on the fiducial centres and that the sheet is clean.");
    }
    return warnings;
}

// MARK: - Patch table

VLMCalibrationPatchTable patchTableFromReadResult(const VLMCalibrationTargetReadResult& readResult,
                                                  VLMCalibrationPatchTable::Source source, CaptureTime capturedAt,
                                                  std::int64_t targetVersion, std::int64_t referenceFormatVersion,
                                                  const std::vector<std::string>& extraNotes) {
    VLMCalibrationPatchTable table;
    table.formatVersion = 1;
    table.targetName = readResult.targetName;
    table.targetVersion = targetVersion;
    table.referenceFormatVersion = referenceFormatVersion;
    table.source = source;
    table.capturedAt = capturedAt;
    table.shotCount = 1;
    table.notes = readResult.warnings;
    table.notes.insert(table.notes.end(), extraNotes.begin(), extraNotes.end());
    // The sampled rectangle and the inside flag are not carried over, so in the table only the
    // notes tell that patches lay off the image.
    for (const auto& measured : readResult.patches) {
        VLMCalibrationPatchTable::Entry entry;
        entry.id = measured.patch.id;
        entry.row = measured.patch.row;
        entry.col = measured.patch.col;
        entry.role = measured.patch.role;
        entry.percent = measured.patch.percent;
        entry.dv8 = measured.patch.dv8;
        entry.lab = measured.lab;
        entry.rgb = measured.rgb;
        // A single shot has nothing to differ from, so its spread is zero.
        entry.shotSpreadL = 0;
        entry.shotCount = 1;
        table.entries.push_back(std::move(entry));
    }
    return table;
}

}  // namespace scan
