/*
 * Converts colours between XYZ, Lab and sRGB, integrates spectra to XYZ and reshapes lists of Lab
 * values. XYZ travels on a scale where white has Y = 100: the Lab conversions scale by the white
 * point around their curve, and the sRGB ones divide by 100 before their matrix. The spectral
 * tables share one index, entry i standing for 380 + 10·i nm, and a normalization constant derived
 * from them is kept after first use. The list functions return new vectors and leave their input
 * untouched.
 */
#include "app/color/color_values.h"

#include "app/linearization/sampling.h"

#include "platform/numbers.h"

#include <algorithm>
#include <array>
#include <cmath>

using namespace linearization;

namespace color {

using namespace documents;

namespace {

constexpr double linearSlope = 7.787;
constexpr double linearOffset = 16.0 / 116.0;  // 0.13793103448275862

double labFunction(double t) {
    // Zero and negative ratios take the linear branch; t = 0 gives 16/116, which labFromXYZ turns
    // into L = 0.
    return t > color::labEpsilon ? std::cbrt(t) : linearSlope * t + linearOffset;
}

double inverseLabFunction(double f) {
    // Testing the cube against the same epsilon makes both directions switch branches at the same
    // point. For f = 16/116 the cube is about 0.0026, so the linear branch applies and gives 0.
    const double cube = f * f * f;
    return cube > color::labEpsilon ? cube : (f - linearOffset) / linearSlope;
}

double srgbTransfer(double v) {
    // The linear branch also catches negative values, for which pow with a fractional exponent
    // would give NaN. An input of 1 gives 1.055 − 0.055 = 1.
    return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 0.4166666666666667) - 0.055;
}

constexpr int tableStart = 380;  // nm
constexpr int tableStep = 10;    // nm
// The last entry is 380 + 35 × 10 = 730 nm; all four tables must keep this length and order.
constexpr std::size_t tableCount = 36;

// The CIE 1931 2° standard colorimetric observer: the colour-matching functions x̄, ȳ, z̄ as the CIE publishes
// them (ISO/CIE 11664-1, CIE 015:2018), taken at 380, 390, … 730 nm. Plain function values, not integration
// weights.
constexpr std::array<double, tableCount> xBar{
    0.001368, 0.004243, 0.014310, 0.043510, 0.134380, 0.283900, 0.348280, 0.336200, 0.290800,
    0.195360, 0.095640, 0.032010, 0.004900, 0.009300, 0.063270, 0.165500, 0.290400, 0.433450,
    0.594500, 0.762100, 0.916300, 1.026300, 1.062200, 1.002600, 0.854450, 0.642400, 0.447900,
    0.283500, 0.164900, 0.087400, 0.046770, 0.022700, 0.011359, 0.005790, 0.002899, 0.001440};
constexpr std::array<double, tableCount> yBar{
    0.000039, 0.000120, 0.000396, 0.001210, 0.004000, 0.011600, 0.023000, 0.038000, 0.060000,
    0.090980, 0.139020, 0.208020, 0.323000, 0.503000, 0.710000, 0.862000, 0.954000, 0.994950,
    0.995000, 0.952000, 0.870000, 0.757000, 0.631000, 0.503000, 0.381000, 0.265000, 0.175000,
    0.107000, 0.061000, 0.032000, 0.017000, 0.008210, 0.004102, 0.002091, 0.001047, 0.000520};
constexpr std::array<double, tableCount> zBar{
    0.006450, 0.020050, 0.067850, 0.207400, 0.645600, 1.385600, 1.747060, 1.772110, 1.669200,
    1.287640, 0.812950, 0.465180, 0.272000, 0.158200, 0.078250, 0.042160, 0.020300, 0.008750,
    0.003900, 0.002100, 0.001650, 0.001100, 0.000800, 0.000340, 0.000190, 0.000050, 0.000020,
    0.000000, 0.000000, 0.000000, 0.000000, 0.000000, 0.000000, 0.000000, 0.000000, 0.000000};

// The illuminant's relative spectral power from 380 nm upward.
constexpr std::array<double, tableCount> illuminant{
    24.488, 29.871, 49.308, 56.513,  60.034,  57.818,  74.824, 87.247, 90.612, 91.368, 95.109, 91.963,
    95.724, 96.613, 97.129, 102.099, 100.755, 102.317, 100.0,  97.735, 98.918, 93.5,   97.694, 99.271,
    99.042, 95.722, 98.858, 95.668,  98.857,  92.588,  96.719, 89.748, 96.635, 84.87,  97.139, 78.284};

// 100 / Σ S·ȳ over the whole table, so a perfect reflector has Y = 100.
double spectralNormalization() {
    // Initialised on the first call and reused afterwards; the language makes that initialisation
    // thread-safe.
    static const double k = [] {
        double sum = 0;
        for (std::size_t i = 0; i < tableCount; ++i) sum += illuminant[i] * yBar[i];
        return 100.0 / sum;
    }();
    return k;
}

}  // namespace

CIEXYZ CIEXYZ::fromLab(double L, double a, double b) {
    // Undoes labFromXYZ: L = 100 with a = b = 0 makes all three f values 1, which gives back the
    // white point.
    const double fy = (L + 16) / 116;
    const double fx = fy + a / 500;
    const double fz = fy - b / 200;
    return CIEXYZ{color::whiteX * inverseLabFunction(fx), color::whiteY * inverseLabFunction(fy),
                  color::whiteZ * inverseLabFunction(fz)};
}

CIEXYZ CIEXYZ::fromReflectance(const std::vector<double>& reflectance, int startWavelength) {
    // In 64 bits, so no start wavelength overflows the subtraction; the division truncates toward zero, which
    // puts 371 to 379 nm onto the 380 nm entry.
    const long long start = (static_cast<long long>(startWavelength) - tableStart) / tableStep;
    // A start of 370 nm gives −1 and ends here, before it could index in front of the tables.
    if (start < 0) return CIEXYZ{};
    // The shorter of the remaining table and the spectrum decides: a start of 400 nm is index 2
    // and leaves 34 entries. At 740 nm the index is 36 and the count 0; an empty spectrum also
    // gives 0.
    const long long count =
        std::min(static_cast<long long>(tableCount) - start, static_cast<long long>(reflectance.size()));
    if (count <= 0) return CIEXYZ{};

    double x = 0, y = 0, z = 0;
    for (long long j = 0; j < count; ++j) {
        const std::size_t i = static_cast<std::size_t>(start + j);
        // The 10 nm step width is left out because it would cancel against the same factor in the
        // normalization.
        const double w = reflectance[static_cast<std::size_t>(j)] * illuminant[i];
        x += w * xBar[i];
        y += w * yBar[i];
        z += w * zBar[i];
    }
    // The constant covers the whole table even when the spectrum does not, so wavelengths without
    // a sample count as zero reflectance.
    const double k = spectralNormalization();
    return CIEXYZ{k * x, k * y, k * z};
}

std::string simdCIELab::debugDescription() const {
    const auto entry = [&](std::size_t i) { return platform::formatShortest(i < LAB.size() ? LAB[i] : std::nan("")); };
    return "L: " + entry(0) + ", a: " + entry(1) + ", b: " + entry(2);
}

CIELab labFromXYZ(double x, double y, double z) {
    const double fx = labFunction(x / color::whiteX);
    const double fy = labFunction(y / color::whiteY);
    const double fz = labFunction(z / color::whiteZ);
    // Equal ratios to the white make the three f values equal, so neutral colours get a = b = 0.
    return CIELab(116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz));
}

RGBTriple srgbFromXYZ(double x, double y, double z) {
    const double X = x / 100, Y = y / 100, Z = z / 100;
    // The matrix takes the D50 white straight to 1, 1, 1: for red, 3.0220 − 1.6172 − 0.4048 = 1.
    // No separate white adaptation is needed.
    const double r = 3.134187 * X - 1.617209 * Y - 0.490694 * Z;
    const double g = -0.978749 * X + 1.91613 * Y + 0.033433 * Z;
    const double b = 0.071964 * X - 0.228994 * Y + 1.405754 * Z;
    return RGBTriple{srgbTransfer(r), srgbTransfer(g), srgbTransfer(b)};
}

RGBTriple srgb255FromXYZ(double x, double y, double z) {
    const RGBTriple rgb = srgbFromXYZ(x, y, z);
    // An encoded 1.2 becomes 306 and is cut to 255, −0.1 becomes 0, and 0.5 stays at 127.5.
    const auto scaled = [](double v) { return std::min(std::max(v * 255, 0.0), 255.0); };
    return RGBTriple{scaled(rgb.r), scaled(rgb.g), scaled(rgb.b)};
}

LabChannels separateLabChannels(const std::vector<CIELab>& labs) {
    LabChannels channels;
    channels.L.reserve(labs.size());
    channels.a.reserve(labs.size());
    channels.b.reserve(labs.size());
    for (const CIELab& lab : labs) {
        channels.L.push_back(lab.L);
        channels.a.push_back(lab.a);
        channels.b.push_back(lab.b);
    }
    return channels;
}

std::vector<CIELab> rescaleLightnessToPercent(const std::vector<CIELab>& labs) {
    if (labs.size() < 2) return labs;
    const double first = labs.front().L;
    const double last = labs.back().L;
    const double range = first - last;
    // Equal ends have no range to rescale by; NaN lightness would reach the profiles built from these values.
    if (range == 0) return labs;
    std::vector<CIELab> result = labs;
    // Lightness 95, 55, 15 has range 80 and becomes 100, 50, 0. A rising list works too, since
    // numerator and range are both negative. Inner values beyond the ends are not clamped and fall
    // outside 0 to 100.
    for (CIELab& lab : result) lab.L = 100 * (lab.L - last) / range;
    return result;
}

std::vector<CIELab> splineResampledLab(const std::vector<CIELab>& labs, int count) {
    if (labs.size() < 2) return labs;
    const LabChannels channels = separateLabChannels(labs);
    const std::vector<double> positions = linearRampStartStep(static_cast<int>(labs.size()), 0, 1);
    const std::vector<double> L = splineResampled(positions, channels.L, count);
    const std::vector<double> a = splineResampled(positions, channels.a, count);
    const std::vector<double> b = splineResampled(positions, channels.b, count);
    std::vector<CIELab> result;
    result.reserve(L.size());
    // All three channels were sampled at the same positions and count, so one index serves them;
    // the length comes from the sampler's result, not from `count`.
    for (std::size_t i = 0; i < L.size(); ++i) result.emplace_back(L[i], a[i], b[i]);
    return result;
}

}  // namespace color
