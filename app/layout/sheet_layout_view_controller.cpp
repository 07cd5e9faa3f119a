/*
 * Runs the print layout window: it connects the controls of a form to a sheet canvas, whose
 * document holds the images and layout. A control's signal travels as a selector string through
 * performAction and a lookup table to a handler, which changes the canvas or its document; the
 * sync and update methods then write the result back into the controls. Nothing is built until
 * view() is first called, and most methods do nothing before that or when the form has no canvas.
 * Callbacks that may come late hold a weak handle to the controller, which its destructor clears.
 * The print domain reaches the same controls through small adapters, and free functions at the end
 * open the window and register it with the shell.
 */
#include "app/layout/sheet_layout_view_controller.h"
#include "platform/qt/window_frame_autosave.h"

#include "app/curvefiles/sheet_layout_vlm_domain.h"
#include "app/layout/color_management_rules.h"
#include "app/layout/icc_profile_picker.h"
#include "app/layout/sheet_layout_image_table.h"
#include "app/layout/media_preset_capture.h"
#include "app/layout/paper_memory.h"
#include "app/layout/placement_controls.h"
#include "app/layout/sheet_inspector.h"
#include "app/sheet/new_image_placement.h"
#include "app/sheet/sheet_renderer.h"
#include "app/sheet/unmanaged_color_target_print.h"
#include "app/shell/test_chart_library.h"
#include "app/shell/vlm_log.h"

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

namespace layout {

namespace Inspector = SheetInspector;

// ---- the domain's view of the Qt controls ----

namespace {

// Holds a reference to the form's QPointer rather than the widget itself, so it sees a checkbox
// put into that slot later and notices one that Qt has deleted. Without a widget it reads as off
// and disabled, and writes do nothing.
class CheckboxAdapter final : public curvefiles::CheckboxControl {
public:
    explicit CheckboxAdapter(QPointer<QCheckBox>& box) : box_(box) {}
    bool isOn() const override { return box_ && box_->isChecked(); }
    void setOn(bool on) override {
        if (box_) box_->setChecked(on);
    }
    bool isEnabled() const override { return box_ && box_->isEnabled(); }
    void setEnabled(bool enabled) override {
        if (box_) box_->setEnabled(enabled);
    }

private:
    QPointer<QCheckBox>& box_;
};

// Follows the form's slot in the same way as the checkbox adapter. With no control it reports 0
// segments and every segment as disabled, so a loop over the segments simply does not run.
class SegmentsAdapter final : public curvefiles::SegmentedControl {
public:
    explicit SegmentsAdapter(QPointer<platform::SegmentedControl>& control) : control_(control) {}
    int segmentCount() const override { return control_ ? control_->segmentCount() : 0; }
    bool isSegmentEnabled(int segment) const override { return control_ && control_->isSegmentEnabled(segment); }
    void setSegmentEnabled(int segment, bool enabled) override {
        if (control_) control_->setSegmentEnabled(segment, enabled);
    }

private:
    QPointer<platform::SegmentedControl>& control_;
};

// Converts between QString and UTF-8 std::string in both directions. A missing label reads as
// empty text.
class LabelAdapter final : public curvefiles::LabelControl {
public:
    explicit LabelAdapter(QPointer<QLabel>& label) : label_(label) {}
    std::string text() const override { return label_ ? label_->text().toStdString() : std::string(); }
    void setText(const std::string& text) override {
        if (label_) label_->setText(QString::fromStdString(text));
    }

private:
    QPointer<QLabel>& label_;
};

// Text and placeholder are written together so that a placeholder from the former selection cannot
// linger. Passing {} as the second argument therefore blanks the field completely.
void fill(QLineEdit* field, const Inspector::FieldText& shown) {
    if (!field) return;
    field->setText(QString::fromStdString(shown.text));
    field->setPlaceholderText(QString::fromStdString(shown.placeholder));
}

// The selected segment of a segmented control or the chosen item of a pop-up; none for other senders.
std::optional<int> chosenIndex(QObject* sender) {
    // The index can be -1 when nothing is chosen, so value_or in the callers covers only senders
    // of another kind. Their comparisons have to give a sensible result for -1 as well.
    if (auto* segments = qobject_cast<platform::SegmentedControl*>(sender)) return segments->selectedSegment();
    if (auto* popUp = qobject_cast<QComboBox*>(sender)) return popUp->currentIndex();
    return std::nullopt;
}

// A null sender, or one that is not a button, counts as off, because qobject_cast yields null for
// both.
bool isOn(QObject* sender) {
    auto* button = qobject_cast<QAbstractButton*>(sender);
    return button && button->isChecked();
}

}  // namespace

// Binds every adapter to a slot of the form by reference, so the form must stay at the same
// address for as long as this object exists. The controller makes it once, after form_ has been
// assigned.
class SheetLayoutViewController::Adapters {
public:
    explicit Adapters(PrintLayoutForm& form)
        : status(form.statusLabel),
          calibration(form.calibrationModeCheckbox),
          borders(form.blackBordersCheckbox),
          marks(form.registrationMarksCheckbox),
          labels(form.perImageLabelsCheckbox),
          preview(form.previewModeSegmentedControl) {}
    LabelAdapter status;
    CheckboxAdapter calibration, borders, marks, labels;
    SegmentsAdapter preview;
};

// ---- set-up ----

const std::vector<std::string>& SheetLayoutViewController::openPanelImageTypes() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers that hold on to it.
    static const std::vector<std::string> types{"jpg", "jpeg", "tif", "tiff", "png", "psd"};
    return types;
}

// The form builder is only stored here; viewDidLoad runs it. alive_ owns a heap copy of the
// pointer to this controller, and callbacks take weak references to it. The colour management
// object receives *this while construction is still under way.
SheetLayoutViewController::SheetLayoutViewController(FormBuilder form)
    : cache(std::make_shared<SourceImageCache>(SheetCanvas::previewDimension)),
      colorManagement_(std::make_unique<SheetLayoutColorManagement>(*this)),
      formBuilder_(std::move(form)),
      printInfo_(printing::sharedPrintTicket()),
      alive_(std::make_shared<SheetLayoutViewController*>(this)),
      fileOpening_(*this) {}

// The print menu item and the background render are let go first, while the members are still
// intact. After that the ways back into the controller are cut one by one: the weak handles, the
// stored connections and the canvas delegate.
SheetLayoutViewController::~SheetLayoutViewController() {
    releasePrintMenuItem();
    stopBackgroundRender();
    // From here on, lock() in the bound actions and the reload callback returns null, so a signal
    // sent while the widgets are being destroyed ends without touching the controller.
    alive_.reset();
    for (const QMetaObject::Connection& connection : connections_) QObject::disconnect(connection);
    // A window that has taken over the root may keep the canvas beyond this controller, so the
    // canvas must not keep a pointer to it.
    if (form_.sheetView) form_.sheetView->canvas().delegate = nullptr;
    // A view no window took over goes with its controller.
    if (form_.root && !form_.root->parent()) delete form_.root.data();
}

// Loads on the first call only, since viewDidLoad sets viewLoaded_ even when it fails. A form
// without a canvas gives null on that call and on each later one.
QWidget* SheetLayoutViewController::view() {
    if (!viewLoaded_) viewDidLoad();
    return form_.sheetView ? form_.root.data() : nullptr;
}

// QWidget::window() returns the widget itself when it is top-level, so a root that has not been
// placed in a window does not count as having one.
bool SheetLayoutViewController::hasWindow() const {
    return form_.root && form_.root->window() != form_.root.data();
}

SheetCanvas* SheetLayoutViewController::canvas() const {
    return form_.sheetView ? &form_.sheetView->canvas() : nullptr;
}

// The pointers lead into the document's image vector, so they must not be kept across a change
// that adds, removes or reorders images. The order is that of selectedIndices().
std::vector<const PlacedImage*> SheetLayoutViewController::selectedImages() const {
    std::vector<const PlacedImage*> selected;
    const SheetCanvas* sheet = canvas();
    if (!sheet) return selected;
    const std::vector<PlacedImage>& images = sheet->document().images;
    for (std::size_t index : sheet->selectedIndices()) selected.push_back(&images[index]);
    return selected;
}

// The cast gives null both when there is no domain and when the domain is of another kind, so
// callers must test the result before using it.
curvefiles::SheetLayoutVLMDomain* SheetLayoutViewController::vlmDomain() {
    return dynamic_cast<curvefiles::SheetLayoutVLMDomain*>(domain());
}

// Made on first use and kept. It shares the cache with the canvas but asks for full source detail,
// while the cache itself was created with the canvas's preview dimension.
SheetRenderer& SheetLayoutViewController::renderer() {
    if (!renderer_)
        renderer_ = std::make_unique<SheetRenderer>(cache, SheetRenderer::SourceDetail::full,
                                                    std::make_shared<UnmanagedColorTargetPrint>());
    return *renderer_;
}

// The numbered steps depend on each other: the form must exist before controls are bound, defaults
// must be in the document before the controls show them, and the read-outs come last because they
// report what the earlier steps set.
void SheetLayoutViewController::viewDidLoad() {
    // Set before any other step because the sync and update methods called below return at once
    // while it is false. It also keeps view() from loading a second time.
    viewLoaded_ = true;
    // 1. The form: the window's controls.
    if (formBuilder_) form_ = formBuilder_();
    // Without a canvas the set-up stops here. The form's root is deleted unless something has
    // already taken it as a child, view() returns null, and performAction ignores every selector
    // because form_.sheetView is null.
    if (!form_.sheetView) {
        VLMLog::shared().log(VLMLogLevel::error, VLMLogCategory::ui,
                             "Print layout window: the form has no sheet canvas; the window cannot be set up.");
        if (form_.root && !form_.root->parent()) delete form_.root.data();
        return;
    }
    // Fills slots of form_ that the form left empty, such as processKindControl, which the sync
    // methods read further down.
    placeColorManagementGroup();
    placePrinterControls();
    adapters_ = std::make_unique<Adapters>(form_);
    bindControls();
    // 2. The title is the controller's title(). 3. The canvas shares the cache and reports here.
    SheetCanvas& sheet = form_.sheetView->canvas();
    // Sharing one cache lets the inspector peek at entries for the images the canvas shows,
    // without decoding them a second time.
    sheet.cache = cache;
    sheet.delegate = this;
    // 4. Button symbols; the fallbacks are glyphs the usual desktop fonts (DejaVu) carry.
    const struct {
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
    // Buttons the form does not have are null in the table and are passed over.
    for (const auto& symbol : symbols)
        if (symbol.button) platform::applySymbol(symbol.button, symbol.symbols, QString::fromUtf8(symbol.fallback));
    // 5. The image list.
    configureImageTable();
    // 6. Placement controls.
    syncPlacementControls();
    // 7. The print domain.
    if (curvefiles::SheetLayoutVLMDomain* printDomain = vlmDomain())
        printDomain->startObserving();
    else
        setRowProfileControlsHidden(true);
    // 8.–10. Mirroring.
    loadMirrorDefaults();
    // Must come before the sync on the next line, which looks for this box when the form has no
    // mirror checkbox of its own.
    makeFallbackMirrorCheckbox();
    syncMirrorCheckbox();
    // 11. A curve handed over before the view loaded.
    applyCorrectionCurveAsDefaultProfile();
    // 12. The last paper used.
    if (const std::optional<PaperMemory::Entry> paper = PaperMemory::lastUsed())
        PaperMemory::apply(*paper, printInfo_, true);
    // 13. Printers, presets, colour, page.
    rebuildPrinterMenu();
    // The pop-ups are filled after the last used paper has been applied to printInfo_, and the
    // page is read from that ticket after them.
    reloadMediaPresetPopUp();
    rebuildColorPopUps();
    syncPageFromPrintInfo();
    // 14. Output mode.
    if (initialOutputMode) {
        const SheetOutputMode mode = *initialOutputMode;
        // Emptied so that the stored mode serves once. viewLoaded_ is already true here, so
        // applyOutputMode acts on the mode instead of storing it again.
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
                                                // The lambda captures the bare controller, so the
                                                // connection is kept in connections_ for the
                                                // destructor to cut. The argument false limits the
                                                // work to files the cache reports as changed.
                                                if (state == Qt::ApplicationActive) reloadSourceImages(false);
                                            }));
    // 17. The application's Print item follows the window while it is key.
    observeKeyWindow();
}

// Ties each control the form has to a selector string. The string is looked up when the control
// signals, so one that is missing from the table in actions() would fail silently: the control
// would simply do nothing.
void SheetLayoutViewController::bindControls() {
    // The lambda stores the selector pointer and not a copy of the text, so bind must be given
    // string literals or other text that lives as long as the control.
    const auto bind = [this](QObject* control, const char* selector) {
        if (!control) return;
        // Controls may still signal (a stepper ends editing when it loses the focus) while the window goes.
        platform::bindAction(control, selector, nullptr, [alive = std::weak_ptr(alive_), control, selector] {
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
    // All eight fields share one selector; positionFieldChanged finds out which one was edited by
    // comparing the sender with the form's fields.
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
    // The cast relies on the enum values matching the segments as zoomModeChanged reads them: 1 is
    // printSize, 2 is actualPixels and anything else is fit.
    if (f.zoomModeControl) f.zoomModeControl->setSelectedSegment(static_cast<int>(sheet.zoomMode));
    if (f.unitsControl) f.unitsControl->setSelectedSegment(sheet.units == SheetUnits::metric ? 1 : 0);
    if (f.rulerGuidesCheckbox) f.rulerGuidesCheckbox->setChecked(sheet.showRulerGuides);
    if (f.clippingWarningCheckbox) f.clippingWarningCheckbox->setChecked(sheet.showClippingWarning);
    if (f.eyedropperCheckbox) f.eyedropperCheckbox->setChecked(sheet.eyedropperEnabled());
    const SheetLayout& layout = sheet.document().layout;
    // Any width above 0 shows as on, so a document with a 0.1 inch border has the box checked
    // although the box itself sets 0.25.
    if (f.blackBordersCheckbox) f.blackBordersCheckbox->setChecked(layout.borderInches > 0);
    if (f.registrationMarksCheckbox) f.registrationMarksCheckbox->setChecked(layout.showRegistrationMarks);
    if (f.perImageLabelsCheckbox) f.perImageLabelsCheckbox->setChecked(layout.showProfileLabels);
}

// Offers a key pressed in the image list to the canvas. True means the canvas used it and the list
// must not see it; false lets the list handle the key as usual, which is also the result for other
// events and other widgets.
bool SheetLayoutViewController::tableKeyPress(QObject* watched, QEvent* event) {
    // Keys on the list reach the canvas first (drops are the table model's).
    if (!form_.sheetView || event->type() != QEvent::KeyPress || watched != form_.imageQueueTableView.data())
        return false;
    // The list's own keys: Tab leaves it, Up, Down and the paging keys move its row selection.
    switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End:
            return false;
        default:
            break;
    }
    if (!form_.sheetView->canvas().handleKeyDown(platform::keyPressFromQt(*static_cast<QKeyEvent*>(event))))
        return false;
    event->accept();
    return true;
}

// Negatives and positives have separate mirror flags, each with its own setting. A setting that
// was never stored leaves the layout's value as it is. The canvas is used without a test, so this
// may run only after viewDidLoad has found one.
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

// Adds a mirror checkbox to the extras when the form brings none. It does nothing if a box already
// exists or there is no layout to put it in, so a second call cannot add a duplicate.
void SheetLayoutViewController::makeFallbackMirrorCheckbox() {
    if (form_.mirrorImagesCheckbox || fallbackMirrorCheckbox_ || !form_.extrasStackView) return;
    QLayout* stack = form_.extrasStackView->layout();
    if (!stack) return;
    auto* box = new QCheckBox("Mirror Image");
    box->setAccessibleName("Mirror Image");
    // Borrows the font of a neighbouring checkbox, the borders box first and the marks box
    // otherwise, so that the new one matches; with neither it keeps the default font.
    if (QCheckBox* model = form_.blackBordersCheckbox ? form_.blackBordersCheckbox : form_.registrationMarksCheckbox)
        box->setFont(model->font());
    // The mirror switch itself belongs to the print settings of the window.
    platform::bindAction(box, "toggleMirrorImages:", nullptr, [alive = std::weak_ptr(alive_), box] {
        if (const auto owner = alive.lock()) (*owner)->performAction(QStringLiteral("toggleMirrorImages:"), box);
    });
    // The layout gives the box a parent widget, and Qt deletes it with that widget; the controller
    // does not delete it.
    stack->addWidget(box);
    fallbackMirrorCheckbox_ = box;
}

// ---- correction curve and output mode ----

void SheetLayoutViewController::setCorrectionCurve(std::optional<std::vector<double>> curve) {
    // The base class gets the curve first, because the next line moves it out of the parameter.
    app::DigitalNegativeCurveReceiver::setCorrectionCurve(curve);
    correctionCurve = std::move(curve);
    applyCorrectionCurveAsDefaultProfile();
}

// Only stores the name. A default profile already made from the curve keeps its old name until
// applyCorrectionCurveAsDefaultProfile runs again, so a caller who sets both should set the name
// before the curve.
void SheetLayoutViewController::setCurveName(std::optional<std::string> name) {
    app::DigitalNegativeCurveReceiver::setCurveName(name);
    curveName = std::move(name);
}

// Wraps the curve in a new profile for negatives and makes it the sheet's default. With no curve,
// or an empty one, the existing default stays. Before the view has loaded nothing happens;
// viewDidLoad calls this again for a curve that came early.
void SheetLayoutViewController::applyCorrectionCurveAsDefaultProfile() {
    SheetCanvas* sheet = canvas();
    if (!viewLoaded_ || !sheet || !correctionCurve || correctionCurve->empty()) return;
    TileProfile profile;
    profile.curve = *correctionCurve;
    profile.name = curveName.value_or("Linearization curve");
    profile.processKind = ProcessKind::negative;
    // The new profile starts without ramps, so those of the former default are carried over.
    // Without them syncPreviewModeSegments could lose its ground for offering the soft proof.
    if (sheet->document().defaultProfile) profile.ramps = sheet->document().defaultProfile->ramps;
    sheet->document().defaultProfile = std::move(profile);
    sheet->documentDidChange();
    updateStatusLine();
}

// Changes the canvas only. The segmented control does not follow by itself, so a caller that
// switches the mode on its own account has to move the selection too.
void SheetLayoutViewController::setCanvasPreviewMode(SheetPreviewMode mode) {
    SheetCanvas* sheet = canvas();
    if (!sheet) return;
    sheet->previewMode = mode;
    // Emptied along with the change of mode, before the repaint, so that no entry made under the
    // former mode is drawn.
    sheet->editedPreviewCache.clear();
    sheet->setNeedsDisplay();
}

// Switches the sheet between film and positive output. Before the view has loaded the mode is
// stored, and the last one stored wins. Leaving film puts border, marks and a negative preview
// aside; coming back restores them. With a 0.25 inch border and marks on, going positive stores
// {0.25, true} and sets 0 and false, and returning to film writes 0.25 and true again.
void SheetLayoutViewController::applyOutputMode(SheetOutputMode mode) {
    if (!viewLoaded_) {
        initialOutputMode = mode;
        return;
    }
    SheetCanvas* sheet = canvas();
    if (!sheet) return;
    SheetLayout& layout = sheet->document().layout;
    if (layout.outputMode == mode) return;
    layout.outputMode = mode;
    sheet->documentDidChange();
    if (mode != SheetOutputMode::negativeFilm) {
        // Filled only if empty: when one positive mode follows another, the layout already holds 0
        // and false, and storing those would lose the film values.
        if (!filmExtrasBeforePositive)
            filmExtrasBeforePositive = FilmExtras{layout.borderInches, layout.showRegistrationMarks};
        sheet->document().layout.borderInches = 0;
        sheet->documentDidChange();
        sheet->document().layout.showRegistrationMarks = false;
        sheet->documentDidChange();
        if (sheet->previewMode == SheetPreviewMode::negative ||
            sheet->previewMode == SheetPreviewMode::correctedNegative) {
            // Positive output has no negative views, so the mode is remembered and replaced by the
            // original. Other modes are left alone, and nothing is stored for them.
            previewModeBeforePositive = sheet->previewMode;
            setCanvasPreviewMode(SheetPreviewMode::original);
        }
    } else {
        // Has to happen before syncModeControls, whose check of the segments drops a restored
        // corrected negative preview if no profile holds a curve.
        applyCorrectionCurveAsDefaultProfile();
        if (filmExtrasBeforePositive) {
            const FilmExtras extras = *filmExtrasBeforePositive;
            // Emptied on the way back so that the next change to a positive mode records the
            // values of that moment. The preview mode below is handled the same way.
            filmExtrasBeforePositive.reset();
            sheet->document().layout.borderInches = extras.border;
            sheet->documentDidChange();
            sheet->document().layout.showRegistrationMarks = extras.marks;
            sheet->documentDidChange();
        }
        if (previewModeBeforePositive) {
            const SheetPreviewMode before = *previewModeBeforePositive;
            previewModeBeforePositive.reset();
            setCanvasPreviewMode(before);
        }
    }
    // The domain hears of the change once the layout and the preview mode agree with it, and
    // before the controls are synced, so anything it alters in the document still reaches them.
    if (curvefiles::SheetLayoutVLMDomain* printDomain = vlmDomain()) printDomain->outputModeDidChange();
    syncModeControls();
    sheet->invalidatePreviewCaches();
    reloadImageTable();
    updateStatusLine();
}

// Leaves out controls the form does not have, so callers can use each entry without a null test.
std::vector<QWidget*> SheetLayoutViewController::negativeOnlyControls() const {
    std::vector<QWidget*> controls;
    for (QWidget* control : {form_.processKindControl.data(), form_.mirrorDefaultControl.data(),
                             form_.assignProfileToolbarButton.data(), form_.negativeAuxiliaryControl.data()})
        if (control) controls.push_back(control);
    return controls;
}

// Reads the output mode back from the document and brings the mode-dependent controls into line
// with it. It changes the document's mode nowhere, so it can be called as often as needed.
void SheetLayoutViewController::syncModeControls() {
    SheetCanvas* sheet = canvas();
    if (!viewLoaded_ || !sheet) return;
    const bool positive = sheet->document().layout.isPositiveOutput();
    for (QWidget* control : negativeOnlyControls()) control->setHidden(positive);
    if (form_.outputModeControl) {
        form_.outputModeControl->setHidden(false);
        // Segment 0 is positive and 1 is film, the same order in which outputModeChanged reads the
        // control.
        form_.outputModeControl->setSelectedSegment(positive ? 0 : 1);
    }
    // The overlay and view options stay available in every mode; only their meaning changes.
    if (form_.extrasStackView) form_.extrasStackView->setHidden(false);
    if (platform::SegmentedControl* preview = form_.previewModeSegmentedControl) {
        const int mode = static_cast<int>(sheet->previewMode);
        // The mode's enum value serves as the segment index. It is applied only where such a
        // segment exists: a mode of value 3 on a control with three segments leaves the selection
        // as it was.
        if (preview->segmentCount() > 2 && mode < preview->segmentCount()) preview->setSelectedSegment(mode);
    }
    syncPreviewModeSegments();
    for (auto& [id, row] : rowControllers_) row->setProfileControlsHidden(rowProfileControlsHidden_);
    syncMirrorCheckbox();
    updatePrintButtonTitle();
}

// Decides which previews the sheet can offer: segment 1 is the negative, 2 the corrected negative
// and 3 the soft proof, while segment 0, the original, is not touched. In unmanaged colour 1, 2
// and 3 are all disabled, whatever curves or ramps exist. Controls with fewer than four segments
// are skipped because these indices would not fit them.
void SheetLayoutViewController::syncPreviewModeSegments() {
    platform::SegmentedControl* control = form_.previewModeSegmentedControl;
    SheetCanvas* sheet = canvas();
    if (!control || !sheet || control->segmentCount() < 4) return;
    const SheetDocument& document = sheet->document();
    bool hasCurve = false;
    bool hasRamps = false;
    // Collects over all profiles, so a single image with a curve is enough to enable the corrected
    // negative for the whole sheet. Ramps count only if their measured or target data is not
    // empty.
    const auto consider = [&](const TileProfile& profile) {
        hasCurve = hasCurve || !profile.curve.empty();
        hasRamps = hasRamps || (profile.ramps && (!profile.ramps->measured.empty() || !profile.ramps->target.empty()));
    };
    // Every image's effective profile is its own or the sheet's default; the default counts as well.
    if (!document.layout.isPositiveOutput())
        for (const PlacedImage& image : document.images)
            if (image.profile) consider(*image.profile);
    if (document.defaultProfile) consider(*document.defaultProfile);
    const bool unmanaged = document.layout.pixelColorMode == PixelColorMode::unmanagedDeviceRGB;
    const bool softProofAllowed = !unmanaged && (hasRamps || document.layout.isRGBPositivePrint());
    const bool negativeAllowed = !document.layout.isPositiveOutput() && !unmanaged;
    control->setSegmentEnabled(1, negativeAllowed);
    control->setSegmentEnabled(2, negativeAllowed && hasCurve);
    control->setSegmentEnabled(3, softProofAllowed);
    const SheetPreviewMode mode = sheet->previewMode;
    // The mode on show may have just lost its ground, for example when the last image with a curve
    // was deleted. It then falls back to the original, and segment 0 is selected by hand because
    // setCanvasPreviewMode leaves the control alone.
    if ((mode == SheetPreviewMode::negative && !negativeAllowed) ||
        (mode == SheetPreviewMode::correctedNegative && !(negativeAllowed && hasCurve)) ||
        (mode == SheetPreviewMode::finalSoftProof && !softProofAllowed)) {
        setCanvasPreviewMode(SheetPreviewMode::original);
        control->setSelectedSegment(0);
    }
}

// Shows whether the selected images' curves apply to the negative or the positive. With no
// selection, or if even one selected image has no effective profile, the label is cleared and the
// control disabled.
void SheetLayoutViewController::syncCorrectionDomainControls() {
    SheetCanvas* sheet = canvas();
    if (!form_.correctionDomainLabel || !sheet) return;
    const std::vector<const PlacedImage*> selected = selectedImages();
    const SheetDocument& document = sheet->document();
    // Gets one entry for each selected image that has a profile. Three selected images with two
    // entries thus reveal that one has none, which the size comparison below relies on.
    std::vector<bool> negative;
    for (const PlacedImage* image : selected) {
        // The effective profile: the sheet's default for positives, else the image's own or the default.
        const TileProfile* profile = nullptr;
        if (!document.layout.isPositiveOutput() && image->profile)
            profile = &*image->profile;
        else if (document.defaultProfile)
            profile = &*document.defaultProfile;
        // A profile that states no domain counts as negative.
        if (profile) negative.push_back(!profile->curveDomain || *profile->curveDomain == CorrectionDomain::negative);
    }
    platform::SegmentedControl* control = form_.correctionDomainControl;
    if (negative.empty() || negative.size() < selected.size()) {
        form_.correctionDomainLabel->setText(QString());
        if (control) control->setEnabled(false);
        return;
    }
    if (control) control->setEnabled(true);
    // The early return above guarantees at least one entry, so front() is valid here.
    const bool agree = std::all_of(negative.begin(), negative.end(), [&](bool n) { return n == negative.front(); });
    if (agree) {
        form_.correctionDomainLabel->setText(negative.front() ? "Negative" : "Positive");
        if (control) control->setSelectedSegment(negative.front() ? 1 : 0);
    } else {
        form_.correctionDomainLabel->setText("Multiple");
        // Segment -1 clears the selection, so that neither domain appears to hold for all of the
        // images.
        if (control) control->setSelectedSegment(-1);
    }
}

// Uses the form's own checkbox if there is one, else the fallback. The box shows one of two flags,
// depending on the output mode, so its state can change when the mode does although neither flag
// was edited.
void SheetLayoutViewController::syncMirrorCheckbox() {
    SheetCanvas* sheet = canvas();
    QCheckBox* box = form_.mirrorImagesCheckbox ? form_.mirrorImagesCheckbox.data() : fallbackMirrorCheckbox_.data();
    if (!viewLoaded_ || !sheet || !box) return;
    const SheetLayout& layout = sheet->document().layout;
    // Only the box is cleared and locked. The layout's mirror flags keep their values and show
    // again once colour is managed.
    if (layout.pixelColorMode == PixelColorMode::unmanagedDeviceRGB) {
        box->setEnabled(false);
        box->setChecked(false);
        box->setToolTip("Calibration targets print exactly as authored, never mirrored.");
        return;
    }
    box->setEnabled(true);
    if (layout.isPositiveOutput()) {
        box->setChecked(layout.mirrorPositive);
        box->setToolTip(
            "Flips the positive left to right. Off: for a film positive used in a two-step process such as "
            "photogravure, which turns the image over when it is exposed. On: for direct-to-plate work, where the "
            "printed image itself must read backwards.");
    } else {
        box->setChecked(layout.mirrorDefault);
        box->setToolTip(
            "Flips the film image left to right. On: for contact printing with the emulsion against the paper. "
            "Off: for processes that turn the image over themselves, such as single-transfer carbon.");
    }
}

// The flag is remembered as well as passed on, so that syncModeControls can apply it again to the
// rows that exist by then.
void SheetLayoutViewController::setRowProfileControlsHidden(bool hidden) {
    rowProfileControlsHidden_ = hidden;
    for (auto& [id, row] : rowControllers_) row->setProfileControlsHidden(hidden);
}

void SheetLayoutViewController::updatePrintButtonTitle() {
    if (viewLoaded_ && form_.printButton) form_.printButton->setText(QStringLiteral("Print…"));
}

// ---- image table, inspector and status line ----

void SheetLayoutViewController::updateInspectorFields() {
    SheetCanvas* sheet = canvas();
    if (!viewLoaded_ || !sheet) return;
    // Comes before the early return for an empty selection, because the margin fields then show
    // the sheet's defaults instead of going blank.
    syncMarginControls();
    const std::vector<QLineEdit*> fields{form_.widthField, form_.heightField, form_.scaleField, form_.ppiField,
                                         form_.topField,   form_.rightField,  form_.leftField,  form_.bottomField};
    const std::vector<const PlacedImage*> selected = selectedImages();
    for (QLineEdit* field : fields) {
        if (!field) continue;
        if (selected.empty()) fill(field, {});
        field->setEnabled(!selected.empty());
    }
    if (selected.empty()) return;
    std::vector<std::optional<Inspector::PixelFacts>> facts;
    facts.reserve(selected.size());
    // One entry is added per selected image, in the same order, so both lists passed to
    // inspectorColumns line up by index. An image without known pixel facts still takes its place
    // with an empty entry.
    for (const PlacedImage* image : selected)
        facts.push_back(Inspector::pixelFacts(cache->peek(image->sourceURL.path())));
    const Inspector::InspectorColumns columns = Inspector::inspectorColumns(
        selected, facts, Inspector::unitPoints(sheet->units), sheet->document().layout.paperSize);
    fill(form_.widthField, Inspector::valuesText(columns.width, 2));
    fill(form_.heightField, Inspector::valuesText(columns.height, 2));
    fill(form_.leftField, Inspector::valuesText(columns.left, 2));
    fill(form_.rightField, Inspector::valuesText(columns.right, 2));
    fill(form_.topField, Inspector::valuesText(columns.top, 2));
    fill(form_.bottomField, Inspector::valuesText(columns.bottom, 2));
    fill(form_.ppiField, Inspector::valuesText(columns.ppi, 0));
    fill(form_.scaleField, Inspector::valuesText(columns.scale, 1));
}

// Refreshes everything that depends on the selection or the document's state, not just the text.
// While a render is running it stops halfway: buttons and preview segments are updated, but the
// label is left alone.
void SheetLayoutViewController::updateStatusLine() {
    SheetCanvas* sheet = canvas();
    if (!viewLoaded_ || !sheet) return;
    syncCorrectionDomainControls();
    const SheetDocument& document = sheet->document();
    const std::optional<UUID>& anchor = sheet->anchorID();
    // An anchor id may outlast its image, so it is looked up in the document. The buttons are
    // enabled only if the image is still there.
    const bool anchorOnSheet = anchor && std::any_of(document.images.begin(), document.images.end(),
                                                     [&](const PlacedImage& image) { return image.id == *anchor; });
    for (QAbstractButton* button : {form_.duplicateButton.data(), form_.deleteButton.data(),
                                    form_.exportTileButton.data(), form_.rotateButton.data(), form_.centerButton.data(),
                                    form_.centerHorizontalButton.data(), form_.centerVerticalButton.data()})
        if (button) button->setEnabled(anchorOnSheet);
    syncPreviewModeSegments();
    // The steps above have to run even during a render; those below would overwrite whatever the
    // label shows meanwhile.
    if (isRendering) return;
    Inspector::StatusFacts facts = Inspector::statusFacts(document);
    if (curvefiles::SheetLayoutVLMDomain* printDomain = vlmDomain()) {
        facts.hasDomain = true;
        facts.domainSuffix = printDomain->outputStatusSuffix();
    }
    facts.embeddedProfileNames = embeddedProfileNames();
    if (form_.statusLabel) form_.statusLabel->setText(QString::fromStdString(Inspector::statusLine(facts)));
    updatePrintButtonTitle();
    syncCalibrationModeControls();
    syncMirrorCheckbox();
}

// Adds to the text now in the label. The note lasts until the next updateStatusLine, which writes
// the whole line afresh. During a render it is dropped, not kept for later.
void SheetLayoutViewController::appendStatusNote(const std::string& note) {
    if (isRendering || !form_.statusLabel) return;
    form_.statusLabel->setText(
        QString::fromStdString(Inspector::appendedNote(form_.statusLabel->text().toStdString(), note)));
}

void SheetLayoutViewController::didFinishAddingImages(const std::vector<std::filesystem::path>& urls) {
    if (curvefiles::SheetLayoutVLMDomain* printDomain = vlmDomain())
        printDomain->enterCalibrationModeForInkSeparationTargets(urls);
    // After the print domain's turn: charts switch colour management off, tagged targets warn.
    colorManagement_->adaptColorModeToAddedCharts(urls);
    colorManagement_->warnAboutTaggedCalibrationImages(urls);
    colorManagement_->syncCalibrationModeControls();
}

void SheetLayoutViewController::didRefuseImages(const std::vector<RefusedImage>& refused) {
    (void)platform::Prompter::current().alert(refusedImagesAlert(refused));
}

// ---- colour management ----

void SheetLayoutViewController::placeColorManagementGroup() {
    // The group sits in the inspector column, above the sheet's extras; a form without that column (the
    // canvas alone) has no colour controls.
    QWidget* extras = form_.extrasStackView;
    // A box layout is required because the group is inserted at an index. If the extras have no
    // parent, or the parent has another kind of layout, the group is not made at all.
    auto* column = extras && extras->parentWidget() ? qobject_cast<QBoxLayout*>(extras->parentWidget()->layout())
                                                     : nullptr;
    if (!column) return;
    QWidget* group = colorManagement_->makeColorManagementGroup();
    column->insertWidget(column->indexOf(extras), group);
    // The calibration checkbox is taken from the group in any case, while the next two slots are
    // filled only if the form left them empty.
    form_.calibrationModeCheckbox = colorManagement_->calibrationModeCheckbox;
    if (!form_.correctionDomainControl) form_.correctionDomainControl = colorManagement_->correctionDomainControl;
    // The whole row goes into the slot, so syncModeControls hides it complete in positive output.
    if (!form_.processKindControl) form_.processKindControl = colorManagement_->processKindRow.data();
}

// A root without a parent stands alone, so null is returned rather than passing the root off as a
// window.
QWidget* SheetLayoutViewController::colorWindow() {
    return form_.root && form_.root->parent() ? form_.root->window() : nullptr;
}

// Writes without looking at isRendering, unlike appendStatusNote and updateStatusLine.
void SheetLayoutViewController::colorSetStatusText(const std::string& text) {
    if (form_.statusLabel) form_.statusLabel->setText(QString::fromStdString(text));
}

std::string SheetLayoutViewController::colorStatusText() const {
    return form_.statusLabel ? form_.statusLabel->text().toStdString() : std::string();
}

void SheetLayoutViewController::syncMarginControls() {
    SheetCanvas* sheet = canvas();
    if (!viewLoaded_ || !sheet) return;
    // Margins are stored in points and divided by this for display, the reverse of the
    // multiplication in marginFieldChanged. With a unit of 72 points, a margin of 18 is passed on
    // as 0.25.
    const double unit = Inspector::unitPoints(sheet->units);
    const std::vector<const PlacedImage*> selected = selectedImages();
    std::vector<MarginInsets> margins;
    std::vector<TrimMarkStyle> styles;
    for (const PlacedImage* image : selected) {
        margins.push_back(image->margins);
        styles.push_back(image->markStyle);
    }
    // With nothing selected the sheet's defaults stand in. This also means that styles has at
    // least one entry, which front() below needs.
    if (selected.empty()) {
        margins.push_back(sheet->document().layout.defaultMargins);
        styles.push_back(sheet->document().layout.defaultMarkStyle);
    }
    // The member pointer picks one side out of every MarginInsets, so a single lambda serves all
    // four fields. It hands over one value per image, and inspectorValuesText turns them into one
    // text.
    const auto side = [&](double MarginInsets::*member) {
        std::vector<double> values;
        for (const MarginInsets& insets : margins) values.push_back(insets.*member / unit);
        return Inspector::inspectorValuesText(values);
    };
    fill(form_.marginTopField, side(&MarginInsets::top));
    fill(form_.marginLeftField, side(&MarginInsets::left));
    fill(form_.marginBottomField, side(&MarginInsets::bottom));
    fill(form_.marginRightField, side(&MarginInsets::right));
    if (form_.markStyleControl) {
        const bool same =
            std::all_of(styles.begin(), styles.end(), [&](TrimMarkStyle s) { return s == styles.front(); });
        // Differing styles select no segment instead of showing the first image's style for all.
        form_.markStyleControl->setSelectedSegment(same ? static_cast<int>(styles.front()) : -1);
    }
}

void SheetLayoutViewController::syncPlacementControls() {
    // The layout:: prefix is needed: inside the class the bare name finds this member, which takes
    // no arguments, and hides the free function. The same holds for the next method.
    layout::syncPlacementControls(form_.newImagePlacementPopUp, form_.fixedPlacementPPIField,
                                  form_.fixedPlacementPPIStepper);
}

void SheetLayoutViewController::updatePlacementPPIVisibility() {
    layout::updatePlacementPPIVisibility(form_.fixedPlacementPPIField, form_.fixedPlacementPPIStepper);
}

// Decodes source files again. With force every file on the sheet is reloaded; without it only
// those whose content the cache finds changed, and if there are none nothing happens and the
// status text stays.
void SheetLayoutViewController::reloadSourceImages(bool force) {
    SheetCanvas* sheet = canvas();
    if (!sheet) return;
    std::vector<std::filesystem::path> urls = Inspector::uniqueSourceURLs(sheet->document().images);
    if (!force) urls = cache->changedURLs(urls);
    if (urls.empty()) return;
    // The callback may arrive after the window has closed, so it carries this weak handle instead
    // of the controller.
    std::weak_ptr<SheetLayoutViewController*> alive = alive_;
    cache->reload(urls, [alive, urls](const SourceImageCache::EntryMap& entries) {
        const std::shared_ptr<SheetLayoutViewController*> owner = alive.lock();
        if (!owner) return;
        // Two steps: the shared pointer leads to the stored controller pointer, and that one to
        // the controller.
        SheetLayoutViewController& self = **owner;
        if (SheetCanvas* sheet = self.canvas()) {
            // The previews were built from the old pixels, so they must go before the repaint.
            sheet->invalidatePreviewCaches();
            sheet->setNeedsDisplay();
        }
        self.reloadImageTable();
        std::vector<std::string> names;
        // Names only the files that came back with an entry. A file missing from entries is left
        // out of the message.
        for (const std::filesystem::path& url : urls)
            if (entries.count(url)) names.push_back(url.filename().string());
        if (const std::optional<std::string> message = Inspector::reloadMessage(names))
            if (self.form_.statusLabel) self.form_.statusLabel->setText(QString::fromStdString(*message));
    });
}

// ---- files ----

bool SheetLayoutViewController::openExternalFile(const std::filesystem::path& url) {
    return fileOpening_.openExternalFile(url);
}

const std::set<std::string>& SheetLayoutViewController::acceptedFileExtensions() const {
    return curvefiles::SheetLayoutFileOpening::handledFileExtensions();
}

void SheetLayoutViewController::addImageFiles(const std::vector<std::filesystem::path>& urls) {
    // Paths the canvas would not take as dropped images are filtered out; if none remain, the
    // canvas is not called.
    const std::vector<std::filesystem::path> images = SheetCanvas::droppedImageURLs(urls);
    if (images.empty() || !form_.sheetView) return;
    form_.sheetView->addImages(images, true);
}

// ---- the rest of the domain's view ----

curvefiles::LabelControl* SheetLayoutViewController::statusLabel() {
    // Null before the view has loaded and whenever the form lacks the control, so the domain can
    // test for a control by its pointer. The adapter belongs to the controller, and the pointer
    // must not be kept beyond it. The five accessors below work alike.
    return adapters_ && form_.statusLabel ? &adapters_->status : nullptr;
}
curvefiles::CheckboxControl* SheetLayoutViewController::calibrationModeCheckbox() {
    return adapters_ && form_.calibrationModeCheckbox ? &adapters_->calibration : nullptr;
}
curvefiles::CheckboxControl* SheetLayoutViewController::blackBordersCheckbox() {
    return adapters_ && form_.blackBordersCheckbox ? &adapters_->borders : nullptr;
}
curvefiles::CheckboxControl* SheetLayoutViewController::registrationMarksCheckbox() {
    return adapters_ && form_.registrationMarksCheckbox ? &adapters_->marks : nullptr;
}
curvefiles::CheckboxControl* SheetLayoutViewController::perImageLabelsCheckbox() {
    return adapters_ && form_.perImageLabelsCheckbox ? &adapters_->labels : nullptr;
}
curvefiles::SegmentedControl* SheetLayoutViewController::previewModeSegmentedControl() {
    return adapters_ && form_.previewModeSegmentedControl ? &adapters_->preview : nullptr;
}

void SheetLayoutViewController::assignProfileToSelection(const std::optional<TileProfile>& profile,
                                                         const std::optional<UUID>& imageID) {
    SheetCanvas* sheet = canvas();
    // The free function does the work and returns false when the rest can be skipped; caches are
    // then kept and the status line is not rewritten.
    if (!sheet || !layout::assignProfileToSelection(*sheet, profile, imageID)) return;
    sheet->invalidatePreviewCaches();
    updateStatusLine();
}

void SheetLayoutViewController::showAlert(const std::string& title, const std::string& text) {
    (void)platform::showAlert(title, text, {"OK"}, platform::AlertStyle::warning);
}

void SheetLayoutViewController::applyColorMatchingMode(printing::PrintTicket& ticket, bool applicationManaged,
                                                       bool vendorColorRequired) {
    MediaPresetCapture::applyColorMatchingMode(ticket, applicationManaged, vendorColorRequired);
}

bool SheetLayoutViewController::isCalibrationTargetName(std::string_view name) const {
    return TestChartLibrary::isCalibrationTargetName(name);
}

// ---- actions ----

const std::unordered_map<std::string, SheetLayoutViewController::Action>& SheetLayoutViewController::actions() {
    using C = SheetLayoutViewController;
    // Maps each selector to its handler and is built once, on first use. The text must match the
    // string given when the control is bound, colon included. Two selectors may share a handler,
    // as "print:" and "printSheet:" do.
    static const std::unordered_map<std::string, Action> table{
        {"addImages:", &C::addImages},
        {"autoArrange:", &C::autoArrange},
        {"duplicateSelected:", &C::duplicateSelected},
        {"deleteSelected:", &C::deleteSelected},
        {"rotateSelectedClockwise:", &C::rotateSelectedClockwise},
        {"centerInPrintableArea:", &C::centerInPrintableArea},
        {"centerHorizontally:", &C::centerHorizontally},
        {"centerVertically:", &C::centerVertically},
        {"previewModeChanged:", &C::previewModeChanged},
        {"zoomModeChanged:", &C::zoomModeChanged},
        {"unitsChanged:", &C::unitsChanged},
        {"toggleRulerGuides:", &C::toggleRulerGuides},
        {"toggleClippingWarning:", &C::toggleClippingWarning},
        {"toggleEyedropper:", &C::toggleEyedropper},
        {"toggleBlackBorders:", &C::toggleBlackBorders},
        {"toggleRegistrationMarks:", &C::toggleRegistrationMarks},
        {"toggleProfileLabels:", &C::toggleProfileLabels},
        {"outputModeChanged:", &C::outputModeChanged},
        {"didChangeNewImagePlacement:", &C::didChangeNewImagePlacement},
        {"didChangeFixedPlacementPPI:", &C::didChangeFixedPlacementPPI},
        {"positionFieldChanged:", &C::positionFieldChanged},
        {"marginFieldChanged:", &C::marginFieldChanged},
        {"equalMarginsChanged:", &C::equalMarginsChanged},
        {"markStyleChanged:", &C::markStyleChanged},
        {"reloadImages:", &C::reloadImages},
        {"undo:", &C::undo},
        {"redo:", &C::redo},
        {"delete:", &C::deleteFromTable},
        {"editSelected:", &C::editSelected},
        {"assignProfile:", &C::assignProfile},
        {"printerChanged:", &C::printerChanged},
        {"paperSizeChanged:", &C::paperSizeChanged},
        {"orientationChanged:", &C::orientationChanged},
        {"runPageLayout:", &C::runPageLayout},
        {"mediaPresetSelected:", &C::mediaPresetSelected},
        {"deleteMediaPresetItem:", &C::deleteMediaPresetItem},
        {"toggleMirrorImages:", &C::toggleMirrorImages},
        {"saveSheet:", &C::saveSheet},
        {"printSheet:", &C::printSheet},
        {"print:", &C::printSheet},
        {"addToQueue:", &C::addToQueue},
        {"configurePrintSettings:", &C::configurePrintSettings},
        {"cancelRender:", &C::cancelRender},
        {"exportSelectedTile:", &C::exportSelectedTile},
    };
    return table;
}

// Tells whether this controller would handle the selector. Before loading, or without a canvas, it
// claims none, so a request can go to another responder.
bool SheetLayoutViewController::respondsToAction(const QString& selector) const {
    if (!viewLoaded_ || !form_.sheetView) return false;
    // Delete belongs to the window only while the image list has the focus; otherwise it goes on along the
    // chain (the canvas answers it itself when it has the focus).
    if (selector == QLatin1String("delete:")) return form_.imageQueueTableView && form_.imageQueueTableView->hasFocus();
    return actions().count(selector.toStdString()) > 0;
}

// Tells whether an action is available at this moment. Selectors not named here are enabled, so a
// new action with a condition of its own needs a branch in this method.
bool SheetLayoutViewController::validateAction(const QString& selector, const QAction*) const {
    if (selector == QLatin1String("undo:") || selector == QLatin1String("redo:")) {
        const platform::UndoManager* manager = windowUndoManager();
        if (!manager) return false;
        return selector == QLatin1String("undo:") ? manager->canUndo() : manager->canRedo();
    }
    // A second print, save or queue job cannot be started from here while a render is in progress.
    if (selector == QLatin1String("printSheet:") || selector == QLatin1String("print:") ||
        selector == QLatin1String("saveSheet:") || selector == QLatin1String("addToQueue:"))
        return !isRendering;
    if (selector == QLatin1String("delete:")) return canvas() && !canvas()->selectedIDs().empty();
    return true;
}

// The way in for all handlers. The canvas test here is what lets them use canvas() without one, so
// a handler called from elsewhere needs that test done first. Unknown selectors are ignored.
void SheetLayoutViewController::performAction(const QString& selector, QObject* sender) {
    if (!form_.sheetView) return;
    const auto found = actions().find(selector.toStdString());
    if (found != actions().end()) (this->*found->second)(sender);
}

// The undo history is looked up through the root widget on each call and not stored, so it is
// right even after the root has moved into a window.
platform::UndoManager* SheetLayoutViewController::windowUndoManager() const {
    return form_.root ? platform::windowUndoManager(form_.root.data()) : nullptr;
}

void SheetLayoutViewController::undo(QObject*) {
    if (platform::UndoManager* manager = windowUndoManager()) manager->undo();
}

void SheetLayoutViewController::redo(QObject*) {
    if (platform::UndoManager* manager = windowUndoManager()) manager->redo();
}

void SheetLayoutViewController::deleteFromTable(QObject*) {
    QTableView* table = form_.imageQueueTableView;
    SheetCanvas* sheet = canvas();
    // The focus is tested again because the action can arrive without respondsToAction having been
    // asked. The Delete button has its own handler, which does not need the list to have the
    // focus.
    if (table && table->hasFocus() && !sheet->selectedIDs().empty()) sheet->deleteSelection();
}

void SheetLayoutViewController::addImages(QObject*) {
    platform::OpenPanelRequest request;
    request.title = "Add images to the sheet";
    request.allowsMultipleSelection = true;
    request.canChooseDirectories = false;
    request.allowedExtensions = openPanelImageTypes();
    const std::vector<std::filesystem::path> chosen = platform::Prompter::current().openPanel(request);
    // An empty choice, as after Cancel, leaves the sheet as it is. The canvas is looked at again
    // now that the panel has run.
    if (chosen.empty() || !form_.sheetView) return;
    form_.sheetView->addImages(chosen, true);
}

void SheetLayoutViewController::autoArrange(QObject*) {
    canvas()->autoArrange(true, 12);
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
    // The first flag centers across the sheet and the second down it; the two handlers below set
    // just one of them.
    canvas()->centerSelection(true, true);
}
void SheetLayoutViewController::centerHorizontally(QObject*) {
    canvas()->centerSelection(true, false);
}
void SheetLayoutViewController::centerVertically(QObject*) {
    canvas()->centerSelection(false, true);
}

void SheetLayoutViewController::previewModeChanged(QObject* sender) {
    auto* control = qobject_cast<platform::SegmentedControl*>(sender);
    // A sender that is no segmented control is passed on as 0 segments with -1 selected, leaving
    // the choice of mode to previewModeForSegment.
    const SheetPreviewMode mode = Inspector::previewModeForSegment(control ? control->segmentCount() : 0,
                                                                   control ? control->selectedSegment() : -1,
                                                                   canvas()->document().layout.isPositiveOutput());
    setCanvasPreviewMode(mode);
}

void SheetLayoutViewController::zoomModeChanged(QObject* sender) {
    const int index = chosenIndex(sender).value_or(0);
    SheetCanvas* sheet = canvas();
    // Every other index, -1 included, gives fit, so the canvas ends up with a defined mode
    // whatever the sender was.
    sheet->zoomMode = index == 1   ? SheetZoomMode::printSize
                      : index == 2 ? SheetZoomMode::actualPixels
                                   : SheetZoomMode::fit;
    sheet->updateFrameForZoom();
    sheet->setNeedsDisplay();
}

void SheetLayoutViewController::unitsChanged(QObject* sender) {
    SheetCanvas* sheet = canvas();
    sheet->units = chosenIndex(sender).value_or(0) == 1 ? SheetUnits::metric : SheetUnits::imperial;
    sheet->setNeedsDisplay();
    // Only the display changes. Stored margins stay in points, so the fields have to be worked out
    // again in the new unit.
    updateInspectorFields();
}

// This switch and the clipping warning are settings of the canvas, not of the document, so a
// repaint is enough and documentDidChange is not called.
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
    // The box knows just two widths. Turning it off and on again over a 0.1 inch border gives
    // 0.25, since the old width is not kept.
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
    // Only index 0 means positive. A sender without an index becomes -1 and so gives film, as does
    // a control with nothing selected.
    applyOutputMode(chosenIndex(sender).value_or(-1) == 0 ? SheetOutputMode::qtrPositive
                                                          : SheetOutputMode::negativeFilm);
}

void SheetLayoutViewController::didChangeNewImagePlacement(QObject* sender) {
    auto* popUp = qobject_cast<QComboBox*>(sender);
    const int index = popUp ? popUp->currentIndex() : -1;
    // The index is cast to the enum below, so the pop-up must list its items in the enum's order,
    // and values outside 0 to 2 are turned away.
    if (index < 0 || index > 2) return;
    // Has to be read before setMode overwrites it.
    const NewImagePlacementMode before = NewImagePlacementPreference::mode();
    const auto mode = static_cast<NewImagePlacementMode>(index);
    NewImagePlacementPreference::setMode(mode);
    updatePlacementPPIVisibility();
    // Images already on the sheet are resized only when the mode really changes. Choosing the
    // current item again keeps sizes set by hand, and so does switching to fit to page.
    if (mode != NewImagePlacementMode::fitToPage && mode != before) canvas()->applyPlacementSizeToAll();
}

// Serves both the text field and the stepper, and copies the accepted value to the other one.
// Existing images are resized only if fixed resolution is the active mode and the value has moved.
void SheetLayoutViewController::didChangeFixedPlacementPPI(QObject* sender) {
    std::optional<double> value;
    if (auto* field = qobject_cast<QLineEdit*>(sender))
        value = Inspector::fieldNumber(field->text().toStdString());
    else if (auto* stepper = qobject_cast<QDoubleSpinBox*>(sender))
        value = stepper->value();
    else
        return;
    // Text that is no number, like a resolution of 0 or less, stores nothing and shows the stored one again.
    if (!value || *value <= 0) {
        syncPlacementControls();
        return;
    }
    const double v = *value;
    const double stored =
        platform::Settings::standard().doubleValue(NewImagePlacementPreference::fixedPPIKey).value_or(0);
    // Read before the new value is stored. If nothing usable is stored, the default counts as the
    // previous value, so entering just that number does not resize the images.
    const double previous = stored > 0 ? stored : NewImagePlacementPreference::defaultPPI;
    // Values above 0 but below 1 are stored as 1, so 0.5 is kept as 1.
    NewImagePlacementPreference::setFixedPPI(v > 1 ? v : 1);
    if (form_.fixedPlacementPPIField) form_.fixedPlacementPPIField->setText(placementResolutionText(v));
    if (form_.fixedPlacementPPIStepper) {
        // Setting the stepper would otherwise signal a change and bring control back into this
        // method.
        const QSignalBlocker quiet(form_.fixedPlacementPPIStepper);
        form_.fixedPlacementPPIStepper->setValue(v);
    }
    // The tolerance keeps a value that was merely confirmed, such as 240 over 240, from undoing
    // sizes that were set by hand.
    if (NewImagePlacementPreference::mode() == NewImagePlacementMode::fixedResolution &&
        std::abs(v - previous) > 0.0001)
        canvas()->applyPlacementSizeToAll();
}

// Sets all frames inside one undoable change, so a single undo moves every image back. Each pair
// holds an index into the document's images, which must still be valid when this is called.
void SheetLayoutViewController::applyFrames(const std::string& name,
                                            const std::vector<std::pair<std::size_t, PageRect>>& frames) {
    SheetCanvas* sheet = canvas();
    sheet->performUndoableChange(name, [&] {
        for (const auto& [index, frame] : frames) {
            sheet->document().images[index].frame = frame;
            sheet->documentDidChange();
        }
    });
}

// Applies one typed number to every selected image. First a new frame is worked out for each from
// its own present one, then all are set together, and finally the fields are filled from the
// document, which also tidies what was typed.
void SheetLayoutViewController::positionFieldChanged(QObject* sender) {
    SheetCanvas* sheet = canvas();
    auto* field = qobject_cast<QLineEdit*>(sender);
    const std::vector<std::size_t> indices = sheet->selectedIndices();
    if (!field || indices.empty()) return;
    // Clearing a field changes nothing and, like text that is no number, shows the value again.
    const std::optional<double> value = Inspector::fieldNumber(field->text().toStdString());
    if (!value) {
        updateInspectorFields();
        return;
    }
    std::optional<Inspector::GeometryField> which;
    const std::pair<QLineEdit*, Inspector::GeometryField> fields[] = {
        {form_.leftField, Inspector::GeometryField::left},   {form_.rightField, Inspector::GeometryField::right},
        {form_.topField, Inspector::GeometryField::top},     {form_.bottomField, Inspector::GeometryField::bottom},
        {form_.widthField, Inspector::GeometryField::width}, {form_.heightField, Inspector::GeometryField::height},
        {form_.scaleField, Inspector::GeometryField::scale}, {form_.ppiField, Inspector::GeometryField::ppi},
    };
    // The sender is recognised by its address; a field that is none of these eight leaves which
    // empty, and nothing changes.
    for (const auto& [outlet, kind] : fields)
        if (outlet && outlet == field) which = kind;
    if (!which) return;
    const double unit = Inspector::unitPoints(sheet->units);
    const PageSize paper = sheet->document().layout.paperSize;
    std::string name = "Move Image";
    std::vector<std::pair<std::size_t, PageRect>> frames;
    for (std::size_t index : indices) {
        const PlacedImage& image = sheet->document().images[index];
        const auto facts = Inspector::pixelFacts(cache->peek(image.sourceURL.path()));
        // An image for which no frame can be proposed is passed over, and the others still change.
        // The last proposal names the undo step.
        if (const auto proposed = Inspector::proposedFrame(image, facts, *which, *value, unit, paper)) {
            name = proposed->actionName;
            frames.emplace_back(index, proposed->frame);
        }
    }
    // No image could take the value, so no undo step is made and the field shows the real value
    // again.
    if (frames.empty()) {
        updateInspectorFields();
        return;
    }
    // The plural goes by the number selected: with two images "Move Image" becomes "Move Images".
    if (indices.size() > 1) name += "s";
    applyFrames(name, frames);
    sheet->setNeedsDisplay();
    updateInspectorFields();
}

// Sets one side, or all of them, as a single undoable step. With no selection the sheet's default
// margins change instead of any image. The side arrives as an int and must be a value of
// Inspector::MarginSide.
void SheetLayoutViewController::applyMargin(double points, int side) {
    SheetCanvas* sheet = canvas();
    const auto marginSide = static_cast<Inspector::MarginSide>(side);
    const std::vector<std::size_t> indices = sheet->selectedIndices();
    sheet->performUndoableChange("Change Margins", [&] {
        if (indices.empty()) {
            SheetLayout& layout = sheet->document().layout;
            layout.defaultMargins = Inspector::withMargin(layout.defaultMargins, marginSide, points);
            sheet->documentDidChange();
            return;
        }
        for (std::size_t index : indices) {
            PlacedImage& image = sheet->document().images[index];
            image.margins = Inspector::withMargin(image.margins, marginSide, points);
            sheet->documentDidChange();
        }
    });
}

// Gives the starting value for equal margins: the top margin of the anchor image, or the sheet's
// default top margin if there is no anchor or its image is gone.
double SheetLayoutViewController::equalMarginSeed() const {
    const SheetCanvas* sheet = canvas();
    if (const std::optional<UUID>& anchor = sheet->anchorID())
        for (const PlacedImage& image : sheet->document().images)
            if (image.id == *anchor) return image.margins.top;
    return sheet->document().layout.defaultMargins.top;
}

void SheetLayoutViewController::marginFieldChanged(QObject* sender) {
    SheetCanvas* sheet = canvas();
    auto* field = qobject_cast<QLineEdit*>(sender);
    if (!field) return;
    // Clearing a field changes nothing and, like text that is no number, shows the value again.
    const std::optional<double> value = Inspector::fieldNumber(field->text().toStdString());
    if (!value) {
        syncMarginControls();
        return;
    }
    // Converted at once, so everything after this works in points: with a unit of 72 points, 0.25
    // becomes 18.
    const double points = *value * Inspector::unitPoints(sheet->units);
    std::optional<Inspector::MarginSide> side;
    // The checkbox is tested before the fields, so while it is on a number typed in any margin
    // field goes to all sides.
    if (form_.equalMarginsCheckbox && form_.equalMarginsCheckbox->isChecked())
        side = Inspector::MarginSide::all;
    else if (field == form_.marginTopField)
        side = Inspector::MarginSide::top;
    else if (field == form_.marginLeftField)
        side = Inspector::MarginSide::left;
    else if (field == form_.marginBottomField)
        side = Inspector::MarginSide::bottom;
    else if (field == form_.marginRightField)
        side = Inspector::MarginSide::right;
    if (!side) return;
    // Kept in points, so that switching units later does not change its meaning.
    // equalMarginsChanged uses it as its first choice.
    lastEditedMarginPoints = points;
    applyMargin(points, static_cast<int>(*side));
    sheet->setNeedsDisplay();
    syncMarginControls();
}

void SheetLayoutViewController::equalMarginsChanged(QObject* sender) {
    // Turning the box off leaves the margins as they are; they are merely free to differ from then
    // on.
    if (!isOn(sender)) return;
    // The margin typed last wins, and the seed is used only if none has been typed yet. After 18
    // points were entered for the left side, checking the box gives 18 on every side.
    applyMargin(lastEditedMarginPoints.value_or(equalMarginSeed()), static_cast<int>(Inspector::MarginSide::all));
    canvas()->setNeedsDisplay();
    syncMarginControls();
}

void SheetLayoutViewController::markStyleChanged(QObject* sender) {
    SheetCanvas* sheet = canvas();
    const TrimMarkStyle style = Inspector::markStyleForIndex(chosenIndex(sender).value_or(-1));
    const std::vector<std::size_t> indices = sheet->selectedIndices();
    // With a selection all images change in one undoable step. Without one the sheet's default
    // style is set directly, outside performUndoableChange.
    if (!indices.empty()) {
        sheet->performUndoableChange("Change Trim Marks", [&] {
            for (std::size_t index : indices) {
                sheet->document().images[index].markStyle = style;
                sheet->documentDidChange();
            }
        });
    } else {
        sheet->document().layout.defaultMarkStyle = style;
        sheet->documentDidChange();
    }
    sheet->setNeedsDisplay();
    updateStatusLine();
}

void SheetLayoutViewController::reloadImages(QObject*) {
    // True reloads every file, including those the cache holds to be unchanged.
    reloadSourceImages(true);
}

// ---- the window ----

SheetLayoutViewController* showPrintLayoutWindow() {
    // Looks through the open windows first, so a repeated request brings the existing window to
    // the front and returns its controller instead of opening another.
    for (QWidget* window : app::ShellWindows::applicationWindows()) {
        if (auto* controller =
                dynamic_cast<SheetLayoutViewController*>(app::ShellWindows::contentViewController(window))) {
            app::ShellWindows::makeKeyAndOrderFront(window);
            return controller;
        }
    }
    std::unique_ptr<app::ViewControllerBase> made = app::Storyboards::instantiateController(
        SheetLayoutViewController::storyboardName, SheetLayoutViewController::storyboardIdentifier);
    // The plain pointer is taken before made is moved into the window, which owns the controller
    // from then on. The caller gets a pointer without ownership, valid as long as that controller
    // lives.
    auto* controller = dynamic_cast<SheetLayoutViewController*>(made.get());
    // If the storyboard yields nothing or a controller of another type, no window is made, and
    // made destroys whatever it holds on return.
    if (!controller) return nullptr;
    auto* window = new app::ControllerWindow(std::move(made));
    // The default size is set before the autosave name, so that it cannot overwrite a frame
    // restored under that name.
    window->resize(SheetLayoutViewController::contentWidth, SheetLayoutViewController::contentHeight);
    platform::setFrameAutosaveName(window, QString::fromLatin1(SheetLayoutViewController::frameAutosaveName));
    app::ShellWindows::makeKeyAndOrderFront(window);
    return controller;
}

// Registers the window with the shell. The same factory serves as the storyboard's initial
// controller and under its identifier, and each call of it makes a new controller.
// showPrintLayoutWindow gets its controller by that identifier, so this has to run first.
void installPrintLayoutWindow() {
    const app::Storyboards::ControllerFactory make = [] { return std::make_unique<SheetLayoutViewController>(); };
    app::Storyboards::setInitialController(SheetLayoutViewController::storyboardName, make);
    app::Storyboards::setController(SheetLayoutViewController::storyboardName,
                                    SheetLayoutViewController::storyboardIdentifier, make);
    // The shell knows the window only by its base type, so the lambda turns the returned pointer
    // into that type.
    app::SheetLayoutViewController::setShowPrintLayoutWindow(
        []() -> app::SheetLayoutViewController* { return showPrintLayoutWindow(); });
    installICCProfilePicker();
}

// Replaces the registrations with empty functions, so nothing in the shell leads to this window
// any more. Windows already open are not closed.
void uninstallPrintLayoutWindow() {
    setProfilePickerPresenter({});
    app::SheetLayoutViewController::setShowPrintLayoutWindow({});
    app::Storyboards::setInitialController(SheetLayoutViewController::storyboardName, {});
    app::Storyboards::setController(SheetLayoutViewController::storyboardName,
                                    SheetLayoutViewController::storyboardIdentifier, {});
}

}  // namespace layout
