/*
 * Builds a wedge layout and answers questions about it. The constructor sizes the grid, shuffles
 * the non-corner cells through the seeded placement search, deals steps to them in rotation, adds
 * the corners and finally sorts everything into row-major order. The queries then work from the
 * finished patch list and skip corners by role. Because the same inputs must give the same sheet,
 * the cell order, the seed of each attempt and the scoring arithmetic all form part of the
 * layout's definition.
 */
#include "helper/charts/step_wedge_chart.h"

#include "helper/charts/seeded_generator.h"
#include "platform/numbers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace charts {

namespace {

// a * b + c, or none when it leaves the 64-bit range.
std::optional<std::int64_t> checkedNeeded(std::int64_t a, std::int64_t b, std::int64_t c) {
    // The builtins report overflow instead of performing it, since signed overflow would be
    // undefined behaviour.
    std::int64_t product = 0;
    std::int64_t sum = 0;
    if (__builtin_mul_overflow(a, b, &product) || __builtin_add_overflow(product, c, &sum)) return std::nullopt;
    return sum;
}

}  // namespace

StepWedgeChart::BuildError StepWedgeChart::BuildError::tooFewSteps(std::int64_t steps) {
    return BuildError(Kind::tooFewSteps, steps,
                      "a wedge needs at least 2 steps, got " + platform::formatInteger(steps));
}

StepWedgeChart::BuildError StepWedgeChart::BuildError::tooFewReplicates(std::int64_t replicates) {
    return BuildError(Kind::tooFewReplicates, replicates,
                      "a wedge needs at least 1 replicate of each step, got " + platform::formatInteger(replicates));
}

StepWedgeChart::StepWedgeChart(std::string name, std::int64_t steps, std::int64_t replicates,
                               double sampleFractionOfCell, std::uint64_t seed)
    : name_(std::move(name)),
      steps_(steps),
      replicates_(replicates),
      sampleFractionOfCell_(sampleFractionOfCell),
      seed_(seed) {
    if (steps < 2) throw BuildError::tooFewSteps(steps);
    if (replicates < 1) throw BuildError::tooFewReplicates(replicates);

    // The extra 4 cells are the corners: 51 steps with 3 replicates need 157 cells, and 13 steps
    // with 4 replicates need 56.
    const auto needed = checkedNeeded(steps, replicates, 4);
    // No real chart comes near this; a damaged ledger row could.
    if (!needed || *needed > std::numeric_limits<std::int64_t>::max() / 2)
        throw std::length_error("a wedge of " + platform::formatInteger(steps) + " steps with " +
                                platform::formatInteger(replicates) + " replicates is too large to lay out");

    // The smallest square that fits: 157 has a root of about 12.53, giving 13. For very large
    // counts the conversion to double can round down, so the loop corrects the side in exact
    // integers; the limit of half the 64-bit range keeps that product from overflowing.
    std::int64_t cells =
        std::max<std::int64_t>(3, static_cast<std::int64_t>(std::ceil(std::sqrt(static_cast<double>(*needed)))));
    while (cells * cells < *needed) ++cells;
    cells_ = cells;

    const auto isCorner = [cells](std::int64_t row, std::int64_t col) {
        return (row == 0 || row == cells - 1) && (col == 0 || col == cells - 1);
    };

    // Row-major order here is the input to the seeded shuffle, so listing the cells differently
    // would change the layout that a stored seed rebuilds.
    std::vector<Cell> freeCells;
    freeCells.reserve(static_cast<std::size_t>(cells * cells - 4));
    for (std::int64_t row = 0; row < cells; ++row)
        for (std::int64_t col = 0; col < cells; ++col)
            if (!isCorner(row, col)) freeCells.push_back({row, col});

    const std::vector<Cell> ordered = decorrelatedPlacement(freeCells, steps, seed);

    patches_.reserve(static_cast<std::size_t>(cells * cells));
    // Slots left over after the requested replicates carry on the rotation, so low steps get an
    // extra copy. A 13 x 13 grid has 165 slots, which is 3 x 51 + 12, so steps 0 to 11 appear four
    // times and the others three.
    for (std::size_t slot = 0; slot < ordered.size(); ++slot) {
        Patch patch;
        patch.stepIndex = static_cast<std::int64_t>(slot) % steps;
        patch.percent = static_cast<double>(patch.stepIndex) / static_cast<double>(steps - 1) * 100.0;
        // Full ink maps to 0 and paper to 255, with halves rounded away from zero: 50 percent
        // gives 127.5 and becomes 128.
        patch.dv8 = static_cast<std::int64_t>(std::round((patch.percent / -100.0 + 1.0) * 255.0));
        patch.role = Role::center;
        patch.row = ordered[slot][0];
        patch.col = ordered[slot][1];
        patches_.push_back(patch);
    }
    // Corners share step index 0 and the paper tone with the first wedge step, so only the role
    // tells them apart.
    for (const Cell corner : {Cell{0, 0}, Cell{0, cells - 1}, Cell{cells - 1, 0}, Cell{cells - 1, cells - 1}}) {
        Patch patch;
        patch.role = Role::corner;
        patch.row = corner[0];
        patch.col = corner[1];
        patch.percent = 0;
        patch.dv8 = 255;
        patch.stepIndex = 0;
        patches_.push_back(patch);
    }
    // No two patches share a cell, so the order is fully determined even though std::sort is not
    // stable. With the grid completely filled, each position in the sorted list equals row * cells
    // + col.
    std::sort(patches_.begin(), patches_.end(),
              [](const Patch& a, const Patch& b) { return a.row != b.row ? a.row < b.row : a.col < b.col; });
    for (std::size_t index = 0; index < patches_.size(); ++index) patches_[index].id = static_cast<std::int64_t>(index);
}

StepWedgeChart StepWedgeChart::calibration(std::string name, std::uint64_t seed) {
    return StepWedgeChart(std::move(name), 51, 3, defaultSampleFractionOfCell, seed);
}

StepWedgeChart StepWedgeChart::verification(std::string name, std::uint64_t seed) {
    return StepWedgeChart(std::move(name), 13, 4, defaultSampleFractionOfCell, seed);
}

double StepWedgeChart::correlation(const std::vector<double>& x, const std::vector<double>& y) {
    const std::size_t count = x.size();
    if (count < 2 || y.size() != count) return 0;
    double sumX = 0;
    double sumY = 0;
    for (std::size_t i = 0; i < count; ++i) {
        sumX += x[i];
        sumY += y[i];
    }
    const double meanX = sumX / static_cast<double>(count);
    const double meanY = sumY / static_cast<double>(count);
    double sxy = 0;
    double sxx = 0;
    double syy = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double dx = x[i] - meanX;
        const double dy = y[i] - meanY;
        sxy += dx * dy;
        sxx += dx * dx;
        syy += dy * dy;
    }
    // A constant series has no variance, and this test avoids dividing zero by zero.
    if (sxx > 0 && syy > 0) return sxy / std::sqrt(sxx * syy);
    return 0;
}

StepWedgeChart::Placement StepWedgeChart::searchPlacement(const std::vector<Cell>& cells, std::int64_t steps,
                                                          std::uint64_t seed) {
    // The infinite score lets the first attempt with a finite score replace this unshuffled
    // fallback.
    Placement best{cells, 0, std::numeric_limits<double>::infinity()};
    std::vector<double> x(cells.size());
    std::vector<double> rows(cells.size());
    std::vector<double> cols(cells.size());
    for (std::size_t j = 0; j < cells.size(); ++j)
        x[j] = steps > 0 ? static_cast<double>(static_cast<std::int64_t>(j) % steps) : 0.0;

    for (int attempt = 0; attempt < placementAttempts; ++attempt) {
        // Each attempt restarts from the original cell order with its own generator, so any
        // attempt can be reproduced from the seed and its number alone.
        SeededGenerator generator(seed + static_cast<std::uint64_t>(attempt));  // wraps, as intended
        std::vector<Cell> order = cells;
        generator.shuffle(order);
        for (std::size_t j = 0; j < order.size(); ++j) {
            rows[j] = static_cast<double>(order[j][0]);
            cols[j] = static_cast<double>(order[j][1]);
        }
        // The worse of the two axes counts, so a layout that is even across rows cannot hide a
        // tone gradient across columns.
        const double score = std::max(std::fabs(correlation(x, rows)), std::fabs(correlation(x, cols)));
        // The strict comparison keeps the earliest attempt on a tie. The order is copied here
        // because the next line may still move it out.
        if (score < best.score) best = Placement{order, attempt, score};
        if (score <= correlationTarget) return Placement{std::move(order), attempt, score};
    }
    return best;
}

std::vector<StepWedgeChart::Cell> StepWedgeChart::decorrelatedPlacement(const std::vector<Cell>& cells,
                                                                        std::int64_t steps, std::uint64_t seed) {
    return searchPlacement(cells, steps, seed).cells;
}

// Copies of a step carry the same percent and device value, so overwriting the entry is harmless,
// and the map's key order yields ascending steps.
std::vector<StepWedgeChart::UniqueStep> StepWedgeChart::uniqueSteps() const {
    std::map<std::int64_t, UniqueStep> byIndex;
    for (const Patch& patch : patches_) {
        if (patch.role != Role::center) continue;
        byIndex[patch.stepIndex] = UniqueStep{patch.stepIndex, patch.percent, patch.dv8};
    }
    std::vector<UniqueStep> steps;
    steps.reserve(byIndex.size());
    for (const auto& [index, step] : byIndex) steps.push_back(step);
    return steps;
}

std::vector<StepWedgeChart::Patch> StepWedgeChart::cellsCarrying(std::int64_t stepIndex) const {
    std::vector<Patch> found;
    for (const Patch& patch : patches_)
        if (patch.role == Role::center && patch.stepIndex == stepIndex) found.push_back(patch);
    return found;
}

// For each step with at least two copies, takes the closest pair and divides by the distance
// between opposite corner centres. On a 13 x 13 grid that diagonal is about 16.97, so a closest
// pair 3 cells apart scores about 0.177. Both results are 0 when no step is repeated.
StepWedgeChart::ReplicateSpread StepWedgeChart::replicateSpread() const {
    const double c = static_cast<double>(cells_ - 1);
    const double diagonal = std::sqrt((c + c) * c);
    std::vector<double> nearest;
    for (const UniqueStep& step : uniqueSteps()) {
        const std::vector<Patch> copies = cellsCarrying(step.stepIndex);
        if (copies.size() < 2) continue;
        double smallest = std::numeric_limits<double>::infinity();
        for (std::size_t a = 0; a < copies.size(); ++a) {
            for (std::size_t b = a + 1; b < copies.size(); ++b) {
                const double dr = static_cast<double>(copies[a].row - copies[b].row);
                const double dc = static_cast<double>(copies[a].col - copies[b].col);
                smallest = std::min(smallest, std::sqrt(dr * dr + dc * dc));
            }
        }
        nearest.push_back(smallest / diagonal);
    }
    if (nearest.empty()) return {};
    double sum = 0;
    double worst = nearest.front();
    for (double value : nearest) {
        sum += value;
        worst = std::min(worst, value);
    }
    return {sum / static_cast<double>(nearest.size()), worst};
}

// The constructor never makes a grid narrower than 3 cells, so the divisor is at least 2; 13 cells
// give 1/12.
double StepWedgeChart::cellPitchNorm() const {
    return 1.0 / static_cast<double>(cells_ - 1);
}

std::string_view rawValue(StepWedgeChart::Role role) {
    return role == StepWedgeChart::Role::corner ? "corner" : "center";
}

// Matching is exact and case-sensitive, and accepts just the two spellings that rawValue produces;
// other text gives no value.
std::optional<StepWedgeChart::Role> roleFromRawValue(std::string_view rawValue) {
    if (rawValue == "corner") return StepWedgeChart::Role::corner;
    if (rawValue == "center") return StepWedgeChart::Role::center;
    return std::nullopt;
}

}  // namespace charts
