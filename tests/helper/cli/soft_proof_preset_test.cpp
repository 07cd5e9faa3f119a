// The soft proof: Lab to the two RGB encodings (checked against Little CMS), the ramp the proof follows,
// the gray-to-Lab reading, and the preset built from them.
#include "helper/cli/soft_proof_preset.h"

#include "helper/ledger/sampled_correction_curve.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace cli;
using namespace documents;
using namespace ledger;

namespace {

using SoftProofPreset::EightBitColor;

// One Lab input with the 8-bit codes expected from each conversion. The two encodings share a
// transfer curve, so neutrals give equal codes and only coloured inputs tell them apart: Lab
// 95/1/3 is 245/240/235 in sRGB but 242/240/236 in the curve space.
struct ConversionCase {
    CIELab lab;
    EightBitColor sRGB;
    EightBitColor curves;
};

// The neutral row can be worked by hand: L* 50 is a luminance of ((50 + 16) / 116)^3 = 0.1842, the
// sRGB transfer curve encodes that as about 0.466, and 0.466 * 255 rounds to 119. The rows with L*
// 120 and -10 pin the clamp for lightness outside 0 to 100.
TEST(SoftProofColor, KnownLabValuesGiveTheirCodesInBothSpaces) {
    const std::vector<ConversionCase> cases = {
        {{100, 0, 0}, {255, 255, 255}, {255, 255, 255}},
        {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        {{50, 0, 0}, {119, 119, 119}, {119, 119, 119}},
        {{95, 1, 3}, {245, 240, 235}, {242, 240, 236}},
        // Far outside either gamut: every channel clamps instead of wrapping or going negative.
        {{50, 127, -127}, {215, 0, 255}, {204, 32, 255}},
        {{120, 0, 0}, {255, 255, 255}, {255, 255, 255}},
        {{-10, 0, 0}, {0, 0, 0}, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        const std::string title = c.lab.debugDescription();
        EXPECT_EQ(SoftProofPreset::eightBit(SoftProofPreset::sRGB(c.lab)), c.sRGB) << title;
        EXPECT_EQ(SoftProofPreset::eightBit(SoftProofPreset::lightroomRGB(c.lab)), c.curves) << title;
    }
}

// An independent colour engine over the same conversions: our rounded codes may differ from its
// double-precision relative-colorimetric result by one code at most.
class LittleCMSCrossCheck : public testing::Test {
protected:
    // A failed ASSERT here skips the test body, but TearDown still runs, so it has to cope with
    // whichever handles were not made.
    void SetUp() override {
        context = cmsCreateContext(nullptr, nullptr);
        ASSERT_NE(context, nullptr);
        lab = cmsCreateLab4ProfileTHR(context, cmsD50_xyY());
        sRGB = cmsCreate_sRGBProfileTHR(context);
        // ProPhoto primaries on a D50 white, with the sRGB transfer curve.
        const cmsCIExyYTRIPLE primaries = {{0.7347, 0.2653, 1.0}, {0.1596, 0.8404, 1.0}, {0.0366, 0.0001, 1.0}};
        // Little CMS's parametric type 4 takes these in the order g, a, b, c, d: (a * x + b)^g
        // from d upwards and c * x below it. This is the decoding direction, from encoded value to
        // linear light; the library inverts it when the profile is the output side of a transform.
        const cmsFloat64Number parameters[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
        cmsToneCurve* transfer = cmsBuildParametricToneCurve(context, 4, parameters);
        // All three channels point at one curve object, so it is freed once. The profile keeps its
        // own copy, which is why the curve can go before the profile is used, and before an ASSERT
        // below could return and leak it.
        cmsToneCurve* curves[3] = {transfer, transfer, transfer};
        curveSpace = cmsCreateRGBProfileTHR(context, cmsD50_xyY(), &primaries, curves);
        cmsFreeToneCurve(transfer);
        ASSERT_NE(lab, nullptr);
        ASSERT_NE(sRGB, nullptr);
        ASSERT_NE(curveSpace, nullptr);
    }

    // Profiles are closed before the context they were created in. Transforms are not tracked
    // here: each test deletes its own.
    void TearDown() override {
        if (curveSpace) cmsCloseProfile(curveSpace);
        if (sRGB) cmsCloseProfile(sRGB);
        if (lab) cmsCloseProfile(lab);
        if (context) cmsDeleteContext(context);
    }

    // Takes Lab as doubles and gives RGB as doubles where 1.0 is full scale. The flags turn off
    // the library's optimised shortcuts and its pixel cache, so that each sample goes through the
    // full conversion. The caller owns the returned transform.
    cmsHTRANSFORM transformTo(cmsHPROFILE output) const {
        return cmsCreateTransformTHR(context, lab, TYPE_Lab_DBL, output, TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                     cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
    }

    // Clamps before scaling because the unbounded floating-point output can fall outside 0 to 1
    // for colours beyond the gamut, while our eight-bit codes are already clamped.
    static int code(double encoded) { return static_cast<int>(std::round(std::clamp(encoded, 0.0, 1.0) * 255)); }

    // Runs 200 random Lab values through both engines and compares them channel by channel. It
    // uses only EXPECT checks, so it returns normally after a mismatch and the caller still
    // reaches its cmsDeleteTransform.
    static void expectWithinOneCode(cmsHTRANSFORM transform, SoftProofPreset::Color (*ours)(const CIELab&),
                                    const char* space) {
        // A fixed seed repeats the same samples on every run of a build, so a reported mismatch
        // can be reproduced.
        std::mt19937 generator(20240612);
        std::uniform_real_distribution<double> lightness(0, 100);
        std::uniform_real_distribution<double> chroma(-80, 80);
        int largestMiss = 0;
        for (int index = 0; index < 200; ++index) {
            const CIELab value(lightness(generator), chroma(generator), chroma(generator));
            const cmsCIELab input = {value.L, value.a, value.b};
            double reference[3] = {};
            cmsDoTransform(transform, &input, reference, 1);
            const EightBitColor mine = SoftProofPreset::eightBit(ours(value));
            const int misses[3] = {std::abs(mine.red - code(reference[0])), std::abs(mine.green - code(reference[1])),
                                   std::abs(mine.blue - code(reference[2]))};
            for (const int miss : misses) {
                largestMiss = std::max(largestMiss, miss);
                // Exact equality would be too strict: 118.499 and 118.501 are nearly the same
                // result, yet they round to 118 and 119.
                EXPECT_LE(miss, 1) << space << " " << value.debugDescription();
            }
        }
        // Not a test that passes by both sides clamping everything: most values land inside the gamut.
        EXPECT_LE(largestMiss, 1) << space;
    }

    // The null defaults are what TearDown tests to tell which handles exist.
    cmsContext context = nullptr;
    cmsHPROFILE lab = nullptr;
    cmsHPROFILE sRGB = nullptr;
    cmsHPROFILE curveSpace = nullptr;
};

TEST_F(LittleCMSCrossCheck, SRGBAgreesWithinOneCode) {
    cmsHTRANSFORM transform = transformTo(sRGB);
    ASSERT_NE(transform, nullptr);
    expectWithinOneCode(transform, SoftProofPreset::sRGB, "sRGB");
    cmsDeleteTransform(transform);
}

// The reference here is the profile assembled in SetUp, so this check also depends on the
// primaries, white point and transfer parameters given there.
TEST_F(LittleCMSCrossCheck, CurveSpaceAgreesWithinOneCode) {
    cmsHTRANSFORM transform = transformTo(curveSpace);
    ASSERT_NE(transform, nullptr);
    expectWithinOneCode(transform, SoftProofPreset::lightroomRGB, "curve space");
    cmsDeleteTransform(transform);
}

TEST(SoftProofRamp, TakesTheMeasuredColourAtTheSameRelativePosition) {
    // Given out of order, so only sorting puts measured entries 0, 2 and 4 against the target's three.
    const std::vector<CIELab> measured = {{50, 2, 20}, {90, 0, 0}, {10, 4, 40}, {70, 1, 10}, {30, 3, 30}};
    const std::vector<CIELab> target = {{5, 9, 9}, {95, 9, 9}, {50, 9, 9}};
    // Sorted light to dark, target entry i of 3 sits at i / 2 of the ramp, which is 0, 0.5 and 1,
    // and so falls on measured entries 0, 2 and 4 of 5. Each result keeps the target's L* and
    // takes a and b from the measurement; the target's own 9/9 is dropped.
    const std::vector<CIELab> ramp = SoftProofPreset::proofRamp(measured, target);
    ASSERT_EQ(ramp.size(), 3u);
    EXPECT_EQ(ramp[0], CIELab(95, 0, 0));
    EXPECT_EQ(ramp[1], CIELab(50, 2, 20));
    EXPECT_EQ(ramp[2], CIELab(5, 4, 40));
}

TEST(SoftProofRamp, FallsBackToWhicheverRampIsThere) {
    const std::vector<CIELab> unsorted = {{40, 1, 1}, {90, 2, 2}, {10, 3, 3}};
    const std::vector<CIELab> sorted = {{90, 2, 2}, {40, 1, 1}, {10, 3, 3}};
    EXPECT_TRUE(SoftProofPreset::proofRamp({}, {}).empty());
    EXPECT_EQ(SoftProofPreset::proofRamp({}, unsorted), unsorted);  // the target as given
    EXPECT_EQ(SoftProofPreset::proofRamp(unsorted, {}), sorted);    // the measurements sorted

    // One target entry takes the lightest measured colour; one measured entry colours every target entry.
    EXPECT_EQ(SoftProofPreset::proofRamp(unsorted, {{60, 0, 0}}), std::vector<CIELab>({{60, 2, 2}}));
    // With both ramps present the target is sorted too, so the result runs 90, 40, 10, unlike the
    // target-only case above, which keeps its order.
    EXPECT_EQ(SoftProofPreset::proofRamp({{50, 7, 8}}, unsorted),
              std::vector<CIELab>({{90, 7, 8}, {40, 7, 8}, {10, 7, 8}}));
}

TEST(SoftProofRamp, SortsStablyWithNaNLast) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The a values serve as labels: 1 and 2 mark the two entries that tie at L* 50 and must keep
    // their given order. A NaN compares false with everything, so a plain less-than would not be a
    // valid sort order here.
    const std::vector<CIELab> measured = {{nan, 9, 9}, {50, 1, 0}, {50, 2, 0}, {80, 3, 0}};
    const std::vector<CIELab> ramp = SoftProofPreset::proofRamp(measured, {});
    ASSERT_EQ(ramp.size(), 4u);
    EXPECT_EQ(ramp[0].a, 3);
    EXPECT_EQ(ramp[1].a, 1);
    EXPECT_EQ(ramp[2].a, 2);
    EXPECT_TRUE(std::isnan(ramp[3].L));
}

TEST(SoftProofGray, ReadsAlongTheRampLightToDarkAndClamps) {
    const std::vector<CIELab> ramp = {{10, 4, -4}, {90, 0, 0}, {50, 2, -2}};
    struct Case {
        double gray;
        CIELab lab;
    };
    const std::vector<Case> cases = {
        {1, {90, 0, 0}},
        {0, {10, 4, -4}},
        {0.5, {50, 2, -2}},
        {0.75, {70, 1, -1}},
        {1.5, {90, 0, 0}},
        {-2, {10, 4, -4}},
        {std::numeric_limits<double>::infinity(), {90, 0, 0}},
    };
    for (const auto& c : cases) {
        const auto lab = SoftProofPreset::proofLab(c.gray, ramp);
        ASSERT_TRUE(lab.has_value()) << c.gray;
        EXPECT_NEAR(lab->L, c.lab.L, 1e-12) << c.gray;
        EXPECT_NEAR(lab->a, c.lab.a, 1e-12) << c.gray;
        EXPECT_NEAR(lab->b, c.lab.b, 1e-12) << c.gray;
    }
    EXPECT_FALSE(SoftProofPreset::proofLab(0.5, {}).has_value());
    // Infinity has a direction and clamps to an end, but NaN has none, so it gives no colour.
    EXPECT_FALSE(SoftProofPreset::proofLab(std::numeric_limits<double>::quiet_NaN(), ramp).has_value());
    // A single entry leaves nothing to interpolate between, so it is the answer as it stands.
    EXPECT_EQ(SoftProofPreset::proofLab(0.2, {{33, 1, 2}}), CIELab(33, 1, 2));
}

TEST(SoftProofBuild, FillsTheProofPreset) {
    // Already light to dark and built with no target, so the proof ramp equals this list; the
    // checks below rely on that when they take front() as paper white and back() as maximum black.
    const std::vector<CIELab> measured = {{96, 0.5, 3}, {60, 1, 5}, {20, 1.5, 2}, {8, 1, 0}};
    const auto result = SoftProofPreset::build("Warm — soft proof", measured, {}, std::string("about it"));
    const DevelopPreset& preset = result.preset;
    EXPECT_EQ(preset.kind, DevelopPreset::Kind::correction);
    EXPECT_EQ(preset.name, "Warm — soft proof");
    EXPECT_EQ(preset.group, "PellorDN Proof");
    EXPECT_FALSE(preset.toneCurve.has_value());
    // The curves are optionals that are dereferenced below, so a missing one has to end the test
    // here.
    ASSERT_TRUE(preset.redCurve && preset.greenCurve && preset.blueCurve);
    EXPECT_EQ(preset.processVersion, "11.0");
    EXPECT_EQ(preset.summary, "about it");
    EXPECT_TRUE(preset.convertToGrayscale);

    // The curves run from maximum black at input 0 to paper white at input 255, in the curve space.
    const PointCurve& red = *preset.redCurve;
    EXPECT_EQ(red.points().front().input, 0);
    EXPECT_EQ(red.points().front().output, result.maximumBlackInCurves.red);
    EXPECT_EQ(red.points().back().input, 255);
    EXPECT_EQ(red.points().back().output, result.paperWhiteInCurves.red);
    EXPECT_EQ(preset.blueCurve->points().back().output, result.paperWhiteInCurves.blue);
    // The reported endpoints are sRGB codes, whereas the curve outputs checked above are
    // curve-space codes; the two sets are not interchangeable.
    EXPECT_EQ(result.paperWhite, SoftProofPreset::eightBit(SoftProofPreset::sRGB(measured.front())));
    EXPECT_EQ(result.maximumBlack, SoftProofPreset::eightBit(SoftProofPreset::sRGB(measured.back())));
    EXPECT_LE(result.worstFit(), 1.0);
    EXPECT_EQ(result.worstFit(), std::max({result.fitRed, result.fitGreen, result.fitBlue}));
}

// With one entry the lightest and darkest colours coincide, so each channel has a single level at
// every input and both endpoints match in either space.
TEST(SoftProofBuild, OneEntryGivesThreeFlatCurves) {
    const auto result = SoftProofPreset::build("Flat", {{70, 3, 9}}, {}, std::nullopt);
    for (const auto* curve : {&result.preset.redCurve, &result.preset.greenCurve, &result.preset.blueCurve}) {
        ASSERT_TRUE(curve->has_value());
        for (const ControlPoint& point : (*curve)->points()) {
            EXPECT_EQ(point.output, (*curve)->points().front().output);
        }
    }
    EXPECT_EQ(result.paperWhite, result.maximumBlack);
    EXPECT_EQ(result.paperWhiteInCurves, result.maximumBlackInCurves);
    EXPECT_LE(result.worstFit(), 0.5);  // only the rounding of the flat level to a whole output level
}

TEST(SoftProofBuild, RefusesEmptyRampsAndValuesThatAreNotNumbers) {
    try {
        SoftProofPreset::build("Nothing", {}, {}, std::nullopt);
        // Reached only if build does not throw; without it the test would pass silently in that
        // case.
        FAIL() << "built a proof from no ramps";
    } catch (const SoftProofPreset::ProofError& error) {
        EXPECT_EQ(error.kind(), SoftProofPreset::ProofError::Kind::noRamps);
        EXPECT_STREQ(error.what(),
                     "this process file carries no measurement or target ramps, so there is nothing to proof");
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The NaN is in a, not L*, and the ramp is not empty, so the refusal is the curve builder's
    // error type and not ProofError.
    EXPECT_THROW(SoftProofPreset::build("Broken", {{90, 0, 0}, {40, nan, 0}}, {}, std::nullopt),
                 SampledCorrectionCurve::BuildError);
}

TEST(SoftProofBuild, ReportsEndpointsAndFitInWords) {
    // Filled by position without calling build, so the wording is tested on chosen numbers: the
    // fits for red, green and blue, then white and black in sRGB, then white and black in the
    // curve space. Reordering fields of the same type in Result would still compile but mix these
    // up.
    const SoftProofPreset::Result result{DevelopPreset(DevelopPreset::Kind::correction, "x"),
                                         0.5,
                                         0.25,
                                         1.126,
                                         {245, 240, 235},
                                         {20, 18, 16},
                                         {242, 240, 236},
                                         {15, 14, 13}};
    // The percentages are the curve-space white over 255: 242, 240 and 236 give 94.9, 94.1 and
    // 92.5. The headline fit is the largest of the three, 1.126, shown to two decimals as 1.13.
    EXPECT_EQ(result.report(),
              "Paper white proofs as sRGB 245/240/235 and maximum black as 20/18/16 — the same colors PellorDN's "
              "proof shows. The curves themselves are written in Lightroom's curve space (ProPhoto primaries, sRGB "
              "transfer), where those endpoints are 242/240/236 and 15/14/13 — Lightroom's RGB readout over the "
              "proofed image should show about 94.9/94.1/92.5% at paper white. The three channel curves match the "
              "proof ramp within 1.13 of an 8-bit step (red 0.50, green 0.25, blue 1.13).");
}

}  // namespace
