/*
 * Prints a rendered calibration sheet without colour management in two ways: submitted directly as
 * a page, or through a print operation with its panel. Both take a finished ticket and return
 * nothing on success or a text saying what failed, which they leave to the caller to show. The
 * direct way computes the image's place on the page itself, while the panel way gives a print view
 * the whole oriented page.
 */
#include "app/print_layout/sheet_layout_interfaces.h"

#include "app/sheet/sheet_canvas.h"
#include "app/sheet/unmanaged_color_target_print.h"
#include "platform/printing/pdf_page.h"
#include "platform/printing/print_operation.h"

#include <cmath>

using namespace sheet;

namespace print_layout {

const std::set<std::string>& SheetLayoutDomainInterface::imageFileExtensions() {
    return SheetCanvas::imageFileExtensions();
}

printing::PointRect SubmittingCalibrationPrinter::imageRect(const imaging::BandSource& image,
                                                            const printing::PrintTicket& ticket) {
    // The paper is stored in portrait form, so landscape swaps its sides.
    const bool landscape = ticket.orientation == printing::PageOrientation::landscape;
    const double pageWidth = landscape ? ticket.paper.height : ticket.paper.width;
    const double pageHeight = landscape ? ticket.paper.width : ticket.paper.height;
    // A resolution that is missing or not a positive number counts as 72 ppi: one pixel per point.
    auto pointsPerPixel = [](std::optional<double> ppi) {
        return ppi && std::isfinite(*ppi) && *ppi > 0 ? 72.0 / *ppi : 1.0;
    };
    const auto resolution = image.resolution();
    const double width = image.width() * pointsPerPixel(resolution ? std::optional(resolution->x) : std::nullopt);
    const double height = image.height() * pointsPerPixel(resolution ? std::optional(resolution->y) : std::nullopt);
    // An image of 2160 × 2880 pixels at 360 ppi measures 432 × 576 points and lands at (90, 108)
    // on 612 × 792 paper. A larger image gets a negative origin and overhangs equally on both
    // sides.
    return {(pageWidth - width) / 2, (pageHeight - height) / 2, width, height};
}

std::optional<std::string> SubmittingCalibrationPrinter::printUnmanaged(const imaging::BandSourceRef& image,
                                                                        const printing::PrintTicket& ticket) {
    if (!image) return std::string("There is no calibration sheet to print.");
    const printing::SubmitResult result =
        printing::submitPage(ticket, "Calibration sheet", *image, imageRect(*image, ticket), true);
    if (result.ok()) return std::nullopt;
    return result.error;
}

std::optional<std::string> PanelCalibrationPrinter::printUnmanaged(const imaging::BandSourceRef& image,
                                                                   const printing::PrintTicket& ticket) {
    if (!image) return std::string("There is no calibration sheet to print.");
    const printing::PaperSize paper = printing::orientedPaperSize(ticket);
    auto view = std::make_shared<UnmanagedImagePrintView>(image, printing::PointRect{0, 0, paper.width, paper.height});
    printing::PrintOperation operation(view, ticket);
    operation.jobTitle = "Calibration sheet";
    operation.panelOptions |= printing::PrintPanelOptions::showsPaperSize |
                              printing::PrintPanelOptions::showsOrientation | printing::PrintPanelOptions::showsPreview;
    // The error is returned for the caller's own alert; leaving this on would report one failure
    // twice.
    operation.showsFailureAlert = false;
    const printing::PrintOperationResult result = operation.run(printing::PrintModality::window);
    if (result.success || result.cancelled) return std::nullopt;
    return result.error;
}

}  // namespace print_layout
