// A printed page: one PDF 1.7 page at the exact paper size carrying the rendered sheet at its own bit depth,
// streamed band by band (a 720 ppi sheet is never held twice), and its submission to a print queue.
#pragma once

#include "platform/imaging/image.h"
#include "platform/printing/print_submission.h"
#include "platform/printing/print_ticket.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace printing {

// Receives the PDF bytes in order; returns false to stop the write (e.g. a full disk).
using PdfSink = std::function<bool(std::string_view bytes)>;

struct PdfPageLayout {
    double paperWidth = 0;  // points, portrait (the shorter side first is not required; it is used as given)
    double paperHeight = 0;
    PageOrientation orientation = PageOrientation::portrait;
    // Where the image goes, in points on the page as the user sees it (landscape: the wide page), origin
    // top-left, y down. Parts outside the page are clipped. Used by the one-image write() only.
    PointRect imageRect;
    // What stays visible, in the same coordinates; default: the whole page.
    std::optional<PointRect> clipRect;
    int compressionLevel = 6;     // zlib level
    std::optional<int> bandRows;  // rows rendered at a time; default: 64 MiB worth
};

// One PDF page written as it is drawn: the header when the writer is made, each image as its own XObject the
// moment it is added (its rows streamed band by band, so nothing but the source holds the pixels), and the
// page, its content and the cross-reference table at finish(). A writer that reported an error writes nothing
// more.
class PdfPageWriter {
public:
    // Starts a page of the layout's paper (its imageRect is not used). Check error() for a layout that cannot
    // make a page.
    PdfPageWriter(PdfSink sink, const PdfPageLayout& layout);
    ~PdfPageWriter();
    PdfPageWriter(const PdfPageWriter&) = delete;
    PdfPageWriter& operator=(const PdfPageWriter&) = delete;

    // Adds one image drawn into `rect` (points on the page as seen, origin top-left, y down). 8- and 16-bit
    // samples keep their depth (float becomes 16-bit); alpha is composited over white; gray and RGB images are
    // /DeviceGray and /DeviceRGB, ICC-tagged ones /ICCBased with their profile (written once for images that
    // share it). `interpolate` sets the image's /Interpolate flag (smooth scaling by the reader).
    std::optional<std::string> addImage(const imaging::BandSource& source, const PointRect& rect,
                                        bool interpolate = false);
    // Writes the page, which draws the images in the order they were added, clipped to the layout's clip.
    std::optional<std::string> finish();

    // The first error so far.
    const std::optional<std::string>& error() const { return error_; }
    int imageCount() const;

    // Writes a whole page carrying one image at layout.imageRect. MediaBox is the portrait paper size;
    // landscape pages carry /Rotate 90. Returns the error text, or nothing on success.
    static std::optional<std::string> write(const imaging::BandSource& source, const PdfPageLayout& layout,
                                            const PdfSink& sink);

private:
    struct State;
    std::unique_ptr<State> state_;
    std::optional<std::string> error_;
};

// Adds a page's images to its writer; returns the error text, or nothing.
using PdfPageDrawing = std::function<std::optional<std::string>(PdfPageWriter& writer)>;

// Writes the page to a new file (which must not exist). On failure returns the error text: the writer's own,
// or, when the file cannot be made or written, one naming the folder and the system's reason (a full or
// read-only disk).
std::optional<std::string> writePdfFile(const imaging::BandSource& source, const PdfPageLayout& layout,
                                        const std::filesystem::path& file);
// The same for a page of the layout's paper whose images `draw` adds.
std::optional<std::string> writePdfFile(const std::filesystem::path& file, const PdfPageLayout& layout,
                                        const PdfPageDrawing& draw);

// The job options of a ticket: its printSettings, "media" (the paper keyword) and "copies".
std::vector<std::pair<std::string, std::string>> ticketJobOptions(const PrintTicket& ticket);

// Builds the page in a page folder (a failed build opens no job), then sends it to the ticket's queue as one
// Print-Job request (sendPdfJob). Job options: ticketJobOptions, and "cm-calibration" "true" when `unmanaged`
// (the samples are device values already).
SubmitResult submitPage(const PrintTicket& ticket, std::string_view title, const imaging::BandSource& source,
                        const PointRect& imageRect, bool unmanaged);
// The same road for a page of the ticket's paper whose images `draw` adds, clipped to `clipRect` (points on
// the page as seen; default the whole page).
SubmitResult submitDrawnPage(const PrintTicket& ticket, std::string_view title, const PdfPageDrawing& draw,
                             bool unmanaged, const std::optional<PointRect>& clipRect = std::nullopt,
                             const SubmitLimits& limits = submitLimits());

}  // namespace printing
