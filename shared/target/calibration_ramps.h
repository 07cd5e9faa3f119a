// Reduces one calibration patch table to the tone ramps a linearization consumes, and judges how far to trust
// the measurement:
// - the centre ramp, one step per distinct device value of the centre grid, each the trimmed mean of its copies,
//   its two end steps optionally pooled with the paper-white and maximum-ink patches of the other roles;
// - the border ramp, the ring's patches in id order without the ring's second paper white;
// - the top ramp, the top row's cells left to right.
// Every ramp carries a quality report whose warnings are sentences for the user.
#pragma once

#include "shared/documents/cielab.h"
#include "shared/target/calibration_patch_table.h"
#include "shared/target/calibration_target_reference.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace target {

struct VLMCalibrationQualityReport {
    double worstReplicateSpreadL = 0;             // largest L* spread among steps with at least three readings
    std::int64_t worstReplicateDeviceValue = -1;  // that step's device value; −1 when none
    std::vector<double> replicateSpreadL;         // per step (0 for single readings)
    double borderResidualRMS = 0;                 // RMS L* distance of the table's border patches from the ramp
    double topRampResidualRMS = 0;                // the same for the top-ramp patches
    double whiteCornerDeltaL = 0;                 // L* spread of the corner patches in row 0
    double paperWhiteL = 0;                       // first step's L* (0 for an empty ramp)
    double maximumDensityL = 0;                   // last step's L* (0 for an empty ramp)
    std::vector<std::string> warnings;

    bool operator==(const VLMCalibrationQualityReport&) const = default;

    // Density of maximumDensityL minus density of paperWhiteL (neutral readings); a lightness that has no finite
    // density counts as density 0.
    double densityRange() const;
};

namespace VLMCalibrationRampAdapter {

struct EndpointPolicy {
    bool poolAllWhites = true;          // pool the first step with same-valued patches of other roles
    bool poolAllMaximumDensity = true;  // likewise the last step
    double crossRoleAgreementL = 1.0;   // largest L* distance at which pooled readings agree

    static EndpointPolicy standard() { return {true, true, 1.0}; }
    bool operator==(const EndpointPolicy&) const = default;
};

struct Ramp {
    std::vector<documents::CIELab> lab;  // paper white first
    std::vector<double> percents;  // 0 (paper white) to 100 (maximum ink)
    std::vector<std::int64_t> replicateCounts;
    VLMCalibrationQualityReport quality;

    bool operator==(const Ramp&) const = default;

    std::int64_t stepCount() const { return static_cast<std::int64_t>(lab.size()); }
    // Gaps all within the tolerance of 100/(count − 1), starting at 0 and ending at 100; false below two steps.
    bool isEvenlySpaced(double tolerance = 1e-6) const;
    // The steps as GRAY/Lab measurement text (evenly spaced gray positions).
    std::optional<std::string> measurementFileText() const;
    // "<prefix>-CalTarget-<steps>".
    std::string suggestedFileName(std::string_view prefix) const;
};

class AdapterError : public std::exception {
public:
    enum class Kind { missingSteps, noPaperWhite, noMaximumDensity };
    static AdapterError missingSteps(std::int64_t defined, std::int64_t measured);
    static AdapterError noPaperWhite();
    static AdapterError noMaximumDensity();
    Kind kind() const { return kind_; }
    std::int64_t stepsDefined() const { return defined_; }
    std::int64_t stepsMeasured() const { return measured_; }
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    AdapterError(Kind kind, std::int64_t defined, std::int64_t measured);
    Kind kind_;
    std::int64_t defined_;
    std::int64_t measured_;
    std::string description_;
};

// The step counts of the built-in target, used in messages whatever the reference.
inline constexpr std::int64_t centreStepsOfBuiltInTarget = 86;
inline constexpr std::int64_t ringPatchesOfBuiltInTarget = 52;
inline constexpr std::int64_t topStepsOfBuiltInTarget = 16;

// Each throws AdapterError::missingSteps when the table lacks readings the ramp needs; none returns a partial ramp.
Ramp centreRamp(const VLMCalibrationPatchTable& table, const VLMCalibrationTargetReference& reference,
                const EndpointPolicy& endpoints = EndpointPolicy::standard());
Ramp borderRamp(const VLMCalibrationPatchTable& table, const VLMCalibrationTargetReference& reference);
Ramp topRamp(const VLMCalibrationPatchTable& table, const VLMCalibrationTargetReference& reference);

}  // namespace VLMCalibrationRampAdapter

}  // namespace target
