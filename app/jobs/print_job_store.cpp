/*
 * Writes print jobs with their images and clients into the database, reads them back, and moves
 * them through the queue by rewriting status and queue_order. An insert resolves the client first,
 * then writes the job row, then the image rows that need its id. Reads go the other way: jobQuery
 * joins the client and counts the images, and the row constructors decode the result. A queued job
 * is claimed as printing and then marked done, marked failed or handed back. Nothing is cached
 * between calls, so the rows are the only state.
 */
#include "app/jobs/print_job_store.h"

#include <chrono>
#include <cmath>

using namespace documents;

namespace jobs {

// The cast to whole milliseconds drops the finer digits before the division: a clock at
// 1700000000.1239 s gives 1700000000123 ms and so 1700000000.123.
JobTime currentJobTime() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    return static_cast<double>(milliseconds) / 1000.0;
}

namespace {

// Absent and empty optional texts are stored as NULL, never as an empty text.
SQLValue optionalText(const std::optional<std::string>& text) {
    if (!text || text->empty()) return SQLValue::null();
    return SQLValue::text(*text);
}

// Only an absent blob becomes NULL; one that is present but empty is still bound as a blob, unlike
// an empty text.
SQLValue optionalBlob(const std::optional<SQLBlob>& blob) {
    return blob ? SQLValue::blob(*blob) : SQLValue::null();
}

// Absence is tested by presence, not by value, because 0 is a valid queue key and must not turn
// into NULL.
SQLValue optionalInteger(const std::optional<std::int64_t>& value) {
    return value ? SQLValue::integer(*value) : SQLValue::null();
}

SQLValue optionalReal(const std::optional<double>& value) {
    return value ? SQLValue::real(*value) : SQLValue::null();
}

}  // namespace

// Columns are looked up by name, so the client_ and image_count names must match the aliases in
// jobQuery. A plain jobs row lacks them and leaves those fields absent or 0.
PrintJobRecord::PrintJobRecord(const SQLRow& row) {
    id = row.integer("id");
    createdAt = row.doubleValue("created_at").value_or(0);
    sourceApp = row.text("source_app").value_or("");
    jobName = row.text("job_name");
    clientName = row.text("client_name");
    notes = row.text("notes");
    // A row without a readable status counts as finished, so it is not taken for a waiting job.
    status = row.text("status").value_or("done");
    queueOrder = row.integer("queue_order");
    failedReason = row.text("failed_reason");
    paperSize = row.text("paper_size");
    mediaName = row.text("media_name");
    quality = row.text("quality");
    qtrCurve = row.text("qtr_curve");
    profile = row.text("profile");
    intent = row.text("intent");
    vendorBlob = row.blob("vendor_blob");
    blobVerifiedAt = row.doubleValue("blob_verified_at");
    sheetThumbnail = row.blob("sheet_thumbnail");
    sheetSettings = row.blob("sheet_settings");
    isFavorite = row.integer("is_favorite").value_or(0) != 0;
    colorLabel = row.integer("color_label").value_or(0);
    imageCount = row.integer("image_count").value_or(0);
    clientEmail = row.text("client_email");
    clientFirstName = row.text("client_first_name");
    clientLastName = row.text("client_last_name");
}

PrintJobImage::PrintJobImage(const SQLRow& row) {
    id = row.integer("id");
    jobID = row.integer("job_id");
    filePath = row.text("file_path").value_or("");
    contentHash = row.text("content_hash");
    x = row.doubleValue("x").value_or(0);
    y = row.doubleValue("y").value_or(0);
    w = row.doubleValue("w").value_or(0);
    h = row.doubleValue("h").value_or(0);
    marginTop = row.doubleValue("margin_top").value_or(0);
    marginRight = row.doubleValue("margin_right").value_or(0);
    marginBottom = row.doubleValue("margin_bottom").value_or(0);
    marginLeft = row.doubleValue("margin_left").value_or(0);
    scale = row.doubleValue("scale");
    markStyle = row.text("mark_style").value_or("none");
    placement = row.blob("placement");
    thumbnail = row.blob("thumbnail");
}

// Built once and shared. The LEFT JOIN keeps jobs that have no client, and the count is a subquery
// because joining job_images would return one row per image. Client columns are aliased one by
// one, since clients has an id of its own beside that of jobs.
const std::string& PrintJobStore::jobQuery() {
    static const std::string query =
        "SELECT jobs.*, clients.name AS client_name, "
        "clients.email AS client_email, "
        "clients.first_name AS client_first_name, "
        "clients.last_name AS client_last_name, "
        "(SELECT COUNT(*) FROM job_images WHERE job_images.job_id = jobs.id) AS image_count "
        "FROM jobs "
        "LEFT JOIN clients ON clients.id = jobs.client_id";
    return query;
}

// Works on a copy, so the caller's record keeps its old id; the new one is only in the returned
// record.
PrintJobRecord PrintJobStore::insert(const PrintJobRecord& record, const std::vector<PrintJobImage>& images) {
    PrintJobRecord inserted = record;
    database_.transaction([&] { insertJob(inserted, images); });
    return inserted;
}

// The client is resolved before the job row is written because creating one is itself an insert
// and would change the last insert id read further down.
std::int64_t PrintJobStore::insertJob(PrintJobRecord& record, const std::vector<PrintJobImage>& images) {
    // A name of spaces is a name: only an empty one links no client.
    const SQLValue client =
        record.clientName && !record.clientName->empty() ? SQLValue::integer(clientID(*record.clientName)) : SQLValue();
    // Values are bound by position: the column list, the placeholders and the values must stay in
    // the same order. copyJob lists the same columns, so a new column has to be added there as
    // well.
    database_.run(
        "INSERT INTO jobs (created_at, source_app, job_name, client_id, notes, status, queue_order, paper_size, "
        "media_name, quality, qtr_curve, profile, intent, vendor_blob, blob_verified_at, sheet_thumbnail, "
        "is_favorite, color_label, sheet_settings) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {SQLValue::real(record.createdAt), SQLValue::text(record.sourceApp), optionalText(record.jobName), client,
         optionalText(record.notes), SQLValue::text(record.status), optionalInteger(record.queueOrder),
         optionalText(record.paperSize), optionalText(record.mediaName), optionalText(record.quality),
         optionalText(record.qtrCurve), optionalText(record.profile), optionalText(record.intent),
         optionalBlob(record.vendorBlob), optionalReal(record.blobVerifiedAt), optionalBlob(record.sheetThumbnail),
         SQLValue::integer(record.isFavorite ? 1 : 0), SQLValue::integer(record.colorLabel),
         optionalBlob(record.sheetSettings)});
    // Must be read before the loop, as each image insert replaces the last insert id.
    const std::int64_t jobID = database_.lastInsertRowID();
    // The images' own id and jobID are ignored; rows are written in vector order, which images()
    // restores by sorting on id.
    for (const PrintJobImage& image : images) {
        database_.run(
            "INSERT INTO job_images (job_id, file_path, content_hash, w, h, x, y, margin_top, margin_right, "
            "margin_bottom, margin_left, scale, mark_style, placement, thumbnail) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {SQLValue::integer(jobID), SQLValue::text(image.filePath), optionalText(image.contentHash),
             SQLValue::real(image.w), SQLValue::real(image.h), SQLValue::real(image.x), SQLValue::real(image.y),
             SQLValue::real(image.marginTop), SQLValue::real(image.marginRight), SQLValue::real(image.marginBottom),
             SQLValue::real(image.marginLeft), optionalReal(image.scale), SQLValue::text(image.markStyle),
             optionalBlob(image.placement), optionalBlob(image.thumbnail)});
    }
    // Set last, so a statement that throws leaves the caller's record without a new id.
    record.id = jobID;
    return jobID;
}

// With "Anna" stored, "anna" finds that row and its spelling stays. Look-up and insert are
// separate statements, so the caller's transaction is what holds them together.
std::int64_t PrintJobStore::clientID(const std::string& name) {
    const auto rows = database_.query("SELECT id FROM clients WHERE name = ? COLLATE NOCASE", {SQLValue::text(name)});
    if (!rows.empty()) {
        if (const auto id = rows.front().integer("id")) return *id;
    }
    database_.run("INSERT INTO clients (name) VALUES (?)", {SQLValue::text(name)});
    return database_.lastInsertRowID();
}

std::optional<PrintJobRecord> PrintJobStore::job(std::int64_t id) {
    const auto rows = database_.query(jobQuery() + " WHERE jobs.id = ?", {SQLValue::integer(id)});
    if (rows.empty()) return std::nullopt;
    return PrintJobRecord(rows.front());
}

std::vector<PrintJobImage> PrintJobStore::images(std::int64_t jobID) {
    std::vector<PrintJobImage> result;
    for (const SQLRow& row :
         database_.query("SELECT * FROM job_images WHERE job_id = ? ORDER BY id", {SQLValue::integer(jobID)})) {
        result.emplace_back(row);
    }
    return result;
}

// With keys 3 and 5 in the queue, the front gets 2 and the back 6. An empty queue gives 1 − 1 = 0
// or 0 + 1 = 1. MIN and MAX skip NULL keys, and failed jobs are not counted, so a new key may
// equal a failed job's; the id then decides the order.
void PrintJobStore::enqueue(std::int64_t jobID, bool atFront) {
    std::int64_t key;
    if (atFront) {
        key = database_.scalarInteger("SELECT MIN(queue_order) FROM jobs WHERE status IN ('queued', 'printing')")
                  .value_or(1) -
              1;
    } else {
        key = database_.scalarInteger("SELECT MAX(queue_order) FROM jobs WHERE status IN ('queued', 'printing')")
                  .value_or(0) +
              1;
    }
    database_.run("UPDATE jobs SET status = 'queued', queue_order = ?, failed_reason = NULL WHERE id = ?",
                  {SQLValue::integer(key), SQLValue::integer(jobID)});
}

void PrintJobStore::addToQueue(std::int64_t jobID, bool atFront) {
    database_.transaction([&] { enqueue(jobID, atFront); });
}

// Selecting and updating are two steps and need one transaction, or two callers could claim the
// same job. The key is kept, so the job holds its place while printing.
std::optional<std::int64_t> PrintJobStore::claimNextQueuedJobID() {
    const auto rows =
        database_.query("SELECT id FROM jobs WHERE status = 'queued' ORDER BY COALESCE(queue_order, id), id LIMIT 1");
    if (rows.empty()) return std::nullopt;
    const auto id = rows.front().integer("id");
    if (!id) return std::nullopt;
    database_.run("UPDATE jobs SET status = 'printing' WHERE id = ?", {SQLValue::integer(*id)});
    return id;
}

std::optional<PrintJobRecord> PrintJobStore::claimNextJob() {
    const auto claimed = database_.transaction([&] { return claimNextQueuedJobID(); });
    if (!claimed) return std::nullopt;
    // Loaded after the claim is committed, so the record already reads as printing; it is absent
    // if the row was deleted in between.
    return job(*claimed);
}

void PrintJobStore::markDone(std::int64_t jobID) {
    database_.run(
        "UPDATE jobs SET status = 'done', queue_order = NULL, failed_reason = NULL, blob_verified_at = ? "
        "WHERE id = ?",
        {SQLValue::real(currentJobTime()), SQLValue::integer(jobID)});
}

// The reason stays on the row until enqueue, markDone or moveToDraft clears it.
void PrintJobStore::markFailed(std::int64_t jobID, const std::string& reason) {
    database_.run("UPDATE jobs SET status = 'failed', failed_reason = ? WHERE id = ?",
                  {SQLValue::text(reason), SQLValue::integer(jobID)});
}

// As the key is unchanged, a job claimed with key 3 while 4 and 5 wait is again the next one
// claimed.
void PrintJobStore::requeue(std::int64_t jobID) {
    database_.run("UPDATE jobs SET status = 'queued' WHERE id = ?", {SQLValue::integer(jobID)});
}

// The status test sits in the UPDATE itself, so a job that was claimed in the meantime is left
// alone without a separate read.
void PrintJobStore::moveToDraft(std::int64_t jobID) {
    database_.run(
        "UPDATE jobs SET status = 'draft', queue_order = NULL, failed_reason = NULL "
        "WHERE id = ? AND status IN ('queued', 'failed')",
        {SQLValue::integer(jobID)});
}

// Has to run before the first claim of a session, because it cannot tell a leftover printing job
// from one really being printed. The keys stay, so the jobs keep their places in the listing.
void PrintJobStore::failInterruptedJobs() {
    database_.run(
        "UPDATE jobs SET status = 'failed', "
        "failed_reason = 'interrupted — the app quit while this job was printing' "
        "WHERE status = 'printing'");
}

// Sorts exactly as claimNextQueuedJobID does, so queued jobs are listed in the order they will be
// claimed. Failed jobs appear among them but are passed over by the claim.
std::vector<PrintJobRecord> PrintJobStore::queueContents() {
    std::vector<PrintJobRecord> result;
    for (const SQLRow& row : database_.query(jobQuery() + " WHERE jobs.status IN ('queued', 'printing', 'failed') "
                                                          "ORDER BY COALESCE(jobs.queue_order, jobs.id), jobs.id")) {
        result.emplace_back(row);
    }
    return result;
}

// Counts waiting jobs only, so it can be lower than the number of rows queueContents returns.
std::int64_t PrintJobStore::queuedCount() {
    return database_.scalarInteger("SELECT COUNT(*) FROM jobs WHERE status = 'queued'").value_or(0);
}

}  // namespace jobs
