/*
 * Turns a sheet plan and a list of patch colours into RGB pixel sheets. metrics converts the
 * plan's millimetres into whole pixels and refuses sizes a TIFF file cannot hold, then render
 * builds each sheet from those sizes by appending complete rows from top to bottom. Every strip is
 * composed as a single pixel row and repeated, and the rectangle of each painted patch is recorded
 * beside the pixels. The legend is painted over the finished bottom margin. The two functions at
 * the end hand a finished sheet to the TIFF writer.
 */
#include "helper/charts/chart_raster.h"

#include "helper/charts/huge_pages.h"
#include "helper/charts/pixel_font.h"
#include "helper/charts/chart_tiff_writer.h"
#include "platform/numbers.h"
#include "platform/text.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace charts {

namespace ChartRaster {

namespace {

constexpr double mmPerInch = 25.4;

// LimitError is the same type metrics throws for oversized sheets, so callers see one error
// whichever step of the arithmetic ran out of range.
[[noreturn]] void tooLarge() {
    throw TIFFWriter::LimitError("the chart sheet's pixel sizes lie beyond what a TIFF file can hold");
}

// A value rounded to whole pixels (halves away from zero), at least `minimum`. A value past 2^62 pixels can
// never make a sheet a file could hold, so it is refused here rather than converted.
std::int64_t wholePixels(double value, std::int64_t minimum) {
    // NaN fails both comparisons below and would reach the integer conversion, which is undefined
    // for it. Positive infinity is caught by the 2^62 test, and a negative length ends up at the
    // minimum.
    if (std::isnan(value)) throw std::invalid_argument("a chart sheet length is not a number");
    const double rounded = std::round(value);
    if (rounded < static_cast<double>(minimum)) return minimum;
    if (rounded >= 4611686018427387904.0) tooLarge();  // 2^62
    return static_cast<std::int64_t>(rounded);
}

// The minimum keeps thin lines and margins from rounding away at low resolutions. With 0.254 mm at
// 360 dpi the result is 3.6, so 4 pixels; at 10 dpi it is 0.1, which is raised to the minimum.
std::int64_t px(double mm, double dpi, std::int64_t minimum) {
    return wholePixels(mm / mmPerInch * dpi, minimum);
}

std::int64_t add(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) tooLarge();
    return sum;
}

std::int64_t multiply(std::int64_t a, std::int64_t b) {
    std::int64_t product = 0;
    if (__builtin_mul_overflow(a, b, &product)) tooLarge();
    return product;
}

std::uint8_t clamped(std::int64_t component) {
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>(component, 0, 255));
}

std::string replacingAll(std::string text, std::string_view placeholder, const std::string& value) {
    std::size_t at = 0;
    while ((at = text.find(placeholder, at)) != std::string::npos) {
        text.replace(at, placeholder.size(), value);
        // Continuing behind the inserted value means that it is not searched again, so the loop
        // ends even if the value contains the placeholder.
        at += value.size();
    }
    return text;
}

// Paints columns [x0, x1) of one pixel row in grey, clipped to the row.
void paintGrey(std::uint8_t* row, std::int64_t width, std::int64_t x0, std::int64_t x1, std::uint8_t grey) {
    x0 = std::max<std::int64_t>(x0, 0);
    x1 = std::min(x1, width);
    // An empty or reversed span has to be skipped here, since a negative difference cast to size_t
    // would become a huge byte count.
    if (x1 > x0) std::memset(row + x0 * 3, grey, static_cast<std::size_t>(x1 - x0) * 3);
}

// Clamping happens once per span and affects only the bytes; render stores the colour as given in
// the patch rectangle.
void paintColour(std::uint8_t* row, std::int64_t width, std::int64_t x0, std::int64_t x1, const PatchColour& colour) {
    x0 = std::max<std::int64_t>(x0, 0);
    x1 = std::min(x1, width);
    const std::uint8_t r = clamped(colour.r), g = clamped(colour.g), b = clamped(colour.b);
    for (std::uint8_t* p = row + x0 * 3; p < row + x1 * 3; p += 3) {
        p[0] = r;
        p[1] = g;
        p[2] = b;
    }
}

// Fills the rectangle [x0, x1) x [y0, y1) with a grey, clipped to the sheet.
void fillGrey(Sheet& sheet, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, std::uint8_t grey) {
    y0 = std::max<std::int64_t>(y0, 0);
    y1 = std::min(y1, sheet.heightPx);
    for (std::int64_t y = y0; y < y1; ++y) {
        paintGrey(sheet.pixels.data() + y * sheet.widthPx * 3, sheet.widthPx, x0, x1, grey);
    }
}

// Writes each legend line character by character, turning every set dot of a glyph into a k x k
// square. It overwrites existing pixels, so the sheet must already have all its rows.
void drawLegend(Sheet& sheet, const Metrics& size, const ChartSheetPlanner::Plan& plan, const Style& style) {
    const std::int64_t k = size.textScale;
    std::int64_t y = size.legendTop;
    for (const std::string& line : style.legendLines) {
        // A line is drawn only if its full height fits. The remaining lines would lie lower still,
        // so drawing ends here.
        if (y + PixelFont::glyphHeight * k > size.legendFloor) return;
        // The closing brace is part of each placeholder, so replacing "{SHEET}" leaves "{SHEETS}"
        // untouched for the outer call.
        const std::string text = replacingAll(replacingAll(line, "{SHEET}", platform::formatInteger(sheet.index + 1)),
                                              "{SHEETS}", platform::formatInteger(plan.sheets));
        std::int64_t x = size.sideMargin;
        for (const std::string& character : platform::graphemeClusters(text)) {
            // Characters that would enter the right margin are dropped whole; there is no
            // wrapping, and the next legend line still starts normally.
            if (x + PixelFont::glyphWidth * k > size.widthPx - size.sideMargin) break;
            const PixelFont::Glyph glyph = PixelFont::rows(character);
            for (std::int64_t u = 0; u < PixelFont::glyphHeight; ++u) {
                for (std::int64_t i = 0; i < PixelFont::glyphWidth; ++i) {
                    // The leftmost dot is held in bit glyphWidth - 1 and the rightmost in bit 0,
                    // so the shift shrinks as i grows.
                    if ((glyph[static_cast<std::size_t>(u)] >> (PixelFont::glyphWidth - 1 - i) & 1) == 0) continue;
                    const std::int64_t left = x + i * k, top = y + u * k;
                    fillGrey(sheet, left, top, left + k, top + k, style.darkSeparator);
                }
            }
            x += PixelFont::advance * k;
        }
        y += (PixelFont::glyphHeight + 2) * k;
    }
}

}  // namespace

std::array<int, 3> Sheet::pixel(std::int64_t x, std::int64_t y) const {
    std::int64_t offset = 0;
    // Every step is checked for overflow before its result is used. The + 3 makes sure that all
    // three bytes of the pixel exist, not just the first.
    if (__builtin_mul_overflow(y, widthPx, &offset) || __builtin_add_overflow(offset, x, &offset) ||
        __builtin_mul_overflow(offset, 3, &offset) || offset < 0 ||
        static_cast<std::uint64_t>(offset) + 3 > pixels.size()) {
        return {0, 0, 0};
    }
    const auto at = static_cast<std::size_t>(offset);
    return {pixels[at], pixels[at + 1], pixels[at + 2]};
}

Metrics metrics(const ChartSheetPlanner::Plan& plan, const Style& style) {
    if (plan.columns < 1 || plan.rows < 1 || plan.sheets < 1) {
        throw std::invalid_argument("a sheet plan needs at least one column, one row and one sheet");
    }
    std::int64_t cells = 0;
    // render numbers the patches by columns and rows but steps from sheet to sheet by
    // patchesPerSheet. Unless the two agree, patches would be repeated or skipped between sheets.
    if (__builtin_mul_overflow(plan.columns, plan.rows, &cells) || cells != plan.patchesPerSheet) {
        throw std::invalid_argument("a sheet plan's patches per sheet must be its columns times its rows");
    }
    // A resolution the file cannot record is refused first; it also keeps every size below finite.
    if (!TIFFWriter::resolutionNumerator(style.dpi)) {
        throw TIFFWriter::LimitError("a resolution of " + platform::formatShortest(style.dpi) +
                                     " dpi cannot be written into a TIFF file");
    }
    const double dpi = style.dpi;
    Metrics size;
    size.patchWidth = px(plan.patchWidthMM, dpi, 1);
    size.patchHeight = px(plan.patchHeightMM, dpi, 1);
    size.separator = px(style.separatorMM, dpi, 1);
    size.sideMargin = px(plan.sideMarginMM, dpi, 1);
    size.topMargin = px(plan.topMarginMM, dpi, 1);
    size.bottomMargin = px(plan.bottomMarginMM, dpi, 1);
    // With at least 2 rows, halving leaves one or more rows for both the light and the dark part.
    size.rowSeparator = px(plan.rowSeparatorMM, dpi, 2);
    const std::int64_t s2 = multiply(2, size.separator);
    // A dark and light line pair stands before the first patch and after each patch, hence columns
    // + 1 pairs. With margins of 10, separators of 4 and three patches of 100 pixels the width is
    // 20 + 4 x 8 + 300 = 352.
    size.widthPx = add(add(multiply(2, size.sideMargin), multiply(add(plan.columns, 1), s2)),
                       multiply(plan.columns, size.patchWidth));
    // Each strip is followed by its separator, the last one included, which matches the rows
    // render appends.
    const std::int64_t strips = multiply(plan.rows, add(size.patchHeight, size.rowSeparator));
    size.heightPx = add(add(size.topMargin, strips), size.bottomMargin);
    if (!TIFFWriter::fitsTIFF(size.widthPx, size.heightPx)) {
        throw TIFFWriter::LimitError("a " + platform::formatInteger(size.widthPx) + " x " +
                                     platform::formatInteger(size.heightPx) +
                                     " pixel chart sheet is too large for a TIFF file");
    }
    // At 360 dpi, 2.5 mm is 35.4 pixels, and a seventh of that is 5.06, so the scale is 5. At 72
    // dpi the quotient is about 1.01 and the minimum of 2 applies.
    size.textScale = wholePixels(2.5 / mmPerInch * dpi / 7, 2);
    size.legendTop = add(add(size.topMargin, strips), px(4, dpi, 1));
    // With a small bottom margin the floor can lie above legendTop; drawLegend then draws nothing,
    // and the sheet keeps its size.
    size.legendFloor = size.heightPx - px(1, dpi, 1);
    return size;
}

std::vector<Sheet> render(const std::vector<PatchColour>& patches, const ChartSheetPlanner::Plan& plan,
                          const Style& style, ChartSheetLayout::FillOrder fill) {
    // This must come before metrics, which rejects a plan without sheets.
    if (plan.sheets == 0) return {};
    const Metrics size = metrics(plan, style);
    const std::int64_t width = size.widthPx;
    const std::int64_t pw = size.patchWidth, ph = size.patchHeight, s = size.separator, m = size.sideMargin;
    const std::int64_t rs = size.rowSeparator;
    const auto patchCount = static_cast<std::int64_t>(patches.size());
    const auto rowBytes = static_cast<std::size_t>(width) * 3;
    const auto sheetBytes = rowBytes * static_cast<std::size_t>(size.heightPx);

    std::vector<Sheet> sheets;
    std::vector<std::uint8_t> band(rowBytes);
    // The end test sits at the bottom of the loop, so an empty patch list still yields one sheet
    // with separators and legend.
    for (std::int64_t n = 0;; ++n) {
        Sheet sheet;
        sheet.index = n;
        sheet.widthPx = width;
        sheet.heightPx = size.heightPx;
        sheet.dpi = style.dpi;
        // The sheet is written once, top to bottom, by appending whole rows: strips, separators and margins
        // never overlap, so no byte is painted twice and fresh memory is touched only once.
        sheet.pixels.reserve(sheetBytes);
        // The advice belongs between reserve, which fixes the buffer's address, and the first
        // insert, which writes to it. Later inserts stay within the reserved capacity and do not
        // move the buffer.
        charts_memory::adviseHugePages(sheet.pixels.data(), sheetBytes);
        const auto appendRows = [&](std::int64_t count, std::uint8_t grey) {
            sheet.pixels.insert(sheet.pixels.end(), static_cast<std::size_t>(count) * rowBytes, grey);
        };
        const std::int64_t first = n * plan.patchesPerSheet;  // below patchCount, or 0 for the first sheet

        appendRows(size.topMargin, style.paper);
        for (std::int64_t r = 1; r <= plan.rows; ++r) {
            // The pixels are placed by append order alone, so this position must follow the same
            // sums. With a top margin of 20, patches 50 high and separators of 4, strip 3 starts
            // at 20 + 2 x 54 = 128.
            const std::int64_t y0 = size.topMargin + (r - 1) * (ph + rs);
            // One pixel row of the band, copied to all its rows: every row of a strip is the same.
            std::memset(band.data(), style.paper, rowBytes);
            paintGrey(band.data(), width, m, m + s, style.darkSeparator);
            paintGrey(band.data(), width, m + s, m + 2 * s, style.lightSeparator);
            for (std::int64_t c = 1; c <= plan.columns; ++c) {
                // With m = 10, s = 4 and pw = 100, column 1 starts at 18 and column 2 at 126.
                const std::int64_t x0 = m + 2 * s + (c - 1) * (pw + 2 * s);
                // In a grid of 2 rows and 3 columns, row 2, column 1 is number 3 when filling
                // across rows and number 1 when filling down columns.
                const std::int64_t number = fill == ChartSheetLayout::FillOrder::acrossRows
                                                ? (r - 1) * plan.columns + (c - 1)
                                                : (c - 1) * plan.rows + (r - 1);
                const std::int64_t index = first + number;
                // Cells past the last patch stay paper between their separators and get no
                // rectangle.
                if (index < patchCount) {
                    const PatchColour& colour = patches[static_cast<std::size_t>(index)];
                    paintColour(band.data(), width, x0, x0 + pw, colour);
                    // Rectangles are added strip by strip, so with downColumns their patch indices
                    // do not ascend.
                    sheet.rects.push_back(PatchRect{index, r, c, x0, y0, pw, ph, colour.r, colour.g, colour.b});
                }
                paintGrey(band.data(), width, x0 + pw, x0 + pw + s, style.darkSeparator);
                paintGrey(band.data(), width, x0 + pw + s, x0 + pw + 2 * s, style.lightSeparator);
            }
            for (std::int64_t y = 0; y < ph; ++y) sheet.pixels.insert(sheet.pixels.end(), band.begin(), band.end());
            // The strip's lower edge: light rows first, then dark.
            appendRows(rs / 2, style.lightSeparator);
            // The subtraction gives an odd row to the dark part: 5 rows become 2 light and 3 dark,
            // and the total stays rs.
            appendRows(rs - rs / 2, style.darkSeparator);
        }
        appendRows(size.bottomMargin, style.paper);
        if (sheet.pixels.size() != sheetBytes) throw std::logic_error("chart sheet rows disagree with its height");
        if (!style.legendLines.empty()) drawLegend(sheet, size, plan, style);
        sheets.push_back(std::move(sheet));

        // patchesPerSheet is at least 1, so the sheets stop once the patches run out.
        std::int64_t next = 0;
        // With 25 patches and 10 per sheet, next runs 10, 20, 30 and the loop ends after the third
        // sheet. Reaching the plan's sheet count ends it too, and patches beyond that are not
        // drawn.
        if (__builtin_mul_overflow(n + 1, plan.patchesPerSheet, &next) || next >= patchCount || n + 1 >= plan.sheets) {
            break;
        }
    }
    return sheets;
}

}  // namespace ChartRaster

namespace TIFFWriter {

std::string sheet(const ChartRaster::Sheet& sheet, std::optional<std::string_view> iccProfile) {
    return rgb(sheet.pixels, sheet.widthPx, sheet.heightPx, sheet.dpi, iccProfile);
}

std::string sheet(const ChartRaster::Sheet& sheet) {
    // The parameter hides the function of the same name, so the call needs its namespace.
    return TIFFWriter::sheet(sheet, std::nullopt);
}

}  // namespace TIFFWriter

}  // namespace charts
