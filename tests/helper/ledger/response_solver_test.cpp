/*
 * Checks how a measured step wedge is turned into a refinement curve: replicate noise is
 * estimated, readings may be smoothed within that noise, backwards steps are pooled, and the
 * response is inverted against an aim. Two helpers build the charts by hand, one from literal L*
 * lists and one from a closed-form process, so expected values can be worked out independently of
 * the solver. Smoothing, the isotonic fit and the noise estimate are tested on their own as well
 * as through solve() and its report text. Other tests settle which inputs are refused and with
 * which error.
 */
#include "helper/ledger/response_solver.h"

#include "shared/measurement/measurement_smoothing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

using namespace charts;
using namespace ledger;
using namespace measurement;

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A measured chart from L* lists per step (one list per step, inputs evenly spread over 0..1).
MeasuredChart chartOf(const std::vector<std::vector<double>>& readingsPerStep) {
    // The chart object gets at least 3 steps even when fewer lists are passed; the measured steps
    // pushed below keep the real count.
    MeasuredChart measured{StepWedgeChart("test", std::max<std::int64_t>(3, std::ssize(readingsPerStep))),
                           MeasuredChart::Join::perPatch,
                           {}};
    const std::size_t n = readingsPerStep.size();
    for (std::size_t i = 0; i < n; ++i) {
        std::vector<double> readings = readingsPerStep[i];
        // The step stores this same sorted copy that median() receives, so a test may list its
        // replicates in any order, as {91, 89} does.
        std::sort(readings.begin(), readings.end());
        // A single step would divide by zero, so it takes input 0. Three steps get the inputs 0,
        // 0.5 and 1.
        const double input = n == 1 ? 0.0 : static_cast<double>(i) / static_cast<double>(n - 1);
        measured.steps.push_back({static_cast<std::int64_t>(i), input, MeasuredChart::median(readings), readings});
    }
    return measured;
}

// The model process: L* = 95 - 80 (1 - (1 - x)^1.6), optionally with replicates carrying seeded noise.
MeasuredChart modelChart(int steps, int replicates, double sigma, std::uint32_t seed = 7) {
    std::mt19937 generator(seed);
    std::normal_distribution<double> noise(0.0, sigma);
    std::vector<std::vector<double>> readings;
    for (int i = 0; i < steps; ++i) {
        // Needs at least two steps, because steps - 1 is the divisor. x = 0 gives paper at 95 and
        // x = 1 gives full ink at 15, hence the 80 L* range expected in the tests.
        const double x = static_cast<double>(i) / (steps - 1);
        const double lightness = 95.0 - 80.0 * (1.0 - std::pow(1.0 - x, 1.6));
        std::vector<double> step;
        // With sigma 0 no noise is drawn and each replicate is the model value itself, so tests
        // can hold the solver to the formula with tight tolerances.
        for (int r = 0; r < replicates; ++r) step.push_back(lightness + (sigma > 0 ? noise(generator) : 0.0));
        readings.push_back(step);
    }
    return chartOf(readings);
}

TEST(ResponseSolverAim, ValuesAtEndsAndMiddle) {
    EXPECT_DOUBLE_EQ(aimValue(Aim::linearLightness, 0.3), 0.3);
    EXPECT_NEAR(aimValue(Aim::linearDensity, 0.0), 0.0, 1e-12);
    EXPECT_NEAR(aimValue(Aim::linearDensity, 1.0), 1.0, 1e-12);
    // 0.9 / 0.99 is 0.90909..., so at half input the density aim already asks for about 91% of the
    // full change. The next line checks the same point against the rounded figure.
    EXPECT_NEAR(aimValue(Aim::linearDensity, 0.5), 0.9 / 0.99, 1e-12);
    EXPECT_NEAR(aimValue(Aim::linearDensity, 0.5), 0.909, 1e-3);
}

// The pairs fit a quarter of the step count, rounded down to an odd number and held within 5 to
// 21. For example 51 / 4 gives 12 and then 11, 32 / 4 gives 8 and then 7, and 100 / 4 gives 25,
// which is capped at 21.
TEST(NoiseAwareSmoothingTest, WidestWindowIsOddAndBounded) {
    const std::vector<std::pair<std::int64_t, std::int64_t>> cases = {
        {51, 11}, {13, 5}, {256, 21}, {0, 5}, {20, 5}, {28, 7}, {32, 7}, {100, 21}, {84, 21}, {88, 21}};
    for (const auto& [steps, window] : cases) {
        EXPECT_EQ(NoiseAwareSmoothing::widestWindow(steps), window) << steps << " steps";
    }
}

TEST(NoiseAwareSmoothingTest, RootMeanSquareDifference) {
    // The differences are 0 and 2, so the mean square is 4 / 2 = 2.
    EXPECT_DOUBLE_EQ(NoiseAwareSmoothing::rootMeanSquareDifference({1, 2}, {1, 4}), std::sqrt(2.0));
    // Lists of different length have no pairing and give 0, as do two empty lists, where a plain
    // mean would divide by zero.
    EXPECT_EQ(NoiseAwareSmoothing::rootMeanSquareDifference({1, 2}, {1}), 0);
    EXPECT_EQ(NoiseAwareSmoothing::rootMeanSquareDifference({}, {}), 0);
}

TEST(NoiseAwareSmoothingTest, FewerThanFiveValuesOrNoNoiseAreLeftAlone) {
    // The first case has only four values. The other two have six, so it is the zero or negative
    // noise level that stops the smoothing there. The level is handed back as given, even when it
    // is -1.
    for (const auto& [values, noise] : std::vector<std::pair<std::vector<double>, double>>{
             {{90, 60, 61, 20}, 0.5}, {{90, 70, 72, 50, 40, 20}, 0.0}, {{90, 70, 72, 50, 40, 20}, -1.0}}) {
        const NoiseAwareSmoothing::Result result = NoiseAwareSmoothing::smooth(values, noise);
        EXPECT_EQ(result.values, values);
        EXPECT_EQ(result.window, 1);
        EXPECT_EQ(result.residual, 0);
        EXPECT_EQ(result.noiseLevel, noise);
        EXPECT_FALSE(result.reachedWindowLimit);
        EXPECT_FALSE(result.didSmooth());
    }
    EXPECT_EQ(NoiseAwareSmoothing::smooth({90, 60, 61, 20}, 0.5).summary(),
              "No smoothing was applied: with fewer than 5 tonal values there is nothing to smooth over.");
}

TEST(NoiseAwareSmoothingTest, NoiseBelowTheNarrowestWindowReportsItsResidual) {
    const std::vector<double> values = {95, 80, 84, 60, 66, 40, 45, 20, 15, 10, 5, 4, 3};
    // Thirteen values allow no window wider than 5, so this is the residual of the only smoothing
    // that could be tried.
    const double window5 =
        NoiseAwareSmoothing::rootMeanSquareDifference(values, MeasurementSmoothing::loess(values, 5));
    // Guards the setup: if window 5 moved the values by 0.01 or less, it would fit inside the
    // noise and the expectations below would not apply.
    ASSERT_GT(window5, 0.01);
    const NoiseAwareSmoothing::Result result = NoiseAwareSmoothing::smooth(values, 0.01);
    EXPECT_EQ(result.window, 1);
    EXPECT_EQ(result.values, values);
    // The values come back untouched, yet the residual is that of the rejected window 5 rather
    // than 0, because the summary quotes it as the reason for not smoothing.
    EXPECT_DOUBLE_EQ(result.residual, window5);
    EXPECT_THAT(result.summary(), HasSubstr("No smoothing was applied: even the narrowest window would have moved "
                                           "the readings by"));
    EXPECT_THAT(result.summary(), HasSubstr("more than the 0.01 the replicates say is noise."));
}

TEST(NoiseAwareSmoothingTest, TakesTheWidestWindowInsideTheNoise) {
    std::vector<double> values;
    for (int i = 0; i < 51; ++i) values.push_back(50.0 + 40.0 * std::sin(i * 0.3));
    // A generous noise level accepts every window up to the widest.
    const NoiseAwareSmoothing::Result wide = NoiseAwareSmoothing::smooth(values, 100);
    // 11 is widestWindow(51), so the choice was stopped by the limit and not by the noise, which
    // is what reachedWindowLimit records.
    EXPECT_EQ(wide.window, 11);
    EXPECT_TRUE(wide.reachedWindowLimit);
    EXPECT_EQ(wide.values, MeasurementSmoothing::loess(values, 11));
    EXPECT_THAT(wide.summary(), HasSubstr("Smoothed over 11 steps, which moved the readings by"));

    // A level between the window-5 and the window-7 residual stops at 5.
    const double r5 = NoiseAwareSmoothing::rootMeanSquareDifference(values, MeasurementSmoothing::loess(values, 5));
    const double r7 = NoiseAwareSmoothing::rootMeanSquareDifference(values, MeasurementSmoothing::loess(values, 7));
    // The midpoint used next separates the two windows only if the wider one moves the values
    // more.
    ASSERT_LT(r5, r7);
    // Halfway between the residuals, window 5 fits inside the noise and window 7 does not, so the
    // search ends before the limit of 11.
    const NoiseAwareSmoothing::Result narrow = NoiseAwareSmoothing::smooth(values, (r5 + r7) / 2);
    EXPECT_EQ(narrow.window, 5);
    EXPECT_FALSE(narrow.reachedWindowLimit);
    EXPECT_DOUBLE_EQ(narrow.residual, r5);
}

TEST(MonotoneFitTest, PoolsAdjacentViolators) {
    // 0.4 followed by 0.3 runs backwards, so both become their mean, 0.35. Each moves by 0.05, and
    // the neighbours 0 and 1 stay put.
    const MonotoneFit::Result dip = MonotoneFit::isotonic({0, 0.4, 0.3, 1});
    ASSERT_EQ(dip.values.size(), 4u);
    EXPECT_DOUBLE_EQ(dip.values[1], 0.35);
    EXPECT_DOUBLE_EQ(dip.values[2], 0.35);
    EXPECT_DOUBLE_EQ(dip.values[3], 1);
    EXPECT_NEAR(dip.largestAdjustment, 0.05, 1e-12);

    // Pooling has to reach back: 3 and 2 merge to 2.5, which still exceeds 1, so all three merge
    // to 2 and the end values move by 1.
    const MonotoneFit::Result chain = MonotoneFit::isotonic({3, 2, 1});
    EXPECT_EQ(chain.values, (std::vector<double>{2, 2, 2}));
    EXPECT_DOUBLE_EQ(chain.largestAdjustment, 1);

    // Equal neighbours are not a violation, so nothing is pooled and the adjustment is exactly 0.
    EXPECT_EQ(MonotoneFit::isotonic({0.2, 0.2, 0.5}).largestAdjustment, 0);
    EXPECT_EQ(MonotoneFit::isotonic({0.7}).values, (std::vector<double>{0.7}));
    EXPECT_TRUE(MonotoneFit::isotonic({}).values.empty());
}

TEST(ResponseSolverTest, ReplicateStandardDeviationPoolsSteps) {
    // Deviations: step 0 (1, -1) -> 2, step 1 (0) none, step 2 (2, -2) -> 8; degrees 1 + 1.
    const MeasuredChart measured = chartOf({{91, 89}, {50}, {12, 8}});
    ASSERT_TRUE(ResponseSolver::replicateStandardDeviation(measured));
    EXPECT_DOUBLE_EQ(*ResponseSolver::replicateStandardDeviation(measured), std::sqrt(10.0 / 2.0));
    // One reading per step leaves no degrees of freedom, so there is no estimate at all, which is
    // different from an estimate of zero.
    EXPECT_FALSE(ResponseSolver::replicateStandardDeviation(chartOf({{90}, {50}, {10}})));
    // Replicates are present here, but a spread of 1e-9 L* is treated like no spread and also
    // yields no estimate.
    EXPECT_FALSE(ResponseSolver::replicateStandardDeviation(chartOf({{90, 90 + 1e-9}, {50, 50}, {10, 10}})));
}

TEST(ResponseSolverTest, RangeOfExactlyOneIsRefused) {
    try {
        // 51 - 50 is exactly 1 in doubles, so this hits the limit itself and shows that the limit
        // counts as too small.
        ResponseSolver::solve(chartOf({{51}, {50.5}, {50}}));
        FAIL() << "solved a 1.0 L* range";
    } catch (const ResponseSolver::SolveError& error) {
        EXPECT_EQ(error.kind(), ResponseSolver::SolveError::Kind::noRange);
        EXPECT_STREQ(error.what(),
                     "the sheet covers only 1.00 L* from paper to full ink, which is not enough to solve a curve "
                     "against. Usually the sheet did not develop, or the wrong area was measured.");
    }
    // A range of 1.01 L* is just past the limit and solves.
    EXPECT_NO_THROW(ResponseSolver::solve(chartOf({{51.01}, {50.5}, {50}})));
}

TEST(ResponseSolverTest, PerStepFileIsNotSmoothed) {
    const MeasuredChart measured = modelChart(51, 1, 0);
    const SolvedRefinement solved = ResponseSolver::solve(measured);
    // smoothing is left empty when noise cannot be estimated, so callers must test it before
    // reading the window or noise level.
    EXPECT_FALSE(solved.smoothing);
    EXPECT_THAT(solved.report(), HasSubstr("Nothing was smoothed: this file reports one reading per tonal value, "
                                           "so there is no way to tell noise from process."));
    // 256 is the sample count used when the caller does not pass one.
    EXPECT_EQ(solved.refinement.count(), 256);
    EXPECT_EQ(solved.response.count(), 256);
    EXPECT_NEAR(solved.rangeInLightness, 80.0, 1e-9);
    EXPECT_THAT(solved.report(), HasSubstr("The process covered 80.0 L* from paper to full ink."));
}

TEST(ResponseSolverTest, RefinementBringsTheModelOntoAim) {
    const MeasuredChart measured = modelChart(51, 1, 0);
    for (const Aim aim : {Aim::linearLightness, Aim::linearDensity}) {
        const SolvedRefinement solved = ResponseSolver::solve(measured, aim);
        // The ends must be exactly 0 and 1, so paper stays paper and full ink stays full ink after
        // correction.
        EXPECT_DOUBLE_EQ(solved.refinement.samples().front(), 0);
        EXPECT_DOUBLE_EQ(solved.refinement.samples().back(), 1);
        EXPECT_TRUE(solved.refinement.isNonDecreasing());
        // Printing the refinement through the process gives the aim.
        for (int i = 0; i <= 20; ++i) {
            const double t = i / 20.0;
            const double input = solved.refinement.value(t);
            const double printed = 1.0 - std::pow(1.0 - input, 1.6);
            // The 0.01 allowance covers interpolation between the 51 measured steps and between
            // the refinement's samples; the formula itself is exact.
            EXPECT_NEAR(printed, aimValue(aim, t), 0.01) << "t " << t;
        }
    }
    // The model's response is 1 - (1 - x)^1.6; its largest distance from x is known in closed form.
    const double xPeak = 1.0 - std::pow(1.0 / 1.6, 1.0 / 0.6);
    const double expected = 1.0 - std::pow(1.0 - xPeak, 1.6) - xPeak;
    EXPECT_NEAR(ResponseSolver::solve(measured).largestDeviationFromAim, expected, 0.002);
    EXPECT_THAT(ResponseSolver::solve(measured).report(), HasSubstr("The uncorrected print was off aim by up to"));
}

TEST(ResponseSolverTest, BackwardsReadingsAreNudgedAndReported) {
    // Normalised response 0, 0.4, 0.3, 1 over paper 100 and ink 0.
    const SolvedRefinement solved =
        ResponseSolver::solve(chartOf({{100}, {60}, {70}, {0}}), Aim::linearLightness, Smoothing::none());
    // As in the isotonic test, 0.4 and 0.3 are pooled to 0.35, a move of 0.05 that the report
    // prints as 5.0%.
    EXPECT_NEAR(solved.monotonicityAdjustment, 0.05, 1e-12);
    EXPECT_THAT(solved.report(), HasSubstr("had to be nudged by up to 5.0% to make a usable curve."));

    // Here the normalised values are 0.4 and 0.39, pooled to 0.395. The move of 0.005 is reported
    // in milder words, with a second decimal.
    const SolvedRefinement small =
        ResponseSolver::solve(chartOf({{100}, {60}, {61}, {0}}), Aim::linearLightness, Smoothing::none());
    EXPECT_THAT(small.report(), HasSubstr("Small non-monotone wobbles were smoothed out, at most 0.50%"));
    EXPECT_THAT(small.report(), Not(HasSubstr("nudged")));
}

TEST(ResponseSolverTest, NoisyReplicatesChooseAWindow) {
    const MeasuredChart measured = modelChart(51, 3, 0.3);
    const SolvedRefinement solved = ResponseSolver::solve(measured);
    ASSERT_TRUE(solved.smoothing);
    EXPECT_NEAR(solved.smoothing->noiseLevel, *ResponseSolver::replicateStandardDeviation(measured), 1e-12);
    // The estimate rests on 51 steps with two degrees of freedom each, 102 in all, so it should
    // land near the true 0.3, but the drawn noise keeps it from being exact.
    EXPECT_NEAR(solved.smoothing->noiseLevel, 0.3, 0.1);
    EXPECT_GE(solved.smoothing->window, 5);
    EXPECT_THAT(solved.report(), HasSubstr(solved.smoothing->summary()));

    const SolvedRefinement fixed = ResponseSolver::solve(measured, Aim::linearLightness, Smoothing::window(7));
    ASSERT_TRUE(fixed.smoothing);
    EXPECT_EQ(fixed.smoothing->window, 7);
    // A window named by the caller does not count as reaching the limit; that flag belongs to the
    // automatic choice.
    EXPECT_FALSE(fixed.smoothing->reachedWindowLimit);

    // Smoothing::none() wins even though these replicates would allow a noise estimate.
    EXPECT_FALSE(ResponseSolver::solve(measured, Aim::linearLightness, Smoothing::none()).smoothing);
}

TEST(ResponseSolverTest, SampleCountBelowTwoFailsAsTooFewSamples) {
    const MeasuredChart measured = modelChart(13, 1, 0);
    // The curve's own BuildError comes through here instead of being wrapped in a SolveError, so
    // callers that pass a sample count may have to catch both types.
    EXPECT_THROW(ResponseSolver::solve(measured, Aim::linearLightness, Smoothing::none(), 1),
                 SampledCorrectionCurve::BuildError);
    EXPECT_THROW(ResponseSolver::solve(measured, Aim::linearLightness, Smoothing::none(), 0),
                 SampledCorrectionCurve::BuildError);
    EXPECT_EQ(ResponseSolver::solve(measured, Aim::linearLightness, Smoothing::none(), 2).refinement.count(), 2);
}

TEST(ResponseSolverTest, ResponseThatCannotBeCurvedIsNotInvertible) {
    // Two steps at the same input: no curve can pass through both.
    MeasuredChart measured = chartOf({{90}, {50}, {10}});
    // Steps 0 and 1 now share input 0 while the lightness range is still 80 L*, so the range check
    // passes and the failure comes from building the curve.
    measured.steps[1].input = 0;
    try {
        ResponseSolver::solve(measured);
        FAIL();
    } catch (const ResponseSolver::SolveError& error) {
        EXPECT_EQ(error.kind(), ResponseSolver::SolveError::Kind::notInvertible);
        EXPECT_THAT(std::string(error.what()), HasSubstr("the measured response could not be inverted: "));
    }
}

}  // namespace

namespace {

// A blank sheet joins without complaint; refusing it is the solver's decision, with its own error and text.
TEST(ResponseSolverContract, BlankSheetIsRefusedByTheSolverNotTheJoin) {
    const StepWedgeChart chart("blank", 13);
    // joinPerStep is given one reading for each unique step of the chart, all at the same
    // lightness.
    const std::vector<double> blank(chart.uniqueSteps().size(), 92.0);
    MeasuredChart measured = MeasuredChart::joinPerStep(blank, chart);
    try {
        ResponseSolver::solve(measured);
        FAIL();
    } catch (const ResponseSolver::SolveError& error) {
        EXPECT_EQ(error.kind(), ResponseSolver::SolveError::Kind::noRange);
        // The error carries the measured range as a number as well as in its text, so a caller
        // need not parse the message.
        EXPECT_EQ(error.range(), 0);
    }
    // The join has a noRange error of its own with different wording. It is built directly here,
    // since joining the blank sheet above did not throw it.
    const MeasuredChart::ReadError joinError = MeasuredChart::ReadError::noRange(92, 92);
    EXPECT_THAT(std::string(joinError.what()), HasSubstr("there is no tonal range between them to linearize"));
}

}  // namespace
