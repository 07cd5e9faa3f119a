/*
 * The tests fix the exact text, numbers and folders that presets are built from, so a change to
 * one of them shows up as a failed comparison. Curves and presets are checked together: a curve
 * decides whether it lies on the diagonal of its grid, and a preset counts as bent as soon as one
 * of its curves does not. The two pinned lists are compared entry by entry with each other, and
 * then with the single settings line made for raw captures. The tests share no state; the folder
 * test is the one that changes the environment.
 */
#include "helper/ledger/adobe_camera_raw.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

using namespace ledger;

namespace {

using Points = std::vector<ControlPoint>;

TEST(AdobeCameraRawConstants, Vocabulary) {
    EXPECT_EQ(AdobeCameraRaw::crsNamespace, "http://ns.adobe.com/camera-raw-settings/1.0/");
    EXPECT_EQ(AdobeCameraRaw::rdfNamespace, "http://www.w3.org/1999/02/22-rdf-syntax-ns#");
    EXPECT_EQ(AdobeCameraRaw::xmpMetaNamespace, "adobe:ns:meta/");
    EXPECT_EQ(AdobeCameraRaw::masterCurveElement, "crs:ToneCurvePV2012");
    EXPECT_EQ(AdobeCameraRaw::redCurveElement, "crs:ToneCurvePV2012Red");
    EXPECT_EQ(AdobeCameraRaw::greenCurveElement, "crs:ToneCurvePV2012Green");
    EXPECT_EQ(AdobeCameraRaw::blueCurveElement, "crs:ToneCurvePV2012Blue");
    EXPECT_EQ(AdobeCameraRaw::legacyMasterCurveElement, "crs:ToneCurve");
    EXPECT_EQ(AdobeCameraRaw::curveGrid, PointCurveGrid(256, 256));
    // This one is checked while compiling, so the limit has to remain a constant expression.
    static_assert(AdobeCameraRaw::maxControlPoints == 16);
    EXPECT_EQ(AdobeCameraRaw::maxControlPointsMeasuredToApply, 17);
    EXPECT_EQ(AdobeCameraRaw::maxControlPointsMeasuredToBeIgnored, 33);
    EXPECT_EQ(AdobeCameraRaw::defaultProcessVersion, "11.0");
    EXPECT_EQ(AdobeCameraRaw::knownProcessVersions[0], "10.0");
    EXPECT_EQ(AdobeCameraRaw::knownProcessVersions[2], "15.4");
    EXPECT_EQ(AdobeCameraRaw::format({0, 0}), "0, 0");
    EXPECT_EQ(AdobeCameraRaw::format({128, 141}), "128, 141");
}

// The path is read again after HOME has changed, so a folder remembered from the first call would
// fail in the inner block.
TEST(AdobeCameraRawFolders, UserPresetsFollowTheHomeFolderAtEveryAccess) {
    testing_support::IsolatedHome home;
    EXPECT_EQ(AdobeCameraRaw::userPresetsFolder(),
              home.home() / "Library/Application Support/Adobe/CameraRaw/Settings");
    EXPECT_FALSE(std::filesystem::exists(AdobeCameraRaw::userPresetsFolder())) << "nothing is created";
    {
        testing_support::ScopedEnv other("HOME", "/tmp/another-home");
        EXPECT_EQ(AdobeCameraRaw::userPresetsFolder(),
                  std::filesystem::path("/tmp/another-home/Library/Application Support/Adobe/CameraRaw/Settings"));
    }
    // A home folder passed as an argument takes the place of HOME.
    EXPECT_EQ(AdobeCameraRaw::userPresetsFolder("/home/someone"),
              std::filesystem::path("/home/someone/Library/Application Support/Adobe/CameraRaw/Settings"));
    EXPECT_EQ(AdobeCameraRaw::adobePresetsFolder(),
              std::filesystem::path("/Library/Application Support/Adobe/CameraRaw/Settings"));
}

TEST(PointCurveIdentity, PointsWithinHalfALevelOfTheDiagonal) {
    const struct {
        Points points;
        PointCurveGrid grid;
        bool identity;
    } cases[] = {
        {{{0, 0}, {128, 128}, {255, 255}}, AdobeCameraRaw::curveGrid, true},
        {{{0, 0}, {128, 129}, {255, 255}}, AdobeCameraRaw::curveGrid, false},  // deviation 1
        {{{0, 0}, {255, 254}}, AdobeCameraRaw::curveGrid, false},
        // On a 3-by-2 grid the diagonal passes input 1 at output 0.5: a deviation of exactly 0.5 is bent.
        {{{0, 0}, {1, 0}, {2, 1}}, PointCurveGrid(3, 2), false},
        {{{0, 0}, {1, 1}, {2, 1}}, PointCurveGrid(3, 2), false},
        // On a 5-by-3 grid input 2 lies exactly on the diagonal, at output 1.
        {{{0, 0}, {2, 1}, {4, 2}}, PointCurveGrid(5, 3), true},
        {{{0, 255}, {255, 0}}, AdobeCameraRaw::curveGrid, false},
    };
    for (const auto& c : cases) {
        const PointCurve curve(c.points, c.grid);
        EXPECT_EQ(curve.isIdentity(), c.identity) << testing::PrintToString(c.points.size());
        // The same curve becomes the preset's master curve, and the preset must give the opposite
        // answer.
        const DevelopPreset preset(DevelopPreset::Kind::correction, "p", "PellorDN", curve);
        EXPECT_EQ(preset.hasBentCurve(), !c.identity);
    }
}

TEST(DevelopPresetDefaults, InitialiserDefaults) {
    const DevelopPreset preset(DevelopPreset::Kind::chartIdentity, "Chart");
    EXPECT_EQ(preset.name, "Chart");
    EXPECT_EQ(preset.group, "PellorDN");
    EXPECT_EQ(preset.processVersion, "11.0");
    EXPECT_FALSE(preset.toneCurve.has_value());
    EXPECT_FALSE(preset.redCurve.has_value());
    EXPECT_FALSE(preset.summary.has_value());
    EXPECT_FALSE(preset.convertToGrayscale);
    EXPECT_FALSE(preset.hasBentCurve()) << "no curves: linear";
}

TEST(DevelopPresetDefaults, AnyBentCurveBendsThePreset) {
    const PointCurve identity = PointCurve::identity();
    const PointCurve bent({{0, 0}, {128, 129}, {255, 255}}, AdobeCameraRaw::curveGrid);
    DevelopPreset preset(DevelopPreset::Kind::correction, "P", "G", identity, identity, identity, identity);
    EXPECT_FALSE(preset.hasBentCurve());
    // Changing a field after construction must change the answer, so it cannot be worked out once
    // in the constructor.
    preset.redCurve = bent;
    EXPECT_TRUE(preset.hasBentCurve()) << "a bent red curve with an identity master";
    // With red absent and the master straight, the blue curve alone has to bend the preset.
    preset.redCurve.reset();
    preset.blueCurve = bent;
    EXPECT_TRUE(preset.hasBentCurve());
}

TEST(PinnedSettings, IdentityAndRawCaptureLists) {
    const auto& identity = PinnedSettings::identityFields();
    ASSERT_EQ(identity.size(), 39u);
    EXPECT_EQ(identity.front(), (PinnedSettings::Entry{"crs:Exposure2012", "0.00"}));
    EXPECT_EQ(identity[19], (PinnedSettings::Entry{"crs:ParametricHighlightSplit", "75"}));
    EXPECT_EQ(identity[21], (PinnedSettings::Entry{"crs:SharpenRadius", "1.0"}));
    EXPECT_EQ(identity.back(), (PinnedSettings::Entry{"crs:ConvertToGrayscale", "False"}));

    // The raw list has 41 entries: the 39 of the identity list, less the two incremental white
    // balance settings, plus four absolute ones at indexes 37 to 40.
    const auto& raw = PinnedSettings::rawCaptureFields();
    ASSERT_EQ(raw.size(), 41u);
    for (const auto& entry : raw) {
        EXPECT_NE(entry.first, "crs:IncrementalTemperature");
        EXPECT_NE(entry.first, "crs:IncrementalTint");
    }
    EXPECT_TRUE(std::equal(raw.begin(), raw.begin() + 11, identity.begin())) << "the order of the identity list";
    // After eleven equal entries the raw list steps over identity indexes 11 and 12, so its index
    // 11 matches identity index 13.
    EXPECT_EQ(raw[11], identity[13]);
    EXPECT_EQ(raw[37], (PinnedSettings::Entry{"crs:WhiteBalance", "Custom"}));
    EXPECT_EQ(raw[40], (PinnedSettings::Entry{"crs:CameraProfile", "Adobe Standard"}));

    const auto& omitted = PinnedSettings::deliberatelyOmitted();
    ASSERT_EQ(omitted.size(), 4u);
    EXPECT_EQ(omitted[1].first, "crs:Temperature / crs:Tint");
    EXPECT_EQ(omitted[3].first, "crs:Version");
    std::set<std::string> names;
    for (const auto& entry : identity) names.insert(entry.first);
    EXPECT_EQ(names.size(), identity.size()) << "no setting is pinned twice";
}

// The line drops the crs: prefix, joins items with semicolons and writes booleans in lower case,
// so the pinned "False" becomes "false". It holds six items more than the 41 raw entries.
TEST(PinnedSettings, RawCaptureSettingsLine) {
    const std::string line = PinnedSettings::rawCaptureSettingsList();
    EXPECT_EQ(line.size(), 917u);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(line.rfind("Exposure2012=0.00;Contrast2012=0;Highlights2012=0;", 0), 0u) << line;
    const std::string ending = "ToneCurvePV2012Green=0,0,255,255;ToneCurvePV2012Blue=0,0,255,255";
    ASSERT_GE(line.size(), ending.size());
    EXPECT_EQ(line.substr(line.size() - ending.size()), ending);
    // Items that include their neighbours or the semicolons around them also check the order and
    // the separators.
    for (const char* item : {"EnableLensCorrections=false", "ConvertToGrayscale=false",
                             "WhiteBalance=Custom;Temperature=5500;Tint=0;CameraProfile=Adobe Standard",
                             ";SharpenRadius=1.0;", ";EnableToneCurve=true;ToneCurveName2012=Linear;"})
        EXPECT_NE(line.find(item), std::string::npos) << item;
    EXPECT_EQ(line.find("Incremental"), std::string::npos);
    EXPECT_EQ(line.find("crs:"), std::string::npos);
    // With 47 items, 46 semicolons means that none trails at the end.
    EXPECT_EQ(std::count(line.begin(), line.end(), ';'), 46) << "47 items";
}

}  // namespace
