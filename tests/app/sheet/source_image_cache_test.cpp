#include "app/sheet/source_image_cache.h"
#include "platform/files.h"
#include "platform/imaging/band_rendering.h"
#include "platform/imaging/icc.h"
#include "platform/imaging/image_files.h"
#include "platform/imaging/opencv_operations.h"
#include "platform/imaging/parallel.h"
#include "platform/imaging/pixel_conversion.h"
#include "platform/imaging/render_cancellation.h"
#include "platform/serial_queue.h"
#include "platform/tool_runner.h"

#include "tests/support/fax_tiffs.h"
#include "tests/support/test_support.h"

#include <cstdio>
#include <jpeglib.h>
#include <tiffio.h>

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstring>
#include <fstream>
#include <thread>

using namespace sheet;

using imaging::Image;
using imaging::PixelFormat;
namespace fs = std::filesystem;

namespace {

void writeJPEG(const fs::path& path, int width, int height, bool gray = false, bool progressive = false) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    jpeg_stdio_dest(&info, file);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = gray ? 1 : 3;
    info.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 80, TRUE);
    if (progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(width) * info.input_components);
    for (int y = 0; y < height; ++y) {
        for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<JSAMPLE>((i + y) & 0xFF);
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&info, &pointer, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(file);
}

struct TiffSpec {
    int width = 8, height = 6;
    int samples = 3, bits = 16;
    std::uint16_t photometric = PHOTOMETRIC_RGB;
    bool alpha = false;
    std::optional<std::pair<float, float>> resolution;
    std::uint16_t unit = RESUNIT_INCH;
    std::vector<std::uint8_t> icc;
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    std::uint32_t rowsPerStrip = 2;
};

// Sample i of pixel (x, y): a pattern that differs per channel.
std::uint16_t sample(int x, int y, int c) { return static_cast<std::uint16_t>((x * 4000 + y * 900 + c * 12000) % 65536); }

void writeTIFF(const fs::path& path, const TiffSpec& spec) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, spec.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, spec.height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spec.samples);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, spec.bits);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, spec.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, spec.rowsPerStrip);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, spec.orientation);
    if (spec.alpha) {
        const std::uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    if (spec.resolution) {
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, spec.resolution->first);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, spec.resolution->second);
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, spec.unit);
    }
    if (!spec.icc.empty()) TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(spec.icc.size()), spec.icc.data());
    std::vector<std::uint8_t> row(static_cast<std::size_t>(spec.width) * spec.samples * spec.bits / 8);
    for (int y = 0; y < spec.height; ++y) {
        for (int x = 0; x < spec.width; ++x) {
            for (int c = 0; c < spec.samples; ++c) {
                const std::size_t i = static_cast<std::size_t>(x) * spec.samples + c;
                std::uint16_t v = sample(x, y, c);
                if (spec.alpha && c == spec.samples - 1) v = x == 0 ? 0 : 32768;
                if (spec.bits == 16) {
                    reinterpret_cast<std::uint16_t*>(row.data())[i] = v;
                } else {
                    row[i] = static_cast<std::uint8_t>(v >> 8);
                }
            }
        }
        TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0);
    }
    TIFFClose(tif);
}

std::vector<std::uint8_t> namedProfile(const char* description) {
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    cmsMLU* text = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(text, "en", "US", description);
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, text);
    cmsMLUfree(text);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<std::uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

std::vector<std::uint8_t> fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeBytes(const fs::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

void setModified(const fs::path& path, fs::file_time_type time) { fs::last_write_time(path, time); }

void appendBigEndian(std::vector<std::uint8_t>& bytes, std::uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A layered document of 8-bit gray, raw rows of value 128, with a resolution resource (16.16 fixed point, pixels
// per inch) when one is given.
std::vector<std::uint8_t> grayPSD(int width, int height, std::optional<std::uint32_t> fixedPPI) {
    std::vector<std::uint8_t> bytes = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0};
    appendBigEndian(bytes, 1, 2);  // channels
    appendBigEndian(bytes, static_cast<std::uint32_t>(height), 4);
    appendBigEndian(bytes, static_cast<std::uint32_t>(width), 4);
    appendBigEndian(bytes, 8, 2);  // depth
    appendBigEndian(bytes, 1, 2);  // gray
    appendBigEndian(bytes, 0, 4);  // colour mode section
    std::vector<std::uint8_t> resources;
    if (fixedPPI) {
        resources = {'8', 'B', 'I', 'M', 0x03, 0xED, 0, 0};
        appendBigEndian(resources, 16, 4);
        for (int axis = 0; axis < 2; ++axis) {
            appendBigEndian(resources, *fixedPPI, 4);
            appendBigEndian(resources, 1, 2);  // pixels per inch
            appendBigEndian(resources, 1, 2);
        }
    }
    appendBigEndian(bytes, static_cast<std::uint32_t>(resources.size()), 4);
    bytes.insert(bytes.end(), resources.begin(), resources.end());
    appendBigEndian(bytes, 0, 4);  // layers
    appendBigEndian(bytes, 0, 2);  // raw
    bytes.insert(bytes.end(), static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 128);
    return bytes;
}

TiffSpec spec(const std::function<void(TiffSpec&)>& change) {
    TiffSpec s;
    change(s);
    return s;
}

Image fullImage(const SourceImageCache::Entry& entry) {
    auto image = imaging::renderImage(*entry.full, 3);
    EXPECT_TRUE(image) << image.error().message;
    return std::move(*image);
}

class SourceImageCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::MainQueue::setHook({});
        platform::MainQueue::pump();
    }
    platform::TemporaryDirectory dir;
    fs::path file(const char* name) const { return dir.path() / name; }
};

}  // namespace

TEST_F(SourceImageCacheTest, StalenessFollowsTheFileStamp) {
    enum class Change { neverCached, unchanged, rewrittenLarger, touched, deleted };
    struct Case {
        Change change;
        bool needsDecode;
        bool listedAsChanged;
        bool entryDecodesAgain;
        bool entryPresent;
    };
    const std::vector<Case> cases = {
        {Change::neverCached, true, false, true, true},
        {Change::unchanged, false, false, false, true},
        {Change::rewrittenLarger, true, true, true, true},
        {Change::touched, true, true, true, true},
        {Change::deleted, false, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.change));
        SourceImageCache cache;
        const fs::path path = file("stale.tif");
        writeTIFF(path, {});
        if (c.change != Change::neverCached) {
            ASSERT_TRUE(cache.entry(path));
        }
        switch (c.change) {
            case Change::rewrittenLarger: writeTIFF(path, spec([&](TiffSpec& s) { s.width = 12; })); break;
            case Change::touched: setModified(path, fs::last_write_time(path) + std::chrono::seconds(5)); break;
            case Change::deleted: fs::remove(path); break;
            default: break;
        }
        EXPECT_EQ(cache.needsDecode(path), c.needsDecode);
        EXPECT_EQ(cache.isStale(path), c.listedAsChanged);
        EXPECT_EQ(cache.changedURLs({path, file("never.tif")}),
                  c.listedAsChanged ? std::vector<fs::path>{path} : std::vector<fs::path>{});
        const auto before = SourceImageCache::decodeCount();
        const auto entry = cache.entry(path);
        EXPECT_EQ(SourceImageCache::decodeCount() - before, c.entryDecodesAgain ? 1u : 0u);
        EXPECT_EQ(entry.has_value(), c.entryPresent);
        if (c.change == Change::rewrittenLarger) {
            EXPECT_EQ(entry->pixelSize.width, 12);
        }
        fs::remove(path);
    }
}

TEST_F(SourceImageCacheTest, UnchangedFileDecodesOnce) {
    SourceImageCache cache;
    const fs::path path = file("once.tif");
    writeTIFF(path, {});
    const auto before = SourceImageCache::decodeCount();
    auto first = cache.entry(path);
    auto second = cache.entry(path);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(SourceImageCache::decodeCount() - before, 1u);
    EXPECT_EQ(first->preview, second->preview);
    EXPECT_EQ(first->full, second->full);
    EXPECT_TRUE(first->stamp);
}

TEST_F(SourceImageCacheTest, PreloadCompletesLaterOnTheMainQueueEvenWithNothingToDecode) {
    SourceImageCache cache;
    const fs::path a = file("a.tif"), b = file("b.tif"), missing = file("missing.tif");
    writeTIFF(a, {});
    writeTIFF(b, {});
    ASSERT_TRUE(cache.entry(a));
    ASSERT_TRUE(cache.entry(b));
    int calls = 0;
    SourceImageCache::EntryMap result;
    const auto before = SourceImageCache::decodeCount();
    cache.preload({a, b, missing}, [&](const SourceImageCache::EntryMap& entries) {
        ++calls;
        result = entries;
        EXPECT_TRUE(platform::MainQueue::isMainThread());
    });
    EXPECT_EQ(calls, 0);
    cache.drainDecodeQueue();
    EXPECT_EQ(calls, 0);
    platform::MainQueue::pump();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(result.size(), 2u);
    EXPECT_TRUE(result.count(a) && result.count(b));
    EXPECT_EQ(SourceImageCache::decodeCount() - before, 0u);

    // Reload forgets and decodes again.
    cache.reload({a}, [&](const SourceImageCache::EntryMap& entries) {
        ++calls;
        result = entries;
    });
    EXPECT_FALSE(cache.peek(a));
    cache.drainDecodeQueue();
    platform::MainQueue::pump();
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(result.size(), 1u);
    EXPECT_EQ(SourceImageCache::decodeCount() - before, 1u);
    EXPECT_TRUE(cache.peek(a));
}

namespace {

// The preview of a file written by writeTIFF, computed the plain way: samples widened to 16 bits, each block of
// factorX × factorY pixels (fewer at the right and bottom edges) averaged with rounding, where each axis's factor
// is the largest that keeps at least the preview's size on that axis, then resized to the preview size and
// narrowed to 8 bits.
Image referencePreview(const TiffSpec& s, int previewWidth, int previewHeight) {
    const int color = s.alpha ? s.samples - 1 : s.samples;
    const int factorX = std::max(1, s.width / previewWidth), factorY = std::max(1, s.height / previewHeight);
    const int width = (s.width + factorX - 1) / factorX, height = (s.height + factorY - 1) / factorY;
    auto reduced = Image::create(width, height, color == 1 ? PixelFormat::gray16() : PixelFormat::rgb16());
    EXPECT_TRUE(reduced);
    for (int yr = 0; yr < height; ++yr) {
        for (int xr = 0; xr < width; ++xr) {
            for (int c = 0; c < color; ++c) {
                std::uint64_t sum = 0, count = 0;
                for (int y = yr * factorY; y < std::min(s.height, (yr + 1) * factorY); ++y) {
                    for (int x = xr * factorX; x < std::min(s.width, (xr + 1) * factorX); ++x) {
                        const std::uint16_t v = sample(x, y, c);
                        sum += s.bits == 16 ? v : (v >> 8) * 257u;
                        ++count;
                    }
                }
                reduced->rowAs<std::uint16_t>(yr)[static_cast<std::size_t>(xr) * color + c] =
                    static_cast<std::uint16_t>((sum + count / 2) / count);
            }
        }
    }
    Image sized = std::move(*reduced);
    if (width != previewWidth || height != previewHeight) {
        auto scaled = imaging::scaledLanczos(sized, previewWidth, previewHeight);
        EXPECT_TRUE(scaled);
        sized = std::move(*scaled);
    }
    auto narrowed = imaging::convertedImage(sized.view(), color == 1 ? PixelFormat::gray8() : PixelFormat::rgb8());
    EXPECT_TRUE(narrowed);
    return std::move(*narrowed);
}

}  // namespace

TEST_F(SourceImageCacheTest, PreviewIsTheBlockAverageForAnySizeDepthAndThreadCount) {
    struct Case {
        const char* name;
        int width, height, samples, bits;
        bool alpha;
        std::uint32_t rowsPerStrip;
        double bound;
        int previewWidth, previewHeight;
    };
    const Case cases[] = {
        {"one pixel", 1, 1, 3, 16, false, 1, 1600, 1, 1},
        {"one row", 4001, 1, 1, 8, false, 1, 1000, 1000, 1},
        {"one column", 1, 3001, 3, 16, false, 5, 500, 1, 500},
        {"exact factor", 600, 400, 3, 8, false, 3, 150, 150, 100},
        {"ragged edges", 613, 419, 3, 16, false, 2, 100, 100, 68},
        {"ragged gray", 613, 419, 1, 8, false, 7, 100, 100, 68},
        {"tall in many strips", 301, 2999, 3, 16, false, 16, 40, 4, 40},
        {"wide gray 16", 3001, 1203, 1, 16, false, 5, 97, 97, 39},
        {"alpha dropped", 355, 1100, 4, 16, true, 3, 64, 21, 64},
        {"alpha dropped 8-bit", 355, 1100, 4, 8, true, 9, 64, 21, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = file("reduced.tif");
        const TiffSpec s = spec([&](TiffSpec& t) {
            t.width = c.width;
            t.height = c.height;
            t.samples = c.samples;
            t.bits = c.bits;
            t.alpha = c.alpha;
            t.photometric = c.samples - (c.alpha ? 1 : 0) == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB;
            t.rowsPerStrip = c.rowsPerStrip;
        });
        writeTIFF(path, s);
        const Image expected = referencePreview(s, c.previewWidth, c.previewHeight);
        for (const int threads : {1, 4}) {
            SCOPED_TRACE(threads);
            imaging::setImagingThreadCount(threads);
            const auto entry = SourceImageCache::decode(path, c.bound);
            imaging::setImagingThreadCount(0);
            ASSERT_TRUE(entry);
            const Image& preview = *entry->preview;
            ASSERT_EQ(preview.width(), c.previewWidth);
            ASSERT_EQ(preview.height(), c.previewHeight);
            ASSERT_EQ(preview.format(), expected.format());
            for (int y = 0; y < preview.height(); ++y) {
                ASSERT_EQ(std::memcmp(preview.row(y), expected.row(y), expected.rowBytes()), 0) << "row " << y;
            }
        }
    }
}

TEST_F(SourceImageCacheTest, OrientedJpegHasDisplaySizeAndPreview) {
    const fs::path path = file("turned.jpg");
    writeJPEG(path, 4000, 3000);
    const auto tool = platform::runTool({"exiv2", "-M", "set Exif.Image.Orientation 6", path.string()});
    ASSERT_TRUE(tool.succeeded()) << tool.standardError;
    SourceImageCache cache;
    auto entry = cache.entry(path);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->pixelSize, (SourceImageCache::PixelSize{3000, 4000}));
    EXPECT_EQ(entry->preview->width(), 1200);
    EXPECT_EQ(entry->preview->height(), 1600);
    EXPECT_EQ(entry->full->width(), 3000);
    EXPECT_EQ(entry->full->height(), 4000);
    EXPECT_EQ(entry->colorModel, "RGB");
    const auto header = SourceImageCache::headerInfo(path);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->pixelSize, (SourceImageCache::PixelSize{3000, 4000}));
}

TEST_F(SourceImageCacheTest, ResolutionIsKeptOnlyInTheAcceptedRange) {
    struct Case {
        std::optional<std::pair<float, float>> resolution;
        std::uint16_t unit;
        std::optional<SourceImageCache::PixelSize> expected;
    };
    const std::vector<Case> cases = {
        {std::pair{300.0f, 300.0f}, RESUNIT_INCH, SourceImageCache::PixelSize{300, 300}},
        {std::pair{30000.0f, 30000.0f}, RESUNIT_INCH, std::nullopt},
        {std::pair{0.0f, 0.0f}, RESUNIT_INCH, std::nullopt},
        {std::pair{100.0f, 50.0f}, RESUNIT_CENTIMETER, SourceImageCache::PixelSize{254, 127}},
        {std::nullopt, RESUNIT_INCH, std::nullopt},
    };
    for (const auto& c : cases) {
        const fs::path path = file("dpi.tif");
        writeTIFF(path, spec([&](TiffSpec& s) { s.resolution = c.resolution; s.unit = c.unit; }));
        const auto header = SourceImageCache::headerInfo(path);
        ASSERT_TRUE(header);
        ASSERT_EQ(header->sourceDPI.has_value(), c.expected.has_value());
        if (c.expected) {
            EXPECT_NEAR(header->sourceDPI->width, c.expected->width, 1e-3);
            EXPECT_NEAR(header->sourceDPI->height, c.expected->height, 1e-3);
        }
    }
}

TEST_F(SourceImageCacheTest, TiffWithAlphaAndProfileKeepsStoredColoursAndNamesItsProfile) {
    const fs::path path = file("alpha.tif");
    writeTIFF(path, spec([&](TiffSpec& s) { s.samples = 4; s.alpha = true; s.icc = namedProfile("Studio Proof RGB"); }));
    SourceImageCache cache;
    auto entry = cache.entry(path);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->embeddedProfileName, "Studio Proof RGB");
    EXPECT_EQ(entry->colorModel, "RGB");
    EXPECT_EQ(entry->full->format(), PixelFormat::rgb16());
    EXPECT_EQ(entry->full->colorTag().kind(), imaging::ColorTag::Kind::icc);
    const Image full = fullImage(*entry);
    for (int y : {0, 3, 5}) {
        for (int x : {0, 7}) {
            for (int c = 0; c < 3; ++c) EXPECT_EQ(full.rowAs<std::uint16_t>(y)[3 * x + c], sample(x, y, c));
        }
    }
    EXPECT_EQ(entry->preview->format(), PixelFormat::rgb8());
    EXPECT_NEAR(entry->preview->row(0)[0], sample(0, 0, 0) / 257.0, 1);
}

TEST_F(SourceImageCacheTest, StripReadTiffMatchesAWholeRead) {
    const fs::path path = file("strips.tif");
    writeTIFF(path, spec([&](TiffSpec& s) { s.width = 37; s.height = 29; s.resolution = std::pair{240.0f, 240.0f}; s.rowsPerStrip = 4; }));
    SourceImageCache cache;
    auto entry = cache.entry(path);
    ASSERT_TRUE(entry);
    auto whole = imaging::readImageFile(path);
    ASSERT_TRUE(whole);
    const Image full = fullImage(*entry);
    for (int y = 0; y < 29; ++y) {
        ASSERT_EQ(std::memcmp(full.row(y), whole->row(y), 37 * 6), 0) << y;
    }
    // A band in the middle, not aligned to strips.
    auto band = Image::create(37, 5, PixelFormat::rgb16());
    ASSERT_TRUE(entry->full->renderRows(6, 5, band->mutableView()));
    EXPECT_EQ(std::memcmp(band->row(0), whole->row(6), 37 * 6), 0);
    EXPECT_EQ(entry->full->resolution(), (imaging::Resolution{240, 240}));
}

TEST_F(SourceImageCacheTest, TransparentPngIsFlattenedOntoWhite) {
    const fs::path path = file("alpha.png");
    auto image = Image::create(4, 2, PixelFormat::rgba8());
    for (int x = 0; x < 4; ++x) {
        std::uint8_t* p = image->row(0) + 4 * x;
        p[0] = p[1] = p[2] = 0;
        p[3] = static_cast<std::uint8_t>(x * 85);  // 0, 85, 170, 255
        std::memcpy(image->row(1) + 4 * x, p, 4);
    }
    ASSERT_TRUE(imaging::writePNG(path, *image));
    SourceImageCache cache;
    auto entry = cache.entry(path);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->full->format(), PixelFormat::rgb8());
    const Image full = fullImage(*entry);
    const int expected[4] = {255, 170, 85, 0};
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(full.row(1)[3 * x], expected[x]);
        EXPECT_EQ(entry->preview->row(0)[3 * x + 1], expected[x]);
    }
    EXPECT_TRUE(entry->isNeutral);
}

TEST_F(SourceImageCacheTest, LayeredDocumentsKeepStoredColours) {
    SourceImageCache cache;
    // Made once with ImageMagick 6:
    //   convert -size 6x4 xc:"rgba(200,100,50,0.5)" -depth 8 -units PixelsPerInch -density 300 rgba8.psd
    //   convert -size 5x3 gradient:white-black -colorspace gray -depth 16 gray16.psd
    auto rgba = cache.entry(testing_support::fixture("app/sheet/rgba8.psd"));
    ASSERT_TRUE(rgba);
    EXPECT_EQ(rgba->pixelSize, (SourceImageCache::PixelSize{6, 4}));
    ASSERT_TRUE(rgba->sourceDPI);
    EXPECT_NEAR(rgba->sourceDPI->width, 300, 1e-3);
    const Image full = fullImage(*rgba);
    EXPECT_EQ(full.format(), PixelFormat::rgb8());
    EXPECT_EQ(full.row(3)[15], 200);
    EXPECT_EQ(full.row(3)[16], 100);
    EXPECT_EQ(full.row(3)[17], 50);
    EXPECT_EQ(rgba->preview->row(0)[0], 200);
    EXPECT_FALSE(rgba->isNeutral);

    auto gray = cache.entry(testing_support::fixture("app/sheet/gray16.psd"));
    ASSERT_TRUE(gray);
    EXPECT_EQ(gray->colorModel, "Gray");
    EXPECT_EQ(gray->full->format(), PixelFormat::gray16());
    const Image grayFull = fullImage(*gray);
    EXPECT_GT(grayFull.rowAs<std::uint16_t>(0)[0], grayFull.rowAs<std::uint16_t>(2)[0]);
    EXPECT_TRUE(gray->isNeutral);
}

TEST_F(SourceImageCacheTest, OnePixelWithASpreadOfFourIsNotNeutral) {
    auto image = Image::create(96, 96, PixelFormat::rgb8());
    for (int y = 0; y < 96; ++y) {
        for (int x = 0; x < 96; ++x) {
            std::uint8_t* p = image->row(y) + 3 * x;
            p[0] = 100;
            p[1] = 103;
            p[2] = 101;
        }
    }
    EXPECT_TRUE(SourceImageCache::looksNeutral(*image));
    image->row(50)[3 * 20 + 2] = 104;
    EXPECT_FALSE(SourceImageCache::looksNeutral(*image));
}

TEST_F(SourceImageCacheTest, CmykTiffConvertsThroughItsProfileAndNeedsOne) {
    const fs::path profile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
    if (!fs::exists(profile)) GTEST_SKIP() << "no CMYK profile installed";
    const fs::path with = file("cmyk.tif"), without = file("bare.tif");
    writeTIFF(with, spec([&](TiffSpec& s) { s.samples = 4; s.bits = 8; s.photometric = PHOTOMETRIC_SEPARATED; s.icc = fileBytes(profile); }));
    writeTIFF(without, spec([&](TiffSpec& s) { s.samples = 4; s.bits = 8; s.photometric = PHOTOMETRIC_SEPARATED; }));
    SourceImageCache cache;
    auto entry = cache.entry(with);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->colorModel, "CMYK");
    EXPECT_EQ(entry->full->format(), PixelFormat::rgb16());
    EXPECT_EQ(entry->full->colorTag().kind(), imaging::ColorTag::Kind::sRGB);
    fullImage(*entry);
    EXPECT_FALSE(cache.entry(without));
    const auto header = SourceImageCache::headerInfo(without);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->colorModel, "CMYK");
}

TEST_F(SourceImageCacheTest, BadFilesGiveNoEntry) {
    writeTIFF(file("good.tif"), spec([&](TiffSpec& s) { s.width = 64; s.height = 64; }));
    writeJPEG(file("good.jpg"), 64, 64);
    auto png = Image::create(64, 64, PixelFormat::rgb8());
    ASSERT_TRUE(imaging::writePNG(file("good.png"), *png));
    auto truncate = [&](const fs::path& from, const char* to) {
        auto bytes = fileBytes(from);
        bytes.resize(bytes.size() / 2);
        writeBytes(file(to), bytes);
    };
    truncate(file("good.tif"), "short.tif");
    truncate(file("good.jpg"), "short.jpg");
    truncate(file("good.png"), "short.png");
    truncate(testing_support::fixture("app/sheet/rgba8.psd"), "short.psd");
    writeBytes(file("empty.tif"), {});
    fs::create_directory(file("folder.tif"));
    {
        TIFF* tif = TIFFOpen(file("huge.tif").c_str(), "w");
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 100000);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 100000);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 100000);
        TIFFWriteDirectory(tif);
        TIFFClose(tif);
    }
    SourceImageCache cache;
    for (const char* name : {"short.tif", "short.jpg", "short.png", "short.psd", "empty.tif", "folder.tif", "huge.tif",
                             "absent.tif"}) {
        EXPECT_FALSE(cache.entry(file(name))) << name;
        EXPECT_FALSE(cache.peek(file(name))) << name;
    }
    EXPECT_TRUE(cache.entry(file("good.tif")));
    EXPECT_TRUE(cache.entry(file("good.jpg")));
    EXPECT_TRUE(cache.entry(file("good.png")));
}

// A render cancelled while its sources decode: every decoder stops within a few rows, nothing is stored, and the
// full image of an entry made earlier refuses to render; the same files decode once the token is gone.
TEST_F(SourceImageCacheTest, ACancelledRenderStopsEveryDecoderAndStoresNothing) {
    writeTIFF(file("scan.tif"), spec([&](TiffSpec& s) { s.width = 64; s.height = 64; }));
    writeJPEG(file("photo.jpg"), 64, 64);
    auto png = Image::create(64, 64, PixelFormat::rgb8());
    ASSERT_TRUE(imaging::writePNG(file("page.png"), *png));
    const std::vector<fs::path> files = {file("scan.tif"), file("photo.jpg"), file("page.png"),
                                         testing_support::fixture("app/sheet/rgba8.psd")};
    SourceImageCache earlier;
    std::vector<SourceImageCache::Entry> entries;
    for (const auto& path : files) {
        auto entry = earlier.entry(path);
        ASSERT_TRUE(entry) << path;
        entries.push_back(std::move(*entry));
    }
    SourceImageCache cache;
    {
        auto token = std::make_shared<imaging::RenderCancellation>();
        token->cancel();
        imaging::RenderCancellation::Scope scope(token);
        for (std::size_t i = 0; i < files.size(); ++i) {
            SCOPED_TRACE(files[i].filename().string());
            EXPECT_FALSE(cache.entry(files[i]));
            EXPECT_FALSE(cache.peek(files[i]));
            const imaging::BandSource& full = *entries[i].full;
            auto rows = Image::create(full.width(), full.height(), full.format());
            EXPECT_EQ(full.renderRows(0, full.height(), rows->mutableView()).error().code,
                      imaging::ImagingErrorCode::cancelled);
        }
    }
    for (const auto& path : files) EXPECT_TRUE(cache.entry(path)) << path;
}

TEST_F(SourceImageCacheTest, ExifOffsetsPastTheEndAreIgnored) {
    writeJPEG(file("plain.jpg"), 32, 16);
    auto bytes = fileBytes(file("plain.jpg"));
    // APP1 "Exif\0\0" with a TIFF header whose first directory lies far past the block.
    const std::vector<std::uint8_t> app1 = {0xFF, 0xE1, 0x00, 0x10, 'E', 'x', 'i', 'f', 0, 0,
                                            'I',  'I',  0x2A, 0x00, 0xFF, 0xFF, 0xFF, 0x7F};
    bytes.insert(bytes.begin() + 2, app1.begin(), app1.end());
    writeBytes(file("exif.jpg"), bytes);
    SourceImageCache cache;
    auto entry = cache.entry(file("exif.jpg"));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->pixelSize, (SourceImageCache::PixelSize{32, 16}));
}

TEST_F(SourceImageCacheTest, ConcurrentLookupsShareOneStoredEntry) {
    const fs::path path = file("shared.tif");
    writeTIFF(path, {});
    SourceImageCache cache;
    std::vector<std::thread> threads;
    std::vector<std::optional<SourceImageCache::Entry>> results(4);
    for (int i = 0; i < 4; ++i) threads.emplace_back([&, i] { results[i] = cache.entry(path); });
    for (auto& t : threads) t.join();
    const auto stored = cache.peek(path);
    ASSERT_TRUE(stored);
    for (const auto& r : results) {
        ASSERT_TRUE(r);
        EXPECT_EQ(r->preview, stored->preview);
    }
}

// Every file of an add that gives no picture says why: the print layout window names the reason to the user.
TEST_F(SourceImageCacheTest, RefusedFilesSayWhy) {
    using Refusal = SourceImageCache::Refusal;
    writeTIFF(file("good.tif"), spec([&](TiffSpec& s) { s.width = 64; s.height = 64; }));
    writeJPEG(file("good.jpg"), 256, 256);
    auto png = Image::create(64, 64, PixelFormat::rgb8());
    ASSERT_TRUE(imaging::writePNG(file("good.png"), *png));
    writeBytes(file("good.psd"), grayPSD(16, 8, std::nullopt));
    auto cut = [&](const char* from, const char* to) {
        auto bytes = fileBytes(file(from));
        bytes.resize(bytes.size() / 2);
        writeBytes(file(to), bytes);
    };
    cut("good.tif", "short.tif");
    cut("good.jpg", "short.jpg");
    cut("good.png", "short.png");
    cut("good.psd", "short.psd");
    for (const char* name : {"empty.tif", "empty.png", "empty.jpg", "empty.psd"}) writeBytes(file(name), {});
    for (const char* name : {"text.tif", "text.png", "text.jpg", "text.psd"}) {
        testing_support::writeText(file(name), "These are notes, not a picture.\n");
    }
    {
        // The scan data cut in the middle by an end-of-image marker: libjpeg would fill the rest with gray.
        auto bytes = fileBytes(file("good.jpg"));
        bytes.resize(bytes.size() * 2 / 3);
        bytes.push_back(0xFF);
        bytes.push_back(0xD9);
        writeBytes(file("cut-off.jpg"), bytes);
    }
    {
        auto bytes = grayPSD(16, 8, std::nullopt);
        bytes[25] = 4;  // CMYK
        writeBytes(file("cmyk.psd"), bytes);
    }
    writeTIFF(file("cmyk.tif"), spec([&](TiffSpec& s) { s.samples = 4; s.bits = 8; s.photometric = PHOTOMETRIC_SEPARATED; }));
    // Strip and tile tables of one entry for a picture of thousands: libtiff pads them with offsets of 0, the
    // file's header, which would be decoded as pixels once for every missing strip.
    writeBytes(file("short-strip-table.tif"), testing_support::tiffWithAShortStripTable(false));
    writeBytes(file("short-tile-table.tif"), testing_support::tiffWithAShortStripTable(true));
    {
        // A progressive file keeps every coefficient of the picture while it decodes, whatever the preview's
        // scale: a header of 25,000 × 25,000 gray pixels asks for 1.25 GB of them.
        writeJPEG(file("progressive.jpg"), 16, 16, true, true);
        auto bytes = fileBytes(file("progressive.jpg"));
        ASSERT_TRUE(testing_support::setProgressiveJPEGSize(bytes, 25000, 25000));
        writeBytes(file("huge-progressive.jpg"), bytes);
    }
    fs::create_directory(file("folder.tif"));
    // Long and thin: a row wider than a picture may be is refused; one just within it is previewed.
    ASSERT_TRUE(imaging::writePNG(file("too-wide.png"), *Image::create(300001, 1, PixelFormat::gray8())));
    ASSERT_TRUE(imaging::writePNG(file("wide.png"), *Image::create(300000, 2, PixelFormat::gray8())));

    struct Case {
        const char* name;
        std::optional<Refusal> refusal;  // none: decodes
    };
    const std::vector<Case> cases = {
        {"good.tif", std::nullopt},
        {"good.jpg", std::nullopt},
        {"good.png", std::nullopt},
        {"good.psd", std::nullopt},
        {"short.tif", Refusal::damaged},
        {"short.jpg", Refusal::damaged},
        {"short.png", Refusal::damaged},
        {"short.psd", Refusal::damaged},
        {"cut-off.jpg", Refusal::damaged},
        {"empty.tif", Refusal::empty},
        {"empty.png", Refusal::empty},
        {"empty.jpg", Refusal::empty},
        {"empty.psd", Refusal::empty},
        {"text.tif", Refusal::notAnImage},
        {"text.png", Refusal::notAnImage},
        {"text.jpg", Refusal::notAnImage},
        {"text.psd", Refusal::notAnImage},
        {"cmyk.psd", Refusal::unsupportedColorModel},
        {"cmyk.tif", Refusal::unsupportedColorModel},
        {"folder.tif", Refusal::unreadable},
        {"absent.png", Refusal::unreadable},
        {"too-wide.png", Refusal::tooManyPixels},
        {"wide.png", std::nullopt},
        {"short-strip-table.tif", Refusal::damaged},
        {"short-tile-table.tif", Refusal::damaged},
        {"progressive.jpg", std::nullopt},
        {"huge-progressive.jpg", Refusal::tooManyPixels},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Refusal why = Refusal::unreadable;
        const auto entry = SourceImageCache::decode(file(c.name), 1600, &why);
        ASSERT_EQ(entry.has_value(), !c.refusal);
        if (c.refusal) EXPECT_EQ(why, *c.refusal);
    }

    // A preload reports the reason of each file without an entry, and only of those.
    SourceImageCache cache;
    std::optional<SourceImageCache::RefusalMap> reported;
    cache.preload(std::vector<fs::path>{file("good.png"), file("cut-off.jpg"), file("text.psd")},
                  [&](const SourceImageCache::EntryMap& entries, const SourceImageCache::RefusalMap& refusals) {
                      EXPECT_EQ(entries.size(), 1u);
                      reported = refusals;
                  });
    cache.drainDecodeQueue();
    platform::MainQueue::pump();
    ASSERT_TRUE(reported);
    EXPECT_EQ(*reported, (SourceImageCache::RefusalMap{{file("cut-off.jpg"), Refusal::damaged},
                                                         {file("text.psd"), Refusal::notAnImage}}));
}

// A placed fax picture is whole or refused: a page whose Group 3 or Group 4 data ends before its rows (libtiff
// fills the rest with white and calls it a success) is damaged, as a cut LZW strip is, and so is a page of a few
// bytes claiming 568 Mpx, found out before its claim is decoded. Whole pages of either codec print as they are.
TEST_F(SourceImageCacheTest, FaxPicturesWhoseDataEndsEarlyAreRefusedAsDamaged) {
    using testing_support::FaxPage;
    const std::uint16_t g3 = COMPRESSION_CCITTFAX3, g4 = COMPRESSION_CCITTFAX4;
    const struct {
        const char* name;
        std::vector<FaxPage> pages;
        bool whole;
    } cases[] = {
        {"g4.tif", {{.compression = g4}}, true},
        {"g3.tif", {{.compression = g3}}, true},
        {"g4-strips.tif", {{.compression = g4, .rowsPerStrip = 96}}, true},
        {"g4-large.tif", {{.compression = g4, .width = 4000, .height = 3000, .rowsPerStrip = 3000}}, true},
        {"g4-page-two-cut.tif", {{.compression = g4}, {.compression = g4, .keep = 26}}, true},
        {"g4-cut.tif", {{.compression = g4, .keep = 26}}, false},
        {"g3-cut.tif", {{.compression = g3, .keep = 26}}, false},
        {"g4-claim.tif", {{.compression = g4, .width = 8875, .height = 64000, .rowsPerStrip = 64000, .keep = 16}},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(testing_support::writeFaxTIFF(file(c.name), c.pages));
        SourceImageCache::Refusal why = SourceImageCache::Refusal::unreadable;
        const auto entry = SourceImageCache::decode(file(c.name), 256, &why);
        if (!c.whole) {
            ASSERT_FALSE(entry);
            EXPECT_EQ(why, SourceImageCache::Refusal::damaged);
            continue;
        }
        ASSERT_TRUE(entry);
        // Black to the last row, in the preview and in the picture a print renders.
        const auto full = imaging::renderImage(*entry->full);
        ASSERT_TRUE(full) << full.error().message;
        for (const Image* image : {entry->preview.get(), &*full}) {
            const imaging::ImageView view = image->view();
            for (int y : {0, view.height() / 2, view.height() - 1}) {
                EXPECT_EQ(view.row(y)[0], 0) << "row " << y << " of " << view.height();
            }
        }
    }
}

// Files above the image cap are refused before they are read: a sparse file of 3 GB behind a valid header costs
// neither the memory nor the time of reading it. Measured in a child process, whose peak resident size grows
// only by what the refusal needed.
TEST_F(SourceImageCacheTest, FilesAboveTheImageCapAreRefusedUnread) {
    writeJPEG(file("seed.jpg"), 64, 64);
    writeTIFF(file("seed.tif"), spec([&](TiffSpec& s) { s.width = 64; s.height = 64; }));
    auto png = Image::create(64, 64, PixelFormat::rgb8());
    ASSERT_TRUE(imaging::writePNG(file("seed.png"), *png));
    writeBytes(file("seed.psd"), grayPSD(16, 8, std::nullopt));
    constexpr off_t threeGB = off_t{3} << 30;
    for (const char* name : {"seed.psd", "seed.jpg", "seed.tif", "seed.png"}) {
        SCOPED_TRACE(name);
        const fs::path path = file(name);
        ASSERT_EQ(::truncate(path.c_str(), threeGB), 0);
        const auto run = testing_support::runInChild([&]() -> std::vector<long> {
            SourceImageCache::Refusal why = SourceImageCache::Refusal::damaged;
            const bool decoded = SourceImageCache::decode(path, 1600, &why).has_value();
            const bool header = SourceImageCache::headerInfo(path).has_value();
            return {decoded || header ? 1L : 0L, static_cast<long>(why)};
        });
        ASSERT_TRUE(run);
        EXPECT_EQ(run->report[0], 0) << "a 3 GB file was read";
        EXPECT_EQ(static_cast<SourceImageCache::Refusal>(run->report[1]), SourceImageCache::Refusal::tooLarge);
        EXPECT_LT(run->peakGrowthKiB, 200 * 1024) << "peak resident size grew by " << run->peakGrowthKiB << " KiB";
        std::printf("%s: peak resident size grew by %ld KiB\n", name, run->peakGrowthKiB);
        fs::remove(path);
    }
}

// A picture stored as one strip is decoded once, however many threads read it: a few bytes of LZW claiming one
// strip of 160 MB cost at most that strip's buffer, not one for every thread. Measured in a child process.
TEST_F(SourceImageCacheTest, AOneStripPictureIsDecodedOnceWhateverTheThreads) {
    const fs::path path = file("one-strip.tif");
    writeBytes(path, testing_support::handMadeTIFF({{256, 4, {20000}},
                                                    {257, 4, {8000}},
                                                    {258, 3, {8}},
                                                    {259, 3, {5}},
                                                    {262, 3, {1}},
                                                    {273, 4, {200}},
                                                    {278, 4, {8000}},
                                                    {279, 4, {16}}},
                                                   200, std::vector<std::uint8_t>(16, 0x80)));
    const auto run = testing_support::runInChild([&]() -> std::vector<long> {
        imaging::setImagingThreadCount(8);
        SourceImageCache::Refusal why = SourceImageCache::Refusal::unreadable;
        const bool decoded = SourceImageCache::decode(path, 256, &why).has_value();
        return {decoded ? 1L : 0L, static_cast<long>(why)};
    });
    ASSERT_TRUE(run);
    EXPECT_EQ(run->report[0], 0) << "16 bytes of LZW decoded as 160 MB";
    EXPECT_EQ(static_cast<SourceImageCache::Refusal>(run->report[1]), SourceImageCache::Refusal::damaged);
    EXPECT_LT(run->peakGrowthKiB, 300 * 1024) << "peak resident size grew by " << run->peakGrowthKiB << " KiB";
    std::printf("one strip of 160 MB: peak resident size grew by %ld KiB\n", run->peakGrowthKiB);
}

// A stated resolution below 1 pixel per inch is unknown: such a picture is placed at the window's default
// resolution, not miles wide.
TEST_F(SourceImageCacheTest, LayeredDocumentResolutionsOutsideTheRangeAreUnknown) {
    struct Case {
        std::uint32_t fixed;  // 16.16
        std::optional<double> expected;
    };
    const std::vector<Case> cases = {
        {1, std::nullopt},                    // 1/65536 ppi
        {0x8000, std::nullopt},               // 0.5 ppi
        {0x10000, 1.0},                       // 1 ppi
        {300u << 16, 300.0},
        {20000u << 16, 20000.0},
        {20001u << 16, std::nullopt},
        {0xFFFFFFFFu, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixed);
        const fs::path path = file("dpi.psd");
        writeBytes(path, grayPSD(4, 2, c.fixed));
        SourceImageCache cache;
        const auto entry = cache.entry(path);
        ASSERT_TRUE(entry);
        ASSERT_EQ(entry->sourceDPI.has_value(), c.expected.has_value());
        if (c.expected) EXPECT_NEAR(entry->sourceDPI->width, *c.expected, 1e-6);
    }
}
