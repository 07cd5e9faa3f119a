// `pellor-lr probe <folder>`: the materials of the curve experiment that finds out how Lightroom draws a
// tone curve between its control points and how many points it honours. Nine develop presets (a straight
// control, two combs and six point lists sampled from one reference curve), a stepped ramp to render them
// on, the reference curve as text, and a how-to.
#pragma once

#include "helper/cli/front_end.h"
#include "helper/ledger/point_curve.h"
#include "helper/ledger/sampled_correction_curve.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

inline constexpr std::string_view probeGroup = "Pellor Probe";
inline constexpr std::string_view probeBaselineName = "Pellor Probe Baseline";
inline constexpr std::array<int, 2> probeCombCounts = {33, 65};
inline constexpr std::array<int, 6> probeSampledCounts = {4, 8, 16, 17, 33, 65};

inline constexpr std::string_view probeRampFileName = "probe-ramp-256.tif";
inline constexpr std::string_view probeReferenceFileName = "probe-reference-curve.txt";
inline constexpr std::string_view probeHowToFileName = "HOW-TO-RUN-THE-PROBE.txt";

// The ramp: 256 vertical bands of 8 pixels, band v holding level v.
inline constexpr int probeRampWidth = 2048;
inline constexpr int probeRampHeight = 128;
inline constexpr double probeRampDPI = 300;

// 1024 samples of 0.2x + 0.35(1 - (1 - x)^2.2) + 0.45(1 - e^(-7x)), clamped to 0...1: a smooth, bent curve
// that starts at 0 and ends just short of 1.
ledger::SampledCorrectionCurve probeReferenceCurve();

// The comb of `count` points on the 256-level grid: evenly spaced inputs whose outputs alternate above and
// below the diagonal, so its period is its point count. None when the points do not make a curve.
std::optional<ledger::PointCurve> probeComb(int count);
// The comb's offset from the diagonal: a third of the spacing, at least 2 levels.
double probeCombAmplitude(int count);

// The reference curve's text: a header and one "level, value, value x 255" line per 8-bit level.
std::string probeReferenceText(const ledger::SampledCorrectionCurve& curve);
// The ramp's pixels, 3 bytes per pixel, row by row.
std::vector<std::uint8_t> probeRampPixels();
// The how-to text naming the written preset files and the folder they are to be copied into.
std::string probeHowToText(const std::vector<std::string>& presetFileNames,
                           const std::filesystem::path& userPresetsFolder);

// The three fixed pieces of the how-to: before the preset list, between the list and the presets folder,
// and after the folder.
std::string_view probeHowToOpening();
std::string_view probeHowToMiddle();
std::string_view probeHowToClosing();

}  // namespace cli
