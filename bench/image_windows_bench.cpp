// The image windows against baselines measured in the same run:
// (1) the preview reduction of an 8000 × 6000 16-bit RGB photograph to 1600 × 1200 against cv::resize with
//     INTER_LANCZOS4 of the same buffer to the same size, OpenCV on as many threads as ours (target:
//     ratio_to_opencv <= 1.2);
// (2) the digital-negative window's updatePreview in mode 2 (corrected negative) and mode 4 (final soft proof)
//     on the 1600 × 1200 preview against a memcpy of the preview's bytes (target: ratio_to_memcpy <= 25).
#include "app/library/image_window_logic.h"
#include "app/library_window/image_windows.h"

#include "platform/imaging/parallel.h"
#include "platform/qt/segmented_control.h"

#include "bench/qt_application.h"
#include "bench/targets.h"

#include <QApplication>

#include <benchmark/benchmark.h>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Fills every 16-bit sample from its row and its index in the row alone, so the picture is the
// same however the rows are split among threads. The unsigned multiplication wraps at 32 bits and
// the shift keeps the upper 16: sample 1 of row 0 gives 37 * 2654435761, which wraps to 3724842645
// and is stored as 56836.
imaging::Image photograph(int width, int height) {
    auto image = imaging::Image::create(width, height, imaging::PixelFormat::rgb16(), imaging::ColorTag::sRGB());
    imaging::parallelForRows(height, 16, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            auto* row = image->rowAs<std::uint16_t>(y);
            for (int i = 0; i < width * 3; ++i) row[i] = static_cast<std::uint16_t>((i * 37 + y * 101) * 2654435761u >> 16);
        }
    });
    return std::move(*image);
}

void BM_PreviewReductionAgainstOpenCVLanczos(benchmark::State& state) {
    const auto image = std::make_shared<const imaging::Image>(photograph(8000, 6000));
    cv::setNumThreads(imaging::imagingThreadCount());  // OpenCV resizes on as many threads as we reduce on
    double ours = 0, opencv = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        const auto preview = library::downscaledForPreview(image);
        ours += secondsSince(start);
        benchmark::DoNotOptimize(preview.get());

        // Wraps the image's own memory without copying, so the image must outlive this header. The
        // cast is needed because cv::Mat takes a non-const pointer; resize only reads its source.
        // Passing rowBytes as the step keeps rows aligned even if they are padded.
        const cv::Mat source(image->height(), image->width(), CV_16UC3, const_cast<std::uint8_t*>(image->row(0)),
                             image->rowBytes());
        // A new, empty target in each iteration puts the allocation of the result inside OpenCV's
        // timed span.
        cv::Mat target;
        start = Clock::now();
        // The zero scale factors make OpenCV derive them from the sizes: 1600 / 8000 = 0.2 both
        // ways.
        cv::resize(source, target, cv::Size(1600, 1200), 0, 0, cv::INTER_LANCZOS4);
        opencv += secondsSince(start);
        benchmark::DoNotOptimize(target.data);
    }
    state.counters["ratio_to_opencv"] = ours / opencv;
    state.counters["threads"] = imaging::imagingThreadCount();
    state.counters["opencv_threads"] = cv::getNumThreads();
    bench::targetAtMost(state, "ratio_to_opencv", 1.2);
}
BENCHMARK(BM_PreviewReductionAgainstOpenCVLanczos)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_NegativeWindowPreviewAgainstMemcpy(benchmark::State& state) {
    // Qt needs its application object before the first widget is built.
    bench::qtApplication();
    const int mode = static_cast<int>(state.range(0));
    library_window::DigitalNegativeViewController controller;
    controller.setCorrectionCurve(std::vector<double>{0, 20, 45, 70, 100});
    controller.setCurveName(std::string("Linearization curve"));
    // Declared after the controller, so the view is destroyed before it when the function returns.
    std::unique_ptr<QWidget> view(controller.view());
    controller.originalMeasurements = {{95, 1, 3}, {60, 2, 6}, {20, 3, 9}};
    controller.loadImage(std::make_shared<const imaging::Image>(photograph(1600, 1200)), std::nullopt);
    qt::SegmentedControl& modes = *controller.previewControl;
    // The mode is chosen once, before the loop, which keeps the switch out of the timings.
    modes.setSelectedSegment(mode);
    // The stride comes from the preview itself, so any row padding is counted; the 1200 must match
    // the height given to photograph above.
    const std::size_t bytes = controller.opened.previewCIImage->rowBytes() * 1200;
    // Both vectors are written when constructed, so the first timed memcpy doesn't pay for
    // touching new pages.
    std::vector<unsigned char> from(bytes, 0x5a), to(bytes);
    double preview = 0, copy = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        controller.updatePreview();
        preview += secondsSince(start);
        start = Clock::now();
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        // Together with DoNotOptimize on the pointer, this makes the compiler treat the copied
        // bytes as used; otherwise it could drop the memcpy and spoil the ratio.
        benchmark::ClobberMemory();
        copy += secondsSince(start);
    }
    state.counters["ratio_to_memcpy"] = preview / copy;
    state.counters["threads"] = imaging::imagingThreadCount();
    bench::targetAtMost(state, "ratio_to_memcpy", 25);
}
// Runs the benchmark twice, with segment 2 and then segment 4, ten iterations each.
BENCHMARK(BM_NegativeWindowPreviewAgainstMemcpy)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
