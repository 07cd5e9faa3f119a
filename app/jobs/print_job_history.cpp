// History edits and search over the jobs table: every operation is one statement, except the copy (three, in
// the caller's transaction) and the duplicate (two transactions).
#include "app/jobs/print_job_store.h"

#include "platform/text.h"

using namespace documents;

namespace jobs {

namespace {

SQLValue optionalText(const std::optional<std::string>& text) {
    if (!text || text->empty()) return SQLValue::null();
    return SQLValue::text(*text);
}

std::vector<PrintJobRecord> decodeJobs(const std::vector<SQLRow>& rows) {
    std::vector<PrintJobRecord> jobs;
    jobs.reserve(rows.size());
    for (const SQLRow& row : rows) jobs.emplace_back(row);
    return jobs;
}

// Favourites first, then newest first.
constexpr const char* searchOrder = " ORDER BY jobs.is_favorite DESC, jobs.created_at DESC";

}  // namespace

// The search's WHERE clause and its bindings (none for a blank text), for a statement over jobs joined to
// their clients. The image paths are matched in one pass over job_images whose job ids SQLite keeps for the
// whole statement, not by a look-up of each job's images in turn.
std::pair<std::string, std::vector<SQLValue>> PrintJobStore::searchCondition(const std::optional<std::string>& text) {
    if (!text || platform::trimWhitespace(*text).empty()) return {};
    // The untrimmed text: a leading space matches only after a space.
    return {
        " WHERE jobs.job_name LIKE ? OR clients.name LIKE ? OR jobs.notes LIKE ?"
        " OR jobs.paper_size LIKE ? OR jobs.media_name LIKE ? OR clients.first_name LIKE ?"
        " OR clients.last_name LIKE ? OR clients.business LIKE ? OR clients.email LIKE ?"
        " OR jobs.id IN (SELECT job_images.job_id FROM job_images WHERE job_images.file_path LIKE ?)",
        std::vector<SQLValue>(10, SQLValue::text("%" + *text + "%"))};
}

std::vector<PrintJobRecord> PrintJobStore::searchJobs(const std::optional<std::string>& text) {
    const auto [condition, bindings] = searchCondition(text);
    return decodeJobs(database_.query(jobQuery() + condition + searchOrder, bindings));
}

std::vector<std::int64_t> PrintJobStore::searchJobIDs(const std::optional<std::string>& text) {
    const auto [condition, bindings] = searchCondition(text);
    std::vector<std::int64_t> ids;
    for (const SQLRow& row : database_.query(
             "SELECT jobs.id FROM jobs LEFT JOIN clients ON clients.id = jobs.client_id" + condition + searchOrder,
             bindings)) {
        if (const auto id = row.integer("id")) ids.push_back(*id);
    }
    return ids;
}

void PrintJobStore::updateNameAndNotes(std::int64_t jobID, const std::optional<std::string>& name,
                                       const std::optional<std::string>& notes) {
    database_.run("UPDATE jobs SET job_name = ?, notes = ? WHERE id = ?",
                  {optionalText(name), optionalText(notes), SQLValue::integer(jobID)});
}

void PrintJobStore::setFavorite(bool favorite, std::int64_t jobID) {
    database_.run("UPDATE jobs SET is_favorite = ? WHERE id = ?",
                  {SQLValue::integer(favorite ? 1 : 0), SQLValue::integer(jobID)});
}

void PrintJobStore::setColorLabel(std::int64_t label, std::int64_t jobID) {
    database_.run("UPDATE jobs SET color_label = ? WHERE id = ?", {SQLValue::integer(label), SQLValue::integer(jobID)});
}

void PrintJobStore::deleteJob(std::int64_t jobID) {
    database_.run("DELETE FROM jobs WHERE id = ?", {SQLValue::integer(jobID)});
}

std::optional<std::int64_t> PrintJobStore::copyJob(std::int64_t sourceID) {
    database_.run(
        "INSERT INTO jobs (created_at, source_app, job_name, client_id, notes, status, queue_order, paper_size, "
        "media_name, quality, qtr_curve, profile, intent, vendor_blob, blob_verified_at, sheet_thumbnail, "
        "is_favorite, color_label, sheet_settings) "
        "SELECT ?, source_app, job_name, client_id, notes, 'queued', NULL, paper_size, media_name, quality, "
        "qtr_curve, profile, intent, vendor_blob, blob_verified_at, sheet_thumbnail, is_favorite, color_label, "
        "sheet_settings "
        "FROM jobs WHERE id = ?",
        {SQLValue::real(currentJobTime()), SQLValue::integer(sourceID)});
    // No source row copies nothing, and the connection's last insert id would then name an earlier, unrelated
    // row: only a copy that inserted exactly one row has an id.
    if (database_.scalarInteger("SELECT changes()") != 1) return std::nullopt;
    const std::int64_t newID = database_.lastInsertRowID();
    database_.run(
        "INSERT INTO job_images (job_id, file_path, content_hash, w, h, x, y, margin_top, margin_right, "
        "margin_bottom, margin_left, scale, mark_style, placement, thumbnail) "
        "SELECT ?, file_path, content_hash, w, h, x, y, margin_top, margin_right, margin_bottom, margin_left, "
        "scale, mark_style, placement, thumbnail "
        "FROM job_images WHERE job_id = ? ORDER BY id",
        {SQLValue::integer(newID), SQLValue::integer(sourceID)});
    return newID;
}

std::optional<std::int64_t> PrintJobStore::duplicateAndQueue(std::int64_t sourceID) {
    const auto newID = database_.transaction([&] { return copyJob(sourceID); });
    if (!newID) return std::nullopt;
    // A failure here leaves the copy queued without a key (it sorts by its id) and is passed on.
    addToQueue(*newID, false);
    return newID;
}

std::vector<PrintJobRecord> PrintJobStore::jobsWithoutSheetThumbnail() {
    return decodeJobs(database_.query("SELECT jobs.* FROM jobs WHERE sheet_thumbnail IS NULL"));
}

std::vector<PrintJobImage> PrintJobStore::imagesWithoutThumbnail() {
    std::vector<PrintJobImage> images;
    for (const SQLRow& row : database_.query("SELECT * FROM job_images WHERE thumbnail IS NULL")) {
        images.emplace_back(row);
    }
    return images;
}

void PrintJobStore::setSheetThumbnail(const SQLBlob& jpeg, std::int64_t jobID) {
    database_.run("UPDATE jobs SET sheet_thumbnail = ? WHERE id = ?", {SQLValue::blob(jpeg), SQLValue::integer(jobID)});
}

void PrintJobStore::setThumbnail(const SQLBlob& jpeg, std::int64_t imageID) {
    database_.run("UPDATE job_images SET thumbnail = ? WHERE id = ?",
                  {SQLValue::blob(jpeg), SQLValue::integer(imageID)});
}

}  // namespace jobs
