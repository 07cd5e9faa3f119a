/*
 * Builds the colour controls of the print layout window, keeps them in step with the sheet's
 * layout and applies the user's choices to it. A typical handler reads its control, writes the
 * layout, reports the change to the canvas and then refreshes the controls, the conditions label,
 * the drawing or the status line as needed. The layout is the source and the controls mirror it:
 * rebuildColorPopUps refills the lists and ends in syncColorManagementControls, which sets the
 * selections. The canvas, print information and print domain are fetched from the host on each
 * use, and work that needs a canvas stops without one. Group creation must come before the pop-ups
 * can be filled.
 */
#include "app/print_layout_window/sheet_layout_color_management.h"

#include "app/curvefiles/printer_directory.h"
#include "app/print_layout/profile_menu_model.h"
#include "app/print_layout/sheet_layout_vlm_domain.h"
#include "app/jobs/print_job_capture.h"
#include "app/print_layout/media_preset_capture.h"
#include "app/print_layout_window/sheet_canvas_widget.h"
#include "app/library_window/profile_menu_qt.h"
#include "app/base/test_chart_library.h"

#include "platform/prompter.h"
#include "platform/qt/accessibility.h"
#include "platform/qt/action_binding.h"
#include "platform/qt/view_utilities.h"
#include "platform/settings.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QVBoxLayout>

#include <algorithm>

using namespace color;
using namespace jobs;
using namespace print_layout;
using namespace sheet;

namespace print_layout_window {

// ---- the group

SheetLayoutColorManagement::SheetLayoutColorManagement(ColorManagementHost& host)
    : ticketServices(std::make_shared<MediaPresetCaptureServices>()),
      isRIPPrinter([](const printing::PrintTicket& ticket) {
          // The ticket's printer type alone decides here; the printer's name plays no part.
          return curvefiles::PrinterDirectory::driverKindForPrinterType(ticket.printer.type).isRIP();
      }),
      isTestChart([](const std::filesystem::path& url) { return base::TestChartLibrary::containsChart(url); }),
      installedProfiles([]() -> const std::vector<ICCProfileInfo>& { return sharedInstalledPrinterProfiles(); }),
      profileMenuPresenter(std::make_shared<library_window::QtProfileMenuPresenter>()),
      host_(host),
      self_(std::make_shared<SheetLayoutColorManagement*>(this)) {}

// Destruction releases self_, so the weak pointers held by the profile picker and the image editor
// expire, and a callback that arrives late finds no owner and returns.
SheetLayoutColorManagement::~SheetLayoutColorManagement() = default;

// The group is returned without a parent, so the caller has to place it. The controls belong to
// the group through its layout, and the members only point to them for the sync methods and
// handlers.
QWidget* SheetLayoutColorManagement::makeColorManagementGroup() {
    auto* group = new QWidget;
    group->setAccessibleName("Color Management");
    auto* form = new QFormLayout(group);
    form->setContentsMargins(0, 0, 0, 0);

    auto* mode = new QComboBox;
    mode->setAccessibleName("Color Management");
    mode->setModel(new ColorPopUpModel(mode));
    mode->setItemDelegate(new ColorPopUpDelegate(mode));
    mode->view()->setItemDelegate(new ColorPopUpDelegate(mode));
    mode->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    mode->setMinimumContentsLength(22);
    // The closed pop-up is wide enough for each colour path whole (the profiles' names may elide); its list
    // shows every item whole.
    qt::fitPopUpListToItems(mode);
    {
        int text = 0;
        // The widest of the three fixed titles sets the minimum width; profile names are not
        // measured, since they may be cut short.
        for (const char* title : {ColorPopUpTexts::grayscale, ColorPopUpTexts::printerManaged, ColorPopUpTexts::unmanaged})
            text = std::max(text, mode->fontMetrics().horizontalAdvance(QString::fromUtf8(title)));
        QStyleOptionComboBox option;
        option.initFrom(mode);
        // The style adds the room for its own frame and arrow around the text, so the result fits
        // the platform's look without fixed sizes.
        const QSize needed = mode->style()->sizeFromContents(
            QStyle::CT_ComboBox, &option, QSize(text + 8, mode->fontMetrics().height()), mode);
        mode->setMinimumWidth(needed.width());
    }
    // The colour paths have long names: the pop-up takes the whole row under its label.
    form->addRow(qt::labelFor(mode, "Color:", group));
    form->addRow(mode);

    auto* intent = new QComboBox;
    intent->setAccessibleName("Rendering Intent");
    // As narrow as the inspector column; the list shows the intents whole.
    intent->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    intent->setMinimumContentsLength(12);
    form->addRow("Intent:", intent);

    // The title doubles as the accessible name, and addRow hands the box to the form's parent
    // widget, which then owns it.
    auto box = [&](const char* title) {
        auto* check = new QCheckBox(title);
        check->setAccessibleName(title);
        form->addRow(check);
        return check;
    };
    QCheckBox* bpc = box("Black Point Compensation");
    QCheckBox* gamut = box("Gamut Warning");
    QCheckBox* bits = box("16-bit Output");
    QCheckBox* abw = box("Advanced B&W");
    QCheckBox* calibration = box("Calibration Mode");

    // The segment's index is passed on to changeCorrectionDomain as it is, so the order matters: 0
    // is positive and 1 is negative.
    auto* domainControl = new qt::SegmentedControl({"Positive", "Negative"});
    domainControl->setAccessibleName("Correction Domain");
    form->addRow("Curve domain:", domainControl);

    // The process row (label and pop-up) shows and hides as one.
    auto* processRow = new QWidget;
    auto* processLayout = new QHBoxLayout(processRow);
    processLayout->setContentsMargins(0, 0, 0, 0);
    auto* process = new QComboBox;
    processLayout->addWidget(qt::labelFor(process, "Process:", processRow));
    process->setAccessibleName("Process");
    // The order is the reverse of the curve domain control: here 0 is negative and 1 is positive,
    // and changeProcessKind receives that index unchanged.
    process->addItems({"Negative", "Positive"});
    processLayout->addWidget(process, 1);
    form->addRow(processRow);
    processKindRow = processRow;

    // From here on the sync methods can reach the controls; before this, their null checks make
    // them return or skip.
    colorModePopUp = mode;
    colorIntentPopUp = intent;
    colorBPCCheckbox = bpc;
    gamutWarningCheckbox = gamut;
    bitDepthCheckbox = bits;
    advancedBWCheckbox = abw;
    calibrationModeCheckbox = calibration;
    correctionDomainControl = domainControl;
    processKindControl = process;

    // Scrolling the inspector over a pop-up scrolls on; the pop-up changes only when the user chooses.
    for (QWidget* popUp : {static_cast<QWidget*>(mode), static_cast<QWidget*>(intent), static_cast<QWidget*>(process)})
        qt::keepWheelForScrolling(popUp);
    // activated and clicked report what the user does, not setCurrentIndex or setChecked, so
    // syncing the controls does not run the handlers. The group is the context object, so the
    // connections end with it; the lambdas use this object, which has to exist as long as they can
    // fire.
    QObject::connect(mode, QOverload<int>::of(&QComboBox::activated), group, [this] { colorModeChanged(); });
    QObject::connect(intent, QOverload<int>::of(&QComboBox::activated), group, [this] { colorIntentChanged(); });
    QObject::connect(bpc, &QCheckBox::clicked, group, [this] { colorBPCChanged(); });
    QObject::connect(gamut, &QCheckBox::clicked, group, [this] { gamutWarningChanged(); });
    QObject::connect(bits, &QCheckBox::clicked, group, [this] { bitDepthChanged(); });
    QObject::connect(abw, &QCheckBox::clicked, group, [this] { advancedBWChanged(); });
    QObject::connect(calibration, &QCheckBox::clicked, group, [this] { calibrationModeChanged(); });
    QObject::connect(domainControl, &qt::SegmentedControl::activated, group,
                     [this](int segment) { didChangeCorrectionDomain(segment); });
    QObject::connect(process, QOverload<int>::of(&QComboBox::activated), group,
                     [this](int index) { processKindChanged(index); });
    return group;
}

// The pointer leads into the canvas's own document and is null without a canvas. Fetch it again
// after a call that may replace the document, as syncCalibrationModeControls does.
SheetDocument* SheetLayoutColorManagement::document() {
    SheetCanvasWidget* canvas = host_.colorCanvas();
    return canvas ? &canvas->canvas().document() : nullptr;
}

std::string SheetLayoutColorManagement::printerName() {
    return print_layout::SheetLayoutVLMDomain::printerName(host_.colorPrintInfo());
}

void SheetLayoutColorManagement::redraw() {
    if (SheetCanvasWidget* canvas = host_.colorCanvas()) canvas->setNeedsDisplay();
}

// The label is built from both the layout and the print information, so call this after changing
// either one. Without ticket services the old label stays.
void SheetLayoutColorManagement::updatePrintConditions() {
    SheetCanvasWidget* canvas = host_.colorCanvas();
    if (!canvas || !ticketServices) return;
    canvas->canvas().setPrintConditionsLabel(
        PrintJobCapture::colorManagementSummary(canvas->canvas().document().layout, host_.colorPrintInfo(), *ticketServices));
}

// Prefers the text the pop-up shows, which names a profile in words. Before the pop-up exists or
// has a selection, the title is derived from the layout.
std::string SheetLayoutColorManagement::colorModeTitle() {
    if (colorModePopUp && colorModePopUp->currentIndex() >= 0) return colorModePopUp->currentText().toStdString();
    const SheetDocument* doc = document();
    if (!doc) return {};
    switch (doc->layout.pixelColorMode) {
        case PixelColorMode::grayGamma22: return ColorPopUpTexts::grayscale;
        case PixelColorMode::printerManagedRGB: return ColorPopUpTexts::printerManaged;
        case PixelColorMode::unmanagedDeviceRGB: return ColorPopUpTexts::unmanaged;
        // With no pop-up to supply the profile's name, its path stands in, or empty text if none
        // is set.
        case PixelColorMode::appManagedRGB: return doc->layout.colorProfilePath.value_or("");
    }
    return {};
}

// ---- pop-ups and sync

void SheetLayoutColorManagement::rebuildColorPopUps() {
    if (!colorModePopUp) return;
    SheetDocument* doc = document();
    const std::optional<std::string> layoutPath = doc ? doc->layout.colorProfilePath : std::nullopt;
    const std::vector<ICCProfileInfo>& installed = installedProfiles();
    const std::string printer = printerName();
    // The suggestions are kept for the same list, length and printer name, so repeated rebuilds
    // skip the matching. A change in one of the three computes them again.
    if (!suggestions_ || suggestions_->installed != &installed || suggestions_->count != installed.size() ||
        suggestions_->printerName != printer)
        suggestions_ = Suggestions{&installed, installed.size(), printer,
                                   ICCProfileInfo::suggestedProfiles(installed, printer)};
    std::vector<ColorPopUpEntry> entries = colorPopUpEntries(installed, suggestions_->profiles, printer, layoutPath);

    {
        // Replacing the entries can move the current index, which must not look like a choice; the
        // right selection is set by the sync at the end.
        const QSignalBlocker block(colorModePopUp);
        auto* model = dynamic_cast<ColorPopUpModel*>(colorModePopUp->model());
        if (!model) {
            model = new ColorPopUpModel(colorModePopUp);
            colorModePopUp->setModel(model);
        }
        // The model keeps the entries; the pop-up's selection is looked up in them.
        model->setEntries(std::move(entries));
        // This copy serves only a pop-up without a ColorPopUpModel. Now that the model holds the
        // entries, an old copy must not linger.
        shownEntries_.clear();
    }
    if (colorIntentPopUp) {
        const QSignalBlocker block(colorIntentPopUp);
        colorIntentPopUp->clear();
        // Rows follow the table's order, and colorIntentChanged turns a row's index back into an
        // intent through intentAt, so the two must agree on that order.
        for (const IntentRow& row : intentTable()) {
            colorIntentPopUp->addItem(QString::fromUtf8(row.title));
            colorIntentPopUp->setItemData(colorIntentPopUp->count() - 1, QString::fromUtf8(row.toolTip),
                                          Qt::ToolTipRole);
        }
    }
    // Refilling has lost both selections; this restores them from the layout.
    syncColorManagementControls();
}

namespace {

// Signals are blocked while the state is written. An empty tool tip leaves the existing one, and
// visibility is touched only when asked: the Advanced B&W box, for example, has its visibility set
// separately in syncCalibrationModeControls.
void applyBox(QCheckBox* box, const BoxState& state, bool applyHidden = false) {
    if (!box) return;
    const QSignalBlocker block(box);
    box->setEnabled(state.enabled);
    box->setChecked(state.checked);
    if (!state.toolTip.empty()) box->setToolTip(QString::fromStdString(state.toolTip));
    if (applyHidden) box->setHidden(state.hidden);
}

}  // namespace

// Copies the layout's state into the controls. It can be called after each change, and it may
// itself switch calibration off through syncCalibrationModeControls.
void SheetLayoutColorManagement::syncColorManagementControls() {
    if (!colorModePopUp) return;
    SheetDocument* doc = document();
    if (!doc) return;
    auto* model = dynamic_cast<ColorPopUpModel*>(colorModePopUp->model());
    if (!model && colorModePopUp->count() != static_cast<int>(shownEntries_.size())) {
        // A pop-up filled by other means: read its entries back (path role and tag).
        shownEntries_.clear();
        for (int i = 0; i < colorModePopUp->count(); ++i) {
            ColorPopUpEntry entry;
            // A row without a path leaves the entry's path unset, which sets it apart from a
            // profile row.
            const QVariant path = colorModePopUp->itemData(i, ColorPopUpRoles::path);
            if (path.isValid()) entry.path = path.toString().toStdString();
            entry.tag = colorModePopUp->itemData(i, ColorPopUpRoles::tag).toInt();
            shownEntries_.push_back(entry);
        }
    }
    const std::vector<ColorPopUpEntry>& entries = model ? model->entries() : shownEntries_;
    {
        const QSignalBlocker block(colorModePopUp);
        // Colour paths are enabled only for a positive output; colorModeChanged refuses them for a
        // negative as well.
        if (model) model->setColorPathsEnabled(doc->layout.isPositiveOutput());
        colorModePopUp->setCurrentIndex(colorModeSelectionIndex(entries, doc->layout));
    }
    // Without ticket services the controls are worked out from default PPD modes instead of the
    // printer's.
    const PPDColorModes ppd = ticketServices ? ticketServices->ppdColorModes(printerName()) : PPDColorModes{};
    const ColorControlsState state = colorControlsState(doc->layout, ppd);
    if (colorIntentPopUp) colorIntentPopUp->setEnabled(state.intentEnabled);
    if (gamutWarningCheckbox) gamutWarningCheckbox->setEnabled(state.gamutWarningEnabled);
    applyBox(bitDepthCheckbox, state.bitDepth);
    applyBox(advancedBWCheckbox, state.advancedBlackAndWhite);
    // If this switches calibration off on a sheet without a print domain, applyCalibrationMode
    // calls back into the present method. The isSyncingRIPModes flag makes the nested call to
    // syncCalibrationModeControls return at once, which ends the recursion.
    syncCalibrationModeControls();
    if (colorIntentPopUp) {
        const QSignalBlocker block(colorIntentPopUp);
        colorIntentPopUp->setCurrentIndex(state.intentIndex);
    }
    applyBox(colorBPCCheckbox, state.blackPointCompensation);
}

void SheetLayoutColorManagement::syncCalibrationModeControls() {
    // The flag marks a pass already under way. It is set after the document check and cleared on
    // the last line, so a return added in between would have to clear it too, or later passes
    // would do nothing.
    if (!host_.colorViewLoaded() || isSyncingRIPModes) return;
    SheetDocument* doc = document();
    if (!doc) return;
    isSyncingRIPModes = true;
    const bool rip = isRIPPrinter && isRIPPrinter(host_.colorPrintInfo());
    // isHidden tells a pop-up that was hidden itself from one that is merely out of sight with its
    // parent.
    const bool popUpHidden = !colorModePopUp || colorModePopUp->isHidden();
    const bool gray = sheetHasGrayscaleImage();
    // The state is worked out twice: first to learn whether calibration may stay on, then for the
    // boxes, because switching it off changes the layout the first result was based on.
    if (calibrationControlsState(doc->layout, rip, popUpHidden, gray).switchCalibrationOff)
        applyCalibrationMode(false);
    // Fetched again, since applying the mode can run host and domain code before it returns.
    doc = document();
    if (doc) {
        const CalibrationControlsState state = calibrationControlsState(doc->layout, rip, popUpHidden, gray);
        applyBox(calibrationModeCheckbox, state.calibrationMode, true);
        if (advancedBWCheckbox) advancedBWCheckbox->setHidden(state.advancedBlackAndWhiteHidden);
    }
    isSyncingRIPModes = false;
}

// ---- Calibration Mode

void SheetLayoutColorManagement::applyCalibrationMode(bool on) {
    // There are two routes: a print domain receives the mode and handles it itself, while a plain
    // sheet keeps it as a flag in its layout and is refreshed here.
    SheetCanvasWidget* canvas = host_.colorCanvas();
    if (!canvas) return;
    SheetDocument& doc = canvas->canvas().document();
    if (print_layout::SheetLayoutVLMDomain* domain = host_.colorPrintDomain()) {
        // The positive output mode is set before the domain enters calibration. Switching off
        // leaves the output mode alone.
        if (on && doc.layout.outputMode != SheetOutputMode::qtrPositive)
            host_.colorApplyOutputMode(SheetOutputMode::qtrPositive);
        domain->setCalibrationMode(on);
        return;
    }
    doc.layout.ripCalibration = on;
    canvas->documentDidChange();
    // Calibration needs the pixel values sent without colour management, so switching on forces
    // the unmanaged path. Switching off does not bring back the earlier mode; the user picks it
    // again.
    if (on && doc.layout.pixelColorMode != PixelColorMode::unmanagedDeviceRGB) {
        doc.layout.pixelColorMode = PixelColorMode::unmanagedDeviceRGB;
        canvas->documentDidChange();
    }
    // The print information gets its colour model before the refresh below, because the conditions
    // label reads it.
    MediaPresetCapture::applyCalibrationColorModel(host_.colorPrintInfo(), printerName(), on);
    syncColorManagementControls();
    updatePrintConditions();
    redraw();
    host_.colorUpdateStatusLine();
}

std::vector<std::string> SheetLayoutColorManagement::embeddedProfileNames() {
    SheetCanvasWidget* canvas = host_.colorCanvas();
    if (!canvas) return {};
    // The namespace qualifier is needed: the bare name would find this member function, not the
    // free one that takes a document and entries.
    return print_layout::embeddedProfileNames(canvas->canvas().document(), storedEntries(canvas->canvas().cache));
}

// Answers false without a canvas. syncCalibrationModeControls feeds the result into the decision
// whether calibration can stay on.
bool SheetLayoutColorManagement::sheetHasGrayscaleImage() {
    SheetCanvasWidget* canvas = host_.colorCanvas();
    if (!canvas) return false;
    return print_layout::sheetHasGrayscaleImage(canvas->canvas().document(), storedEntries(canvas->canvas().cache));
}

bool SheetLayoutColorManagement::confirmCalibrationMode() {
    platform::Settings& settings = platform::Settings::standard();
    // A stored wish not to be warned counts as consent, so no alert appears.
    if (settings.boolValue(suppressCalibrationModeWarningKey, false)) return true;
    const platform::AlertResponse response =
        platform::Prompter::current().alert(calibrationModeAlert(embeddedProfileNames()));
    if (response.suppressed) settings.set(suppressCalibrationModeWarningKey, true);
    // Button 0 is the confirming one; another index counts as a refusal.
    return response.buttonIndex == 0;
}

void SheetLayoutColorManagement::calibrationModeChanged() {
    if (!calibrationModeCheckbox) return;
    const bool on = calibrationModeCheckbox->isChecked();
    if (on && !confirmCalibrationMode()) {
        // The click has already ticked the box, so a refusal has to untick it. The layout has not
        // been touched yet and needs no undoing.
        const QSignalBlocker block(calibrationModeCheckbox);
        calibrationModeCheckbox->setChecked(false);
        return;
    }
    applyCalibrationMode(on);
}

void SheetLayoutColorManagement::adaptColorModeToAddedCharts(const std::vector<std::filesystem::path>& urls) {
    SheetCanvasWidget* canvas = host_.colorCanvas();
    if (!canvas) return;
    SheetDocument& doc = canvas->canvas().document();
    // A sheet that is already unmanaged returns here, so neither the chart message nor the
    // calibration step below runs for it.
    if (doc.layout.pixelColorMode == PixelColorMode::unmanagedDeviceRGB) return;
    // One chart among the added files is enough, because the colour mode belongs to the whole
    // layout and not to single images. An unset isTestChart finds none.
    auto chart = std::find_if(urls.begin(), urls.end(),
                              [&](const std::filesystem::path& url) { return isTestChart && isTestChart(url); });
    if (chart == urls.end()) return;
    doc.layout.pixelColorMode = PixelColorMode::unmanagedDeviceRGB;
    canvas->documentDidChange();
    syncColorManagementControls();
    updatePrintConditions();
    redraw();
    host_.colorUpdateStatusLine();
    host_.colorSetStatusText(testChartStatus(*chart));

    // The second step may also turn calibration on, but only for a RIP printer, without a print
    // domain and with the mode still off. No confirmation is asked on this path.
    if (host_.colorPrintDomain() || doc.layout.ripCalibration) return;
    if (!(isRIPPrinter && isRIPPrinter(host_.colorPrintInfo()))) return;
    for (const std::filesystem::path& url : urls) {
        // The stem drops the folder and the last extension, so target.tif is tested as target.
        if (!base::TestChartLibrary::isCalibrationTargetName(url.stem().string())) continue;
        applyCalibrationMode(true);
        // Replaces the chart message set above, so the status names the calibration target. The
        // loop stops at the first match, since the mode needs to be switched on only once.
        host_.colorSetStatusText(inkSeparationTargetStatus(url));
        break;
    }
}

void SheetLayoutColorManagement::warnAboutTaggedCalibrationImages(const std::vector<std::filesystem::path>& urls) {
    SheetCanvasWidget* canvas = host_.colorCanvas();
    // Only a sheet already in calibration is checked, so call this after
    // adaptColorModeToAddedCharts if that may have switched the mode on.
    if (!canvas || !canvas->canvas().document().layout.ripCalibration) return;
    platform::Settings& settings = platform::Settings::standard();
    if (settings.boolValue(suppressCalibrationTaggedImageWarningKey, false)) return;
    // Looks at the given files only, not at the whole sheet; with nothing to report there is no
    // request and no alert.
    const std::optional<platform::AlertRequest> request =
        taggedCalibrationImagesAlert(print_layout::embeddedProfileNames(urls, storedEntries(canvas->canvas().cache)));
    if (!request) return;
    if (platform::Prompter::current().alert(*request).suppressed)
        settings.set(suppressCalibrationTaggedImageWarningKey, true);
}

// ---- colour actions

void SheetLayoutColorManagement::colorModeChanged() {
    // Three kinds of row arrive here: a row that opens the profile search, a profile with its
    // path, and the fixed colour paths, which are told apart by their index.
    SheetCanvasWidget* canvas = host_.colorCanvas();
    if (!canvas || !colorModePopUp) return;
    const int index = colorModePopUp->currentIndex();
    SheetLayout& layout = canvas->canvas().document().layout;
    // A colour path a negative cannot take is not chosen for one, however it was reached (its item is disabled).
    const auto* model = dynamic_cast<const ColorPopUpModel*>(colorModePopUp->model());
    if (model && !layout.isPositiveOutput() && index >= 0 &&
        isColorOnlyEntry(model->entries(), static_cast<std::size_t>(index))) {
        // Nothing has been written yet, so syncing puts the pop-up back on the layout's mode.
        syncColorManagementControls();
        return;
    }
    // The search row is a command and not a mode. The selection is restored before the picker
    // opens, so closing the picker without a choice leaves the pop-up showing the mode in use.
    if (colorModePopUp->itemData(index, ColorPopUpRoles::tag).toInt() == searchAllProfilesTag) {
        syncColorManagementControls();
        openProfilePicker();
        return;
    }
    const QVariant path = colorModePopUp->itemData(index, ColorPopUpRoles::path);
    // Only a row that carries a path string is a profile; an unset path gives an invalid variant
    // and takes the other branch.
    if (path.typeId() == QMetaType::QString) {
        layout.pixelColorMode = PixelColorMode::appManagedRGB;
        layout.colorProfilePath = path.toString().toStdString();
    } else {
        // Relies on the fixed rows' places: index 1 is printer managed, 2 is unmanaged, and other
        // rows without a path fall back to grayscale. The stored profile path is kept, though it
        // is not the active mode.
        layout.pixelColorMode = index == 1   ? PixelColorMode::printerManagedRGB
                                : index == 2 ? PixelColorMode::unmanagedDeviceRGB
                                             : PixelColorMode::grayGamma22;
    }
    canvas->documentDidChange();
    syncColorManagementControls();
    updatePrintConditions();
    redraw();
    host_.colorUpdateStatusLine();
}

void SheetLayoutColorManagement::colorIntentChanged() {
    SheetCanvasWidget* canvas = host_.colorCanvas();
    if (!canvas || !colorIntentPopUp) return;
    // An index without an intent, such as -1 for no selection, leaves the layout unchanged.
    const std::optional<PellorRenderingIntent> intent = intentAt(colorIntentPopUp->currentIndex());
    if (!intent) return;
    canvas->canvas().document().layout.colorIntent = *intent;
    canvas->documentDidChange();
    syncColorManagementControls();
    updatePrintConditions();
    redraw();
}

void SheetLayoutColorManagement::colorBPCChanged() {
    SheetCanvasWidget* canvas = host_.colorCanvas();
    if (!canvas || !colorBPCCheckbox) return;
    // By the time clicked arrives the box has its new state, so isChecked is the value to store.
    // The other check box handlers rely on this too.
    canvas->canvas().document().layout.blackPointCompensation = colorBPCCheckbox->isChecked();
    canvas->documentDidChange();
    redraw();
}

void SheetLayoutColorManagement::gamutWarningChanged() {
    SheetCanvasWidget* canvas = host_.colorCanvas();
    if (!canvas || !gamutWarningCheckbox) return;
    const bool on = gamutWarningCheckbox->isChecked();
    // The gamut check is a setting of the canvas and not of the document, so no document change is
    // reported. An unchanged value returns early and spares the cached previews.
    if (canvas->canvas().softProofGamutCheck == on) return;
    canvas->canvas().softProofGamutCheck = on;
    canvas->invalidatePreviewCaches();
}

void SheetLayoutColorManagement::bitDepthChanged() {
    SheetCanvasWidget* canvas = host_.colorCanvas();
    if (!canvas || !bitDepthCheckbox) return;
    canvas->canvas().document().layout.use16BitOutput = bitDepthCheckbox->isChecked();
    canvas->documentDidChange();
    // The layout must hold the new depth before this, as the label is built from it.
    updatePrintConditions();
    host_.colorUpdateStatusLine();
}

void SheetLayoutColorManagement::advancedBWChanged() {
    SheetCanvasWidget* canvas = host_.colorCanvas();
    if (!canvas || !advancedBWCheckbox) return;
    SheetLayout& layout = canvas->canvas().document().layout;
    layout.advancedBlackAndWhite = advancedBWCheckbox->isChecked();
    canvas->documentDidChange();
    const std::string printer = printerName();
    // The colour model goes into the print information first and the bit depth after it, so the
    // layout's own depth is the last one written. The sync and the label follow once both are in
    // place.
    MediaPresetCapture::applyBlackAndWhiteColorModel(host_.colorPrintInfo(), printer, layout.advancedBlackAndWhite);
    MediaPresetCapture::applyBitDepth(host_.colorPrintInfo(), printer, layout.use16BitOutput);
    syncColorManagementControls();
    updatePrintConditions();
    host_.colorUpdateStatusLine();
}

void SheetLayoutColorManagement::openProfilePicker() {
    QWidget* window = host_.colorWindow();
    const ProfilePickerPresenter& present = profilePickerPresenter();
    // The presenter can be unset, and it needs a window to attach to; without either, no picker
    // opens.
    if (!window || !present) return;
    SheetDocument* doc = document();
    const std::optional<std::string> current = doc ? doc->layout.colorProfilePath : std::nullopt;
    // The picker may answer after this object is gone, so the callback holds a weak pointer and
    // drops the choice if it cannot be locked.
    std::weak_ptr<SheetLayoutColorManagement*> weak = self_;
    present(*window, installedProfiles(), current, printerName(), [weak](const std::string& path) {
        if (auto self = weak.lock()) (*self)->profilePickerChose(path);
    });
}

// Does for a picked profile what colorModeChanged does for a profile row, with the path coming
// from the picker instead of the pop-up.
void SheetLayoutColorManagement::profilePickerChose(const std::string& path) {
    SheetCanvasWidget* canvas = host_.colorCanvas();
    if (!canvas) return;
    SheetLayout& layout = canvas->canvas().document().layout;
    layout.pixelColorMode = PixelColorMode::appManagedRGB;
    layout.colorProfilePath = path;
    canvas->documentDidChange();
    // Rebuilds instead of only syncing, because the chosen profile may have no row yet; the
    // layout's new path is passed in when the entries are made.
    rebuildColorPopUps();
    updatePrintConditions();
    // Drops the cached previews, which were made before this profile was chosen.
    canvas->invalidatePreviewCaches();
}

// ---- domain and process

void SheetLayoutColorManagement::didChangeCorrectionDomain(int segment) {
    SheetCanvasWidget* canvas = host_.colorCanvas();
    if (!canvas) return;
    // The change itself is made on the canvas by the shared function; this handler adds only the
    // refresh.
    changeCorrectionDomain(canvas->canvas(), segment);
    redraw();
    host_.colorUpdateStatusLine();
}

void SheetLayoutColorManagement::processKindChanged(int index) {
    SheetCanvasWidget* canvas = host_.colorCanvas();
    if (!canvas) return;
    // Works like the correction domain handler, but with the pop-up's own order of negative first.
    changeProcessKind(canvas->canvas(), index);
    redraw();
    host_.colorUpdateStatusLine();
}

// ---- image editor

void SheetLayoutColorManagement::editSelected() {
    SheetCanvasWidget* canvas = host_.colorCanvas();
    // The anchor is the one image the editor opens for, even when several are selected; without an
    // anchor nothing happens.
    if (!canvas || !canvas->canvas().anchorID()) return;
    openImageEditor(*canvas->canvas().anchorID());
}

// Opens an editor window on one image. It needs the image on the sheet and an entry for its file
// in the source cache; if either is missing it returns, though the selection may already have
// changed.
void SheetLayoutColorManagement::openImageEditor(const UUID& imageID) {
    SheetCanvasWidget* canvas = host_.colorCanvas();
    if (!canvas) return;
    SheetCanvas& sheet = canvas->canvas();
    // An image outside the selection becomes selected first; one already in it leaves a multiple
    // selection as it is.
    if (!sheet.selectedIDs().count(imageID)) sheet.selectImage(imageID);
    const auto& images = sheet.document().images;
    auto image = std::find_if(images.begin(), images.end(), [&](const PlacedImage& i) { return i.id == imageID; });
    if (image == images.end()) return;
    const std::optional<SourceImageCache::Entry> entry =
        sheet.cache ? sheet.cache->peek(image->sourceURL.path()) : std::nullopt;
    if (!entry) return;
    const std::optional<TileProfile> profile = sheet.document().effectiveProfile(*image);
    // The ramps come from the image's effective profile; without a profile the editor gets none.
    const std::optional<SoftProofRamps> ramps = profile ? profile->ramps : std::nullopt;

    std::unique_ptr<shell::ViewControllerBase> made = shell::Storyboards::instantiateController(
        ImageEditorViewController::storyboardName, ImageEditorViewController::storyboardIdentifier);
    // `editor` is a plain pointer into the object `made` owns. It stays usable after the move
    // below because the window then owns the same controller.
    auto* editor = dynamic_cast<ImageEditorViewController*>(made.get());
    if (!editor) return;

    // The link is shared with the change callback, so it lives as long as the editor can report
    // edits.
    auto link = std::make_shared<ImageEditorLink>(imageID, sheet);
    std::weak_ptr<SheetLayoutColorManagement*> weak = self_;
    editor->sourcePreview = entry->preview;
    editor->initialEdits = image->edits;
    editor->ramps = ramps;
    // The callback keeps neither the canvas nor a strong reference to this object. It looks up
    // both for each edit, and when commit returns false it leaves the drawing and the status line
    // alone.
    editor->onChange = [weak, link](const ImageEdits& edits) {
        auto self = weak.lock();
        if (!self) return;
        SheetLayoutColorManagement& owner = **self;
        SheetCanvasWidget* view = owner.host_.colorCanvas();
        if (!view || !link->commit(view->canvas(), edits)) return;
        view->setNeedsDisplay();
        owner.host_.colorUpdateStatusLine();
    };
    editor->sourceSampler = nullptr;
    // A view that is already loaded built its controls before the values above were set, so they
    // are pushed in by hand.
    if (editor->isEditorViewLoaded()) {
        // Soft proofing needs a measured or a target ramp with content; ramps that are present but
        // both empty do not enable it.
        editor->setSoftProofSegmentEnabled(ramps && (!ramps->measured.empty() || !ramps->target.empty()));
        editor->committedEdits = image->edits;
        editor->loadControls(image->edits);
        editor->refreshPreview();
    }
    auto* window = new shell::ControllerWindow(std::move(made));
    window->setWindowTitle(ImageEditorViewController::windowTitle);
    window->resize(ImageEditorViewController::windowWidth, ImageEditorViewController::windowHeight);
    // Remembers the latest editor window only, so setOpenEditorRamps reaches that one when several
    // have been opened.
    editorWindow_ = window;
    shell::ShellWindows::makeKeyAndOrderFront(window);
}

void SheetLayoutColorManagement::setOpenEditorRamps(const std::optional<SoftProofRamps>& ramps) {
    if (!editorWindow_) return;
    // The window's content is checked by type, so another kind of controller is passed over.
    if (auto* editor =
            dynamic_cast<ImageEditorViewController*>(shell::ShellWindows::contentViewController(editorWindow_)))
        editor->setRamps(ramps);
}

// ---- profile assignment

void SheetLayoutColorManagement::assignProfile(QObject* sender) {
    SheetCanvasWidget* canvas = host_.colorCanvas();
    if (!canvas || !canvas->canvas().anchorID()) return;
    // Profiles are assigned through the print domain, so without one, or without a presenter, no
    // menu appears.
    print_layout::SheetLayoutVLMDomain* domain = host_.colorPrintDomain();
    if (!domain || !profileMenuPresenter) return;
    // The cast gives null for a sender that is missing or is not a widget, and the menu is then
    // requested without an anchor.
    QWidget* anchor = qobject_cast<QWidget*>(sender);
    print_layout::popUpProfileMenu(*domain, canvas->canvas().anchorID(), *profileMenuPresenter, anchor);
}

void SheetLayoutColorManagement::assignProfileToSelection(const std::optional<TileProfile>& profile,
                                                          const std::optional<UUID>& imageID) {
    SheetCanvasWidget* canvas = host_.colorCanvas();
    if (!canvas) return;
    // The qualified name calls the free function, which does the assignment. If it returns false,
    // the image table and the status line are not refreshed.
    if (!print_layout::assignProfileToSelection(canvas->canvas(), profile, imageID)) return;
    host_.colorReloadImageTable();
    host_.colorUpdateStatusLine();
}

}  // namespace print_layout_window
