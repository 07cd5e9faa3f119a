// Imaging against baselines measured in the same run:
// (1) the digital negative with a 256-entry curve on a 6120 × 7920 gray16 page against a memcpy of the page and
//     a Little CMS gray → gray transform of the same curve (targets: ratio_to_memcpy >= 0.35, speedup_vs_lcms >= 10);
// (2) the managed RGB render of a 6000 × 4000 RGBA16 page against the same two Little CMS transforms run over the
//     whole buffer at once (target: strip_overhead <= 0.05), with the render's peak memory in pages;
// (3) an uncompressed TIFF write of the gray16 page against `tiffcp -c none` of the same file (target:
//     time_ratio_to_tiffcp <= 1.2).
#include "app/color/color_engines.h"
#include "app/color/digital_negative_renderer.h"

#include "bench/process_status.h"
#include "platform/files.h"
#include "platform/imaging/band_rendering.h"
#include "platform/imaging/image_files.h"
#include "platform/imaging/parallel.h"
#include "platform/tool_runner.h"

#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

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

void BM_Imaging_RenderNegativeVsMemcpyAndLittleCMS(benchmark::State& state) {
    constexpr int width = 6120, height = 7920;
    auto source = std::make_shared<const Image>(pagePattern(width, height, PixelFormat::gray16()));
    auto target = Image::create(width, height, PixelFormat::gray16());
    auto copy = Image::create(width, height, PixelFormat::gray16());
    auto lcmsTarget = Image::create(width, height, PixelFormat::gray16());
    const std::size_t bytes = source->rowBytes() * height;
    const auto curve = negativeCurve();
    const DigitalNegativeRenderer renderer;
    const auto negative = renderer.renderNegative(source, false, curve);

    // The same tone mapping as a Little CMS gray → gray transform: input gray whose curve is the inverted
    // correction, output linear gray.
    std::vector<float> table;
    for (int i = 0; i < 256; ++i) table.push_back(static_cast<float>(curve[static_cast<std::size_t>(255 - i)] / 100));
    cmsToneCurve* inverted = cmsBuildTabulatedToneCurveFloat(nullptr, 256, table.data());
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsHPROFILE in = cmsCreateGrayProfile(cmsD50_xyY(), inverted);
    cmsHPROFILE out = cmsCreateGrayProfile(cmsD50_xyY(), linear);
    cmsHTRANSFORM transform = cmsCreateTransform(in, TYPE_GRAY_16, out, TYPE_GRAY_16, INTENT_PERCEPTUAL, 0);

    Clock::duration ours{}, memcpyTime{}, lcms{};
    for (auto _ : state) {
        auto start = Clock::now();
        if (!imaging::renderInBands(*negative, target->mutableView())) {
            state.SkipWithError("render failed");
            break;
        }
        ours += Clock::now() - start;
        start = Clock::now();
        std::memcpy(copy->row(0), source->row(0), bytes);
        benchmark::ClobberMemory();
        memcpyTime += Clock::now() - start;
        start = Clock::now();
        cmsDoTransformLineStride(transform, source->row(0), lcmsTarget->row(0), width, height,
                                 static_cast<cmsUInt32Number>(source->rowBytes()),
                                 static_cast<cmsUInt32Number>(lcmsTarget->rowBytes()), 0, 0);
        lcms += Clock::now() - start;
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
    state.counters["speedup_vs_lcms"] = seconds(lcms) / seconds(ours);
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
        tiffcp += Clock::now() - start;
        std::filesystem::remove(copy);
        if (!status || !tool.succeeded()) {
            state.SkipWithError("write or tiffcp failed");
            return;
        }
    }
    state.counters["ours_s"] = seconds(write) / static_cast<double>(state.iterations());
    state.counters["tiffcp_s"] = seconds(tiffcp) / static_cast<double>(state.iterations());
    state.counters["time_ratio_to_tiffcp"] = seconds(write) / seconds(tiffcp);
}
BENCHMARK(BM_Imaging_TiffWriteVsTiffcp)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
