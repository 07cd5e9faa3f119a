// Ink-separation and calibration targets reach the printer exactly as their pixel values say: no colour
// management, no resampling filter, no correction curve. Here: printing one target file unchanged (its
// stored samples at its own resolution, centred on the page without margins), rendering a whole sheet of
// targets the same way (for every sheet whose pixels are device RGB), and the print view that hands such a
// bitmap to a print operation as exactly one page drawn without interpolation.
#pragma once

#include "app/sheet/page_geometry.h"
#include "app/sheet/sheet_document.h"
#include "app/sheet/sheet_renderer.h"
#include "platform/imaging/image.h"
#include "platform/printing/print_operation.h"

#include <filesystem>
#include <functional>
#include <optional>

namespace sheet {

// Prints a bitmap of device values as one page: drawn into the view's bounds without interpolation, in bands
// of 2048 rows.
class UnmanagedImagePrintView : public printing::PrintView {
public:
    UnmanagedImagePrintView(imaging::BandSourceRef image, const printing::PointRect& frame)
        : printing::PrintView(frame), image_(std::move(image)) {}

    const imaging::BandSourceRef& image() const { return image_; }
    void draw(const printing::PointRect& dirtyRect, printing::PageCanvas& canvas) override;
    bool printsDeviceValues() const override { return true; }

private:
    imaging::BandSourceRef image_;
};

class UnmanagedColorTargetPrint : public CalibrationSheetRendering {
public:
    // The window the panels are modal for, as the toolkit knows it; null: none (application-modal).
    using Window = const void*;

    // Lets the user pick a TIFF or PNG target and prints it unmanaged; cancelling does nothing.
    static void pickAndPrint(Window window = nullptr);
    // Prints the file unmanaged: the print panel (a copy of the shared print settings without margins, unscaled,
    // centred and clipped), then the page. A file that cannot be decoded sounds the beep and prints nothing
    // (the result is then absent).
    static std::optional<printing::PrintOperationResult> print(const std::filesystem::path& url,
                                                               Window window = nullptr);

    // Every placed image decoded unmanaged, turned by its quarter turns and fitted into its frame with
    // nearest-neighbour sampling on white paper: an opaque RGBA bitmap of 8 bits per component at `dpi`, with
    // no colour space. Edits, profiles, mirroring, output mode and overlay play no part; an image that cannot
    // be read or placed is left out. Nothing when the paper comes to no pixels or the page cannot be made.
    std::optional<imaging::Image> renderCalibrationSheet(const SheetDocument& document, double dpi) override;

    // The file's stored samples as RGBA of 8 bits per component (premultiplied), tagged as device values: its
    // profile and orientation ignored, 16-bit samples narrowed, gray expanded. Nothing for a file that cannot
    // be decoded, and for CMYK and Lab files (whose samples are not RGB device values).
    static std::optional<imaging::Image> loadUnmanaged(const std::filesystem::path& url);

    // Pixels per inch of the file, horizontally and vertically: a missing or non-positive value takes the
    // other direction's, and 720 when neither is given; (720, 720) for a file that cannot be read.
    static imaging::Resolution readDPI(const std::filesystem::path& url);

    // Scale f and translation (x, y) that fit an extent into a rectangle (page coordinates, y up): touching it
    // on two sides and centred, offsets unrounded.
    struct Placement {
        double scale = 1;
        double x = 0;
        double y = 0;
        friend bool operator==(const Placement&, const Placement&) = default;
    };
    // Nothing for an extent or rectangle without area or with sides that are not finite.
    static std::optional<Placement> placeFitted(const PageRect& extent, const PageRect& rect);

    // The system beep; the application installs how it sounds (default: nothing).
    static void setBeep(std::function<void()> beep);
    static void beep();
};

}  // namespace sheet
