/*
 * Turns paired x and y lists into a densely sampled smooth curve. The constructor pairs the lists
 * into knots, curvePoints gets two inner control points per gap from the spline algorithm and has
 * bezierSamples evaluate each cubic, and the joined samples are stored as points and as separate x
 * and y lists. The two static steps keep no state, so they can also be called on their own.
 */
#include "app/linearization/smooth_cubic_curve.h"

#include <algorithm>
#include <cmath>

namespace linearization {

std::vector<point> HMBezierCurveD::bezierSamples(const point& q0, const point& q1, const point& q2, const point& q3,
                                                 int stepsPerUnit) {
    // A wider segment gets a smaller step in t: a width of 0.5 at 20 per unit gives (1 / 0.5) / 20
    // = 0.1.
    const double step = (1.0 / std::fabs(q3.x - q0.x)) / static_cast<double>(stepsPerUnit);
    const auto sample = [&](double t) {
        const double u = 1 - t;
        const double w0 = std::pow(u, 3);
        const double w1 = 3 * std::pow(u, 2) * t;
        const double w2 = 3 * u * std::pow(t, 2);
        const double w3 = std::pow(t, 3);
        return point{w0 * q0.x + w1 * q1.x + w2 * q2.x + w3 * q3.x, w0 * q0.y + w1 * q1.y + w2 * q2.y + w3 * q3.y};
    };

    std::vector<point> samples;
    // A step that is not a positive number (equal x gives infinity, a density of 0 or less gives infinity or a
    // negative step, NaN coordinates give NaN) would never move t past 1: the start sample stands alone.
    if (!(step > 0) || !std::isfinite(step)) {
        samples.push_back(sample(0));
        return samples;
    }
    for (double t = 0; t <= 1; t += step) samples.push_back(sample(t));
    return samples;
}

std::vector<point> HMBezierCurveD::curvePoints(const std::vector<point>& knots) {
    std::vector<point> points;
    // The algorithm would join two knots by a straight line, but sampling starts at three. Its
    // assertion on fewer than two knots is therefore never reached from here.
    if (knots.size() < 3) return points;
    CubicCurveAlgorithm algorithm;
    const std::vector<CubicCurveSegment> segments = algorithm.controlSegments(knots);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const std::vector<point> samples =
            bezierSamples(knots[i], segments[i].controlPoint1, segments[i].controlPoint2, knots[i + 1], 20);
        points.insert(points.end(), samples.begin(), samples.end());
    }
    return points;
}

HMBezierCurveD::HMBezierCurveD(const std::vector<double>& xs, const std::vector<double>& ys) {
    const std::size_t n = std::min(xs.size(), ys.size());
    std::vector<point> knots(n);
    for (std::size_t i = 0; i < n; ++i) knots[i] = point{xs[i], ys[i]};

    std::vector<point> points = curvePoints(knots);
    std::vector<double> outX(points.size());
    std::vector<double> outY(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        outX[i] = points[i].x;
        outY[i] = points[i].y < 0 ? 0.0 : points[i].y;
    }
    outputPoints = std::move(points);
    outputXArray = std::move(outX);
    outputYArray = std::move(outY);
}

}  // namespace linearization
