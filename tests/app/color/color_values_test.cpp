#include "app/color/color_values.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace color;
using namespace documents;

namespace {

void expectLab(const CIELab& actual, const CIELab& expected, double tolerance) {
    EXPECT_NEAR(actual.L, expected.L, tolerance);
    EXPECT_NEAR(actual.a, expected.a, tolerance);
    EXPECT_NEAR(actual.b, expected.b, tolerance);
}

void expectXYZ(const CIEXYZ& actual, const CIEXYZ& expected, double tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// ---- XYZ and Lab

TEST(LabConversions, WhiteAndBlack) {
    const CIELab white = labFromXYZ(96.42, 100, 82.49);
    EXPECT_EQ(white.L, 100.0);
    EXPECT_EQ(white.a, 0.0);
    EXPECT_EQ(white.b, 0.0);
    EXPECT_EQ(CIEXYZ::fromLab(100, 0, 0), (CIEXYZ{96.42, 100, 82.49}));

    // Black goes through the linear segment: f = 16/116 gives L = 0.
    expectLab(labFromXYZ(0, 0, 0), CIELab(0, 0, 0), 1e-12);
    expectXYZ(CIEXYZ::fromLab(0, 0, 0), CIEXYZ{0, 0, 0}, 1e-12);
}

TEST(LabConversions, MidGrayAndLinearSegment) {
    // Y = 18.42 is L* 50 on the cube-root branch; Y = 0.5 lies on the linear branch 7.787·t + 16/116.
    EXPECT_NEAR(labFromXYZ(96.42 * 0.1842, 18.42, 82.49 * 0.1842).L, 50, 0.002);
    expectLab(labFromXYZ(96.42 * 0.1842, 18.42, 82.49 * 0.1842), CIELab(50, 0, 0), 0.002);
    EXPECT_NEAR(labFromXYZ(0, 0.5, 0).L, 116 * (7.787 * 0.005 + 16.0 / 116) - 16, 1e-12);
}

class LabRoundTrip : public ::testing::TestWithParam<CIELab> {};

TEST_P(LabRoundTrip, XYZAndBackGivesTheSameLab) {
    const CIELab lab = GetParam();
    const CIEXYZ xyz = CIEXYZ::fromLab(lab.L, lab.a, lab.b);
    expectLab(labFromXYZ(xyz.x, xyz.y, xyz.z), lab, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Values, LabRoundTrip,
                         ::testing::Values(CIELab(50, 20, -30), CIELab(95, -3, 4), CIELab(5, 0, 0), CIELab(2, 1, -1),
                                           CIELab(70, 60, 70), CIELab(30, -40, -50)));

// ---- sRGB

TEST(SRGBConversions, WhiteIsOneWithinTheMatrixRounding) {
    const RGBTriple rgb = srgbFromXYZ(96.42, 100, 82.49);
    EXPECT_NEAR(rgb.r, 1, 1e-5);
    EXPECT_NEAR(rgb.g, 1, 1e-5);
    EXPECT_NEAR(rgb.b, 1, 1e-5);
    // Red and blue come out a hair above 1 and clamp to 255; green a hair below (254.9999).
    const RGBTriple white255 = srgb255FromXYZ(96.42, 100, 82.49);
    EXPECT_EQ(white255.r, 255);
    EXPECT_NEAR(white255.g, 255, 0.001);
    EXPECT_EQ(white255.b, 255);
    EXPECT_EQ(srgb255FromXYZ(0, 0, 0), (RGBTriple{0, 0, 0}));
}

TEST(SRGBConversions, GrayFollowsTheTransferCurve) {
    // Linear 0.2 encodes as 1.055·0.2^(1/2.4) − 0.055 on every channel; 0.002 stays on the 12.92 segment.
    const RGBTriple gray = srgbFromXYZ(96.42 * 0.2, 20, 82.49 * 0.2);
    const double encoded = 1.055 * std::pow(0.2, 1 / 2.4) - 0.055;
    EXPECT_NEAR(gray.r, encoded, 1e-5);
    EXPECT_NEAR(gray.g, encoded, 1e-5);
    EXPECT_NEAR(gray.b, encoded, 1e-5);
    EXPECT_NEAR(srgbFromXYZ(96.42 * 0.002, 0.2, 82.49 * 0.002).g, 12.92 * 0.002, 1e-7);

    // The 0 to 255 form is the same value scaled, not rounded.
    const RGBTriple gray255 = srgb255FromXYZ(96.42 * 0.2, 20, 82.49 * 0.2);
    EXPECT_DOUBLE_EQ(gray255.g, gray.g * 255);
    EXPECT_NE(gray255.g, std::round(gray255.g));
}

TEST(SRGBConversions, OutOfGamutPassesThroughUnlessClamped) {
    // Pure Z drives red negative (through the 12.92 segment) and blue above 1.
    const RGBTriple rgb = srgbFromXYZ(0, 0, 100);
    EXPECT_NEAR(rgb.r, 12.92 * -0.490694, 1e-12);
    EXPECT_GT(rgb.b, 1);
    const RGBTriple clamped = srgb255FromXYZ(0, 0, 100);
    EXPECT_EQ(clamped.r, 0);
    EXPECT_EQ(clamped.b, 255);
}

// ---- spectra

std::vector<double> ones(std::size_t n) {
    return std::vector<double>(n, 1.0);
}

TEST(SpectrumToXYZ, PerfectReflectorHasY100) {
    const CIEXYZ xyz = CIEXYZ::fromReflectance(ones(36), 380);
    EXPECT_NEAR(xyz.y, 100, 1e-9);
    // The observer and illuminant tables together land near the D50 white; a wrong table entry shows here.
    EXPECT_NEAR(xyz.x, 96.42, 0.3);
    EXPECT_NEAR(xyz.z, 82.49, 0.3);
    EXPECT_NEAR(xyz.x, 96.335, 0.001);
    EXPECT_NEAR(xyz.z, 82.476, 0.001);
    expectXYZ(CIEXYZ::fromReflectance(std::vector<double>(36, 0.5), 380), CIEXYZ{xyz.x / 2, 50, xyz.z / 2}, 1e-9);
}

TEST(SpectrumToXYZ, StartWavelengths) {
    const CIEXYZ full = CIEXYZ::fromReflectance(ones(36), 380);
    EXPECT_EQ(CIEXYZ::fromReflectance(ones(36), 375), full);  // falls onto the 380 nm entry
    EXPECT_EQ(CIEXYZ::fromReflectance(ones(36), 371), full);
    EXPECT_EQ(CIEXYZ::fromReflectance(ones(36), 370), (CIEXYZ{0, 0, 0}));
    EXPECT_EQ(CIEXYZ::fromReflectance(ones(36), 740), (CIEXYZ{0, 0, 0}));
    EXPECT_EQ(CIEXYZ::fromReflectance(ones(36), INT_MIN), (CIEXYZ{0, 0, 0}));
    EXPECT_EQ(CIEXYZ::fromReflectance(ones(36), INT_MAX), (CIEXYZ{0, 0, 0}));
    EXPECT_EQ(CIEXYZ::fromReflectance({}, 380), (CIEXYZ{0, 0, 0}));
}

TEST(SpectrumToXYZ, PartialSpectraUseTheirPartOfTheTable) {
    // One value at 730 nm uses the last table entry only: the same as a full spectrum that is 0 below 730 nm.
    std::vector<double> lastOnly(36, 0.0);
    lastOnly.back() = 1;
    EXPECT_EQ(CIEXYZ::fromReflectance({1}, 730), CIEXYZ::fromReflectance(lastOnly, 380));
    EXPECT_EQ(CIEXYZ::fromReflectance({1}, 735), CIEXYZ::fromReflectance(lastOnly, 380));
    EXPECT_GT(CIEXYZ::fromReflectance({1}, 730).y, 0);
    // A spectrum longer than the table stops at 730 nm.
    EXPECT_EQ(CIEXYZ::fromReflectance(ones(40), 380), CIEXYZ::fromReflectance(ones(36), 380));
    // A spectrum from 400 nm covers less of the table but is normalized over the whole of it.
    std::vector<double> from400(36, 1.0);
    from400[0] = from400[1] = 0;
    expectXYZ(CIEXYZ::fromReflectance(ones(34), 400), CIEXYZ::fromReflectance(from400, 380), 1e-12);
}

// ---- Lab lists

TEST(LabLists, SeparateChannelsKeepTheOrder) {
    const LabChannels channels = separateLabChannels({CIELab(95, 1, 2), CIELab(50, -3, 4), CIELab(5, 5, -6)});
    EXPECT_EQ(channels.L, (std::vector<double>{95, 50, 5}));
    EXPECT_EQ(channels.a, (std::vector<double>{1, -3, 5}));
    EXPECT_EQ(channels.b, (std::vector<double>{2, 4, -6}));
    EXPECT_TRUE(separateLabChannels({}).L.empty());
}

TEST(LabLists, RescaleLightnessToPercent) {
    const std::vector<CIELab> rescaled =
        rescaleLightnessToPercent({CIELab(95, 1, 2), CIELab(50, -3, 4), CIELab(5, 5, -6)});
    ASSERT_EQ(rescaled.size(), 3u);
    EXPECT_EQ(rescaled[0], CIELab(100, 1, 2));
    EXPECT_EQ(rescaled[1], CIELab(50, -3, 4));
    EXPECT_EQ(rescaled[2], CIELab(0, 5, -6));
    // The first entry gets 100 and the last 0 whichever way the list runs.
    const std::vector<CIELab> rising = rescaleLightnessToPercent({CIELab(10), CIELab(30), CIELab(90)});
    EXPECT_EQ(rising[0].L, 100);
    EXPECT_EQ(rising[1].L, 75);
    EXPECT_EQ(rising[2].L, 0);
}

TEST(LabLists, RescaleWithoutARangeKeepsTheList) {
    EXPECT_TRUE(rescaleLightnessToPercent({}).empty());
    EXPECT_EQ(rescaleLightnessToPercent({CIELab(42, 1, 1)}), (std::vector<CIELab>{CIELab(42, 1, 1)}));
    const std::vector<CIELab> equalEnds{CIELab(50, 0, 0), CIELab(20, 1, 1), CIELab(50, 2, 2)};
    EXPECT_EQ(rescaleLightnessToPercent(equalEnds), equalEnds);
}

TEST(LabLists, SplineResamplePassesThroughTheEntries) {
    const std::vector<CIELab> labs{CIELab(95, 0, 2), CIELab(60, 2, 1), CIELab(30, 1, -1), CIELab(5, 0, 0),
                                   CIELab(1, 0, 0)};
    const std::vector<CIELab> out = splineResampledLab(labs, 256);
    ASSERT_EQ(out.size(), 256u);
    // Input positions 0 … 4 become times 0, 0.25, 0.5, 0.75, 1: samples 0, 64, 128 and 192.
    for (std::size_t i = 0; i < 4; ++i) expectLab(out[i * 64], labs[i], 1e-12);
    // The last sample stops one step short of the last entry.
    EXPECT_GT(out.back().L, labs.back().L);
    EXPECT_LT(out.back().L, labs[3].L);
    EXPECT_EQ(splineResampledLab(labs, 49).size(), 50u);
}

TEST(LabLists, SplineResampleOfShortLists) {
    EXPECT_TRUE(splineResampledLab({}, 256).empty());
    EXPECT_EQ(splineResampledLab({CIELab(42, 1, 2)}, 256), (std::vector<CIELab>{CIELab(42, 1, 2)}));
}

// ---- value types

TEST(ColourValueTypes, SimdLabDebugDescription) {
    EXPECT_EQ((simdCIELab{{95, 0.1, -1e-05}}.debugDescription()), "L: 95.0, a: 0.1, b: -1e-05");
    EXPECT_EQ((simdCIELab{{50}}.debugDescription()), "L: 50.0, a: nan, b: nan");
}

TEST(ColourValueTypes, MemberwiseConstruction) {
    const CIELabXvaluePair pair{0.5, CIELab(50, 1, 2)};
    EXPECT_EQ(pair.y, CIELab(50, 1, 2));
    const ARGB_8 opaqueRed{255, 255, 0, 0};
    EXPECT_EQ(opaqueRed, (ARGB_8{255, 255, 0, 0}));
    const ARGB_f half{1, 0.5, 0.5, 0.5};
    EXPECT_EQ(half.r, 0.5);
    KCMYsimdLab group;
    group.K = simdCIELab{{10, 0, 0}};
    group.all = {group.K};
    EXPECT_EQ(group.all.size(), 1u);
}

}  // namespace
