// Shared pieces of the print-queue window tests: jobs written into a real store in any queue state, a worker
// whose renders wait at a gate, and the window opened as the application opens it.
#pragma once

#include "app/jobs/print_job_store.h"
#include "app/jobs/print_queue_worker.h"
#include "app/print_layout_window/print_queue_view_controller.h"
#include "platform/printing/print_ticket.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace queuewindow {

// A ticket for a 1 × 1 inch sheet on `queue`.
printing::PrintTicket smallTicket(const std::string& queue = "pellor-test");

struct JobSpec {
    std::optional<std::string> name = "portrait";
    std::string status = "queued";  // "queued", "printing", "failed", "draft" or "done"
    std::optional<std::string> reason{};
    std::optional<std::string> client{};
    std::optional<std::string> media = "Matte";
    std::optional<std::string> quality = "High";
    std::optional<std::string> paper = "Custom (72x72 pt)";
    std::optional<documents::SQLBlob> thumbnail{};
    std::string queue = "pellor-test";
    std::vector<std::string> files{};  // source images, placed side by side
};

// Inserts the job, puts it at the back of the queue and then gives it its status (and reason).
std::int64_t addJob(documents::PellorDatabase& database, const JobSpec& spec);

// Renders wait here until the gate opens; `entered` counts renders that reached it.
class RenderGate {
public:
    void wait();
    void open();
    int entered() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int entered_ = 0;
};

class CountingInhibitor : public jobs::IdleSleepInhibitor {
public:
    std::unique_ptr<jobs::IdleSleepActivity> begin(const std::string& reason) override;
    int begun = 0;
};

// The window's controller in `window`, when it shows one.
print_layout_window::PrintQueueViewController* controllerOf(QWidget* window);
// The application's print-queue windows.
std::vector<QWidget*> printQueueWindows();
// Deletes every print-queue window.
void deletePrintQueueWindows();

}  // namespace queuewindow
