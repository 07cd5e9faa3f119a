// The job store against its baselines, each measured in the same run:
// - 1,000 jobs of four images inserted one transaction each with synchronous FULL (the store's setting),
//   against the same with NORMAL and against all of them in one transaction. Counters: full_ms_per_job
//   (keep FULL while it stays <= 10 ms a job), normal_ms_per_job, single_transaction_ms_per_job.
// - queueContents over 10,000 queued jobs against a plain SELECT * FROM jobs WHERE status IN (...) of the same
//   rows. Counter queue_vs_select (target <= 3).
// - The thumbnail of a 24 MP JPEG against a full libjpeg decode of it. Counter thumbnail_vs_decode
//   (target <= 0.35).
#include "app/jobs/pellor_store.h"
#include "app/jobs/print_job_capture.h"
#include "app/jobs/print_job_store.h"
#include "app/jobs/thumbnail_codec.h"
#include "bench/jpeg_decode.h"
#include "bench/targets.h"
#include "platform/files.h"
#include "platform/imaging/parallel.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

using namespace documents;
using namespace jobs;

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The blobs are filler of fixed length, so the weight of a job is known: four images of 600 +
// 9,000 bytes make 38,400 bytes to insert.
std::vector<PrintJobImage> images() {
    std::vector<PrintJobImage> list(4);
    for (int i = 0; i < 4; ++i) {
        list[static_cast<std::size_t>(i)].filePath = "/photos/image" + std::to_string(i) + ".tif";
        list[static_cast<std::size_t>(i)].w = 288;
        list[static_cast<std::size_t>(i)].h = 432;
        list[static_cast<std::size_t>(i)].placement = SQLBlob(600, '{');
        list[static_cast<std::size_t>(i)].thumbnail = SQLBlob(9000, 0x5a);
    }
    return list;
}

// Brings another 1,500 + 40,000 blob bytes, so a job with the four images above carries 79,900
// bytes.
PrintJobRecord record(const std::string& status) {
    PrintJobRecord job;
    job.createdAt = currentJobTime();
    job.sourceApp = "bench";
    job.jobName = "portrait + 3 more";
    job.status = status;
    job.paperSize = "Letter (612x792 pt)";
    job.vendorBlob = SQLBlob(1500, '{');
    job.sheetThumbnail = SQLBlob(40000, 0x5a);
    return job;
}

// Returns the mean milliseconds per job. The store is opened and the images are built before the
// clock starts. The count must be above zero because it divides the elapsed time, and each call
// needs a file of its own so that no run inserts on top of another's rows.
double insertJobs(const std::filesystem::path& file, const char* synchronous, bool oneTransaction, int count) {
    PellorStore store;
    store.configure("bench", file);
    PellorDatabase& database = store.requireDatabase();
    database.execute(std::string("PRAGMA synchronous = ") + synchronous);
    PrintJobStore jobs(database);
    const auto list = images();
    const auto start = Clock::now();
    if (oneTransaction) {
        database.transaction([&] {
            for (int i = 0; i < count; ++i) {
                auto job = record("done");
                // insertJob joins the transaction opened around the loop, so the jobs share one
                // commit, while the other branch calls insert with no transaction around it.
                jobs.insertJob(job, list);
            }
        });
    } else {
        // The record is built inside the timed span in both branches, so its cost is part of each
        // figure.
        for (int i = 0; i < count; ++i) jobs.insert(record("done"), list);
    }
    return millisecondsSince(start) / count;
}

void BM_JobInsertDurability(benchmark::State& state) {
    for (auto _ : state) {
        platform::TemporaryDirectory folder("pellor-bench");
        state.counters["full_ms_per_job"] = insertJobs(folder.path() / "full.sqlite", "FULL", false, 1000);
        state.counters["normal_ms_per_job"] = insertJobs(folder.path() / "normal.sqlite", "NORMAL", false, 1000);
        state.counters["single_transaction_ms_per_job"] =
            insertJobs(folder.path() / "single.sqlite", "FULL", true, 1000);
    }
    state.counters["threads"] = 1;
    bench::targetAtMost(state, "full_ms_per_job", 10);
}
// One pass is already 3,000 inserts, and the counters are assigned rather than summed, so with
// more iterations just the last pass would show.
BENCHMARK(BM_JobInsertDurability)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_QueueContents(benchmark::State& state) {
    platform::TemporaryDirectory folder("pellor-bench");
    PellorStore store;
    store.configure("bench", folder.path() / "queue.sqlite");
    PellorDatabase& database = store.requireDatabase();
    PrintJobStore jobs(database);
    database.transaction([&] {
        for (int i = 0; i < 10000; ++i) {
            auto job = record("queued");
            // Without the sheet thumbnail SELECT * does not have to carry 40,000 bytes a row,
            // which is 400 MB over the 10,000 jobs.
            job.sheetThumbnail.reset();
            // 7919 shares no factor with 10,000, so the remainders give each position from 0 to
            // 9,999 exactly once but out of insertion order: 0, 7919, 5838, 3757. The largest
            // product, 79,182,081, still fits an int.
            job.queueOrder = (i * 7919) % 10000;
            jobs.insertJob(job, images());
        }
    });
    for (auto _ : state) {
        constexpr int rounds = 5;
        auto start = Clock::now();
        std::size_t rows = 0;
        for (int i = 0; i < rounds; ++i) rows += jobs.queueContents().size();
        const double queue = millisecondsSince(start) / rounds;
        start = Clock::now();
        for (int i = 0; i < rounds; ++i) {
            // The fixture's jobs are all queued, so the filter matches the full 10,000 rows, and
            // with no ORDER BY the baseline pays for no sort.
            rows += database.query("SELECT * FROM jobs WHERE status IN ('queued', 'printing', 'failed')").size();
        }
        const double plain = millisecondsSince(start) / rounds;
        benchmark::DoNotOptimize(rows);
        state.counters["queue_ms"] = queue;
        state.counters["select_ms"] = plain;
        state.counters["queue_vs_select"] = queue / plain;
    }
    state.counters["threads"] = 1;
    bench::targetAtMost(state, "queue_vs_select", 3);
}
BENCHMARK(BM_QueueContents)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ImageThumbnail(benchmark::State& state) {
    platform::TemporaryDirectory folder("pellor-bench");
    const auto path = folder.path() / "24mp.jpg";
    constexpr int width = 6000, height = 4000;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            p[0] = static_cast<std::uint8_t>(x * 255 / width);
            p[1] = static_cast<std::uint8_t>(y * 255 / height);
            // The low byte of x ^ y changes from pixel to pixel, for example 5 ^ 3 = 6, and gives
            // the encoder fine detail beside the two smooth ramps.
            p[2] = static_cast<std::uint8_t>((x ^ y) & 0xFF);
        }
    }
    const auto bytes = jobthumbs::encodeJPEG(rgb.data(), width, height, 90);
    platform::writeFileAtomically(path, std::string(bytes->begin(), bytes->end()));
    for (auto _ : state) {
        constexpr int rounds = 3;
        auto start = Clock::now();
        std::size_t sink = 0;
        for (int i = 0; i < rounds; ++i) sink += PrintJobCapture::imageThumbnailJPEG(path)->size();
        const double thumbnail = millisecondsSince(start) / rounds;
        start = Clock::now();
        // The baseline gets the path and opens the file again in each round, so file access counts
        // in its time.
        for (int i = 0; i < rounds; ++i) sink += bench::fullJPEGDecode(path);
        const double decode = millisecondsSince(start) / rounds;
        benchmark::DoNotOptimize(sink);
        state.counters["thumbnail_ms"] = thumbnail;
        state.counters["decode_ms"] = decode;
        state.counters["thumbnail_vs_decode"] = thumbnail / decode;
    }
    state.counters["threads"] = imaging::imagingThreadCount();
    bench::targetAtMost(state, "thumbnail_vs_decode", 0.35);
}
BENCHMARK(BM_ImageThumbnail)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
