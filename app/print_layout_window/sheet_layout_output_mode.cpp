// The print layout window's output side: the output mode and what follows it (the film extras, the preview
// modes, the negative-only controls, the mirror switch), the correction domain read-out, the status line, the
// colour group's place in the window and the print domain's view of the window's controls.
#include "app/print_layout_window/sheet_layout_view_controller.h"

#include "app/print_layout/sheet_layout_vlm_domain.h"
#include "app/print_layout_window/image_table_controller.h"
#include "app/print_layout_window/inspector_controller.h"
#include "app/print_layout/media_preset_capture.h"
#include "app/print_layout_window/print_domain_controls.h"
#include "app/print_layout_window/sheet_inspector.h"
#include "app/base/test_chart_library.h"

#include "platform/prompter.h"
#include "platform/settings.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QCheckBox>
#include <QLabel>
#include <QScrollArea>

#include <algorithm>
#include <utility>

using namespace print_layout;
using namespace sheet;

namespace print_layout_window {

namespace Inspector = SheetInspector;

// ---- correction curve and output mode ----

void SheetLayoutViewController::setCorrectionCurve(std::optional<std::vector<double>> curve) {
    // The base class gets its copy first, because the next line moves the value away.
    base::DigitalNegativeCurveReceiver::setCorrectionCurve(curve);
    correctionCurve = std::move(curve);
    // Until the view is loaded this does nothing, but the curve stays in correctionCurve and is
    // applied again when the sheet switches to negative film.
    applyCorrectionCurveAsDefaultProfile();
}

// Only stores the name. The default profile takes its name at the moment the curve is applied, so
// a new name reaches the sheet with the next application of the curve.
void SheetLayoutViewController::setCurveName(std::optional<std::string> name) {
    base::DigitalNegativeCurveReceiver::setCurveName(name);
    curveName = std::move(name);
}

// Replaces the sheet's default profile with a negative-process one built from the stored curve.
// Images with a profile of their own keep it. An empty or missing curve leaves the present default
// alone.
void SheetLayoutViewController::applyCorrectionCurveAsDefaultProfile() {
    SheetCanvas* sheet = canvas();
    if (!viewLoaded_ || !sheet || !correctionCurve || correctionCurve->empty()) return;
    TileProfile profile;
    profile.curve = *correctionCurve;
    profile.name = curveName.value_or("Linearization curve");
    profile.processKind = ProcessKind::negative;
    // The new profile starts without ramps. The old default's ramps are carried over because
    // syncPreviewModeSegments allows the soft proof of a film sheet only when some profile has
    // them.
    if (sheet->document().defaultProfile) profile.ramps = sheet->document().defaultProfile->ramps;
    sheet->document().defaultProfile = std::move(profile);
    sheet->documentDidChange();
    updateStatusLine();
}

// Changes the canvas alone. The segmented control is not touched, so callers follow with
// syncModeControls or set the segment themselves.
void SheetLayoutViewController::setCanvasPreviewMode(SheetPreviewMode mode) {
    SheetCanvas* sheet = canvas();
    if (!sheet) return;
    sheet->previewMode = mode;
    sheet->editedPreviewCache.clear();
    sheet->setNeedsDisplay();
}

// Switches the sheet between film and positive output. Film-only settings are parked on the way
// out and given back on the way in, then everything that depends on the mode is synced. Before the
// view is loaded the mode is only remembered.
void SheetLayoutViewController::applyOutputMode(SheetOutputMode mode) {
    if (!viewLoaded_) {
        initialOutputMode = mode;
        return;
    }
    SheetCanvas* sheet = canvas();
    if (!sheet) return;
    SheetLayout& layout = sheet->document().layout;
    // Choosing the present mode again must not run the steps below, which would park or restore
    // the film settings without a change of mode.
    if (layout.outputMode == mode) return;
    layout.outputMode = mode;
    sheet->documentDidChange();
    if (mode != SheetOutputMode::negativeFilm) {
        // Saved only when nothing is parked yet. Leaving film with a 0.5 inch border and marks on
        // parks 0.5 and true; a further change to another mode that is not film would otherwise
        // overwrite them with the 0 and false set below.
        if (!filmExtrasBeforePositive)
            filmExtrasBeforePositive = FilmExtras{layout.borderInches, layout.showRegistrationMarks};
        sheet->document().layout.borderInches = 0;
        sheet->documentDidChange();
        sheet->document().layout.showRegistrationMarks = false;
        sheet->documentDidChange();
        // These two previews show a negative, which a positive sheet does not have. The mode is
        // parked so that a return to film shows it again; the other previews are left as they are.
        if (sheet->previewMode == SheetPreviewMode::negative ||
            sheet->previewMode == SheetPreviewMode::correctedNegative) {
            previewModeBeforePositive = sheet->previewMode;
            setCanvasPreviewMode(SheetPreviewMode::original);
        }
    } else {
        // Comes before the preview is restored, because the corrected negative needs a curve to be
        // allowed.
        applyCorrectionCurveAsDefaultProfile();
        if (filmExtrasBeforePositive) {
            const FilmExtras extras = *filmExtrasBeforePositive;
            // Cleared once taken, so the next departure from film parks the values of that time
            // and not these.
            filmExtrasBeforePositive.reset();
            sheet->document().layout.borderInches = extras.border;
            sheet->documentDidChange();
            sheet->document().layout.showRegistrationMarks = extras.marks;
            sheet->documentDidChange();
        }
        if (previewModeBeforePositive) {
            const SheetPreviewMode before = *previewModeBeforePositive;
            previewModeBeforePositive.reset();
            // The restored preview is not final: syncModeControls below checks it against the
            // sheet and falls back to the original if it is no longer allowed.
            setCanvasPreviewMode(before);
        }
    }
    // The print domain hears of the mode before the controls are synced, so they read the layout
    // as it stands after its turn.
    if (print_layout::SheetLayoutVLMDomain* printDomain = vlmDomain()) printDomain->outputModeDidChange();
    // The colour pop-up and the labels name what the sheet prints with in its new mode.
    colorManagement_->syncColorManagementControls();
    colorManagement_->updatePrintConditions();
    syncModeControls();
    sheet->invalidatePreviewCaches();
    reloadImageTable();
    updateStatusLine();
}

// Collects the controls that syncModeControls hides on a positive sheet. A form may lack any of
// them, so missing ones are left out and callers need no null check.
std::vector<QWidget*> SheetLayoutViewController::negativeOnlyControls() const {
    std::vector<QWidget*> controls;
    for (QWidget* control : {form_.processKindControl.data(), form_.mirrorDefaultControl.data(),
                             form_.assignProfileToolbarButton.data(), form_.negativeAuxiliaryControl.data()})
        if (control) controls.push_back(control);
    return controls;
}

void SheetLayoutViewController::syncModeControls() {
    SheetCanvas* sheet = canvas();
    if (!viewLoaded_ || !sheet) return;
    const bool positive = sheet->document().layout.isPositiveOutput();
    for (QWidget* control : negativeOnlyControls()) control->setHidden(positive);
    if (form_.outputModeControl) {
        form_.outputModeControl->setHidden(false);
        form_.outputModeControl->setSelectedSegment(positive ? 0 : 1);
    }
    // The overlay and view options stay available in every mode; only their meaning changes.
    if (form_.extrasStackView) form_.extrasStackView->setHidden(false);
    if (qt::SegmentedControl* preview = form_.previewModeSegmentedControl) {
        // The preview mode's enum value serves directly as the segment index, so the enum and the
        // segments must keep the same order. A control with too few segments for the mode keeps
        // its selection.
        const int mode = static_cast<int>(sheet->previewMode);
        if (preview->segmentCount() > 2 && mode < preview->segmentCount()) preview->setSelectedSegment(mode);
    }
    // Has to follow the selection above: it may find the mode not allowed and then moves both
    // canvas and control back to segment 0.
    syncPreviewModeSegments();
    imageTable_->setRowProfileControlsHidden(imageTable_->rowProfileControlsHidden());
    syncMirrorCheckbox();
    updatePrintButtonTitle();
}

// Enables the preview segments the sheet can show: 1 is the negative, 2 the corrected negative, 3
// the soft proof. Segment 0, the original, is never disabled. Controls with fewer than four
// segments are left alone.
void SheetLayoutViewController::syncPreviewModeSegments() {
    qt::SegmentedControl* control = form_.previewModeSegmentedControl;
    SheetCanvas* sheet = canvas();
    if (!control || !sheet || control->segmentCount() < 4) return;
    const SheetDocument& document = sheet->document();
    bool hasCurve = false;
    bool hasRamps = false;
    // The findings add up over all profiles looked at, so a single image with a curve or ramps is
    // enough to enable the segment for the whole sheet.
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
    // An RGB positive print can be proofed without measured ramps; other sheets need them. For a
    // film sheet with one curve and no ramps, segments 1 and 2 are on and 3 is off. Unmanaged
    // colour turns off all three.
    const bool softProofAllowed = !unmanaged && (hasRamps || document.layout.isRGBPositivePrint());
    const bool negativeAllowed = !document.layout.isPositiveOutput() && !unmanaged;
    control->setSegmentEnabled(1, negativeAllowed);
    control->setSegmentEnabled(2, negativeAllowed && hasCurve);
    control->setSegmentEnabled(3, softProofAllowed);
    const SheetPreviewMode mode = sheet->previewMode;
    // A change of profile, colour mode or output mode can rule out the preview on show. Canvas and
    // control go back to the original together, or the canvas would keep showing a mode whose
    // segment is disabled. The dropped mode is not remembered here.
    if ((mode == SheetPreviewMode::negative && !negativeAllowed) ||
        (mode == SheetPreviewMode::correctedNegative && !(negativeAllowed && hasCurve)) ||
        (mode == SheetPreviewMode::finalSoftProof && !softProofAllowed)) {
        setCanvasPreviewMode(SheetPreviewMode::original);
        control->setSelectedSegment(0);
    }
}

// Shows the correction domain of the selected images: one value when they agree, "Multiple" when
// they differ, blank when there is nothing to show. Without the label the segmented control is not
// synced either.
void SheetLayoutViewController::syncCorrectionDomainControls() {
    SheetCanvas* sheet = canvas();
    if (!form_.correctionDomainLabel || !sheet) return;
    const std::vector<const PlacedImage*> selected = selectedImages();
    const SheetDocument& document = sheet->document();
    std::vector<bool> negative;
    for (const PlacedImage* image : selected) {
        // The effective profile: the sheet's default for positives, else the image's own or the default.
        const TileProfile* profile = nullptr;
        if (!document.layout.isPositiveOutput() && image->profile)
            profile = &*image->profile;
        else if (document.defaultProfile)
            profile = &*document.defaultProfile;
        // A profile that names no domain counts as negative. An image without any effective
        // profile adds no entry, which the size comparison below detects.
        if (profile)
            negative.push_back(!profile->curveDomain || *profile->curveDomain == base::CorrectionDomain::negative);
    }
    qt::SegmentedControl* control = form_.correctionDomainControl;
    // Covers an empty selection and one where some image has no profile: three selected images
    // with two profiles give two entries, fewer than three, so the control is disabled. Past this
    // point the list has a first element.
    if (negative.empty() || negative.size() < selected.size()) {
        form_.correctionDomainLabel->setText(QString());
        if (control) control->setEnabled(false);
        return;
    }
    if (control) control->setEnabled(true);
    const bool agree = std::all_of(negative.begin(), negative.end(), [&](bool n) { return n == negative.front(); });
    if (agree) {
        form_.correctionDomainLabel->setText(negative.front() ? "Negative" : "Positive");
        if (control) control->setSelectedSegment(negative.front() ? 1 : 0);
    } else {
        form_.correctionDomainLabel->setText("Multiple");
        // Segment -1 selects nothing, so neither domain looks chosen for a mixed selection.
        if (control) control->setSelectedSegment(-1);
    }
}

// Shows the mirror flag that applies to the present output. Film and positives have separate
// flags, so changing the mode can change the tick without any flag being edited.
void SheetLayoutViewController::syncMirrorCheckbox() {
    SheetCanvas* sheet = canvas();
    QCheckBox* box = form_.mirrorImagesCheckbox ? form_.mirrorImagesCheckbox.data() : fallbackMirrorCheckbox_.data();
    if (!viewLoaded_ || !sheet || !box) return;
    const SheetLayout& layout = sheet->document().layout;
    // Only the box is cleared. The layout's mirror flags keep their values, and the tick returns
    // with them when the sheet is colour-managed again.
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

void SheetLayoutViewController::setRowProfileControlsHidden(bool hidden) {
    imageTable_->setRowProfileControlsHidden(hidden);
}

void SheetLayoutViewController::updatePrintButtonTitle() {
    if (viewLoaded_ && form_.printButton) form_.printButton->setText(QStringLiteral("Print…"));
}

// ---- image table, inspector and status line ----

void SheetLayoutViewController::updateStatusLine() {
    SheetCanvas* sheet = canvas();
    if (!viewLoaded_ || !sheet) return;
    syncCorrectionDomainControls();
    const SheetDocument& document = sheet->document();
    const std::optional<UUID>& anchor = sheet->anchorID();
    // The anchor id can name an image that has left the sheet, so it is looked up among the images
    // before the buttons that act on it are enabled.
    const bool anchorOnSheet = anchor && std::any_of(document.images.begin(), document.images.end(),
                                                     [&](const PlacedImage& image) { return image.id == *anchor; });
    for (QAbstractButton* button : {form_.duplicateButton.data(), form_.deleteButton.data(),
                                    form_.exportTileButton.data(), form_.rotateButton.data(), form_.centerButton.data(),
                                    form_.centerHorizontalButton.data(), form_.centerVerticalButton.data()})
        if (button) button->setEnabled(anchorOnSheet);
    syncPreviewModeSegments();
    // The rows name the correction each image prints with, also while a render keeps the status line.
    imageTable_->refreshProfileTitles();
    // A running render owns the status text. Everything below waits for a later call, including
    // the pending chart note, which stays stored until then.
    if (output_->isRendering) return;
    Inspector::StatusFacts facts = Inspector::statusFacts(document);
    if (print_layout::SheetLayoutVLMDomain* printDomain = vlmDomain()) {
        facts.hasDomain = true;
        facts.domainSuffix = printDomain->outputStatusSuffix();
    }
    facts.embeddedProfileNames = embeddedProfileNames();
    facts.rawBesideCharts = imagesRawBesideCharts();
    std::string line = Inspector::statusLine(facts);
    // The note is taken and emptied in one step, so it appears in a single rebuilt line and is
    // gone at the next refresh.
    if (!pendingChartNote_.empty()) line = Inspector::appendedNote(line, std::exchange(pendingChartNote_, {}));
    if (form_.statusLabel) form_.statusLabel->setText(QString::fromStdString(line));
    updatePrintButtonTitle();
    syncCalibrationModeControls();
    syncMirrorCheckbox();
}

// Adds to the text on show without storing the note: the next updateStatusLine builds the line
// afresh without it. A note that arrives during a render is dropped.
void SheetLayoutViewController::appendStatusNote(const std::string& note) {
    if (output_->isRendering || !form_.statusLabel) return;
    form_.statusLabel->setText(
        QString::fromStdString(Inspector::appendedNote(form_.statusLabel->text().toStdString(), note)));
}

// Runs the follow-up of an add in a fixed order. adaptToCharts takes its snapshot of the settings
// after the print domain's turn, so what the domain switched is not counted as the charts' doing.
void SheetLayoutViewController::didFinishAddingImages(const std::vector<std::filesystem::path>& urls) {
    if (print_layout::SheetLayoutVLMDomain* printDomain = vlmDomain())
        printDomain->enterCalibrationModeForInkSeparationTargets(urls);
    // After the print domain's turn: charts switch colour management off, tagged targets warn.
    adaptToCharts(urls);
    colorManagement_->warnAboutTaggedCalibrationImages(urls);
    colorManagement_->syncCalibrationModeControls();
}

// Gives one entry per placed image, not per file. A chart placed twice counts twice, which the
// callers rely on when they subtract this count from the number of images.
std::vector<std::filesystem::path> SheetLayoutViewController::chartsOnSheet() const {
    std::vector<std::filesystem::path> charts;
    const SheetCanvas* sheet = canvas();
    if (!sheet || !colorManagement_->isTestChart) return charts;
    for (const PlacedImage& image : sheet->document().images)
        if (colorManagement_->isTestChart(image.sourceURL.path())) charts.push_back(image.sourceURL.path());
    return charts;
}

// Counts the ordinary images that print unmanaged because charts share their sheet: five images
// with two charts give 3. Without charts the answer is 0, since the raw output then has another
// reason. Calibration Mode also gives 0.
std::size_t SheetLayoutViewController::imagesRawBesideCharts() const {
    const SheetCanvas* sheet = canvas();
    if (!sheet) return 0;
    const SheetLayout& layout = sheet->document().layout;
    if (layout.pixelColorMode != PixelColorMode::unmanagedDeviceRGB || layout.ripCalibration) return 0;
    const std::size_t charts = chartsOnSheet().size();
    return charts > 0 ? sheet->document().images.size() - charts : 0;
}

SheetLayoutViewController::SettingsBeforeCharts SheetLayoutViewController::currentChartSettings() const {
    SettingsBeforeCharts settings;
    if (const SheetCanvas* sheet = canvas()) {
        const SheetLayout& layout = sheet->document().layout;
        // The values are assigned by position, so their order must follow the members of
        // SettingsBeforeCharts, as must the list in imageListDidChange.
        settings = {layout.pixelColorMode, layout.colorProfilePath, layout.use16BitOutput,
                    layout.advancedBlackAndWhite, layout.mirrorDefault, layout.mirrorPositive, sheet->previewMode};
    }
    return settings;
}

// Lets the colour group react to added charts and, if that made the sheet unmanaged, keeps the
// earlier settings for imageListDidChange to restore once the last chart has left.
void SheetLayoutViewController::adaptToCharts(const std::vector<std::filesystem::path>& urls) {
    SheetCanvas* sheet = canvas();
    if (!sheet) return;
    // Only files that are on the sheet count: one that was refused (a file named like a chart that is none)
    // changes nothing.
    std::vector<std::filesystem::path> placed;
    for (const std::filesystem::path& url : urls)
        if (std::any_of(sheet->document().images.begin(), sheet->document().images.end(),
                        [&](const PlacedImage& image) { return image.sourceURL.path() == url; }))
            placed.push_back(url);
    // Taken before the next call, which may change the layout. Comparing before and after is how
    // this routine learns whether the charts switched colour management off.
    const SettingsBeforeCharts before = currentChartSettings();
    colorManagement_->adaptColorModeToAddedCharts(placed);
    const bool madeRaw = before.pixelColorMode != PixelColorMode::unmanagedDeviceRGB &&
                         sheet->document().layout.pixelColorMode == PixelColorMode::unmanagedDeviceRGB;
    // A sheet that was already unmanaged ends here, so its raw state is never stored as the one to
    // return to.
    if (!madeRaw) return;
    // The first snapshot is kept. Later charts must not replace the settings from before the first
    // one.
    if (!settingsBeforeCharts) settingsBeforeCharts = before;
    const std::size_t charts = chartsOnSheet().size();
    sheetHeldChart_ = charts > 0;
    // The chart prints raw, and so does everything beside it: the status line says so while they share the sheet.
    const std::size_t others = sheet->document().images.size() - charts;
    if (others > 0 && !sheet->document().layout.ripCalibration && form_.statusLabel)
        form_.statusLabel->setText(QString::fromStdString(
            Inspector::appendedNote(form_.statusLabel->text().toStdString(), Inspector::rawBesideChartsNote(others))));
}

// Acts on the change from a sheet with charts to one without. sheetHeldChart_ carries the earlier
// state between calls, so it is copied before being overwritten.
void SheetLayoutViewController::imageListDidChange() {
    SheetCanvas* sheet = canvas();
    if (!viewLoaded_ || !sheet) return;
    const std::vector<std::filesystem::path> charts = chartsOnSheet();
    const bool heldChart = sheetHeldChart_;
    sheetHeldChart_ = !charts.empty();
    SheetLayout& layout = sheet->document().layout;
    const platform::UndoManager* undo = windowUndoManager();
    const bool undoing = undo && (undo->isUndoing() || undo->isRedoing());
    if (!charts.empty()) {
        // A chart an add puts on the sheet is handled once its file is read; one that Undo or Redo brings
        // back is on the sheet at once.
        if (!heldChart && undoing) adaptToCharts(charts);
        return;
    }
    if (!heldChart) return;
    // The snapshot is taken out even if the next check returns. Otherwise settings from this set
    // of charts could be restored after a later, unrelated one.
    std::optional<SettingsBeforeCharts> before = std::exchange(settingsBeforeCharts, std::nullopt);
    // Only the raw output the charts asked for is given back: a colour path the user chose since stays, and
    // so does Calibration Mode, which has its own switch.
    if (layout.pixelColorMode != PixelColorMode::unmanagedDeviceRGB || layout.ripCalibration) return;
    if (!before) {
        // A sheet that began with a chart: the defaults of its output mode.
        const SheetLayout defaults;
        // Only the colour mode comes from a fresh layout, with no profile path. The remaining
        // settings are the sheet's present ones, so restoring them changes nothing.
        before = SettingsBeforeCharts{defaults.pixelColorMode, std::nullopt, layout.use16BitOutput,
                                      layout.advancedBlackAndWhite, layout.mirrorDefault, layout.mirrorPositive,
                                      sheet->previewMode};
    }
    layout.pixelColorMode = before->pixelColorMode;
    layout.colorProfilePath = before->colorProfilePath;
    layout.use16BitOutput = before->use16BitOutput;
    layout.advancedBlackAndWhite = before->advancedBlackAndWhite;
    layout.mirrorDefault = before->mirrorDefault;
    layout.mirrorPositive = before->mirrorPositive;
    // One notice for the whole group of fields. The pop-ups and print conditions below read the
    // layout, so they come after it.
    sheet->documentDidChange();
    colorManagement_->rebuildColorPopUps();
    colorManagement_->updatePrintConditions();
    // The preview the chart's raw output ruled out comes back when the sheet allows it again.
    if (before->previewMode != sheet->previewMode) setCanvasPreviewMode(before->previewMode);
    // Runs after the preview is restored, so that a preview the restored layout does not allow is
    // set back to the original.
    syncModeControls();
    sheet->invalidatePreviewCaches();
    // Stored instead of written to the label, because updateStatusLine rebuilds the whole text and
    // would erase it. The title is read after the restore and so names the colour path now in
    // force.
    pendingChartNote_ = Inspector::chartsLeftNote(colorManagement_->colorModeTitle());
}

void SheetLayoutViewController::didRefuseImages(const std::vector<RefusedImage>& refused) {
    (void)platform::Prompter::current().alert(refusedImagesAlert(refused));
}

// ---- colour management ----

void SheetLayoutViewController::placeColorManagementGroup() {
    // The group sits in the inspector column, above the sheet's extras; a form without that column (the
    // canvas alone) has no colour controls.
    QWidget* extras = form_.extrasStackView;
    // The column is the box layout of the extras' parent widget. Any other kind of layout gives
    // null, and no group is made.
    auto* column =
        extras && extras->parentWidget() ? qobject_cast<QBoxLayout*>(extras->parentWidget()->layout()) : nullptr;
    if (!column) return;
    QWidget* group = colorManagement_->makeColorManagementGroup();
    // Inserting at the extras' own index pushes them down and puts the group directly above.
    column->insertWidget(column->indexOf(extras), group);
    // The column (and the inspector that scrolls it) is at least as wide as the group needs: the colour paths
    // show whole at the window's opening size.
    QWidget* columnWidget = extras->parentWidget();
    // Measured after the group is in the column, so its width is included.
    const int needed = columnWidget->minimumSizeHint().width();
    if (needed > columnWidget->minimumWidth()) {
        // The scroll area has to grow by the same amount. With a column minimum of 260 and a need
        // of 300, grow is 40, and a scroll area minimum of 280 becomes 320.
        const int grow = needed - columnWidget->minimumWidth();
        columnWidget->setMinimumWidth(needed);
        columnWidget->setMaximumWidth(std::max(columnWidget->maximumWidth(), needed));
        for (QWidget* up = columnWidget->parentWidget(); up; up = up->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(up)) {
                area->setMinimumWidth(area->minimumWidth() + grow);
                area->setMaximumWidth(std::max(area->maximumWidth(), area->minimumWidth()));
                break;
            }
    }
    // The calibration checkbox always comes from the group, while the next two controls are taken
    // only if the form has none of its own.
    form_.calibrationModeCheckbox = colorManagement_->calibrationModeCheckbox;
    if (!form_.correctionDomainControl) form_.correctionDomainControl = colorManagement_->correctionDomainControl;
    // This is the whole row, so hiding it on a positive sheet hides the label along with the
    // pop-up.
    if (!form_.processKindControl) form_.processKindControl = colorManagement_->processKindRow.data();
}

QWidget* SheetLayoutViewController::colorWindow() {
    // Qt's window() returns the widget itself when it has no parent. Checking the parent first
    // gives null for a form that is in no window, so no sheet is attached to it.
    return form_.root && form_.root->parent() ? form_.root->window() : nullptr;
}

void SheetLayoutViewController::colorSetStatusText(const std::string& text) {
    // Replaces the text directly; it lasts until the next updateStatusLine outside a render.
    if (form_.statusLabel) form_.statusLabel->setText(QString::fromStdString(text));
}

std::string SheetLayoutViewController::colorStatusText() const {
    return form_.statusLabel ? form_.statusLabel->text().toStdString() : std::string();
}

// Reads image files again, all of them when forced and otherwise only those the cache reports as
// changed. A file placed several times is read once.
void SheetLayoutViewController::reloadSourceImages(bool force) {
    SheetCanvas* sheet = canvas();
    if (!sheet) return;
    std::vector<std::filesystem::path> urls = Inspector::uniqueSourceURLs(sheet->document().images);
    if (!force) urls = cache->changedURLs(urls);
    if (urls.empty()) return;
    // The completion may run after the controller is gone. It holds this token weakly and gives up
    // when the token has expired, instead of capturing the controller itself.
    std::weak_ptr<SheetLayoutViewController*> alive = alive_;
    cache->reload(urls, [alive, urls](const SourceImageCache::EntryMap& entries) {
        const std::shared_ptr<SheetLayoutViewController*> owner = alive.lock();
        if (!owner) return;
        SheetLayoutViewController& self = **owner;
        // The canvas is asked for again because it may have gone since the reload was started.
        if (SheetCanvas* sheet = self.canvas()) {
            sheet->invalidatePreviewCaches();
            sheet->setNeedsDisplay();
        }
        self.reloadImageTable();
        std::vector<std::string> names;
        // Only files that have an entry in the result are named in the message; the others are
        // left out.
        for (const std::filesystem::path& url : urls)
            if (entries.count(url)) names.push_back(url.filename().string());
        if (const std::optional<std::string> message = Inspector::reloadMessage(names))
            if (self.form_.statusLabel) self.form_.statusLabel->setText(QString::fromStdString(*message));
    });
}

// ---- the rest of the domain's view ----

print_layout::LabelControl* SheetLayoutViewController::statusLabel() {
    // This and the following getters hand out adapters that the controller owns, so callers must
    // not keep them beyond it. Each returns null unless the adapters exist and the form has the
    // matching widget, which lets the print domain treat null as a missing control.
    return adapters_ && form_.statusLabel ? &adapters_->status : nullptr;
}
print_layout::CheckboxControl* SheetLayoutViewController::calibrationModeCheckbox() {
    return adapters_ && form_.calibrationModeCheckbox ? &adapters_->calibration : nullptr;
}
print_layout::CheckboxControl* SheetLayoutViewController::blackBordersCheckbox() {
    return adapters_ && form_.blackBordersCheckbox ? &adapters_->borders : nullptr;
}
print_layout::CheckboxControl* SheetLayoutViewController::registrationMarksCheckbox() {
    return adapters_ && form_.registrationMarksCheckbox ? &adapters_->marks : nullptr;
}
print_layout::CheckboxControl* SheetLayoutViewController::perImageLabelsCheckbox() {
    return adapters_ && form_.perImageLabelsCheckbox ? &adapters_->labels : nullptr;
}
print_layout::SegmentedControl* SheetLayoutViewController::previewModeSegmentedControl() {
    return adapters_ && form_.previewModeSegmentedControl ? &adapters_->preview : nullptr;
}

void SheetLayoutViewController::assignProfileToSelection(const std::optional<TileProfile>& profile,
                                                         const std::optional<UUID>& imageID) {
    SheetCanvas* sheet = canvas();
    // The shared routine does the assignment. When it returns false, the preview caches and the
    // status line are left as they are.
    if (!sheet || !print_layout::assignProfileToSelection(*sheet, profile, imageID)) return;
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
    return base::TestChartLibrary::isCalibrationTargetName(name);
}

// ---- mirroring ----

void SheetLayoutViewController::toggleMirrorImages(QObject* sender) {
    SheetCanvas* sheet = canvas();
    auto* box = qobject_cast<QAbstractButton*>(sender);
    if (!sheet || !box) return;
    const bool on = box->isChecked();
    SheetLayout& layout = sheet->document().layout;
    // Read once, because it selects both the settings key and the layout field. The two must
    // match, or a film choice would be stored as the one for positives.
    const bool positive = layout.isPositiveOutput();
    platform::Settings::standard().set(positive ? "SheetLayoutMirrorPositives" : "SheetLayoutMirrorNegatives", on);
    (positive ? layout.mirrorPositive : layout.mirrorDefault) = on;
    sheet->documentDidChange();
    sheet->invalidatePreviewCaches();
    form_.sheetView->setNeedsDisplay();
    // updateStatusLine also syncs this box, but not while a render is running, so it is synced
    // here directly.
    syncMirrorCheckbox();
    updateStatusLine();
}

}  // namespace print_layout_window
