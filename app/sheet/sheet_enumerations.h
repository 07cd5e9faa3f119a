// The enumerations of a sheet document. Each case has a string value equal to its name; that string is what
// documents and the job store keep. Converting a string back matches exactly, letter case included.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace sheet {

// The image prints as a digital negative for a contact-printing process (tones inverted), or as a positive.
enum class ProcessKind { negative, positive };
// Digital negatives; a positive print through the RIP, whose curve holds the correction; a positive print
// through the printer driver.
enum class SheetOutputMode { negativeFilm, qtrPositive, positivePrint };
// The render mode kept with a layout; rendering itself follows the output and pixel modes.
enum class SheetRenderMode { negative, softProof };
enum class PaperOrientation { portrait, landscape };
// Gray pixels in Gray Gamma 2.2; RGB with the driver managing colour; RGB converted by the application to the
// layout's profile; device RGB without any colour management (calibration targets).
enum class PixelColorMode { grayGamma22, printerManagedRGB, appManagedRGB, unmanagedDeviceRGB };
enum class PellorRenderingIntent { perceptual, relativeColorimetric, saturation, absoluteColorimetric };
// No trim marks; a short cross at each corner; a rectangle along the trim line.
enum class TrimMarkStyle { none, crosshair, line };

// Every case, in order.
inline constexpr std::array allProcessKinds{ProcessKind::negative, ProcessKind::positive};
inline constexpr std::array allSheetOutputModes{SheetOutputMode::negativeFilm, SheetOutputMode::qtrPositive,
                                                SheetOutputMode::positivePrint};
inline constexpr std::array allSheetRenderModes{SheetRenderMode::negative, SheetRenderMode::softProof};
inline constexpr std::array allPaperOrientations{PaperOrientation::portrait, PaperOrientation::landscape};
inline constexpr std::array allPixelColorModes{PixelColorMode::grayGamma22, PixelColorMode::printerManagedRGB,
                                               PixelColorMode::appManagedRGB, PixelColorMode::unmanagedDeviceRGB};
inline constexpr std::array allPellorRenderingIntents{
    PellorRenderingIntent::perceptual, PellorRenderingIntent::relativeColorimetric, PellorRenderingIntent::saturation,
    PellorRenderingIntent::absoluteColorimetric};
inline constexpr std::array allTrimMarkStyles{TrimMarkStyle::none, TrimMarkStyle::crosshair, TrimMarkStyle::line};

std::string_view rawValue(ProcessKind value);
std::string_view rawValue(SheetOutputMode value);
std::string_view rawValue(SheetRenderMode value);
std::string_view rawValue(PaperOrientation value);
std::string_view rawValue(PixelColorMode value);
std::string_view rawValue(PellorRenderingIntent value);
std::string_view rawValue(TrimMarkStyle value);

std::optional<ProcessKind> processKindFromRawValue(std::string_view raw);
std::optional<SheetOutputMode> sheetOutputModeFromRawValue(std::string_view raw);
std::optional<SheetRenderMode> sheetRenderModeFromRawValue(std::string_view raw);
std::optional<PaperOrientation> paperOrientationFromRawValue(std::string_view raw);
std::optional<PixelColorMode> pixelColorModeFromRawValue(std::string_view raw);
std::optional<PellorRenderingIntent> pellorRenderingIntentFromRawValue(std::string_view raw);
std::optional<TrimMarkStyle> trimMarkStyleFromRawValue(std::string_view raw);

}  // namespace sheet
