// A printed page: one PDF 1.7 page at the exact paper size carrying the rendered sheet at its own bit depth,
// streamed band by band (a 720 ppi sheet is never held twice), and its submission to a print queue.
#pragma once

#include "platform/imaging/image.h"
#include "platform/printing/print_submission.h"
#include "platform/printing/print_ticket.h"

#include <filesystem>
#include <functional>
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
    // top-left, y down. Parts outside the page are clipped.
    PointRect imageRect;
    int compressionLevel = 6;     // zlib level
    std::optional<int> bandRows;  // rows rendered at a time; default: 64 MiB worth
};

class PdfPageWriter {
public:
    // Writes the whole PDF to `sink`. MediaBox is the portrait paper size; landscape pages carry /Rotate 90.
    // 8- and 16-bit samples keep their depth (float becomes 16-bit); alpha is composited over white;
    // gray and RGB images are /DeviceGray and /DeviceRGB, ICC-tagged ones /ICCBased with their profile.
    // Returns the error text, or nothing on success.
    static std::optional<std::string> write(const imaging::BandSource& source, const PdfPageLayout& layout,
                                            const PdfSink& sink);
};

// Writes the page to a new file (which must not exist). On failure returns the error text: the writer's own,
// or, when the file cannot be made or written, one naming the folder and the system's reason (a full or
// read-only disk).
std::optional<std::string> writePdfFile(const imaging::BandSource& source, const PdfPageLayout& layout,
                                        const std::filesystem::path& file);

// The job options of a ticket: its printSettings, "media" (the paper keyword) and "copies".
std::vector<std::pair<std::string, std::string>> ticketJobOptions(const PrintTicket& ticket);

// Builds the page in a page folder (a failed build opens no job), then sends it to the ticket's queue as one
// Print-Job request (sendPdfJob). Job options: ticketJobOptions, and "cm-calibration" "true" when `unmanaged`
// (the samples are device values already).
SubmitResult submitPage(const PrintTicket& ticket, std::string_view title, const imaging::BandSource& source,
                        const PointRect& imageRect, bool unmanaged);

}  // namespace printing
