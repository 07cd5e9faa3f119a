/*
 * Works out the texts, names, numbers and rectangles the print layout window needs, nearly all as
 * plain functions of their arguments with no shared state. The three save format functions belong
 * together: a pop-up item's index picks its title, its file format and its extensions, so their
 * numbering has to agree. renderAndWriteSheet is the one function here that acts on the outside:
 * it gets an image from the caller's render step, stamps the resolution, writes the file and
 * reports progress along the way.
 */
#include "app/print_layout/sheet_render_rules.h"

#include "platform/imaging/image_files.h"
#include "platform/imaging/render_cancellation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace sheet;

namespace print_layout::SheetRenderRules {

const std::vector<std::string>& saveFormatTitles() {
    static const std::vector<std::string> titles{"16-bit TIFF", "8-bit TIFF", "PNG (8-bit)"};
    return titles;
}

std::size_t initialSaveFormatItem(bool use16BitOutput) {
    return use16BitOutput ? 0 : 1;
}

// The numbers follow the order of saveFormatTitles. An index outside the list falls through to
// 16-bit TIFF, and allowedExtensionsForItem falls back to the TIFF extensions in the same way, so
// the two still match.
NegativeFileFormat saveFormatForItem(std::size_t item) {
    if (item == 2) return NegativeFileFormat::png8;
    if (item == 1) return NegativeFileFormat::tiff8;
    return NegativeFileFormat::tiff16;
}

std::vector<std::string> allowedExtensionsForItem(std::size_t item) {
    if (item == 2) return {"png"};
    return {"tiff", "tif"};
}

// With the bar at 0.5, a fraction of 0.3 leaves it at 0.5, 0.8 moves it to 0.8 and 1.2 stops at 1.
double progressValue(double current, double fraction) {
    if (std::isnan(fraction)) return current;
    return std::max(current, std::min(fraction, 1.0));
}

std::string rasterLogLine(const SheetLayout& layout) {
    const double gigabytes = double(layout.renderByteCount()) / double(1LL << 30);
    char text[96];
    std::snprintf(text, sizeof text, "printSheet: %d-bit raster is %.2f GB", layout.use16BitOutput ? 16 : 8,
                  gigabytes);
    return text;
}

std::string exportFailedText(const std::filesystem::path& chosen) {
    return "Could not write " + chosen.filename().string() + ".";
}

std::optional<imaging::Resolution> editedCopyResolution(const PageRect& frame, int width, int height) {
    // Written as "not greater than zero" so that a side that is not a number is refused as well.
    if (width <= 0 || height <= 0 || !(frame.width() > 0) || !(frame.height() > 0)) return std::nullopt;
    // The smaller ratio is the side that limits the fit. A 3000 × 2000 image in a 360 × 360 point
    // frame gives 0.12 and 0.18 points per pixel; 0.12 wins, and 72 / 0.12 is 600 ppi.
    const double pointsPerPixel = std::min(frame.width() / width, frame.height() / height);
    const double ppi = 72 / pointsPerPixel;
    // A positive but extremely small frame side can still make the division overflow to infinity.
    if (!std::isfinite(ppi)) return std::nullopt;
    return imaging::Resolution{ppi, ppi};
}

std::string editedCopyName(const std::filesystem::path& source) {
    return source.stem().string() + "-edited.tif";
}

std::filesystem::path firstFreeCopyPath(const std::filesystem::path& folder, const std::filesystem::path& source,
                                        const std::function<bool(const std::filesystem::path&)>& exists) {
    const std::string base = source.stem().string();
    std::filesystem::path candidate = folder / (base + "-edited.tif");
    // Numbering starts at 2 because the plain name counts as the first copy. The loop ends only
    // when the callback reports a free name, so it must not answer true for every path.
    for (long long number = 2; exists(candidate); ++number)
        candidate = folder / (base + "-edited-" + std::to_string(number) + ".tif");
    return candidate;
}

std::string copiesFailedText(const std::vector<std::string>& failedNames) {
    std::string text = "Failed: ";
    for (std::size_t i = 0; i < failedNames.size(); ++i) {
        if (i > 0) text += ", ";
        text += failedNames[i];
    }
    return text + "\n\nThe layout stays open so the edits are not lost.";
}

bool renderAndWriteSheet(const SheetRenderStep& render, SheetRenderer& renderer, SheetDocument document,
                         const std::filesystem::path& url, NegativeFileFormat format,
                         const std::optional<std::string>& label, const RenderProgress& progress) {
    std::optional<imaging::Image> image =
        render(renderer, std::move(document), bitsPerComponent(format), label, progress, renderDPI);
    // Leaves before the writing status, so a render that gave no image reports neither "Writing
    // file" nor "Done".
    if (!image) return false;
    // The sheet's real size: other programs open it at the paper's size, not at 72 ppi.
    image->setResolution(imaging::Resolution{renderDPI, renderDPI});
    progress(writingFileStatus, writingFileFraction);
    bool written = false;
    {
        // The render is over: a cancel that comes now no longer stops the file.
        const imaging::RenderCancellation::Scope uncancellable(nullptr);
        written = format == NegativeFileFormat::png8 ? bool(imaging::writePNG(url, *image))
                                                     : bool(imaging::writeTIFF(url, *image));
    }
    // Reported whatever the write returned; callers learn of a failed write from the return value
    // alone.
    progress(doneStatus, 1.0);
    return written;
}

IndicatorFrames indicatorFrames(const Frame& area, int barHeight, int buttonWidth, int buttonHeight,
                                int spinnerWidth, int spinnerHeight) {
    IndicatorFrames frames;
    // For an area of 800 × 600 at the origin and a bar 6 high, the bar is at (2, 592) and 796
    // wide. A cancel button 24 high then starts at y = 592 - 4 - 24 = 564.
    frames.bar = {area.x + 2, area.y + area.height - 2 - barHeight, std::max(0, area.width - 4), barHeight};
    frames.cancelButton = {frames.bar.x, frames.bar.y - 4 - buttonHeight, buttonWidth, buttonHeight};
    frames.spinner = {area.x + (area.width - spinnerWidth) / 2, area.y + (area.height - spinnerHeight) / 2,
                      spinnerWidth, spinnerHeight};
    return frames;
}

}  // namespace print_layout::SheetRenderRules
