// Print jobs as the store keeps them: one jobs row per printed or queued sheet, one job_images row per placed
// image, and the operations that insert, read and move them through the print queue.
//
// The queue is not a table of its own: it is the jobs whose status is "queued", "printing" or "failed", sorted
// by COALESCE(queue_order, id), then id. Keys are plain integers, may be 0 or negative and are never renumbered.
#pragma once

#include "app/jobs/client_record.h"
#include "shared/documents/pellor_database.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace jobs {

// Seconds since 1970-01-01 00:00 UTC, as the store keeps dates (REAL).
using JobTime = double;

struct PrintJobArchive;

// The current time at whole milliseconds, so a date survives a round trip through millisecond text unchanged.
JobTime currentJobTime();

struct PrintJobRecord {
    std::optional<std::int64_t> id{};  // absent until inserted
    JobTime createdAt = 0;
    std::string sourceApp{};
    std::optional<std::string> jobName{};
    std::optional<std::string> clientName{};  // read: the linked client's name; insert: the client to link by name
    std::optional<std::string> notes{};
    std::string status = "done";  // "draft", "queued", "printing", "done" or "failed"
    std::optional<std::int64_t> queueOrder{};
    std::optional<std::string> failedReason{};
    std::optional<std::string> paperSize{};
    std::optional<std::string> mediaName{};
    std::optional<std::string> quality{};
    std::optional<std::string> qtrCurve{};
    std::optional<std::string> profile{};  // "Printer Managed", "No Color Management" or an ICC profile path
    std::optional<std::string> intent{};
    std::optional<documents::SQLBlob> vendorBlob{};  // the print ticket's JSON text
    std::optional<JobTime> blobVerifiedAt{};
    std::optional<documents::SQLBlob> sheetThumbnail{};  // JPEG
    // The sheet-wide settings that shape the printed page (output mode, mirroring, overlays, colour path, bit
    // depth, the default correction and process), as PrintJobCapture writes them; absent for jobs stored before
    // the store kept them.
    std::optional<documents::SQLBlob> sheetSettings{};
    bool isFavorite = false;
    std::int64_t colorLabel = 0;
    std::int64_t imageCount = 0;  // computed by the job query
    std::optional<std::string> clientEmail{};
    std::optional<std::string> clientFirstName{};
    std::optional<std::string> clientLastName{};

    PrintJobRecord() = default;
    // Decodes a row of the job query (or any row with some of its columns). A column that is missing or of
    // another storage class reads as the field's default; never throws.
    explicit PrintJobRecord(const documents::SQLRow& row);

    bool operator==(const PrintJobRecord&) const = default;
};

struct PrintJobImage {
    std::optional<std::int64_t> id{};
    std::optional<std::int64_t> jobID{};
    std::string filePath{};
    std::optional<std::string> contentHash{};  // lowercase hexadecimal SHA-256 of the file
    double x = 0, y = 0, w = 0, h = 0;         // content rectangle on the sheet, points
    double marginTop = 0, marginRight = 0, marginBottom = 0, marginLeft = 0;
    std::optional<double> scale{};  // print size in percent of the native size
    std::string markStyle = "none";
    std::optional<documents::SQLBlob> placement{};  // the placed-image JSON record
    std::optional<documents::SQLBlob> thumbnail{};  // JPEG

    PrintJobImage() = default;
    explicit PrintJobImage(const documents::SQLRow& row);

    bool operator==(const PrintJobImage&) const = default;
};

// Stateless: any number may exist over one database. Every operation is synchronous and throws the
// PellorDatabaseError of the first statement that fails. Operations whose name says they run inside the
// caller's transaction (insertJob, enqueue, claimNextQueuedJobID) open none of their own.
class PrintJobStore {
public:
    explicit PrintJobStore(documents::PellorDatabase& database) : database_(database) {}

    documents::PellorDatabase& database() const { return database_; }

    // The statement every full record is read from; callers append WHERE and ORDER BY clauses.
    static const std::string& jobQuery();

    // insertJob in one transaction: the job, its images and a newly linked client are stored together or not
    // at all. Returns the record with its new id.
    PrintJobRecord insert(const PrintJobRecord& record, const std::vector<PrintJobImage>& images);
    // The same inside the caller's transaction; sets record.id and returns it.
    std::int64_t insertJob(PrintJobRecord& record, const std::vector<PrintJobImage>& images);
    // The id of the client of that name (ASCII letters compared case-blind), creating the client when none.
    std::int64_t clientID(const std::string& name);
    std::optional<PrintJobRecord> job(std::int64_t id);
    // In insertion order.
    std::vector<PrintJobImage> images(std::int64_t jobID);

    // ----- queue states -----

    // The job becomes queued at the front (key = lowest key of queued or printing jobs − 1, else 0) or the back
    // (highest + 1, else 1), with no failure reason; whatever its status was.
    void enqueue(std::int64_t jobID, bool atFront);
    void addToQueue(std::int64_t jobID, bool atFront);  // enqueue in its own transaction
    // The first queued job becomes printing; its id, or absent for an empty queue.
    std::optional<std::int64_t> claimNextQueuedJobID();
    // The claim in its own transaction, then the claimed job loaded.
    std::optional<PrintJobRecord> claimNextJob();
    // Leaves the queue as done, with blob_verified_at the current time.
    void markDone(std::int64_t jobID);
    // Failed with the reason; keeps its key and its place in the listing.
    void markFailed(std::int64_t jobID, const std::string& reason);
    // Back to queued, key and reason unchanged (handing a claimed job back).
    void requeue(std::int64_t jobID);
    // A queued or failed job leaves the queue for the history; other jobs are unchanged.
    void moveToDraft(std::int64_t jobID);
    // Every printing job fails as interrupted; run at launch, when nothing can really be printing.
    void failInterruptedJobs();
    // Queued, printing and failed jobs in queue order.
    std::vector<PrintJobRecord> queueContents();
    std::int64_t queuedCount();

    // ----- history edits and search -----

    // Every job, favourites first, then newest first. A text that is not blank (white space being spaces, tabs
    // and the other Unicode space separators) keeps only jobs whose name, notes, paper, media, client name
    // parts, business or e-mail, or one of whose image paths, contains it: SQLite LIKE with the untrimmed text
    // between "%", so "%" and "_" stay wildcards and only ASCII letters match case-blind.
    std::vector<PrintJobRecord> searchJobs(const std::optional<std::string>& text);
    // An absent or empty name or notes text is stored as NULL.
    void updateNameAndNotes(std::int64_t jobID, const std::optional<std::string>& name,
                            const std::optional<std::string>& notes);
    void setFavorite(bool favorite, std::int64_t jobID);
    void setColorLabel(std::int64_t label, std::int64_t jobID);
    // The job and its images; its client stays.
    void deleteJob(std::int64_t jobID);
    // Inside the caller's transaction: a queued copy of the job (settings, client, thumbnails and images; a
    // fresh creation time; no key, no reason) and its id; absent when no job has that id.
    std::optional<std::int64_t> copyJob(std::int64_t sourceID);
    // copyJob in one transaction, then the copy placed at the back of the queue in a second one. Absent, with
    // nothing placed, when no job has that id. The source job is not changed.
    std::optional<std::int64_t> duplicateAndQueue(std::int64_t sourceID);
    // Thumbnail backfill: jobs (plain rows: no client fields, image count 0) and images without a thumbnail.
    std::vector<PrintJobRecord> jobsWithoutSheetThumbnail();
    std::vector<PrintJobImage> imagesWithoutThumbnail();
    void setSheetThumbnail(const documents::SQLBlob& jpeg, std::int64_t jobID);
    void setThumbnail(const documents::SQLBlob& jpeg, std::int64_t imageID);

    // ----- clients -----

    // The job's client; absent when it has none or does not exist.
    std::optional<ClientRecord> client(std::int64_t jobID);
    // Inside the caller's transaction: updates the job's client row in place (every job sharing it sees the
    // change) or creates one and links the job. The stored name is the display name, "Client" when that is
    // empty; empty fields are stored as NULL; the record's id, contact and notes are not written.
    void saveClient(const ClientRecord& client, std::int64_t jobID);
    // saveClient in one transaction.
    void setClient(const ClientRecord& client, std::int64_t jobID);

    // ----- the history archive (print_job_archive.h) -----

    // The jobs searchJobs(text) selects, in its order, with clients and images. Passes store errors on; no
    // partial archive.
    PrintJobArchive exportArchive(const std::optional<std::string>& text, const std::string& exportedBy);
    // Merges an archive: each job not already stored (same source app and name, created within half a
    // millisecond) is inserted with its images and client in one transaction of its own. Returns (imported,
    // skipped). A newer format fails before anything is written; a store error stops at that job, earlier
    // jobs staying imported.
    std::pair<int, int> importArchive(const PrintJobArchive& archive);

    static constexpr const char* interruptedReason = "interrupted — the app quit while this job was printing";

private:
    // The WHERE clause (with its bindings) of searchJobs, for jobs LEFT JOIN clients; empty for a blank text.
    static std::pair<std::string, std::vector<documents::SQLValue>> searchCondition(
        const std::optional<std::string>& text);
    // The ids of the jobs searchJobs(text) returns, in its order. Sorting ids alone keeps the thumbnails and
    // print tickets of every row out of SQLite's sorter.
    std::vector<std::int64_t> searchJobIDs(const std::optional<std::string>& text);

    documents::PellorDatabase& database_;
};

}  // namespace jobs
