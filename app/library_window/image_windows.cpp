/*
 * Drives the negative window and the image preview window. In both, a picture comes from the open
 * panel, a drop or loadImage() and is kept in `opened` as a preview together with the source it
 * was read from. updatePreview() turns preview, mode, curve and ramps into what the view shows, so
 * handlers change the state first and call it afterwards. Saving goes back to the source at full
 * size on a worker thread and applies the same settings there. Ramps and curves also arrive by
 * notification, through observers registered once the widgets exist.
 */
#include "app/library_window/image_windows.h"

#include "app/library_window/background_work.h"
#include "app/library/image_window_logic.h"
#include "app/base/file_open_panels.h"
#include "platform/format_save_panel.h"
#include "platform/imaging/band_rendering.h"
#include "app/sheet/sheet_composition.h"
#include "platform/imaging/image_files.h"
#include "platform/imaging/render_cancellation.h"
#include "platform/notification_names.h"
#include "platform/prompter.h"
#include "platform/qt/action_binding.h"
#include "platform/qt/qimage_bridge.h"
#include "platform/qt/segmented_control.h"
#include "platform/qt/view_utilities.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace color;
using namespace documents;
using namespace sheet;

namespace library_window {

namespace fs = std::filesystem;

namespace {

// Registering and unregistering must both use this name, together with the same identifiers.
constexpr const char* storyboard = "v3LinearizationScene";

// The pointer form of any_cast gives null instead of throwing when the notification carries
// something else. The stored type must match exactly: a const pointer or a pointer to a derived
// view would not be found.
const ColorPreviewImageView* droppedView(const platform::Notification& notification) {
    auto* const* view = std::any_cast<ColorPreviewImageView*>(&notification.object);
    return view ? *view : nullptr;
}

// The image a drop on `own` delivered: none for another view's drop or an undecoded file.
std::optional<library::PreviewedImage> droppedImage(const platform::Notification& notification,
                                                    const ColorPreviewImageView* own) {
    // All image views post to the same notification centre, so a window also hears of drops on
    // other windows; comparing with `own` sorts those out. A file that only the toolkit could read
    // has a picture but no droppedImage, and gives none here.
    const ColorPreviewImageView* view = droppedView(notification);
    if (!view || view != own || view->image().isNull() || !view->droppedImage) return std::nullopt;
    return view->droppedImage;
}

// The soft proof of the full-size pixels through a filter of its own (the window's shows the preview), in the
// colours the sheet renders: null when the colours cannot be converted.
imaging::BandSourceRef softProofOfFullImage(const std::vector<CIELab>& ramp, const imaging::BandSourceRef& full) {
    // The preview was brought into the working space by OpenedImage::make() before its proof was
    // made. The full image takes the same step, so that the ramp meets the same kind of colours in
    // both.
    const imaging::BandSourceRef working = sheetcomposition::inWorkingSpace(full);
    if (!working) return nullptr;
    HMGradientMapFilter proof;
    proof.applyLabRamp(ramp, working);
    return proof.outputImage;
}

// The file decoded to its preview in the background; none when it cannot be decoded or the user cancelled.
std::optional<library::PreviewedImage> openedInBackground(const fs::path& file, QWidget* parent) {
    std::optional<library::PreviewedImage> previewed;
    const imaging::ImagingStatus status =
        runInBackground(QObject::tr("Opening “%1”…").arg(QString::fromStdString(file.filename().string())), parent,
                        false, [&](const WorkProgress&) {
                            previewed = library::previewFile(file);
                            return imaging::RenderCancellation::check();
                        });
    // A status that is not a success discards the picture, even one fully decoded just as the user
    // pressed Cancel.
    if (!status) return std::nullopt;
    return previewed;
}

// The image chosen in the open panel; none when cancelled or undecodable.
std::optional<library::PreviewedImage> chosenImage(QWidget* parent) {
    // Two separate waits follow each other: the panel, then the background decoding with its own
    // Cancel. Both end in the same empty result, so callers simply keep the picture they have.
    std::optional<fs::path> chosen = base::FileOpenPanels::chooseImageURL();
    if (!chosen) return std::nullopt;
    return openedInBackground(*chosen, parent);
}

// Runs a format save panel whose allowed file types follow the picked format while it runs (the types of the
// preselected format first): the chosen file and format, none when cancelled.
std::optional<std::pair<fs::path, int>> runRetypingSavePanel(platform::FormatSavePanelRequest request,
                                                              std::vector<std::string> (*extensionsFor)(int)) {
    // Set before the panel is made, so it opens with the types of the preselected format and not
    // with those of whatever the caller left in the request. extensionsFor is given an index into
    // request.formats, so the two must agree in order.
    request.panel.allowedExtensions = extensionsFor(int(request.selectedFormat));
    const std::unique_ptr<platform::FormatSavePanel> panel = platform::FormatSavePanel::make(request);
    // The callback only runs while the panel is modal, so the panel outlives every call.
    panel->setFormatChanged([running = panel.get(), extensionsFor](std::size_t format) {
        running->setAllowedExtensions(extensionsFor(int(format)));
    });
    std::optional<fs::path> url = panel->runModal();
    // An empty path counts as cancelled.
    if (!url || url->empty()) return std::nullopt;
    // Asked of the panel after it has closed, because the user may have left the preselected
    // format.
    return std::make_pair(std::move(*url), int(panel->selectedFormat()));
}

// Runs the "TIFF"/"JPEG" panel (a narrower accessory for the short titles) and writes the image; a failed
// write is told.
void saveImageThroughPanel(const std::function<imaging::BandSourceRef(const imaging::BandSourceRef&)>& image,
                           const library::ImageSource& source, const std::optional<std::string>& name,
                           std::string_view suffix, QWidget* parent) {
    platform::FormatSavePanelRequest request;
    request.panel.suggestedName = library::proposedSaveName(name, suffix);
    request.formats = library::NegativeModes::imageFormats();
    request.accessory.width = 204;
    request.accessory.label = {8, 9, 60, 20};
    request.accessory.popUp = {72, 6, 120, 25};
    const auto chosen = runRetypingSavePanel(std::move(request), library::NegativeModes::imageExtensions);
    if (!chosen) return;
    const fs::path url = chosen->first;
    // The index counts in the order of imageFormats(), so changing that list's order would write
    // the wrong format here.
    const bool jpeg = chosen->second == 1;
    const imaging::ImagingStatus status = runInBackground(
        QObject::tr("Saving “%1”…").arg(QString::fromStdString(url.filename().string())), parent, true,
        [&](const WorkProgress& progress) -> imaging::ImagingStatus {
            // Opening belongs to the worker, since it may take long. Errors are returned as a
            // status and not shown here: message boxes belong to the main thread, which shows them
            // once runInBackground() has returned.
            auto full = source.open();
            if (!full) return full.error();
            // `image` is called on the worker thread, so the functions passed in must own what
            // they use; those below capture their ramp by value.
            const imaging::BandSourceRef saved = image(*full);
            if (!saved) {
                return imaging::makeError(imaging::ImagingErrorCode::colorManagement,
                                          "The colours of \"" + source.displayName() + "\" could not be converted.");
            }
            return library::writeImage(*library::reportingProgress(saved, progress), url, jpeg);
        });
    // A cancelled save is the user's own choice and gets no message.
    if (!status && status.error().code != imaging::ImagingErrorCode::cancelled)
        library::showSaveFailure(status.error().message);
}

QLabel* captionLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAccessibleName(text);
    return label;
}

}  // namespace

// What is registered is a factory, so a controller is made when one is asked for.
// unregisterImageWindows() puts an empty function in the place of each.
void registerImageWindows() {
    shell::Storyboards::setController(storyboard, base::DigitalNegativeCurveReceiver::digitalNegativeIdentifier,
                                      [] { return std::make_unique<DigitalNegativeViewController>(); });
    shell::Storyboards::setController(storyboard, base::ImagePreviewViewController::storyboardIdentifier,
                                      [] { return std::make_unique<ImagePreviewWindowController>(); });
}

void unregisterImageWindows() {
    shell::Storyboards::setController(storyboard, base::DigitalNegativeCurveReceiver::digitalNegativeIdentifier, {});
    shell::Storyboards::setController(storyboard, base::ImagePreviewViewController::storyboardIdentifier, {});
}

// Takes the previewed image apart into the fields the windows work with. Without a preview the
// result stays empty: no source, which the save methods test for, and no preview image, which
// updatePreview() tests for.
OpenedImage OpenedImage::make(library::PreviewedImage previewed) {
    OpenedImage opened;
    if (!previewed.preview) return opened;
    opened.sourceURL = previewed.source.file;
    opened.sourceImageName = library::sourceImageName(previewed.source.file);
    // The source is moved only after its file path has been read twice above.
    opened.source = std::move(previewed.source);
    opened.preview = std::move(previewed.preview);
    // Uses the working-space version that came with the preview, or else converts opened.preview,
    // which is why that field is filled first.
    opened.previewCIImage = previewed.working ? std::move(previewed.working) : library::inWorkingSpace(opened.preview);
    // The unproofed picture is drawn from the working-space version, the same one that proofs and
    // negatives start from.
    opened.openedNSImage = qt::toQImage(opened.previewCIImage->view(), opened.previewCIImage->colorTag());
    opened.imageSize = QSize(previewed.width, previewed.height);
    return opened;
}

// Two pictures take turns: with A on show, B is rendered and A becomes the spare; the next frame
// may then go into A's memory while B becomes the spare. On false the view and the spare are
// untouched, so the caller can fall back to something else.
bool ScreenPreview::show(ColorPreviewImageView& view, const imaging::BandSourceRef& image) {
    if (!image) return false;
    const QImage rendered = qt::renderToQImage(image, &spare_);
    if (rendered.isNull()) return false;
    // The picture shown until now becomes the spare: once the view lets go of it, the next frame of the same
    // size is rendered into its memory.
    spare_ = view.image();
    // Comes after the spare has taken hold of the old picture, because setImage() replaces it in
    // the view.
    view.setImage(rendered);
    return true;
}

// ---- the digital-negative window ----

DigitalNegativeViewController::DigitalNegativeViewController() = default;

// The observer callbacks capture `this`, so their handles are dropped while the controller's other
// members still exist.
DigitalNegativeViewController::~DigitalNegativeViewController() {
    observers_.clear();
}

QWidget* DigitalNegativeViewController::view() {
    // Later calls get the same widget and must not run viewDidLoad() again, which would register
    // the observers twice.
    if (view_) return view_;
    auto* root = new QWidget;
    root->setObjectName("digitalNegativeView");
    auto* layout = new QVBoxLayout(root);

    auto* top = new QHBoxLayout;
    openImageIconButton = new QPushButton(root);
    openImageIconButton->setAccessibleName(QObject::tr("Open Image"));
    openImageIconButton->setToolTip(QObject::tr("Open an image"));
    // viewDidLoad() finds this button again by its action name to give it a symbol, so the two
    // strings must stay the same.
    qt::bindAction(openImageIconButton, "openImagePressed:", root, [this] { openImagePressed(); });
    importCurveButton = new QPushButton(QObject::tr("Import Curve…"), root);
    importCurveButton->setAccessibleName(QObject::tr("Import Curve"));
    qt::bindAction(importCurveButton, "importLUTPressed:", root, [this] { importLUTPressed(); });
    // captionLabel() takes the accessible name from the text, which is empty here; the next line
    // therefore sets a fixed one.
    curveLabel = captionLabel(QString(), root);
    curveLabel->setAccessibleName(QObject::tr("Curve"));
    top->addWidget(openImageIconButton);
    top->addWidget(importCurveButton);
    top->addWidget(curveLabel, 1);
    layout->addLayout(top);

    imageView = new ColorPreviewImageView(root);
    imageView->setAccessibleName(QObject::tr("Negative preview"));
    layout->addWidget(imageView, 1);

    auto* bottom = new QHBoxLayout;
    // The order of the titles matters: previewMode() hands the selected position to
    // NegativeModes::mode(), so moving a title would show one mode under the name of another.
    previewControl =
        new qt::SegmentedControl({QObject::tr("Original"), QObject::tr("Negative"), QObject::tr("Corrected"),
                                  QObject::tr("Measured Proof"), QObject::tr("Final Proof")},
                                 root);
    previewControl->setAccessibleName(QObject::tr("Preview mode"));
    qt::bindAction(previewControl, "previewModeChanged:", root, [this] { previewModeChanged(); });
    mirrorCheckbox = new QCheckBox(QObject::tr("Mirror"), root);
    mirrorCheckbox->setAccessibleName(QObject::tr("Mirror horizontally"));
    qt::bindAction(mirrorCheckbox, "mirrorChanged:", root, [this] { mirrorChanged(); });
    saveButton = new QPushButton(QObject::tr("Save Negative"), root);
    saveButton->setAccessibleName(QObject::tr("Save"));
    qt::bindAction(saveButton, "savePressed:", root, [this] { savePressed(); });
    bottom->addWidget(previewControl);
    bottom->addWidget(mirrorCheckbox);
    bottom->addStretch(1);
    bottom->addWidget(saveButton);
    layout->addLayout(bottom);

    root->resize(720, 560);
    // Set before viewDidLoad(), which searches view_ for the open button.
    view_ = root;
    viewDidLoad();
    return view_;
}

void DigitalNegativeViewController::viewDidLoad() {
    qt::applySymbol(qt::firstButton(view_, "openImagePressed:"),
                    {"photo.badge.plus", "photo.on.rectangle.angled", "photo"}, QStringLiteral("+"));
    auto& center = platform::NotificationCenter::defaultCenter();
    // Observers are added here and not in the constructor because their handlers refresh widgets
    // that exist only from now on.
    observers_.push_back(center.addObserver(platform::notification_names::didUpdateCorrectionCurve,
                                            [this](const platform::Notification& n) { curveUpdated(n); }));
    observers_.push_back(center.addObserver(platform::notification_names::updatedColorInkArrays,
                                            [this](const platform::Notification& n) { colorRampsUpdated(n); }));
    observers_.push_back(center.addObserver(platform::notification_names::didDragImage,
                                            [this](const platform::Notification& n) { imageWasDropped(n); }));
    mirrorCheckbox->setChecked(options.mirrorHorizontal);
    // Chosen before the first updatePreview(), so the save button already matches this mode. The
    // control itself stays hidden until showModeControls() is called, after an image or a curve
    // has been brought in.
    previewControl->setSelectedSegment(library::NegativeModes::correctedNegative);
    previewControl->setVisible(false);
    updateCurveLabel();
    updatePreview();
}

int DigitalNegativeViewController::previewMode() const {
    // Before the view is built there is no selection to ask for, and -1 is passed instead.
    return library::NegativeModes::mode(previewControl ? previewControl->selectedSegment() : -1);
}

void DigitalNegativeViewController::updateCurveLabel() {
    if (curveLabel)
        curveLabel->setText(QString::fromStdString(library::NegativeModes::curveLabel(curveName(), correctionCurve())));
}

void DigitalNegativeViewController::updateSaveButton() {
    if (!saveButton) return;
    // The state depends on the mode, on whether a source is open and on both measurement sets. A
    // change to any of these must therefore reach this method, which it does through
    // updatePreview().
    const library::NegativeModes::SaveButton state = library::NegativeModes::saveButton(
        previewMode(), opened.source.has_value(), originalMeasurements, correctedMeasurements);
    saveButton->setText(QString::fromStdString(state.title));
    saveButton->setEnabled(state.enabled);
}

std::vector<CIELab> DigitalNegativeViewController::softProofRamp() const {
    // An empty ramp means there is nothing to proof with; softProofImage() answers it with null.
    if (!previewControl) return {};
    return library::NegativeModes::softProofRamp(previewMode(), originalMeasurements, correctedMeasurements);
}

// Works through the window's one filter, which is left set to the last ramp and image given. The
// null for an empty ramp makes ScreenPreview::show() return false, and updatePreview() then shows
// the original.
imaging::BandSourceRef DigitalNegativeViewController::softProofImage(const imaging::BandSourceRef& image) {
    const std::vector<CIELab> ramp = softProofRamp();
    if (ramp.empty()) return nullptr;
    filter.applyLabRamp(ramp, image);
    return filter.outputImage;
}

void DigitalNegativeViewController::updatePreview() {
    // Comes first because the branches below return early, and because the button must also be
    // right while no image is open.
    updateSaveButton();
    if (!imageView) return;
    const int mode = previewMode();
    if (opened.imageSize && opened.previewCIImage) {
        if (mode == library::NegativeModes::straightNegative || mode == library::NegativeModes::correctedNegative) {
            // The straight negative is rendered without a curve on purpose. The corrected one
            // passes the current curve, which may itself be missing.
            const std::optional<std::vector<double>> curve =
                mode == library::NegativeModes::correctedNegative ? correctionCurve() : std::nullopt;
            // A failed render keeps what the view showed.
            screen_.show(*imageView, renderer.renderNegative(opened.previewCIImage, options.mirrorHorizontal, curve));
            // Negative modes stop here even when rendering failed, whereas a failed proof falls
            // through to the original. Showing the original in a negative mode would pass a
            // positive off as the negative.
            return;
        }
        if (mode == library::NegativeModes::measuredSoftProof || mode == library::NegativeModes::finalSoftProof) {
            if (screen_.show(*imageView, softProofImage(opened.previewCIImage))) return;
        }
    }
    // Reached in the original mode, for a proof that could not be made, and with nothing open,
    // where the picture is null and the view goes blank.
    imageView->setImage(opened.openedNSImage);
}

void DigitalNegativeViewController::showModeControls() {
    if (previewControl) previewControl->setVisible(true);
    if (mirrorCheckbox) mirrorCheckbox->setVisible(true);
}

void DigitalNegativeViewController::loadImage(std::shared_ptr<const imaging::Image> image,
                                              const std::optional<fs::path>& url) {
    // An image already in memory is wrapped so that it takes the same path as a decoded file;
    // `url` supplies the name and source when there is one.
    loadImage(library::previewImage(std::move(image), url));
}

void DigitalNegativeViewController::loadImage(library::PreviewedImage previewed) {
    // `opened` is replaced as a whole, so no name, source or size of the previous picture can be
    // left beside the new preview.
    opened = OpenedImage::make(std::move(previewed));
    updatePreview();
}

void DigitalNegativeViewController::openImagePressed() {
    // The window goes on handling events while the file is decoded, and `opened` is not touched
    // until that has succeeded. Cancelling leaves the current picture as it was.
    auto chosen = chosenImage(view_);
    if (!chosen) return;
    loadImage(std::move(*chosen));
    // The button serves for the first picture; after that a drop can still replace it.
    if (openImageIconButton) openImageIconButton->setVisible(false);
    showModeControls();
}

void DigitalNegativeViewController::mirrorChanged() {
    // The option is what rendering and saving read, so it is brought in line with the box before
    // the redraw.
    options.mirrorHorizontal = mirrorCheckbox && mirrorCheckbox->isChecked();
    updatePreview();
}

void DigitalNegativeViewController::previewModeChanged() {
    updatePreview();
}

void DigitalNegativeViewController::curveUpdated(const platform::Notification& notification) {
    std::optional<std::vector<double>> curve = library::curveFromNotification(notification.object);
    if (!curve) return;
    // Replaces an imported curve too. Name and curve are set together, before updateCurveLabel(),
    // which builds its text from both.
    setCorrectionCurve(std::move(curve));
    setCurveName(std::string("Linearization curve"));
    updateCurveLabel();
    updatePreview();
}

void DigitalNegativeViewController::colorRampsUpdated(const platform::Notification& notification) {
    // Both measurement sets are handed over to be updated, and the preview is rendered again only
    // when the call returns true.
    if (library::applyRampNotification(notification.object, originalMeasurements, correctedMeasurements))
        updatePreview();
}

void DigitalNegativeViewController::imageWasDropped(const platform::Notification& notification) {
    // The view has already decoded the file in its drop handler, so nothing is read again here.
    auto dropped = droppedImage(notification, imageView);
    if (!dropped) return;
    loadImage(std::move(*dropped));
    if (openImageIconButton) openImageIconButton->setVisible(false);
    showModeControls();
}

void DigitalNegativeViewController::importLUTPressed() {
    platform::OpenPanelRequest request;
    request.allowedExtensions = {"cube", "pdx"};
    request.canChooseFiles = true;
    request.canChooseDirectories = false;
    request.allowsMultipleSelection = false;
    const std::vector<fs::path> chosen = platform::Prompter::current().openPanel(request);
    // An empty list means the panel was cancelled. Multiple selection is off, so the first entry
    // is the chosen file.
    if (chosen.empty()) return;
    library::ImportedCurve imported = library::importCurveFile(chosen.front());
    // A file can bring ramps without a usable curve. The ramps are kept in that case, and the
    // preview is redrawn after the warning because the proof modes depend on them; curve and label
    // stay as they were.
    if (imported.ramps) {
        originalMeasurements = std::move(imported.ramps->first);
        correctedMeasurements = std::move(imported.ramps->second);
    }
    if (!imported.curve) {
        library::showWarning(library::unreadableCurveTitle, library::unreadableCurveText);
        if (imported.ramps) updatePreview();
        return;
    }
    // Both are set before the label and the preview are refreshed, as each of those reads the new
    // curve.
    setCorrectionCurve(std::move(imported.curve));
    setCurveName(imported.name);
    updateCurveLabel();
    updatePreview();
    showModeControls();
}

void DigitalNegativeViewController::savePressed() {
    // Read once for both tests, so a single press cannot lead from one save into the other. In the
    // remaining modes a press saves nothing.
    const int mode = previewMode();
    if (mode == library::NegativeModes::finalSoftProof) saveSoftProof();
    if (mode == library::NegativeModes::correctedNegative) saveNegative();
}

// Works in three steps: a trial on the small preview, the panel, then the full-size file on the
// worker. The trial lets a negative that cannot be made fail before the user has picked a name.
void DigitalNegativeViewController::saveNegative() {
    if (!opened.source) return;
    const std::string fileName = opened.source->displayName();
    // The preview has the file's colour space: a negative that cannot be made is told before the panel.
    if (const auto negative =
            library::negativeForSaving(renderer, opened.preview, options.mirrorHorizontal, correctionCurve(), fileName);
        !negative) {
        library::showSaveFailure(negative.error().message);
        return;
    }
    platform::FormatSavePanelRequest request;
    request.panel.suggestedName = library::proposedSaveName(opened.sourceImageName, "VLM negative");
    request.formats = library::NegativeModes::negativeFormats();
    // The panel yields a position in the list from negativeFormats(). negativeExtensions() and
    // negativeFormat() are asked with that same number, so the three have to keep one order.
    const auto chosen = runRetypingSavePanel(std::move(request), library::NegativeModes::negativeExtensions);
    if (!chosen) return;
    const fs::path url = chosen->first;
    const NegativeFileFormat format = library::NegativeModes::negativeFormat(chosen->second);
    // The worker has its own copies: the window may change its curve or mirror while the file is written.
    const DigitalNegativeRenderer saver = renderer;
    const library::ImageSource source = *opened.source;
    const bool mirror = options.mirrorHorizontal;
    const std::optional<std::vector<double>> curve = correctionCurve();
    // The lambda captures by reference, but what it reaches are the copies above and the chosen
    // path and format. These live in this method, which does not go on until the worker has been
    // joined.
    const imaging::ImagingStatus status = runInBackground(
        QObject::tr("Saving “%1”…").arg(QString::fromStdString(url.filename().string())), view_, true,
        [&](const WorkProgress& progress) {
            return saveNegativeFromSource(saver, source, mirror, curve, url, format, progress);
        });
    if (!status && status.error().code != imaging::ImagingErrorCode::cancelled)
        library::showSaveFailure(status.error().message);
}

void DigitalNegativeViewController::saveSoftProof() {
    if (!opened.source) return;
    // Checked on the preview: nothing to save without a ramp.
    if (!softProofImage(opened.previewCIImage)) {
        updatePreview();
        return;
    }
    // Copied before the panel opens: measurements that arrive while it is up change the window but
    // not the file being saved.
    const std::vector<CIELab> ramp = softProofRamp();
    // The shared filter shows the preview again at once.
    updatePreview();
    // Runs later and on the worker, so the function carries its own copy of the ramp and uses no
    // member of the window.
    saveImageThroughPanel(
        [ramp](const imaging::BandSourceRef& full) { return softProofOfFullImage(ramp, full); },
        *opened.source, opened.sourceImageName, "VLM soft proof", view_);
}

// ---- the image preview window ----

ImagePreviewWindowController::ImagePreviewWindowController() = default;

ImagePreviewWindowController::~ImagePreviewWindowController() {
    observers_.clear();
}

QWidget* ImagePreviewWindowController::view() {
    if (view_) return view_;
    auto* root = new QWidget;
    root->setObjectName("imagePreviewView");
    auto* layout = new QVBoxLayout(root);

    mainImageView = new ColorPreviewImageView(root);
    mainImageView->setAccessibleName(QObject::tr("Image preview"));
    layout->addWidget(mainImageView, 1);

    auto* bottom = new QHBoxLayout;
    openImageButton = new QPushButton(QObject::tr("Open Image…"), root);
    openImageButton->setAccessibleName(QObject::tr("Open Image"));
    qt::bindAction(openImageButton, "openImageButtonPressed:", root, [this] { openImageButtonPressed(); });
    // These titles are in PreviewModes order, which is not the negative window's: here the final
    // proof stands before the measured one. The original has to stay at position 0, because
    // didPressSaveImage() tests for that number.
    colorPreviewSelectionControl = new qt::SegmentedControl({QObject::tr("Original"), QObject::tr("Final Proof"),
                                                             QObject::tr("Measured Proof"), QObject::tr("Print Range")},
                                                            root);
    colorPreviewSelectionControl->setAccessibleName(QObject::tr("Preview mode"));
    // Selected before the action is bound, so choosing the starting mode cannot call
    // colorFilterChanged() while the window is half built.
    colorPreviewSelectionControl->setSelectedSegment(library::PreviewModes::finalSoftProof);
    qt::bindAction(colorPreviewSelectionControl, "colorFilterChanged:", root, [this] { colorFilterChanged(); });
    simulateDmaxButton = new QCheckBox(QObject::tr("Simulate Dmax"), root);
    simulateDmaxButton->setAccessibleName(QObject::tr("Simulate the print's Dmax"));
    qt::bindAction(simulateDmaxButton, "simulateDmaxDidChange:", root, [this] { simulateDmaxDidChange(); });
    saveImageButton = new QPushButton(QObject::tr("Save Image…"), root);
    saveImageButton->setAccessibleName(QObject::tr("Save Image"));
    qt::bindAction(saveImageButton, "didPressSaveImage:", root, [this] { didPressSaveImage(); });
    bottom->addWidget(openImageButton);
    bottom->addWidget(colorPreviewSelectionControl);
    bottom->addWidget(simulateDmaxButton);
    bottom->addStretch(1);
    bottom->addWidget(saveImageButton);
    layout->addLayout(bottom);

    root->resize(720, 540);
    view_ = root;
    // Needs every control in place, as it reads the Dmax box and renders once.
    viewDidLoad();
    return view_;
}

void ImagePreviewWindowController::viewDidLoad() {
    auto& center = platform::NotificationCenter::defaultCenter();
    observers_.push_back(center.addObserver(platform::notification_names::updatedColorInkArrays,
                                            [this](const platform::Notification& n) { applyColorRamps(n); }));
    observers_.push_back(center.addObserver(platform::notification_names::didDragImage,
                                            [this](const platform::Notification& n) { handleDroppedImage(n); }));
    // Taken from the box before the first updatePreview(), so the flag and the box start out
    // equal.
    simulateDmax = simulateDmaxButton && simulateDmaxButton->isChecked();
    updatePreview();
}

int ImagePreviewWindowController::mode() const {
    return library::PreviewModes::mode(colorPreviewSelectionControl ? colorPreviewSelectionControl->selectedSegment()
                                                                    : -1);
}

std::vector<CIELab> ImagePreviewWindowController::softProofRamp() const {
    // Here the ramp also depends on simulateDmax, so that flag needs a redraw just as the mode and
    // the measurements do.
    return library::PreviewModes::softProofRamp(mode(), originalMeasurements, correctedMeasurements, simulateDmax);
}

imaging::BandSourceRef ImagePreviewWindowController::softProofImage(const imaging::BandSourceRef& image) {
    const std::vector<CIELab> ramp = softProofRamp();
    if (ramp.empty()) return nullptr;
    // The filter is a member shared by the screen and the check made before saving; after such a
    // check updatePreview() is called again.
    filter.applyLabRamp(ramp, image);
    return filter.outputImage;
}

void ImagePreviewWindowController::updatePreview() {
    const int current = mode();
    // Depends on the mode alone, so it is done before the early returns and also holds with no
    // image open.
    if (simulateDmaxButton) simulateDmaxButton->setVisible(library::PreviewModes::showsDmaxBox(current));
    if (!mainImageView) return;
    // The original needs no filter, and without a preview there is nothing to proof. In both
    // cases, and when the proof fails, the opened picture is shown below.
    if (current != library::PreviewModes::original && opened.previewCIImage && opened.imageSize) {
        if (screen_.show(*mainImageView, softProofImage(opened.previewCIImage))) return;
    }
    // A null picture is not passed on, so the view keeps what it has; clearing it is left to
    // loadImage().
    if (!opened.openedNSImage.isNull()) mainImageView->setImage(opened.openedNSImage);
}

void ImagePreviewWindowController::loadImage(std::shared_ptr<const imaging::Image> image,
                                             const std::optional<fs::path>& url) {
    loadImage(library::previewImage(std::move(image), url));
}

void ImagePreviewWindowController::loadImage(library::PreviewedImage previewed) {
    opened = OpenedImage::make(std::move(previewed));
    // Set directly, null included. updatePreview() skips a null picture, so without this line an
    // image that gave no preview would leave the earlier one on show.
    if (mainImageView) mainImageView->setImage(opened.openedNSImage);
    updatePreview();
}

void ImagePreviewWindowController::openImageButtonPressed() {
    auto chosen = chosenImage(view_);
    // Cancelled or undecodable: the current picture stays.
    if (!chosen) return;
    loadImage(std::move(*chosen));
}

void ImagePreviewWindowController::colorFilterChanged() {
    updatePreview();
}

void ImagePreviewWindowController::simulateDmaxDidChange() {
    // Updated first, because softProofRamp() reads the flag and not the box.
    simulateDmax = simulateDmaxButton && simulateDmaxButton->isChecked();
    updatePreview();
}

void ImagePreviewWindowController::handleDroppedImage(const platform::Notification& notification) {
    // Gives none for a drop on another window's view, so each window loads only what landed on its
    // own.
    auto dropped = droppedImage(notification, mainImageView);
    if (!dropped) return;
    loadImage(std::move(*dropped));
}

void ImagePreviewWindowController::applyColorRamps(const platform::Notification& notification) {
    // The same two sets feed the final proof, the measured proof and the other modes, so one
    // redraw covers whichever is selected.
    if (library::applyRampNotification(notification.object, originalMeasurements, correctedMeasurements))
        updatePreview();
}

void ImagePreviewWindowController::didPressSaveImage() {
    if (!opened.source) return;
    // Decides what happens to the full-size pixels; it is filled below and called on the worker.
    std::function<imaging::BandSourceRef(const imaging::BandSourceRef&)> image;
    // Position 0 is the original, saved as it was read; the other positions are saved as proofs.
    if (colorPreviewSelectionControl && colorPreviewSelectionControl->selectedSegment() != 0) {
        // Checked on the preview: nothing to save without a ramp.
        const bool proofed = softProofImage(opened.previewCIImage) != nullptr;
        const std::vector<CIELab> ramp = softProofRamp();
        // Runs before the check that follows, so the view is brought up to date whether or not
        // there is something to save.
        updatePreview();
        if (!proofed) return;
        image = [ramp](const imaging::BandSourceRef& full) { return softProofOfFullImage(ramp, full); };
    } else {
        // Hands the source through without moving it to the working space, unlike the proof.
        image = [](const imaging::BandSourceRef& full) { return full; };
    }
    // `image` owns its ramp, so a mode or measurement changed while the panel is open does not
    // alter the file.
    saveImageThroughPanel(image, *opened.source, opened.sourceImageName, "VLM preview", view_);
}

void ImagePreviewWindowController::dropViewDidReceiveFile(HMDropView&, const fs::path& file) {
    // The file comes from a separate drop view that does not decode, so unlike
    // handleDroppedImage() this has to read it first.
    auto previewed = openedInBackground(file, view_);
    if (!previewed) return;
    loadImage(std::move(*previewed));
}

// The window holds a single picture, so dropping several files at once leaves it unchanged.
void ImagePreviewWindowController::dropViewDidReceiveFiles(HMDropView&, const std::vector<fs::path>&) {}

}  // namespace library_window
