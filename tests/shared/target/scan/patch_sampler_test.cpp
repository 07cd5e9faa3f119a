/*
 * Checks the path from a tagged image to an averaged colour sample and on to Lab, against fixed
 * numbers and against Little CMS. A PatchSampler is given an image, an origin and a size, and
 * updateSample then computes the rectangle and its mean colour; changing an input does not refresh
 * the sample by itself. Colour conversion is a separate step that has to come before the image is
 * handed to the sampler. Helpers paint 16-bit images and build ICC profiles in memory, so the file
 * tests need no stored fixtures. CalibrationData is tested on its own at the end.
 */
#include "shared/target/scan/patch_sampler.h"

#include "platform/files.h"
#include "platform/imaging/geometry.h"
#include "platform/imaging/image_files.h"
#include "platform/tool_runner.h"
#include "support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <fstream>

using namespace documents;
using namespace scan;

using imaging::ColorTag;
using imaging::Image;
using imaging::PixelFormat;

namespace {

// A 16-bit RGB image filled with one colour (or two halves, left and right).
Image paint(int width, int height, std::array<double, 3> left, std::optional<std::array<double, 3>> right = {},
            ColorTag tag = ColorTag::sRGB()) {
    auto image = Image::create(width, height, PixelFormat::rgb16(), tag);
    for (int y = 0; y < height; ++y) {
        auto* row = image->rowAs<std::uint16_t>(y);
        for (int x = 0; x < width; ++x) {
            const auto& c = right && x >= width / 2 ? *right : left;
            for (int k = 0; k < 3; ++k) row[x * 3 + k] = static_cast<std::uint16_t>(std::lround(c[static_cast<std::size_t>(k)] * 65535));
        }
    }
    return std::move(*image);
}

// Takes ownership of the profile and closes it, so the caller must not use the handle afterwards.
// The first call, with a null buffer, only reports the size needed; the second fills the buffer.
std::vector<std::uint8_t> saveProfile(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<std::uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// An Adobe RGB (1998)-like profile: its primaries, D65 white, gamma 563/256.
std::vector<std::uint8_t> adobeLikeProfile(const char* description = "Adobe RGB (1998)") {
    cmsCIExyY white{0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 563.0 / 256.0);
    // The three channels share one curve, so it is freed once. Little CMS copies curves and tag
    // data into the profile, which is why both the curve and the text object can be released
    // before the profile is saved.
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(gamma);
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(mlu, "en", "US", description);
    // Replaces the description that Little CMS sets by default. convertToWorkingColorSpace prints
    // this name, so the tests choose it through the parameter.
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, mlu);
    cmsMLUfree(mlu);
    return saveProfile(profile);
}

std::vector<std::uint8_t> srgbProfile() { return saveProfile(cmsCreate_sRGBProfile()); }

// Returns only the printed text. A body that also produces a value has to store it in a variable
// captured by reference, as the conversion test does with result.
std::string capturedStdout(const std::function<void()>& body) {
    testing::internal::CaptureStdout();
    body();
    return testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(RGBtoLAB, LiteralConstantsGiveTheseValues) {
    struct Case {
        std::vector<double> rgb;
        std::array<double, 3> lab;
    };
    // White and mid gray keep small a and b remainders instead of exact zeros, because they follow
    // from the constants in the conversion. The tolerance of 5e-7 is half a unit in the sixth
    // decimal, the precision of the literals, so a slight change to a constant can show up here.
    const Case cases[] = {
        {{1, 1, 1}, {100.000000, 0.005260, -0.010408}},
        {{0.5, 0.5, 0.5}, {53.388965, 0.003147, -0.006226}},
        {{1, 0, 0}, {53.232882, 80.109310, 67.220068}},
        {{0, 0, 0}, {0, 0, 0}},
        {{0.5, 0.5, 0.5, 0.9}, {53.388965, 0.003147, -0.006226}},  // a fourth component is ignored
    };
    for (const auto& c : cases) {
        const auto lab = LabValueConvertion::convertRGBtoLAB(c.rgb);
        ASSERT_EQ(lab.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(lab[i], c.lab[i], 5e-7) << c.rgb[0] << " component " << i;
    }
    // With fewer than three components the result is an empty vector, not an exception, so a
    // caller has to check the size before indexing.
    EXPECT_TRUE(LabValueConvertion::convertRGBtoLAB({0.5, 0.5}).empty());
    EXPECT_TRUE(LabValueConvertion::convertRGBtoLAB({}).empty());
    const LabValueConvertion conversion(ColorSample{{0.5, 0.5, 0.5}});
    ASSERT_TRUE(conversion.cielab);
    EXPECT_NEAR(conversion.cielab->L, 53.388965, 5e-7);
    EXPECT_EQ(conversion.labL, conversion.cielab->L);
    EXPECT_FALSE(LabValueConvertion().cielab);
}

TEST(RGBtoLAB, LittleCMSAgreesOnTheLightnessOfMidGray) {
    const auto transicc = platform::findInPath("transicc");
    if (!transicc) GTEST_SKIP() << "transicc (liblcms2-utils) is not installed";
    platform::TemporaryDirectory dir;
    // transicc takes RGB on a 0 to 255 scale here, so 127.5 stands for 0.5.
    testing_support::writeText(dir.path() / "in.txt",
                               "CGATS.17\nNUMBER_OF_FIELDS 3\nBEGIN_DATA_FORMAT\nRGB_R RGB_G RGB_B\nEND_DATA_FORMAT\n"
                               "NUMBER_OF_SETS 1\nBEGIN_DATA\n127.5 127.5 127.5\nEND_DATA\n");
    const auto result = platform::runTool({transicc->string(), "-i", "*sRGB", "-o", "*Lab",
                                           (dir.path() / "in.txt").string(), (dir.path() / "out.txt").string()});
    ASSERT_TRUE(result.succeeded()) << result.standardError;
    const std::string out = testing_support::readText(dir.path() / "out.txt");
    // The newline in the search text matters: without it the search would stop at
    // BEGIN_DATA_FORMAT. The 11 skipped characters are the ten of BEGIN_DATA plus that newline.
    // The row then starts with a sample number, which is read first to reach L.
    const auto data = out.find("BEGIN_DATA\n");
    ASSERT_NE(data, std::string::npos) << out;
    std::istringstream fields(out.substr(data + 11));
    double id = 0, L = 0;
    fields >> id >> L;
    EXPECT_NEAR(LabValueConvertion::convertRGBtoLAB({0.5, 0.5, 0.5})[0], L, 0.05);
}

TEST(PatchSampler, FreshSamplerAndNoImage) {
    PatchSampler sampler;
    EXPECT_EQ(sampler.colorSample().RGB, (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(sampler.sampleRect(), ScanRect());
    EXPECT_EQ(sampler.sampleSize(), ScanSize());
    EXPECT_EQ(sampler.sampleOrigin(), ScanPoint());
    EXPECT_FALSE(sampler.ciSampleImage());
    EXPECT_EQ(sampler.context().workingSpace, ScanRenderContext::WorkingSpace::linearSRGB);
    sampler.setSampleOrigin({3, 4});
    sampler.setSampleSize({5, 6});
    // Without an image the update does nothing: even the rectangle stays at its default, although
    // origin and size have been set. The direct call with a rectangle leaves the sample alone as
    // well.
    sampler.updateSample();
    EXPECT_EQ(sampler.sampleRect(), ScanRect());
    sampler.updateColorInformation({0, 0, 10, 10});
    EXPECT_EQ(sampler.colorSample().RGB, (std::vector<double>{0, 0, 0}));
}

TEST(PatchSampler, AveragesInLinearLight) {
    PatchSampler sampler;
    sampler.setCiSampleImage(ScanImage::make(paint(40, 20, {0, 0, 0}, std::array<double, 3>{1, 1, 1})));
    sampler.setSampleOrigin({0, 0});
    sampler.setSampleSize({40, 20});
    sampler.updateSample();
    EXPECT_EQ(sampler.sampleRect(), ScanRect(0, 0, 40, 20));
    ASSERT_EQ(sampler.colorSample().RGB.size(), 3u);
    // Half black and half white average to 0.5 in linear light, which encodes to 1.055 *
    // 0.5^(1/2.4) - 0.055 = 0.735357. Averaging the encoded values gives 0.5, so the two working
    // spaces cannot be confused.
    for (double v : sampler.colorSample().RGB) EXPECT_NEAR(v, 0.735357, 1e-5);
    // The same average taken on the encoded values.
    sampler.setContext({ScanRenderContext::WorkingSpace::encoded});
    sampler.updateSample();
    for (double v : sampler.colorSample().RGB) EXPECT_NEAR(v, 0.5, 1e-5);
}

TEST(PatchSampler, RectanglesAreTakenAsGiven) {
    PatchSampler sampler;
    // Left half 0.2, right half 0.8 (y up: the extent starts at (100, 50)).
    sampler.setCiSampleImage(ScanImage::make(paint(20, 10, {0.2, 0.2, 0.2}, std::array<double, 3>{0.8, 0.8, 0.8}), {100, 50}));
    struct Case {
        const char* name;
        ScanPoint origin;
        ScanSize size;
        double expected;
    };
    // The image covers x from 100 to 120 and y from 50 to 60, split at x = 110. A size of (-10,
    // -10) from (120, 60) therefore spans 110 to 120 and reads the right half. Zero width and a
    // rectangle wholly outside give 0.
    const Case cases[] = {
        {"left half", {100, 50}, {10, 10}, 0.2},
        {"right half by a negative size", {120, 60}, {-10, -10}, 0.8},
        {"fractional pixels", {101.5, 52.25}, {3.25, 2.5}, 0.2},
        {"zero width", {105, 50}, {0, 10}, 0},
        {"wholly outside", {0, 0}, {10, 10}, 0},
    };
    for (const auto& c : cases) {
        // Starts each case from a value that no case expects. A result of 0 then proves that the
        // sample was overwritten and not merely left over.
        sampler.setColorSample(ColorSample{{0.5, 0.5, 0.5}});
        sampler.setSampleOrigin(c.origin);
        sampler.setSampleSize(c.size);
        sampler.updateSample();
        ASSERT_EQ(sampler.colorSample().RGB.size(), 3u) << c.name;
        EXPECT_NEAR(sampler.colorSample().RGB[0], c.expected, 1.0 / 65535) << c.name;
    }
    // Half outside: outside counts as transparent black.
    sampler.setSampleOrigin({90, 50});
    sampler.setSampleSize({20, 10});
    sampler.updateSample();
    // The rectangle spans x from 90 to 110, and only its right half lies on the image. The linear
    // value of 0.2 is halved and encoded again, giving about 0.136. VLMCalibrationTargetReader
    // differs here: it averages over the part inside.
    EXPECT_NEAR(sampler.colorSample().RGB[0], ScanImaging::encodeSRGB(ScanImaging::decodeSRGB(0.2) / 2), 1e-4);
    // An image without bounds cannot be averaged: the sample stays.
    sampler.setCiSampleImage(ScanImage::unbounded());
    sampler.updateSample();
    EXPECT_NEAR(sampler.colorSample().RGB[0], ScanImaging::encodeSRGB(ScanImaging::decodeSRGB(0.2) / 2), 1e-4);
}

TEST(PatchSampler, SamplesHaveThreeComponentsFromRGBA) {
    auto image = Image::create(4, 4, PixelFormat::rgba8());
    imaging::fill(image->mutableView(), {0, 0, 4, 4}, {0.4, 0.6, 0.8, 1});
    PatchSampler sampler;
    sampler.setCiSampleImage(ScanImage::make(std::move(*image)));
    sampler.updateColorInformation({0, 0, 4, 4});
    ASSERT_EQ(sampler.colorSample().RGB.size(), 3u);
    // The source has 8 bits per channel, so the expected value is the nearest 8-bit step, here 153
    // / 255. Alpha is dropped from the sample.
    EXPECT_NEAR(sampler.colorSample().RGB[1], std::round(0.6 * 255) / 255, 1.0 / 65535);
}

TEST(ConvertToWorkingColorSpace, WritesItsStepsAndConvertsLazily) {
    PatchSampler sampler;
    // The default sRGB tag of paint() carries no ICC profile, so it counts as having no embedded
    // colour space. The image comes back as the same object, only with a warning printed.
    const ScanImageRef untagged = ScanImage::make(paint(4, 4, {0.5, 0.5, 0.5}));
    ScanImageRef result;
    EXPECT_EQ(capturedStdout([&] { result = sampler.convertToWorkingColorSpace(untagged); }),
              "⚠️ Warning: Image has no embedded color space, will assume sRGB during render\n");
    EXPECT_EQ(result, untagged);

    const ScanImageRef srgb = ScanImage::make(paint(4, 4, {0.5, 0.5, 0.5}, {}, ColorTag::icc(srgbProfile())));
    EXPECT_EQ(capturedStdout([&] { result = sampler.convertToWorkingColorSpace(srgb); }),
              "📸 Source color space: sRGB IEC61966-2.1\n✓ Image is already in sRGB - no conversion needed\n");
    EXPECT_EQ(result, srgb);

    const ScanImageRef adobe = ScanImage::make(paint(4, 4, {0.5, 0.5, 0.5}, {}, ColorTag::icc(adobeLikeProfile())), {7, 9});
    EXPECT_EQ(capturedStdout([&] { result = sampler.convertToWorkingColorSpace(adobe); }),
              "📸 Source color space: Adobe RGB (1998)\n"
              "🔄 Converting from Adobe RGB (1998) to sRGB (filter graph only, no rendering)\n"
              "✓ Color space filter applied to filter graph\n");
    // A real conversion yields a new image with the same extent, including its (7, 9) offset. Its
    // pixel source is a ColorSpaceConversion, so the work is put off until the pixels are read.
    ASSERT_NE(result, adobe);
    EXPECT_EQ(result->extent(), adobe->extent());
    EXPECT_TRUE(dynamic_cast<const ColorSpaceConversion*>(result->pixels().get()));

    const ScanImageRef described = ScanImage::make(paint(4, 4, {0.5, 0.5, 0.5}, {}, ColorTag::icc(adobeLikeProfile("Wide Gamut Scanner"))));
    EXPECT_THAT(capturedStdout([&] { sampler.convertToWorkingColorSpace(described); }),
                testing::StartsWith("📸 Source color space: Wide Gamut Scanner\n"));
    const ScanImageRef unnamed = ScanImage::make(paint(4, 4, {0.5, 0.5, 0.5}, {}, ColorTag::linearSRGB()));
    EXPECT_THAT(capturedStdout([&] { sampler.convertToWorkingColorSpace(unnamed); }),
                testing::StartsWith("📸 Source color space: Linear sRGB\n🔄 Converting from Linear sRGB"));
}

// Real files: written with and without a profile, read back through the file readers and sampled.
TEST(PatchSampler, UniformPatchesOfRealFilesReadTheirPaintedValue) {
    platform::TemporaryDirectory dir;
    const std::array<double, 3> painted{0.6, 0.45, 0.2};
    const auto adobe = adobeLikeProfile();
    // What Little CMS makes of the painted 16-bit colour in sRGB.
    std::array<float, 3> expectedAdobe{};
    {
        cmsHPROFILE in = cmsOpenProfileFromMem(adobe.data(), static_cast<cmsUInt32Number>(adobe.size()));
        cmsHPROFILE out = cmsCreate_sRGBProfile();
        cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_RGB_16, out, TYPE_RGB_FLT, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
        const std::uint16_t pixel[3] = {static_cast<std::uint16_t>(std::lround(0.6 * 65535)),
                                        static_cast<std::uint16_t>(std::lround(0.45 * 65535)),
                                        static_cast<std::uint16_t>(std::lround(0.2 * 65535))};
        cmsDoTransform(t, pixel, expectedAdobe.data(), 1);
        cmsDeleteTransform(t);
        cmsCloseProfile(in);
        cmsCloseProfile(out);
    }
    struct Case {
        const char* file;
        std::optional<std::vector<std::uint8_t>> profile;
        std::array<double, 3> expected;
    };
    const Case cases[] = {
        {"srgb.tif", srgbProfile(), painted},
        {"srgb.png", srgbProfile(), painted},
        {"adobe.tif", adobe, {expectedAdobe[0], expectedAdobe[1], expectedAdobe[2]}},
        {"adobe.png", adobe, {expectedAdobe[0], expectedAdobe[1], expectedAdobe[2]}},
        {"none.tif", std::nullopt, painted},
    };
    for (const auto& c : cases) {
        const auto path = dir.path() / c.file;
        Image image = paint(64, 48, painted, {}, c.profile ? ColorTag::icc(*c.profile) : ColorTag::sRGB());
        imaging::TiffWriteOptions tiffOptions;
        // Without a profile the flag must be off, since the check after reading relies on the tag
        // kind: icc when a profile was embedded, sRGB when there was none.
        tiffOptions.embedProfile = c.profile.has_value();
        imaging::PngWriteOptions pngOptions;
        pngOptions.embedProfile = c.profile.has_value();
        const auto written = path.extension() == ".png" ? imaging::writePNG(path, image, pngOptions)
                                                        : imaging::writeTIFF(path, image, tiffOptions);
        ASSERT_TRUE(written) << written.error().message;
        auto decoded = imaging::readImageFile(path);
        ASSERT_TRUE(decoded) << decoded.error().message;
        EXPECT_EQ(decoded->colorTag().kind(), c.profile ? ColorTag::Kind::icc : ColorTag::Kind::sRGB) << c.file;
        PatchSampler sampler;
        testing::internal::CaptureStdout();
        sampler.setCiSampleImage(sampler.convertToWorkingColorSpace(ScanImage::make(std::move(*decoded))));
        testing::internal::GetCapturedStdout();
        // The rectangle ends at (48, 38), inside the 64 by 48 image, so no outside area darkens
        // the mean.
        sampler.setSampleOrigin({8, 8});
        sampler.setSampleSize({40, 30});
        sampler.updateSample();
        ASSERT_EQ(sampler.colorSample().RGB.size(), 3u);
        for (std::size_t k = 0; k < 3; ++k) {
            // The tolerance is one 16-bit step, so the whole path must keep 16-bit precision. At 8
            // bits 0.45 would become 115 / 255, about 0.001 off, whereas 0.6 and 0.2 fall exactly
            // on 8-bit steps and would hide the loss.
            EXPECT_NEAR(sampler.colorSample().RGB[k], c.expected[k], 1.0 / 65535) << c.file << " channel " << k;
        }
    }
}

TEST(CalibrationData, DefaultsCompletenessAndReset) {
    CalibrationData data;
    EXPECT_EQ(data.whitePatch().referenceLab, CIELab(95, 0, 0));
    EXPECT_EQ(data.midPatch().referenceLab, CIELab(50, 0, 0));
    EXPECT_EQ(data.blackPatch().referenceLab, CIELab(10, 0, 0));
    EXPECT_FALSE(data.isComplete());
    for (CalibrationPoint* p : {&data.modifyWhitePatch(), &data.modifyMidPatch(), &data.modifyBlackPatch()}) {
        p->measuredLab = CIELab(1, 2, 3);
    }
    EXPECT_FALSE(data.isComplete()) << "measured Lab alone does not complete a calibration";
    data.modifyWhitePatch().measuredRGB = ColorSample{{1, 1, 1}};
    data.modifyMidPatch().measuredRGB = ColorSample{{0.5, 0.5, 0.5}};
    EXPECT_FALSE(data.isComplete());
    // Completeness asks whether all three points have a measured RGB sample, not what it holds, so
    // pure black counts.
    data.modifyBlackPatch().measuredRGB = ColorSample{{0, 0, 0}};
    EXPECT_TRUE(data.isComplete());
    // Reset drops the measurements but keeps the reference values, so the object can be measured
    // again straight away.
    data.reset();
    EXPECT_FALSE(data.isComplete());
    EXPECT_FALSE(data.midPatch().measuredLab);
    EXPECT_EQ(data.blackPatch().referenceLab, CIELab(10, 0, 0));
    const CalibrationData custom(92, 45, 8);
    // The arguments are the white, mid and black reference L* in that order, and a new point
    // equals one built from its L* alone.
    EXPECT_EQ(custom.midPatch(), CalibrationPoint(45));
    EXPECT_NE(SampleMode::manual, SampleMode::deSkew);
}
