/*
 * Exercises the reading, probing, lazy opening and writing of TIFF, PNG and JPEG images, on files
 * in a temporary folder or on bytes built in memory. The input comes from the writers under test,
 * from outside tools such as tiffcp, or from raw-file helpers and hand-made headers for layouts
 * and damage the writers do not produce. A read ends either in an image, whose format, tag,
 * resolution and pixels are compared, or in an error whose code and message are checked. Where a
 * small file claims a huge picture, the read runs in a child process so that its peak memory can
 * be measured.
 */
#include "imaging_test_support.h"
#include "tests/support/fax_tiffs.h"
#include "tests/support/test_support.h"

#include "platform/files.h"
#include "platform/imaging/icc.h"
#include "platform/imaging/image_files.h"
#include "platform/imaging/jpeg_writer.h"
#include "platform/imaging/parallel.h"
#include "platform/imaging/recipe.h"
#include "platform/tool_runner.h"

#include <gtest/gtest.h>
#include <lcms2.h>
#include <png.h>
#include <tiffio.h>
#include <unistd.h>
#include <zlib.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <fstream>

namespace {

using namespace imaging;
using imaging_test::difference;
using imaging_test::makeImage;
using imaging_test::patternImage;
using imaging_test::readBytes;
using imaging_test::sampleAt;
namespace fs = std::filesystem;

// gtest builds a new fixture for each test, so the folder starts empty every time. Tests can
// therefore reuse names such as page.tif and count the folder's entries to find leftovers.
class ImageFiles : public ::testing::Test {
protected:
    platform::TemporaryDirectory folder{"pellor-imaging"};
    // Only joins the path; nothing is created, so it also serves for files that are meant to be
    // missing.
    fs::path file(const std::string& name) const { return folder.path() / name; }

    // For files that should read. A failure is recorded with its message and an empty image is
    // returned, so the test goes on to its own checks; tests of refused files call readImageFile
    // themselves to look at the error.
    Image read(const fs::path& path, const ImageReadOptions& options = {}) {
        auto image = readImageFile(path, options);
        EXPECT_TRUE(image) << image.error().message;
        return image ? std::move(*image) : Image();
    }

    // Runs argv[0] with the remaining arguments and returns its standard output. A failed run is
    // recorded with the tool's standard error but does not stop the test.
    static std::string run(const std::vector<std::string>& argv) {
        const auto result = platform::runTool(argv);
        EXPECT_TRUE(result.succeeded()) << argv[0] << ": " << result.standardError << result.error;
        return result.standardOutput;
    }
};

// ---- TIFF written by us, read by us and by libtiff's own tools

struct TiffCase {
    PixelFormat format;
    TiffCompression compression;
};

// Takes the folder and helpers from ImageFiles and a format with a compression from gtest, so each
// pair is a test with a folder of its own.
class TiffRoundTrip : public ImageFiles, public ::testing::WithParamInterface<TiffCase> {};

TEST_P(TiffRoundTrip, PixelsTagAndResolutionComeBackExactly) {
    const auto [format, compression] = GetParam();
    Image image = patternImage(37, 23, format);
    // The two values differ, so a reader or writer that swaps x and y is caught.
    image.setResolution(Resolution{300, 150});
    // The profile has to fit the channels, hence the choice by layout. Its bytes are embedded and
    // compared whole below, so a reader that fell back to a built-in tag would fail.
    image.setColorTag(format.layout == ChannelLayout::gray ? ColorTag::icc(imaging_test::grayProfileBytes(1.8))
                                                           : ColorTag::icc(imaging_test::rgbProfileBytes(2.2, false)));
    TiffWriteOptions options;
    options.compression = compression;
    // 23 rows in strips of 5 leave a last strip of 3 rows, so the short strip at the end is
    // covered as well.
    options.rowsPerStrip = 5;
    ASSERT_TRUE(writeTIFF(file("out.tif"), image, options));
    Image back = read(file("out.tif"));
    EXPECT_EQ(back.format(), format);
    EXPECT_EQ(difference(image.view(), back.view()), "");
    EXPECT_EQ(back.colorTag(), image.colorTag());
    ASSERT_TRUE(back.resolution());
    EXPECT_NEAR(back.resolution()->x, 300, 1e-3);
    EXPECT_NEAR(back.resolution()->y, 150, 1e-3);
}

// Chosen pairs, not the full product: gray, RGB and RGBA each appear with 8 and with 16 bits,
// float appears for gray and RGBA, and no compression, LZW and Deflate each run at least twice.
INSTANTIATE_TEST_SUITE_P(
    Formats, TiffRoundTrip,
    ::testing::Values(TiffCase{PixelFormat::gray8(), TiffCompression::none}, TiffCase{PixelFormat::gray16(), TiffCompression::lzw},
                      TiffCase{PixelFormat::grayF(), TiffCompression::deflate}, TiffCase{PixelFormat::rgb8(), TiffCompression::deflate},
                      TiffCase{PixelFormat::rgb16(), TiffCompression::none}, TiffCase{PixelFormat::rgba8(), TiffCompression::lzw},
                      TiffCase{PixelFormat::rgba16(AlphaMode::premultiplied), TiffCompression::deflate},
                      TiffCase{PixelFormat::rgbaF(), TiffCompression::lzw}));

TEST_F(ImageFiles, TiffInfoReadsOurTiffs) {
    Image image = patternImage(40, 30, PixelFormat::rgba16());
    image.setResolution(Resolution{720, 720});
    TiffWriteOptions options;
    options.compression = TiffCompression::lzw;
    ASSERT_TRUE(writeTIFF(file("page.tif"), image, options));
    // The checks below search for tiffinfo's own wording, so they depend on how libtiff's tool
    // prints each field.
    const std::string info = run({"tiffinfo", file("page.tif").string()});
    EXPECT_NE(info.find("Image Width: 40 Image Length: 30"), std::string::npos) << info;
    EXPECT_NE(info.find("Bits/Sample: 16"), std::string::npos) << info;
    EXPECT_NE(info.find("Samples/Pixel: 4"), std::string::npos) << info;
    EXPECT_NE(info.find("Compression Scheme: LZW"), std::string::npos) << info;
    // The options leave the predictor at its default, so this pins that LZW files get one without
    // asking.
    EXPECT_NE(info.find("Predictor: horizontal differencing"), std::string::npos) << info;
    // Straight alpha has to be declared as unassociated; other programs would otherwise take the
    // colours as already multiplied by it.
    EXPECT_NE(info.find("Extra Samples: 1<unassoc-alpha>"), std::string::npos) << info;
    EXPECT_NE(info.find("Resolution: 720, 720 pixels/inch"), std::string::npos) << info;
    // No profile was set on the image, yet the file must carry one: the default tag is written as
    // an embedded profile.
    EXPECT_NE(info.find("ICC Profile: <present>"), std::string::npos) << info;
    // tiffinfo -D decodes every strip: no error on stderr.
    const auto decoded = platform::runTool({"tiffinfo", "-D", file("page.tif").string()});
    EXPECT_TRUE(decoded.succeeded());
    EXPECT_EQ(decoded.standardError, "");
}

TEST_F(ImageFiles, CopiesMadeByTiffcpReadBackBitIdentical) {
    // tiffcp changes the planar layout of 8-bit images only.
    const std::vector<std::pair<PixelFormat, std::vector<std::string>>> copies = {
        {PixelFormat::rgb16(), {"-c", "lzw"}},         {PixelFormat::rgb16(), {"-c", "zip"}},
        {PixelFormat::rgba16(), {"-c", "packbits"}},   {PixelFormat::rgb16(), {"-t"}},
        {PixelFormat::gray16(), {"-t", "-c", "lzw:2"}}, {PixelFormat::rgb8(), {"-p", "separate"}},
        {PixelFormat::rgba8(), {"-p", "separate", "-t"}}, {PixelFormat::rgbaF(), {"-r", "1"}}};
    // For tiffcp, -t writes tiles instead of strips, -p separate stores one plane per channel, -r
    // 1 puts one row in a strip, zip is Deflate and lzw:2 is LZW with the horizontal predictor.
    for (const auto& [format, arguments] : copies) {
        Image image = patternImage(70, 45, format);
        ASSERT_TRUE(writeTIFF(file("source.tif"), image));
        std::vector<std::string> argv{"tiffcp"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        argv.push_back(file("source.tif").string());
        argv.push_back(file("copy.tif").string());
        run(argv);
        Image back = read(file("copy.tif"));
        EXPECT_EQ(difference(image.view(), back.view()), "") << arguments[0] << " " << arguments.back();
        // Without this, a tiffcp that wrote nothing in the next round would leave the old copy to
        // be read in its place.
        fs::remove(file("copy.tif"));
    }
}

TEST_F(ImageFiles, TiffJpegCompressionReadsAsRGB) {
    // Red stays at 200 while green and blue climb slowly to 126, a smooth picture without hard
    // edges that JPEG keeps closely.
    Image image = makeImage(64, 32, PixelFormat::rgb8(), [](int x, int, int c) { return c == 0 ? 200 : x * 2; });
    ASSERT_TRUE(writeTIFF(file("source.tif"), image));
    // tiffcp stores RGB as YCbCr when it compresses with JPEG, so the reader has to turn the
    // pixels back into RGB.
    run({"tiffcp", "-c", "jpeg:95", file("source.tif").string(), file("jpeg.tif").string()});
    Image back = read(file("jpeg.tif"));
    EXPECT_EQ(back.format(), PixelFormat::rgb8());
    // JPEG is lossy, so a small distance is allowed here instead of the exact match used for the
    // other compressions.
    EXPECT_LE(imaging_test::maximumDifference(image.view(), back.view()), 8);
}

// ---- TIFF layouts our writer never makes

TEST_F(ImageFiles, PaletteMinIsWhiteBilevelAndTiledTiffs) {
    // 2-bit palette, 4 entries of 16-bit colour.
    imaging_test::RawTiff palette;
    palette.width = 4;
    palette.height = 1;
    palette.bitsPerSample = 2;
    palette.photometric = PHOTOMETRIC_PALETTE;
    // A TIFF colour map lists all the reds, then all the greens, then all the blues. Entry 1 is
    // pure red, entry 2 pure green, and the blue of entry 3, 771 = 3 · 257, reads as 3 in 8 bits.
    palette.colormap = {0, 65535, 0, 257, /**/ 0, 0, 65535, 514, /**/ 0, 0, 0, 771};
    palette.data = {0b00011011};  // indices 0, 1, 2, 3
    imaging_test::writeRawTiff(file("palette.tif"), palette);
    Image colours = read(file("palette.tif"));
    EXPECT_EQ(colours.format(), PixelFormat::rgb8());
    EXPECT_EQ(sampleAt(colours.view(), 1, 0, 0), 255);
    EXPECT_EQ(sampleAt(colours.view(), 2, 0, 1), 255);
    EXPECT_EQ(sampleAt(colours.view(), 3, 0, 2), 3);

    imaging_test::RawTiff bilevel;
    bilevel.width = 10;
    bilevel.height = 1;
    bilevel.photometric = PHOTOMETRIC_MINISWHITE;
    bilevel.bitsPerSample = 1;
    bilevel.data = {0b10000000, 0b01000000};  // x = 0 and x = 9 set: black on MinIsWhite
    imaging_test::writeRawTiff(file("bilevel.tif"), bilevel);
    Image ink = read(file("bilevel.tif"));
    EXPECT_EQ(ink.format(), PixelFormat::gray8());
    EXPECT_EQ(sampleAt(ink.view(), 0, 0, 0), 0);
    EXPECT_EQ(sampleAt(ink.view(), 1, 0, 0), 255);
    // Ten one-bit pixels take two bytes, and x = 9 is the second bit of the second byte, so this
    // also covers the step across the byte border.
    EXPECT_EQ(sampleAt(ink.view(), 9, 0, 0), 0);

    imaging_test::RawTiff inverted;
    inverted.width = 2;
    inverted.height = 1;
    inverted.bitsPerSample = 16;
    inverted.photometric = PHOTOMETRIC_MINISWHITE;
    const std::uint16_t values[2] = {0, 1000};
    inverted.data.assign(reinterpret_cast<const std::uint8_t*>(values), reinterpret_cast<const std::uint8_t*>(values) + 4);
    imaging_test::writeRawTiff(file("inverted.tif"), inverted);
    Image positive = read(file("inverted.tif"));
    // MinIsWhite samples are inverted over the full 16-bit range: 0 becomes 65535 and 1000 becomes
    // 65535 − 1000 = 64535.
    EXPECT_EQ(sampleAt(positive.view(), 0, 0, 0), 65535);
    EXPECT_EQ(sampleAt(positive.view(), 1, 0, 0), 64535);

    // A tiled 16-bit RGB image larger than one tile, with planes kept separate.
    Image source = patternImage(37, 20, PixelFormat::rgb16());
    imaging_test::RawTiff tiled;
    tiled.width = 37;
    tiled.height = 20;
    tiled.bitsPerSample = 16;
    tiled.samplesPerPixel = 3;
    tiled.photometric = PHOTOMETRIC_RGB;
    tiled.planar = PLANARCONFIG_SEPARATE;
    tiled.tiled = true;
    // With separate planes the whole of one channel comes before the next, so the channel is the
    // outermost loop. Samples go in low byte first.
    for (int c = 0; c < 3; ++c) {
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < 37; ++x) {
                const auto v = static_cast<std::uint16_t>(sampleAt(source.view(), x, y, c));
                tiled.data.push_back(static_cast<std::uint8_t>(v & 0xFF));
                tiled.data.push_back(static_cast<std::uint8_t>(v >> 8));
            }
        }
    }
    imaging_test::writeRawTiff(file("tiled.tif"), tiled);
    EXPECT_EQ(difference(source.view(), read(file("tiled.tif")).view()), "");
}

TEST_F(ImageFiles, ExtraSamplesBecomeAlphaOfTheRightKind) {
    struct Case {
        std::uint16_t photometric, samples;
        std::vector<std::uint16_t> extra;
        PixelFormat expected;
    };
    // Gray with alpha reads as RGBA, its gray spread over the colour channels. Of two extra
    // samples the one declared as alpha is kept and the unspecified one dropped, and an
    // unspecified sample alone does not make an alpha channel.
    for (const Case& c : {Case{PHOTOMETRIC_MINISBLACK, 2, {EXTRASAMPLE_UNASSALPHA}, PixelFormat::rgba8()},
                          Case{PHOTOMETRIC_RGB, 4, {EXTRASAMPLE_ASSOCALPHA}, PixelFormat::rgba8(AlphaMode::premultiplied)},
                          Case{PHOTOMETRIC_RGB, 5, {EXTRASAMPLE_UNASSALPHA, EXTRASAMPLE_UNSPECIFIED}, PixelFormat::rgba8()},
                          Case{PHOTOMETRIC_RGB, 4, {EXTRASAMPLE_UNSPECIFIED}, PixelFormat::rgb8()}}) {
        imaging_test::RawTiff tiff;
        tiff.width = 2;
        tiff.height = 1;
        tiff.photometric = c.photometric;
        tiff.samplesPerPixel = c.samples;
        tiff.extraSamples = c.extra;
        // Sample i holds 10·i + 5, so a value tells which sample it came from. The largest case
        // has ten samples and ends at 95, well within a byte.
        for (int i = 0; i < 2 * c.samples; ++i) tiff.data.push_back(static_cast<std::uint8_t>(10 * i + 5));
        imaging_test::writeRawTiff(file("extra.tif"), tiff);
        Image image = read(file("extra.tif"));
        EXPECT_EQ(image.format(), c.expected) << c.samples;
        const int colors = c.photometric == PHOTOMETRIC_RGB ? 3 : 1;
        // Pixel 1 starts at sample number c.samples and its alpha follows the colours. With
        // four-sample RGB the red is sample 4, value 45, and the alpha sample 7, value 75; with
        // gray and alpha they are samples 2 and 3, values 25 and 35.
        EXPECT_EQ(sampleAt(image.view(), 1, 0, 0), 10 * c.samples + 5);
        if (c.expected.hasAlpha()) {
            EXPECT_EQ(sampleAt(image.view(), 1, 0, 3), 10 * (c.samples + colors) + 5);
        }
    }
}

TEST_F(ImageFiles, CmykTiffsConvertThroughTheirProfileOrAreRefused) {
    const auto profile = imaging_test::cmykProfileBytes();
    imaging_test::RawTiff cmyk;
    cmyk.width = 3;
    cmyk.height = 1;
    cmyk.photometric = PHOTOMETRIC_SEPARATED;
    cmyk.samplesPerPixel = 4;
    // Ink amounts for three pixels: bare paper, a mostly cyan mix and full black. 0 is no ink and
    // 255 full ink, the opposite sense of RGB.
    cmyk.data = {0, 0, 0, 0, /**/ 200, 30, 10, 0, /**/ 0, 0, 0, 255};
    cmyk.icc = profile;
    imaging_test::writeRawTiff(file("cmyk.tif"), cmyk);
    Image image = read(file("cmyk.tif"));
    EXPECT_EQ(image.format(), PixelFormat::rgb8());
    // The pixels are converted while reading, so the image is tagged with the space they are now
    // in and not with the CMYK profile of the file.
    EXPECT_EQ(image.colorTag(), ColorTag::sRGB());

    // The reference opens the same profile bytes through the plain Little CMS API with the
    // perceptual intent. The reader must agree exactly, so a change of its intent or flags can
    // show up here.
    cmsHPROFILE input = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform = cmsCreateTransform(input, TYPE_CMYK_8, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    ASSERT_NE(transform, nullptr);
    std::uint8_t expected[9];
    cmsDoTransform(transform, cmyk.data.data(), expected, 3);
    cmsDeleteTransform(transform);
    cmsCloseProfile(input);
    cmsCloseProfile(srgb);
    // Nine bytes for three RGB pixels: i / 3 is the pixel and i % 3 the channel.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(sampleAt(image.view(), i / 3, 0, i % 3), expected[i]) << i;
    EXPECT_GT(sampleAt(image.view(), 0, 0, 0), 240);  // paper white
    EXPECT_LT(sampleAt(image.view(), 2, 0, 0), 20);   // full black

    // The same ink values without a profile have no defined colour, so the read must fail and say
    // why, naming the file.
    cmyk.icc.clear();
    imaging_test::writeRawTiff(file("bare.tif"), cmyk);
    auto refused = readImageFile(file("bare.tif"));
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find("no embedded ICC profile"), std::string::npos) << refused.error().message;
    EXPECT_NE(refused.error().message.find("bare.tif"), std::string::npos);
}

TEST_F(ImageFiles, LabTiffsConvertThroughTheirProfileOrAreRefused) {
    cmsHPROFILE labProfile = cmsCreateLab4Profile(nullptr);
    // Little CMS is called twice: with no buffer it only reports the size, and the second call
    // fills a buffer of that size.
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(labProfile, nullptr, &size);
    std::vector<std::uint8_t> profile(size);
    cmsSaveProfileToMem(labProfile, profile.data(), &size);
    cmsCloseProfile(labProfile);

    imaging_test::RawTiff lab;
    lab.width = 3;
    lab.height = 1;
    lab.photometric = PHOTOMETRIC_CIELAB;
    lab.samplesPerPixel = 3;
    // L* 100 neutral, L* 50 with a* +40 b* −20 (signed bytes), L* 0.
    lab.data = {255, 0, 0, /**/ 128, 40, static_cast<std::uint8_t>(-20), /**/ 0, 0, 0};
    lab.icc = profile;
    imaging_test::writeRawTiff(file("lab.tif"), lab);
    Image image = read(file("lab.tif"));
    ASSERT_EQ(image.format(), PixelFormat::rgb8());

    cmsHPROFILE input = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform = cmsCreateTransform(input, TYPE_Lab_DBL, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    // The reference takes real Lab numbers, so the file's bytes are decoded by hand: L* runs from
    // 0 to 255 for 0 to 100, making 128 about 50.2, while a* and b* are signed bytes taken as they
    // are.
    const double values[9] = {100, 0, 0, 128 * 100.0 / 255, 40, -20, 0, 0, 0};
    std::uint8_t expected[9];
    cmsDoTransform(transform, values, expected, 3);
    cmsDeleteTransform(transform);
    cmsCloseProfile(input);
    cmsCloseProfile(srgb);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(sampleAt(image.view(), i / 3, 0, i % 3), expected[i]) << i;
    EXPECT_GT(sampleAt(image.view(), 1, 0, 0), sampleAt(image.view(), 1, 0, 1));  // a* > 0: reddish

    // The same rule as for CMYK: without a profile the file is refused, here checked by its code,
    // which marks a kind of image that is not taken rather than a damaged one.
    lab.icc.clear();
    imaging_test::writeRawTiff(file("bare-lab.tif"), lab);
    auto refused = readImageFile(file("bare-lab.tif"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, ImagingErrorCode::unsupportedFormat);
}

TEST_F(ImageFiles, TiffOrientationIsApplied) {
    imaging_test::RawTiff tiff;
    tiff.width = 3;
    tiff.height = 2;
    tiff.orientation = ORIENTATION_RIGHTTOP;  // EXIF 6
    // The stored rows are 1 11 21 and 2 12 22. A quarter turn clockwise makes the left column,
    // read from the bottom up, the new top row: 2, 1.
    tiff.data = {1, 11, 21, 2, 12, 22};
    imaging_test::writeRawTiff(file("turned.tif"), tiff);
    Image image = read(file("turned.tif"));
    ASSERT_EQ(image.width(), 2);
    EXPECT_EQ(sampleAt(image.view(), 0, 0, 0), 2);
    EXPECT_EQ(sampleAt(image.view(), 1, 0, 0), 1);
    ImageReadOptions stored;
    // With the turn switched off the picture keeps its stored width of 3.
    stored.applyOrientation = false;
    EXPECT_EQ(read(file("turned.tif"), stored).width(), 3);
    auto info = probeImageFile(file("turned.tif"));
    ASSERT_TRUE(info);
    // A probe reports the orientation found in the file together with the size after the turn, so
    // a caller must not swap width and height once more.
    EXPECT_EQ(info->orientation, 6);
    EXPECT_EQ(info->width, 2);
    EXPECT_EQ(info->height, 3);
}

// ---- PNG

class PngRoundTrip : public ImageFiles, public ::testing::WithParamInterface<PixelFormat> {};

TEST_P(PngRoundTrip, PixelsComeBackExactly) {
    const PixelFormat format = GetParam();
    Image image = patternImage(29, 17, format);
    image.setResolution(Resolution{300, 300});
    ASSERT_TRUE(writePNG(file("out.png"), image));
    Image back = read(file("out.png"));
    EXPECT_EQ(back.format(), format);
    EXPECT_EQ(difference(image.view(), back.view()), "");
    ASSERT_TRUE(back.resolution());
    // PNG stores whole pixels per metre. 300 per inch is 11,811.02 per metre, kept as 11,811,
    // which comes back as 299.9994; hence the tolerance.
    EXPECT_NEAR(back.resolution()->x, 300, 0.01);
}

// Premultiplied and float images are left out because PNG can hold neither; the next test covers
// what they turn into.
INSTANTIATE_TEST_SUITE_P(Formats, PngRoundTrip,
                         ::testing::Values(PixelFormat::gray8(), PixelFormat::gray16(), PixelFormat::rgb8(),
                                           PixelFormat::rgb16(), PixelFormat::rgba8(), PixelFormat::rgba16()));

TEST_F(ImageFiles, PngWritesStraightAlphaAndSixteenBitsForFloat) {
    Image premultiplied = makeImage(1, 1, PixelFormat::rgba8(AlphaMode::premultiplied), [](int, int, int c) {
        return c == 3 ? 128 : 64;  // straight ≈ 0.5
    });
    ASSERT_TRUE(writePNG(file("alpha.png"), premultiplied));
    Image back = read(file("alpha.png"));
    EXPECT_EQ(back.format(), PixelFormat::rgba8());
    // Undoing the multiplication gives 64 · 255 / 128 = 127.5, which no byte can hold, so both 127
    // and 128 pass.
    EXPECT_NEAR(sampleAt(back.view(), 0, 0, 0), 127.5, 1);

    Image floating = makeImage(2, 1, PixelFormat::grayF(), [](int x, int, int) { return x * 0.5; });
    ASSERT_TRUE(writePNG(file("float.png"), floating));
    Image sixteen = read(file("float.png"));
    EXPECT_EQ(sixteen.format(), PixelFormat::gray16());
    // 0.5 · 65535 is 32767.5, which rounds up to 32768.
    EXPECT_EQ(sampleAt(sixteen.view(), 1, 0, 0), 32768);
}

TEST_F(ImageFiles, PngProfilesAndSRGBChunk) {
    Image image = patternImage(5, 5, PixelFormat::rgb8());
    ASSERT_TRUE(writePNG(file("srgb.png"), image));
    EXPECT_EQ(read(file("srgb.png")).colorTag(), ColorTag::sRGB());
    auto info = probeImageFile(file("srgb.png"));
    // An sRGB image is marked as such without an embedded profile, and the reader still finds the
    // tag again.
    EXPECT_FALSE(info->hasIccProfile);

    image.setColorTag(ColorTag::icc(imaging_test::rgbProfileBytes(1.8, false)));
    ASSERT_TRUE(writePNG(file("icc.png"), image));
    EXPECT_EQ(read(file("icc.png")).colorTag(), image.colorTag());
    EXPECT_TRUE(probeImageFile(file("icc.png"))->hasIccProfile);

    // Device colour has no defined space, so the file must not claim a profile for it.
    image.setColorTag(ColorTag::device());
    ASSERT_TRUE(writePNG(file("device.png"), image));
    EXPECT_FALSE(probeImageFile(file("device.png"))->hasIccProfile);
}

TEST_F(ImageFiles, PngPaletteTransparencyLowDepthsAndInterlace) {
    imaging_test::RawPng palette;
    palette.width = 3;
    palette.height = 1;
    palette.colorType = PNG_COLOR_TYPE_PALETTE;
    palette.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    palette.transparency = {255, 0};  // entry 1 transparent, entry 2 opaque by default
    palette.rows = {0, 1, 2};
    imaging_test::writeRawPng(file("palette.png"), palette);
    Image colours = read(file("palette.png"));
    // The transparency list turns the palette into RGBA, although the colours themselves need
    // three channels only.
    EXPECT_EQ(colours.format(), PixelFormat::rgba8());
    EXPECT_EQ(sampleAt(colours.view(), 0, 0, 0), 255);
    EXPECT_EQ(sampleAt(colours.view(), 1, 0, 3), 0);
    EXPECT_EQ(sampleAt(colours.view(), 2, 0, 3), 255);

    for (int depth : {1, 2, 4}) {
        // 16 pixels counting 0, 1, 2, … modulo the depth's range, packed most significant bits first.
        imaging_test::RawPng gray;
        gray.width = 16;
        gray.height = 1;
        gray.bitDepth = depth;
        // The largest value of the depth: 1, 3 or 15 for 1, 2 or 4 bits.
        const int maximum = (1 << depth) - 1;
        gray.rows.assign(static_cast<std::size_t>(16 * depth / 8), 0);
        for (int x = 0; x < 16; ++x) {
            const int bit = x * depth;
            // Puts the value at its place inside the byte. At depth 2, x = 5 starts at bit 10, so
            // it goes into byte 1 shifted left by 8 − 2 − 2 = 4; its value 5 & 3 = 1 gives 0x10.
            gray.rows[static_cast<std::size_t>(bit / 8)] |= static_cast<std::uint8_t>((x & maximum) << (8 - depth - bit % 8));
        }
        imaging_test::writeRawPng(file("low.png"), gray);
        Image image = read(file("low.png"));
        EXPECT_EQ(image.format(), PixelFormat::gray8());
        EXPECT_EQ(sampleAt(image.view(), maximum, 0, 0), 255) << depth;
        // Pixel x holds the value x as long as x does not pass the maximum, so pixel 1 holds 1.
        // Low depths are stretched to the full byte: 1 becomes 255, 85 or 17.
        EXPECT_EQ(sampleAt(image.view(), 1, 0, 0), 255 / maximum) << depth;
    }

    Image source = patternImage(21, 13, PixelFormat::rgb16());
    imaging_test::RawPng interlaced;
    interlaced.width = 21;
    interlaced.height = 13;
    interlaced.bitDepth = 16;
    interlaced.colorType = PNG_COLOR_TYPE_RGB;
    interlaced.interlaced = true;
    // The samples are listed in plain row order, whatever order the interlaced file keeps them in.
    // PNG wants the high byte first, the reverse of the TIFF data above.
    for (int y = 0; y < 13; ++y) {
        for (int x = 0; x < 21; ++x) {
            for (int c = 0; c < 3; ++c) {
                const auto v = static_cast<std::uint16_t>(sampleAt(source.view(), x, y, c));
                interlaced.rows.push_back(static_cast<std::uint8_t>(v >> 8));
                interlaced.rows.push_back(static_cast<std::uint8_t>(v & 0xFF));
            }
        }
    }
    imaging_test::writeRawPng(file("interlaced.png"), interlaced);
    EXPECT_EQ(difference(source.view(), read(file("interlaced.png")).view()), "");
}

TEST_F(ImageFiles, PngExifOrientationIsApplied) {
    imaging_test::RawPng png;
    png.width = 3;
    png.height = 2;
    png.rows = {1, 11, 21, 2, 12, 22};
    // Little-endian EXIF block with one entry: orientation (0x0112), SHORT, 1, value 8.
    png.exif = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0};
    imaging_test::writeRawPng(file("turned.png"), png);
    Image image = read(file("turned.png"));
    ASSERT_EQ(image.width(), 2);
    // Orientation 8 needs a quarter turn anticlockwise: the right column of the stored rows, 21
    // above 22, becomes the top row.
    EXPECT_EQ(sampleAt(image.view(), 0, 0, 0), 21);
    EXPECT_EQ(sampleAt(image.view(), 1, 0, 0), 22);
}

// ---- JPEG

TEST_F(ImageFiles, JpegGrayAndColourWithProfileAndDensity) {
    imaging_test::RawJpeg gray;
    gray.components = 1;
    gray.densityUnit = 1;
    gray.xDensity = 300;
    gray.yDensity = 300;
    gray.pixels.assign(64, 100);
    imaging_test::writeRawJpeg(file("gray.jpg"), gray);
    Image image = read(file("gray.jpg"));
    EXPECT_EQ(image.format(), PixelFormat::gray8());
    // A gray JPEG without a profile is taken as gray γ2.2.
    EXPECT_EQ(image.colorTag(), ColorTag::grayGamma22());
    // Even a flat area may move by a step in JPEG, so the pixel checks here allow a small
    // distance.
    EXPECT_NEAR(sampleAt(image.view(), 3, 3, 0), 100, 1);
    EXPECT_EQ(image.resolution(), (Resolution{300, 300}));

    imaging_test::RawJpeg colour;
    colour.densityUnit = 2;  // dots per centimetre
    colour.xDensity = 100;
    colour.yDensity = 100;
    colour.icc = imaging_test::rgbProfileBytes(2.2, false);
    for (int i = 0; i < 64; ++i) colour.pixels.insert(colour.pixels.end(), {200, 100, 50});
    imaging_test::writeRawJpeg(file("colour.jpg"), colour);
    Image rgb = read(file("colour.jpg"));
    EXPECT_EQ(rgb.format(), PixelFormat::rgb8());
    EXPECT_NEAR(sampleAt(rgb.view(), 4, 4, 0), 200, 2);
    EXPECT_EQ(rgb.colorTag(), ColorTag::icc(colour.icc));
    // 100 dots per centimetre are 100 · 2.54 = 254 per inch; the image holds its resolution per
    // inch whatever unit the file uses.
    EXPECT_NEAR(rgb.resolution()->x, 254, 1e-9);
}

TEST_F(ImageFiles, JpegOrientationSetByExiv2IsApplied) {
    // exiv2 is an optional tool here. Without it the test is skipped and not failed, as nothing
    // else in the test sets the orientation.
    if (!platform::findInPath("exiv2")) GTEST_SKIP() << "exiv2 is not installed";
    // Left half dark, right half light: after a quarter turn clockwise the top half is dark.
    imaging_test::RawJpeg jpeg;
    jpeg.width = 32;
    jpeg.height = 16;
    for (int y = 0; y < 16; ++y) {
        // The edge at x = 16 lies on a border of JPEG's 8 × 8 blocks, so both halves stay flat and
        // the wide limits below are enough.
        for (int x = 0; x < 32; ++x) jpeg.pixels.insert(jpeg.pixels.end(), 3, x < 16 ? 20 : 230);
    }
    imaging_test::writeRawJpeg(file("photo.jpg"), jpeg);
    run({"exiv2", "-q", "-M", "set Exif.Image.Orientation Short 6", "mo", file("photo.jpg").string()});
    auto info = probeImageFile(file("photo.jpg"));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->orientation, 6);
    EXPECT_EQ(info->width, 16);
    EXPECT_EQ(info->height, 32);
    Image image = read(file("photo.jpg"));
    ASSERT_EQ(image.width(), 16);
    ASSERT_EQ(image.height(), 32);
    // After the turn the row number is the old column number: row 4 comes from x = 4, which was
    // dark, and row 28 from x = 28, which was light.
    EXPECT_LT(sampleAt(image.view(), 8, 4, 0), 60);
    EXPECT_GT(sampleAt(image.view(), 8, 28, 0), 200);
}

TEST_F(ImageFiles, CmykJpegIsRefused) {
    imaging_test::RawJpeg cmyk;
    cmyk.components = 4;
    cmyk.pixels.assign(8 * 8 * 4, 50);
    imaging_test::writeRawJpeg(file("cmyk.jpg"), cmyk);
    auto image = readImageFile(file("cmyk.jpg"));
    ASSERT_FALSE(image);
    // The file is whole, so the code must say that its kind is not taken, not that it is damaged.
    EXPECT_EQ(image.error().code, ImagingErrorCode::unsupportedFormat);
}

// ---- Bad input

TEST_F(ImageFiles, FilesThatAreNoImagesAreNamedInTheError) {
    // The stream is a temporary, closed at the end of the statement, so the text is on disk before
    // the read. The name ends in .tif, which must not count against the content.
    std::ofstream(file("notes.tif")) << "these are not pixels";
    auto image = readImageFile(file("notes.tif"));
    ASSERT_FALSE(image);
    EXPECT_EQ(image.error().code, ImagingErrorCode::unsupportedFormat);
    // The whole sentence is compared, so a change in its wording has to be made here as well.
    EXPECT_EQ(image.error().message, "Could not read \"" + file("notes.tif").string() +
                                         "\": the file is not a TIFF, PNG or JPEG image");
    auto missing = readImageFile(file("missing.png"));
    EXPECT_EQ(missing.error().code, ImagingErrorCode::fileError);
    // The path of a folder is an error of the file, not of its format.
    EXPECT_EQ(readImageFile(folder.path()).error().code, ImagingErrorCode::fileError);
}

TEST_F(ImageFiles, SpecialFilesAreRefusedAtOnceByEveryReadingRoad) {
    // Named like images: a FIFO no one writes to would hold a plain open forever, /dev/zero a read.
    const fs::path fifo = file("scan.tif");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path zeros = "/dev/zero";
    struct Case {
        fs::path path;
        std::string reason;
    };
    for (const Case& c : {Case{fifo, "it is a pipe (FIFO), not a file"},
                          Case{zeros, "it is a character device, not a file"}, Case{folder.path(), "Is a directory"}}) {
        SCOPED_TRACE(c.path.string());
        // Reading, probing, opening and lazy opening must give this same sentence. A road that
        // opened the FIFO before looking at its type would hang the test instead of failing it.
        const std::string message = "Could not read \"" + c.path.string() + "\": " + c.reason;
        const auto read = readImageFile(c.path);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().code, ImagingErrorCode::fileError);
        EXPECT_EQ(read.error().message, message);
        const auto probed = probeImageFile(c.path);
        ASSERT_FALSE(probed);
        EXPECT_EQ(probed.error().message, message);
        const auto opened = openImageFile(c.path);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().message, message);
        const auto lazy = openLazyTIFF(c.path);
        ASSERT_FALSE(lazy);
        EXPECT_EQ(lazy.error().message, message);
    }
}

TEST_F(ImageFiles, TruncatedFilesAreErrorsNotPartialImages) {
    Image image = patternImage(64, 64, PixelFormat::rgb8());
    ASSERT_TRUE(writeTIFF(file("full.tif"), image));
    ASSERT_TRUE(writePNG(file("full.png"), image));
    imaging_test::RawJpeg jpeg;
    jpeg.width = 64;
    jpeg.height = 64;
    jpeg.pixels.assign(64 * 64 * 3, 0);
    // Values that keep changing, wrapping at 256, give the scan plenty of data, so cutting the
    // file in half takes away real picture content.
    for (std::size_t i = 0; i < jpeg.pixels.size(); ++i) jpeg.pixels[i] = static_cast<std::uint8_t>(i * 7);
    imaging_test::writeRawJpeg(file("full.jpg"), jpeg);
    for (const char* name : {"full.tif", "full.png", "full.jpg"}) {
        const auto bytes = readBytes(file(name));
        // Half a file keeps its beginning and loses the rest, while 20 bytes keep little more than
        // the signature.
        for (std::size_t keep : {bytes.size() / 2, std::size_t{20}}) {
            // The bytes are read from memory; the name passed along serves the error message,
            // which must contain it.
            auto cut = readImageData({bytes.data(), keep}, name);
            ASSERT_FALSE(cut) << name << " cut at " << keep;
            EXPECT_NE(cut.error().message.find(name), std::string::npos);
        }
        // The uncut bytes must read, which shows that the failures above come from the cut alone.
        EXPECT_TRUE(readImageData(bytes, name)) << name;
    }
}

// A classic TIFF whose one directory holds `entries` (tag, type, single value), padded to 201 bytes.
std::vector<std::uint8_t> tiffHeader(const std::vector<std::array<std::uint32_t, 3>>& entries) {
    std::vector<testing_support::TiffEntry> converted;
    for (const auto& [tag, type, value] : entries) {
        converted.push_back({static_cast<std::uint16_t>(tag), static_cast<std::uint16_t>(type), {value}});
    }
    // 201 bytes put offset 200 on the last byte of the file. Entries that place their data at 200
    // with a length of 1 therefore point inside it, and a refusal cannot be blamed on an offset
    // past the end.
    return testing_support::handMadeTIFF(converted, 201);
}

// Each thread that reads strips decodes into buffers of its own, as large as the header says a strip is. A few
// bytes claiming 30 strips of 60 MB in each of three planes must cost a bounded set of those buffers, not one set
// per thread. Measured in a child process, whose peak resident size grows only by what the read needed.
TEST_F(ImageFiles, AFewBytesClaimingHugeStripsCostABoundedSetOfBuffers) {
    // 60,000 rows at 2,000 rows a strip make 30 strips for each plane. One decoded strip is 30,000
    // · 2,000 bytes = 60 MB. The 90 table entries point at the same 16 bytes at offset 4096, which
    // keeps the file tiny.
    constexpr std::uint32_t strips = 30 * 3;
    const auto bytes = testing_support::handMadeTIFF({{256, 4, {30000}},
                                                      {257, 4, {60000}},
                                                      {258, 3, {8, 8, 8}},
                                                      {259, 3, {COMPRESSION_LZW}},
                                                      {262, 3, {PHOTOMETRIC_RGB}},
                                                      {273, 4, std::vector<std::uint32_t>(strips, 4096)},
                                                      {277, 3, {3}},
                                                      {278, 4, {2000}},
                                                      {279, 4, std::vector<std::uint32_t>(strips, 16)},
                                                      {284, 3, {PLANARCONFIG_SEPARATE}}},
                                                     4096, std::vector<std::uint8_t>(16, 0x80));
    const auto run = testing_support::runInChild([&]() -> std::vector<long> {
        // Set inside the child, so the thread count of the test process stays as it was.
        setImagingThreadCount(8);
        return {readImageData(bytes, "planes.tif") ? 1L : 0L};
    });
    ASSERT_TRUE(run);
    EXPECT_EQ(run->report[0], 0) << "16 bytes of LZW read as a whole image";
    // One buffer for each of the three planes makes 180 MB. Eight threads with such a set each
    // would need 1,440 MB; the limit of 350 MiB, about 367 MB, has room for two sets.
    EXPECT_LT(run->peakGrowthKiB, 350 * 1024) << "peak resident size grew by " << run->peakGrowthKiB << " KiB";
    std::printf("strips of 60 MB in three planes: peak resident size grew by %ld KiB\n", run->peakGrowthKiB);
}

// Strip and tile tables of one entry for an image of thousands. libtiff pads a short table with offsets of 0,
// the file's header, so reading on would decode the header as pixels once for every missing strip or tile.
TEST_F(ImageFiles, StripAndTileTablesShorterThanTheImageAreRefused) {
    // The bilevel file has one row a strip, so it needs 60,000 strips and lists one. The YCbCr
    // file has two rows a strip and needs 30,000. The first two files come from a shared helper,
    // in strips and in tiles.
    const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> cases = {
        {"strips.tif", testing_support::tiffWithAShortStripTable(false)},
        {"tiles.tif", testing_support::tiffWithAShortStripTable(true)},
        {"bilevel-strips.tif", tiffHeader({{256, 3, 64},
                                           {257, 3, 60000},
                                           {258, 3, 1},
                                           {259, 3, 1},
                                           {262, 3, 1},
                                           {273, 4, 120},
                                           {278, 3, 1},
                                           {279, 4, 8}})},
        // Uncompressed YCbCr goes through libtiff's RGBA reader.
        {"ycbcr-strips.tif", tiffHeader({{256, 3, 64},
                                         {257, 3, 60000},
                                         {258, 3, 8},
                                         {259, 3, 1},
                                         {262, 3, 6},
                                         {273, 4, 120},
                                         {277, 3, 3},
                                         {278, 3, 2},
                                         {279, 4, 64}})},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        auto image = readImageData(bytes, name);
        ASSERT_FALSE(image);
        // Each case must be reported as damage and name the file, whichever of the readers it goes
        // through.
        EXPECT_EQ(image.error().code, ImagingErrorCode::corruptData) << image.error().message;
        EXPECT_NE(image.error().message.find(name), std::string::npos) << image.error().message;
    }
}

// libtiff's RGBA reader (here for YCbCr without JPEG) would go on past a strip that fails to decode and give a
// picture of made-up pixels; the damage is reported instead, as every other reader does.
TEST_F(ImageFiles, AStripTheRGBAReaderCannotDecodeFailsTheRead) {
    auto bytes = tiffHeader({{256, 3, 64},
                             {257, 3, 64},
                             {258, 3, 8},
                             {259, 3, COMPRESSION_ADOBE_DEFLATE},
                             {262, 3, PHOTOMETRIC_YCBCR},
                             {273, 4, 120},
                             {277, 3, 3},
                             {279, 4, 8}});
    // 0x78 0x9C is a valid zlib header, but the next byte announces a block type that Deflate does
    // not have. The decoder therefore starts and then fails on the first block.
    const std::uint8_t notDeflate[] = {0x78, 0x9C, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // 120 is the strip offset given in the header above, and the 8 bytes match its byte count. The
    // header has no rows-per-strip entry, so this one strip stands for the whole picture.
    std::copy(std::begin(notDeflate), std::end(notDeflate), bytes.begin() + 120);
    auto image = readImageData(bytes, "ycbcr.tif");
    ASSERT_FALSE(image);
    EXPECT_EQ(image.error().code, ImagingErrorCode::corruptData) << image.error().message;
}

// The fax files every fax case reads: whole pages of either codec and colour, and pages whose data ends early.
// A page read is black (or white) in every pixel; a page refused is damaged.
struct FaxCase {
    const char* name;
    std::vector<testing_support::FaxPage> pages;
    std::optional<double> pixel;  // none: refused as damaged
};

// Fields left out keep FaxPage's defaults, a black page of 64 × 1,000, and keep cuts the data
// after that many bytes. In g4-white-cut.tif 8 bytes are 64 bits, enough for 64 white rows of the
// 1,000.
std::vector<FaxCase> faxCases() {
    using testing_support::FaxPage;
    const std::uint16_t g3 = COMPRESSION_CCITTFAX3, g4 = COMPRESSION_CCITTFAX4;
    return {
        {"g4.tif", {{.compression = g4}}, 0.0},
        {"g3.tif", {{.compression = g3}}, 0.0},
        {"g4-white.tif", {{.compression = g4, .black = false}}, 255.0},
        {"g3-white.tif", {{.compression = g3, .black = false}}, 255.0},
        {"g4-strips.tif", {{.compression = g4, .rowsPerStrip = 96}}, 0.0},
        // Whole pages larger than any fax, 12 Mpx in one strip; a white row of Group 4 is one bit, the least a row
        // can take.
        {"g4-large.tif", {{.compression = g4, .width = 4000, .height = 3000, .rowsPerStrip = 3000}}, 0.0},
        {"g4-large-white.tif",
         {{.compression = g4, .width = 4000, .height = 3000, .rowsPerStrip = 3000, .black = false}}, 255.0},
        // 26 of the 257 bytes of the page's Group 4 data, 26 of the 5,000 of its Group 3 data.
        {"g4-cut.tif", {{.compression = g4, .keep = 26}}, std::nullopt},
        {"g3-cut.tif", {{.compression = g3, .keep = 26}}, std::nullopt},
        {"g4-white-cut.tif", {{.compression = g4, .black = false, .keep = 8}}, std::nullopt},
        // The first page is the picture: a cut second page leaves it whole, a cut first page is refused.
        {"g4-page-two-cut.tif", {{.compression = g4}, {.compression = g4, .keep = 26}}, 0.0},
        {"g4-page-one-cut.tif", {{.compression = g4, .keep = 26}, {.compression = g4}}, std::nullopt},
    };
}

// A Group 4 page of 64 × 1,000 whose strip byte count is 0, followed by `keep` bytes of its data: libtiff takes
// the rest of the file as the strip.
std::vector<std::uint8_t> faxWithoutAStripByteCount(const fs::path& scratch, std::size_t keep) {
    std::vector<std::uint8_t> data = testing_support::faxPageData({}, scratch);
    // The smaller of the two lengths is taken, so a large keep leaves the data whole and resize
    // cannot add zero bytes at its end.
    data.resize(std::min(data.size(), keep));
    return testing_support::handMadeTIFF({{256, 3, {64}},
                                          {257, 3, {1000}},
                                          {258, 3, {1}},
                                          {259, 3, {COMPRESSION_CCITTFAX4}},
                                          {262, 3, {PHOTOMETRIC_MINISWHITE}},
                                          {273, 4, {200}},
                                          {278, 3, {1000}},
                                          {279, 4, {0}}},
                                         200, data);
}

// libtiff decodes a fax strip that ends early as far as it goes and fills the rest with white, calling it a
// success; LZW or Deflate would fail. Every fax strip must hold the rows it claims: whole pages of any size are
// read, read lazily and rendered as they are, a cut page is refused as damaged whichever way it is read.
TEST_F(ImageFiles, FaxPagesWhoseDataEndsEarlyAreDamagedAndWholePagesRead) {
    std::vector<FaxCase> cases = faxCases();
    for (const FaxCase& c : cases) ASSERT_TRUE(testing_support::writeFaxTIFF(file(c.name), c.pages)) << c.name;
    const std::vector<std::pair<const char*, std::optional<double>>> forged = {
        {"g4-no-byte-count.tif", 0.0}, {"g4-no-byte-count-cut.tif", std::nullopt}};
    // 1,000 is more than the 257 bytes the page takes, so the first file is whole; 26 cuts the
    // second as in the cases above.
    testing_support::writeFileBytes(file("g4-no-byte-count.tif"), faxWithoutAStripByteCount(file("scratch.tif"), 1000));
    testing_support::writeFileBytes(file("g4-no-byte-count-cut.tif"), faxWithoutAStripByteCount(file("scratch.tif"), 26));
    // These files have no page list, so the size check further down falls back to the 64 × 1,000
    // of their header.
    for (const auto& [name, pixel] : forged) cases.push_back({name, {}, pixel});

    for (const FaxCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = readBytes(file(c.name));
        auto read = readImageData(bytes, c.name);
        auto opened = openImageFile(file(c.name));
        // The lazy road may refuse a page when it opens the file or when it renders the rows.
        // Carrying the opening error over lets one check cover both.
        ImagingResult<Image> rendered = opened ? renderImage(**opened) : ImagingResult<Image>(opened.error());
        if (!c.pixel) {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error().code, ImagingErrorCode::corruptData) << read.error().message;
            EXPECT_NE(read.error().message.find("damaged"), std::string::npos) << read.error().message;
            ASSERT_FALSE(rendered);
            EXPECT_NE(rendered.error().message.find("damaged"), std::string::npos) << rendered.error().message;
            continue;
        }
        ASSERT_TRUE(read) << read.error().message;
        ASSERT_TRUE(rendered) << rendered.error().message;
        const std::uint32_t width = c.pages.empty() ? 64 : c.pages.front().width;
        const std::uint32_t height = c.pages.empty() ? 1000 : c.pages.front().height;
        for (const Image* image : {&*read, &*rendered}) {
            ASSERT_EQ(image->width(), static_cast<int>(width));
            ASSERT_EQ(image->height(), static_cast<int>(height));
            // Looks at about 500 rows of a page, each row of a 500-row page or every sixth of a
            // 3,000-row one. The pages have a single colour, so the first and last column are
            // enough to show rows filled in with white.
            const int step = std::max(1, image->height() / 500);
            for (int y = 0; y < image->height(); y += step) {
                ASSERT_EQ(sampleAt(image->view(), 0, y, 0), *c.pixel) << "row " << y;
                ASSERT_EQ(sampleAt(image->view(), image->width() - 1, y, 0), *c.pixel) << "row " << y;
            }
        }
    }
}

// 138 bytes of Group 4 whose header claims 8,875 × 64,000 pixels: refused from its header, before anything the
// size of the claim is allocated or decoded. Measured in a child process, whose peak resident size grows only by
// what the refusal needed.
TEST_F(ImageFiles, AFewFaxBytesClaimingHundredsOfMegapixelsAreRefusedUpFront) {
    const auto bytes = testing_support::faxClaimingHundredsOfMegapixels(file("scratch.tif"));
    ASSERT_EQ(bytes.size(), 138u);
    testing_support::writeFileBytes(file("claim.tif"), bytes);
    const auto info = probeImageData(bytes, "claim.tif");
    // The probe must still succeed and report the claimed size: the header is well formed, and the
    // refusal belongs to the functions that would decode it.
    ASSERT_TRUE(info) << info.error().message;
    EXPECT_EQ(std::uint64_t(info->width) * std::uint64_t(info->height), 568'000'000u);
    const auto run = testing_support::runInChild([&]() -> std::vector<long> {
        const auto read = readImageData(bytes, "claim.tif");
        const auto opened = openImageFile(file("claim.tif"));
        // A Group 4 row takes at least one bit, so 16 bytes of data cannot hold more than 128 rows
        // of the 64,000. This is why the answer is damage and not a picture that is too large.
        const bool refused = !read && read.error().code == ImagingErrorCode::corruptData && !opened;
        return {refused ? 1L : 0L};
    });
    ASSERT_TRUE(run);
    EXPECT_EQ(run->report[0], 1) << "a fax of 16 data bytes was read as 568 Mpx";
    // Even at one bit a pixel the claimed picture takes 71 MB, so growth below 32 MiB shows that
    // no buffer of that size was filled.
    EXPECT_LT(run->peakGrowthKiB, 32 * 1024) << "peak resident size grew by " << run->peakGrowthKiB << " KiB";
    std::printf("a 138-byte fax claiming 568 Mpx: peak resident size grew by %ld KiB\n", run->peakGrowthKiB);
}

// A classic TIFF header claiming 100,000 × 100,000 pixels of 8-bit gray, with one strip of 1 byte.
std::vector<std::uint8_t> hugeTiffHeader() {
    // Width, height and rows per strip use type 4, a 32-bit number, because 100,000 does not fit
    // the 16 bits of type 3.
    return tiffHeader({{256, 4, 100000}, {257, 4, 100000}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1},
                       {273, 4, 200}, {277, 3, 1}, {278, 4, 100000}, {279, 4, 1}});
}

std::vector<std::uint8_t> hugePngHeader() {
    std::vector<std::uint8_t> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};
    // The chunk type and its 13 bytes are kept together because the checksum covers both, but not
    // the length in front. 0x000186A0 is 100,000, given for width and height, followed by 8 bits
    // and colour type gray.
    std::vector<std::uint8_t> chunk = {'I', 'H', 'D', 'R', 0, 1, 0x86, 0xA0, 0, 1, 0x86, 0xA0, 8, 0, 0, 0, 0};
    // The checksums have to be right: a wrong one would get the file refused for another reason
    // than its size.
    const uLong crc = crc32(0, chunk.data(), static_cast<uInt>(chunk.size()));
    b.insert(b.end(), chunk.begin(), chunk.end());
    // PNG numbers are written high byte first, so the loop starts with the top byte.
    for (int i = 3; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
    // An empty IDAT ends the header.
    const std::uint8_t idat[] = {'I', 'D', 'A', 'T'};
    const uLong idatCrc = crc32(0, idat, 4);
    b.insert(b.end(), {0, 0, 0, 0, 'I', 'D', 'A', 'T'});
    for (int i = 3; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(idatCrc >> (8 * i)));
    return b;
}

TEST_F(ImageFiles, HugeHeadersAreRefusedBeforeAnythingIsAllocated) {
    for (const auto& [name, bytes] : {std::pair{"huge.tif", hugeTiffHeader()}, std::pair{"huge.png", hugePngHeader()}}) {
        auto info = probeImageData(bytes, name);
        // Probing accepts the header and reports the size; the cap applies to the read that would
        // need memory for it.
        ASSERT_TRUE(info) << info.error().message;
        EXPECT_EQ(info->width, 100000);
        auto image = readImageData(bytes, name);
        ASSERT_FALSE(image);
        EXPECT_EQ(image.error().code, ImagingErrorCode::tooLarge) << image.error().message;
        EXPECT_NE(image.error().message.find("100000 × 100000"), std::string::npos);
    }
    // 4 × 65,000 gray pixels, well within the cap, but each with 65,000 samples in one LZW strip: 17 GB to
    // decode from a few bytes. Refused from the header, not found out by allocating.
    const auto manySamples = tiffHeader({{256, 3, 4}, {257, 3, 65000}, {258, 3, 8}, {259, 3, 5}, {262, 3, 1},
                                         {273, 4, 200}, {277, 3, 65000}, {279, 4, 1}});
    // The cap on pixels does not catch this file, so the size of a decoded strip has to be checked
    // on its own.
    auto many = readImageData(manySamples, "samples.tif");
    ASSERT_FALSE(many);
    EXPECT_EQ(many.error().code, ImagingErrorCode::tooLarge) << many.error().message;
    EXPECT_NE(many.error().message.find("samples.tif"), std::string::npos);
    // A strip or tile is decoded whole. 16 × 16 pixels in one tile said to be 65,536 × 32,768 would take 2 GB, and
    // one compressed strip of 30,000 × 30,000 YCbCr pixels for libtiff's RGBA reader would take 1.35 GB.
    const std::vector<std::pair<const char*, std::vector<std::array<std::uint32_t, 3>>>> hugeUnits = {
        {"tile.tif",
         {{256, 3, 16},
          {257, 3, 16},
          {258, 3, 8},
          {259, 3, 1},
          {262, 3, 1},
          {322, 4, 65536},
          {323, 4, 32768},
          {324, 4, 200},
          {325, 4, 1}}},
        {"ycbcr.tif",
         {{256, 4, 30000},
          {257, 4, 30000},
          {258, 3, 8},
          {259, 3, COMPRESSION_ADOBE_DEFLATE},
          {262, 3, PHOTOMETRIC_YCBCR},
          {273, 4, 200},
          {277, 3, 3},
          {279, 4, 1}}},
    };
    // The compressed data is a single byte in both files, so the refusal must rest on the sizes in
    // the header.
    for (const auto& [name, entries] : hugeUnits) {
        auto unit = readImageData(tiffHeader(entries), name);
        ASSERT_FALSE(unit) << name;
        EXPECT_EQ(unit.error().code, ImagingErrorCode::tooLarge) << unit.error().message;
    }
    // A progressive JPEG keeps every coefficient of the image while it decodes: a header of 25,000 × 25,000 gray
    // pixels asks for 1.25 GB of them, more than one decoder is given. Refused, not allocated.
    imaging_test::RawJpeg progressive;
    progressive.width = progressive.height = 16;
    progressive.components = 1;
    progressive.progressive = true;
    progressive.pixels.assign(16 * 16, 100);
    imaging_test::writeRawJpeg(file("progressive.jpg"), progressive);
    auto bytes = readBytes(file("progressive.jpg"));
    // The small file must read first. That proves the progressive JPEG itself is good, so the
    // refusal below is due to the changed size.
    ASSERT_TRUE(readImageData(bytes, "progressive.jpg"));
    // Changes the size inside the same bytes and leaves the scan as it was. 25,000 · 25,000
    // coefficients of 2 bytes each make the 1.25 GB.
    ASSERT_TRUE(testing_support::setProgressiveJPEGSize(bytes, 25000, 25000));
    auto forged = readImageData(bytes, "progressive.jpg");
    ASSERT_FALSE(forged);
    EXPECT_EQ(forged.error().code, ImagingErrorCode::tooLarge) << forged.error().message;
    // JPEG sizes stop at 65,535: a lower cap shows the same check.
    imaging_test::RawJpeg jpeg;
    jpeg.width = 300;
    jpeg.height = 200;
    jpeg.pixels.assign(300 * 200 * 3, 128);
    imaging_test::writeRawJpeg(file("photo.jpg"), jpeg);
    ImageReadOptions capped;
    capped.maximumPixels = 59999;
    EXPECT_EQ(readImageFile(file("photo.jpg"), capped).error().code, ImagingErrorCode::tooLarge);
    // The cap is inclusive: 300 · 200 = 60,000 pixels are refused at 59,999 and read at 60,000.
    capped.maximumPixels = 60000;
    EXPECT_TRUE(readImageFile(file("photo.jpg"), capped));
}

TEST_F(ImageFiles, ProbeReadsTheHeaderOnly) {
    Image image = patternImage(17, 9, PixelFormat::rgba16());
    image.setResolution(Resolution{240, 240});
    ASSERT_TRUE(writeTIFF(file("probe.tif"), image));
    auto info = probeImageFile(file("probe.tif"));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->format, ImageFileFormat::tiff);
    EXPECT_EQ(info->width, 17);
    EXPECT_EQ(info->height, 9);
    EXPECT_EQ(info->bitsPerSample, 16);
    EXPECT_EQ(info->samplesPerPixel, 4);
    EXPECT_TRUE(info->hasAlpha);
    EXPECT_TRUE(info->hasIccProfile);
    // The alpha channel is reported by hasAlpha and counted in samplesPerPixel, while the colour
    // model speaks of the colours alone.
    EXPECT_EQ(info->colorModel, "rgb");
    EXPECT_NEAR(info->resolution->x, 240, 1e-3);
    // A header with its pixel data cut off still probes.
    auto bytes = readBytes(file("probe.tif"));
    ASSERT_TRUE(writePNG(file("probe.png"), image));
    auto png = readBytes(file("probe.png"));
    // The span takes 200 bytes from the buffer, so the PNG must be at least that long. A smaller
    // test picture could break this.
    EXPECT_TRUE(probeImageData({png.data(), 200}, "probe.png"));
}

// ---- Writing

// A source whose render fails, as a cancelled or broken render would.
class FailingSource : public BandSource {
public:
    int width() const override { return 10; }
    int height() const override { return 100; }
    PixelFormat format() const override { return PixelFormat::gray8(); }
    ColorTag colorTag() const override { return ColorTag::grayGamma22(); }
    // Fails whichever rows are asked for, so a writer meets the error at its first band and has to
    // hand the code on unchanged.
    ImagingStatus renderRows(int, int, const MutableImageView&) const override {
        return makeError(ImagingErrorCode::cancelled, "the render was cancelled");
    }
};

TEST_F(ImageFiles, AFailedWriteLeavesTheOldFileAndNoLeftovers) {
    Image old = patternImage(8, 8, PixelFormat::rgb8());
    ASSERT_TRUE(writeTIFF(file("page.tif"), old));
    ASSERT_TRUE(writePNG(file("page.png"), old));
    // Taken after both good writes, so the comparison below shows whether a failed write touched a
    // single byte.
    const auto tiffBefore = readBytes(file("page.tif"));
    const auto pngBefore = readBytes(file("page.png"));
    FailingSource failing;
    auto tiff = writeTIFF(file("page.tif"), failing);
    auto png = writePNG(file("page.png"), failing);
    EXPECT_EQ(tiff.error().code, ImagingErrorCode::cancelled);
    EXPECT_EQ(png.error().code, ImagingErrorCode::cancelled);
    EXPECT_EQ(readBytes(file("page.tif")), tiffBefore);
    EXPECT_EQ(readBytes(file("page.png")), pngBefore);
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder.path())) ++entries;
    // The two old pages must be the whole content of the folder; a half-written temporary file
    // beside them would raise the count.
    EXPECT_EQ(entries, 2);

    // The writer does not create missing folders. It fails with a file error that names the path
    // it was given.
    auto nowhere = writeTIFF(folder.path() / "missing" / "page.tif", old);
    ASSERT_FALSE(nowhere);
    EXPECT_EQ(nowhere.error().code, ImagingErrorCode::fileError);
    EXPECT_NE(nowhere.error().message.find("missing/page.tif"), std::string::npos);
}

TEST_F(ImageFiles, WritersRenderLazySourcesBandByBand) {
    auto source = std::make_shared<const Image>(patternImage(50, 40, PixelFormat::gray16()));
    auto recipe = Recipe::make(source, {InvertColors{}}, true);
    TiffWriteOptions options;
    options.compression = TiffCompression::deflate;
    ASSERT_TRUE(writeTIFF(file("negative.tif"), *recipe, options));
    ASSERT_TRUE(writePNG(file("negative.png"), *recipe));
    // Renders the same recipe straight to memory, without a file, as the expected result for both
    // writers. Both formats keep 16-bit gray exactly, so no tolerance is needed.
    auto expected = renderImage(*recipe);
    EXPECT_EQ(difference(expected->view(), read(file("negative.tif")).view()), "");
    EXPECT_EQ(difference(expected->view(), read(file("negative.png")).view()), "");
    EXPECT_EQ(read(file("negative.tif")).colorTag().kind(), ColorTag::Kind::icc);  // gray γ2.2 embedded
}

TEST(ImageFileFormat, DetectedByContentNotName) {
    // TIFF begins with its byte order, II or MM, and then 42 in that order; BigTIFF has 43
    // instead.
    const std::uint8_t tiffLE[] = {'I', 'I', 42, 0}, tiffBE[] = {'M', 'M', 0, 42}, bigTiff[] = {'I', 'I', 43, 0};
    const std::uint8_t png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, jpeg[] = {0xFF, 0xD8, 0xFF, 0xE0};
    EXPECT_EQ(detectImageFileFormat(tiffLE), ImageFileFormat::tiff);
    EXPECT_EQ(detectImageFileFormat(tiffBE), ImageFileFormat::tiff);
    EXPECT_EQ(detectImageFileFormat(bigTiff), ImageFileFormat::tiff);
    EXPECT_EQ(detectImageFileFormat(png), ImageFileFormat::png);
    EXPECT_EQ(detectImageFileFormat(jpeg), ImageFileFormat::jpeg);
    // Half of PNG's eight-byte signature is not enough: the answer is no format at all rather than
    // a guess.
    EXPECT_EQ(detectImageFileFormat(std::span<const std::uint8_t>(png, 4)), std::nullopt);
}

}  // namespace

// Every file road refuses an image file above the 1 GB cap before reading it: a sparse file of 3 GB behind a
// valid TIFF header is refused at once, with the file named.
TEST_F(ImageFiles, FilesAboveTheImageCapAreRefusedBeforeReading) {
    const fs::path path = file("sparse.tif");
    // Starts from a good file, so the size is the one thing the readers can object to.
    ASSERT_TRUE(writeTIFF(path, patternImage(8, 8, PixelFormat::gray8())));
    // truncate lengthens the file with a hole that takes almost no disk space. The off_t is needed
    // because 3 << 30 = 3,221,225,472 does not fit an int.
    ASSERT_EQ(::truncate(path.c_str(), off_t{3} << 30), 0);
    const auto expectRefused = [&](const ImagingError& error) {
        EXPECT_EQ(error.code, ImagingErrorCode::tooLarge);
        EXPECT_NE(error.message.find("sparse.tif"), std::string::npos) << error.message;
        EXPECT_NE(error.message.find("1 GB"), std::string::npos) << error.message;
    };
    expectRefused(readImageFile(path).error());
    expectRefused(probeImageFile(path).error());
    expectRefused(openImageFile(path).error());
    expectRefused(openLazyTIFF(path).error());
}

// A JPEG whose scan data is cut short by an end marker decodes in libjpeg with the rest made up (a gray band);
// the reader refuses it as damaged instead.
TEST_F(ImageFiles, JpegWithCorruptScanDataIsRefused) {
    const fs::path whole = file("whole.jpg");
    ASSERT_TRUE(writeJPEG(whole, patternImage(160, 120, PixelFormat::rgb8()), 90));
    // The whole file has to read first, otherwise the refusal below would prove nothing about the
    // cut.
    ASSERT_TRUE(readImageFile(whole));
    std::vector<std::uint8_t> bytes = readBytes(whole);
    // Keeps two thirds of the file, which leaves the headers and the start of the scan in place.
    bytes.resize(bytes.size() * 2 / 3);
    // 0xFF 0xD9 is JPEG's end-of-image marker. With it the file looks properly finished, so the
    // reader has to notice the missing picture data and cannot lean on an unexpected end of file.
    bytes.push_back(0xFF);
    bytes.push_back(0xD9);
    const fs::path cut = file("cut.jpg");
    std::ofstream(cut, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
    const auto read = readImageFile(cut);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().code, ImagingErrorCode::corruptData);
    EXPECT_NE(read.error().message.find("damaged"), std::string::npos) << read.error().message;
}
