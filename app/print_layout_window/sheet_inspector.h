// What the print layout window's inspector, status line and field editing compute, without the toolkit: the
// text a field shows for the values of a selection, where the selected images sit on the paper and at what
// resolution and scale they print, the frame an edited field gives an image, the status line and the reload
// message. The window's controller reads the sheet and the source cache, calls these and writes the widgets.
#pragma once

#include "app/sheet/canvas_modes.h"
#include "app/sheet/page_geometry.h"
#include "app/sheet/placed_image.h"
#include "app/sheet/sheet_document.h"
#include "app/sheet/sheet_enumerations.h"
#include "app/sheet/source_image_cache.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace print_layout_window::SheetInspector {

// Points per displayed length: an inch, or a centimetre.
inline constexpr double inchPoints = 72;
inline constexpr double centimetrePoints = 72.0 / 2.54;
double unitPoints(sheet::SheetUnits units);

// An image file that states no resolution counts as this many pixels per inch; a placed image is never
// smaller than this many points a side.
inline constexpr double assumedSourcePPI = 360;
inline constexpr double minTileSidePoints = 24;
// Two values closer than this show as one.
inline constexpr double sameValueTolerance = 0.0005;
inline constexpr const char* multipleValuesPlaceholder = "Multiple";

// The text and placeholder of a field.
struct FieldText {
    std::string text;
    std::string placeholder;
    bool operator==(const FieldText&) const = default;
};
// No values: empty; all within 0.0005 of the first: the first with `decimals` places; else the "Multiple"
// placeholder.
FieldText valuesText(const std::vector<double>& values, int decimals);
// The same rule with the first value as "%.3g" (the margin fields).
FieldText inspectorValuesText(const std::vector<double>& values);

// The number a field holds: its text without leading and trailing spaces and tabs, read whole in the C
// locale. None for empty text and for anything that is not a number ("abc", "1,5", "12pt").
std::optional<double> fieldNumber(std::string_view text);

// The decoded facts of an image's file, as the source cache holds them.
struct PixelFacts {
    sheet::SourceImageCache::PixelSize pixelSize;
    std::optional<sheet::SourceImageCache::PixelSize> sourceDPI;
};
std::optional<PixelFacts> pixelFacts(const std::optional<sheet::SourceImageCache::Entry>& entry);

// The pixel size as the image is turned on the sheet (sides exchanged for an odd number of quarter turns).
std::optional<sheet::SourceImageCache::PixelSize> orientedPixelSize(const sheet::PlacedImage& image,
                                                                    const std::optional<PixelFacts>& facts);
// The file's resolution along the printed width; 360 when unknown or not above 0.
double sourcePPI(const sheet::PlacedImage& image, const std::optional<PixelFacts>& facts);
// The picture inside the frame: the largest rectangle of the pixels' aspect centred in it, else the frame.
sheet::PageRect contentRect(const sheet::PlacedImage& image, const std::optional<PixelFacts>& facts);

// The values of the eight geometry fields for the selected images, one per image in the given order; ppi and
// scale are empty unless every image has decoded pixels.
struct InspectorColumns {
    std::vector<double> width, height, left, right, top, bottom, ppi, scale;
};
InspectorColumns inspectorColumns(const std::vector<const sheet::PlacedImage*>& images,
                                  const std::vector<std::optional<PixelFacts>>& facts, double unit,
                                  sheet::PageSize paper);

enum class GeometryField { left, right, top, bottom, width, height, scale, ppi };

struct ProposedFrame {
    sheet::PageRect frame;
    std::string actionName;  // "Move Image" or "Resize Image"
    bool operator==(const ProposedFrame&) const = default;
};
// The frame an image takes when `field` is set to `value` (in the field's unit: `unit` points per length, a
// percentage, pixels per inch). Resizing keeps the picture's aspect and its top-left corner; moving keeps its
// size. None when the field needs decoded pixels the image does not have, or a positive value it did not get.
std::optional<ProposedFrame> proposedFrame(const sheet::PlacedImage& image, const std::optional<PixelFacts>& facts,
                                           GeometryField field, double value, double unit, sheet::PageSize paper);

// The sides a margin edit reaches.
enum class MarginSide { top, left, bottom, right, all };
sheet::MarginInsets withMargin(sheet::MarginInsets insets, MarginSide side, double points);
// Index 1 crosshair, 2 line, anything else none.
sheet::TrimMarkStyle markStyleForIndex(int index);

// What the status line says.
struct StatusFacts {
    std::size_t imageCount = 0;
    bool hasDomain = false;
    std::string domainSuffix;                       // the print domain's own ending; empty: none
    std::optional<std::string> defaultProfileName;  // the sheet's default profile
    std::size_t calibrationContextCount = 0;        // distinct contexts of the images' effective profiles
    bool ripCalibration = false;
    std::vector<std::string> embeddedProfileNames;
    std::size_t rawBesideCharts = 0;  // images that print raw only because a test chart shares the sheet
};
StatusFacts statusFacts(const sheet::SheetDocument& document);
std::string statusLine(const StatusFacts& facts);
// The line with a note after " · " (the note alone on an empty line).
std::string appendedNote(const std::string& line, const std::string& note);
// While test charts print raw, so do the `count` other images on the sheet.
std::string rawBesideChartsNote(std::size_t count);
// The last chart left the sheet, which prints with `colorModeTitle` again.
std::string chartsLeftNote(const std::string& colorModeTitle);

// The files of the placed images in sheet order, each once.
std::vector<std::filesystem::path> uniqueSourceURLs(const std::vector<sheet::PlacedImage>& images);
// "Reloaded changed image: a.tif", "Reloaded 2 changed images: a.tif, b.tif"; none for no names.
std::optional<std::string> reloadMessage(const std::vector<std::string>& fileNames);

// The preview a segment of the window's preview control chooses: with two segments, 1 is the final soft proof
// and anything else the original; otherwise the segment's raw value (original for anything outside 0 to 3).
// A positive output never shows a negative: those become the original.
sheet::SheetPreviewMode previewModeForSegment(int segmentCount, int selectedSegment, bool positiveOutput);

}  // namespace print_layout_window::SheetInspector
