/*
 * Settles which tone profile and which process govern a placed image, through one shared lookup
 * that hands out a pointer so that callers copy only what they return.
 */
#include "app/sheet/sheet_document.h"

namespace sheet {

namespace {

// The pointer reaches into document or image and is valid only while they are unchanged.
const TileProfile* effectiveProfileOf(const SheetDocument& document, const PlacedImage& image) {
    if (!document.layout.isPositiveOutput() && image.profile) return &*image.profile;
    return document.defaultProfile ? &*document.defaultProfile : nullptr;
}

}  // namespace

std::optional<TileProfile> SheetDocument::effectiveProfile(const PlacedImage& image) const {
    const TileProfile* profile = effectiveProfileOf(*this, image);
    return profile ? std::optional<TileProfile>(*profile) : std::nullopt;
}

ProcessKind SheetDocument::effectiveProcessKind(const PlacedImage& image) const {
    // Decided before the lookup, so that a default profile of another process cannot overrule the
    // mode.
    if (layout.isPositiveOutput()) return ProcessKind::positive;
    const TileProfile* profile = effectiveProfileOf(*this, image);
    return profile ? profile->processKind : defaultProcessKind;
}

std::optional<std::string> SheetDocument::effectiveCalibrationContext(const PlacedImage& image) const {
    const TileProfile* profile = effectiveProfileOf(*this, image);
    return profile ? profile->calibrationContext : std::nullopt;
}

}  // namespace sheet
