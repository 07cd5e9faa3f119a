// The layout of one printed step wedge: a square grid whose four corners are paper-white fiducials and whose
// other cells carry an evenly spaced tone wedge, each step repeated and scattered so that tone does not follow
// row or column. The layout is a pure function of (steps, replicates, seed): the ledger keeps only those three
// and rebuilds the chart when the measured sheet comes back, so nothing here may depend on the machine.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace charts {

class StepWedgeChart {
public:
    enum class Role { corner, center };

    struct Patch {
        std::int64_t id = 0;  // row * cells + col
        Role role = Role::center;
        std::int64_t row = 0;
        std::int64_t col = 0;
        double percent = 0;          // 0 = paper, 100 = full ink; 0 for corners
        std::int64_t dv8 = 255;      // 8-bit device value, 255 = paper white; 255 for corners
        std::int64_t stepIndex = 0;  // 0 for corners

        friend bool operator==(const Patch&, const Patch&) = default;
    };

    class BuildError : public std::runtime_error {
    public:
        enum class Kind { tooFewSteps, tooFewReplicates };

        static BuildError tooFewSteps(std::int64_t steps);
        static BuildError tooFewReplicates(std::int64_t replicates);

        Kind kind() const { return kind_; }
        std::int64_t value() const { return value_; }

    private:
        BuildError(Kind kind, std::int64_t value, const std::string& description)
            : std::runtime_error(description), kind_(kind), value_(value) {}
        Kind kind_;
        std::int64_t value_;
    };

    struct UniqueStep {
        std::int64_t stepIndex = 0;
        double percent = 0;
        std::int64_t dv8 = 0;

        friend bool operator==(const UniqueStep&, const UniqueStep&) = default;
    };

    // Smallest distance between two copies of a step, as a fraction of the grid's diagonal: the mean over the
    // steps and the worst (smallest) one.
    struct ReplicateSpread {
        double mean = 0;
        double worst = 0;
    };

    // A grid cell as (row, column).
    using Cell = std::array<std::int64_t, 2>;

    // The outcome of the placement search, with the attempt that produced it (0-based) and its score.
    struct Placement {
        std::vector<Cell> cells;
        int attempt = 0;
        double score = 0;
    };

    static constexpr double correlationTarget = 0.05;
    static constexpr int placementAttempts = 64;
    static constexpr std::uint64_t defaultSeed = 20260812;
    static constexpr double defaultSampleFractionOfCell = 0.7;

    // Throws BuildError: fewer than 2 steps (checked first), fewer than 1 replicate.
    StepWedgeChart(std::string name, std::int64_t steps, std::int64_t replicates = 3,
                   double sampleFractionOfCell = defaultSampleFractionOfCell, std::uint64_t seed = defaultSeed);

    // 51 steps, 3 replicates: a 13 x 13 grid.
    static StepWedgeChart calibration(std::string name, std::uint64_t seed = defaultSeed);
    // 13 steps, 4 replicates: an 8 x 8 grid.
    static StepWedgeChart verification(std::string name, std::uint64_t seed = defaultSeed);

    // Orders the cells so that slot j (carrying step j mod steps) is as uncorrelated with row and column as
    // the search can make it: up to 64 seeded shuffles, stopping at the first whose score reaches the target.
    static std::vector<Cell> decorrelatedPlacement(const std::vector<Cell>& cells, std::int64_t steps,
                                                   std::uint64_t seed);
    // The same search, also saying which attempt won and with what score.
    static Placement searchPlacement(const std::vector<Cell>& cells, std::int64_t steps, std::uint64_t seed);

    // Pearson correlation; 0 for fewer than two values, unequal counts or a constant series.
    static double correlation(const std::vector<double>& x, const std::vector<double>& y);

    const std::string& name() const { return name_; }
    std::int64_t cells() const { return cells_; }
    std::int64_t steps() const { return steps_; }
    std::int64_t replicates() const { return replicates_; }
    double sampleFractionOfCell() const { return sampleFractionOfCell_; }
    std::uint64_t seed() const { return seed_; }
    // cells x cells patches in row-major order.
    const std::vector<Patch>& patches() const { return patches_; }

    // One entry per step, ascending by step index; corners never appear.
    std::vector<UniqueStep> uniqueSteps() const;
    // The wedge cells of one step, in patch order; corners never qualify.
    std::vector<Patch> cellsCarrying(std::int64_t stepIndex) const;
    ReplicateSpread replicateSpread() const;
    // 1 / (cells - 1): neighbouring cell centres when the outer centres are 0 and 1.
    double cellPitchNorm() const;

    friend bool operator==(const StepWedgeChart&, const StepWedgeChart&) = default;

private:
    std::string name_;
    std::int64_t cells_ = 0;
    std::int64_t steps_ = 0;
    std::int64_t replicates_ = 0;
    double sampleFractionOfCell_ = 0;
    std::uint64_t seed_ = 0;
    std::vector<Patch> patches_;
};

std::string_view rawValue(StepWedgeChart::Role role);
std::optional<StepWedgeChart::Role> roleFromRawValue(std::string_view rawValue);

}  // namespace charts
