// The notification names that windows share. The texts are compared exactly.
#pragma once

namespace platform::notification_names {

inline constexpr const char* didUpdateCorrectionCurve = "com.Rurizozovi.didUpdateCorrectionCurve";
inline constexpr const char* updatedColorInkArrays = "com.Rurizozovi.updatedColorInkArrays";
inline constexpr const char* updatedV2ManualCurveControl = "com.Rurizozovi.updatedV2ManualCurveControl";
inline constexpr const char* cacheManualCurvePoints = "com.Rurizozovi.cacheManualCurvePoints";
inline constexpr const char* patchSampleUpdated = "patchSampleUpdated";
inline constexpr const char* calibrationEscapePressed = "calibrationEscapePressed";
inline constexpr const char* eyedropperSampleTaken = "eyedropperSampleTaken";
inline constexpr const char* eyedropperLiveReadout = "eyedropperLiveReadout";
inline constexpr const char* perspectiveCornerClicked = "perspectiveCornerClicked";
inline constexpr const char* deSkewEscapePressed = "deSkewEscapePressed";
// Posted by an image drop view with itself as the object once it took a dropped image.
inline constexpr const char* didDragImage = "DidDragImage";

}  // namespace platform::notification_names
