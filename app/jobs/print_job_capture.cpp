/*
 * Turns a sheet and its print ticket into a job-history record, and turns a stored record back
 * into a sheet. Capturing stores a job in two forms: plain columns, and JSON texts for the page
 * settings, the ticket and each placed image. Reopening prefers the JSON and rebuilds from the
 * columns when a record is absent, but page settings that are present and unreadable stop the job
 * instead of being guessed. Reopening also needs a decoded ticket, which printInfo() gets from the
 * record. The rest makes JPEG thumbnails of sheets and pictures and the short texts that describe
 * a job.
 */
#include "app/jobs/print_job_capture.h"

#include "app/color/gradient_map_filter.h"
#include "app/jobs/thumbnail_codec.h"
#include "app/sheet/sheet_document_json.h"
#include "app/sheet/source_image_cache.h"
#include "platform/imaging/band_rendering.h"
#include "platform/imaging/geometry.h"
#include "platform/imaging/icc.h"
#include "platform/files.h"
#include "platform/imaging/image_files.h"
#include "platform/json.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <system_error>

using namespace color;

namespace jobs {

using namespace documents;
using namespace sheet;

namespace PrintJobCapture {

namespace {

// Only spaces and tabs count as blank, so a line break makes a text non-blank. Empty text is
// blank, because the search finds nothing in it.
bool isBlank(const std::string& text) {
    return text.find_first_not_of(" \t") == std::string::npos;
}

// Folds empty text into absent, so that callers have one case to test before they add a part to a
// joined line.
std::optional<std::string> nonEmpty(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    return text;
}

SQLBlob bytesOf(const std::string& text) {
    return SQLBlob(text.begin(), text.end());
}

// A local file URL for a stored path; relative paths are taken from the current folder, as a file URL is.
FileURL fileURLForPath(const std::string& path) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(path), error);
    // A path that cannot be made absolute becomes the root folder instead of an error, so one bad
    // row does not stop the other images of a job from being rebuilt.
    if (error || absolute.empty()) absolute = "/";
    try {
        return FileURL(absolute);
    } catch (const FileURLError&) {
        return FileURL(std::filesystem::path("/"));
    }
}

// The page as the ticket lays it out: the paper and its printable area turned for landscape (the portrait
// bottom edge becomes the left edge).
std::pair<PageSize, PageRect> orientedPage(const printing::PrintTicket& ticket) {
    const printing::TicketPaper& paper = ticket.paper;
    PageRect imageable{paper.imageable.x, paper.imageable.y, paper.imageable.width, paper.imageable.height};
    // A ticket whose printable area has no width or no height is treated as printable to the
    // paper's edges; otherwise the rebuilt sheet would have no usable area.
    if (imageable.width() <= 0 || imageable.height() <= 0) imageable = PageRect{0, 0, paper.width, paper.height};
    if (ticket.orientation != printing::PageOrientation::landscape) {
        return {PageSize{paper.width, paper.height}, imageable};
    }
    // For paper 612 x 792 with a printable area at (18, 36) of 576 x 720, landscape gives x = 36,
    // y = 612 - 594 = 18 and a size of 720 x 576, on a page of 792 x 612.
    const PageRect turned{imageable.minY(), paper.width - imageable.maxX(), imageable.height(), imageable.width()};
    return {PageSize{paper.height, paper.width}, turned};
}

// Accepts one leading sign followed by digits. Empty text and a lone sign both fail, since no
// characters are left after the sign.
bool isWholeDecimalInteger(const std::string& text) {
    std::size_t start = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
    if (start == text.size()) return false;
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(start), text.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// The first image's file name without its extension, with a count of the rest: three images
// starting with "a.tif" give "a + 2 more". A sheet without images has no name.
std::optional<std::string> jobName(const SheetDocument& document) {
    if (document.images.empty()) return std::nullopt;
    std::string name = document.images.front().sourceURL.path().stem().string();
    if (document.images.size() >= 2) name += " + " + std::to_string(document.images.size() - 1) + " more";
    return name;
}

// The first setting wins if it names a curve. Its "-" and the second setting's "None" mean no
// choice, as does blank text, and a first setting without a choice falls through to the second
// instead of ending the search.
std::optional<std::string> qtrCurve(const printing::PrintTicket& ticket) {
    if (const auto found = ticket.printSettings.find("ripCurve1"); found != ticket.printSettings.end()) {
        if (found->second != "-" && !isBlank(found->second)) return found->second;
    }
    if (const auto found = ticket.printSettings.find("PellorCurveSet"); found != ticket.printSettings.end()) {
        if (found->second != "None" && !isBlank(found->second)) return found->second;
    }
    return std::nullopt;
}

// Fills the columns from the sheet and from the ticket's summary, then adds one row per image in
// sheet order. Either lookup may be empty or find nothing: without a pixel size the row keeps the
// whole frame and has no scale, and without a source resolution a default is used.
CapturedJob capture(const SheetDocument& document, const printing::PrintTicket& ticket, const std::string& sourceApp,
                    const std::string& status, const PixelSizeLookup& pixelSize,
                    const SourceResolutionLookup& sourceResolution, const TicketServices& services) {
    CapturedJob job;
    PrintJobRecord& record = job.record;
    const TicketSummary summary = services.ticketSummary(ticket);
    record.createdAt = currentJobTime();
    record.sourceApp = sourceApp;
    record.status = status;
    record.jobName = jobName(document);
    record.paperSize = summary.paper;
    record.mediaName = summary.mediaName;
    record.quality = summary.quality;
    record.qtrCurve = qtrCurve(ticket);

    // The record names the colour path the page is printed through, not one the sheet keeps for another mode.
    const SheetLayout& layout = document.layout;
    // Gray leaves the profile absent, and document() reads an absent profile back as gray. The two
    // fixed texts here are compared literally in document(), so a change to either must be made in
    // both places, and jobs already stored would still carry the old text.
    switch (layout.printedPixelColorMode()) {
        case PixelColorMode::grayGamma22:
            break;
        case PixelColorMode::printerManagedRGB:
            record.profile = "Printer Managed";
            break;
        case PixelColorMode::appManagedRGB:
            record.profile = layout.colorProfilePath;
            record.intent = std::string(rawValue(layout.colorIntent));
            break;
        case PixelColorMode::unmanagedDeviceRGB:
            record.profile = "No Color Management";
            break;
    }

    // Holds the page without its images, which are stored as rows below. It is absent when the
    // settings cannot be written as JSON, and document() then rebuilds the page from the ticket
    // and columns.
    record.sheetSettings = sheetSettingsRecord(document);

    // The ticket is kept as its own JSON text; one too large to read back is not kept at all.
    const std::string encoded = ticket.encoded();
    if (encoded.size() <= printing::PrintTicket::maximumBytes) record.vendorBlob = bytesOf(encoded);

    for (const PlacedImage& image : document.images) {
        PrintJobImage row;
        std::optional<PageSize> pixels = pixelSize ? pixelSize(image.sourceURL) : std::nullopt;
        // An odd number of quarter turns puts the picture on its side, so its pixel width and
        // height are swapped to compare with the frame, which is already in page direction.
        const bool swapped = image.rotationQuarterTurns % 2 == 1;
        if (pixels && swapped) std::swap(pixels->width, pixels->height);

        PageRect content = image.frame;
        if (pixels && pixels->width > 0 && pixels->height > 0) {
            // Fits the picture inside its frame, keeping its proportions, and centres it. Pixels
            // of 3000 x 2000 in a 300 x 300 frame at (0, 0) give s = 0.1, a size of 300 x 200 and
            // an origin of (0, 50).
            const double s = std::min(image.frame.size.width / pixels->width, image.frame.size.height / pixels->height);
            const PageSize size{pixels->width * s, pixels->height * s};
            content =
                PageRect{image.frame.origin.x + (image.frame.size.width - size.width) / 2,
                         image.frame.origin.y + (image.frame.size.height - size.height) / 2, size.width, size.height};
        }
        if (pixels && content.size.width > 0) {
            // Page lengths are in points, 72 to the inch. Those 3000 pixels across 300 points make
            // 720 pixels per inch.
            const double ppi = pixels->width / (content.size.width / 72.0);
            if (ppi > 0) {
                const std::optional<PageSize> dpi = sourceResolution ? sourceResolution(image.sourceURL) : std::nullopt;
                // The file's resolution is swapped along with its sides, so the value used belongs
                // to the direction that now runs across the page.
                double resolution = dpi ? (swapped ? dpi->height : dpi->width) : 0;
                // Written as a negated test so that NaN takes the default as well as zero and
                // negative values. With 360 and a printed density of 720 the scale is 360 * 100 /
                // 720 = 50 percent.
                if (!(resolution > 0)) resolution = 360;
                row.scale = resolution * 100 / ppi;
            }
        }
        // The columns hold the fitted picture rectangle, not the frame it was placed in. A sheet
        // rebuilt from columns therefore gets frames that hug the pictures; the exact frame
        // survives only in the placement record.
        row.filePath = image.sourceURL.pathString();
        row.x = content.origin.x;
        row.y = content.origin.y;
        row.w = content.size.width;
        row.h = content.size.height;
        row.marginTop = image.margins.top;
        row.marginRight = image.margins.right;
        row.marginBottom = image.margins.bottom;
        row.marginLeft = image.margins.left;
        row.markStyle = std::string(rawValue(image.markStyle));
        try {
            row.placement = bytesOf(toJsonText(image));
        } catch (const std::exception&) {
            // A value JSON cannot hold (NaN, broken text): the row is rebuilt from its columns when read.
        }
        job.images.push_back(std::move(row));
    }
    return job;
}

// Keeps the order of the rows, which is the order capture() wrote the images in.
std::vector<PlacedImage> placedImages(const std::vector<PrintJobImage>& images) {
    std::vector<PlacedImage> result;
    result.reserve(images.size());
    for (const PrintJobImage& image : images) result.push_back(placedImage(image));
    return result;
}

// Uses the stored placement record when it can be read, and otherwise the columns. A record that
// fails to parse is not reported, because the columns are enough to place the picture, though its
// rotation then has to be inferred.
PlacedImage placedImage(const PrintJobImage& image) {
    if (image.placement) {
        try {
            const std::string text(image.placement->begin(), image.placement->end());
            PlacedImage placed = placedImageFromJsonText(text);
            // The path column overrides the path inside the record, so a row whose column has been
            // changed opens the file it now names.
            placed.sourceURL = fileURLForPath(image.filePath);
            return placed.withNewID();
        } catch (const std::exception&) {
            // Damaged or foreign placement: rebuilt from the columns below.
        }
    }
    PlacedImage placed{.id = UUID::random(), .sourceURL = fileURLForPath(image.filePath)};
    placed.frame = PageRect{image.x, image.y, image.w, image.h};
    placed.rotationQuarterTurns = inferredQuarterTurns(image);
    // The initializer takes top, left, bottom, right, while the row lists its margins as top,
    // right, bottom, left. Copying them in row order would swap the sides.
    placed.margins = MarginInsets{image.marginTop, image.marginLeft, image.marginBottom, image.marginRight};
    // A mark style this code does not know becomes none, so the image is still placed, without
    // trim marks.
    placed.markStyle = trimMarkStyleFromRawValue(image.markStyle).value_or(TrimMarkStyle::none);
    return placed;
}

// The columns hold no rotation, so it is inferred by comparing the shape of the file with that of
// the placed rectangle. A file of 4000 x 3000 placed at 150 x 200 is landscape against portrait,
// which gives 1. Sides within 2 percent of each other count as square and give 0, as does a file
// that cannot be probed. The answer is only ever 0 or 1: a half turn looks like none, and three
// quarter turns look like one.
int inferredQuarterTurns(const PrintJobImage& image) {
    if (!(image.w > 0 && image.h > 0)) return 0;
    const auto info = imaging::probeImageFile(image.filePath);
    if (!info) return 0;
    const double pw = info->width, ph = info->height;
    const double w = image.w, h = image.h;
    return ((w > 1.02 * h && ph > 1.02 * pw) || (h > 1.02 * w && pw > 1.02 * ph)) ? 1 : 0;
}

// Works on a copy so that the caller's sheet keeps its images. The version is written beside the
// sheet, not inside it, so a reader can reject a newer record before it interprets any of the
// sheet's fields.
std::optional<SQLBlob> sheetSettingsRecord(const SheetDocument& document) {
    SheetDocument settings = document;
    settings.images.clear();
    try {
        platform::Json record = platform::Json::object();
        record["version"] = sheetSettingsVersion;
        record["sheet"] = toJson(settings);
        return bytesOf(platform::encodeJson(record));
    } catch (const std::exception&) {
        return std::nullopt;  // a value JSON cannot hold: the job prints as jobs without the record do
    }
}

// Has three outcomes: neither field set when the job has no record, the sheet when it was read, or
// the problem text when it was not. Failures inside are thrown as exceptions and turned into that
// text at the end, so callers test the fields and need no handler for a damaged record.
StoredSheetSettings storedSheetSettings(const PrintJobRecord& job) {
    StoredSheetSettings stored;
    if (!job.sheetSettings) return stored;
    try {
        // This build writes a few kilobytes; a record far larger is not one it wrote, and is not parsed.
        if (job.sheetSettings->size() > platform::maximumDocumentBytes)
            throw std::runtime_error("the record is larger than " +
                                     std::to_string(platform::maximumDocumentBytes >> 20) + " MB");
        platform::Json record;
        try {
            record = platform::parseJson(std::string_view(reinterpret_cast<const char*>(job.sheetSettings->data()),
                                                          job.sheetSettings->size()));
        } catch (const platform::JsonError& error) {
            throw std::runtime_error(std::string("not valid JSON: ") + error.what());
        }
        if (!record.is_object()) throw std::runtime_error("not a JSON object");
        const auto version = record.find("version");
        if (version == record.end() || !version->is_number_integer())
            throw std::runtime_error("version: missing or not a whole number");
        // Versions above what a signed 64-bit number holds arrive unsigned: they are newer all the same.
        const bool newer = version->is_number_unsigned()
                               ? version->get<std::uint64_t>() > static_cast<std::uint64_t>(sheetSettingsVersion)
                               : version->get<std::int64_t>() > sheetSettingsVersion;
        // This must come before the signed read below. An unsigned version that gets past it is no
        // larger than the current one, so it fits a signed 64-bit number.
        if (newer) {
            stored.problem = newerSheetSettingsReason;
            return stored;
        }
        if (version->get<std::int64_t>() < 1)
            throw std::runtime_error("version " + std::to_string(version->get<std::int64_t>()) +
                                     " was never written");
        const auto sheet = record.find("sheet");
        if (sheet == record.end()) throw std::runtime_error("sheet: missing");
        SheetDocument read;
        try {
            read = sheetDocumentFromJson(*sheet);
        } catch (const SheetJSONError& error) {
            // The prefix makes the key path in the message start at the top of the record instead
            // of at the sheet object.
            throw std::runtime_error("sheet." + std::string(error.what()));
        }
        // Images come only from the job's rows, so any found in the record are dropped. The result
        // is stored after this last step, which means a failed read leaves no partial sheet
        // behind.
        read.images.clear();
        stored.sheet = std::move(read);
    } catch (const std::exception& error) {
        stored.problem = unreadableSheetSettingsReason(error.what());
    }
    return stored;
}

// The reason is placed inside brackets in the middle of a sentence, so it should be a phrase
// without a closing full stop.
std::string unreadableSheetSettingsReason(std::string_view why) {
    return "the stored page settings could not be read (" + std::string(why) +
           "); open the sheet and queue it again";
}

// A record that exists but cannot be read gives no sheet: falling back to the columns could print
// a page that differs from the one queued. Only a job with no record at all is rebuilt from the
// ticket and columns.
std::optional<SheetDocument> document(const PrintJobRecord& job, const std::vector<PrintJobImage>& images,
                                      const printing::PrintTicket& ticket) {
    StoredSheetSettings stored = storedSheetSettings(job);
    if (stored.problem) return std::nullopt;
    if (stored.sheet) {
        // The printer profile is checked by the render, as Print… checks it: only a page that is converted
        // through it fails on it, with the same reason on both roads.
        SheetDocument sheet = std::move(*stored.sheet);
        sheet.images = placedImages(images);
        return sheet;
    }

    SheetDocument sheet;
    SheetLayout& layout = sheet.layout;
    // Starts from complete defaults and then replaces what the ticket or the columns determine, so
    // fields that neither of them covers still hold usable values.
    layout = SheetLayout::letterDefault();
    const auto [paper, imageable] = orientedPage(ticket);
    layout.paperSize = paper;
    layout.imageableBounds = imageable;
    layout.orientation = ticket.orientation == printing::PageOrientation::landscape ? PaperOrientation::landscape
                                                                                    : PaperOrientation::portrait;
    layout.outputMode = SheetOutputMode::positivePrint;
    layout.showRegistrationMarks = false;
    layout.showProfileLabels = false;
    layout.mirrorDefault = false;

    // Reverses the mapping in capture(): absent is gray, the two fixed texts are modes, and any
    // other text is taken as a profile path.
    if (!job.profile) {
        layout.pixelColorMode = PixelColorMode::grayGamma22;
    } else if (*job.profile == "Printer Managed") {
        layout.pixelColorMode = PixelColorMode::printerManagedRGB;
    } else if (*job.profile == "No Color Management") {
        layout.pixelColorMode = PixelColorMode::unmanagedDeviceRGB;
    } else {
        // Whether the path still names a usable profile is the render's to say, as for every sheet.
        layout.pixelColorMode = PixelColorMode::appManagedRGB;
        layout.colorProfilePath = *job.profile;
        // A missing intent and one whose text is not recognised both become relative colorimetric,
        // so an unknown name does not stop the job from opening.
        layout.colorIntent =
            job.intent
                ? pellorRenderingIntentFromRawValue(*job.intent).value_or(PellorRenderingIntent::relativeColorimetric)
                : PellorRenderingIntent::relativeColorimetric;
    }
    sheet.images = placedImages(images);
    sheet.defaultProfile = std::nullopt;
    sheet.defaultProcessKind = ProcessKind::negative;
    return sheet;
}

// Joins colour handling, media and quality, in that order, leaving out whatever is missing. A
// profile at "/p/Matte.icc" with media "12" gives "Matte", the intent in brackets, then "Media
// 12". Gray adds no part, so a gray job without media or quality has no summary.
std::optional<std::string> colorManagementSummary(const SheetLayout& layout, const printing::PrintTicket& ticket,
                                                  const TicketServices& services) {
    std::vector<std::string> parts;
    switch (layout.printedPixelColorMode()) {
        case PixelColorMode::printerManagedRGB:
            parts.emplace_back("Printer Managed");
            break;
        case PixelColorMode::appManagedRGB:
            if (layout.colorProfilePath) {
                parts.push_back(std::filesystem::path(*layout.colorProfilePath).stem().string() + " (" +
                                std::string(rawValue(layout.colorIntent)) + ")");
            }
            break;
        case PixelColorMode::unmanagedDeviceRGB:
            parts.emplace_back("No Color Management");
            break;
        case PixelColorMode::grayGamma22:
            break;
    }
    const TicketSummary summary = services.ticketSummary(ticket);
    if (const auto media = nonEmpty(summary.mediaName)) {
        // A medium known only by a number would mean little on its own in the joined line, so it
        // gets a label; a named medium is shown as it is.
        parts.push_back(isWholeDecimalInteger(*media) ? "Media " + *media : *media);
    }
    if (const auto quality = nonEmpty(summary.quality)) parts.push_back(*quality);
    if (parts.empty()) return std::nullopt;
    std::string joined = parts.front();
    for (std::size_t i = 1; i < parts.size(); ++i) joined += " · " + parts[i];
    return joined;
}

// The size is tested before the bytes are copied into text. It is the same limit capture() applies
// when storing a ticket, so no ticket stored there is refused here for its size.
std::optional<printing::PrintTicket> printInfo(const PrintJobRecord& job) {
    if (!job.vendorBlob) return std::nullopt;
    // Only a print ticket is ever read back; anything else (an old archive from another system included) is
    // no ticket, and nothing is ever unarchived.
    if (job.vendorBlob->size() > printing::PrintTicket::maximumBytes) return std::nullopt;
    const std::string text(job.vendorBlob->begin(), job.vendorBlob->end());
    return printing::PrintTicket::decode(text);
}

// Compares through the columns captured with the job, not through its stored ticket, so it also
// works for a job whose ticket was too large to keep. The name falls back to "job" so that the
// preset has one.
std::vector<std::string> ticketDrift(const PrintJobRecord& job, const printing::PrintTicket& current,
                                     const TicketServices& services) {
    MediaPreset saved;
    saved.name = job.jobName.value_or("job");
    saved.paperSize = job.paperSize;
    saved.mediaName = job.mediaName;
    saved.quality = job.quality;
    return services.ticketDriftReport(saved, current);
}

// Picks the resolution from the longer side, so sheets of different sizes give thumbnails of
// similar pixel size. A 612 x 792 page gives 46080 / 792, about 58.2, which is 640 pixels along
// the long side at 72 points to the inch. Sides over 1920 points hit the floor of 24 and give
// larger images. Zero, negative, NaN and infinite sizes give no resolution.
std::optional<double> sheetThumbnailResolution(const SheetLayout& layout) {
    const double width = layout.paperSize.width, height = layout.paperSize.height;
    if (!(width > 0 && height > 0) || !std::isfinite(width) || !std::isfinite(height)) return std::nullopt;
    return std::max(24.0, 46080.0 / std::max(width, height));
}

// Renders the whole sheet at the reduced resolution, tones it where that applies and encodes it.
// An unusable paper size, an empty callback or an empty render gives no thumbnail.
std::optional<SQLBlob> sheetThumbnailJPEG(const SheetDocument& document, const SheetThumbnailRender& render) {
    const auto resolution = sheetThumbnailResolution(document.layout);
    if (!resolution || !render) return std::nullopt;
    std::optional<imaging::Image> rendered = render(document, *resolution);
    if (!rendered || rendered->empty()) return std::nullopt;
    // A gray positive through the RIP is shown in the tone of its curve; a colour page is shown as it prints.
    const PixelColorMode printed = document.layout.printedPixelColorMode();
    const bool colorPage = printed == PixelColorMode::printerManagedRGB || printed == PixelColorMode::appManagedRGB;
    if (document.layout.outputMode == SheetOutputMode::qtrPositive && !colorPage) {
        // Without a usable ramp the untoned render below is encoded instead, so a missing profile
        // costs the tone and not the thumbnail.
        if (auto toned = tonedThumbnail(*rendered, document)) return jpegData(*toned, thumbnailJPEGQuality);
    }
    return jpegData(*rendered, thumbnailJPEGQuality);
}

std::optional<imaging::Image> defaultReducedImageReader(const std::filesystem::path& path, int maxPixelSize) {
    // The source-image cache's preview decoder streams the file's rows through its area reducer (JPEG at a
    // reduced DCT scale), applies the orientation and flattens transparency, so no full-resolution copy of the
    // picture is ever held.
    const auto entry = SourceImageCache::decode(path, maxPixelSize);
    if (!entry || !entry->preview || entry->preview->empty()) return std::nullopt;
    // The preview belongs to the cache entry, so the caller gets its own copy and the entry's
    // pixels are left in place.
    auto copy = entry->preview->clone();
    if (!copy) return std::nullopt;
    return std::move(*copy);
}

// JPEG files always take the reduced JPEG reader, even when the caller passes a reader, and a
// failure there is not retried through the other one. The passed reader, or the default if it is
// empty, serves the remaining formats.
std::optional<SQLBlob> imageThumbnailJPEG(const std::filesystem::path& path, const ReducedImageReader& reader) {
    const auto info = imaging::probeImageFile(path);
    if (!info) return std::nullopt;
    std::optional<imaging::Image> thumbnail;
    if (info->format == imaging::ImageFileFormat::jpeg) {
        thumbnail = jobthumbs::readReducedJPEG(path, imageThumbnailMaxPixelSize);
        if (thumbnail) {
            // The orientation is applied here for JPEG only. The default reader for other formats
            // has already applied it, and doing so again would turn the picture twice.
            auto turned = imaging::oriented(std::move(*thumbnail), info->orientation);
            if (!turned) return std::nullopt;
            thumbnail = std::move(*turned);
        }
    } else {
        thumbnail = reader ? reader(path, imageThumbnailMaxPixelSize)
                           : defaultReducedImageReader(path, imageThumbnailMaxPixelSize);
    }
    if (!thumbnail || thumbnail->empty()) return std::nullopt;
    return jpegData(*thumbnail, thumbnailJPEGQuality);
}

// Positive output takes only the document's default profile, even if the image has its own. Other
// output prefers the image's profile and uses the default when there is none.
std::optional<std::vector<CIELab>> printRamp(const PlacedImage& image, const SheetDocument& document) {
    const std::optional<TileProfile>& profile = document.layout.isPositiveOutput()
                                                    ? document.defaultProfile
                                                    : (image.profile ? image.profile : document.defaultProfile);
    if (!profile || !profile->ramps) return std::nullopt;
    return profile->ramps->printRamp();
}

// The first placed image with a non-empty ramp sets the tone of the whole thumbnail, since one
// gradient is applied to the finished page and not to each picture.
std::optional<imaging::Image> tonedThumbnail(const imaging::Image& image, const SheetDocument& document) {
    std::optional<std::vector<CIELab>> ramp;
    for (const PlacedImage& placed : document.images) {
        auto candidate = printRamp(placed, document);
        if (candidate && !candidate->empty()) {
            ramp = std::move(candidate);
            break;
        }
    }
    if (!ramp) return std::nullopt;
    // The filter takes shared ownership of its input, while the caller still owns this image and
    // may encode it untoned, so the filter is given a copy.
    auto copy = image.clone();
    if (!copy) return std::nullopt;
    HMGradientMapFilter filter;
    filter.applyLabRamp(*ramp, std::make_shared<const imaging::Image>(std::move(*copy)));
    if (!filter.outputImage) return std::nullopt;
    auto rendered = imaging::renderImage(*filter.outputImage);
    if (!rendered) return std::nullopt;
    return std::move(*rendered);
}

// Converts the picture to 8-bit sRGB in bands, flattens it onto white because JPEG has no alpha,
// and encodes the result. An empty picture, a failed allocation or a failed conversion gives no
// data.
std::optional<SQLBlob> jpegData(const imaging::BandSource& image, double quality) {
    const int width = image.width(), height = image.height();
    if (width <= 0 || height <= 0) return std::nullopt;
    auto target = imaging::Image::create(width, height, imaging::PixelFormat::rgba8());
    if (!target) return std::nullopt;
    const int bandRows = imaging::bandRowsForByteLimit(target->rowBytes() * 2);
    if (!imaging::renderConvertedInBands(image, imaging::ColorTag::sRGB(), target->mutableView(), INTENT_PERCEPTUAL,
                                         bandRows)) {
        return std::nullopt;
    }
    // Opaque white under the picture, alpha dropped.
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = target->row(y);
        // The factors are widened before they are multiplied: a picture of 30000 x 30000 needs 2.7
        // billion bytes, more than a 32-bit int can hold.
        std::uint8_t* out = &rgb[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3];
        for (int x = 0; x < width; ++x) {
            const unsigned a = in[x * 4 + 3];
            for (int c = 0; c < 3; ++c) {
                // Blends a colour that is not premultiplied over white, with 127 added so the
                // division rounds to the nearest. A value of 100 at alpha 128 gives (12800 + 32385
                // + 127) / 255 = 177. Alpha 0 gives 255 and alpha 255 leaves the value unchanged.
                out[x * 3 + c] = static_cast<std::uint8_t>((in[x * 4 + c] * a + 255u * (255u - a) + 127u) / 255u);
            }
        }
    }
    // Quality arrives as 0 to 1 and is clamped before it is scaled to 0 to 100. Rounding matters
    // because 0.29 * 100 falls just below 29 in floating point and would be cut to 28.
    const int jpegQuality = static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100));
    return jobthumbs::encodeJPEG(rgb.data(), width, height, jpegQuality);
}

}  // namespace PrintJobCapture

}  // namespace jobs
