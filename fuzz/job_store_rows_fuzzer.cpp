// The application's store is a file on the user's disk: an older or newer version, a sync tool or a hand edit may
// leave any value of any storage class in any column. Every read the queue, the history and the preset menus
// make of such rows must give records or the store's own error, never a crash; a job's ticket and sheet are
// rebuilt from them as the queue does.
#include "app/jobs/media_preset_store.h"
#include "app/jobs/pellor_store.h"
#include "app/jobs/print_job_archive.h"
#include "app/jobs/print_job_capture.h"
#include "app/jobs/print_job_store.h"
#include "platform/printing/print_ticket.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using namespace documents;
using namespace jobs;

namespace {

// Texts the readers look for, so that rows reach past their first checks.
const char* const knownTexts[] = {"queued", "printing", "failed", "done", "draft", "none", "crop", "Printer Managed",
                                  "No Color Management", "perceptual", "{}",
                                  R"({"format":"velmora-print-ticket","version":1})"};

SQLValue anyValue(FuzzedDataProvider& input) {
    switch (input.ConsumeIntegralInRange<int>(0, 6)) {
        case 0: return SQLValue::null();
        case 1: return SQLValue::integer(input.ConsumeIntegral<std::int64_t>());
        case 2: return SQLValue::integer(input.ConsumeIntegralInRange<std::int64_t>(-1, 4));  // ids, orders, flags
        case 3: return SQLValue::real(input.ConsumeFloatingPoint<double>());
        case 4: return SQLValue::text(input.ConsumeRandomLengthString(80));
        case 5: return SQLValue::text(input.PickValueInArray(knownTexts));
        default: {
            const std::string bytes = input.ConsumeRandomLengthString(80);
            return SQLValue::blob(SQLBlob(bytes.begin(), bytes.end()));
        }
    }
}

std::vector<std::string> columnsOf(PellorDatabase& database, const std::string& table) {
    std::vector<std::string> columns;
    for (const SQLRow& row : database.query("PRAGMA table_info(" + table + ")"))
        if (const auto name = row.text("name")) columns.push_back(*name);
    return columns;
}

// A few rows in each table the readers look at; rows the schema refuses are left out.
void fill(PellorDatabase& database, FuzzedDataProvider& input) {
    static const char* const tables[] = {"clients", "jobs", "job_images", "presets"};
    database.execute("PRAGMA foreign_keys = OFF");
    for (const char* table : tables) {
        const std::vector<std::string> columns = columnsOf(database, table);
        const int rows = input.ConsumeIntegralInRange<int>(0, 3);
        for (int r = 0; r < rows; ++r) {
            std::string names, marks;
            std::vector<SQLValue> values;
            for (const std::string& column : columns) {
                if (!input.ConsumeBool()) continue;
                names += (names.empty() ? "" : ", ") + column;
                marks += marks.empty() ? "?" : ", ?";
                values.push_back(anyValue(input));
            }
            if (values.empty()) continue;
            try {
                database.run("INSERT INTO " + std::string(table) + " (" + names + ") VALUES (" + marks + ")", values);
            } catch (const PellorDatabaseError&) {
            }
        }
    }
}

// Files the rows name are never opened: a hostile path could name a device or a pipe.
PrintJobImage withoutFile(PrintJobImage image) {
    image.filePath = "/nonexistent/" + std::to_string(image.filePath.size());
    return image;
}

void rebuild(PrintJobStore& jobs, const PrintJobRecord& record) {
    if (!record.id) return;
    std::vector<PrintJobImage> images;
    try {
        images = jobs.images(*record.id);
    } catch (const PellorDatabaseError&) {
        return;
    }
    (void)jobs.client(*record.id);
    PrintJobRecord job = record;
    if (job.profile && job.profile->starts_with("/")) job.profile = "/nonexistent/profile.icc";
    std::vector<PrintJobImage> safe;
    for (const PrintJobImage& image : images) safe.push_back(withoutFile(image));
    const printing::PrintTicket ticket = PrintJobCapture::printInfo(job).value_or(printing::PrintTicket{});
    (void)PrintJobCapture::document(job, safe, ticket);
}

template <class Read>
void guarded(Read read) {
    try {
        read();
    } catch (const PellorDatabaseError&) {
    } catch (const PrintJobArchiveError&) {
    }
}

// One store for every input, its rows emptied before each: building the schema anew is most of a run's time.
PellorDatabase& store() {
    static PellorDatabase database = [] {
        PellorDatabase created(":memory:");
        for (const PellorStore::Migration& migration : PellorStore::migrations())
            for (const std::string& statement : migration.statements) created.execute(statement);
        return created;
    }();
    return database;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    PellorDatabase& database = store();
    for (const char* table : {"job_images", "jobs", "clients", "presets"})
        database.execute("DELETE FROM " + std::string(table));
    fill(database, input);

    PrintJobStore jobs(database);
    guarded([&] {
        for (const PrintJobRecord& record : jobs.searchJobs(std::nullopt)) rebuild(jobs, record);
    });
    guarded([&] { (void)jobs.searchJobs(std::string("a")); });
    guarded([&] { (void)jobs.queueContents(); });
    guarded([&] { (void)jobs.queuedCount(); });
    guarded([&] {
        for (std::int64_t id = -1; id <= 4; ++id)
            if (const auto record = jobs.job(id)) rebuild(jobs, *record);
    });
    guarded([&] { (void)jobs.jobsWithoutSheetThumbnail(); });
    guarded([&] { (void)jobs.imagesWithoutThumbnail(); });
    guarded([&] { (void)PrintJobArchive::encode(jobs.exportArchive(std::nullopt, "fuzz")); });
    guarded([&] {
        for (const MediaPreset& preset : MediaPresetStore(database).allPresets()) {
            if (preset.vendorBlob)
                (void)printing::PrintTicket::decode(
                    std::string_view(reinterpret_cast<const char*>(preset.vendorBlob->data()), preset.vendorBlob->size()));
        }
    });
    guarded([&] { jobs.failInterruptedJobs(); });
    guarded([&] {
        if (const auto claimed = jobs.claimNextJob()) rebuild(jobs, *claimed);
    });
    return 0;
}
