/*
 * Turns job records and the worker's state into the texts and button states of a print-queue
 * window, and carries out that window's store operations. The text functions only read their
 * arguments and build on one another: cellText picks by column and defers to statusText or
 * mediaText, while controls matches a paused text against the failure lines of the listed jobs.
 * The store functions open a PrintJobStore on the database passed in for the one call, accept a
 * null database and swallow standard exceptions. The sweep of interrupted jobs must first win the
 * process-wide queue lock.
 */
#include "app/jobs/print_queue_presentation.h"

#include "app/jobs/print_queue_lock.h"
#include "platform/imaging/image_files.h"

#include <algorithm>
#include <array>
#include <exception>

using namespace documents;

namespace jobs {

namespace PrintQueuePresentation {

namespace {

// The columns a position picks, in order.
constexpr std::array<Column, 6> positional{Column::pos,   Column::job,   Column::client,
                                           Column::media, Column::paper, Column::status};

}  // namespace

std::string identifier(Column column) {
    // Without a default label, a compiler that checks enum switches can point out a column added
    // later.
    switch (column) {
        case Column::thumbnail: return "thumbnail";
        case Column::pos: return "pos";
        case Column::job: return "job";
        case Column::client: return "client";
        case Column::media: return "media";
        case Column::paper: return "paper";
        case Column::status: return "status";
        case Column::blank: break;
    }
    return {};
}

// A known name wins over the position, so "media" at index 0 is still media. An unknown name at
// index 3 also gives media, and at index 6 blank, because the position table has six entries.
Column columnFor(std::string_view name, std::optional<std::size_t> index) {
    // Tested apart because the position table leaves it out: no index ever picks the thumbnail.
    if (name == "thumbnail") return Column::thumbnail;
    for (Column column : positional)
        if (name == identifier(column)) return column;
    // Has to come before the next line, which dereferences the index.
    if (!index) return Column::pos;
    return *index < positional.size() ? positional[*index] : Column::blank;
}

std::string statusText(const PrintJobRecord& job) {
    if (job.status == "queued") return "Queued";
    if (job.status == "printing") return "Printing\u2026";
    if (job.status == "failed") return "Failed \u2014 " + job.failedReason.value_or("unknown");
    return job.status;
}

std::string mediaText(const PrintJobRecord& job) {
    std::string text = job.mediaName.value_or("");
    // The separator goes in only after a media name: "Matte" and "High" give "Matte · High", while
    // a missing name gives just "High".
    if (job.quality) text += (text.empty() ? "" : " \u00b7 ") + *job.quality;
    return text;
}

std::string cellText(Column column, const PrintJobRecord& job, std::size_t row) {
    switch (column) {
        case Column::pos: return std::to_string(row + 1);
        case Column::job: return PrintQueueWorker::displayName(job);
        case Column::client: return job.clientName.value_or("");
        case Column::media: return mediaText(job);
        case Column::paper: return job.paperSize.value_or("");
        case Column::status: return statusText(job);
        case Column::thumbnail:
        case Column::blank: break;
    }
    return {};
}

bool showsFailure(const PrintJobRecord& job) {
    return job.status == "failed";
}

namespace {

// isStaleFailure compares this line whole with the paused text, so it takes its wording from the
// worker. Wording changed here alone would make a current failure look stale.
std::string failureLine(const PrintJobRecord& job) {
    return PrintQueueWorker::failureText(PrintQueueWorker::displayName(job), job.failedReason.value_or("unknown"));
}

// Whether a paused text names a job's failure that none of the listed jobs shows any longer.
bool isStaleFailure(const std::string& text, const std::vector<PrintJobRecord>& listed) {
    // Only a text of the form "name" failed: reason can be stale. Any other pause text is kept as
    // it is.
    if (!text.starts_with('"') || text.find("\" failed: ") == std::string::npos) return false;
    // With no jobs listed this is true, so a failure text over an empty queue counts as stale.
    return std::none_of(listed.begin(), listed.end(), [&](const PrintJobRecord& job) {
        return job.status == "failed" && failureLine(job) == text;
    });
}

}  // namespace

// The status is chosen in two steps: first from the worker's state, then possibly replaced by the
// selected job's failure. A null selection is allowed and leaves the three job buttons disabled.
Controls controls(const PrintQueueWorker::State& state, std::int64_t queuedCount, const PrintJobRecord* selected,
                  const std::vector<PrintJobRecord>& listed) {
    Controls result;
    const std::string idleLine =
        queuedCount == 0 ? "Queue idle." : std::to_string(queuedCount) + " job(s) waiting.";
    switch (state.kind()) {
        case PrintQueueWorker::State::Kind::running:
            result.startPauseTitle = "Pause";
            result.status = state.text();
            break;
        case PrintQueueWorker::State::Kind::paused:
            result.startPauseTitle = "Start Queue";
            result.status = isStaleFailure(state.text(), listed) ? idleLine : state.text();
            break;
        case PrintQueueWorker::State::Kind::idle:
            result.startPauseTitle = "Start Queue";
            result.status = idleLine;
            break;
    }
    // Must follow the switch, since it overrides both the idle line and a pause text. A running
    // worker keeps its own line whatever is selected.
    if (!state.isRunning() && selected && selected->status == "failed") result.status = failureLine(*selected);
    // While the worker runs the button stays enabled even with nothing waiting, so the queue can
    // still be paused during its last job.
    result.startPauseEnabled = queuedCount > 0 || state.isRunning();
    if (selected) {
        result.moveToFrontEnabled = selected->status == "queued";
        result.retryEnabled = selected->status == "failed";
        // Only a job being printed is barred from removal.
        result.removeEnabled = selected->status != "printing";
    }
    return result;
}

platform::AlertRequest removeQuestion(const PrintJobRecord& job) {
    platform::AlertRequest request;
    request.title = "Remove \"" + job.jobName.value_or("this job") + "\" from the queue?";
    request.message =
        "The job leaves the queue without printing and stays in the job history as a saved (unprinted) job.";
    // The order matters: removeButton in the header is index 0, the first entry here.
    request.buttons = {"Remove from Queue", "Cancel"};
    request.style = platform::AlertStyle::warning;
    return request;
}

std::optional<std::size_t> rowOfJob(const std::vector<PrintJobRecord>& jobs, std::optional<std::int64_t> jobID) {
    // Two empty optionals compare equal, so without this return a missing id would match the first
    // record that has no id itself.
    if (!jobID) return std::nullopt;
    for (std::size_t row = 0; row < jobs.size(); ++row)
        if (jobs[row].id == jobID) return row;
    return std::nullopt;
}

std::optional<imaging::Image> decodeSheetThumbnail(const SQLBlob& bytes) {
    if (bytes.empty()) return std::nullopt;
    imaging::ImageReadOptions options;
    // Set before decoding, so the reader has the limit in hand. An image claiming 5000 by 4000 is
    // 20,000,000 pixels and exceeds it.
    options.maximumPixels = thumbnailMaximumPixels;
    auto decoded = imaging::readImageData(bytes, "sheet thumbnail", options);
    if (!decoded.ok() || decoded.value().empty()) return std::nullopt;
    return std::move(decoded.value());
}

// A caller cannot tell an unreadable store from an empty queue by the result.
std::vector<PrintJobRecord> readQueue(PellorDatabase* database) {
    if (!database) return {};
    try {
        return PrintJobStore(*database).queueContents();
    } catch (const std::exception&) {
        return {};
    }
}

std::int64_t readQueuedCount(PellorDatabase* database) {
    if (!database) return 0;
    try {
        return PrintJobStore(*database).queuedCount();
    } catch (const std::exception&) {
        return 0;
    }
}

namespace {

// Shared by moveToFront and retry, which check the status first; this function does not. A record
// without an id is ignored.
void placeInQueue(PellorDatabase* database, const PrintJobRecord& job, bool atFront) {
    if (!database || !job.id) return;
    try {
        PrintJobStore(*database).addToQueue(*job.id, atFront);
    } catch (const std::exception&) {
        // Not reported: the reload that follows shows what the store holds.
    }
}

}  // namespace

void moveToFront(PellorDatabase* database, const PrintJobRecord& job) {
    if (job.status == "queued") placeInQueue(database, job, true);
}

void retry(PellorDatabase* database, const PrintJobRecord& job) {
    if (job.status == "failed") placeInQueue(database, job, false);
}

void removeFromQueue(PellorDatabase* database, std::int64_t jobID) {
    if (!database) return;
    try {
        PrintJobStore(*database).moveToDraft(jobID);
    } catch (const std::exception&) {
        // As above.
    }
}

bool failInterruptedJobs(PellorDatabase* database) {
    // The null test comes first because the path is read through the pointer. A lock won here is
    // kept after the sweep, so this process goes on owning the queue.
    if (!database || !PrintQueueLock::acquireForProcess(database->path())) return false;
    try {
        PrintJobStore(*database).failInterruptedJobs();
    } catch (const std::exception&) {
        // The jobs stay "printing" until a later launch can sweep them.
    }
    return true;
}

}  // namespace PrintQueuePresentation

}  // namespace jobs
