/*
 * Exercises a curve held as evenly spaced samples over the inputs 0 to 1, from the checks made on
 * construction to reading, resampling, combining and comparing. Reading interpolates linearly and
 * holds the end samples beyond the range, and the operations that build new curves are checked
 * against values that follow from that rule. Samples may lie outside 0 to 1, but there must be at
 * least two and they must be finite. Expected values are compared exactly where the arithmetic
 * allows it and otherwise with a tolerance near rounding error.
 */
#include "helper/ledger/sampled_correction_curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace ledger;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

using Samples = std::vector<double>;
using Kind = SampledCorrectionCurve::BuildError::Kind;

// The error a construction throws, or nothing.
std::optional<SampledCorrectionCurve::BuildError> buildError(const Samples& samples) {
    // Only BuildError is turned into a value. Any other exception escapes and fails the calling
    // test.
    try {
        SampledCorrectionCurve curve(samples);
        return std::nullopt;
    } catch (const SampledCorrectionCurve::BuildError& error) {
        return error;
    }
}

TEST(SampledCorrectionCurveBuild, RefusesTooFewAndNonFiniteSamples) {
    // The count is checked before finiteness, so a lone NaN is reported as too few samples. With
    // enough samples, the first bad one in order is reported.
    const struct {
        Samples samples;
        Kind kind;
        // Holds the number of samples for tooFewSamples and the position of the bad sample for
        // nonFinite.
        std::size_t countOrIndex;
        std::string description;
    } cases[] = {
        {{}, Kind::tooFewSamples, 0, "a correction curve needs at least 2 samples, got 0"},
        {{0.5}, Kind::tooFewSamples, 1, "a correction curve needs at least 2 samples, got 1"},
        {{kNaN}, Kind::tooFewSamples, 1, "a correction curve needs at least 2 samples, got 1"},
        {{0, kNaN, kInfinity}, Kind::nonFinite, 1, "sample 1 is not a finite number (nan)"},
        {{kInfinity, 0}, Kind::nonFinite, 0, "sample 0 is not a finite number (inf)"},
        {{0, 1, -kInfinity}, Kind::nonFinite, 2, "sample 2 is not a finite number (-inf)"},
    };
    for (const auto& c : cases) {
        const auto error = buildError(c.samples);
        ASSERT_TRUE(error.has_value()) << c.description;
        EXPECT_EQ(error->kind(), c.kind) << c.description;
        EXPECT_EQ(error->countOrIndex(), c.countOrIndex) << c.description;
        EXPECT_EQ(std::string(error->what()), c.description);
    }
    const auto nanError = buildError({0, kNaN, kInfinity});
    // NaN never equals itself, so the value is checked with isnan. The optional can be read
    // directly because the table above has already asserted that these same samples throw.
    EXPECT_TRUE(std::isnan(nanError->value())) << "the first bad sample is reported, not the infinity after it";
}

TEST(SampledCorrectionCurveBuild, KeepsValuesOutsideTheUnitRange) {
    const SampledCorrectionCurve curve({-0.2, 0.5, 1.3});
    EXPECT_EQ(curve.samples(), (Samples{-0.2, 0.5, 1.3}));
    EXPECT_FALSE(curve.isInRange());
    EXPECT_TRUE(SampledCorrectionCurve({0, 1}).isInRange()) << "both ends of 0...1 are inside";
}

TEST(SampledCorrectionCurveBuild, ProcessFileArrayIsDividedByOneHundredOnly) {
    EXPECT_EQ(SampledCorrectionCurve::fromPdxCorrectionArray({0, 50, 100}).samples(), (Samples{0, 0.5, 1}));
    // Neither reversed, clamped nor resampled.
    EXPECT_EQ(SampledCorrectionCurve::fromPdxCorrectionArray({100, 120, -10}).samples(), (Samples{1, 1.2, -0.1}));
    // The process file route goes through the same construction checks: one entry is too few, and
    // NaN is still NaN after the division.
    EXPECT_THROW(SampledCorrectionCurve::fromPdxCorrectionArray({50}), SampledCorrectionCurve::BuildError);
    EXPECT_THROW(SampledCorrectionCurve::fromPdxCorrectionArray({0, kNaN}), SampledCorrectionCurve::BuildError);
}

TEST(SampledCorrectionCurveBuild, Identity) {
    // Counts below 2, negative ones included, are raised to the smallest curve that can exist.
    EXPECT_EQ(SampledCorrectionCurve::identity(0).samples(), (Samples{0, 1}));
    EXPECT_EQ(SampledCorrectionCurve::identity(1).samples(), (Samples{0, 1}));
    EXPECT_EQ(SampledCorrectionCurve::identity(-5).samples(), (Samples{0, 1}));
    const SampledCorrectionCurve identity = SampledCorrectionCurve::identity();
    ASSERT_EQ(identity.count(), 256);
    EXPECT_EQ(identity.samples()[255], 1.0);
    // Sample i is i / 255, and 51 / 255 is one fifth. The exact comparison means the samples must
    // not pick up rounding error, as repeated adding of a step could cause.
    EXPECT_EQ(identity.samples()[51], 0.2);
}

TEST(SampledCorrectionCurveValue, LinearBetweenSamplesAndConstantBeyond) {
    // Finite inputs outside 0 to 1 read the nearer end, so 2 gives 1. NaN and both infinities read
    // the first sample instead, which is why +infinity gives 0 here.
    const SampledCorrectionCurve line({0, 1});
    const struct {
        double x;
        double value;
    } cases[] = {
        {0.25, 0.25}, {-1, 0}, {2, 1}, {0, 0}, {1, 1}, {kNaN, 0}, {kInfinity, 0}, {-kInfinity, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(line.value(c.x), c.value) << c.x;

    const SampledCorrectionCurve bent({0.2, 0.8, 0.4});
    // Three samples sit at 0, 0.5 and 1. Input 0.25 is halfway between 0.2 and 0.8, giving 0.5,
    // and 0.75 is halfway between 0.8 and 0.4, giving 0.6.
    EXPECT_DOUBLE_EQ(bent.value(0.25), 0.5);
    EXPECT_DOUBLE_EQ(bent.value(0.5), 0.8);
    EXPECT_DOUBLE_EQ(bent.value(0.75), 0.6);
    EXPECT_EQ(bent.value(kInfinity), 0.2) << "+infinity reads the first sample, not the last";
    // The largest double below 1 still falls in the last segment and must come out next to the
    // final sample.
    EXPECT_NEAR(bent.value(std::nextafter(1.0, 0.0)), 0.4, 1e-15);
}

TEST(SampledCorrectionCurveOperations, Resampled) {
    const SampledCorrectionCurve curve({0, 1, 0});
    EXPECT_EQ(curve.resampled(5).samples(), (Samples{0, 0.5, 1, 0.5, 0}));
    // A count of 1 is raised to 2, and only the ends are read. The peak in the middle is lost, so
    // resampling to fewer samples can discard shape.
    EXPECT_EQ(curve.resampled(1).samples(), (Samples{0, 0}));
    EXPECT_EQ(curve.resampled(0).count(), 2);
}

TEST(SampledCorrectionCurveOperations, RefinedAppliesTheRefinementFirst) {
    const SampledCorrectionCurve square({0, 0.25, 1});  // roughly x^2 at three samples
    const SampledCorrectionCurve half({0.5, 0.5});      // a constant 0.5
    // this(refinement(x)): the square read at 0.5 everywhere.
    EXPECT_EQ(square.refined(half).samples(), (Samples{0.25, 0.25, 0.25}));
    // The other way round: the constant read anywhere.
    EXPECT_EQ(half.refined(square).samples(), (Samples{0.5, 0.5, 0.5}));
    // Without a count the result takes the larger of the two curves' counts, 3 in the cases above.
    // An explicit count replaces that and is again raised to at least 2.
    EXPECT_EQ(square.refined(half, 4).count(), 4);
    EXPECT_EQ(square.refined(half, 0).count(), 2);

    // A curve refined by the identity reproduces its values, at the larger count.
    const SampledCorrectionCurve curve({0.1, 0.7, 0.9});
    const SampledCorrectionCurve byIdentity = curve.refined(SampledCorrectionCurve::identity(5));
    ASSERT_EQ(byIdentity.count(), 5);
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(byIdentity.samples()[i], curve.value(i / 4.0), 1e-15) << i;

    // The identity refined by r reproduces r inside 0...1 and clamps outside it.
    const SampledCorrectionCurve outside({-0.5, 0.5, 1.5});
    // The refinement's values become the inputs of the outer curve, so -0.5 and 1.5 are read at
    // its ends, 0 and 1.
    EXPECT_EQ(SampledCorrectionCurve::identity(3).refined(outside).samples(), (Samples{0, 0.5, 1}));
}

TEST(SampledCorrectionCurveOperations, InversionReversesSamples) {
    const SampledCorrectionCurve curve({0, 0.2, 1});
    EXPECT_EQ(curve.composedWithPrecedingInversion().samples(), (Samples{1, 0.2, 0}));
    // Reversing twice restores the very same samples, so exact equality holds.
    EXPECT_EQ(curve.composedWithPrecedingInversion().composedWithPrecedingInversion(), curve);
    // Both sides read halfway between 0.2 and 1, which is 0.6.
    EXPECT_DOUBLE_EQ(curve.composedWithPrecedingInversion().value(0.25), curve.value(0.75));
}

TEST(SampledCorrectionCurveOperations, MonotonicityAndReversal) {
    const struct {
        Samples samples;
        bool nonDecreasing;
        // The largest drop between neighbouring samples, not from a peak to any later low. In {1,
        // 0.5, 0.7, 0} the neighbouring drops are 0.5 and 0.7, so 0.7 is expected, although the
        // curve falls by 1 overall. Equal neighbours are no reversal.
        double largestReversal;
    } cases[] = {
        {{0, 0.6, 0.5, 1}, false, 0.1},
        {{0, 0.5, 0.5, 1}, true, 0},
        {{1, 0.5, 0.7, 0}, false, 0.7},
        {{0.3, 0.3}, true, 0},
    };
    for (const auto& c : cases) {
        const SampledCorrectionCurve curve(c.samples);
        EXPECT_EQ(curve.isNonDecreasing(), c.nonDecreasing) << testing::PrintToString(c.samples);
        EXPECT_NEAR(curve.largestReversal(), c.largestReversal, 1e-15) << testing::PrintToString(c.samples);
    }
}

TEST(SampledCorrectionCurveOperations, LargestDifference) {
    const SampledCorrectionCurve line({0, 1});
    EXPECT_EQ(line.largestDifference(line), 0);
    EXPECT_EQ(line, SampledCorrectionCurve({0, 1}));
    EXPECT_NE(line, SampledCorrectionCurve({0, 0.5, 1})) << "equal values at different counts are different curves";

    // Compared at 256 inputs: the bump of the dense curve sits between the line's two samples.
    Samples bumped(256);
    for (int i = 0; i < 256; ++i) bumped[i] = i / 255.0;
    // Sample 100 sits at input 100 / 255, one of the 256 compared inputs, so the full 0.1 is
    // found. Comparing at the line's own two samples would find no difference.
    bumped[100] += 0.1;
    const SampledCorrectionCurve dense(bumped);
    EXPECT_NEAR(line.largestDifference(dense), 0.1, 1e-15);
    EXPECT_EQ(line.largestDifference(dense), dense.largestDifference(line));
    // The same 0.1 expressed in steps of 1 / 255, so 0.1 * 255 = 25.5. The result is not rounded
    // to whole steps.
    EXPECT_NEAR(line.largestDifferenceInEightBitSteps(dense), 25.5, 1e-12);
}

}  // namespace
