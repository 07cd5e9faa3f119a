/*
 * Sets up what print-queue window tests work with: stored jobs in a chosen state, a gate that
 * holds a thread, a sleep inhibitor that counts, and the open windows. A job is first inserted as
 * a draft carrying an encoded ticket, then moved on according to the requested status. The window
 * helpers recognise a print-queue window by the type of its content controller.
 */
#include "tests/app/print_layout_window/print_queue_window_support.h"

#include "app/shell/view_controllers.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <gtest/gtest.h>

using namespace documents;
using namespace jobs;

namespace queuewindow {

printing::PrintTicket smallTicket(const std::string& queue) {
    printing::PrintTicket ticket;
    ticket.printer = {queue, "Pellor Test Printer", "Pellor Test Printer"};
    ticket.paper = {"", "Custom", 72, 72, {0, 0, 72, 72}};
    ticket.margins = {9, 9, 9, 9};
    ticket.scaling = 0.5;
    ticket.printSettings["ColorModel"] = "Gray";
    return ticket;
}

std::int64_t addJob(PellorDatabase& database, const JobSpec& spec) {
    PrintJobRecord record;
    record.createdAt = 1700000000;
    record.sourceApp = "PellorDN";
    record.jobName = spec.name;
    record.clientName = spec.client;
    record.status = "draft";
    record.paperSize = spec.paper;
    record.mediaName = spec.media;
    record.quality = spec.quality;
    const std::string ticket = smallTicket(spec.queue).encoded();
    record.vendorBlob = SQLBlob(ticket.begin(), ticket.end());
    record.sheetThumbnail = spec.thumbnail;
    std::vector<PrintJobImage> images;
    // Images sit in one row, 60 wide and 66 apart: x is 6, 72, 138, which leaves gaps of 6.
    double x = 6;
    for (const std::string& file : spec.files) {
        PrintJobImage image;
        image.filePath = file;
        image.x = x;
        image.y = 6;
        image.w = image.h = 60;
        x += 66;
        images.push_back(image);
    }
    PrintJobStore jobs(database);
    const std::int64_t id = *jobs.insert(record, images).id;
    if (spec.status == "draft") return id;
    jobs.addToQueue(id, false);
    // Other states are written straight into the row after queueing, so a "printing" or "failed"
    // job needs no worker to have run.
    if (spec.status != "queued")
        database.run("UPDATE jobs SET status = ?, failed_reason = ? WHERE id = ?",
                     {SQLValue(spec.status), spec.reason ? SQLValue(*spec.reason) : SQLValue(), SQLValue(id)});
    return id;
}

// Counts the arrival before blocking, so entered() can show that a thread is held here. Waiting
// releases the mutex, which lets open() and entered() take it; once open_ is set, callers pass
// without blocking.
void RenderGate::wait() {
    std::unique_lock lock(mutex_);
    ++entered_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
}

void RenderGate::open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
}

int RenderGate::entered() const {
    std::lock_guard lock(mutex_);
    return entered_;
}

std::unique_ptr<IdleSleepActivity> CountingInhibitor::begin(const std::string&) {
    ++begun;
    return std::make_unique<IdleSleepActivity>();
}

print_layout_window::PrintQueueViewController* controllerOf(QWidget* window) {
    return dynamic_cast<print_layout_window::PrintQueueViewController*>(
        shell::ShellWindows::contentViewController(window));
}

std::vector<QWidget*> printQueueWindows() {
    std::vector<QWidget*> found;
    for (QWidget* window : shell::ShellWindows::applicationWindows())
        if (controllerOf(window)) found.push_back(window);
    return found;
}

void deletePrintQueueWindows() {
    // Deleting one window may destroy another in the list; its QPointer then turns null, and
    // deleting null does nothing.
    std::vector<QPointer<QWidget>> windows;
    for (QWidget* window : printQueueWindows()) windows.emplace_back(window);
    for (const auto& window : windows) delete window.data();
}

}  // namespace queuewindow
