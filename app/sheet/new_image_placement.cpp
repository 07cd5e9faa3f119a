/*
 * Turns the stored placement choice into a print size for a newly added image. placedSize() asks
 * mode() first and, for a fixed resolution, fixedPPI(); both read the shared settings store at
 * each call, so nothing is cached here. The readers replace missing or unusable values with
 * defaults, which lets the sizing code divide without checks of its own.
 */
#include "app/sheet/new_image_placement.h"

#include "platform/settings.h"

#include <cmath>

namespace sheet {

namespace NewImagePlacementModes {

std::string title(NewImagePlacementMode mode) {
    switch (mode) {
        case NewImagePlacementMode::fitToPage:
            return "Fit to page";
        case NewImagePlacementMode::actualSize:
            return "Actual size (100%)";
        case NewImagePlacementMode::fixedResolution:
            return "Fixed resolution…";
    }
    return {};
}

std::optional<NewImagePlacementMode> fromRawValue(long long raw) {
    // The bounds follow the enumerators: a fourth mode needs the 2 raised, or its stored value
    // reads back as none and mode() turns it into `actualSize`.
    if (raw < 0 || raw > 2) return std::nullopt;
    return static_cast<NewImagePlacementMode>(raw);
}

}  // namespace NewImagePlacementModes

namespace NewImagePlacementPreference {

NewImagePlacementMode mode() {
    const auto raw = platform::Settings::standard().integerValue(modeKey);
    if (!raw) return NewImagePlacementMode::actualSize;
    return NewImagePlacementModes::fromRawValue(*raw).value_or(NewImagePlacementMode::actualSize);
}

void setMode(NewImagePlacementMode mode) {
    platform::Settings::standard().set(modeKey, static_cast<long long>(mode));
}

double fixedPPI() {
    const auto stored = platform::Settings::standard().doubleValue(fixedPPIKey);
    return stored && *stored > 0 ? *stored : defaultPPI;
}

void setFixedPPI(double ppi) {
    // NaN is not above 1 either; an infinite resolution has no JSON form and would place nothing.
    platform::Settings::standard().set(fixedPPIKey, ppi > 1 && std::isfinite(ppi) ? ppi : 1.0);
}

std::optional<PageSize> placedSize(double pixelWidth, double pixelHeight, const std::optional<PageSize>& sourceDPI) {
    // The negated comparisons also reject NaN, which a plain `<= 0` test would let through.
    if (!(pixelWidth > 0) || !(pixelHeight > 0)) return std::nullopt;
    double horizontal = defaultPPI;
    double vertical = defaultPPI;
    switch (mode()) {
        case NewImagePlacementMode::fitToPage:
            return std::nullopt;
        case NewImagePlacementMode::actualSize:
            // Each axis falls back by itself. 3600 pixels at a stated 300 give 864 points; at the
            // default 360 they give 720.
            if (sourceDPI && sourceDPI->width > 0) horizontal = sourceDPI->width;
            if (sourceDPI && sourceDPI->height > 0) vertical = sourceDPI->height;
            break;
        case NewImagePlacementMode::fixedResolution:
            horizontal = fixedPPI();
            vertical = fixedPPI();
            break;
    }
    return PageSize{pixelWidth / horizontal * 72.0, pixelHeight / vertical * 72.0};
}

}  // namespace NewImagePlacementPreference

}  // namespace sheet
