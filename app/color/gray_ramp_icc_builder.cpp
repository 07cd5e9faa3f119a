/*
 * Builds ICC profile bytes whose lookup tables treat an RGB device as gray. Each build checks its
 * inputs, makes the lightness list strictly increasing and the transfer curve non-decreasing, then
 * fills an A2B0 table from device to Lab and a B2A0 table from Lab back to device. The two tables
 * are meant to undo each other, so a change to the order of curve and inversion in one has to be
 * mirrored in the other. The table helpers trust their arguments and rely on the checks made at
 * the start of each build. The save functions wrap a build in a callback for the save panel.
 */
#include "app/color/gray_ramp_icc_builder.h"

#include "app/color/icc_profile_save.h"

#include <algorithm>
#include <cmath>

using namespace documents;

namespace color {

using ICCProfileWriter::Bytes;

const char* ICCBuildError::what() const noexcept {
    switch (kind_) {
        case Kind::invalidRamp:
            return "invalidRamp";
        case Kind::invalidTRC:
            return "invalidTRC";
    }
    return "invalidRamp";
}

namespace GrayRampTables {

namespace {

// x clamped to 0 … 1, a NaN going to 0, so no NaN ever becomes an index or a table value.
double unitClamped(double x) {
    return x >= 0 ? std::min(x, 1.0) : 0.0;
}

// Halves round away from zero: 0.5 gives 32767.5 and so 32768.
std::uint16_t rounded16(double unit) {
    // Callers pass values already clamped to 0 … 1; the clamp here only keeps a stray NaN out of the cast.
    return static_cast<std::uint16_t>(std::lround(unitClamped(unit) * 65535.0));
}

std::size_t cube(int gridPoints) {
    const auto g = static_cast<std::size_t>(gridPoints);
    return g * g * g;
}

// The copies follow one another, channel by channel, and are not interleaved.
std::vector<std::uint16_t> threeTimes(const std::vector<std::uint16_t>& table) {
    std::vector<std::uint16_t> tables;
    tables.reserve(3 * table.size());
    for (int channel = 0; channel < 3; ++channel) tables.insert(tables.end(), table.begin(), table.end());
    return tables;
}

// The device value of the CLUT point (r, g', b): the mean of the three inputs on 0 … 1.
double meanGray(int r, int g, int b, int gridPoints) {
    // The integers are summed before the single division, so the top corner gives exactly 1: with
    // 5 grid points, (4, 4, 4) is 12 / 12 and (4, 2, 0) is 6 / 12 = 0.5.
    return static_cast<double>(r + g + b) / (3.0 * (gridPoints - 1));
}

// The B2A0 CLUT: one device value per lightness index, written for every a* and b* index as R = G = B.
std::vector<std::uint16_t> lightnessOnlyCLUT(int gridPoints, const std::vector<std::uint16_t>& valueForIndex) {
    std::vector<std::uint16_t> clut;
    clut.reserve(3 * cube(gridPoints));
    // Lightness is the first input and varies slowest, so each index owns one solid block of a*
    // and b* points: with 5 grid points, 25 points or 75 numbers.
    const std::size_t perIndex = static_cast<std::size_t>(gridPoints) * static_cast<std::size_t>(gridPoints);
    for (int k = 0; k < gridPoints; ++k) {
        for (std::size_t i = 0; i < perIndex; ++i)
            clut.insert(clut.end(), 3, valueForIndex[static_cast<std::size_t>(k)]);
    }
    return clut;
}

}  // namespace

std::vector<std::uint16_t> identityTables() {
    std::vector<std::uint16_t> table(ICCProfileWriter::lut16TableEntries);
    // The factor 257 takes the last index, 255, to exactly 65535.
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<std::uint16_t>(i * 257);
    return threeTimes(table);
}

std::vector<double> prepareTRC(std::vector<double> trc) {
    // The running maximum comes before the clamp: {0, 0.4, 0.3, 1.2} becomes {0, 0.4, 0.4, 1}. The
    // bisection in invertTRC depends on a curve that never falls.
    for (std::size_t i = 1; i < trc.size(); ++i) trc[i] = std::max(trc[i], trc[i - 1]);
    for (double& value : trc) value = std::clamp(value, 0.0, 1.0);
    return trc;
}

double evaluateTRC(const std::vector<double>& trc, double x) {
    const std::size_t count = trc.size();
    const double p = unitClamped(x) * static_cast<double>(count - 1);
    const auto i = static_cast<std::size_t>(std::floor(p));
    // At x = 1 the position is the last entry itself, and the cap keeps j inside the list. For {0,
    // 0.3, 1} at 0.75 the position is 1.5, giving 0.3 + 0.7 × 0.5 = 0.65.
    const std::size_t j = std::min(i + 1, count - 1);
    return trc[i] + (trc[j] - trc[i]) * (p - static_cast<double>(i));
}

std::vector<std::uint16_t> sampleTRC256(const std::vector<double>& trc) {
    std::vector<std::uint16_t> table(ICCProfileWriter::lut16TableEntries);
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = rounded16(evaluateTRC(trc, static_cast<double>(i) / 255.0));
    return table;
}

double invertTRC(const std::vector<double>& trc, double y) {
    const double target = unitClamped(y);
    double lo = 0, hi = 1;
    // After 24 halvings the interval is about 6e-8 wide, far finer than a 16-bit step of about
    // 1.5e-5.
    for (int round = 0; round < 24; ++round) {
        const double mid = (lo + hi) / 2;
        // The strict comparison moves hi down on equality, so on a flat stretch the search settles
        // at its left end, the smallest device value that reaches the target. A target below the
        // curve's first value ends near 0, one above its last value near 1.
        if (evaluateTRC(trc, mid) < target) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    // The midpoint never quite reaches 0 or 1, but the gap of about 3e-8 vanishes when rounded to
    // 16 bits.
    return (lo + hi) / 2;
}

std::vector<std::uint16_t> sampleInverseTRC256(const std::vector<double>& trc) {
    std::vector<std::uint16_t> table(ICCProfileWriter::lut16TableEntries);
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = rounded16(invertTRC(trc, static_cast<double>(i) / 255.0));
    return table;
}

CIELab interpolateRamp(const std::vector<CIELab>& ramp, double x) {
    const std::size_t n = ramp.size();
    const double p = unitClamped(x) * static_cast<double>(n - 1);
    const auto i = static_cast<std::size_t>(std::floor(p));
    const std::size_t j = std::min(i + 1, n - 1);
    const double f = p - static_cast<double>(i);
    const CIELab& lo = ramp[i];
    const CIELab& hi = ramp[j];
    // Only L* is limited here; a* and b* pass through as interpolated.
    return CIELab(std::clamp(lo.L + (hi.L - lo.L) * f, 0.0, 100.0), lo.a + (hi.a - lo.a) * f, lo.b + (hi.b - lo.b) * f);
}

std::vector<double> increasingLightness(const std::vector<CIELab>& ramp) {
    std::vector<double> Ls;
    Ls.reserve(ramp.size());
    for (const CIELab& lab : ramp) Ls.push_back(std::clamp(lab.L, 0.0, 100.0));
    // Lightness 50, 50, 49 becomes 50, 50.000000001, 50.000000002, so neighbours differ and
    // rampPosition has a step to divide by. A light-to-dark ramp would be flattened to almost its
    // first value, which is why the order must be dark to light before this call. The top may pass
    // 100 by a tiny amount.
    for (std::size_t i = 1; i < Ls.size(); ++i) Ls[i] = std::max(Ls[i], Ls[i - 1] + 1e-9);
    return Ls;
}

// Needs at least two entries, since n - 1 is both the last index and the divisor. For {10, 30, 90}
// and lightness 60 the search ends between entries 1 and 2, f is 0.5 and the result is (1 + 0.5) /
// 2 = 0.75.
double rampPosition(const std::vector<double>& Ls, double Lc) {
    const std::size_t n = Ls.size();
    std::size_t lo = 0, hi = n - 1;
    while (hi - lo > 1) {
        const std::size_t mid = (lo + hi) / 2;
        if (Lc > Ls[mid]) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    // A lightness outside the list would extrapolate beyond 0 … 1; callers here pass values
    // already limited by gridLightness.
    const double f = Ls[hi] > Ls[lo] ? (Lc - Ls[lo]) / (Ls[hi] - Ls[lo]) : 0.0;
    return (static_cast<double>(lo) + f) / static_cast<double>(n - 1);
}

double gridLightness(int k, int gridPoints, const std::vector<double>& Ls) {
    const double v = std::round(static_cast<double>(k) / (gridPoints - 1) * 65535.0);
    // In the 16-bit Lab encoding of version 2 profiles, 65280 stands for L* 100. With 17 grid
    // points index 8 rounds to 32768, which is about 50.2 and not 50.
    const double L = v * 100.0 / 65280.0;  // the last index stands for about 100.39
    // Lightness the process cannot reach is moved to the nearest end of the ramp, so such colours
    // print as its darkest or lightest tone.
    return std::max(Ls.front(), std::min(Ls.back(), std::min(L, 100.0)));
}

Bytes makeGrayA2B0(const std::vector<CIELab>& ramp, int gridPoints, const std::optional<std::vector<double>>& trc) {
    // The curve sits in the input tables, so each channel is bent before the CLUT takes the mean.
    // For equal channels that is the same as bending the mean; for unequal ones it is not.
    const std::vector<std::uint16_t> input = trc ? threeTimes(sampleTRC256(*trc)) : identityTables();
    std::vector<std::uint16_t> clut;
    clut.reserve(3 * cube(gridPoints));
    // The last input, b, varies fastest, the point order a lut16 CLUT expects; changing the
    // nesting would exchange the channels.
    for (int r = 0; r < gridPoints; ++r) {
        for (int g = 0; g < gridPoints; ++g) {
            for (int b = 0; b < gridPoints; ++b) {
                const CIELab lab = interpolateRamp(ramp, meanGray(r, g, b, gridPoints));
                const auto encoded = ICCProfileWriter::encodeICCLab16(lab.L, lab.a, lab.b);
                clut.insert(clut.end(), encoded.begin(), encoded.end());
            }
        }
    }
    return ICCProfileWriter::makeLut16Tag(gridPoints, input, clut, identityTables());
}

Bytes makeGrayB2A0(const std::vector<double>& Ls, int gridPoints, const std::optional<std::vector<double>>& trc) {
    std::vector<std::uint16_t> values;
    for (int k = 0; k < gridPoints; ++k) {
        values.push_back(rounded16(std::clamp(rampPosition(Ls, gridLightness(k, gridPoints, Ls)), 0.0, 1.0)));
    }
    // The inverse curve goes in the output tables, after the CLUT has found the ramp position, and
    // so undoes the input tables of A2B0.
    const std::vector<std::uint16_t> output = trc ? threeTimes(sampleInverseTRC256(*trc)) : identityTables();
    return ICCProfileWriter::makeLut16Tag(gridPoints, identityTables(), lightnessOnlyCLUT(gridPoints, values), output);
}

Bytes makeNegativeA2B0(const std::vector<CIELab>& neutralRamp, int gridPoints,
                       const std::optional<std::vector<double>>& trc, bool invert) {
    const std::size_t n = neutralRamp.size();
    std::vector<std::uint16_t> clut;
    clut.reserve(3 * cube(gridPoints));
    for (int r = 0; r < gridPoints; ++r) {
        for (int g = 0; g < gridPoints; ++g) {
            for (int b = 0; b < gridPoints; ++b) {
                double x = meanGray(r, g, b, gridPoints);
                // The inversion precedes the curve, and both work on the mean inside the CLUT
                // while the outer tables stay identity. With invert and a curve that ends at 1,
                // device black becomes x = 1 and reads the last, lightest ramp entry.
                if (invert) x = 1 - x;
                if (trc) x = evaluateTRC(*trc, x);
                const double p = unitClamped(x) * static_cast<double>(n - 1);
                const auto i = static_cast<std::size_t>(std::floor(p));
                const std::size_t j = std::min(i + 1, n - 1);
                const double L =
                    neutralRamp[i].L + (neutralRamp[j].L - neutralRamp[i].L) * (p - static_cast<double>(i));
                const auto encoded = ICCProfileWriter::encodeICCLab16(L, 0, 0);
                // Only the encoded L* is used; 0x8000 is the exact code for a* = b* = 0 in this
                // encoding, so the table is strictly neutral.
                clut.insert(clut.end(), {encoded[0], 0x8000, 0x8000});
            }
        }
    }
    return ICCProfileWriter::makeLut16Tag(gridPoints, identityTables(), clut, identityTables());
}

Bytes makeNegativeB2A0(const std::vector<double>& Ls, int gridPoints, const std::optional<std::vector<double>>& trc,
                       bool invert) {
    std::vector<std::uint16_t> values;
    for (int k = 0; k < gridPoints; ++k) {
        double p = rampPosition(Ls, gridLightness(k, gridPoints, Ls));
        // The steps of makeNegativeA2B0 are undone in reverse order: first the curve, then the
        // inversion. With invert and no curve, the lightest L* has position 1 and gets device
        // value 0.
        if (trc) p = invertTRC(*trc, p);
        if (invert) p = 1 - p;
        values.push_back(rounded16(std::clamp(p, 0.0, 1.0)));
    }
    return ICCProfileWriter::makeLut16Tag(gridPoints, identityTables(), lightnessOnlyCLUT(gridPoints, values),
                                          identityTables());
}

}  // namespace GrayRampTables

namespace {

bool isFinite(const CIELab& lab) {
    return std::isfinite(lab.L) && std::isfinite(lab.a) && std::isfinite(lab.b);
}

// The checks both builders share. A value that is no number would otherwise reach the rounding of table values.
void checkInputs(const std::vector<CIELab>& ramp, int gridPoints, const std::optional<std::vector<double>>& trc) {
    // The lower limits also protect the arithmetic: the tables divide by gridPoints - 1 and by the
    // ramp's size less one. When the ramp and the curve are both unusable, the ramp's error is the
    // one thrown.
    if (gridPoints < GrayRampTables::minimumGridPoints || gridPoints > GrayRampTables::maximumGridPoints ||
        ramp.size() < GrayRampTables::minimumRampEntries || !std::all_of(ramp.begin(), ramp.end(), isFinite)) {
        throw ICCBuildError::invalidRamp();
    }
    if (trc && (trc->size() < 2 || !std::all_of(trc->begin(), trc->end(), [](double v) { return std::isfinite(v); }))) {
        throw ICCBuildError::invalidTRC();
    }
}

// An absent curve stays absent, which later selects the identity tables or skips the curve step.
// Expects a curve that has passed checkInputs.
std::optional<std::vector<double>> preparedTRC(const std::optional<std::vector<double>>& trc) {
    if (!trc) return std::nullopt;
    return GrayRampTables::prepareTRC(*trc);
}

}  // namespace

namespace GrayRampICCBuilder_TRC_LABPCS {

Bytes build(const std::vector<CIELab>& ramp, const std::string& description, int gridPoints,
            const std::optional<std::vector<double>>& trc) {
    checkInputs(ramp, gridPoints, trc);
    // Only B2A0 uses the adjusted lightness list; A2B0 reads the ramp as given, so a small dip in
    // the ramp still shows in the forward table.
    const std::vector<double> Ls = GrayRampTables::increasingLightness(ramp);
    const auto curve = preparedTRC(trc);
    // Taken by position and not by searching for the highest L*, so it is the paper white only
    // when the ramp runs dark to light.
    const CIELab& white = ramp.back();
    return ICCProfileWriter::assembleICCProfile({
        {"desc", ICCProfileWriter::makeDescTag(description)},
        {"cprt", ICCProfileWriter::makeTextTag(GrayRampTables::copyrightNotice)},
        {"wtpt", ICCProfileWriter::makeXYZTag(white.L, white.a, white.b)},
        {"A2B0", GrayRampTables::makeGrayA2B0(ramp, gridPoints, curve)},
        {"B2A0", GrayRampTables::makeGrayB2A0(Ls, gridPoints, curve)},
    });
}

void saveNeutralProfile(const std::vector<CIELab>& ramp, const std::optional<std::vector<double>>& trc) {
    // The build runs inside the callback, so an ICCBuildError arises within saveProfile, where
    // failures are reported, and not before it is called.
    ICCProfileSaving::saveProfile([&] { return build(ramp, neutralDescription, 17, trc); }, neutralFileName);
}

}  // namespace GrayRampICCBuilder_TRC_LABPCS

namespace NegativeTRCGrayICCBuilder {

Bytes build(const std::vector<CIELab>& ramp, const std::string& description, int gridPoints,
            const std::optional<std::vector<double>>& trc, bool invert) {
    checkInputs(ramp, gridPoints, trc);
    std::vector<CIELab> neutral;
    neutral.reserve(ramp.size());
    for (const CIELab& lab : ramp) neutral.emplace_back(std::clamp(lab.L, 0.0, 100.0), 0.0, 0.0);
    // Only the two end values decide the direction; equal ends leave the order alone. The turn has
    // to happen before increasingLightness and before the last entry is taken as white.
    if (ramp.front().L > ramp.back().L) std::reverse(neutral.begin(), neutral.end());
    const std::vector<double> Ls = GrayRampTables::increasingLightness(neutral);
    const auto curve = preparedTRC(trc);
    // The numbers in the links are positions in the tag list, counted from 0: A2B0 is 2 and B2A0
    // is 3. Inserting or moving a tag ahead of them means changing the links too.
    return ICCProfileWriter::assembleICCProfile(
        {
            {"desc", ICCProfileWriter::makeDescTag(description)},
            {"wtpt", ICCProfileWriter::makeXYZTag(neutral.back().L, 0, 0)},
            {"A2B0", GrayRampTables::makeNegativeA2B0(neutral, gridPoints, curve, invert)},
            {"B2A0", GrayRampTables::makeNegativeB2A0(Ls, gridPoints, curve, invert)},
            {"cprt", ICCProfileWriter::makeTextTag(GrayRampTables::copyrightNotice)},
        },
        {{"A2B1", 2}, {"A2B2", 2}, {"B2A1", 3}, {"B2A2", 3}});
}

void saveProfile(const std::vector<CIELab>& ramp, const std::optional<std::vector<double>>& trc, bool invert,
                 const std::string& description, int gridPoints) {
    // The callback refers to the caller's arguments instead of copying them, so they must stay
    // alive until it has run.
    ICCProfileSaving::saveProfile([&] { return build(ramp, description, gridPoints, trc, invert); }, defaultFileName);
}

}  // namespace NegativeTRCGrayICCBuilder

}  // namespace color
