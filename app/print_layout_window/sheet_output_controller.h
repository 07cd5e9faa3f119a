// The print layout window's output part: the background render (one at a time, on the window's render queue,
// with progress, a spinner and Cancel over the canvas, which this part makes and owns), Save Sheet, Print and
// its completion, the job history, Add to Queue, the print settings panel, the edited copies of placed images
// and the question on closing. The decisions are SheetRenderRules' and SheetPrintRules'. Main thread only,
// except reportRenderProgress.
#pragma once

#include "app/sheet/negative_export.h"
#include "app/sheet/sheet_document.h"

#include "platform/format_save_panel.h"
#include "platform/imaging/render_cancellation.h"
#include "platform/printing/print_ticket.h"
#include "platform/serial_queue.h"

#include <QPointer>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QAbstractButton;
class QObject;
class QProgressBar;
class QScrollArea;
class QString;

namespace documents {
class PellorDatabase;
}
namespace jobs {
struct CapturedJob;
}
namespace sheet {
class PrintGuidanceAccessoryController;
class SheetRenderer;
class SourceImageCache;
}  // namespace sheet

namespace print_layout_window {

class PrintLayoutPartHost;
class PrinterPaperController;
class SheetLayoutColorManagement;
struct PrintLayoutForm;

class SheetOutputController {
public:
    // The label of the window's render queue.
    static constexpr const char* renderQueueLabel = "com.brackenfold.vlm.sheetrender";

    // Printing brings the print settings in line with the sheet through the printer part; the colour group
    // holds the ticket services the output's summaries use.
    SheetOutputController(PrintLayoutPartHost& host, PrinterPaperController& printer,
                          SheetLayoutColorManagement& color);
    ~SheetOutputController();
    SheetOutputController(const SheetOutputController&) = delete;
    SheetOutputController& operator=(const SheetOutputController&) = delete;

    // ---- the background render ----
    // A save or print render is under way: the status line is left to it.
    bool isRendering = false;
    // A render step reports a message and the fraction done (0 … 1) from the render thread.
    using RenderProgress = std::function<void(const std::string& message, double fraction)>;
    // One render at a time: the step runs on the render queue with a copy of the canvas's document taken now and
    // the window's renderer; the completion runs on the main thread with its result, only when the render was
    // not cancelled and the window still exists. A request while a render runs is refused with an alert.
    template <class Result>
    void startBackgroundRender(
        const std::string& status,
        std::function<Result(sheet::SheetDocument, sheet::SheetRenderer&, const RenderProgress&)> work,
        std::function<void(Result)> completion) {
        startErasedRender(
            status,
            [work = std::move(work)](sheet::SheetDocument document, sheet::SheetRenderer& renderer,
                                     const RenderProgress& progress) {
                return std::shared_ptr<void>(std::make_shared<Result>(work(std::move(document), renderer, progress)));
            },
            [completion = std::move(completion)](std::shared_ptr<void> result) {
                completion(std::move(*std::static_pointer_cast<Result>(result)));
            });
    }
    // Cancels a running render and waits for the render thread (the window is going).
    void stopBackgroundRender();
    // Callable from any thread: the bar takes max(its value, min(fraction, 1)) and the status shows the message.
    void reportRenderProgress(const std::string& message, double fraction);
    void showRenderProgress();
    void hideRenderProgress();
    // The indicators: made once over the canvas's scroll area (on its parent) and reused; none without one.
    QProgressBar* renderProgressBarView();
    QProgressBar* renderSpinnerView();
    QAbstractButton* renderCancelButtonView();
    double renderProgressValue() const { return renderProgress_; }
    // The running render's token, none while idle.
    std::shared_ptr<imaging::RenderCancellation> activeCancellation;

    // ---- Save Sheet, Print, edited copies ----
    // The Save Sheet panel while it runs.
    platform::FormatSavePanel* activeSavePanel = nullptr;
    // The chosen file and format; none when cancelled.
    std::optional<std::pair<std::filesystem::path, sheet::NegativeFileFormat>> runSaveSheetPanel(
        const std::string& defaultName);
    // The final sheet as Save Sheet and printing render it (replaceable, so tests can hold a render).
    using SheetRender = std::function<std::optional<imaging::Image>(
        sheet::SheetRenderer& renderer, sheet::SheetDocument document, int bitsPerComponent,
        const std::optional<std::string>& label, const RenderProgress& progress, double dpi)>;
    SheetRender sheetRender;
    // The calibration sheet's render (default: unmanaged, as printed without colour management).
    std::function<std::optional<imaging::Image>(const sheet::SheetDocument& document, double dpi)> calibrationRender;
    void logRasterSize();
    // The print completion: prints the rendered sheet (none when rendering failed) and records the job.
    void printRenderedSheet(std::optional<imaging::Image> image, const sheet::SheetDocument& document);
    // What printRenderedSheet does (tests record it; empty: printRenderedPage).
    std::function<void(std::optional<imaging::Image>, const sheet::SheetDocument&)> printCompletion;
    // One image as it prints, as a new 16-bit TIFF; true when written.
    bool writeEditedCopy(const sheet::PlacedImage& image, const std::filesystem::path& url);
    // Every copy into a folder the user picks; true when all were written (the window may close).
    bool saveEditedCopies(const std::vector<sheet::PlacedImage>& images);
    void saveFormatChanged(std::size_t item);

    // ---- printing the rendered sheet, job history, queue, closing ----
    // The real second half of printSheet: (what printRenderedSheet runs when no printCompletion is installed):
    // the window is gone, the render failed or came out partly black (the user may still print), else the page
    // set-up, the ticket, the geometry log and the print operation with its panel, modal for the window.
    void printRenderedPage(std::optional<imaging::Image> image, const sheet::SheetDocument& document);
    // The window's colour-management and RIP choices into a ticket's print settings; only the colour-matching
    // mode with `colorMatchingOnly`.
    void prepareTicket(printing::PrintTicket& ticket, bool colorMatchingOnly = false);
    // The print panel's pane for the sheet's path; none without a print domain for the printer-managed modes.
    std::shared_ptr<sheet::PrintGuidanceAccessoryController> makePrintGuidanceAccessory(sheet::PixelColorMode mode);
    // The print operation ended: the pending sheet is taken; a printed one adopts the used ticket and is recorded.
    void sheetPrintOperationDidRun(bool success, const printing::PrintTicket& used);
    // The sheet being printed, between the start of the operation and its end.
    std::optional<sheet::SheetDocument> pendingJobCapture;
    // Records the sheet as a job with the status: captured here, thumbnails, digests and the insert on the job
    // history queue; `completion` gets the new id (none when nothing was stored) on the main thread, only while
    // the window exists. With the store closed it is told at once.
    using JobCompletion = std::function<void(std::optional<std::int64_t> jobID)>;
    void recordJobHistory(const sheet::SheetDocument& document, const printing::PrintTicket& ticket,
                          const std::string& status, JobCompletion completion);
    // The background half: fills the thumbnails and digests and stores the job with its rows; the new id.
    static std::optional<std::int64_t> writeJobHistory(jobs::CapturedJob job, const sheet::SheetDocument& document,
                                                       const std::shared_ptr<sheet::SourceImageCache>& cache,
                                                       documents::PellorDatabase& database);
    // The queue the job history is written on (process-wide, one at a time); tests drain it.
    static platform::SerialQueue& jobHistoryQueue();
    // Lookups of the window's decoded sources for the capture.
    std::optional<sheet::PageSize> cachedPixelSize(const sheet::FileURL& url) const;
    std::optional<sheet::PageSize> cachedSourceDPI(const sheet::FileURL& url) const;
    // The database jobs are recorded in; empty: the shared store's (null while it is not open).
    std::function<documents::PellorDatabase*()> jobDatabase;
    documents::PellorDatabase* currentJobDatabase() const;
    bool runPrintSettingsPanel(const std::string& defaultButtonTitle);
    void enqueueRecordedJob(std::optional<std::int64_t> jobID);
    // What shows the print queue window after a queued sheet (empty: the queue window's launcher).
    std::function<void()> showPrintQueue;
    // Whether the window may close: asks when the sheet has images, offering to save edited copies.
    bool confirmClose();

    // Actions.
    void saveSheet(QObject*);
    void printSheet(QObject*);
    void cancelRender(QObject*);
    void exportSelectedTile(QObject*);
    // Add to Queue: the print settings panel with "Add to Queue", then the sheet recorded as queued and put at
    // the back of the queue, and the queue window brought forward.
    void addToQueue(QObject*);
    void configurePrintSettings(QObject*);

private:
    using ErasedWork =
        std::function<std::shared_ptr<void>(sheet::SheetDocument, sheet::SheetRenderer&, const RenderProgress&)>;
    void startErasedRender(const std::string& status, ErasedWork work,
                           std::function<void(std::shared_ptr<void>)> completion);
    void placeRenderIndicators();
    // Keeps the indicators placed over the canvas as `area` resizes (one watcher for all of them).
    void watchIndicatorPlacement(QScrollArea* area);
    const PrintLayoutForm& form() const;
    printing::PrintTicket& printInfo();
    void showStatus(const QString& text);

    PrintLayoutPartHost& host_;
    PrinterPaperController& printer_;
    SheetLayoutColorManagement& color_;
    std::unique_ptr<platform::SerialQueue> renderQueue_;
    double renderProgress_ = 0;
    QPointer<QProgressBar> fallbackProgressBar_, fallbackSpinner_;
    QPointer<QAbstractButton> fallbackCancelButton_;
    QPointer<QObject> indicatorPlacer_;
};

}  // namespace print_layout_window
