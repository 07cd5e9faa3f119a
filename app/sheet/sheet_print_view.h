// A composed sheet handed to a print operation as exactly one page of the paper size: the renderer composes
// the whole page at print resolution and this view draws that bitmap into its bounds, in bands of rows so a
// 720 ppi page never becomes one enormous drawing. The page is checked against the paper it is printed on
// when the operation counts its pages; a disagreement is logged (a RIP splits a page on it), never corrected.
#pragma once

#include "app/sheet/page_geometry.h"
#include "app/sheet/sheet_enumerations.h"
#include "platform/imaging/image.h"
#include "platform/printing/print_operation.h"

#include <atomic>
#include <functional>
#include <optional>

namespace sheet {

class SheetPrintView : public printing::PrintView {
public:
    // The page's size in points; logs the bitmap's scale on it.
    SheetPrintView(imaging::BandSourceRef sheetImage, PageSize pageSize);

    const imaging::BandSourceRef& sheetImage() const { return sheetImage_; }

    // Numbers the drawing passes of every print view of the process, for the log.
    static std::atomic<long long> drawCount;

    // What the print road hands to a print view: under application-managed colour an RGB page travels tagged
    // sRGB (its values are final; only the tag changes, no pixel is copied or converted); anything else as
    // it is.
    static imaging::BandSourceRef printableImage(const imaging::BandSourceRef& image,
                                                 std::optional<PixelColorMode> pixelColorMode);

    // Cuts a band out of a bitmap: the rows of `rect` (pixels, origin top-left), or nothing when it cannot.
    using Cropper =
        std::function<imaging::BandSourceRef(const imaging::BandSourceRef& image, const imaging::PixelRect& rect)>;

    // Draws the bitmap into `destination` (canvas coordinates, y up). A bitmap taller than `bandHeight` rows
    // is drawn band by band from the top, each band a crop of the bitmap drawn into its share of the
    // destination (edges computed from the row index, so bands meet without gaps), and the bands are logged;
    // otherwise it is drawn in one call. A band that cannot be cropped is left out and counted.
    static void bandedBlit(const imaging::BandSourceRef& image, printing::PageCanvas& canvas, int bandHeight,
                           const printing::PointRect& destination, const Cropper& crop = {});

    // One page; logs the paper of the running operation and an error when it differs from the composed page.
    std::optional<printing::PageRange> knowsPageRange() override;
    // Logs the pass and draws the whole sheet, smoothly, whatever the dirty rectangle.
    void draw(const printing::PointRect& dirtyRect, printing::PageCanvas& canvas) override;

    // Rows per band of the print drawing.
    static constexpr int bandRows = 2048;

private:
    imaging::BandSourceRef sheetImage_;
};

}  // namespace sheet
