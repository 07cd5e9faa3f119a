// Imaging against baselines measured in the same run:
// (1) the digital negative with a 256-entry curve applied to a 10000 × 10000 gray16 image (100 Mpx) against a warm
//     memcpy of the image on the same threads, a plain 65,536-entry table lookup on the same threads and a Little
//     CMS gray → gray transform of the same curve (relative colorimetric) on the same threads; the one-time table
//     builds happen before the timing (targets: ratio_to_memcpy >= 0.3 with max_code_error <= 1);
// (2) the managed RGB render of a 6000 × 4000 RGBA16 page against the same two Little CMS transforms run over the
//     whole buffer at once (target: strip_overhead <= 0.05), with the render's peak memory in pages;
// (3) an uncompressed TIFF write of a gray16 page against `tiffcp -c none` of the same file followed by a sync of
//     its output and folder, as durable as our write (target: time_ratio_to_tiffcp <= 1.2);
// (4) a Deflate TIFF write (horizontal predictor) of a 16-bit RGB scan on all threads against libtiff writing the
//     same strips on one thread, and against our own writer limited to one thread (targets: speedup_vs_libtiff
//     >= 3 on 8 cores, identical_bytes = 1); our writer syncs its file before the rename, so the counters also
//     give libtiff's time with the same sync (speedup_vs_libtiff_synced), and that speedup per thread is the
//     parallel efficiency (target: parallel_efficiency >= 0.6);
// (5) a fresh 200 MB image buffer written once (first-touch page faults included), as Image::create makes it
//     (huge pages asked for) against plain calloc.
#include "app/color/color_engines.h"
#include "app/color/digital_negative_renderer.h"

#include "bench/baseline.h"
#include "bench/process_status.h"
#include "bench/targets.h"
#include "platform/files.h"
#include "platform/imaging/band_rendering.h"
#include "platform/imaging/image_files.h"
#include "platform/imaging/parallel.h"
#include "platform/tool_runner.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <lcms2.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

using namespace color;

namespace {

using Clock = std::chrono::steady_clock;
using imaging::Image;
using imaging::PixelFormat;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

Image pagePattern(int width, int height, PixelFormat format) {
    auto image = Image::create(width, height, format);
    const int samples = width * format.channels();
    imaging::parallelForRows(height, 16, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            auto* row = image->rowAs<std::uint16_t>(y);
            for (int i = 0; i < samples; ++i) {
                row[i] = format.hasAlpha() && i % 4 == 3 ? 65535 : static_cast<std::uint16_t>((i * 37 + y * 101) * 2654435761u >> 16);
            }
        }
    });
    return std::move(*image);
}

std::vector<double> negativeCurve() {
    std::vector<double> curve;
    for (int i = 0; i < 256; ++i) curve.push_back(100 * std::pow(i / 255.0, 0.8));
    return curve;
}

using bench::statusKiB;

using bench::resetPeakMemory;

// ---- (1) Digital negative

// The negative of a code in double: inverted, then through the curve's gradient of 16-bit entries, rounded once.
std::uint16_t referenceNegative(int code, const std::vector<double>& curve) {
    const double position = std::clamp(1.0 - code / 65535.0, 0.0, 1.0) * 255.0;
    const int i = std::min(254, static_cast<int>(position));
    const double f = position - i;
    auto entry = [&](int k) { return std::round(std::clamp(curve[static_cast<std::size_t>(k)] / 100, 0.0, 1.0) * 65535.0); };
    return static_cast<std::uint16_t>(std::clamp((entry(i) + (entry(i + 1) - entry(i)) * f) / 65535.0, 0.0, 1.0) * 65535.0 + 0.5);
}

// Rows per task of the baselines: the split the imaging loops use for 16-bit rows in and out.
int baselineRows(const Image& image) { return imaging::rowsPerTask(image.rowBytes() * 2); }

void BM_Imaging_RenderNegativeVsMemcpyAndLittleCMS(benchmark::State& state) {
    constexpr int width = 10000, height = 10000;
    auto source = std::make_shared<const Image>(pagePattern(width, height, PixelFormat::gray16()));
    auto target = Image::create(width, height, PixelFormat::gray16());
    auto copy = Image::create(width, height, PixelFormat::gray16());
    auto lcmsTarget = Image::create(width, height, PixelFormat::gray16());
    auto lutTarget = Image::create(width, height, PixelFormat::gray16());
    const std::size_t bytes = source->rowBytes() * height;
    const auto curve = negativeCurve();
    const DigitalNegativeRenderer renderer;
    const auto negative = renderer.renderNegative(source, false, curve);
    std::vector<std::uint16_t> lut(65536);
    for (int code = 0; code < 65536; ++code) lut[static_cast<std::size_t>(code)] = referenceNegative(code, curve);

    // The same tone mapping as a Little CMS gray → gray transform: input gray whose curve is the inverted
    // correction, output linear gray. No cache, so the threads can share it.
    std::vector<float> table;
    for (int i = 0; i < 256; ++i) table.push_back(static_cast<float>(curve[static_cast<std::size_t>(255 - i)] / 100));
    cmsToneCurve* inverted = cmsBuildTabulatedToneCurveFloat(nullptr, 256, table.data());
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsHPROFILE in = cmsCreateGrayProfile(cmsD50_xyY(), inverted);
    cmsHPROFILE out = cmsCreateGrayProfile(cmsD50_xyY(), linear);
    cmsHTRANSFORM transform =
        cmsCreateTransform(in, TYPE_GRAY_16, out, TYPE_GRAY_16, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    const int rows = baselineRows(*source);
    auto memcpyAll = [&] {
        imaging::parallelForRows(height, rows, [&](int begin, int end) {
            std::memcpy(copy->row(begin), source->row(begin), source->rowBytes() * static_cast<std::size_t>(end - begin));
        });
    };
    auto lcmsAll = [&] {
        imaging::parallelForRows(height, rows, [&](int begin, int end) {
            cmsDoTransformLineStride(transform, source->row(begin), lcmsTarget->row(begin), width,
                                     static_cast<cmsUInt32Number>(end - begin),
                                     static_cast<cmsUInt32Number>(source->rowBytes()),
                                     static_cast<cmsUInt32Number>(lcmsTarget->rowBytes()), 0, 0);
        });
    };
    auto lutAll = [&] {
        imaging::parallelForRows(height, rows, [&](int begin, int end) {
            for (int y = begin; y < end; ++y) {
                const auto* p = source->rowAs<std::uint16_t>(y);
                auto* q = lutTarget->rowAs<std::uint16_t>(y);
                for (int x = 0; x < width; ++x) q[x] = lut[p[x]];
            }
        });
    };
    // Warm: every target touched, every table built.
    if (!imaging::renderInBands(*negative, target->mutableView())) {
        state.SkipWithError("render failed");
        return;
    }
    memcpyAll();
    lcmsAll();
    lutAll();

    Clock::duration ours{}, memcpyTime{}, lcms{}, plain{};
    for (auto _ : state) {
        auto start = Clock::now();
        if (!imaging::renderInBands(*negative, target->mutableView())) {
            state.SkipWithError("render failed");
            break;
        }
        ours += Clock::now() - start;
        start = Clock::now();
        memcpyAll();
        benchmark::ClobberMemory();
        memcpyTime += Clock::now() - start;
        start = Clock::now();
        lutAll();
        benchmark::ClobberMemory();
        plain += Clock::now() - start;
        start = Clock::now();
        lcmsAll();
        lcms += Clock::now() - start;
    }
    int worst = 0;
    for (int y = 0; y < height; ++y) {
        const auto* p = source->rowAs<std::uint16_t>(y);
        const auto* q = target->rowAs<std::uint16_t>(y);
        for (int x = 0; x < width; ++x) worst = std::max(worst, std::abs(int{q[x]} - int{lut[p[x]]}));
    }
    cmsDeleteTransform(transform);
    cmsCloseProfile(in);
    cmsCloseProfile(out);
    cmsFreeToneCurve(inverted);
    cmsFreeToneCurve(linear);
    const double total = static_cast<double>(bytes) * static_cast<double>(state.iterations());
    state.counters["ours_MBps"] = total / seconds(ours) / 1e6;
    state.counters["memcpy_MBps"] = total / seconds(memcpyTime) / 1e6;
    state.counters["lcms_MBps"] = total / seconds(lcms) / 1e6;
    state.counters["ratio_to_memcpy"] = seconds(memcpyTime) / seconds(ours);
    state.counters["plain_lut_ratio_to_memcpy"] = seconds(memcpyTime) / seconds(plain);
    state.counters["speedup_vs_lcms"] = seconds(lcms) / seconds(ours);
    state.counters["max_code_error"] = worst;
    state.counters["threads"] = imaging::imagingThreadCount();
}
BENCHMARK(BM_Imaging_RenderNegativeVsMemcpyAndLittleCMS)->Unit(benchmark::kMillisecond)->Iterations(10);

// ---- (2) Managed RGB render

std::vector<std::uint8_t> printerProfile() {
    const cmsCIExyY white = {0.3457, 0.3585, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.60, 0.33, 1.0}, {0.30, 0.55, 1.0}, {0.17, 0.10, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(gamma);
    cmsSetDeviceClass(profile, cmsSigOutputClass);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<std::uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

void BM_Imaging_ManagedRGBStripsVsWholeBuffer(benchmark::State& state) {
    constexpr int width = 6000, height = 4000;
    const Image page = pagePattern(width, height, PixelFormat::rgba16());
    const auto printer = printerProfile();
    const double pageMiB = static_cast<double>(page.rowBytes()) * height / (1 << 20);
    Clock::duration ours{}, whole{};
    double peakMiB = 0;
    for (auto _ : state) {
        resetPeakMemory();
        const long before = statusKiB("VmRSS").value_or(0);
        auto start = Clock::now();
        auto rendered = PellorColorEngine::renderManagedRGB(page, 16, printer, 1, true);
        ours += Clock::now() - start;
        peakMiB = std::max(peakMiB, (statusKiB("VmHWM").value_or(0) - before) / 1024.0);
        if (!rendered) {
            state.SkipWithError("render failed");
            break;
        }
        rendered.reset();

        // The same two transforms, each over the whole buffer, made the same way.
        start = Clock::now();
        auto context = imaging::LcmsContext::create();
        auto srgb = imaging::IccProfile::sRGB(context);
        auto romm = imaging::IccProfile::rommRGB(context);
        auto device = imaging::IccProfile::fromBytes(context, printer);
        auto toROMM = imaging::IccTransform::create(*srgb, TYPE_RGBA_16, *romm, TYPE_RGBA_16, INTENT_RELATIVE_COLORIMETRIC,
                                                    cmsFLAGS_NOCACHE | cmsFLAGS_COPY_ALPHA);
        auto toPrinter = imaging::IccTransform::create(*romm, TYPE_RGBA_16, *device, TYPE_RGBA_16, 1,
                                                       cmsFLAGS_COPY_ALPHA | cmsFLAGS_HIGHRESPRECALC |
                                                           cmsFLAGS_BLACKPOINTCOMPENSATION);
        auto buffer = Image::create(width, height, PixelFormat::rgba16());
        toROMM->transformRows(page.row(0), buffer->row(0), width, height, page.rowBytes(), buffer->rowBytes());
        toPrinter->transformRows(buffer->row(0), buffer->row(0), width, height, buffer->rowBytes(), buffer->rowBytes());
        benchmark::DoNotOptimize(buffer->row(0));
        whole += Clock::now() - start;
    }
    state.counters["ours_s"] = seconds(ours) / static_cast<double>(state.iterations());
    state.counters["whole_buffer_s"] = seconds(whole) / static_cast<double>(state.iterations());
    state.counters["strip_overhead"] = seconds(ours) / seconds(whole) - 1;
    state.counters["peak_MiB"] = peakMiB;
    state.counters["page_MiB"] = pageMiB;
    state.counters["threads"] = imaging::imagingThreadCount();
}
BENCHMARK(BM_Imaging_ManagedRGBStripsVsWholeBuffer)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- (3) TIFF write

void BM_Imaging_TiffWriteVsTiffcp(benchmark::State& state) {
    if (bench::skipWithoutTools(state, {"tiffcp"})) return;
    platform::TemporaryDirectory folder("imaging-bench");
    const Image page = pagePattern(6120, 7920, PixelFormat::gray16());
    const auto ours = folder.path() / "page.tif";
    const auto copy = folder.path() / "copy.tif";
    if (!imaging::writeTIFF(ours, page)) {
        state.SkipWithError("write failed");
        return;
    }
    Clock::duration write{}, tiffcp{};
    for (auto _ : state) {
        auto start = Clock::now();
        const auto status = imaging::writeTIFF(ours, page);
        write += Clock::now() - start;
        start = Clock::now();
        const auto tool = platform::runTool({"tiffcp", "-c", "none", ours.string(), copy.string()});
        const bool synced = tool.succeeded() && bench::syncToDisk(copy);
        tiffcp += Clock::now() - start;
        std::filesystem::remove(copy);
        if (!status || !synced) {
            state.SkipWithError("write or tiffcp failed");
            return;
        }
    }
    state.counters["ours_s"] = seconds(write) / static_cast<double>(state.iterations());
    state.counters["tiffcp_s"] = seconds(tiffcp) / static_cast<double>(state.iterations());
    state.counters["time_ratio_to_tiffcp"] = seconds(write) / seconds(tiffcp);
    state.counters["threads"] = imaging::imagingThreadCount();
    bench::targetAtMost(state, "time_ratio_to_tiffcp", 1.2);
}
BENCHMARK(BM_Imaging_TiffWriteVsTiffcp)->Unit(benchmark::kMillisecond)->Iterations(5);

// ---- (4) Compressed TIFF write

// A 16-bit RGB scan-to-be: smooth ramps with grain in the low bits, so it compresses about as little as a
// real 16-bit scan does.
Image photograph(int width, int height) {
    auto image = Image::create(width, height, PixelFormat::rgb16());
    imaging::parallelForRows(height, 16, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            auto* row = image->rowAs<std::uint16_t>(y);
            for (int x = 0; x < width; ++x) {
                const auto base = static_cast<std::uint32_t>((x * 9 + y * 7) % 60000);
                for (int c = 0; c < 3; ++c) {
                    const std::uint32_t grain =
                        ((static_cast<std::uint32_t>(x * 3 + c) * 2654435761u) ^ (static_cast<std::uint32_t>(y) * 40503u)) >> 26;
                    row[3 * x + c] = static_cast<std::uint16_t>(base + grain * 40 + c * 900);
                }
            }
        }
    });
    return std::move(*image);
}

// libtiff alone: the same strips, compressed and written one after another by TIFFWriteEncodedStrip.
bool libtiffDeflate(const Image& image, const std::filesystem::path& path, int rowsPerStrip) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif) return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(image.width()));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(image.height()));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(rowsPerStrip));
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    const std::size_t rowBytes = static_cast<std::size_t>(image.width()) * 6;
    std::vector<std::uint8_t> strip(rowBytes * static_cast<std::size_t>(rowsPerStrip));
    bool ok = true;
    for (int y = 0; y < image.height() && ok; y += rowsPerStrip) {
        const int rows = std::min(rowsPerStrip, image.height() - y);
        for (int r = 0; r < rows; ++r) std::memcpy(strip.data() + rowBytes * r, image.row(y + r), rowBytes);
        ok = TIFFWriteEncodedStrip(tif, static_cast<tstrip_t>(y / rowsPerStrip), strip.data(),
                                   static_cast<tmsize_t>(rowBytes * rows)) >= 0;
    }
    TIFFClose(tif);
    return ok;
}

void BM_Imaging_DeflateTiffVsSingleThreadedLibtiff(benchmark::State& state) {
    platform::TemporaryDirectory folder("imaging-bench");
    const Image photo = photograph(6000, 4000);
    imaging::TiffWriteOptions options;
    options.compression = imaging::TiffCompression::deflate;
    options.embedProfile = false;
    const int rowsPerStrip = std::max(1, (256 << 10) / (6000 * 6));
    options.rowsPerStrip = rowsPerStrip;
    const auto ours = folder.path() / "ours.tif";
    const auto single = folder.path() / "single.tif";
    const auto plain = folder.path() / "libtiff.tif";
    Clock::duration oursTime{}, singleTime{}, libtiffTime{}, syncTime{};
    bool identical = true;
    for (auto _ : state) {
        auto start = Clock::now();
        const bool a = imaging::writeTIFF(ours, photo, options).ok();
        oursTime += Clock::now() - start;
        imaging::setImagingThreadCount(1);
        start = Clock::now();
        const bool b = imaging::writeTIFF(single, photo, options).ok();
        singleTime += Clock::now() - start;
        imaging::setImagingThreadCount(0);
        start = Clock::now();
        const bool c = libtiffDeflate(photo, plain, rowsPerStrip);
        libtiffTime += Clock::now() - start;
        // What it costs to make libtiff's file as durable as ours (our writer syncs before its rename).
        start = Clock::now();
        const bool d = bench::syncToDisk(plain);
        syncTime += Clock::now() - start;
        if (!a || !b || !c || !d) {
            state.SkipWithError("a write failed");
            return;
        }
        std::ifstream x(ours, std::ios::binary), y(single, std::ios::binary);
        identical = identical && std::string(std::istreambuf_iterator<char>(x), {}) ==
                                     std::string(std::istreambuf_iterator<char>(y), {});
    }
    state.counters["ours_s"] = seconds(oursTime) / static_cast<double>(state.iterations());
    state.counters["ours_one_thread_s"] = seconds(singleTime) / static_cast<double>(state.iterations());
    state.counters["libtiff_s"] = seconds(libtiffTime) / static_cast<double>(state.iterations());
    state.counters["speedup_vs_libtiff"] = seconds(libtiffTime) / seconds(oursTime);
    state.counters["speedup_vs_libtiff_synced"] = (seconds(libtiffTime) + seconds(syncTime)) / seconds(oursTime);
    state.counters["speedup_vs_one_thread"] = seconds(singleTime) / seconds(oursTime);
    state.counters["size_ratio_to_libtiff"] =
        static_cast<double>(std::filesystem::file_size(ours)) / static_cast<double>(std::filesystem::file_size(plain));
    state.counters["identical_bytes"] = identical ? 1 : 0;
    const int threads = imaging::imagingThreadCount();
    state.counters["threads"] = threads;
    state.counters["parallel_efficiency"] =
        (seconds(libtiffTime) + seconds(syncTime)) / seconds(oursTime) / static_cast<double>(threads);
    bench::targetAtLeast(state, "parallel_efficiency", 0.6);
    bench::targetAtLeast(state, "identical_bytes", 1);
}
BENCHMARK(BM_Imaging_DeflateTiffVsSingleThreadedLibtiff)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// ---- (5) Fresh buffers

void BM_Imaging_FreshBufferHugePagesVsCalloc(benchmark::State& state) {
    constexpr int width = 10000, height = 10000;
    const std::size_t bytes = static_cast<std::size_t>(width) * height * 2;
    auto fill = [&](std::uint8_t* data, std::size_t rowBytes) {
        imaging::parallelForRows(height, 64, [&](int begin, int end) {
            for (int y = begin; y < end; ++y) std::memset(data + rowBytes * static_cast<std::size_t>(y), 0x5a, rowBytes);
        });
    };
    Clock::duration ours{}, plain{};
    for (auto _ : state) {
        auto start = Clock::now();
        {
            auto image = Image::create(width, height, PixelFormat::gray16());
            fill(image->row(0), image->rowBytes());
            benchmark::DoNotOptimize(image->row(0));
        }
        ours += Clock::now() - start;
        start = Clock::now();
        {
            auto* data = static_cast<std::uint8_t*>(std::calloc(bytes, 1));
            fill(data, static_cast<std::size_t>(width) * 2);
            benchmark::DoNotOptimize(data);
            std::free(data);
        }
        plain += Clock::now() - start;
    }
    state.counters["image_create_s"] = seconds(ours) / static_cast<double>(state.iterations());
    state.counters["calloc_s"] = seconds(plain) / static_cast<double>(state.iterations());
    state.counters["speedup_vs_calloc"] = seconds(plain) / seconds(ours);
}
BENCHMARK(BM_Imaging_FreshBufferHugePagesVsCalloc)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace
