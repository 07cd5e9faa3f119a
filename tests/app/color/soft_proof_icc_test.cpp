/*
 * Checks that a measured Lab ramp becomes a soft-proof ICC profile with the right contents, name
 * and colours. The build needs at least 16 entries, accepts the ramp in either direction and hands
 * it dark-first to the gray ramp builder with 33 grid points. The profile is compared byte for
 * byte with that builder's output, read tag by tag through icc_test, and finally run through
 * Little CMS as an independent reader. Errors come from two levels: a short ramp raises
 * SoftProofICCError, while bad values raise the builder's own ICCBuildError.
 */
#include "app/color/soft_proof_icc.h"
#include "app/color/gray_ramp_icc_builder.h"

#include "icc_test_support.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace color;
using namespace documents;

namespace {

using ICCProfileWriter::Bytes;

// The ramp goes from L 96, a 1.5, b 4 at t = 0 to L 6, a 0.5, b -2 at t = 1, and later tests
// expect these ends as literal numbers. The power bends L, so a straight line between the ends
// would not reproduce it. At least 2 steps are needed for the division.
std::vector<CIELab> lightToDark(int steps) {
    std::vector<CIELab> ramp;
    for (int i = 0; i < steps; ++i) {
        const double t = static_cast<double>(i) / (steps - 1);
        ramp.emplace_back(96 - 90 * std::pow(t, 1.2), 1.5 - t, 4 - 6 * t);
    }
    return ramp;
}

// Returns the count carried by the error, or nullopt when the build succeeds. Another exception
// type is not caught here and fails the calling test.
std::optional<std::size_t> tooShort(const std::vector<CIELab>& ramp) {
    try {
        SoftProofICC::build(ramp, SoftProofICCKind::measured, "x");
    } catch (const SoftProofICCError& error) {
        EXPECT_EQ(error.kind(), SoftProofICCError::Kind::rampTooShort);
        return error.entries();
    }
    return std::nullopt;
}

TEST(SoftProofICCKind, TextsAndStoredValues) {
    ASSERT_EQ(allSoftProofICCKinds.size(), 2u);
    EXPECT_EQ(allSoftProofICCKinds[0], SoftProofICCKind::measured);
    EXPECT_EQ(rawValue(SoftProofICCKind::measured), "measured");
    EXPECT_EQ(rawValue(SoftProofICCKind::final), "final");
    EXPECT_EQ(softProofICCKindFromRawValue("final"), SoftProofICCKind::final);
    // Stored values are matched with their case, unlike the file suffixes further down.
    EXPECT_EQ(softProofICCKindFromRawValue("Final"), std::nullopt);
    EXPECT_EQ(descriptionText(SoftProofICCKind::measured), "measured soft proof");
    EXPECT_EQ(descriptionText(SoftProofICCKind::final), "final soft proof");
    EXPECT_EQ(fileNameSuffix(SoftProofICCKind::measured), "-measured-softproof");
    EXPECT_EQ(fileNameSuffix(SoftProofICCKind::final), "-final-softproof");
}

TEST(SoftProofICC, ShortRampsCarryTheirCount) {
    EXPECT_EQ(tooShort(lightToDark(15)), 15u);
    EXPECT_EQ(tooShort({}), 0u);
    // 16 entries is the shortest ramp that builds.
    EXPECT_EQ(tooShort(lightToDark(16)), std::nullopt);
    EXPECT_STREQ(SoftProofICCError::rampTooShort(15).what(), "rampTooShort(15)");
    EXPECT_EQ(SoftProofICCError::rampTooShort(3), SoftProofICCError::rampTooShort(3));
    EXPECT_FALSE(SoftProofICCError::rampTooShort(3) == SoftProofICCError::rampTooShort(4));
}

TEST(SoftProofICC, ANonFiniteRampPassesTheBuilderErrorOn) {
    // 21 entries pass the length check, so the NaN is what stops the build. The catch names the
    // builder's error type, so wrapping it in SoftProofICCError would fail this test.
    auto ramp = lightToDark(21);
    ramp[7].a = std::numeric_limits<double>::quiet_NaN();
    try {
        SoftProofICC::build(ramp, SoftProofICCKind::final, "x");
        FAIL() << "built a profile from a NaN";
    } catch (const ICCBuildError& error) {
        EXPECT_EQ(error.kind(), ICCBuildError::Kind::invalidRamp);
    }
}

TEST(SoftProofICC, EitherRampOrderGivesTheSameDarkFirstProfile) {
    const auto ramp = lightToDark(21);
    std::vector<CIELab> darkFirst(ramp.rbegin(), ramp.rend());
    const Bytes fromLight = SoftProofICC::build(ramp, SoftProofICCKind::final, "Pt-Pd Cotton");
    EXPECT_EQ(fromLight, SoftProofICC::build(darkFirst, SoftProofICCKind::final, "Pt-Pd Cotton"));
    // It is the gray builder's profile of the dark-first ramp: 33 points, no TRC, the ramp's own a* and b*.
    EXPECT_EQ(fromLight,
              GrayRampICCBuilder_TRC_LABPCS::build(darkFirst, "Pt-Pd Cotton final soft proof", 33, std::nullopt));
    // tagData returns an optional, and an empty one never equals a tag, so a missing "desc" fails
    // here too.
    EXPECT_EQ(icc_test::tagData(fromLight, "desc"), ICCProfileWriter::makeDescTag("Pt-Pd Cotton final soft proof"));
    EXPECT_EQ(icc_test::parseLut16(icc_test::tagData(fromLight, "A2B0").value()).gridPoints, 33);
    // The white point is the ramp's lightest entry with its own a* and b*, not a neutral white.
    EXPECT_EQ(icc_test::tagData(fromLight, "wtpt"), ICCProfileWriter::makeXYZTag(96, 1.5, 4));
}

TEST(SoftProofICC, AscendingKeepsEqualEndsAndEmptyRamps) {
    // Both ends have L 50, so there is no direction to turn and the order stays. Sorting by L
    // would move the 20 to the front, and reversing would swap the a* values 1 and 2.
    const std::vector<CIELab> equalEnds = {CIELab(50, 1, 0), CIELab(20, 0, 0), CIELab(50, 2, 0)};
    EXPECT_EQ(SoftProofICC::ascending(equalEnds), equalEnds);
    EXPECT_TRUE(SoftProofICC::ascending({}).empty());
    const std::vector<CIELab> down = {CIELab(90), CIELab(10)};
    EXPECT_EQ(SoftProofICC::ascending(down), (std::vector<CIELab>{CIELab(10), CIELab(90)}));
}

TEST(SoftProofICC, FileNames) {
    // Suffixes are tried once each in a fixed order and without regard to case. "a.icc.txt" loses
    // .txt first and then .icc, leaving "a". "x.csv.icc" does not end in .csv when that suffix has
    // its turn, so it loses .icc alone. A suffix outside the list, such as .tif, stays in the
    // name.
    const struct {
        const char* base;
        SoftProofICCKind kind;
        const char* expected;
    } cases[] = {
        {"Run1.TXT", SoftProofICCKind::final, "Run1-final-softproof.icc"},
        {"a.icc.txt", SoftProofICCKind::measured, "a-measured-softproof.icc"},
        {"wedge.ti3", SoftProofICCKind::measured, "wedge-measured-softproof.icc"},
        {"wedge", SoftProofICCKind::final, "wedge-final-softproof.icc"},
        {"wedge.tif", SoftProofICCKind::final, "wedge.tif-final-softproof.icc"},
        {"scan.CSV", SoftProofICCKind::measured, "scan-measured-softproof.icc"},
        {"x.txt.txt", SoftProofICCKind::final, "x.txt-final-softproof.icc"},  // each suffix at most once
        {"x.icc.csv", SoftProofICCKind::final, "x-final-softproof.icc"},      // in the order txt, ti3, csv, icc
        {"x.csv.icc", SoftProofICCKind::final, "x.csv-final-softproof.icc"},
        {".txt", SoftProofICCKind::final, "-final-softproof.icc"},
        {"Café.txt", SoftProofICCKind::final, "Café-final-softproof.icc"},
    };
    for (const auto& c : cases) EXPECT_EQ(SoftProofICC::fileName(c.base, c.kind), c.expected) << c.base;
}

TEST(SoftProofICC, LittleCMSProofsAGrayRampWithThePaperTone) {
    const auto ramp = lightToDark(21);
    const Bytes bytes = SoftProofICC::build(ramp, SoftProofICCKind::measured, "Proof");
    cmsContext context = cmsCreateContext(nullptr, nullptr);
    cmsHPROFILE printer = cmsOpenProfileFromMemTHR(context, bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    ASSERT_TRUE(printer);
    cmsHPROFILE lab = cmsCreateLab2ProfileTHR(context, nullptr);  // v4 would add black-point compensation
    cmsHTRANSFORM toLab = cmsCreateTransformTHR(context, printer, TYPE_RGB_16, lab, TYPE_Lab_DBL, INTENT_PERCEPTUAL, 0);
    ASSERT_TRUE(toLab);
    // Full-scale RGB must give the paper and zero RGB the deepest tone, which also shows that the
    // dark-first ramp was laid into the table the right way round.
    const cmsUInt16Number white[3] = {65535, 65535, 65535};
    const cmsUInt16Number black[3] = {0, 0, 0};
    cmsCIELab paper, shadow;
    cmsDoTransform(toLab, white, &paper, 1);
    cmsDoTransform(toLab, black, &shadow, 1);
    // The expected numbers are the two ends of lightToDark. The tolerance covers 16-bit table
    // encoding and the conversion's rounding.
    EXPECT_NEAR(paper.L, 96, 0.05);
    EXPECT_NEAR(paper.b, 4, 0.05);
    EXPECT_NEAR(shadow.L, 6, 0.05);
    EXPECT_NEAR(shadow.b, -2, 0.05);
    // The transform and both profiles were made in this context, so the context has to go last.
    cmsDeleteTransform(toLab);
    cmsCloseProfile(lab);
    cmsCloseProfile(printer);
    cmsDeleteContext(context);
}

}  // namespace
