#include "helper/charts/pixel_font.h"

#include <gtest/gtest.h>

#include <string>

using namespace charts;

namespace {

PixelFont::Glyph glyphOf(const std::string& character) {
    return PixelFont::table().at(character);
}

TEST(PixelFontTable, HoldsFiftyFiveFiveColumnGlyphs) {
    EXPECT_EQ(PixelFont::table().size(), 55u);
    for (const auto& [character, rows] : PixelFont::table()) {
        for (const std::uint8_t row : rows) EXPECT_EQ(row & 0xE0, 0) << character << ": only five columns";
    }
    EXPECT_EQ(glyphOf("A"), (PixelFont::Glyph{0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}));
    EXPECT_EQ(glyphOf("9"), (PixelFont::Glyph{0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}));
    EXPECT_EQ(glyphOf("\u00D7"), (PixelFont::Glyph{0x00, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x00}));
}

TEST(PixelFontRows, FoldsCaseAndDiacriticsThenFallsBackToTheQuestionMark) {
    const struct {
        std::string character;
        std::string drawnAs;
    } cases[] = {
        {"a", "A"},       {"z", "Z"},
        {"\u00E9", "E"},   // é upper-cases to É, which has no glyph, and folds to E
        {"e\u0301", "E"},  // the same letter written decomposed
        {"\u00C5", "A"},   // Å
        {"\u00DF", "S"},   // ß upper-cases to SS: the first letter is drawn
        {"\u20AC", "?"},   // the euro sign has no glyph
        {"\t", "?"},      {"\u4E2D", "?"},
        {"", "?"},        {"\u2013", "-"},  // the en dash shares the hyphen's shape
        {"7", "7"},       {"\u00D7", "\u00D7"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PixelFont::rows(c.character), glyphOf(c.drawnAs)) << c.character;
    }
    EXPECT_NE(PixelFont::rows("\u2014"), PixelFont::rows("-")) << "the em dash is the full-width bar";
    EXPECT_EQ(PixelFont::rows("\u2014")[3], 0x1F);
}

TEST(PixelFontWidth, CountsCharactersNotBytes) {
    const struct {
        std::string text;
        std::int64_t scale;
        std::int64_t width;
    } cases[] = {
        {"", 1, 0},
        {"", 5, 0},
        {"A", 1, 5},
        {"AB", 2, 22},
        {"A B", 1, 17},           // a space advances like any character
        {"\u00E9\u00E9", 1, 11},  // two characters of two bytes each
        {"e\u0301", 3, 15},       // a decomposed letter is one character
        {"\u2014", 2, 10},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PixelFont::width(c.text, c.scale), c.width) << c.text << " at " << c.scale;
    }
}

}  // namespace
