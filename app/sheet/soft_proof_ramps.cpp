/*
 * Predicts the colour a gray value prints as, joining the target ramp's lightness with the
 * measured ramp's a and b. printLab rebuilds the joined ramp through printRamp on each call and
 * interpolates in it, so no result is cached.
 */
#include "app/sheet/tile_profile.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace sheet {

namespace {

std::vector<CIELab> lightToDark(std::vector<CIELab> ramp) {
    std::stable_sort(ramp.begin(), ramp.end(), CIELabLightToDark{});
    return ramp;
}

}  // namespace

std::vector<CIELab> SoftProofRamps::printRamp() const {
    if (measured.empty()) return target;
    if (target.empty()) return lightToDark(measured);

    const std::vector<CIELab> aim = lightToDark(target);
    const std::vector<CIELab> process = lightToDark(measured);
    const std::size_t n = aim.size();
    const std::size_t m = process.size();
    // With n = 5 and m = 3, i = 1 gives 1 / 4 × 2 = 0.5, so j = 1; a one-entry aim divides by 1,
    // not 0.
    const double d = n >= 3 ? static_cast<double>(n - 1) : 1.0;

    std::vector<CIELab> ramp;
    ramp.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        // i / d never exceeds 1, so j stays within the measured ramp; halves round up.
        const std::size_t j =
            m == 1 ? 0 : static_cast<std::size_t>(std::round(static_cast<double>(i) / d * static_cast<double>(m - 1)));
        ramp.emplace_back(aim[i].L, process[j].a, process[j].b);
    }
    return ramp;
}

std::optional<CIELab> SoftProofRamps::printLab(double gray) const {
    std::vector<CIELab> ramp = printRamp();
    if (ramp.empty() || std::isnan(gray)) return std::nullopt;
    if (ramp.size() == 1) return ramp.front();

    // A ramp taken unchanged from the target keeps its stored order: sort it here too.
    ramp = lightToDark(std::move(ramp));
    // Gray 0 maps to the ramp's dark end: of 5 entries, gray 0.3 gives p = 2.8, 80 % of the way
    // from index 2 to 3.
    const double t = gray <= 0 ? 1.0 : 1.0 - std::min(gray, 1.0);
    const double p = static_cast<double>(ramp.size() - 1) * t;
    const auto k = static_cast<std::size_t>(std::floor(p));
    // At gray 0, k is already the last index, so k + 1 must be clamped.
    const std::size_t k2 = std::min(ramp.size() - 1, k + 1);
    const double f = p - static_cast<double>(k);
    const CIELab& from = ramp[k];
    const CIELab& to = ramp[k2];
    return CIELab(from.L + (to.L - from.L) * f, from.a + (to.a - from.a) * f, from.b + (to.b - from.b) * f);
}

}  // namespace sheet
