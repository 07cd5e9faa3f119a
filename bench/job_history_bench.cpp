// Recording a printed sheet in the job history, as the print layout window does after a print: a Letter sheet of
// ten 100 MB 16-bit RGB TIFFs (5000 × 3400), decoded into the window's cache, recorded as "done" into a store
// file of its own. The main-thread part (recordJobHistory up to its return: the capture and the hand-off) is
// measured against the background part of the same record (the sheet and image thumbnails, the ten SHA-256
// digests and the insert, until the job history queue is idle). Every round gives the files a new modification
// time, so each digest is computed from the bytes as for a sheet printed for the first time.
//
// Counters: main_ms and background_ms (per record), main_share_percent = main / background × 100 (target <= 2).
#include "app/jobs/file_hasher.h"
#include "app/jobs/pellor_store.h"
#include "app/print_layout_window/sheet_layout_view_controller.h"
#include "app/sheet/source_image_cache.h"
#include "platform/files.h"
#include "platform/imaging/image_files.h"
#include "platform/imaging/parallel.h"
#include "platform/serial_queue.h"

#include "bench/qt_application.h"
#include "bench/targets.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using namespace jobs;
using namespace sheet;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int imageCount = 10;
constexpr int imageWidth = 5000, imageHeight = 3400;  // 3 × 16-bit samples: 102 MB a file

struct HistoryFixture {
    platform::TemporaryDirectory folder{"job-history-bench"};
    std::vector<std::filesystem::path> files;
    bool ok = false;

    HistoryFixture() {
        auto image =
            imaging::Image::create(imageWidth, imageHeight, imaging::PixelFormat::rgb16(), imaging::ColorTag::sRGB());
        if (!image) return;
        image->setResolution(imaging::Resolution{360, 360});
        for (int y = 0; y < imageHeight; ++y) {
            auto* row = image->rowAs<std::uint16_t>(y);
            for (int x = 0; x < imageWidth * 3; ++x) row[x] = static_cast<std::uint16_t>(x * 37 + y * 11);
        }
        for (int i = 0; i < imageCount; ++i) {
            // No two files alike.
            std::fill_n(image->rowAs<std::uint16_t>(0), imageWidth * 3, static_cast<std::uint16_t>(i * 4099));
            const auto path = folder.path() / ("source" + std::to_string(i) + ".tif");
            if (!imaging::writeTIFF(path, *image)) return;
            files.push_back(path);
        }
        ok = true;
    }
};

// A new modification time for every file, so the digest memo misses as for files never printed before.
bool touch(const std::vector<std::filesystem::path>& files, int round) {
    for (const auto& file : files) {
        const timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) + round, round}};
        if (::utimensat(AT_FDCWD, file.c_str(), times, 0) != 0) return false;
    }
    return true;
}

void BM_JobHistory_MainThreadVsBackground_TenImagesOf100MB(benchmark::State& state) {
    bench::qtApplication();
    static HistoryFixture fixture;
    if (!fixture.ok) {
        state.SkipWithError("could not write the source images");
        return;
    }
    PellorStore store;
    // A store of its own for every run: the check below counts every row in it, and the sources (and their
    // folder) are shared by all repetitions.
    static int runs = 0;
    store.configure("PellorDN", fixture.folder.path() / ("store-" + std::to_string(++runs) + ".sqlite"));
    print_layout_window::SheetLayoutViewController controller;
    controller.output().jobDatabase = [&store] { return store.database(); };

    // Two rows of five on a Letter sheet, every source decoded into the window's cache as after placing it.
    SheetDocument document;
    for (int i = 0; i < imageCount; ++i) {
        if (!controller.cache->entry(fixture.files[i])) {
            state.SkipWithError("could not decode a source image");
            return;
        }
        PlacedImage placed{.id = UUID::random(), .sourceURL = FileURL(fixture.files[i])};
        placed.frame = PageRect(18 + (i % 5) * 115, 36 + (i / 5) * 360, 110, 75);
        document.images.push_back(placed);
    }
    printing::PrintTicket ticket;
    ticket.paper = {"Letter", "US Letter", 612, 792, {18, 36, 576, 720}};
    ticket.printSettings = {{"MediaType", "Matte"}, {"cupsPrintQuality", "High"}};

    double mainSeconds = 0, backgroundSeconds = 0;
    int round = 0, stored = 0;
    const std::uint64_t digestsBefore = FileHasher::streamedDigestCount();
    for (auto _ : state) {
        if (!touch(fixture.files, ++round)) {
            state.SkipWithError("could not touch the source images");
            return;
        }
        std::optional<std::int64_t> id;
        const auto start = Clock::now();
        controller.output().recordJobHistory(document, ticket, "done",
                                             [&id](std::optional<std::int64_t> jobID) { id = jobID; });
        const auto handedOff = Clock::now();
        print_layout_window::SheetOutputController::jobHistoryQueue().drain();
        const auto written = Clock::now();
        platform::MainQueue::pump();
        mainSeconds += std::chrono::duration<double>(handedOff - start).count();
        backgroundSeconds += std::chrono::duration<double>(written - handedOff).count();
        stored += id.has_value();
    }
    const auto hashed = store.database()->scalarInteger(
        "SELECT count(*) FROM job_images WHERE content_hash IS NOT NULL AND thumbnail IS NOT NULL");
    const std::uint64_t digests = FileHasher::streamedDigestCount() - digestsBefore;
    if (stored != state.iterations() || hashed != std::int64_t(stored) * imageCount ||
        digests != std::uint64_t(stored) * imageCount) {
        state.SkipWithError("a job was not stored with digests read from the files and thumbnails");
        return;
    }
    const double rounds = double(state.iterations());
    state.counters["main_ms"] = mainSeconds / rounds * 1000;
    state.counters["background_ms"] = backgroundSeconds / rounds * 1000;
    state.counters["main_share_percent"] = mainSeconds / backgroundSeconds * 100;
    state.counters["threads"] = imaging::imagingThreadCount();
    bench::targetAtMost(state, "main_share_percent", 2);
}
BENCHMARK(BM_JobHistory_MainThreadVsBackground_TenImagesOf100MB)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
