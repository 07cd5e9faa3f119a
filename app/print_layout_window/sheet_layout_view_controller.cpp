/*
 * Runs the print layout window: one controller ties a sheet canvas to separate parts for colour,
 * printer paper, output, image table and inspector. Nothing is built until view() is first called;
 * viewDidLoad() then creates the form, binds its controls, registers the canvas observers and
 * fills the read-outs. From then on a control sends a selector string to performAction(), which
 * finds it in a table and runs a member of the controller or of a part. Canvas changes travel back
 * through the observers. The functions at the end register factories with the shell and show the
 * window, reusing an open one.
 */
#include "app/print_layout_window/sheet_layout_view_controller.h"
#include "platform/qt/window_frame_autosave.h"

#include "app/print_layout/sheet_layout_vlm_domain.h"
#include "app/print_layout/color_management_rules.h"
#include "app/print_layout_window/icc_profile_picker.h"
#include "app/print_layout/media_preset_capture.h"
#include "app/print_layout/paper_memory.h"
#include "app/print_layout_window/placement_controls.h"
#include "app/print_layout_window/print_domain_controls.h"
#include "app/print_layout_window/sender_values.h"
#include "app/print_layout_window/sheet_inspector.h"
#include "app/print_layout_window/sheet_layout_image_table.h"
#include "app/sheet/new_image_placement.h"
#include "app/sheet/sheet_renderer.h"
#include "app/sheet/unmanaged_color_target_print.h"
#include "app/base/test_chart_library.h"
#include "app/base/vlm_log.h"

#include "platform/printing/print_operation.h"
#include "platform/prompter.h"
#include "platform/qt/action_binding.h"
#include "platform/qt/key_table.h"
#include "platform/qt/view_utilities.h"
#include "platform/qt/window_undo_manager.h"
#include "platform/settings.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScrollArea>
#include <QTableView>
#include <QToolButton>

#include <algorithm>
#include <cmath>

using namespace base;
using namespace print_layout;
using namespace sheet;

namespace print_layout_window {

namespace Inspector = SheetInspector;

// The window's reactions to its sheet: what the status line shows, the notes, and what follows an add.
class SheetLayoutViewController::SheetReactions final : public SheetCanvasObserver {
public:
    explicit SheetReactions(SheetLayoutViewController& window) : window_(window) {}
    void sheetDidChange(SheetCanvas&, SheetChanges changes) override {
        // Frames alone change only the inspector's fields.
        if (changes.intersects(SheetChange::imageList)) window_.imageListDidChange();
        // One change value can carry several flags. An imageList change passes both tests, so the
        // list is handled first and the status line is refreshed after it, while a selection or
        // page change reaches only the status line.
        if (changes.intersects(SheetChange::imageList | SheetChange::selection | SheetChange::page))
            window_.updateStatusLine();
    }
    void sheetDidNote(SheetCanvas&, const std::string& note) override { window_.appendStatusNote(note); }
    void sheetDidFinishAddingImages(SheetCanvas&, const std::vector<std::filesystem::path>& urls) override {
        window_.didFinishAddingImages(urls);
    }
    void sheetDidRefuseImages(SheetCanvas&, const std::vector<RefusedImage>& refused) override {
        window_.didRefuseImages(refused);
    }

private:
    // The controller owns this observer through sheetReactions_ and takes it off the canvas in its
    // destructor, so the reference does not outlive its target.
    SheetLayoutViewController& window_;
};

// ---- set-up ----

const std::vector<std::string>& SheetLayoutViewController::openPanelImageTypes() {
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // returned reference. The entries are lower case and carry no dot.
    static const std::vector<std::string> types{"jpg", "jpeg", "tif", "tiff", "png", "psd"};
    return types;
}

// The parts receive *this while the controller is still being constructed, so their constructors
// must not rely on members that are set later. Three parts also take *colorManagement_, and
// output_ takes *printerPaper_ as well. Members are initialised in the order the class declares
// them, not in the order written here, so the declarations have to keep colorManagement_ ahead of
// its users and printerPaper_ ahead of output_.
SheetLayoutViewController::SheetLayoutViewController(FormBuilder form)
    : cache(std::make_shared<SourceImageCache>(SheetCanvas::previewDimension)),
      colorManagement_(std::make_unique<SheetLayoutColorManagement>(*this)),
      printerPaper_(std::make_unique<PrinterPaperController>(*this, *colorManagement_)),
      output_(std::make_unique<SheetOutputController>(*this, *printerPaper_, *colorManagement_)),
      imageTable_(std::make_unique<ImageTableController>(*this, *colorManagement_)),
      inspector_(std::make_unique<InspectorController>(*this)),
      sheetReactions_(std::make_unique<SheetReactions>(*this)),
      formBuilder_(std::move(form)),
      printInfo_(printing::sharedPrintTicket()),
      alive_(std::make_shared<SheetLayoutViewController*>(this)),
      fileOpening_(*this) {}

// Takes things down in dependency order: background rendering stops first, then callbacks from the
// controls are cut off, then the observers leave the canvas. All of this happens while the parts
// still exist, because the members are destroyed only after this body has finished.
SheetLayoutViewController::~SheetLayoutViewController() {
    output_->stopBackgroundRender();
    // Bound controls hold weak pointers to this token. Once it is gone their callbacks do nothing,
    // even if deleting the form below makes a field signal that editing has ended.
    alive_.reset();
    // The activation connection captures this but has the form's root as its context. A root that
    // belongs to a window can outlive the controller, so Qt would not drop the connection in time
    // by itself.
    for (const QMetaObject::Connection& connection : connections_) QObject::disconnect(connection);
    if (form_.sheetView) {
        SheetCanvas& sheet = form_.sheetView->canvas();
        sheet.removeObserver(*imageTable_);
        sheet.removeObserver(*inspector_);
        sheet.removeObserver(*sheetReactions_);
    }
    // A view no window took over goes with its controller.
    if (form_.root && !form_.root->parent()) delete form_.root.data();
}

// Loads the form on first use. If the form turned out to have no canvas, this call and later ones
// return nullptr and set-up is not tried again.
QWidget* SheetLayoutViewController::view() {
    if (!viewLoaded_) viewDidLoad();
    return form_.sheetView ? form_.root.data() : nullptr;
}

// QWidget::window() returns the widget itself when it has no enclosing window, so a result other
// than the root means that the root has been placed inside one.
bool SheetLayoutViewController::hasWindow() const {
    return form_.root && form_.root->window() != form_.root.data();
}

// Null before the view has loaded and when the form came without a canvas. The action handlers
// below use the result without testing it and depend on performAction() for that check.
SheetCanvas* SheetLayoutViewController::canvas() const {
    return form_.sheetView ? &form_.sheetView->canvas() : nullptr;
}

// The pointers refer straight into the document's image vector. Adding or removing images can
// invalidate them, so use them at once and do not store them. Without a canvas the result is
// empty.
std::vector<const PlacedImage*> SheetLayoutViewController::selectedImages() const {
    std::vector<const PlacedImage*> selected;
    const SheetCanvas* sheet = canvas();
    if (!sheet) return selected;
    const std::vector<PlacedImage>& images = sheet->document().images;
    for (std::size_t index : sheet->selectedIndices()) selected.push_back(&images[index]);
    return selected;
}

// Gives nullptr when domain() is null or of another type. In that case viewDidLoad() hides the row
// profile controls instead of starting observation.
print_layout::SheetLayoutVLMDomain* SheetLayoutViewController::vlmDomain() {
    return dynamic_cast<print_layout::SheetLayoutVLMDomain*>(domain());
}

// Created on the first request and reused afterwards. It works at full source detail but draws on
// the same image cache that viewDidLoad() hands to the canvas.
SheetRenderer& SheetLayoutViewController::renderer() {
    if (!renderer_)
        renderer_ = std::make_unique<SheetRenderer>(cache, SheetRenderer::SourceDetail::full,
                                                    std::make_shared<UnmanagedColorTargetPrint>());
    return *renderer_;
}

void SheetLayoutViewController::viewDidLoad() {
    // Raised before any work is done, so a call to view() from within set-up does not start it a
    // second time.
    viewLoaded_ = true;
    // 1. The form: the window's controls.
    if (formBuilder_) form_ = formBuilder_();
    // Leaving here means that no control is bound, no observer is registered and no adapters
    // exist. Because sheetView stays null, respondsToAction() and performAction() then turn every
    // selector away.
    if (!form_.sheetView) {
        VLMLog::shared().log(VLMLogLevel::error, VLMLogCategory::ui,
                             "Print layout window: the form has no sheet canvas; the window cannot be set up.");
        // A root without a parent has no other owner and is deleted here; one that already has a
        // parent is left to it.
        if (form_.root && !form_.root->parent()) delete form_.root.data();
        return;
    }
    placeColorManagementGroup();
    printerPaper_->placeControls();
    adapters_ = std::make_unique<PrintDomainControls>(form_);
    bindControls();
    // 2. The title is the controller's title(). 3. The canvas shares the cache; its changes reach the image list,
    // then the inspector, then the window's own read-outs.
    SheetCanvas& sheet = form_.sheetView->canvas();
    sheet.cache = cache;
    sheet.addObserver(*imageTable_);
    sheet.addObserver(*inspector_);
    sheet.addObserver(*sheetReactions_);
    // 4. Button symbols; the fallbacks are glyphs the usual desktop fonts (DejaVu) carry.
    const struct {
        // Null when the form leaves this button out; the loop below skips such rows.
        QAbstractButton* button;
        QStringList symbols;
        const char* fallback;
    } symbols[] = {
        {form_.rotateButton, {"rotate.right", "arrow.clockwise"}, "\u27f3"},
        {form_.centerButton, {"target", "scope", "smallcircle.fill.circle"}, "\u25ce"},
        {form_.centerHorizontalButton, {"align.horizontal.center", "arrow.left.and.right"}, "\u2194"},
        {form_.centerVerticalButton, {"align.vertical.center", "arrow.up.and.down"}, "\u2195"},
        {form_.duplicateButton, {"plus.square.on.square"}, "\u2750"},
        {form_.deleteButton, {"minus"}, "\u2212"},
    };
    for (const auto& symbol : symbols)
        if (symbol.button) qt::applySymbol(symbol.button, symbol.symbols, QString::fromUtf8(symbol.fallback));
    // 5. The image list.
    imageTable_->configure();
    // 6. Placement controls.
    inspector_->syncPlacementControls();
    // 7. The print domain.
    if (print_layout::SheetLayoutVLMDomain* printDomain = vlmDomain())
        printDomain->startObserving();
    else
        setRowProfileControlsHidden(true);
    // 8.–10. Mirroring.
    loadMirrorDefaults();
    // A new check box starts unchecked, so it has to exist before the sync that follows, and the
    // stored mirror settings have to be in the layout before both.
    makeFallbackMirrorCheckbox();
    syncMirrorCheckbox();
    // 11. A curve handed over before the view loaded.
    applyCorrectionCurveAsDefaultProfile();
    // 12. The last paper used.
    if (const std::optional<PaperMemory::Entry> paper = PaperMemory::lastUsed())
        PaperMemory::apply(*paper, printInfo_, true);
    // 13. Printers, presets, colour, page.
    printerPaper_->rebuildPrinterMenu();
    printerPaper_->reloadMediaPresetPopUp();
    rebuildColorPopUps();
    // The remembered paper was applied to printInfo_ in step 12. Taking the page from it has to
    // come later, or the sheet would start with the page that was set before.
    printerPaper_->syncPageFromPrintInfo();
    // 14. Output mode.
    if (initialOutputMode) {
        const SheetOutputMode mode = *initialOutputMode;
        // Cleared before the mode is applied, so the request counts once and code called from
        // applyOutputMode() already finds it used up.
        initialOutputMode.reset();
        applyOutputMode(mode);
    } else {
        syncModeControls();
    }
    // 15. Read-outs.
    reloadImageTable();
    updateInspectorFields();
    updateStatusLine();
    // 16. Back in the application: files changed meanwhile are decoded again.
    connections_.push_back(QObject::connect(qApp, &QGuiApplication::applicationStateChanged, form_.root,
                                            [this](Qt::ApplicationState state) {
                                                // Qt also reports changes to inactive and hidden
                                                // states here, and those are ignored. The argument
                                                // is false, where the reloadImages: command passes
                                                // true.
                                                if (state == Qt::ApplicationActive) reloadSourceImages(false);
                                            }));
}

// Connects the form's controls to selectors, then sets the view switches from the canvas and its
// layout, so the controls start out showing what is really in force.
void SheetLayoutViewController::bindControls() {
    // The selector pointer is captured as it is, without copying the text, so callers must pass
    // string literals or other text that outlives the control. A null control is skipped, which
    // lets a form leave controls out.
    const auto bind = [this](QObject* control, const char* selector) {
        if (!control) return;
        // Controls may still signal (a stepper ends editing when it loses the focus) while the window goes.
        qt::bindAction(control, selector, nullptr, [alive = std::weak_ptr(alive_), control, selector] {
            // The token holds only a raw pointer. Locking it shows that the destructor has not yet
            // released it; it does not prolong the controller's life.
            if (const auto owner = alive.lock()) (*owner)->performAction(QString::fromLatin1(selector), control);
        });
    };
    const PrintLayoutForm& f = form_;
    bind(f.addImagesButton, "addImages:");
    bind(f.autoArrangeButton, "autoArrange:");
    bind(f.duplicateButton, "duplicateSelected:");
    bind(f.deleteButton, "deleteSelected:");
    bind(f.rotateButton, "rotateSelectedClockwise:");
    bind(f.centerButton, "centerInPrintableArea:");
    bind(f.centerHorizontalButton, "centerHorizontally:");
    bind(f.centerVerticalButton, "centerVertically:");
    bind(f.previewModeSegmentedControl, "previewModeChanged:");
    bind(f.zoomModeControl, "zoomModeChanged:");
    bind(f.unitsControl, "unitsChanged:");
    bind(f.rulerGuidesCheckbox, "toggleRulerGuides:");
    bind(f.clippingWarningCheckbox, "toggleClippingWarning:");
    bind(f.eyedropperCheckbox, "toggleEyedropper:");
    bind(f.blackBordersCheckbox, "toggleBlackBorders:");
    bind(f.registrationMarksCheckbox, "toggleRegistrationMarks:");
    bind(f.perImageLabelsCheckbox, "toggleProfileLabels:");
    bind(f.outputModeControl, "outputModeChanged:");
    bind(f.newImagePlacementPopUp, "didChangeNewImagePlacement:");
    bind(f.fixedPlacementPPIField, "didChangeFixedPlacementPPI:");
    bind(f.fixedPlacementPPIStepper, "didChangeFixedPlacementPPI:");
    // These eight fields share one selector, and the four margin fields below share another. The
    // control passed along as sender is what tells them apart.
    for (QLineEdit* field : {f.leftField.data(), f.rightField.data(), f.topField.data(), f.bottomField.data(),
                             f.widthField.data(), f.heightField.data(), f.scaleField.data(), f.ppiField.data()})
        bind(field, "positionFieldChanged:");
    for (QLineEdit* field :
         {f.marginTopField.data(), f.marginLeftField.data(), f.marginBottomField.data(), f.marginRightField.data()})
        bind(field, "marginFieldChanged:");
    bind(f.equalMarginsCheckbox, "equalMarginsChanged:");
    bind(f.markStyleControl, "markStyleChanged:");
    bind(f.saveSheetButton, "saveSheet:");
    bind(f.printButton, "printSheet:");
    bind(f.addToQueueButton, "addToQueue:");
    bind(f.printSettingsButton, "configurePrintSettings:");
    bind(f.exportTileButton, "exportSelectedTile:");
    // The view switches show the canvas's own settings.
    const SheetCanvas& sheet = form_.sheetView->canvas();
    // Here the enum value is used as the segment index, while zoomModeChanged() maps 0 to fit, 1
    // to printSize and 2 to actualPixels. The enumerators have to keep those values, or the
    // control would show a different mode from the one it sets.
    if (f.zoomModeControl) f.zoomModeControl->setSelectedSegment(static_cast<int>(sheet.zoomMode));
    if (f.unitsControl) f.unitsControl->setSelectedSegment(sheet.units == SheetUnits::metric ? 1 : 0);
    if (f.rulerGuidesCheckbox) f.rulerGuidesCheckbox->setChecked(sheet.showRulerGuides);
    if (f.clippingWarningCheckbox) f.clippingWarningCheckbox->setChecked(sheet.showClippingWarning);
    if (f.eyedropperCheckbox) f.eyedropperCheckbox->setChecked(sheet.eyedropperEnabled());
    const SheetLayout& layout = sheet.document().layout;
    // The layout stores a width, not a flag, so a width above 0 shows as checked.
    if (f.blackBordersCheckbox) f.blackBordersCheckbox->setChecked(layout.borderInches > 0);
    if (f.registrationMarksCheckbox) f.registrationMarksCheckbox->setChecked(layout.showRegistrationMarks);
    if (f.perImageLabelsCheckbox) f.perImageLabelsCheckbox->setChecked(layout.showProfileLabels);
}

// A key that was never stored leaves the layout's own value alone, whereas a stored false does
// overwrite it. The canvas is used without a test, so call this only once the form is known to
// have one.
void SheetLayoutViewController::loadMirrorDefaults() {
    SheetCanvas* sheet = canvas();
    const platform::Settings& settings = platform::Settings::standard();
    if (const std::optional<bool> negatives = settings.boolValue("SheetLayoutMirrorNegatives")) {
        sheet->document().layout.mirrorDefault = *negatives;
        sheet->documentDidChange();
    }
    if (const std::optional<bool> positives = settings.boolValue("SheetLayoutMirrorPositives")) {
        sheet->document().layout.mirrorPositive = *positives;
        sheet->documentDidChange();
    }
}

// Does nothing when the form brings its own mirror box, when one has already been made here, or
// when there is no extras stack with a layout to put it in.
void SheetLayoutViewController::makeFallbackMirrorCheckbox() {
    if (form_.mirrorImagesCheckbox || fallbackMirrorCheckbox_ || !form_.extrasStackView) return;
    QLayout* stack = form_.extrasStackView->layout();
    if (!stack) return;
    auto* box = new QCheckBox("Mirror Image");
    box->setAccessibleName("Mirror Image");
    // Copies the font of a neighbouring check box so that the added one matches; the border box is
    // preferred, then the registration marks box.
    if (QCheckBox* model = form_.blackBordersCheckbox ? form_.blackBordersCheckbox : form_.registrationMarksCheckbox)
        box->setFont(model->font());
    // The mirror switch itself belongs to the print settings of the window.
    qt::bindAction(box, "toggleMirrorImages:", nullptr, [alive = std::weak_ptr(alive_), box] {
        if (const auto owner = alive.lock()) (*owner)->performAction(QStringLiteral("toggleMirrorImages:"), box);
    });
    // The box has no parent until this call. The layout then reparents it to the widget it
    // manages, which deletes it along with its other children.
    stack->addWidget(box);
    fallbackMirrorCheckbox_ = box;
}

// ---- files ----

bool SheetLayoutViewController::openExternalFile(const std::filesystem::path& url) {
    return fileOpening_.openExternalFile(url);
}

const std::set<std::string>& SheetLayoutViewController::acceptedFileExtensions() const {
    return print_layout::SheetLayoutFileOpening::handledFileExtensions();
}

// Files from outside go through the same filter as dropped ones before they reach the canvas. If
// nothing passes, or the view has not been loaded, the call has no effect and the files are not
// kept for later.
void SheetLayoutViewController::addImageFiles(const std::vector<std::filesystem::path>& urls) {
    const std::vector<std::filesystem::path> images = SheetCanvas::droppedImageURLs(urls);
    if (images.empty() || !form_.sheetView) return;
    form_.sheetView->addImages(images, true);
}

// ---- actions ----

const std::unordered_map<std::string, SheetLayoutViewController::Action>& SheetLayoutViewController::actions() {
    using C = SheetLayoutViewController;
    // Each selector runs a member of the controller or of one of its parts.
    const auto own = [](void (C::*member)(QObject*)) -> Action {
        // Only the member pointer is captured. The window arrives with each call, so one static
        // table can serve any number of controllers.
        return [member](C& window, QObject* sender) { (window.*member)(sender); };
    };
    // Here part is an accessor of the controller, called first to fetch the object that member
    // then runs on. For positionFieldChanged: this amounts to
    // window.inspector().positionFieldChanged(sender).
    const auto of = [](auto part, auto member) -> Action {
        return [part, member](C& window, QObject* sender) { ((window.*part)().*member)(sender); };
    };
    using Printer = PrinterPaperController;
    using Output = SheetOutputController;
    using Inspector = InspectorController;
    // Similar selectors can differ in route: delete: goes to the image table, while
    // deleteSelected: works on the canvas selection. In contrast, printSheet: and print: run the
    // same method. A control bound to a selector that has no entry here does nothing when used.
    static const std::unordered_map<std::string, Action> table{
        {"addImages:", own(&C::addImages)},
        {"autoArrange:", own(&C::autoArrange)},
        {"duplicateSelected:", own(&C::duplicateSelected)},
        {"deleteSelected:", own(&C::deleteSelected)},
        {"selectAll:", own(&C::selectAll)},
        {"rotateSelectedClockwise:", own(&C::rotateSelectedClockwise)},
        {"centerInPrintableArea:", own(&C::centerInPrintableArea)},
        {"centerHorizontally:", own(&C::centerHorizontally)},
        {"centerVertically:", own(&C::centerVertically)},
        {"previewModeChanged:", own(&C::previewModeChanged)},
        {"zoomModeChanged:", own(&C::zoomModeChanged)},
        {"unitsChanged:", own(&C::unitsChanged)},
        {"toggleRulerGuides:", own(&C::toggleRulerGuides)},
        {"toggleClippingWarning:", own(&C::toggleClippingWarning)},
        {"toggleEyedropper:", own(&C::toggleEyedropper)},
        {"toggleBlackBorders:", own(&C::toggleBlackBorders)},
        {"toggleRegistrationMarks:", own(&C::toggleRegistrationMarks)},
        {"toggleProfileLabels:", own(&C::toggleProfileLabels)},
        {"outputModeChanged:", own(&C::outputModeChanged)},
        {"didChangeNewImagePlacement:", of(&C::inspector, &Inspector::didChangeNewImagePlacement)},
        {"didChangeFixedPlacementPPI:", of(&C::inspector, &Inspector::didChangeFixedPlacementPPI)},
        {"positionFieldChanged:", of(&C::inspector, &Inspector::positionFieldChanged)},
        {"marginFieldChanged:", of(&C::inspector, &Inspector::marginFieldChanged)},
        {"equalMarginsChanged:", of(&C::inspector, &Inspector::equalMarginsChanged)},
        {"markStyleChanged:", of(&C::inspector, &Inspector::markStyleChanged)},
        {"reloadImages:", own(&C::reloadImages)},
        {"undo:", own(&C::undo)},
        {"redo:", own(&C::redo)},
        {"delete:", of(&C::imageTable, &ImageTableController::deleteFromTable)},
        {"editSelected:", own(&C::editSelected)},
        {"assignProfile:", own(&C::assignProfile)},
        {"printerChanged:", of(&C::printerPaper, &Printer::printerChanged)},
        {"paperSizeChanged:", of(&C::printerPaper, &Printer::paperSizeChanged)},
        {"orientationChanged:", of(&C::printerPaper, &Printer::orientationChanged)},
        {"runPageLayout:", of(&C::printerPaper, &Printer::runPageLayout)},
        {"mediaPresetSelected:", of(&C::printerPaper, &Printer::mediaPresetSelected)},
        {"deleteMediaPresetItem:", of(&C::printerPaper, &Printer::deleteMediaPresetItem)},
        {"toggleMirrorImages:", own(&C::toggleMirrorImages)},
        {"saveSheet:", of(&C::output, &Output::saveSheet)},
        {"printSheet:", of(&C::output, &Output::printSheet)},
        {"print:", of(&C::output, &Output::printSheet)},
        {"addToQueue:", of(&C::output, &Output::addToQueue)},
        {"configurePrintSettings:", of(&C::output, &Output::configurePrintSettings)},
        {"cancelRender:", of(&C::output, &Output::cancelRender)},
        {"exportSelectedTile:", of(&C::output, &Output::exportSelectedTile)},
    };
    return table;
}

// Claims no selector until the view has loaded with a canvas. After that, apart from delete:,
// having an entry in the action table is enough.
bool SheetLayoutViewController::respondsToAction(const QString& selector) const {
    if (!viewLoaded_ || !form_.sheetView) return false;
    // Delete belongs to the window only while the image list has the focus; otherwise it goes on along the
    // chain (the canvas answers it itself when it has the focus).
    if (selector == QLatin1String("delete:")) return form_.imageQueueTableView && form_.imageQueueTableView->hasFocus();
    return actions().count(selector.toStdString()) > 0;
}

bool SheetLayoutViewController::validateAction(const QString& selector, const QAction*) const {
    if (selector == QLatin1String("undo:") || selector == QLatin1String("redo:")) {
        // Without an undo manager both commands are disabled, since there is nothing to ask.
        const platform::UndoManager* manager = windowUndoManager();
        if (!manager) return false;
        return selector == QLatin1String("undo:") ? manager->canUndo() : manager->canRedo();
    }
    // Starting output is barred while a render is running. Selectors with no rule in this method
    // fall through to true and stay enabled.
    if (selector == QLatin1String("printSheet:") || selector == QLatin1String("print:") ||
        selector == QLatin1String("saveSheet:") || selector == QLatin1String("addToQueue:"))
        return !output_->isRendering;
    if (selector == QLatin1String("delete:")) return canvas() && !canvas()->selectedIDs().empty();
    if (selector == QLatin1String("selectAll:")) return canvas() && !canvas()->document().images.empty();
    return true;
}

// The common entry for bound controls. The canvas is tested once here on behalf of the handlers,
// so code that calls a handler directly must make the same check first. Unknown selectors are
// ignored.
void SheetLayoutViewController::performAction(const QString& selector, QObject* sender) {
    if (!form_.sheetView) return;
    const auto found = actions().find(selector.toStdString());
    if (found != actions().end()) found->second(*this, sender);
}

// Null when the form has no root. undo(), redo() and validateAction() each test the result before
// using it.
platform::UndoManager* SheetLayoutViewController::windowUndoManager() const {
    return form_.root ? qt::windowUndoManager(form_.root.data()) : nullptr;
}

void SheetLayoutViewController::undo(QObject*) {
    if (platform::UndoManager* manager = windowUndoManager()) manager->undo();
}

void SheetLayoutViewController::redo(QObject*) {
    if (platform::UndoManager* manager = windowUndoManager()) manager->redo();
}

void SheetLayoutViewController::addImages(QObject*) {
    platform::OpenPanelRequest request;
    request.title = "Add images to the sheet";
    request.allowsMultipleSelection = true;
    request.canChooseDirectories = false;
    request.allowedExtensions = openPanelImageTypes();
    const std::vector<std::filesystem::path> chosen = platform::Prompter::current().openPanel(request);
    // An empty choice adds nothing. The canvas is tested again because the check in
    // performAction() was made before the panel opened.
    if (chosen.empty() || !form_.sheetView) return;
    form_.sheetView->addImages(chosen, true);
}

void SheetLayoutViewController::autoArrange(QObject*) {
    canvas()->autoArrange(true, 12);
}
void SheetLayoutViewController::selectAll(QObject*) {
    canvas()->selectAllImages();
}
void SheetLayoutViewController::duplicateSelected(QObject*) {
    canvas()->duplicateSelection();
}
void SheetLayoutViewController::deleteSelected(QObject*) {
    canvas()->deleteSelection();
}
void SheetLayoutViewController::rotateSelectedClockwise(QObject*) {
    canvas()->rotateSelection();
}
void SheetLayoutViewController::centerInPrintableArea(QObject*) {
    // The first flag centres horizontally and the second vertically, as the two methods that
    // follow show by setting one each.
    canvas()->centerSelection(true, true);
}
void SheetLayoutViewController::centerHorizontally(QObject*) {
    canvas()->centerSelection(true, false);
}
void SheetLayoutViewController::centerVertically(QObject*) {
    canvas()->centerSelection(false, true);
}

// The same segment can stand for different modes, so the segment count and whether the layout's
// output is positive are passed along with the index. A sender that is not a segmented control
// counts as 0 segments with selection -1.
void SheetLayoutViewController::previewModeChanged(QObject* sender) {
    auto* control = qobject_cast<qt::SegmentedControl*>(sender);
    const SheetPreviewMode mode = Inspector::previewModeForSegment(control ? control->segmentCount() : 0,
                                                                   control ? control->selectedSegment() : -1,
                                                                   canvas()->document().layout.isPositiveOutput());
    setCanvasPreviewMode(mode);
}

void SheetLayoutViewController::zoomModeChanged(QObject* sender) {
    // A sender without a choice counts as index 0 and therefore gives fit, as does an index other
    // than 1 or 2.
    const int index = chosenIndex(sender).value_or(0);
    SheetCanvas* sheet = canvas();
    sheet->zoomMode = index == 1   ? SheetZoomMode::printSize
                      : index == 2 ? SheetZoomMode::actualPixels
                                   : SheetZoomMode::fit;
    // The canvas frame depends on the zoom mode, so it is recomputed after the mode has changed
    // and before the repaint.
    sheet->updateFrameForZoom();
    sheet->setNeedsDisplay();
}

// Segment 1 is metric, matching what bindControls() shows. The inspector is refreshed as well,
// because its fields have to follow the new unit, and that must come after the unit is set.
void SheetLayoutViewController::unitsChanged(QObject* sender) {
    SheetCanvas* sheet = canvas();
    sheet->units = chosenIndex(sender).value_or(0) == 1 ? SheetUnits::metric : SheetUnits::imperial;
    sheet->setNeedsDisplay();
    updateInspectorFields();
}

// This is a setting of the view and not of the document, so a repaint is enough. The toggles that
// write to document().layout call documentDidChange() instead.
void SheetLayoutViewController::toggleRulerGuides(QObject* sender) {
    canvas()->showRulerGuides = isOn(sender);
    canvas()->setNeedsDisplay();
}

void SheetLayoutViewController::toggleClippingWarning(QObject* sender) {
    canvas()->showClippingWarning = isOn(sender);
    canvas()->setNeedsDisplay();
}

void SheetLayoutViewController::toggleEyedropper(QObject* sender) {
    canvas()->setEyedropperEnabled(isOn(sender));
}

void SheetLayoutViewController::toggleBlackBorders(QObject* sender) {
    // Switching on writes 0.25 inch and switching off writes 0. A layout that came with 0.1 shows
    // a checked box, but after switching off and on again its border is 0.25.
    canvas()->document().layout.borderInches = isOn(sender) ? 0.25 : 0;
    canvas()->documentDidChange();
}

void SheetLayoutViewController::toggleRegistrationMarks(QObject* sender) {
    canvas()->document().layout.showRegistrationMarks = isOn(sender);
    canvas()->documentDidChange();
}

void SheetLayoutViewController::toggleProfileLabels(QObject* sender) {
    canvas()->document().layout.showProfileLabels = isOn(sender);
    canvas()->documentDidChange();
}

void SheetLayoutViewController::outputModeChanged(QObject* sender) {
    // The fallback is -1 and not 0, so a sender without a choice selects negativeFilm; only
    // segment 0 gives qtrPositive.
    applyOutputMode(chosenIndex(sender).value_or(-1) == 0 ? SheetOutputMode::qtrPositive
                                                          : SheetOutputMode::negativeFilm);
}

void SheetLayoutViewController::reloadImages(QObject*) {
    reloadSourceImages(true);
}

// ---- the parts' views ----

void SheetLayoutViewController::reloadImageTable() {
    imageTable_->reload();
}

void SheetLayoutViewController::updateInspectorFields() {
    inspector_->updateInspectorFields();
}

bool SheetLayoutViewController::shouldClose() {
    return output_->confirmClose();
}

// ---- the window ----

SheetLayoutViewController* showPrintLayoutWindow() {
    // An open print layout window is raised and returned instead of making a second one. Windows
    // whose content controller is of another type fail the cast and are passed over.
    for (QWidget* window : shell::ShellWindows::applicationWindows()) {
        if (auto* controller =
                dynamic_cast<SheetLayoutViewController*>(shell::ShellWindows::contentViewController(window))) {
            shell::ShellWindows::makeKeyAndOrderFront(window);
            return controller;
        }
    }
    // The controller comes from the factory registered under these names, so
    // installPrintLayoutWindow() has to run before this can make a window.
    std::unique_ptr<shell::ViewControllerBase> made = shell::Storyboards::instantiateController(
        SheetLayoutViewController::storyboardName, SheetLayoutViewController::storyboardIdentifier);
    // The plain pointer is taken before made is moved into the window, since made is empty
    // afterwards. If the cast fails, the early return destroys whatever was made.
    auto* controller = dynamic_cast<SheetLayoutViewController*>(made.get());
    if (!controller) return nullptr;
    auto* window = new shell::ControllerWindow(std::move(made));
    // The default size is set before the autosave name, so it cannot overwrite a frame restored
    // under that name.
    window->resize(SheetLayoutViewController::contentWidth, SheetLayoutViewController::contentHeight);
    qt::setFrameAutosaveName(window, QString::fromLatin1(SheetLayoutViewController::frameAutosaveName));
    shell::ShellWindows::makeKeyAndOrderFront(window);
    return controller;
}

// Registers one factory both as the storyboard's initial controller and under its identifier, so
// either route makes the same kind of controller. Each call of the factory creates a new one.
void installPrintLayoutWindow() {
    const shell::Storyboards::ControllerFactory make = [] { return std::make_unique<SheetLayoutViewController>(); };
    shell::Storyboards::setInitialController(SheetLayoutViewController::storyboardName, make);
    shell::Storyboards::setController(SheetLayoutViewController::storyboardName,
                                      SheetLayoutViewController::storyboardIdentifier, make);
    // Lets code that knows only the base interface open this window; the returned controller is
    // converted to that interface.
    base::SheetLayoutShellInterface::setShowPrintLayoutWindow(
        []() -> base::SheetLayoutShellInterface* { return showPrintLayoutWindow(); });
    installICCProfilePicker();
}

// Replaces the registered callables with empty ones. The show hook is cleared before the factories
// because it needs them to make a window. Windows that are already open are not closed here.
void uninstallPrintLayoutWindow() {
    setProfilePickerPresenter({});
    base::SheetLayoutShellInterface::setShowPrintLayoutWindow({});
    shell::Storyboards::setInitialController(SheetLayoutViewController::storyboardName, {});
    shell::Storyboards::setController(SheetLayoutViewController::storyboardName,
                                      SheetLayoutViewController::storyboardIdentifier, {});
}

}  // namespace print_layout_window
