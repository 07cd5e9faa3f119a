// Save Sheet of the print layout window on a Letter page at 720 pixels per inch (6120 × 7920) carrying one
// 3000 × 2000 16-bit gray TIFF, against baselines measured in the same run:
//   (1) the 16-bit TIFF save (render and write, as the window's render step does it) against
//       renderFinalSheet alone plus a plain libtiff write of a buffer of the same size. The save replaces the
//       file atomically and syncs the file and its folder, so the baseline that counts syncs both too
//       (target: time_ratio_to_synced_baseline <= 1.1); time_ratio_to_baseline compares with the write left
//       unsynced. Peak RSS rise over the page <= 150 MB (rise_over_page_mib <= 143);
//   (2) the 8-bit PNG of that sheet at zlib levels 1, 6 and 9 (reported: the write's seconds and bytes).
#include "app/print_layout/sheet_render_rules.h"
#include "app/sheet/sheet_renderer.h"
#include "app/sheet/source_image_cache.h"

#include "bench/baseline.h"
#include "bench/process_status.h"
#include "bench/targets.h"
#include "platform/files.h"
#include "platform/imaging/image_files.h"
#include "platform/imaging/parallel.h"

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <chrono>
#include <filesystem>
#include <vector>

using namespace sheet;

namespace {

using Clock = std::chrono::steady_clock;
namespace R = print_layout::SheetRenderRules;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct SaveFixture {
    platform::TemporaryDirectory folder{"sheet-save-bench"};
    SheetDocument document;
    bool ok = false;

    SaveFixture() {
        auto image = imaging::Image::create(3000, 2000, imaging::PixelFormat::gray16());
        for (int y = 0; y < 2000; ++y) {
            auto* row = image->rowAs<std::uint16_t>(y);
            for (int x = 0; x < 3000; ++x) row[x] = static_cast<std::uint16_t>(x * 21 + y * 3);
        }
        const auto source = folder.path() / "source.tif";
        ok = bool(imaging::writeTIFF(source, *image));
        PlacedImage placed{.sourceURL = FileURL(source)};
        placed.frame = PageRect(36, 300, 540, 360);
        document.images.push_back(placed);
    }
};

SaveFixture& fixture() {
    static SaveFixture f;
    return f;
}

R::SheetRenderStep finalSheet() {
    return [](SheetRenderer& renderer, SheetDocument document, int bits, const std::optional<std::string>& label,
              const R::RenderProgress& progress, double dpi) {
        return renderer.renderFinalSheet(std::move(document), bits, label, progress, dpi);
    };
}

bool libtiffWrite(const std::filesystem::path& path, const imaging::Image& page, bool sync) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif) return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, page.width());
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, page.height());
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 64);
    bool ok = true;
    for (int y = 0; y < page.height() && ok; ++y)
        ok = TIFFWriteScanline(tif, const_cast<void*>(static_cast<const void*>(page.row(y))), std::uint32_t(y)) == 1;
    TIFFClose(tif);
    return ok && (!sync || bench::syncToDisk(path));
}

void BM_SheetSave_TIFF16VsRenderPlusLibtiff(benchmark::State& state) {
    SaveFixture& f = fixture();
    if (!f.ok) {
        state.SkipWithError("could not write the source");
        return;
    }
    auto cache = std::make_shared<SourceImageCache>();
    SheetRenderer renderer(cache);
    // Warm: the source decoded once, as it is in the window's cache.
    if (!renderer.renderFinalSheet(f.document, 16, std::nullopt, {}, R::renderDPI)) {
        state.SkipWithError("render failed");
        return;
    }
    Clock::duration ours{}, baseline{}, synced{};
    double riseOverPageMiB = 0;
    for (auto _ : state) {
        bench::resetPeakMemory();
        const long before = bench::statusKiB("VmRSS").value_or(0);
        auto start = Clock::now();
        const bool saved = R::renderAndWriteSheet(finalSheet(), renderer, f.document, f.folder.path() / "ours.tif",
                                                  NegativeFileFormat::tiff16, std::nullopt, [](const std::string&, double) {});
        ours += Clock::now() - start;
        const long peak = bench::statusKiB("VmHWM").value_or(0);
        if (!saved) {
            state.SkipWithError("save failed");
            break;
        }
        const double pageMiB = 6120.0 * 7920.0 * 2 / (1 << 20);
        riseOverPageMiB = std::max(riseOverPageMiB, (peak - before) / 1024.0 - pageMiB);

        bool written = true;
        for (const bool sync : {false, true}) {
            start = Clock::now();
            auto page = renderer.renderFinalSheet(f.document, 16, std::nullopt, {}, R::renderDPI);
            written = written && page && libtiffWrite(f.folder.path() / "plain.tif", *page, sync);
            (sync ? synced : baseline) += Clock::now() - start;
        }
        if (!written) {
            state.SkipWithError("baseline failed");
            break;
        }
    }
    state.counters["time_ratio_to_baseline"] = seconds(ours) / seconds(baseline);
    state.counters["time_ratio_to_synced_baseline"] = seconds(ours) / seconds(synced);
    state.counters["rise_over_page_mib"] = riseOverPageMiB;
    state.counters["threads"] = imaging::imagingThreadCount();
    bench::targetAtMost(state, "time_ratio_to_synced_baseline", 1.1);
    bench::targetAtMost(state, "rise_over_page_mib", 150e6 / (1 << 20));
}
BENCHMARK(BM_SheetSave_TIFF16VsRenderPlusLibtiff)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SheetSave_PNG8Levels(benchmark::State& state) {
    SaveFixture& f = fixture();
    auto cache = std::make_shared<SourceImageCache>();
    SheetRenderer renderer(cache);
    auto page = f.ok ? renderer.renderFinalSheet(f.document, 8, std::nullopt, {}, R::renderDPI) : std::nullopt;
    if (!page) {
        state.SkipWithError("render failed");
        return;
    }
    const auto path = f.folder.path() / "sheet.png";
    Clock::duration writing{};
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!imaging::writePNG(path, *page, {.compressionLevel = int(state.range(0)), .embedProfile = true})) {
            state.SkipWithError("write failed");
            break;
        }
        writing += Clock::now() - start;
    }
    state.counters["zlib_level"] = double(state.range(0));
    state.counters["write_seconds"] = seconds(writing) / double(state.iterations());
    state.counters["file_mib"] = double(std::filesystem::file_size(path)) / (1 << 20);
}
BENCHMARK(BM_SheetSave_PNG8Levels)->Arg(1)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
