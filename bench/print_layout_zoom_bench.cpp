// The print layout window's zoom and view changes with three 24-Mpx pictures (6000 × 4000, 16 bits a sample) on
// a letter sheet, shown offscreen at 1280 × 760: every change of the zoom pop-up among Fit, Print Size and Actual
// Pixels, in quick succession and in every order, and scrolling at Actual Pixels, each timed from the change to
// the end of its repaint. Counter longest_gap_ms: the longest the main thread was busy with one change (target
// <= 100); against it, in the same run, the repaint of the whole window at Fit (fit_repaint_ms), and their
// ratio longest_gap_vs_fit_repaint.
#include "app/print_layout_window/sheet_canvas_widget.h"
#include "app/print_layout_window/sheet_layout_view_controller.h"
#include "app/sheet/sheet_canvas.h"

#include "platform/files.h"
#include "platform/imaging/image_files.h"
#include "platform/imaging/parallel.h"
#include "platform/qt/segmented_control.h"

#include "bench/qt_application.h"
#include "bench/targets.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QScrollBar>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

using namespace sheet;

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A 16-bit RGB picture with ramps and a ripple, so its preview is no flat colour.
imaging::Image picture(int width, int height, int seed) {
    auto image = imaging::Image::create(width, height, imaging::PixelFormat::rgb16(), imaging::ColorTag::sRGB());
    for (int y = 0; y < height; ++y) {
        auto* row = image->rowAs<std::uint16_t>(y);
        for (int x = 0; x < width; ++x) {
            row[3 * x] = static_cast<std::uint16_t>(std::int64_t(x) * 65535 / width);
            row[3 * x + 1] = static_cast<std::uint16_t>(std::int64_t(y) * 65535 / height);
            row[3 * x + 2] = static_cast<std::uint16_t>(((x + y + seed) & 0xff) << 8);
        }
    }
    image->setResolution(imaging::Resolution{1000, 1000});
    return std::move(*image);
}

// Everything the change left for the main thread: posted events, layouts and the repaint.
void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QApplication::processEvents();
    }
}

void BM_PrintLayoutZoomChanges_Three24MpxImages(benchmark::State& state) {
    bench::qtApplication();
    platform::TemporaryDirectory folder("zoom-bench");
    print_layout_window::SheetLayoutViewController controller;
    QWidget* view = controller.view();
    print_layout_window::SheetCanvasWidget* sheet = controller.sheetView();
    qt::SegmentedControl* zoom = controller.form().zoomModeControl;
    if (!view || !sheet || !zoom) {
        state.SkipWithError("the print layout window has no canvas or zoom control");
        return;
    }
    std::vector<PlacedImage> images;
    for (int i = 0; i < 3; ++i) {
        const std::filesystem::path file = folder.path() / ("picture-" + std::to_string(i) + ".tif");
        if (!imaging::writeTIFF(file, picture(6000, 4000, i)) || !controller.cache->entry(file)) {
            state.SkipWithError("could not write and decode the pictures");
            return;
        }
        PlacedImage image{.id = UUID::random(), .sourceURL = FileURL(file)};
        image.frame = PageRect(36, 36 + i * 240.0, 324, 216);
        images.push_back(std::move(image));
    }
    sheet->canvas().setImages(images);
    view->resize(1280, 760);
    view->show();
    const auto shownBy = Clock::now() + std::chrono::seconds(10);
    while (!(view->windowHandle() && view->windowHandle()->isExposed()) && Clock::now() < shownBy)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!view->windowHandle() || !view->windowHandle()->isExposed()) {
        state.SkipWithError("the window was not shown");
        return;
    }
    settle();

    // 0 Fit, 1 Print Size, 2 Actual Pixels: every pair of modes in both directions, twice.
    const int modes[] = {1, 2, 0, 2, 1, 0, 2, 0, 1, 2, 1, 0};
    const auto choose = [&](int mode) {
        zoom->setSelectedSegment(mode);
        controller.performAction(QStringLiteral("zoomModeChanged:"), zoom);
    };
    QAbstractScrollArea* area = nullptr;
    for (QWidget* up = sheet->parentWidget(); up && !area; up = up->parentWidget())
        area = qobject_cast<QAbstractScrollArea*>(up);

    double longest = 0, fitRepaint = 0;
    for (auto _ : state) {
        choose(0);
        settle();
        auto start = Clock::now();
        view->repaint();
        fitRepaint = millisecondsSince(start);

        longest = 0;
        for (const int mode : modes) {
            start = Clock::now();
            choose(mode);
            settle();
            longest = std::max(longest, millisecondsSince(start));
            if (mode == 2 && area) {
                // Scrolling at Actual Pixels: a step, then to the middle of the sheet.
                for (QScrollBar* bar : {area->verticalScrollBar(), area->horizontalScrollBar()}) {
                    for (const int to : {bar->value() + bar->singleStep(), (bar->minimum() + bar->maximum()) / 2}) {
                        start = Clock::now();
                        bar->setValue(to);
                        settle();
                        longest = std::max(longest, millisecondsSince(start));
                    }
                }
            }
        }
        state.counters["longest_gap_ms"] = longest;
        state.counters["fit_repaint_ms"] = fitRepaint;
        state.counters["longest_gap_vs_fit_repaint"] = fitRepaint > 0 ? longest / fitRepaint : 0;
    }
    view->hide();
    state.counters["threads"] = imaging::imagingThreadCount();
    bench::targetAtMost(state, "longest_gap_ms", 100);
}
BENCHMARK(BM_PrintLayoutZoomChanges_Three24MpxImages)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
