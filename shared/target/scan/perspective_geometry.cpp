/*
 * Builds projective maps from four corner points and uses them to place fiducials, label loose
 * points and fit an upright rectangle inside a quadrilateral. A quad is flattened to its clockwise
 * point list, the list becomes a map, and the map is then applied, inverted or measured against
 * known pairs. The builders answer unusable input with an empty optional, and a point on a map's
 * horizon comes back as NaN, so callers have to test what they get. Nothing is kept between calls:
 * each result depends on the arguments alone.
 */
#include "shared/target/scan/perspective_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace scan {

namespace {

// An absolute limit, not scaled to the coordinates: determinants, cross products and the divisor w
// are held against the same number, whatever the size of the quad.
constexpr double nearZero = 1e-12;

bool isFinite(const ScanPoint& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

bool allFinite(const std::vector<ScanPoint>& points) { return std::all_of(points.begin(), points.end(), isFinite); }

// A map whose coefficients overflowed is no map: every point it gave would be NaN or infinite.
std::optional<VLMPerspectiveMap> finiteMap(const VLMPerspectiveMap& m) {
    for (double v : {m.a, m.b, m.c, m.d, m.e, m.f, m.g, m.h}) {
        if (!std::isfinite(v)) return std::nullopt;
    }
    return m;
}

}  // namespace

// MARK: - VLMFiducialQuad

std::optional<VLMFiducialQuad> VLMFiducialQuad::fromClockwiseFromTopLeft(const std::vector<ScanPoint>& points) {
    if (points.size() != 4) return std::nullopt;
    return VLMFiducialQuad{points[0], points[1], points[2], points[3]};
}

std::optional<VLMFiducialQuad> VLMFiducialQuad::fromGridBlockOuterCorners(const std::vector<ScanPoint>& corners,
                                                                         int gridCells) {
    // With a single cell k would be 0.5 and all four centres would fall on one point.
    if (corners.size() != 4 || gridCells <= 1) return std::nullopt;
    const auto m = VLMPerspectiveMap::fromUnitSquareTo(corners);
    if (!m) return std::nullopt;
    // Half a cell as a fraction of the block's side: 5 cells give k = 0.1, so the corner cells
    // have their centres at 0.1 and 0.9. Sending these through the map, instead of stepping along
    // the edges, accounts for perspective.
    const double k = 0.5 / gridCells;
    const VLMFiducialQuad quad{m->map({k, k}), m->map({1 - k, k}), m->map({1 - k, 1 - k}), m->map({k, 1 - k})};
    // Crossed corners can put the map's horizon inside the block; a fiducial there has no position.
    if (!allFinite(quad.clockwisePoints())) return std::nullopt;
    return quad;
}

std::optional<VLMFiducialQuad> VLMFiducialQuad::orderingUnlabelledPoints(const std::vector<ScanPoint>& points,
                                                                        bool yAxisPointsDown) {
    // A point without a position has no angle to sort by.
    if (points.size() != 4 || !allFinite(points)) return std::nullopt;
    const ScanPoint centre = VLMQuadGeometry::centroid(points);
    std::vector<ScanPoint> sorted = points;
    auto angle = [&](const ScanPoint& p) { return std::atan2(p.y - centre.y, p.x - centre.x); };
    // The angle grows clockwise as seen when y points down and counterclockwise when y points up,
    // so the second case sorts by falling angle and both end up clockwise. Points at equal angles
    // keep their input order.
    std::stable_sort(sorted.begin(), sorted.end(), [&](const ScanPoint& lhs, const ScanPoint& rhs) {
        return yAxisPointsDown ? angle(lhs) < angle(rhs) : angle(lhs) > angle(rhs);
    });
    // The reference is a corner of the points' bounding box and need not be one of the points.
    double referenceX = points[0].x, referenceY = points[0].y;
    for (const auto& p : points) {
        referenceX = std::min(referenceX, p.x);
        referenceY = yAxisPointsDown ? std::min(referenceY, p.y) : std::max(referenceY, p.y);
    }
    std::size_t start = 0;
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const double dx = sorted[i].x - referenceX, dy = sorted[i].y - referenceY;
        const double distance = dx * dx + dy * dy;
        // Strictly less, so on a tie the earlier point in sorted order wins. With y down, the
        // diamond (1, 0), (2, 1), (1, 2), (0, 1) has the reference (0, 0); (1, 0) and (0, 1) are
        // both at squared distance 1, and (1, 0) becomes the top left.
        if (distance < best) {
            best = distance;
            start = i;
        }
    }
    return VLMFiducialQuad{sorted[start], sorted[(start + 1) % 4], sorted[(start + 2) % 4], sorted[(start + 3) % 4]};
}

VLMFiducialQuad VLMFiducialQuad::offsetBy(double dx, double dy) const {
    auto moved = [&](const ScanPoint& p) { return ScanPoint{p.x + dx, p.y + dy}; };
    return {moved(topLeft), moved(topRight), moved(bottomRight), moved(bottomLeft)};
}

// MARK: - VLMPerspectiveMap

std::optional<VLMPerspectiveMap> VLMPerspectiveMap::fromUnitSquareTo(const std::vector<ScanPoint>& points) {
    if (points.size() != 4 || !allFinite(points)) return std::nullopt;
    const double x0 = points[0].x, y0 = points[0].y, x1 = points[1].x, y1 = points[1].y;
    const double x2 = points[2].x, y2 = points[2].y, x3 = points[3].x, y3 = points[3].y;
    // Both sums vanish when the points form a parallelogram, whose diagonals share a midpoint. The
    // map is then affine, with g and h equal to 0.
    const double sx = x0 - x1 + x2 - x3, sy = y0 - y1 + y2 - y3;
    if (std::abs(sx) < nearZero && std::abs(sy) < nearZero) {
        // A parallelogram without area (its corners on one line, or all one point) would map the whole square
        // onto a line: no usable map.
        const double a = x1 - x0, b = x2 - x1, d = y1 - y0, e = y2 - y1;
        // The negated comparison also refuses a NaN determinant, which overflowing products can
        // leave.
        if (!(std::abs(a * e - b * d) > nearZero)) return std::nullopt;
        return finiteMap(VLMPerspectiveMap{a, b, x0, d, e, y0, 0, 0});
    }
    const double dx1 = x1 - x2, dx2 = x3 - x2, dy1 = y1 - y2, dy2 = y3 - y2;
    // den is zero when points 1, 2 and 3 lie on one line. A NaN gets past the test below but
    // spreads into g and h, and finiteMap then refuses it.
    const double den = dx1 * dy2 - dx2 * dy1;
    if (std::abs(den) <= nearZero) return std::nullopt;
    // The trapezoid (0, 0), (4, 0), (3, 2), (1, 2) has sx = -2, sy = 0 and den = -4, so g = 0 and
    // h = 1. That gives a = 4, b = 2, e = 4 and c = d = f = 0, and (1, 1) goes to (6 / 2, 4 / 2) =
    // (3, 2).
    const double g = (sx * dy2 - dx2 * sy) / den;
    const double h = (dx1 * sy - sx * dy1) / den;
    return finiteMap(
        VLMPerspectiveMap{x1 - x0 + g * x1, x3 - x0 + h * x3, x0, y1 - y0 + g * y1, y3 - y0 + h * y3, y0, g, h});
}

std::optional<VLMPerspectiveMap> VLMPerspectiveMap::fromUnitSquareToQuad(const VLMFiducialQuad& quad) {
    return fromUnitSquareTo(quad.clockwisePoints());
}

std::optional<VLMPerspectiveMap> VLMPerspectiveMap::fromSourceQuad(const std::vector<ScanPoint>& sourceQuad,
                                                                   const std::vector<ScanPoint>& destinationQuad,
                                                                   double pivotThreshold) {
    if (sourceQuad.size() != 4 || destinationQuad.size() != 4) return std::nullopt;
    if (!allFinite(sourceQuad) || !allFinite(destinationQuad)) return std::nullopt;
    double m[8][9];
    for (int i = 0; i < 4; ++i) {
        const double x = sourceQuad[static_cast<std::size_t>(i)].x, y = sourceQuad[static_cast<std::size_t>(i)].y;
        const double u = destinationQuad[static_cast<std::size_t>(i)].x;
        const double v = destinationQuad[static_cast<std::size_t>(i)].y;
        // Multiplying u = (a·x + b·y + c) / w by w and moving the g and h terms to the left makes
        // each pair linear in the eight unknowns: one row for u, one for v, with the right-hand
        // side in column 8.
        const double r0[9] = {x, y, 1, 0, 0, 0, -u * x, -u * y, u};
        const double r1[9] = {0, 0, 0, x, y, 1, -v * x, -v * y, v};
        std::copy(r0, r0 + 9, m[2 * i]);
        std::copy(r1, r1 + 9, m[2 * i + 1]);
    }
    for (int col = 0; col < 8; ++col) {
        int pivot = col;
        for (int row = col + 1; row < 8; ++row) {
            if (std::abs(m[row][col]) > std::abs(m[pivot][col])) pivot = row;
        }
        // The negated form also stops on a NaN pivot. The divisions by the diagonal, here and in
        // the back substitution, rely on this test having passed for every column.
        if (!(std::abs(m[pivot][col]) > pivotThreshold)) return std::nullopt;
        if (pivot != col) std::swap(m[pivot], m[col]);
        for (int row = col + 1; row < 8; ++row) {
            const double factor = m[row][col] / m[col][col];
            if (factor == 0) continue;
            for (int k = col; k < 9; ++k) m[row][k] -= factor * m[col][k];
        }
    }
    double s[8];
    // Solved from the last row up, because each row needs the unknowns to the right of its
    // diagonal.
    for (int row = 7; row >= 0; --row) {
        double sum = m[row][8];
        for (int k = row + 1; k < 8; ++k) sum -= m[row][k] * s[k];
        s[row] = sum / m[row][row];
    }
    for (double v : s) {
        if (!std::isfinite(v)) return std::nullopt;
    }
    return VLMPerspectiveMap{s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7]};
}

ScanPoint VLMPerspectiveMap::map(ScanPoint point) const {
    // Points beyond the line w = 0 have a negative w and can still get finite coordinates, so a
    // finite result does not show on which side a point lies.
    const double w = g * point.x + h * point.y + 1;
    if (!(std::abs(w) > nearZero)) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return {nan, nan};
    }
    return {(a * point.x + b * point.y + c) / w, (d * point.x + e * point.y + f) / w};
}

std::vector<ScanPoint> VLMPerspectiveMap::mapCorners(const ScanRect& rect) const {
    const double x0 = rect.minX(), x1 = rect.maxX(), y0 = rect.minY(), y1 = rect.maxY();
    return {map({x0, y0}), map({x1, y0}), map({x1, y1}), map({x0, y1})};
}

std::optional<VLMPerspectiveMap> VLMPerspectiveMap::inverse() const {
    // n is the last element of the adjugate matrix; dividing by it makes the inverse end in 1
    // again. A map can have a usable det and still an n near zero: its inverse then cannot be
    // written in this form, and none is returned.
    const double det = a * (e - f * h) - b * (d - f * g) + c * (d * h - e * g);
    const double n = a * e - b * d;
    if (!(std::abs(det) > nearZero) || !(std::abs(n) > nearZero)) return std::nullopt;
    return finiteMap(VLMPerspectiveMap{(e - f * h) / n, (c * h - b) / n, (b * f - c * e) / n, (f * g - d) / n,
                             (a - c * g) / n, (c * d - a * f) / n, (d * h - e * g) / n, (b * g - a * h) / n});
}

double VLMPerspectiveMap::residual(const std::vector<ScanPoint>& sourceQuad,
                                   const std::vector<ScanPoint>& destinationQuad) const {
    if (sourceQuad.size() != 4 || destinationQuad.size() != 4) return std::numeric_limits<double>::infinity();
    double worst = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const ScanPoint p = map(sourceQuad[i]);
        const double distance = std::hypot(p.x - destinationQuad[i].x, p.y - destinationQuad[i].y);
        if (distance >= worst) worst = distance;
    }
    return worst;
}

// MARK: - VLMQuadGeometry

namespace VLMQuadGeometry {

ScanPoint centroid(const std::vector<ScanPoint>& points) {
    if (points.empty()) return {};
    double sx = 0, sy = 0;
    for (const auto& p : points) {
        sx += p.x;
        sy += p.y;
    }
    const double n = static_cast<double>(points.size());
    return {sx / n, sy / n};
}

bool convexPolygon(const std::vector<ScanPoint>& polygon, ScanPoint point) {
    // A NaN cross product would count as "on the line" for every edge: a point or vertex without a position is
    // inside nothing.
    if (polygon.size() < 3 || !isFinite(point) || !allFinite(polygon)) return false;
    bool positive = false, negative = false;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const ScanPoint& v = polygon[i];
        const ScanPoint& next = polygon[(i + 1) % polygon.size()];
        // The sign tells on which side of the edge the point lies; an inside point never sees both
        // signs. For the unit square and (2, 0.5), the first edge gives 0.5 and the second -1, so
        // the point is outside.
        const double cross = (next.x - v.x) * (point.y - v.y) - (next.y - v.y) * (point.x - v.x);
        if (cross > nearZero) positive = true;
        if (cross < -nearZero) negative = true;
        if (positive && negative) return false;
    }
    return true;
}

ScanRect boundingBox(const std::vector<ScanPoint>& points) {
    if (points.empty()) return {};
    double minX = points[0].x, maxX = points[0].x, minY = points[0].y, maxY = points[0].y;
    for (const auto& p : points) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    return ScanRect(minX, minY, maxX - minX, maxY - minY);
}

std::optional<ScanRect> inscribedAxisAlignedRect(const std::vector<ScanPoint>& quad, ScanPoint centre,
                                                 double tolerance) {
    if (quad.size() != 4 || !convexPolygon(quad, centre)) return std::nullopt;
    const ScanRect bounds = boundingBox(quad);
    const double width = bounds.width, height = bounds.height;
    if (!(width > 0) || !(height > 0)) return std::nullopt;
    auto rectAt = [&](double s) {
        return ScanRect(centre.x - s * width / 2, centre.y - s * height / 2, s * width, s * height);
    };
    auto fits = [&](double s) {
        const ScanRect r = rectAt(s);
        return convexPolygon(quad, {r.minX(), r.minY()}) && convexPolygon(quad, {r.maxX(), r.minY()}) &&
               convexPolygon(quad, {r.maxX(), r.maxY()}) && convexPolygon(quad, {r.minX(), r.maxY()});
    };
    // Shrinking the rectangle about a centre inside a convex quad keeps its corners inside, so if
    // the smallest scale fails no larger one can fit.
    if (!fits(tolerance)) return std::nullopt;
    if (fits(1)) return rectAt(1);
    double lo = tolerance, hi = 1;
    // lo is a scale that fits and hi one that does not, and each step keeps it so; returning lo
    // therefore returns a rectangle that passed the test. The diamond above, centred at (1, 1),
    // has a 2 × 2 bounding box and ends just about at scale 0.5, a 1 × 1 rectangle.
    while (hi - lo > tolerance) {
        const double mid = (lo + hi) / 2;
        if (fits(mid)) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return rectAt(lo);
}

}  // namespace VLMQuadGeometry

}  // namespace scan
