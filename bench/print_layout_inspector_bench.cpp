// The print layout window's read-outs against their baseline in the same run: updateInspectorFields plus
// updateStatusLine with 200 selected images of decoded files, against formatting the same 1,600 numbers (eight
// fields × 200 images) with the number module alone. Counter: readouts_vs_format (target <= 3).
#include "app/print_layout_window/sheet_layout_view_controller.h"
#include "app/sheet/sheet_canvas.h"
#include "platform/files.h"
#include "platform/imaging/image_files.h"
#include "platform/numbers.h"

#include "bench/qt_application.h"
#include "bench/targets.h"

#include <QApplication>
#include <QLineEdit>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

using namespace sheet;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Files, selection and the list of numbers are all prepared before the timed loop. Each pass then
// times both sides back to back, so a slow spell of the machine tends to fall on both sums.
void BM_PrintLayoutInspector_ReadoutsVsFormatting_200Images(benchmark::State& state) {
    bench::qtApplication();
    platform::TemporaryDirectory folder("inspector-bench");
    print_layout_window::SheetLayoutViewController controller;
    controller.view();
    SheetCanvas& canvas = controller.sheetView()->canvas();

    // 200 images of 20 decoded files, each at its own place and size.
    std::vector<PlacedImage> images;
    for (int i = 0; i < 200; ++i) {
        const std::filesystem::path file = folder.path() / ("tile" + std::to_string(i % 20) + ".tif");
        // Only the first twenty passes write a file; later images reuse one by i % 20, so image 37
        // shows tile17.tif, which already exists by then. Asking the cache for each file here
        // keeps that first request out of the timed loop.
        if (i < 20) {
            auto picture =
                imaging::Image::create(60 + i, 40 + i, imaging::PixelFormat::gray8(), imaging::ColorTag::sRGB());
            picture->setResolution(imaging::Resolution{300.0 + i, 300.0 + i});
            if (!picture || !imaging::writeTIFF(file, *picture) || !controller.cache->entry(file)) {
                state.SkipWithError("could not write and decode the tiles");
                return;
            }
        }
        PlacedImage image{.id = UUID::random(), .sourceURL = FileURL(file)};
        // Ten columns 50 apart and rows 30 apart, with sizes of at most 46 × 29, so no two frames
        // overlap. The varying sizes also give the selection mixed values.
        image.frame = PageRect(18 + (i % 10) * 50, 18 + (i / 10) * 30, 40 + i % 7, 25 + i % 5);
        image.margins = MarginInsets{double(i % 3), 0, 0, 0};
        images.push_back(image);
    }
    // The images must be on the canvas before selecting all, or the selection would not cover
    // them.
    canvas.setImages(images);
    canvas.selectAllImages();

    std::vector<double> numbers;
    // Distances to the right and bottom edges are taken on a 612 × 792 point page, and dividing by
    // 72 turns points into inches: image 0 is 40 wide, giving 0.56 once formatted.
    for (const PlacedImage& image : images)
        for (double v : {image.frame.width(), image.frame.height(), image.frame.minX(), image.frame.minY(),
                         612 - image.frame.maxX(), 792 - image.frame.maxY(), 300.5, 100.25})
            numbers.push_back(v / 72);

    double readouts = 0, format = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        std::size_t characters = 0;
        // Summing the lengths gives the formatted strings a use, so the compiler cannot drop the
        // work.
        for (double v : numbers) characters += platform::formatFixed(v, 2).size();
        benchmark::DoNotOptimize(characters);
        format += secondsSince(start);

        start = Clock::now();
        controller.updateInspectorFields();
        controller.updateStatusLine();
        readouts += secondsSince(start);
    }
    // Widths run from 40 to 46, so a field without the mixed-value placeholder means the timed
    // calls did not process the whole selection.
    if (!controller.form().widthField->placeholderText().startsWith("Multiple")) {
        state.SkipWithError("the width field should show mixed values");
        return;
    }
    state.counters["format_us"] = format / static_cast<double>(state.iterations()) * 1e6;
    state.counters["readouts_us"] = readouts / static_cast<double>(state.iterations()) * 1e6;
    // Both sums cover the same iterations, so their ratio needs no averaging.
    state.counters["readouts_vs_format"] = readouts / format;
    state.counters["threads"] = 1;
    bench::targetAtMost(state, "readouts_vs_format", 3);
}
BENCHMARK(BM_PrintLayoutInspector_ReadoutsVsFormatting_200Images)->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace
