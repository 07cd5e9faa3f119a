// A measured step wedge: the readings of a measurement file joined to the layout of the chart that was printed,
// one StepReading per tonal step with its replicates and their median. The response solver turns it into the
// next correction, and the commands print its report, which says in plain words how far to trust the sheet.
#pragma once

#include "helper/charts/step_wedge_chart.h"

#include "shared/measurement/measurement_format.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace charts {

struct StepReading {
    std::int64_t stepIndex = 0;
    double input = 0;              // 0 = paper, 1 = full ink: the step's ink percentage / 100
    double lightness = 0;          // median of `readings`
    std::vector<double> readings;  // every L* read for the step, ascending (a NaN reading last)

    // Range of the readings (last minus first); 0 when there are none.
    double spread() const;

    friend bool operator==(const StepReading&, const StepReading&) = default;
};

struct MeasuredChart {
    enum class Join {
        perPatch,  // one reading per printed patch
        perStep,   // one already-averaged reading per tonal step
    };

    struct NoiseFloor {
        double mean = 0;   // mean spread of the steps read more than once
        double worst = 0;  // largest such spread
        friend bool operator==(const NoiseFloor&, const NoiseFloor&) = default;
    };

    class ReadError : public std::runtime_error {
    public:
        enum class Kind { unreadable, countMismatch, notEnoughSteps, noRange };

        static ReadError unreadable(const std::string& message);
        static ReadError countMismatch(std::int64_t readings, std::int64_t patches, std::int64_t steps);
        static ReadError notEnoughSteps(std::int64_t count);
        // A sheet with no tonal range between paper and full ink (blank, measured in the wrong place, or not
        // developed). Nothing raises it yet: where a measurement stops being usable is for the solver to decide.
        static ReadError noRange(double paper, double fullInk);

        Kind kind() const { return kind_; }
        const std::string& message() const { return message_; }  // unreadable
        std::int64_t readings() const { return readings_; }      // countMismatch
        std::int64_t patches() const { return patches_; }        // countMismatch
        std::int64_t steps() const { return steps_; }            // countMismatch
        std::int64_t count() const { return count_; }            // notEnoughSteps
        double paper() const { return paper_; }                  // noRange
        double fullInk() const { return fullInk_; }              // noRange

    private:
        ReadError(Kind kind, const std::string& description) : std::runtime_error(description), kind_(kind) {}
        Kind kind_;
        std::string message_;
        std::int64_t readings_ = 0;
        std::int64_t patches_ = 0;
        std::int64_t steps_ = 0;
        std::int64_t count_ = 0;
        double paper_ = 0;
        double fullInk_ = 0;
    };

    StepWedgeChart chart;
    Join join = Join::perPatch;
    std::vector<StepReading> steps;

    // Reads a measurement file of any detected format: UTF-8 text, or ISO Latin 1 when it is not valid UTF-8.
    // Lines end at any line break; CR LF is one break. Throws ReadError.
    static MeasuredChart readContentsOf(const std::filesystem::path& file, const StepWedgeChart& chart);
    // The lines of a measurement file, decoded as readContentsOf does. Throws ReadError.
    static std::vector<std::string> linesOf(const std::filesystem::path& file);
    // The readings of a file's lines, read through the table of measurement formats shared with the application.
    // A file the reader refuses throws ReadError::unreadable with "<file>, line <n>: <reason>" (the file when given,
    // else "the measurement file").
    static measurement::MeasurementReader::Readings readingsOf(std::vector<std::string> lines,
                                                               const std::filesystem::path* file);
    // Joins per patch when the file holds one reading per patch, else per step when it holds one per step.
    // Throws ReadError.
    static MeasuredChart readLines(std::vector<std::string> lines, const StepWedgeChart& chart);
    // Readings outside the L* scale (beyond a small instrument tolerance) or not finite are refused with
    // ReadError::unreadable naming the file (when given), the line and the value as written.
    static MeasuredChart readLines(std::vector<std::string> lines, const StepWedgeChart& chart,
                                   const std::filesystem::path* file);
    // One L* per patch, indexed by patch id (measuring order). Steps end up ascending by input. Throws ReadError.
    static MeasuredChart joinPerPatch(const std::vector<double>& values, const StepWedgeChart& chart);
    // One L* per step, in the order of the chart's unique steps, which is kept. Throws ReadError.
    static MeasuredChart joinPerStep(const std::vector<double>& values, const StepWedgeChart& chart);
    // Median of an already sorted list; 0 when it is empty.
    static double median(const std::vector<double>& sorted);

    double paperLightness() const;     // first step; 100 with no steps
    double maxBlackLightness() const;  // last step; 0 with no steps
    double range() const;              // paper minus full ink; 100 with no steps
    // Spread of the replicates; none for a file that was already averaged or read each step once.
    std::optional<NoiseFloor> noiseFloor() const;
    // A paragraph for the user: what was read, the tonal range, and how well replicates agreed.
    std::string report() const;

    friend bool operator==(const MeasuredChart&, const MeasuredChart&) = default;
};

}  // namespace charts
