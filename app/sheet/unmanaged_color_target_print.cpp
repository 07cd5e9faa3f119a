#include "app/sheet/unmanaged_color_target_print.h"

#include "app/sheet/sheet_print_view.h"
#include "app/sheet/source_image_decoding.h"
#include "platform/imaging/file_io.h"
#include "platform/imaging/image_files.h"
#include "platform/imaging/pixel_conversion.h"
#include "platform/imaging/tiff_common.h"
#include "platform/prompter.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>

namespace sheet {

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

// 8-bit RGB samples, the most common targets, as RGBA8 with opaque alpha.
void rgb8ToOpaqueRGBA8(const std::uint8_t* row, int width, std::uint8_t* out) {
    for (int x = 0; x < width; ++x, row += 3, out += 4) {
        out[0] = row[0];
        out[1] = row[1];
        out[2] = row[2];
        out[3] = 255;
    }
}

// One decoded row as premultiplied RGBA8.
void toDeviceRGBA(const std::uint8_t* row, PixelFormat format, int width, std::uint8_t* out) {
    if (format == PixelFormat::rgb8()) {  // most targets: a plain copy with opaque alpha
        rgb8ToOpaqueRGBA8(row, width, out);
        return;
    }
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

// Asks for the page's untouched memory in huge pages where the system offers them: the whole page is written
// at once, and a 720 ppi sheet in small pages costs some fifty thousand page faults.
void adviseHugePages(void* start, std::size_t bytes) {
    constexpr std::uintptr_t huge = std::uintptr_t{2} << 20;
    const auto first = (reinterpret_cast<std::uintptr_t>(start) + huge - 1) & ~(huge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(start) + bytes) & ~(huge - 1);
    if (end > first) (void)::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

// A decoded file's samples as premultiplied device RGBA8, converted row by row as they are asked for (a sheet of
// targets never holds a converted copy of a whole tile).
class DeviceRGBA final : public imaging::BandSource {
public:
    explicit DeviceRGBA(std::shared_ptr<const Image> decoded) : decoded_(std::move(decoded)) {}
    int width() const override { return decoded_->width(); }
    int height() const override { return decoded_->height(); }
    PixelFormat format() const override { return PixelFormat::rgba8(imaging::AlphaMode::premultiplied); }
    imaging::ColorTag colorTag() const override { return imaging::ColorTag::device(); }
    std::optional<imaging::Resolution> resolution() const override { return decoded_->resolution(); }
    imaging::ImagingStatus renderRows(int y0, int rowCount,
                                      const imaging::MutableImageView& destination) const override {
        if (auto status = checkRenderArguments(y0, rowCount, destination); !status) return status;
        for (int y = 0; y < rowCount; ++y)
            toDeviceRGBA(decoded_->row(y0 + y), decoded_->format(), decoded_->width(), destination.row(y));
        return imaging::success();
    }

private:
    std::shared_ptr<const Image> decoded_;
};

// The file's stored samples, its profile and orientation ignored; nothing for a file that cannot be decoded or
// whose samples are CMYK or Lab (they would only reach RGB through a colour conversion).
std::shared_ptr<const Image> decodeStoredSamples(const std::filesystem::path& url) {
    const auto info = imaging::probeImageFile(url);
    if (!info || info->colorModel == "cmyk" || info->colorModel == "lab") return nullptr;
    imaging::ImageReadOptions options;
    options.applyOrientation = false;
    auto decoded = imaging::readImageFile(url, options);
    if (!decoded) return nullptr;
    return std::make_shared<const Image>(std::move(*decoded));
}

// One streamed row of stored samples (gray or RGB, perhaps with alpha, 8 or 16 bits) as premultiplied RGBA8.
void streamedRowToRGBA(const std::uint8_t* row, const sourceimage::RowLayout& layout, int width, std::uint8_t* out) {
    if (layout.colorChannels == 3 && !layout.alpha && layout.bits == 8) {  // most targets
        rgb8ToOpaqueRGBA8(row, width, out);
        return;
    }
    const int samples = layout.samples();
    const bool wide = layout.bits == 16;
    auto sample = [&](std::size_t i) {
        return wide ? imaging::narrow16To8(reinterpret_cast<const std::uint16_t*>(row)[i]) : row[i];
    };
    for (int x = 0; x < width; ++x, out += 4) {
        const std::size_t at = static_cast<std::size_t>(x) * static_cast<std::size_t>(samples);
        if (layout.colorChannels == 1) {
            out[0] = out[1] = out[2] = sample(at);
        } else {
            for (std::size_t c = 0; c < 3; ++c) out[c] = sample(at + c);
        }
        out[3] = layout.alpha ? sample(at + static_cast<std::size_t>(layout.colorChannels)) : 255;
        if (layout.alpha && !layout.premultiplied && out[3] != 255)
            for (int c = 0; c < 3; ++c)
                out[c] = static_cast<std::uint8_t>((static_cast<unsigned>(out[c]) * out[3] + 127u) / 255u);
    }
}

// The stored rows of a placed image, streamed in order; nothing for a file that cannot be read or whose samples
// are CMYK or Lab.
std::unique_ptr<sourceimage::RowStream> openStoredRows(const std::filesystem::path& path) {
    const auto facts = sourceimage::readFacts(path);
    if (!facts || facts->colorModel == "CMYK" || facts->colorModel == "Lab") return nullptr;
    return sourceimage::openRows(path, *facts);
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

// Where a tile placed by `p` lands on the page (premultiplied RGBA8, rows from the top): every page pixel whose
// centre lies inside the placed extent takes the one tile pixel under its centre, so no value is made that the
// tile does not hold. Page rows from the top take tile rows from the top in order.
struct NearestPlan {
    int firstColumn = 0;
    std::vector<int> tileColumns;           // per page column from firstColumn
    std::vector<std::pair<int, int>> rows;  // (tile row, page row), page rows from the top
    bool contiguous = false;                // tile columns follow one another (a tile drawn at its own size)
};

NearestPlan planNearest(const Image& page, int tileWidth, int tileHeight,
                        const UnmanagedColorTargetPrint::Placement& p) {
    NearestPlan plan;
    const double f = p.scale;
    const double left = p.x, bottom = p.y;
    const double right = left + tileWidth * f, top = bottom + tileHeight * f;
    // Page columns (and rows counted upward) whose centre c + 0.5 lies in [left, right).
    auto firstCentreAtOrAfter = [](double edge, int limit) {
        return static_cast<int>(std::clamp(std::ceil(edge - 0.5), 0.0, static_cast<double>(limit)));
    };
    const int c0 = firstCentreAtOrAfter(left, page.width()), c1 = firstCentreAtOrAfter(right, page.width());
    const int u0 = firstCentreAtOrAfter(bottom, page.height()), u1 = firstCentreAtOrAfter(top, page.height());
    if (c0 >= c1 || u0 >= u1) return plan;
    plan.firstColumn = c0;
    for (int c = c0; c < c1; ++c)
        plan.tileColumns.push_back(
            static_cast<int>(std::clamp(std::floor((c + 0.5 - left) / f), 0.0, tileWidth - 1.0)));
    plan.contiguous =
        plan.tileColumns.back() - plan.tileColumns.front() + 1 == static_cast<int>(plan.tileColumns.size());
    for (int up = u1 - 1; up >= u0; --up) {
        const double sy = std::clamp(std::floor((up + 0.5 - bottom) / f), 0.0, tileHeight - 1.0);
        plan.rows.emplace_back(tileHeight - 1 - static_cast<int>(sy), page.height() - 1 - up);
    }
    return plan;
}

// One tile row (premultiplied RGBA8) over one page row, through the plan's columns. An opaque row replaces
// what lies beneath it.
void compositeRow(const NearestPlan& plan, const std::uint8_t* source, std::uint8_t* pageRow, bool opaque = false) {
    std::uint8_t* target = pageRow + static_cast<std::size_t>(plan.firstColumn) * 4;
    if (opaque && plan.contiguous) {
        std::memcpy(target, source + static_cast<std::size_t>(plan.tileColumns.front()) * 4,
                    plan.tileColumns.size() * 4);
        return;
    }
    if (opaque) {
        for (std::size_t i = 0; i < plan.tileColumns.size(); ++i, target += 4)
            std::memcpy(target, source + static_cast<std::size_t>(plan.tileColumns[i]) * 4, 4);
        return;
    }
    for (std::size_t i = 0; i < plan.tileColumns.size(); ++i, target += 4) {
        const std::uint8_t* s = source + static_cast<std::size_t>(plan.tileColumns[i]) * 4;
        const unsigned a = s[3];
        if (a == 255) {
            std::memcpy(target, s, 4);
        } else {
            for (int c = 0; c < 4; ++c)
                target[c] = static_cast<std::uint8_t>(s[c] + (target[c] * (255u - a) + 127u) / 255u);
        }
    }
}

// A tile held as an image (a turned one): its rows fetched in bands, in order.
void compositeNearest(Image& page, const imaging::BandSource& tile, const UnmanagedColorTargetPrint::Placement& p) {
    const NearestPlan plan = planNearest(page, tile.width(), tile.height(), p);
    if (plan.rows.empty()) return;
    const int bandRows = std::min(tile.height(), 256);
    auto band = Image::create(tile.width(), bandRows, tile.format(), tile.colorTag());
    if (!band) return;
    int bandStart = -1, bandCount = 0;
    for (const auto& [tileRow, pageRow] : plan.rows) {
        if (tileRow < bandStart || tileRow >= bandStart + bandCount) {
            bandStart = tileRow;
            bandCount = std::min(bandRows, tile.height() - tileRow);
            if (!tile.renderRows(bandStart, bandCount, band->mutableView().subview({0, 0, tile.width(), bandCount})))
                return;
        }
        compositeRow(plan, band->row(tileRow - bandStart), page.row(pageRow));
    }
}

// A tile streamed from its file: each stored row that some page row takes is converted once and drawn; nothing
// of the tile is held beyond one row.
void compositeStreamed(Image& page, sourceimage::RowStream& stream, const UnmanagedColorTargetPrint::Placement& p) {
    const NearestPlan plan = planNearest(page, stream.width(), stream.height(), p);
    if (plan.rows.empty()) return;
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(stream.width()) * 4);
    std::size_t next = 0;
    (void)stream.run([&](int y, const std::uint8_t* row) {
        if (plan.rows[next].first != y) return true;
        streamedRowToRGBA(row, stream.layout(), stream.width(), rgba.data());
        for (; next < plan.rows.size() && plan.rows[next].first == y; ++next)
            compositeRow(plan, rgba.data(), page.row(plan.rows[next].second), !stream.layout().alpha);
        return next < plan.rows.size();  // the rows below the last one taken are not read
    });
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
    // The print view converts the stored samples band by band as it draws them; no converted copy is held.
    const auto decoded = decodeStoredSamples(url);
    if (!decoded) {
        beep();
        return std::nullopt;
    }
    const imaging::Resolution dpi = readDPI(url);
    const double width = decoded->width() / dpi.x * 72;
    const double height = decoded->height() / dpi.y * 72;
    auto view = std::make_shared<UnmanagedImagePrintView>(std::make_shared<DeviceRGBA>(decoded),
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
    // The paper and its orientation decide where the target lands; the preview shows it.
    operation.panelOptions |= printing::PrintPanelOptions::showsPaperSize |
                              printing::PrintPanelOptions::showsOrientation | printing::PrintPanelOptions::showsPreview;
    return operation.run(window ? printing::PrintModality::window : printing::PrintModality::application);
}

std::optional<Image> UnmanagedColorTargetPrint::loadUnmanaged(const std::filesystem::path& url) {
    const auto decoded = decodeStoredSamples(url);
    if (!decoded) return std::nullopt;
    const DeviceRGBA device(decoded);
    auto bitmap = Image::create(device.width(), device.height(), device.format(), device.colorTag());
    if (!bitmap || !device.renderRows(0, device.height(), bitmap->mutableView())) return std::nullopt;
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
    adviseHugePages(page->row(0), page->rowBytes() * static_cast<std::size_t>(page->height()));
    for (int y = 0; y < page->height(); ++y) std::memset(page->row(y), 0xFF, page->view().packedRowBytes());
    page->setResolution(imaging::Resolution{dpi, dpi});

    const double s = dpi / 72;
    for (const PlacedImage& image : document.images) {
        const std::unique_ptr<sourceimage::RowStream> rows = openStoredRows(image.sourceURL.path());
        if (!rows || rows->width() <= 0 || rows->height() <= 0) continue;
        const PageRect& frame = image.frame;
        const PageRect rect(frame.origin.x * s, frame.origin.y * s, frame.size.width * s, frame.size.height * s);
        if ((image.rotationQuarterTurns & 3) == 0) {
            if (const auto placement = placeFitted(PageRect(0, 0, rows->width(), rows->height()), rect))
                compositeStreamed(*page, *rows, *placement);
            continue;
        }
        // A turned tile is held whole, as device RGBA, to be turned.
        auto tile = Image::create(rows->width(), rows->height(), PixelFormat::rgba8(imaging::AlphaMode::premultiplied),
                                  imaging::ColorTag::device());
        if (!tile || !rows->run([&](int y, const std::uint8_t* row) {
                streamedRowToRGBA(row, rows->layout(), rows->width(), tile->row(y));
                return true;
            }))
            continue;
        const imaging::BandSourceRef turned =
            SheetRenderer::rotated(std::make_shared<const Image>(std::move(*tile)), image.rotationQuarterTurns);
        if (!turned) continue;
        if (const auto placement = placeFitted(PageRect(0, 0, turned->width(), turned->height()), rect))
            compositeNearest(*page, *turned, *placement);
    }
    return std::move(*page);
}

}  // namespace sheet
