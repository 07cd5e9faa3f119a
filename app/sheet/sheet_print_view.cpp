/*
 * Prints a composed sheet bitmap as a single page. The constructor keeps the bitmap and gives the
 * view its size in points, and knowsPageRange compares that size with the running operation's
 * paper before it answers with one page. draw then sends the bitmap through bandedBlit, which cuts
 * it into strips of rows and places each in its share of the bounds. Apart from the pass counter,
 * which all views share, nothing here changes after construction, so repeated drawing passes give
 * the same page.
 */
#include "app/sheet/sheet_print_view.h"

#include "app/sheet/export_log.h"
#include "platform/numbers.h"
#include "platform/printing/page_canvas.h"

#include <cmath>
#include <string>

namespace sheet {

namespace {

using platform::formatFixed;

std::string pair(double a, double b, int decimals, const char* separator) {
    return formatFixed(a, decimals) + separator + formatFixed(b, decimals);
}

}  // namespace

std::atomic<long long> SheetPrintView::drawCount{0};

SheetPrintView::SheetPrintView(imaging::BandSourceRef sheetImage, PageSize pageSize)
    : printing::PrintView({0, 0, pageSize.width, pageSize.height}), sheetImage_(std::move(sheetImage)) {
    const int width = sheetImage_ ? sheetImage_->width() : 0;
    const int height = sheetImage_ ? sheetImage_->height() : 0;
    // Pixels per point on each axis, for the log only: 2550 pixels across 612 points give 4.17.
    // Two different values mean the bitmap is stretched on the page. A page side of zero gives 0
    // instead of a division by zero.
    const double scaleX = pageSize.width > 0 ? width / pageSize.width : 0;
    const double scaleY = pageSize.height > 0 ? height / pageSize.height : 0;
    exportLog(platform::LogLevel::info, "SheetPrintView: image " + std::to_string(width) + "x" +
                                            std::to_string(height) + " px into " +
                                            pair(pageSize.width, pageSize.height, 1, " x ") + " pt \u2014 " +
                                            pair(scaleX, scaleY, 2, " x ") + " px/pt");
}

imaging::BandSourceRef SheetPrintView::printableImage(const imaging::BandSourceRef& image,
                                                      std::optional<PixelColorMode> pixelColorMode) {
    // An unset optional never equals a value, so a missing colour mode also returns the image as
    // it came.
    if (!image || pixelColorMode != PixelColorMode::appManagedRGB) return image;
    // sRGB describes three channels, so a gray bitmap keeps its own tag.
    if (image->format().layout == imaging::ChannelLayout::gray) return image;
    return imaging::retagged(image, imaging::ColorTag::sRGB());
}

void SheetPrintView::bandedBlit(const imaging::BandSourceRef& image, printing::PageCanvas& canvas, int bandHeight,
                                const printing::PointRect& destination, const Cropper& crop) {
    if (!image) return;
    const int width = image->width();
    const int height = image->height();
    const double d = destination.height;
    // A bitmap of exactly bandHeight rows still goes out in one call. Written as a negation, the
    // test also sends a NaN destination height this way instead of into the band arithmetic.
    if (!(height > bandHeight && width > 0 && d > 0)) {
        canvas.drawImage(image, destination);
        return;
    }
    const double top = destination.y + destination.height;
    int emitted = 0;
    int failed = 0;
    // The step is at most bandHeight rows, which must therefore be at least 1 for the loop to
    // advance.
    for (int y = 0; y < height;) {
        const int rows = std::min(height - y, bandHeight);
        const imaging::PixelRect band{0, y, width, rows};
        const imaging::BandSourceRef piece = crop ? crop(image, band) : printing::croppedImage(image, band);
        if (piece) {
            // Rows count down from the top while the canvas counts up. With 5000 rows on 500
            // points, the band at row 2048 runs from 204.8 to 409.6 points below the top, and the
            // next band starts from the same 409.6.
            const double upper = top - y * d / height;
            const double lower = top - (y + rows) * d / height;
            canvas.drawImage(piece, {destination.x, lower, destination.width, upper - lower});
            ++emitted;
        } else {
            ++failed;
        }
        // Advances after a failed crop too, so the later bands keep their places and the lost one
        // leaves a gap of its own height.
        y += rows;
    }
    std::string line = "SheetPrintView: banded blit \u2014 " + std::to_string(emitted) + " bands emitted";
    if (failed > 0) line += ", " + std::to_string(failed) + " FAILED TO CROP";
    exportLog(platform::LogLevel::info, line);
}

std::optional<printing::PageRange> SheetPrintView::knowsPageRange() {
    if (const printing::PrintOperation* operation = printing::PrintOperation::current()) {
        const printing::PaperSize paper = printing::orientedPaperSize(operation->printInfo());
        const printing::PointRect& view = frame();
        exportLog(platform::LogLevel::info, "SheetPrintView: page at print time " +
                                                pair(paper.width, paper.height, 1, "x") + " pt (" +
                                                pair(paper.width / 72, paper.height / 72, 2, " x ") + " in) | view " +
                                                pair(view.width, view.height, 1, "x") + " pt");
        // Paper of one point or less counts as no usable size. Differences of up to one point pass
        // as rounding: 612 against 612.5 stays silent, 612 against 595 is logged.
        if (paper.width > 1 && paper.height > 1 &&
            (std::abs(paper.width - view.width) > 1 || std::abs(paper.height - view.height) > 1)) {
            exportLog(platform::LogLevel::error,
                      "SheetPrintView: PAGE CHANGED AFTER THE SHEET WAS COMPOSED \u2014 composed for " +
                          pair(view.width / 72, view.height / 72, 2, "x") + " in, printing onto " +
                          pair(paper.width / 72, paper.height / 72, 2, "x") +
                          " in. The sheet is drawn to its own composed size regardless; this is recorded because "
                          "a page/media disagreement is what a RIP splits on.");
        }
    }
    return printing::PageRange{1, 1};
}

void SheetPrintView::draw(const printing::PointRect& dirtyRect, printing::PageCanvas& canvas) {
    // The increment and the read are one atomic step, so two passes never log the same number; the
    // first is #1.
    const long long pass = ++drawCount;
    const printing::PointRect b = bounds();
    // Only the wording of the log depends on this; the blit below covers the full bounds either
    // way.
    const bool whole = dirtyRect.x <= b.x && dirtyRect.y <= b.y && dirtyRect.x + dirtyRect.width >= b.x + b.width &&
                       dirtyRect.y + dirtyRect.height >= b.y + b.height;
    exportLog(platform::LogLevel::info, "SheetPrintView.draw #" + std::to_string(pass) + " dirty " +
                                            formatFixed(dirtyRect.x, 0) + "," + formatFixed(dirtyRect.y, 0) + " " +
                                            pair(dirtyRect.width, dirtyRect.height, 0, "x") + " of bounds " +
                                            pair(b.width, b.height, 0, "x") +
                                            (whole ? " (full page)" : " (PARTIAL \u2014 page requested in pieces)"));
    canvas.setInterpolationQuality(printing::InterpolationQuality::high);
    bandedBlit(sheetImage_, canvas, bandRows, b);
}

}  // namespace sheet
