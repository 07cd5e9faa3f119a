// The print-queue window's reload against its baseline in the same run: reload() of the window over 1,000
// queued jobs carrying 50 KB sheet thumbnails, against PrintJobStore::queueContents() alone on the same store.
// Counters: reload_vs_query = reload ÷ query (target <= 1.5: thumbnails decode only for the rows drawn, never
// in the reload); with_paint_vs_query adds the repaint that follows, in which the visible rows decode;
// thumbnail_kB is the mean thumbnail size.
#include "app/jobs/pellor_store.h"
#include "app/jobs/print_job_store.h"
#include "app/jobs/thumbnail_codec.h"
#include "app/print_layout_window/print_queue_view_controller.h"
#include "platform/files.h"

#include "bench/qt_application.h"
#include "bench/targets.h"

#include <QApplication>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

using namespace documents;
using namespace jobs;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Noise compresses badly, so a small sheet makes a thumbnail of about 50 KB.
std::vector<std::uint8_t> noiseJPEG(std::mt19937& random) {
    constexpr int width = 240, height = 172;
    std::vector<std::uint8_t> rgb(width * height * 3);
    for (auto& sample : rgb) sample = static_cast<std::uint8_t>(random());
    return jobthumbs::encodeJPEG(rgb.data(), width, height, 95).value_or(std::vector<std::uint8_t>{});
}

void BM_PrintQueueWindow_ReloadVsQueueContents_1000Jobs(benchmark::State& state) {
    QApplication& app = bench::qtApplication();
    platform::TemporaryDirectory folder("queue-window-bench");
    PellorStore store;
    store.configure("PellorDN", folder.path() / "Pellor.sqlite");
    PellorDatabase& database = store.requireDatabase();
    PrintJobStore jobs(database);
    std::mt19937 random(3);
    double thumbnailBytes = 0;
    for (int i = 0; i < 1000; ++i) {
        PrintJobRecord record;
        record.createdAt = 1700000000 + i;
        record.sourceApp = "PellorDN";
        record.jobName = "sheet " + std::to_string(i);
        record.status = "draft";
        record.paperSize = "US Letter (612x792 pt)";
        record.mediaName = "Matte";
        record.quality = "High";
        record.sheetThumbnail = noiseJPEG(random);
        thumbnailBytes += static_cast<double>(record.sheetThumbnail->size());
        const auto id = *jobs.insert(record, {}).id;
        jobs.addToQueue(id, false);
    }

    print_layout_window::ScopedPrintQueueWindowServices services(
        {[&database] { return &database; }, [] { return nullptr; }});
    print_layout_window::PrintQueueViewController controller;
    QWidget* view = controller.view();
    view->resize(880, 420);
    view->show();
    QApplication::processEvents();

    double query = 0, reload = 0, paint = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        benchmark::DoNotOptimize(jobs.queueContents());
        query += secondsSince(start);

        start = Clock::now();
        controller.reload();
        reload += secondsSince(start);

        start = Clock::now();
        view->repaint();
        app.processEvents();
        paint += secondsSince(start);
        if (controller.jobs().size() != 1000) {
            state.SkipWithError("the window lists the wrong number of jobs");
            return;
        }
    }
    state.counters["query_ms"] = query / static_cast<double>(state.iterations()) * 1e3;
    state.counters["reload_ms"] = reload / static_cast<double>(state.iterations()) * 1e3;
    state.counters["reload_vs_query"] = reload / query;
    state.counters["with_paint_vs_query"] = (reload + paint) / query;
    state.counters["decoded_rows"] = controller.tableModel().decodedThumbnailCount();
    state.counters["thumbnail_kB"] = thumbnailBytes / 1000 / 1000;
    state.counters["threads"] = 1;
    bench::targetAtMost(state, "reload_vs_query", 1.5);
}
BENCHMARK(BM_PrintQueueWindow_ReloadVsQueueContents_1000Jobs)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
