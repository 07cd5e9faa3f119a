/*
 * Turns correction files into profiles on the sheet. applyCorrectionProfile picks the route by
 * extension: quad curves go to the domain's installQuadProfile, while a correction curve becomes a
 * TileProfile that is handed to an image or, from a .pcp, can become the sheet's default. The
 * readers give none for a file they cannot read or decode, and the caller then shows an alert and
 * changes nothing. Files picked in the panel and files opened from outside meet in
 * applyCorrectionProfile, so both get the same questions and alerts.
 */
#include "app/print_layout/correction_profile_files.h"

#include "app/color/digital_negative_renderer.h"
#include "app/base/recent_documents.h"
#include "shared/documents/app_support_paths.h"

#include "platform/files.h"
#include "platform/prompter.h"
#include "platform/text.h"

#include <sys/stat.h>

#include <cerrno>

using namespace base;
using namespace color;
using namespace curvefiles;
using namespace documents;
using namespace sheet;

namespace print_layout {

namespace CorrectionProfileFiles {

namespace {

namespace fs = std::filesystem;

std::string stem(const fs::path& file) {
    return file.stem().string();
}

// The leading dot is cut before lower-casing, so "Curve.PCP" gives "pcp". A name without an
// extension gives an empty string, which applyCorrectionProfile ends up trying as a text curve.
std::string lowerExtension(const fs::path& file) {
    std::string extension = file.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    return platform::lowercased(extension);
}

}  // namespace

const std::set<std::string>& profileFileExtensions() {
    static const std::set<std::string> extensions{"pcp", "vlmc", "cube", "pdx"};
    return extensions;
}

// A file that cannot be read or exceeds the limit yields no bytes, while malformed JSON throws.
// Only JsonError is turned into none here; another exception would pass through to the caller.
std::optional<PellorChromeProfile> readChromeProfile(const fs::path& file) {
    const auto bytes = platform::readFileBytes(file, maximumFileSize);
    if (!bytes) return std::nullopt;
    try {
        return PellorChromeProfile::fromJson(platform::parseJson(*bytes));
    } catch (const platform::JsonError&) {
        return std::nullopt;
    }
}

std::optional<VLMInkComponent> readInkComponent(const fs::path& file) {
    const auto bytes = platform::readFileBytes(file, maximumFileSize);
    if (!bytes) return std::nullopt;
    try {
        return VLMInkComponent::decodeDocument(*bytes);
    } catch (const platform::JsonError&) {
        return std::nullopt;
    }
}

std::optional<PDXProcessFile> readProcessFile(const fs::path& file) {
    const auto bytes = platform::readFileBytes(file, maximumFileSize);
    if (!bytes) return std::nullopt;
    try {
        return PDXProcessFile::decodeDocument(*bytes);
    } catch (const platform::JsonError&) {
        return std::nullopt;
    }
}

// Case is ignored but the word must match whole: "Positive" gives positive, while "pos", an empty
// string and an absent type give negative.
ProcessKind processKind(const std::optional<std::string>& correctionCurveType) {
    return correctionCurveType && platform::lowercased(*correctionCurveType) == "positive" ? ProcessKind::positive
                                                                                           : ProcessKind::negative;
}

// An absent curve or measured ramp becomes an empty vector, so this does not check that the
// profile is usable; applyChromeCorrection refuses an empty curve before it calls here. The
// measured ramp goes first in SoftProofRamps and the target second. curveDomain and sourceURL keep
// their defaults, unlike in curveFileProfile.
TileProfile chromeCorrectionProfile(const PellorChromeProfile& profile, const fs::path& file) {
    TileProfile tile;
    tile.curve = profile.correctionCurve.value_or(std::vector<double>{});
    tile.name = stem(file);
    tile.processKind = processKind(profile.correctionCurveType);
    tile.ramps = SoftProofRamps{profile.measuredLab.value_or(std::vector<CIELab>{}), profile.softProofLab};
    return tile;
}

TileProfile processFileProfile(const PDXProcessFile& process, const fs::path& file) {
    TileProfile tile;
    tile.curve = process.correctionCurveArray.value_or(std::vector<double>{});
    tile.name = stem(file);
    tile.processKind = processKind(process.correctionCurveType);
    // The smoothed measurements take the measured place in the ramps, and an absent ramp is stored
    // as an empty one.
    tile.ramps = SoftProofRamps{process.smoothedMeasurements.value_or(std::vector<CIELab>{}),
                                process.targetCIELab.value_or(std::vector<CIELab>{})};
    return tile;
}

// A bare curve states no process type, so the kind is fixed to negative and the resolved direction
// is carried separately in curveDomain. There are no Lab ramps to fill.
TileProfile curveFileProfile(const std::vector<double>& curve, CorrectionDomain direction, const fs::path& file) {
    TileProfile tile;
    tile.curve = curve;
    tile.name = stem(file);
    tile.processKind = ProcessKind::negative;
    tile.curveDomain = direction;
    // An absolute path keeps pointing at the same file if the working directory changes later.
    tile.sourceURL = FileURL(fs::absolute(file).lexically_normal());
    return tile;
}

std::vector<CIELab> inkComponentTarget(const VLMInkComponent& component) {
    std::vector<CIELab> target;
    for (const auto& row : component.lab) {
        // Short rows are skipped instead of filled with zeros, so the ramp may have fewer entries
        // than component.lab and the indices may not correspond. Values after the third are
        // ignored.
        if (row.size() >= 3) target.emplace_back(row[0], row[1], row[2]);
    }
    return target;
}

std::string whereToApplyText(const fs::path& file) {
    return "Apply \u201c" + stem(file) +
           "\u201d to this image only, or as the sheet-wide default? Images with their own profiles keep them \u2014 "
           "the soft proof and print follow each image's profile.";
}

std::string directionText(const fs::path& file) {
    return "\u201c" + file.filename().string() +
           "\u201d does not say which image it was made for, and applying it the wrong way round reverses the "
           "correction.\n\nChoose Negative if it came from the calibration screen. Choose Positive if it is a curve "
           "you have been applying to your image in Photoshop before inverting it.";
}

// The .pcp and .vlmc branches return on their own; whatever is left, including .pdx, .cube and
// unknown extensions, is read as a correction curve at the end.
void applyCorrectionProfile(SheetLayoutVLMDomain& domain, const fs::path& file, const std::optional<UUID>& imageID) {
    SheetLayoutDomainInterface& controller = domain.controller();
    const std::string extension = lowerExtension(file);

    if (extension == "pcp") {
        const auto profile = readChromeProfile(file);
        if (!profile) {
            controller.showAlert(unreadableTitle, unreadableChromeText);
            return;
        }
        if (profile->kind == PellorChromeProfile::Kind::correction) {
            platform::AlertRequest question;
            question.title = whereToApplyTitle;
            question.message = whereToApplyText(file);
            question.buttons = {thisImageButton, wholeSheetButton, cancelButton};
            question.style = platform::AlertStyle::informational;
            const int answer = platform::Prompter::current().alert(question).buttonIndex;
            // The index follows the order of the buttons above: 0 is this image, 1 the whole
            // sheet. Cancel, or any other answer, applies nothing.
            if (answer == 0) {
                applyChromeCorrection(domain, *profile, file, imageID);
            } else if (answer == 1) {
                applyChromeCorrection(domain, *profile, file, std::nullopt);
            }
            return;
        }
        // A quad profile always applies to the whole sheet.
        const std::string name = profile->curveName ? *profile->curveName : profile->name ? *profile->name : stem(file);
        // The name is the first one present among curveName, name and the file's stem. An empty
        // curveName still counts as present and is used as it is.
        domain.installQuadProfile(name, profile->quadCurves, profile->inkList, profile->softProofLab,
                                  profile->measuredLab, *profile);
        return;
    }

    if (extension == "vlmc") {
        const auto component = readInkComponent(file);
        // A component that decodes but holds no quad curve is refused like an unreadable one, so
        // an empty set is not installed.
        if (!component || component->quad.empty()) {
            controller.showAlert(unreadableTitle, unreadableInkComponentText);
            return;
        }
        // An ink component brings only a target ramp, so the measured ramp and the chrome profile
        // are passed as none.
        domain.installQuadProfile(stem(file), component->quad, component->inkList, inkComponentTarget(*component),
                                  std::nullopt, std::nullopt);
        return;
    }

    // This may open the modal direction question before it returns, and gives none for a file
    // without a usable curve.
    const auto profile = readCorrectionCurveFile(file);
    if (!profile) {
        controller.showAlert(unreadableTitle, unreadableCurveText);
        return;
    }
    controller.assignProfileToSelection(*profile, imageID);
}

void applyChromeCorrection(SheetLayoutVLMDomain& domain, const PellorChromeProfile& profile, const fs::path& file,
                           const std::optional<UUID>& imageID) {
    SheetLayoutDomainInterface& controller = domain.controller();
    // Checked before the output mode is touched, so a profile without a curve leaves the sheet in
    // the mode it had.
    if (!profile.correctionCurve || profile.correctionCurve->empty()) {
        controller.showAlert(unusableTitle, noCorrectionCurveText);
        return;
    }
    // Correction curves are for printed negatives.
    SheetView* canvas = controller.sheetView();
    if (canvas && canvas->document().layout.outputMode != SheetOutputMode::negativeFilm) {
        controller.applyOutputMode(SheetOutputMode::negativeFilm);
    }
    const TileProfile tile = chromeCorrectionProfile(profile, file);
    // With an image the work ends here, and the sheet's default profile and process kind stay
    // unchanged.
    if (imageID) {
        controller.assignProfileToSelection(tile, imageID);
        return;
    }
    // Takes the view the controller holds now, since the output mode may have been switched after
    // the first pointer was fetched.
    canvas = controller.sheetView();
    if (!canvas) return;
    // The default is written straight into the document, so each write is followed by
    // documentDidChange. The process kind must follow the profile's own, and the image table and
    // status line are refreshed only once both values are in place.
    canvas->document().defaultProfile = tile;
    canvas->documentDidChange();
    canvas->document().defaultProcessKind = tile.processKind;
    canvas->documentDidChange();
    controller.reloadImageTable();
    controller.updateStatusLine();
}

std::optional<TileProfile> readCorrectionCurveFile(const fs::path& file) {
    if (lowerExtension(file) == "pdx") {
        const auto process = readProcessFile(file);
        // A process file that decodes but has no curve, or an empty one, counts as unreadable to
        // the caller.
        if (!process || !process->correctionCurveArray || process->correctionCurveArray->empty()) return std::nullopt;
        return processFileProfile(*process, file);
    }
    const auto bytes = platform::readFileBytes(file, maximumFileSize);
    // The text check comes before parsing, so a binary file that reached this path by its
    // extension is turned away.
    if (!bytes || !platform::isValidUTF8(*bytes)) return std::nullopt;
    const auto marker = CorrectionDomainMarker::domain(*bytes);
    const auto curve = parseCubeLUTCurve(*bytes);
    // The curve is checked before the direction is resolved, so the user is not asked about a file
    // that could not be applied anyway.
    if (!curve || curve->empty()) return std::nullopt;
    return curveFileProfile(*curve, resolveCurveDirection(file, marker), file);
}

// Tries the sources in falling order of authority: the file's own marker, the stored answer, then
// the user. A marker is returned without being stored, so the memory gains entries here only from
// answers.
CorrectionDomain resolveCurveDirection(const fs::path& file, std::optional<CorrectionDomain> marker) {
    if (marker) return *marker;
    const auto stored = CorrectionDomainMemory::storedDomains();
    const auto found = stored.find(CorrectionDomainMemory::standardizedPath(file));
    // A stored word other than "positive" or "negative" is ignored and falls through to the
    // question, whose answer is then remembered.
    if (found != stored.end()) {
        if (found->second == "positive") return CorrectionDomain::positive;
        if (found->second == "negative") return CorrectionDomain::negative;
    }
    platform::AlertRequest question;
    question.title = directionTitle;
    question.message = directionText(file);
    question.buttons = {appliedToNegativeButton, appliedToPositiveButton};
    question.style = platform::AlertStyle::informational;
    const int answer = platform::Prompter::current().alert(question).buttonIndex;
    // Only the second button, index 1, means positive. Any other result counts as negative and is
    // remembered the same way.
    const CorrectionDomain direction = answer == 1 ? CorrectionDomain::positive : CorrectionDomain::negative;
    CorrectionDomainMemory::remember(direction, file);
    return direction;
}

void chooseProfileFile(SheetLayoutVLMDomain& domain, const UUID& imageID) {
    // The image is selected before the panel opens, so it stays selected even if the user cancels.
    if (SheetView* canvas = domain.controller().sheetView()) canvas->selectImage(imageID);
    platform::OpenPanelRequest panel;
    panel.title = choosePanelTitle;
    panel.allowedExtensions = {"pcp", "cube", "pdx", "vlmc"};
    panel.canChooseFiles = true;
    panel.canChooseDirectories = false;
    panel.allowsMultipleSelection = false;
    panel.directory = AppSupportPaths::profilesDirectory();
    const auto chosen = platform::Prompter::current().openPanel(panel);
    if (chosen.empty()) return;
    // Noted before it is applied, so a file that then proves unreadable is noted as well. A
    // cancelled panel has already returned.
    RecentDocuments::note(chosen.front());
    applyCorrectionProfile(domain, chosen.front(), imageID);
}

}  // namespace CorrectionProfileFiles

const std::set<std::string>& SheetLayoutFileOpening::handledFileExtensions() {
    static const std::set<std::string> extensions = [] {
        std::set<std::string> all = SheetLayoutDomainInterface::imageFileExtensions();
        const auto& profiles = CorrectionProfileFiles::profileFileExtensions();
        all.insert(profiles.begin(), profiles.end());
        return all;
    }();
    return extensions;
}

bool SheetLayoutFileOpening::openExternalFile(const std::filesystem::path& url) {
    std::string extension = url.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    extension = platform::lowercased(extension);
    // Images are tested first, so an extension found in both sets would be placed as an image. The
    // file counts as handled even when there is no canvas to add it to.
    if (SheetLayoutDomainInterface::imageFileExtensions().count(extension)) {
        if (base::SheetView* canvas = window_.sheetView()) canvas->addImages({url}, false);
        return true;
    }
    // The anchor stays empty without a domain, a canvas or an anchored image, and the profile is
    // then applied with no particular image.
    std::optional<UUID> anchor;
    if (SheetLayoutVLMDomain* vlm = domain()) {
        if (SheetView* canvas = vlm->controller().sheetView()) anchor = canvas->anchorID();
    }
    applyCorrectionProfileFile(url, anchor);
    return true;
}

void SheetLayoutFileOpening::applyCorrectionProfileFile(const std::filesystem::path& url,
                                                        const std::optional<UUID>& imageID) {
    if (SheetLayoutVLMDomain* vlm = domain()) CorrectionProfileFiles::applyCorrectionProfile(*vlm, url, imageID);
}

// The cast gives null both when the window has no domain and when its domain is of another kind,
// so callers must test the result.
SheetLayoutVLMDomain* SheetLayoutFileOpening::domain() const {
    return dynamic_cast<SheetLayoutVLMDomain*>(window_.domain());
}

}  // namespace print_layout
