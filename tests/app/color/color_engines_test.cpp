/*
 * Checks the printer colour engines: the conversion of pictures to a printer's RGB, the soft proof
 * in sRGB and the Lab probe. Expected values come from the same work done by Little CMS directly,
 * or by its tificc tool, on the same pixels and a small profile built in memory. A managed render
 * takes a band source strip by strip through ROMM RGB to the printer, then draws the overlay and,
 * for 8 bits, reduces the samples. Thread count and cancellation token are set outside the render
 * call, so the count has to be put back afterwards.
 */
#include "app/color/color_engines.h"

#include "platform/files.h"
#include "platform/imaging/image_files.h"
#include "platform/imaging/parallel.h"
#include "platform/imaging/render_cancellation.h"
#include "platform/tool_runner.h"

#include "support/icc_test_profiles.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <cstring>
#include <fstream>

using namespace color;
using namespace documents;

namespace {

using namespace imaging;

// An RGB output profile made by Little CMS: a narrow, gamma-2.2 printer space.
std::vector<std::uint8_t> printerProfile() {
    // The three entries are the x, y, Y of red, green and blue. Green at 0.30, 0.55 is less
    // saturated than the sRGB green at 0.30, 0.60, so pure sRGB green is out of this printer's
    // gamut, which the alarm test below needs.
    return testing_support::rgbProfileBytes({{0.60, 0.33, 1.0}, {0.30, 0.55, 1.0}, {0.17, 0.10, 1.0}}, 2.2,
                                            cmsSigOutputClass);
}

// Also of output class, so a refusal comes from its gray colour space and not from its class.
std::vector<std::uint8_t> grayPrinterProfile() { return testing_support::grayProfileBytes(1.8, cmsSigOutputClass); }

// A header-only CMYK printer profile: enough for every check that looks at the colour space.
std::vector<std::uint8_t> cmykPlaceholderProfile() { return testing_support::cmykPlaceholderProfileBytes(); }

// Fills an image with scattered but repeatable samples: the same arguments give the same pixels,
// so two copies can be compared. The fourth channel is alpha and stays opaque.
Image pattern(int width, int height, PixelFormat format, ColorTag tag) {
    auto image = Image::create(width, height, format, tag);
    const int channels = format.channels();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                // The fractional part spreads neighbouring samples over 0 to 1. For x = 1, y = 0,
                // c = 0 the product is 31 × 0.61803398875 = 19.159, so t = 0.159, stored as 10423
                // in 16 bits or 40 in 8.
                const double t = std::fmod((x * 31 + y * 17 + c * 71) * 0.61803398875, 1.0);
                const std::size_t i = static_cast<std::size_t>(x) * channels + c;
                // Any sample type other than u16 is written as 8-bit, so callers must pass one of
                // these two.
                if (format.sampleType == SampleType::u16) {
                    image->rowAs<std::uint16_t>(y)[i] = c == 3 ? 65535 : static_cast<std::uint16_t>(t * 65535);
                } else {
                    image->rowAs<std::uint8_t>(y)[i] = c == 3 ? 255 : static_cast<std::uint8_t>(t * 255);
                }
            }
        }
    }
    return std::move(*image);
}

// Hides an Image behind the plain BandSource interface and counts the row requests. It shows
// whether and how often an engine asked for rows, and it keeps the engine from recognising a
// picture in memory.
class CountingSource : public BandSource {
public:
    explicit CountingSource(Image image) : image_(std::move(image)) {}
    int width() const override { return image_.width(); }
    int height() const override { return image_.height(); }
    PixelFormat format() const override { return image_.format(); }
    ColorTag colorTag() const override { return image_.colorTag(); }
    ImagingStatus renderRows(int y0, int n, const MutableImageView& d) const override {
        ++calls;
        return image_.renderRows(y0, n, d);
    }
    mutable int calls = 0;

private:
    Image image_;
};

TEST(PellorColorEngine, StripsHold64MiBOfRGBA16Rows) {
    // A row takes 8 bytes per pixel, and 64 MiB are 67108864 bytes: 67108864 ÷ 800 = 83886.08,
    // rounded down.
    EXPECT_EQ(PellorColorEngine::stripHeight(100), 83886);
    EXPECT_EQ(PellorColorEngine::stripHeight(10000), 838);
    EXPECT_EQ(PellorColorEngine::stripHeight(1), 8388608);
    // Only 8 rows of this width would fit, so the lower bound of 64 rows applies and the strip
    // exceeds 64 MiB.
    EXPECT_EQ(PellorColorEngine::stripHeight(1'000'000), 64);
}

TEST(PellorColorEngine, OnlyRGBPrinterProfilesMakeEngines) {
    EXPECT_NE(PellorColorEngine::make(printerProfile(), 0, false), nullptr);
    EXPECT_NE(PellorColorEngine::make(printerProfile(), 1, true), nullptr);
    for (const auto& bytes : {grayPrinterProfile(), cmykPlaceholderProfile(), std::vector<std::uint8_t>(500, 'x'),
                              std::vector<std::uint8_t>{}}) {
        EXPECT_EQ(PellorColorEngine::make(bytes, 0, false), nullptr);
        EXPECT_EQ(PellorSoftProofEngine::make(bytes, "key", 0, false, true), nullptr);
        // The probe is made even so, because its sRGB to Lab half needs no printer; just the
        // printed values are missing.
        auto probe = PellorLabProbe::make(std::span<const std::uint8_t>(bytes), "key", 0, false);
        ASSERT_NE(probe, nullptr);
        EXPECT_FALSE(probe->hasPrinterTransforms());
        EXPECT_EQ(probe->printedLab(10, 20, 30), std::nullopt);
    }
    const Image image = pattern(4, 4, PixelFormat::rgba16(), ColorTag::sRGB());
    EXPECT_EQ(PellorColorEngine::renderManagedRGB(image, 16, cmykPlaceholderProfile(), 0, false), std::nullopt);
}

// The same conversion done with Little CMS alone: sRGB → ROMM RGB, then the engine's ROMM → printer transform.
Image referenceConversion(const Image& source, const std::vector<std::uint8_t>& printer, int intent, bool bpc) {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    const cmsCIExyY white = {0.34567, 0.3585, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.7347, 0.2653, 1.0}, {0.1596, 0.8404, 1.0}, {0.0366, 0.0001, 1.0}};
    // One curve serves all three channels. The profile keeps its own copy, so the curve can be
    // freed right after.
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 1.8);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE romm = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(gamma);
    cmsHPROFILE device = cmsOpenProfileFromMem(printer.data(), static_cast<cmsUInt32Number>(printer.size()));
    // This step has a fixed intent; the caller's intent and black point compensation apply only to
    // the step to the printer. Keeping two transforms with 16-bit ROMM pixels between them
    // matters, since a single combined transform could round differently and the byte comparison
    // would fail.
    cmsHTRANSFORM toROMM = cmsCreateTransform(srgb, TYPE_RGBA_16, romm, TYPE_RGBA_16, INTENT_RELATIVE_COLORIMETRIC,
                                              cmsFLAGS_COPY_ALPHA);
    cmsHTRANSFORM toPrinter =
        cmsCreateTransform(romm, TYPE_RGBA_16, device, TYPE_RGBA_16, static_cast<cmsUInt32Number>(intent),
                           cmsFLAGS_COPY_ALPHA | cmsFLAGS_HIGHRESPRECALC | (bpc ? cmsFLAGS_BLACKPOINTCOMPENSATION : 0));
    auto out = Image::create(source.width(), source.height(), PixelFormat::rgba16());
    const auto rowBytes = static_cast<cmsUInt32Number>(out->rowBytes());
    // Line strides are passed for each side because the rows of the two images may be padded
    // differently.
    cmsDoTransformLineStride(toROMM, source.row(0), out->row(0), static_cast<cmsUInt32Number>(source.width()),
                             static_cast<cmsUInt32Number>(source.height()), static_cast<cmsUInt32Number>(source.rowBytes()),
                             rowBytes, 0, 0);
    // Converting in place works because input and output pixels have the same size and stride.
    cmsDoTransformLineStride(toPrinter, out->row(0), out->row(0), static_cast<cmsUInt32Number>(source.width()),
                             static_cast<cmsUInt32Number>(source.height()), rowBytes, rowBytes, 0, 0);
    cmsDeleteTransform(toROMM);
    cmsDeleteTransform(toPrinter);
    cmsCloseProfile(srgb);
    cmsCloseProfile(romm);
    cmsCloseProfile(device);
    return std::move(*out);
}

TEST(PellorColorEngine, ManagedRenderIsLittleCMSOnTheSamePixelsForAnyThreadCount) {
    const auto printer = printerProfile();
    const Image source = pattern(203, 150, PixelFormat::rgba16(), ColorTag::sRGB());
    const Image expected = referenceConversion(source, printer, 1, true);
    // Once with one thread and once with 0, the setting put back at the end; dividing the rows
    // among threads must not change a single byte.
    for (int threads : {1, 0}) {
        setImagingThreadCount(threads);
        auto rendered = PellorColorEngine::renderManagedRGB(source, 16, printer, 1, true);
        ASSERT_TRUE(rendered);
        EXPECT_EQ(rendered->format(), PixelFormat::rgba16());
        EXPECT_EQ(rendered->colorTag(), ColorTag::icc(printer));
        for (int y = 0; y < 150; ++y) {
            // 203 pixels of 8 bytes; padding at the end of a row is not compared.
            ASSERT_EQ(std::memcmp(rendered->row(y), expected.row(y), 203 * 8), 0) << "row " << y << ", " << threads;
        }
    }
    setImagingThreadCount(0);
}

TEST(PellorColorEngine, ManagedRenderAgreesWithTificcOnTheSameROMMPixels) {
    platform::TemporaryDirectory folder("pellor-engine");
    const auto printer = printerProfile();
    {
        // The block closes the file, so its bytes are written out before tificc opens it.
        std::ofstream out(folder.path() / "printer.icc", std::ios::binary);
        out.write(reinterpret_cast<const char*>(printer.data()), static_cast<std::streamsize>(printer.size()));
    }
    // ROMM pixels: the engine takes them as they are; tificc reads the same RGB from a TIFF carrying ROMM.
    const Image romm = pattern(120, 80, PixelFormat::rgba16(), ColorTag::rommRGB());
    auto rgb = Image::create(120, 80, PixelFormat::rgb16(), ColorTag::rommRGB());
    for (int y = 0; y < 80; ++y) {
        for (int x = 0; x < 120; ++x) {
            for (int c = 0; c < 3; ++c) rgb->rowAs<std::uint16_t>(y)[x * 3 + c] = romm.rowAs<std::uint16_t>(y)[x * 4 + c];
        }
    }
    ASSERT_TRUE(writeTIFF(folder.path() / "romm.tif", *rgb));
    // ICC intents 0, 1 and 3: perceptual, relative colorimetric with black point compensation,
    // absolute colorimetric.
    for (const auto& [intent, bpc] : {std::pair{0, false}, std::pair{1, true}, std::pair{3, false}}) {
        // -c2 asks for the high-resolution precalculation, like cmsFLAGS_HIGHRESPRECALC in the
        // reference conversion above, and -w16 for 16-bit output.
        std::vector<std::string> argv{"tificc", "-c2", "-w16", "-t" + std::to_string(intent),
                                      "-o" + (folder.path() / "printer.icc").string()};
        if (bpc) argv.push_back("-b");
        argv.push_back((folder.path() / "romm.tif").string());
        argv.push_back((folder.path() / "printed.tif").string());
        const auto result = platform::runTool(argv);
        ASSERT_TRUE(result.succeeded()) << result.standardError;
        auto printed = readImageFile(folder.path() / "printed.tif");
        ASSERT_TRUE(printed) << printed.error().message;
        auto rendered = PellorColorEngine::renderManagedRGB(romm, 16, printer, static_cast<std::uint8_t>(intent), bpc);
        ASSERT_TRUE(rendered);
        int worst = 0;
        for (int y = 0; y < 80; ++y) {
            for (int x = 0; x < 120; ++x) {
                for (int c = 0; c < 3; ++c) {
                    // The samples promote to int, so the difference can be negative before abs;
                    // the strides are 4 for RGBA and 3 for RGB.
                    worst = std::max(worst, std::abs(rendered->rowAs<std::uint16_t>(y)[x * 4 + c] -
                                                     printed->rowAs<std::uint16_t>(y)[x * 3 + c]));
                }
            }
        }
        EXPECT_LE(worst, 1) << "intent " << intent;
    }
}

TEST(PellorColorEngine, EightBitsRoundToTheNearestCodeAndTheOverlayIsDrawnFirst) {
    // Alpha passes the transform unchanged, so it shows the 16 → 8-bit step exactly.
    auto image = Image::create(3, 1, PixelFormat::rgba16(), ColorTag::rommRGB());
    // 386 tells rounding from cutting off: 386 >> 8 is 1, but the nearest 8-bit code is 2, since
    // 386 ÷ 257 = 1.502. 128 is the last value that still gives 0.
    const std::uint16_t alphas[3] = {128, 386, 65535};
    for (int x = 0; x < 3; ++x) image->rowAs<std::uint16_t>(0)[x * 4 + 3] = alphas[x];
    bool drew = false;
    auto eight = PellorColorEngine::renderManagedRGB(*image, 8, printerProfile(), 0, false,
                                                     [&](const MutableImageView& bitmap) {
                                                         drew = true;
                                                         EXPECT_EQ(bitmap.format(), PixelFormat::rgba16());
                                                         // The mark is a 16-bit sample in the printer's
                                                         // space; (65535 + 128) ÷ 257 is cut to 255 in the
                                                         // result.
                                                         bitmap.rowAs<std::uint16_t>(0)[0] = 65535;  // a mark
                                                     });
    ASSERT_TRUE(eight);
    EXPECT_TRUE(drew);
    EXPECT_EQ(eight->format(), PixelFormat::rgba8());
    EXPECT_EQ(eight->row(0)[3], 0);    // (128 + 128) ÷ 257
    EXPECT_EQ(eight->row(0)[7], 2);    // (386 + 128) ÷ 257
    EXPECT_EQ(eight->row(0)[11], 255);
    EXPECT_EQ(eight->row(0)[0], 255);  // the overlay, after the conversion
}

TEST(PellorColorEngine, ACancelledRenderGivesNothingAndRendersNoStrip) {
    CountingSource source(pattern(10, 10, PixelFormat::rgba16(), ColorTag::sRGB()));
    auto token = std::make_shared<RenderCancellation>();
    token->cancel();
    // The render has no token argument; it finds the token through this scope, which must
    // therefore be alive during the call.
    RenderCancellation::Scope scope(token);
    EXPECT_EQ(PellorColorEngine::renderManagedRGB(source, 16, printerProfile(), 0, false), std::nullopt);
    EXPECT_EQ(source.calls, 0);
}

TEST(PellorColorEngine, LazyAndGraySourcesAreConvertedStripByStrip) {
    auto gray = Image::create(5, 300, PixelFormat::gray16(), ColorTag::grayGamma22());
    for (int y = 0; y < 300; ++y) {
        for (int x = 0; x < 5; ++x) gray->rowAs<std::uint16_t>(y)[x] = static_cast<std::uint16_t>(y * 200);
    }
    CountingSource source(std::move(*gray));
    auto rendered = PellorColorEngine::renderManagedRGB(source, 16, printerProfile(), 1, false);
    ASSERT_TRUE(rendered);
    EXPECT_EQ(source.calls, 1);  // 300 rows fit one strip
    EXPECT_EQ(rendered->rowAs<std::uint16_t>(299)[3], 65535);  // opaque
    // Compares green in the first pixel of two rows: gray 59800 must print lighter than gray 2000.
    EXPECT_GT(rendered->rowAs<std::uint16_t>(299)[1], rendered->rowAs<std::uint16_t>(10)[1]);
}

TEST(PellorSoftProofEngine, ProofsLikeLittleCMSAndPaintsOutOfGamutInTheAlarmColour) {
    const auto printer = printerProfile();
    auto engine = PellorSoftProofEngine::make(printer, "printer.icc|relativeColorimetric|false|true", 1, false, true);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->cacheKey(), "printer.icc|relativeColorimetric|false|true");
    auto image = Image::create(2, 1, PixelFormat::rgba8());
    const std::uint8_t pixels[8] = {0, 255, 0, 255, 128, 128, 128, 200};  // saturated green, translucent gray
    std::copy(pixels, pixels + 8, image->row(0));
    auto proofed = engine->apply(*image);
    ASSERT_TRUE(proofed);
    // The green pixel is replaced by the alarm colour, magenta.
    EXPECT_EQ(proofed->row(0)[0], 255);
    EXPECT_EQ(proofed->row(0)[1], 0);
    EXPECT_EQ(proofed->row(0)[2], 255);
    EXPECT_EQ(proofed->row(0)[7], 200);  // alpha copied

    // Without the gamut check: Little CMS's own proofing transform on the same pixels.
    auto plain = PellorSoftProofEngine::make(printer, "k", 1, false, false);
    auto result = plain->apply(*image);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE device = cmsOpenProfileFromMem(printer.data(), static_cast<cmsUInt32Number>(printer.size()));
    // cmsFLAGS_SOFTPROOFING makes Little CMS simulate the printer; without it the device profile
    // would be ignored and sRGB would go straight to sRGB.
    cmsHTRANSFORM proof = cmsCreateProofingTransform(srgb, TYPE_RGBA_8, srgb, TYPE_RGBA_8, device, 1,
                                                     INTENT_RELATIVE_COLORIMETRIC,
                                                     cmsFLAGS_COPY_ALPHA | cmsFLAGS_SOFTPROOFING);
    std::uint8_t expected[8];
    cmsDoTransform(proof, pixels, expected, 2);
    cmsDeleteTransform(proof);
    cmsCloseProfile(srgb);
    cmsCloseProfile(device);
    EXPECT_EQ(std::memcmp(result->row(0), expected, 8), 0);
    EXPECT_NE(result->row(0)[1], 0);  // no alarm in this engine
}

// Pictures in memory take a shorter way through the engine than other band sources: every way gives the same
// bytes, for sRGB pictures (also those tagged with the sRGB profile files are written with) and pictures of
// other spaces (converted to sRGB first), RGB and RGBA, with and without the gamut check, over several bands
// and a partial last one. One engine serves all in turn, so a transform kept for one space must not be used for
// the next.
TEST(PellorSoftProofEngine, PicturesInMemoryProofLikeAnyBandSource) {
    const auto printer = printerProfile();
    std::vector<std::uint8_t> ownSRGB = *profileBytesForTag(ColorTag::sRGB(), ChannelLayout::rgb);
    // Changes one bit in the date field of the profile header: same colours, but no longer the
    // same bytes.
    ownSRGB[30] ^= 1;  // written at another time
    // The printer's tag stands twice with other spaces between, so its transform is needed again
    // after others have been in use.
    const std::vector<ColorTag> tags{ColorTag::sRGB(),     ColorTag::icc(printer), ColorTag::rommRGB(),
                                     ColorTag::device(),   ColorTag::icc(ownSRGB), ColorTag::icc(printer)};
    for (const bool gamutCheck : {false, true}) {
        auto engine = PellorSoftProofEngine::make(printer, "k", 0, true, gamutCheck);
        ASSERT_NE(engine, nullptr);
        for (std::size_t t = 0; t < tags.size(); ++t) {
            for (const PixelFormat format : {PixelFormat::rgb8(), PixelFormat::rgba8()}) {
                SCOPED_TRACE(testing::Message() << (gamutCheck ? "gamut check, " : "plain, ") << "tag " << t
                                                << (format.hasAlpha() ? ", RGBA" : ", RGB"));
                Image picture = pattern(301, 77, format, tags[t]);
                if (format.hasAlpha()) picture.row(5)[3] = 90;  // some alpha to copy
                // pattern gives the same pixels again, so this copy can move into the source while
                // picture goes to the engine directly.
                Image bandedCopy = pattern(301, 77, format, tags[t]);
                if (format.hasAlpha()) bandedCopy.row(5)[3] = 90;
                const CountingSource source(std::move(bandedCopy));
                const auto expected = engine->apply(source);
                ASSERT_TRUE(expected);
                // Rows were really requested, so the expected bytes came the general way.
                ASSERT_GT(source.calls, 0);
                const auto proofed = engine->apply(picture);
                ASSERT_TRUE(proofed);
                ASSERT_EQ(proofed->format(), PixelFormat::rgba8());
                // The result has four channels for RGB input too, hence 301 × 4 bytes a row.
                for (int y = 0; y < 77; ++y)
                    ASSERT_EQ(std::memcmp(proofed->row(y), expected->row(y), 301 * 4), 0) << "row " << y;
            }
        }
    }
}

TEST(PellorLabProbe, WhiteIsL100AndPrintedLabFollowsThePrinter) {
    auto bare = PellorLabProbe::make(std::nullopt, "none", 0, false);
    ASSERT_NE(bare, nullptr);
    const CIELab white = bare->lab(255, 255, 255);
    EXPECT_NEAR(white.L, 100, 0.01);
    EXPECT_NEAR(white.a, 0, 0.01);
    EXPECT_NEAR(white.b, 0, 0.01);
    EXPECT_EQ(bare->printedLab(255, 255, 255), std::nullopt);
    EXPECT_EQ(bare->cacheKey(), "none");

    const auto printer = printerProfile();
    auto probe = PellorLabProbe::make(std::span<const std::uint8_t>(printer), "p", 1, false);
    ASSERT_TRUE(probe->hasPrinterTransforms());
    const auto printed = probe->printedLab(0, 255, 0);
    ASSERT_TRUE(printed);
    // Little CMS alone: sRGB → printer with the intent, printer → Lab relative colorimetric.
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE device = cmsOpenProfileFromMem(printer.data(), static_cast<cmsUInt32Number>(printer.size()));
    // A null white point means D50.
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM toDevice = cmsCreateTransform(srgb, TYPE_RGB_DBL, device, TYPE_RGB_DBL, 1, 0);
    cmsHTRANSFORM toLab = cmsCreateTransform(device, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    // Double RGB runs from 0 to 1, so this is the 8-bit 0, 255, 0 given to the probe.
    const double green[3] = {0, 1, 0};
    double deviceValues[3], expected[3];
    cmsDoTransform(toDevice, green, deviceValues, 1);
    cmsDoTransform(toLab, deviceValues, expected, 1);
    cmsDeleteTransform(toDevice);
    cmsDeleteTransform(toLab);
    cmsCloseProfile(srgb);
    cmsCloseProfile(device);
    cmsCloseProfile(lab);
    EXPECT_NEAR(printed->L, expected[0], 1e-9);
    EXPECT_NEAR(printed->a, expected[1], 1e-9);
    EXPECT_NEAR(printed->b, expected[2], 1e-9);
    EXPECT_NE(printed->a, probe->lab(0, 255, 0).a);  // the printer is not sRGB
    // Relative colorimetric maps the paper white to the Lab white, hence L close to 100.
    EXPECT_NEAR(probe->printedLab(255, 255, 255)->L, 100, 0.5);
}

}  // namespace
