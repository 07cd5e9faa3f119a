/*
 * Checks the way from an image source to a finished negative: choosing a pixel extent, rendering
 * it band by band to gray or RGB, and writing TIFF or PNG. The exporter pulls rows through
 * renderRows, so small source classes here can record the bands or cancel a render while it runs.
 * Cancelling goes through the thread's current token, which a RenderCancellation::Scope must set
 * before the exporter is called. The later tests write files and compare them with rendered
 * bitmaps and with a reference worked out in double, or look at what a failed write leaves in the
 * folder.
 */
#include "app/color/digital_negative_renderer.h"
#include "app/sheet/gray_conversion.h"
#include "app/sheet/negative_export.h"
#include "app/sheet/sheet_composition.h"
#include "platform/imaging/icc.h"
#include "platform/imaging/image_files.h"
#include "platform/imaging/parallel.h"
#include "platform/imaging/pixel_conversion.h"
#include "platform/tool_runner.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <thread>

using namespace color;
using namespace sheet;

using imaging::Image;
using imaging::PixelFormat;

namespace {

// A gradient that counts the bands asked of it.
class CountingSource : public imaging::BandSource {
public:
    CountingSource(int width, int height, PixelFormat format) : width_(width), height_(height), format_(format) {}
    int width() const override { return width_; }
    int height() const override { return height_; }
    PixelFormat format() const override { return format_; }
    imaging::ColorTag colorTag() const override { return imaging::ColorTag::sRGB(); }
    imaging::ImagingStatus renderRows(int y0, int rowCount, const imaging::MutableImageView& destination) const override {
        // The arguments are checked before the band is noted, so the list holds valid requests
        // alone.
        if (auto status = checkRenderArguments(y0, rowCount, destination); !status) return status;
        bands.push_back({y0, rowCount});
        // No pixel is written to the destination, so tests with this source look at bands, sizes
        // and progress and not at pixel values.
        return imaging::success();
    }
    // Mutable because renderRows is const. Each entry is the first row and the row count of one
    // call, in the order of the calls.
    mutable std::vector<std::pair<int, int>> bands;

private:
    int width_, height_;
    PixelFormat format_;
};

// Makes an image of one colour. The four values run from 0 to 1 and storeRowRGBA turns them into
// the layout and depth of the format, so 0.5 becomes 32768 in 16 bits and 128 in 8. One row of
// floats is built once and stored into all rows.
Image solid(int width, int height, PixelFormat format, std::array<double, 4> rgba) {
    auto image = Image::create(width, height, format);
    std::vector<float> row(static_cast<std::size_t>(width) * 4);
    for (int x = 0; x < width; ++x) std::copy(rgba.begin(), rgba.end(), row.begin() + 4 * x);
    for (int y = 0; y < height; ++y) imaging::storeRowRGBA(row.data(), width, format, image->row(y));
    return std::move(*image);
}

}  // namespace

TEST(NegativeExporterTest, IntegralExtentGoesOutwardAndRefusesWhatCannotBeRendered) {
    struct Case {
        ImageExtent extent;
        std::optional<imaging::PixelRect> expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The low edges go down and the high edges go up to whole pixels. The second case spans −1.5
    // to 1.5 across and 2.2 to 3.2 down, which widens to −2 to 2 and 2 to 4, a rectangle of 4 × 2.
    // The first spans 0.3 to 0.7 and stays within one column. An extent with no width, with an
    // edge that is not finite, or too large for the pixel type gives nothing.
    const std::vector<Case> cases = {
        {{0.3, 0, 0.4, 10}, imaging::PixelRect{0, 0, 1, 10}},
        {{-1.5, 2.2, 3, 1}, imaging::PixelRect{-2, 2, 4, 2}},
        {{0, 0, 6120, 7920}, imaging::PixelRect{0, 0, 6120, 7920}},
        {{0, 0, inf, 10}, std::nullopt},
        {{-inf, -inf, inf, inf}, std::nullopt},
        {{0, 0, std::nan(""), 10}, std::nullopt},
        {{0, 0, 1e12, 10}, std::nullopt},
        {{0, 0, 0, 10}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NegativeExporter::integralExtent(c.extent), c.expected) << c.extent.x << " " << c.extent.width;
    }
}

TEST(NegativeExporterTest, BandHeightsBoundTheWorkingSetToSixtyFourMiB) {
    // The limit counts four samples per pixel: a row of 6120 pixels in 16 bits takes 6120 × 8 =
    // 48960 bytes, and 67108864 ÷ 48960 is 1370 whole rows. At 10 million pixels a single row is
    // already larger than the limit, which leaves 0.
    EXPECT_EQ(NegativeExporter::bandRowLimit(6120, 16), 1370);
    EXPECT_EQ(NegativeExporter::bandRowLimit(6120, 8), 2741);
    EXPECT_EQ(NegativeExporter::bandRowLimit(10'000'000, 16), 0);
    // A limit of 0 would never get on, so gray bands have a floor of 256 rows and RGB bands one of
    // 64. In the narrow case below the picture's own 300 rows are the bound.
    EXPECT_EQ(NegativeExporter::grayBandRows(10'000'000, 5000, 16), 256);
    EXPECT_EQ(NegativeExporter::grayBandRows(100, 300, 16), 300);
    EXPECT_EQ(NegativeExporter::rgbBandRows(10'000'000, 8), 64);
}

TEST(NegativeExporterTest, SixteenBitGrayPageRendersInSixBandsWithProgress) {
    CountingSource source(6120, 7920, PixelFormat::rgb16());
    std::vector<double> progress;
    auto bitmap = NegativeExporter().renderGrayImage(source, 16, [&](double f) { progress.push_back(f); });
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->format(), PixelFormat::gray16());
    EXPECT_EQ(bitmap->width(), 6120);
    ASSERT_EQ(source.bands.size(), 6u);
    // Five full bands of 1370 rows end at row 6850, which leaves 1070 of the 7920 rows for the
    // sixth.
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(source.bands[i], std::make_pair(static_cast<int>(i) * 1370, 1370));
    EXPECT_EQ(source.bands[5], std::make_pair(6850, 1070));
    ASSERT_EQ(progress.size(), 6u);
    // Progress comes once per band, after it, as the rows done so far over the height.
    EXPECT_DOUBLE_EQ(progress[0], 1370.0 / 7920);
    EXPECT_DOUBLE_EQ(progress[1], 2740.0 / 7920);
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
}

TEST(NegativeExporterTest, CancelledTokenRendersNothingAndThePreviousTokenComesBack) {
    auto outer = std::make_shared<RenderCancellation>();
    RenderCancellation::setCurrent(outer);
    {
        auto token = std::make_shared<RenderCancellation>();
        token->cancel();
        RenderCancellation::Scope scope(token);
        CountingSource source(100, 600, PixelFormat::rgb8());
        EXPECT_FALSE(NegativeExporter().renderGrayImage(source, 8));
        EXPECT_FALSE(NegativeExporter().renderRGBImage(source, 8));
        // The token is looked at before the first band, so a render cancelled beforehand never
        // asks the source for rows.
        EXPECT_TRUE(source.bands.empty());
    }
    // The inner scope has ended here and must have put back the token that was current before it,
    // not an empty one.
    EXPECT_EQ(RenderCancellation::current(), outer);
    // The current token belongs to the thread and not to this test, so leaving it set would pass
    // it on to later tests on the same thread.
    RenderCancellation::setCurrent(nullptr);

    // On a worker thread that had no token, none is left behind.
    std::thread worker([] {
        {
            RenderCancellation::Scope scope(std::make_shared<RenderCancellation>());
            CountingSource source(10, 10, PixelFormat::rgb8());
            EXPECT_TRUE(NegativeExporter().renderGrayImage(source, 8));
        }
        EXPECT_EQ(RenderCancellation::current(), nullptr);
    });
    worker.join();
}

TEST(NegativeExporterTest, CancellingBetweenBandsStopsAtTheNextBand) {
    auto token = std::make_shared<RenderCancellation>();
    RenderCancellation::Scope scope(token);
    CountingSource source(6120, 7920, PixelFormat::rgb16());
    auto bitmap = NegativeExporter().renderGrayImage(source, 16, [&](double f) {
        // The first band ends at 1370 ÷ 7920 ≈ 0.17 and the second at about 0.35, so the token is
        // cancelled after two bands and the third is never asked for.
        if (f > 0.3) token->cancel();
    });
    EXPECT_FALSE(bitmap);
    EXPECT_EQ(source.bands.size(), 2u);
}

TEST(NegativeExporterTest, GrayValuesFollowTheExactConversion) {
    // Neutral, coloured, gray γ2.2 and translucent pixels.
    const Image neutral = solid(4, 2, PixelFormat::rgb16(), {0.5, 0.5, 0.5, 1});
    auto gray = NegativeExporter().renderGrayImage(neutral, 16);
    ASSERT_TRUE(gray);
    // The stored code 32768 is decoded from sRGB to linear light and encoded again with gamma 2.2.
    // The tolerance of half a code leaves room for the final rounding and nothing more.
    const double expected = graytone::linearToGamma22(graytone::srgbToLinear(32768 / 65535.0)) * 65535;
    EXPECT_NEAR(gray->rowAs<std::uint16_t>(1)[3], expected, 0.5);

    const Image red = solid(2, 2, PixelFormat::rgb8(), {1, 0, 0, 1});
    auto redGray = NegativeExporter().renderGrayImage(red, 8);
    ASSERT_TRUE(redGray);
    // Pure red has a linear luminance equal to its weight, so the gray code is that weight encoded
    // with gamma 2.2.
    EXPECT_EQ(redGray->row(0)[0], std::lround(std::pow(graytone::luminanceRed, 1 / 2.2) * 255));

    const Image gray22 = solid(2, 2, PixelFormat::gray16(), {0.25, 0.25, 0.25, 1});
    Image tagged = std::move(*gray22.clone());
    tagged.setColorTag(imaging::ColorTag::grayGamma22());
    auto same = NegativeExporter().renderGrayImage(tagged, 16);
    ASSERT_TRUE(same);
    // The source already has the gray encoding of the output, so its codes must pass through
    // unchanged. The comparison is exact, since a detour through linear light could shift them by
    // rounding.
    EXPECT_EQ(same->rowAs<std::uint16_t>(0)[0], tagged.rowAs<std::uint16_t>(0)[0]);

    // Half-covered white over the cleared (black) bitmap.
    const Image half = solid(2, 2, PixelFormat::rgba8(imaging::AlphaMode::premultiplied), {1, 1, 1, 0.5});
    auto composite = NegativeExporter().renderGrayImage(half, 8);
    ASSERT_TRUE(composite);
    // The coverage acts on the encoded values: 0.5 × 255 is about 128. Mixing in linear light
    // would give about 186 instead.
    EXPECT_NEAR(composite->row(0)[0], 128, 1);
}

TEST(NegativeExporterTest, ExtentOutsideTheImageIsTransparent) {
    const Image white = solid(4, 4, PixelFormat::rgb8(), {1, 1, 1, 1});
    auto bitmap = NegativeExporter().renderGrayImage(white, ImageExtent{-2, -1, 8, 6}, 8);
    ASSERT_TRUE(bitmap);
    ASSERT_EQ(bitmap->width(), 8);
    ASSERT_EQ(bitmap->height(), 6);
    // The extent starts two columns left of the image and one row above it, so the 4 × 4 image
    // lands in columns 2 to 5 and rows 1 to 4 of the bitmap. The samples below sit just inside and
    // just outside that square, and what lies outside stays 0.
    EXPECT_EQ(bitmap->row(0)[3], 0);
    EXPECT_EQ(bitmap->row(1)[1], 0);
    EXPECT_EQ(bitmap->row(1)[2], 255);
    EXPECT_EQ(bitmap->row(4)[5], 255);
    EXPECT_EQ(bitmap->row(5)[5], 0);

    auto rgb = NegativeExporter().renderRGBImage(white, ImageExtent{1, 0, 4, 4}, 8);
    ASSERT_TRUE(rgb);
    EXPECT_EQ(rgb->row(0)[0], 255);
    EXPECT_EQ(rgb->row(0)[3 * 4 + 3], 0);  // column 3 maps to source column 4: outside, transparent
}

TEST(NegativeExporterTest, InfiniteOrHugeExtentsAndBadBitsGiveNothing) {
    const Image white = solid(2, 2, PixelFormat::rgb8(), {1, 1, 1, 1});
    const double inf = std::numeric_limits<double>::infinity();
    NegativeExporter exporter;
    EXPECT_FALSE(exporter.renderGrayImage(white, ImageExtent{-inf, -inf, inf, inf}, 16));
    EXPECT_FALSE(exporter.renderRGBImage(white, ImageExtent{-inf, -inf, inf, inf}, 16));
    // 2 × 10⁹ × 2 × 10⁹ pixels: the size check refuses before anything is allocated.
    EXPECT_FALSE(exporter.renderGrayImage(white, ImageExtent{0, 0, 2e9, 2e9}, 16));
    EXPECT_FALSE(exporter.renderRGBImage(white, ImageExtent{0, 0, 2e9, 2e9}, 16));
    // The image itself is fine and renders at 8 bits in other tests, so the refusal here comes
    // from the depth of 12.
    EXPECT_FALSE(exporter.renderGrayImage(white, 12));
}

TEST(NegativeExporterTest, OverlayDrawsIntoTheFinishedBitmap) {
    const Image white = solid(3, 3, PixelFormat::rgb8(), {1, 1, 1, 1});
    // The empty braces stand for no progress callback. The overlay works on finished gray samples,
    // so its 7 is found in the result as it was written, with no conversion after it.
    auto bitmap = NegativeExporter().renderGrayImage(white, 8, {}, [](Image& b) { b.row(1)[1] = 7; });
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->row(1)[1], 7);
    EXPECT_EQ(bitmap->row(0)[0], 255);
}

// Gray files of the chosen depth that keep the image's resolution, so a copy opens at the size it prints at.
TEST(NegativeExporterTest, WrittenFilesAreGrayAndKeepTheResolution) {
    platform::TemporaryDirectory home;
    Image colour = solid(5, 3, PixelFormat::rgb16(), {0.9, 0.2, 0.1, 1});
    colour.setResolution(imaging::Resolution{720, 720});
    NegativeExporter exporter;
    struct Case {
        NegativeFileFormat format;
        const char* name;
        int bits;
    };
    for (const Case& c : {Case{NegativeFileFormat::tiff16, "n16.tif", 16}, Case{NegativeFileFormat::tiff8, "n8.tif", 8}}) {
        const auto path = home.path() / c.name;
        ASSERT_TRUE(exporter.write(colour, path, c.format));
        TIFF* tif = TIFFOpen(path.c_str(), "r");
        ASSERT_TRUE(tif);
        // The photometric value starts at 99 so that a missing tag, which leaves the variable
        // alone, cannot pass the check below.
        std::uint16_t samples = 0, bits = 0, photometric = 99;
        TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
        float resolution = 0;
        EXPECT_EQ(samples, 1);
        EXPECT_EQ(bits, c.bits);
        EXPECT_EQ(photometric, PHOTOMETRIC_MINISBLACK);
        EXPECT_TRUE(TIFFGetField(tif, TIFFTAG_XRESOLUTION, &resolution));
        EXPECT_EQ(resolution, 720.0f);
        TIFFClose(tif);
    }
    // A separate program reads the file too, so the check does not rest on this process alone. The
    // test needs tiffinfo to be installed.
    const auto tiffinfo = platform::runTool({"tiffinfo", (home.path() / "n16.tif").string()});
    EXPECT_NE(tiffinfo.standardOutput.find("Bits/Sample: 16"), std::string::npos) << tiffinfo.standardOutput;

    const auto png = home.path() / "n.png";
    ASSERT_TRUE(exporter.write(colour, png, NegativeFileFormat::png8));
    std::FILE* file = std::fopen(png.c_str(), "rb");
    ASSERT_TRUE(file);
    png_structp reader = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(reader);
    // The stream has to be attached before the header is read, and the getters below return only
    // what png_read_info has put into the info structure.
    png_init_io(reader, file);
    png_read_info(reader, info);
    EXPECT_EQ(png_get_color_type(reader, info), PNG_COLOR_TYPE_GRAY);
    EXPECT_EQ(png_get_bit_depth(reader, info), 8);
    EXPECT_EQ(png_get_image_width(reader, info), 5u);
    // PNG stores whole pixels per metre: 720 ÷ 0.0254 = 28346.46, which is kept as 28346.
    EXPECT_EQ(png_get_x_pixels_per_meter(reader, info), 28346u);  // 720 ppi
    png_destroy_read_struct(&reader, &info, nullptr);
    std::fclose(file);

    EXPECT_EQ(bitsPerComponent(NegativeFileFormat::tiff16), 16);
    EXPECT_EQ(fileType(NegativeFileFormat::png8), "public.png");
    // The number behind the case is pinned as well, so reordering the formats fails here.
    EXPECT_EQ(static_cast<int>(NegativeFileFormat::png8), 2);
}

TEST(NegativeExporterTest, FailedWriteKeepsTheOldFile) {
    platform::TemporaryDirectory home;
    const auto path = home.path() / "keep.tif";
    testing_support::writeText(path, "old");
    CountingSource source(10, 10, PixelFormat::rgb8());
    auto token = std::make_shared<RenderCancellation>();
    // A token cancelled beforehand makes the write fail for certain, without the need for a bad
    // path or a full disk.
    token->cancel();
    RenderCancellation::Scope scope(token);
    EXPECT_FALSE(NegativeExporter().write(source, path, NegativeFileFormat::tiff8));
    EXPECT_EQ(testing_support::readText(path), "old");
}

TEST(GrayConversionTest, NeutralTableAgreesWithLittleCMSWithinOneCode) {
    auto context = imaging::LcmsContext::create();
    auto srgb = imaging::IccProfile::sRGB(context);
    auto gray = imaging::IccProfile::grayGamma22(context);
    ASSERT_TRUE(srgb && gray);
    // Without its optimisation Little CMS works through the whole pipeline for each pixel, so the
    // reference is not coarsened by a precomputed table.
    auto transform = imaging::IccTransform::create(*srgb, TYPE_RGB_16, *gray, TYPE_GRAY_16, INTENT_RELATIVE_COLORIMETRIC,
                                                   cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
    ASSERT_TRUE(transform);
    std::vector<std::uint16_t> in(65536 * 3), out(65536);
    // Red, green and blue all get the code v, so out[v] is the gray of one neutral and all 65536
    // table entries are compared.
    for (int v = 0; v < 65536; ++v) in[3 * v] = in[3 * v + 1] = in[3 * v + 2] = static_cast<std::uint16_t>(v);
    transform->transformPixels(in.data(), out.data(), 65536);
    const auto& table = graytone::neutralTable16();
    int worst = 0;
    for (int v = 0; v < 65536; ++v) worst = std::max(worst, std::abs(int(table[v]) - int(out[v])));
    EXPECT_LE(worst, 1);
}

TEST(NegativeExporterTest, TaggedSourcesAreConvertedThroughTheirProfile) {
    // An RGB image tagged with an embedded copy of sRGB renders like an untagged one; gray γ2.2 rows reach an
    // RGB render through the gray profile, not as sRGB codes.
    const Image plain = solid(3, 2, PixelFormat::rgb16(), {0.8, 0.4, 0.2, 1});
    Image tagged = std::move(*plain.clone());
    auto bytes = imaging::profileBytesForTag(imaging::ColorTag::sRGB(), imaging::ChannelLayout::rgb);
    ASSERT_TRUE(bytes);
    tagged.setColorTag(imaging::ColorTag::icc(*bytes));
    auto a = NegativeExporter().renderGrayImage(plain, 16);
    auto b = NegativeExporter().renderGrayImage(tagged, 16);
    ASSERT_TRUE(a && b);
    // The allowance of 200 codes out of 65535 is about 0.3 percent, which lets the way through the
    // embedded profile differ slightly from the direct one.
    EXPECT_NEAR(a->rowAs<std::uint16_t>(1)[2], b->rowAs<std::uint16_t>(1)[2], 200);

    Image gray = solid(2, 2, PixelFormat::gray8(), {0.5, 0.5, 0.5, 1});
    gray.setColorTag(imaging::ColorTag::grayGamma22());
    auto rgb = NegativeExporter().renderRGBImage(gray, 8);
    ASSERT_TRUE(rgb);
    const double expected = std::pow(std::pow(128 / 255.0, 2.2), 1 / 2.4) * 1.055 - 0.055;  // sRGB encode of γ2.2 128
    EXPECT_NEAR(rgb->row(0)[0], expected * 255, 2);
    EXPECT_EQ(rgb->row(0)[3], 255);
}

// ---- Negatives written to files band by band

namespace {

namespace fs = std::filesystem;

// The negative of a 16-bit code in double: inverted, then through the curve's gradient of 16-bit entries, rounded
// once.
std::uint16_t negativeReference(int code, const std::vector<double>& curve) {
    const double last = static_cast<double>(curve.size() - 1);
    // The inversion happens here: code 0 gets the position of the last curve entry and code 65535
    // gets position 0.
    const double position = (1.0 - code / 65535.0) * last;
    // The index stops at the last entry but one, because code 0 lands exactly on the last entry
    // and entry(i + 1) would then run past the end. The fraction becomes 1 in that case and gives
    // the last entry. The curve needs at least two values.
    const int i = std::min(static_cast<int>(curve.size()) - 2, static_cast<int>(position));
    const double f = position - i;
    // Curve values are percentages. Each is clamped and rounded to a 16-bit entry before the
    // interpolation, so 50 becomes 32768 and not 32767.5.
    auto entry = [&](int k) { return std::round(std::clamp(curve[static_cast<std::size_t>(k)] / 100, 0.0, 1.0) * 65535.0); };
    // Adding 0.5 before the cut to an integer rounds to the nearest code, and the clamp before it
    // keeps the result within 16 bits.
    return static_cast<std::uint16_t>(std::clamp((entry(i) + (entry(i + 1) - entry(i)) * f) / 65535.0, 0.0, 1.0) * 65535.0 + 0.5);
}

std::vector<std::uint8_t> fileBytes(const fs::path& path) {
    // A file that cannot be opened gives an empty vector, and two of those would compare equal, so
    // callers assert first that the write succeeded.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Counts what lies directly in the folder, so a temporary file left by a failed write shows up as
// one entry too many.
int entriesIn(const fs::path& folder) {
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++entries;
    return entries;
}

// Rows of a constant gray that cancel the render's token once rows from `cancelRow` on are asked for.
class CancellingSource : public imaging::BandSource {
public:
    CancellingSource(int width, int height, PixelFormat format, int cancelRow, std::shared_ptr<RenderCancellation> token)
        : width_(width), height_(height), format_(format), cancelRow_(cancelRow), token_(std::move(token)) {}
    int width() const override { return width_; }
    int height() const override { return height_; }
    PixelFormat format() const override { return format_; }
    imaging::ColorTag colorTag() const override {
        // Gray rows carry the gamma 2.2 tag, which is the encoding of the gray output, while
        // colour rows are tagged sRGB and have to be converted.
        return format_.layout == imaging::ChannelLayout::gray ? imaging::ColorTag::grayGamma22() : imaging::ColorTag::sRGB();
    }
    imaging::ImagingStatus renderRows(int y0, int rowCount, const imaging::MutableImageView& destination) const override {
        if (auto status = checkRenderArguments(y0, rowCount, destination); !status) return status;
        // The same byte everywhere makes a constant gray at either depth: 0x40 in 8 bits and
        // 0x4040 in 16. Only the packed bytes of a row are filled, so padding behind it is left
        // alone.
        for (int r = 0; r < rowCount; ++r) std::memset(destination.row(r), 0x40, destination.packedRowBytes());
        // The band that reaches past cancelRow is still filled and reported as a success, so the
        // exporter has to notice the cancelled token by itself and gets no error from the source.
        if (y0 + rowCount > cancelRow_) token_->cancel();
        return imaging::success();
    }

private:
    int width_, height_;
    PixelFormat format_;
    int cancelRow_;
    std::shared_ptr<RenderCancellation> token_;
};

class NegativeFileTest : public ::testing::Test {
protected:
    // The thread count outlives a test, and a failed ASSERT leaves the body while it may still be
    // 1. Setting 0 here brings back the default for the tests that follow.
    void TearDown() override { imaging::setImagingThreadCount(0); }

    fs::path file(const std::string& name) const { return folder.path() / name; }

    // A 16-bit gray scan holding every code once (256 × 256), in strips of 16 rows.
    fs::path everyCodeScan(imaging::TiffCompression compression = imaging::TiffCompression::none) {
        auto scan = Image::create(256, 256, PixelFormat::gray16());
        for (int y = 0; y < 256; ++y) {
            // The code is the pixel's position, from 0 at the top left to 255 × 256 + 255 = 65535
            // at the bottom right, so a test can tell from x and y which code it is looking at.
            for (int x = 0; x < 256; ++x) scan->rowAs<std::uint16_t>(y)[x] = static_cast<std::uint16_t>(y * 256 + x);
        }
        imaging::TiffWriteOptions options;
        options.compression = compression;
        options.rowsPerStrip = 16;
        options.embedProfile = false;
        EXPECT_TRUE(imaging::writeTIFF(file("scan.tif"), *scan, options));
        return file("scan.tif");
    }

    // A correction curve in percent, from 0 at the first entry to 100 at the last. The exponent
    // 0.8 lifts the middle, with entry 128 at about 57.6 instead of 50.2, so a curve that was
    // skipped or applied before the inversion gives other codes.
    static std::vector<double> curve() {
        std::vector<double> values;
        for (int i = 0; i < 256; ++i) values.push_back(100 * std::pow(i / 255.0, 0.8));
        return values;
    }

    platform::TemporaryDirectory folder{"negative-file"};
};

}  // namespace

// A scan read lazily, made into a negative and written: every code within one code of the chain in double, the
// same bytes whatever the thread count, and the same pixels as the whole bitmap the exporter renders.
TEST_F(NegativeFileTest, AScanBecomesANegativeFileWithinOneCodeOfTheReference) {
    for (auto compression : {imaging::TiffCompression::none, imaging::TiffCompression::deflate}) {
        // The source reads scan.tif while the negative is being written, so the file must stay in
        // place until then. The source goes away at the end of each turn, before everyCodeScan
        // writes the same file again.
        auto source = imaging::openImageFile(everyCodeScan(compression));
        ASSERT_TRUE(source) << source.error().message;
        const auto negative = DigitalNegativeRenderer().renderNegative(*source, false, curve());
        imaging::setImagingThreadCount(1);
        ASSERT_TRUE(NegativeExporter().writeFile(*negative, file("one.tif"), NegativeFileFormat::tiff16));
        imaging::setImagingThreadCount(0);
        ASSERT_TRUE(NegativeExporter().writeFile(*negative, file("all.tif"), NegativeFileFormat::tiff16));
        EXPECT_EQ(fileBytes(file("one.tif")), fileBytes(file("all.tif")));

        auto written = imaging::readImageFile(file("all.tif"));
        ASSERT_TRUE(written);
        // The format is asserted before the samples are read as 16-bit numbers below.
        ASSERT_EQ(written->format(), PixelFormat::gray16());
        const std::vector<double> correction = curve();
        int worst = 0;
        for (int y = 0; y < 256; ++y) {
            for (int x = 0; x < 256; ++x) {
                const int code = y * 256 + x;
                worst = std::max(worst, std::abs(int{written->rowAs<std::uint16_t>(y)[x]} - int{negativeReference(code, correction)}));
            }
        }
        EXPECT_LE(worst, 1);
        auto bitmap = NegativeExporter().renderGrayImage(*negative, 16);
        ASSERT_TRUE(bitmap);
        for (int y = 0; y < 256; ++y) {
            // A row is 256 samples of two bytes, 512 bytes in all.
            ASSERT_EQ(std::memcmp(bitmap->row(y), written->row(y), 512), 0) << "row " << y;
        }
    }
}

// Whatever the source (lazy gray rows, colour converted through a profile, translucent colour), the file holds the
// rows renderGrayImage makes, at every format's depth; a picture of one row and one of one column included.
TEST_F(NegativeFileTest, WrittenFilesHoldTheRowsTheExporterRenders) {
    Image tagged = solid(37, 19, PixelFormat::rgb16(), {0.8, 0.4, 0.2, 1});
    auto profile = imaging::profileBytesForTag(imaging::ColorTag::sRGB(), imaging::ChannelLayout::rgb);
    ASSERT_TRUE(profile);
    tagged.setColorTag(imaging::ColorTag::icc(*profile));
    const Image translucent = solid(23, 41, PixelFormat::rgba8(), {0.3, 0.6, 0.9, 0.5});
    const Image row = solid(3000, 1, PixelFormat::gray16(), {0.25, 0.25, 0.25, 1});
    const Image column = solid(1, 100000, PixelFormat::rgb8(), {0.75, 0.5, 0.25, 1});
    auto lazy = imaging::openImageFile(everyCodeScan());
    ASSERT_TRUE(lazy);
    // The table holds bare pointers, so the opened scan and the four images have to outlive the
    // loop.
    const std::vector<std::pair<const char*, const imaging::BandSource*>> sources = {
        {"lazy", lazy->get()}, {"tagged", &tagged}, {"translucent", &translucent}, {"row", &row}, {"column", &column}};
    for (const auto& [name, source] : sources) {
        for (NegativeFileFormat format : {NegativeFileFormat::tiff16, NegativeFileFormat::tiff8, NegativeFileFormat::png8}) {
            SCOPED_TRACE(std::string(name) + " as " + std::string(fileType(format)) + " " +
                         std::to_string(bitsPerComponent(format)));
            const fs::path path = file(format == NegativeFileFormat::png8 ? "negative.png" : "negative.tif");
            ASSERT_TRUE(NegativeExporter().writeFile(*source, path, format));
            auto expected = NegativeExporter().renderGrayImage(*source, bitsPerComponent(format));
            auto written = imaging::readImageFile(path);
            ASSERT_TRUE(expected && written);
            // Format and size must agree before the rows are compared, because memcmp reads the
            // expected row's length from both images.
            ASSERT_EQ(written->format(), expected->format());
            ASSERT_EQ(written->width(), expected->width());
            ASSERT_EQ(written->height(), expected->height());
            for (int y = 0; y < expected->height(); ++y) {
                ASSERT_EQ(std::memcmp(expected->row(y), written->row(y), expected->view().packedRowBytes()), 0) << "row " << y;
            }
        }
    }
}

// The window's negative of a gray scan (its γ2.2 codes made sRGB-encoded, then inverted, curved and perhaps
// mirrored) is written through one table over the scan's codes: the file holds the rows renderGrayImage computes
// sample by sample, for 16- and 8-bit scans (an odd width, so a mirror has a middle column), at every format's
// depth, whatever the thread count, and the progress climbs to the end.
TEST_F(NegativeFileTest, AGrayScanInSRGBValuesIsWrittenAsTheExporterRendersIt) {
    auto lazy = imaging::openImageFile(everyCodeScan());
    ASSERT_TRUE(lazy);
    auto eightBit = Image::create(257, 3, PixelFormat::gray8(), imaging::ColorTag::grayGamma22());
    for (int y = 0; y < 3; ++y) {
        // Each row runs through all 256 codes and starts 85 codes further on than the one above,
        // so rows in the wrong order would show. The 257th column repeats the code of the first.
        for (int x = 0; x < 257; ++x) eightBit->row(y)[x] = static_cast<std::uint8_t>((x + 85 * y) % 256);
    }
    const imaging::BandSourceRef scans[] = {*lazy, std::make_shared<const Image>(std::move(*eightBit))};
    for (const imaging::BandSourceRef& scan : scans) {
        for (bool mirror : {false, true}) {
            const imaging::BandSourceRef working = sheetcomposition::inWorkingSpace(scan);
            ASSERT_TRUE(working);
            // This makes sure that the conversion to sRGB values really is part of the chain.
            // Without it the scan would keep its gamma 2.2 tag and the test would cover the same
            // ground as the earlier ones.
            ASSERT_EQ(working->colorTag(), imaging::ColorTag::sRGB());
            const auto negative = DigitalNegativeRenderer().renderNegative(working, mirror, curve());
            for (NegativeFileFormat format :
                 {NegativeFileFormat::tiff16, NegativeFileFormat::tiff8, NegativeFileFormat::png8}) {
                SCOPED_TRACE(std::to_string(scan->format().bytesPerSample() * 8) + "-bit scan" +
                             (mirror ? ", mirrored, as " : ", as ") + std::string(fileType(format)) + " " +
                             std::to_string(bitsPerComponent(format)));
                const std::string suffix = format == NegativeFileFormat::png8 ? ".png" : ".tif";
                std::vector<double> fractions;
                imaging::setImagingThreadCount(1);
                ASSERT_TRUE(NegativeExporter().writeFile(*negative, file("one" + suffix), format,
                                                         [&](double f) { fractions.push_back(f); }));
                imaging::setImagingThreadCount(0);
                ASSERT_TRUE(NegativeExporter().writeFile(*negative, file("all" + suffix), format));
                EXPECT_EQ(fileBytes(file("one" + suffix)), fileBytes(file("all" + suffix)));
                ASSERT_FALSE(fractions.empty());
                // Equal neighbours count as sorted, so progress may stand still but not fall back.
                // The last fraction has to be exactly 1, not merely close to it.
                EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
                EXPECT_EQ(fractions.back(), 1.0);

                auto expected = NegativeExporter().renderGrayImage(*negative, bitsPerComponent(format));
                auto written = imaging::readImageFile(file("all" + suffix));
                ASSERT_TRUE(expected && written);
                ASSERT_EQ(written->format(), expected->format());
                ASSERT_EQ(written->width(), expected->width());
                ASSERT_EQ(written->height(), expected->height());
                for (int y = 0; y < expected->height(); ++y) {
                    ASSERT_EQ(std::memcmp(expected->row(y), written->row(y), expected->view().packedRowBytes()), 0)
                        << "row " << y;
                }
            }
        }
    }
}

// Cancelled in the first band, in a middle one, or at the last row of the last one (after every band was rendered,
// before the rename): the old file stays, the write says it was cancelled, and nothing is left beside it.
TEST_F(NegativeFileTest, CancellingAtAnyMomentLeavesTheOldFileAndNothingElse) {
    // 8192 × 2600 gray16: three bands of the writer (1024, 1024 and 552 rows).
    constexpr int width = 8192, height = 2600;
    for (NegativeFileFormat format : {NegativeFileFormat::tiff16, NegativeFileFormat::png8}) {
        const fs::path path = file(format == NegativeFileFormat::png8 ? "keep.png" : "keep.tif");
        testing_support::writeText(path, "old");
        // A band cancels when its end lies past the given row. Row 0 is passed by the first band,
        // 1500 by the second, which ends at 2048, and 2599 only by the last, which ends at 2600.
        for (int cancelRow : {0, 1500, height - 1}) {
            SCOPED_TRACE(std::string(fileType(format)) + ", cancelled at row " + std::to_string(cancelRow));
            // A cancelled token would stop the next render at once, so each cancel row starts with
            // a new one.
            auto token = std::make_shared<RenderCancellation>();
            RenderCancellation::Scope scope(token);
            // Gray rows go straight to the writer; colour rows (converted band by band) once, half-way.
            for (PixelFormat sourceFormat : {PixelFormat::gray16(), PixelFormat::rgb8()}) {
                if (sourceFormat == PixelFormat::rgb8() && cancelRow != 1500) continue;
                CancellingSource source(width, height, sourceFormat, cancelRow, token);
                auto written = NegativeExporter().writeFile(source, path, format);
                ASSERT_FALSE(written);
                // The code tells a cancelled write from a failed one, which an empty result alone
                // could not.
                EXPECT_EQ(written.error().code, imaging::ImagingErrorCode::cancelled);
                if (cancelRow == 0) EXPECT_FALSE(NegativeExporter().write(source, path, format));
                EXPECT_EQ(testing_support::readText(path), "old");
                EXPECT_EQ(entriesIn(folder.path()), 1);
            }
        }
        // The next format writes under another name, and the old file would then count as a second
        // entry in the folder.
        fs::remove(path);
    }
}

// A scan whose strip 20 of 40 is damaged: the write fails naming the scan and the strip, and the old file stays.
TEST_F(NegativeFileTest, ADamagedScanNamesItsStripAndLeavesTheOldFile) {
    auto scan = Image::create(300, 400, PixelFormat::gray16());
    for (int y = 0; y < 400; ++y) {
        // The largest value is 299 × 200 + 399 × 7 = 62593, which fits 16 bits without wrapping.
        for (int x = 0; x < 300; ++x) scan->rowAs<std::uint16_t>(y)[x] = static_cast<std::uint16_t>(x * 200 + y * 7);
    }
    imaging::TiffWriteOptions options;
    options.compression = imaging::TiffCompression::deflate;
    // Ten rows to a strip make 40 strips of the 400 rows, so strip 20 begins at row 200.
    options.rowsPerStrip = 10;
    ASSERT_TRUE(imaging::writeTIFF(file("scan.tif"), *scan, options));
    {
        TIFF* tif = TIFFOpen(file("scan.tif").c_str(), "r");
        ASSERT_NE(tif, nullptr);
        std::uint64_t* offsets = nullptr;
        std::uint64_t* counts = nullptr;
        ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets) && TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts));
        // The two arrays belong to the open TIFF handle, so the numbers needed are copied out
        // before it is closed. They mark the middle half of the strip's compressed bytes, which
        // leaves the neighbouring strips and the file's directory as they were.
        const std::uint64_t at = offsets[20] + counts[20] / 4, length = counts[20] / 2;
        TIFFClose(tif);
        // Opening for reading and writing together keeps the contents, where writing alone would
        // empty the file. The stream closes at the end of the block, so the changed bytes are in
        // the file before the scan is opened again.
        std::fstream bytes(file("scan.tif"), std::ios::in | std::ios::out | std::ios::binary);
        bytes.seekp(static_cast<std::streamoff>(at));
        for (std::uint64_t i = 0; i < length; ++i) bytes.put(static_cast<char>(0x5A ^ (i * 13)));
    }
    testing_support::writeText(file("negative.tif"), "old");
    auto source = imaging::openImageFile(file("scan.tif"));
    // Opening must succeed in spite of the damage: the strips are decoded when their rows are
    // asked for, so the error comes up in the middle of writeFile, after good rows have already
    // been handled.
    ASSERT_TRUE(source) << source.error().message;
    const auto negative = DigitalNegativeRenderer().renderNegative(*source, false, curve());
    auto written = NegativeExporter().writeFile(*negative, file("negative.tif"), NegativeFileFormat::tiff16);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().code, imaging::ImagingErrorCode::corruptData);
    // The message has to name the scan and not the negative, although the error is returned by the
    // write.
    EXPECT_NE(written.error().message.find("\"" + file("scan.tif").string() + "\""), std::string::npos) << written.error().message;
    EXPECT_NE(written.error().message.find("strip 20 (rows 200 to 209)"), std::string::npos) << written.error().message;
    EXPECT_EQ(testing_support::readText(file("negative.tif")), "old");
    // The two entries are the scan and the old negative, so no half-written file is left beside
    // them.
    EXPECT_EQ(entriesIn(folder.path()), 2);
}
