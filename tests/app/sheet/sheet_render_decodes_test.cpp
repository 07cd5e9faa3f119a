// How often a render decodes the photographs of a sheet: real JPEG, PNG and TIFF files rendered through the
// real renderer and its source-image cache, with every opening of a file's rows counted. A file is decoded once
// per render whatever its bands and placements: JPEG and PNG streamed down the picture, holding only a few bands
// of rows, a turned or layered one decoded whole. Nothing decoded outlives the render (finished or cancelled), a
// file that changes on disk is never mixed with its older self, and a damaged one is refused once, by name. The
// pages are compared with the same sheet made of TIFF twins, which the renderer reads by strip.
#include "app/sheet/sheet_renderer.h"
#include "app/sheet/source_image_cache.h"
#include "app/sheet/source_image_decoding.h"

#include "platform/imaging/band_rendering.h"
#include "platform/imaging/jpeg_writer.h"
#include "platform/imaging/parallel.h"
#include "platform/imaging/render_cancellation.h"
#include "platform/system_log.h"
#include "platform/tool_runner.h"

#include "tests/app/sheet/sheet_render_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>

using namespace sheet;
using namespace sheetrender;

using imaging::Image;
using imaging::PixelFormat;
namespace fs = std::filesystem;

namespace {

// Counts the openings of each file's rows at full size (the whole picture) and reduced (previews).
class OpenCounter {
public:
    OpenCounter()
        : observing_([this](const fs::path& path, int minimumWidth, int minimumHeight) {
              std::lock_guard guard(lock_);
              ++(minimumWidth == 0 && minimumHeight == 0 ? full_ : all_)[path.filename().string()];
              ++total_[path.filename().string()];
              if (onOpen) onOpen(path, minimumWidth == 0 && minimumHeight == 0);
          }) {}

    int full(const std::string& name) {
        std::lock_guard guard(lock_);
        return full_[name];
    }
    int total(const std::string& name) {
        std::lock_guard guard(lock_);
        return total_[name];
    }
    void reset() {
        std::lock_guard guard(lock_);
        full_.clear();
        all_.clear();
        total_.clear();
    }

    // Called on the decoding thread for every opening (the file, whether at full size).
    std::function<void(const fs::path&, bool)> onOpen;

private:
    std::mutex lock_;
    std::map<std::string, int> full_, all_, total_;
    sourceimage::ObservedOpens observing_;
};

// An 8-bit picture with detail everywhere, so resampling and the tone path see every row.
Image picture8(int width, int height, int seed) {
    auto image = Image::create(width, height, PixelFormat::rgb8(), imaging::ColorTag::sRGB());
    for (int y = 0; y < height; ++y) {
        auto* row = image->rowAs<std::uint8_t>(y);
        for (int x = 0; x < width; ++x) {
            row[3 * x] = static_cast<std::uint8_t>((x * 3 + y + seed * 50) % 256);
            row[3 * x + 1] = static_cast<std::uint8_t>((y * 2 + seed * 90) % 256);
            row[3 * x + 2] = static_cast<std::uint8_t>(((x ^ y) + seed * 30) % 256);
        }
    }
    return std::move(*image);
}

class SheetRenderDecodesTest : public ::testing::Test {
protected:
    fs::path file(const std::string& name) const { return sources.folder.path() / name; }

    fs::path writeJPEG(const std::string& name, const Image& image) {
        EXPECT_TRUE(imaging::writeJPEG(file(name), image, 90));
        return file(name);
    }

    fs::path writeTwin(const fs::path& from, const std::string& name) {
        return writeTIFFTwin(from, sources.folder.path() / name);
    }

    std::optional<Image> render(const SheetDocument& document, const std::shared_ptr<SourceImageCache>& cache) {
        SheetRenderer renderer(cache);
        return renderer.renderFinalSheet(document, 16, std::nullopt, {}, 300);
    }

    // A 240 × 240 point sheet (1000 × 1000 pixels at 300 ppi, many bands of rows) of the files stacked down the
    // page, each reduced into its frame; the first file again at the bottom.
    static SheetDocument stacked(const std::vector<fs::path>& files) {
        SheetDocument document = blankSheet(240, 240);
        for (std::size_t i = 0; i < files.size(); ++i) {
            document.images.push_back(placed(files[i], PageRect(10 + 20 * static_cast<double>(i), 185 - 55 * static_cast<double>(i), 100, 50)));
        }
        document.images.push_back(placed(files.front(), PageRect(130, 5, 100, 60)));
        return document;
    }

    Sources sources;
    OpenCounter opens;
};

bool samePixels(const Image& a, const Image& b) {
    if (a.width() != b.width() || a.height() != b.height() || a.rowBytes() != b.rowBytes()) return false;
    for (int y = 0; y < a.height(); ++y) {
        if (!std::equal(a.row(y), a.row(y) + a.rowBytes(), b.row(y))) return false;
    }
    return true;
}

}  // namespace

TEST_F(SheetRenderDecodesTest, EachPhotographIsDecodedOncePerRenderAndThePageIsThatOfItsTIFFTwins) {
    const auto jpeg = writeJPEG("photo.jpg", picture8(420, 300, 1));
    const auto png = file("scan.png");
    ASSERT_TRUE(imaging::writePNG(png, picture8(300, 200, 2)));
    const auto tiff = sources.write("print.tif", rgb16(200, 150, [](int x, int y) {
        return std::array<std::uint16_t, 3>{static_cast<std::uint16_t>(x * 300), static_cast<std::uint16_t>(y * 400), 20000};
    }));
    const SheetDocument sheet = stacked({jpeg, png, tiff});
    const SheetDocument twins = stacked({writeTwin(jpeg, "photo-twin.tif"), writeTwin(png, "scan-twin.tif"), tiff});

    for (const bool warm : {false, true}) {
        SCOPED_TRACE(warm ? "cache with entries (Print… from the window)" : "fresh cache (the queue's render)");
        auto cache = std::make_shared<SourceImageCache>();
        if (warm) {
            for (const auto& path : {jpeg, png, tiff}) ASSERT_TRUE(cache->entry(path));
        }
        opens.reset();
        const auto page = render(sheet, cache);
        ASSERT_TRUE(page);
        // The JPEG is placed twice and crosses many bands: one decode serves them all.
        EXPECT_EQ(opens.full("photo.jpg"), 1);
        EXPECT_EQ(opens.full("scan.png"), 1);
        EXPECT_LE(opens.full("print.tif"), 1);
        // The previews: decoded for a fresh cache only, once.
        EXPECT_EQ(opens.total("photo.jpg") - opens.full("photo.jpg"), warm ? 0 : 1);

        // The cache keeps no pixels between renders: the next render decodes again, once.
        opens.reset();
        const auto again = render(sheet, cache);
        ASSERT_TRUE(again);
        EXPECT_EQ(opens.full("photo.jpg"), 1);
        EXPECT_EQ(opens.full("scan.png"), 1);

        const auto twinPage = render(twins, std::make_shared<SourceImageCache>());
        ASSERT_TRUE(twinPage);
        EXPECT_TRUE(samePixels(*page, *twinPage));
        EXPECT_TRUE(samePixels(*again, *twinPage));
    }
}

TEST_F(SheetRenderDecodesTest, CancelledRenderLetsGoOfThePixelsItDecoded) {
    const auto top = writeJPEG("top.jpg", picture8(300, 200, 3));
    const auto middle = writeJPEG("middle.jpg", picture8(300, 200, 4));
    // top.jpg is placed at the top and again at the bottom: when middle.jpg starts decoding, top.jpg's pixels
    // are held for its second placement.
    const SheetDocument document = stacked({top, middle});
    auto cache = std::make_shared<SourceImageCache>();
    auto token = std::make_shared<imaging::RenderCancellation>();
    opens.onOpen = [&](const fs::path& path, bool full) {
        if (full && path.filename() == "middle.jpg") token->cancel();
    };
    {
        // One thread takes the bands in order down the page, so the cancel lands while the pixels are held.
        imaging::setImagingThreadCount(1);
        imaging::RenderCancellation::Scope scope(token);
        SheetRenderer renderer(cache);
        EXPECT_FALSE(renderer.renderFinalSheet(document, 16, std::nullopt, {}, 300));
        EXPECT_FALSE(renderer.lastProbe);
        imaging::setImagingThreadCount(0);
    }
    // Nothing is decoded again once the render is cancelled, and no decoder is left open.
    EXPECT_EQ(opens.full("top.jpg"), 1);
    EXPECT_EQ(opens.full("middle.jpg"), 1);
    EXPECT_EQ(SourceImageCache::streamCounts().openDecoders, 0);
    opens.onOpen = nullptr;

    // Had anything kept top.jpg's pixels, the next render would find them instead of decoding the file.
    opens.reset();
    ASSERT_TRUE(render(document, cache));
    EXPECT_EQ(opens.full("top.jpg"), 1);
    EXPECT_EQ(opens.full("middle.jpg"), 1);
}

TEST_F(SheetRenderDecodesTest, JPEGChangedOnDiskIsReadAnewOrRefusedNeverMixed) {
    const Image before = picture8(300, 200, 5);
    const Image after = picture8(300, 200, 6);
    const auto photo = writeJPEG("photo.jpg", before);
    const auto other = writeJPEG("other.jpg", picture8(300, 200, 7));
    // The page of each version, from twins of its pixels.
    const auto beforeTwin = writeTwin(photo, "before.tif");
    const auto otherTwin = writeTwin(other, "other.tif");
    const auto changed = writeJPEG("after.jpg", after);
    const auto afterTwin = writeTwin(changed, "after.tif");
    const auto replaceWith = [&](const fs::path& from) {
        fs::copy_file(from, file("photo.jpg.new"), fs::copy_options::overwrite_existing);
        fs::rename(file("photo.jpg.new"), photo);
        // A later modification time, however coarse the file system's clock.
        fs::last_write_time(photo, fs::last_write_time(photo) + std::chrono::seconds(2));
    };

    auto cache = std::make_shared<SourceImageCache>();
    const auto first = render(stacked({photo, other}), cache);
    ASSERT_TRUE(first);
    const auto firstTwin = render(stacked({beforeTwin, otherTwin}), std::make_shared<SourceImageCache>());
    ASSERT_TRUE(firstTwin);
    EXPECT_TRUE(samePixels(*first, *firstTwin));

    // Changed between two renders: the second reads the new file, for both of its placements.
    replaceWith(changed);
    const auto second = render(stacked({photo, other}), cache);
    ASSERT_TRUE(second);
    const auto secondTwin = render(stacked({afterTwin, otherTwin}), std::make_shared<SourceImageCache>());
    ASSERT_TRUE(secondTwin);
    EXPECT_TRUE(samePixels(*second, *secondTwin));

    // Changed while a render reads it: the render is refused rather than made of two versions.
    const auto older = writeJPEG("older.jpg", before);
    bool replaced = false;
    opens.onOpen = [&](const fs::path& path, bool full) {
        if (full && path.filename() == "photo.jpg" && !replaced) {
            replaceWith(older);
            replaced = true;
        }
    };
    EXPECT_FALSE(render(stacked({photo, other}), cache));
    EXPECT_TRUE(replaced);
    opens.onOpen = nullptr;
}

TEST_F(SheetRenderDecodesTest, DamagedJPEGAmongGoodOnesIsRefusedOnceByName) {
    platform::SystemLogCapture log;
    const auto good = writeJPEG("good.jpg", picture8(300, 200, 8));
    {
        // The scan data cut in the middle by an end-of-image marker.
        std::ifstream in(good, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        bytes.resize(bytes.size() * 2 / 3);
        bytes += "\xFF\xD9";
        std::ofstream(file("damaged.jpg"), std::ios::binary) << bytes;
    }
    const auto png = file("good.png");
    ASSERT_TRUE(imaging::writePNG(png, picture8(300, 200, 9)));
    SheetDocument document = stacked({good, file("damaged.jpg"), png});
    document.layout.showProfileLabels = true;  // the overlay looks the files up again

    SheetRenderer renderer(std::make_shared<SourceImageCache>());
    const auto page = renderer.renderFinalSheet(document, 16, std::nullopt, {}, 300);
    ASSERT_TRUE(page);
    EXPECT_EQ(opens.total("damaged.jpg"), 1);
    EXPECT_EQ(opens.full("good.jpg"), 1);
    EXPECT_EQ(opens.full("good.png"), 1);
    std::vector<std::string> refusals;
    for (const auto& message : log.messages()) {
        if (message.find("left out") != std::string::npos) refusals.push_back(message);
    }
    EXPECT_EQ(refusals, std::vector<std::string>{"render: left out damaged.jpg: the image data is damaged or incomplete"});
    // The damaged picture's frame stays paper white; the good ones printed.
    const int left = 30 * 300 / 72 + 5, top = (240 - 130 - 50) * 300 / 72 + 5;
    EXPECT_FALSE(dark(*page, left + 100, top + 100));
    EXPECT_EQ(sample(*page, left + 100, top + 100), 1.0);
}

// Tall pictures in narrow frames: each streamed file is opened once per render and its decoder goes down the
// picture as the bands ask, and is closed when the render ends; the page is byte for byte that of the TIFF
// twins, on one imaging thread (bands strictly in turn) and on several (ranges of a band out of turn).
TEST_F(SheetRenderDecodesTest, StreamedJPEGAndPNGAreOpenedOncePerRenderAndGiveThePageOfTheirTIFFTwins) {
    constexpr int kTall = 2400;
    const auto jpeg = writeJPEG("tall.jpg", picture8(240, kTall, 10));
    const auto png = file("tall.png");
    ASSERT_TRUE(imaging::writePNG(png, picture8(200, kTall, 11)));
    const auto layout = [](const fs::path& first, const fs::path& second) {
        SheetDocument document = blankSheet(240, 240);
        document.images.push_back(placed(first, PageRect(20, 10, 40, 220)));
        document.images.push_back(placed(second, PageRect(120, 10, 40, 220)));
        return document;
    };
    const auto twinPage = render(layout(writeTwin(jpeg, "tall-jpeg-twin.tif"), writeTwin(png, "tall-png-twin.tif")),
                                 std::make_shared<SourceImageCache>());
    ASSERT_TRUE(twinPage);

    for (const int threads : {1, 2, 0}) {
        SCOPED_TRACE("imaging threads: " + std::to_string(threads));
        imaging::setImagingThreadCount(threads);
        auto cache = std::make_shared<SourceImageCache>();
        ASSERT_TRUE(cache->entry(jpeg));
        ASSERT_TRUE(cache->entry(png));
        opens.reset();
        SourceImageCache::resetMostRowsHeld();
        const auto restarts = SourceImageCache::streamCounts().restarts;
        const auto page = render(layout(jpeg, png), cache);
        const auto counts = SourceImageCache::streamCounts();
        imaging::setImagingThreadCount(0);
        ASSERT_TRUE(page);
        EXPECT_EQ(opens.full("tall.jpg"), 1);
        EXPECT_EQ(opens.full("tall.png"), 1);
        EXPECT_EQ(counts.restarts, restarts);
        EXPECT_EQ(counts.openDecoders, 0);
        EXPECT_GT(counts.mostRowsHeld, 0u);  // streamed, not decoded whole
        EXPECT_TRUE(samePixels(*page, *twinPage));
    }
}

// A placement read band by band down the picture, each band overlapping the one before as resampling's does:
// on one imaging thread the streamed file holds two bands of rows; on two, whose loops may hand bands out of
// turn, it keeps the bands such a loop may still have in flight, never the picture, and does not start its
// decoder again when they arrive out of turn; a band asking for rows already let go starts it again, counted,
// and still gets the right rows. Every row is the row of the whole decode.
TEST_F(SheetRenderDecodesTest, StreamedJPEGHoldsAboutTwoBandsOfRowsWhateverTheirTurn) {
    constexpr int kTall = 4000, kBand = 100, kOverlap = 20;
    const auto jpeg = writeJPEG("bands.jpg", picture8(160, kTall, 13));
    const auto whole = imaging::renderImage(*SourceImageCache::decode(jpeg, 1600)->full);
    ASSERT_TRUE(whole);
    auto cache = std::make_shared<SourceImageCache>();
    ASSERT_TRUE(cache->entry(jpeg));

    std::vector<std::pair<int, int>> bands;  // first row, rows
    for (int y = 0; y < kTall; y += kBand) bands.emplace_back(std::max(0, y - kOverlap), std::min(kTall, y + kBand) - std::max(0, y - kOverlap));
    std::vector<std::pair<int, int>> swapped = bands;
    for (std::size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
    std::vector<std::pair<int, int>> backAgain = bands;
    backAgain.push_back(bands.front());  // the top again, after the decoder went down the picture

    const struct {
        const char* road;
        const std::vector<std::pair<int, int>>& bands;
        int threads;
        std::uint64_t restarts;
        int mostRows;
    } roads[] = {{"in turn", bands, 1, 0, 2 * (kBand + kOverlap)},
                 {"two at a time out of turn", swapped, 2, 0, kTall / 2},
                 {"the top asked again", backAgain, 1, 1, 2 * (kBand + kOverlap)}};
    for (const auto& road : roads) {
        SCOPED_TRACE(road.road);
        imaging::setImagingThreadCount(road.threads);
        const SourceImageCache::RenderScope scope;
        opens.reset();
        SourceImageCache::resetMostRowsHeld();
        const auto restarts = SourceImageCache::streamCounts().restarts;
        const auto entry = cache->entry(jpeg);
        ASSERT_TRUE(entry);
        for (const auto& [first, rows] : road.bands) {
            auto band = Image::create(entry->full->width(), rows, entry->full->format());
            ASSERT_TRUE(band);
            ASSERT_TRUE(entry->full->renderRows(first, rows, band->mutableView()));
            for (int r = 0; r < rows; ++r) {
                ASSERT_TRUE(std::equal(band->row(r), band->row(r) + band->rowBytes(), whole->row(first + r))) << first + r;
            }
        }
        const auto counts = SourceImageCache::streamCounts();
        EXPECT_EQ(counts.restarts - restarts, road.restarts);
        EXPECT_EQ(opens.full("bands.jpg"), 1 + static_cast<int>(road.restarts));
        EXPECT_LE(counts.mostRowsHeld, static_cast<std::uint64_t>(road.mostRows));
        imaging::setImagingThreadCount(0);
    }
    EXPECT_EQ(SourceImageCache::streamCounts().openDecoders, 0);
}

// A JPEG whose EXIF orientation turns it cannot be read down the page in stored order: it is decoded whole, once,
// nothing streamed, and the page is that of its twin (the pixels as shown).
TEST_F(SheetRenderDecodesTest, JPEGTurnedByItsEXIFOrientationIsDecodedWholeOnceWithTheSamePage) {
    const auto jpeg = writeJPEG("turned.jpg", picture8(300, 200, 12));
    const auto tool = platform::runTool({"exiv2", "-M", "set Exif.Image.Orientation 6", jpeg.string()});
    ASSERT_TRUE(tool.succeeded()) << tool.standardError;
    const auto entry = SourceImageCache::decode(jpeg, 1600);
    ASSERT_TRUE(entry);
    ASSERT_EQ(entry->full->width(), 200);
    const auto twinPage = render(stacked({writeTwin(jpeg, "turned-twin.tif")}), std::make_shared<SourceImageCache>());
    ASSERT_TRUE(twinPage);

    auto cache = std::make_shared<SourceImageCache>();
    ASSERT_TRUE(cache->entry(jpeg));
    opens.reset();
    SourceImageCache::resetMostRowsHeld();
    const auto page = render(stacked({jpeg}), cache);
    ASSERT_TRUE(page);
    EXPECT_EQ(opens.full("turned.jpg"), 1);
    EXPECT_EQ(SourceImageCache::streamCounts().mostRowsHeld, 0u);
    EXPECT_TRUE(samePixels(*page, *twinPage));
}
