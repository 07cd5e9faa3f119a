// The sheet canvas on a sheet of 500 images, all selected, against copying the same image list in the same run:
// one step of a move drag (applyDragMove: the moved list, the document-change handling and the union of the
// redraw rectangles before and after) plus the comparison an undo snapshot makes (the image list against the
// drag's starting list), with a preview cached for every tile. Counter move_and_compare_vs_copy (target <= 3).
// Also a marquee step and the eyedropper's readout on the same sheet, below.
#include "app/sheet/image_samplers.h"
#include "app/sheet/sheet_canvas.h"

#include "bench/bench_picture.h"
#include "bench/targets.h"
#include "platform/files.h"
#include "platform/imaging/image_files.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

using namespace sheet;

namespace {

using Clock = std::chrono::steady_clock;

// A window of fixed size that ignores redraws and has no undo manager.
class QuietHost final : public SheetCanvasHost {
public:
    PageSize boundsSize() const override { return {1200, 1500}; }
    std::optional<double> windowBackingScaleFactor() const override { return 2.0; }
    std::optional<Screen> screen() const override { return std::nullopt; }
    std::optional<PageSize> clipViewSize() const override { return std::nullopt; }
    void setFrameSize(PageSize) override {}
    void setNeedsDisplay() override { ++redraws; }
    void setNeedsDisplayInRect(const PageRect& rect) override { benchmark::DoNotOptimize(rect); }
    platform::UndoManager* undoManager() override { return nullptr; }
    bool isKeyFocus() const override { return false; }
    void eyedropperTrackingChanged(bool) override {}
    int redraws = 0;
};

std::vector<PlacedImage> sheetOf(int count) {
    std::vector<PlacedImage> images;
    for (int i = 0; i < count; ++i) {
        PlacedImage image{.id = UUID::random(),
                          .sourceURL = FileURL(std::filesystem::path("/home/photographer/Prints/2024 Portfolio/scan-" +
                                                                     std::to_string(i) + ".tif"))};
        image.frame = PageRect(18 + (i % 20) * 28.0, 18 + (i / 20) * 30.0, 24, 26);
        image.markStyle = i % 2 ? TrimMarkStyle::crosshair : TrimMarkStyle::line;
        image.margins = {4, 4, 4, 4};
        images.push_back(std::move(image));
    }
    return images;
}

void BM_SheetCanvasMoveStep(benchmark::State& state) {
    constexpr int count = 500;
    constexpr int rounds = 200;
    QuietHost host;
    SheetCanvas canvas;
    canvas.setHost(&host);
    canvas.setImages(sheetOf(count));
    canvas.document().layout.showProfileLabels = true;
    canvas.selectAllImages();
    ImageIDSet ids = canvas.selectedIDs();
    canvas.dragMode = SheetCanvas::DragMode::move();
    canvas.dragUndoImages = canvas.document().images;
    for (const PlacedImage& image : canvas.document().images) {
        canvas.dragOriginalFrames[image.id] = image.frame;
        canvas.editedPreviewCache[image.id] = {};  // a painted sheet holds a preview of every tile
    }

    for (auto _ : state) {
        // The baseline: copying the image list.
        auto start = Clock::now();
        for (int i = 0; i < rounds; ++i) {
            std::vector<PlacedImage> copy = canvas.document().images;
            benchmark::DoNotOptimize(copy.data());
        }
        const double copy = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / rounds;

        start = Clock::now();
        bool unchanged = false;
        for (int i = 0; i < rounds; ++i) {
            canvas.applyDragMove(ids, 0.5 * (i % 7), -0.5 * (i % 5));
            unchanged = canvas.document().images == *canvas.dragUndoImages;
            benchmark::DoNotOptimize(unchanged);
        }
        const double step = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / rounds;

        state.counters["move_and_compare_us"] = step;
        state.counters["copy_us"] = copy;
        state.counters["move_and_compare_vs_copy"] = step / copy;
    }
    state.counters["threads"] = 1;
    bench::targetAtMost(state, "move_and_compare_vs_copy", 3);
    benchmark::DoNotOptimize(host.redraws);
}
BENCHMARK(BM_SheetCanvasMoveStep)->Iterations(3)->Unit(benchmark::kMillisecond);

// A marquee drag step over 500 tiles (updateMarqueeSelection: the hits, the new selection and its anchor)
// against the bare intersection loop collecting the same ids. Counter marquee_vs_intersection (target <= 2).
void BM_SheetCanvasMarqueeStep(benchmark::State& state) {
    constexpr int rounds = 200;
    QuietHost host;
    SheetCanvas canvas;
    canvas.setHost(&host);
    canvas.setImages(sheetOf(500));
    canvas.marqueeMode = SheetCanvas::MarqueeMode::replace;
    const auto band = [](int i) { return PageRect(10, 10, 200 + (i % 9) * 20, 300 + (i % 7) * 20); };
    const auto meets = [](const PageRect& a, const PageRect& b) {
        return a.minX() <= b.maxX() && b.minX() <= a.maxX() && a.minY() <= b.maxY() && b.minY() <= a.maxY();
    };

    for (auto _ : state) {
        auto start = Clock::now();
        for (int i = 0; i < rounds; ++i) {
            ImageIDSet hits;
            const PageRect rect = band(i);
            for (const PlacedImage& image : canvas.document().images)
                if (meets(image.frame, rect)) hits.insert(image.id);
            benchmark::DoNotOptimize(hits);
        }
        const double loop = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / rounds;

        start = Clock::now();
        for (int i = 0; i < rounds; ++i) canvas.updateMarqueeSelection(band(i));
        const double marquee = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / rounds;

        state.counters["marquee_us"] = marquee;
        state.counters["intersection_us"] = loop;
        state.counters["marquee_vs_intersection"] = marquee / loop;
    }
    state.counters["threads"] = 1;
    bench::targetAtMost(state, "marquee_vs_intersection", 2);
    benchmark::DoNotOptimize(host.redraws);
}
BENCHMARK(BM_SheetCanvasMarqueeStep)->Iterations(3)->Unit(benchmark::kMillisecond);

using bench::benchPicture;

// The eyedropper's readout on a sheet of 500 tiles over five decoded sources, samplers warm, against the bare hit
// test over the same 500 frames at the same points. Counters readout_vs_hit_test and rgb_readout_vs_hit_test
// (target <= 5, and under 20 µs a readout); sampler creation for a 1600 × 1067 preview, once each, in
// gray_sampler_ms and rgb_sampler_ms.
void BM_SheetCanvasEyedropperReadout(benchmark::State& state) {
    constexpr int rounds = 2000;
    platform::TemporaryDirectory folder("eyedropper-bench");
    std::vector<std::filesystem::path> files;
    for (int i = 0; i < 5; ++i) {
        files.push_back(folder.path() / ("source-" + std::to_string(i) + ".tif"));
        if (!imaging::writeTIFF(files.back(), benchPicture(160 + 20 * i, 107 + 10 * i))) {
            state.SkipWithError("cannot write a source");
            return;
        }
    }
    QuietHost host;
    SheetCanvas canvas;
    canvas.setHost(&host);
    std::vector<PlacedImage> images = sheetOf(500);
    for (std::size_t i = 0; i < images.size(); ++i) images[i].sourceURL = FileURL(files[i % files.size()]);
    canvas.setImages(images);
    for (const auto& file : files) canvas.cache->entry(file);
    canvas.setEyedropperEnabled(true);
    const SheetCanvas::Transform transform = canvas.sheetTransform();
    std::vector<PagePoint> points;  // sheet points, each over a different tile
    for (int i = 0; i < rounds; ++i) {
        const PageRect& frame = canvas.document().images[static_cast<std::size_t>((i * 37) % 500)].frame;
        points.push_back({frame.minX() + frame.width() * 0.5, frame.minY() + frame.height() * (0.3 + 0.05 * (i % 8))});
    }
    for (const PagePoint& p : points) benchmark::DoNotOptimize(canvas.eyedropperReadout(transform.apply(p)));
    SheetLayout& layout = canvas.document().layout;

    for (auto _ : state) {
        auto start = Clock::now();
        for (const PagePoint& p : points) benchmark::DoNotOptimize(canvas.hitTest(transform.invert(transform.apply(p))));
        const double hit = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / rounds;

        layout.outputMode = SheetOutputMode::negativeFilm;
        start = Clock::now();
        for (const PagePoint& p : points) benchmark::DoNotOptimize(canvas.eyedropperReadout(transform.apply(p)));
        const double gray = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / rounds;

        layout.outputMode = SheetOutputMode::positivePrint;
        layout.pixelColorMode = PixelColorMode::appManagedRGB;
        canvas.eyedropperReadout(transform.apply(points[0]));  // the probe and the RGB samplers
        for (const PagePoint& p : points) benchmark::DoNotOptimize(canvas.eyedropperReadout(transform.apply(p)));
        start = Clock::now();
        for (const PagePoint& p : points) benchmark::DoNotOptimize(canvas.eyedropperReadout(transform.apply(p)));
        const double rgb = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / rounds;

        state.counters["hit_test_us"] = hit;
        state.counters["readout_us"] = gray;
        state.counters["rgb_readout_us"] = rgb;
        state.counters["readout_vs_hit_test"] = gray / hit;
        state.counters["rgb_readout_vs_hit_test"] = rgb / hit;
    }
    state.counters["threads"] = 1;
    bench::targetAtMost(state, "readout_vs_hit_test", 5);
    bench::targetAtMost(state, "rgb_readout_vs_hit_test", 5);
    bench::targetAtMost(state, "readout_us", 20);
    bench::targetAtMost(state, "rgb_readout_us", 20);

    const imaging::Image preview = benchPicture(1600, 1067);
    auto start = Clock::now();
    benchmark::DoNotOptimize(GraySampler::make(preview));
    state.counters["gray_sampler_ms"] = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    start = Clock::now();
    benchmark::DoNotOptimize(RGBSampler::make(preview));
    state.counters["rgb_sampler_ms"] = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}
BENCHMARK(BM_SheetCanvasEyedropperReadout)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
