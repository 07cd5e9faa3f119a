// Printing the rendered sheet, recording printed and queued sheets, Add to Queue and the close confirmation of
// the print layout window. The texts and checks are SheetPrintRules'; this file runs them on the window.
#include "app/print_layout_window/sheet_output_controller.h"

#include "app/print_layout_window/print_layout_form.h"
#include "app/print_layout_window/print_layout_part_host.h"
#include "app/print_layout_window/printer_paper_controller.h"
#include "app/print_layout_window/sheet_layout_color_management.h"
#include "app/sheet/sheet_canvas.h"
#include "app/sheet/source_image_cache.h"

#include "app/print_layout/sheet_layout_vlm_domain.h"
#include "app/jobs/file_hasher.h"
#include "app/jobs/pellor_store.h"
#include "app/jobs/print_job_capture.h"
#include "app/print_layout/media_preset_capture.h"
#include "app/print_layout_window/print_queue_window_launcher.h"
#include "app/print_layout/sheet_print_rules.h"
#include "app/sheet/export_log.h"
#include "app/sheet/print_guidance_accessory.h"
#include "app/sheet/render_probe.h"
#include "app/sheet/sheet_print_view.h"
#include "app/sheet/sheet_renderer.h"
#include "app/sheet/unmanaged_color_target_print.h"
#include "platform/printing/page_canvas.h"
#include "platform/printing/pdf_page.h"
#include "platform/prompter.h"
#include "platform/settings.h"

#include <exception>
#include <iostream>

using namespace documents;
using namespace jobs;
using namespace print_layout;
using namespace sheet;

namespace print_layout_window {

namespace P = SheetPrintRules;

namespace {

// The print view drawn whole into a PDF page in memory, as the print operation would send it; its bytes.
std::string diagnosticPDF(printing::PrintView& view) {
    // Empty on any failure, so the caller sees a size of zero instead of a partial file.
    std::string bytes;
    const printing::PointRect bounds = view.bounds();
    printing::PdfPageLayout pageLayout;
    pageLayout.paperWidth = bounds.width;
    pageLayout.paperHeight = bounds.height;
    // The writer passes its output on in chunks; the lambda gathers them in `bytes`, which
    // therefore has to be declared before the writer.
    printing::PdfPageWriter writer(
        [&bytes](std::string_view chunk) {
            bytes.append(chunk);
            return true;
        },
        pageLayout);
    if (writer.error()) return {};
    // The page is as large as the view's bounds and the placement puts them at the page's origin,
    // so the drawing is neither scaled nor shifted even if the bounds start elsewhere.
    printing::PdfPageCanvas canvas(writer, printing::PagePlacement{bounds, {0, 0, bounds.width, bounds.height}});
    view.draw(bounds, canvas);
    // The canvas is checked first, so a page that failed while drawing is not finished. `finish`
    // reports an error as true, like the other checks.
    if (canvas.error() || writer.finish()) return {};
    return bytes;
}

// Draws the view into a PDF, probes that, and logs it against the probe of the rendered page. It
// only writes log lines; printing goes on whatever it finds.
void logDiagnosticPDF(printing::PrintView& view, const SheetRenderProbe& pageProbe) {
    SheetRenderProbe::logMemory("print: PDF diagnostic \u2014 generating");
    std::string pdf = diagnosticPDF(view);
    SheetRenderProbe::logMemory("print: PDF diagnostic \u2014 generated");
    const auto* data = reinterpret_cast<const std::uint8_t*>(pdf.data());
    // The span only points into `pdf`, which stays alive to the end of the function. The probe may
    // be none; `diagnosticPDFLine` takes that case too.
    const std::optional<SheetRenderProbe> pdfProbe =
        SheetRenderProbe::fromPDFData(std::span<const std::uint8_t>(data, pdf.size()), P::diagnosticPDFProbeWidth);
    const P::DiagnosticLine line = P::diagnosticPDFLine(pdf.size(), pdfProbe, pageProbe);
    exportLog(line.isError ? platform::LogLevel::error : platform::LogLevel::info, line.text);
}

// Standard output carries the job-history diagnostics; each line is flushed at once.
void printLine(const std::string& line) {
    std::cout << line << std::endl;
}

}  // namespace

// ---- printing ----

void SheetOutputController::printRenderedPage(std::optional<imaging::Image> image, const SheetDocument& document) {
    // Comes before anything else is touched: with the window or canvas gone, the domain's curve
    // flag and the ticket stay as they were.
    if (!host_.hasWindow() || !host_.canvas()) return;
    print_layout::SheetLayoutVLMDomain* printDomain = host_.vlmDomain();
    if (printDomain) {
        // Hands the preset flag over to this render and clears it for the next one. This precedes
        // the check of the image, so a failed render uses the flag up as well.
        printDomain->lastRenderCurvePreset = printDomain->qtrCurveWasPreset;
        printDomain->qtrCurveWasPreset = false;
    }
    if (!image) {
        // Why, when the renderer can say (a printer profile it cannot use); nothing was sent either way.
        const std::optional<std::string>& why = host_.renderer().lastFailure;
        host_.showAlert(P::printFailedTitle, why ? *why : std::string(P::renderFailedText));
        return;
    }
    SheetRenderProbe::logMemory("print: render returned to main");
    // The renderer's own probe is preferred; without one the image is measured here. Either way it
    // has to happen before the image is moved into `page` below.
    const SheetRenderProbe probe = host_.renderer().lastProbe ? *host_.renderer().lastProbe
                                                              : SheetRenderProbe(image->view(), P::fallbackProbeRows);
    if (const std::optional<std::string> text = P::partlyBlankText(probe)) {
        exportLog(platform::LogLevel::error, P::refusalLogLine(probe));
        const platform::AlertResponse answer = platform::showAlert(
            P::partlyBlankTitle, *text, {P::cancelButton, P::printAnywayButton}, platform::AlertStyle::critical);
        // Buttons are counted from 0: Cancel is 0, Print Anyway is 1. Anything but 1 stops here,
        // before the ticket is changed or a sheet is pending.
        if (answer.buttonIndex != 1) return;
    }

    // The raster already is the whole sheet, so the page set-up adds nothing: no margins, scale 1,
    // and clipping instead of spreading an overhang over further pages.
    printInfo().margins = {};
    printInfo().scaling = 1.0;
    printInfo().centeredHorizontally = true;
    printInfo().centeredVertically = true;
    printInfo().horizontalPagination = printing::Pagination::clip;
    printInfo().verticalPagination = printing::Pagination::clip;
    if (printDomain) printDomain->applyRIPPrintSettings(printInfo());
    // Runs after the RIP settings, so where both write the same setting, the value from the layout
    // stands.
    prepareTicket(printInfo());

    // Mode, paper check and job title come from the canvas's present document; the `document`
    // argument is the one kept for the job history.
    const SheetDocument& live = host_.canvas()->document();
    const PixelColorMode mode = live.layout.printedPixelColorMode();
    const printing::PaperSize paper = printing::orientedPaperSize(printInfo());
    // Moves the pixels instead of copying them; `image` must not be used after this. The page is
    // shared because the view needs it for as long as the operation draws.
    const auto page = std::make_shared<const imaging::Image>(std::move(*image));
    std::shared_ptr<printing::PrintView> view;
    if (mode == PixelColorMode::unmanagedDeviceRGB)
        view = std::make_shared<UnmanagedImagePrintView>(page, printing::PointRect{0, 0, paper.width, paper.height});
    else
        view = std::make_shared<SheetPrintView>(SheetPrintView::printableImage(page, mode),
                                                PageSize{paper.width, paper.height});
    SheetRenderProbe::logMemory("print: print view built");
    // The counter is static and so shared by all print views; it starts again from zero for this
    // operation.
    SheetPrintView::drawCount = 0;

    exportLog(platform::LogLevel::info, P::geometryLine(live.layout.paperSize, printInfo()));
    if (P::paperDisagrees(live.layout.paperSize, printInfo()))
        exportLog(platform::LogLevel::error, P::paperDisagreementLine);
    // Off unless the setting is present, as the sheet is drawn one extra time for it.
    if (platform::Settings::standard().boolValue(P::diagnosePDFKey, false)) logDiagnosticPDF(*view, probe);

    // The operation gets its own copy. The second `prepareTicket` call sets just the
    // colour-matching mode on that copy and leaves the window's ticket alone.
    printing::PrintTicket operationTicket = printInfo();
    prepareTicket(operationTicket, true);
    printing::PrintOperation operation(view, operationTicket);
    operation.panelOptions |= printing::PrintPanelOptions::showsPaperSize |
                              printing::PrintPanelOptions::showsOrientation | printing::PrintPanelOptions::showsPreview;
    // The preview would show the page converted once more by the system.
    if (mode == PixelColorMode::appManagedRGB) operation.panelOptions &= ~printing::PrintPanelOptions::showsPreview;
    // Without a name for the sheet the operation keeps its default title.
    if (const std::optional<std::string> title = PrintJobCapture::jobName(live)) operation.jobTitle = *title;
    if (auto accessory = makePrintGuidanceAccessory(mode)) operation.accessories.push_back(std::move(accessory));

    // Must be set before `run`, because the completion takes the sheet from here to record it.
    pendingJobCapture = document;
    (void)operation.run(printing::PrintModality::window,
                        [alive = host_.lifetime(), this](bool success, const printing::PrintTicket& used) {
                            // `this` is used only after the window's lifetime token could be
                            // locked; if the window has gone, the result is dropped.
                            if (alive.lock()) sheetPrintOperationDidRun(success, used);
                        });
}

// Derives the ticket's colour settings from the canvas's layout. Call it again after the layout
// changes and before the ticket is used; without a canvas the ticket stays unchanged.
void SheetOutputController::prepareTicket(printing::PrintTicket& ticket, bool colorMatchingOnly) {
    const SheetCanvas* sheet = host_.canvas();
    if (!sheet) return;
    const SheetLayout& layout = sheet->document().layout;
    const PixelColorMode printed = layout.printedPixelColorMode();
    // Unmanaged output overrides the other choices. With black and white, 16-bit and calibration
    // all switched on, an unmanaged sheet gets only calibration; any other mode gets black and
    // white and 16-bit but no calibration.
    const bool unmanaged = printed == PixelColorMode::unmanagedDeviceRGB;
    const bool applicationManaged = unmanaged || printed == PixelColorMode::appManagedRGB;
    const bool blackAndWhite = !unmanaged && layout.advancedBlackAndWhite;
    const bool calibration = unmanaged && layout.ripCalibration;
    const bool sixteenBit = !unmanaged && layout.use16BitOutput;
    // This and the calls below are made with false as well as true, so each choice is passed on
    // when it is off too.
    MediaPresetCapture::applyColorMatchingMode(ticket, applicationManaged, blackAndWhite);
    if (colorMatchingOnly) return;
    // A copy, so the queue name stays the same for all three calls while they are given the ticket
    // to change.
    const std::string printer = ticket.printer.queue;
    MediaPresetCapture::applyBlackAndWhiteColorModel(ticket, printer, blackAndWhite);
    MediaPresetCapture::applyCalibrationColorModel(ticket, printer, calibration);
    MediaPresetCapture::applyBitDepth(ticket, printer, sixteenBit);
}

std::shared_ptr<PrintGuidanceAccessoryController> SheetOutputController::makePrintGuidanceAccessory(
    PixelColorMode mode) {
    const print_layout::SheetLayoutVLMDomain* printDomain = host_.vlmDomain();
    // The two modes in which the application handles colour get a pane even without a domain; the
    // others need the domain.
    if (!printDomain && mode != PixelColorMode::appManagedRGB && mode != PixelColorMode::unmanagedDeviceRGB)
        return nullptr;
    auto accessory = std::make_shared<PrintGuidanceAccessoryController>();
    if (const SheetCanvas* sheet = host_.canvas()) {
        const SheetLayout& layout = sheet->document().layout;
        accessory->outputMode = layout.outputMode;
        // Only the file name without folder or extension is shown: a path ending in "Matte.icc"
        // gives "Matte".
        if (const std::optional<std::string> profile = layout.printedColorProfilePath())
            accessory->colorProfileName = std::filesystem::path(*profile).stem().string();
        accessory->imagesRawBesideCharts = host_.imagesRawBesideCharts();
    }
    accessory->pixelColorMode = mode;
    // Last, so the domain sees the mode and profile filled in above and can still change them.
    if (printDomain) printDomain->configureGuidance(*accessory);
    return accessory;
}

void SheetOutputController::sheetPrintOperationDidRun(bool success, const printing::PrintTicket& used) {
    // Moving from an optional leaves it engaged, so the reset is needed to make the member empty.
    // It is emptied for a cancelled print as well, so no later operation can record this sheet.
    std::optional<SheetDocument> pending = std::move(pendingJobCapture);
    pendingJobCapture.reset();
    if (!success || !pending) return;
    // The user may have changed settings in the print panel. The window's ticket takes them over
    // first, then the printer part is brought in line, and the job is recorded with the ticket
    // really used.
    MediaPresetCapture::copyTicket(used, printInfo());
    printer_.syncPrintInfo();
    recordJobHistory(*pending, used, P::doneStatus, {});
}

// ---- job history ----

PellorDatabase* SheetOutputController::currentJobDatabase() const {
    return jobDatabase ? jobDatabase() : PellorStore::shared().database();
}

std::optional<PageSize> SheetOutputController::cachedPixelSize(const FileURL& url) const {
    // Only looks at what the cache already holds; a source that is not there gives none and is not
    // decoded for this.
    const std::optional<SourceImageCache::Entry> entry = host_.sourceImageCache()->peek(url.path());
    if (!entry) return std::nullopt;
    return PageSize{entry->pixelSize.width, entry->pixelSize.height};
}

std::optional<PageSize> SheetOutputController::cachedSourceDPI(const FileURL& url) const {
    const std::optional<SourceImageCache::Entry> entry = host_.sourceImageCache()->peek(url.path());
    // A decoded source may still lack a resolution; that also gives none.
    if (!entry || !entry->sourceDPI) return std::nullopt;
    return PageSize{entry->sourceDPI->width, entry->sourceDPI->height};
}

platform::SerialQueue& SheetOutputController::jobHistoryQueue() {
    // Built on the first call and kept until the process ends, so queued writes do not depend on
    // any one window.
    static platform::SerialQueue queue("com.brackenfold.vlm.jobhistory");
    return queue;
}

void SheetOutputController::recordJobHistory(const SheetDocument& document, const printing::PrintTicket& ticket,
                                             const std::string& status, JobCompletion completion) {
    PellorDatabase* database = currentJobDatabase();
    if (!database) {
        // Called directly, before this method returns, unlike the normal path, where the
        // completion arrives later through the main queue.
        if (completion) completion(std::nullopt);
        return;
    }
    // Has to live in this scope: `services` may refer to it until the capture is done.
    const MediaPresetCaptureServices fallbackServices;
    const TicketServices& services = color_.ticketServices ? *color_.ticketServices : fallbackServices;
    CapturedJob job = PrintJobCapture::capture(
        document, ticket, PellorStore::shared().sourceApp(), status,
        [this](const FileURL& url) { return cachedPixelSize(url); },
        [this](const FileURL& url) { return cachedSourceDPI(url); }, services);
    // Only a diagnostic; the job is recorded without its medium or quality all the same.
    if (!job.record.mediaName || !job.record.quality) printLine(P::missingMediaLine(ticket.printSettings));
    // The work holds its own copies of job and document and a share of the cache, so it runs to
    // the end even if the window closes. The database is a plain pointer and must stay valid until
    // then. `mutable` lets the job be moved out.
    jobHistoryQueue().async([job = std::move(job), document, cache = host_.sourceImageCache(), database,
                             alive = host_.lifetime(), completion = std::move(completion)]() mutable {
        const std::optional<std::int64_t> id = writeJobHistory(std::move(job), document, cache, *database);
        if (!completion) return;
        // The lifetime is checked on the main thread, right before the call, not on the history
        // queue, where the window could still close in between.
        platform::MainQueue::async([alive, completion, id] {
            if (alive.lock()) completion(id);
        });
    });
}

std::optional<std::int64_t> SheetOutputController::writeJobHistory(CapturedJob job, const SheetDocument& document,
                                                                   const std::shared_ptr<SourceImageCache>& cache,
                                                                   PellorDatabase& database) {
    // A renderer of its own, working from preview detail, keeps this thread away from the window's
    // renderer; only the cache is shared.
    SheetRenderer thumbnails(cache, SheetRenderer::SourceDetail::preview);
    // The thumbnail shows the sheet as the queue rebuilds it from the record, so picture and print agree.
    const std::optional<printing::PrintTicket> ticket = PrintJobCapture::printInfo(job.record);
    // When the ticket or the document cannot be rebuilt from the record, the thumbnail falls back
    // to the document as captured.
    const std::optional<SheetDocument> rebuilt =
        ticket ? PrintJobCapture::document(job.record, job.images, *ticket) : std::nullopt;
    job.record.sheetThumbnail =
        PrintJobCapture::sheetThumbnailJPEG(rebuilt ? *rebuilt : document, [&thumbnails](const SheetDocument& sheet, double pixelsPerInch) {
            // 8 bits per component, no label and a progress callback that does nothing: the
            // thumbnail leaves the window's progress bar alone.
            return thumbnails.renderFinalSheet(
                sheet, 8, std::nullopt, [](const std::string&, double) {}, pixelsPerInch);
        });
    for (PrintJobImage& row : job.images) {
        // An unreadable file keeps its row, without digest or thumbnail.
        row.contentHash = FileHasher::sha256Hex(row.filePath);
        row.thumbnail = PrintJobCapture::imageThumbnailJPEG(row.filePath);
    }
    try {
        // Failures of the store arrive as exceptions. They end here as a logged line and no id,
        // which for a queued sheet leads to the alert in `enqueueRecordedJob`.
        return PrintJobStore(database).insert(job.record, job.images).id;
    } catch (const std::exception& error) {
        printLine(P::historyWriteFailedLine(error.what()));
        return std::nullopt;
    }
}

// ---- Add to Queue ----

void SheetOutputController::addToQueue(QObject*) {
    SheetCanvas* sheet = host_.canvas();
    if (!sheet) return;
    // Checked before the ticket is touched or the panel shown.
    if (sheet->document().images.empty()) {
        host_.showAlert(P::nothingToQueueTitle, P::emptySheetText);
        return;
    }
    // The queue prints the ticket as it is recorded: a positive through a RIP carries the RIP's keys (its curve
    // among them), as Print… sends them.
    if (print_layout::SheetLayoutVLMDomain* printDomain = host_.vlmDomain())
        printDomain->applyRIPPrintSettings(printInfo());
    if (!runPrintSettingsPanel(P::addToQueueButtonTitle)) return;
    // Copied after the panel: the job carries the paper the user confirmed.
    const SheetDocument queued = host_.canvas()->document();
    // The sheet is recorded first because the queue refers to a job by its id. Queueing follows in
    // the completion, on the main thread.
    recordJobHistory(queued, printInfo(), P::queuedStatus,
                     [alive = host_.lifetime(), this](std::optional<std::int64_t> id) {
                         if (alive.lock()) enqueueRecordedJob(id);
                     });
}

void SheetOutputController::configurePrintSettings(QObject*) {
    (void)runPrintSettingsPanel(P::applySettingsButtonTitle);
}

// Shared by Add to Queue and the plain settings command. Returns true only when the user
// confirmed.
bool SheetOutputController::runPrintSettingsPanel(const std::string& defaultButtonTitle) {
    prepareTicket(printInfo());
    platform::PrintPanelRequest request;
    // The ticket travels to the panel and back in encoded form, so the window's ticket does not
    // change while the panel is open.
    request.ticket = printInfo().encoded();
    request.defaultButtonTitle = defaultButtonTitle;
    request.showsPaperSize = true;
    request.showsOrientation = true;
    request.windowModal = true;
    if (SheetCanvas* sheet = host_.canvas()) {
        if (auto accessory = makePrintGuidanceAccessory(sheet->document().layout.printedPixelColorMode())) {
            // The view is loaded before the title, paragraphs and summary are read from the
            // accessory.
            accessory->loadView();
            request.accessories.push_back(
                {accessory->title(), accessory->paragraphs(), accessory->localizedSummaryItems()});
        }
    }
    const platform::PrintPanelResponse response = platform::Prompter::current().printPanel(request);
    // A cancelled panel changes nothing further; what `prepareTicket` wrote above remains in the
    // window's ticket.
    if (!response.confirmed) return false;
    if (response.ticket) {
        // If no ticket comes back or it cannot be decoded, the present one is kept and the
        // confirmation still counts.
        if (std::optional<printing::PrintTicket> confirmed = printing::PrintTicket::decode(*response.ticket))
            printInfo() = std::move(*confirmed);
    }
    printer_.syncPrintInfo();
    return true;
}

void SheetOutputController::enqueueRecordedJob(std::optional<std::int64_t> jobID) {
    PellorDatabase* database = currentJobDatabase();
    // No id means that recording failed. The database is looked up again because time has passed
    // since the job was captured.
    if (!jobID || !database) {
        host_.showAlert(P::queueFailedTitle, P::storeUnavailableText);
        return;
    }
    try {
        // Its own immediate transaction: the job goes to the back of the queue.
        PrintJobStore(*database).addToQueue(*jobID, false);
    } catch (const std::exception& error) {
        host_.showAlert(P::queueFailedTitle, error.what());
        return;
    }
    // Reached only once the job is in the queue; each failure above returns after its alert.
    if (showPrintQueue)
        showPrintQueue();
    else
        (void)PrintQueueWindowLauncher::showPrintQueue();
}

// ---- closing ----

bool SheetOutputController::confirmClose() {
    const SheetCanvas* sheet = host_.canvas();
    if (!sheet) return true;
    const std::vector<PlacedImage>& images = sheet->document().images;
    std::vector<PlacedImage> edited;
    // An image counts as edited when its edits are not neutral. Copies are collected, as
    // `saveEditedCopies` takes a list of its own.
    for (const PlacedImage& image : images)
        if (!image.edits.isNeutral()) edited.push_back(image);
    // Three images with one edited ask `closeQuestion(3, 1)`. When it returns no question, the
    // window closes without asking.
    const std::optional<P::CloseQuestion> question = P::closeQuestion(images.size(), edited.size());
    if (!question) return true;
    const int answer =
        platform::showAlert(question->message, question->informative, question->buttons, platform::AlertStyle::warning)
            .buttonIndex;
    // The meaning of the buttons depends on the question. Without the offer, button 0 closes and
    // any other keeps the window open.
    if (!question->offersSavingCopies) return answer == 0;
    // With the offer, button 0 saves and closes only if every copy was written, button 1 closes
    // without saving, and any other answer keeps the window open.
    if (answer == 0) return saveEditedCopies(edited);
    return answer == 1;
}

}  // namespace print_layout_window
