// The print layout window's background render (one at a time, on the window's render queue, with progress,
// a spinner and Cancel over the canvas), Save Sheet, the Print action and the edited copies of placed images.
#include "app/print_layout_window/sheet_output_controller.h"

#include "app/print_layout_window/print_layout_form.h"
#include "app/print_layout_window/print_layout_part_host.h"
#include "app/print_layout_window/printer_paper_controller.h"
#include "app/print_layout_window/sheet_layout_color_management.h"
#include "app/sheet/sheet_canvas.h"
#include "app/sheet/source_image_cache.h"

#include "app/print_layout/sheet_layout_vlm_domain.h"
#include "app/jobs/print_job_capture.h"
#include "app/print_layout/sheet_render_rules.h"
#include "app/sheet/export_log.h"
#include "app/sheet/sheet_renderer.h"
#include "app/sheet/unmanaged_color_target_print.h"

#include "platform/imaging/image_files.h"

#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>

#include <algorithm>
#include <cmath>
#include <exception>
#include <system_error>

using namespace jobs;
using namespace print_layout;
using namespace sheet;

namespace print_layout_window {

namespace R = SheetRenderRules;

namespace {

// The bar's integer steps for the fractions 0 … 1.
constexpr int barSteps = 1000;

// Re-places the render indicators whenever the canvas's scroll area moves or changes size.
class IndicatorPlacer : public QObject {
public:
    // Parented to the scroll area, so Qt deletes the filter together with the widget it watches.
    IndicatorPlacer(QWidget* area, std::function<void()> place) : QObject(area), place_(std::move(place)) {
        area->installEventFilter(this);
    }
    // Returning false lets the scroll area handle its own resize and move events as usual; true
    // would swallow them.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Move) place_();
        return false;
    }

private:
    std::function<void()> place_;
};

// Gives the renderer's member call the shape of a SheetRender, so Save Sheet and Print can fall
// back on it when sheetRender is not set.
std::optional<imaging::Image> renderFinal(SheetRenderer& renderer, SheetDocument document, int bitsPerComponent,
                                          const std::optional<std::string>& label,
                                          const SheetOutputController::RenderProgress& progress, double dpi) {
    return renderer.renderFinalSheet(std::move(document), bitsPerComponent, label, progress, dpi);
}

}  // namespace

SheetOutputController::SheetOutputController(PrintLayoutPartHost& host, PrinterPaperController& printer,
                                             SheetLayoutColorManagement& color)
    : host_(host), printer_(printer), color_(color) {}

SheetOutputController::~SheetOutputController() = default;

const PrintLayoutForm& SheetOutputController::form() const {
    return host_.form();
}

printing::PrintTicket& SheetOutputController::printInfo() {
    return host_.printInfo();
}

void SheetOutputController::showStatus(const QString& text) {
    if (QLabel* label = form().statusLabel) label->setText(text);
}

// ---- the background render ----

void SheetOutputController::startErasedRender(const std::string& status, ErasedWork work,
                                              std::function<void(std::shared_ptr<void>)> completion) {
    // One render at a time: a second request is answered with an alert and dropped, and neither
    // its work nor its completion runs.
    if (isRendering) {
        host_.showAlert(R::stillRenderingTitle, R::stillRenderingText);
        return;
    }
    SheetCanvas* sheet = host_.canvas();
    if (!sheet) return;
    // Set on the main thread before anything is queued and cleared there when the result comes
    // back. The span between covers the whole render, including the time its result waits on the
    // main queue.
    isRendering = true;
    showStatus(QString::fromStdString(status));
    // The token is shared by the block on the render queue, the block on the main queue and
    // activeCancellation, so each can still use it after another has let go.
    auto token = std::make_shared<imaging::RenderCancellation>();
    activeCancellation = token;
    showRenderProgress();

    // A copy taken on the main thread: the render works on the sheet as it is at this moment,
    // whatever is edited while it runs.
    SheetDocument document = sheet->document();
    SheetRenderer& sheetRenderer = host_.renderer();
    if (!renderQueue_) renderQueue_ = std::make_unique<platform::SerialQueue>(renderQueueLabel);
    // The render thread reaches the window only through the main queue; the window's destructor cancels and
    // waits for this block, so the renderer outlives it.
    RenderProgress progress = [this](const std::string& message, double fraction) {
        reportRenderProgress(message, fraction);
    };
    // The lambda is mutable because it hands its document, completion and lifetime token on by
    // move. The window pointer it carries is only passed along here; it is used on the main queue,
    // after the lifetime check.
    renderQueue_->async([token, work = std::move(work), completion = std::move(completion),
                         document = std::move(document), &sheetRenderer, progress = std::move(progress),
                         alive = host_.lifetime(), this]() mutable {
        std::shared_ptr<void> result;
        {
            // The scope closes before the result goes to the main queue, so the token covers the
            // work and nothing after it.
            const imaging::RenderCancellation::Scope scope(token);
            // An exception leaves the result null and the block below is still posted. Without the
            // catch isRendering would stay true and the buttons would stay disabled.
            try {
                result = work(std::move(document), sheetRenderer, progress);
            } catch (const std::exception& error) {
                exportLog(platform::LogLevel::error, std::string("sheet render failed: ") + error.what());
            }
        }
        // All window state is changed on the main queue, never on the render thread.
        platform::MainQueue::async(
            [token, result = std::move(result), completion = std::move(completion), alive = std::move(alive), this] {
                if (!alive.lock()) return;  // the window closed meanwhile: the result is dropped
                // Cleared before the completion is called, so a completion may start another
                // render without meeting the alert above.
                isRendering = false;
                activeCancellation.reset();
                hideRenderProgress();
                // The token is asked here and not on the render thread. A cancel that comes after
                // the work has ended but before this block runs therefore still counts, and the
                // finished result is dropped.
                if (token->isCancelled()) {
                    showStatus(QString::fromUtf8(R::cancelledStatus));
                    exportLog(platform::LogLevel::info, R::cancelledLogLine);
                    return;
                }
                // Replaces the last progress message before the completion runs, so whatever
                // status the completion sets is not overwritten.
                host_.updateStatusLine();
                // The result is null when the work threw; the completion is then not called and
                // the reason is in the log.
                if (result) completion(result);
            });
    });
}

void SheetOutputController::stopBackgroundRender() {
    // Cancelling comes first because the reset below blocks the calling thread until the queue is
    // empty; in the other order it would wait for a full render. The next startErasedRender makes
    // a new queue.
    if (activeCancellation) activeCancellation->cancel();
    renderQueue_.reset();  // runs what was submitted (cancelled) and joins the render thread
}

// Called on the render thread with each report; the bar and the status label are touched only in
// the block posted to the main queue.
void SheetOutputController::reportRenderProgress(const std::string& message, double fraction) {
    platform::MainQueue::async([alive = host_.lifetime(), this, message, fraction] {
        // A report that is delivered after the window closed or after the render ended is dropped,
        // so it cannot overwrite the status line that followed.
        if (!alive.lock() || !isRendering) return;
        showStatus(QString::fromStdString(message));
        // The rule gets the value now shown as well as the new fraction, which is why the last
        // value is kept in renderProgress_.
        renderProgress_ = R::progressValue(renderProgress_, fraction);
        // The fraction becomes whole steps by rounding: 0.25 gives 250 and 0.4567 gives 457 of the
        // 1000.
        if (QProgressBar* bar = renderProgressBarView()) bar->setValue(int(std::lround(renderProgress_ * barSteps)));
    });
}

// Disables the buttons that lead to printing, then shows the indicators, making them on first use.
// hideRenderProgress is its counterpart and must run for every render that got this far, or the
// buttons stay disabled.
void SheetOutputController::showRenderProgress() {
    for (QAbstractButton* button :
         {form().printButton.data(), form().addToQueueButton.data(), form().printSettingsButton.data()})
        if (button) button->setEnabled(false);
    if (QProgressBar* spinner = renderSpinnerView()) {
        spinner->show();
        // The indicators are siblings of the scroll area, so they have to be raised to be seen
        // over it.
        spinner->raise();
    }
    if (QProgressBar* bar = renderProgressBarView()) {
        // Starts again from zero; otherwise the value of the previous render would go into the
        // first call of R::progressValue.
        renderProgress_ = 0;
        bar->setValue(0);
        bar->show();
        bar->raise();
        if (QAbstractButton* cancel = renderCancelButtonView()) {
            // cancelRender disables the button after a click, so it is enabled again for each new
            // render.
            cancel->setEnabled(true);
            cancel->show();
            cancel->raise();
        }
    }
    // Comes last because the steps above may just have created the widgets, which have no place
    // until now.
    placeRenderIndicators();
}

void SheetOutputController::hideRenderProgress() {
    // Reads the members directly: the view getters would create a missing widget just to hide it.
    if (fallbackProgressBar_) fallbackProgressBar_->hide();
    if (fallbackCancelButton_) fallbackCancelButton_->hide();
    if (fallbackSpinner_) fallbackSpinner_->hide();
    for (QAbstractButton* button :
         {form().printButton.data(), form().addToQueueButton.data(), form().printSettingsButton.data()})
        if (button) button->setEnabled(true);
}

// Only asks for the end of the render. isRendering stays true and the indicators stay up until the
// block posted by startErasedRender runs, so no new render can start before the old one has let go
// of the renderer.
void SheetOutputController::cancelRender(QObject*) {
    if (!isRendering) return;
    if (activeCancellation) activeCancellation->cancel();
    // Disabled after the first click, since the request is already made; the status text shows
    // that it was taken.
    if (QAbstractButton* cancel = renderCancelButtonView()) cancel->setEnabled(false);
    showStatus(QString::fromUtf8(R::cancellingStatus));
}

void SheetOutputController::watchIndicatorPlacement(QScrollArea* area) {
    // The bar and the spinner both ask for the watch, but one filter places all the indicators, so
    // the second call does nothing.
    if (indicatorPlacer_) return;
    indicatorPlacer_ = new IndicatorPlacer(area, [alive = host_.lifetime(), this] {
        if (alive.lock()) placeRenderIndicators();
    });
}

// Makes the bar on first use and returns the same one afterwards. Gives null while there is no
// scroll area or it has no parent, so callers must check.
QProgressBar* SheetOutputController::renderProgressBarView() {
    if (fallbackProgressBar_) return fallbackProgressBar_;
    QScrollArea* area = host_.scrollArea();
    if (!area || !area->parentWidget()) return nullptr;
    // A child of the scroll area's parent and not of its content, so it stays in place while the
    // canvas scrolls.
    auto* bar = new QProgressBar(area->parentWidget());
    bar->setObjectName("renderProgressBar");
    bar->setAccessibleName("Render progress");
    bar->setRange(0, barSteps);
    bar->setTextVisible(false);
    // placeRenderIndicators reads this height back from the widget, so it is fixed before the
    // first placement.
    bar->setFixedHeight(bar->sizeHint().height());
    bar->hide();
    fallbackProgressBar_ = bar;
    watchIndicatorPlacement(area);
    return bar;
}

// Made on first use like the bar, with the same parent and the same null result when there is no
// place for it.
QProgressBar* SheetOutputController::renderSpinnerView() {
    if (fallbackSpinner_) return fallbackSpinner_;
    QScrollArea* area = host_.scrollArea();
    if (!area || !area->parentWidget()) return nullptr;
    // A busy indicator: a bar without a range runs for as long as it is shown.
    auto* spinner = new QProgressBar(area->parentWidget());
    spinner->setObjectName("renderSpinner");
    spinner->setAccessibleName("Rendering");
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    // The fixed size is what placeRenderIndicators passes on as the spinner's width and height.
    spinner->setFixedSize(96, 14);
    spinner->hide();
    fallbackSpinner_ = spinner;
    watchIndicatorPlacement(area);
    return spinner;
}

// Hangs on the bar: without a bar there is no Cancel button, and both share one parent, so their
// frames are in the same coordinates.
QAbstractButton* SheetOutputController::renderCancelButtonView() {
    if (fallbackCancelButton_) return fallbackCancelButton_;
    QProgressBar* bar = renderProgressBarView();
    if (!bar || !bar->parentWidget()) return nullptr;
    auto* button = new QPushButton(QString::fromUtf8(R::cancelButtonTitle), bar->parentWidget());
    button->setObjectName("cancelRenderButton");
    button->setAccessibleName("Cancel Render");
    button->setFixedSize(button->sizeHint());
    button->hide();
    // The button is also the context of the connection, so the connection ends with it. The click
    // goes through the host's action dispatch, by name, and not straight to cancelRender.
    QObject::connect(button, &QPushButton::clicked, button, [alive = host_.lifetime(), this, button] {
        if (alive.lock()) host_.performAction(QStringLiteral("cancelRender:"), button);
    });
    fallbackCancelButton_ = button;
    return button;
}

void SheetOutputController::placeRenderIndicators() {
    QScrollArea* area = host_.scrollArea();
    if (!area) return;
    // The area's geometry is in its parent's coordinates. The indicators have the same parent, so
    // the computed frames can be set on them without conversion.
    const QRect g = area->geometry();
    const QSize button = fallbackCancelButton_ ? fallbackCancelButton_->size() : QSize();
    const QSize spinner = fallbackSpinner_ ? fallbackSpinner_->size() : QSize();
    const R::IndicatorFrames frames = R::indicatorFrames(
        {g.x(), g.y(), g.width(), g.height()}, fallbackProgressBar_ ? fallbackProgressBar_->height() : 0,
        button.width(), button.height(), spinner.width(), spinner.height());
    const auto place = [](QWidget* widget, const R::Frame& frame) {
        if (widget) widget->setGeometry(frame.x, frame.y, frame.width, frame.height);
    };
    place(fallbackProgressBar_, frames.bar);
    place(fallbackCancelButton_, frames.cancelButton);
    place(fallbackSpinner_, frames.spinner);
}

// ---- Save Sheet ----

std::optional<std::pair<std::filesystem::path, NegativeFileFormat>> SheetOutputController::runSaveSheetPanel(
    const std::string& defaultName) {
    // The canvas may be missing here; the panel then opens with the same format choice as for a
    // sheet with 16-bit output.
    SheetCanvas* sheet = host_.canvas();
    platform::FormatSavePanelRequest request;
    request.panel.title = R::saveSheetPanelTitle;
    request.panel.suggestedName = defaultName;
    request.panel.allowedExtensions = R::allowedExtensionsForItem(0);
    request.formats = R::saveFormatTitles();
    request.selectedFormat = R::initialSaveFormatItem(!sheet || sheet->document().layout.use16BitOutput);
    const std::unique_ptr<platform::FormatSavePanel> panel = platform::FormatSavePanel::make(request);
    // Runs while the modal panel is open: each change of format swaps the allowed extensions
    // through saveFormatChanged.
    panel->setFormatChanged([alive = host_.lifetime(), this](std::size_t item) {
        if (alive.lock()) saveFormatChanged(item);
    });
    // A borrowed pointer, valid only while the panel is on screen. It is cleared as soon as
    // runModal returns, because the panel is destroyed at the end of this method.
    activeSavePanel = panel.get();
    const std::optional<std::filesystem::path> url = panel->runModal();
    activeSavePanel = nullptr;
    if (!url) return std::nullopt;
    // The format comes from the panel's selected item, not from the extension of the chosen path.
    return std::pair(*url, R::saveFormatForItem(panel->selectedFormat()));
}

void SheetOutputController::saveFormatChanged(std::size_t item) {
    if (activeSavePanel) activeSavePanel->setAllowedExtensions(R::allowedExtensionsForItem(item));
}

// Asks for the target on the main thread, then renders and writes the file in one piece of work on
// the render queue. Only the outcome, written or not, comes back to the main thread.
void SheetOutputController::saveSheet(QObject*) {
    SheetCanvas* sheet = host_.canvas();
    if (!sheet) return;
    if (sheet->document().images.empty()) {
        host_.showAlert(R::nothingToSaveTitle, R::emptySheetText);
        return;
    }
    const auto chosen = runSaveSheetPanel(R::saveSheetDefaultName);
    if (!chosen) return;
    const auto& [url, format] = *chosen;
    // Stays empty when there are no ticket services; the sheet is then rendered without a color
    // management label.
    std::optional<std::string> label;
    if (const auto& services = color_.ticketServices)
        label = PrintJobCapture::colorManagementSummary(host_.canvas()->document().layout, printInfo(), *services);

    // The path and the format are captured as copies, because the chosen pair is gone when this
    // method returns and the work runs later.
    startBackgroundRender<bool>(
        R::renderingSheetStatus,
        [render = sheetRender ? sheetRender : SheetRender(renderFinal), url = url, format = format, label](
            SheetDocument document, SheetRenderer& renderer, const RenderProgress& progress) {
            renderer.lastFailure.reset();  // a reason is only ever this render's
            return R::renderAndWriteSheet(render, renderer, std::move(document), url, format, label, progress);
        },
        [alive = host_.lifetime(), this](bool written) {
            const auto owner = alive.lock();
            if (!written && owner) {
                // The renderer's own reason is shown when it left one, the general text otherwise.
                // Reading it here is in order because the work has ended by the time the
                // completion runs.
                const std::optional<std::string>& why = host_.renderer().lastFailure;
                host_.showAlert(R::saveFailedTitle, why ? *why : std::string(R::saveFailedText));
            }
        });
}

// ---- Print ----

void SheetOutputController::logRasterSize() {
    if (SheetCanvas* sheet = host_.canvas())
        exportLog(platform::LogLevel::info, R::rasterLogLine(sheet->document().layout));
}

// Takes one of two ways: a calibration sheet, rendered without the sheet renderer and handed to
// the VLM domain, or the final page, which goes to printRenderedSheet.
void SheetOutputController::printSheet(QObject*) {
    SheetCanvas* sheet = host_.canvas();
    if (!sheet) return;
    if (sheet->document().images.empty()) {
        host_.showAlert(R::nothingToPrintTitle, R::emptySheetText);
        return;
    }
    logRasterSize();
    // syncPrintInfo: the printer part of the window brings the print settings in line with the sheet here,
    // before the render starts.
    const SheetLayout& layout = sheet->document().layout;
    // Both conditions are needed: a layout marked for RIP calibration prints as an ordinary sheet
    // when there is no VLM domain.
    if (host_.vlmDomain() && layout.ripCalibration) {
        auto render = calibrationRender ? calibrationRender : [](const SheetDocument& document, double dpi) {
            return UnmanagedColorTargetPrint().renderCalibrationSheet(document, dpi);
        };
        startBackgroundRender<std::optional<imaging::Image>>(
            R::calibrationRenderStatus,
            [render = std::move(render)](SheetDocument document, SheetRenderer&, const RenderProgress&) {
                // Ignores the sheet renderer and the progress callback, so the bar stays at zero
                // during this render.
                return render(document, R::renderDPI);
            },
            [alive = host_.lifetime(), this](std::optional<imaging::Image> image) {
                const auto owner = alive.lock();
                if (!owner) return;
                // The domain is asked for again, since it may have changed during the render. A
                // failed render is passed on as null, not kept back.
                if (print_layout::SheetLayoutVLMDomain* printDomain = host_.vlmDomain())
                    printDomain->printCalibrationSheet(image ? std::make_shared<const imaging::Image>(std::move(*image))
                                                             : nullptr);
            });
        return;
    }

    // The labels name the settings the page is printed with: those a positive through a RIP adds as well, as
    // the queue, which prints the ticket as it was sent, names them.
    std::optional<std::string> summary;
    if (const auto& services = color_.ticketServices) {
        // Works on a copy of the ticket, so the RIP settings reach the label without changing the
        // window's own print settings.
        printing::PrintTicket printed = printInfo();
        if (print_layout::SheetLayoutVLMDomain* printDomain = host_.vlmDomain())
            printDomain->applyRIPPrintSettings(printed);
        summary = PrintJobCapture::colorManagementSummary(layout, printed, *services);
    }
    const int bits = layout.use16BitOutput ? 16 : 8;
    // The print is of the sheet as it is now; later edits do not reach it.
    SheetDocument printed = sheet->document();
    startBackgroundRender<std::optional<imaging::Image>>(
        R::preparingPrintStatus,
        [render = sheetRender ? sheetRender : SheetRender(renderFinal), bits, summary](
            SheetDocument document, SheetRenderer& renderer, const RenderProgress& progress) {
            renderer.lastFailure.reset();  // a reason is only ever this render's
            return render(renderer, std::move(document), bits, summary, progress, R::renderDPI);
        },
        [alive = host_.lifetime(), this, printed = std::move(printed)](std::optional<imaging::Image> image) {
            // An empty image is passed on as well; what follows has to deal with a failed render.
            if (alive.lock()) printRenderedSheet(std::move(image), printed);
        });
}

void SheetOutputController::printRenderedSheet(std::optional<imaging::Image> image, const SheetDocument& document) {
    // When printCompletion is set it takes the place of the real print step and receives the image
    // and document unchanged.
    if (printCompletion) {
        printCompletion(std::move(image), document);
        return;
    }
    printRenderedPage(std::move(image), document);
}

// ---- edited copies ----

bool SheetOutputController::writeEditedCopy(const PlacedImage& image, const std::filesystem::path& url) {
    // Runs on the calling thread, not on the render queue, and returns false when there is no
    // canvas, no tile or a failed write.
    SheetCanvas* sheet = host_.canvas();
    if (!sheet) return false;
    const SheetDocument document = sheet->document();
    // The copy's bands share one decode (or one streamed pass) of the photograph, let go when it is written.
    const sheet::SourceImageCache::RenderScope decodeOnce;
    imaging::BandSourceRef tile = host_.renderer().renderTile(image, document);
    if (!tile) return false;
    // The copy carries the resolution it is printed at on the sheet, so it opens at its printed size.
    const std::optional<imaging::Resolution> resolution =
        R::editedCopyResolution(image.frame, tile->width(), tile->height());
    tile = imaging::withResolution(std::move(tile), resolution);
    const NegativeExporter exporter;
    // Anything but an RGB positive is written from the band source as a 16-bit TIFF. An RGB
    // positive is first rendered into one complete 16-bit bitmap.
    if (!document.layout.isRGBPositivePrint()) return exporter.write(*tile, url, NegativeFileFormat::tiff16);
    std::optional<imaging::Image> bitmap = exporter.renderRGBImage(*tile, 16);
    if (!bitmap) return false;
    // The bitmap is a separate image from the tile, so the resolution is set on it too before
    // writing.
    bitmap->setResolution(resolution);
    return bool(imaging::writeTIFF(url, *bitmap));
}

void SheetOutputController::exportSelectedTile(QObject*) {
    SheetCanvas* sheet = host_.canvas();
    if (!sheet || !sheet->anchorID()) return;
    const std::vector<PlacedImage>& images = sheet->document().images;
    const auto found = std::find_if(images.begin(), images.end(),
                                    [&](const PlacedImage& image) { return image.id == *sheet->anchorID(); });
    // The anchor may name an image that is no longer on the sheet; nothing is exported then.
    if (found == images.end()) return;
    const PlacedImage image = *found;  // the panel runs the event loop: the sheet may change meanwhile
    platform::SavePanelRequest request;
    request.title = R::exportPanelTitle;
    request.allowedExtensions = {"tiff", "tif"};
    request.suggestedName = R::editedCopyName(image.sourceURL.path());
    const std::optional<std::filesystem::path> url = platform::Prompter::current().savePanel(request);
    if (!url) return;
    if (!writeEditedCopy(image, *url)) host_.showAlert(R::exportFailedTitle, R::exportFailedText(*url));
}

// Returns true only when a folder was chosen and every copy was written. A cancelled panel gives
// false without an alert.
bool SheetOutputController::saveEditedCopies(const std::vector<PlacedImage>& images) {
    platform::OpenPanelRequest request;
    request.title = R::copiesFolderPanelTitle;
    request.prompt = R::copiesFolderPrompt;
    request.canChooseFiles = false;
    request.canChooseDirectories = true;
    request.allowsMultipleSelection = false;
    const std::vector<std::filesystem::path> chosen = platform::Prompter::current().openPanel(request);
    if (chosen.empty()) return false;
    const std::filesystem::path& folder = chosen.front();
    std::vector<std::string> failed;
    // Each copy is written before the next name is looked for, so two placements of one photograph
    // find different free names.
    for (const PlacedImage& image : images) {
        const std::filesystem::path source = image.sourceURL.path();
        // symlink_status does not follow links, so a link whose target is gone still counts as a
        // taken name. The error code keeps an unreadable path from throwing.
        const std::filesystem::path target = R::firstFreeCopyPath(folder, source, [](const std::filesystem::path& p) {
            std::error_code error;
            return std::filesystem::exists(std::filesystem::symlink_status(p, error));
        });
        // A failure does not stop the loop; the remaining images are still written and the failed
        // names are shown together at the end.
        if (!writeEditedCopy(image, target)) failed.push_back(source.filename().string());
    }
    if (!failed.empty()) {
        host_.showAlert(R::copiesFailedTitle, R::copiesFailedText(failed));
        return false;
    }
    return true;
}

}  // namespace print_layout_window
