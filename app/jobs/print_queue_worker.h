// The print-queue worker prints the store's queued jobs one after another without a print panel. For each job
// it claims the first queued job, asks the user to confirm the loaded paper whenever paper, media or quality
// differ from the last confirmed ones, checks that every source file and setting is still as queued, renders the
// sheet afresh at 720 pixels per inch, sends it with the job's saved ticket, marks it done and waits until the
// print server no longer lists the jobs it produced before it claims the next. Any failure marks the job failed
// with a short reason and pauses the queue.
//
// Threads: the worker is confined to the main thread (its state, the delegate, the alert and the store's
// done/failed marks happen there); checks, hashing, rendering, building and sending the page and the job
// listings run on its serial work queue, which receives copies of what it needs and posts results back. Work
// on the queue holds the worker weakly and does nothing once it is gone.
//
// Only one process runs the queue of a store: the first step takes the store's PrintQueueLock and keeps it.
#pragma once

#include "app/jobs/print_job_store.h"
#include "app/jobs/print_queue_services.h"
#include "app/jobs/ticket_services.h"
#include "app/sheet/sheet_document.h"
#include "app/sheet/sheet_renderer.h"
#include "platform/imaging/image.h"
#include "platform/serial_queue.h"

#include <chrono>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

namespace documents {
class PellorDatabase;
}

namespace jobs {

// The observer of the worker: the print-queue window's controller.
class PrintQueueWorkerDelegate {
public:
    virtual ~PrintQueueWorkerDelegate() = default;
    // On the main thread after every change of state and after a job was marked done.
    virtual void printQueueWorkerStateDidChange() = 0;
    // Whether the delegate's view is in a window a media checkpoint can be shown over.
    virtual bool hasWindow() const = 0;
    // Activates the application and makes that window key and front.
    virtual void bringWindowForward() = 0;
};

class PrintQueueWorker : public std::enable_shared_from_this<PrintQueueWorker> {
public:
    class State {
    public:
        enum class Kind { running, paused, idle };

        static State running(std::string text) { return State(Kind::running, std::move(text)); }
        static State paused(std::string text) { return State(Kind::paused, std::move(text)); }
        static State idle() { return State(Kind::idle, {}); }

        Kind kind() const { return kind_; }
        bool isRunning() const { return kind_ == Kind::running; }
        // The running or paused text; empty when idle.
        const std::string& text() const { return text_; }

        friend bool operator==(const State&, const State&) = default;

    private:
        State(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
        Kind kind_;
        std::string text_;
    };

    // Renders a sheet for printing at 720 pixels per inch with 8 or 16 bits per component and the label text;
    // nothing when the render fails, or throws RenderRefusal with the reason the job fails with. Called on the
    // work queue.
    using SheetRendering = std::function<std::optional<imaging::Image>(
        const sheet::SheetDocument& document, int bitsPerComponent, const std::optional<std::string>& label)>;

    struct Environment {
        // The open store, or null while it is not open.
        std::function<documents::PellorDatabase*()> database;
        std::shared_ptr<const TicketServices> ticketServices;
        std::shared_ptr<const ColorMatchingPolicy> colorMatching;  // none: the ticket's colour matching is kept
        std::shared_ptr<SheetSpooler> spooler;
        std::shared_ptr<PrinterJobLister> lister;
        std::shared_ptr<IdleSleepInhibitor> inhibitor;
        SheetRendering render;
        std::chrono::milliseconds pollInterval{3000};
        // Waits on the work queue between two looks at the printer.
        std::function<void(std::chrono::milliseconds)> sleep;
        // The process's physical memory footprint in bytes, for the delivery line.
        std::function<std::optional<std::uint64_t>()> memoryFootprint;
        // Where the two "[PrintQueue]" lines go.
        std::ostream* output = nullptr;

        // The production pieces: the shared store, the CUPS spooler, the roots' lpstat, systemd-inhibit, a fresh
        // renderer per job, a 3 s poll, standard output. Ticket services and colour matching are the print
        // layout window's and are left for the caller to set.
        static Environment standard();
    };

    static std::shared_ptr<PrintQueueWorker> make(Environment environment);
    ~PrintQueueWorker();
    PrintQueueWorker(const PrintQueueWorker&) = delete;
    PrintQueueWorker& operator=(const PrintQueueWorker&) = delete;

    // The one worker of the application; configureShared must have run (throws std::logic_error otherwise).
    static std::shared_ptr<PrintQueueWorker> shared();
    // Makes the shared worker with this environment; later calls change nothing.
    static void configureShared(Environment environment);

    // Starts or resumes the queue; nothing while running. Main thread.
    void start();

    const State& state() const { return state_; }
    // Set by the window to ask for a pause at the next step or look at the printer; cleared only by start().
    bool pauseRequested = false;
    std::weak_ptr<PrintQueueWorkerDelegate> delegate;
    const std::optional<std::string>& confirmedMediaKey() const { return confirmedMediaKey_; }
    bool holdsActivity() const { return activity_ != nullptr; }

    // "portrait", or "Job 7" for a job without a name.
    static std::string displayName(const PrintJobRecord& job);
    // paper|media|quality, each "?" when absent.
    static std::string mediaKey(const PrintJobRecord& job);
    // The informative text of the media checkpoint.
    static std::string checkpointText(const PrintJobRecord& job);
    // The identifiers in ascending text order, joined by ", ".
    static std::string joinedIDs(const std::set<std::string>& ids);
    // The reason a job records when its sheet did not reach the print server: the server unreachable, the
    // connection lost while sending, the server's refusal in its own words, or no answer; a page that was never
    // sent is the driver's refusal.
    static std::string spoolFailureReason(const SpoolFailure& failure);
    // The last path component of a path text, as a file name is shown in a reason.
    static std::string lastPathComponent(const std::string& path);
    // The paused state's text after a job failed: "portrait" failed: <reason>.
    static std::string failureText(const std::string& name, const std::string& reason);

    static constexpr const char* activityReason = "PellorPrint batch queue is printing";
    static constexpr const char* workQueueLabel = "PellorPrintQueue.worker";

private:
    struct Job {
        PrintJobRecord record;
        std::int64_t id = 0;
        std::string name;
    };
    struct Rendered {
        Job job;
        std::shared_ptr<const imaging::Image> sheet;
        sheet::SheetDocument document;
        printing::PrintTicket ticket;
        std::set<std::string> before;
    };

    explicit PrintQueueWorker(Environment environment);

    void setState(State state);
    void notifyDelegate();
    void halt(State state);
    void step();
    void mediaCheckpoint(Job job);
    void preflight(Job job);
    void spoolJob(std::shared_ptr<Rendered> rendered);
    void delivered(const Job& job, std::set<std::string> before);
    void waitForPrinter(std::set<std::string> ids);
    void requeue(std::int64_t jobID);
    // From either thread: marks the job failed, then halts on the main thread.
    static void fail(const std::weak_ptr<PrintQueueWorker>& worker, const Environment& environment, const Job& job,
                     const std::string& reason);

    Environment environment_;
    State state_ = State::idle();
    std::unique_ptr<IdleSleepActivity> activity_;
    std::optional<std::string> confirmedMediaKey_;
    std::unique_ptr<platform::SerialQueue> workQueue_;
};

// A render that refused its sheet for a reason the user can act on (a printer profile that cannot be used); the
// job fails with that reason.
class RenderRefusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The production render of a queued sheet: a new source-image cache (previews 1600 pixels) and a renderer over
// full-resolution sources, 720 pixels per inch; device-RGB sheets through `calibration` (default: the unmanaged
// calibration-sheet render). A sheet on which a source image could not be read renders
// nothing rather than a page with the picture missing; one whose printer profile cannot be used throws
// RenderRefusal with the renderer's reason.
std::optional<imaging::Image> renderQueuedSheet(
    const sheet::SheetDocument& document, int bitsPerComponent, const std::optional<std::string>& label,
    std::shared_ptr<sheet::CalibrationSheetRendering> calibration = nullptr);

}  // namespace jobs
