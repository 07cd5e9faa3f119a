// How an image added to a sheet is sized, chosen once for the whole application and kept in the user defaults:
// spread to share the sheet, at its own print size, or at a fixed resolution. Every read goes to the settings
// store, so a change made in one window holds at the next placement everywhere.
#pragma once

#include "app/sheet/page_geometry.h"

#include <array>
#include <optional>
#include <string>

namespace sheet {

enum class NewImagePlacementMode { fitToPage = 0, actualSize = 1, fixedResolution = 2 };

namespace NewImagePlacementModes {
// The three modes in raw-value order.
inline constexpr std::array<NewImagePlacementMode, 3> allCases{
    NewImagePlacementMode::fitToPage, NewImagePlacementMode::actualSize, NewImagePlacementMode::fixedResolution};
// "Fit to page", "Actual size (100%)", "Fixed resolution…".
std::string title(NewImagePlacementMode mode);
// The mode of a raw value; none for a value outside 0 to 2.
std::optional<NewImagePlacementMode> fromRawValue(long long raw);
}  // namespace NewImagePlacementModes

namespace NewImagePlacementPreference {

inline constexpr const char* modeKey = "NewImagePlacementMode";
inline constexpr const char* fixedPPIKey = "NewImagePlacementFixedPPI";
// The resolution of an image that states none, and of a fixed resolution that is not stored or not positive.
inline constexpr double defaultPPI = 360.0;

// The stored mode; `actualSize` when none is stored, it is not an integer or it is outside 0 to 2.
NewImagePlacementMode mode();
void setMode(NewImagePlacementMode mode);

// The stored fixed resolution when it is above 0, else 360.
double fixedPPI();
// Stores the resolution, never less than 1 (0.5, 0 and negative values store 1).
void setFixedPPI(double ppi);

// The print size in points of an image of `pixelWidth` × `pixelHeight` under the current mode: pixels ÷ pixels per
// inch × 72 per axis, the resolution per axis being the file's own (`actualSize`; 360 where it states none or
// not above 0) or the fixed resolution (`fixedResolution`, the file's ignored). None under `fitToPage` and for an
// image without pixels.
std::optional<PageSize> placedSize(double pixelWidth, double pixelHeight,
                                   const std::optional<PageSize>& sourceDPI);

}  // namespace NewImagePlacementPreference

}  // namespace sheet
