// The print layout window's controller: the window titled "Print Layout" with the sheet canvas in a scroll
// area, the image list, the inspector, the output and view switches and the status line. It owns the window's
// source-image cache (shared with the canvas and the renderer), the renderer, the window's print settings and
// the rows of the image list; it is the canvas's delegate and keeps every control in line with the sheet
// through sync routines that may run any number of times. It serves three views of one window: the shell's
// (files and charts are opened in it), the print domain's (controls, output mode, status), and the canvas's.
// The controls come from a form made in code (print_layout_form.h); any control but the canvas may be missing,
// and what would touch it is skipped. installPrintLayoutWindow() registers the scene "PrintLayoutScene" and
// makes Window ▸ Print Layout… bring the open window forward or open one. Main thread only.
#pragma once

#include "app/curvefiles/correction_profile_files.h"
#include "app/curvefiles/sheet_layout_interfaces.h"
#include "app/layout/print_layout_form.h"
#include "app/layout/sheet_canvas_widget.h"
#include "app/layout/sheet_layout_color_management.h"
#include "app/sheet/negative_export.h"
#include "app/library/image_selection_row.h"
#include "app/sheet/sheet_canvas.h"
#include "app/shell/file_open_destination.h"
#include "app/shell/linearization_destinations.h"
#include "app/shell/sheet_layout_services.h"
#include "app/shell/view_controllers.h"

#include "platform/format_save_panel.h"
#include "platform/imaging/render_cancellation.h"
#include "platform/printing/print_ticket.h"
#include "platform/printing/printer_status.h"
#include "platform/serial_queue.h"
#include "platform/qt/action_router.h"

#include <QMetaObject>
#include <QPointer>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class PellorDatabase;
class QAbstractButton;
class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPoint;
class QPushButton;
class QScrollArea;
class SheetRenderer;
class PrintGuidanceAccessoryController;
struct CapturedJob;

namespace curvefiles {
class SheetLayoutVLMDomain;
struct PrinterEntry;
}  // namespace curvefiles

namespace layout {

class ImageTableModel;
using library::ImageSelectionTableViewRowViewController;

class SheetLayoutViewController : public app::ViewControllerBase,
                                  public app::SheetLayoutViewController,
                                  public curvefiles::SheetLayoutViewController,
                                  public app::DigitalNegativeCurveReceiver,
                                  public app::VLMExternalFileOpening,
                                  public SheetViewDelegate,
                                  public ColorManagementHost,
                                  public platform::ActionResponder {
public:
    static constexpr const char* storyboardName = "PrintLayoutScene";
    static constexpr const char* storyboardIdentifier = "SheetLayoutViewController";
    static constexpr const char* windowTitle = "Print Layout";
    static constexpr int contentWidth = 1000;
    static constexpr int contentHeight = 760;
    static constexpr const char* frameAutosaveName = "PellorPrintLayoutWindow";
    static constexpr const char* renderQueueLabel = "com.brackenfold.vlm.sheetrender";
    static constexpr const char* imageRowPasteboardType = "com.brackenfold.vlm.imagequeue.row";
    static constexpr double queueRowHeight = 56;
    // Open-panel image types of Add Images, in order.
    static const std::vector<std::string>& openPanelImageTypes();

    using FormBuilder = std::function<PrintLayoutForm()>;

    // `form` makes the window's controls when the view is first asked for.
    explicit SheetLayoutViewController(FormBuilder form = PrintLayoutForm::full);
    ~SheetLayoutViewController() override;
    SheetLayoutViewController(const SheetLayoutViewController&) = delete;
    SheetLayoutViewController& operator=(const SheetLayoutViewController&) = delete;

    std::string title() const override { return windowTitle; }
    // The window's content, made and set up on first use; none when the form has no canvas.
    QWidget* view() override;
    bool isViewLoaded() const override { return viewLoaded_; }
    bool hasWindow() const override;

    // The window's decoded sources; the canvas and the renderer use the same cache.
    std::shared_ptr<SourceImageCache> cache;
    // The renderer of the window's sheets, made on first use.
    SheetRenderer& renderer();
    // A save or print render is under way: the status line is left to it.
    bool isRendering = false;

    // The controls (tests and the later parts of the window read them).
    const PrintLayoutForm& form() const { return form_; }
    QCheckBox* fallbackMirrorCheckbox() const { return fallbackMirrorCheckbox_.data(); }
    const std::unordered_map<UUID, std::unique_ptr<ImageSelectionTableViewRowViewController>>& rowControllers() const {
        return rowControllers_;
    }
    bool rowProfileControlsHidden() const { return rowProfileControlsHidden_; }

    // Output-mode memory while the sheet prints positives.
    std::optional<SheetOutputMode> initialOutputMode;
    std::optional<SheetPreviewMode> previewModeBeforePositive;
    struct FilmExtras {
        double border = 0;
        bool marks = false;
        bool operator==(const FilmExtras&) const = default;
    };
    std::optional<FilmExtras> filmExtrasBeforePositive;
    std::optional<double> lastEditedMarginPoints;

    // ---- files from outside ----
    // An image is added to the sheet; a correction file goes to the canvas's anchor image.
    bool openExternalFile(const std::filesystem::path& url) override;
    const std::set<std::string>& acceptedFileExtensions() const override;
    // The image files among `urls` (by extension, any case), added as one step; nothing for none.
    void addImageFiles(const std::vector<std::filesystem::path>& urls);

    // A curve handed over by the linearization window: it becomes the sheet's default profile.
    using curvefiles::SheetLayoutViewController::correctionCurve;
    using curvefiles::SheetLayoutViewController::curveName;
    void setCorrectionCurve(std::optional<std::vector<double>> curve) override;
    void setCurveName(std::optional<std::string> name) override;

    // The canvas; none before the view is made.
    SheetCanvasWidget* sheetView() override { return form_.sheetView.data(); }
    QScrollArea* scrollArea() const { return form_.scrollArea.data(); }
    // The print domain as its own type; none without a factory.
    curvefiles::SheetLayoutVLMDomain* vlmDomain();

    // ---- the print domain's view of the controls ----
    curvefiles::LabelControl* statusLabel() override;
    curvefiles::CheckboxControl* calibrationModeCheckbox() override;
    curvefiles::CheckboxControl* blackBordersCheckbox() override;
    curvefiles::CheckboxControl* registrationMarksCheckbox() override;
    curvefiles::CheckboxControl* perImageLabelsCheckbox() override;
    curvefiles::SegmentedControl* previewModeSegmentedControl() override;
    printing::PrintTicket& printInfo() override { return printInfo_; }

    // ---- output mode and the controls that depend on it ----
    void applyCorrectionCurveAsDefaultProfile() override;
    void applyOutputMode(SheetOutputMode mode) override;
    void syncModeControls() override;
    void syncPreviewModeSegments();
    void syncCorrectionDomainControls();
    void syncMirrorCheckbox();
    void setRowProfileControlsHidden(bool hidden) override;
    void updatePrintButtonTitle() override;
    void setOpenImageEditorRamps(const std::optional<SoftProofRamps>& ramps) override {
        colorManagement_->setOpenEditorRamps(ramps);
    }
    // The connected controls shown only for negative film, in order.
    std::vector<QWidget*> negativeOnlyControls() const;

    // ---- image table, inspector, status line (also the canvas's delegate) ----
    void reloadImageTable() override;
    void syncTableSelection() override;
    void updateInspectorFields() override;
    void updateStatusLine() override;
    // Appends the note after " · " (or sets it on an empty line); nothing while rendering.
    void appendStatusNote(const std::string& note) override;
    void didFinishAddingImages(const std::vector<std::filesystem::path>& urls) override;
    // One warning alert naming every file of the add that was not placed and why.
    void didRefuseImages(const std::vector<RefusedImage>& refused) override;
    // The margin fields and the trim-mark control, from the selection or the sheet's defaults.
    void syncMarginControls();
    // The placement pop-up, field and stepper, from the stored preference.
    void syncPlacementControls();
    void updatePlacementPPIVisibility();

    // The image list's context menu for a position in its viewport: on a row, that row is selected unless it
    // already is, the list takes the keyboard focus and the menu holds the canvas's image commands; none off the
    // rows. The caller owns the menu.
    QMenu* imageTableMenu(const QPoint& viewportPosition);

    // Re-decodes the placed images' files that changed since they were decoded (all of them when forced), then
    // names the reloaded ones in the status line.
    void reloadSourceImages(bool force);

    // ---- printers, paper, page set-up, the Print item and media presets ----
    // The printer pop-up: every queue (online ones first, grouped by driver kind, the offline ones under
    // "Offline"), the current printer first as "not available" when it is gone. It asks the printer status
    // cache for a refresh whose answer rebuilds the pop-up again (once the menu closed, when it is open).
    void rebuildPrinterMenu();
    // The media-preset pop-up from the store: "Media Preset…", the names, "Save Current Settings as Preset…",
    // "Delete Preset" with the names; "Media Preset…" shown.
    void reloadMediaPresetPopUp();
    // The print settings into the sheet (paper, printable area, orientation), then the page controls, the paper
    // memory, the ticket's colour model, the sheet's colour flags, the colour controls and the canvas's summary.
    void syncPageFromPrintInfo();
    // The same sync, for the print action and its completion once the window's print settings changed.
    void syncPrintInfo() { syncPageFromPrintInfo(); }
    // The paper pop-up, the orientation switch and the printer selection, from the print settings.
    void syncPageControls();
    // "Use the last paper for this printer?" when the printer's remembered paper differs from the current one.
    void offerRememberedPaper(const std::string& printerName);
    // The warning for a queue on the generic AirPrint / IPP Everywhere driver (each time it is chosen).
    void warnAboutGenericDriver();
    // Takes over the application main menu's Print item (the first item named "print:", depth first) for
    // printSheet: while the window is key; the release gives the item its own handler back.
    void claimPrintMenuItem();
    void releasePrintMenuItem();
    QAction* claimedPrintMenuItem() const;
    // What the claimed Print item runs; empty: this controller's printSheet:.
    std::function<void(QObject* sender)> claimedPrintAction;
    // The media-preset flows.
    void saveMediaPreset();
    void applyMediaPreset(const std::string& name);
    void applyPresetColorManagement(const std::optional<std::string>& profile,
                                    const std::optional<std::string>& intent);
    // The printer pop-up's menu opened and closed: a refresh that arrives while it is open waits for the close.
    void menuWillOpen();
    void menuDidClose();
    bool isPrinterMenuOpen = false;
    bool printerMenuNeedsRebuild = false;
    // The database of the media presets; empty: the shared store's (null while it is not open).
    std::function<PellorDatabase*()> presetDatabase;
    // The cache asked for the offline printers; none: the shared one.
    std::shared_ptr<printing::PrinterStatusCache> printerStatusCache;
    // Builders of the printer pop-up: the printers in their driver groups, a section header, and an item's title
    // with a detail shown small after it ("  (not available)").
    static void appendPrinterItems(const std::vector<curvefiles::PrinterEntry>& printers, QComboBox* popUp);
    static void printerMenuHeader(const std::string& title, QComboBox* popUp);
    static void printerMenuTitle(QComboBox* popUp, int index, const std::string& name, const std::string& detail);
    // The controls (none before the view loads, or in a form without an inspector column).
    QComboBox* printerPopUp() const;
    QComboBox* paperSizePopUp() const;
    platform::SegmentedControl* orientationControl() const;
    QPushButton* mediaPresetPopUp() const;

private:
    void placePrinterControls();
    void observeKeyWindow();
    void selectMediaPreset(const QString& title);
    void printerChanged(QObject* sender);
    void paperSizeChanged(QObject* sender);
    void orientationChanged(QObject* sender);
    void runPageLayout(QObject* sender);
    void mediaPresetSelected(QObject* sender);
    void deleteMediaPresetItem(QObject* sender);
    void toggleMirrorImages(QObject* sender);
    QPointer<QComboBox> printerPopUp_, paperSizePopUp_;
    QPointer<platform::SegmentedControl> orientationControl_;
    QPointer<QPushButton> mediaPresetPopUp_;
    QPointer<QAction> claimedPrintMenuItem_;

public:
    // ---- end of printers and paper ----

    // ---- Colour management, Calibration Mode, correction domain, image editor, profile assignment ----
    // The colour group and its routines (sheet_layout_color_management.h), made with the controller; its
    // widgets sit in the inspector column of the full form.
    SheetLayoutColorManagement& colorManagement() { return *colorManagement_; }
    void syncColorManagementControls() override { colorManagement_->syncColorManagementControls(); }
    void syncCalibrationModeControls() override { colorManagement_->syncCalibrationModeControls(); }
    void rebuildColorPopUps() { colorManagement_->rebuildColorPopUps(); }
    std::vector<std::string> embeddedProfileNames() { return colorManagement_->embeddedProfileNames(); }
    // The image's "Edit Image…" and "Assign Profile…" (editSelected:, assignProfile:).
    void editSelected(QObject*) { colorManagement_->editSelected(); }
    void assignProfile(QObject* sender) { colorManagement_->assignProfile(sender); }
    SheetCanvasWidget* colorCanvas() override { return sheetView(); }
    printing::PrintTicket& colorPrintInfo() override { return printInfo_; }
    curvefiles::SheetLayoutVLMDomain* colorPrintDomain() override { return vlmDomain(); }
    bool colorViewLoaded() const override { return viewLoaded_; }
    QWidget* colorWindow() override;
    void colorApplyOutputMode(SheetOutputMode mode) override { applyOutputMode(mode); }
    void colorUpdateStatusLine() override { updateStatusLine(); }
    void colorSetStatusText(const std::string& text) override;
    void colorReloadImageTable() override { reloadImageTable(); }
    std::string colorStatusText() const;
    // ---- end of colour management ----

    // ---- the rest of the domain's view ----
    void assignProfileToSelection(const std::optional<TileProfile>& profile,
                                  const std::optional<UUID>& imageID) override;
    void showAlert(const std::string& title, const std::string& text) override;
    void applyColorMatchingMode(printing::PrintTicket& ticket, bool applicationManaged,
                                bool vendorColorRequired) override;
    bool isCalibrationTargetName(std::string_view name) const override;

    // ---- the window's actions (buttons, fields, switches, and menu items through the router) ----
    bool respondsToAction(const QString& selector) const override;
    bool validateAction(const QString& selector, const QAction* item) const override;
    void performAction(const QString& selector, QObject* sender) override;

    // ---- background render, Save Sheet, printing and edited copies (sheet_layout_render.cpp) ----
    // A render step reports a message and the fraction done (0 … 1) from the render thread.
    using RenderProgress = std::function<void(const std::string& message, double fraction)>;
    // One render at a time: the step runs on the render queue with a copy of the canvas's document taken now and
    // the window's renderer; the completion runs on the main thread with its result, only when the render was
    // not cancelled and the window still exists. A request while a render runs is refused with an alert.
    template <class Result>
    void startBackgroundRender(const std::string& status,
                               std::function<Result(SheetDocument, SheetRenderer&, const RenderProgress&)> work,
                               std::function<void(Result)> completion) {
        startErasedRender(
            status,
            [work = std::move(work)](SheetDocument document, SheetRenderer& renderer, const RenderProgress& progress) {
                return std::shared_ptr<void>(std::make_shared<Result>(work(std::move(document), renderer, progress)));
            },
            [completion = std::move(completion)](std::shared_ptr<void> result) {
                completion(std::move(*std::static_pointer_cast<Result>(result)));
            });
    }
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
    // The Save Sheet panel while it runs.
    platform::FormatSavePanel* activeSavePanel = nullptr;
    // The chosen file and format; none when cancelled.
    std::optional<std::pair<std::filesystem::path, NegativeFileFormat>> runSaveSheetPanel(const std::string& defaultName);
    // The final sheet as Save Sheet and printing render it (replaceable, so tests can hold a render).
    using SheetRender = std::function<std::optional<imaging::Image>(
        SheetRenderer& renderer, SheetDocument document, int bitsPerComponent,
        const std::optional<std::string>& label, const RenderProgress& progress, double dpi)>;
    SheetRender sheetRender;
    // The calibration sheet's render (default: unmanaged, as printed without colour management).
    std::function<std::optional<imaging::Image>(const SheetDocument& document, double dpi)> calibrationRender;
    void logRasterSize();
    // The print completion: prints the rendered sheet (none when rendering failed) and records the job.
    void printRenderedSheet(std::optional<imaging::Image> image, const SheetDocument& document);
    // What printRenderedSheet does (tests record it; the printing part of the window installs its own).
    std::function<void(std::optional<imaging::Image>, const SheetDocument&)> printCompletion;
    // One image as it prints, as a new 16-bit TIFF; true when written.
    bool writeEditedCopy(const PlacedImage& image, const std::filesystem::path& url);
    // Every copy into a folder the user picks; true when all were written (the window may close).
    bool saveEditedCopies(const std::vector<PlacedImage>& images);
    // Actions.
    void saveSheet(QObject*);
    void printSheet(QObject*);
    void cancelRender(QObject*);
    void exportSelectedTile(QObject*);
    void saveFormatChanged(QObject* sender);
    void saveFormatChanged(std::size_t item);

private:
    using ErasedWork = std::function<std::shared_ptr<void>(SheetDocument, SheetRenderer&, const RenderProgress&)>;
    void startErasedRender(const std::string& status, ErasedWork work,
                           std::function<void(std::shared_ptr<void>)> completion);
    // Cancels a running render and waits for the render thread (the window is going).
    void stopBackgroundRender();
    void placeRenderIndicators();
    std::unique_ptr<platform::SerialQueue> renderQueue_;
    double renderProgress_ = 0;
    QPointer<QProgressBar> fallbackProgressBar_, fallbackSpinner_;
    QPointer<QAbstractButton> fallbackCancelButton_;
    QPointer<QObject> indicatorPlacer_;
    // Keeps the indicators placed over the canvas as `area` resizes (one watcher for all of them).
    void watchIndicatorPlacement(QScrollArea* area);

public:
    // ---- end of background render, Save Sheet, printing and edited copies ----
    // ---- printing the rendered sheet, job history, queue, window lifecycle ----
    // The real second half of printSheet: (what printRenderedSheet runs when no printCompletion is installed):
    // the window is gone, the render failed or came out partly black (the user may still print), else the page
    // set-up, the ticket, the geometry log and the print operation with its panel, modal for the window.
    void printRenderedPage(std::optional<imaging::Image> image, const SheetDocument& document);
    // The window's colour-management and RIP choices into a ticket's print settings; only the colour-matching
    // mode with `colorMatchingOnly`.
    void prepareTicket(printing::PrintTicket& ticket, bool colorMatchingOnly = false);
    // The print panel's pane for the sheet's path; none without a print domain for the printer-managed modes.
    std::shared_ptr<PrintGuidanceAccessoryController> makePrintGuidanceAccessory(PixelColorMode mode);
    // The print operation ended: the pending sheet is taken; a printed one adopts the used ticket and is recorded.
    void sheetPrintOperationDidRun(bool success, const printing::PrintTicket& used);
    // The sheet being printed, between the start of the operation and its end.
    std::optional<SheetDocument> pendingJobCapture;
    // Records the sheet as a job with the status: captured here, thumbnails, digests and the insert on the job
    // history queue; `completion` gets the new id (none when nothing was stored) on the main thread, only while
    // the window exists. With the store closed it is told at once.
    using JobCompletion = std::function<void(std::optional<std::int64_t> jobID)>;
    void recordJobHistory(const SheetDocument& document, const printing::PrintTicket& ticket,
                          const std::string& status, JobCompletion completion);
    // The background half: fills the thumbnails and digests and stores the job with its rows; the new id.
    static std::optional<std::int64_t> writeJobHistory(CapturedJob job, const SheetDocument& document,
                                                       const std::shared_ptr<SourceImageCache>& cache,
                                                       PellorDatabase& database);
    // The queue the job history is written on (process-wide, one at a time); tests drain it.
    static platform::SerialQueue& jobHistoryQueue();
    // Lookups of the window's decoded sources for the capture.
    std::optional<PageSize> cachedPixelSize(const FileURL& url) const;
    std::optional<PageSize> cachedSourceDPI(const FileURL& url) const;
    // The database jobs are recorded in; empty: the shared store's (null while it is not open).
    std::function<PellorDatabase*()> jobDatabase;
    PellorDatabase* currentJobDatabase() const;
    // Add to Queue: the print settings panel with "Add to Queue", then the sheet recorded as queued and put at
    // the back of the queue, and the queue window brought forward.
    void addToQueue(QObject*);
    void configurePrintSettings(QObject*);
    bool runPrintSettingsPanel(const std::string& defaultButtonTitle);
    void enqueueRecordedJob(std::optional<std::int64_t> jobID);
    // What shows the print queue window after a queued sheet (empty: the queue window's launcher).
    std::function<void()> showPrintQueue;
    // Whether the window may close: asks when the sheet has images, offering to save edited copies.
    bool confirmClose();
    bool shouldClose() override { return confirmClose(); }
    // ---- end of printing the rendered sheet, job history, queue, window lifecycle ----

    // ---- image table and its rows ----
    // The table's model of the sheet's images; none before the view is made or in a form without the table.
    ImageTableModel* imageTableModel() const;
    // The row widget of table row `row`, filled from its image (name, thumbnail, profile button); none beyond
    // the images.
    QWidget* makeRowView(int row);
    // The rows' Edit… and profile buttons follow the list in the Tab order; only the current row's take the focus
    // from Tab, the others from a click.
    void updateRowTabOrder();
    // The image's row, made on first use with this controller as its delegate.
    ImageSelectionTableViewRowViewController& rowController(const PlacedImage& image);
    // The table's selected rows become the canvas selection (anchor: the current row when it is selected, else
    // the last selected row); nothing while the selection is being synced the other way.
    void syncSelectionFromTable();
    // Fills the table's menu before it opens for a right click on `clickedRow` (negative: outside the rows):
    // empty outside the rows; on an unselected row that row is selected alone; then the canvas's image menu.
    void fillImageTableMenu(QMenu& menu, int clickedRow);
    // Moves the images with the ids to the drop row (0 to the image count) as one undo step "Reorder Images";
    // ids no longer on the sheet are skipped. True when something moved.
    bool reorderImages(const std::vector<UUID>& ids, int row);
    // The rows' requests: the print domain's profile menu under the row's profile button (nothing without a
    // domain), and the image editor.
    void showRowProfileMenu(ImageSelectionTableViewRowViewController& row, const UUID& imageID);
    void openImageEditor(const UUID& imageID) { colorManagement_->openImageEditor(imageID); }
    // The picker of every installed printer profile, on this window; the chosen profile makes the sheet
    // application-managed with it (the colour group's profilePickerChose), Cancel changes nothing.
    void showICCProfilePicker() { colorManagement_->openProfilePicker(); }

private:
    class RowDelegate;
    std::shared_ptr<RowDelegate> rowDelegate_;
    QPointer<ImageTableModel> imageTableModel_;

public:
    // ---- end of image table and its rows ----

private:
    class Adapters;
    using Action = void (SheetLayoutViewController::*)(QObject* sender);
    static const std::unordered_map<std::string, Action>& actions();

    void viewDidLoad();
    void bindControls();
    void configureImageTable();
    void loadMirrorDefaults();
    void makeFallbackMirrorCheckbox();
    platform::UndoManager* windowUndoManager() const;
    SheetCanvas* canvas() const;
    // The canvas's selected images in document order, in place (a placed image is large to copy).
    std::vector<const PlacedImage*> selectedImages() const;
    void setCanvasPreviewMode(SheetPreviewMode mode);
    bool tableKeyPress(QObject* table, QEvent* event);
    void applyFrames(const std::string& name, const std::vector<std::pair<std::size_t, PageRect>>& frames);
    void applyMargin(double points, int side);
    double equalMarginSeed() const;

    // Actions.
    void addImages(QObject*);
    void autoArrange(QObject*);
    void duplicateSelected(QObject*);
    void deleteSelected(QObject*);
    void rotateSelectedClockwise(QObject*);
    void centerInPrintableArea(QObject*);
    void centerHorizontally(QObject*);
    void centerVertically(QObject*);
    void previewModeChanged(QObject* sender);
    void zoomModeChanged(QObject* sender);
    void unitsChanged(QObject* sender);
    void toggleRulerGuides(QObject* sender);
    void toggleClippingWarning(QObject* sender);
    void toggleEyedropper(QObject* sender);
    void toggleBlackBorders(QObject* sender);
    void toggleRegistrationMarks(QObject* sender);
    void toggleProfileLabels(QObject* sender);
    void outputModeChanged(QObject* sender);
    void didChangeNewImagePlacement(QObject* sender);
    void didChangeFixedPlacementPPI(QObject* sender);
    void positionFieldChanged(QObject* sender);
    void marginFieldChanged(QObject* sender);
    void equalMarginsChanged(QObject* sender);
    void markStyleChanged(QObject* sender);
    void reloadImages(QObject*);
    void undo(QObject*);
    void redo(QObject*);
    void deleteFromTable(QObject*);

    void placeColorManagementGroup();
    std::unique_ptr<SheetLayoutColorManagement> colorManagement_;

    FormBuilder formBuilder_;
    PrintLayoutForm form_;
    bool viewLoaded_ = false;
    std::unique_ptr<SheetRenderer> renderer_;
    printing::PrintTicket printInfo_;
    std::unordered_map<UUID, std::unique_ptr<ImageSelectionTableViewRowViewController>> rowControllers_;
    bool isSyncingSelection_ = false;
    bool rowProfileControlsHidden_ = false;
    QPointer<QCheckBox> fallbackMirrorCheckbox_;
    std::unique_ptr<Adapters> adapters_;
    std::vector<QMetaObject::Connection> connections_;
    // Completions of work started here hold this weakly: they do nothing once the controller is gone.
    std::shared_ptr<SheetLayoutViewController*> alive_;
    curvefiles::SheetLayoutFileOpening fileOpening_;
};

// Registers the window's scene and installs how the shell shows the window (the open one, else a new one).
void installPrintLayoutWindow();
// Removes both again.
void uninstallPrintLayoutWindow();
// Brings the first window holding a print layout controller to the front, else opens a new one; its controller,
// none when none could be made.
SheetLayoutViewController* showPrintLayoutWindow();

}  // namespace layout
