// The print road's exporter, preview decoder and render probe against baselines measured in the same run:
// (1) a 16-bit gray export of a 6120 × 7920 RGB16 gradient page against a warm memcpy of the 97 MB gray page on
//     the same threads and Little CMS's sRGB16 → Gray16 transform (relative colorimetric) over the same pixels on
//     the same threads; the export's one-time tables are built before the timing. The export also faults in the
//     fresh bitmap it gives out, where the baselines write warm buffers (reported: speedup_vs_lcms, about 2-3 on
//     8 threads; the earlier target of 5 was set against Little CMS on one thread);
// (2) the preview decode of an 8000 × 6000 16-bit RGB TIFF against a plain libtiff read of the file (targets:
//     time_ratio_to_libtiff <= 1.5, peak RSS rise above the preview <= 64 MiB);
// (3) a 240-row probe of the gray page against one full pass (every row) over it (target: speedup >= 20).
#include "app/sheet/negative_export.h"
#include "app/sheet/render_probe.h"
#include "app/sheet/source_image_cache.h"

#include "bench/process_status.h"
#include "bench/targets.h"
#include "platform/files.h"
#include "platform/imaging/icc.h"
#include "platform/imaging/image_files.h"
#include "platform/imaging/parallel.h"

#include <benchmark/benchmark.h>
#include <lcms2.h>
#include <tiffio.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

using namespace sheet;

namespace {

using Clock = std::chrono::steady_clock;
using imaging::Image;
using imaging::PixelFormat;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A neutral horizontal ramp with a faint colour tint in every 16th row (most of a negative is neutral).
Image gradientPage(int width, int height) {
    auto image = Image::create(width, height, PixelFormat::rgb16());
    imaging::parallelForRows(height, 16, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            auto* row = image->rowAs<std::uint16_t>(y);
            for (int x = 0; x < width; ++x) {
                const auto v = static_cast<std::uint16_t>(static_cast<std::uint64_t>(x) * 65535 / (width - 1));
                row[3 * x] = v;
                row[3 * x + 1] = y % 16 == 0 ? static_cast<std::uint16_t>(v / 2) : v;
                row[3 * x + 2] = v;
            }
        }
    });
    return std::move(*image);
}

using bench::statusKiB;

using bench::resetPeakMemory;

void BM_SheetExport_GrayVsMemcpyAndLittleCMS(benchmark::State& state) {
    constexpr int width = 6120, height = 7920;
    const Image page = gradientPage(width, height);
    auto copySource = Image::create(width, height, PixelFormat::gray16());
    auto copyTarget = Image::create(width, height, PixelFormat::gray16());
    auto lcmsTarget = Image::create(width, height, PixelFormat::gray16());
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsHPROFILE gray = cmsCreateGrayProfile(cmsD50_xyY(), gamma);
    // No cache, so the threads can share the transform.
    cmsHTRANSFORM transform =
        cmsCreateTransform(srgb, TYPE_RGB_16, gray, TYPE_GRAY_16, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    const int rows = imaging::rowsPerTask(page.rowBytes() + copyTarget->rowBytes());
    auto memcpyAll = [&] {
        imaging::parallelForRows(height, rows, [&](int begin, int end) {
            std::memcpy(copyTarget->row(begin), copySource->row(begin),
                        copySource->rowBytes() * static_cast<std::size_t>(end - begin));
        });
    };
    auto lcmsAll = [&] {
        imaging::parallelForRows(height, rows, [&](int begin, int end) {
            cmsDoTransformLineStride(transform, page.row(begin), lcmsTarget->row(begin), width,
                                     static_cast<cmsUInt32Number>(end - begin),
                                     static_cast<cmsUInt32Number>(page.rowBytes()),
                                     static_cast<cmsUInt32Number>(lcmsTarget->rowBytes()), 0, 0);
        });
    };
    const NegativeExporter exporter;
    // Warm: the export's tables built, every target touched once.
    if (!exporter.renderGrayImage(page, 16)) {
        state.SkipWithError("export failed");
        return;
    }
    memcpyAll();
    lcmsAll();
    Clock::duration ours{}, memcpyTime{}, lcms{};
    for (auto _ : state) {
        auto start = Clock::now();
        auto bitmap = exporter.renderGrayImage(page, 16);
        ours += Clock::now() - start;
        if (!bitmap) {
            state.SkipWithError("export failed");
            break;
        }
        bitmap.reset();
        start = Clock::now();
        memcpyAll();
        benchmark::ClobberMemory();
        memcpyTime += Clock::now() - start;
        start = Clock::now();
        lcmsAll();
        lcms += Clock::now() - start;
    }
    cmsDeleteTransform(transform);
    cmsCloseProfile(srgb);
    cmsCloseProfile(gray);
    cmsFreeToneCurve(gamma);
    state.counters["speedup_vs_lcms"] = seconds(lcms) / seconds(ours);
    state.counters["time_ratio_to_memcpy"] = seconds(ours) / seconds(memcpyTime);
    state.counters["threads"] = imaging::imagingThreadCount();
}
BENCHMARK(BM_SheetExport_GrayVsMemcpyAndLittleCMS)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SheetExport_PreviewDecodeVsLibtiffRead(benchmark::State& state) {
    constexpr int width = 8000, height = 6000;
    platform::TemporaryDirectory folder("sheet-export-bench");
    const auto path = folder.path() / "source.tif";
    {
        auto image = Image::create(width, height, PixelFormat::rgb16());
        for (int y = 0; y < height; ++y) {
            auto* row = image->rowAs<std::uint16_t>(y);
            for (int i = 0; i < width * 3; ++i) row[i] = static_cast<std::uint16_t>(i * 7 + y * 13);
        }
        if (!imaging::writeTIFF(path, *image)) {
            state.SkipWithError("could not write the source");
            return;
        }
    }
    Clock::duration ours{}, plain{};
    double riseMiB = 0;
    for (auto _ : state) {
        resetPeakMemory();
        const long before = statusKiB("VmRSS").value_or(0);
        auto start = Clock::now();
        auto entry = SourceImageCache::decode(path, 1600);
        ours += Clock::now() - start;
        if (!entry) {
            state.SkipWithError("decode failed");
            break;
        }
        const double previewMiB = static_cast<double>(entry->preview->rowBytes()) * entry->preview->height() / (1 << 20);
        riseMiB = std::max(riseMiB, (statusKiB("VmHWM").value_or(0) - before) / 1024.0 - previewMiB);
        entry.reset();

        // libtiff reading every strip of the same file into one reused strip buffer.
        start = Clock::now();
        TIFF* tif = TIFFOpen(path.c_str(), "r");
        std::vector<std::uint8_t> strip(static_cast<std::size_t>(TIFFStripSize(tif)));
        for (tstrip_t s = 0; s < TIFFNumberOfStrips(tif); ++s) TIFFReadEncodedStrip(tif, s, strip.data(), -1);
        TIFFClose(tif);
        benchmark::DoNotOptimize(strip.data());
        plain += Clock::now() - start;
    }
    state.counters["time_ratio_to_libtiff"] = seconds(ours) / seconds(plain);
    state.counters["peak_rise_above_preview_MiB"] = riseMiB;
    bench::targetAtMost(state, "time_ratio_to_libtiff", 1.5);
    bench::targetAtMost(state, "peak_rise_above_preview_MiB", 64);
}
BENCHMARK(BM_SheetExport_PreviewDecodeVsLibtiffRead)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SheetExport_ProbeVsFullPass(benchmark::State& state) {
    constexpr int width = 6120, height = 7920;
    auto page = NegativeExporter().renderGrayImage(gradientPage(width, height), 16);
    if (!page) {
        state.SkipWithError("export failed");
        return;
    }
    Clock::duration sampled{}, full{};
    for (auto _ : state) {
        auto start = Clock::now();
        benchmark::DoNotOptimize(SheetRenderProbe(page->view(), 240));
        sampled += Clock::now() - start;
        start = Clock::now();
        benchmark::DoNotOptimize(SheetRenderProbe(page->view(), height));
        full += Clock::now() - start;
    }
    state.counters["speedup"] = seconds(full) / seconds(sampled);
    bench::targetAtLeast(state, "speedup", 20);
}
BENCHMARK(BM_SheetExport_ProbeVsFullPass)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
