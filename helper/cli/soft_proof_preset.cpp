/*
 * Converts a process's Lab ramps into three channel curves that recolour a grayscale photograph as
 * the print. build merges the two ramps with proofRamp, reads the result at 256 gray levels
 * through proofLab, converts each colour to the curve space and reduces each channel to a point
 * curve. The paper white and maximum black go through the same conversions, and once more through
 * sRGB, for the report. Everything works on values passed in, with no state kept between calls.
 */
#include "helper/cli/soft_proof_preset.h"

#include "helper/ledger/curve_reduction.h"
#include "helper/ledger/sampled_correction_curve.h"
#include "platform/numbers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

using namespace documents;
using namespace ledger;

namespace cli {

namespace SoftProofPreset {

namespace {

using Matrix = std::array<std::array<double, 3>, 3>;

// XYZ (D50) to linear RGB, one row per output channel. The sRGB primaries are adapted to D50,
// so Lab white lands on RGB white in both spaces.
constexpr Matrix sRGBFromXYZ = {{
    {3.134187, -1.617209, -0.490694},
    {-0.978749, 1.91613, 0.033433},
    {0.071964, -0.228994, 1.405754},
}};
// These primaries have D50 as their own white, so no adaptation is involved. Blue depends on Z
// alone: white's Z of 0.8249 gives 0.9996, which still encodes to code 255.
constexpr Matrix proPhotoFromXYZ = {{
    {1.3459433, -0.2556075, -0.0511118},
    {-0.5445989, 1.5081673, 0.0205351},
    {0, 0, 1.2118128},
}};

// Works on its own copy, so the caller's ramp keeps its order. The stable sort keeps entries that
// compare equal in the order they were given.
std::vector<CIELab> sortedLightToDark(std::vector<CIELab> ramp) {
    std::stable_sort(ramp.begin(), ramp.end(), CIELabLightToDark());
    return ramp;
}

// The standard inverse of Lab, with XYZ scaled so that white has Y = 1. L 100 with a and b at 0
// makes all three terms 1 and returns the D50 white 0.9642, 1, 0.8249. L 0 gives fy = 16/116,
// whose cube is below the threshold, so the linear branch takes over and returns 0.
std::array<double, 3> xyzD50(const CIELab& lab) {
    const double fy = (lab.L + 16) / 116;
    const double fx = fy + lab.a / 500;
    const double fz = fy - lab.b / 200;
    const auto inverse = [](double t) {
        const double cubed = t * t * t;
        return cubed > 0.008856451679035631 ? cubed : (t - 0.13793103448275862) / 7.787;
    };
    return {inverse(fx) * 96.42 / 100, inverse(fy) * 100 / 100, inverse(fz) * 82.49 / 100};
}

// The sRGB transfer curve over a clamped linear value; a value that is not a number stays one, so the
// curve built from it refuses it instead of quietly drawing black.
double encode(double linear) {
    // The clamps are written as comparisons because a NaN fails them and passes through; it then
    // takes the 12.92 branch and is still NaN. Colours outside the gamut are cut off per channel.
    if (linear <= 0) linear = 0;
    if (linear > 1) linear = 1;
    return linear > 0.0031308 ? 1.055 * std::pow(linear, 1 / 2.4) - 0.055 : 12.92 * linear;
}

Color convert(const CIELab& lab, const Matrix& matrix) {
    const std::array<double, 3> xyz = xyzD50(lab);
    std::array<double, 3> encoded{};
    for (std::size_t row = 0; row < 3; ++row) {
        encoded[row] = encode(matrix[row][0] * xyz[0] + matrix[row][1] * xyz[1] + matrix[row][2] * xyz[2]);
    }
    return {encoded[0], encoded[1], encoded[2]};
}

int eightBitCode(double value) {
    // Encoded values are already within 0...1; the guard keeps a value that is not a number from becoming
    // an undefined integer conversion.
    if (!(value >= 0)) return 0;
    // A value of 0.5 becomes 127.5 and rounds up to 128.
    return static_cast<int>(std::round(std::min(value, 1.0) * 255));
}

std::string codes(const EightBitColor& color) {
    return platform::formatInteger(color.red) + "/" + platform::formatInteger(color.green) + "/" +
           platform::formatInteger(color.blue);
}

}  // namespace

double Result::worstFit() const {
    return std::max({fitRed, fitGreen, fitBlue});
}

std::string Result::report() const {
    const auto percent = [](int code) { return platform::formatFixed(code / 255.0 * 100, 1); };
    const auto steps = [](double value) { return platform::formatFixed(value, 2); };
    return "Paper white proofs as sRGB " + codes(paperWhite) + " and maximum black as " + codes(maximumBlack) +
           " — the same colors PellorDN's proof shows. The curves themselves are written in Lightroom's curve "
           "space (ProPhoto primaries, sRGB transfer), where those endpoints are " +
           codes(paperWhiteInCurves) + " and " + codes(maximumBlackInCurves) +
           " — Lightroom's RGB readout over the proofed image should show about " + percent(paperWhiteInCurves.red) +
           "/" + percent(paperWhiteInCurves.green) + "/" + percent(paperWhiteInCurves.blue) +
           "% at paper white. The three channel curves match the proof ramp within " + steps(worstFit()) +
           " of an 8-bit step (red " + steps(fitRed) + ", green " + steps(fitGreen) + ", blue " + steps(fitBlue) + ").";
}

ProofError ProofError::noRamps() {
    return ProofError(Kind::noRamps,
                      "this process file carries no measurement or target ramps, so there is nothing to proof");
}

std::vector<CIELab> proofRamp(const std::vector<CIELab>& measured, const std::vector<CIELab>& target) {
    if (measured.empty() && target.empty()) return {};
    if (measured.empty()) return target;

    // With no target the measured ramp stands in for it, so both sorted lists are the same and
    // each entry gets its own colour back.
    const std::vector<CIELab> sortedTarget = sortedLightToDark(target.empty() ? measured : target);
    const std::vector<CIELab> sortedMeasured = sortedLightToDark(measured);
    const std::size_t n = sortedTarget.size();
    const std::size_t m = sortedMeasured.size();
    // A single target entry would make the spacing 0 and the division below 0/0, so 1 is used and
    // that entry takes the lightest measured colour.
    const double spacing = n >= 2 ? static_cast<double>(n - 1) : 1.0;

    std::vector<CIELab> ramp;
    ramp.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Matches by relative position, so the ramps may differ in length. With 5 target and 3
        // measured entries, i = 1 gives 0.25 x 2 = 0.5, which rounds to 1, and i = 4 gives 2, the
        // last one.
        const std::size_t j =
            m == 1
                ? 0
                : static_cast<std::size_t>(std::round(static_cast<double>(i) / spacing * static_cast<double>(m - 1)));
        ramp.emplace_back(sortedTarget[i].L, sortedMeasured[j].a, sortedMeasured[j].b);
    }
    return ramp;
}

std::optional<CIELab> proofLab(double gray, const std::vector<CIELab>& ramp) {
    // A NaN must be refused here, since converting it to an index below would be undefined.
    if (ramp.empty() || std::isnan(gray)) return std::nullopt;
    if (ramp.size() == 1) return ramp.front();

    // proofRamp returns a lone target unsorted, so the order is established here.
    const std::vector<CIELab> sorted = sortedLightToDark(ramp);
    const std::size_t last = sorted.size() - 1;
    const double fraction = gray <= 0 ? 1 : 1 - std::min(gray, 1.0);
    // Light comes first, so the gray is turned round. With 5 entries, gray 0.375 gives 4 x 0.625 =
    // 2.5, halfway between entries 2 and 3.
    const double position = static_cast<double>(last) * fraction;
    const auto i = static_cast<std::size_t>(std::floor(position));
    // At gray 0 the position is the last entry, and this cap stops the read past the end.
    const std::size_t k = std::min(i + 1, last);
    const double t = position - static_cast<double>(i);
    const CIELab& from = sorted[i];
    const CIELab& to = sorted[k];
    return CIELab(from.L + (to.L - from.L) * t, from.a + (to.a - from.a) * t, from.b + (to.b - from.b) * t);
}

Color sRGB(const CIELab& lab) {
    return convert(lab, sRGBFromXYZ);
}

Color lightroomRGB(const CIELab& lab) {
    return convert(lab, proPhotoFromXYZ);
}

EightBitColor eightBit(const Color& color) {
    return {eightBitCode(color.red), eightBitCode(color.green), eightBitCode(color.blue)};
}

Result build(const std::string& name, const std::vector<CIELab>& measured, const std::vector<CIELab>& target,
             const std::optional<std::string>& summary) {
    const std::vector<CIELab> ramp = proofRamp(measured, target);
    // Must stay ahead of the loop: proofLab returns nothing for an empty ramp, and its result is
    // dereferenced unchecked below.
    if (ramp.empty()) throw ProofError::noRamps();

    constexpr int sampleCount = 256;
    std::vector<double> red(sampleCount);
    std::vector<double> green(sampleCount);
    std::vector<double> blue(sampleCount);
    for (int i = 0; i < sampleCount; ++i) {
        // Sample i stands for gray i/255, so index 0 holds maximum black and index 255 paper
        // white.
        const Color color = lightroomRGB(*proofLab(i / 255.0, ramp));
        red[i] = color.red;
        green[i] = color.green;
        blue[i] = color.blue;
    }

    const CurveReduction::Options options;
    const ReducedCurve reducedRed = CurveReduction::reduce(SampledCorrectionCurve(std::move(red)), options);
    const ReducedCurve reducedGreen = CurveReduction::reduce(SampledCorrectionCurve(std::move(green)), options);
    const ReducedCurve reducedBlue = CurveReduction::reduce(SampledCorrectionCurve(std::move(blue)), options);

    DevelopPreset preset(DevelopPreset::Kind::correction, name, "PellorDN Proof", std::nullopt, reducedRed.pointCurve,
                         reducedGreen.pointCurve, reducedBlue.pointCurve,
                         std::string(AdobeCameraRaw::defaultProcessVersion), summary, true);

    // The endpoints are read from the ramp, not from the reduced curves, so the reported codes are
    // the intended colours and the fit figures tell how far the curves stray.
    const CIELab white = *proofLab(1, ramp);
    const CIELab black = *proofLab(0, ramp);
    // The values are matched to Result's fields by position. The fits share one type and so do the
    // four colours, so a swap would compile and misreport.
    return Result{std::move(preset),
                  reducedRed.largestErrorInEightBitSteps,
                  reducedGreen.largestErrorInEightBitSteps,
                  reducedBlue.largestErrorInEightBitSteps,
                  eightBit(sRGB(white)),
                  eightBit(sRGB(black)),
                  eightBit(lightroomRGB(white)),
                  eightBit(lightroomRGB(black))};
}

}  // namespace SoftProofPreset

}  // namespace cli
