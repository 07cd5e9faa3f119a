// Geometry between the three spaces a target reading works in: the image's own coordinates (y up), the target's
// normalised frame (the unit square spanned by the four corner fiducial centres: (0, 0) top-left, (1, 0)
// top-right, (1, 1) bottom-right, (0, 1) bottom-left, so normalised y grows towards the target's bottom edge) and,
// for photographs, a perspective-corrected copy of the image.
#pragma once

#include "shared/target/scan/scan_rect.h"

#include <array>
#include <optional>
#include <vector>

namespace scan {

// The four fiducial centres in image coordinates.
struct VLMFiducialQuad {
    ScanPoint topLeft;
    ScanPoint topRight;
    ScanPoint bottomRight;
    ScanPoint bottomLeft;

    // Compares coordinates, so a quad holding a NaN never equals itself.
    bool operator==(const VLMFiducialQuad&) const = default;

    // From points in the order top-left, top-right, bottom-right, bottom-left; none unless exactly four.
    static std::optional<VLMFiducialQuad> fromClockwiseFromTopLeft(const std::vector<ScanPoint>& points);
    // The centres of the four corner cells of a square grid block of `gridCells` cells a side, given its outer
    // corners (top-left, top-right, bottom-right, bottom-left); none for a list that is not four long, fewer than
    // two cells, or corners that admit no map.
    static std::optional<VLMFiducialQuad> fromGridBlockOuterCorners(const std::vector<ScanPoint>& corners,
                                                                   int gridCells);
    // Four points in any order, labelled clockwise as the image is seen, starting at the point nearest the
    // corner of smallest x and (smallest y when y points down, else largest y). None unless four points.
    static std::optional<VLMFiducialQuad> orderingUnlabelledPoints(const std::vector<ScanPoint>& points,
                                                                  bool yAxisPointsDown);

    std::vector<ScanPoint> clockwisePoints() const { return {topLeft, topRight, bottomRight, bottomLeft}; }
    VLMFiducialQuad offsetBy(double dx, double dy) const;
};

// A projective map with the last matrix element 1: (x, y) → ((a·x + b·y + c)/w, (d·x + e·y + f)/w),
// w = g·x + h·y + 1.
struct VLMPerspectiveMap {
    double a = 0;
    double b = 0;
    double c = 0;
    double d = 0;
    double e = 0;
    double f = 0;
    double g = 0;
    double h = 0;

    bool operator==(const VLMPerspectiveMap&) const = default;

    // The map sending (0, 0), (1, 0), (1, 1), (0, 1) to the four points in order; none for a list that is not
    // four long, a coordinate that is not finite, or corners without a map (three of them on one line, or a
    // parallelogram without area).
    static std::optional<VLMPerspectiveMap> fromUnitSquareTo(const std::vector<ScanPoint>& points);
    static std::optional<VLMPerspectiveMap> fromUnitSquareToQuad(const VLMFiducialQuad& quad);
    // The map sending each source point to its destination; none for lists that are not four long, coordinates
    // that are not finite, a singular system or a solution that is not finite. The 8 × 8 system is solved by
    // Gaussian elimination with partial pivoting (on a tie the upper row stays); a pivot whose magnitude does
    // not exceed `pivotThreshold` makes the system singular.
    static constexpr double defaultPivotThreshold = 1e-12;
    static std::optional<VLMPerspectiveMap> fromSourceQuad(const std::vector<ScanPoint>& sourceQuad,
                                                           const std::vector<ScanPoint>& destinationQuad,
                                                           double pivotThreshold = defaultPivotThreshold);

    // NaN, NaN where w is within 1e-12 of zero.
    ScanPoint map(ScanPoint point) const;
    // The corners (min x, min y), (max x, min y), (max x, max y), (min x, max y) of the rectangle, mapped.
    std::vector<ScanPoint> mapCorners(const ScanRect& rect) const;
    // None when the map cannot be inverted.
    std::optional<VLMPerspectiveMap> inverse() const;
    // The largest distance between a mapped source point and its destination (NaN distances never count);
    // +∞ unless both lists are four long.
    double residual(const std::vector<ScanPoint>& sourceQuad, const std::vector<ScanPoint>& destinationQuad) const;
};

namespace VLMQuadGeometry {

// The mean of the points; (0, 0) for none.
ScanPoint centroid(const std::vector<ScanPoint>& points);
// Whether the point lies inside or on the boundary of the convex polygon (vertices in order, either winding);
// false for fewer than three vertices.
bool convexPolygon(const std::vector<ScanPoint>& polygon, ScanPoint contains);
// The smallest axis-aligned rectangle that holds every point; an empty one at the origin for none.
ScanRect boundingBox(const std::vector<ScanPoint>& points);
// The largest axis-aligned rectangle centred at `centre`, with the aspect of the quadrilateral's bounding box,
// that lies inside the quadrilateral (found by bisection to within `tolerance` of the scale). None for a list
// that is not four long, a centre outside, an empty bounding box or no fit even at scale `tolerance`.
std::optional<ScanRect> inscribedAxisAlignedRect(const std::vector<ScanPoint>& quad, ScanPoint centre,
                                                 double tolerance = 0.0001);

}  // namespace VLMQuadGeometry

}  // namespace scan
