/*
 * Walks a scan calibration through its patches as a small state machine. The state selects the
 * patch, and sampling, accepting and redoing go through that one lookup, so they change nothing
 * while no patch is being sampled. The run number changes when a calibration starts or is cleared,
 * which lets a late result be told from a current one.
 */
#include "app/scantarget/target_calibration_step.h"

using namespace documents;
using namespace scan;

namespace scantarget {

void TargetCalibrationStep::reset() {
    data.reset();
    state = CalibrationState::notStarted;
    installed = false;
    // Whoever wants to bring the original back must take it before this call.
    originalImage.reset();
    originalDisplay.reset();
    ++run_;
}

void TargetCalibrationStep::start(double whiteL, double midL, double blackL) {
    data = CalibrationData(whiteL, midL, blackL);
    // A correction installed earlier no longer counts as this calibration's.
    installed = false;
    ++run_;
    state = CalibrationState::samplingWhite;
}

CalibrationPoint* TargetCalibrationStep::sampledPatch() {
    switch (state) {
        case CalibrationState::samplingWhite:
            return &data.modifyWhitePatch();
        case CalibrationState::samplingMid:
            return &data.modifyMidPatch();
        case CalibrationState::samplingBlack:
            return &data.modifyBlackPatch();
        default:
            return nullptr;
    }
}

bool TargetCalibrationStep::record(const std::vector<double>& rgb, const CIELab& lab) {
    CalibrationPoint* point = sampledPatch();
    if (!point) return false;
    point->measuredRGB = ColorSample{rgb};
    point->measuredLab = lab;
    return true;
}

void TargetCalibrationStep::advance() {
    // The steps are declared in their order: white, mid, black, completed.
    if (sampledPatch()) state = static_cast<CalibrationState>(static_cast<int>(state) + 1);
}

void TargetCalibrationStep::redo() {
    if (CalibrationPoint* point = sampledPatch()) {
        point->measuredRGB.reset();
        point->measuredLab.reset();
    }
}

// The run number stays, so results asked for earlier in this run still match it.
void TargetCalibrationStep::restartSampling() {
    data.reset();
    state = CalibrationState::samplingWhite;
}

void TargetCalibrationStep::keepOriginal(ScanImageRef image, std::shared_ptr<const imaging::Image> display) {
    // A second correction would otherwise replace the untouched image with an already corrected
    // one.
    if (originalImage) return;
    originalImage = std::move(image);
    originalDisplay = std::move(display);
}

std::optional<TargetCalibrationStep::Lightness> TargetCalibrationStep::lightness() const {
    // This order fixes the indices of both arrays: with the default references, reference is {95,
    // 50, 10}.
    const CalibrationPoint* points[] = {&data.whitePatch(), &data.midPatch(), &data.blackPatch()};
    Lightness result;
    for (std::size_t k = 0; k < 3; ++k) {
        // Advancing does not require a sample, so each patch is checked here.
        if (!points[k]->measuredLab) return std::nullopt;
        result.measured[k] = points[k]->measuredLab->L;
        result.reference[k] = points[k]->referenceLab.L;
    }
    return result;
}

}  // namespace scantarget
