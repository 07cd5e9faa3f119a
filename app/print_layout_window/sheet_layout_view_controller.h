// The print layout window's controller: the window titled "Print Layout" with the sheet canvas in a scroll
// area, the image list, the inspector, the output and view switches and the status line. It owns the window's
// source-image cache (shared with the canvas and the renderer), the renderer and the window's print settings;
// it keeps every control in line with the sheet through sync routines that may run any number of times. It serves
// three views of one window: the shell's (files and charts are opened in it), the print domain's (controls,
// output mode, status), and its parts'.
//
// The window's parts each own their widgets and state, and this controller makes and wires them: the printer part
// (printer_paper_controller.h), the output part (sheet_output_controller.h: render, Save Sheet, print, queue),
// the image list (image_table_controller.h), the inspector (inspector_controller.h) and the colour group
// (sheet_layout_color_management.h). The parts see the window through PrintLayoutPartHost, and the image list and
// the inspector observe the canvas themselves; the canvas tells them, then the window's own reactions (status
// line, notes, what follows an add), in that order. What stays here is the set-up, the output mode with the
// controls that follow it, the status line, the canvas's commands and the window's action table.
//
// The controls come from a form made in code (print_layout_form.h); any control but the canvas may be missing,
// and what would touch it is skipped. installPrintLayoutWindow() registers the scene "PrintLayoutScene" and
// makes Window ▸ Print Layout… bring the open window forward or open one. Main thread only.
#pragma once

#include "app/base/external_file_opening.h"
#include "app/base/linearization_destinations.h"
#include "app/base/sheet_layout_services.h"
#include "app/print_layout/correction_profile_files.h"
#include "app/print_layout/sheet_layout_interfaces.h"
#include "app/print_layout_window/image_table_controller.h"
#include "app/print_layout_window/inspector_controller.h"
#include "app/print_layout_window/print_layout_form.h"
#include "app/print_layout_window/print_layout_part_host.h"
#include "app/print_layout_window/printer_paper_controller.h"
#include "app/print_layout_window/sheet_canvas_widget.h"
#include "app/print_layout_window/sheet_layout_color_management.h"
#include "app/print_layout_window/sheet_output_controller.h"
#include "app/sheet/sheet_canvas.h"
#include "app/shell/view_controllers.h"

#include "platform/printing/print_ticket.h"
#include "platform/qt/action_router.h"

#include <QMetaObject>
#include <QPointer>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

class QAction;
class QCheckBox;
class QScrollArea;
namespace sheet {
class SheetRenderer;
}

namespace print_layout {
class SheetLayoutVLMDomain;
}  // namespace print_layout

namespace print_layout_window {

class PrintDomainControls;

class SheetLayoutViewController : public shell::ViewControllerBase,
                                  public base::SheetLayoutShellInterface,
                                  public print_layout::SheetLayoutDomainInterface,
                                  public base::DigitalNegativeCurveReceiver,
                                  public base::VLMExternalFileOpening,
                                  public PrintLayoutPartHost,
                                  public ColorManagementHost,
                                  public qt::ActionResponder {
public:
    static constexpr const char* storyboardName = "PrintLayoutScene";
    static constexpr const char* storyboardIdentifier = "SheetLayoutViewController";
    static constexpr const char* windowTitle = "Print Layout";
    static constexpr int contentWidth = 1000;
    static constexpr int contentHeight = 760;
    static constexpr const char* frameAutosaveName = "PellorPrintLayoutWindow";
    static constexpr const char* imageRowPasteboardType = "com.brackenfold.vlm.imagequeue.row";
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

    // ---- the window's parts ----
    PrinterPaperController& printerPaper() { return *printerPaper_; }
    SheetOutputController& output() { return *output_; }
    ImageTableController& imageTable() { return *imageTable_; }
    InspectorController& inspector() { return *inspector_; }
    // The colour group and its routines, made with the controller; its widgets sit in the inspector column of
    // the full form.
    SheetLayoutColorManagement& colorManagement() { return *colorManagement_; }

    // ---- what the parts share ----
    // The window's decoded sources; the canvas and the renderer use the same cache.
    std::shared_ptr<sheet::SourceImageCache> cache;
    const std::shared_ptr<sheet::SourceImageCache>& sourceImageCache() const override { return cache; }
    sheet::SheetRenderer& renderer() override;
    // The controls (tests and the window's parts read them).
    const PrintLayoutForm& form() const override { return form_; }
    QCheckBox* fallbackMirrorCheckbox() const { return fallbackMirrorCheckbox_.data(); }
    sheet::SheetCanvas* canvas() const override;
    std::vector<const sheet::PlacedImage*> selectedImages() const override;
    std::weak_ptr<const void> lifetime() const override { return alive_; }

    // Output-mode memory while the sheet prints positives.
    std::optional<sheet::SheetOutputMode> initialOutputMode;
    std::optional<sheet::SheetPreviewMode> previewModeBeforePositive;
    struct FilmExtras {
        double border = 0;
        bool marks = false;
        bool operator==(const FilmExtras&) const = default;
    };
    std::optional<FilmExtras> filmExtrasBeforePositive;

    // What the first test chart changed on the sheet (its colour path, and what that path switches off), given
    // back when the last chart leaves the sheet: by Delete, by Undo of the add, or any other edit of the list.
    struct SettingsBeforeCharts {
        sheet::PixelColorMode pixelColorMode = sheet::PixelColorMode::grayGamma22;
        std::optional<std::string> colorProfilePath;
        bool use16BitOutput = true;
        bool advancedBlackAndWhite = false;
        bool mirrorDefault = true;
        bool mirrorPositive = false;
        sheet::SheetPreviewMode previewMode = sheet::SheetPreviewMode::original;
        bool operator==(const SettingsBeforeCharts&) const = default;
    };
    std::optional<SettingsBeforeCharts> settingsBeforeCharts;

    // ---- files from outside ----
    // An image is added to the sheet; a correction file goes to the canvas's anchor image.
    bool openExternalFile(const std::filesystem::path& url) override;
    const std::set<std::string>& acceptedFileExtensions() const override;
    // The image files among `urls` (by extension, any case), added as one step; nothing for none.
    void addImageFiles(const std::vector<std::filesystem::path>& urls) override;

    // A curve handed over by the linearization window: it becomes the sheet's default profile.
    using print_layout::SheetLayoutDomainInterface::correctionCurve;
    using print_layout::SheetLayoutDomainInterface::curveName;
    void setCorrectionCurve(std::optional<std::vector<double>> curve) override;
    void setCurveName(std::optional<std::string> name) override;

    // The canvas; none before the view is made.
    SheetCanvasWidget* sheetView() override { return form_.sheetView.data(); }
    QScrollArea* scrollArea() const override { return form_.scrollArea.data(); }
    // The print domain as its own type; none without a factory.
    print_layout::SheetLayoutVLMDomain* vlmDomain() override;
    std::size_t imagesRawBesideCharts() const override;

    // ---- the print domain's view of the controls ----
    print_layout::LabelControl* statusLabel() override;
    print_layout::CheckboxControl* calibrationModeCheckbox() override;
    print_layout::CheckboxControl* blackBordersCheckbox() override;
    print_layout::CheckboxControl* registrationMarksCheckbox() override;
    print_layout::CheckboxControl* perImageLabelsCheckbox() override;
    print_layout::SegmentedControl* previewModeSegmentedControl() override;
    printing::PrintTicket& printInfo() override { return printInfo_; }

    // ---- output mode and the controls that depend on it ----
    void applyCorrectionCurveAsDefaultProfile() override;
    void applyOutputMode(sheet::SheetOutputMode mode) override;
    void syncModeControls() override;
    void syncPreviewModeSegments();
    void syncCorrectionDomainControls();
    void syncMirrorCheckbox();
    void setRowProfileControlsHidden(bool hidden) override;
    void updatePrintButtonTitle() override;
    void setOpenImageEditorRamps(const std::optional<sheet::SoftProofRamps>& ramps) override {
        colorManagement_->setOpenEditorRamps(ramps);
    }
    // The connected controls shown only for negative film, in order.
    std::vector<QWidget*> negativeOnlyControls() const;

    // ---- the image list, the inspector and the status line ----
    void reloadImageTable() override;
    void updateInspectorFields();
    void updateStatusLine() override;
    // Appends the note after " · " (or sets it on an empty line); nothing while rendering.
    void appendStatusNote(const std::string& note);

    // Re-decodes the placed images' files that changed since they were decoded (all of them when forced), then
    // names the reloaded ones in the status line.
    void reloadSourceImages(bool force);

    // ---- colour management (the colour group's view of the window) ----
    void syncColorManagementControls() override { colorManagement_->syncColorManagementControls(); }
    void syncCalibrationModeControls() override { colorManagement_->syncCalibrationModeControls(); }
    void rebuildColorPopUps() { colorManagement_->rebuildColorPopUps(); }
    std::vector<std::string> embeddedProfileNames() { return colorManagement_->embeddedProfileNames(); }
    // The image's "Edit Image…" and "Assign Profile…" (editSelected:, assignProfile:).
    void editSelected(QObject*) { colorManagement_->editSelected(); }
    void assignProfile(QObject* sender) { colorManagement_->assignProfile(sender); }
    // The image editor of a placed image (the image list's rows ask for it).
    void openImageEditor(const sheet::UUID& imageID) { colorManagement_->openImageEditor(imageID); }
    // The picker of every installed printer profile, on this window; the chosen profile makes the sheet
    // application-managed with it (the colour group's profilePickerChose), Cancel changes nothing.
    void showICCProfilePicker() { colorManagement_->openProfilePicker(); }
    SheetCanvasWidget* colorCanvas() override { return sheetView(); }
    printing::PrintTicket& colorPrintInfo() override { return printInfo_; }
    print_layout::SheetLayoutVLMDomain* colorPrintDomain() override { return vlmDomain(); }
    bool colorViewLoaded() const override { return viewLoaded_; }
    QWidget* colorWindow() override;
    void colorApplyOutputMode(sheet::SheetOutputMode mode) override { applyOutputMode(mode); }
    void colorUpdateStatusLine() override { updateStatusLine(); }
    void colorSetStatusText(const std::string& text) override;
    void colorReloadImageTable() override { reloadImageTable(); }
    std::string colorStatusText() const;

    // ---- the rest of the domain's view ----
    void assignProfileToSelection(const std::optional<sheet::TileProfile>& profile,
                                  const std::optional<sheet::UUID>& imageID) override;
    void showAlert(const std::string& title, const std::string& text) override;
    void applyColorMatchingMode(printing::PrintTicket& ticket, bool applicationManaged,
                                bool vendorColorRequired) override;
    bool isCalibrationTargetName(std::string_view name) const override;

    // ---- the window's actions (buttons, fields, switches, and menu items through the router) ----
    // Every part's actions answer here: the buttons and menu items of the parts are bound to performAction.
    bool respondsToAction(const QString& selector) const override;
    bool validateAction(const QString& selector, const QAction* item) const override;
    void performAction(const QString& selector, QObject* sender) override;

    // Whether the window may close: asks when the sheet has images, offering to save edited copies.
    bool shouldClose() override;

private:
    class SheetReactions;
    using Action = std::function<void(SheetLayoutViewController&, QObject* sender)>;
    static const std::unordered_map<std::string, Action>& actions();

    void viewDidLoad();
    void bindControls();
    void loadMirrorDefaults();
    void makeFallbackMirrorCheckbox();
    void placeColorManagementGroup();
    platform::UndoManager* windowUndoManager() const;
    void setCanvasPreviewMode(sheet::SheetPreviewMode mode);
    // After an add: the print domain's turn, then the colour group's (charts, tagged targets).
    void didFinishAddingImages(const std::vector<std::filesystem::path>& urls);
    // The test charts among the placed images' files, in sheet order.
    std::vector<std::filesystem::path> chartsOnSheet() const;
    // Lets charts switch the sheet to raw output, remembering what it printed with before the first one came.
    void adaptToCharts(const std::vector<std::filesystem::path>& urls);
    // After every edit of the image list: a chart brought back by Undo or Redo makes the sheet raw again; the
    // last chart leaving gives the sheet back its settings (the output mode's defaults when none are known).
    void imageListDidChange();
    SettingsBeforeCharts currentChartSettings() const;
    bool sheetHeldChart_ = false;
    // Said once, at the end of the next status line.
    std::string pendingChartNote_;
    // One warning alert naming every file of the add that was not placed and why.
    void didRefuseImages(const std::vector<sheet::RefusedImage>& refused);

    // Actions.
    void addImages(QObject*);
    void autoArrange(QObject*);
    void duplicateSelected(QObject*);
    void deleteSelected(QObject*);
    // Edit ▸ Select All while neither the canvas nor a text field has the focus: every image on the sheet.
    void selectAll(QObject*);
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
    void toggleMirrorImages(QObject* sender);
    void outputModeChanged(QObject* sender);
    void reloadImages(QObject*);
    void undo(QObject*);
    void redo(QObject*);

    std::unique_ptr<SheetLayoutColorManagement> colorManagement_;
    std::unique_ptr<PrinterPaperController> printerPaper_;
    std::unique_ptr<SheetOutputController> output_;
    std::unique_ptr<ImageTableController> imageTable_;
    std::unique_ptr<InspectorController> inspector_;
    // The window's own observer of the canvas, told after the image list and the inspector.
    std::unique_ptr<SheetReactions> sheetReactions_;

    FormBuilder formBuilder_;
    PrintLayoutForm form_;
    bool viewLoaded_ = false;
    std::unique_ptr<sheet::SheetRenderer> renderer_;
    printing::PrintTicket printInfo_;
    QPointer<QCheckBox> fallbackMirrorCheckbox_;
    std::unique_ptr<PrintDomainControls> adapters_;
    std::vector<QMetaObject::Connection> connections_;
    // Completions of work started here hold this weakly: they do nothing once the controller is gone.
    std::shared_ptr<SheetLayoutViewController*> alive_;
    print_layout::SheetLayoutFileOpening fileOpening_;
};

// Registers the window's scene and installs how the shell shows the window (the open one, else a new one).
void installPrintLayoutWindow();
// Removes both again.
void uninstallPrintLayoutWindow();
// Brings the first window holding a print layout controller to the front, else opens a new one; its controller,
// none when none could be made.
SheetLayoutViewController* showPrintLayoutWindow();

}  // namespace print_layout_window
