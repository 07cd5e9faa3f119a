/*
 * Builds ICC output profiles from synthetic Lab ramps and checks them at three levels: the raw
 * bytes and tables, the colours Little CMS computes with them, and what the external tools
 * transicc and iccdump report. The gray and the negative builder both return the profile as bytes,
 * so most tests parse those bytes directly and compare table entries with the ramp or with the
 * GrayRampTables helpers. The tool tests write the bytes to a temporary folder and skip when the
 * tool is not installed. The save tests queue the panel's answer first, run the save action, then
 * look at the written file, the panels and the alerts.
 */
#include "app/color/gray_ramp_icc_builder.h"
#include "app/color/icc_profile_save.h"

#include "icc_test_support.h"

#include "platform/files.h"
#include "platform/prompter.h"
#include "platform/tool_runner.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <limits>

using namespace color;
using namespace documents;

namespace {

namespace fs = std::filesystem;
using icc_test::u16;
using icc_test::u32;
using ICCProfileWriter::Bytes;

// A measured-looking ramp, darkest first: lightness bends like a real print, the paper is warm, the shadows cool.
std::vector<CIELab> printedRamp(int steps = 21) {
    // Needs at least two steps, since t divides by steps − 1. The first entry is (6, −0.8, −2.5)
    // and the last (95, 1.5, 3), so no entry reaches L* 0 or 100, and both ends of the inverse
    // tables have lightness outside the ramp to deal with.
    std::vector<CIELab> ramp;
    for (int i = 0; i < steps; ++i) {
        const double t = static_cast<double>(i) / (steps - 1);
        ramp.emplace_back(6 + 89 * std::pow(t, 0.8), -0.8 + 2.3 * t, -2.5 + 5.5 * t);
    }
    return ramp;
}

std::vector<CIELab> reversed(std::vector<CIELab> ramp) {
    std::reverse(ramp.begin(), ramp.end());
    return ramp;
}

Bytes grayProfile(const std::vector<CIELab>& ramp, int gridPoints = 17,
                  const std::optional<std::vector<double>>& trc = std::nullopt) {
    return GrayRampICCBuilder_TRC_LABPCS::build(ramp, "Test gray", gridPoints, trc);
}

// A missing tag makes value() throw, so the test fails there instead of going on with an empty
// table.
icc_test::Lut16 lut(const Bytes& profile, const std::string& sig) {
    return icc_test::parseLut16(icc_test::tagData(profile, sig).value());
}

// Returns the kind of a build error, or nothing when the build succeeds. Any other exception
// passes through and fails the test, so an unrelated failure cannot pass for an expected refusal.
std::optional<ICCBuildError::Kind> buildError(const std::function<void()>& build) {
    try {
        build();
    } catch (const ICCBuildError& error) {
        return error.kind();
    }
    return std::nullopt;
}

TEST(GrayRampICCBuilder, RefusesRampsGridsAndCurvesOutsideTheDomain) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Replaces one entry of the 21-step ramp, so the index must be 0 to 20. The cases use the
    // first, the last and an inner entry to show that the whole ramp is checked for finite
    // numbers.
    auto withEntry = [](std::size_t index, CIELab lab) {
        auto ramp = printedRamp();
        ramp[index] = lab;
        return ramp;
    };
    // The accepted cases sit right on the limits and the refused ones just outside: 16 entries
    // pass and 15 fail, 5 and 33 grid points pass while 4 and 34 fail, and a TRC needs two finite
    // entries.
    const struct {
        const char* name;
        std::vector<CIELab> ramp;
        int gridPoints;
        std::optional<std::vector<double>> trc;
        std::optional<ICCBuildError::Kind> expected;
    } cases[] = {
        {"15 entries", printedRamp(15), 17, std::nullopt, ICCBuildError::Kind::invalidRamp},
        {"no entries", {}, 17, std::nullopt, ICCBuildError::Kind::invalidRamp},
        {"4 grid points", printedRamp(), 4, std::nullopt, ICCBuildError::Kind::invalidRamp},
        {"34 grid points", printedRamp(), 34, std::nullopt, ICCBuildError::Kind::invalidRamp},
        {"NaN lightness", withEntry(3, CIELab(nan, 0, 0)), 17, std::nullopt, ICCBuildError::Kind::invalidRamp},
        {"infinite a*", withEntry(20, CIELab(95, inf, 0)), 17, std::nullopt, ICCBuildError::Kind::invalidRamp},
        {"NaN b*", withEntry(0, CIELab(5, 0, nan)), 17, std::nullopt, ICCBuildError::Kind::invalidRamp},
        {"one-entry TRC", printedRamp(), 17, std::vector<double>{0.5}, ICCBuildError::Kind::invalidTRC},
        {"empty TRC", printedRamp(), 17, std::vector<double>{}, ICCBuildError::Kind::invalidTRC},
        {"NaN in TRC", printedRamp(), 17, std::vector<double>{0, nan, 1}, ICCBuildError::Kind::invalidTRC},
        {"16 entries, 5 points", printedRamp(16), 5, std::nullopt, std::nullopt},
        {"16 entries, 33 points", printedRamp(16), 33, std::nullopt, std::nullopt},
        {"two-entry TRC", printedRamp(), 5, std::vector<double>{0, 1}, std::nullopt},
    };
    for (const auto& c : cases) {
        // The negative builder gets the same cases because both must accept the same domain; a
        // limit changed in one of them alone fails here.
        EXPECT_EQ(buildError([&] { GrayRampICCBuilder_TRC_LABPCS::build(c.ramp, "x", c.gridPoints, c.trc); }),
                  c.expected)
            << c.name << " (gray)";
        EXPECT_EQ(buildError([&] { NegativeTRCGrayICCBuilder::build(c.ramp, "x", c.gridPoints, c.trc, false); }),
                  c.expected)
            << c.name << " (negative)";
    }
    EXPECT_STREQ(ICCBuildError::invalidRamp().what(), "invalidRamp");
    EXPECT_EQ(std::hash<ICCBuildError>()(ICCBuildError::invalidTRC()),
              std::hash<ICCBuildError>()(ICCBuildError::invalidTRC()));
}

TEST(GrayRampICCBuilder, TagTableHeaderAndSizes) {
    const Bytes profile = grayProfile(printedRamp(), 33);
    // The first four bytes of an ICC profile hold its total size, so they must be updated whenever
    // the layout changes.
    EXPECT_EQ(u32(profile, 0), profile.size());
    EXPECT_GT(profile.size(), 437'000u);  // two 33-point tables and the small tags
    EXPECT_LT(profile.size(), 438'000u);
    EXPECT_EQ(icc_test::text(profile, 12, 12), "prtrRGB Lab ");
    const auto rows = icc_test::tagTable(profile);
    std::vector<std::string> sigs;
    for (const auto& row : rows) sigs.push_back(row.sig);
    EXPECT_EQ(sigs, (std::vector<std::string>{"desc", "cprt", "wtpt", "A2B0", "B2A0"}));
    EXPECT_EQ(rows[0].offset, 200u);
    // A 33-point table takes 33³ × 3 × 2 = 215,622 bytes, the input and output curves 2 × 3 × 256
    // × 2 = 3,072, and the fixed part 52. That makes 218,746, and the recorded size includes the 2
    // bytes that pad it to a multiple of four.
    EXPECT_EQ(rows[3].size, 218'748u);
    EXPECT_EQ(rows[4].size, 218'748u);
    // B2A0 is the last block and must end exactly where the file does, with nothing after it.
    EXPECT_EQ(rows[4].offset + rows[4].size, profile.size());
    EXPECT_EQ(icc_test::tagData(profile, "desc"), ICCProfileWriter::makeDescTag("Test gray"));
    const Bytes cprt = icc_test::tagData(profile, "cprt").value();
    EXPECT_EQ(icc_test::text(cprt, 0, 4), "text");
}

TEST(GrayRampICCBuilder, WhitePointIsTheLastEntryAsPassedIn) {
    auto ramp = printedRamp();
    ramp.back() = CIELab(96.5, 1.25, 4.5);
    EXPECT_EQ(icc_test::tagData(grayProfile(ramp), "wtpt"), ICCProfileWriter::makeXYZTag(96.5, 1.25, 4.5));
}

TEST(GrayRampICCBuilder, WithoutTRCTheCurvesAreIdentityAndTheTwoPointTRCChangesNothing) {
    const auto ramp = printedRamp();
    const Bytes plain = grayProfile(ramp, 9);
    for (const std::string sig : {"A2B0", "B2A0"}) {
        const auto table = lut(plain, sig);
        for (std::size_t i = 0; i < 768; ++i) {
            // Each table stores three channels of 256 entries one after another, so i % 256 is the
            // position within a channel. Multiplying by 257 stretches 8 bits to 16 exactly: 255 ×
            // 257 = 65535.
            ASSERT_EQ(table.input[i], (i % 256) * 257) << sig << " " << i;
            ASSERT_EQ(table.output[i], (i % 256) * 257) << sig << " " << i;
        }
    }
    // A straight TRC must give the very same bytes as none, so sampling it may not introduce a
    // rounding difference of even one code. The three-point version checks this with a knot in the
    // middle.
    EXPECT_EQ(grayProfile(ramp, 9, std::vector<double>{0, 1}), plain);
    EXPECT_EQ(grayProfile(ramp, 9, std::vector<double>{0, 0.5, 1}), plain);
}

TEST(GrayRampICCBuilder, ClutFollowsTheRampAlongTheMeanGray) {
    const auto ramp = printedRamp();
    const auto a2b0 = lut(grayProfile(ramp, 5), "A2B0");
    // Device (r, g, b) reads as its mean: (4, 0, 2) and (2, 2, 2) are the same gray, halfway up the ramp.
    for (int channel = 0; channel < 3; ++channel) {
        EXPECT_EQ(icc_test::clutValue(a2b0, 4, 0, 2, channel), icc_test::clutValue(a2b0, 2, 2, 2, channel));
    }
    // Grid index 2 of 0 to 4 is device 0.5, which falls on entry 0.5 × 20 = 10 of the 21. No
    // interpolation is involved, so the encoded values can be compared exactly.
    const CIELab middle = ramp[10];
    const auto encoded = ICCProfileWriter::encodeICCLab16(middle.L, middle.a, middle.b);
    for (int channel = 0; channel < 3; ++channel)
        EXPECT_EQ(icc_test::clutValue(a2b0, 2, 2, 2, channel), encoded[channel]);
    // Only one channel is compared in each of these lines, so the zeros passed for the other two
    // have no influence.
    EXPECT_EQ(icc_test::clutValue(a2b0, 0, 0, 0, 0), ICCProfileWriter::encodeICCLab16(ramp[0].L, 0, 0)[0]);
    EXPECT_EQ(icc_test::clutValue(a2b0, 4, 4, 4, 2), ICCProfileWriter::encodeICCLab16(0, 0, ramp[20].b)[2]);

    // B2A0 ignores a* and b*: every (a, b) index of one lightness holds the same R = G = B.
    const auto b2a0 = lut(grayProfile(ramp, 5), "B2A0");
    // In B2A0 the three grid indices stand for L*, a* and b*, not for device values. The value at
    // a* and b* index 0 serves as the reference for all 25 combinations and for R, G and B alike.
    for (int L = 0; L < 5; ++L) {
        const std::uint16_t value = icc_test::clutValue(b2a0, L, 0, 0, 0);
        for (int a = 0; a < 5; ++a) {
            for (int b = 0; b < 5; ++b) {
                for (int channel = 0; channel < 3; ++channel) {
                    ASSERT_EQ(icc_test::clutValue(b2a0, L, a, b, channel), value);
                }
            }
        }
    }
    // Lightness below the ramp's darkest step prints as device black, above its lightest as device white.
    EXPECT_EQ(icc_test::clutValue(b2a0, 0, 0, 0, 0), 0);
    // Grid index 4 is L* 100, above the ramp's lightest 95, so the lookup stops at full device
    // white instead of extrapolating.
    EXPECT_EQ(icc_test::clutValue(b2a0, 4, 0, 0, 0), 65535);
}

TEST(GrayRampICCBuilder, RepeatedLightnessStillGivesAMonotonicInverse) {
    auto ramp = printedRamp(33);
    for (int i = 10; i < 20; ++i) ramp[static_cast<std::size_t>(i)].L = ramp[10].L;  // a flat stretch
    ramp[25].L = ramp[22].L - 3;                                                     // and a dip
    // Finding the device value for a lightness means interpolating between neighbouring L* values.
    // Equal neighbours would leave a zero-width interval and a dip would give two answers, so both
    // are first turned into a strictly rising list.
    const auto Ls = GrayRampTables::increasingLightness(ramp);
    for (std::size_t i = 1; i < Ls.size(); ++i) EXPECT_GT(Ls[i], Ls[i - 1]) << i;
    const auto b2a0 = lut(grayProfile(ramp, 33), "B2A0");
    for (int k = 1; k < 33; ++k) {
        // Equal neighbours are allowed here, unlike in the list above: grid points 0 and 1 are L*
        // 0 and 3.125, both darker than the ramp's 6, and both give 0.
        EXPECT_GE(icc_test::clutValue(b2a0, k, 0, 0, 0), icc_test::clutValue(b2a0, k - 1, 0, 0, 0)) << k;
    }
}

TEST(GrayRampTables, TRCPreparationSamplingAndInversion) {
    // Each value is clamped to 0 to 1 and then raised to the largest value so far: 0.1 becomes
    // 0.2, 0.4 becomes 0.5, 1.3 becomes 1, and the final −0.2 is lifted to 1 as well.
    EXPECT_EQ(GrayRampTables::prepareTRC({0.2, 0.1, 0.5, 0.4, 1.3, -0.2}),
              (std::vector<double>{0.2, 0.2, 0.5, 0.5, 1.0, 1.0}));
    EXPECT_EQ(GrayRampTables::prepareTRC({-0.5, 0.3}), (std::vector<double>{0.0, 0.3}));

    // The knots lie at 0, 0.5 and 1. An input of 0.25 is halfway along the first segment and gives
    // 0.125; 0.75 is halfway between 0.25 and 1 and gives 0.625. An input of 2 is held at the last
    // knot.
    const std::vector<double> trc = {0, 0.25, 1};
    EXPECT_DOUBLE_EQ(GrayRampTables::evaluateTRC(trc, 0.25), 0.125);
    EXPECT_DOUBLE_EQ(GrayRampTables::evaluateTRC(trc, 0.75), 0.625);
    EXPECT_DOUBLE_EQ(GrayRampTables::evaluateTRC(trc, 2), 1);
    const auto sampled = GrayRampTables::sampleTRC256(trc);
    EXPECT_EQ(sampled.front(), 0);
    EXPECT_EQ(sampled[51], std::lround(0.1 * 65535));  // TRC(0.2) = 0.1
    EXPECT_EQ(sampled.back(), 65535);
    for (double y : {0.0, 0.1, 0.25, 0.6, 1.0}) {
        // The check runs inverse first and forward second, so it compares y values. That order
        // also works where a flat stretch lets several x share one y.
        EXPECT_NEAR(GrayRampTables::evaluateTRC(trc, GrayRampTables::invertTRC(trc, y)), y, 1e-6) << y;
    }
    // A flat start inverts to its far end's neighbourhood from below: the smallest x reaching y.
    EXPECT_NEAR(GrayRampTables::invertTRC({0, 0, 1}, 0), 0, 1e-6);
    // A value that is no number reads as 0 rather than becoming an index.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(GrayRampTables::evaluateTRC(trc, nan), 0);
    EXPECT_EQ(GrayRampTables::interpolateRamp(printedRamp(), nan), printedRamp().front());
    const auto inverse = GrayRampTables::sampleInverseTRC256(trc);
    EXPECT_EQ(inverse.front(), 0);
    EXPECT_EQ(inverse.back(), 65535);
    // Entry 51 is the input 51 / 255 = 0.2. On the first segment, 0.4 gives 0.8 × 0.25 = 0.2,
    // hence the expected 0.4. One code of slack covers the inversion and its rounding.
    EXPECT_NEAR(inverse[51], 0.4 * 65535, 1);  // the inverse of 0.2 is 0.4
}

TEST(GrayRampICCBuilder, TRCShapesTheInputAndOutputTables) {
    const std::vector<double> trc = {0, 0.1, 0.3, 0.6, 1};
    const Bytes profile = grayProfile(printedRamp(), 9, trc);
    const auto a2b0 = lut(profile, "A2B0");
    const auto b2a0 = lut(profile, "B2A0");
    const auto forward = GrayRampTables::sampleTRC256(trc);
    // A value that is no number reads as 0 rather than becoming an index.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(GrayRampTables::evaluateTRC(trc, nan), 0);
    EXPECT_EQ(GrayRampTables::interpolateRamp(printedRamp(), nan), printedRamp().front());
    const auto inverse = GrayRampTables::sampleInverseTRC256(trc);
    for (std::size_t channel = 0; channel < 3; ++channel) {
        EXPECT_TRUE(std::equal(forward.begin(), forward.end(), a2b0.input.begin() + 256 * channel));
        EXPECT_TRUE(std::equal(inverse.begin(), inverse.end(), b2a0.output.begin() + 256 * channel));
    }
    // The TRC belongs on the device side of both directions: before the grid in A2B0, and inverted
    // after the grid in B2A0. The curves on the Lab side stay straight, otherwise lightness would
    // be bent a second time.
    EXPECT_EQ(a2b0.output, GrayRampTables::identityTables());
    EXPECT_EQ(b2a0.input, GrayRampTables::identityTables());
}

TEST(NegativeTRCGrayICCBuilder, TagsLinksAndNeutralWhite) {
    const Bytes profile = NegativeTRCGrayICCBuilder::build(printedRamp(), "neg", 9, std::nullopt, false);
    const auto rows = icc_test::tagTable(profile);
    ASSERT_EQ(rows.size(), 9u);
    std::vector<std::string> sigs;
    for (const auto& row : rows) sigs.push_back(row.sig);
    EXPECT_EQ(sigs, (std::vector<std::string>{"desc", "wtpt", "A2B0", "B2A0", "cprt", "A2B1", "A2B2", "B2A1", "B2A2"}));
    // Four more tags than the gray profile has, at 12 bytes for each table entry, move the first
    // data block from 200 to 248.
    EXPECT_EQ(rows[0].offset, 248u);
    // The A2B1 and A2B2 entries point at the A2B0 block instead of repeating it, so the other
    // rendering intents give the same result and add nothing but their table entries to the file.
    // The B2A entries below do the same.
    for (std::size_t link : {5u, 6u}) {
        EXPECT_EQ(rows[link].offset, rows[2].offset);
        EXPECT_EQ(rows[link].size, rows[2].size);
    }
    for (std::size_t link : {7u, 8u}) {
        EXPECT_EQ(rows[link].offset, rows[3].offset);
        EXPECT_EQ(rows[link].size, rows[3].size);
    }
    EXPECT_EQ(icc_test::tagData(profile, "wtpt"), ICCProfileWriter::makeXYZTag(95, 0, 0));
    const auto a2b0 = lut(profile, "A2B0");
    // The grid stores L*, a*, b* triplets, and 0x8000 is the 16-bit code for a* or b* of 0. The
    // ramp itself runs from a* −0.8 to 1.5, so this shows that its tint is dropped and only the
    // lightness is kept.
    for (std::size_t i = 0; i < a2b0.clut.size(); i += 3) {
        ASSERT_EQ(a2b0.clut[i + 1], 0x8000);
        ASSERT_EQ(a2b0.clut[i + 2], 0x8000);
    }
}

TEST(NegativeTRCGrayICCBuilder, RampOrderDoesNotMatter) {
    const auto ramp = printedRamp();
    // This curve is not symmetric: turned end for end and inverted it would read 0, 0.3, 0.8, 1. A
    // builder that mixed up the direction of the ramp would therefore produce different bytes.
    const std::vector<double> trc = {0, 0.2, 0.7, 1};
    for (bool invert : {false, true}) {
        EXPECT_EQ(NegativeTRCGrayICCBuilder::build(ramp, "n", 9, trc, invert),
                  NegativeTRCGrayICCBuilder::build(reversed(ramp), "n", 9, trc, invert));
    }
}

TEST(NegativeTRCGrayICCBuilder, InvertMapsDeviceBlackToTheLightestStep) {
    const auto ramp = printedRamp();
    const auto plain = lut(NegativeTRCGrayICCBuilder::build(ramp, "n", 9, std::nullopt, false), "A2B0");
    const auto inverted = lut(NegativeTRCGrayICCBuilder::build(ramp, "n", 9, std::nullopt, true), "A2B0");
    // The negative builder drops a* and b*, and only the L* code is compared, so zeros are enough
    // for the other two.
    const std::uint16_t darkest = ICCProfileWriter::encodeICCLab16(ramp.front().L, 0, 0)[0];
    const std::uint16_t lightest = ICCProfileWriter::encodeICCLab16(ramp.back().L, 0, 0)[0];
    EXPECT_EQ(icc_test::clutValue(plain, 0, 0, 0, 0), darkest);
    EXPECT_EQ(icc_test::clutValue(plain, 8, 8, 8, 0), lightest);
    EXPECT_EQ(icc_test::clutValue(inverted, 0, 0, 0, 0), lightest);
    EXPECT_EQ(icc_test::clutValue(inverted, 8, 8, 8, 0), darkest);

    // The inverse has to be turned around together with the forward table, or a round trip through
    // the profile would swap black and white. Grid ends 0 and 8 are L* 0 and 100, both outside the
    // ramp, so they give the extreme device values.
    const auto b2a0 = lut(NegativeTRCGrayICCBuilder::build(ramp, "n", 9, std::nullopt, true), "B2A0");
    EXPECT_EQ(icc_test::clutValue(b2a0, 0, 0, 0, 0), 65535);  // the darkest lightness needs the most density
    EXPECT_EQ(icc_test::clutValue(b2a0, 8, 0, 0, 0), 0);
}

// ---------- Little CMS reads and uses what we write ----------

struct LcmsContext {
    // Declare the context before the profiles and transforms that use it. Locals are destroyed in
    // reverse order, so it is then deleted last, after the handles made from it have been closed.
    cmsContext context = cmsCreateContext(nullptr, nullptr);
    ~LcmsContext() { cmsDeleteContext(context); }
};

struct Profile {
    cmsHPROFILE handle;
    explicit Profile(cmsHPROFILE h) : handle(h) {}
    ~Profile() {
        // Opening can fail and leave a null handle, which must not be passed on to the close call.
        // Transform guards its handle in the same way.
        if (handle) cmsCloseProfile(handle);
    }
};

struct Transform {
    cmsHTRANSFORM handle;
    explicit Transform(cmsHTRANSFORM h) : handle(h) {}
    ~Transform() {
        if (handle) cmsDeleteTransform(handle);
    }
};

struct RoundTrip {
    double worstDeltaE00 = 0;      // Lab of device gray d against Lab of B2A0(A2B0(d))
    double worstRampDeltaE00 = 0;  // Lab of device gray d against the ramp (through the TRC) at d
    double worstDeviceError = 0;   // |B2A0(A2B0(d)) − d| on 0 … 1
};

// Sends 256 device grays through the profile to Lab, back to device and to Lab again, and keeps
// the worst error of each kind. The first Lab value is used twice: against the second for the
// round trip, and against the ramp itself for the forward table alone.
RoundTrip measureRoundTrip(const Bytes& bytes, const std::vector<CIELab>& ramp,
                           const std::optional<std::vector<double>>& trc) {
    LcmsContext lcms;
    Profile device(cmsOpenProfileFromMemTHR(lcms.context, bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
    // A version 2 Lab space on the other side: with a version 4 one, Little CMS adds black-point compensation to
    // perceptual transforms, which is not what this test measures.
    Profile lab(cmsCreateLab2ProfileTHR(lcms.context, nullptr));
    EXPECT_TRUE(device.handle);
    // The returned zeros would satisfy each limit in the caller, so the expectation above is what
    // makes the test fail.
    if (!device.handle) return {};
    Transform toLab(cmsCreateTransformTHR(lcms.context, device.handle, TYPE_RGB_16, lab.handle, TYPE_Lab_DBL,
                                          INTENT_PERCEPTUAL, 0));
    Transform toDevice(cmsCreateTransformTHR(lcms.context, lab.handle, TYPE_Lab_DBL, device.handle, TYPE_RGB_16,
                                             INTENT_PERCEPTUAL, 0));
    EXPECT_TRUE(toLab.handle && toDevice.handle);
    if (!toLab.handle || !toDevice.handle) return {};
    RoundTrip result;
    for (int level = 0; level <= 255; ++level) {
        // 257 spreads the 8-bit level over the full 16-bit range: level 128 becomes 32896 and
        // level 255 becomes 65535.
        const auto v = static_cast<cmsUInt16Number>(level * 257);
        const cmsUInt16Number gray[3] = {v, v, v};
        cmsCIELab first, second;
        cmsUInt16Number back[3];
        cmsDoTransform(toLab.handle, gray, &first, 1);
        cmsDoTransform(toDevice.handle, &first, back, 1);
        cmsDoTransform(toLab.handle, back, &second, 1);
        result.worstDeltaE00 = std::max(result.worstDeltaE00, cmsCIE2000DeltaE(&first, &second, 1, 1, 1));
        // Red alone is enough, as B2A0 writes the same value to all three channels. The 16-bit
        // operands are promoted to int before the subtraction, so a negative difference does not
        // wrap around.
        result.worstDeviceError = std::max(result.worstDeviceError, std::abs(back[0] - v) / 65535.0);
        // With a TRC the device value passes through the input curve before it reaches the grid,
        // so the ramp has to be read at the curve's output. The curve is prepared first, so that
        // both sides use the clamped and rising version.
        const double x =
            trc ? GrayRampTables::evaluateTRC(GrayRampTables::prepareTRC(*trc), level / 255.0) : level / 255.0;
        const CIELab expected = GrayRampTables::interpolateRamp(ramp, x);
        const cmsCIELab target{expected.L, expected.a, expected.b};
        result.worstRampDeltaE00 = std::max(result.worstRampDeltaE00, cmsCIE2000DeltaE(&first, &target, 1, 1, 1));
    }
    return result;
}

TEST(GrayRampICCLittleCMS, HeaderReadsBack) {
    LcmsContext lcms;
    for (const Bytes& bytes : {grayProfile(printedRamp(), 33),
                               NegativeTRCGrayICCBuilder::build(printedRamp(), "n", 17, std::nullopt, true)}) {
        Profile profile(
            cmsOpenProfileFromMemTHR(lcms.context, bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
        ASSERT_TRUE(profile.handle);
        EXPECT_EQ(cmsGetDeviceClass(profile.handle), cmsSigOutputClass);
        EXPECT_EQ(cmsGetColorSpace(profile.handle), cmsSigRgbData);
        EXPECT_EQ(cmsGetPCS(profile.handle), cmsSigLabData);
        EXPECT_NEAR(cmsGetProfileVersion(profile.handle), 2.1, 1e-9);
        // Rendering intent 0 is perceptual, the one that the transforms in measureRoundTrip ask
        // for.
        EXPECT_EQ(cmsGetHeaderRenderingIntent(profile.handle), 0u);
        EXPECT_TRUE(cmsIsTag(profile.handle, cmsSigAToB0Tag));
        EXPECT_TRUE(cmsIsTag(profile.handle, cmsSigBToA0Tag));
        EXPECT_TRUE(cmsIsTag(profile.handle, cmsSigMediaWhitePointTag));
        char description[64] = {};
        cmsGetProfileInfoASCII(profile.handle, cmsInfoDescription, "en", "US", description, sizeof description);
        // The loop covers two profiles with different names, so either description is accepted.
        EXPECT_TRUE(std::string(description) == "Test gray" || std::string(description) == "n") << description;
    }
}

TEST(GrayRampICCLittleCMS, DeviceGrayMapsToTheRampAndBack) {
    const auto ramp = printedRamp();
    // The grid has straight segments while the ramp is curved, so the spacing limits the accuracy:
    // 33 points put 3.125 L* between neighbours and 17 points 6.25, which is why the coarser grid
    // may be twice as far off on the device side.
    const struct {
        const char* name;
        int gridPoints;
        std::optional<std::vector<double>> trc;
        double deviceTolerance;  // one B2A0 grid step spans about 100/(g − 1) L*; coarser grids bend more
    } cases[] = {
        {"33 points", 33, std::nullopt, 0.01},
        {"17 points", 17, std::nullopt, 0.02},
        {"33 points with a correction TRC", 33, std::vector<double>{0, 0.06, 0.18, 0.35, 0.55, 0.78, 1}, 0.01},
    };
    for (const auto& c : cases) {
        const RoundTrip trip = measureRoundTrip(grayProfile(ramp, c.gridPoints, c.trc), ramp, c.trc);
        // Reached with Little CMS 2.14: 0.38 ΔE00 for the round trip at 33 points, 0.46 at 17; against the ramp
        // itself 0.19 and 0.26. The worst steps lie in the shadows, where the ramp is steepest.
        EXPECT_LE(trip.worstDeltaE00, 0.5) << c.name;
        EXPECT_LE(trip.worstRampDeltaE00, 0.5) << c.name;
        EXPECT_LE(trip.worstDeviceError, c.deviceTolerance) << c.name;
        // Prints the measured errors even when the test passes, so that a loss of accuracy inside
        // the limits can still be noticed.
        std::printf("[%s] round trip %.4f dE00, against the ramp %.4f dE00, device %.5f\n", c.name, trip.worstDeltaE00,
                    trip.worstRampDeltaE00, trip.worstDeviceError);
    }
}

// ---------- independent tools ----------

fs::path writeProfile(const fs::path& folder, const std::string& name, const Bytes& bytes) {
    const fs::path path = folder / name;
    platform::writeFileAtomically(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    return path;
}

TEST(GrayRampICCTools, TransiccConvertsDeviceGrayToTheRampLightness) {
    if (!platform::findInPath("transicc")) GTEST_SKIP() << "transicc is not installed";
    platform::TemporaryDirectory dir;
    const auto ramp = printedRamp();
    const fs::path profile = writeProfile(dir.path(), "gray.icc", grayProfile(ramp, 33));
    const fs::path input = dir.path() / "in.txt";
    const fs::path output = dir.path() / "out.txt";
    // The device values are on the 0 to 255 scale, so 127.5 is exactly half. That level has no
    // 8-bit code but falls on a grid point of the profile.
    testing_support::writeText(input,
                               "CGATS.17\nNUMBER_OF_FIELDS 3\nBEGIN_DATA_FORMAT\nRGB_R RGB_G RGB_B\nEND_DATA_FORMAT\n"
                               "NUMBER_OF_SETS 3\nBEGIN_DATA\n0 0 0\n127.5 127.5 127.5\n255 255 255\nEND_DATA\n");
    // -t0 selects the perceptual intent, and *Lab2 names a built-in version 2 Lab space, matching
    // the one used in measureRoundTrip.
    const auto result =
        platform::runTool({"transicc", "-t0", "-i" + profile.string(), "-o*Lab2", input.string(), output.string()});
    ASSERT_TRUE(result.succeeded()) << result.standardError << result.standardOutput;
    const std::string text = testing_support::readText(output);
    // The line feed is part of the search text, so that BEGIN_DATA_FORMAT earlier in the file does
    // not match. The 11 added below is the length of this text.
    const auto begin = text.find("BEGIN_DATA\n");
    ASSERT_NE(begin, std::string::npos) << text;
    std::vector<std::vector<double>> rows;
    std::string line;
    std::size_t at = begin + 11;
    while (at < text.size()) {
        const auto end = text.find('\n', at);
        line = text.substr(at, end - at);
        // A last line without a line feed gives npos. The text above then runs to the end, and
        // this sets the position so that the loop stops.
        at = end == std::string::npos ? text.size() : end + 1;
        if (line.rfind("END_DATA", 0) == 0) break;
        std::vector<double> values;
        std::size_t pos = 0;
        while (pos < line.size()) {
            while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
            std::size_t next = pos;
            while (next < line.size() && line[next] != ' ' && line[next] != '\t') ++next;
            // Blanks at the end of a line leave an empty piece, which std::stod would reject with
            // an exception.
            if (next > pos) values.push_back(std::stod(line.substr(pos, next - pos)));
            pos = next;
        }
        rows.push_back(values);
    }
    ASSERT_EQ(rows.size(), 3u) << text;
    const CIELab expected[] = {ramp.front(), GrayRampTables::interpolateRamp(ramp, 0.5), ramp.back()};
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_EQ(rows[i].size(), 4u) << text;  // SAMPLE_ID, LAB_L, LAB_A, LAB_B
        // The narrow tolerance works because 0, 0.5 and 1 fall on grid points 0, 16 and 32 of the
        // 33, so no interpolation error enters. Column 0 is the sample number, so L* starts at
        // index 1.
        EXPECT_NEAR(rows[i][1], expected[i].L, 0.01) << i;
        EXPECT_NEAR(rows[i][2], expected[i].a, 0.01) << i;
        EXPECT_NEAR(rows[i][3], expected[i].b, 0.01) << i;
    }
}

TEST(GrayRampICCTools, ArgyllIccdumpReadsEveryTagWithoutComplaint) {
    if (!platform::findInPath("iccdump")) GTEST_SKIP() << "Argyll's iccdump is not installed";
    platform::TemporaryDirectory dir;
    // One profile has a TRC and the other is inverted with linked tags, so between them the dump
    // covers both builders and both tag layouts.
    const std::vector<fs::path> profiles = {
        writeProfile(dir.path(), "gray.icc", grayProfile(printedRamp(), 33, std::vector<double>{0, 0.3, 1})),
        writeProfile(dir.path(), "negative.icc",
                     NegativeTRCGrayICCBuilder::build(printedRamp(), "Negative", 17, std::nullopt, true)),
    };
    for (const fs::path& profile : profiles) {
        const auto result = platform::runTool({"iccdump", "-v3", profile.string()});
        ASSERT_TRUE(result.succeeded()) << profile << result.standardError;
        const std::string& out = result.standardOutput;
        for (const char* expected : {"Class", "Output", "RGB", "Lab", "A2B0", "B2A0", "Lut16"}) {
            EXPECT_NE(out.find(expected), std::string::npos) << profile << ": " << expected;
        }
        // The first letter is left out so that both spellings match, as in Error and error.
        for (const char* complaint : {"rror", "arning", "nvalid"}) {
            EXPECT_EQ(out.find(complaint), std::string::npos) << profile << ": " << out.substr(0, 2000);
            EXPECT_EQ(result.standardError.find(complaint), std::string::npos) << result.standardError;
        }
    }
}

// ---------- save actions ----------

class ProfileSaveTest : public ::testing::Test {
protected:
    // scoped_ is built from prompter_, so it has to come after it; it is then also destroyed
    // before the object it refers to. The save actions take no prompter argument, so a test steers
    // them only through the answers it queues here.
    platform::ScriptedPrompter prompter_;
    platform::ScopedPrompter scoped_{prompter_};
    platform::TemporaryDirectory dir_;

    // Picks the save panels out of all recorded requests and keeps their order. For a request of
    // another type get_if gives null, so alerts are left out and can be checked separately.
    std::vector<platform::SavePanelRequest> panels() const {
        std::vector<platform::SavePanelRequest> out;
        for (const auto& request : prompter_.requests()) {
            if (auto* panel = std::get_if<platform::SavePanelRequest>(&request)) out.push_back(*panel);
        }
        return out;
    }
};

TEST_F(ProfileSaveTest, NeutralProfileIsBuiltWith17PointsAndProposedAsHMNeutral) {
    const fs::path target = dir_.path() / "chosen.icc";
    // The answer must be queued before the save action runs, because the action asks for it and
    // finishes within the one call.
    prompter_.pushSavePanelResult(target);
    const std::vector<double> trc = {0, 0.4, 1};
    GrayRampICCBuilder_TRC_LABPCS::saveNeutralProfile(printedRamp(), trc);
    ASSERT_EQ(panels().size(), 1u);
    EXPECT_EQ(panels()[0].suggestedName, "HM-Neutral.icc");
    EXPECT_EQ(panels()[0].allowedExtensions, std::vector<std::string>{"icc"});
    const std::string written = testing_support::readText(target);
    const Bytes expected =
        GrayRampICCBuilder_TRC_LABPCS::build(printedRamp(), "HM Neutral Output (LAB PCS + TRC)", 17, trc);
    // The expected profile is built anew and compared byte for byte, so equal input must give
    // equal bytes: nothing in a profile may depend on when it was built. The path differs from the
    // suggested name to show that the panel's answer decides where the file goes.
    EXPECT_EQ(Bytes(written.begin(), written.end()), expected);
    EXPECT_TRUE(prompter_.alerts().empty());
}

TEST_F(ProfileSaveTest, NegativeProfileIsProposedAsDarkroomNegTRC) {
    const fs::path target = dir_.path() / "neg.icc";
    prompter_.pushSavePanelResult(target);
    // Grid size 9 and the inversion differ from the values in the neutral test, so the comparison
    // below shows that the caller's own settings reach the builder.
    NegativeTRCGrayICCBuilder::saveProfile(printedRamp(), std::nullopt, true, "Neg", 9);
    ASSERT_EQ(panels().size(), 1u);
    EXPECT_EQ(panels()[0].suggestedName, "Darkroom-Neg-TRC.icc");
    const std::string written = testing_support::readText(target);
    EXPECT_EQ(Bytes(written.begin(), written.end()),
              NegativeTRCGrayICCBuilder::build(printedRamp(), "Neg", 9, std::nullopt, true));
}

TEST_F(ProfileSaveTest, BuildFailureIsToldAndNoPanelIsShown) {
    // 40 grid points exceed the limit of 33, so the build is refused. It has to run before the
    // panel opens, otherwise the user would pick a name for a profile that cannot be made.
    NegativeTRCGrayICCBuilder::saveProfile(printedRamp(), std::nullopt, false, "Neg", 40);
    EXPECT_TRUE(panels().empty());
    ASSERT_EQ(prompter_.alerts().size(), 1u);
    EXPECT_EQ(prompter_.alerts()[0].title, "The profile could not be built from these measurements.");
    EXPECT_EQ(prompter_.alerts()[0].message, "invalidRamp");
    EXPECT_EQ(prompter_.alerts()[0].style, platform::AlertStyle::warning);
}

TEST_F(ProfileSaveTest, CancelWritesNothingAndSaysNothing) {
    // An empty result stands for a cancelled panel. That is a choice and not a failure, so no
    // alert may follow.
    prompter_.pushSavePanelResult(std::nullopt);
    GrayRampICCBuilder_TRC_LABPCS::saveNeutralProfile(printedRamp(), std::nullopt);
    EXPECT_TRUE(fs::is_empty(dir_.path()));
    EXPECT_TRUE(prompter_.alerts().empty());
}

TEST_F(ProfileSaveTest, FailedWriteIsToldWithItsReasonAndKeepsWhatWasThere) {
    // A folder in the way of the chosen name: no rename may replace it, whoever runs the test.
    const fs::path occupied = dir_.path() / "taken.icc";
    platform::createDirectories(occupied);
    testing_support::writeText(occupied / "keep.txt", "old");
    prompter_.pushSavePanelResult(occupied);
    GrayRampICCBuilder_TRC_LABPCS::saveNeutralProfile(printedRamp(), std::nullopt);
    ASSERT_EQ(prompter_.alerts().size(), 1u);
    EXPECT_EQ(prompter_.alerts()[0].title, "Could not save profile file!");
    // The message must name the file concerned; the rest of its wording is left open, since it
    // carries the reason for the failure.
    EXPECT_NE(prompter_.alerts()[0].message.find("taken.icc"), std::string::npos) << prompter_.alerts()[0].message;
    EXPECT_EQ(testing_support::readText(occupied / "keep.txt"), "old");
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);
}

TEST_F(ProfileSaveTest, ReadOnlyFolderKeepsTheOldProfile) {
    const fs::path folder = dir_.path() / "profiles";
    platform::createDirectories(folder);
    const fs::path target = folder / "HM-Neutral.icc";
    testing_support::writeText(target, "old profile");
    // The old profile itself stays writable, and overwriting it in place would still succeed. The
    // save fails only because it has to create a new file in the folder, which is what protects
    // the old contents.
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    // Some users, root among them, may write despite the permission bits, and the failure cannot
    // be provoked for them. The mode is restored before skipping so that the temporary folder can
    // be removed.
    if (::access(folder.c_str(), W_OK) == 0) {
        ::chmod(folder.c_str(), 0755);
        GTEST_SKIP() << "this user may write into read-only folders";
    }
    prompter_.pushSavePanelResult(target);
    GrayRampICCBuilder_TRC_LABPCS::saveNeutralProfile(printedRamp(), std::nullopt);
    ::chmod(folder.c_str(), 0755);
    // The folder is writable again before this line on purpose: a failed ASSERT leaves the test at
    // once, and the clean-up would then meet a read-only folder.
    ASSERT_EQ(prompter_.alerts().size(), 1u);
    EXPECT_EQ(prompter_.alerts()[0].title, "Could not save profile file!");
    EXPECT_EQ(testing_support::readText(target), "old profile");
}

}  // namespace
