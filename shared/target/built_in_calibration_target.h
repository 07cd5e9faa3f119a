// The one calibration target the program knows by heart: an 18 × 18 grid of 324 cells on one page.
// - a border ring of 52 cells (corners included) from paper white to maximum ink in steps of 2 %, plus a second
//   paper white in the top-right corner;
// - a top ramp of 16 cells in row 0 between the two top corners, in equal device steps of 17;
// - a centre grid of 16 × 16 cells holding an 86-step ramp (device values 0, 3, …, 252 three times each and 255
//   once) in a fixed scrambled order, so uneven light or coating shows up as disagreement between copies.
// Device values are 8-bit: 255 is paper white, 0 maximum ink.
#pragma once

#include "shared/target/calibration_target_reference.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace target {

namespace VLMCalTargetV1 {

inline constexpr std::string_view name = "VLM-CalTarget-v1";
inline constexpr std::int64_t builtInTargetVersion = 1;
inline constexpr std::int64_t referenceFormatVersion = 2;
inline constexpr std::int64_t seed = 20260704;  // recorded in the reference; nothing is generated from it
inline constexpr std::int64_t gridRows = 18;
inline constexpr std::int64_t gridCols = 18;
inline constexpr double sampleFractionOfCell = 0.7;
inline constexpr double cellPitchNorm = 1.0 / 17.0;

// Top-left, top-right, bottom-left, bottom-right.
const std::array<VLMCalibrationTargetReference::GridPosition, 4>& fiducialCells();
// The 324 device values, row by row from the top-left cell.
const std::array<std::int64_t, 324>& deviceValuesRowMajor();
// The 52 ring cells counter-clockwise from the top-left corner: down the left column, along the bottom row, up
// the right column, and last the top-right corner (the second paper white).
const std::array<VLMCalibrationTargetReference::GridPosition, 52>& ringSequence();

// The role of a cell of the 18 × 18 grid.
VLMCalibrationPatchRole role(std::int64_t row, std::int64_t col);
// With a ring index: 2 × index (0 for the second paper white, index 51). Without: (1 − dv8/255) × 100 rounded to
// four decimals, halves away from zero.
double nominalPercent(std::optional<std::int64_t> ringIndex, std::int64_t dv8);
// The target's reference; the same value on every call. Ids: ring 0–51, centre 52–307 row by row, top ramp
// 308–323 left to right.
VLMCalibrationTargetReference makeReference();

}  // namespace VLMCalTargetV1

}  // namespace target
