// Pieces shared by the monotone curve and the interpolation models: the cubic Hermite segment and the
// Fritsch–Carlson tangents. Internal to helper/ledger.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace ledger {

namespace cubic_hermite {

// The cubic Hermite value on a segment of width h from (y0, tangent m0) to (y1, tangent m1), at the local
// parameter s in 0...1.
inline double segmentValue(double s, double h, double y0, double y1, double m0, double m1) {
    const double s2 = s * s;
    const double s3 = s2 * s;
    const double h00 = 2 * s3 - 3 * s2 + 1;
    const double h10 = s3 - 2 * s2 + s;
    const double h01 = -2 * s3 + 3 * s2;
    const double h11 = s3 - s2;
    return h00 * y0 + h10 * h * m0 + h01 * y1 + h11 * h * m1;
}

// Fritsch–Carlson tangents for at least two points: secants (0 where a span is not positive), the
// arithmetic mean of neighbouring secants at interior knots (0 where they differ in sign or one is 0), then
// the limiter segment by segment, each segment seeing the tangents the one before it left.
inline std::vector<double> fritschCarlsonTangents(const std::vector<double>& x, const std::vector<double>& y) {
    const std::size_t n = x.size();
    std::vector<double> d(n - 1);
    for (std::size_t k = 0; k + 1 < n; ++k) {
        const double span = x[k + 1] - x[k];
        d[k] = span > 0 ? (y[k + 1] - y[k]) / span : 0.0;
    }
    std::vector<double> m(n);
    m[0] = d[0];
    m[n - 1] = d[n - 2];
    for (std::size_t k = 1; k + 1 < n; ++k) m[k] = d[k - 1] * d[k] <= 0 ? 0.0 : (d[k - 1] + d[k]) / 2;
    for (std::size_t k = 0; k + 1 < n; ++k) {
        if (d[k] == 0) {
            m[k] = 0;
            m[k + 1] = 0;
            continue;
        }
        const double alpha = m[k] / d[k];
        const double beta = m[k + 1] / d[k];
        const double sum = alpha * alpha + beta * beta;
        if (sum > 9) {
            const double tau = 3 / std::sqrt(sum);
            m[k] = tau * alpha * d[k];
            m[k + 1] = tau * beta * d[k];
        }
    }
    return m;
}

}  // namespace cubic_hermite

}  // namespace ledger
