/*
 * Checks colour profiles, transforms between them and the conversion of whole images in bands,
 * largely by comparing results with plain Little CMS calls or with the formula for L*. A test
 * makes a context, builds profiles in it, joins two in a transform and runs pixels through; both
 * profiles must come from the same context. labOf turns a colour into Lab, so that spaces can be
 * compared as numbers. The reference transforms live in the global context. The imaging thread
 * count is global state, and the test that changes it puts it back to 0.
 */
#include "imaging_test_support.h"

#include "platform/imaging/icc.h"
#include "platform/imaging/parallel.h"
#include "platform/imaging/render_cancellation.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace imaging;
using imaging_test::difference;
using imaging_test::patternImage;

// ROMM RGB built through the plain Little CMS API in the global context: the reference for our transforms.
cmsHPROFILE plainROMMProfile() {
    // The white point is D50, which is also the white of the ICC connection space.
    const cmsCIExyY white = {0.34567, 0.3585, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.7347, 0.2653, 1.0}, {0.1596, 0.8404, 1.0}, {0.0366, 0.0001, 1.0}};
    // One curve serves the three channels. The profile keeps copies, so the curve is freed once,
    // here; freeing it through each array entry would free it three times.
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 1.8);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(gamma);
    // The caller owns the handle and must close it with cmsCloseProfile.
    return profile;
}

// Records a failure when no context could be made and still returns the null pointer, because
// gtest's ASSERT forms work only in functions returning void.
std::shared_ptr<LcmsContext> context() {
    auto made = LcmsContext::create();
    EXPECT_NE(made, nullptr);
    return made;
}

// Runs one colour, channels 0 to 1, into a Lab profile made in the profile's own context. The
// relative colorimetric intent maps the profile's white to L* 100, a* 0, b* 0, which the white
// check below relies on.
std::array<double, 3> labOf(const IccProfile& profile, std::array<double, 3> rgb) {
    auto lab = IccProfile::lab(profile.context());
    auto transform = IccTransform::create(profile, TYPE_RGB_DBL, *lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    EXPECT_TRUE(transform) << transform.error().message;
    std::array<double, 3> out{};
    transform->transformPixels(rgb.data(), out.data(), 1);
    return out;
}

TEST(IccProfile, BuiltInSpacesMapWhiteToL100AndDifferWhereTheyShould) {
    auto ctx = context();
    for (auto make : {&IccProfile::sRGB, &IccProfile::linearSRGB, &IccProfile::rommRGB}) {
        auto profile = make(ctx);
        ASSERT_TRUE(profile) << profile.error().message;
        EXPECT_EQ(profile->colorSpace(), cmsSigRgbData);
        const auto white = labOf(*profile, {1, 1, 1});
        EXPECT_NEAR(white[0], 100, 0.01);
        EXPECT_NEAR(white[1], 0, 0.01);
        EXPECT_NEAR(white[2], 0, 0.01);
    }
    // Mid gray: the tone curves (sRGB, linear, γ1.8) give three lightnesses.
    const double srgb = labOf(*IccProfile::sRGB(ctx), {0.5, 0.5, 0.5})[0];
    const double linear = labOf(*IccProfile::linearSRGB(ctx), {0.5, 0.5, 0.5})[0];
    const double romm = labOf(*IccProfile::rommRGB(ctx), {0.5, 0.5, 0.5})[0];
    // L* is 116·∛Y − 16 with white at Y = 1. sRGB decodes 0.5 to about 0.214, giving 53.39; linear
    // keeps 0.5, giving 76.07; γ1.8 gives 0.287 and so about 60.5.
    EXPECT_NEAR(srgb, 53.39, 0.1);
    EXPECT_NEAR(linear, 76.07, 0.1);
    EXPECT_NEAR(romm, 116 * std::cbrt(std::pow(0.5, 1.8)) - 16, 0.1);
    // ROMM's green primary lies far outside sRGB.
    EXPECT_LT(labOf(*IccProfile::rommRGB(ctx), {0, 1, 0})[1], labOf(*IccProfile::sRGB(ctx), {0, 1, 0})[1] - 40);
}

TEST(IccProfile, SavedBytesOpenAgainAsTheSameSpace) {
    auto ctx = context();
    auto bytes = IccProfile::rommRGB(ctx)->bytes();
    ASSERT_TRUE(bytes);
    auto reopened = IccProfile::fromBytes(ctx, *bytes);
    ASSERT_TRUE(reopened);
    // The three channels differ, so primaries swapped on the way through the bytes would change
    // the Lab value; a gray would hide that.
    const auto a = labOf(*reopened, {0.2, 0.6, 0.3});
    const auto b = labOf(*IccProfile::rommRGB(ctx), {0.2, 0.6, 0.3});
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], 1e-3);
}

TEST(IccProfile, BytesThatAreNoProfileAreRefused) {
    auto ctx = context();
    std::vector<std::uint8_t> text(400, 'x');
    // Long enough but without the header signature, empty, and one byte short of the 132 that an
    // ICC header (128) and its tag count (4) take.
    for (const auto& bytes : {text, std::vector<std::uint8_t>{}, std::vector<std::uint8_t>(131, 0)}) {
        auto profile = IccProfile::fromBytes(ctx, bytes);
        ASSERT_FALSE(profile);
        EXPECT_EQ(profile.error().code, ImagingErrorCode::colorManagement);
    }
}

TEST(IccProfile, TagsGiveProfilesForTheirPixels) {
    auto ctx = context();
    // A built-in tag follows the pixels' layout: sRGB on gray pixels gives a gray profile, and a
    // device tag on RGBA gives an RGB one, alpha not counting as colour. A gray tag cannot
    // describe RGB pixels.
    EXPECT_EQ(IccProfile::forTag(ctx, ColorTag::sRGB(), ChannelLayout::gray)->colorSpace(), cmsSigGrayData);
    EXPECT_EQ(IccProfile::forTag(ctx, ColorTag::device(), ChannelLayout::rgba)->colorSpace(), cmsSigRgbData);
    EXPECT_FALSE(IccProfile::forTag(ctx, ColorTag::grayGamma22(), ChannelLayout::rgb));
    const auto gray = ColorTag::icc(imaging_test::grayProfileBytes(2.2));
    EXPECT_TRUE(IccProfile::forTag(ctx, gray, ChannelLayout::gray));
    auto mismatch = IccProfile::forTag(ctx, gray, ChannelLayout::rgb);
    ASSERT_FALSE(mismatch);
    EXPECT_NE(mismatch.error().message.find("RGB"), std::string::npos);
    // Gray γ2.2: code 0.5 is L* 116·(0.5^2.2)^(1/3) − 16.
    auto lab = IccProfile::lab(ctx);
    auto transform = IccTransform::create(*IccProfile::grayGamma22(ctx), TYPE_GRAY_DBL, *lab, TYPE_Lab_DBL,
                                          INTENT_RELATIVE_COLORIMETRIC, 0);
    double in = 0.5, out[3];
    transform->transformPixels(&in, out, 1);
    EXPECT_NEAR(out[0], 116 * std::cbrt(std::pow(0.5, 2.2)) - 16, 0.05);
}

TEST(IccTransform, ParallelRowsMatchLittleCMSOnTheSamePixels) {
    Image image = patternImage(333, 211, PixelFormat::rgba16());
    // Reference: a transform in the global context, one call over the whole buffer.
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE romm = plainROMMProfile();
    // Without COPY_ALPHA Little CMS leaves the output's alpha untouched, and the comparison would
    // meet whatever the new image held there.
    cmsHTRANSFORM reference = cmsCreateTransform(srgb, TYPE_RGBA_16, romm, TYPE_RGBA_16, INTENT_PERCEPTUAL,
                                                 cmsFLAGS_COPY_ALPHA);
    auto expected = Image::create(333, 211, PixelFormat::rgba16());
    cmsDoTransformLineStride(reference, image.row(0), expected->row(0), 333, 211, static_cast<cmsUInt32Number>(image.rowBytes()),
                             static_cast<cmsUInt32Number>(expected->rowBytes()), 0, 0);
    cmsDeleteTransform(reference);
    cmsCloseProfile(srgb);
    cmsCloseProfile(romm);

    auto ctx = context();
    // NOCACHE turns off Little CMS's one-pixel cache. The reference keeps that cache, and the
    // pixels must still match bit for bit.
    auto transform = IccTransform::create(*IccProfile::sRGB(ctx), TYPE_RGBA_16, *IccProfile::rommRGB(ctx), TYPE_RGBA_16,
                                          INTENT_PERCEPTUAL, cmsFLAGS_COPY_ALPHA | cmsFLAGS_NOCACHE);
    ASSERT_TRUE(transform);
    EXPECT_TRUE(transform->runsInParallel());
    for (int threads : {1, 0}) {
        setImagingThreadCount(threads);
        auto out = Image::create(333, 211, PixelFormat::rgba16());
        transform->transformRows(image.row(0), out->row(0), 333, 211, image.rowBytes(), out->rowBytes());
        EXPECT_EQ(difference(expected->view(), out->view()), "") << threads << " threads";
    }
    setImagingThreadCount(0);
}

TEST(IccTransform, ProfilesOfDifferentContextsAreRefused) {
    auto a = context();
    auto b = context();
    // Both ends are the same sRGB with the same pixel format, so the refusal can come only from
    // the two contexts.
    auto transform = IccTransform::create(*IccProfile::sRGB(a), TYPE_RGB_8, *IccProfile::sRGB(b), TYPE_RGB_8, 0, 0);
    EXPECT_FALSE(transform);
}

TEST(LcmsContext, AlarmCodesBelongToOneContext) {
    auto proofAlarm = [&](const std::shared_ptr<LcmsContext>& ctx) {
        auto srgb = IccProfile::sRGB(ctx);
        // Proofed on gray, saturated red is out of gamut and shows in the alarm colour.
        auto transform = IccTransform::createProofing(*srgb, TYPE_RGB_8, *srgb, TYPE_RGB_8, *IccProfile::grayGamma22(ctx),
                                                      INTENT_PERCEPTUAL, INTENT_RELATIVE_COLORIMETRIC,
                                                      cmsFLAGS_SOFTPROOFING | cmsFLAGS_GAMUTCHECK);
        EXPECT_TRUE(transform) << transform.error().message;
        std::uint8_t in[3] = {255, 0, 0}, out[3] = {};
        transform->transformPixels(in, out, 1);
        return std::array<int, 3>{out[0], out[1], out[2]};
    };
    auto alarmed = context();
    // Alarm codes have 16 bits a channel and the proofed pixels 8: 0xFFFF comes out as 255 and the
    // default 0x7F00 as 127.
    alarmed->setAlarmCodes({0xFFFF, 0, 0xFFFF});
    EXPECT_EQ(proofAlarm(alarmed), (std::array<int, 3>{255, 0, 255}));
    // Another context, and the process-wide codes, keep Little CMS's default 0x7F00 gray.
    EXPECT_EQ(proofAlarm(context()), (std::array<int, 3>{127, 127, 127}));
    // cmsGetAlarmCodes fills cmsMAXCHANNELS entries, so the array must have that length.
    cmsUInt16Number global[cmsMAXCHANNELS];
    cmsGetAlarmCodes(global);
    EXPECT_EQ(global[0], 0x7F00);
    EXPECT_EQ(global[1], 0x7F00);
}

TEST(RenderConvertedInBands, MatchesLittleCMSAndFillsAlphaForOpaqueSources) {
    Image source = patternImage(97, 131, PixelFormat::rgb8());
    auto target = Image::create(97, 131, PixelFormat::rgba16());
    ASSERT_TRUE(renderConvertedInBands(source, ColorTag::rommRGB(), target->mutableView(), INTENT_PERCEPTUAL, 10));

    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE romm = plainROMMProfile();
    cmsHTRANSFORM reference = cmsCreateTransform(srgb, TYPE_RGB_8, romm, TYPE_RGB_16, INTENT_PERCEPTUAL, 0);
    for (int y = 0; y < 131; ++y) {
        std::vector<std::uint16_t> expected(97 * 3);
        cmsDoTransform(reference, source.row(y), expected.data(), 97);
        const auto* row = target->rowAs<std::uint16_t>(y);
        for (int x = 0; x < 97; ++x) {
            // The target has four samples a pixel and the reference three, hence x * 4 against x *
            // 3. ASSERT stops at the first wrong sample instead of reporting up to 38,121 of them.
            for (int c = 0; c < 3; ++c) ASSERT_EQ(row[x * 4 + c], expected[x * 3 + c]) << x << "," << y;
            ASSERT_EQ(row[x * 4 + 3], 65535);
        }
    }
    cmsDeleteTransform(reference);
    cmsCloseProfile(srgb);
    cmsCloseProfile(romm);
}

TEST(RenderConvertedInBands, SameSpaceIsCopiedAndCancellationStopsIt) {
    Image source = patternImage(20, 20, PixelFormat::rgba8());
    // Device pixels headed for sRGB count as already being there, so the values must arrive
    // unchanged.
    source.setColorTag(ColorTag::device());
    auto target = Image::create(20, 20, PixelFormat::rgba8());
    ASSERT_TRUE(renderConvertedInBands(source, ColorTag::sRGB(), target->mutableView(), 0, 7));
    EXPECT_EQ(difference(source.view(), target->view()), "");

    auto token = std::make_shared<RenderCancellation>();
    // Cancelled before the work starts, so the callback must not see a single band. The scope
    // opens after the copy above, which would otherwise be cancelled too.
    token->cancel();
    RenderCancellation::Scope scope(token);
    int bands = 0;
    auto status = renderConvertedInBands(source, ColorTag::rommRGB(), target->mutableView(), 0, 7,
                                         [&](int, const MutableImageView&) {
                                             ++bands;
                                             return success();
                                         });
    EXPECT_EQ(status.error().code, ImagingErrorCode::cancelled);
    EXPECT_EQ(bands, 0);
}

// Pixels tagged with the sRGB profile written into files are plain sRGB: converting every 8-bit colour from it
// to the built-in sRGB gives the colour back, so the tag can be taken as sRGB. Another date in the header is the
// same profile; other bytes, another size or another profile are not.
TEST(IccProfile, BuiltInSRGBBytesAreKnownWhateverTheirDate) {
    auto bytes = profileBytesForTag(ColorTag::sRGB(), ChannelLayout::rgb);
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(isBuiltInSRGBProfile(*bytes));
    // Bytes 24 to 35 of an ICC header are its creation date, so these two changes touch the first
    // and the last byte that may differ.
    std::vector<std::uint8_t> redated = *bytes;
    redated[24] ^= 0x07;  // year
    redated[35] ^= 0x11;  // seconds
    EXPECT_TRUE(isBuiltInSRGBProfile(redated));
    std::vector<std::uint8_t> altered = *bytes;
    altered[altered.size() - 5] ^= 1;
    EXPECT_FALSE(isBuiltInSRGBProfile(altered));
    EXPECT_FALSE(isBuiltInSRGBProfile(std::span(*bytes).first(bytes->size() - 4)));
    EXPECT_FALSE(isBuiltInSRGBProfile({}));
    auto romm = profileBytesForTag(ColorTag::rommRGB(), ChannelLayout::rgb);
    ASSERT_TRUE(romm);
    EXPECT_FALSE(isBuiltInSRGBProfile(*romm));

    // The redated bytes are used on purpose: the colours must hold for a profile that matches
    // without being identical.
    auto from = IccProfile::forTag(context(), ColorTag::icc(redated), ChannelLayout::rgb);
    ASSERT_TRUE(from);
    auto to = IccProfile::sRGB(from->context());
    auto transform = IccTransform::create(*from, TYPE_RGB_8, *to, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC,
                                          cmsFLAGS_NOCACHE);
    ASSERT_TRUE(transform);
    // One plane holds a single red with all 65,536 pairs of green and blue: i = 0x1234 gives green
    // 0x12 and blue 0x34. Going through 256 planes covers 16,777,216 colours with buffers of
    // 196,608 bytes instead of 50 MB.
    std::vector<std::uint8_t> plane(256 * 256 * 3), converted(plane.size());
    for (int red = 0; red < 256; ++red) {
        for (std::size_t i = 0; i < 256 * 256; ++i) {
            plane[3 * i] = static_cast<std::uint8_t>(red);
            plane[3 * i + 1] = static_cast<std::uint8_t>(i >> 8);
            plane[3 * i + 2] = static_cast<std::uint8_t>(i & 0xff);
        }
        transform->transformRows(plane.data(), converted.data(), 256 * 256, 1, plane.size(), converted.size());
        ASSERT_EQ(plane, converted) << "red " << red;
    }
}

}  // namespace
