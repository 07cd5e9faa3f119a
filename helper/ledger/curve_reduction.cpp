/*
 * Turns a sampled correction curve into a small set of control points and reports how far those
 * points miss the correction. Both entry points first build a Preparation, which samples the
 * correction once and fixes the output for each input level; choosing points is then only a matter
 * of picking levels. reduce grows its selection where the miss is largest, while evenlySpaced
 * takes a fixed spread. Either way the chosen Evaluation goes through Preparation::result, which
 * scales errors from 0...1 units to 8-bit steps. The ReducedCurve methods at the top turn those
 * figures into verdicts and a warning text.
 */
#include "helper/ledger/curve_reduction.h"

#include "platform/numbers.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <vector>

namespace ledger {

// The strings here and in errorBasisFromRawValue must stay in step, or a written basis no longer
// reads back.
std::string_view rawValue(ErrorBasis basis) {
    switch (basis) {
        case ErrorBasis::eightBitLevels:
            return "eightBitLevels";
        case ErrorBasis::allInputs:
            return "allInputs";
    }
    // Reached only for a value outside the enumerators, such as one made by a cast; it gives such
    // a value a defined text.
    return "allInputs";
}

// The match is exact and case-sensitive; any other text gives nullopt rather than a default basis,
// so the caller decides what an unknown one means.
std::optional<ErrorBasis> errorBasisFromRawValue(std::string_view rawValue) {
    if (rawValue == "eightBitLevels") return ErrorBasis::eightBitLevels;
    if (rawValue == "allInputs") return ErrorBasis::allInputs;
    return std::nullopt;
}

// A miss exactly equal to the tolerance still passes, which matches the strict comparison that
// opens warning().
bool ReducedCurve::meetsTolerance() const {
    return requestedToleranceInEightBitSteps >= largestErrorInEightBitSteps;
}

// Allows 5 percent plus 0.05 of a step above the dense fit, so a near tie counts as the limit.
// With a dense fit of 2.00 steps the threshold is 2.15: a miss of 2.10 is at the limit, one of
// 2.30 is not. The constant part keeps the margin above zero when the dense fit is exact.
bool ReducedCurve::isAtFormatLimit() const {
    return denseFitErrorInEightBitSteps * 1.05 + 0.05 >= largestErrorInEightBitSteps;
}

// The tolerance, clipping and direction checks are independent, so one curve can collect several
// paragraphs, joined by single spaces. nullopt means none of them had anything to report.
std::optional<std::string> ReducedCurve::warning() const {
    const auto f = [](double value) { return platform::formatFixed(value, 2); };
    std::vector<std::string> paragraphs;
    if (largestErrorInEightBitSteps > requestedToleranceInEightBitSteps) {
        paragraphs.push_back("The correction could not be matched to within " + f(requestedToleranceInEightBitSteps) +
                             " of an 8-bit step using " + std::to_string(pointCurve.count()) + " control points " +
                             "(the limit in force is " + std::to_string(pointCap) + "). " + "The largest miss is " +
                             f(largestErrorInEightBitSteps) + " steps, near input " + f(worstErrorAtInput * 255) +
                             " of 255. " +
                             "The preset is still usable; expect a small tone error in that part of the range.");
        // Decides which advice follows the miss: near the dense fit, extra points gain almost
        // nothing; otherwise the dense-fit figure shows what they could gain.
        if (isAtFormatLimit()) {
            paragraphs.push_back(
                "That is as close as a tone curve can get to this correction: even a control point at every one of "
                "the 256 positions would still miss by " +
                f(denseFitErrorInEightBitSteps) + " steps, because the correction " +
                "climbs faster than the curve can bend. More control points will not help. " +
                "At the tone values an 8-bit image actually contains the miss is " + f(largestErrorAtEightBitLevels) +
                " steps, so this mostly affects " + "16-bit files.");
        } else {
            paragraphs.push_back(
                "This one is worth more control points: with a point at every position the miss would come down to " +
                f(denseFitErrorInEightBitSteps) + " steps.");
        }
    }
    // Clipping is reported separately because the error figures compare against a clamped
    // correction and so do not contain it. Exactly half a step stays silent.
    if (largestClipInEightBitSteps > 0.5) {
        paragraphs.push_back("The correction asks for values outside what the tone curve can express, off by up to " +
                             f(largestClipInEightBitSteps) + " of an 8-bit step. " +
                             "That usually means the process needs more exposure or more density than the " +
                             "current settings give it, rather than more correction.");
    }
    if (!pointCurve.isNonDecreasing()) {
        paragraphs.push_back(
            "The reduced curve runs backwards somewhere, which means two different tones would print as one. Check "
            "the measurement for a misread patch.");
    }
    if (paragraphs.empty()) return std::nullopt;
    std::string text = paragraphs.front();
    for (std::size_t i = 1; i < paragraphs.size(); ++i) text += " " + paragraphs[i];
    return text;
}

namespace CurveReduction {

// Brings arguments into the range the algorithms rely on: two points for the two ends, and at
// least 16 samples so that dividing by the count less one is sound. NaN needs its own test because
// NaN < 0 is false. For example, a cap of 1 becomes 2 and a tolerance of -3 becomes 0. The fields
// can still be changed afterwards, which skips these limits.
Options::Options(int pointCap, double toleranceInEightBitSteps, PointCurveGrid grid,
                 PointCurveInterpolation interpolation, int errorSampleCount, ErrorBasis errorBasis)
    : pointCap(std::max(pointCap, 2)),
      toleranceInEightBitSteps(
          std::isnan(toleranceInEightBitSteps) || toleranceInEightBitSteps < 0 ? 0.0 : toleranceInEightBitSteps),
      grid(grid),
      interpolation(interpolation),
      errorSampleCount(std::max(errorSampleCount, 16)),
      errorBasis(errorBasis) {}

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// How a rendered point curve compares with a reference list, in 0...1 units.
struct Comparison {
    double worst = 0;
    double at = 0;  // the normalised input of the first largest difference
    double rms = 0;
};

// The figures of one selection of input levels. A selection whose point curve cannot be built scores
// +infinity everywhere and has no curve.
struct Evaluation {
    // The infinite defaults let a selection that failed to build lose to any finite one without a
    // separate flag in the search.
    std::optional<PointCurve> curve;
    double basisWorst = infinity;
    double worstAtEightBitLevels = infinity;
    double at = 0;
    double rms = infinity;
};

// What both operations derive from the correction before choosing any point.
class Preparation {
public:
    Preparation(const SampledCorrectionCurve& correction, const Options& options) : options_(options) {
        // A negative count here can only come from changing the field after construction.
        if (options.errorSampleCount < 0)
            throw std::invalid_argument("errorSampleCount must not be negative, got " +
                                        std::to_string(options.errorSampleCount));
        const int n = options.errorSampleCount;
        dense_.resize(static_cast<std::size_t>(n));
        // Dividing by n - 1 puts the first sample at input 0 and the last at 1, so both ends are
        // measured.
        for (int i = 0; i < n; ++i)
            dense_[static_cast<std::size_t>(i)] = correction.value(static_cast<double>(i) / (n - 1));
        // Taken from the raw samples before any clamping, as the furthest excursion on either
        // side. Samples reaching -0.01 and 1.02 give 0.02, stored as 5.1 steps.
        double clip = 0;
        for (double v : dense_) {
            if (v < 0) clip = std::max(clip, -v);
            if (v > 1) clip = std::max(clip, v - 1);
        }
        clipInEightBitSteps_ = 255 * clip;
        eightBit_.resize(256);
        for (int i = 0; i < 256; ++i)
            eightBit_[static_cast<std::size_t>(i)] = correction.value(static_cast<double>(i) / 255);
        // The output of a level is the correction read exactly there, rounded to the nearest output level.
        const PointCurveGrid& grid = options.grid;
        // Computed once per level, so a level has the same output in every selection and evaluate
        // only looks it up. Levels passed to evaluate must therefore lie within the grid's input
        // levels.
        outputs_.resize(static_cast<std::size_t>(grid.inputLevels()));
        for (int level = 0; level < grid.inputLevels(); ++level)
            outputs_[static_cast<std::size_t>(level)] =
                grid.quantizeOutput(correction.value(grid.normalizedInput(level)));
    }

    // Levels must be ascending.
    Evaluation evaluate(const std::vector<int>& levels) const {
        Evaluation evaluation;
        std::vector<ControlPoint> points;
        points.reserve(levels.size());
        for (int level : levels) points.push_back({level, outputs_[static_cast<std::size_t>(level)]});
        try {
            evaluation.curve.emplace(std::move(points), options_.grid);
        } catch (const PointCurve::BuildError&) {
            // Returns with no curve and the infinite scores intact; exceptions of other types pass
            // through to the caller.
            return evaluation;
        }
        const std::function<double(double)> evaluator =
            options_.interpolation.makeEvaluator(evaluation.curve->normalizedPoints());
        const Comparison eight = compare(evaluator, eightBit_);
        evaluation.worstAtEightBitLevels = eight.worst;
        // The 8-bit comparison is always needed for its own figure, so it is reused when it is
        // also the basis. The position and the RMS below follow the basis, not necessarily the
        // 8-bit levels.
        const Comparison basis = options_.errorBasis == ErrorBasis::eightBitLevels ? eight : compare(evaluator, dense_);
        evaluation.basisWorst = basis.worst;
        evaluation.at = basis.at;
        evaluation.rms = basis.rms;
        return evaluation;
    }

    // The best any point curve on the grid can do: a point at every input level.
    double denseFitError() const {
        // Uses the same basis as the chosen selection, which is what makes the two errors
        // comparable in isAtFormatLimit.
        std::vector<int> all(static_cast<std::size_t>(options_.grid.inputLevels()));
        for (int level = 0; level < options_.grid.inputLevels(); ++level) all[static_cast<std::size_t>(level)] = level;
        return evaluate(all).basisWorst;
    }

    // Throws std::bad_optional_access when the chosen selection has no curve. Errors are
    // multiplied by 255, while worstErrorAtInput stays in 0...1. The dense fit is evaluated here,
    // once per result, and not during the search.
    ReducedCurve result(const Evaluation& chosen, int pointCap) const {
        return ReducedCurve{
            .pointCurve = chosen.curve.value(),
            .largestErrorInEightBitSteps = chosen.basisWorst * 255,
            .errorBasis = options_.errorBasis,
            .largestErrorAtEightBitLevels = chosen.worstAtEightBitLevels * 255,
            .denseFitErrorInEightBitSteps = denseFitError() * 255,
            .worstErrorAtInput = chosen.at,
            .rootMeanSquareErrorInEightBitSteps = chosen.rms * 255,
            .requestedToleranceInEightBitSteps = options_.toleranceInEightBitSteps,
            .interpolation = options_.interpolation,
            .pointCap = pointCap,
            .largestClipInEightBitSteps = clipInEightBitSteps_,
        };
    }

private:
    // The model's render at as many even inputs as the reference has values (at least 2, each clamped into
    // 0...1, as a render is), compared index by index with the reference clamped into 0...1.
    static Comparison compare(const std::function<double(double)>& evaluator, const std::vector<double>& reference) {
        Comparison comparison;
        const std::size_t m = reference.size();
        // Keeps the divisor at 1 or more when the reference holds a single value.
        const std::size_t renderCount = std::max<std::size_t>(m, 2);
        double sumOfSquares = 0;
        for (std::size_t i = 0; i < m; ++i) {
            const double v = evaluator(static_cast<double>(i) / static_cast<double>(renderCount - 1));
            const double rendered = v <= 0 ? 0.0 : (v > 1 ? 1.0 : v);
            const double d = rendered - std::clamp(reference[i], 0.0, 1.0);
            const double size = std::abs(d);
            // The strict comparison keeps the earliest input among equal misses, so the search
            // that follows this position is repeatable.
            if (size > comparison.worst) {
                comparison.worst = size;
                comparison.at = m > 1 ? static_cast<double>(i) / static_cast<double>(m - 1) : 0.0;
            }
            sumOfSquares += d * d;
        }
        comparison.rms = m > 0 ? std::sqrt(sumOfSquares / static_cast<double>(m)) : 0.0;
        return comparison;
    }

    // Held by reference, so the options must outlive the Preparation; both callers keep it as a
    // local beside their own options parameter.
    const Options& options_;
    std::vector<double> dense_;
    std::vector<double> eightBit_;
    std::vector<int> outputs_;
    double clipInEightBitSteps_ = 0;
};

// The free level nearest to q: q itself, then q - 1, q + 1, q - 2, q + 2, … (the lower side first).
std::optional<int> nearestFreeLevel(int q, const std::vector<bool>& taken) {
    // The bounds test in isFree lets the search run past either end. With q = 0 taken, -1 is
    // rejected and 1 is tried next. Distances up to the number of levels reach the whole grid from
    // any q inside it, so nullopt then means every level is taken.
    const int levels = static_cast<int>(taken.size());
    const auto isFree = [&](int level) {
        return level >= 0 && level < levels && !taken[static_cast<std::size_t>(level)];
    };
    if (isFree(q)) return q;
    for (int d = 1; d <= levels; ++d) {
        if (isFree(q - d)) return q - d;
        if (isFree(q + d)) return q + d;
    }
    return std::nullopt;
}

}  // namespace

// A greedy search: start from the two end levels, find where the rendered curve misses most, add
// the nearest free level there, and measure again. It stops at the point cap, at the tolerance, or
// when no level is free. Each pass uses up one free level, so the loop ends.
ReducedCurve reduce(const SampledCorrectionCurve& correction, const Options& options) {
    const Preparation preparation(correction, options);
    const PointCurveGrid& grid = options.grid;

    std::vector<int> selection = {0, grid.maxInput()};
    std::vector<bool> taken(static_cast<std::size_t>(grid.inputLevels()), false);
    for (int level : selection) taken[static_cast<std::size_t>(level)] = true;

    Evaluation latest = preparation.evaluate(selection);
    Evaluation best = latest;
    double position = latest.at;
    const double tolerance = options.toleranceInEightBitSteps / 255;
    while (true) {
        if (static_cast<int>(selection.size()) >= options.pointCap) break;
        // Tests the best selection so far, not the latest, since an added point can make the fit
        // worse.
        if (best.basisWorst <= tolerance) break;
        const std::optional<int> level = nearestFreeLevel(grid.quantizeInput(position), taken);
        if (!level) break;
        // Inserting at the upper bound keeps the levels ascending, as evaluate requires.
        selection.insert(std::upper_bound(selection.begin(), selection.end(), *level), *level);
        taken[static_cast<std::size_t>(*level)] = true;
        latest = preparation.evaluate(selection);
        // A larger selection that is no better is kept for the search but never becomes the answer.
        if (latest.basisWorst < best.basisWorst) best = latest;
        // The next point goes where the latest selection misses most, even when that selection did
        // not become the best, because the search goes on growing that one.
        position = latest.at;
    }
    return preparation.result(best, options.pointCap);
}

// Picks levels by spacing alone; the tolerance and cap in the options do not affect the choice,
// though the tolerance is still reported in the result.
ReducedCurve evenlySpaced(const SampledCorrectionCurve& correction, int pointCount, const Options& options) {
    const Preparation preparation(correction, options);
    const PointCurveGrid& grid = options.grid;
    // A request for 1 point becomes 2, and one for more points than the grid has levels is cut to
    // that number.
    const int n = std::max(std::min(pointCount, grid.inputLevels()), 2);
    std::vector<int> levels;
    levels.reserve(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
        // With a top level of 255, four points give 0, 85, 170 and 255; with three, the middle
        // 127.5 rounds away from zero to 128.
        const int level = static_cast<int>(std::round(static_cast<double>(grid.maxInput()) * k / (n - 1)));
        // The levels come out in non-decreasing order, so comparing with the last one is enough to
        // drop a repeat.
        if (levels.empty() || levels.back() != level) levels.push_back(level);
    }
    // Passes the adjusted count as the cap, so a warning names that number as the limit in force
    // and not options.pointCap.
    return preparation.result(preparation.evaluate(levels), n);
}

}  // namespace CurveReduction

}  // namespace ledger
