// Printing a view: the operation behind every print of the application. A print view draws its page in its
// own coordinates (points, y up); the operation shows the print panel (printer, copies and what the options
// ask for, with the application's accessory panes), places page 1 on the paper as the ticket says (margins,
// scaling, centring, clipping), has the view draw it whole into a PDF page and sends that page to the print
// server as one job, from a worker under the progress panel. Without panels it runs wholly on the caller's
// thread and needs no toolkit, which is how the print-queue worker prints.
#pragma once

#include "platform/printing/page_canvas.h"
#include "platform/printing/print_submission.h"
#include "platform/printing/print_ticket.h"
#include "platform/prompter.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace printing {

struct PageRange {
    int first = 1;
    int length = 1;
    friend bool operator==(const PageRange&, const PageRange&) = default;
};

// A view that prints: a frame in points (y up) and the drawing of its pages.
class PrintView {
public:
    explicit PrintView(const PointRect& frame) : frame_(frame) {}
    virtual ~PrintView() = default;
    PrintView(const PrintView&) = delete;
    PrintView& operator=(const PrintView&) = delete;

    const PointRect& frame() const { return frame_; }
    PointRect bounds() const { return {0, 0, frame_.width, frame_.height}; }
    // Whether y grows downward; print views here draw with y up.
    virtual bool isFlipped() const { return false; }

    // Asked when the operation counts its pages: the range of pages the view knows, or nothing when the
    // operation should work them out itself. Views here print one page.
    virtual std::optional<PageRange> knowsPageRange() { return PageRange{}; }
    // The part of the view that makes up a page.
    virtual PointRect rectForPage(int page) const {
        (void)page;
        return bounds();
    }
    // Draws the part of the view inside `dirtyRect` (or more) into the canvas.
    virtual void draw(const PointRect& dirtyRect, PageCanvas& canvas) = 0;
    // Whether the view's samples are the printer's own values, to be printed without colour management.
    virtual bool printsDeviceValues() const { return false; }

private:
    PointRect frame_;
};

// The panel's optional controls, as bits.
namespace PrintPanelOptions {
inline constexpr unsigned showsCopies = 1;
inline constexpr unsigned showsPageRange = 2;
inline constexpr unsigned showsPaperSize = 4;
inline constexpr unsigned showsOrientation = 8;
inline constexpr unsigned showsScaling = 16;
inline constexpr unsigned showsPrintSelection = 32;
inline constexpr unsigned showsPageSetupAccessory = 256;
inline constexpr unsigned showsPreview = 131072;
}  // namespace PrintPanelOptions

// A pane the application adds to the print panel.
class PrintPanelAccessory {
public:
    virtual ~PrintPanelAccessory() = default;
    // Builds the pane and its title; called when the panel is about to show it. Once built, the pane stays as
    // it is even when the accessory's settings change later.
    virtual void loadView() = 0;
    virtual std::string title() const = 0;
    virtual std::vector<platform::PrintAccessoryParagraph> paragraphs() const = 0;
    // The panel's summary lines, worked out each time they are asked for.
    virtual std::vector<platform::PrintSummaryItem> localizedSummaryItems() const = 0;
};

enum class PrintModality { application, window };

struct PrintOperationResult {
    bool success = false;    // the page reached the print server
    bool cancelled = false;  // the user cancelled the panel
    PrintTicket ticket;      // the ticket printed with (as the panel confirmed it)
    int jobId = 0;
    std::string error;  // why it failed
    // What kept the page from the server, and its short cause (SubmitResult's); notSent when the page was
    // never built.
    SubmitFailure failure = SubmitFailure::none;
    std::string failureDetail;
};

// The paper as the user sees it, in points: width and height swapped for landscape.
struct PaperSize {
    double width = 0;
    double height = 0;
};
PaperSize orientedPaperSize(const PrintTicket& ticket);

class PrintOperation {
public:
    // Told on the main thread, once the operation has ended, whether it printed and with which ticket.
    using Completion = std::function<void(bool success, const PrintTicket& ticket)>;
    // Shows the progress panel while `work` runs on a worker thread, and returns once it has finished.
    using ProgressPresenter =
        std::function<void(const std::string& title, PrintModality modality, const std::function<void()>& work)>;

    PrintOperation(std::shared_ptr<PrintView> view, PrintTicket ticket);
    ~PrintOperation();
    PrintOperation(const PrintOperation&) = delete;
    PrintOperation& operator=(const PrintOperation&) = delete;

    // The operation running on this thread (showing its panel, counting or drawing its page), or null.
    static PrintOperation* current();

    PrintView& view() const { return *view_; }
    // The operation's print settings: a copy of what it was made with, then as the panel confirmed them.
    const PrintTicket& printInfo() const { return ticket_; }

    bool showsPrintPanel = true;
    bool showsProgressPanel = true;
    unsigned panelOptions = PrintPanelOptions::showsCopies;
    std::string defaultButtonTitle = "Print";
    std::string jobTitle;
    std::vector<std::shared_ptr<PrintPanelAccessory>> accessories;
    // Whether a failed submission is shown in an alert (only ever when the print panel is shown).
    bool showsFailureAlert = true;
    // Limits of the submission; the process-wide ones when absent.
    std::optional<SubmitLimits> limits;

    // Runs the operation: the panel on the calling (main) thread when shown, then the page. Returns once the
    // page has been sent or has failed; `completion` follows on the main thread.
    PrintOperationResult run(PrintModality modality = PrintModality::application, const Completion& completion = {});

    // Where the page `pageRect` of a view lands on the ticket's paper: scaled by the ticket's scaling (1 when
    // it is not a positive number), shrunk to the printable area where the pagination is fit, at the top left
    // of the printable area or centred in it. Nothing for an empty page.
    static std::optional<PagePlacement> placement(const PrintTicket& ticket, const PointRect& pageRect);
    // What stays visible of a page on the ticket's paper: the paper inside its margins.
    static PointRect printableArea(const PrintTicket& ticket);

    // Installs how the progress panel is shown (the application's toolkit); none: the work runs on a worker
    // thread with nothing shown.
    static void setProgressPresenter(ProgressPresenter presenter);

private:
    std::optional<std::string> sendPage(const PointRect& pageRect, PrintOperationResult& result);

    std::shared_ptr<PrintView> view_;
    PrintTicket ticket_;
};

// What the panel's preview is handed (PrintPanelRequest::pagePreview): the view whose page 1 it draws.
struct PagePreview {
    std::shared_ptr<PrintView> view;
};

// The application's shared print settings (thread-safe). They start on US Letter portrait without a printer;
// read without a printer, they take the print server's default destination (when it names one) with the
// paper its PPD starts on.
PrintTicket sharedPrintTicket();
void setSharedPrintTicket(const PrintTicket& ticket);

}  // namespace printing
