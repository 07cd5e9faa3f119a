/*
 * Holds the turn, mirrors and perspective correction that a render request is built from, and runs
 * the corner picking that yields a new correction. Each render hands its maps back through
 * rendered(), and the picked corners are later converted with them. The maps must therefore belong
 * to the picture on which the corners were clicked.
 */
#include "app/scantarget/target_orientation_step.h"

using namespace scan;

namespace scantarget {

void TargetOrientationStep::reset() {
    rotationAngle = 0;
    isFlippedHorizontal = false;
    isFlippedVertical = false;
    perspective.reset();
}

void TargetOrientationStep::loaded() {
    reset();
    displayTransform = {};
    orientationTransform = {};
}

void TargetOrientationStep::rendered(const TransformedScan& scan) {
    displayTransform = scan.display;
    orientationTransform = scan.orientation;
}

TransformRequest TargetOrientationStep::request(ScanImageRef image) const {
    TransformRequest request;
    request.image = std::move(image);
    request.rotationAngle = rotationAngle;
    request.flipHorizontal = isFlippedHorizontal;
    request.flipVertical = isFlippedVertical;
    // The flag is derived from the optional here, so the two cannot disagree within a request.
    request.hasPerspectiveCorrection = perspective.has_value();
    request.perspective = perspective;
    return request;
}

void TargetOrientationStep::turnClockwise() {
    rotationAngle = angleAfterQuarterTurnClockwise(rotationAngle);
}

void TargetOrientationStep::turnCounterClockwise() {
    rotationAngle = angleAfterQuarterTurnCounterClockwise(rotationAngle);
}

void TargetOrientationStep::startDeSkew() {
    deSkewState = DeSkewState::selectingTopLeft;
    perspectiveCorners.clear();
}

bool TargetOrientationStep::isPickingCorners() const {
    // The state after the last corner still counts as picking, until the correction is applied or
    // the picking cancelled.
    return deSkewState != DeSkewState::notStarted && deSkewState != DeSkewState::correctionApplied;
}

bool TargetOrientationStep::addCorner(ScanPoint point) {
    if (!isPickingCorners()) return false;
    perspectiveCorners.push_back(point);
    return true;
}

void TargetOrientationStep::removeLastCorner() {
    // Removing a corner leaves the de-skew state where it is.
    if (!perspectiveCorners.empty()) perspectiveCorners.pop_back();
}

void TargetOrientationStep::advanceDeSkew() {
    // The corners are declared in their order, and all picked comes after the last.
    if (deSkewState >= DeSkewState::selectingTopLeft && deSkewState <= DeSkewState::selectingBottomLeft)
        deSkewState = static_cast<DeSkewState>(static_cast<int>(deSkewState) + 1);
}

void TargetOrientationStep::applyPickedCorners() {
    // Must run before the corners are cleared and before another render replaces the maps.
    perspective = perspectiveCorrectionFromClicks(perspectiveCorners, displayTransform, orientationTransform);
    deSkewState = DeSkewState::correctionApplied;
    perspectiveCorners.clear();
}

void TargetOrientationStep::cancelDeSkew() {
    deSkewState = DeSkewState::notStarted;
    perspectiveCorners.clear();
}

}  // namespace scantarget
