// Print views against baselines measured in the same run:
// (1) a 6120 × 7920 gray16 page drawn by its SheetPrintView into the PDF canvas (four bands of 2048 rows, each
//     its own image) against PdfPageWriter writing the same page as one image (target: time_ratio <= 1.1);
// (2) renderCalibrationSheet of a Letter sheet at 720 ppi with four 3000 × 2400 RGB8 TIFF tiles against a
//     memcpy of the 194 MB page plus libtiff reads of the four tiles (target: time_ratio <= 2), and its peak
//     resident memory (target: peak_over_budget_MiB <= 0, the budget being page + tiles + 64 MiB). The render
//     makes a new page each time, so the memcpy writes a new page too (allocated as images are, with calloc):
//     on a machine where first touches of memory are dear, that is most of both. time_ratio_warm compares with
//     a memcpy into a page written before.
#include "app/sheet/sheet_document.h"
#include "app/sheet/sheet_print_view.h"
#include "app/sheet/unmanaged_color_target_print.h"

#include "bench/process_status.h"
#include "bench/targets.h"
#include "platform/files.h"
#include "platform/imaging/image.h"
#include "platform/imaging/image_files.h"
#include "platform/imaging/parallel.h"
#include "platform/printing/page_canvas.h"
#include "platform/printing/pdf_page.h"

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

using namespace sheet;

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

void BM_PrintViews_SheetPrintViewVsOneImagePage(benchmark::State& state) {
    constexpr int width = 6120, height = 7920;
    auto created = imaging::Image::create(width, height, imaging::PixelFormat::gray16());
    for (int y = 0; y < height; ++y) {
        auto* row = created->rowAs<std::uint16_t>(y);
        for (int x = 0; x < width; ++x)  // a smooth ramp with fine texture: compresses like a real negative
            row[x] = static_cast<std::uint16_t>((x * 65535 / width + (x * 7 + y * 13) % 97) & 0xffff);
    }
    const auto page = std::make_shared<const imaging::Image>(std::move(*created));
    printing::PdfPageLayout layout;
    layout.paperWidth = 612;
    layout.paperHeight = 792;
    layout.imageRect = {0, 0, 612, 792};

    Clock::duration view{}, single{};
    std::size_t viewBytes = 0, singleBytes = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        {
            SheetPrintView printView(page, {612, 792});
            printing::PdfPageWriter writer(
                [&](std::string_view data) {
                    viewBytes += data.size();
                    return true;
                },
                layout);
            printing::PdfPageCanvas canvas(writer, {printView.bounds(), {0, 0, 612, 792}});
            printView.draw(printView.bounds(), canvas);
            if (canvas.error() || writer.finish() || canvas.imagesDrawn() != 4) {
                state.SkipWithError("the print view did not draw four bands");
                break;
            }
        }
        view += Clock::now() - start;
        start = Clock::now();
        const auto error = printing::PdfPageWriter::write(*page, layout, [&](std::string_view data) {
            singleBytes += data.size();
            return true;
        });
        single += Clock::now() - start;
        if (error) {
            state.SkipWithError(error->c_str());
            break;
        }
    }
    state.counters["view_s"] = seconds(view) / static_cast<double>(state.iterations());
    state.counters["one_image_s"] = seconds(single) / static_cast<double>(state.iterations());
    state.counters["time_ratio"] = seconds(view) / seconds(single);
    state.counters["size_ratio"] = static_cast<double>(viewBytes) / static_cast<double>(singleBytes);
    state.counters["threads"] = 1;
    bench::targetAtMost(state, "time_ratio", 1.1);
}
BENCHMARK(BM_PrintViews_SheetPrintViewVsOneImagePage)->Unit(benchmark::kMillisecond)->Iterations(3);

// Reads a TIFF's strips into one buffer, as a plain libtiff reader would.
std::size_t readTiff(const std::filesystem::path& path, std::vector<unsigned char>& buffer) {
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif) return 0;
    std::size_t total = 0;
    const tstrip_t strips = TIFFNumberOfStrips(tif);
    const tmsize_t stripSize = TIFFStripSize(tif);
    buffer.resize(static_cast<std::size_t>(stripSize) * strips);
    for (tstrip_t s = 0; s < strips; ++s) {
        const tmsize_t n = TIFFReadEncodedStrip(tif, s, buffer.data() + total, stripSize);
        if (n < 0) break;
        total += static_cast<std::size_t>(n);
    }
    TIFFClose(tif);
    return total;
}

void BM_PrintViews_CalibrationSheetVsMemcpyAndTileReads(benchmark::State& state) {
    const platform::TemporaryDirectory folder("bench-calibration-sheet");
    constexpr int tileWidth = 3000, tileHeight = 2400;
    std::vector<std::filesystem::path> tiles;
    for (int t = 0; t < 4; ++t) {
        auto tile =
            imaging::Image::create(tileWidth, tileHeight, imaging::PixelFormat::rgb8(), imaging::ColorTag::device());
        for (int y = 0; y < tileHeight; ++y)
            for (int x = 0; x < tileWidth * 3; ++x)
                tile->row(y)[x] = static_cast<std::uint8_t>((x / 60 + y / 40 + t) * 37);
        tiles.push_back(folder.path() / ("tile" + std::to_string(t) + ".tif"));
        imaging::TiffWriteOptions options;
        options.embedProfile = false;
        if (!imaging::writeTIFF(tiles.back(), *tile, options)) {
            state.SkipWithError("cannot write the tiles");
            return;
        }
    }
    SheetDocument document;
    document.layout.paperSize = {612, 792};
    document.layout.pixelColorMode = PixelColorMode::unmanagedDeviceRGB;
    // Each tile at its own size: 300 × 240 points at 720 ppi, one per quadrant.
    for (int t = 0; t < 4; ++t) {
        PlacedImage image{.sourceURL = FileURL(tiles[static_cast<std::size_t>(t)])};
        image.frame = PageRect(6 + (t % 2) * 306, 120 + (t / 2) * 306, 300, 240);
        document.images.push_back(image);
    }
    const std::size_t pageBytes = std::size_t{6120} * 7920 * 4;
    const std::size_t tileBytes = std::size_t{4} * tileWidth * tileHeight * 3;
    std::vector<unsigned char> source(pageBytes, 0x5a), target(pageBytes), tileBuffer;
    std::memcpy(target.data(), source.data(), pageBytes);  // touch every page before timing

    UnmanagedColorTargetPrint print;
    (void)print.renderCalibrationSheet(document, 720);  // a first render, untimed, as the baseline's page is warm
    Clock::duration ours{}, baseline{}, warmBaseline{};
    double peakOverMiB = -1e9;
    for (auto _ : state) {
        std::ofstream("/proc/self/clear_refs") << "5" << std::flush;
        const auto before = bench::statusKiB("VmRSS");
        auto start = Clock::now();
        std::optional<imaging::Image> page = print.renderCalibrationSheet(document, 720);
        ours += Clock::now() - start;
        const auto peak = bench::statusKiB("VmHWM");
        if (!page || page->width() != 6120 || page->height() != 7920) {
            state.SkipWithError("the calibration sheet did not render");
            return;
        }
        page.reset();
        if (before && peak) {
            const double budgetMiB = static_cast<double>(pageBytes + tileBytes) / 1048576.0 + 64;
            peakOverMiB = std::max(peakOverMiB, static_cast<double>(*peak - *before) / 1024.0 - budgetMiB);
        }
        start = Clock::now();
        std::size_t read = 0;
        for (const auto& tile : tiles) read += readTiff(tile, tileBuffer);
        benchmark::DoNotOptimize(read);
        const auto tilesRead = Clock::now() - start;
        start = Clock::now();
        auto* fresh = static_cast<unsigned char*>(std::calloc(pageBytes, 1));
        std::memcpy(fresh, source.data(), pageBytes);
        benchmark::DoNotOptimize(fresh);
        benchmark::ClobberMemory();
        std::free(fresh);
        baseline += tilesRead + (Clock::now() - start);
        start = Clock::now();
        std::memcpy(target.data(), source.data(), pageBytes);
        benchmark::ClobberMemory();
        warmBaseline += tilesRead + (Clock::now() - start);
    }
    state.counters["ours_s"] = seconds(ours) / static_cast<double>(state.iterations());
    state.counters["baseline_s"] = seconds(baseline) / static_cast<double>(state.iterations());
    state.counters["time_ratio"] = seconds(ours) / seconds(baseline);
    state.counters["time_ratio_warm"] = seconds(ours) / seconds(warmBaseline);
    state.counters["peak_over_budget_MiB"] = peakOverMiB;
    state.counters["threads"] = imaging::imagingThreadCount();
    bench::targetAtMost(state, "time_ratio", 2);
    bench::targetAtMost(state, "peak_over_budget_MiB", 0);
}
BENCHMARK(BM_PrintViews_CalibrationSheetVsMemcpyAndTileReads)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
