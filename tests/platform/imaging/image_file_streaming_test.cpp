// Files as lazy images and the threads behind the TIFF reader and writer: bands read from a file equal the
// whole picture, a damaged strip fails the read that needs it and is named, compressed files come out the same
// whatever the thread count and read back everywhere.
#include "imaging_test_support.h"

#include "platform/files.h"
#include "platform/imaging/band_rendering.h"
#include "platform/imaging/image_files.h"
#include "platform/imaging/parallel.h"
#include "platform/imaging/render_cancellation.h"
#include "platform/tool_runner.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>
#include <fstream>
#include <memory>

namespace {

using namespace imaging;
using imaging_test::difference;
using imaging_test::patternImage;
using imaging_test::readBytes;
namespace fs = std::filesystem;

class ImageFileStreaming : public ::testing::Test {
protected:
    void TearDown() override { setImagingThreadCount(0); }

    platform::TemporaryDirectory folder{"pellor-streaming"};
    fs::path file(const std::string& name) const { return folder.path() / name; }

    static Image whole(const fs::path& path) {
        auto image = readImageFile(path);
        EXPECT_TRUE(image) << image.error().message;
        return image ? std::move(*image) : Image();
    }

    // The file rendered from its lazy source in bands of `rows`.
    static Image banded(const fs::path& path, int rows) {
        auto source = openImageFile(path);
        EXPECT_TRUE(source) << source.error().message;
        if (!source) return Image();
        auto image = renderImage(**source, rows);
        EXPECT_TRUE(image) << image.error().message;
        return image ? std::move(*image) : Image();
    }

    // Overwrites the middle half of one strip of a TIFF with garbage.
    static void damageStrip(const fs::path& path, int strip) {
        TIFF* tif = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(tif, nullptr);
        std::uint64_t* offsets = nullptr;
        std::uint64_t* counts = nullptr;
        ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets));
        ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts));
        const std::uint64_t at = offsets[strip] + counts[strip] / 4;
        const std::uint64_t length = counts[strip] / 2;
        TIFFClose(tif);
        std::fstream bytes(path, std::ios::in | std::ios::out | std::ios::binary);
        bytes.seekp(static_cast<std::streamoff>(at));
        for (std::uint64_t i = 0; i < length; ++i) bytes.put(static_cast<char>(0xA5 ^ (i * 31)));
    }
};

// Every layout the row reader takes, read in bands that straddle its strips and tiles, against the whole read.
TEST_F(ImageFileStreaming, BandsOfALazyFileEqualTheWholePicture) {
    struct Case {
        const char* name;
        PixelFormat format;
        int width, height;
        TiffCompression compression;
        int rowsPerStrip;
        int bandRows;  // besides bands of 1000 rows
    };
    const Case cases[] = {
        {"gray16.tif", PixelFormat::gray16(), 37, 29, TiffCompression::none, 3, 7},
        {"rgb8-odd-width.tif", PixelFormat::rgb8(), 33, 20, TiffCompression::deflate, 4, 7},
        {"rgba16.tif", PixelFormat::rgba16(), 20, 31, TiffCompression::lzw, 5, 7},
        {"grayF.tif", PixelFormat::grayF(), 17, 23, TiffCompression::deflate, 6, 7},
        {"one-row.tif", PixelFormat::gray16(), 100000, 1, TiffCompression::none, 1, 7},
        {"one-column.tif", PixelFormat::gray16(), 1, 100000, TiffCompression::deflate, 4096, 4099},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Image image = patternImage(c.width, c.height, c.format);
        TiffWriteOptions options;
        options.compression = c.compression;
        options.rowsPerStrip = c.rowsPerStrip;
        ASSERT_TRUE(writeTIFF(file(c.name), image, options));
        EXPECT_EQ(difference(image.view(), whole(file(c.name)).view()), "");
        for (int rows : {c.bandRows, 1000}) {
            EXPECT_EQ(difference(image.view(), banded(file(c.name), rows).view()), "") << rows << "-row bands";
        }
        setImagingThreadCount(1);
        EXPECT_EQ(difference(image.view(), banded(file(c.name), c.bandRows).view()), "") << "one thread";
        setImagingThreadCount(0);
    }

    // Tiles with separate planes, and a turned picture (read whole, then turned).
    const Image source = patternImage(37, 20, PixelFormat::rgb16());
    imaging_test::RawTiff tiled;
    tiled.width = 37;
    tiled.height = 20;
    tiled.bitsPerSample = 16;
    tiled.samplesPerPixel = 3;
    tiled.photometric = PHOTOMETRIC_RGB;
    tiled.planar = PLANARCONFIG_SEPARATE;
    tiled.tiled = true;
    for (int c = 0; c < 3; ++c) {
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < 37; ++x) {
                const auto v = static_cast<std::uint16_t>(imaging_test::sampleAt(source.view(), x, y, c));
                tiled.data.push_back(static_cast<std::uint8_t>(v & 0xFF));
                tiled.data.push_back(static_cast<std::uint8_t>(v >> 8));
            }
        }
    }
    imaging_test::writeRawTiff(file("tiled.tif"), tiled);
    EXPECT_EQ(difference(source.view(), banded(file("tiled.tif"), 5).view()), "");
    tiled.orientation = 6;
    imaging_test::writeRawTiff(file("turned.tif"), tiled);
    EXPECT_EQ(difference(whole(file("turned.tif")).view(), banded(file("turned.tif"), 5).view()), "");

    // Asked for the lazy case only: a turned picture or a PNG is refused rather than read whole.
    auto lazy = openLazyTIFF(file("tiled.tif"));
    ASSERT_TRUE(lazy) << lazy.error().message;
    EXPECT_EQ(dynamic_cast<const Image*>(lazy->get()), nullptr);
    EXPECT_EQ(openLazyTIFF(file("turned.tif")).error().code, ImagingErrorCode::unsupportedFormat);
    ASSERT_TRUE(writePNG(file("page.png"), source));
    EXPECT_EQ(openLazyTIFF(file("page.png")).error().code, ImagingErrorCode::unsupportedFormat);
}

TEST_F(ImageFileStreaming, LazyFilesCarryTheFilesTagAndResolutionAndRefuseWhatTheReaderRefuses) {
    Image image = patternImage(12, 9, PixelFormat::rgb16());
    image.setColorTag(ColorTag::icc(imaging_test::rgbProfileBytes(2.2, false)));
    image.setResolution(Resolution{240, 120});
    ASSERT_TRUE(writeTIFF(file("tagged.tif"), image));
    auto source = openImageFile(file("tagged.tif"));
    ASSERT_TRUE(source) << source.error().message;
    EXPECT_EQ((*source)->colorTag(), image.colorTag());
    ASSERT_TRUE((*source)->resolution());
    EXPECT_NEAR((*source)->resolution()->x, 240, 1e-3);
    EXPECT_NEAR((*source)->resolution()->y, 120, 1e-3);

    ImageReadOptions capped;
    capped.maximumPixels = 12 * 9 - 1;
    EXPECT_EQ(openImageFile(file("tagged.tif"), capped).error().code, ImagingErrorCode::tooLarge);
    EXPECT_EQ(openImageFile(file("missing.tif")).error().code, ImagingErrorCode::fileError);
    std::ofstream(file("notes.tif")) << "these are not pixels";
    EXPECT_EQ(openImageFile(file("notes.tif")).error().code, ImagingErrorCode::unsupportedFormat);
    // PNG files are read whole and served from memory.
    ASSERT_TRUE(writePNG(file("page.png"), image));
    EXPECT_EQ(difference(image.view(), banded(file("page.png"), 4).view()), "");
}

// A strip damaged half-way through the file: the bands before it read, the band that needs it fails naming the
// file and the strip, and the whole-file reader says the same whatever the thread count.
TEST_F(ImageFileStreaming, ADamagedStripFailsTheReadThatNeedsItAndIsNamed) {
    const Image image = patternImage(300, 400, PixelFormat::gray16());
    TiffWriteOptions options;
    options.compression = TiffCompression::deflate;
    options.rowsPerStrip = 10;
    ASSERT_TRUE(writeTIFF(file("scan.tif"), image, options));
    damageStrip(file("scan.tif"), 20);

    auto source = openImageFile(file("scan.tif"));
    ASSERT_TRUE(source) << source.error().message;
    auto rows = Image::create(300, 200, PixelFormat::gray16());
    ASSERT_TRUE((*source)->renderRows(0, 200, rows->mutableView()));
    EXPECT_EQ(difference(image.view().subview({0, 0, 300, 200}), rows->view()), "");
    auto failed = (*source)->renderRows(200, 50, rows->mutableView());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, ImagingErrorCode::corruptData);
    const std::string prefix = "Could not read \"" + file("scan.tif").string() + "\": the image data of strip 20 (rows 200 to 209) is damaged";
    EXPECT_EQ(failed.error().message.substr(0, prefix.size()), prefix) << failed.error().message;

    for (int threads : {1, 0}) {
        setImagingThreadCount(threads);
        auto read = readImageFile(file("scan.tif"));
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().message.substr(0, prefix.size()), prefix) << read.error().message;
    }
}

// Deflate strips are compressed on several threads: the file's bytes are the same for one thread and for all,
// libtiff's own tools decode them (predictor included), and our reader gives back the pixels.
TEST_F(ImageFileStreaming, CompressedFilesAreTheSameBytesForAnyThreadCountAndDecodeEverywhere) {
    struct Case {
        PixelFormat format;
        bool predictor;
    };
    const Case cases[] = {{PixelFormat::gray8(), true},   {PixelFormat::gray16(), true}, {PixelFormat::rgb16(), true},
                          {PixelFormat::rgbaF(), true},   {PixelFormat::grayF(), true},  {PixelFormat::rgb8(), false},
                          {PixelFormat::rgba16(AlphaMode::premultiplied), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.format) + (c.predictor ? " with predictor" : ""));
        const Image image = patternImage(301, 157, c.format);
        TiffWriteOptions options;
        options.compression = TiffCompression::deflate;
        options.predictor = c.predictor;
        options.rowsPerStrip = 3;
        setImagingThreadCount(1);
        ASSERT_TRUE(writeTIFF(file("one.tif"), image, options));
        setImagingThreadCount(0);
        ASSERT_TRUE(writeTIFF(file("all.tif"), image, options));
        EXPECT_EQ(readBytes(file("one.tif")), readBytes(file("all.tif")));
        EXPECT_EQ(difference(image.view(), whole(file("all.tif")).view()), "");
        const auto decoded = platform::runTool({"tiffinfo", "-D", file("all.tif").string()});
        EXPECT_TRUE(decoded.succeeded());
        EXPECT_EQ(decoded.standardError, "");
        fs::remove(file("copy.tif"));
        const auto copied = platform::runTool({"tiffcp", "-c", "none", file("all.tif").string(), file("copy.tif").string()});
        ASSERT_TRUE(copied.succeeded()) << copied.standardError;
        EXPECT_EQ(difference(image.view(), whole(file("copy.tif")).view()), "");
    }
}

// Rows of a stored image as a lazy source whose render cancels the token: the writer finds the cancel while
// it compresses and writes the band's strips.
class CancellingRows : public BandSource {
public:
    CancellingRows(const Image& image, std::shared_ptr<RenderCancellation> token)
        : image_(image), token_(std::move(token)) {}
    int width() const override { return image_.width(); }
    int height() const override { return image_.height(); }
    PixelFormat format() const override { return image_.format(); }
    ColorTag colorTag() const override { return image_.colorTag(); }
    ImagingStatus renderRows(int y0, int rows, const MutableImageView& target) const override {
        token_->cancel();
        for (int r = 0; r < rows; ++r) std::memcpy(target.row(r), image_.view().row(y0 + r), image_.view().packedRowBytes());
        return success();
    }

private:
    const Image& image_;
    std::shared_ptr<RenderCancellation> token_;
};

// A Deflate write cancelled while its strips are being compressed and written stops with the cancel, keeps
// the old file and leaves nothing beside it, on one thread and on all; the next write goes through.
TEST_F(ImageFileStreaming, ACompressedWriteCancelledPartWayKeepsTheOldFile) {
    const Image image = patternImage(600, 400, PixelFormat::gray16());
    TiffWriteOptions options;
    options.compression = TiffCompression::deflate;
    options.rowsPerStrip = 2;
    const Image old = patternImage(16, 16, PixelFormat::gray8());
    ASSERT_TRUE(writeTIFF(file("page.tif"), old));
    const auto before = readBytes(file("page.tif"));
    for (const int threads : {1, 0}) {
        SCOPED_TRACE(threads == 1 ? "one thread" : "all threads");
        setImagingThreadCount(threads);
        auto token = std::make_shared<RenderCancellation>();
        const CancellingRows rows(image, token);
        {
            RenderCancellation::Scope scope(token);
            const auto written = writeTIFF(file("page.tif"), rows, options);
            ASSERT_FALSE(written);
            EXPECT_EQ(written.error().code, ImagingErrorCode::cancelled);
        }
        EXPECT_EQ(readBytes(file("page.tif")), before);
        int entries = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder.path())) ++entries;
        EXPECT_EQ(entries, 1);
    }
    ASSERT_TRUE(writeTIFF(file("page.tif"), image, options));
    EXPECT_EQ(difference(image.view(), whole(file("page.tif")).view()), "");
}

TEST_F(ImageFileStreaming, AReadStopsAtTheNextStripOnceCancelled) {
    const Image image = patternImage(64, 64, PixelFormat::rgb16());
    TiffWriteOptions options;
    options.rowsPerStrip = 4;
    ASSERT_TRUE(writeTIFF(file("page.tif"), image, options));
    ASSERT_TRUE(writePNG(file("page.png"), image));
    auto source = openImageFile(file("page.tif"));
    ASSERT_TRUE(source);
    auto token = std::make_shared<RenderCancellation>();
    RenderCancellation::Scope scope(token);
    auto rows = Image::create(64, 64, PixelFormat::rgb16());
    ASSERT_TRUE((*source)->renderRows(0, 64, rows->mutableView()));
    token->cancel();
    EXPECT_EQ((*source)->renderRows(0, 64, rows->mutableView()).error().code, ImagingErrorCode::cancelled);
    EXPECT_EQ(readImageFile(file("page.tif")).error().code, ImagingErrorCode::cancelled);
    EXPECT_EQ(readImageFile(file("page.png")).error().code, ImagingErrorCode::cancelled);
}

}  // namespace
