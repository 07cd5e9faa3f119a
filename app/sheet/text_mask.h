// Text of the sheet overlay (labels, chart captions) as coverage masks. FreeType renders each glyph upright
// into one 8-bit mask per line of text, so the overlay can turn, mirror and place the line with exact pixel
// operations and ink it in the bitmap's own colour space. The fonts are the DejaVu faces of the system's font
// folders.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace sheet {

// One line of text, upright: row 0 is the top of the line box, the baseline `ascent` rows below it.
struct TextMask {
    int width = 0;   // pixels: the advance of the line, rounded up
    int height = 0;  // pixels: the face's line height, rounded up
    double advance = 0;     // the exact advance width (pixels)
    double lineHeight = 0;  // the exact line height (pixels)
    double ascent = 0;      // baseline below the top of the box (pixels)
    std::vector<std::uint8_t> coverage;  // width × height, 0 … 255, row-major from the top

    std::uint8_t at(int x, int y) const {
        return coverage[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
    }
};

enum class OverlayFace {
    regular,     // DejaVu Sans: labels
    extraLight,  // DejaVu Sans ExtraLight, else DejaVu Sans: chart captions
};

// The font file of a face: the first of the system's font folders that holds it; nothing when none does.
std::optional<std::filesystem::path> overlayFontFile(OverlayFace face);

// A FreeType library with the faces it has opened. Not thread-safe: each drawing thread makes its own.
class TextRasterizer {
public:
    TextRasterizer();
    ~TextRasterizer();
    TextRasterizer(const TextRasterizer&) = delete;
    TextRasterizer& operator=(const TextRasterizer&) = delete;

    // The line drawn in `face` at `pixelSize` pixels per em (UTF-8; invalid bytes are replaced); nothing when
    // the font cannot be loaded, the size is not a positive finite number or the mask would be too large. An
    // empty text gives a mask of width 0.
    std::optional<TextMask> render(OverlayFace face, double pixelSize, std::string_view text);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace sheet
