// The print-layout domain against a recording window: notifications, the quad sheet profile, the status
// suffix, the print guidance and calibration mode.
#include "app/print_layout/sheet_layout_vlm_domain.h"

#include "app/curvefiles/quad_data_file.h"
#include "app/curvefiles/print_layout_fakes.h"
#include "support/test_support.h"

#include "platform/notification_center.h"
#include "platform/notification_names.h"

#include <gtest/gtest.h>

using namespace documents;
using namespace sheet;

using curvefiles_test::FakeController;
using print_layout::SheetLayoutVLMDomain;
using print_layout::SheetPreviewMode;

namespace {

namespace names = platform::notification_names;

// The observers look at the type held in the std::any, so a test picks its payload by exact type.
// Delivery happens inside the call: the tests check the results on the very next line, without
// waiting.
void post(const char* name, std::any object) {
    platform::NotificationCenter::defaultCenter().post(name, std::move(object));
}

// Every entry gets the same a and b (1 and -1), so only the lightness tells entries apart and a
// reversed ramp is easy to spot: ramp({90, 10}) gives (90, 1, -1), (10, 1, -1).
std::vector<CIELab> ramp(std::initializer_list<double> lightness) {
    std::vector<CIELab> values;
    for (double L : lightness) values.emplace_back(L, 1, -1);
    return values;
}

// Member order matters. The factory is constructed before the controller, because a controller
// that is asked for its domain without a factory keeps the null answer. Destruction runs in
// reverse, so the controller goes while the factory and the home are still there. The domain
// pointer is borrowed from the controller.
class DomainTest : public ::testing::Test {
protected:
    // A failed ASSERT here makes gtest skip the test body, so the tests may use the domain without
    // checking it again. The notification tests depend on startObserving, which registers the
    // domain with the notification center and also syncs the calibration controls once.
    void SetUp() override {
        domain = controller.vlmDomain();
        ASSERT_NE(domain, nullptr);
        domain->startObserving();
    }
    // Returns the live document by reference, so a value written by a test is the one the domain
    // reads next.
    SheetDocument& sheet() { return controller.view.sheet; }

    testing_support::IsolatedHome home;
    curvefiles_test::ScopedDomainFactory factory;
    FakeController controller;
    SheetLayoutVLMDomain* domain = nullptr;
};

}  // namespace

// ------------------------------------------------------------------------------------------- creation and life

TEST(SheetLayoutVLMDomainFactory, MakesADomainOnlyForAPrintLayoutControllerAndOnce) {
    // Implements the shell interface and nothing of the print-layout window, which is what makes
    // the integrated factory answer null for it.
    class ShellOnlyController : public base::SheetLayoutShellInterface {
    public:
        bool openExternalFile(const std::filesystem::path&) override { return false; }
        base::SheetView* sheetView() override { return nullptr; }
    } shellOnly;
    EXPECT_EQ(curvefiles_test::makeIntegratedDomain(shellOnly), nullptr);

    FakeController controller;
    // This first question is part of the setup: the null it gets is remembered, so the factory
    // installed on the next line comes too late for this controller.
    EXPECT_EQ(controller.domain(), nullptr) << "no factory installed: no domain";
    curvefiles_test::ScopedDomainFactory factory;
    EXPECT_EQ(controller.domain(), nullptr) << "the first answer is kept";

    // A second controller is needed because the first is stuck with its null answer. This one is
    // first asked while the factory is installed, and it hands out the same domain on later calls.
    FakeController other;
    auto* domain = other.vlmDomain();
    ASSERT_NE(domain, nullptr);
    EXPECT_EQ(other.vlmDomain(), domain);
    EXPECT_EQ(&domain->controller(), &other);
    // The name a domain starts with. It is what the status suffix and the quad sheet profile show
    // until a quad curve is installed.
    EXPECT_EQ(domain->qtrProfileName, "QTR quad");
    EXPECT_FALSE(domain->qtrCurveWasPreset);
    EXPECT_FALSE(domain->pellorProfileResolution);

    // The plain factory serves a window that only implements the domain's view of it.
    const auto plain = SheetLayoutVLMDomain::makeDomain(controller);
    // makeDomain is called directly, so the null answer kept by this controller plays no part. The
    // domain refers to the controller instead of copying it, and being declared later it is
    // destroyed first.
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(&plain->controller(), &controller);
    EXPECT_TRUE(plain->latestPredictorTarget.empty());
    EXPECT_FALSE(plain->stashedPrintExtras);
}

TEST(SheetLayoutVLMDomainFactory, ObservesUntilTheWindowGoes) {
    curvefiles_test::ScopedDomainFactory factory;
    auto& center = platform::NotificationCenter::defaultCenter();
    // Only this name is measured against a baseline. The other two are compared with fixed counts,
    // so they need every domain from earlier tests to have unregistered by now.
    const std::size_t before = center.observerCount(names::didUpdateCorrectionCurve);
    {
        // The inner block ends the controller's life while the center can still be asked, which
        // shows that the registrations end with the window and need no separate stop call.
        FakeController controller;
        controller.vlmDomain()->startObserving();
        EXPECT_EQ(controller.count("syncCalibrationModeControls"), 1);
        EXPECT_EQ(center.observerCount(names::didUpdateCorrectionCurve), before + 1);
        EXPECT_EQ(center.observerCount(names::updatedColorInkArrays), 1u);
        EXPECT_EQ(center.observerCount(curvefiles::QuadDataFile::didInstallQuadCurveNotification), 1u);
    }
    EXPECT_EQ(center.observerCount(names::didUpdateCorrectionCurve), before);
    EXPECT_EQ(center.observerCount(curvefiles::QuadDataFile::didInstallQuadCurveNotification), 0u);
    // A post after the window closed reaches nobody.
    post(names::didUpdateCorrectionCurve, std::vector<double>{1, 2});
}

// ------------------------------------------------------------------------------------------------ notifications

TEST_F(DomainTest, CorrectionCurveNotificationKeepsTheOldNameForItsProfile) {
    controller.curveName = "Opened curve";
    // Missing, mistyped or empty objects change nothing, not even the name.
    for (std::any object : {std::any(), std::any(std::vector<double>{}), std::any(std::vector<int>{1, 2}),
                            std::any(std::string("curve"))}) {
        post(names::didUpdateCorrectionCurve, object);
    }
    EXPECT_EQ(controller.curveName, "Opened curve");
    EXPECT_FALSE(controller.correctionCurve);
    EXPECT_EQ(controller.count("applyCorrectionCurveAsDefaultProfile"), 0);
    EXPECT_FALSE(sheet().defaultProfile);

    // The order inside the handler shows here: the profile takes the name the controller had
    // before the post, and only then is the controller renamed. Renaming first would label this
    // profile "Linearization curve".
    post(names::didUpdateCorrectionCurve, std::vector<double>{0, 40, 100});
    ASSERT_TRUE(sheet().defaultProfile);
    EXPECT_EQ(sheet().defaultProfile->name, "Opened curve");
    EXPECT_EQ(sheet().defaultProfile->curve, (std::vector<double>{0, 40, 100}));
    EXPECT_EQ(controller.curveName, "Linearization curve");

    // The second post replaces the curve and picks up the name left by the first one, so from now
    // on the profile and the controller carry the same name.
    post(names::didUpdateCorrectionCurve, std::vector<double>{0, 50, 100});
    EXPECT_EQ(sheet().defaultProfile->name, "Linearization curve");
    EXPECT_EQ(sheet().defaultProfile->curve, (std::vector<double>{0, 50, 100}));
}

// The first ramp of the payload becomes the measured half in its given order. The second becomes
// the target half back to front, so 95, 50, 5 is stored as 5, 50, 95.
TEST_F(DomainTest, ColourRampsReplaceTheDefaultProfilesRampsWithTheTargetReversed) {
    // No default profile: nothing changes, also not once a profile is set later.
    post(names::updatedColorInkArrays, std::vector<std::vector<CIELab>>{ramp({90, 10}), ramp({95, 5})});
    EXPECT_FALSE(sheet().defaultProfile);
    EXPECT_EQ(controller.view.didChangeCount, 0);
    sheet().defaultProfile = TileProfile{{0, 100}, "P", ProcessKind::negative, std::nullopt, {}, {}, {}};
    // Ramps posted while there was no profile are dropped, not held back for the next one.
    EXPECT_FALSE(sheet().defaultProfile->ramps);

    struct Case {
        const char* name;
        std::vector<std::vector<CIELab>> ramps;
        SoftProofRamps expected;
    };
    const std::vector<Case> cases{
        {"one ramp: measured only", {ramp({90, 50, 10})}, {ramp({90, 50, 10}), {}}},
        {"two ramps: target reversed", {ramp({90, 10}), ramp({95, 50, 5})}, {ramp({90, 10}), ramp({5, 50, 95})}},
        {"a third ramp is ignored", {ramp({80}), ramp({1, 2}), ramp({7})}, {ramp({80}), ramp({2, 1})}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter runs on through all cases, so it is read afresh before each post. Each
        // accepted payload must announce exactly one change.
        const int changes = controller.view.didChangeCount;
        post(names::updatedColorInkArrays, c.ramps);
        ASSERT_TRUE(sheet().defaultProfile->ramps);
        EXPECT_EQ(*sheet().defaultProfile->ramps, c.expected);
        EXPECT_EQ(controller.view.didChangeCount, changes + 1);
    }

    // A rejected payload leaves the earlier ramps in place and does not clear them. The last
    // object is a flat ramp, one level short of the expected list of ramps.
    const SoftProofRamps kept = *sheet().defaultProfile->ramps;
    for (std::any object : {std::any(), std::any(std::vector<std::vector<CIELab>>{}), std::any(ramp({1, 2}))})
        post(names::updatedColorInkArrays, object);
    EXPECT_EQ(*sheet().defaultProfile->ramps, kept);
}

// A new window is in negative film mode, where a quad profile has no place on the sheet. The name
// is therefore stored in the domain and used when the output mode changes.
TEST_F(DomainTest, QuadInstalledInFilmModeOnlyNamesTheProfileForALaterSwitch) {
    post(curvefiles::QuadDataFile::didInstallQuadCurveNotification, std::string("Warm_K7"));
    EXPECT_EQ(domain->qtrProfileName, "Warm_K7");
    EXPECT_FALSE(sheet().defaultProfile);
    EXPECT_EQ(controller.view.didChangeCount, 0);
    EXPECT_EQ(controller.count("updatePrintButtonTitle"), 0);

    // The last object holds a const char*, not a std::string, so it is ignored although it reads
    // like a curve name.
    for (std::any object : {std::any(), std::any(std::string()), std::any("Warm")})
        post(curvefiles::QuadDataFile::didInstallQuadCurveNotification, object);
    EXPECT_EQ(domain->qtrProfileName, "Warm_K7");

    // Entering the RIP mode installs the profile built from the stored name. Its empty curve
    // together with the positive process is the mark by which removeQuadSheetProfile later
    // recognizes it. With no predictor target yet, it has no ramps.
    controller.applyOutputMode(SheetOutputMode::qtrPositive);
    ASSERT_TRUE(sheet().defaultProfile);
    EXPECT_EQ(*sheet().defaultProfile, domain->quadSheetProfile());
    EXPECT_EQ(sheet().defaultProfile->name, "Warm_K7");
    EXPECT_TRUE(sheet().defaultProfile->curve.empty());
    EXPECT_EQ(sheet().defaultProfile->processKind, ProcessKind::positive);
    EXPECT_FALSE(sheet().defaultProfile->ramps);

    // In the RIP mode a new curve replaces the profile at once and refreshes the window.
    domain->latestPredictorTarget = ramp({96, 20});
    post(curvefiles::QuadDataFile::didInstallQuadCurveNotification, std::string("Cool_K7"));
    EXPECT_EQ(sheet().defaultProfile->name, "Cool_K7");
    // The measured half stays empty and the predictor target fills the other half in its own
    // order. Unlike the posted colour ramps, it is not reversed.
    EXPECT_EQ(sheet().defaultProfile->ramps, (SoftProofRamps{{}, ramp({96, 20})}));
    EXPECT_EQ(controller.count("updatePrintButtonTitle"), 1);
    EXPECT_EQ(controller.status.value, "Sheet · printing through quad: Cool_K7");

    // Before the view is loaded only the name changes.
    controller.viewLoaded = false;
    post(curvefiles::QuadDataFile::didInstallQuadCurveNotification, std::string("Later"));
    EXPECT_EQ(domain->qtrProfileName, "Later");
    // The output mode is still the RIP mode here, so it is the unloaded view alone that keeps the
    // sheet's profile from following the new name.
    EXPECT_EQ(sheet().defaultProfile->name, "Cool_K7");
}

// -------------------------------------------------------------------------------------- quad sheet profile

TEST_F(DomainTest, OnlyAProfileWithTheQuadMarkIsRemoved) {
    struct Case {
        const char* name;
        TileProfile profile;
        bool removed;
    };
    // Both conditions must hold for removal, and each of the last two cases breaks one of them.
    // The name plays no part: "Q" is removed although the domain's quad has another name.
    const std::vector<Case> cases{
        {"empty curve, positive", {{}, "Q", ProcessKind::positive, std::nullopt, {}, {}, {}}, true},
        {"empty curve, negative", {{}, "N", ProcessKind::negative, std::nullopt, {}, {}, {}}, false},
        {"a curve, positive", {{0, 100}, "C", ProcessKind::positive, std::nullopt, {}, {}, {}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sheet().defaultProfile = c.profile;
        domain->removeQuadSheetProfile();
        EXPECT_EQ(!sheet().defaultProfile.has_value(), c.removed);
    }
    // The last case leaves its profile on the sheet, so it is cleared by hand to reach the state
    // with nothing to remove.
    sheet().defaultProfile.reset();
    const int changes = controller.view.didChangeCount;
    domain->removeQuadSheetProfile();
    EXPECT_EQ(controller.view.didChangeCount, changes) << "nothing to remove, no change announced";
}

TEST_F(DomainTest, LeavingTheRIPModeRemovesTheProfileAndEndsCalibrationMode) {
    controller.applyOutputMode(SheetOutputMode::qtrPositive);
    domain->setCalibrationMode(true);
    // The calibration text takes the place of the quad name. The two are not joined, although the
    // RIP mode is active as well.
    EXPECT_EQ(domain->outputStatusSuffix(), " · CALIBRATION MODE — prints unmanaged (no color management)");

    controller.applyOutputMode(SheetOutputMode::positivePrint);
    EXPECT_FALSE(sheet().defaultProfile);
    EXPECT_FALSE(sheet().layout.ripCalibration);
    EXPECT_EQ(sheet().layout.pixelColorMode, PixelColorMode::grayGamma22);
    EXPECT_EQ(domain->outputStatusSuffix(), "");
    // One of these calls comes from startObserving in SetUp, which leaves at least two for turning
    // the mode on and off. The check is a lower bound, so additional syncs are allowed.
    EXPECT_GE(controller.count("syncCalibrationModeControls"), 3);

    // A profile the user chose in the meantime survives the switch.
    controller.applyOutputMode(SheetOutputMode::qtrPositive);
    sheet().defaultProfile = TileProfile{{0, 100}, "Mine", ProcessKind::positive, std::nullopt, {}, {}, {}};
    // The suffix prefers the name of the sheet's default profile to the domain's own quad name.
    // This profile has a curve, so it lacks the quad mark and is kept when the mode is left.
    EXPECT_EQ(domain->outputStatusSuffix(), " · printing through quad: Mine");
    controller.applyOutputMode(SheetOutputMode::negativeFilm);
    ASSERT_TRUE(sheet().defaultProfile);
    EXPECT_EQ(sheet().defaultProfile->name, "Mine");
}

TEST_F(DomainTest, StatusSuffixNamesTheQuadNameWithoutADefaultProfile) {
    // Writing the layout field directly bypasses applyOutputMode, so no profile is installed and
    // the suffix has to fall back to the domain's quad name.
    sheet().layout.outputMode = SheetOutputMode::qtrPositive;
    EXPECT_EQ(domain->outputStatusSuffix(), " · printing through quad: QTR quad");
    sheet().layout.outputMode = SheetOutputMode::negativeFilm;
    EXPECT_EQ(domain->outputStatusSuffix(), "");
    // The output mode is negative film at this point, so the calibration text depends on the flag
    // alone and not on the RIP mode.
    sheet().layout.ripCalibration = true;
    EXPECT_EQ(domain->outputStatusSuffix(), " · CALIBRATION MODE — prints unmanaged (no color management)");
}

TEST_F(DomainTest, GuidanceIsConfiguredOnlyForTheRIPMode) {
    print_layout::PrintGuidanceAccessoryController guidance;
    // These values differ from what a configured guidance would get below, so an accidental write
    // outside the RIP mode would show up.
    guidance.quadCurveName = "untouched";
    guidance.curvePreset = true;
    guidance.isPellorRIP = true;
    domain->lastRenderCurvePreset = false;
    domain->configureGuidance(guidance);
    EXPECT_EQ(guidance.quadCurveName, "untouched");
    EXPECT_TRUE(guidance.curvePreset);
    EXPECT_TRUE(guidance.isPellorRIP);

    sheet().layout.outputMode = SheetOutputMode::qtrPositive;
    domain->configureGuidance(guidance);
    // Guidance takes the curve name from the sheet's profile only. It does not fall back to the
    // domain's quad name as the status suffix does, so without a profile the name is cleared.
    EXPECT_FALSE(guidance.quadCurveName) << "no default profile";
    EXPECT_FALSE(guidance.curvePreset);
    EXPECT_FALSE(guidance.isPellorRIP) << "a printer without a name";

    domain->installQuadSheetProfile();
    // Guidance copies this flag, which stands for the last render. It was false for the earlier
    // call and is true now, so both values are seen to pass through.
    domain->lastRenderCurvePreset = true;
    controller.ticket.printer = {"no-such-printer-anywhere", "No Such Printer", ""};
    domain->configureGuidance(guidance);
    EXPECT_EQ(guidance.quadCurveName, "QTR quad");
    EXPECT_TRUE(guidance.curvePreset);
    EXPECT_FALSE(guidance.isPellorRIP) << "an unknown printer";
}

// ----------------------------------------------------------------------------------------------- calibration

TEST_F(DomainTest, CalibrationModeTwiceKeepsTheFirstRememberedColourMode) {
    // Chosen to differ from grayGamma22, the fallback used when nothing was remembered, so the end
    // of the test can tell a real restore from the fallback.
    sheet().layout.pixelColorMode = PixelColorMode::appManagedRGB;
    controller.view.mode = SheetPreviewMode::finalSoftProof;
    domain->setCalibrationMode(true);
    EXPECT_TRUE(sheet().layout.ripCalibration);
    EXPECT_TRUE(controller.calibration.on);
    EXPECT_EQ(sheet().layout.pixelColorMode, PixelColorMode::unmanagedDeviceRGB);
    EXPECT_EQ(domain->pixelColorModeBeforeCalibration, PixelColorMode::appManagedRGB);
    // Calibration leaves only the first of the four preview segments usable, so a window showing
    // the soft proof is moved back to the original view.
    EXPECT_EQ(controller.view.mode, SheetPreviewMode::original);
    EXPECT_EQ(controller.view.editedCacheClears, 1);
    EXPECT_EQ(controller.rowProfileControlsHidden, true);
    EXPECT_EQ(controller.segments.enabled, (std::vector<bool>{true, false, false, false}));
    EXPECT_EQ(controller.status.value, "Sheet · CALIBRATION MODE — prints unmanaged (no color management)");

    const int changes = controller.view.didChangeCount;
    // Copying the whole call log makes the check strict: the repeated call may not reach the
    // controller in any recorded way, not even for a harmless sync.
    const auto calls = controller.calls;
    domain->setCalibrationMode(true);
    EXPECT_EQ(controller.view.didChangeCount, changes);
    EXPECT_EQ(controller.calls, calls);
    // Had the second call remembered the mode again, it would have stored unmanagedDeviceRGB, and
    // switching off would then leave the sheet unmanaged.
    EXPECT_EQ(domain->pixelColorModeBeforeCalibration, PixelColorMode::appManagedRGB);

    domain->setCalibrationMode(false);
    EXPECT_EQ(sheet().layout.pixelColorMode, PixelColorMode::appManagedRGB);
    // The remembered mode is used up by the restore, so the next time calibration is turned on it
    // starts from the colour mode of that moment.
    EXPECT_FALSE(domain->pixelColorModeBeforeCalibration);
    EXPECT_FALSE(controller.calibration.on);
    EXPECT_EQ(controller.segments.enabled, (std::vector<bool>(4, true)));
    EXPECT_EQ(controller.rowProfileControlsHidden, false);
    EXPECT_EQ(controller.count("syncModeControls"), 1);
    EXPECT_EQ(controller.status.value, "Sheet");
}

TEST_F(DomainTest, TurningOffASheetLoadedInCalibrationModeFallsBackToGrayGamma) {
    // The flag is set in the layout as a loaded sheet would have it. setCalibrationMode(true)
    // never ran, so the domain has neither a remembered colour mode nor stashed extras to go back
    // to.
    sheet().layout.ripCalibration = true;
    sheet().layout.pixelColorMode = PixelColorMode::unmanagedDeviceRGB;
    sheet().layout.borderInches = 0.5;
    sheet().layout.showProfileLabels = true;
    domain->setCalibrationMode(false);
    EXPECT_EQ(sheet().layout.pixelColorMode, PixelColorMode::grayGamma22);
    EXPECT_EQ(sheet().layout.borderInches, 0.5) << "nothing was stashed, so nothing is restored";
    EXPECT_TRUE(sheet().layout.showProfileLabels);
}

TEST_F(DomainTest, FilmExtrasAreSuspendedAndRestored) {
    sheet().layout.borderInches = 0.25;
    sheet().layout.showRegistrationMarks = true;
    sheet().layout.showProfileLabels = false;
    controller.borders.on = true;
    controller.marks.on = true;

    domain->setCalibrationMode(true);
    EXPECT_EQ(sheet().layout.borderInches, 0);
    EXPECT_FALSE(sheet().layout.showRegistrationMarks);
    EXPECT_FALSE(sheet().layout.showProfileLabels);
    for (const auto* box : {&controller.borders, &controller.marks, &controller.labels}) {
        EXPECT_FALSE(box->on);
        EXPECT_FALSE(box->enabled);
    }
    // A second suspension keeps the values from before the first.
    domain->suspendFilmExtras();
    // The fields are border, registration marks and profile labels. By now the layout holds 0,
    // false, false, so stashing again would overwrite the real values and lose the 0.25 border.
    EXPECT_EQ(domain->stashedPrintExtras, (SheetLayoutVLMDomain::PrintExtras{0.25, true, false}));

    domain->setCalibrationMode(false);
    EXPECT_EQ(sheet().layout.borderInches, 0.25);
    EXPECT_TRUE(sheet().layout.showRegistrationMarks);
    EXPECT_FALSE(sheet().layout.showProfileLabels);
    EXPECT_TRUE(controller.borders.on);
    EXPECT_TRUE(controller.marks.on);
    // Labels were off before calibration, so their box is enabled again but stays unticked.
    // Restoring brings back the stored values and does not simply turn everything on.
    EXPECT_FALSE(controller.labels.on);
    for (const auto* box : {&controller.borders, &controller.marks, &controller.labels}) EXPECT_TRUE(box->enabled);
    EXPECT_FALSE(domain->stashedPrintExtras);
}

TEST_F(DomainTest, MissingControlsAreSkipped) {
    controller.withControls = false;
    sheet().layout.borderInches = 0.1;
    // With no checkboxes the list is empty, not filled with nulls. The layout values are still
    // suspended and restored, because they do not depend on the controls.
    EXPECT_TRUE(domain->filmExtrasCheckboxes().empty());
    domain->setCalibrationMode(true);
    EXPECT_TRUE(sheet().layout.ripCalibration);
    EXPECT_EQ(sheet().layout.borderInches, 0);
    domain->setCalibrationMode(false);
    EXPECT_EQ(sheet().layout.borderInches, 0.1);
}

TEST_F(DomainTest, InkSeparationTargetsTurnCalibrationModeOn) {
    struct Case {
        const char* name;
        std::vector<std::filesystem::path> urls;
        std::optional<std::string> matched;
    };
    // Matching works on the file name without folder and extension. It ignores letter case,
    // accepts the words with or without a space, and finds them inside a longer name. "ink" alone
    // is not enough.
    const std::vector<Case> cases{
        {"shipped target", {"/charts/Ink Separation Target.tif"}, "Ink Separation Target"},
        {"common misspelling", {"/charts/my_inkseperation-v2.png"}, "my_inkseperation-v2"},
        {"first match of several",
         {"/a/portrait.tif", "/a/InkSeparation.tif", "/a/ink separation 2.tif"},
         "InkSeparation"},
        {"no target", {"/a/portrait.tif", "/a/ink.tif"}, std::nullopt},
        {"nothing added", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own window, since a match leaves calibration mode on and would block
        // the next one. The fixture still matters: its factory supplies the domain. startObserving
        // is not called, so this path works without notifications.
        FakeController window;
        auto* windowDomain = window.vlmDomain();
        ASSERT_NE(windowDomain, nullptr);
        windowDomain->enterCalibrationModeForInkSeparationTargets(c.urls);
        if (!c.matched) {
            EXPECT_EQ(window.view.sheet.layout.outputMode, SheetOutputMode::negativeFilm);
            EXPECT_FALSE(window.view.sheet.layout.ripCalibration);
            EXPECT_EQ(window.view.didChangeCount, 0);
            continue;
        }
        // A match first has to bring the window into the RIP mode, which also installs the quad
        // profile, and calibration is turned on as well.
        EXPECT_EQ(window.view.sheet.layout.outputMode, SheetOutputMode::qtrPositive);
        EXPECT_TRUE(window.view.sheet.layout.ripCalibration);
        EXPECT_EQ(window.view.sheet.layout.pixelColorMode, PixelColorMode::unmanagedDeviceRGB);
        ASSERT_TRUE(window.view.sheet.defaultProfile);
        EXPECT_EQ(window.view.sheet.defaultProfile->name, "QTR quad");
        EXPECT_EQ(window.status.value, "“" + *c.matched +
                                           "” is an ink-separation target — Calibration Mode on (unmanaged; prints "
                                           "in the RIP's calibration mode with no curve)");

        // A second target while the mode is on changes nothing.
        const int changes = window.view.didChangeCount;
        // Overwriting the status with a marker reveals a rewrite even if the new message were
        // identical to the old one.
        window.status.value = "kept";
        windowDomain->enterCalibrationModeForInkSeparationTargets({"/b/Ink Separation Target.tif"});
        EXPECT_EQ(window.view.didChangeCount, changes);
        EXPECT_EQ(window.status.value, "kept");
    }
}
