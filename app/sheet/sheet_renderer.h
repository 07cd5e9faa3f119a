// The sheet renderer: every printed, queued, saved or thumbnailed page comes from here. A sheet document
// becomes one page bitmap at the requested resolution: each placed image is taken from the source-image cache,
// given its edits, quarter turns and tone path (digital negative, positive, gray positive or RGB print), fitted
// into its frame on whole pixels, composited on white paper, and rendered band by band into a gray γ2.2 or an
// RGB bitmap (sRGB, or the printer's profile for application-managed colour), with borders, labels, captions
// and marks drawn into the finished bitmap in its own colour space. A page that came out partly black or with
// flat stretches is logged and its probe kept in `lastProbe`.
//
// Also here, as static operations: where things go on a sheet. The canvas, the print layout window and the
// renderer all place tiles and labels with them, so what the user sees is what prints. Page coordinates have
// their origin at the lower-left corner, y upward, in whatever unit the caller uses (points on the canvas,
// pixels in the renderer); bitmaps count rows from the top, and the renderer flips once, at the bitmap.
#pragma once

#include "app/color/digital_negative_renderer.h"
#include "app/sheet/negative_export.h"
#include "app/sheet/page_geometry.h"
#include "app/sheet/render_probe.h"
#include "app/sheet/sheet_document.h"
#include "app/sheet/source_image_cache.h"
#include "platform/imaging/image.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sheet {

// Renders a sheet of calibration targets without colour management (device RGB, no resampling filter, no
// curve, no overlay): the renderer hands every `unmanagedDeviceRGB` sheet to it.
class CalibrationSheetRendering {
public:
    virtual ~CalibrationSheetRendering() = default;
    // An RGBA bitmap of 8 bits per component at `dpi` pixels per inch, or nothing.
    virtual std::optional<imaging::Image> renderCalibrationSheet(const SheetDocument& document, double dpi) = 0;
};

class SheetRenderer {
public:
    // Which image of a cache entry a tile is made from.
    enum class SourceDetail { full, preview };

    // Receives a message and the fraction done (0 … 1), on the rendering thread.
    using Progress = std::function<void(const std::string& message, double fraction)>;

    // A tile scaled for its frame and the page pixel of its lower-left corner (page coordinates, y upward).
    struct FittedTile {
        imaging::BandSourceRef image;
        long long x = 0;
        long long y = 0;
    };

    // `cache` may be shared with other users (it locks its own entries); without `calibration`, calibration
    // sheets render nothing.
    explicit SheetRenderer(std::shared_ptr<SourceImageCache> cache, SourceDetail sourceDetail = SourceDetail::full,
                           std::shared_ptr<CalibrationSheetRendering> calibration = nullptr);

    color::DigitalNegativeRenderer negativeRenderer;  // sRGB working space
    NegativeExporter exporter;
    std::shared_ptr<SourceImageCache> cache;
    SourceDetail sourceDetail;
    // The probe of the last page (240 sample rows); reset at the start of every render and left absent by a
    // render that fails or is cancelled. One renderer serves one render at a time.
    std::optional<SheetRenderProbe> lastProbe;
    // Why the last render gave nothing, when the user can act on it: the printer profile of an application-
    // managed RGB print that cannot be used, as "<file name>: not an RGB printer profile (…)", "<file name>: the
    // profile is cut short (…)", "<file name>: the profile is larger than 256 MB" or "<file name>: the profile
    // cannot be read (…)". Reset at the start of every render.
    std::optional<std::string> lastFailure;

    // The finished page of `document` at `dpi` pixels per inch with `bitsPerComponent` (8 or 16), or nothing.
    // An application-managed RGB print goes through its printer profile or gives nothing (see lastFailure); it
    // is never rendered as sRGB instead. `annotation` is appended to every profile label. Runs entirely on the calling thread and stops at the next
    // band once the thread's current RenderCancellation is cancelled. Never throws.
    std::optional<imaging::Image> renderFinalSheet(SheetDocument document, int bitsPerComponent,
                                                   const std::optional<std::string>& annotation,
                                                   const Progress& progress, double dpi);

    // The page without overlay, lazily: 16-bit sRGB rows for RGB prints, 16-bit gray γ2.2 rows otherwise.
    // Nothing when the paper comes to less than one pixel either way, or when the render is cancelled while the
    // sources decode (they decode side by side first). Images whose tile or fit fails are left out.
    imaging::BandSourceRef composeSheet(const SheetDocument& document, double dpi) const;

    // One image's tile in source pixels (turned), its colour and tone path applied; nothing when the cache has
    // no entry for it or its colour cannot be converted.
    imaging::BandSourceRef renderTile(const PlacedImage& image, const SheetDocument& document) const;

    // The tile scaled to fit `rect` (page pixels) with its aspect ratio kept, centred on whole pixels (halves
    // away from zero). A scale within 0.0001 of 1 keeps the tile itself, pixel for pixel. Nothing for an empty
    // tile, a rectangle without area, or coordinates that are not finite.
    static std::optional<FittedTile> lanczosFit(const imaging::BandSourceRef& tile, const PageRect& rect);

    // Logs whether the rows of the images' area are intact (info) or more than 2 % completely flat (error).
    // Nothing for a document without images.
    static void checkFlatRows(const imaging::ImageView& bitmap, const SheetDocument& document, std::string_view tag,
                              double dpi);

    // Draws borders, profile labels, chart captions, trim marks and registration marks into the finished bitmap
    // (its own colour space; nothing without one). Images without a cache entry get nothing.
    void drawOverlay(const imaging::MutableImageView& bitmap, const std::optional<imaging::ColorTag>& colorSpace,
                     const SheetDocument& document, const std::optional<std::string>& annotation, double dpi,
                     const Progress& progress) const;

    // Whether the sheet draws anything over its pictures.
    static bool hasOverlay(const SheetDocument& document);

    // The text of an image's profile label: the file's name without its extension, then " — " and the effective
    // profile's name when there is one, then "  ·  " and the annotation when it is not empty.
    static std::string profileLabelText(const PlacedImage& image, const SheetDocument& document,
                                        const std::optional<std::string>& annotation);

    // The page's size in pixels at `dpi` (each side rounded, halves away from zero); nothing below one pixel.
    static std::optional<PageSize> pagePixelSize(const PageSize& paper, double dpi);

    // The image turned clockwise by quarter turns (two lowest bits: 5 acts as 1, −1 as 3).
    static imaging::BandSourceRef rotated(const imaging::BandSourceRef& image, std::int64_t quarterTurns);

    struct NaturalPlacement {
        std::vector<std::optional<PageRect>> frames;  // one per image; absent: not placed
        std::vector<std::size_t> oversized;           // images too large for the printable area alone
    };

    struct LabelAnchor {
        PagePoint point;  // the corner the label starts from
        double angle;     // radians; in the turned frame x runs along the side and negative y leads away
        double margin;    // the image's margin on the label's side
    };

    // The largest rectangle of the size's aspect ratio centred in `rect`, touching it on two opposite sides; the
    // rectangle itself when a side of the size is not above 0.
    static PageRect aspectFitRect(PageSize size, const PageRect& rect);

    // Flows images at their own size into `printable` in rows, left to right from the top left, each kept
    // `gutter` apart and with room for its margins (entry i of `margins`; negative or NaN sides count as 0). An
    // image too large for the area alone is reported oversized; one that does not fit below the rows so far
    // stays unplaced and a later, smaller image may still fit. Sizes that are not positive are skipped.
    static NaturalPlacement placeAtNaturalSize(const std::vector<PageSize>& sizes,
                                               const std::optional<std::vector<MarginInsets>>& margins,
                                               const PageRect& printable, double gutter);

    // The grid arrangement of Auto-Arrange: every row count k with ⌈n ÷ k⌉ columns whose last row is not empty
    // is tried, each image fitted and centred in its cell (shrunk by its margins when at least 1 × 1 remains),
    // and the grid covering the largest total area wins (fewer rows on a tie). Empty when nothing fits.
    static std::vector<PageRect> autoArrangeFrames(const std::vector<PageSize>& sizes,
                                                   const std::optional<std::vector<MarginInsets>>& margins,
                                                   const PageRect& rect, double gutter);

    // Where an image's label goes: on the side that was the picture's bottom before it was turned. Quarter
    // turns count modulo 4 (5 acts as 1, −1 as 3).
    static LabelAnchor labelAnchor(std::int64_t quarterTurns, const PageRect& frame, const MarginInsets& margins);

private:
    std::shared_ptr<CalibrationSheetRendering> calibration_;
};

}  // namespace sheet
