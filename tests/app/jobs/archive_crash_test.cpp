// An archive import killed at seeded moments and then run again to completion must leave every archived job
// exactly once, with all its images and its client: each job, its images and its client are one transaction.
#include "app/jobs/pellor_store.h"
#include "app/jobs/print_job_archive.h"
#include "platform/files.h"
#include "tests/app/jobs/crash_harness.h"

#include <gtest/gtest.h>

#include <random>

using namespace crashharness;
using namespace documents;
using namespace jobs;

namespace {

// Kills an import of 200 jobs in a child process at a random statement, runs the import again in
// the parent on the same database file, and compares the result with the archive. This function
// builds that archive, which serves both as the input and as the expected result. An uninterrupted
// run comes first, because its statement count sets the range the kill points are drawn from.
PrintJobArchive twoHundredJobs() {
    PrintJobArchive archive;
    archive.exportedAt = 1700000000;
    archive.exportedBy = "crash";
    for (int i = 0; i < 200; ++i) {
        PrintJobArchive::ArchivedJob job;
        // Job 1 gets 1700000060.251. The times are distinct and fractional, and checkImported
        // looks them up by exact equality, so they must survive the JSON file and the database
        // unchanged.
        job.createdAt = 1700000000.001 + i * 60.25;
        job.sourceApp = "PellorDN";
        job.jobName = "job " + std::to_string(i);
        job.status = i % 3 == 0 ? "queued" : "done";
        job.sheetThumbnail = SQLBlob(512, static_cast<std::uint8_t>(i));
        // Jobs 3, 7, 11 and so on have no client, which covers the empty case; jobs 0 and 14 share
        // "Client 0".
        if (i % 4 != 3) {
            job.clientName = "Client " + std::to_string(i % 7);  // shared by several jobs
            job.clientEmail = "client" + std::to_string(i % 7) + "@example.com";
        }
        // One to four images: job 3 has four, job 4 has one again.
        for (int k = 0; k < 1 + i % 4; ++k) {
            PrintJobArchive::ArchivedImage image;
            image.filePath = "/photos/" + std::to_string(i) + "-" + std::to_string(k) + ".tif";
            image.w = 100;
            image.h = 150;
            image.markStyle = "none";
            image.thumbnail = SQLBlob(256, static_cast<std::uint8_t>(k));
            job.images.push_back(image);
        }
        archive.jobs.push_back(job);
    }
    return archive;
}

// Returns one message per mismatch, and an empty list when the file matches the archive. The total
// count and the one-row rule per job work together: the first catches stray rows, the second lost
// or doubled jobs.
std::vector<std::string> checkImported(const std::filesystem::path& file, const PrintJobArchive& archive) {
    std::vector<std::string> failures;
    PellorDatabase database(file.string());
    if (database.query("PRAGMA integrity_check").front().text("integrity_check") != "ok")
        failures.push_back("integrity");
    // SQLite returns one row per violation, so an empty result means that no reference dangles.
    if (!database.query("PRAGMA foreign_key_check").empty()) failures.push_back("foreign keys");
    PrintJobStore jobs(database);
    if (database.scalarInteger("SELECT COUNT(*) FROM jobs") != static_cast<std::int64_t>(archive.jobs.size()))
        failures.push_back("job count " + std::to_string(*database.scalarInteger("SELECT COUNT(*) FROM jobs")));
    for (const auto& job : archive.jobs) {
        const auto rows = database.query("SELECT id FROM jobs WHERE created_at = ? AND job_name = ?",
                                         {SQLValue::real(job.createdAt), SQLValue::text(*job.jobName)});
        if (rows.size() != 1) {
            failures.push_back(*job.jobName + " stored " + std::to_string(rows.size()) + " times");
            // Without exactly one row there is no single id to check images and client against.
            continue;
        }
        const auto id = *rows.front().integer("id");
        if (jobs.images(id).size() != job.images.size()) failures.push_back(*job.jobName + " lost images");
        const auto client = jobs.client(id);
        // Presence is compared first, so both sides are known to hold a client by the time the
        // names are dereferenced.
        if (client.has_value() != job.clientName.has_value() ||
            (client && (client->name != *job.clientName || client->email != job.clientEmail))) {
            failures.push_back(*job.jobName + " has the wrong client");
        }
    }
    return failures;
}

}  // namespace

TEST(ArchiveCrashTest, KilledImportRunAgainStoresEveryJobOnceWithImagesAndClient) {
    const auto scratch = scratchFolder();
    const platform::TemporaryDirectory& folder = *scratch;
    // Set up once by a temporary store that is gone before the first copy is taken; every run then
    // starts from the same state.
    const auto migrated = folder.path() / "migrated.sqlite";
    { PellorStore().configure("crash", migrated); }
    const auto archiveFile = folder.path() / "history.json";
    const PrintJobArchive archive = twoHundredJobs();
    PrintJobArchive::write(archive, archiveFile);

    // The store is opened and the archive read before START is reported, so START and ACK enclose
    // the import alone. Without a killAt the child runs to its end.
    const auto importInChild = [&](const std::filesystem::path& store, std::optional<int> killAt) {
        return runInChild(
            [&](int fd) {
                PellorStore opened;
                opened.configure("crash", store);
                const auto read = PrintJobArchive::read(archiveFile);
                say(fd, "START import 0");
                PrintJobStore(opened.requireDatabase()).importArchive(read);
                say(fd, "ACK import 0");
            },
            killAt);
    };
    // Names must differ between calls, since copy_file fails when the target exists.
    const auto fresh = [&](const std::string& name) {
        const auto file = folder.path() / name;
        std::filesystem::copy_file(migrated, file);
        return file;
    };

    const ChildRun full = importInChild(fresh("count.sqlite"), std::nullopt);
    ASSERT_FALSE(full.killed);
    EXPECT_TRUE(checkImported(folder.path() / "count.sqlite", archive).empty());

    const std::uint32_t seed = crashSeed(20240612);
    // Shown with any failure below, so the same kill points can be drawn again.
    SCOPED_TRACE("PELLOR_CRASH_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    // 50 kills with PELLOR_CRASH_FULL; by default fewer (PELLOR_ARCHIVE_CRASH_ROUNDS), so the test stays quick
    // under the sanitizers.
    const int rounds = crashRounds("PELLOR_ARCHIVE_CRASH_ROUNDS", 4, 50);
    for (int round = 0; round < rounds; ++round) {
        // Both bounds are included, so the kill falls on a statement that the full run also
        // reached.
        const int killAt = std::uniform_int_distribution<int>(1, full.statementCount)(random);
        const auto file = fresh("round-" + std::to_string(round) + ".sqlite");
        ASSERT_TRUE(importInChild(file, killAt).killed) << killAt;
        {
            // The inner scope closes this store before checkImported opens the file.
            PellorStore reopened;
            reopened.configure("crash", file);
            const auto [imported, skipped] = PrintJobStore(reopened.requireDatabase()).importArchive(archive);
            // If 80 jobs were committed before the kill, the second run skips 80 and imports 120.
            EXPECT_EQ(imported + skipped, 200);
        }
        const auto failures = checkImported(file, archive);
        ASSERT_TRUE(failures.empty()) << "killed before statement " << killAt << ": " << failures.front();
        // The empty suffix is the database itself; remove does not throw when a side file is
        // absent.
        for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file.string() + suffix);
    }
}
