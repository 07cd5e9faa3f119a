/*
 * Pins the display colours of the ink curves and the lookup from a curve's key text to one of
 * them. The position in the palette is the contract: the opaque and translucent palettes share the
 * same order, and the key cases name their ink by that index. A reordered palette therefore fails
 * the colour list here as well as the key lookup.
 */
#include "app/color/ink_curve_colors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace color;

namespace {

TEST(InkCurveColors, OpaquePaletteInInkOrder) {
    const std::vector<InkCurveColor> expected = {
        {0, 0, 0, 1},       {0.1, 1, 1, 1},     {1, 0.1, 1, 1},   {1, 1, 0, 1},        {0.6, 1, 1, 1},
        {1, 0.6, 1, 1},     {0.5, 0.5, 0.5, 1}, {0.7, 0.7, 0.7, 1}, {1, 0.65, 0, 1},   {0.2, 1, 0.2, 1},
        {0.5, 0, 1, 1},     {1, 0, 0, 1},       {0, 0, 1, 1},     {0.85, 0.85, 0.85, 1},
    };
    const InkCurveColorPalette& palette = inkCurveColors();
    ASSERT_EQ(palette.size(), expected.size());
    // Components are compared exactly, so a palette value has to be written with the same decimal
    // literal as here.
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(palette[i], expected[i]) << i;
    EXPECT_EQ(&inkCurveColors(), &palette);  // one constant, made once
}

TEST(InkCurveColors, TranslucentPaletteKeepsGlossOpaque) {
    const InkCurveColorPalette& opaque = inkCurveColors();
    const InkCurveColorPalette& translucent = translucentInkCurveColors();
    for (std::size_t i = 0; i < translucent.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(translucent[i].red, opaque[i].red);
        EXPECT_EQ(translucent[i].green, opaque[i].green);
        EXPECT_EQ(translucent[i].blue, opaque[i].blue);
        // Index 13 is the gloss entry, the one that keeps full alpha. 0.625 is 5/8 and exact in
        // binary, so plain equality works.
        EXPECT_EQ(translucent[i].alpha, i == 13 ? 1.0 : 0.625);
    }
}

TEST(InkCurveColors, CurveKeysMapToTheirInk) {
    struct Case {
        std::string key;
        std::size_t index;
    };
    // The accepted spellings show that letter case and spaces do not matter, while a tab or an
    // underscore does. The word "curve" is needed too, as "LC" alone falls back to black. Index 0
    // stands both for the black inks and for the fallback.
    const std::vector<Case> cases = {
        {"# LC Curve", 4},      {"# lc curve", 4},          {"#LCCURVE", 4},          {"Light Cyan Curve", 4},
        {"# K Curve", 0},       {"MK curve", 0},            {"# PK Curve", 0},        {"# C Curve", 1},
        {"# M Curve", 2},       {"# Y Curve", 3},           {"# LM Curve", 5},        {"LightMagenta curve", 5},
        {"# LK Curve", 6},      {"light black curve", 6},   {"# LLK Curve", 7},       {"LightLightBlack Curve", 7},
        {"# OR Curve", 8},      {"orange curve", 8},        {"# GR Curve", 9},        {"Green Curve", 9},
        {"# V Curve", 10},      {"violet curve", 10},       {"# R Curve", 11},        {"Red Curve", 11},
        {"# B Curve", 12},      {"blue curve", 12},         {"# GL Curve", 13},       {"Gloss Curve", 13},
        // Not in the table: black.
        {"# Q Curve", 0},       {"", 0},                    {"LC", 0},                {"# LC_Curve", 0},
        {"# LC\tCurve", 0},     {"cyan curve", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(inkColorForCurveKey(c.key), inkCurveColors()[c.index]) << '"' << c.key << '"';
    }
    // The loop compares against the palette itself, so this line ties one key to a literal colour
    // as well.
    EXPECT_EQ(inkColorForCurveKey("# LC Curve"), (InkCurveColor{0.6, 1, 1, 1}));
}

}  // namespace
