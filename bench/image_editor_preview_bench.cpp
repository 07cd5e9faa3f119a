// The image editor's preview on a 1600 × 1200 picture, rendered as every change renders it (the edits' colour
// cube, the soft proof's gradient map, into an RGBA 8-bit buffer of the picture's size), against a memcpy of the
// same RGBA buffer in the same run. Counter preview_vs_memcpy (target <= 20, about one frame at 60 Hz); the
// clipping (threshold) view of an Alt-drag is reported beside it as threshold_vs_memcpy.
#include "app/print_layout/image_editor_rules.h"
#include "bench/bench_picture.h"
#include "bench/targets.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

using namespace sheet;

namespace {

using Clock = std::chrono::steady_clock;

imaging::BandSourceRef colourPicture(int width, int height) {
    return std::make_shared<const imaging::Image>(bench::benchPicture(width, height));
}

void BM_ImageEditorPreview(benchmark::State& state) {
    constexpr int width = 1600, height = 1200, rounds = 5;
    const imaging::BandSourceRef source = colourPicture(width, height);
    auto target = imaging::Image::create(width, height, imaging::PixelFormat::rgba8(), imaging::ColorTag::sRGB());
    std::vector<std::uint8_t> copy(target->rowBytes() * height);

    print_layout::ImageEditorRules::PreviewRequest request;
    request.edits.brightness = 0.05;
    request.edits.contrast = 1.1;
    request.edits.shadows = 0.2;
    request.edits.levels = Levels{0.02, 0.95, 1.2, 0, 1};
    request.edits.toneCurve = std::vector<PagePoint>{{0, 0}, {0.25, 0.2}, {0.5, 0.55}, {0.75, 0.8}, {1, 1}};
    request.softProof = true;
    request.ramps = SoftProofRamps{{{95, 1, 3}, {60, 2, 6}, {20, 3, 8}}, {{96, 0, 0}, {50, 0, 0}, {12, 0, 0}}};
    print_layout::ImageEditorRules::ImageEditorPreviewRenderer renderer;

    for (auto _ : state) {
        auto start = Clock::now();
        for (int i = 0; i < rounds; ++i) {
            std::memcpy(copy.data(), target->row(0), copy.size());
            benchmark::DoNotOptimize(copy.data());
            benchmark::ClobberMemory();
        }
        const double memcpyTime = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / rounds;

        request.threshold.reset();
        start = Clock::now();
        for (int i = 0; i < rounds; ++i) {
            request.edits.brightness = 0.05 + 0.001 * i;  // every drag step is a new cube
            benchmark::DoNotOptimize(renderer.renderInto(source, request, target->mutableView()));
        }
        const double preview = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / rounds;

        request.softProof = false;
        start = Clock::now();
        for (int i = 0; i < rounds; ++i) {
            request.edits.brightness = 0.05 + 0.001 * i;
            benchmark::DoNotOptimize(renderer.renderInto(source, request, target->mutableView()));
        }
        const double edited = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / rounds;
        request.softProof = true;

        request.threshold = 0.3;
        start = Clock::now();
        for (int i = 0; i < rounds; ++i) {
            request.threshold = 0.3 + 0.001 * i;
            benchmark::DoNotOptimize(renderer.renderInto(source, request, target->mutableView()));
        }
        const double threshold = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / rounds;

        state.counters["preview_us"] = preview;
        state.counters["threshold_us"] = threshold;
        state.counters["edited_only_us"] = edited;
        state.counters["memcpy_us"] = memcpyTime;
        state.counters["preview_vs_memcpy"] = preview / memcpyTime;
        state.counters["threshold_vs_memcpy"] = threshold / memcpyTime;
    }
    bench::targetAtMost(state, "preview_vs_memcpy", 20);
}
BENCHMARK(BM_ImageEditorPreview)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
