/*
 * Renders a turned, mirrored and straightened copy of an image and tracks, as 3 × 3 matrices,
 * where its points went. renderTransformations() carries the pixels and their lower-left corner
 * from step to step, and each change after the perspective warp is also recorded in an orientation
 * matrix. The warp is kept apart and joined in only at the end, giving the display matrix.
 * perspectiveCorrectionFromClicks() takes both matrices from a finished render and inverts them to
 * turn clicks into the correction for the next one. Pixels and matrices must therefore change
 * together, or later clicks land in the wrong place.
 */
#include "app/scantarget/scan_transform.h"

#include "app/scantarget/working_image.h"
#include "platform/imaging/geometry.h"

#include <cmath>
#include <limits>

using namespace scan;

namespace scantarget {

using imaging::Image;
using imaging::ProjectiveMatrix;

// ---- PlaneTransform ----

PlaneTransform PlaneTransform::translation(double dx, double dy) {
    return PlaneTransform(ProjectiveMatrix{1, 0, dx, 0, 1, dy, 0, 0, 1});
}

// The map carries eight coefficients; the ninth is fixed at 1.
PlaneTransform PlaneTransform::of(const VLMPerspectiveMap& map) {
    return PlaneTransform(ProjectiveMatrix{map.a, map.b, map.c, map.d, map.e, map.f, map.g, map.h, 1});
}

// The matrix product is this × first, so the right-hand factor acts on a point first. Swapping
// them would, for example, move before turning instead of after. The product starts at zero
// because the loop adds into it.
PlaneTransform PlaneTransform::after(const PlaneTransform& first) const {
    ProjectiveMatrix product{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k) product[r * 3 + c] += m_[r * 3 + k] * first.m_[k * 3 + c];
    return PlaneTransform(product);
}

// Divides the adjugate by the determinant, which is expanded along the first row using the
// adjugate's first column. A tiny but non-zero determinant can still overflow an entry, so each
// quotient is checked as well.
std::optional<PlaneTransform> PlaneTransform::inverse() const {
    const ProjectiveMatrix& m = m_;
    const ProjectiveMatrix adjugate{m[4] * m[8] - m[5] * m[7], m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
                                    m[5] * m[6] - m[3] * m[8], m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
                                    m[3] * m[7] - m[4] * m[6], m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3]};
    const double determinant = m[0] * adjugate[0] + m[1] * adjugate[3] + m[2] * adjugate[6];
    if (!std::isfinite(determinant) || determinant == 0) return std::nullopt;
    ProjectiveMatrix inverse;
    for (int i = 0; i < 9; ++i) {
        inverse[i] = adjugate[i] / determinant;
        if (!std::isfinite(inverse[i])) return std::nullopt;
    }
    return PlaneTransform(inverse);
}

// Dividing by w makes the map projective; for turns, mirrors and moves w is 1 and the division
// changes nothing.
ScanPoint PlaneTransform::map(ScanPoint p) const {
    const double w = m_[6] * p.x + m_[7] * p.y + m_[8];
    if (w == 0) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return {nan, nan};
    }
    return {(m_[0] * p.x + m_[1] * p.y + m_[2]) / w, (m_[3] * p.x + m_[4] * p.y + m_[5]) / w};
}

std::vector<ScanPoint> PlaneTransform::map(const std::vector<ScanPoint>& points) const {
    std::vector<ScanPoint> mapped;
    mapped.reserve(points.size());
    for (const ScanPoint& p : points) mapped.push_back(map(p));
    return mapped;
}

// ---- rotation ----

double angleAfterQuarterTurnClockwise(double angle) {
    // Only the upper bound is enforced, so the angle should already lie within −180 … 180. 90
    // becomes 180 and stays; 170 becomes 260, then −100.
    angle += 90;
    while (angle > 180) angle -= 360;
    return angle;
}

double angleAfterQuarterTurnCounterClockwise(double angle) {
    angle -= 90;
    while (angle < -180) angle += 360;
    return angle;
}

std::optional<int> orientationForRightAngle(double angle) {
    // fmod keeps the sign, hence the negative entries in the table: 450 becomes 90 and gives 6,
    // while −450 becomes −90 and gives 8.
    const double e = std::fmod(angle, 360.0);
    struct QuarterTurn {
        double angle;
        int orientation;
    };
    static constexpr QuarterTurn turns[] = {{0, 1}, {90, 6}, {180, 3}, {270, 8}, {-90, 8}, {-180, 3}, {-270, 6}};
    for (const QuarterTurn& turn : turns)
        if (std::abs(e - turn.angle) < 0.1) return turn.orientation;
    return std::nullopt;
}

// ---- perspective ----

std::vector<ScanPoint> perspectiveTargetRectangle(const std::vector<ScanPoint>& p) {
    if (p.size() != 4) return {};
    const auto length = [](ScanPoint a, ScanPoint b) { return std::hypot(b.x - a.x, b.y - a.y); };
    const ScanPoint centre{(p[0].x + p[1].x + p[2].x + p[3].x) / 4, (p[0].y + p[1].y + p[2].y + p[3].y) / 4};
    // Half the mean width: the sum of two edges over 2 is the mean, and over 4 its half. Edges of
    // 100 and 80 give a = 45, a rectangle 90 wide. b is the same for the height.
    const double a = (length(p[0], p[1]) + length(p[3], p[2])) / 4;
    const double b = (length(p[1], p[2]) + length(p[0], p[3])) / 4;
    return {{centre.x - a, centre.y + b},
            {centre.x + a, centre.y + b},
            {centre.x + a, centre.y - b},
            {centre.x - a, centre.y - b}};
}

std::optional<VLMPerspectiveMap> computeHomography(const std::vector<ScanPoint>& from,
                                                   const std::vector<ScanPoint>& to) {
    return VLMPerspectiveMap::fromSourceQuad(from, to, homographyPivotThreshold);
}

PerspectiveCorrection perspectiveCorrectionFromClicks(const std::vector<ScanPoint>& clicks,
                                                      const PlaneTransform& display,
                                                      const PlaneTransform& orientation) {
    if (clicks.size() != 4) return {clicks, {}};
    const auto backFromDisplay = display.inverse();
    const auto backFromOrientation = orientation.inverse();
    // Without both inverses the clicks are returned as they are with no targets, and the renderer
    // then derives the rectangle from the corners itself.
    if (!backFromDisplay || !backFromOrientation) return {clicks, {}};
    return {backFromDisplay->map(clicks), backFromOrientation->map(perspectiveTargetRectangle(clicks))};
}

// ---- rendering ----

namespace {

// The image as the steps pass it on: pixels and where their lower-left corner lies.
struct Placed {
    Image image;
    imaging::PointD origin;
};

}  // namespace

imaging::ImagingResult<TransformedScan> renderTransformations(const TransformRequest& request) {
    if (!request.image) return imaging::makeError(imaging::ImagingErrorCode::invalidArgument, "no image");
    auto pixels = renderRGBA16(*request.image, imaging::AlphaMode::premultiplied);
    if (!pixels) return pixels.error();
    const ScanRect extent = request.image->extent();
    Placed placed{std::move(*pixels), {extent.minX(), extent.minY()}};

    TransformedScan result;
    PlaneTransform warp;
    // 1. Perspective: a correction that cannot be computed leaves the image as it is.
    if (request.hasPerspectiveCorrection && request.perspective && request.perspective->corners.size() == 4) {
        const auto& corners = request.perspective->corners;
        // Targets are used only when there are exactly four; otherwise the rectangle comes from
        // the corners in the loaded image's own coordinates.
        const std::vector<ScanPoint> targets = request.perspective->targets.size() == 4
                                                   ? request.perspective->targets
                                                   : perspectiveTargetRectangle(corners);
        if (const auto homography = computeHomography(corners, targets)) {
            auto warped =
                imaging::warpedByProjectiveMap(placed.image, placed.origin, PlaneTransform::of(*homography).matrix());
            // A failed warp is not an error: the image, the identity warp and the false flag all
            // stay as they were. Failures in the later steps do end the render.
            if (warped) {
                placed = {std::move(warped->image), warped->origin};
                warp = PlaneTransform::of(*homography);
                result.warped = true;
            }
        }
    }

    PlaneTransform orientation;
    // Appends a step to those already recorded, so calls must follow the order in which the pixels
    // change.
    const auto step = [&orientation](const PlaneTransform& next) { orientation = next.after(orientation); };
    const auto replace = [&placed](imaging::ImagingResult<Image> turned,
                                   imaging::PointD origin) -> imaging::ImagingStatus {
        // On failure the placed image is left untouched and the error goes to the caller.
        if (!turned) return turned.error();
        placed = {std::move(*turned), origin};
        return imaging::success();
    };

    // 2. Rotation.
    const double theta = request.rotationAngle;
    if (std::abs(theta) > smallestRotation) {
        // Taken before replace() puts in the turned image, because the matrices below need the old
        // corner and size; a quarter turn swaps width and height.
        const double x0 = placed.origin.x, y0 = placed.origin.y;
        const double w = placed.image.width(), h = placed.image.height();
        if (const auto code = orientationForRightAngle(theta)) {
            switch (*code) {
                case 6:  // a quarter turn clockwise on screen
                    if (auto s = replace(imaging::rotated90Clockwise(placed.image), {0, 0}); !s) return s.error();
                    // Maps (x, y) to (y − y0, x0 + w − x), which brings the turned extent to the
                    // origin. For a 4 × 3 image at the origin, the lower-right corner (4, 0) goes
                    // to (0, 0) and the upper-left (0, 3) to (3, 4).
                    step(PlaneTransform(ProjectiveMatrix{0, 1, -y0, -1, 0, x0 + w, 0, 0, 1}));
                    break;
                case 3:
                    if (auto s = replace(imaging::rotated180(placed.image), {0, 0}); !s) return s.error();
                    step(PlaneTransform(ProjectiveMatrix{-1, 0, x0 + w, 0, -1, y0 + h, 0, 0, 1}));
                    break;
                case 8:  // a quarter turn counter-clockwise on screen
                    if (auto s = replace(imaging::rotated90CounterClockwise(placed.image), {0, 0}); !s)
                        return s.error();
                    step(PlaneTransform(ProjectiveMatrix{0, -1, y0 + h, 1, 0, -x0, 0, 0, 1}));
                    break;
                // Code 1 arrives here, for instance for 360° or 0.05°: more than smallestRotation,
                // yet within 0.1° of no turn. Pixels and matrix stay as they are.
                default:
                    break;
            }
        } else {
            // Clockwise on screen for a positive angle: the plane turns by −θ about the origin, and the result is
            // moved so that its extent starts at the origin.
            const double phi = -theta * M_PI / 180;
            const PlaneTransform rotation(
                ProjectiveMatrix{std::cos(phi), -std::sin(phi), 0, std::sin(phi), std::cos(phi), 0, 0, 0, 1});
            auto rotated = imaging::warpedByProjectiveMap(placed.image, placed.origin, rotation.matrix());
            if (!rotated) return rotated.error();
            // The turned extent rarely starts at the origin, so the corner reported by the warp is
            // subtracted in the matrix and the image is placed at the origin to match.
            const imaging::PointD origin = rotated->origin;
            placed = {std::move(rotated->image), {0, 0}};
            step(PlaneTransform::translation(-origin.x, -origin.y).after(rotation));
        }
    }

    // 3. and 4. Mirrors about the extent's own width and height: x′ = W − x, y′ = H − y.
    if (request.flipHorizontal) {
        const double w = placed.image.width();
        // Mirroring by x′ = w − x sends an extent from x0 to x0 + w onto −x0 to w − x0, so the new
        // left edge is −x0. With x0 = 10 and w = 100 the image then spans −10 to 90. The vertical
        // mirror does the same with y.
        if (auto s = replace(imaging::flippedHorizontally(placed.image), {-placed.origin.x, placed.origin.y}); !s)
            return s.error();
        step(PlaneTransform(ProjectiveMatrix{-1, 0, w, 0, 1, 0, 0, 0, 1}));
    }
    if (request.flipVertical) {
        const double h = placed.image.height();
        if (auto s = replace(imaging::flippedVertically(placed.image), {placed.origin.x, -placed.origin.y}); !s)
            return s.error();
        step(PlaneTransform(ProjectiveMatrix{1, 0, 0, 0, -1, h, 0, 0, 1}));
    }

    // 5. Move to the origin.
    if (std::abs(placed.origin.x) > 0.5 || std::abs(placed.origin.y) > 0.5) {
        // The move is recorded as well, since clicks are later taken back through this matrix. It
        // mostly matters after a warp or for an image that did not start at the origin, as the
        // turns already end there.
        step(PlaneTransform::translation(-placed.origin.x, -placed.origin.y));
        placed.origin = {0, 0};
    }

    result.image = ScanImage::make(std::move(placed.image), ScanPoint{placed.origin.x, placed.origin.y});
    result.orientation = orientation;
    // The warp acted first, so it is the inner map; with no warp it is the identity and display
    // equals orientation.
    result.display = orientation.after(warp);
    return result;
}

}  // namespace scantarget
