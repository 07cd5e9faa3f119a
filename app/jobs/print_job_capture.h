// Translation between the print layout window's state (a sheet and its print ticket) and a stored print job:
// capturing a printed or queued sheet, its thumbnails, and rebuilding a printable sheet, the saved ticket and
// a drift report from a stored job. Stateless; nothing here throws: what cannot be encoded, decoded or read is
// left absent (or rebuilt from the row's columns, for a placement).
#pragma once

#include "app/jobs/print_job_store.h"
#include "app/jobs/ticket_services.h"
#include "app/sheet/sheet_document.h"
#include "platform/imaging/image.h"
#include "platform/printing/print_ticket.h"
#include "shared/documents/cielab.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace jobs {

struct CapturedJob {
    PrintJobRecord record;
    std::vector<PrintJobImage> images;  // document order
};

// Pixel size of a decoded source image (width, height), absent while it is not decoded.
using PixelSizeLookup = std::function<std::optional<sheet::PageSize>(const sheet::FileURL&)>;
// Source resolution in pixels per inch (horizontal, vertical), absent when the file states none.
using SourceResolutionLookup = std::function<std::optional<sheet::PageSize>(const sheet::FileURL&)>;

// Renders a whole sheet in 8 bits per component at the given pixels per inch from preview-sized sources, for
// the thumbnail; absent when the render fails or was cancelled. The window binds it to its sheet renderer and
// source-image cache.
using SheetThumbnailRender =
    std::function<std::optional<imaging::Image>(const sheet::SheetDocument& document, double pixelsPerInch)>;

// Reads an image file reduced so that its longer side is at most `maxPixelSize`, as it is meant to be seen
// (orientation applied); absent when the file cannot be read.
using ReducedImageReader =
    std::function<std::optional<imaging::Image>(const std::filesystem::path& path, int maxPixelSize)>;

namespace PrintJobCapture {

inline constexpr int imageThumbnailMaxPixelSize = 192;
inline constexpr double thumbnailJPEGQuality = 0.8;

// The record and image rows of a sheet printed or queued with this ticket. Touches no store.
CapturedJob capture(const sheet::SheetDocument& document, const printing::PrintTicket& ticket,
                    const std::string& sourceApp, const std::string& status, const PixelSizeLookup& pixelSize,
                    const SourceResolutionLookup& sourceResolution, const TicketServices& services);

// "portrait", "portrait + 2 more"; absent without images.
std::optional<std::string> jobName(const sheet::SheetDocument& document);
// "ripCurve1" unless it is "-" or blank, else "PellorCurveSet" unless it is "None" or blank, else absent.
std::optional<std::string> qtrCurve(const printing::PrintTicket& ticket);

std::vector<sheet::PlacedImage> placedImages(const std::vector<PrintJobImage>& images);
// The stored placement with the row's file and a fresh id; a row whose placement is absent or does not decode
// is rebuilt from its columns.
sheet::PlacedImage placedImage(const PrintJobImage& image);
// 1 when the frame and the file's pixels are oriented differently by more than 2 %, else 0 (also when the file
// cannot be read).
int inferredQuarterTurns(const PrintJobImage& image);

// The version of the sheet-settings record this build writes; a record of a later version is not read.
inline constexpr int sheetSettingsVersion = 1;

// The sheet-wide settings of a sheet as the job record keeps them: the JSON text
// {"version": 1, "sheet": <the sheet document without its images>}; absent when a value cannot be written.
std::optional<documents::SQLBlob> sheetSettingsRecord(const sheet::SheetDocument& document);

// What a job's sheet-settings record holds.
struct StoredSheetSettings {
    std::optional<sheet::SheetDocument> sheet{};  // layout, default correction and process; no images
    // Why a record that is there cannot be used (damaged, cut short, too large, of a version this build does not
    // read), as the reason a queued job fails with; absent when the record was read or the job has none.
    std::optional<std::string> problem{};
};
StoredSheetSettings storedSheetSettings(const PrintJobRecord& job);

// The reasons a job whose record cannot be used fails with: the sheet is laid out anew rather than printed as
// a guess.
inline constexpr const char* newerSheetSettingsReason =
    "the stored page settings were written by a newer version of the program; open the sheet and queue it again";
// "the stored page settings could not be read (<why>); open the sheet and queue it again"
std::string unreadableSheetSettingsReason(std::string_view why);

// A printable sheet for a stored job: the job's stored sheet settings with its placed images. A job stored before
// the settings were kept is rebuilt as an unmirrored positive without overlays or default correction, its colour
// path taken from the profile and intent texts and its paper from the ticket. Absent when its settings record is
// there but cannot be used (see storedSheetSettings). A printer profile that is gone or unusable is refused by
// the render, as it is for Print…, and only when the page is converted through it.
std::optional<sheet::SheetDocument> document(const PrintJobRecord& job, const std::vector<PrintJobImage>& images,
                                             const printing::PrintTicket& ticket);

// "Printer Managed · Media 3 · High": colour, media and quality parts; absent with no part.
std::optional<std::string> colorManagementSummary(const sheet::SheetLayout& layout, const printing::PrintTicket& ticket,
                                                  const TicketServices& services);

// The stored ticket, decoded strictly; absent without a blob or for anything that is not a print ticket.
std::optional<printing::PrintTicket> printInfo(const PrintJobRecord& job);
std::vector<std::string> ticketDrift(const PrintJobRecord& job, const printing::PrintTicket& current,
                                     const TicketServices& services);

// Thumbnail resolution of a sheet: its longer side 640 pixels, never under 24 pixels per inch; absent for
// paper without a positive width and height.
std::optional<double> sheetThumbnailResolution(const sheet::SheetLayout& layout);
// JPEG of the whole sheet (toned for RIP positives); absent when the paper is empty or nothing renders.
std::optional<documents::SQLBlob> sheetThumbnailJPEG(const sheet::SheetDocument& document,
                                                     const SheetThumbnailRender& render);
// JPEG of an image file at most 192 pixels on its longer side, oriented; absent when it cannot be read.
// JPEG files are decoded at a reduced DCT scale; other formats go through `reader` (default:
// defaultReducedImageReader).
std::optional<documents::SQLBlob> imageThumbnailJPEG(const std::filesystem::path& path,
                                                     const ReducedImageReader& reader = {});
// The reader used for TIFF and PNG thumbnails when none is given.
std::optional<imaging::Image> defaultReducedImageReader(const std::filesystem::path& path, int maxPixelSize);

// The soft-proof print ramp of an image's effective profile; absent without profile or ramps.
std::optional<std::vector<documents::CIELab>> printRamp(const sheet::PlacedImage& image,
                                                        const sheet::SheetDocument& document);
// The image mapped through the first non-empty print ramp of the sheet's images; absent without one.
std::optional<imaging::Image> tonedThumbnail(const imaging::Image& image, const sheet::SheetDocument& document);
// 8-bit sRGB JPEG on opaque white at the given quality (0 … 1); absent on any failure.
std::optional<documents::SQLBlob> jpegData(const imaging::BandSource& image, double quality);

}  // namespace PrintJobCapture

}  // namespace jobs
