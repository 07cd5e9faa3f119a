#include "app/sheet/render_probe.h"

#include "app/sheet/export_log.h"
#include "app/sheet/gray_conversion.h"
#include "app/sheet/process_memory.h"
#include "platform/numbers.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

namespace sheet {

std::atomic<long long> SheetRenderProbe::peakMemoryMiB{0};

namespace {

// A row of `width` pixels starting at column x0, box-averaged into `strip.size()` linear-light gray bytes.
class StripReducer {
public:
    explicit StripReducer(int stripWidth) : strip_(static_cast<std::size_t>(stripWidth)) {}

    const std::vector<std::uint8_t>& reduce(const imaging::ImageView& image, int y, int x0, int width) {
        linear_.resize(static_cast<std::size_t>(width));
        const std::uint8_t* row = image.row(y) + static_cast<std::size_t>(x0) * image.format().bytesPerPixel();
        graytone::rowToLinearGray(row, image.format(), width, linear_.data());
        const std::size_t bins = strip_.size();
        for (std::size_t i = 0; i < bins; ++i) {
            const std::size_t begin = i * static_cast<std::size_t>(width) / bins;
            const std::size_t end = std::max(begin + 1, (i + 1) * static_cast<std::size_t>(width) / bins);
            double sum = 0;
            for (std::size_t x = begin; x < end; ++x) sum += linear_[x];
            const double mean = std::clamp(sum / static_cast<double>(end - begin), 0.0, 1.0);
            strip_[i] = static_cast<std::uint8_t>(mean * 255.0 + 0.5);
        }
        return strip_;
    }

private:
    std::vector<std::uint8_t> strip_;
    std::vector<float> linear_;
};

void quietPopplerMessages() {
    static std::once_flag once;
    std::call_once(once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

}  // namespace

SheetRenderProbe::SheetRenderProbe(const imaging::ImageView& image, int sampleRows) {
    height = std::max(0, image.height());
    if (image.empty()) return;
    const int width = image.width();
    StripReducer reducer(std::min(width, 64));
    const int step = std::max(1, image.height() / std::max(1, sampleRows));
    long long sampled = 0, black = 0;
    for (int y = 0; y < image.height(); y += step) {
        const auto& strip = reducer.reduce(image, y, 0, width);
        ++sampled;
        if (std::all_of(strip.begin(), strip.end(), [](std::uint8_t v) { return v == 0; })) {
            ++black;
            lastBlackRow = y;
            if (!firstBlackRow) firstBlackRow = y;
        }
        if (y > INT_MAX - step) break;
    }
    if (sampled > 0) blackRowFraction = static_cast<double>(black) / static_cast<double>(sampled);
}

double SheetRenderProbe::flatRowFraction(const imaging::ImageView& image, int sampleRows, const ProbeRect& area) {
    const FlatRowCount count = flatRowCount(image, sampleRows, area);
    return count.sampled == 0 ? 0 : static_cast<double>(count.flat) / static_cast<double>(count.sampled);
}

SheetRenderProbe::FlatRowCount SheetRenderProbe::flatRowCount(const imaging::ImageView& image, int sampleRows,
                                                              const ProbeRect& area) {
    if (image.empty()) return {};
    const double values[4] = {area.x, area.y, area.width, area.height};
    for (double v : values) {
        if (std::isnan(v)) return {};
    }
    const double minX = std::max(area.x, 0.0), minY = std::max(area.y, 0.0);
    const double maxX = std::min(area.x + area.width, static_cast<double>(image.width()));
    const double maxY = std::min(area.y + area.height, static_cast<double>(image.height()));
    const double width = maxX - minX, height = maxY - minY;
    if (!(width >= 2) || !(height >= 2)) return {};
    const int x0 = static_cast<int>(minX);
    const int columns = std::min(static_cast<int>(width), image.width() - x0);
    StripReducer reducer(std::min(columns, 64));
    const int y0 = static_cast<int>(minY), y1 = static_cast<int>(maxY);
    if (y0 >= y1) return {};
    const int step = std::max(1, (y1 - y0) / std::max(1, sampleRows));
    long long sampled = 0, flat = 0;
    for (int y = y0; y < y1; y += step) {
        const auto& strip = reducer.reduce(image, y, x0, columns);
        ++sampled;
        const auto [low, high] = std::minmax_element(strip.begin(), strip.end());
        if (*high - *low <= 1) ++flat;
        if (y > INT_MAX - step) break;
    }
    return {flat, sampled};
}

std::string SheetRenderProbe::summary() const {
    const std::string percent = platform::formatFixed(blackRowFraction * 100.0, 1);
    if (blackRowFraction > 0.02) {
        auto row = [](const std::optional<int>& value) {
            return value ? platform::formatInteger(*value) : std::string("?");
        };
        const bool reachesBottom = lastBlackRow && *lastBlackRow >= height - 2;
        return "BLACK " + percent + "% of rows, from row " + row(firstBlackRow) + " to " + row(lastBlackRow) + " of " +
               platform::formatInteger(height) + (reachesBottom ? " — reaches the bottom edge (truncated render)" : "");
    }
    return "black " + percent + "% — clean";
}

std::optional<imaging::Image> SheetRenderProbe::rasterizedPDFPage(std::span<const std::uint8_t> pdfData, int width) {
    if (width <= 0 || pdfData.empty() || pdfData.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    try {
        quietPopplerMessages();
        std::unique_ptr<poppler::document> document(poppler::document::load_from_raw_data(
            reinterpret_cast<const char*>(pdfData.data()), static_cast<int>(pdfData.size())));
        if (!document || document->is_locked() || document->pages() < 1) return std::nullopt;
        std::unique_ptr<poppler::page> page(document->create_page(0));
        if (!page) return std::nullopt;
        const poppler::rectf media = page->page_rect(poppler::media_box);
        const double mediaWidth = media.width(), mediaHeight = media.height();
        if (!(mediaWidth > 0) || !(mediaHeight > 0)) return std::nullopt;
        const double exactHeight = std::round(mediaHeight * width / mediaWidth);
        if (!std::isfinite(exactHeight) || exactHeight > INT_MAX) return std::nullopt;
        const int height = std::max(1, static_cast<int>(exactHeight));

        poppler::page_renderer renderer;
        renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
        renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
        renderer.set_paper_color(0xFFFFFFFF);
        renderer.set_image_format(poppler::image::format_argb32);
        const poppler::image raster = renderer.render_page(page.get(), 72.0 * width / mediaWidth,
                                                           72.0 * height / mediaHeight, 0, 0, width, height);
        if (!raster.is_valid() || raster.format() != poppler::image::format_argb32) return std::nullopt;

        auto bitmap = imaging::Image::create(width, height, imaging::PixelFormat::gray8(), imaging::ColorTag::grayGamma22());
        if (!bitmap) return std::nullopt;
        // Whatever the page does not cover stays white paper.
        for (int y = 0; y < height; ++y) std::fill_n(bitmap->row(y), width, std::uint8_t{255});
        const int rows = std::min(height, raster.height());
        const int columns = std::min(width, raster.width());
        std::vector<std::uint8_t> rgba(static_cast<std::size_t>(columns) * 4);
        for (int y = 0; y < rows; ++y) {
            const auto* in = reinterpret_cast<const std::uint8_t*>(raster.const_data()) +
                             static_cast<std::size_t>(y) * static_cast<std::size_t>(raster.bytes_per_row());
            for (int x = 0; x < columns; ++x) {
                // ARGB32 words in native order: B, G, R, A in memory on little-endian machines.
                std::uint32_t word;
                std::memcpy(&word, in + 4 * x, 4);
                rgba[4 * x + 0] = static_cast<std::uint8_t>(word >> 16);
                rgba[4 * x + 1] = static_cast<std::uint8_t>(word >> 8);
                rgba[4 * x + 2] = static_cast<std::uint8_t>(word);
                rgba[4 * x + 3] = static_cast<std::uint8_t>(word >> 24);
            }
            graytone::rowToGray(rgba.data(), imaging::PixelFormat::rgba8(imaging::AlphaMode::premultiplied), columns, 8,
                                bitmap->row(y));
        }
        return std::move(*bitmap);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<SheetRenderProbe> SheetRenderProbe::fromPDFData(std::span<const std::uint8_t> pdfData, int width) {
    auto raster = rasterizedPDFPage(pdfData, width);
    if (!raster) return std::nullopt;
    return SheetRenderProbe(raster->view(), raster->height());
}

long long SheetRenderProbe::logMemory(std::string_view tag) {
    const auto bytes = processFootprintBytes();
    const long long current = bytes ? static_cast<long long>(*bytes / 1'048'576) : -1;
    long long peak = peakMemoryMiB.load();
    while (current > peak && !peakMemoryMiB.compare_exchange_weak(peak, current)) {
    }
    peak = std::max(peak, current);
    exportLog(platform::LogLevel::info, "memory: " + std::string(tag) + " — " + platform::formatInteger(current) +
                                            " MiB (peak " + platform::formatInteger(peak) + " MiB)");
    return current;
}

void SheetRenderProbe::resetPeakMemory() {
    resetPeakMemory(processFootprintBytes());
}

void SheetRenderProbe::resetPeakMemory(std::optional<std::uint64_t> footprintBytes) {
    // An unreadable footprint is −1, as logMemory reports it, so the peak restarts from "unknown" and never
    // from a figure no one measured.
    peakMemoryMiB.store(footprintBytes ? static_cast<long long>(*footprintBytes / 1'048'576) : -1);
}

}  // namespace sheet
