/*
 * Checks how a sampled correction curve is cut down to a small set of control points. Tests build
 * a correction from raw samples, pass it to reduce or evenlySpaced together with an Options, and
 * read the outcome from a ReducedCurve: the chosen points, the error figures, the yes/no verdicts
 * and the warning text. Errors are counted in 8-bit steps of 1/255, while input positions are
 * fractions from 0 to 1. The cases move from defaults and exact small examples through realistic
 * corrections to out-of-range options and random samples. No test depends on another having run.
 */
#include "helper/ledger/curve_reduction.h"

#include "platform/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using namespace ledger;

namespace {

// NaN compares unequal even to itself, so tests feed it in and check what comes out instead of
// comparing with it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

using Options = CurveReduction::Options;
using Points = std::vector<ControlPoint>;
using Levels = std::vector<int>;

// Keeps the order of the points, so comparing with a Levels list checks the sequence as well as
// the choice.
Levels inputsOf(const PointCurve& curve) {
    Levels inputs;
    for (const ControlPoint& p : curve.points()) inputs.push_back(p.input);
    return inputs;
}

// The correction that undoes a print response of x^gamma: x^(1/gamma), at 256 samples.
SampledCorrectionCurve inverseGamma(double gamma) {
    std::vector<double> samples(256);
    // Dividing by 255.0 makes the first sample exactly 0 and the last exactly 1; integer division
    // would flatten all but the last to 0. For gamma 2.2, sample 1 is (1/255)^(1/2.2) = 0.081,
    // about 21 steps.
    for (int i = 0; i < 256; ++i) samples[i] = std::pow(i / 255.0, 1 / gamma);
    return SampledCorrectionCurve(samples);
}

// A toe and shoulder: a logistic S rescaled to run from (0, 0) to (1, 1).
SampledCorrectionCurve sCurve(double steepness, double centre) {
    const auto logistic = [&](double x) { return 1 / (1 + std::exp(-steepness * (x - centre))); };
    // The raw logistic does not reach its limits: with steepness 8 and centre 0.5 it runs from
    // 0.018 to 0.982, missing each corner by over 4 steps. Steepness must not be 0, since low and
    // high would then be equal and the rescaling would divide by zero.
    const double low = logistic(0), high = logistic(1);
    std::vector<double> samples(256);
    for (int i = 0; i < 256; ++i) samples[i] = (logistic(i / 255.0) - low) / (high - low);
    return SampledCorrectionCurve(samples);
}

// Two decimals, as the warning sentences print their numbers, so expected texts can be built from
// a measured error instead of a hard-coded one.
std::string f(double value) {
    return platform::formatFixed(value, 2);
}

// Starts in mid-sentence because it follows the input position, as in "near input 85.00 of 255."
const std::string kUsableSentence =
    " of 255. The preset is still usable; expect a small tone error in that part of the range.";

TEST(CurveReductionOptions, DefaultsAndClamps) {
    const Options defaults;
    EXPECT_EQ(defaults.pointCap, 16);
    EXPECT_EQ(defaults.toleranceInEightBitSteps, 1.0);
    EXPECT_EQ(defaults.grid, PointCurveGrid(256, 256));
    EXPECT_EQ(defaults.interpolation, PointCurveInterpolation::naturalCubic);
    EXPECT_EQ(defaults.errorSampleCount, 1024);
    EXPECT_EQ(defaults.errorBasis, ErrorBasis::allInputs);

    // Each number lies under its lower limit: the cap of 1 rises to 2, the tolerance of -3 to 0,
    // the sample count of 10 to 16.
    const Options clamped(1, -3, AdobeCameraRaw::curveGrid, PointCurveInterpolation::linear, 10);
    EXPECT_EQ(clamped.pointCap, 2);
    EXPECT_EQ(clamped.toleranceInEightBitSteps, 0);
    EXPECT_EQ(clamped.errorSampleCount, 16);
    // NaN would fail any comparison with an error, so it is turned into the strictest tolerance.
    // Infinity is kept, as the tolerance has no upper limit.
    EXPECT_EQ(Options(16, kNaN).toleranceInEightBitSteps, 0);
    EXPECT_EQ(Options(16, kInfinity).toleranceInEightBitSteps, kInfinity);
    EXPECT_EQ(Options(-5).pointCap, 2);

    // Later tests rely on this to hand the reduction values that the constructor would have
    // raised, such as a cap of 0 or a sample count of -1.
    Options changed;
    changed.pointCap = 1;  // only the initialiser clamps
    EXPECT_EQ(changed.pointCap, 1);
}

TEST(CurveReductionOptions, ErrorBasisRawValues) {
    EXPECT_EQ(rawValue(ErrorBasis::eightBitLevels), "eightBitLevels");
    EXPECT_EQ(rawValue(ErrorBasis::allInputs), "allInputs");
    EXPECT_EQ(errorBasisFromRawValue("allInputs"), ErrorBasis::allInputs);
    EXPECT_EQ(errorBasisFromRawValue("eightBitLevels"), ErrorBasis::eightBitLevels);
    // The lookup is case-sensitive, and an unknown name gives an empty optional instead of a
    // default.
    EXPECT_FALSE(errorBasisFromRawValue("AllInputs").has_value());
}

TEST(CurveReductionReduce, IdentityNeedsOnlyTheEnds) {
    // Two samples are the bare ends, 256 put one on each 8-bit level, and 1000 put most levels
    // between samples, where the value has to be interpolated.
    for (int count : {2, 256, 1000}) {
        const ReducedCurve reduced = CurveReduction::reduce(SampledCorrectionCurve::identity(count));
        EXPECT_EQ(reduced.pointCurve.points(), (Points{{0, 0}, {255, 255}})) << count;
        // Zero up to the rounding of reading the samples back.
        EXPECT_NEAR(reduced.largestErrorInEightBitSteps, 0, 1e-9) << count;
        EXPECT_NEAR(reduced.largestErrorAtEightBitLevels, 0, 1e-9) << count;
        EXPECT_NEAR(reduced.denseFitErrorInEightBitSteps, 0, 1e-9) << count;
        EXPECT_NEAR(reduced.rootMeanSquareErrorInEightBitSteps, 0, 1e-9) << count;
        EXPECT_EQ(reduced.largestClipInEightBitSteps, 0) << count;
        EXPECT_TRUE(reduced.meetsTolerance()) << count;
        // True although nothing is wrong: the verdict compares the error with the dense fit, and 0
        // is within 0 x 1.05 + 0.05. There is no warning because the tolerance is met, so this
        // flag alone does not signal a problem.
        EXPECT_TRUE(reduced.isAtFormatLimit()) << count;
        EXPECT_FALSE(reduced.warning().has_value()) << count;
        EXPECT_EQ(reduced.pointCap, 16);
        EXPECT_EQ(reduced.requestedToleranceInEightBitSteps, 1.0);
        EXPECT_EQ(reduced.interpolation, PointCurveInterpolation::naturalCubic);
        EXPECT_EQ(reduced.errorBasis, ErrorBasis::allInputs);
    }
    // With only two samples no rounding creeps in, so the error can be compared with 0 exactly,
    // unlike in the loop above.
    const ReducedCurve exact = CurveReduction::reduce(SampledCorrectionCurve::identity(2));
    EXPECT_EQ(exact.largestErrorInEightBitSteps, 0);
    EXPECT_EQ(exact.worstErrorAtInput, 0) << "no difference anywhere: the position is 0";
}

// Full output from a third of the way in: the straight line from corner to corner misses by two thirds of
// the range, 170 steps, at input 85; a point at every level would follow the knee closely.
TEST(CurveReductionReduce, CapOfTwoWarnsWithTwoAsCountAndLimit) {
    // Samples are spread evenly over 0 to 1, so the second one sits at 1/3, which is input 85 of
    // 255. The line between the corners gives 1/3 there against a wanted 1.
    const SampledCorrectionCurve knee({0, 1, 1, 1});
    const ReducedCurve reduced = CurveReduction::reduce(knee, Options(2));
    EXPECT_EQ(reduced.pointCurve.points(), (Points{{0, 0}, {255, 255}}));
    EXPECT_NEAR(reduced.largestErrorInEightBitSteps, 170, 1e-9);
    EXPECT_NEAR(reduced.largestErrorAtEightBitLevels, 170, 1e-9);
    // The position is a fraction of the range; the warning prints it times 255, hence 85.00 in the
    // text below.
    EXPECT_NEAR(reduced.worstErrorAtInput, 1.0 / 3, 1e-15);
    // The dense fit ignores the cap. It stays under 1 step while the two-point curve misses by
    // 170, far beyond the margin for the format limit, which is why the warning recommends more
    // points.
    EXPECT_LT(reduced.denseFitErrorInEightBitSteps, 1);
    EXPECT_FALSE(reduced.meetsTolerance());
    EXPECT_FALSE(reduced.isAtFormatLimit());
    // Must stop the test here, because the next check dereferences the optional.
    ASSERT_TRUE(reduced.warning().has_value());
    EXPECT_EQ(*reduced.warning(),
              "The correction could not be matched to within 1.00 of an 8-bit step using 2 control points (the limit "
              "in force is 2). The largest miss is 170.00 steps, near input 85.00" +
                  kUsableSentence +
                  " This one is worth more control points: with a point at every position the miss would come down "
                  "to " +
                  f(reduced.denseFitErrorInEightBitSteps) + " steps.");

    // Given room, the same correction is met.
    const ReducedCurve roomy = CurveReduction::reduce(knee);
    EXPECT_TRUE(roomy.meetsTolerance());
    EXPECT_LE(roomy.pointCurve.count(), 16u);
    EXPECT_FALSE(roomy.warning().has_value());
}

// A hard step halfway: the ends alone miss by half the range just before it; adding the level just below
// the step (output 0) makes the curve stay near 0 past the step and miss by nearly the whole range.
TEST(CurveReductionReduce, StopAtTheCapKeepsTheEarlierBetterSelection) {
    std::vector<double> step(1024);
    // The jump lies between samples 511 and 512, at 127.4 and 127.6 on the 0 to 255 scale, so it
    // falls between levels 127 and 128 and no control point can sit on it.
    for (int i = 0; i < 1024; ++i) step[i] = i < 512 ? 0 : 1;
    const ReducedCurve reduced = CurveReduction::reduce(SampledCorrectionCurve(step), Options(3));
    // Two points although three were allowed: the selection with the smallest error is returned,
    // not the last one tried.
    EXPECT_EQ(reduced.pointCurve.points(), (Points{{0, 0}, {255, 255}}));
    // Reports the cap in force, not the number of points used; the warning text below quotes both.
    EXPECT_EQ(reduced.pointCap, 3);
    EXPECT_FALSE(reduced.meetsTolerance());
    EXPECT_NEAR(reduced.largestErrorInEightBitSteps, 127.5, 0.5);
    const std::string warning = reduced.warning().value();
    EXPECT_NE(warning.find("using 2 control points (the limit in force is 3)"), std::string::npos) << warning;
}

// No point curve on the grid can follow a jump between two neighbouring levels: even a point at every level
// leaves the jump to one cubic segment, so the reduction is at the format limit and says so.
TEST(CurveReductionReduce, StepBetweenLevelsIsAtTheFormatLimit) {
    std::vector<double> step(1024);
    for (int i = 0; i < 1024; ++i) step[i] = i < 512 ? 0 : 1;
    const ReducedCurve reduced = CurveReduction::reduce(SampledCorrectionCurve(step));
    EXPECT_FALSE(reduced.meetsTolerance());
    EXPECT_TRUE(reduced.isAtFormatLimit());
    // The curve has to cross the full range between levels 127 and 128, while the samples jump at
    // a single place inside that segment, so a large miss remains however many points are used.
    EXPECT_GT(reduced.denseFitErrorInEightBitSteps, 50);
    const std::string warning = reduced.warning().value();
    // Only the end of the warning is compared, since the opening part quotes a point count and a
    // miss that this test does not pin down.
    const std::string limit =
        " That is as close as a tone curve can get to this correction: even a control point at every one of the 256 "
        "positions would still miss by " +
        f(reduced.denseFitErrorInEightBitSteps) +
        " steps, because the correction climbs faster than the curve can bend. More control points will not help. "
        "At the tone values an 8-bit image actually contains the miss is " +
        f(reduced.largestErrorAtEightBitLevels) + " steps, so this mostly affects 16-bit files.";
    // Guards the subtraction below: the sizes are unsigned, so a shorter warning would wrap round
    // to a huge offset and make substr throw.
    ASSERT_GE(warning.size(), limit.size());
    EXPECT_EQ(warning.substr(warning.size() - limit.size()), limit);
}

// On a 5-level grid a narrow notch at input 0.55 stays the worst miss: it quantizes to level 2 first, and
// again once level 2 is taken, when level 1 (the lower neighbour) must be chosen before level 3.
TEST(CurveReductionReduce, TakenPositionFallsToTheLowerNeighbourFirst) {
    std::vector<double> samples(4097);
    for (int i = 0; i <= 4096; ++i) {
        const double x = i / 4096.0;
        // The bump lifts level 1 (x = 0.25) by 0.15 and fades to nothing at 0.5, where it joins
        // the diagonal.
        double v = x < 0.5 ? x + 0.15 * std::sin(2 * M_PI * x) : x;
        // The notch drops the value by 0.4, about 102 steps. At 0.55 it lies at 0.55 x 4 = 2.2 on
        // the grid, hence level 2.
        if (x > 0.53 && x < 0.57) v = x - 0.4;
        samples[i] = v;
    }
    // A cap of 4 leaves two picks besides the ends, so the level that is missing shows which
    // neighbour was tried first. Trying the upper one would give 0, 2, 3, 4.
    Options options(4);
    options.grid = PointCurveGrid(5, 256);
    const ReducedCurve reduced = CurveReduction::reduce(SampledCorrectionCurve(samples), options);
    EXPECT_EQ(inputsOf(reduced.pointCurve), (Levels{0, 1, 2, 4}));
    EXPECT_EQ(reduced.pointCurve.grid(), PointCurveGrid(5, 256));
}

TEST(CurveReductionReduce, ClipParagraphAboveHalfAStep) {
    // Outputs can only run from 0 to 1, so the clip is the overshoot beyond either end times 255;
    // the first three cases go below 0 and the last goes above 1.
    const struct {
        std::vector<double> samples;
        double clip;
        bool paragraph;
    } cases[] = {
        {{-0.4 / 255, 1}, 0.4, false},
        {{-0.5 / 255, 1}, 0.5, false},  // exactly half a step: no paragraph
        {{-0.6 / 255, 1}, 0.6, true},
        {{0, 1 + 2.0 / 255}, 2, true},
    };
    for (const auto& c : cases) {
        const ReducedCurve reduced = CurveReduction::reduce(SampledCorrectionCurve(c.samples));
        EXPECT_NEAR(reduced.largestClipInEightBitSteps, c.clip, 1e-9) << c.clip;
        // In the last case a miss against the unclipped value would be 2 steps, over the tolerance
        // of 1.0. Meeting it shows that clipping is reported apart from the fit error.
        ASSERT_TRUE(reduced.meetsTolerance()) << c.clip;
        const std::string clipParagraph =
            "The correction asks for values outside what the tone curve can express, off by up to " + f(c.clip) +
            " of an 8-bit step. That usually means the process needs more exposure or more density than the current "
            "settings give it, rather than more correction.";
        // With the tolerance met, this paragraph has to be the whole warning, and an empty
        // optional fails the comparison too.
        if (c.paragraph)
            EXPECT_EQ(reduced.warning(), clipParagraph) << c.clip;
        else
            EXPECT_FALSE(reduced.warning().has_value()) << c.clip;
    }
}

TEST(CurveReductionReduce, FallingCorrectionWarnsThatItRunsBackwards) {
    const ReducedCurve reduced = CurveReduction::reduce(SampledCorrectionCurve({1, 0}));
    EXPECT_EQ(reduced.pointCurve.points(), (Points{{0, 255}, {255, 0}}));
    // Two points follow the straight fall exactly, yet a warning is still due. Meeting the
    // tolerance therefore does not imply an empty warning.
    EXPECT_TRUE(reduced.meetsTolerance());
    EXPECT_EQ(reduced.warning(),
              "The reduced curve runs backwards somewhere, which means two different tones would print as one. Check "
              "the measurement for a misread patch.");
}

// Undoing a gamma-2.2 response climbs 21 steps within the first input level, with an infinite slope at 0:
// between the two lowest levels no cubic follows it, so 1.0 step is out of reach on the finer inputs even
// with a point at every level; at the 8-bit inputs the fit is within a step.
TEST(CurveReductionRealistic, SteepShadowsAreAtTheFormatLimit) {
    const ReducedCurve reduced = CurveReduction::reduce(inverseGamma(2.2));
    EXPECT_FALSE(reduced.meetsTolerance());
    EXPECT_TRUE(reduced.isAtFormatLimit());
    EXPECT_GT(reduced.denseFitErrorInEightBitSteps, 1);
    EXPECT_LT(reduced.worstErrorAtInput, 1.0 / 255) << "the miss is in the deepest shadows";
    EXPECT_LE(reduced.largestErrorAtEightBitLevels, 1);
    const std::string warning = reduced.warning().value();
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(warning.rfind("The correction could not be matched to within 1.00 of an 8-bit step using ", 0), 0u);
    EXPECT_NE(warning.find("More control points will not help."), std::string::npos);
    // The samples stay within 0 to 1, so nothing is clipped and that paragraph must be absent.
    EXPECT_EQ(warning.find("outside what the tone curve can express"), std::string::npos);

    Options eightBit;
    // Judging the same correction only at the 256 levels leaves out the steep stretch between
    // levels 0 and 1, which is where the first reduction misses.
    eightBit.errorBasis = ErrorBasis::eightBitLevels;
    const ReducedCurve atLevels = CurveReduction::reduce(inverseGamma(2.2), eightBit);
    EXPECT_TRUE(atLevels.meetsTolerance());
    // With this basis the headline error is the 8-bit figure itself, so the two must be identical,
    // not merely close.
    EXPECT_EQ(atLevels.largestErrorInEightBitSteps, atLevels.largestErrorAtEightBitLevels);
    EXPECT_EQ(atLevels.errorBasis, ErrorBasis::eightBitLevels);
    const double level = atLevels.worstErrorAtInput * 255;
    EXPECT_NEAR(level, std::round(level), 1e-9) << "an 8-bit basis reports 8-bit positions";
}

TEST(CurveReductionRealistic, GentleCorrectionsAreMetWithoutWarning) {
    const struct {
        const char* name;
        SampledCorrectionCurve correction;
    } cases[] = {
        {"gamma 0.6", inverseGamma(0.6)},     {"gamma 1.0", inverseGamma(1.0)}, {"gamma 1.4", inverseGamma(1.4)},
        {"toe and shoulder", sCurve(8, 0.5)}, {"low toe", sCurve(6, 0.35)},
    };
    for (const auto& c : cases) {
        const ReducedCurve reduced = CurveReduction::reduce(c.correction);
        EXPECT_TRUE(reduced.meetsTolerance()) << c.name << " " << reduced.largestErrorInEightBitSteps;
        EXPECT_LE(reduced.pointCurve.count(), 16u) << c.name;
        EXPECT_TRUE(reduced.pointCurve.isNonDecreasing()) << c.name;
        EXPECT_TRUE(reduced.pointCurve.touchesBothCorners()) << c.name;
        EXPECT_FALSE(reduced.warning().has_value()) << c.name << ": " << reduced.warning().value_or("");
        EXPECT_LE(reduced.largestErrorInEightBitSteps, 1.0) << c.name;
        // The dense fit is not guaranteed to be the better one: outputs are whole levels, and
        // rounding can move a point by up to half a step, hence the slack of 0.5.
        EXPECT_LE(reduced.denseFitErrorInEightBitSteps, reduced.largestErrorInEightBitSteps + 0.5) << c.name;
    }
}

TEST(CurveReductionResult, ToleranceAndFormatLimitBoundaries) {
    // Filled in by hand with no reduction run, so the verdicts are tested purely as functions of
    // the stored numbers.
    ReducedCurve reduced{.pointCurve = PointCurve::identity()};
    reduced.requestedToleranceInEightBitSteps = 1.0;
    reduced.largestErrorInEightBitSteps = 1.0;
    EXPECT_TRUE(reduced.meetsTolerance()) << "an error equal to the tolerance meets it";
    reduced.largestErrorInEightBitSteps = 1.25;
    EXPECT_FALSE(reduced.meetsTolerance());

    // Within 5 % plus 0.05 step of the dense fit: 1.0 x 1.05 + 0.05 = 1.1.
    reduced.denseFitErrorInEightBitSteps = 1.0;
    // The values sit on either side of 1.1 rather than on it, because the limit is a rounded
    // floating-point result and equality there would be fragile.
    reduced.largestErrorInEightBitSteps = 1.09;
    EXPECT_TRUE(reduced.isAtFormatLimit());
    reduced.largestErrorInEightBitSteps = 1.12;
    EXPECT_FALSE(reduced.isAtFormatLimit());
    // An infinite dense error makes the limit infinite as well, so the finite 1.12 left from above
    // falls within it.
    reduced.denseFitErrorInEightBitSteps = kInfinity;
    EXPECT_TRUE(reduced.isAtFormatLimit()) << "a dense fit that could not be built";
}

TEST(CurveReductionEvenlySpaced, PlacesRoundedEvenLevels) {
    const SampledCorrectionCurve correction = inverseGamma(1.8);
    const ReducedCurve five = CurveReduction::evenlySpaced(correction, 5);
    // Steps of 255 / 4 = 63.75 give 63.75, 127.5 and 191.25, which round to 64, 128 and 191; the
    // half goes up.
    EXPECT_EQ(inputsOf(five.pointCurve), (Levels{0, 64, 128, 191, 255}));
    EXPECT_EQ(five.pointCap, 5);
    // Outputs are the correction's own values at those inputs, rounded to the grid; nothing is
    // adjusted to lessen the error between points.
    for (const ControlPoint& p : five.pointCurve.points())
        EXPECT_EQ(p.output, AdobeCameraRaw::curveGrid.quantizeOutput(correction.value(p.input / 255.0)));

    // A count beyond the grid's 256 input levels is lowered to 256, and pointCap reports that
    // effective count instead of the 1000 asked for or the 16 in the options.
    const ReducedCurve all = CurveReduction::evenlySpaced(correction, 1000);
    EXPECT_EQ(all.pointCurve.count(), 256u);
    EXPECT_EQ(all.pointCap, 256);
    EXPECT_EQ(all.largestErrorInEightBitSteps, all.denseFitErrorInEightBitSteps) << "it is the dense fit";

    for (int count : {0, 1, 2, -3}) {
        const ReducedCurve ends = CurveReduction::evenlySpaced(correction, count);
        EXPECT_EQ(inputsOf(ends.pointCurve), (Levels{0, 255})) << count;
        EXPECT_EQ(ends.pointCap, 2) << count;
    }

    // No tolerance test: the options' tolerance and model are only reported.
    const ReducedCurve strict = CurveReduction::evenlySpaced(
        correction, 3, Options(16, 0.0, AdobeCameraRaw::curveGrid, PointCurveInterpolation::linear));
    // A tolerance of 0 is missed, yet no point is added: the count alone decides how many there
    // are.
    EXPECT_EQ(strict.pointCurve.count(), 3u);
    EXPECT_EQ(strict.requestedToleranceInEightBitSteps, 0);
    EXPECT_EQ(strict.interpolation, PointCurveInterpolation::linear);
    EXPECT_FALSE(strict.meetsTolerance());
}

TEST(CurveReductionBadOptions, NegativeSampleCountIsRefusedOthersAreTolerated) {
    const SampledCorrectionCurve correction = inverseGamma(1.8);
    Options options;
    // Set by assignment, since the constructor would raise it to 16 and the refusal would not be
    // reached.
    options.errorSampleCount = -1;
    EXPECT_THROW(CurveReduction::reduce(correction, options), std::invalid_argument);
    EXPECT_THROW(CurveReduction::evenlySpaced(correction, 5, options), std::invalid_argument);
    // Also below the constructor's minimum of 16, but accepted: only the negative count is
    // expected to throw.
    for (int count : {0, 1, 2}) {
        options.errorSampleCount = count;
        EXPECT_NO_THROW(CurveReduction::reduce(correction, options)) << count;
        EXPECT_NO_THROW(CurveReduction::evenlySpaced(correction, 5, options)) << count;
    }
    // Starts from fresh defaults so that the sample count of 2 left by the loop does not carry
    // over into this case.
    options = Options();
    options.pointCap = 0;
    EXPECT_EQ(CurveReduction::reduce(correction, options).pointCurve.count(), 2u) << "the two ends are always there";
    options = Options();
    options.toleranceInEightBitSteps = kNaN;
    // No verdict can be expected against NaN, so the check is only that the default cap still
    // bounds the result.
    EXPECT_LE(CurveReduction::reduce(correction, options).pointCurve.count(), 16u);
}

// Returns void because the ASSERT macros need it. A failed one leaves this helper only; the
// calling test carries on.
void expectValidPointCurve(const PointCurve& curve, std::size_t maxPoints, const std::string& context) {
    ASSERT_GE(curve.count(), 2u) << context;
    ASSERT_LE(curve.count(), maxPoints) << context;
    const PointCurveGrid& grid = curve.grid();
    for (std::size_t i = 0; i < curve.count(); ++i) {
        const ControlPoint& p = curve.points()[i];
        ASSERT_GE(p.input, 0) << context;
        ASSERT_LE(p.input, grid.maxInput()) << context;
        ASSERT_GE(p.output, 0) << context;
        ASSERT_LE(p.output, grid.maxOutput()) << context;
        if (i > 0) {
            // Strictly increasing, so two points sharing an input level are rejected as well as
            // points out of order.
            ASSERT_LT(curve.points()[i - 1].input, p.input) << context;
        }
    }
}

// Any finite correction, however wild, reduces without an error to a valid point curve.
TEST(CurveReductionBadInput, RandomCorrectionsAlwaysReduce) {
    // The fixed seed repeats the same trials on each run with the same standard library. One
    // generator feeds all the draws, so adding or reordering one changes the trials that follow.
    std::mt19937_64 random(0x5eed);
    std::uniform_int_distribution<int> sampleCount(2, 2000);
    // Reaches 2 beyond either end of the 0 to 1 range, which is where the clip bound of 2 x 255
    // steps below comes from.
    std::uniform_real_distribution<double> value(-2, 3);
    std::uniform_int_distribution<int> cap(-1, 40);
    std::uniform_int_distribution<int> evenCount(-2, 300);
    std::uniform_int_distribution<int> gridChoice(0, 3);
    for (int trial = 0; trial < 200; ++trial) {
        std::vector<double> samples(static_cast<std::size_t>(sampleCount(random)));
        for (double& v : samples) v = value(random);
        const SampledCorrectionCurve correction(samples);
        // Passing the cap through the constructor raises -1, 0 and 1 to 2; a negative cap would
        // turn into a huge limit in the unsigned cast below.
        Options options(cap(random));
        const int grid = gridChoice(random);
        if (grid == 1) options.grid = PointCurveGrid(17, 1024);
        // The smallest case: with two input levels there is no room for a point between the ends.
        // Choice 0 keeps the default grid and basis.
        if (grid == 2) options.grid = PointCurveGrid(2, 2);
        if (grid == 3) options.errorBasis = ErrorBasis::eightBitLevels;
        const std::string context = "trial " + std::to_string(trial);
        try {
            const ReducedCurve reduced = CurveReduction::reduce(correction, options);
            expectValidPointCurve(reduced.pointCurve, static_cast<std::size_t>(options.pointCap), context);
            EXPECT_EQ(reduced.pointCurve.grid(), options.grid) << context;
            EXPECT_TRUE(std::isfinite(reduced.largestErrorInEightBitSteps)) << context;
            EXPECT_LE(reduced.largestClipInEightBitSteps, 2 * 255 + 1e-9) << context;
            const int count = evenCount(random);
            const ReducedCurve even = CurveReduction::evenlySpaced(correction, count, options);
            expectValidPointCurve(even.pointCurve, static_cast<std::size_t>(even.pointCap), context);
            // Lowered to the grid's size first, then raised to 2: 300 on the 17-level grid gives
            // 17, and -2 gives 2.
            EXPECT_EQ(even.pointCap, std::max(std::min(count, options.grid.inputLevels()), 2)) << context;
        } catch (const std::exception& error) {
            // Catching here lets the message name the trial. FAIL also returns from the test, so
            // later trials are not run.
            FAIL() << context << " threw: " << error.what();
        }
    }
}

}  // namespace
