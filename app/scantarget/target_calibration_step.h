// The scan calibration's progress as the scanned-target reader walks it: the references and samples of the white,
// mid and black patches, the patch being sampled, whether the correction of this calibration was installed, and
// the image from before the first correction (brought back when the calibration is cancelled).
//
// Plain state: the reader's window asks the questions and renders the correction; this says which patch comes
// next and what each answer changes.
#pragma once

#include "app/scantarget/scanned_target_model.h"
#include "platform/imaging/image.h"
#include "shared/target/scan/patch_sampler.h"
#include "shared/target/scan/scan_image.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace scantarget {

class TargetCalibrationStep {
public:
    // The reference L* of the white, mid and black patches until the user types others.
    static constexpr double defaultWhiteL = 95;
    static constexpr double defaultMidL = 50;
    static constexpr double defaultBlackL = 10;

    scan::CalibrationData data{defaultWhiteL, defaultMidL, defaultBlackL};
    CalibrationState state = CalibrationState::notStarted;
    // A correction was installed by the calibration now in force (since it started or was last cleared).
    bool installed = false;
    // The working image and its picture from before the first applied correction.
    scan::ScanImageRef originalImage;
    std::shared_ptr<const imaging::Image> originalDisplay;

    // Numbers the calibrations started or ended, so that a correction rendered for one that has since ended (or a
    // confirmation asked for it) is not taken.
    std::uint64_t run() const { return run_; }
    bool isActive() const { return state != CalibrationState::notStarted; }

    // No calibration: nothing measured (the references stay), nothing installed, no image kept; the run ends.
    void reset();
    // A new calibration against these reference L*, sampling the white patch first; the run before ends. The image
    // kept from before an earlier correction stays.
    void start(double whiteL, double midL, double blackL);

    // The patch the current step samples; none unless a patch is being sampled.
    scan::CalibrationPoint* sampledPatch();
    // Stores a sample in the current step's patch; false (nothing stored) unless a patch is being sampled.
    bool record(const std::vector<double>& rgb, const documents::CIELab& lab);
    // The current step's sample is accepted: white, then mid, then black, then completed.
    void advance();
    // The current step's sample is dropped, to be taken again.
    void redo();
    // Sampling starts again from the white patch, nothing measured, in the same run.
    void restartSampling();

    // Keeps the image in force as the one from before the calibration, unless one is kept already.
    void keepOriginal(scan::ScanImageRef image, std::shared_ptr<const imaging::Image> display);

    // The measured and reference L* of the white, mid and black patches; none while a patch has no measured Lab.
    struct Lightness {
        std::array<double, 3> measured{};
        std::array<double, 3> reference{};
    };
    std::optional<Lightness> lightness() const;

private:
    std::uint64_t run_ = 0;
};

}  // namespace scantarget
