/*
 * Turns a short list of points into a continuous function under one of four models, samples that
 * function into a dense curve, and ranks the models against an observed curve. makeEvaluator
 * copies the points into shared knots, picks an interior function for the model and wraps it with
 * constant ends. render samples the wrapped function and clamps the results; score renders every
 * model this way, and best reads the first two scores. The returned functions own what they need,
 * so they may outlive the points they were built from.
 */
#include "helper/ledger/point_curve_interpolation.h"

#include "helper/ledger/cubic_hermite.h"
#include "helper/ledger/monotone_curve.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace ledger {

namespace {

// Segment k with x[k] <= t < x[k + 1] and the local parameter s of t in it; the ends map to (0, 0) and
// (n - 2, 1).
struct Location {
    std::size_t segment;
    double s;
};

// Needs at least two knots, since n - 2 would wrap around for fewer. A NaN t fails every
// comparison, so it ends in segment 0 with a NaN parameter.
Location locate(const std::vector<double>& x, double t) {
    const std::size_t n = x.size();
    if (t <= x.front()) return {0, 0.0};
    if (t >= x.back()) return {n - 2, 1.0};
    std::size_t lo = 0;
    std::size_t hi = n - 1;
    // Keeps x[lo] <= t < x[hi] and stops once the two are neighbours. With x = 0, 0.25, 0.5, 1 and
    // t = 0.3, lo moves to 1, then hi to 2, and s is 0.05 / 0.25 = 0.2.
    while (hi - lo >= 2) {
        const std::size_t mid = (lo + hi) / 2;
        if (t >= x[mid])
            lo = mid;
        else
            hi = mid;
    }
    const double width = x[lo + 1] - x[lo];
    return {lo, width > 0 ? (t - x[lo]) / width : 0.0};
}

// The knots of an evaluator, shared by the interior functions through one allocation.
struct Knots {
    std::vector<double> x;
    std::vector<double> y;
};

std::function<double(double)> linearInterior(std::shared_ptr<const Knots> knots) {
    // Capturing the shared pointer by value keeps the knots alive for as long as any copy of the
    // function exists.
    return [knots](double t) {
        const Location at = locate(knots->x, t);
        const double y0 = knots->y[at.segment];
        const double y1 = knots->y[at.segment + 1];
        return y0 + at.s * (y1 - y0);
    };
}

// Cubic Hermite through the knots with the given tangents.
std::function<double(double)> hermiteInterior(std::shared_ptr<const Knots> knots, std::vector<double> tangents) {
    // There must be one tangent per knot. They are slopes per unit of x, not per unit of s, which
    // is why the segment's width goes along with them.
    return [knots, m = std::move(tangents)](double t) {
        const Location at = locate(knots->x, t);
        const std::size_t k = at.segment;
        return cubic_hermite::segmentValue(at.s, knots->x[k + 1] - knots->x[k], knots->y[k], knots->y[k + 1], m[k],
                                           m[k + 1]);
    };
}

// Each inner tangent is the slope between the two neighbours, skipping the knot itself; the ends
// use their only segment. For x = 0, 0.5, 1 and y = 0, 0.8, 1 the tangents are 1.6, 1 and 0.4.
std::vector<double> catmullRomTangents(const Knots& knots) {
    const std::vector<double>& x = knots.x;
    const std::vector<double>& y = knots.y;
    const std::size_t n = x.size();
    const auto slope = [&](std::size_t from, std::size_t to) {
        const double span = x[to] - x[from];
        // Coincident inputs get a flat tangent instead of a division by zero.
        return span > 0 ? (y[to] - y[from]) / span : 0.0;
    };
    std::vector<double> m(n);
    m[0] = slope(0, 1);
    m[n - 1] = slope(n - 2, n - 1);
    for (std::size_t i = 1; i + 1 < n; ++i) m[i] = slope(i - 1, i + 1);
    return m;
}

// Natural cubic spline: zero second derivative at both ends. The tridiagonal system is solved by plain
// forward elimination and back substitution, written out so that results are the same on every machine.
std::function<double(double)> naturalCubicInterior(std::shared_ptr<const Knots> knots) {
    const std::vector<double>& x = knots->x;
    const std::vector<double>& y = knots->y;
    const std::size_t n = x.size();
    // The smallest normal double keeps a zero-width segment from dividing by zero.
    constexpr double smallestWidth = std::numeric_limits<double>::min();
    std::vector<double> h(n - 1);
    for (std::size_t i = 0; i + 1 < n; ++i) h[i] = std::max(x[i + 1] - x[i], smallestWidth);

    // Row i ties the second derivatives at three neighbouring knots to the change of slope at knot
    // i. The first and last rows keep these initial values, which say that the second derivative
    // there is 0.
    std::vector<double> lower(n, 0.0), diag(n, 1.0), upper(n, 0.0), rhs(n, 0.0);
    for (std::size_t i = 1; i + 1 < n; ++i) {
        lower[i] = h[i - 1];
        diag[i] = 2 * (h[i - 1] + h[i]);
        upper[i] = h[i];
        rhs[i] = 6 * ((y[i + 1] - y[i]) / h[i] - (y[i] - y[i - 1]) / h[i - 1]);
    }
    // Each pass uses diag[i] and rhs[i] as the previous pass left them, so the order matters.
    // Inner diagonals start at twice the sum of their neighbours' coefficients, so no row exchange
    // is needed. lower is not cleared, because nothing reads it afterwards.
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const double f = lower[i + 1] / diag[i];
        diag[i + 1] -= f * upper[i];
        rhs[i + 1] -= f * rhs[i];
    }
    std::vector<double> second(n);
    second[n - 1] = rhs[n - 1] / diag[n - 1];
    // The test decrements i first, so the unsigned index runs from n - 2 down to 0 without
    // wrapping.
    for (std::size_t i = n - 1; i-- > 0;) second[i] = (rhs[i] - upper[i] * second[i + 1]) / diag[i];
    // Pins the end condition exactly, even if an inner value is not finite: zero times infinity
    // would otherwise leave NaN here.
    second[0] = 0;
    second[n - 1] = 0;

    return [knots, h = std::move(h), M = std::move(second)](double t) {
        const std::size_t k = locate(knots->x, t).segment;
        // A and B are the weights of the left and right knot; the cubic terms vanish at both
        // knots, so the curve passes through them. For x = 0, 0.5, 1 and y = 0, 0.8, 1 the middle
        // second derivative is -3.6, and t = 0.25 gives 0.4 + 0.05625 = 0.45625.
        const double A = (knots->x[k + 1] - t) / h[k];
        const double B = (t - knots->x[k]) / h[k];
        return A * knots->y[k] + B * knots->y[k + 1] +
               ((A * A * A - A) * M[k] + (B * B * B - B) * M[k + 1]) * (h[k] * h[k]) / 6;
    };
}

std::function<double(double)> monotoneCubicInterior(std::shared_ptr<const Knots> knots) {
    try {
        // The constructor's own checks decide which branch is taken, so the points are not tested
        // beforehand. Sharing the curve lets copies of the function avoid copying its vectors.
        auto curve = std::make_shared<const MonotoneCurve>(knots->x, knots->y);
        return [curve](double t) { return curve->value(t); };
    } catch (const MonotoneCurve::BuildError&) {
        // Outputs that rise and fall (or points the curve refuses otherwise) still get a curve: the same
        // tangents without the checks, which flatten at every turning point.
        return hermiteInterior(knots, cubic_hermite::fritschCarlsonTangents(knots->x, knots->y));
    }
}

}  // namespace

std::optional<PointCurveInterpolation> PointCurveInterpolation::fromRawValue(std::string_view rawValue) {
    // Parsing goes through rawValue(), so names are spelled in one place; a new model must be
    // added to both allCases() and that switch.
    for (PointCurveInterpolation model : allCases())
        if (model.rawValue() == rawValue) return model;
    return std::nullopt;
}

std::string_view PointCurveInterpolation::rawValue() const {
    switch (model_) {
        case linear:
            return "linear";
        case catmullRom:
            return "catmullRom";
        case naturalCubic:
            return "naturalCubic";
        case monotoneCubic:
            return "monotoneCubic";
    }
    // Reached only if model_ holds a value outside the four enumerators.
    return "linear";
}

std::function<double(double)> PointCurveInterpolation::makeEvaluator(const std::vector<NormalizedPoint>& points) const {
    if (points.size() < 2) {
        // Captured by value, since the points may be gone when the function is called.
        const double constant = points.empty() ? 0.0 : points.front().y;
        return [constant](double) { return constant; };
    }
    auto knots = std::make_shared<Knots>();
    knots->x.reserve(points.size());
    knots->y.reserve(points.size());
    for (const NormalizedPoint& p : points) {
        knots->x.push_back(p.x);
        knots->y.push_back(p.y);
    }

    std::function<double(double)> interior;
    switch (model_) {
        case linear:
            interior = linearInterior(knots);
            break;
        case catmullRom:
            interior = hermiteInterior(knots, catmullRomTangents(*knots));
            break;
        case naturalCubic:
            // Two points: the straight line, which is what the spline is, without solving for it.
            interior = points.size() == 2 ? linearInterior(knots) : naturalCubicInterior(knots);
            break;
        case monotoneCubic:
            interior = monotoneCubicInterior(knots);
            break;
    }

    const double firstX = knots->x.front(), firstY = knots->y.front();
    const double lastX = knots->x.back(), lastY = knots->y.back();
    return [=, interior = std::move(interior)](double t) {
        // The end values are returned as stored, free of rounding, and the interior function sees
        // only inputs strictly between the ends, or NaN, which fails both tests.
        if (t <= firstX) return firstY;
        if (t >= lastX) return lastY;
        return interior(t);
    };
}

SampledCorrectionCurve PointCurveInterpolation::render(const PointCurve& curve, int sampleCount) const {
    // At least two samples are needed, or the division by n - 1 below would be by zero.
    const int n = std::max(sampleCount, 2);
    const std::function<double(double)> evaluate = makeEvaluator(curve.normalizedPoints());
    std::vector<double> samples(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double v = evaluate(static_cast<double>(i) / (n - 1));
        // Catmull-Rom and natural splines can overshoot between points, even when every point is
        // in range, so the clamp belongs here and not in the evaluator.
        samples[static_cast<std::size_t>(i)] = v <= 0 ? 0.0 : (v > 1 ? 1.0 : v);
    }
    return SampledCorrectionCurve(std::move(samples));
}

std::vector<InterpolationIdentification::Score> InterpolationIdentification::score(
    const PointCurve& pointCurve, const SampledCorrectionCurve& observedRender) {
    const std::vector<double>& observed = observedRender.samples();
    const std::size_t n = observed.size();
    std::vector<Score> scores;
    for (PointCurveInterpolation model : PointCurveInterpolation::allCases()) {
        const SampledCorrectionCurve rendered = model.render(pointCurve, observedRender.count());
        double largest = 0;
        double sumOfSquares = 0;
        for (std::size_t i = 0; i < n; ++i) {
            // Curves run from 0 to 1, so a difference of 0.01 counts as 2.55 steps of an 8-bit
            // scale.
            const double e = (rendered.samples()[i] - observed[i]) * 255;
            largest = std::max(largest, std::abs(e));
            sumOfSquares += e * e;
        }
        // Errors of 1 and 2 steps over two samples give a largest error of 2 and a root mean
        // square of about 1.58.
        scores.push_back({model, largest, std::sqrt(sumOfSquares / static_cast<double>(n))});
    }
    // Stability matters for ties: a two-point curve renders identically as linear and
    // naturalCubic, and linear must stay ahead.
    std::stable_sort(scores.begin(), scores.end());
    return scores;
}

std::optional<InterpolationIdentification::Best> InterpolationIdentification::best(
    const PointCurve& pointCurve, const SampledCorrectionCurve& observedRender) {
    const std::vector<Score> scores = score(pointCurve, observedRender);
    if (scores.empty()) return std::nullopt;
    // Never negative for ordinary numbers, because the scores are sorted: largest errors of 0.4
    // and 1.9 give 1.5, and a tie gives 0.
    const double margin = scores.size() > 1
                              ? scores[1].largestErrorInEightBitSteps - scores[0].largestErrorInEightBitSteps
                              : std::numeric_limits<double>::infinity();
    return Best{scores[0], margin};
}

}  // namespace ledger
