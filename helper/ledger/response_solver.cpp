/*
 * Turns the lightness readings of a step wedge into a sampled refinement, the fitted response and
 * figures describing the fit. The solver smooths the readings, rescales them so that paper is 0
 * and full ink is 1, forces them to be non-decreasing, and then inverts a monotone curve through
 * them at evenly spaced aim positions. That order matters: the scale is taken from the smoothed
 * ends, and the inversion needs values that no longer run backwards. Replicate readings supply the
 * noise figure that limits the smoothing.
 */
#include "helper/ledger/response_solver.h"

#include "helper/ledger/monotone_curve.h"
#include "platform/numbers.h"
#include "shared/measurement/measurement_smoothing.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

using namespace charts;
using namespace measurement;

namespace ledger {

double aimValue(Aim aim, double x) {
    switch (aim) {
        case Aim::linearLightness:
            return x;
        case Aim::linearDensity:
            // Light reflected at density 2x is 10^(-2x), and 0.99 is the darkening reached at
            // density 2.0, so the result ends at 1. At x = 0.5 it is (1 - 0.1) / 0.99, about
            // 0.909: most of the darkening falls in the first half.
            return (1.0 - std::pow(10.0, -2.0 * x)) / 0.99;
    }
    return x;
}

namespace NoiseAwareSmoothing {

std::string Result::summary() const {
    using platform::formatFixed;
    if (didSmooth()) {
        return "Smoothed over " + std::to_string(window) + " steps, which moved the readings by " +
               formatFixed(residual, 2) + " L* \u2014 inside the " + formatFixed(noiseLevel, 2) +
               " L* the replicates say is noise, so nothing but noise was removed.";
    }
    if (values.size() < static_cast<std::size_t>(narrowestWindow)) {
        // Nothing was tried, so "more than the noise" would be untrue.
        return "No smoothing was applied: with fewer than 5 tonal values there is nothing to smooth over.";
    }
    return "No smoothing was applied: even the narrowest window would have moved the readings by " +
           formatFixed(residual, 2) + ", more than the " + formatFixed(noiseLevel, 2) +
           " the replicates say is noise. The measurements have real structure at that scale.";
}

// Rounds a quarter of the step count down to an odd number before clamping: 64 steps give 16, then
// 15; 100 give 25, clamped to 21; 12 give 3, raised to 5.
std::int64_t widestWindow(std::int64_t stepCount) {
    std::int64_t w = stepCount / 4;
    if (w % 2 == 0) {
        w -= 1;
    }
    return std::clamp<std::int64_t>(w, 5, 21);
}

double rootMeanSquareDifference(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size() || a.empty()) {
        return 0;
    }
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = a[i] - b[i];
        sum += d * d;
    }
    return std::sqrt(sum / static_cast<double>(a.size()));
}

// Tries odd windows from the narrowest upwards and keeps the last one accepted before the first
// that exceeds the noise. Windows beyond that one are not tried, even if a wider one might fit
// again. A noise level that is zero, negative or NaN returns the input with window 1, which
// didSmooth reads as not smoothed.
Result smooth(const std::vector<double>& values, double noiseLevel) {
    Result unchanged{values, 1, 0, noiseLevel, false};
    if (values.size() < static_cast<std::size_t>(narrowestWindow) || !(noiseLevel > 0)) {
        return unchanged;
    }
    const std::int64_t widest = widestWindow(static_cast<std::int64_t>(values.size()));
    std::optional<Result> accepted;
    for (std::int64_t w = narrowestWindow; w <= widest; w += 2) {
        std::vector<double> smoothed = MeasurementSmoothing::loess(values, w);
        const double residual = rootMeanSquareDifference(values, smoothed);
        if (residual <= noiseLevel) {
            accepted = Result{std::move(smoothed), w, residual, noiseLevel, w == widest};
            continue;
        }
        // Reached only on the narrowest window, since a later one runs with an earlier result
        // already accepted. Its residual is kept so that the summary can say how far the readings
        // would have moved.
        if (!accepted) {
            unchanged.residual = residual;
            return unchanged;
        }
        break;
    }
    return accepted ? *accepted : unchanged;
}

}  // namespace NoiseAwareSmoothing

namespace MonotoneFit {

// Keeps a stack of blocks whose means do not decrease, merging neighbours that are out of order
// into their weighted mean. For 1, 3, 2, 4 the 3 and 2 merge into 2.5, giving 1, 2.5, 2.5, 4 and a
// largest adjustment of 0.5.
Result isotonic(const std::vector<double>& values) {
    if (values.size() < 2) {
        return {values, 0};
    }
    struct Block {
        double mean;
        double weight;
    };
    std::vector<Block> blocks;
    for (const double v : values) {
        blocks.push_back({v, 1});
        // Has to loop, because a merge lowers the mean and can put the block below the one before
        // it. With 3, 4, 1 the last two merge to 2.5, which is under 3, so all three become 8/3.
        // Equal means stay separate blocks.
        while (blocks.size() >= 2 && blocks[blocks.size() - 2].mean > blocks.back().mean) {
            const Block last = blocks.back();
            blocks.pop_back();
            Block& previous = blocks.back();
            const double weight = previous.weight + last.weight;
            previous.mean = (previous.mean * previous.weight + last.mean * last.weight) / weight;
            previous.weight = weight;
        }
    }
    Result result;
    result.values.reserve(values.size());
    for (const Block& block : blocks) {
        // The weight is a whole number of pooled inputs, so writing the mean that many times
        // restores the input length, which the index loop below relies on.
        for (double k = 0; k < block.weight; k += 1) {
            result.values.push_back(block.mean);
        }
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        result.largestAdjustment = std::max(result.largestAdjustment, std::abs(values[i] - result.values[i]));
    }
    return result;
}

}  // namespace MonotoneFit

std::string SolvedRefinement::report() const {
    using platform::formatFixed;
    std::string text = "The uncorrected print was off aim by up to " + formatFixed(largestDeviationFromAim * 100, 1) +
                       "% of the tonal range.";
    // The threshold is a fraction of the tonal range: 0.013 reads as a wobble of 1.30%, while
    // 0.035 brings the warning with 3.5%.
    if (monotonicityAdjustment > 0.02) {
        text += " The measurements ran backwards in places and had to be nudged by up to " +
                formatFixed(monotonicityAdjustment * 100, 1) +
                "% to make a usable curve. That is a lot: check for a misread patch, or for a process that is "
                "genuinely not separating in that part of the scale.";
    } else if (monotonicityAdjustment > 0) {
        text += " Small non-monotone wobbles were smoothed out, at most " + formatFixed(monotonicityAdjustment * 100, 2) +
                "% \u2014 ordinary measurement noise.";
    }
    if (smoothing) {
        text += " " + smoothing->summary();
    } else {
        text += " Nothing was smoothed: this file reports one reading per tonal value, so there is no way to tell "
                "noise from process. Measuring each patch separately would let the noise be measured and the "
                "smoothing chosen from it.";
    }
    text += " The process covered " + formatFixed(rangeInLightness, 1) + " L* from paper to full ink.";
    return text;
}

namespace ResponseSolver {

SolveError SolveError::noRange(double range) {
    return SolveError(Kind::noRange, range,
                      "the sheet covers only " + platform::formatFixed(range, 2) +
                          " L* from paper to full ink, which is not enough to solve a curve against. Usually the "
                          "sheet did not develop, or the wrong area was measured.");
}

SolveError SolveError::notInvertible(const std::string& description) {
    return SolveError(Kind::notInvertible, 0, "the measured response could not be inverted: " + description);
}

// Pools squared deviations from each step's own mean and divides by the summed degrees of freedom,
// so tonal differences between steps do not count as noise. Readings 50, 52 and 40, 41, 42 give (2
// + 2) / (1 + 2), whose root is about 1.15. Steps read once add nothing.
std::optional<double> replicateStandardDeviation(const MeasuredChart& chart) {
    double sum = 0;
    double degrees = 0;
    for (const StepReading& step : chart.steps) {
        if (step.readings.size() < 2) {
            continue;
        }
        double mean = 0;
        for (const double r : step.readings) {
            mean += r;
        }
        mean /= static_cast<double>(step.readings.size());
        for (const double r : step.readings) {
            sum += (r - mean) * (r - mean);
        }
        degrees += static_cast<double>(step.readings.size() - 1);
    }
    if (degrees == 0) {
        return std::nullopt;
    }
    const double value = std::sqrt(sum / degrees);
    // A NaN value (a NaN reading) is no usable noise figure either.
    if (!(value > 1e-6)) {
        return std::nullopt;
    }
    return value;
}

SolvedRefinement solve(const MeasuredChart& chart, Aim aim, Smoothing smoothing, std::int64_t sampleCount) {
    // Written as "not greater than" so a NaN range is refused too.
    if (!(chart.range() > 1.0)) {
        throw SolveError::noRange(chart.range());
    }
    std::vector<double> x;
    std::vector<double> lightness;
    for (const StepReading& step : chart.steps) {
        x.push_back(step.input);
        lightness.push_back(step.lightness);
    }

    std::optional<NoiseAwareSmoothing::Result> smoothingResult;
    std::vector<double> smoothed = lightness;
    switch (smoothing.kind) {
        // A requested window is applied whatever the noise; the replicate figure is only recorded
        // beside it, as 0 when there is none.
        case Smoothing::Kind::window: {
            smoothed = MeasurementSmoothing::loess(lightness, smoothing.windowSize);
            smoothingResult = NoiseAwareSmoothing::Result{
                smoothed, smoothing.windowSize, NoiseAwareSmoothing::rootMeanSquareDifference(lightness, smoothed),
                replicateStandardDeviation(chart).value_or(0), false};
            break;
        }
        case Smoothing::Kind::none:
            break;
        case Smoothing::Kind::fromMeasuredNoise:
            // Without a noise figure the readings go on unsmoothed and the result stays absent.
            // With one, the result is kept even if every window was rejected, so the report can
            // explain why.
            if (const std::optional<double> noise = replicateStandardDeviation(chart)) {
                smoothingResult = NoiseAwareSmoothing::smooth(lightness, *noise);
                smoothed = smoothingResult->values;
            }
            break;
    }

    // Both ends come from the smoothed readings, because smoothing can move them; using the
    // chart's own ends would leave the response starting or finishing off 0 and 1. With paper 95
    // and ink 20, a reading of 57.5 becomes 0.5.
    const double paper = smoothed.empty() ? chart.paperLightness() : smoothed.front();
    const double ink = smoothed.empty() ? chart.maxBlackLightness() : smoothed.back();
    const double range = paper - ink;
    // Checked again because smoothing may have narrowed a range that passed the first test, and
    // this value is the divisor below.
    if (!(range > 1.0)) {
        throw SolveError::noRange(range);
    }

    std::vector<double> response;
    response.reserve(smoothed.size());
    for (const double value : smoothed) {
        response.push_back((paper - value) / range);
    }
    // Pooling can pull the ends inwards or outwards: a response starting 0, -0.1 becomes -0.05,
    // -0.05. The fit may therefore not span exactly 0 to 1.
    const MonotoneFit::Result fit = MonotoneFit::isotonic(response);

    std::optional<MonotoneCurve> curve;
    try {
        curve.emplace(x, fit.values);
    } catch (const MonotoneCurve::BuildError& error) {
        throw SolveError::notInvertible(error.what());
    }

    std::vector<double> refinementSamples;
    std::vector<double> responseSamples;
    double largestDeviation = 0;
    if (sampleCount > 0) {
        refinementSamples.reserve(static_cast<std::size_t>(sampleCount));
        responseSamples.reserve(static_cast<std::size_t>(sampleCount));
    }
    for (std::int64_t i = 0; i < sampleCount; ++i) {
        // Avoids dividing by zero for a single sample. Counts below 2 still end in an exception,
        // thrown when the sampled curve is constructed.
        const double t = sampleCount == 1 ? 0.0 : static_cast<double>(i) / static_cast<double>(sampleCount - 1);
        const double target = std::clamp(aimValue(aim, t), 0.0, 1.0);
        double sample = 0;
        if (const std::optional<double> inverse = curve->inverse(target)) {
            sample = *inverse;
        } else {
            // With no inverse for the target, the nearer end of the wedge is used: if the fit
            // starts at 0.05 and the target is 0.03, the first input is taken, otherwise the last.
            sample = fit.values.front() >= target ? x.front() : x.back();
        }
        refinementSamples.push_back(std::clamp(sample, 0.0, 1.0));
        const double value = curve->value(t);
        // Compares the fitted response with the aim at the same input, so this describes the print
        // before the refinement, not the error left after it.
        largestDeviation = std::max(largestDeviation, std::abs(value - target));
        responseSamples.push_back(value);
    }

    SampledCorrectionCurve refinement(std::move(refinementSamples));
    SampledCorrectionCurve fittedResponse(std::move(responseSamples));
    return SolvedRefinement{std::move(refinement), std::move(fittedResponse), fit.largestAdjustment, range,
                            largestDeviation, std::move(smoothingResult)};
}

}  // namespace ResponseSolver

}  // namespace ledger
