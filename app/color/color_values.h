// Colour value types and the pure conversions between CIE XYZ, CIE L*a*b* and sRGB, the integration of a
// reflectance spectrum to XYZ, and reshaping of Lab lists. Every conversion uses the D50 white X = 96.42,
// Y = 100, Z = 82.49 (white Y = 100). Nothing here fails: out-of-range input gives out-of-range output.
#pragma once

#include "shared/documents/cielab.h"

#include <cstdint>
#include <string>
#include <vector>

namespace color {

inline constexpr double whiteX = 96.42;
inline constexpr double whiteY = 100.0;
inline constexpr double whiteZ = 82.49;

// 216/24389: below it the Lab function follows its linear segment 7.787·t + 16/116.
inline constexpr double labEpsilon = 0.008856451679035631;

// Tristimulus values on the scale where the white has Y = 100.
struct CIEXYZ {
    double x = 0;
    double y = 0;
    double z = 0;

    // From L*, a*, b*.
    static CIEXYZ fromLab(double L, double a, double b);

    // Integrates reflectance factors in 10 nm steps, the first at `startWavelength` nm, against the built-in
    // 2° observer and illuminant tables (380 to 730 nm), normalized so that a perfect reflector has Y = 100.
    // A start that is not a multiple of 10 falls onto the table entry below it, down to 380 nm (375 reads as 380);
    // a start below 371 nm or past 730 nm gives (0, 0, 0); a spectrum running past 730 nm stops there.
    static CIEXYZ fromReflectance(const std::vector<double>& reflectance, int startWavelength);

    friend bool operator==(const CIEXYZ&, const CIEXYZ&) = default;
};

// A Lab value at an input position.
struct CIELabXvaluePair {
    double x = 0;
    documents::CIELab y;
};

// L*, a*, b* as a list (at least three entries).
struct simdCIELab {
    std::vector<double> LAB;

    // "L: …, a: …, b: …", each number in its shortest round-trip text; a missing entry reads "nan".
    std::string debugDescription() const;
};

// Lab values of an ink group: all of them, one per ink, and the extremes of a* and b*.
struct pzWCNsimdLab {
    std::vector<simdCIELab> all;
    simdCIELab W, C, N;
    double minA = 0, minB = 0, maxA = 0, maxB = 0;
};

struct KCMYsimdLab {
    std::vector<simdCIELab> all;
    simdCIELab K, C, M, Y;
    double minA = 0, minB = 0, maxA = 0, maxB = 0;
};

struct KCMYBGRsimdLab {
    std::vector<simdCIELab> all;
    simdCIELab K, C, M, Y, B, G, R;
    double minA = 0, minB = 0, maxA = 0, maxB = 0;
};

// A colour with alpha first, components nominally 0 to 1.
struct ARGB_f {
    double a = 0, r = 0, g = 0, b = 0;
    friend bool operator==(const ARGB_f&, const ARGB_f&) = default;
};

// The same with 8-bit components.
struct ARGB_8 {
    std::uint8_t a = 0, r = 0, g = 0, b = 0;
    friend bool operator==(const ARGB_8&, const ARGB_8&) = default;
};

// Red, green and blue of an sRGB colour.
struct RGBTriple {
    double r = 0, g = 0, b = 0;
    friend bool operator==(const RGBTriple&, const RGBTriple&) = default;
};

documents::CIELab labFromXYZ(double x, double y, double z);

// sRGB-encoded values, nominally 0 to 1, not clamped (a negative linear value stays negative).
RGBTriple srgbFromXYZ(double x, double y, double z);
// The same times 255, clamped to 0 to 255 and not rounded.
RGBTriple srgb255FromXYZ(double x, double y, double z);

struct LabChannels {
    std::vector<double> L;
    std::vector<double> a;
    std::vector<double> b;
};
// All L, all a and all b, in input order.
LabChannels separateLabChannels(const std::vector<documents::CIELab>& labs);

// L becomes 100·(L − L_last)/(L_first − L_last): the first entry gets 100, the last 0; a and b are kept. An empty
// list, a single entry or equal end lightness come back unchanged (the rescale has no range there).
std::vector<documents::CIELab> rescaleLightnessToPercent(const std::vector<documents::CIELab>& labs);

// Each channel resampled with the "Spline" keyframe interpolator at `count` steps over the input positions
// 0, 1, …, n − 1. An empty list or a single entry come back unchanged.
std::vector<documents::CIELab> splineResampledLab(const std::vector<documents::CIELab>& labs, int count);

}  // namespace color
