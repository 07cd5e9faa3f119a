// One image placed on a sheet: where it goes, how it is turned and edited, which profile corrects it, and the
// paper, marks and caption around it.
#pragma once

#include "app/sheet/chart_caption.h"
#include "app/sheet/file_url.h"
#include "app/sheet/image_edits.h"
#include "app/sheet/page_geometry.h"
#include "app/sheet/sheet_enumerations.h"
#include "app/sheet/tile_profile.h"
#include "app/sheet/uuid.h"

#include <cstdint>
#include <optional>

namespace sheet {

struct PlacedImage {
    UUID id{};  // identity of this placement: selection, undo and preview caches key on it
    FileURL sourceURL;
    PageRect frame{};                      // points, page coordinates: the area the image fills, after rotation
    std::optional<bool> mirrorOverride{};  // absent: the layout decides
    // Clockwise quarter turns applied before the image is fitted into its frame; the canvas keeps it in 0 to 3,
    // readers take it modulo 4 (−1 counts as 3).
    std::int64_t rotationQuarterTurns = 0;
    ImageEdits edits{};
    std::optional<TileProfile> profile{};  // absent: the sheet's default applies
    MarginInsets margins{};                // paper kept around the frame; trim marks go on the frame grown by these
    TrimMarkStyle markStyle = TrimMarkStyle::none;
    std::optional<ChartCaption> chartCaption{};

    // A copy with a fresh random identity; every other field is kept.
    PlacedImage withNewID() const;

    bool operator==(const PlacedImage&) const = default;
};

}  // namespace sheet
