/*
 * Builds the reference of one fixed 18 × 18 target from a literal table of device values.
 * makeReference walks the ring, then the centre, then the top ramp, and gives each cell its id,
 * role, nominal percent, device value and sampling rectangle. The order of the ring walk matters,
 * because a cell's place in it is both its id and the source of its percent. builtInV1 builds the
 * result once and hands out copies.
 */
#include "shared/target/built_in_calibration_target.h"

#include <cmath>

namespace target {

namespace VLMCalTargetV1 {

namespace {

using GridPosition = VLMCalibrationTargetReference::GridPosition;

// Position in the row-major table: row 1, column 2 gives 1 × 18 + 2 = 20, the third value of the
// second line.
constexpr std::int64_t cellIndex(std::int64_t row, std::int64_t col) {
    return row * gridCols + col;
}

}  // namespace

// The four grid corners, which are also ring patches 0, 51, 17 and 34 in this order.
const std::array<GridPosition, 4>& fiducialCells() {
    static const std::array<GridPosition, 4> cells = {{{0, 0}, {0, 17}, {17, 0}, {17, 17}}};
    return cells;
}

// The table sets dv8 for every patch, while the percent of ring cells comes from the ring index,
// so the two must be kept in step. Ring index 25 is row 17, column 8: 255 × 0.5 = 127.5, stored as
// 128, beside a nominal 50 %.
const std::array<std::int64_t, 324>& deviceValuesRowMajor() {
    // Ring: round(255 × (1 − 2i/100)) with halves going up; top ramp: 255 − 17 × (col − 1); centre: the 86-step
    // ramp in a fixed scrambled order.
    // clang-format off
    static const std::array<std::int64_t, 324> values = {
        255, 255, 238, 221, 204, 187, 170, 153, 136, 119, 102, 85, 68, 51, 34, 17, 0, 255,
        250, 189, 6, 84, 153, 75, 102, 39, 108, 15, 57, 198, 15, 252, 165, 249, 201, 0,
        245, 123, 30, 30, 18, 114, 69, 69, 99, 159, 243, 162, 150, 174, 204, 111, 24, 5,
        240, 48, 24, 156, 45, 141, 102, 210, 234, 81, 180, 192, 96, 249, 228, 18, 186, 10,
        235, 135, 123, 210, 183, 81, 39, 93, 201, 153, 195, 153, 129, 87, 48, 75, 72, 15,
        230, 45, 168, 3, 39, 237, 36, 219, 165, 6, 66, 243, 0, 198, 189, 36, 3, 20,
        224, 78, 216, 231, 3, 168, 15, 129, 126, 180, 135, 102, 60, 117, 231, 51, 234, 25,
        219, 33, 66, 195, 117, 57, 126, 51, 48, 105, 171, 18, 27, 135, 12, 42, 219, 31,
        214, 225, 108, 123, 33, 81, 132, 138, 144, 255, 6, 63, 147, 87, 213, 66, 42, 36,
        209, 96, 27, 207, 93, 183, 141, 12, 78, 165, 9, 222, 240, 120, 30, 78, 93, 41,
        204, 171, 132, 90, 177, 195, 228, 207, 237, 33, 144, 24, 210, 90, 216, 114, 174, 46,
        199, 174, 9, 207, 147, 36, 162, 147, 150, 54, 225, 237, 234, 219, 69, 252, 105, 51,
        194, 159, 189, 246, 84, 246, 60, 27, 54, 138, 99, 60, 9, 192, 252, 228, 225, 56,
        189, 177, 114, 222, 111, 117, 180, 150, 132, 51, 84, 243, 216, 192, 96, 42, 129, 61,
        184, 159, 201, 0, 72, 183, 72, 204, 105, 126, 21, 240, 156, 12, 204, 186, 90, 66,
        179, 54, 120, 63, 99, 249, 198, 75, 213, 120, 57, 87, 171, 240, 141, 21, 138, 71,
        173, 63, 213, 168, 162, 156, 246, 21, 186, 231, 222, 144, 108, 45, 0, 111, 177, 77,
        168, 163, 158, 153, 148, 143, 138, 133, 128, 122, 117, 112, 107, 102, 97, 92, 87, 82,
    };
    // clang-format on
    return values;
}

const std::array<GridPosition, 52>& ringSequence() {
    static const std::array<GridPosition, 52> ring = [] {
        // The steps below write 1 + 17 + 17 + 16 + 1 = 52 cells, exactly the array's size. A
        // longer loop would write past its end, and a shorter one would leave trailing cells at
        // row 0, column 0.
        std::array<GridPosition, 52> cells{};
        std::size_t next = 0;
        cells[next++] = {0, 0};
        for (std::int64_t row = 1; row <= 17; ++row) cells[next++] = {row, 0};
        for (std::int64_t col = 1; col <= 17; ++col) cells[next++] = {17, col};
        // Starts at 16 because the bottom-right corner was already taken by the bottom row, and
        // stops at 1 so that the top-right corner gets the last index, 51.
        for (std::int64_t row = 16; row >= 1; --row) cells[next++] = {row, 17};
        cells[next++] = {0, 17};
        return cells;
    }();
    return ring;
}

VLMCalibrationPatchRole role(std::int64_t row, std::int64_t col) {
    const bool edgeRow = row == 0 || row == 17;
    const bool edgeCol = col == 0 || col == 17;
    // Corners must be tested first, since they also lie on row 0 or an edge column and would
    // otherwise come out as ramp or border.
    if (edgeRow && edgeCol) return VLMCalibrationPatchRole::corner;
    if (row == 0) return VLMCalibrationPatchRole::ramp;
    if (row == 17 || edgeCol) return VLMCalibrationPatchRole::border;
    // No bounds are checked: a cell outside the grid, such as row 20, column 5, would also end up
    // here.
    return VLMCalibrationPatchRole::center;
}

double nominalPercent(std::optional<std::int64_t> ringIndex, std::int64_t dv8) {
    // Index 50 is maximum ink at 100 %; index 51 is the second paper white, which the formula
    // would put at 102 %. dv8 plays no part on this path.
    if (ringIndex) return *ringIndex == 51 ? 0.0 : 2.0 * static_cast<double>(*ringIndex);
    const double percent = (1.0 - static_cast<double>(dv8) / 255.0) * 100.0;
    // For dv8 = 238 the percent is 17 / 255 × 100 = 6.666…, which becomes 6.6667.
    return std::round(percent * 10000.0) / 10000.0;  // std::round takes halves away from zero
}

VLMCalibrationTargetReference makeReference() {
    const auto& values = deviceValuesRowMajor();
    // Coordinates are scaled so that the centres of the corner cells lie at 0 and 1, which makes
    // the cell pitch 1/17. The sampled square covers 0.7 of a cell, about 0.0412 wide, and starts
    // half of that before the cell's centre. Rectangles of the outer cells therefore reach
    // slightly outside 0 to 1, the top-left one starting near -0.0206.
    const double side = sampleFractionOfCell / 17.0;
    const double offset = sampleFractionOfCell / 2.0 / 17.0;
    const auto rect = [&](std::int64_t row, std::int64_t col) {
        return NormalizedRect{static_cast<double>(col) / 17.0 - offset, static_cast<double>(row) / 17.0 - offset, side,
                              side};
    };
    const auto make = [&](std::int64_t id, std::int64_t row, std::int64_t col, VLMCalibrationPatchRole cellRole,
                          double percent, std::string note) {
        return VLMCalibrationPatch{id,
                                   cellRole,
                                   row,
                                   col,
                                   percent,
                                   values[static_cast<std::size_t>(cellIndex(row, col))],
                                   rect(row, col),
                                   std::move(note)};
    };

    std::vector<VLMCalibrationPatch> patches;
    patches.reserve(324);
    const auto& ring = ringSequence();
    // The loop index serves as id and ring index at once. The 0 passed as dv8 is ignored for ring
    // cells; the patch's own dv8 comes from the table inside make.
    for (std::int64_t index = 0; index < 52; ++index) {
        const GridPosition cell = ring[static_cast<std::size_t>(index)];
        patches.push_back(make(index, cell.row, cell.col, role(cell.row, cell.col), nominalPercent(index, 0),
                               index == 51 ? "duplicate white (top-right)" : ""));
    }
    for (std::int64_t row = 1; row <= 16; ++row) {
        for (std::int64_t col = 1; col <= 16; ++col) {
            const std::int64_t dv8 = values[static_cast<std::size_t>(cellIndex(row, col))];
            // Row 1, column 1 gets id 52, and row 16, column 16 gets 52 + 240 + 15 = 307, directly
            // before the ramp's first id.
            patches.push_back(make(52 + 16 * (row - 1) + (col - 1), row, col, VLMCalibrationPatchRole::center,
                                   nominalPercent(std::nullopt, dv8), ""));
        }
    }
    for (std::int64_t col = 1; col <= 16; ++col) {
        const std::int64_t dv8 = values[static_cast<std::size_t>(cellIndex(0, col))];
        // Columns 1 to 16 become ids 308 to 323, which completes 52 + 256 + 16 = 324 patches.
        patches.push_back(
            make(307 + col, 0, col, VLMCalibrationPatchRole::ramp, nominalPercent(std::nullopt, dv8), ""));
    }

    VLMCalibrationTargetReference reference;
    reference.name = std::string(name);
    reference.format = std::string(VLMCalibrationTargetReference::expectedFormat);
    reference.version = referenceFormatVersion;
    reference.seed = seed;
    reference.gridRows = gridRows;
    reference.gridCols = gridCols;
    reference.sampleFractionOfCell = sampleFractionOfCell;
    reference.cellPitchNorm = cellPitchNorm;
    reference.fiducialCells.assign(fiducialCells().begin(), fiducialCells().end());
    reference.patches = std::move(patches);
    return reference;
}

}  // namespace VLMCalTargetV1

VLMCalibrationTargetReference VLMCalibrationTargetReference::builtInV1() {
    // A function-local static: built on first use, exactly once, even when first reached from several threads.
    static const VLMCalibrationTargetReference reference = VLMCalTargetV1::makeReference();
    // Returned by value, so a caller may change its copy without touching the shared one.
    return reference;
}

}  // namespace target
