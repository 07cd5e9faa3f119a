/*
 * Runs queued print jobs as a chain of short stages that hop between the main thread and a serial
 * work queue. A claimed job passes the paper confirmation, is checked and rendered, is spooled and
 * marked done, and is then polled for at the printer until its entries leave the listing, which
 * leads back to the next claim. The main thread owns the worker's state; closures on the work
 * queue get copies and a weak pointer and post their results back. A stage that cannot go on ends
 * the chain in a paused state, and start() begins it again.
 */
#include "app/jobs/print_queue_worker.h"

#include "app/jobs/file_hasher.h"
#include "app/jobs/pellor_store.h"
#include "app/jobs/print_job_capture.h"
#include "app/jobs/print_queue_lock.h"
#include "app/sheet/process_memory.h"
#include "app/sheet/source_image_cache.h"
#include "app/sheet/unmanaged_color_target_print.h"
#include "platform/folders.h"
#include "platform/numbers.h"
#include "platform/prompter.h"

#include <sys/stat.h>

#include <cmath>
#include <exception>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

using namespace documents;
using namespace sheet;

namespace jobs {

namespace {

constexpr const char* kAnotherCopy = "The print queue is running in another copy of this app";

// Allocated once and not freed, so it can still be locked while static objects are being
// destroyed. It guards the pointer behind sharedWorker(), so hold it before reading or setting
// that pointer.
std::mutex& sharedMutex() {
    static std::mutex* const mutex = new std::mutex;
    return *mutex;
}

// Never destroyed: work may still be on its queue while the process exits.
std::shared_ptr<PrintQueueWorker>*& sharedWorker() {
    // Null until configureShared assigns through the returned reference.
    static std::shared_ptr<PrintQueueWorker>* worker = nullptr;
    return worker;
}

// A path names a source file when something that is not a folder is there (following links).
bool sourceFileExists(const std::string& path) {
    // A link whose target is gone makes stat fail, so it counts as missing just like an absent
    // file.
    struct stat attributes {};
    return ::stat(path.c_str(), &attributes) == 0 && !S_ISDIR(attributes.st_mode);
}

// Puts the separator between entries only: {"a", "b"} with ", " gives "a, b", and an empty list
// gives an empty string.
std::string joined(const std::vector<std::string>& lines, const std::string& separator) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += separator;
        text += lines[i];
    }
    return text;
}

}  // namespace

// ----- derived values -----

std::string PrintQueueWorker::displayName(const PrintJobRecord& job) {
    if (job.jobName) return *job.jobName;
    // A record without an id reads as "Job 0".
    return "Job " + std::to_string(job.id.value_or(0));
}

// A4 paper with no media and quality "High" gives "A4|?|High". Two jobs that lack the same field
// therefore have equal keys, and the second one prints without another confirmation.
std::string PrintQueueWorker::mediaKey(const PrintJobRecord& job) {
    return job.paperSize.value_or("?") + "|" + job.mediaName.value_or("?") + "|" + job.quality.value_or("?");
}

// The paper is named even when it was not recorded, because the user has to act on it; media and
// quality appear only when the record has them.
std::string PrintQueueWorker::checkpointText(const PrintJobRecord& job) {
    std::string text = "\"" + displayName(job) + "\" prints on: " + job.paperSize.value_or("unrecorded paper");
    if (job.mediaName) text += " · media " + *job.mediaName;
    if (job.quality) text += " · " + *job.quality;
    text += "\n\nLoad that paper and confirm to continue the queue.";
    return text;
}

// The order is that of text, not of numbers: "P-10" comes before "P-9".
std::string PrintQueueWorker::joinedIDs(const std::set<std::string>& ids) {
    return joined(std::vector<std::string>(ids.begin(), ids.end()), ", ");
}

std::string PrintQueueWorker::spoolFailureReason(const SpoolFailure& failure) {
    using printing::SubmitFailure;
    // Adds the recorded detail after a colon, or leaves the phrase bare so that no reason ends in
    // a dangling ": ".
    const auto withCause = [&](const std::string& what) {
        return failure.detail.empty() ? what : what + ": " + failure.detail;
    };
    // The reasons differ in what they tell the user about printing again: after a lost connection
    // no job was queued, while after a missing answer the page may still come out. The last two
    // kinds leave the switch for the general driver text below.
    switch (failure.kind) {
        case SubmitFailure::unreachable:
            return withCause("print server unreachable");
        case SubmitFailure::cutOff:
            return withCause("connection to the print server lost while sending") + "; no job was queued";
        case SubmitFailure::refused:
            return withCause("the print server refused the job");
        case SubmitFailure::unanswered:
            return withCause("no answer from the print server after sending") + "; the page may still print";
        case SubmitFailure::none:
        case SubmitFailure::notSent:
            break;
    }
    return "the driver refused the job (spool failed)";
}

std::string PrintQueueWorker::failureText(const std::string& name, const std::string& reason) {
    return "\"" + name + "\" failed: " + reason;
}

std::string PrintQueueWorker::lastPathComponent(const std::string& path) {
    // Trailing slashes are dropped but one character is kept: "/a/b.tif/" gives "b.tif", and "//"
    // shrinks to "/".
    std::size_t end = path.size();
    while (end > 1 && path[end - 1] == '/') --end;
    const std::string trimmed = path.substr(0, end);
    // Without this case the root would be cut after its only slash and come back empty.
    if (trimmed == "/") return trimmed;
    const std::size_t slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

// ----- set-up -----

PrintQueueWorker::Environment PrintQueueWorker::Environment::standard() {
    // Ticket services are not set here, and preflight fails every job until the caller supplies
    // them.
    Environment environment;
    // Looks the store up at each call, so a store opened after the worker was made is still found.
    environment.database = [] { return PellorStore::shared().database(); };
    environment.spooler = std::make_shared<CupsSheetSpooler>();
    environment.lister = std::make_shared<LpstatJobLister>(platform::Roots::current().lpstatTool);
    environment.inhibitor = std::make_shared<SystemdIdleSleepInhibitor>();
    // The wrapper is needed because a default argument is not part of a function's type:
    // renderQueuedSheet takes four parameters, this callback three.
    environment.render = [](const SheetDocument& document, int bits, const std::optional<std::string>& label) {
        return renderQueuedSheet(document, bits, label);
    };
    environment.sleep = [](std::chrono::milliseconds interval) { std::this_thread::sleep_for(interval); };
    environment.memoryFootprint = [] { return processFootprintBytes(); };
    environment.output = &std::cout;
    return environment;
}

PrintQueueWorker::PrintQueueWorker(Environment environment)
    : environment_(std::move(environment)), workQueue_(std::make_unique<platform::SerialQueue>(workQueueLabel)) {
    // These three members are used later without a test, so they get fallbacks here. The other
    // pointers and callbacks may stay empty and are tested where they are used.
    if (!environment_.database) environment_.database = [] { return static_cast<PellorDatabase*>(nullptr); };
    if (!environment_.sleep) environment_.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
    if (!environment_.output) environment_.output = &std::cout;
}

// The worker must be owned by a shared_ptr, because its stages reach it through weak_from_this();
// without such an owner that pointer is expired and the posted work would do nothing. The
// constructor is private, which rules out make_shared.
std::shared_ptr<PrintQueueWorker> PrintQueueWorker::make(Environment environment) {
    return std::shared_ptr<PrintQueueWorker>(new PrintQueueWorker(std::move(environment)));
}

// Closures on the work queue test the weak pointer but do not lock it, so they never become the
// last owner and this destructor does not run on the very queue it waits for. Keep that when
// adding stages.
PrintQueueWorker::~PrintQueueWorker() {
    // Work still queued finds the worker gone and returns; wait for it before the queue goes.
    workQueue_.reset();
}

std::shared_ptr<PrintQueueWorker> PrintQueueWorker::shared() {
    std::lock_guard guard(sharedMutex());
    if (!sharedWorker()) throw std::logic_error("PrintQueueWorker::configureShared was not called");
    return *sharedWorker();
}

void PrintQueueWorker::configureShared(Environment environment) {
    std::lock_guard guard(sharedMutex());
    // The environment of a later call is dropped and the existing worker stays as it is.
    if (sharedWorker()) return;
    sharedWorker() = new std::shared_ptr<PrintQueueWorker>(make(std::move(environment)));
}

// ----- state -----

void PrintQueueWorker::notifyDelegate() {
    if (auto observer = delegate.lock()) observer->printQueueWorkerStateDidChange();
}

void PrintQueueWorker::setState(State state) {
    // Stored before the observer is told, so that it reads the new state from state().
    state_ = std::move(state);
    notifyDelegate();
}

// The way into every paused or idle state. The sleep inhibitor is released first, so
// holdsActivity() is already false when the observer is called.
void PrintQueueWorker::halt(State state) {
    activity_.reset();
    setState(std::move(state));
}

void PrintQueueWorker::start() {
    // The state stays running across all the asynchronous stages, so this test keeps a second
    // chain from starting beside the first. It comes before the flag is cleared, so calling
    // start() on a running queue does not cancel a requested pause.
    if (state_.isRunning()) return;
    pauseRequested = false;
    if (!activity_ && environment_.inhibitor) activity_ = environment_.inhibitor->begin(activityReason);
    setState(State::running("Starting the queue"));
    step();
}

// Gives back a job that was claimed but not confirmed for printing, so that a later start can
// claim it again.
void PrintQueueWorker::requeue(std::int64_t jobID) {
    if (PellorDatabase* database = environment_.database()) {
        try {
            PrintJobStore(*database).requeue(jobID);
        } catch (const std::exception&) {
            // The job stays "printing"; the next launch's sweep fails it as interrupted.
        }
    }
}

void PrintQueueWorker::step() {
    // The pause is looked at before claiming, so no job has to be put back.
    if (pauseRequested) return halt(State::paused("Paused"));
    PellorDatabase* database = environment_.database();
    if (!database) return halt(State::paused("The shared store is unavailable"));
    // Must come before the claim, or two processes could take jobs from the same store.
    if (!PrintQueueLock::acquireForProcess(database->path())) return halt(State::paused(kAnotherCopy));

    std::optional<PrintJobRecord> claimed;
    try {
        claimed = PrintJobStore(*database).claimNextJob();
    } catch (const std::exception& error) {
        return halt(State::paused(std::string("Queue read failed: ") + error.what()));
    }
    // An empty queue ends as idle rather than paused, and the chain stops until start() is called.
    if (!claimed) return halt(State::idle());

    Job job{*claimed, claimed->id.value_or(0), displayName(*claimed)};
    // Only the last confirmed key is kept, and it survives a pause. For papers A4, A4, A3, A4 with
    // equal media and quality the user is asked at the first, third and fourth job.
    if (confirmedMediaKey_ && *confirmedMediaKey_ == mediaKey(job.record)) {
        preflight(std::move(job));
    } else {
        mediaCheckpoint(std::move(job));
    }
}

void PrintQueueWorker::mediaCheckpoint(Job job) {
    // Held for the whole checkpoint, so the observer cannot be destroyed while the alert is open.
    const std::shared_ptr<PrintQueueWorkerDelegate> observer = delegate.lock();
    if (!observer) {
        requeue(job.id);
        return halt(State::paused("Media confirmation needed — open the Print Queue window"));
    }
    const std::string text = checkpointText(job.record);
    setState(State::running("Waiting for media confirmation — " + job.name));
    // With no window to show the alert over, the job goes back unconfirmed, just as if the user
    // had chosen to pause.
    if (!observer->hasWindow()) {
        requeue(job.id);
        return halt(State::paused("Paused at media change"));
    }
    observer->bringWindowForward();
    platform::AlertRequest alert;
    alert.title = "Media checkpoint";
    alert.message = text;
    alert.buttons = {"Paper Loaded — Print", "Pause Queue"};
    alert.style = platform::AlertStyle::warning;
    const platform::AlertResponse answer = platform::Prompter::current().alert(alert);
    // Index 0 is the first button listed above; any other answer puts the job back. The key is
    // stored only here, so a declined checkpoint is asked again.
    if (answer.buttonIndex == 0) {
        confirmedMediaKey_ = mediaKey(job.record);
        preflight(std::move(job));
    } else {
        requeue(job.id);
        halt(State::paused("Paused at media change"));
    }
}

// Static and given its own environment, so it needs no live worker: the store records the failure
// even when the worker has gone, and only the halt is skipped.
void PrintQueueWorker::fail(const std::weak_ptr<PrintQueueWorker>& worker, const Environment& environment,
                            const Job& job, const std::string& reason) {
    if (PellorDatabase* database = environment.database()) {
        try {
            PrintJobStore(*database).markFailed(job.id, reason);
        } catch (const std::exception&) {
            // Not shown: the queue pauses with the reason either way.
        }
    }
    const std::string text = failureText(job.name, reason);
    // The halt is posted because the state belongs to the main thread; the closure copies the
    // text, as the caller's job may be gone by then.
    platform::MainQueue::async([worker, text] {
        if (auto self = worker.lock()) self->halt(State::paused(text));
    });
}

// Runs the checks from cheap to costly on the work queue, where the first failure ends the
// closure. The environment is copied in, so nothing here reads the worker's members off the main
// thread.
void PrintQueueWorker::preflight(Job job) {
    setState(State::running("Pre-flight — " + job.name));
    std::weak_ptr<PrintQueueWorker> weak = weak_from_this();
    workQueue_->async([weak, environment = environment_, job = std::move(job)] {
        if (weak.expired()) return;
        // Captures by reference, so it must not outlive this closure.
        const auto failWith = [&](const std::string& reason) { fail(weak, environment, job, reason); };

        std::vector<PrintJobImage> images;
        try {
            PellorDatabase* database = environment.database();
            // Thrown into the handler below, so that a closed store is reported like any other
            // failed read.
            if (!database) throw PellorStore::notConfiguredError();
            images = PrintJobStore(*database).images(job.id);
        } catch (const std::exception& error) {
            return failWith(std::string("could not read the job's images: ") + error.what());
        }
        for (const PrintJobImage& image : images) {
            if (!sourceFileExists(image.filePath))
                return failWith("missing source file: " + lastPathComponent(image.filePath));
            if (!image.contentHash) continue;  // never hashed when nothing was recorded
            // Only a digest that was computed and differs fails the job; an empty result is not
            // taken as a change.
            const std::optional<std::string> digest = FileHasher::sha256Hex(image.filePath);
            if (digest && *digest != *image.contentHash)
                return failWith("source file changed since it was queued: " + lastPathComponent(image.filePath));
        }

        const std::optional<printing::PrintTicket> ticket = PrintJobCapture::printInfo(job.record);
        if (!ticket || !environment.ticketServices) return failWith("no readable driver ticket");
        // A single entry is enough to fail the job; the entries are joined into one reason.
        const std::vector<std::string> drift =
            PrintJobCapture::ticketDrift(job.record, *ticket, *environment.ticketServices);
        if (!drift.empty()) return failWith("settings drift — " + joined(drift, " "));
        // A page record that is there but cannot be used is never replaced by a guess at the sheet.
        if (const auto problem = PrintJobCapture::storedSheetSettings(job.record).problem) return failWith(*problem);
        std::optional<SheetDocument> document = PrintJobCapture::document(job.record, images, *ticket);
        if (!document) return failWith("the job's sheet could not be rebuilt");

        platform::MainQueue::async([weak, name = job.name] {
            if (auto self = weak.lock()) self->setState(State::running("Rendering — " + name));
        });
        const std::optional<std::string> label =
            PrintJobCapture::colorManagementSummary(document->layout, *ticket, *environment.ticketServices);
        const int bits = document->layout.use16BitOutput ? 16 : 8;
        std::optional<imaging::Image> sheet;
        try {
            // Without a render callback the sheet stays empty and the job fails below with "render
            // failed".
            if (environment.render) sheet = environment.render(*document, bits, label);
        } catch (const RenderRefusal& refusal) {
            return failWith(refusal.what());
        }
        if (!sheet || sheet->empty()) return failWith("render failed");

        auto rendered = std::make_shared<Rendered>();
        rendered->job = job;
        // Shared so that later stages pass a pointer around instead of copying the pixels.
        rendered->sheet = std::make_shared<const imaging::Image>(std::move(*sheet));
        rendered->document = std::move(*document);
        rendered->ticket = *ticket;
        // Must be taken before the page is sent: delivered() subtracts this set from a later
        // listing to find the ids that are new.
        if (environment.lister) rendered->before = environment.lister->printerJobIDs();
        platform::MainQueue::async([weak, rendered] {
            if (auto self = weak.lock()) self->spoolJob(rendered);
        });
    });
}

void PrintQueueWorker::spoolJob(std::shared_ptr<Rendered> rendered) {
    // Copied because the rendered bundle is released further down while the job is still needed.
    const Job job = rendered->job;
    setState(State::running("Spooling — " + job.name));

    printing::PrintTicket ticket = rendered->ticket;
    // Changes a copy of the ticket. The sheet is already laid out for the page, so it goes out
    // unscaled and centred, without margins, and is clipped rather than spread over more pages.
    ticket.margins = printing::TicketMargins{0, 0, 0, 0};
    ticket.scaling = 1.0;
    ticket.centeredHorizontally = true;
    ticket.centeredVertically = true;
    ticket.horizontalPagination = printing::Pagination::clip;
    ticket.verticalPagination = printing::Pagination::clip;

    const PixelColorMode mode = rendered->document.layout.printedPixelColorMode();
    // In these two modes the colour matching policy is told that the application manages colour;
    // other modes pass false.
    const bool applicationManaged = mode == PixelColorMode::appManagedRGB || mode == PixelColorMode::unmanagedDeviceRGB;
    bool monochrome = false;
    if (environment_.ticketServices) {
        const PPDColorModes modes = environment_.ticketServices->ppdColorModes(ticket.printer.queue);
        const auto colorModel = ticket.printSettings.find("ColorModel");
        // True only when the queue has a black-and-white choice and the ticket's ColorModel equals
        // it exactly. If that choice is "Gray", a ticket with "Gray" gives true; "RGB" or no entry
        // gives false.
        monochrome = modes.blackAndWhite && colorModel != ticket.printSettings.end() &&
                     colorModel->second == *modes.blackAndWhite;
    }
    if (environment_.colorMatching)
        environment_.colorMatching->applyColorMatchingMode(ticket, applicationManaged, monochrome);

    // The sheet is moved, not copied, because the closure that called this stage still holds the
    // bundle; a second pointer there could keep the pixels alive after sending.
    SheetSpoolRequest request{std::move(rendered->sheet), std::move(ticket), job.name, mode};
    std::set<std::string> before = std::move(rendered->before);
    rendered.reset();

    std::weak_ptr<PrintQueueWorker> weak = weak_from_this();
    workQueue_->async(
        [weak, environment = environment_, job, request = std::move(request), before = std::move(before)]() mutable {
            // The last point at which a vanished worker stops the page from being sent.
            if (weak.expired()) return;
            // An empty result means the page was accepted; a missing spooler is turned into a
            // failure.
            const std::optional<SpoolFailure> refused = environment.spooler
                                                             ? environment.spooler->spool(request)
                                                             : std::optional<SpoolFailure>("no spooler");
            request.sheet.reset();  // the page is gone; its memory goes before the footprint is read
            if (refused) return fail(weak, environment, job, spoolFailureReason(*refused));
            platform::MainQueue::async([weak, job, before = std::move(before)]() mutable {
                if (auto self = weak.lock()) self->delivered(job, std::move(before));
            });
        });
}

// The page has been accepted by now, so a store error is only written to the output and the queue
// goes on.
void PrintQueueWorker::delivered(const Job& job, std::set<std::string> before) {
    std::ostream& out = *environment_.output;
    if (PellorDatabase* database = environment_.database()) {
        try {
            PrintJobStore(*database).markDone(job.id);
        } catch (const std::exception& error) {
            out << "[PrintQueue] markDone failed for job " << job.id << ": " << error.what() << "\n" << std::flush;
        }
    }
    if (environment_.memoryFootprint) {
        if (const auto bytes = environment_.memoryFootprint()) {
            // 1048576 bytes count as one MB, so 157286400 bytes print as "150.0 MB".
            out << "[PrintQueue] job " << job.id << " delivered — memory footprint "
                << platform::formatFixed(static_cast<double>(*bytes) / 1048576.0, 1) << " MB\n"
                << std::flush;
        }
    }
    // The state has not changed, but the job's record has, so the observer is told directly.
    notifyDelegate();

    std::weak_ptr<PrintQueueWorker> weak = weak_from_this();
    workQueue_->async([weak, lister = environment_.lister, before = std::move(before)] {
        if (weak.expired()) return;
        std::set<std::string> ours;
        if (lister) {
            for (const std::string& id : lister->printerJobIDs()) {
                // With {P-7} listed before and {P-7, P-8} now, P-8 is waited for. Without a lister
                // the set stays empty and the queue moves on at once.
                if (!before.count(id)) ours.insert(id);
            }
        }
        platform::MainQueue::async([weak, ours = std::move(ours)]() mutable {
            if (auto self = weak.lock()) self->waitForPrinter(std::move(ours));
        });
    });
}

// One round of polling: each round posts the next one instead of looping, which leaves the main
// thread free in between.
void PrintQueueWorker::waitForPrinter(std::set<std::string> ids) {
    // Tested before the pause, which step() then handles itself with the plain "Paused" text.
    if (ids.empty()) return step();
    // The job is already marked done, so pausing here does not put it back. The ids are dropped,
    // and the next start claims a new job without waiting for them.
    if (pauseRequested) return halt(State::paused("Paused — " + joinedIDs(ids) + " still with the printer"));
    setState(State::running("Waiting for the printer — " + joinedIDs(ids)));

    std::weak_ptr<PrintQueueWorker> weak = weak_from_this();
    workQueue_->async([weak, environment = environment_, ids = std::move(ids)] {
        if (weak.expired()) return;
        // Blocks the serial queue for the interval, so a pause requested meanwhile takes effect
        // only after the next listing, and the destructor may have to wait as long.
        environment.sleep(environment.pollInterval);
        // Tested again because the worker may have gone during the wait.
        if (weak.expired()) return;
        std::set<std::string> still;
        if (environment.lister) {
            const std::set<std::string> listed = environment.lister->printerJobIDs();
            for (const std::string& id : ids) {
                // Keeps only ids that were already awaited, so the set can shrink but not grow:
                // {P-8, P-9} against a listing of {P-9, P-10} leaves {P-9}.
                if (listed.count(id)) still.insert(id);
            }
        }
        platform::MainQueue::async([weak, still = std::move(still)]() mutable {
            if (auto self = weak.lock()) self->waitForPrinter(std::move(still));
        });
    });
}

// ----- rendering -----

std::optional<imaging::Image> renderQueuedSheet(const SheetDocument& document, int bitsPerComponent,
                                                const std::optional<std::string>& label,
                                                std::shared_ptr<CalibrationSheetRendering> calibration) {
    // A new cache for each call, so that what it holds afterwards shows which sources this render
    // read.
    auto cache = std::make_shared<SourceImageCache>(1600);
    if (!calibration) calibration = std::make_shared<UnmanagedColorTargetPrint>();
    SheetRenderer renderer(cache, SheetRenderer::SourceDetail::full, std::move(calibration));
    std::optional<imaging::Image> page = renderer.renderFinalSheet(document, bitsPerComponent, label, {}, 720);
    // A recorded reason becomes an exception, which preflight turns into the job's failure text; a
    // failure without one returns nothing and reads "render failed".
    if (!page && renderer.lastFailure) throw RenderRefusal(*renderer.lastFailure);
    if (!page) return std::nullopt;
    // The renderer leaves out a picture it cannot read; a queued print must never go out without one.
    if (document.layout.pixelColorMode != PixelColorMode::unmanagedDeviceRGB) {
        for (const PlacedImage& image : document.images) {
            const PageRect& frame = image.frame;
            // A frame without a finite, positive size has nothing to show, so its missing source
            // does not fail the sheet.
            const bool drawn = std::isfinite(frame.width()) && std::isfinite(frame.height()) && frame.width() > 0 &&
                               frame.height() > 0;
            // A source absent from the cache was not read, so the whole page is withheld.
            if (drawn && !cache->peek(image.sourceURL.path())) return std::nullopt;
        }
    }
    return page;
}

}  // namespace jobs
