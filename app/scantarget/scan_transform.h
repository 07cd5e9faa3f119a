// Straightening the scanned-target reader's working image: quarter and free turns, mirrors and the four-corner
// perspective correction, rendered from the loaded image in a fixed order (perspective, rotation, horizontal
// mirror, vertical mirror, move to the origin). All coordinates are image coordinates with y up.
//
// Positive angles turn the picture clockwise on screen, by quarter turns and free angles alike, like the
// clockwise button. Each render also reports where it put the loaded image's points, so that corners clicked on
// the picture as shown can be taken back to the loaded image.
#pragma once

#include "platform/imaging/opencv_operations.h"
#include "shared/target/scan/perspective_geometry.h"
#include "shared/target/scan/scan_image.h"

#include <optional>
#include <vector>

namespace scantarget {

// A projective map of the image plane (y up): a 3 × 3 matrix applied to (x, y, 1).
class PlaneTransform {
public:
    PlaneTransform() = default;  // the identity
    explicit PlaneTransform(const imaging::ProjectiveMatrix& matrix) : m_(matrix) {}
    static PlaneTransform translation(double dx, double dy);
    static PlaneTransform of(const scan::VLMPerspectiveMap& map);

    const imaging::ProjectiveMatrix& matrix() const { return m_; }
    // This map applied after `first`.
    PlaneTransform after(const PlaneTransform& first) const;
    // None when the map cannot be inverted.
    std::optional<PlaneTransform> inverse() const;
    // NaN, NaN for a point on the horizon.
    scan::ScanPoint map(scan::ScanPoint point) const;
    std::vector<scan::ScanPoint> map(const std::vector<scan::ScanPoint>& points) const;
    bool isIdentity() const { return m_ == PlaneTransform().m_; }

    bool operator==(const PlaneTransform&) const = default;

private:
    imaging::ProjectiveMatrix m_{1, 0, 0, 0, 1, 0, 0, 0, 1};
};

// ---- rotation ----

// The angle after a quarter turn clockwise (+90, kept within −180 … 180 by subtracting 360) or counter-clockwise
// (−90, kept within by adding 360).
double angleAfterQuarterTurnClockwise(double angle);
double angleAfterQuarterTurnCounterClockwise(double angle);

// The EXIF orientation code of the quarter turn an angle stands for: the angle taken modulo 360 (its sign kept)
// and compared with 0, 90, 180, 270, −90, −180, −270 in this order, within 0.1° (strictly): 1 for 0; 6 for 90 and
// −270 (a quarter turn clockwise on screen); 3 for ±180; 8 for 270 and −90 (counter-clockwise). None for angles
// that are no quarter turn.
std::optional<int> orientationForRightAngle(double angle);

// Angles whose size does not exceed this apply no rotation at all.
inline constexpr double smallestRotation = 0.01;

// ---- perspective ----

// The axis-aligned rectangle four corners (top-left, top-right, bottom-right, bottom-left, y up) are straightened
// into: centred on their mean, as wide as the mean of the top and bottom edges and as high as the mean of the
// left and right edges; its corners in the same order. Empty unless there are four corners.
std::vector<scan::ScanPoint> perspectiveTargetRectangle(const std::vector<scan::ScanPoint>& corners);

// The homography sending four points onto four points (pivots below 1e-10 count as singular).
inline constexpr double homographyPivotThreshold = 1e-10;
std::optional<scan::VLMPerspectiveMap> computeHomography(const std::vector<scan::ScanPoint>& from,
                                                         const std::vector<scan::ScanPoint>& to);

// A perspective correction as it is applied to the loaded image: its corners and the rectangle they go to.
struct PerspectiveCorrection {
    std::vector<scan::ScanPoint> corners;
    std::vector<scan::ScanPoint> targets;  // empty: the rectangle of the corners
    bool operator==(const PerspectiveCorrection&) const = default;
};

// Corners clicked on the picture as shown, taken back to the loaded image. `display` is where the last render put
// the loaded image's points; `orientation` its part after the perspective step (turn, mirrors, moves). The
// corners go back through the inverse of `display`; the rectangle is built from the clicks as seen and goes
// back through the inverse of `orientation`, so the chart comes out straight on screen whatever turn and mirrors
// are in force. With no transformation in force this is the corners and their own rectangle. A list that is not
// four long is kept as clicked (the renderer ignores it).
PerspectiveCorrection perspectiveCorrectionFromClicks(const std::vector<scan::ScanPoint>& clicks,
                                                      const PlaneTransform& display, const PlaneTransform& orientation);

// ---- rendering ----

struct TransformRequest {
    scan::ScanImageRef image;  // the loaded working image
    double rotationAngle = 0;
    bool flipHorizontal = false;
    bool flipVertical = false;
    bool hasPerspectiveCorrection = false;
    std::optional<PerspectiveCorrection> perspective;
};

struct TransformedScan {
    // 16-bit RGBA, premultiplied, sRGB, its lower-left corner at the origin.
    scan::ScanImageRef image;
    // Where the loaded image's points are in `image`.
    PlaneTransform display;
    // The part of `display` after the perspective step.
    PlaneTransform orientation;
    // The perspective correction took effect (false when there was none or it could not be computed).
    bool warped = false;
};

// Renders the request. A perspective correction that cannot be computed (degenerate corners, a corner of the image
// beyond the horizon, a result over the pixel cap) leaves the image unwarped; turns and mirrors still apply. Fails
// only when the pixels cannot be rendered or allocated.
imaging::ImagingResult<TransformedScan> renderTransformations(const TransformRequest& request);

}  // namespace scantarget
