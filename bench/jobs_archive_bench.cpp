// The job history against its baselines, each measured in the same run:
// - Export of 1,000 jobs with 50 KB sheet thumbnails (search, client and image reads, then the JSON text)
//   against Base64-encoding the same thumbnail bytes alone. Counter export_vs_base64 (target <= 4).
// - searchJobs("smith") over 10,000 jobs and 50,000 images against
//   SELECT COUNT(*) FROM job_images WHERE file_path LIKE '%smith%'. Counter search_vs_like (target <= 5).
#include "app/jobs/pellor_store.h"
#include "app/jobs/print_job_archive.h"
#include "app/jobs/print_job_store.h"
#include "bench/targets.h"
#include "platform/base64.h"
#include "platform/files.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <vector>

using namespace documents;
using namespace jobs;

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The store is filled once, ahead of the timed loop, so neither side of the ratio includes the
// inserts. The declaration order matters: locals are destroyed in reverse, so the store goes
// before the folder that holds its file, and the database reference and the job store built on it
// must not outlive the store.
void BM_ArchiveExport(benchmark::State& state) {
    platform::TemporaryDirectory folder("pellor-bench");
    PellorStore store;
    store.configure("bench", folder.path() / "export.sqlite");
    PellorDatabase& database = store.requireDatabase();
    PrintJobStore jobs(database);
    // A fixed seed gives the same thumbnail bytes on every run, so timings of different runs
    // compare equal work.
    std::mt19937 random(7);
    std::vector<SQLBlob> thumbnails;
    database.transaction([&] {
        for (int i = 0; i < 1000; ++i) {
            PrintJobRecord job;
            job.createdAt = 1700000000 + i;
            job.sourceApp = "bench";
            job.jobName = "job " + std::to_string(i);
            // Fifty distinct clients with 20 jobs each: jobs 3, 53 and 103 all belong to "Client
            // 3".
            job.clientName = "Client " + std::to_string(i % 50);
            job.paperSize = "Letter (612x792 pt)";
            SQLBlob thumbnail(50 * 1024);
            // Each draw is 32 bits wide and the cast keeps the low 8. A thumbnail is 51,200 bytes,
            // so the baseline encodes 51.2 MB in total.
            for (auto& byte : thumbnail) byte = static_cast<std::uint8_t>(random());
            job.sheetThumbnail = thumbnail;
            // The move must stay after the assignment to the job, because the local is not to be
            // read once moved from. The kept list lets the baseline encode the same bytes without
            // touching the database.
            thumbnails.push_back(std::move(thumbnail));
            std::vector<PrintJobImage> images(2);
            for (auto& image : images) {
                image.filePath = "/photos/" + std::to_string(i) + ".tif";
                image.w = 288;
                image.h = 432;
            }
            jobs.insertJob(job, images);
        }
    });
    for (auto _ : state) {
        auto start = Clock::now();
        // Reading the jobs and building the text are both inside the timed span.
        const std::string text = PrintJobArchive::encode(jobs.exportArchive(std::nullopt, "bench"));
        const double exportMs = millisecondsSince(start);
        start = Clock::now();
        std::size_t encoded = 0;
        // Summing the sizes gives every encoded string a use, and each string is freed before the
        // next is made.
        for (const auto& thumbnail : thumbnails) encoded += platform::base64::encode(thumbnail).size();
        const double base64Ms = millisecondsSince(start);
        benchmark::DoNotOptimize(encoded);
        benchmark::DoNotOptimize(text.size());
        // Counters are assigned, not added up, so with more than one iteration they would show the
        // last one only.
        state.counters["export_ms"] = exportMs;
        state.counters["base64_ms"] = base64Ms;
        state.counters["export_vs_base64"] = exportMs / base64Ms;
    }
    state.counters["threads"] = 1;
    bench::targetAtMost(state, "export_vs_base64", 4);
}
BENCHMARK(BM_ArchiveExport)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_HistorySearch(benchmark::State& state) {
    platform::TemporaryDirectory folder("pellor-bench");
    PellorStore store;
    store.configure("bench", folder.path() / "search.sqlite");
    PellorDatabase& database = store.requireDatabase();
    PrintJobStore jobs(database);
    const char* names[] = {"Lind", "Smith", "Berg", "Nilsson", "Holm"};
    database.transaction([&] {
        for (int i = 0; i < 10000; ++i) {
            PrintJobRecord job;
            job.createdAt = 1700000000 + i;
            job.sourceApp = "bench";
            job.jobName = "job " + std::to_string(i);
            // 200 is a multiple of 5, so a number always goes with the same name: jobs 1 and 201
            // are both "Smith 1". That makes 200 clients with 50 jobs each.
            job.clientName = std::string(names[i % 5]) + " " + std::to_string(i % 200);
            // 104 jobs get the note containing "smith", and 83 of them belong to other clients, so
            // their image paths do not contain the word.
            job.notes = i % 97 == 0 ? "for the smithy" : "proof";
            job.paperSize = "Letter (612x792 pt)";
            job.mediaName = "Matte";
            // Each client's photos in a folder named after them: "smith" matches one job in five.
            std::vector<PrintJobImage> images(5);
            for (int k = 0; k < 5; ++k) {
                // Frame numbers never repeat across jobs: job 1 has frames 5 to 9, job 2 has 10 to
                // 14.
                images[static_cast<std::size_t>(k)].filePath =
                    "/photos/2024/" + std::string(names[i % 5]) + "/frame" + std::to_string(i * 5 + k) + ".tif";
            }
            jobs.insertJob(job, images);
        }
    });
    for (auto _ : state) {
        constexpr int rounds = 5;
        auto start = Clock::now();
        std::size_t found = 0;
        for (int i = 0; i < rounds; ++i) found += jobs.searchJobs("smith").size();
        const double searchMs = millisecondsSince(start) / rounds;
        start = Clock::now();
        std::int64_t counted = 0;
        for (int i = 0; i < rounds; ++i) {
            // SQLite's LIKE ignores ASCII case, so the "Smith" folders match: 2,000 jobs with 5
            // images, 10,000 rows a round. The leading wildcard rules out an index lookup, so
            // every path is examined.
            counted += database.scalarInteger("SELECT COUNT(*) FROM job_images WHERE file_path LIKE '%smith%'")
                           .value_or(0);
        }
        const double likeMs = millisecondsSince(start) / rounds;
        benchmark::DoNotOptimize(found);
        benchmark::DoNotOptimize(counted);
        // The sum covers all rounds over unchanged data, so the division gives back the result
        // count of a single search.
        state.counters["jobs_found"] = static_cast<double>(found / rounds);
        state.counters["search_ms"] = searchMs;
        state.counters["like_ms"] = likeMs;
        state.counters["search_vs_like"] = searchMs / likeMs;
    }
    state.counters["threads"] = 1;
    bench::targetAtMost(state, "search_vs_like", 5);
}
BENCHMARK(BM_HistorySearch)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
