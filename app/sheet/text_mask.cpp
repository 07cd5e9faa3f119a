/*
 * Turns one line of UTF-8 text into an 8-bit coverage mask through FreeType. A face is opened from
 * the font folders when `render` first asks for it and kept in the rasterizer's state; a failed
 * opening is remembered as well. `render` sets the size on that shared face, then walks the text
 * twice: the first pass fixes pen positions and the mask's size, the second draws each glyph at
 * its recorded position.
 */
#include "app/sheet/text_mask.h"

#include "platform/text.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <map>
#include <system_error>

namespace sheet {

namespace {

// Where Debian and most distributions keep the DejaVu faces.
constexpr const char* kFontFolders[] = {
    "/usr/share/fonts/truetype/dejavu",
    "/usr/share/fonts/dejavu",
    "/usr/share/fonts/TTF",
    "/usr/local/share/fonts",
};

// Masks beyond this many pixels are refused: no label of a real sheet comes near it.
constexpr long long kMaximumMaskPixels = 1LL << 28;

std::optional<std::filesystem::path> findFontFile(const char* name) {
    for (const char* folder : kFontFolders) {
        std::error_code error;
        const std::filesystem::path candidate = std::filesystem::path(folder) / name;
        // The overload taking an error code reports a missing or unreadable folder as false
        // instead of throwing, so the search moves on to the next folder.
        if (std::filesystem::is_regular_file(candidate, error)) return candidate;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> overlayFontFile(OverlayFace face) {
    if (face == OverlayFace::extraLight) {
        if (auto file = findFontFile("DejaVuSans-ExtraLight.ttf")) return file;
    }
    return findFontFile("DejaVuSans.ttf");
}

struct TextRasterizer::State {
    FT_Library library = nullptr;
    std::map<OverlayFace, FT_Face> faces;
    std::map<OverlayFace, bool> failed;

    // Faces go first: FT_Done_FreeType destroys the library's remaining faces, so releasing one
    // afterwards would touch freed memory.
    ~State() {
        for (auto& [kind, face] : faces) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }

    FT_Face face(OverlayFace kind) {
        if (const auto found = faces.find(kind); found != faces.end()) return found->second;
        // `failed[kind]` inserts false for a kind not seen before, so the first request goes on to
        // open the file.
        if (!library || failed[kind]) return nullptr;
        const auto file = overlayFontFile(kind);
        FT_Face opened = nullptr;
        if (!file || FT_New_Face(library, file->c_str(), 0, &opened) != 0) {
            failed[kind] = true;
            return nullptr;
        }
        faces[kind] = opened;
        return opened;
    }
};

TextRasterizer::TextRasterizer() : state_(std::make_unique<State>()) {
    // A failed start leaves a null library; `face` then returns null and `render` gives nothing,
    // with no exception from here.
    if (FT_Init_FreeType(&state_->library) != 0) state_->library = nullptr;
}

// Defaulted here because the unique_ptr's deleter needs `State` to be a complete type.
TextRasterizer::~TextRasterizer() = default;

std::optional<TextMask> TextRasterizer::render(OverlayFace kind, double pixelSize, std::string_view text) {
    if (!std::isfinite(pixelSize) || !(pixelSize > 0) || pixelSize > 100000) return std::nullopt;
    FT_Face face = state_->face(kind);
    if (!face) return std::nullopt;
    // FreeType sizes are in 1/64 units, and at 72 dpi a point equals a pixel: 12.5 pixels become
    // 800. Sizes under 1/128 pixel round to 0 and are refused.
    const auto size26 = static_cast<FT_F26Dot6>(std::llround(pixelSize * 64));
    if (size26 < 1 || FT_Set_Char_Size(face, 0, size26, 72, 72) != 0) return std::nullopt;

    const std::u32string characters = platform::toUTF32(platform::repairUTF8(text));
    const FT_Int32 loadFlags = FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP;

    // First pass: the advance of the line, in 26.6 units, unhinted so the width scales with the size.
    std::vector<FT_UInt> glyphs;
    std::vector<FT_Pos> pens;
    glyphs.reserve(characters.size());
    FT_Pos pen = 0;
    FT_UInt previous = 0;
    const bool kerning = FT_HAS_KERNING(face);
    for (const char32_t c : characters) {
        const FT_UInt glyph = FT_Get_Char_Index(face, static_cast<FT_ULong>(c));
        // Glyph index 0 means the face lacks the character, so no kerning is applied on either
        // side of it.
        if (kerning && previous && glyph) {
            FT_Vector delta{0, 0};
            if (FT_Get_Kerning(face, previous, glyph, FT_KERNING_UNFITTED, &delta) == 0) pen += delta.x;
        }
        // A glyph that fails to load enters neither vector, which keeps `glyphs` and `pens` paired
        // by index.
        if (FT_Load_Glyph(face, glyph, loadFlags) != 0) continue;
        glyphs.push_back(glyph);
        pens.push_back(pen);
        pen += face->glyph->advance.x;
        previous = glyph;
    }

    TextMask mask;
    mask.advance = static_cast<double>(pen) / 64.0;
    mask.lineHeight = static_cast<double>(face->size->metrics.height) / 64.0;
    mask.ascent = static_cast<double>(face->size->metrics.ascender) / 64.0;
    mask.width = static_cast<int>(std::ceil(std::max(0.0, mask.advance)));
    mask.height = static_cast<int>(std::ceil(std::max(0.0, mask.lineHeight)));
    if (static_cast<long long>(mask.width) * mask.height > kMaximumMaskPixels) return std::nullopt;
    mask.coverage.assign(static_cast<std::size_t>(mask.width) * static_cast<std::size_t>(mask.height), 0);
    if (mask.width == 0 || mask.height == 0) return mask;

    // Second pass: each glyph rendered at its exact fractional pen position and added into the mask.
    const FT_Pos baseline26 = face->size->metrics.ascender;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        // The pen splits into a fraction, given to FreeType as a shift, and whole pixels, added to
        // `left` below. A pen of 1000 is 15 pixels and 40/64.
        FT_Vector shift{pens[i] & 63, 0};
        FT_Set_Transform(face, nullptr, &shift);
        const FT_Error error = FT_Load_Glyph(face, glyphs[i], loadFlags | FT_LOAD_RENDER);
        // The transform stays on the cached face until replaced, so it is cleared even when the
        // load failed.
        FT_Set_Transform(face, nullptr, nullptr);
        if (error != 0) continue;
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || bitmap.buffer == nullptr) continue;
        const long left = static_cast<long>(pens[i] >> 6) + slot->bitmap_left;
        // `bitmap_top` counts upward from the baseline while mask rows count downward: a baseline
        // at row 12 and a top of 9 start the glyph at row 3.
        const long top = static_cast<long>(baseline26 >> 6) - slot->bitmap_top;
        for (unsigned row = 0; row < bitmap.rows; ++row) {
            const long y = top + static_cast<long>(row);
            // Parts of a glyph that overhang the line box are clipped, here and for columns below.
            if (y < 0 || y >= mask.height) continue;
            const unsigned char* source = bitmap.buffer + static_cast<long>(row) * bitmap.pitch;
            for (unsigned column = 0; column < bitmap.width; ++column) {
                const long x = left + static_cast<long>(column);
                if (x < 0 || x >= mask.width) continue;
                std::uint8_t& target =
                    mask.coverage[static_cast<std::size_t>(y) * static_cast<std::size_t>(mask.width) +
                                  static_cast<std::size_t>(x)];
                // Overlapping neighbours add up and saturate: 200 + 100 gives 255, where a plain
                // byte sum would wrap to 44.
                target = static_cast<std::uint8_t>(std::min(255, target + source[column]));
            }
        }
    }
    return mask;
}

}  // namespace sheet
