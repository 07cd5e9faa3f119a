#include "app/sheet/unmanaged_color_target_print.h"

#include "app/sheet/sheet_print_view.h"
#include "platform/imaging/file_io.h"
#include "platform/imaging/image_files.h"
#include "platform/imaging/pixel_conversion.h"
#include "platform/imaging/tiff_common.h"
#include "platform/prompter.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>

namespace {

using imaging::ChannelLayout;
using imaging::Image;
using imaging::PixelFormat;
using imaging::SampleType;

constexpr double kDefaultDPI = 720;
constexpr int kTargetBandRows = 2048;

std::mutex& beepMutex() {
    static std::mutex mutex;
    return mutex;
}

std::function<void()>& beepHook() {
    static std::function<void()> hook;
    return hook;
}

bool positiveFinite(double v) {
    return std::isfinite(v) && v > 0;
}

std::uint8_t sample8(const std::uint8_t* row, SampleType type, std::size_t index) {
    switch (type) {
        case SampleType::u8:
            return row[index];
        case SampleType::u16:
            return imaging::narrow16To8(reinterpret_cast<const std::uint16_t*>(row)[index]);
        case SampleType::f32: {
            const float v = reinterpret_cast<const float*>(row)[index];
            return std::isfinite(v) ? static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)) : 0;
        }
    }
    return 0;
}

// One decoded row as premultiplied RGBA8.
void toDeviceRGBA(const std::uint8_t* row, PixelFormat format, int width, std::uint8_t* out) {
    const int channels = format.channels();
    for (int x = 0; x < width; ++x, out += 4) {
        const std::size_t at = static_cast<std::size_t>(x) * static_cast<std::size_t>(channels);
        if (format.layout == ChannelLayout::gray) {
            out[0] = out[1] = out[2] = sample8(row, format.sampleType, at);
            out[3] = 255;
            continue;
        }
        for (int c = 0; c < 3; ++c) out[c] = sample8(row, format.sampleType, at + static_cast<std::size_t>(c));
        out[3] = format.hasAlpha() ? sample8(row, format.sampleType, at + 3) : 255;
        if (format.hasAlpha() && !format.isPremultiplied() && out[3] != 255) {
            for (int c = 0; c < 3; ++c)
                out[c] = static_cast<std::uint8_t>((static_cast<unsigned>(out[c]) * out[3] + 127u) / 255u);
        }
    }
}

// X and Y resolution of a TIFF's first directory, each on its own (0 when absent or not a number), in pixels
// per inch.
std::pair<double, double> tiffResolution(const std::filesystem::path& path) {
    auto input = imaging::detail::InputBytes::openFile(path);
    if (!input) return {0, 0};
    imaging::detail::TiffMessages messages;
    imaging::detail::TiffFile tif = imaging::detail::openTiffForReading(*input, path.string(), messages, 0);
    if (!tif) return {0, 0};
    std::uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_RESOLUTIONUNIT, &unit);
    const double scale = unit == RESUNIT_CENTIMETER ? 2.54 : unit == RESUNIT_INCH ? 1.0 : 0.0;
    auto field = [&](ttag_t tag) {
        float value = 0;
        if (!TIFFGetField(tif.get(), tag, &value)) return 0.0;
        const double ppi = static_cast<double>(value) * scale;
        return std::isfinite(ppi) ? ppi : 0.0;
    };
    return {field(TIFFTAG_XRESOLUTION), field(TIFFTAG_YRESOLUTION)};
}

// Draws `tile` (premultiplied RGBA8) over `page` (premultiplied RGBA8, rows from the top) where the placement
// puts it: every page pixel whose centre lies inside the placed extent takes the one tile pixel under its
// centre. No value is made that the tile does not hold.
void compositeNearest(Image& page, const imaging::BandSource& tile, const UnmanagedColorTargetPrint::Placement& p) {
    const int tileWidth = tile.width();
    const int tileHeight = tile.height();
    const int pageWidth = page.width();
    const int pageHeight = page.height();
    const double f = p.scale;
    const double left = p.x, bottom = p.y;
    const double right = left + tileWidth * f, top = bottom + tileHeight * f;
    // Page columns (and rows counted upward) whose centre c + 0.5 lies in [left, right).
    auto firstCentreAtOrAfter = [](double edge, int limit) {
        return static_cast<int>(std::clamp(std::ceil(edge - 0.5), 0.0, static_cast<double>(limit)));
    };
    const int c0 = firstCentreAtOrAfter(left, pageWidth), c1 = firstCentreAtOrAfter(right, pageWidth);
    const int u0 = firstCentreAtOrAfter(bottom, pageHeight), u1 = firstCentreAtOrAfter(top, pageHeight);
    if (c0 >= c1 || u0 >= u1) return;

    std::vector<int> columns(static_cast<std::size_t>(c1 - c0));
    for (int c = c0; c < c1; ++c) {
        const double sx = std::floor((c + 0.5 - left) / f);
        columns[static_cast<std::size_t>(c - c0)] = static_cast<int>(std::clamp(sx, 0.0, tileWidth - 1.0));
    }

    // Tile rows are fetched in bands, in order: page rows from the top map to tile rows from the top.
    const int bandRows = std::min(tileHeight, 256);
    auto band = Image::create(tileWidth, bandRows, tile.format(), tile.colorTag());
    if (!band) return;
    int bandStart = -1, bandCount = 0;
    for (int up = u1 - 1; up >= u0; --up) {
        const double sy = std::floor((up + 0.5 - bottom) / f);
        const int tileRow = tileHeight - 1 - static_cast<int>(std::clamp(sy, 0.0, tileHeight - 1.0));
        if (tileRow < bandStart || tileRow >= bandStart + bandCount) {
            bandStart = tileRow;
            bandCount = std::min(bandRows, tileHeight - tileRow);
            if (!tile.renderRows(bandStart, bandCount, band->mutableView().subview({0, 0, tileWidth, bandCount})))
                return;
        }
        const std::uint8_t* source = band->row(tileRow - bandStart);
        std::uint8_t* target = page.row(pageHeight - 1 - up) + static_cast<std::size_t>(c0) * 4;
        for (std::size_t i = 0; i < columns.size(); ++i, target += 4) {
            const std::uint8_t* s = source + static_cast<std::size_t>(columns[i]) * 4;
            const unsigned a = s[3];
            if (a == 255) {
                std::memcpy(target, s, 4);
            } else {
                for (int c = 0; c < 4; ++c)
                    target[c] = static_cast<std::uint8_t>(s[c] + (target[c] * (255u - a) + 127u) / 255u);
            }
        }
    }
}

}  // namespace

void UnmanagedImagePrintView::draw(const printing::PointRect&, printing::PageCanvas& canvas) {
    canvas.setInterpolationQuality(printing::InterpolationQuality::none);
    SheetPrintView::bandedBlit(image_, canvas, kTargetBandRows, bounds());
}

void UnmanagedColorTargetPrint::setBeep(std::function<void()> beep) {
    std::lock_guard lock(beepMutex());
    beepHook() = std::move(beep);
}

void UnmanagedColorTargetPrint::beep() {
    std::function<void()> hook;
    {
        std::lock_guard lock(beepMutex());
        hook = beepHook();
    }
    if (hook) hook();
}

void UnmanagedColorTargetPrint::pickAndPrint(Window window) {
    platform::OpenPanelRequest request;
    request.message = "Pick an ink-separation / calibration target to print UNMANAGED (no color management).";
    request.allowedExtensions = {"tif", "tiff", "png"};
    const std::vector<std::filesystem::path> chosen = platform::Prompter::current().openPanel(request);
    if (chosen.empty()) return;
    print(chosen.front(), window);
}

std::optional<printing::PrintOperationResult> UnmanagedColorTargetPrint::print(const std::filesystem::path& url,
                                                                               Window window) {
    std::optional<Image> loaded = loadUnmanaged(url);
    if (!loaded) {
        beep();
        return std::nullopt;
    }
    const imaging::Resolution dpi = readDPI(url);
    const double width = loaded->width() / dpi.x * 72;
    const double height = loaded->height() / dpi.y * 72;
    auto view = std::make_shared<UnmanagedImagePrintView>(std::make_shared<const Image>(std::move(*loaded)),
                                                          printing::PointRect{0, 0, width, height});

    printing::PrintTicket ticket = printing::sharedPrintTicket();
    ticket.margins = {0, 0, 0, 0};
    ticket.scaling = 1.0;
    ticket.horizontalPagination = printing::Pagination::clip;
    ticket.verticalPagination = printing::Pagination::clip;
    ticket.centeredHorizontally = true;
    ticket.centeredVertically = true;

    printing::PrintOperation operation(view, std::move(ticket));
    operation.showsPrintPanel = true;
    operation.showsProgressPanel = true;
    operation.jobTitle = url.filename().string();
    return operation.run(window ? printing::PrintModality::window : printing::PrintModality::application);
}

std::optional<Image> UnmanagedColorTargetPrint::loadUnmanaged(const std::filesystem::path& url) {
    const auto info = imaging::probeImageFile(url);
    if (!info) return std::nullopt;
    // CMYK and Lab samples would only reach RGB through a colour conversion.
    if (info->colorModel == "cmyk" || info->colorModel == "lab") return std::nullopt;
    imaging::ImageReadOptions options;
    options.applyOrientation = false;
    auto decoded = imaging::readImageFile(url, options);
    if (!decoded) return std::nullopt;
    auto bitmap = Image::create(decoded->width(), decoded->height(),
                                PixelFormat::rgba8(imaging::AlphaMode::premultiplied), imaging::ColorTag::device());
    if (!bitmap) return std::nullopt;
    for (int y = 0; y < decoded->height(); ++y)
        toDeviceRGBA(decoded->row(y), decoded->format(), decoded->width(), bitmap->row(y));
    bitmap->setResolution(decoded->resolution());
    return std::move(*bitmap);
}

imaging::Resolution UnmanagedColorTargetPrint::readDPI(const std::filesystem::path& url) {
    double x = 0, y = 0;
    const auto info = imaging::probeImageFile(url);
    if (!info) return {kDefaultDPI, kDefaultDPI};
    if (info->format == imaging::ImageFileFormat::tiff) {
        std::tie(x, y) = tiffResolution(url);
    } else if (info->resolution) {
        x = info->resolution->x;
        y = info->resolution->y;
    }
    const double horizontal = positiveFinite(x) ? x : positiveFinite(y) ? y : kDefaultDPI;
    const double vertical = positiveFinite(y) ? y : horizontal;
    return {horizontal, vertical};
}

std::optional<UnmanagedColorTargetPrint::Placement> UnmanagedColorTargetPrint::placeFitted(const PageRect& extent,
                                                                                           const PageRect& rect) {
    for (double v : {extent.origin.x, extent.origin.y, extent.size.width, extent.size.height, rect.origin.x,
                     rect.origin.y, rect.size.width, rect.size.height})
        if (!std::isfinite(v)) return std::nullopt;
    if (!(extent.width() > 0) || !(extent.height() > 0) || !(rect.width() > 0) || !(rect.height() > 0))
        return std::nullopt;
    const double f = std::min(rect.height() / extent.height(), rect.width() / extent.width());
    return Placement{f, rect.minX() + (rect.width() - extent.width() * f) * 0.5 - extent.minX() * f,
                     rect.minY() + (rect.height() - extent.height() * f) * 0.5 - extent.minY() * f};
}

std::optional<Image> UnmanagedColorTargetPrint::renderCalibrationSheet(const SheetDocument& document, double dpi) {
    const auto size = SheetRenderer::pagePixelSize(document.layout.paperSize, dpi);
    if (!size) return std::nullopt;
    auto page = Image::create(static_cast<int>(size->width), static_cast<int>(size->height),
                              PixelFormat::rgba8(imaging::AlphaMode::premultiplied), imaging::ColorTag::device());
    if (!page) return std::nullopt;
    for (int y = 0; y < page->height(); ++y) std::memset(page->row(y), 0xFF, page->view().packedRowBytes());
    page->setResolution(imaging::Resolution{dpi, dpi});

    const double s = dpi / 72;
    for (const PlacedImage& image : document.images) {
        std::optional<Image> decoded = loadUnmanaged(image.sourceURL.path());
        if (!decoded) continue;
        const imaging::BandSourceRef tile = SheetRenderer::rotated(std::make_shared<const Image>(std::move(*decoded)),
                                                                   image.rotationQuarterTurns);
        if (!tile) continue;
        const PageRect& frame = image.frame;
        const PageRect rect(frame.origin.x * s, frame.origin.y * s, frame.size.width * s, frame.size.height * s);
        const auto placement = placeFitted(PageRect(0, 0, tile->width(), tile->height()), rect);
        if (!placement) continue;
        compositeNearest(*page, *tile, *placement);
    }
    return std::move(*page);
}
