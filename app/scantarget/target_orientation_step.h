// How the scanned-target reader straightens the loaded scan: the turn, the mirrors and the perspective correction
// in force, the four-corner de-skew that picks a new correction, and where the last render put the loaded image's
// points (so corners clicked on the picture as shown can be taken back to the loaded image).
//
// Plain state: the reader's window asks the questions and renders; this says what each button and each answer
// changes.
#pragma once

#include "app/scantarget/scan_transform.h"
#include "app/scantarget/scanned_target_model.h"

#include <optional>
#include <vector>

namespace scantarget {

class TargetOrientationStep {
public:
    // Degrees, positive clockwise on screen.
    double rotationAngle = 0;
    bool isFlippedHorizontal = false;
    bool isFlippedVertical = false;
    // The perspective correction in force on the loaded image; none before one is applied.
    std::optional<PerspectiveCorrection> perspective;
    // The de-skew's progress and the corners clicked so far, on the picture as shown.
    DeSkewState deSkewState = DeSkewState::notStarted;
    std::vector<scan::ScanPoint> perspectiveCorners;
    // Where the last render put the loaded image's points, and the part of that after the perspective step.
    PlaneTransform displayTransform;
    PlaneTransform orientationTransform;

    // No turn, no mirror and no perspective correction. A de-skew in progress and the last render's maps stay.
    void reset();
    // A newly loaded image, shown as it is: reset(), and the maps are the identity.
    void loaded();
    // The last render's maps.
    void rendered(const TransformedScan& scan);
    // What renders the image with the turn, mirrors and correction in force.
    TransformRequest request(scan::ScanImageRef image) const;

    void flipHorizontal() { isFlippedHorizontal = !isFlippedHorizontal; }
    void flipVertical() { isFlippedVertical = !isFlippedVertical; }
    void turnClockwise();
    void turnCounterClockwise();

    // ---- the four-corner de-skew ----

    // Picking starts at the top-left corner, with no corner clicked.
    void startDeSkew();
    // Corners are being picked (the de-skew started and no correction came of it yet).
    bool isPickingCorners() const;
    // A clicked corner, while corners are being picked; false (nothing kept) otherwise.
    bool addCorner(scan::ScanPoint point);
    void removeLastCorner();
    // The clicked corner is confirmed: top-left, top-right, bottom-right, bottom-left, then all picked.
    void advanceDeSkew();
    // The clicked corners become the correction in force, taken back to the loaded image through the last render's
    // maps; the de-skew ends with it applied.
    void applyPickedCorners();
    // The de-skew ends with nothing picked; the correction in force stays.
    void cancelDeSkew();
};

}  // namespace scantarget
