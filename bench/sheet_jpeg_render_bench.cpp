// The sheet renderer on a Letter sheet at 720 pixels per inch (6120 × 7920, a 16-bit gray negative with a
// correction curve) carrying four 24 MP JPEG photographs, beside the same sheet made of 16-bit TIFF copies of
// the same pixels, which are read by strip, and beside libjpeg decoding the four files once; all in one run, each
// sheet with its own warm cache, as Print… renders from the window. Counters:
//   jpeg_vs_tiff: JPEG sheet ÷ TIFF sheet render time (target <= 1.3);
//   jpeg_full_decodes_per_render: full-size decodes of the four files per render (4 when each is decoded once);
//   jpeg_minus_tiff_vs_libjpeg: what the JPEG sheet costs beyond the TIFF one ÷ libjpeg's decode of the four
//     (each file once, side by side on the render's threads);
//   jpeg_stream_restarts: streamed decoders started again per render (0 when the bands come in turn);
//   *_peak_rss_rise_MiB: the rise of the peak resident set during each render;
//   pdf_vs_render: writing the JPEG sheet's page as a PDF page (deflated, to memory) ÷ its render.
#include "app/sheet/sheet_renderer.h"
#include "app/sheet/source_image_cache.h"
#include "app/sheet/source_image_decoding.h"

#include "bench/jpeg_decode.h"
#include "bench/process_status.h"
#include "bench/targets.h"
#include "platform/files.h"
#include "platform/imaging/image_files.h"
#include "platform/imaging/jpeg_writer.h"
#include "platform/imaging/parallel.h"
#include "platform/imaging/pixel_conversion.h"
#include "platform/printing/pdf_page.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>

using namespace sheet;

namespace {

using Clock = std::chrono::steady_clock;
using imaging::Image;
using imaging::PixelFormat;

constexpr int kWidth = 6000, kHeight = 4000;  // 24 MP
constexpr double kDPI = 720;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double cpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// A photograph-to-be: smooth ramps under a fine grain, so the JPEG carries about as much as a camera's does.
Image photograph(int seed) {
    auto image = Image::create(kWidth, kHeight, PixelFormat::rgb8(), imaging::ColorTag::sRGB());
    imaging::parallelForRows(kHeight, 64, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            auto* row = image->rowAs<std::uint8_t>(y);
            for (int x = 0; x < kWidth; ++x) {
                std::uint32_t h = static_cast<std::uint32_t>(x) * 2654435761u ^ static_cast<std::uint32_t>(y + seed * 7919) * 40503u;
                h ^= h >> 15;
                const int grain = static_cast<int>(h % 7) - 3;
                const int base = (x * 200 / kWidth + y * 55 / kHeight + seed * 40) % 230;
                row[3 * x] = static_cast<std::uint8_t>(std::clamp(base + grain, 0, 255));
                row[3 * x + 1] = static_cast<std::uint8_t>(std::clamp(base / 2 + 60 + grain, 0, 255));
                row[3 * x + 2] = static_cast<std::uint8_t>(std::clamp(200 - base / 2 + grain, 0, 255));
            }
        }
    });
    return std::move(*image);
}

SheetDocument letterSheet(const std::vector<std::filesystem::path>& files) {
    SheetDocument document;
    document.layout.paperSize = {612, 792};
    document.layout.imageableBounds = PageRect(0, 0, 612, 792);
    TileProfile profile;
    for (int i = 0; i <= 20; ++i) profile.curve.push_back(100 * std::pow(i / 20.0, 1.3));
    profile.name = "Pt/Pd";
    document.defaultProfile = profile;
    // A 2 × 2 grid of 279 × 186 point frames (2790 × 1860 pixels, a reduction to 0.465).
    for (std::size_t t = 0; t < files.size(); ++t) {
        PlacedImage placed{.sourceURL = FileURL(files[t])};
        placed.frame = PageRect(18 + static_cast<double>(t % 2) * 297, 410 - static_cast<double>(t / 2) * 210, 279, 186);
        document.images.push_back(placed);
    }
    return document;
}

struct Fixture {
    platform::TemporaryDirectory folder{"sheet-jpeg-render-bench"};
    std::vector<std::filesystem::path> jpegs, tiffs;
    bool ok = true;

    Fixture() {
        for (int t = 0; t < 4 && ok; ++t) ok = writePair(t);
    }

    bool writePair(int t) {
        const auto jpeg = folder.path() / ("photo" + std::to_string(t) + ".jpg");
        const auto tiff = folder.path() / ("photo" + std::to_string(t) + ".tif");
        jpegs.push_back(jpeg);
        tiffs.push_back(tiff);
        if (!imaging::writeJPEG(jpeg, photograph(t), 90)) return false;
        // The twin holds the JPEG's own decoded pixels, widened to 16 bits.
        auto decoded = imaging::readImageFile(jpeg);
        if (!decoded) return false;
        auto wide = imaging::convertedImage(decoded->view(), PixelFormat::rgb16(), decoded->colorTag());
        if (!wide) return false;
        imaging::TiffWriteOptions options;
        options.embedProfile = false;
        return static_cast<bool>(imaging::writeTIFF(tiff, *wide, options));
    }
};

struct Render {
    double wall = 0, cpu = 0, peakMiB = 0;
    std::optional<Image> page;
};

Render render(SheetRenderer& renderer, const SheetDocument& document) {
    Render result;
    bench::resetPeakMemory();
    const long before = bench::statusKiB("VmRSS").value_or(0);
    const double cpu = cpuSeconds();
    const auto start = Clock::now();
    result.page = renderer.renderFinalSheet(document, 16, std::nullopt, {}, kDPI);
    result.wall = seconds(Clock::now() - start);
    result.cpu = cpuSeconds() - cpu;
    result.peakMiB = static_cast<double>(bench::statusKiB("VmHWM").value_or(0) - before) / 1024.0;
    return result;
}

void BM_SheetRenderer_JPEGLetterVsTIFFTwinAndLibjpeg(benchmark::State& state) {
    static Fixture f;
    if (!f.ok) {
        state.SkipWithError("could not write the photographs");
        return;
    }
    const SheetDocument jpegSheet = letterSheet(f.jpegs), tiffSheet = letterSheet(f.tiffs);
    SheetRenderer jpegRenderer(std::make_shared<SourceImageCache>()), tiffRenderer(std::make_shared<SourceImageCache>());
    // The window has its entries before Print… is pressed.
    if (!render(jpegRenderer, jpegSheet).page || !render(tiffRenderer, tiffSheet).page) {
        state.SkipWithError("render failed");
        return;
    }
    std::atomic<int> fullDecodes{0};
    const sourceimage::ObservedOpens counting([&](const std::filesystem::path&, int minimumWidth, int minimumHeight) {
        if (minimumWidth == 0 && minimumHeight == 0) ++fullDecodes;
    });

    const std::uint64_t restarts = SourceImageCache::streamCounts().restarts;
    double jpeg = 0, jpegCPU = 0, tiff = 0, tiffCPU = 0, libjpeg = 0, pdf = 0, jpegPeak = 0, tiffPeak = 0;
    for (auto _ : state) {
        Render ours = render(jpegRenderer, jpegSheet);
        Render twin = render(tiffRenderer, tiffSheet);
        if (!ours.page || !twin.page) {
            state.SkipWithError("render failed");
            return;
        }
        jpeg += ours.wall;
        jpegCPU += ours.cpu;
        tiff += twin.wall;
        tiffCPU += twin.cpu;
        jpegPeak = std::max(jpegPeak, ours.peakMiB);
        tiffPeak = std::max(tiffPeak, twin.peakMiB);
        twin.page.reset();

        printing::PdfPageLayout layout;
        layout.paperWidth = 612;
        layout.paperHeight = 792;
        layout.imageRect = {0, 0, 612, 792};
        std::size_t bytes = 0;
        auto start = Clock::now();
        const auto failure = printing::PdfPageWriter::write(*ours.page, layout, [&](std::string_view chunk) {
            bytes += chunk.size();
            return true;
        });
        pdf += seconds(Clock::now() - start);
        if (failure) {
            state.SkipWithError(failure->c_str());
            return;
        }
        benchmark::DoNotOptimize(bytes);
        ours.page.reset();

        // The four files decoded once, side by side on the render's threads.
        start = Clock::now();
        std::atomic<std::size_t> decoded{0};
        imaging::parallelForRanges(static_cast<int>(f.jpegs.size()), 1, 1, [&](int begin, int end) {
            for (int i = begin; i < end; ++i) decoded += bench::fullJPEGDecode(f.jpegs[static_cast<std::size_t>(i)]);
        });
        libjpeg += seconds(Clock::now() - start);
        benchmark::DoNotOptimize(decoded.load());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["jpeg_render_s"] = jpeg / n;
    state.counters["jpeg_render_cpu_s"] = jpegCPU / n;
    state.counters["tiff_render_s"] = tiff / n;
    state.counters["tiff_render_cpu_s"] = tiffCPU / n;
    state.counters["libjpeg_decode_once_s"] = libjpeg / n;
    state.counters["jpeg_vs_tiff"] = jpeg / tiff;
    state.counters["jpeg_minus_tiff_vs_libjpeg"] = (jpeg - tiff) / libjpeg;
    state.counters["jpeg_full_decodes_per_render"] = fullDecodes.load() / n;
    state.counters["jpeg_stream_restarts"] = static_cast<double>(SourceImageCache::streamCounts().restarts - restarts) / n;
    state.counters["jpeg_peak_rss_rise_MiB"] = jpegPeak;
    state.counters["tiff_peak_rss_rise_MiB"] = tiffPeak;
    state.counters["pdf_write_s"] = pdf / n;
    state.counters["pdf_vs_render"] = pdf / jpeg;
    double jpegBytes = 0;
    for (const auto& file : f.jpegs) jpegBytes += static_cast<double>(std::filesystem::file_size(file));
    state.counters["jpeg_file_MiB"] = jpegBytes / f.jpegs.size() / (1 << 20);
    state.counters["threads"] = imaging::imagingThreadCount();
    bench::targetAtMost(state, "jpeg_vs_tiff", 1.3);
}
BENCHMARK(BM_SheetRenderer_JPEGLetterVsTIFFTwinAndLibjpeg)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
