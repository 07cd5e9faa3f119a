// The linearization window's files: curve files and chrome profiles opened from its panel, handed over by the
// shell or dropped on it, measurement files from the same roads, and every export of the Save button.
#include "app/linearization_window/linearization_window.h"

#include "app/color/photoshop_cube_lut.h"
#include "app/color/soft_proof_icc.h"
#include "app/curvefiles/chrome_profile_save_flow.h"
#include "app/print_layout/correction_profile_files.h"
#include "app/curvefiles/gutenprint_ink_xml.h"
#include "app/curvefiles/library_copy.h"
#include "app/curvefiles/ink_component_save_manager.h"
#include "app/curvefiles/linearization_exports.h"
#include "app/curvefiles/quad_file_loading.h"
#include "app/base/file_open_panels.h"
#include "app/linearization/linearization_record.h"
#include "app/linearization/measurement_file.h"
#include "app/base/recent_documents.h"
#include "app/linearization_window/double_slider.h"
#include "app/linearization_window/quad_curve_graph.h"
#include "app/base/file_copying.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/prompter.h"
#include "platform/qt/action_binding.h"
#include "platform/text.h"

#include "shared/documents/app_support_paths.h"
#include "shared/documents/chrome_profile_library.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QUrl>

#include <map>

using namespace color;
using namespace curvefiles;
using namespace linearization;
using namespace linearization_rules;

namespace linearization_window {

using namespace documents;

using namespace base;

namespace fs = std::filesystem;

namespace {

// The dot is dropped and the case folded, so "Curve.QUAD" gives "quad" and can be compared with
// bare lowercase words. A name without an extension gives an empty string, which matches none of
// the types tested here.
std::string lowercasedExtension(const fs::path& url) {
    std::string extension = platform::lowercased(url.extension().string());
    if (!extension.empty() && extension.front() == '.') extension.erase(0, 1);
    return extension;
}

// Cuts the part out wherever it stands, not just at the end: "a.quad.b.quad" becomes "a.b". The
// part must not be empty, because an empty string is found at every position and the loop would
// not end. The comparison is case-sensitive.
std::string removingEvery(std::string text, std::string_view part) {
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at)) text.erase(at, part.size());
    return text;
}

// The pasteboard's file and other URLs as paths (URLs that are not local files give no path).
std::vector<fs::path> droppedFiles(const QMimeData& pasteboard) {
    std::vector<fs::path> files;
    if (!pasteboard.hasUrls()) return files;
    for (const QUrl& url : pasteboard.urls())
        if (url.isLocalFile()) files.emplace_back(url.toLocalFile().toStdString());
    return files;
}

// Expects the form lowercasedExtension gives, lowercase and without a dot. Drops are held to these
// three types, while openExternalFile tries any extension other than "quad" and "pcp" as a
// measurement.
bool isDroppedMeasurement(const std::string& extension) {
    return extension == "txt" || extension == "ti3" || extension == "csv";
}

// Lexically normal absolute form, so "a/b/../b/" and "a/b" compare equal.
fs::path standardized(const fs::path& path) {
    // The error_code overload reports failure without throwing; the path is then normalized as it
    // was given. The work is on the text of the path, so symbolic links are not resolved.
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error) absolute = path;
    absolute = absolute.lexically_normal();
    // After normalizing, "/a/b/" still ends in a separator and has an empty file name, so its
    // parent "/a/b" is the same folder without it. The root also has no file name but must stay as
    // it is, hence the last test.
    if (!absolute.has_filename() && absolute.has_parent_path() && absolute != absolute.root_path())
        absolute = absolute.parent_path();
    return absolute;
}

void warn(const std::string& title, const std::string& text) {
    platform::showAlert(title, text, {}, platform::AlertStyle::warning);
}

}  // namespace

// ---- curve files ----

void v3LinearizationViewController::openQuadFile() {
    platform::OpenPanelRequest request;
    request.title = openQuadPanelTitle;
    request.allowedExtensions = {"quad", "pcp"};
    request.canChooseFiles = true;
    request.canChooseDirectories = false;
    request.allowsMultipleSelection = false;
    const std::vector<fs::path> chosen = platform::Prompter::current().openPanel(request);
    if (chosen.empty()) return;
    // The panel offers both types, but a chrome profile needs its curve text taken out first.
    // Passing true makes a refusal visible to the user and puts an opened profile among the recent
    // documents.
    if (lowercasedExtension(chosen.front()) == "pcp")
        openChromeProfile(chosen.front(), true);
    else
        loadQuadFile(chosen.front());
}

// Returns false when the file yields no curve text, and shows an alert for that just when the user
// chose the file in the panel; otherwise the caller learns it from the result. True means the text
// went to applyQuad, which itself reports a text without curves.
bool v3LinearizationViewController::openChromeProfile(const fs::path& url, bool fromPanel) {
    // Strict reading: a file that is no chrome profile, or one too large to be one, is refused unread.
    const std::optional<PellorChromeProfile> profile = print_layout::CorrectionProfileFiles::readChromeProfile(url);
    // An unreadable profile and one without curve text both end as nullopt, so the single test
    // below covers the two cases.
    const std::optional<std::string> text = profile ? profile->quadToneRIPText() : std::nullopt;
    if (!text) {
        if (fromPanel)
            warn(noQuadInProfileTitle, "\u201C" + url.filename().string() +
                                           "\u201D carries no grayscale curves the linearization screen can open "
                                           "\u2014 a correction-only preset, or a cmyk profile.");
        return false;
    }
    // The embedded text is treated like a curve file read from disk: split into raw lines, named
    // after the profile ("Matte.pcp" gives "Matte") and left for applyQuad to parse.
    curvefiles::QuadDataFile file;
    file.rawQuadData = curvefiles::QuadDataFile::quadLines(*text);
    file.fileName = url.stem().string();
    applyQuad(std::move(file));
    if (fromPanel) RecentDocuments::note(url);
    return true;
}

// Reads and decodes the file before touching any state, so a failure leaves the window, the model
// and quadData as they were.
void v3LinearizationViewController::loadQuadFile(const fs::path& url) {
    std::optional<std::string> text;
    // A read that throws, from a vanished file for instance, and data that cannot be decoded both
    // leave text empty. The exception is dropped here because the alert below speaks for both.
    try {
        text = FileOpenPanels::decodeTextFileData(platform::readFile(url, platform::maximumDocumentBytes));
    } catch (const std::exception&) {
    }
    if (!text) {
        FileOpenPanels::showCannotOpenAlert("Quad", "Could not read \u201C" + url.filename().string() +
                                                        "\u201D. Make sure the file is still there, then try again.");
        return;
    }
    curvefiles::QuadDataFile file;
    file.rawQuadData = curvefiles::QuadDataFile::quadLines(*text);
    file.fileName = removingEvery(url.filename().string(), ".quad");
    applyQuad(std::move(file));
}

// Every way of opening curves in this window ends here: panel, chrome profile, outside file and
// drop. It parses the file, takes ownership of it in quadData, and then brings the form, the graph
// and the model's inputs to the same curves before linearizing again.
void v3LinearizationViewController::applyQuad(curvefiles::QuadDataFile file) {
    view();
    // openChromeProfile and loadQuadFile fill in just the raw lines and the name, so the curve
    // array tested below has to come from this parse.
    file.parse(file.rawQuadData);
    quadData = std::move(file);
    // file has been moved from, so everything after this reads the stored object.
    curvefiles::QuadDataFile& applied = *quadData;
    if (!applied.inputQuadCurveArray || applied.inputQuadCurveArray->empty()) {
        // Nothing to linearize: the window stays as it was apart from the curve file it holds.
        platform::showAlert(notAQuadCurveTitle, "\u201C" + applied.fileName +
                                                    "\u201D has no QuadToneRIP header line, so it has no curves to "
                                                    "linearize.");
        return;
    }
    // This refers into quadData rather than copying, so quadData must not be replaced until the
    // model and the graph have taken their curves below.
    const QuadCurveSet& curves = *applied.inputQuadCurveArray;
    // A model is made just for the first curve. Later curve files keep the existing model, and
    // with it the measurement already loaded, and swap its input curves further down.
    if (!model_) {
        model_ = std::make_unique<SingleChannelLinearizationModel>(curves, CorrectionCurveType::positve, this);
        // The null stands for the measurement file: a curve was opened alone, so there is none
        // behind this model.
        refreshAfterModelChange(nullptr, *model_, false);
    }
    form_.quadFileNameTextField->setText(QString::fromStdString(applied.fileName));
    form_.quadNotesTextView->setPlainText(QString::fromStdString(applied.quadNotes.value_or(std::string())));
    // Repeats what the constructor was given when the model is new, but is the step that matters
    // when an existing model gets another curve. It has to come before updateLinearization, which
    // would otherwise run on the previous curves.
    model_->inputs().inputQuadValues = curves;
    form_.quadCurveGraph->inkList = applied.inkList;
    form_.quadCurveGraph->ogQuadCurve = curves;
    form_.quadCurveGraph->updateChart();
    model_->updateLinearization();
}

// The result tells the caller whether the file was taken. An extension that is neither "quad" nor
// "pcp", an empty one included, is left to the measurement loader to accept or refuse.
bool v3LinearizationViewController::openExternalFile(const fs::path& url) {
    const std::string extension = lowercasedExtension(url);
    if (extension == "quad") {
        // The qualification is needed: the member openQuadFile(), which takes no argument and
        // shows a panel, hides the free function of that name. A null result means no curve file
        // could be had from the path.
        std::unique_ptr<curvefiles::QuadDataFile> file = curvefiles::openQuadFile(url);
        if (!file) return false;
        applyQuad(std::move(*file));
        return true;
    }
    // With false the profile is neither noted as a recent document nor refused with an alert; the
    // returned value carries the refusal.
    if (extension == "pcp") return openChromeProfile(url, false);
    return loadMeasurementFile(url);
}

// ---- drops ----

DragOperation v3LinearizationViewController::dragOperation(const DraggingInfo& info) {
    // Judges by extension alone, without opening a file. One usable file is enough to accept the
    // whole drag; performDrop later passes over the ones it has no use for.
    for (const fs::path& file : droppedFiles(info.draggingPasteboard)) {
        const std::string extension = lowercasedExtension(file);
        if (extension == "quad" || isDroppedMeasurement(extension)) return DragOperation::copy;
    }
    return DragOperation::none;
}

// Takes the files in pasteboard order, so a curve and a measurement dropped together are both
// loaded, and of two curve files the later one stays. The result is true as soon as one file was
// taken, even if others failed.
bool v3LinearizationViewController::performDrop(const QMimeData& pasteboard) {
    bool processed = false;
    for (const fs::path& file : droppedFiles(pasteboard)) {
        const std::string extension = lowercasedExtension(file);
        if (extension == "quad") {
            if (std::unique_ptr<curvefiles::QuadDataFile> quad = curvefiles::openQuadFile(file)) {
                applyQuad(std::move(*quad));
                processed = true;
            }
        } else if (isDroppedMeasurement(extension)) {
            // The call stands on the left of the || on purpose. The other way round,
            // short-circuiting would skip loading this measurement whenever an earlier file had
            // already succeeded.
            processed = loadMeasurementFile(file) || processed;
        }
    }
    return processed;
}

void v3LinearizationViewController::setDropHighlight(bool visible, DropOverlayAnimationContext& context) {
    context.duration = 0.2;
    context.animateAlphaValue(*overlay(), visible ? 1.0 : 0.0);
}

// ---- exports ----

void v3LinearizationViewController::didSelectExportFileType() {
    // Only an item chosen from the open list asks for the folder, and only when the curves can be made;
    // stepping through the closed pop-up with the keyboard only selects (Save asks when no folder was chosen,
    // or says what is missing).
    constexpr auto gutenprint = LinearizationScreen::Export::gutenprintCurves;
    if (form_.exportTypePopUpMenu->currentData().toInt() != LinearizationScreen::exportTag(gutenprint) ||
        !qt::choseFromOpenList(form_.exportTypePopUpMenu))
        return;
    // Without a model the empty results stand in, and missingForExport then reports the
    // measurement, so no panel opens. The entry is dereferenced unchecked, which holds as long as
    // exportEntries lists the Gutenprint curves. A cancelled panel clears a folder chosen earlier,
    // and Save then asks again.
    if (missingForExport(*exportEntry(gutenprint), model_ ? model_->results() : LinearizationResults{}).empty())
        userSelectedFolderURL = chooseExportFolder();
}

std::optional<fs::path> v3LinearizationViewController::chooseExportFolder() {
    platform::OpenPanelRequest request;
    request.title = gutenprintFolderPanelTitle;
    request.message = gutenprintFolderPanelMessage;
    request.canChooseFiles = false;
    request.canChooseDirectories = true;
    request.allowsMultipleSelection = false;
    const std::vector<fs::path> chosen = platform::Prompter::current().openPanel(request);
    // A cancelled panel gives no path and is answered like any other count that is not one: no
    // folder.
    if (chosen.size() != 1) return std::nullopt;
    // The folder's name becomes the paper name in exportGutenprintCurves, and the root has none.
    // Comparing standardized forms also catches spellings such as "/a/..", which normalizes to
    // "/".
    if (standardized(chosen.front()) == standardized(chosen.front()).root_path()) return std::nullopt;
    return chosen.front();
}

// The text field may not exist yet or may be empty; both give the default process name, so file
// names, process records and profiles always have a name to start from.
std::string v3LinearizationViewController::measurementName() const {
    const std::string name =
        form_.measurementFileNameTextField ? form_.measurementFileNameTextField->text().toStdString() : "";
    return name.empty() ? defaultProcessName : name;
}

// The suffix is what tells apart exports of one measurement that share an extension, such as the
// correction, measured and corrected curves, which are all .acv files.
std::string v3LinearizationViewController::ExportRun::proposed(std::string_view suffix,
                                                               std::string_view extension) const {
    return LinearizationExports::proposedFileName(name, suffix, extension);
}

// One row per export: its kind, its title, what the results must hold, whether a curve file is
// needed too, and the function that makes it. Those functions dereference the model and the
// results without checking, relying on exportSelectedType to call them after missingForExport
// found nothing missing. A new row must therefore state needs that cover everything its function
// reads.
const std::vector<v3LinearizationViewController::ExportEntry>& v3LinearizationViewController::exportEntries() {
    using Kind = LinearizationScreen::Export;
    using Needs = LinearizationScreen::ExportNeeds;
    using Window = v3LinearizationViewController;
    // Static strings can be used in the lambdas below without being captured. The name final is
    // legal for a variable, since C++ gives the word a special meaning just in class and virtual
    // function declarations.
    static const std::string measured(fileNameSuffix(SoftProofICCKind::measured));
    static const std::string final(fileNameSuffix(SoftProofICCKind::final));
    // Built on the first call and constant from then on, so the pointers exportEntry hands out
    // into it stay valid.
    static const std::vector<ExportEntry> entries{
        {Kind::quad, "QuadToneRIP Curve (.quad)", Needs::measurement, true,
         [](Window& w, const ExportRun& run) { w.exportQuad(false, run.panelTitle); }},
        {Kind::installedQuad, "QuadToneRIP Curve and Install (.quad)", Needs::measurement, true,
         [](Window& w, const ExportRun& run) { w.exportQuad(true, run.panelTitle); }},
        {Kind::correctionCurve, "Correction Curve (.acv)", Needs::correction, false,
         [](Window& w, const ExportRun& run) {
             LinearizationExports::saveCorrectionACV(*w.model_, run.proposed("-correction", "acv"), run.panelTitle);
         }},
        {Kind::correctionLUT, "Correction LUT (.cube)", Needs::correction, false,
         [](Window& w, const ExportRun& run) {
             LinearizationExports::saveCorrectionCubeLUT(*w.model_, run.proposed("-correction", "cube"),
                                                         run.panelTitle);
         }},
        {Kind::measuredSoftProofCurve, "Measured Soft Proof Curve (.acv)", Needs::measurement, false,
         [](Window& w, const ExportRun& run) {
             LinearizationExports::saveMeasuredSoftProofACV(*w.model_, run.proposed(measured, "acv"), run.panelTitle);
         }},
        {Kind::measuredSoftProofLUT, "Measured Soft Proof LUT (.cube)", Needs::measurement, false,
         [](Window&, const ExportRun& run) {
             // The optional is dereferenced directly; Needs::measurement in this row is what
             // guarantees smoothed measurements that are present and not empty.
             PhotoshopCubeLUT(*run.results.smoothedMeasurements).save(run.proposed(measured, "cube"), run.panelTitle);
         }},
        {Kind::correctedSoftProofCurve, "Corrected Soft Proof Curve (.acv)", Needs::prediction, false,
         [](Window& w, const ExportRun& run) {
             LinearizationExports::saveCorrectedSoftProofACV(*w.model_, run.proposed(final, "acv"), run.panelTitle);
         }},
        {Kind::correctedSoftProofLUT, "Corrected Soft Proof LUT (.cube)", Needs::prediction, false,
         [](Window&, const ExportRun& run) {
             PhotoshopCubeLUT(run.results.targetCIELab).save(run.proposed(final, "cube"), run.panelTitle);
         }},
        {Kind::measurementData, "Measurement Data (.txt)", Needs::measurement, false,
         [](Window& w, const ExportRun& run) { w.exportMeasurementText(run.panelTitle); }},
        {Kind::gutenprintCurves, "Gutenprint Curves (.xml)", Needs::measurement, true,
         [](Window& w, const ExportRun&) {
             // A folder chosen earlier is used again without asking. If the panel is cancelled
             // here the folder stays unset, and exportGutenprintCurves tells the user so.
             if (!w.userSelectedFolderURL) w.userSelectedFolderURL = w.chooseExportFolder();
             w.exportGutenprintCurves();
         }},
        {Kind::inkComponent, "Ink Component (.vlmc)", Needs::prediction, true,
         [](Window& w, const ExportRun&) { w.exportInkComponent(); }},
        {Kind::grayRampProfile, "Gray Ramp Printer Profile (.icc)", Needs::correction, false,
         [](Window& w, const ExportRun& run) { LinearizationExports::saveICC(*w.model_, run.name, run.panelTitle); }},
        {Kind::processFile, "Process File (.pdx)", Needs::measurement, false,
         [](Window& w, const ExportRun& run) { w.exportProcessFile(run.panelTitle); }},
        {Kind::measuredSoftProofProfile, "Measured Soft Proof Profile (.icc)", Needs::measurement, false,
         [](Window& w, const ExportRun& run) {
             // The flag picks the profile: false for the measured one here, true for the corrected
             // one in the next row. Their needs differ accordingly, smoothed measurements here and
             // the prediction there.
             LinearizationExports::saveSoftProofICC(*w.model_, false, run.name, run.panelTitle);
         }},
        {Kind::correctedSoftProofProfile, "Corrected Soft Proof Profile (.icc)", Needs::prediction, false,
         [](Window& w, const ExportRun& run) {
             LinearizationExports::saveSoftProofICC(*w.model_, true, run.name, run.panelTitle);
         }},
        {Kind::chromeProfile, "PellorChrome Profile (.pcp)", Needs::prediction, false,
         [](Window& w, const ExportRun& run) { w.exportChromeProfile(run.panelTitle); }},
    };
    return entries;
}

const v3LinearizationViewController::ExportEntry* v3LinearizationViewController::exportEntry(
    LinearizationScreen::Export kind) {
    // Gives null for a kind without a row. That matters for kinds cast from a menu tag, as in
    // exportSelectedType, which falls back to the plain curve file.
    for (const ExportEntry& entry : exportEntries())
        if (entry.kind == kind) return &entry;
    return nullptr;
}

// Returns the messages to show, empty when the export can go ahead. At most two come back: one
// about the measurement or what is derived from it, and one about the curve file. An ink component
// with neither loaded reports both.
std::vector<std::string> v3LinearizationViewController::missingForExport(const ExportEntry& entry,
                                                                         const LinearizationResults& results) const {
    // Every export is made from a measurement: the placeholder steps shown with a curve opened alone are none.
    std::vector<std::string> missing;
    const bool measured = model_ && !model_->isStandIn() && model_->inputs().rawMeasurements &&
                          !model_->inputs().rawMeasurements->empty();
    if (!measured) {
        // Without a measurement the derived results are not examined: their absence would just
        // follow from this, and a second message would send the user after the wrong thing.
        missing.emplace_back(missingMeasurementText);
    } else {
        switch (entry.needs) {
            case LinearizationScreen::ExportNeeds::correction:
                if (!(results.correctionCurve && results.correctionCurve->correctionCurveArray &&
                      !results.correctionCurve->correctionCurveArray->empty()))
                    missing.emplace_back(missingCorrectionText);
                break;
            case LinearizationScreen::ExportNeeds::measurement:
                if (!results.smoothedMeasurements || results.smoothedMeasurements->empty())
                    missing.emplace_back(missingSmoothingText);
                break;
            case LinearizationScreen::ExportNeeds::prediction:
                if (results.targetCIELab.empty()) missing.emplace_back(missingPredictionText);
                break;
        }
    }
    // Checked whatever the outcome above, so the user learns of a missing curve file in the same
    // alert and not at the next attempt.
    if (entry.needsCurveFile && !quadData) missing.emplace_back(missingCurveFileText);
    return missing;
}

void v3LinearizationViewController::exportSelectedType() {
    // A hidden (disabled) item is never an export, however it came to be the current one.
    if (const int row = form_.exportTypePopUpMenu->currentIndex(); row >= 0) {
        // QComboBox has no query for whether an item is enabled, so its model is asked, in the
        // column the pop-up displays. With no current item the row is -1 and this check is passed
        // over.
        const QAbstractItemModel* items = form_.exportTypePopUpMenu->model();
        if (!(items->flags(items->index(row, form_.exportTypePopUpMenu->modelColumn())) & Qt::ItemIsEnabled)) return;
    }
    // A tag no export has makes the plain curve file.
    const ExportEntry* entry =
        exportEntry(static_cast<LinearizationScreen::Export>(form_.exportTypePopUpMenu->currentData().toInt()));
    if (!entry) entry = exportEntry(LinearizationScreen::Export::quad);
    // The same snapshot is checked by missingForExport and then handed to the export, so what was
    // found present is what the export reads.
    const LinearizationResults results = model_ ? model_->results() : LinearizationResults{};
    // An export that cannot be made says everything it is missing, before any panel opens.
    const std::vector<std::string> missing = missingForExport(*entry, results);
    if (!missing.empty()) {
        std::string text;
        // The blank line goes between messages and not before the first: two parts A and B give A,
        // an empty line, then B.
        for (const std::string& part : missing) text += (text.empty() ? "" : "\n\n") + part;
        warn(nothingToExportTitle, text);
        return;
    }
    // Each export proposes the measurement's base name with its own extension, never the measurement's.
    const std::string name = measurementName();
    // The entry's title doubles as the panel's, as in "Save Measurement Data (.txt)". results and
    // name are locals that live until make returns.
    entry->make(*this, ExportRun{results, name, std::string("Save ") + entry->title});
}

// Puts the linearized curves and the extended notes into quadData, which the quad and ink
// component exports then write from. On false the user has already been told why, so callers just
// return; on true both quadData and model_ are known to exist.
bool v3LinearizationViewController::prepareQuadForSaving() {
    // Nothing to save is told, naming what is missing: the curve file first, as the user loads it first.
    if (!quadData) {
        warn(nothingToExportTitle, missingCurveFileText);
        return false;
    }
    const std::optional<QuadCurveSet> curves = model_ ? model_->quadToSave() : std::nullopt;
    if (!model_ || model_->isStandIn()) {
        warn(nothingToExportTitle, missingMeasurementText);
        return false;
    }
    if (!curves || curves->empty()) {
        warn(nothingToExportTitle, missingCurvesText);
        return false;
    }
    quadData->outputQuadCurveArray = *curves;
    // Starts from the text view, not from the notes stored by the last save. The view itself is
    // left unchanged, so saving twice still gives one pair of "Linearized from" and "input quad
    // file" lines.
    quadData->quadNotes =
        form_.quadNotesTextView->toPlainText().toStdString() +
        "\nLinearized from measurement file: " + form_.measurementFileNameTextField->text().toStdString() +
        "\nand input quad file: " + form_.quadFileNameTextField->text().toStdString();
    return true;
}

void v3LinearizationViewController::exportQuad(bool install, const std::string& panelTitle) {
    // Set before anything else: the curve file installs its later saves too.
    if (install && quadData) quadData->autoInstall = true;
    if (!prepareQuadForSaving()) return;
    // The curve's name (without ".quad") and a dash, made to pass the rule the panel names.
    const std::string suggestedName = curvefiles::QuadDataFile::validCurveName(
        removingEvery(form_.quadFileNameTextField->text().toStdString(), ".quad") + "-");
    // The curves are in place by now, but quadText has to label them with inks. An empty list is
    // told here, before any text is made or a panel opens.
    if (quadData->inkList.empty()) {
        warn(nothingToExportTitle, missingInksText);
        return;
    }
    const curvefiles::QuadDataFile::TextResult text = quadData->quadText(*quadData->outputQuadCurveArray);
    // The result holds either the text or the reason it could not be written. Returning on the
    // problem is what lets std::get below take the text; on the other alternative it would throw.
    if (const auto* problem = std::get_if<curvefiles::QuadDataFile::WriteProblem>(&text)) {
        curvefiles::QuadDataFile::presentWriteProblem(*problem);
        return;
    }
    quadData->saveWithPanel(std::get<curvefiles::QuadDataFile::WrittenText>(text).text, suggestedName, panelTitle);
}

void v3LinearizationViewController::exportInkComponent() {
    if (!prepareQuadForSaving()) return;
    // Must follow prepareQuadForSaving, which stored the output curves and notes in quadData and
    // made sure that model_ is set.
    std::unique_ptr<curvefiles::InkComponentSaveManager> manager =
        curvefiles::InkComponentSaveManager::make(*quadData, model_->targetCIELab());
    // Until start-up installs the library's manager there is nothing to save with.
    if (manager) manager->saveComponent();
}

void v3LinearizationViewController::exportMeasurementText(const std::string& panelTitle) {
    // For "Step21.ti3" the proposed name is "Step21-VLM.txt". The ending also keeps the proposal
    // for "Step21.txt" different from the name of the measurement it came from.
    const std::string base =
        removingEvery(removingEvery(form_.measurementFileNameTextField->text().toStdString(), ".txt"), ".ti3");
    LinearizationExports::saveMeasurementData(*model_, base + "-VLM.txt", panelTitle);
}

// Writes one file per ink and a reference curve file into the chosen folder. It checks folder,
// curve file, measurement and curves again itself, because a cancelled folder panel still leads
// here.
void v3LinearizationViewController::exportGutenprintCurves() {
    if (!userSelectedFolderURL) {
        warn(nothingToExportTitle, missingFolderText);
        return;
    }
    if (!model_ || model_->isStandIn() || !quadData) {
        // When both are absent the curve file is named first, the same order prepareQuadForSaving
        // uses.
        warn(nothingToExportTitle, !quadData ? missingCurveFileText : missingMeasurementText);
        return;
    }
    const std::optional<QuadCurveSet> curves = model_->quadToSave();
    if (!curves || curves->empty()) {
        warn(nothingToExportTitle, missingCurvesText);
        return;
    }
    // The reference text is made before the first file is written, so a problem with the curves
    // leaves the folder untouched.
    const curvefiles::QuadDataFile::TextResult text = quadData->quadText(*curves);
    if (const auto* problem = std::get_if<curvefiles::QuadDataFile::WriteProblem>(&text)) {
        curvefiles::QuadDataFile::presentWriteProblem(*problem);
        return;
    }
    // Without standardizing, a folder given as "/Curves/Matte/" would have an empty filename() and
    // so no paper name; this way it is "Matte".
    const fs::path folder = standardized(*userSelectedFolderURL);
    writeGutenprintChannels(*curves, quadData->inkList, folder, folder.filename().string());
    curvefiles::gutenprintInkXML::writeReferenceQuad(std::get<curvefiles::QuadDataFile::WrittenText>(text).text,
                                                     folder);
}

// Pairs inks and curves by index and stops at the shorter list, so six inks with four curves give
// four files at most. The first failure shows one alert and ends the loop with false; files
// written before it stay.
bool v3LinearizationViewController::writeGutenprintChannels(const std::vector<std::vector<double>>& curves,
                                                            const std::vector<std::string>& inks,
                                                            const fs::path& folder, const std::string& paperName) {
    for (std::size_t index = 0; index < inks.size() && index < curves.size(); ++index) {
        const curvefiles::gutenprintInkXML channel(inks[index], curves[index], paperName);
        // The throw for an ink without a channel sits inside this block, so it reaches the user by
        // the same alert as a failed write.
        try {
            // An ink without a Gutenprint slot has no file name; writing it would hit the folder itself.
            if (channel.channelFileName.empty())
                throw std::runtime_error("The ink \u201C" + curvefiles::QuadDataFile::channelName(inks[index]) +
                                         "\u201D has no Gutenprint channel, so no curve file can be written for it.");
            platform::writeFileAtomically(folder / channel.channelFileName, channel.lut);
        } catch (const std::exception& error) {
            warn(cannotSaveXMLTitle, error.what());
            return false;
        }
    }
    return true;
}

void v3LinearizationViewController::exportProcessFile(const std::string& panelTitle) {
    if (!model_ || model_->isStandIn()) {
        warn(nothingToExportTitle, missingMeasurementText);
        return;
    }
    const std::string processName = measurementName();
    // A clock set on the controller replaces the system time. The record is built before the save
    // panel opens, so it carries the state and time of the moment the export was asked for.
    const PDXProcessFile record =
        processFileRecord(*model_, processName, clock ? clock() : std::chrono::system_clock::now());
    // May be empty, in which case the panel gets no starting folder.
    const std::optional<fs::path> profiles = AppSupportPaths::profilesDirectory();
    platform::SavePanelRequest request;
    request.title = panelTitle;
    request.suggestedName = LinearizationExports::proposedFileName(processName, "", "pdx");
    request.allowedExtensions = {"pdx"};
    request.directory = profiles;
    const std::optional<fs::path> url = platform::Prompter::current().savePanel(request);
    if (!url) return;
    const std::optional<std::string> json = prettyJSONData(record);
    if (!json) return;
    try {
        platform::writeFileAtomically(*url, *json);
    } catch (const std::exception& error) {
        // The failure goes to the console as well as to the alert. The return keeps a file that
        // was not written out of the recent documents and the library.
        platform::consoleLine(std::string("PDX save failed: ") + error.what());
        warn(processSaveFailedTitle, error.what());
        return;
    }
    RecentDocuments::note(*url);
    // The library lists the file under the name it was saved with; a copy that cannot be made is told.
    (void)curvefiles::storeSavedFileInLibrary(*url, *json);
}

// Makes one of two kinds of profile. With linearized curves to save it hands a full grayscale
// profile to PellorRIPProfileSaver; without them it writes a correction-only profile through its
// own save panel. Both carry the predicted Lab values, which is why an empty targetCIELab is
// refused first.
void v3LinearizationViewController::exportChromeProfile(const std::string& panelTitle) {
    const LinearizationResults results = model_ ? model_->results() : LinearizationResults{};
    if (!model_ || model_->isStandIn() || results.targetCIELab.empty()) {
        warn(nothingToExportTitle, model_ && !model_->isStandIn() ? missingPredictionText : missingMeasurementText);
        return;
    }
    const std::string name = measurementName();
    const std::string typeWord =
        model_->inputs().correctionCurveType == CorrectionCurveType::negative ? "negative" : "positive";
    const std::string notesText = form_.quadNotesTextView->toPlainText().toStdString();
    // Empty notes are passed on as absent, not as an empty string.
    const std::optional<std::string> notes = notesText.empty() ? std::nullopt : std::optional<std::string>(notesText);
    // Taken once and used in whichever branch runs, so the creation time does not depend on how
    // long the panel stays open.
    const std::chrono::system_clock::time_point now = clock ? clock() : std::chrono::system_clock::now();
    std::optional<std::vector<double>> correction;
    // Both levels are optional; if either is absent, correction stays unset and the profile is
    // made without it.
    if (results.correctionCurve && results.correctionCurve->correctionCurveArray)
        correction = *results.correctionCurve->correctionCurveArray;

    const std::optional<QuadCurveSet> curves = model_->quadToSave();
    if (curves && !curves->empty()) {
        GrayscaleV2Arguments arguments;
        arguments.name = name;
        arguments.quad = *curves;
        // Without a curve file there are no ink names to pass on, so the list is empty.
        arguments.inkMarkers = quadData ? quadData->inkList : std::vector<std::string>{};
        arguments.softProofLab = results.targetCIELab;
        arguments.measuredLab = results.smoothedMeasurements;
        arguments.correction = correction;
        arguments.correctionType = typeWord;
        // Not a running count: it is 2 when the model refines an earlier correction and 1
        // otherwise.
        arguments.iteration = model_->inputs().baseCorrectionCurve ? 2 : 1;
        arguments.notes = notes;
        curvefiles::PellorRIPProfileSaver::Request request;
        request.profile = PellorChromeProfile::grayscaleV2(arguments, [now] { return now; });
        request.suggestedName = LinearizationExports::measurementBaseName(name);
        request.panelTitle = panelTitle;
        // Read from the finished profile, so request.profile has to be set before this line.
        request.inkCodes = curvefiles::PellorRIPProfileSaver::inkCodes(request.profile);
        request.requiresPrinter = false;
        // The saver is asked to make the library copy, so this branch does not call
        // storeSavedFileInLibrary as the one below does.
        request.copyToLibrary = true;
        (void)curvefiles::PellorRIPProfileSaver::save(request);
        return;
    }

    // Reached when there are no curves to save. The correction, the measured values and the
    // prediction can still be kept in a profile of kind correction.
    platform::SavePanelRequest panel;
    panel.title = panelTitle;
    panel.suggestedName = LinearizationExports::proposedFileName(name, "", "pcp");
    panel.allowedExtensions = {"pcp"};
    const std::optional<fs::path> url = platform::Prompter::current().savePanel(panel);
    if (!url) return;
    PellorChromeProfile profile;
    profile.version = 1;
    profile.profileName = name;
    profile.createdISO8601 = iso8601Text(now);
    profile.notes = notes;
    profile.kind = PellorChromeProfile::Kind::correction;
    profile.correctionCurve = correction;
    profile.correctionCurveType = typeWord;
    profile.softProofLab = results.targetCIELab;
    profile.measuredLab = results.smoothedMeasurements;
    const std::optional<std::string> json = PellorChromeProfileLibrary::encode(profile);
    if (!json) return;
    try {
        // Recent documents and the library copy come after this write, so a failure leaves neither
        // of them with an entry for the file.
        platform::writeFileAtomically(*url, *json);
    } catch (const std::exception& error) {
        platform::consoleLine(std::string("PellorChromeProfile save failed: ") + error.what());
        warn(profileSaveFailedTitle, error.what());
        return;
    }
    RecentDocuments::note(*url);
    (void)curvefiles::storeSavedFileInLibrary(*url, *json);
}

}  // namespace linearization_window
