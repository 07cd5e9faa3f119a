/*
 * Converts the sheet enumerations to their stored strings and back. The strings are spelled only
 * in the rawValue switches; the reverse functions scan the header's case arrays, convert each case
 * forward and compare, so the two directions cannot drift apart. A new case therefore needs both a
 * switch label and an array entry. Without the entry, its string can be written but not read back.
 */
#include "app/sheet/sheet_enumerations.h"

namespace sheet {

namespace {

// Tries the cases in array order and returns the first whose string equals raw; the overload of
// rawValue is chosen by Enum. A linear scan is enough for arrays of two to four cases.
template <class Enum, std::size_t N>
std::optional<Enum> fromRawValue(const std::array<Enum, N>& cases, std::string_view raw) {
    for (const Enum value : cases) {
        if (rawValue(value) == raw) return value;
    }
    // Unknown text, the empty string and a different letter case ("Portrait") all end here, so the
    // caller decides how to treat them.
    return std::nullopt;
}

}  // namespace

std::string_view rawValue(ProcessKind value) {
    switch (value) {
        case ProcessKind::negative:
            return "negative";
        case ProcessKind::positive:
            return "positive";
    }
    // Reached only when value holds a number that names no case, such as one made by a cast.
    // Without this return the function would run off its end, which is undefined behaviour. The
    // switch has no default label, so compilers can warn about an unhandled case.
    return "negative";
}

std::string_view rawValue(SheetOutputMode value) {
    switch (value) {
        case SheetOutputMode::negativeFilm:
            return "negativeFilm";
        case SheetOutputMode::qtrPositive:
            return "qtrPositive";
        case SheetOutputMode::positivePrint:
            return "positivePrint";
    }
    return "negativeFilm";
}

std::string_view rawValue(SheetRenderMode value) {
    switch (value) {
        case SheetRenderMode::negative:
            return "negative";
        case SheetRenderMode::softProof:
            return "softProof";
    }
    return "negative";
}

std::string_view rawValue(PaperOrientation value) {
    switch (value) {
        case PaperOrientation::portrait:
            return "portrait";
        case PaperOrientation::landscape:
            return "landscape";
    }
    return "portrait";
}

std::string_view rawValue(PixelColorMode value) {
    switch (value) {
        case PixelColorMode::grayGamma22:
            return "grayGamma22";
        case PixelColorMode::printerManagedRGB:
            return "printerManagedRGB";
        case PixelColorMode::appManagedRGB:
            return "appManagedRGB";
        case PixelColorMode::unmanagedDeviceRGB:
            return "unmanagedDeviceRGB";
    }
    return "grayGamma22";
}

std::string_view rawValue(PellorRenderingIntent value) {
    switch (value) {
        case PellorRenderingIntent::perceptual:
            return "perceptual";
        case PellorRenderingIntent::relativeColorimetric:
            return "relativeColorimetric";
        case PellorRenderingIntent::saturation:
            return "saturation";
        case PellorRenderingIntent::absoluteColorimetric:
            return "absoluteColorimetric";
    }
    // The fallback here is the second case, not the first, matching the default colorIntent of
    // SheetLayout.
    return "relativeColorimetric";
}

std::string_view rawValue(TrimMarkStyle value) {
    switch (value) {
        case TrimMarkStyle::none:
            return "none";
        case TrimMarkStyle::crosshair:
            return "crosshair";
        case TrimMarkStyle::line:
            return "line";
    }
    return "none";
}

std::optional<ProcessKind> processKindFromRawValue(std::string_view raw) {
    return fromRawValue(allProcessKinds, raw);
}
std::optional<SheetOutputMode> sheetOutputModeFromRawValue(std::string_view raw) {
    return fromRawValue(allSheetOutputModes, raw);
}
std::optional<SheetRenderMode> sheetRenderModeFromRawValue(std::string_view raw) {
    return fromRawValue(allSheetRenderModes, raw);
}
std::optional<PaperOrientation> paperOrientationFromRawValue(std::string_view raw) {
    return fromRawValue(allPaperOrientations, raw);
}
std::optional<PixelColorMode> pixelColorModeFromRawValue(std::string_view raw) {
    return fromRawValue(allPixelColorModes, raw);
}
std::optional<PellorRenderingIntent> pellorRenderingIntentFromRawValue(std::string_view raw) {
    return fromRawValue(allPellorRenderingIntents, raw);
}
std::optional<TrimMarkStyle> trimMarkStyleFromRawValue(std::string_view raw) {
    return fromRawValue(allTrimMarkStyles, raw);
}

}  // namespace sheet
