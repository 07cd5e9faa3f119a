// One page of the print road: its settings, the images placed on it, and the sheet-wide profile and process.
// A value type: a copy is an independent snapshot, so a render can work on its copy while the window edits.
#pragma once

#include "app/sheet/placed_image.h"
#include "app/sheet/sheet_enumerations.h"
#include "app/sheet/sheet_layout.h"
#include "app/sheet/tile_profile.h"

#include <optional>
#include <string>
#include <vector>

namespace sheet {

struct SheetDocument {
    SheetLayout layout{};
    std::vector<PlacedImage> images{};  // document order: later images are composited over earlier ones
    // For images without their own profile, and for every image in the positive output modes.
    std::optional<TileProfile> defaultProfile{};
    // The process of an image when neither it nor the sheet has a profile.
    ProcessKind defaultProcessKind = ProcessKind::negative;

    // The sheet's default in the positive modes (the image's own profile is not consulted); otherwise the
    // image's profile, else the default. Either may be absent.
    std::optional<TileProfile> effectiveProfile(const PlacedImage& image) const;
    // Positive in the positive modes; otherwise the effective profile's process, else the default process.
    ProcessKind effectiveProcessKind(const PlacedImage& image) const;
    // The effective profile's calibration context, if it has one.
    std::optional<std::string> effectiveCalibrationContext(const PlacedImage& image) const;

    bool operator==(const SheetDocument&) const = default;
};

}  // namespace sheet
