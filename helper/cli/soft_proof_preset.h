// The soft proof as a develop preset: the photograph is turned to grayscale and every gray level is mapped
// through three channel curves to the colour the print has at that level (real paper white, real maximum
// black, real ink colour), taken from a process's measured and target lightness ramps.
#pragma once

#include "helper/ledger/adobe_camera_raw.h"
#include "shared/documents/cielab.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace cli {

namespace SoftProofPreset {

// Channel values 0...1, encoded with the sRGB transfer curve.
struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
};

// Channel values as 8-bit codes 0...255.
struct EightBitColor {
    int red = 0;
    int green = 0;
    int blue = 0;

    friend bool operator==(const EightBitColor&, const EightBitColor&) = default;
};

struct Result {
    ledger::DevelopPreset preset;
    // Largest error of each channel curve's reduction, in 8-bit steps.
    double fitRed = 0;
    double fitGreen = 0;
    double fitBlue = 0;
    EightBitColor paperWhite;          // the proof at gray 1, in sRGB
    EightBitColor maximumBlack;        // the proof at gray 0, in sRGB
    EightBitColor paperWhiteInCurves;  // the same in the curve space of the raw converter
    EightBitColor maximumBlackInCurves;

    double worstFit() const;
    // The endpoints and the fit in words, for the photographer.
    std::string report() const;
};

class ProofError : public std::runtime_error {
public:
    enum class Kind { noRamps };

    static ProofError noRamps();
    Kind kind() const { return kind_; }

private:
    ProofError(Kind kind, const std::string& description) : std::runtime_error(description), kind_(kind) {}
    Kind kind_;
};

// Builds the proof preset (group "PellorDN Proof", grayscale on, no master curve, three reduced channel
// curves). Throws ProofError when both ramps are empty, and SampledCorrectionCurve::BuildError when a ramp
// value makes a channel sample that is not a number.
Result build(const std::string& name, const std::vector<documents::CIELab>& measured,
             const std::vector<documents::CIELab>& target, const std::optional<std::string>& summary);

// The ramp the proof follows: the target's lightness with the measured colour at the same relative position,
// both sorted light to dark. With only a target, the target as given; with only measurements, those sorted.
std::vector<documents::CIELab> proofRamp(const std::vector<documents::CIELab>& measured,
                                         const std::vector<documents::CIELab>& target);

// The proof's Lab at gray v (1 = paper white, 0 = maximum black), read along the ramp sorted light to dark.
// Gray beyond 0...1 reads the darkest or lightest entry. None for an empty ramp or a gray that is not a number.
std::optional<documents::CIELab> proofLab(double gray, const std::vector<documents::CIELab>& ramp);

// Lab (D50) to sRGB-encoded values with D50-adapted sRGB primaries, each clamped to 0...1.
Color sRGB(const documents::CIELab& lab);
// Lab (D50) to the raw converter's curve space: ProPhoto primaries with the sRGB transfer curve.
Color lightroomRGB(const documents::CIELab& lab);

// Each channel x 255, rounded to the nearest code with halves away from zero.
EightBitColor eightBit(const Color& color);

}  // namespace SoftProofPreset

}  // namespace cli
