// Loading a scan into the scanned-target reader (decode, orientation, the lazy working-space node and the 8-bit
// display render) of a 6000 × 4000 16-bit RGB TIFF, against a plain libtiff read of the same file into one
// image-sized buffer, in the same run (target for the sRGB file: time_ratio_to_libtiff <= 2). Argument 1 tags the
// file with an Adobe RGB-like profile, whose display render converts every pixel through Little CMS; its ratio is
// reported beside the sRGB one.
#include "app/scantarget/scanned_target_model.h"
#include "bench/targets.h"
#include "platform/files.h"
#include "platform/imaging/image_files.h"
#include "platform/imaging/parallel.h"

#include <benchmark/benchmark.h>
#include <lcms2.h>
#include <tiffio.h>

#include <chrono>
#include <cstdio>
#include <unistd.h>

using namespace scan;

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::vector<std::uint8_t> adobeLikeProfile() {
    cmsCIExyY white{0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 563.0 / 256.0);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(gamma);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<std::uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// Standard output is closed while the sampler writes its colour-space lines.
template <typename Body>
void silenced(Body body) {
    std::fflush(stdout);
    const int saved = dup(1);
    std::FILE* null = std::fopen("/dev/null", "w");
    dup2(fileno(null), 1);
    body();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::fclose(null);
}

}  // namespace

void BM_ScanTarget_LoadVsLibtiffRead(benchmark::State& state) {
    constexpr int width = 6000, height = 4000;
    const bool tagged = state.range(0) == 1;
    platform::TemporaryDirectory folder("scan-target-bench");
    const auto path = folder.path() / "scan.tif";
    {
        auto image = imaging::Image::create(width, height, imaging::PixelFormat::rgb16(),
                                            tagged ? imaging::ColorTag::icc(adobeLikeProfile())
                                                   : imaging::ColorTag::sRGB());
        for (int y = 0; y < height; ++y) {
            auto* row = image->rowAs<std::uint16_t>(y);
            for (int i = 0; i < width * 3; ++i) row[i] = static_cast<std::uint16_t>(i * 7 + y * 13);
        }
        if (!imaging::writeTIFF(path, *image)) {
            state.SkipWithError("could not write the scan");
            return;
        }
    }
    PatchSampler sampler;
    Clock::duration ours{}, plain{};
    for (auto _ : state) {
        auto start = Clock::now();
        bool loaded = false;
        silenced([&] {
            const auto outcome = scantarget::decodeScannerImage(path, sampler);
            loaded = std::holds_alternative<scantarget::DecodedScan>(outcome);
            benchmark::DoNotOptimize(&outcome);
        });
        ours += Clock::now() - start;
        if (!loaded) {
            state.SkipWithError("the scan did not load");
            break;
        }

        // libtiff reading every strip of the same file into one buffer of the image's size.
        start = Clock::now();
        TIFF* tif = TIFFOpen(path.c_str(), "r");
        const tmsize_t stripSize = TIFFStripSize(tif);
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 6);
        tmsize_t offset = 0;
        for (tstrip_t s = 0; s < TIFFNumberOfStrips(tif); ++s) {
            const tmsize_t read = TIFFReadEncodedStrip(tif, s, pixels.data() + offset,
                                                       std::min<tmsize_t>(stripSize, static_cast<tmsize_t>(pixels.size()) - offset));
            if (read > 0) offset += read;
        }
        TIFFClose(tif);
        benchmark::DoNotOptimize(pixels.data());
        plain += Clock::now() - start;
    }
    state.counters["load_ms"] = seconds(ours) * 1e3 / static_cast<double>(state.iterations());
    state.counters["libtiff_ms"] = seconds(plain) * 1e3 / static_cast<double>(state.iterations());
    state.counters["time_ratio_to_libtiff"] = seconds(ours) / seconds(plain);
    state.counters["threads"] = imaging::imagingThreadCount();
    if (!tagged) bench::targetAtMost(state, "time_ratio_to_libtiff", 2);
}
BENCHMARK(BM_ScanTarget_LoadVsLibtiffRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
