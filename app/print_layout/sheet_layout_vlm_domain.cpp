// The domain's life, its notifications and the quad sheet profile that stands as the default profile while a
// sheet prints as a positive through a RIP.
#include "app/print_layout/sheet_layout_vlm_domain.h"

#include "app/curvefiles/printer_directory.h"
#include "app/curvefiles/quad_data_file.h"

#include "platform/notification_names.h"

#include <algorithm>
#include <any>

using namespace curvefiles;
using namespace documents;
using namespace sheet;

namespace print_layout {

std::unique_ptr<SheetLayoutVLMDomain> SheetLayoutVLMDomain::makeDomain(SheetLayoutDomainInterface& controller) {
    return std::make_unique<SheetLayoutVLMDomain>(controller);
}

SheetLayoutVLMDomain::SheetLayoutVLMDomain(SheetLayoutDomainInterface& controller)
    : controller_(controller), calibrationPrinter_(std::make_shared<PanelCalibrationPrinter>()) {}

// The observer tokens unregister as they go.
SheetLayoutVLMDomain::~SheetLayoutVLMDomain() = default;

// The controls are synced once at the end, so they match the sheet before the first notification
// arrives.
void SheetLayoutVLMDomain::startObserving() {
    // Dropping the old tokens first makes a second call replace the registrations. Without it each
    // notification would run its handler twice.
    observers_.clear();
    auto& center = platform::NotificationCenter::defaultCenter();
    observers_.push_back(center.addObserver(platform::notification_names::didUpdateCorrectionCurve,
                                            [this](const platform::Notification& n) { curveUpdated(n); }));
    observers_.push_back(center.addObserver(platform::notification_names::updatedColorInkArrays,
                                            [this](const platform::Notification& n) { colorRampsUpdated(n); }));
    observers_.push_back(center.addObserver(QuadDataFile::didInstallQuadCurveNotification,
                                            [this](const platform::Notification& n) { quadCurveInstalled(n); }));
    observers_.push_back(center.addObserver(didUpdatePredictorTargetNotification,
                                            [this](const platform::Notification& n) { predictorTargetUpdated(n); }));
    controller_.syncCalibrationModeControls();
}

// The work runs in a fixed order: note what each image prints with, make the curve the default
// profile, then compare. Taking the snapshot after the profile changed would always count zero.
void SheetLayoutVLMDomain::curveUpdated(const platform::Notification& notification) {
    // The pointer form of any_cast gives null for an object of another type, where the reference
    // form would throw.
    const auto* curve = std::any_cast<std::vector<double>>(&notification.object);
    if (!curve || curve->empty()) return;
    // The same curve again, already the sheet's correction: nothing changes, and the count of its first arrival
    // stays on the status line.
    const bool repeated = lastArrivedCurve_ == *curve;
    // Stored before the early return below. The optional starts empty and so equals no curve,
    // which means the first arrival is never taken for a repeat.
    lastArrivedCurve_ = *curve;
    // Being repeated is not enough to return: the default profile must still carry this curve. If
    // the quad sheet profile, whose curve is empty, has taken its place meanwhile, the repeat is
    // applied again.
    if (SheetView* view = canvas(); repeated && view && view->document().defaultProfile &&
                                    view->document().defaultProfile->curve == *curve)
        return;
    controller_.correctionCurve = *curve;
    // What each image printed with before, to tell the user how many now print differently.
    std::vector<std::optional<TileProfile>> before;
    if (SheetView* view = canvas())
        for (const PlacedImage& image : view->document().images)
            before.push_back(view->document().effectiveProfile(image));
    // The profile made now keeps the name the window had; later updates are the linearization curve.
    controller_.applyCorrectionCurveAsDefaultProfile();
    controller_.curveName = linearizationCurveName;

    SheetView* view = canvas();
    // The curve is already applied here; the returns from this point on only leave out the status
    // text.
    if (!controller_.isViewLoaded() || !view || !view->document().defaultProfile) return;
    const SheetDocument& document = view->document();
    // The two lists are compared by position, which means something only while they have the same
    // length.
    if (document.images.size() != before.size()) return;
    std::size_t changed = 0;
    for (std::size_t i = 0; i < before.size(); ++i)
        if (document.effectiveProfile(document.images[i]) != before[i]) ++changed;
    setStatus(curveArrivalStatus(document.defaultProfile->name, changed, document.images.size()));
}

// The noun follows the total and the verb follows the changed count: 2 of 3 gives "2 of 3 images
// change", 1 of 3 gives "1 of 3 images changes" and 1 of 1 gives "1 of 1 image changes".
std::string SheetLayoutVLMDomain::curveArrivalStatus(const std::string& name, std::size_t changed,
                                                     std::size_t total) {
    std::string text = "Sheet correction is now \u201C" + name + "\u201D from the linearization window: ";
    // Tested before the changed count, which is zero on an empty sheet too and would give the
    // wrong message.
    if (total == 0) return text + "no images on the sheet yet";
    if (changed == 0) return text + "no image changes";
    return text + std::to_string(changed) + " of " + std::to_string(total) + (total == 1 ? " image" : " images") +
           (changed == 1 ? " changes" : " change");
}

void SheetLayoutVLMDomain::colorRampsUpdated(const platform::Notification& notification) {
    const auto* ramps = std::any_cast<std::vector<std::vector<CIELab>>>(&notification.object);
    if (!ramps || ramps->empty()) return;
    SheetView* view = canvas();
    if (!view) return;
    // The second ramp is the target. A lone ramp leaves the target empty, and ramps after the
    // second are ignored.
    std::vector<CIELab> target = ramps->size() >= 2 ? (*ramps)[1] : std::vector<CIELab>{};
    // The target is stored end for end: lightness values arriving as 95, 50, 10 are kept as 10,
    // 50, 95. The first ramp keeps its order.
    std::reverse(target.begin(), target.end());
    SheetDocument& document = view->document();
    // Ramps only complete an existing default profile. With none they are dropped, not held for a
    // later one.
    if (!document.defaultProfile) return;
    document.defaultProfile->ramps = SoftProofRamps{ramps->front(), std::move(target)};
    view->documentDidChange();
}

void SheetLayoutVLMDomain::quadCurveInstalled(const platform::Notification& notification) {
    const auto* name = std::any_cast<std::string>(&notification.object);
    if (!name || name->empty()) return;
    // Kept before the checks on window and output mode, so a curve installed while the sheet
    // prints another way still names the profile when outputModeDidChange later builds it.
    qtrProfileName = *name;
    if (!controller_.isViewLoaded() || !canvas()) return;
    // In other modes the default profile may be a correction curve, which the quad profile must
    // not overwrite.
    if (canvas()->document().layout.outputMode != SheetOutputMode::qtrPositive) return;
    installQuadSheetProfile();
    controller_.updatePrintButtonTitle();
    controller_.updateStatusLine();
}

void SheetLayoutVLMDomain::predictorTargetUpdated(const platform::Notification& notification) {
    const auto* target = std::any_cast<std::vector<CIELab>>(&notification.object);
    if (!target || target->empty()) return;
    if (!controller_.isViewLoaded() || !canvas()) return;
    if (canvas()->document().layout.outputMode != SheetOutputMode::qtrPositive) return;
    // Must be set before the install, because quadSheetProfile reads the target from this member.
    latestPredictorTarget = *target;
    installQuadSheetProfile();
    canvas()->invalidatePreviewCaches();
    controller_.updatePrintButtonTitle();
    // The editor soft-proofs with the ramps it was handed when it opened: give it the rebuilt profile's.
    const std::optional<TileProfile>& profile = canvas()->document().defaultProfile;
    controller_.setOpenImageEditorRamps(profile ? profile->ramps : std::nullopt);
}

// The curve stays empty on purpose: together with the positive process it is the mark by which
// removeQuadSheetProfile knows this profile again.
TileProfile SheetLayoutVLMDomain::quadSheetProfile() const {
    TileProfile profile;
    profile.name = qtrProfileName;
    profile.processKind = ProcessKind::positive;
    // Only the target half is filled in. Without a target the ramps stay unset, so the editor is
    // handed none.
    if (!latestPredictorTarget.empty()) profile.ramps = SoftProofRamps{{}, latestPredictorTarget};
    return profile;
}

void SheetLayoutVLMDomain::installQuadSheetProfile() {
    SheetView* view = canvas();
    if (!view) return;
    // Replaces whatever default profile stood before, a correction curve included; the old one is
    // not kept here.
    view->document().defaultProfile = quadSheetProfile();
    view->documentDidChange();
}

void SheetLayoutVLMDomain::removeQuadSheetProfile() {
    SheetView* view = canvas();
    if (!view) return;
    auto& profile = view->document().defaultProfile;
    // A default profile with a curve of its own, such as one from the linearization window, fails
    // this test and survives the change of mode.
    if (!profile || !profile->curve.empty() || profile->processKind != ProcessKind::positive) return;
    profile.reset();
    view->documentDidChange();
}

// Call this after the layout holds its new output mode, since the mode is read from the document.
// Entering the RIP's positive mode installs the quad profile; any other mode undoes the profile,
// calibration mode and the ticket's RIP keys.
void SheetLayoutVLMDomain::outputModeDidChange() {
    if (SheetView* view = canvas()) {
        if (view->document().layout.outputMode == SheetOutputMode::qtrPositive) {
            installQuadSheetProfile();
        } else {
            removeQuadSheetProfile();
            if (view->document().layout.ripCalibration) setCalibrationMode(false);
            restoreSettingsBeforeRIP(controller_.printInfo());
        }
    }
    controller_.syncCalibrationModeControls();
}

// Calibration mode takes precedence: while it is on, the quad's name is not shown even if the
// output mode is positive.
std::string SheetLayoutVLMDomain::outputStatusSuffix() const {
    SheetView* view = canvas();
    if (!view) return {};
    const SheetDocument& document = view->document();
    if (document.layout.ripCalibration) return calibrationStatusSuffix;
    if (document.layout.outputMode == SheetOutputMode::qtrPositive)
        return quadStatusPrefix + (document.defaultProfile ? document.defaultProfile->name : qtrProfileName);
    return {};
}

void SheetLayoutVLMDomain::configureGuidance(PrintGuidanceAccessoryController& guidance) const {
    SheetView* view = canvas();
    if (!view) return;
    const SheetDocument& document = view->document();
    if (document.layout.outputMode != SheetOutputMode::qtrPositive) return;
    guidance.quadCurveName =
        document.defaultProfile ? std::optional<std::string>(document.defaultProfile->name) : std::nullopt;
    // Takes the value the latest render was made with, not qtrCurveWasPreset, which a later
    // profile installation can change.
    guidance.curvePreset = lastRenderCurvePreset;
    const std::string printer = printerName(controller_.printInfo());
    // An empty printer name is answered with false without asking the directory.
    guidance.isPellorRIP = !printer.empty() && PrinterDirectory::driverKindForPrinterNamed(printer).isPellorRIP();
}

void SheetLayoutVLMDomain::setStatus(const std::string& text) {
    if (LabelControl* label = controller_.statusLabel()) label->setText(text);
}

}  // namespace print_layout
