/*
 * Carries a print from the panel to the queue. run() sends the ticket through the print panel,
 * keeps the confirmed one, asks the view for its page rectangle and hands that to sendPage(),
 * which places, draws and submits the page, either on the calling thread or on a worker. The
 * current operation is kept per thread, while the progress presenter and the shared ticket are
 * process-wide, each behind its own mutex. Panel answers must be in the ticket before the view is
 * asked for its page, because placement and drawing depend on them.
 */
#include "platform/printing/print_operation.h"

#include "platform/printing/print_server.h"
#include "platform/printing/printer_papers.h"
#include "platform/serial_queue.h"

#include <cmath>
#include <mutex>
#include <thread>

namespace printing {

namespace {

thread_local PrintOperation* currentOperation = nullptr;

// Makes an operation the current one of this thread for a scope.
class CurrentOperation {
public:
    // Remembers the operation it replaces, so a print started inside another one gives the outer
    // one back when it ends.
    explicit CurrentOperation(PrintOperation* operation) : previous_(currentOperation) { currentOperation = operation; }
    ~CurrentOperation() { currentOperation = previous_; }
    CurrentOperation(const CurrentOperation&) = delete;
    CurrentOperation& operator=(const CurrentOperation&) = delete;

private:
    PrintOperation* previous_;
};

std::mutex& presenterMutex() {
    static std::mutex mutex;
    return mutex;
}

// Returns a reference to the one stored hook, so callers hold presenterMutex() while they read or
// replace it.
PrintOperation::ProgressPresenter& presenter() {
    static PrintOperation::ProgressPresenter hook;
    return hook;
}

std::mutex& sharedTicketMutex() {
    static std::mutex mutex;
    return mutex;
}

PrintTicket& sharedTicketStorage() {
    static PrintTicket ticket = [] {
        PrintTicket t;
        // Until a printer says otherwise, the printable area leaves the quarter-inch margins a new sheet has.
        t.paper = {"Letter", "US Letter", 612, 792, {18, 18, 576, 756}};
        return t;
    }();
    return ticket;
}

bool positiveFinite(double v) {
    return std::isfinite(v) && v > 0;
}

}  // namespace

// The ticket keeps its paper unturned; a 612 by 792 sheet in landscape comes out as 792 by 612.
PaperSize orientedPaperSize(const PrintTicket& ticket) {
    if (ticket.orientation == PageOrientation::landscape) return {ticket.paper.height, ticket.paper.width};
    return {ticket.paper.width, ticket.paper.height};
}

PrintOperation::PrintOperation(std::shared_ptr<PrintView> view, PrintTicket ticket)
    : view_(std::move(view)), ticket_(std::move(ticket)) {}

PrintOperation::~PrintOperation() = default;

PrintOperation* PrintOperation::current() {
    return currentOperation;
}

void PrintOperation::setProgressPresenter(ProgressPresenter hook) {
    std::lock_guard lock(presenterMutex());
    presenter() = std::move(hook);
}

// Nothing is clamped: margins wider than the paper give a negative size, which placement() does
// not fit to and sendPage() does not clip to.
PointRect PrintOperation::printableArea(const PrintTicket& ticket) {
    const PaperSize paper = orientedPaperSize(ticket);
    const TicketMargins& m = ticket.margins;
    return {m.left, m.top, paper.width - m.left - m.right, paper.height - m.top - m.bottom};
}

std::optional<PagePlacement> PrintOperation::placement(const PrintTicket& ticket, const PointRect& pageRect) {
    if (!positiveFinite(pageRect.width) || !positiveFinite(pageRect.height)) return std::nullopt;
    const PointRect area = printableArea(ticket);
    const double scale = positiveFinite(ticket.scaling) ? ticket.scaling : 1.0;
    double width = pageRect.width * scale;
    double height = pageRect.height * scale;
    // One factor serves both axes, so proportions hold and the tighter axis wins. In a 576 by 756
    // area, a 1152 by 1008 page gives 0.5 and 0.75, so it is drawn at 576 by 504.
    double fit = 1;
    if (ticket.horizontalPagination == Pagination::fit && area.width > 0 && width > area.width)
        fit = std::min(fit, area.width / width);
    if (ticket.verticalPagination == Pagination::fit && area.height > 0 && height > area.height)
        fit = std::min(fit, area.height / height);
    width *= fit;
    height *= fit;
    // A page larger than the area gets a negative offset when centred: 600 points in a 576 wide
    // area starting at 18 begins at 6, overhanging equally on both sides.
    const double x = area.x + (ticket.centeredHorizontally ? (area.width - width) / 2 : 0);
    const double y = area.y + (ticket.centeredVertically ? (area.height - height) / 2 : 0);
    return PagePlacement{pageRect, {x, y, width, height}};
}

// Returns the error text, or nothing once the page is sent. It fills in the job id or the failure
// cause, and leaves the success flag to run().
std::optional<std::string> PrintOperation::sendPage(const PointRect& pageRect, PrintOperationResult& result) {
    const auto placed = placement(ticket_, pageRect);
    if (!placed) {
        result.failure = SubmitFailure::notSent;
        return std::string("The page to print is empty.");
    }
    const PointRect area = printableArea(ticket_);
    std::optional<PointRect> clip;
    if (positiveFinite(area.width) && positiveFinite(area.height)) clip = area;
    const SubmitResult sent = submitDrawnPage(
        ticket_, jobTitle,
        [&](PdfPageWriter& writer) -> std::optional<std::string> {
            PdfPageCanvas canvas(writer, *placed);
            view_->draw(pageRect, canvas);
            // draw() returns nothing, so the canvas is what carries a drawing error back to the
            // submission.
            return canvas.error();
        },
        view_->printsDeviceValues(), clip, limits ? *limits : submitLimits());
    if (!sent.ok()) {
        // A failed print must not report a cause of none, so that case becomes notSent.
        result.failure = sent.failure == SubmitFailure::none ? SubmitFailure::notSent : sent.failure;
        result.failureDetail = sent.detail;
        return sent.error;
    }
    result.jobId = sent.jobId;
    return std::nullopt;
}

PrintOperationResult PrintOperation::run(PrintModality modality, const Completion& completion) {
    const CurrentOperation scope(this);
    PrintOperationResult result;
    // Every return of run() passes through here, so the ticket is always filled in and the
    // completion queued. The queued call holds copies because the operation may be gone by the
    // time it runs.
    auto finish = [&]() -> PrintOperationResult {
        result.ticket = ticket_;
        if (completion) {
            platform::MainQueue::async(
                [completion, success = result.success, ticket = ticket_] { completion(success, ticket); });
        }
        return result;
    };

    if (showsPrintPanel) {
        platform::PrintPanelRequest request;
        request.ticket = ticket_.encoded();
        request.jobTitle = jobTitle;
        request.defaultButtonTitle = defaultButtonTitle;
        request.showsPaperSize = (panelOptions & PrintPanelOptions::showsPaperSize) != 0;
        request.showsOrientation = (panelOptions & PrintPanelOptions::showsOrientation) != 0;
        request.showsPreview = (panelOptions & PrintPanelOptions::showsPreview) != 0;
        request.windowModal = modality == PrintModality::window;
        for (const auto& accessory : accessories) {
            if (!accessory) continue;
            accessory->loadView();
            request.accessories.push_back(
                {accessory->title(), accessory->paragraphs(), accessory->localizedSummaryItems()});
        }
        if (request.showsPreview) request.pagePreview = PagePreview{view_};
        const platform::PrintPanelResponse response = platform::Prompter::current().printPanel(request);
        // Cancelling leaves the ticket as it was and sets no error, so callers tell it from a
        // failure by the cancelled flag.
        if (!response.confirmed) {
            result.cancelled = true;
            return finish();
        }
        // A confirmation without a ticket prints with the settings the operation already has.
        if (response.ticket) {
            auto confirmed = PrintTicket::decode(*response.ticket);
            if (!confirmed) {
                result.error = "The print settings could not be read.";
                result.failure = SubmitFailure::notSent;
                return finish();
            }
            ticket_ = std::move(*confirmed);
        }
    }

    // The page count is asked first, as the view may check the page it is printed on.
    const std::optional<PageRange> range = view_->knowsPageRange();
    // Only the first page of the range is printed; without a range that is page 1.
    const PointRect pageRect = view_->rectForPage(range ? range->first : 1);

    std::optional<std::string> failure;
    auto work = [&] {
        // The current operation is per thread, so a worker has to set it again for the view to
        // find it while drawing.
        const CurrentOperation workerScope(this);
        failure = sendPage(pageRect, result);
    };
    if (!showsProgressPanel) {
        work();
    } else {
        ProgressPresenter show;
        {
            // The hook is copied so the lock is released before the call, which lasts as long as
            // the print.
            std::lock_guard lock(presenterMutex());
            show = presenter();
        }
        if (show) {
            show(jobTitle.empty() ? std::string("Printing") : "Printing \u201c" + jobTitle + "\u201d", modality, work);
        } else {
            std::thread worker(work);
            // The work writes to locals of run() by reference, so they must outlive it and are
            // read only after the join.
            worker.join();
        }
    }

    if (failure) {
        result.error = *failure;
        if (showsPrintPanel && showsFailureAlert)
            platform::showAlert("The page could not be printed.", *failure, {}, platform::AlertStyle::warning);
    } else {
        result.success = true;
    }
    return finish();
}

PrintTicket sharedPrintTicket() {
    {
        std::lock_guard lock(sharedTicketMutex());
        const PrintTicket& ticket = sharedTicketStorage();
        // The copy is made while the lock is still held.
        if (!ticket.printer.queue.empty() || !ticket.printer.displayName.empty()) return ticket;
    }
    // Settings without a printer take the system's default printer and the paper its driver starts on, as a
    // new session's print settings do; asked again while the server names none. The server is asked outside
    // the lock: a printer set meanwhile is kept.
    const std::optional<SystemPrinter> printer = defaultPrinter();
    const std::optional<TicketPaper> paper = printer ? queueDefaultPaper(printer->queueName) : std::nullopt;
    std::lock_guard lock(sharedTicketMutex());
    PrintTicket& ticket = sharedTicketStorage();
    // Checked again because another thread may have set a printer while the server was being
    // asked; printer and paper are then both left alone.
    if (printer && ticket.printer.queue.empty() && ticket.printer.displayName.empty()) {
        ticket.printer = {printer->queueName, printer->displayName, printer->type};
        if (paper) ticket.paper = *paper;
    }
    return ticket;
}

// Replaces the whole ticket, paper included; one without a printer makes the next
// sharedPrintTicket() ask the server again.
void setSharedPrintTicket(const PrintTicket& ticket) {
    std::lock_guard lock(sharedTicketMutex());
    sharedTicketStorage() = ticket;
}

}  // namespace printing
