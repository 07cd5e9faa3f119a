// The sheet renderer on a 16 × 20 inch sheet at 720 pixels per inch (11520 × 14400, 166 Mpx, a 16-bit gray
// negative with a correction curve) carrying four unrotated 24 MP 16-bit TIFF tiles, against baselines measured
// in the same run:
//   (a) the negative exporter over a constant page of the same size,
//   (b) OpenCV's Lanczos resize (INTER_LANCZOS4) of the four decoded tiles to their frame sizes.
// Targets: time_ratio_to_baselines = render ÷ (a + b) <= 1.0; peak_rss_ratio_to_bitmap (the rise of the peak
// resident set during the render ÷ the output bitmap) <= 2; cancel_latency_ms <= 100 with 8 threads, at any
// moment of the render, the decoding of its sources included.
// The tiles embed their sRGB profile, as photographers' files do; BENCH_UNTAGGED=1 writes them without one, to
// separate the cost of the profile conversion.
#include "app/sheet/negative_export.h"
#include "app/sheet/sheet_renderer.h"
#include "app/sheet/source_image_cache.h"

#include "bench/process_status.h"
#include "bench/targets.h"
#include "platform/files.h"
#include "platform/imaging/image_files.h"
#include "platform/imaging/parallel.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

using namespace sheet;

namespace {

using Clock = std::chrono::steady_clock;
using imaging::Image;
using imaging::PixelFormat;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

using bench::statusKiB;

using bench::resetPeakMemory;

constexpr int kTileWidth = 6000, kTileHeight = 4000;  // 24 MP
constexpr double kPaperWidth = 16 * 72.0, kPaperHeight = 20 * 72.0;
constexpr double kDPI = 720;

// A constant gray page rendered by the exporter: the baseline's source costs nothing to make.
class ConstantPage final : public imaging::BandSource {
public:
    int width() const override { return 11520; }
    int height() const override { return 14400; }
    PixelFormat format() const override { return PixelFormat::gray16(); }
    imaging::ColorTag colorTag() const override { return imaging::ColorTag::grayGamma22(); }
    imaging::ImagingStatus renderRows(int y0, int rowCount, const imaging::MutableImageView& destination) const override {
        if (auto status = checkRenderArguments(y0, rowCount, destination); !status) return status;
        for (int r = 0; r < rowCount; ++r) std::fill_n(destination.rowAs<std::uint16_t>(r), width(), std::uint16_t{30000});
        return imaging::success();
    }
};

// Four different 16-bit RGB photographs-to-be (smooth ramps with some texture), written once per process.
struct Fixture {
    platform::TemporaryDirectory folder{"sheet-renderer-bench"};
    std::vector<std::filesystem::path> files;
    SheetDocument document;
    bool ok = true;

    Fixture() {
        document.layout.paperSize = {kPaperWidth, kPaperHeight};
        document.layout.imageableBounds = PageRect(0, 0, kPaperWidth, kPaperHeight);
        TileProfile profile;
        for (int i = 0; i <= 20; ++i) profile.curve.push_back(100 * std::pow(i / 20.0, 1.3));
        profile.name = "Pt/Pd";
        document.defaultProfile = profile;
        auto image = Image::create(kTileWidth, kTileHeight, PixelFormat::rgb16());
        for (int t = 0; t < 4 && ok; ++t) {
            imaging::parallelForRows(kTileHeight, 64, [&](int begin, int end) {
                for (int y = begin; y < end; ++y) {
                    auto* row = image->rowAs<std::uint16_t>(y);
                    for (int x = 0; x < kTileWidth; ++x) {
                        const auto base = static_cast<std::uint32_t>((x * 9 + y * 7 + t * 5000) % 60000);
                        row[3 * x] = static_cast<std::uint16_t>(base + (x * 31 % 97) * 30);
                        row[3 * x + 1] = static_cast<std::uint16_t>(base + (y * 17 % 89) * 30);
                        row[3 * x + 2] = static_cast<std::uint16_t>(base);
                    }
                }
            });
            const auto path = folder.path() / ("tile" + std::to_string(t) + ".tif");
            imaging::TiffWriteOptions options;
            options.embedProfile = std::getenv("BENCH_UNTAGGED") == nullptr;
            ok = static_cast<bool>(imaging::writeTIFF(path, *image, options));
            files.push_back(path);
        }
        // A 2 × 2 grid: frames of 552 × 368 points (5520 × 3680 pixels, a reduction to 0.92).
        for (int t = 0; t < 4; ++t) {
            PlacedImage placed{.sourceURL = FileURL(files[static_cast<std::size_t>(t)])};
            placed.frame = PageRect(16 + (t % 2) * 568, 300 + (t / 2) * 420, 552, 368);
            document.images.push_back(placed);
        }
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_SheetRenderer_NegativeVsExporterAndLanczos(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ok) {
        state.SkipWithError("could not write the tiles");
        return;
    }
    // Baseline inputs: the decoded tiles (decoded outside the timing).
    std::vector<Image> decoded;
    for (const auto& file : f.files) {
        auto image = imaging::readImageFile(file);
        if (!image) {
            state.SkipWithError("could not read a tile");
            return;
        }
        decoded.push_back(std::move(*image));
    }
    const ConstantPage constant;
    const NegativeExporter exporter;

    Clock::duration ours{}, exporting{}, resizing{}, beforeBands{};
    double peakRatio = 0, peakMiB = 0;
    std::size_t bitmapBytes = 0;
    for (auto _ : state) {
        // Fresh cache: every iteration decodes its sources, as the print-queue worker does for a job.
        auto cache = std::make_shared<SourceImageCache>();
        SheetRenderer renderer(cache);
        resetPeakMemory();
        const long before = statusKiB("VmRSS").value_or(0);
        auto start = Clock::now();
        std::optional<Clock::time_point> firstBand;
        auto page = renderer.renderFinalSheet(
            f.document, 16, std::nullopt,
            [&](const std::string& message, double) {
                if (message == "Rendering sheet…" && !firstBand) firstBand = Clock::now();
            },
            kDPI);
        ours += Clock::now() - start;
        if (firstBand) beforeBands += *firstBand - start;
        const long peak = statusKiB("VmHWM").value_or(0);
        if (!page) {
            state.SkipWithError("render failed");
            break;
        }
        bitmapBytes = page->rowBytes() * static_cast<std::size_t>(page->height());
        peakMiB = std::max(peakMiB, (peak - before) / 1024.0);
        peakRatio = std::max(peakRatio, (peak - before) * 1024.0 / static_cast<double>(bitmapBytes));
        page.reset();

        start = Clock::now();
        auto flat = exporter.renderGrayImage(constant, 16);
        exporting += Clock::now() - start;
        benchmark::DoNotOptimize(flat->row(0));
        flat.reset();

        start = Clock::now();
        for (const Image& tile : decoded) {
            const cv::Mat source(tile.height(), tile.width(), CV_16UC3, const_cast<std::uint8_t*>(tile.row(0)),
                                 tile.rowBytes());
            cv::Mat scaled;
            cv::resize(source, scaled, cv::Size(5520, 3680), 0, 0, cv::INTER_LANCZOS4);
            benchmark::DoNotOptimize(scaled.data);
        }
        resizing += Clock::now() - start;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["render_s"] = seconds(ours) / n;
    // Decoding the sources (previews included) and composing, until the first band is done.
    state.counters["first_band_s"] = seconds(beforeBands) / n;
    state.counters["exporter_baseline_s"] = seconds(exporting) / n;
    state.counters["lanczos_baseline_s"] = seconds(resizing) / n;
    state.counters["time_ratio_to_baselines"] = seconds(ours) / (seconds(exporting) + seconds(resizing));
    state.counters["peak_rss_rise_MiB"] = peakMiB;
    state.counters["bitmap_MiB"] = static_cast<double>(bitmapBytes) / (1 << 20);
    state.counters["peak_rss_ratio_to_bitmap"] = peakRatio;
    state.counters["threads"] = imaging::imagingThreadCount();
    state.counters["opencv_threads"] = cv::getNumThreads();
    bench::targetAtMost(state, "time_ratio_to_baselines", 1.0);
    bench::targetAtMost(state, "peak_rss_ratio_to_bitmap", 2.0);
}
BENCHMARK(BM_SheetRenderer_NegativeVsExporterAndLanczos)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The time from cancelling the token on another thread to the render's return, at chosen moments of a render
// with a fresh cache: fractions of an uncancelled render's time, from the first milliseconds (the sources still
// decoding) to the last bands. Counters: the worst and mean latency over all moments, the worst of the moments
// before the first band (while sources decode), and how many moments fell there. BENCH_VERBOSE=1 prints every
// moment's latency.
void BM_SheetRenderer_CancellationLatency(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ok) {
        state.SkipWithError("could not write the tiles");
        return;
    }
    double reference = 0;
    {
        auto cache = std::make_shared<SourceImageCache>();
        SheetRenderer renderer(cache);
        const auto start = Clock::now();
        if (!renderer.renderFinalSheet(f.document, 16, std::nullopt, {}, kDPI)) {
            state.SkipWithError("render failed");
            return;
        }
        reference = seconds(Clock::now() - start);
    }
    const double moments[] = {0.005, 0.02, 0.05, 0.1, 0.2, 0.35, 0.5, 0.65, 0.8, 0.9};
    double worstMs = 0, totalMs = 0, worstDecodingMs = 0;
    int cancelled = 0, whileDecoding = 0;
    for (auto _ : state) {
        for (double moment : moments) {
            auto cache = std::make_shared<SourceImageCache>();
            SheetRenderer renderer(cache);
            auto token = std::make_shared<RenderCancellation>();
            std::atomic<bool> banding{false};
            std::optional<Image> result;
            std::thread worker([&] {
                RenderCancellation::Scope scope(token);
                result = renderer.renderFinalSheet(
                    f.document, 16, std::nullopt,
                    [&](const std::string& message, double) {
                        if (message == "Rendering sheet…") banding = true;
                    },
                    kDPI);
            });
            std::this_thread::sleep_for(std::chrono::duration<double>(reference * moment));
            const bool decoding = !banding.load();
            const auto start = Clock::now();
            token->cancel();
            worker.join();
            const double ms = seconds(Clock::now() - start) * 1000;
            if (std::getenv("BENCH_VERBOSE")) std::fprintf(stderr, "moment %.3f decoding %d latency %.1f ms\n", moment, decoding ? 1 : 0, ms);
            if (result) continue;  // finished before the cancel
            ++cancelled;
            worstMs = std::max(worstMs, ms);
            totalMs += ms;
            if (decoding) {
                ++whileDecoding;
                worstDecodingMs = std::max(worstDecodingMs, ms);
            }
        }
    }
    state.counters["cancel_latency_ms"] = worstMs;
    state.counters["cancel_latency_mean_ms"] = cancelled ? totalMs / cancelled : 0;
    state.counters["cancel_latency_while_decoding_ms"] = worstDecodingMs;
    state.counters["moments_while_decoding"] = whileDecoding;
    state.counters["moments_cancelled"] = cancelled;
    state.counters["render_s"] = reference;
    state.counters["threads"] = imaging::imagingThreadCount();
    bench::targetAtMost(state, "cancel_latency_ms", 100);
}
BENCHMARK(BM_SheetRenderer_CancellationLatency)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
