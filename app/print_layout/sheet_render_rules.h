// The plain rules of the print layout window's background render, Save Sheet, printing and edited copies:
// their texts, the Save Sheet formats, the progress bar's value, the raster log line, the names of edited
// copies and where the render indicators sit over the canvas. No Qt: tested without a display.
#pragma once

#include "app/sheet/negative_export.h"
#include "app/sheet/sheet_document.h"
#include "app/sheet/sheet_layout.h"
#include "platform/imaging/image.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sheet {
class SheetRenderer;
}

namespace print_layout::SheetRenderRules {

inline constexpr double renderDPI = 720;

// Background render.
inline constexpr const char* stillRenderingTitle = "Still rendering";
inline constexpr const char* stillRenderingText =
    "The previous render is still in progress \u2014 try again when it finishes.";
inline constexpr const char* cancellingStatus = "Cancelling\u2026";
inline constexpr const char* cancelledStatus = "Render cancelled";
inline constexpr const char* cancelledLogLine = "render cancelled by the user";
inline constexpr const char* cancelButtonTitle = "Cancel";

// Save Sheet.
inline constexpr const char* nothingToSaveTitle = "Nothing to save";
inline constexpr const char* nothingToPrintTitle = "Nothing to print";
inline constexpr const char* emptySheetText = "Add at least one image to the sheet first.";
inline constexpr const char* saveSheetPanelTitle = "Save Sheet";
inline constexpr const char* saveSheetDefaultName = "VLM sheet";
inline constexpr const char* renderingSheetStatus = "Rendering sheet\u2026";
inline constexpr const char* writingFileStatus = "Writing file\u2026";
inline constexpr double writingFileFraction = 0.96;
inline constexpr const char* doneStatus = "Done";
inline constexpr const char* saveFailedTitle = "Save failed";
inline constexpr const char* saveFailedText = "Could not write the sheet to that location.";

// Printing.
inline constexpr const char* preparingPrintStatus = "Preparing print\u2026";
inline constexpr const char* calibrationRenderStatus = "Rendering calibration sheet (unmanaged)\u2026";

// Edited copies.
inline constexpr const char* exportPanelTitle = "Export Edited Copy";
inline constexpr const char* exportFailedTitle = "Export failed";
inline constexpr const char* copiesFolderPanelTitle = "Choose a Folder for the Edited Copies";
inline constexpr const char* copiesFolderPrompt = "Save Copies";
inline constexpr const char* copiesFailedTitle = "Some copies were not saved";

// The Save Sheet pop-up's items, in order: "16-bit TIFF", "8-bit TIFF", "PNG (8-bit)".
const std::vector<std::string>& saveFormatTitles();
// Item 0 when the layout renders 16-bit output, item 1 otherwise.
std::size_t initialSaveFormatItem(bool use16BitOutput);
// Item 2 png8, item 1 tiff8, anything else tiff16.
sheet::NegativeFileFormat saveFormatForItem(std::size_t item);
// The panel's allowed types for an item: "png" for item 2, "tiff" and "tif" for any other.
std::vector<std::string> allowedExtensionsForItem(std::size_t item);

// The progress bar's next value: it never moves back during a render and stops at 1; a fraction that is no
// number leaves it where it is.
double progressValue(double current, double fraction);

// "printSheet: 16-bit raster is 0.09 GB": the layout's depth and its raster bytes at 720 ppi in GiB.
std::string rasterLogLine(const sheet::SheetLayout& layout);

// "Could not write portrait-edited.tif.": the export failure's text for the chosen file.
std::string exportFailedText(const std::filesystem::path& chosen);
// The resolution an edited copy of `width` × `height` pixels is printed at in its frame (points), fitted with
// its aspect ratio kept: 72 ÷ the points per pixel of the fit. None for a frame or an image without area.
std::optional<imaging::Resolution> editedCopyResolution(const sheet::PageRect& frame, int width, int height);
// The proposed name of a copy: the source's name without its extension and "-edited.tif".
std::string editedCopyName(const std::filesystem::path& source);
// The first free copy name in `folder`: "-edited.tif", else "-edited-2.tif", "-edited-3.tif", … as `exists`
// answers for each candidate.
std::filesystem::path firstFreeCopyPath(const std::filesystem::path& folder, const std::filesystem::path& source,
                                        const std::function<bool(const std::filesystem::path&)>& exists);
// "Failed: a.tif, b.tif" and, after two line breaks, why the window stays open.
std::string copiesFailedText(const std::vector<std::string>& failedNames);

// The render step of Save Sheet: `render` makes the sheet at 720 ppi with the format's bits per component and
// the label; then "Writing file…" at 0.96, the file written (PNG or TIFF, no resolution; a temporary file
// renamed over the target) and "Done" at 1. Once the image exists the file is written whole even if the render
// is cancelled meanwhile. False when nothing was rendered or the file could not be written.
using RenderProgress = std::function<void(const std::string& message, double fraction)>;
using SheetRenderStep = std::function<std::optional<imaging::Image>(
    sheet::SheetRenderer& renderer, sheet::SheetDocument document, int bitsPerComponent,
    const std::optional<std::string>& label, const RenderProgress& progress, double dpi)>;
bool renderAndWriteSheet(const SheetRenderStep& render, sheet::SheetRenderer& renderer, sheet::SheetDocument document,
                         const std::filesystem::path& url, sheet::NegativeFileFormat format,
                         const std::optional<std::string>& label, const RenderProgress& progress);

// A rectangle in widget coordinates (y downward).
struct Frame {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Frame&) const = default;
};
struct IndicatorFrames {
    Frame bar, cancelButton, spinner;
    bool operator==(const IndicatorFrames&) const = default;
};
// Where the fallback indicators sit over the canvas's scroll area (`area`, in its parent's coordinates): the
// bar 2 points inside the area's left, right and bottom edges, the cancel button on the bar's left edge with
// its bottom 4 points above the bar, the spinner centred on the area. Sizes are the widgets' own heights
// (the bar's width follows the area; a negative width becomes 0).
IndicatorFrames indicatorFrames(const Frame& area, int barHeight, int buttonWidth, int buttonHeight,
                                int spinnerWidth, int spinnerHeight);

}  // namespace print_layout::SheetRenderRules
