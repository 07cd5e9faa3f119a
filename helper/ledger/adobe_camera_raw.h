// The raw converter's develop-preset vocabulary (namespaces, element names, the tone-curve grid, control-point
// limits, process versions, preset folders), the preset value every preset-making command fills in, and the
// fixed setting lists that hold everything but the tone curve at a known value.
#pragma once

#include "helper/ledger/point_curve.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ledger {

// Constants only; no instances.
struct AdobeCameraRaw {
    AdobeCameraRaw() = delete;

    static constexpr std::string_view crsNamespace = "http://ns.adobe.com/camera-raw-settings/1.0/";
    static constexpr std::string_view rdfNamespace = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
    static constexpr std::string_view xmpMetaNamespace = "adobe:ns:meta/";
    static constexpr std::string_view fileOpening = "<x:xmpmeta";
    static constexpr std::string_view fileClosing = "</x:xmpmeta>";

    static constexpr std::string_view masterCurveElement = "crs:ToneCurvePV2012";
    static constexpr std::string_view redCurveElement = "crs:ToneCurvePV2012Red";
    static constexpr std::string_view greenCurveElement = "crs:ToneCurvePV2012Green";
    static constexpr std::string_view blueCurveElement = "crs:ToneCurvePV2012Blue";
    static constexpr std::string_view legacyMasterCurveElement = "crs:ToneCurve";

    // 256 input by 256 output levels: control points run 0...255 on both axes.
    static constexpr PointCurveGrid curveGrid = PointCurveGrid::adobeToneCurvePV2012();

    // The most control points a preset's tone curve gets from this program: the writer's limit, the
    // reduction's default cap and the command line's default for --points.
    static constexpr int maxControlPoints = 16;
    // The most points the converter writes into a curve of its own.
    static constexpr int maxControlPointsAdobeWrites = 16;
    // Found by experiment: 17 points were still applied, 33 were ignored.
    static constexpr int maxControlPointsMeasuredToApply = 17;
    static constexpr int maxControlPointsMeasuredToBeIgnored = 33;
    static constexpr bool maxControlPointsIsMeasured = true;

    static constexpr std::string_view curveNameAttribute = "crs:ToneCurveName2012";
    static constexpr std::string_view customCurveName = "Custom";
    static constexpr std::string_view linearCurveName = "Linear";
    static constexpr std::string_view processVersionAttribute = "crs:ProcessVersion";
    static constexpr std::string_view defaultProcessVersion = "11.0";
    static constexpr std::array<std::string_view, 3> knownProcessVersions = {"10.0", "11.0", "15.4"};
    // Never written: see PinnedSettings::deliberatelyOmitted.
    static constexpr std::string_view versionAttribute = "crs:Version";

    // The user's preset folder below a home folder. Neither folder is created or checked here.
    static std::filesystem::path userPresetsFolder(const std::filesystem::path& home);
    // The same below the process's home folder, looked up afresh at every call.
    static std::filesystem::path userPresetsFolder();
    static std::filesystem::path adobePresetsFolder();

    static constexpr bool presetsFolderIsIndexed = true;
    static constexpr bool referencingAnAbsentLookHidesThePreset = true;

    // "input, output" in decimal, e.g. "0, 0".
    static std::string format(ControlPoint point);
};

// A develop preset as the preset-making commands fill it in; the XMP writer turns it into a file.
struct DevelopPreset {
    // Which pinned-settings list goes with the preset: chart identity presets pin every setting but the tone
    // curve to neutral, correction presets carry curves only, the raw-capture preset pins the capture list.
    enum class Kind { chartIdentity, correction, rawCapture };

    Kind kind;
    std::string name;
    std::string group;
    std::optional<PointCurve> toneCurve;  // the master (luminance) curve
    std::optional<PointCurve> redCurve;
    std::optional<PointCurve> greenCurve;
    std::optional<PointCurve> blueCurve;
    std::string processVersion;
    std::optional<std::string> summary;
    bool convertToGrayscale;

    DevelopPreset(Kind kind, std::string name, std::string group = "PellorDN",
                  std::optional<PointCurve> toneCurve = std::nullopt, std::optional<PointCurve> redCurve = std::nullopt,
                  std::optional<PointCurve> greenCurve = std::nullopt,
                  std::optional<PointCurve> blueCurve = std::nullopt,
                  std::string processVersion = std::string(AdobeCameraRaw::defaultProcessVersion),
                  std::optional<std::string> summary = std::nullopt, bool convertToGrayscale = false);

    // Whether any present curve (master, red, green, blue) has a point half an output level or more off its
    // grid's diagonal. False without curves.
    bool hasBentCurve() const;
};

// Fixed lists of develop settings, (name, value) pairs in a fixed order; (name, reason) for the omitted list.
struct PinnedSettings {
    using Entry = std::pair<std::string, std::string>;

    PinnedSettings() = delete;

    // The 39 settings a chart identity preset pins to neutral.
    static const std::vector<Entry>& identityFields();
    // The 41 settings of the raw-capture preset: the identity list without the two white-balance offsets,
    // then white balance, temperature, tint and camera profile.
    static const std::vector<Entry>& rawCaptureFields();
    // Settings no chart preset carries, with the reason beside each.
    static const std::vector<Entry>& deliberatelyOmitted();

    // The raw-capture settings as one "Name=value;…" line for the plug-in.
    static std::string rawCaptureSettingsList();

    static constexpr bool isConfirmedComplete = false;
    static constexpr bool isNeutralOnTestedSetup = true;
};

}  // namespace ledger
