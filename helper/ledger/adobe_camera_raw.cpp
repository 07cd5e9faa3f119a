/*
 * Supplies the preset folder paths, the text form of a control point, the test for a curve that
 * departs from its diagonal, and the fixed tables of develop settings. The tables build on one
 * another: rawCaptureFields copies identityFields with a few changes, and rawCaptureSettingsList
 * renders rawCaptureFields as text, so an edit to the first table reaches all three. Each table is
 * a function-local static, filled at the first call and then handed out by reference, so callers
 * share one copy and its order.
 */
#include "helper/ledger/adobe_camera_raw.h"

#include "platform/folders.h"

#include <cmath>
#include <initializer_list>

namespace ledger {

// The part after the slash must stay relative: std::filesystem drops the left operand when the
// right one is absolute, so a leading "/" would lose the home folder.
std::filesystem::path AdobeCameraRaw::userPresetsFolder(const std::filesystem::path& home) {
    return home / "Library/Application Support/Adobe/CameraRaw/Settings";
}

std::filesystem::path AdobeCameraRaw::userPresetsFolder() {
    return userPresetsFolder(platform::homeDirectory());
}

// Absolute on purpose, without a home folder: this is the machine-wide Library, not the user's.
std::filesystem::path AdobeCameraRaw::adobePresetsFolder() {
    return "/Library/Application Support/Adobe/CameraRaw/Settings";
}

// Separates the two numbers with a comma and a space, whereas the curve entries in
// rawCaptureSettingsList use bare commas.
std::string AdobeCameraRaw::format(ControlPoint point) {
    return std::to_string(point.input) + ", " + std::to_string(point.output);
}

// Parameters are taken by value and moved into the members, so a caller that passes temporaries
// pays for no copy of the curves. Inside each pair of parentheses the name means the parameter,
// not the member it hides.
DevelopPreset::DevelopPreset(Kind kind, std::string name, std::string group, std::optional<PointCurve> toneCurve,
                             std::optional<PointCurve> redCurve, std::optional<PointCurve> greenCurve,
                             std::optional<PointCurve> blueCurve, std::string processVersion,
                             std::optional<std::string> summary, bool convertToGrayscale)
    : kind(kind),
      name(std::move(name)),
      group(std::move(group)),
      toneCurve(std::move(toneCurve)),
      redCurve(std::move(redCurve)),
      greenCurve(std::move(greenCurve)),
      blueCurve(std::move(blueCurve)),
      processVersion(std::move(processVersion)),
      summary(std::move(summary)),
      convertToGrayscale(convertToGrayscale) {}

bool DevelopPreset::hasBentCurve() const {
    // The list holds pointers because an initializer_list of the optionals themselves would copy
    // all four curves.
    for (const std::optional<PointCurve>* curve : {&toneCurve, &redCurve, &greenCurve, &blueCurve}) {
        if (!curve->has_value()) continue;
        // Each point is measured against the grid of its own curve. The absolute value makes
        // points above and below the diagonal count alike, and a deviation of exactly 0.5 already
        // counts as bent.
        for (const ControlPoint& point : (*curve)->points())
            if (std::abs(PointCurve::diagonalDeviation(point, (*curve)->grid())) >= 0.5) return true;
    }
    return false;
}

const std::vector<PinnedSettings::Entry>& PinnedSettings::identityFields() {
    // Neutral does not mean zero throughout: the parametric splits rest at 25, 50 and 75, and the
    // sharpening radius and detail keep 1.0 and 25 beside a sharpness of 0.
    static const std::vector<Entry> fields = {
        {"crs:Exposure2012", "0.00"},
        {"crs:Contrast2012", "0"},
        {"crs:Highlights2012", "0"},
        {"crs:Shadows2012", "0"},
        {"crs:Whites2012", "0"},
        {"crs:Blacks2012", "0"},
        {"crs:Texture", "0"},
        {"crs:Clarity2012", "0"},
        {"crs:Dehaze", "0"},
        {"crs:Vibrance", "0"},
        {"crs:Saturation", "0"},
        {"crs:IncrementalTemperature", "0"},
        {"crs:IncrementalTint", "0"},
        {"crs:ParametricShadows", "0"},
        {"crs:ParametricDarks", "0"},
        {"crs:ParametricLights", "0"},
        {"crs:ParametricHighlights", "0"},
        {"crs:ParametricShadowSplit", "25"},
        {"crs:ParametricMidtoneSplit", "50"},
        {"crs:ParametricHighlightSplit", "75"},
        {"crs:Sharpness", "0"},
        {"crs:SharpenRadius", "1.0"},
        {"crs:SharpenDetail", "25"},
        {"crs:SharpenEdgeMasking", "0"},
        {"crs:LuminanceSmoothing", "0"},
        {"crs:ColorNoiseReduction", "0"},
        {"crs:PostCropVignetteAmount", "0"},
        {"crs:VignetteAmount", "0"},
        {"crs:GrainAmount", "0"},
        {"crs:AutoLateralCA", "0"},
        {"crs:LensProfileEnable", "0"},
        {"crs:EnableLensCorrections", "False"},
        {"crs:PerspectiveUpright", "0"},
        {"crs:AutoTone", "False"},
        {"crs:AutoBrightness", "False"},
        {"crs:AutoContrast", "False"},
        {"crs:AutoExposure", "False"},
        {"crs:AutoShadows", "False"},
        {"crs:ConvertToGrayscale", "False"},
    };
    return fields;
}

const std::vector<PinnedSettings::Entry>& PinnedSettings::rawCaptureFields() {
    // A lambda called on the spot lets a loop fill the list while the static itself stays const.
    // Two of the 39 identity entries are dropped and four are added, which gives 41.
    static const std::vector<Entry> fields = [] {
        std::vector<Entry> result;
        // White-balance offsets make sense only for rendered files; the raw capture pins absolute values.
        for (const Entry& entry : identityFields())
            if (entry.first != "crs:IncrementalTemperature" && entry.first != "crs:IncrementalTint")
                result.push_back(entry);
        // "Custom" goes with the explicit temperature and tint that follow.
        result.push_back({"crs:WhiteBalance", "Custom"});
        result.push_back({"crs:Temperature", "5500"});
        result.push_back({"crs:Tint", "0"});
        result.push_back({"crs:CameraProfile", "Adobe Standard"});
        return result;
    }();
    return fields;
}

// For reading, not for lookup: one entry names two settings in a single string, so the first
// member is not a reliable key.
const std::vector<PinnedSettings::Entry>& PinnedSettings::deliberatelyOmitted() {
    static const std::vector<Entry> entries = {
        {"crs:CameraProfile",
         "Naming a profile the machine does not have makes the preset import and then stay invisible. For a "
         "non-raw chart the embedded profile is the right one and Lightroom picks it without being told."},
        {"crs:Temperature / crs:Tint",
         "Absolute Kelvin values that apply to raw files only. The non-raw offsets are pinned instead."},
        {"crs:Look",
         "A referenced creative profile is the most common cause of a preset importing invisibly. Never reference "
         "one."},
        {"crs:Version",
         "The Camera Raw version that wrote the file. Cosmetic, and writing a version we did not write with is "
         "worse than leaving it out."},
    };
    return entries;
}

std::string PinnedSettings::rawCaptureSettingsList() {
    std::string list;
    // Puts the separator before every item but the first, so the line has no leading or trailing
    // semicolon.
    const auto append = [&list](std::string_view item) {
        if (!list.empty()) list += ';';
        list += item;
    };
    for (const auto& [name, value] : rawCaptureFields()) {
        // Relies on every name in the table starting with the four-character prefix: "crs:Tint"
        // becomes "Tint". A name without it would lose its first four letters.
        const std::string_view bare = std::string_view(name).substr(4);  // without "crs:"
        // Only the two capitalised booleans are respelled; "False" becomes "false", while numbers
        // and names such as "5500" or "Custom" pass through unchanged.
        const std::string_view shown =
            value == "True" ? "true" : (value == "False" ? "false" : std::string_view(value));
        append(std::string(bare) + "=" + std::string(shown));
    }
    // The pinned tables leave the tone curve out, so it is added here, already without prefix and
    // in lower-case booleans. 0,0,255,255 is the pair of end points (0, 0) and (255, 255), a
    // straight diagonal.
    for (std::string_view item :
         {"EnableToneCurve=true", "ToneCurveName2012=Linear", "ToneCurvePV2012=0,0,255,255",
          "ToneCurvePV2012Red=0,0,255,255", "ToneCurvePV2012Green=0,0,255,255", "ToneCurvePV2012Blue=0,0,255,255"})
        append(item);
    return list;
}

}  // namespace ledger
