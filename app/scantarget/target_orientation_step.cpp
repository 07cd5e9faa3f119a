#include "app/scantarget/target_orientation_step.h"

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
    return deSkewState != DeSkewState::notStarted && deSkewState != DeSkewState::correctionApplied;
}

bool TargetOrientationStep::addCorner(ScanPoint point) {
    if (!isPickingCorners()) return false;
    perspectiveCorners.push_back(point);
    return true;
}

void TargetOrientationStep::removeLastCorner() {
    if (!perspectiveCorners.empty()) perspectiveCorners.pop_back();
}

void TargetOrientationStep::advanceDeSkew() {
    switch (deSkewState) {
        case DeSkewState::selectingTopLeft:
            deSkewState = DeSkewState::selectingTopRight;
            break;
        case DeSkewState::selectingTopRight:
            deSkewState = DeSkewState::selectingBottomRight;
            break;
        case DeSkewState::selectingBottomRight:
            deSkewState = DeSkewState::selectingBottomLeft;
            break;
        case DeSkewState::selectingBottomLeft:
            deSkewState = DeSkewState::cornersPicked;
            break;
        default:
            break;
    }
}

void TargetOrientationStep::applyPickedCorners() {
    perspective = perspectiveCorrectionFromClicks(perspectiveCorners, displayTransform, orientationTransform);
    deSkewState = DeSkewState::correctionApplied;
    perspectiveCorners.clear();
}

void TargetOrientationStep::cancelDeSkew() {
    deSkewState = DeSkewState::notStarted;
    perspectiveCorners.clear();
}

}  // namespace scantarget
