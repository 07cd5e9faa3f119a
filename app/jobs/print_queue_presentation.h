// What the print-queue window shows and allows, as plain functions over the store's records and the worker's
// state: the text of each cell, the status line and the enabling of the four buttons, the remove question, and
// the queue operations of the window, which never report a store error (the reload that follows shows what the
// store holds). The window itself only puts these into widgets.
#pragma once

#include "app/jobs/print_job_store.h"
#include "app/jobs/print_queue_worker.h"
#include "platform/imaging/image.h"
#include "platform/prompter.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace documents {
class PellorDatabase;
}

namespace jobs {

namespace PrintQueuePresentation {

// The content of a table column.
enum class Column { thumbnail, pos, job, client, media, paper, status, blank };

// "thumbnail", "pos", "job", "client", "media", "paper", "status"; empty for blank.
std::string identifier(Column column);

// A column known by its identifier shows that content. Any other identifier is taken by position: the column's
// index among the table's columns picks pos, job, client, media, paper, status in that order; a column that is
// not found counts as pos; the seventh column and later are blank.
Column columnFor(std::string_view identifier, std::optional<std::size_t> index);

// "Queued", "Printing…", "Failed — " + the reason (or "unknown"); any other status as stored.
std::string statusText(const PrintJobRecord& job);
// The media name and the quality, those present, joined by " · ".
std::string mediaText(const PrintJobRecord& job);
// The text of a cell; `row` is the job's row (0-based). The thumbnail and blank columns have no text.
std::string cellText(Column column, const PrintJobRecord& job, std::size_t row);
// Whether the status cell is drawn as a failure (red, with the reason as tool tip).
bool showsFailure(const PrintJobRecord& job);

// The status line, the start/pause button and the enabling of every button.
struct Controls {
    std::string status;
    std::string startPauseTitle;
    bool startPauseEnabled = false;
    bool moveToFrontEnabled = false;
    bool retryEnabled = false;
    bool removeEnabled = false;

    bool operator==(const Controls&) const = default;
};
// The status line is the worker's while it runs. Otherwise a failed job that is selected is named with its
// reason; a pause for a job's failure that no listed job still shows (the job was retried, removed or printed
// since) gives way to the idle line, as does nothing to say.
Controls controls(const PrintQueueWorker::State& state, std::int64_t queuedCount, const PrintJobRecord* selected,
                  const std::vector<PrintJobRecord>& listed);

// The question asked before a job leaves the queue: Remove "<name>" from the queue? (or "this job").
platform::AlertRequest removeQuestion(const PrintJobRecord& job);
inline constexpr int removeButton = 0;

// The row of the job with this id; none when it is not listed (or no id is given).
std::optional<std::size_t> rowOfJob(const std::vector<PrintJobRecord>& jobs, std::optional<std::int64_t> jobID);

// ----- sheet thumbnails -----

// Thumbnails may come from imported archives: anything claiming more pixels than this is not decoded (ours are
// at most 640 pixels on their longer side).
inline constexpr std::uint64_t thumbnailMaximumPixels = 16'000'000;
// The decoded thumbnail; none for bytes that do not decode or claim too many pixels.
std::optional<imaging::Image> decodeSheetThumbnail(const documents::SQLBlob& bytes);

// ----- the window's store operations: none throws -----

// The queue in order; empty when the store is not open or cannot be read.
std::vector<PrintJobRecord> readQueue(documents::PellorDatabase* database);
// The number of queued jobs; 0 when the store is not open or cannot be read.
std::int64_t readQueuedCount(documents::PellorDatabase* database);
// A queued job goes to the front of the queue; any other job is left alone.
void moveToFront(documents::PellorDatabase* database, const PrintJobRecord& job);
// A failed job goes to the back of the queue as queued, its reason cleared; any other job is left alone.
void retry(documents::PellorDatabase* database, const PrintJobRecord& job);
// The job leaves the queue for the history as a draft (the store changes only a queued or failed job).
void removeFromQueue(documents::PellorDatabase* database, std::int64_t jobID);
// At launch: every job still "printing" was cut off by the previous run and becomes failed as interrupted.
// Runs only while this process holds the store's queue lock, so a job another running copy is printing is
// never failed. Whether the sweep ran (a store error while sweeping still counts as run).
bool failInterruptedJobs(documents::PellorDatabase* database);

}  // namespace PrintQueuePresentation

}  // namespace jobs
