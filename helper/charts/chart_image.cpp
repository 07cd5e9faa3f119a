/*
 * Works out the size of a step-wedge chart image, paints it into one grey byte per pixel, and lets
 * callers read it back as grey values or RGB. The constructor gets its size from plannedSize, then
 * wraps the footer with the same arguments, so the rows reserved match the lines drawn. Painting
 * goes through fill, which clips to width_ and height_; both must therefore be set before the
 * first shape. Later shapes overwrite earlier ones: paper, patch tones, then ink. The sample
 * squares are computed last, from the chart's geometry and not from the pixels.
 */
#include "helper/charts/chart_image.h"

#include "helper/charts/huge_pages.h"
#include "helper/charts/pixel_font.h"
#include "platform/text.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace charts {

namespace {

std::int64_t checkedProduct(std::int64_t a, std::int64_t b) {
    std::int64_t product = 0;
    if (__builtin_mul_overflow(a, b, &product)) throw std::length_error("the chart image is too large");
    return product;
}

// Zero and negative sizes also become 4, so the cell is positive wherever it multiplies a row or
// column.
std::int64_t effectiveCell(const ChartImage::Style& style) {
    return style.cellPixels < 5 ? 4 : style.cellPixels;
}

std::int64_t lineHeightOf(const ChartImage::Style& style) {
    return style.footerScale * (PixelFont::glyphHeight + 2);  // 7 glyph rows and 2 rows of gap
}

// The words of a line: pieces between U+0020 characters, empty pieces dropped.
std::vector<std::string_view> wordsOf(std::string_view line) {
    // The views point into the caller's line, which must outlive them. Tabs and other white space
    // stay inside words.
    std::vector<std::string_view> words;
    std::size_t start = 0;
    while (start <= line.size()) {
        std::size_t end = line.find(' ', start);
        if (end == std::string_view::npos) end = line.size();
        if (end > start) words.push_back(line.substr(start, end - start));
        // Stepping past the space also ends the loop: after the last piece, start is line.size() +
        // 1.
        start = end + 1;
    }
    return words;
}

}  // namespace

ChartImage::ChartImage(const StepWedgeChart& chart, const std::vector<std::string>& footerLines)
    : ChartImage(chart, footerLines, Style()) {}

std::optional<ChartImage::Size> ChartImage::plannedSize(std::int64_t cells, const std::vector<std::string>& footerLines,
                                                        const Style& style) {
    Size size;
    std::int64_t grid = 0;
    if (__builtin_mul_overflow(effectiveCell(style), cells, &grid)) return std::nullopt;
    // Wrapping depends only on the grid's width, so the line count is known before any pixel
    // exists. With the default style and 10 cells the grid is 500 wide; two footer lines take 2 x
    // 18 + 2 x 12 = 60 rows, for a height of 560.
    const auto lines =
        static_cast<std::int64_t>(wrap(footerLines, grid, style.footerPaddingPixels, style.footerScale).size());
    if (lines > 0) {
        // A line needs at least one glyph's width, so the scale is below the grid's width here and the line
        // height cannot overflow.
        std::int64_t text = 0, margins = 0, footer = 0;
        if (__builtin_mul_overflow(lineHeightOf(style), lines, &text) ||
            __builtin_mul_overflow(style.footerPaddingPixels, 2, &margins) ||
            __builtin_add_overflow(text, margins, &footer)) {
            return std::nullopt;
        }
        // A negative padding could only pull the footer into the grid; it never makes the image shorter.
        size.footerHeight = std::max<std::int64_t>(0, footer);
    }
    // The grid is square, so its side serves as the width and as the part of the height above the
    // footer.
    size.width = grid;
    if (__builtin_add_overflow(grid, size.footerHeight, &size.height)) return std::nullopt;
    std::int64_t pixels = 0;
    if (__builtin_mul_overflow(size.width, size.height, &pixels)) return std::nullopt;
    return size;
}

ChartImage::ChartImage(const StepWedgeChart& chart, const std::vector<std::string>& footerLines, const Style& style)
    : dpi_(style.dpi) {
    const std::int64_t cell = effectiveCell(style);
    const std::int64_t cells = chart.cells();
    const std::int64_t scale = style.footerScale;
    const std::int64_t padding = style.footerPaddingPixels;

    // 1. Sizes, and the paper.
    const std::optional<Size> size = plannedSize(cells, footerLines, style);
    if (!size) throw std::length_error("the chart image is too large");
    width_ = size->width;
    height_ = size->height;
    footerHeight_ = size->footerHeight;
    const std::int64_t grid = width_;
    const std::vector<std::string> lines = wrap(footerLines, grid, padding, scale);
    const std::int64_t lineHeight = lines.empty() ? 0 : lineHeightOf(style);
    const auto pixelCount = static_cast<std::size_t>(checkedProduct(width_, height_));
    // Reserving fixes the buffer's address without writing to it, so the advice comes before the
    // first write. The assign then fits the capacity and does not move the buffer.
    gray_.reserve(pixelCount);
    charts_memory::adviseHugePages(gray_.data(), pixelCount);
    gray_.assign(pixelCount, style.paper);

    // 2. Cells: corner fiducials too, as paper-white squares.
    for (const StepWedgeChart::Patch& patch : chart.patches()) {
        // Only the painted tone is clamped: a dv8 of 300 paints 255, while its sample rectangle
        // still records 300.
        const auto tone = static_cast<std::uint8_t>(std::clamp<std::int64_t>(patch.dv8, 0, 255));
        const std::int64_t x0 = patch.col * cell;
        const std::int64_t y0 = patch.row * cell;
        fill(x0, y0, x0 + cell, y0 + cell, tone);
    }

    // 3. Boundary bars, inside the cell before each inner boundary; the outer edges get none.
    const std::int64_t bar = style.boundaryBarPixels;
    if (bar > 0 && cells > 1) {
        for (std::int64_t k = 1; k < cells; ++k) {
            // With 50-pixel cells and 2-pixel bars, the first bar covers pixels 48 and 49.
            // Vertical bars stop at the grid's bottom edge to keep out of the footer.
            const std::int64_t edge = k * cell;
            fill(edge - bar, 0, edge, grid, style.ink);
            fill(0, edge - bar, width_, edge, style.ink);
        }
    }

    // 4. A frame inside each corner cell.
    const std::int64_t outline = std::max<std::int64_t>(style.fiducialOutlinePixels, 1);
    for (const StepWedgeChart::Patch& patch : chart.patches()) {
        if (patch.role != StepWedgeChart::Role::corner) continue;
        const std::int64_t x0 = patch.col * cell;
        const std::int64_t y0 = patch.row * cell;
        fill(x0, y0, x0 + cell, y0 + outline, style.ink);
        fill(x0, y0 + cell - outline, x0 + cell, y0 + cell, style.ink);
        fill(x0, y0, x0 + outline, y0 + cell, style.ink);
        fill(x0 + cell - outline, y0, x0 + cell, y0 + cell, style.ink);
    }

    // 5. Footer text.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::int64_t x = padding;
        const std::int64_t y = grid + padding + static_cast<std::int64_t>(i) * lineHeight;
        // Characters are grapheme clusters, the unit wrap counts in, so a line takes no more width
        // than wrap allowed for.
        for (const std::string& character : platform::graphemeClusters(lines[i])) {
            const PixelFont::Glyph glyph = PixelFont::rows(character);
            for (std::int64_t r = 0; r < PixelFont::glyphHeight; ++r) {
                for (std::int64_t c = 0; c < PixelFont::glyphWidth; ++c) {
                    // Bit 4 is the leftmost column: a row of binary 10001 inks columns 0 and 4.
                    if ((glyph[static_cast<std::size_t>(r)] >> (4 - c)) & 1) {
                        fill(x + c * scale, y + r * scale, x + c * scale + scale, y + r * scale + scale, style.ink);
                    }
                }
            }
            x += PixelFont::advance * scale;
        }
    }

    // 6. Sample squares, centred in their cells (the odd pixel of margin goes right and down).
    const auto side = static_cast<std::int64_t>(std::round(chart.sampleFractionOfCell() * static_cast<double>(cell)));
    // A fraction of 0.5 in a 50-pixel cell gives a side of 25 and a margin of 12, leaving 13
    // pixels on the right and below.
    const std::int64_t margin = (cell - side) / 2;
    sampleRects_.reserve(chart.patches().size());
    for (const StepWedgeChart::Patch& patch : chart.patches()) {
        sampleRects_.push_back({patch.id, patch.col * cell + margin, patch.row * cell + margin, side, side, patch.dv8});
    }
}

// Paints the half-open rectangle from (x0, y0) up to but not including (x1, y1). Callers may pass
// coordinates outside the image, as a bar wider than its cell does.
void ChartImage::fill(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, std::uint8_t value) {
    x0 = std::clamp<std::int64_t>(x0, 0, width_);
    x1 = std::clamp<std::int64_t>(x1, 0, width_);
    y0 = std::clamp<std::int64_t>(y0, 0, height_);
    y1 = std::clamp<std::int64_t>(y1, 0, height_);
    // Also keeps a negative width from turning into a huge memset length.
    if (x0 >= x1 || y0 >= y1) return;
    for (std::int64_t y = y0; y < y1; ++y) {
        std::memset(gray_.data() + y * width_ + x0, value, static_cast<std::size_t>(x1 - x0));
    }
}

std::vector<std::uint8_t> ChartImage::rgb() const {
    std::vector<std::uint8_t> out;
    out.reserve(gray_.size() * 3);
    // Same order as for the grey buffer: reserve, advise, then the first write. The resize gives
    // writeRGB the exact length it demands.
    charts_memory::adviseHugePages(out.data(), gray_.size() * 3);
    out.resize(gray_.size() * 3);
    writeRGB(out);
    return out;
}

void ChartImage::writeRGB(std::span<std::uint8_t> out) const {
    if (out.size() != gray_.size() * 3) throw std::invalid_argument("RGB buffer size does not match the image");
    // Each grey value is stored as one 4-byte word holding it three times (and a fourth byte that the next
    // pixel overwrites): one store per pixel instead of three. The last pixel is written byte by byte, so
    // nothing lands past the end.
    const std::uint8_t* source = gray_.data();
    std::uint8_t* target = out.data();
    const std::size_t count = gray_.size();
    // Comparing i + 1 with count, not i with count - 1, keeps an empty image from wrapping round
    // to a huge bound.
    for (std::size_t i = 0; i + 1 < count; ++i, target += 3) {
        // A grey of 0x20 becomes 0x00202020. This relies on little-endian storage, where the zero
        // byte lands fourth and is overwritten by the next pixel.
        const std::uint32_t word = source[i] * 0x00010101u;
        std::memcpy(target, &word, sizeof word);
    }
    if (count > 0) target[0] = target[1] = target[2] = source[count - 1];
}

std::optional<std::uint8_t> ChartImage::value(std::int64_t x, std::int64_t y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return std::nullopt;
    return gray_[static_cast<std::size_t>(y * width_ + x)];
}

// A flat sample gives one value; more than one means the rectangle reaches a bar, a frame or
// another tone. A rectangle wholly outside the image gives an empty set.
std::set<std::uint8_t> ChartImage::valuesInSample(const PatchRect& rect) const {
    std::set<std::uint8_t> values;
    if (rect.width <= 0 || rect.height <= 0) return values;
    const std::int64_t x0 = std::max<std::int64_t>(rect.x, 0);
    const std::int64_t y0 = std::max<std::int64_t>(rect.y, 0);
    const std::int64_t x1 = std::min(rect.x + rect.width, width_);
    const std::int64_t y1 = std::min(rect.y + rect.height, height_);
    for (std::int64_t y = y0; y < y1; ++y) {
        for (std::int64_t x = x0; x < x1; ++x) values.insert(gray_[static_cast<std::size_t>(y * width_ + x)]);
    }
    return values;
}

std::int64_t ChartImage::charactersThatFit(std::int64_t width, std::int64_t scale) {
    if (width <= 0 || scale <= 0) return 0;
    // The added 1 stands for the gap the last glyph does not need. For 476 pixels at scale 2: (238
    // + 1) / 6 = 39 glyphs, which take 2 x 233 = 466 pixels; 40 would take 478.
    return std::max<std::int64_t>(0, ((width / scale) + 1) / PixelFont::advance);
}

std::vector<std::string> ChartImage::wrap(const std::vector<std::string>& lines, std::int64_t toWidth,
                                          std::int64_t padding, std::int64_t scale) {
    std::vector<std::string> wrapped;
    std::int64_t usable = 0;
    // The first call puts both paddings in usable, the second replaces that with the width left
    // between them. When nothing fits, the empty result drops the footer, and plannedSize then
    // reserves no rows for it.
    if (__builtin_mul_overflow(padding, 2, &usable) || __builtin_sub_overflow(toWidth, usable, &usable)) return wrapped;
    if (scale < 1 || usable < 1) return wrapped;
    const std::int64_t maxChars = charactersThatFit(usable, scale);
    if (maxChars < 1) return wrapped;

    for (const std::string& line : lines) {
        std::string current;
        // Counted in grapheme clusters, since current.size() would count UTF-8 bytes and break
        // accented text too early.
        std::int64_t currentLength = 0;
        for (const std::string_view piece : wordsOf(line)) {
            std::string word(piece);
            auto length = static_cast<std::int64_t>(platform::graphemeCount(word));
            // Cutting by cluster never splits a character. With room for 39, a 45-character word
            // keeps its first 39.
            if (length > maxChars) {
                const auto characters = platform::graphemeClusters(word);
                word.clear();
                for (std::int64_t i = 0; i < maxChars; ++i) word += characters[static_cast<std::size_t>(i)];
                length = maxChars;
            }
            // The extra 1 is the joining space: with room for 39, a line of 37 still takes a
            // 1-character word, but a 2-character word starts a new line.
            if (current.empty()) {
                current = std::move(word);
                currentLength = length;
            } else if (currentLength + 1 + length <= maxChars) {
                current += ' ';
                current += word;
                currentLength += 1 + length;
            } else {
                wrapped.push_back(std::move(current));
                current = std::move(word);
                currentLength = length;
            }
        }
        // Flushing here keeps separate input lines from being joined. An empty or all-space line
        // adds nothing, so it leaves no blank row in the footer.
        if (!current.empty()) wrapped.push_back(std::move(current));
    }
    return wrapped;
}

}  // namespace charts
