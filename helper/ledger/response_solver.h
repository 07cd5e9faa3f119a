// The response solver: from a measured step wedge to the refinement that brings the print onto its aim. The
// refinement is relative to the curve the chart was printed with (the measurement already contains that curve);
// composing the two is the curve ledger's work. Pure functions, no state.
#pragma once

#include "helper/charts/measured_chart.h"
#include "helper/ledger/sampled_correction_curve.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ledger {

// What the corrected print should do across the input, in the normalised response (0 paper, 1 full ink).
enum class Aim {
    linearLightness,  // lightness falling in equal steps
    linearDensity,    // the darkening of a ramp whose density rises evenly from 0 to 2.0
};

// Aim value at a position x in 0..1; both aims give 0 at 0 and 1 at 1.
double aimValue(Aim aim, double x);

// How the measured lightness is smoothed before solving.
struct Smoothing {
    enum class Kind { window, none, fromMeasuredNoise };
    Kind kind = Kind::fromMeasuredNoise;
    std::int64_t windowSize = 0;  // for Kind::window

    static Smoothing window(std::int64_t n) { return {Kind::window, n}; }
    static Smoothing none() { return {Kind::none, 0}; }
    static Smoothing fromMeasuredNoise() { return {Kind::fromMeasuredNoise, 0}; }
};

namespace NoiseAwareSmoothing {

inline constexpr std::int64_t narrowestWindow = 5;

struct Result {
    std::vector<double> values;  // the readings after smoothing (the input when nothing was smoothed)
    std::int64_t window = 1;     // the loess window applied; 1 means none
    double residual = 0;         // RMS difference in L* between input and values (see smooth for a rejected window)
    double noiseLevel = 0;       // the noise figure in L* the window was judged against
    bool reachedWindowLimit = false;

    bool didSmooth() const { return window >= narrowestWindow; }
    std::string summary() const;

    friend bool operator==(const Result&, const Result&) = default;
};

// The largest odd window not above stepCount / 4, kept within 5...21.
std::int64_t widestWindow(std::int64_t stepCount);
// The widest loess window whose change to the values stays within the noise. When even the narrowest window
// moves them by more, the values come back unchanged with the narrowest window's residual.
Result smooth(const std::vector<double>& values, double noiseLevel);
// Root mean square of the element differences; 0 for lists of different length or empty lists.
double rootMeanSquareDifference(const std::vector<double>& a, const std::vector<double>& b);

}  // namespace NoiseAwareSmoothing

namespace MonotoneFit {

struct Result {
    std::vector<double> values;   // non-decreasing, same length as the input
    double largestAdjustment = 0;  // the largest absolute change made to any one value
};

// Pool-adjacent-violators, unweighted.
Result isotonic(const std::vector<double>& values);

}  // namespace MonotoneFit

struct SolvedRefinement {
    SampledCorrectionCurve refinement;  // sample i: the input that makes the uncorrected print reach the aim at i/(n-1)
    SampledCorrectionCurve response;    // the fitted measured response at the same positions
    double monotonicityAdjustment = 0;  // normalised response units (1.0 = the whole range)
    double rangeInLightness = 0;        // paper minus full ink, L*, as solved
    double largestDeviationFromAim = 0; // normalised units
    std::optional<NoiseAwareSmoothing::Result> smoothing;  // absent when no smoothing was attempted

    std::string report() const;
};

namespace ResponseSolver {

class SolveError : public std::runtime_error {
public:
    enum class Kind { noRange, notInvertible };

    static SolveError noRange(double range);
    static SolveError notInvertible(const std::string& description);

    Kind kind() const { return kind_; }
    double range() const { return range_; }  // noRange

private:
    SolveError(Kind kind, double range, const std::string& description)
        : std::runtime_error(description), kind_(kind), range_(range) {}
    Kind kind_;
    double range_;
};

// Throws SolveError, or SampledCorrectionCurve::BuildError (a sample count below 2).
SolvedRefinement solve(const charts::MeasuredChart& chart, Aim aim = Aim::linearLightness,
                       Smoothing smoothing = Smoothing::fromMeasuredNoise(), std::int64_t sampleCount = 256);

// The pooled standard deviation of the replicate readings; none when no step was read twice or the replicates
// agree to within 1e-6 L*.
std::optional<double> replicateStandardDeviation(const charts::MeasuredChart& chart);

}  // namespace ResponseSolver

}  // namespace ledger
