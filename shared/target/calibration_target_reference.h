// The reference of a calibration target: for every cell of the printed grid, the device value printed there,
// the role the cell plays and where its sampling square lies in the normalised frame spanned by the centres of
// the four corner cells (x to the right, y downwards; cell (r, c) is centred at (c, r) × cellPitchNorm).
//
// References come from the reference JSON that the chart generator writes, or from the built-in target
// (built_in_calibration_target.h). Reading checks the document's shape only; validate() checks the geometry.
#pragma once

#include <compare>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace target {

enum class VLMCalibrationPatchRole { corner, border, ramp, center };

// "corner", "border", "ramp", "center": the text stored in files.
std::string_view rawValue(VLMCalibrationPatchRole role);
// The role of a stored text; none for any other text (letter case counts).
std::optional<VLMCalibrationPatchRole> patchRoleFromRawValue(std::string_view text);
// Every role, in the order above.
inline constexpr VLMCalibrationPatchRole allPatchRoles[] = {
    VLMCalibrationPatchRole::corner, VLMCalibrationPatchRole::border, VLMCalibrationPatchRole::ramp,
    VLMCalibrationPatchRole::center};

// A rectangle of doubles. Two rectangles are equal when they cover the same area: a negative width or height
// describes the same rectangle as its mirrored positive form.
struct NormalizedRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }
    // The same rectangle with a non-negative width and height.
    NormalizedRect standardized() const;
    friend bool operator==(const NormalizedRect& lhs, const NormalizedRect& rhs);
};

struct NormalizedPoint {
    double x = 0;
    double y = 0;
    bool operator==(const NormalizedPoint&) const = default;
};

struct VLMCalibrationPatch {
    std::int64_t id = 0;
    VLMCalibrationPatchRole role = VLMCalibrationPatchRole::center;
    std::int64_t row = 0;  // 0 = top
    std::int64_t col = 0;  // 0 = left
    double percent = 0;    // nominal ink coverage of the positive target: 0 paper white, 100 maximum ink
    std::int64_t dv8 = 0;  // 8-bit device value printed: 255 paper white, 0 maximum ink
    NormalizedRect normalizedRect{};
    std::string note{};

    NormalizedPoint normalizedCentre() const { return {normalizedRect.midX(), normalizedRect.midY()}; }
    // (1 − dv8/255) × 100, from the device value alone.
    double deviceInputPercent() const;

    bool operator==(const VLMCalibrationPatch&) const = default;
};

// Why a reference could not be read or does not hold together.
class VLMCalibrationTargetReferenceError : public std::exception {
public:
    enum class Kind { notJSON, wrongFormat, unsupportedVersion, missingField, malformedField, inconsistentGeometry };

    // The JSON could not be decoded into a reference; carries the decoder's message.
    static VLMCalibrationTargetReferenceError notJSON(std::string underlyingDescription);
    static VLMCalibrationTargetReferenceError wrongFormat(std::string foundFormat);
    static VLMCalibrationTargetReferenceError unsupportedVersion(std::int64_t found, std::int64_t lowest,
                                                                 std::int64_t highest);
    // Kept for completeness: a missing key is reported as notJSON by the reader.
    static VLMCalibrationTargetReferenceError missingField(std::string field);
    static VLMCalibrationTargetReferenceError malformedField(std::string field, std::string reason);
    static VLMCalibrationTargetReferenceError inconsistentGeometry(std::string detail);

    Kind kind() const { return kind_; }
    // The decoder's message, the found format, the field name or the geometry detail, by kind.
    const std::string& text() const { return text_; }
    const std::string& reason() const { return reason_; }  // malformedField only
    std::int64_t foundVersion() const { return found_; }   // unsupportedVersion only
    std::int64_t lowestVersion() const { return lowest_; }
    std::int64_t highestVersion() const { return highest_; }

    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    VLMCalibrationTargetReferenceError(Kind kind, std::string text, std::string reason, std::int64_t found,
                                       std::int64_t lowest, std::int64_t highest);
    Kind kind_;
    std::string text_;
    std::string reason_;
    std::int64_t found_ = 0;
    std::int64_t lowest_ = 0;
    std::int64_t highest_ = 0;
    std::string description_;
};

// A folder of resources, standing where an application bundle's resources stand. The default is the program's
// resource folder from the configurable roots; tests point one at a temporary folder.
class ResourceBundle {
public:
    explicit ResourceBundle(std::filesystem::path folder) : folder_(std::move(folder)) {}
    static ResourceBundle main();

    const std::filesystem::path& folder() const { return folder_; }
    // The file "<name>.<extension>" directly in the folder, when it exists (a folder of that name does not count).
    std::optional<std::filesystem::path> pathForResource(std::string_view name, std::string_view extension) const;

private:
    std::filesystem::path folder_;
};

struct VLMCalibrationTargetReference {
    struct GridPosition {
        std::int64_t row = 0;
        std::int64_t col = 0;
        friend auto operator<=>(const GridPosition&, const GridPosition&) = default;
    };

    // The format name every reference file carries. The chart generator writes this same constant.
    static constexpr std::string_view expectedFormat = "vlm-calibration-target-reference";
    static constexpr std::int64_t lowestSupportedVersion = 2;
    static constexpr std::int64_t highestSupportedVersion = 2;
    static constexpr double defaultRectTolerance = 1e-6;

    std::string name;
    std::string format;
    std::int64_t version = 0;
    std::optional<std::int64_t> seed;  // informational: the generator's seed
    std::int64_t gridRows = 0;
    std::int64_t gridCols = 0;
    double sampleFractionOfCell = 0;
    double cellPitchNorm = 0;
    std::vector<GridPosition> fiducialCells;
    std::vector<VLMCalibrationPatch> patches;

    bool operator==(const VLMCalibrationTargetReference&) const = default;

    static bool supportsVersion(std::int64_t version) {
        return version >= lowestSupportedVersion && version <= highestSupportedVersion;
    }

    // Lookups; "first" means first in the order of `patches`.
    std::int64_t patchCount() const { return static_cast<std::int64_t>(patches.size()); }
    std::optional<VLMCalibrationPatch> patch(std::int64_t row, std::int64_t col) const;
    std::optional<VLMCalibrationPatch> patch(std::int64_t id) const;
    std::vector<VLMCalibrationPatch> patchesWithRole(VLMCalibrationPatchRole role) const;
    // Distinct device values of all patches, ascending.
    std::vector<std::int64_t> uniqueDeviceValues() const;
    // Every patch (any role) printed with that device value, in reference order.
    std::vector<VLMCalibrationPatch> replicatesOfDeviceValue(std::int64_t dv8) const;
    // The patches of the four corner cells: top-left, top-right, bottom-right, bottom-left; none when any is missing.
    std::optional<std::vector<VLMCalibrationPatch>> fiducialPatchesClockwise() const;
    // The sampling square centred on the cell centre, of side sampleFractionOfCell × cellPitchNorm.
    NormalizedRect derivedNormalizedRect(std::int64_t row, std::int64_t col) const;

    // Checks format, version, grid size, patch count, pitch, sample fraction, every patch's cell, device value
    // and rectangle (within the tolerance) and the four corners, in that order; the first fault is thrown.
    void validate(double rectTolerance = defaultRectTolerance) const;

    // Reads a reference document. The name argument wins over the first image file name the document lists;
    // without either the name is "Calibration target". Throws VLMCalibrationTargetReferenceError; the result
    // is not validated.
    static VLMCalibrationTargetReference fromJsonData(std::string_view jsonData,
                                                      const std::optional<std::string>& name = std::nullopt);
    // Reads a file, named after its file name without the last extension. A read failure throws
    // platform::FileError.
    static VLMCalibrationTargetReference fromContentsOf(const std::filesystem::path& path);
    // The resource "<name>.json" of a bundle; none when the bundle lacks it. A resource that is present but cannot
    // be read or decoded throws (platform::FileError or VLMCalibrationTargetReferenceError).
    static std::optional<VLMCalibrationTargetReference> bundled(std::string_view name,
                                                                const ResourceBundle& bundle = ResourceBundle::main());

    // The built-in 18 × 18 target, built once on first use (thread-safe) and handed out as a copy.
    static VLMCalibrationTargetReference builtInV1();
};

}  // namespace target
