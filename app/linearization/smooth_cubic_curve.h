// The smooth curve through a handful of points: a natural cubic spline (continuous first and second derivatives
// at every inner knot, second derivative 0 at both ends) written as cubic Bezier segments, whose inner control
// points come from a tridiagonal system solved with the Thomas algorithm. The curve editor draws the segments;
// the perceptual target and the editor's dense curve sample them with HMBezierCurveD.
#pragma once

#include <cassert>
#include <cstddef>
#include <optional>
#include <vector>

namespace linearization {

struct point {
    double x = 0;
    double y = 0;

    friend bool operator==(const point&, const point&) = default;
};

// How the algorithm reads and builds a point type. The primary template serves any type with public `x` and `y`
// members and aggregate construction; a type with accessors (a toolkit's point class) gets its own
// specialization.
template <class Point>
struct CubicCurvePointTraits {
    static double x(const Point& p) { return p.x; }
    static double y(const Point& p) { return p.y; }
    static Point make(double x, double y) { return Point{x, y}; }
};

// The two inner Bezier control points of the segment from knot i to knot i + 1.
template <class Point>
struct BasicCubicCurveSegment {
    Point controlPoint1;
    Point controlPoint2;
};

template <class Point>
class BasicCubicCurveAlgorithm {
public:
    // Working storage of one computation (an entry stays empty until computed); use a fresh object per
    // computation.
    std::vector<std::optional<Point>> firstControlPoints;
    std::vector<std::optional<Point>> secondControlPoints;

    // n knots in curve order give n − 1 segments. Two knots give the straight line through them. Fewer than two
    // knots are a caller error: debug builds stop, release builds return no segments.
    std::vector<BasicCubicCurveSegment<Point>> controlSegments(const std::vector<Point>& knots);

private:
    using Traits = CubicCurvePointTraits<Point>;
};

using CubicCurveSegment = BasicCubicCurveSegment<point>;
using CubicCurveAlgorithm = BasicCubicCurveAlgorithm<point>;

// Samples the smooth curve through the knots densely (about 20 points per unit of x) and splits it into x and
// y lists.
class HMBezierCurveD {
public:
    // Knots paired from the two lists (a longer list's extra entries are ignored). Fewer than three knots give
    // empty, not absent, outputs.
    HMBezierCurveD(const std::vector<double>& xs, const std::vector<double>& ys);

    std::optional<std::vector<point>> outputPoints;
    std::optional<std::vector<double>> outputXArray;
    // The y values of `outputPoints`, with every value below 0 replaced by 0 (NaN stays NaN).
    std::optional<std::vector<double>> outputYArray;

    // The samples of every segment in order, 20 per unit of x; empty for fewer than three knots. Each segment
    // contributes its own start sample, so an inner knot appears once or twice.
    static std::vector<point> curvePoints(const std::vector<point>& knots);

    // Samples B(t) of one cubic Bezier (start knot, two control points, end knot) at t = 0, step, 2·step, … by
    // repeated addition while t ≤ 1, with step = (1/|end.x − start.x|)/stepsPerUnit. Knots with equal x, or a
    // density of 0 or less, give the start sample alone.
    static std::vector<point> bezierSamples(const point& start, const point& control1, const point& control2,
                                            const point& end, int stepsPerUnit);
};

template <class Point>
std::vector<BasicCubicCurveSegment<Point>> BasicCubicCurveAlgorithm<Point>::controlSegments(
    const std::vector<Point>& knots) {
    firstControlPoints.clear();
    secondControlPoints.clear();
    assert(knots.size() >= 2 && "a curve needs two knots or more");
    if (knots.size() < 2) return {};

    const std::size_t m = knots.size() - 1;  // segments
    const auto px = [&](std::size_t i) { return Traits::x(knots[i]); };
    const auto py = [&](std::size_t i) { return Traits::y(knots[i]); };

    firstControlPoints.assign(m, std::nullopt);
    secondControlPoints.assign(m, std::nullopt);

    if (m == 1) {
        const double c1x = (2 * px(0) + px(1)) / 3;
        const double c1y = (2 * py(0) + py(1)) / 3;
        firstControlPoints[0] = Traits::make(c1x, c1y);
        secondControlPoints[0] = Traits::make(2 * c1x - px(0), 2 * c1y - py(0));
    } else {
        std::vector<double> a(m), b(m), c(m), rx(m), ry(m);
        for (std::size_t i = 0; i < m; ++i) {
            if (i == 0) {
                a[i] = 0;
                b[i] = 2;
                c[i] = 1;
                rx[i] = px(0) + 2 * px(1);
                ry[i] = py(0) + 2 * py(1);
            } else if (i == m - 1) {
                a[i] = 2;
                b[i] = 7;
                c[i] = 0;
                rx[i] = 8 * px(m - 1) + px(m);
                ry[i] = 8 * py(m - 1) + py(m);
            } else {
                a[i] = 1;
                b[i] = 4;
                c[i] = 1;
                rx[i] = 4 * px(i) + 2 * px(i + 1);
                ry[i] = 4 * py(i) + 2 * py(i + 1);
            }
        }
        for (std::size_t i = 1; i < m; ++i) {
            const double factor = a[i] / b[i - 1];
            b[i] -= factor * c[i - 1];
            rx[i] -= factor * rx[i - 1];
            ry[i] -= factor * ry[i - 1];
        }
        std::vector<double> c1x(m), c1y(m);
        c1x[m - 1] = rx[m - 1] / b[m - 1];
        c1y[m - 1] = ry[m - 1] / b[m - 1];
        for (std::size_t i = m - 1; i-- > 0;) {
            c1x[i] = (rx[i] - c[i] * c1x[i + 1]) / b[i];
            c1y[i] = (ry[i] - c[i] * c1y[i + 1]) / b[i];
        }
        for (std::size_t i = 0; i < m; ++i) {
            firstControlPoints[i] = Traits::make(c1x[i], c1y[i]);
            if (i + 1 < m) {
                secondControlPoints[i] = Traits::make(2 * px(i + 1) - c1x[i + 1], 2 * py(i + 1) - c1y[i + 1]);
            } else {
                secondControlPoints[i] = Traits::make((px(m) + c1x[i]) / 2, (py(m) + c1y[i]) / 2);
            }
        }
    }

    std::vector<BasicCubicCurveSegment<Point>> segments;
    segments.reserve(m);
    for (std::size_t i = 0; i < m; ++i) segments.push_back({*firstControlPoints[i], *secondControlPoints[i]});
    return segments;
}

}  // namespace linearization
