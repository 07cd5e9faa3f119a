/*
 * Tests point operations first on single pixels and then in recipes, which wrap a pixel source
 * with a chain of operations, an optional mirror, an output format and a colour tag. Most tests
 * build an image from a formula, hand it to Recipe::make as a shared source, render it, and
 * compare the samples with the same chain run in double by applyPointOperations. That function is
 * the reference for the recipes, so its own tests come first and use hand-worked numbers. The
 * remaining tests compare two renderings that must agree: stored and lazy source, one thread and
 * many, gray and RGB input. The expected rounding is part of each check, so tolerances range from
 * exact equality to one output code.
 */
#include "imaging_test_support.h"

#include "platform/imaging/band_rendering.h"
#include "platform/imaging/parallel.h"
#include "platform/imaging/pixel_conversion.h"
#include "platform/imaging/recipe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using namespace imaging;
using imaging_test::difference;
using imaging_test::makeImage;
using imaging_test::patternImage;
using imaging_test::sampleAt;

// The rows give red, green, blue and alpha, then the bias. Three equal rows turn a colour gray,
// and because the weights add up to 1 a gray pixel keeps its value, which the gray-ramp test
// relies on. Alpha passes through unchanged.
const ColorMatrix lumaMatrix{{0.2126, 0.7152, 0.0722, 0}, {0.2126, 0.7152, 0.0722, 0}, {0.2126, 0.7152, 0.0722, 0},
                             {0, 0, 0, 1}, {0, 0, 0, 0}};

// Each call allocates a new gradient object, even for equal entries. The table-sharing test at the
// end needs that to build chains that are equal in content but not in address.
ColorMap gradient(std::vector<std::array<std::uint16_t, 3>> entries) {
    return ColorMap{std::make_shared<const std::vector<std::array<std::uint16_t, 3>>>(std::move(entries))};
}

// A failed rendering is reported with EXPECT, because gtest's ASSERT macros cannot be used in a
// function that returns a value. The caller then gets an empty image and carries on.
Image render(const BandSource& source) {
    auto image = renderImage(source);
    EXPECT_TRUE(image) << image.error().message;
    return image ? std::move(*image) : Image();
}

// Takes the image over, so a test that still needs the pixels afterwards must pass a clone or
// build the pattern again.
std::shared_ptr<const BandSource> shared(Image image) { return std::make_shared<const Image>(std::move(image)); }

// ---- Single operations on one pixel

TEST(PointOperations, MatrixInvertMapCubeAndCurvesOnOnePixel) {
    // Unequal channels make the three weights count separately: 0.04252 + 0.28608 + 0.04332 =
    // 0.37192.
    std::array<double, 4> p{0.2, 0.4, 0.6, 0.5};
    applyPointOperations(std::vector<PointOperation>{lumaMatrix}, p);
    const double luma = 0.2126 * 0.2 + 0.7152 * 0.4 + 0.0722 * 0.6;
    EXPECT_NEAR(p[0], luma, 1e-15);
    // Exact equality is right here: identical rows do identical arithmetic, whatever the rounding.
    EXPECT_EQ(p[0], p[2]);
    EXPECT_EQ(p[3], 0.5);

    // Inversion is 1 − v on the colours only. These colours are exact in binary, so the comparison
    // needs no tolerance, and alpha 0.3 must come back untouched.
    p = {0.25, 0.5, 1.0, 0.3};
    applyPointOperations(std::vector<PointOperation>{InvertColors{}}, p);
    EXPECT_EQ(p, (std::array<double, 4>{0.75, 0.5, 0.0, 0.3}));

    // In a three-entry gradient gray 0.5 falls on entry 1 exactly, and 0.75 halfway between entries 1 and 2.
    const ColorMap map = gradient({{0, 0, 0}, {65535, 0, 0}, {65535, 65535, 65535}});
    p = {0.5, 0.5, 0.5, 1};
    applyPointOperations(std::vector<PointOperation>{map}, p);
    EXPECT_EQ(p, (std::array<double, 4>{1, 0, 0, 1}));
    // Position 0.75 × 2 = 1.5 lies between red and white, which differ only in green and blue, so
    // green shows the interpolation: halfway from 0 to 1.
    p = {0.75, 0.75, 0.75, 1};
    applyPointOperations(std::vector<PointOperation>{map}, p);
    EXPECT_NEAR(p[1], 0.5, 1e-12);
    p = {1.7, 1.7, 1.7, 1};  // clamped to the last entry
    applyPointOperations(std::vector<PointOperation>{map}, p);
    EXPECT_EQ(p[1], 1.0);
    p = {std::nan(""), 0, 0, 1};  // NaN luma counts as 0
    applyPointOperations(std::vector<PointOperation>{map}, p);
    EXPECT_EQ(p[0], 0.0);

    // Three samples sit at 0, 0.5 and 1. Input 0.25 is halfway along the first segment and gives
    // 0.25; 0.75 is halfway from 0.5 to 0.6 and gives 0.55; −1 is clamped to the first sample, 0.
    auto curve = std::make_shared<const std::vector<double>>(std::vector<double>{0, 0.5, 0.6});
    p = {0.25, 0.75, -1, 1};
    applyPointOperations(std::vector<PointOperation>{ChannelCurves{curve, curve, curve}}, p);
    EXPECT_NEAR(p[0], 0.25, 1e-15);
    EXPECT_NEAR(p[1], 0.55, 1e-15);
    EXPECT_EQ(p[2], 0.0);
}

TEST(PointOperations, CubeInterpolatesTrilinearlyWithRedFastest) {
    // A 2-point cube that swaps red and blue: entry (r, g, b) holds (b, g, r).
    auto data = std::make_shared<std::vector<float>>();
    // Red is the innermost loop, so entry (r, g, b) lands at index r + 2g + 4b. Reading the table
    // with blue fastest would undo the swap and return the input colour.
    for (int b = 0; b < 2; ++b) {
        for (int g = 0; g < 2; ++g) {
            for (int r = 0; r < 2; ++r) data->insert(data->end(), {float(b), float(g), float(r), 0.5f});
        }
    }
    // Three different colours reveal any mix-up of axes, and an alpha of 0.7 differs from the
    // table's 0.5, so the source of the resulting alpha is visible.
    std::array<double, 4> p{0.2, 0.4, 0.9, 0.7};
    applyPointOperations(std::vector<PointOperation>{ColorCube{2, data}}, p);
    EXPECT_NEAR(p[0], 0.9, 1e-7);
    EXPECT_NEAR(p[1], 0.4, 1e-7);
    EXPECT_NEAR(p[2], 0.2, 1e-7);
    EXPECT_EQ(p[3], 0.7);  // the table's alpha is not used
}

// Independence has two halves: the colours must not read alpha, and alpha must come out as it went
// in. Each of the two matrices below breaks one of them.
TEST(PointOperations, OnlyMatricesThatTouchAlphaAreAlphaDependent) {
    EXPECT_TRUE(keepsAlphaIndependent(PointOperation{lumaMatrix}));
    ColorMatrix usesAlpha;
    // The fourth weight of a row applies to alpha, so red now depends on it.
    usesAlpha.red[3] = 1;
    EXPECT_FALSE(keepsAlphaIndependent(PointOperation{usesAlpha}));
    ColorMatrix biasesAlpha;
    // No colour reads alpha here, but alpha itself is shifted by 0.1, which is enough to make the
    // operation alpha dependent.
    biasesAlpha.bias[3] = 0.1;
    EXPECT_FALSE(keepsAlphaIndependent(PointOperation{biasesAlpha}));
}

// ---- Recipes

TEST(Recipe, MakeReturnsTheSourceItselfWhenNothingChanges) {
    // These are pointer comparisons: with nothing to do, the caller gets the same object back and
    // not a wrapper. Asking for the format the source already has counts as nothing to do, a
    // mirror does not, and a null source gives null even when there are operations.
    auto source = shared(patternImage(4, 4, PixelFormat::rgb8()));
    EXPECT_EQ(Recipe::make(source, {}), source);
    EXPECT_EQ(Recipe::make(source, {}, false, PixelFormat::rgb8()), source);
    EXPECT_NE(Recipe::make(source, {}, true), source);
    EXPECT_EQ(Recipe::make(nullptr, {InvertColors{}}), nullptr);
}

TEST(Recipe, NestedRecipesFlattenIntoOneChainAndMirrorsCancel) {
    auto source = shared(patternImage(5, 3, PixelFormat::rgb16()));
    // Both levels mirror, so the flattened recipe must not, and its operations must be the inner
    // one followed by the outer one.
    auto inner = Recipe::make(source, {lumaMatrix}, true);
    auto outer = Recipe::make(inner, {InvertColors{}}, true);
    const auto* recipe = dynamic_cast<const Recipe*>(outer.get());
    ASSERT_NE(recipe, nullptr);
    // The flattened recipe points at the original image and not at the inner recipe, so rendering
    // it needs no intermediate pass.
    EXPECT_EQ(recipe->source(), source);
    EXPECT_EQ(recipe->operations().size(), 2u);
    EXPECT_FALSE(recipe->mirrorsHorizontally());
}

// A recipe's tag is what its output means: the source's when its operations edit within the source's encoding,
// the named one when they convert, kept when a recipe is built on it and flattened away.
TEST(Recipe, TheTagSaysWhatTheOutputValuesMean) {
    auto gray = shared(patternImage(4, 2, PixelFormat::gray16()));
    ASSERT_EQ(gray->colorTag(), ColorTag::sRGB());
    // Held as a non-const Image because the tag has to be set before the image is passed on as a
    // const source. The assertion above shows that the pattern starts as sRGB, so a γ2.2 result
    // can only come from this tag.
    auto gamma = std::make_shared<Image>(patternImage(4, 2, PixelFormat::gray16()));
    gamma->setColorTag(ColorTag::grayGamma22());
    const std::shared_ptr<const BandSource> source = gamma;
    EXPECT_EQ(Recipe::make(source, {InvertColors{}})->colorTag(), ColorTag::grayGamma22());

    // A named tag wins over the source's. Flattening must carry it along: taking the tag from the
    // innermost source again would bring back γ2.2.
    const auto converted = Recipe::make(source, {InvertColors{}}, false, std::nullopt, ColorTag::sRGB());
    EXPECT_EQ(converted->colorTag(), ColorTag::sRGB());
    EXPECT_EQ(Recipe::make(converted, {}, true)->colorTag(), ColorTag::sRGB()) << "flattened onto the γ2.2 source";
    EXPECT_EQ(Recipe::make(converted, {}, true, std::nullopt, ColorTag::device())->colorTag(), ColorTag::device());

    // A new tag alone is a change: the recipe is made, and its pixels are the source's.
    const auto tagged = Recipe::make(source, {}, false, std::nullopt, ColorTag::sRGB());
    ASSERT_NE(tagged, source);
    EXPECT_EQ(difference(render(*tagged).view(), gamma->view()), "");
    // Naming the tag the source already has changes nothing, so the source itself comes back.
    EXPECT_EQ(Recipe::make(source, {}, false, std::nullopt, ColorTag::grayGamma22()), source);
}

TEST(Recipe, MirrorMapsXToWidthMinusOneMinusX) {
    // The pattern is built twice because the recipe takes one copy over and the other serves as
    // the reference.
    Image original = patternImage(7, 2, PixelFormat::rgba8());
    Image mirrored = render(*Recipe::make(shared(patternImage(7, 2, PixelFormat::rgba8())), {}, true));
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 7; ++x) {
            for (int c = 0; c < 4; ++c) {
                // With width 7, output column 0 reads column 6 and column 3 reads itself. Alpha
                // moves with its pixel.
                EXPECT_EQ(sampleAt(mirrored.view(), x, y, c), sampleAt(original.view(), 6 - x, y, c));
            }
        }
    }
}

// Every 16-bit gray code through luminance, inversion and a 256-entry gradient, against the same chain
// evaluated in double and rounded once: the compiled table must be exact.
TEST(Recipe, GrayChainCompilesToAnExactTableOverAll65536Codes) {
    // One pixel per code, so the column number is the input code.
    Image ramp = makeImage(65536, 1, PixelFormat::gray16(), [](int x, int, int) { return x; });
    std::vector<std::array<std::uint16_t, 3>> entries;
    for (int i = 0; i < 256; ++i) {
        // A power curve makes the slope differ from segment to segment, so picking a wrong segment
        // shows in the result.
        const auto v = static_cast<std::uint16_t>(std::lround(65535.0 * std::pow(i / 255.0, 1.7)));
        entries.push_back({v, v, v});
    }
    const ColorMap map = gradient(entries);
    Image out = render(*Recipe::make(shared(std::move(ramp)), {lumaMatrix, InvertColors{}, map}));
    for (int code = 0; code < 65536; ++code) {
        const double luma = code / 65535.0;  // R = G = B: the luma is the value itself
        const double position = (1 - luma) * 255;
        // Code 0 inverts to position 255, the last entry. Capping i at 254 keeps i + 1 inside the
        // table, and f = 1 then selects entry 255 exactly.
        const int i = std::min(254, static_cast<int>(position));
        const double f = position - i;
        const double reference = (entries[i][0] + (entries[i + 1][0] - entries[i][0]) * f) / 65535.0;
        // ASSERT stops at the first wrong code, where EXPECT could report up to 65536 failures.
        ASSERT_EQ(out.rowAs<std::uint16_t>(0)[code], quantize16(reference)) << "code " << code;
    }
}

TEST(Recipe, GrayPixelsOfRGBImagesTakeTheTableAndOthersTheFloatPath) {
    // Only red has a curve; a null curve leaves its channel as it is. The chain therefore turns
    // gray input into coloured output.
    const std::vector<PointOperation> chain{InvertColors{}, ChannelCurves{std::make_shared<const std::vector<double>>(
                                                                std::vector<double>{0, 0.3, 1}),
                                                            nullptr, nullptr}};
    // Two gray pixels, 1000 and 50000, then a coloured one with samples 1000, 21000 and 41000.
    Image rgb = makeImage(3, 1, PixelFormat::rgb16(), [](int x, int, int c) {
        return x == 0 ? 1000 : x == 1 ? 50000 : 1000 + 20000 * c;
    });
    Image gray = makeImage(2, 1, PixelFormat::gray16(), [](int x, int, int) { return x == 0 ? 1000 : 50000; });
    Image fromRGB = render(*Recipe::make(shared(std::move(rgb)), chain));
    // The gray source must be asked for RGB output, since the chain makes its channels differ and
    // all three are compared.
    Image fromGray = render(*Recipe::make(shared(std::move(gray)), chain, false, PixelFormat::rgb16()));
    for (int x = 0; x < 2; ++x) {
        for (int c = 0; c < 3; ++c) EXPECT_EQ(sampleAt(fromRGB.view(), x, 0, c), sampleAt(fromGray.view(), x, 0, c));
    }
    // The coloured pixel: green and blue only inverted, red through the curve as well.
    EXPECT_NEAR(sampleAt(fromRGB.view(), 2, 0, 1), 65535 - 21000, 1);
    // Inverted red is about 0.98474, in the curve's second half. That segment climbs from 0.3 to 1
    // over a width of 0.5, hence the slope 1.4 and a result of about 0.97864.
    const double red = 1 - 1000 / 65535.0;
    EXPECT_NEAR(sampleAt(fromRGB.view(), 2, 0, 0), std::lround(65535 * (0.3 + (red - 0.5) * 1.4)), 1);
}

// Coloured pixels through the per-channel tables and the float tail, against every chain evaluated in double
// per pixel and rounded once: within one code for integer output, for chains of every shape (per-channel only,
// a shared-row matrix with a gray tail, a mixing matrix, a colour tail, a separable cube in front).
TEST(Recipe, ColouredPixelsAreWithinOneCodeOfTheChainInDouble) {
    // The neutral map has three equal channels and keeps its output gray; the tinted one splits a
    // single luma into three different curves.
    std::vector<std::array<std::uint16_t, 3>> neutral, tinted;
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<std::uint16_t>(std::lround(65535.0 * std::pow(i / 255.0, 1.7)));
        neutral.push_back({v, v, v});
        tinted.push_back({v, static_cast<std::uint16_t>(v / 2), static_cast<std::uint16_t>(65535 - v)});
    }
    // The middle segment rises 0.85 over a third of the range, a slope of 2.55, which magnifies
    // any error made before the curve.
    auto steep = std::make_shared<const std::vector<double>>(std::vector<double>{0, 0.05, 0.9, 1});
    auto cubeData = std::make_shared<std::vector<float>>();
    // Each output channel depends only on its own axis, so this cube amounts to three independent
    // curves. The nesting keeps red fastest, as a cube's data requires.
    for (int b = 0; b < 5; ++b)
        for (int g = 0; g < 5; ++g)
            for (int r = 0; r < 5; ++r) {
                const auto curve = [](int i) { return static_cast<float>(std::pow(i / 4.0, 0.6)); };
                cubeData->insert(cubeData->end(), {curve(r), curve(g), curve(b), 1.0f});
            }
    const ColorCube separableCube{5, cubeData};
    // This matrix leaves the 0 … 1 range on purpose: white gives blue 0.25 + 0.9 = 1.15, and black
    // gives green −0.01. Values beyond both ends therefore reach the curves that follow, or the
    // output.
    const ColorMatrix mixing{{0.5, 0.3, 0.2, 0}, {0.1, 0.8, 0.1, 0}, {0, 0.25, 0.9, 0}, {0, 0, 0, 1}, {0.02, -0.01, 0, 0}};
    struct Case {
        const char* name;
        std::vector<PointOperation> chain;
        PixelFormat in, out;
    };
    const std::vector<Case> cases = {
        {"negative to gray", {lumaMatrix, InvertColors{}, gradient(neutral)}, PixelFormat::rgb16(), PixelFormat::gray16()},
        {"negative to float", {lumaMatrix, InvertColors{}, gradient(neutral)}, PixelFormat::rgb8(), PixelFormat::grayF()},
        {"edits then negative", {separableCube, lumaMatrix, InvertColors{}, gradient(neutral)}, PixelFormat::rgba16(),
         PixelFormat::rgba16()},
        {"per channel only", {InvertColors{}, ChannelCurves{steep, nullptr, steep}}, PixelFormat::rgb16(), PixelFormat::rgb16()},
        {"mixing matrix, curve after", {mixing, ChannelCurves{steep, steep, steep}}, PixelFormat::rgb16(), PixelFormat::rgb16()},
        {"colour tail", {lumaMatrix, gradient(tinted)}, PixelFormat::rgb8(), PixelFormat::rgb16()},
        {"no operation", {}, PixelFormat::rgb16(), PixelFormat(ChannelLayout::rgb, SampleType::f32)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Coloured pixels all over the range, and a few gray ones among them.
        Image source = makeImage(509, 7, c.in, [&](int x, int y, int channel) {
            const double top = sampleMaximum(c.in.sampleType);
            // Alpha takes eleven levels from a quarter to full, so no pixel is completely
            // transparent.
            if (channel == 3) return std::floor(top * (0.25 + 0.75 * ((x * 7 + y) % 11) / 10.0));
            // Every seventeenth column ignores the channel number and so is gray, which mixes the
            // two pixel paths within one row.
            if (x % 17 == 0) return std::floor(top * x / 509.0);
            // The fractional part of a multiple of 0.618… scatters the values over the range
            // without a random generator, so a failure can be repeated. The channel's offset of 53
            // makes the samples of a pixel differ.
            return std::floor(top * std::fmod((x * 37 + y * 101 + channel * 53) * 0.61803398875, 1.0));
        });
        // The recipe gets a clone because the reference below still reads the source's samples.
        const Image rendered = render(*Recipe::make(shared(std::move(*source.clone())), c.chain, false, c.out));
        const double inTop = sampleMaximum(c.in.sampleType), outTop = sampleMaximum(c.out.sampleType);
        double worst = 0;
        for (int y = 0; y < source.height(); ++y) {
            for (int x = 0; x < source.width(); ++x) {
                // The operations work on values from 0 to 1, so the samples are divided by the
                // format's maximum. A format without alpha counts as opaque.
                std::array<double, 4> p{sampleAt(source.view(), x, y, 0) / inTop, sampleAt(source.view(), x, y, 1) / inTop,
                                        sampleAt(source.view(), x, y, 2) / inTop,
                                        c.in.hasAlpha() ? sampleAt(source.view(), x, y, 3) / inTop : 1.0};
                applyPointOperations(c.chain, p);
                // Only colour is compared, so an RGBA result is checked in three channels.
                const int channels = c.out.layout == ChannelLayout::gray ? 1 : 3;
                for (int k = 0; k < channels; ++k) {
                    // Gray output of a coloured result is its luma, not one of its channels.
                    double expected = channels == 1 ? rec709Luma(p[0], p[1], p[2]) : p[static_cast<std::size_t>(k)];
                    // Integer output is clamped and rounded once at the very end. Float output is
                    // compared unrounded and unclamped.
                    if (c.out.sampleType != SampleType::f32) expected = std::round(std::clamp(expected, 0.0, 1.0) * outTop);
                    worst = std::max(worst, std::abs(sampleAt(rendered.view(), x, y, k) - expected));
                }
            }
        }
        // Only the largest error of a case is judged: one code for integers, and one 16-bit step
        // for float, whose samples span 0 … 1.
        EXPECT_LE(worst, c.out.sampleType == SampleType::f32 ? 1.0 / 65535 : 1.0);
    }
}

// A chain of per-channel operations ending in a colour map (the soft proof of an edited picture) gives every
// coloured pixel exactly what its definition gives: the per-channel part in double, rounded to float, then the
// map in float and the sample rounded once. Widths that are not a multiple of four, mirrored rows, alpha, gray
// pixels among coloured ones, a one-entry map and gray output all take part.
TEST(Recipe, ColouredPixelsThroughAColourMapAreExactlyTheFloatMap) {
    std::vector<std::array<std::uint16_t, 3>> tinted;
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<std::uint16_t>(std::lround(65535.0 * std::pow(i / 255.0, 1.3)));
        // The ends are (0, 0, 65535) and (65535, 58981, 43690), so the three channels follow
        // different curves and a swapped channel shows.
        tinted.push_back({v, static_cast<std::uint16_t>(v * 0.9), static_cast<std::uint16_t>(65535 - v / 3)});
    }
    auto cubeData = std::make_shared<std::vector<float>>();
    for (int b = 0; b < 5; ++b)
        for (int g = 0; g < 5; ++g)
            for (int r = 0; r < 5; ++r) {
                const auto curve = [](int i) { return static_cast<float>(std::pow(i / 4.0, 0.7)); };
                cubeData->insert(cubeData->end(), {curve(r), curve(g), curve(b), 1.0f});
            }
    const ColorCube edits{5, cubeData};
    struct Case {
        const char* name;
        std::vector<PointOperation> leading;  // per channel
        ColorMap map;
        PixelFormat in, out;
        bool mirror;
    };
    const std::vector<Case> cases = {
        {"edited 8-bit picture to the screen", {edits}, gradient(tinted), PixelFormat::rgb8(), PixelFormat::rgba8(), false},
        {"16-bit photograph, mirrored", {}, gradient(tinted), PixelFormat::rgb16(), PixelFormat::rgba16(), true},
        {"alpha kept, 16 to 8 bits", {InvertColors{}}, gradient(tinted), PixelFormat::rgba16(), PixelFormat::rgba8(), false},
        {"gray output", {edits}, gradient(tinted), PixelFormat::rgb8(), PixelFormat::gray16(), true},
        {"one-entry map", {}, gradient({{100, 30000, 65535}}), PixelFormat::rgb8(), PixelFormat::rgb8(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The width of 203 is 50 groups of four and three pixels over, so a loop that works on
        // four at a time also has to finish a remainder.
        Image source = makeImage(203, 5, c.in, [&](int x, int y, int channel) {
            const double top = sampleMaximum(c.in.sampleType);
            // Alpha runs from 0 to full in sixths, fully transparent pixels included.
            if (channel == 3) return std::floor(top * ((x * 3 + y) % 7) / 6.0);
            if (x % 13 == 0) return std::floor(top * x / 203.0);  // gray
            return std::floor(top * std::fmod((x * 37 + y * 101 + channel * 53) * 0.61803398875, 1.0));
        });
        std::vector<PointOperation> chain = c.leading;
        chain.push_back(c.map);
        const Image rendered = render(*Recipe::make(shared(std::move(*source.clone())), chain, c.mirror, c.out));
        const double inTop = sampleMaximum(c.in.sampleType);
        std::vector<std::uint8_t> expectedRow(rendered.view().packedRowBytes());
        for (int y = 0; y < source.height(); ++y) {
            std::vector<float> rgba(static_cast<std::size_t>(source.width()) * 4);
            for (int x = 0; x < source.width(); ++x) {
                // The reference is built in output order: in a mirrored case output column 0 takes
                // source column 202.
                const int from = c.mirror ? source.width() - 1 - x : x;
                float* p = &rgba[static_cast<std::size_t>(x) * 4];
                std::array<double, 3> samples{};
                for (int k = 0; k < 3; ++k) samples[static_cast<std::size_t>(k)] = sampleAt(source.view(), from, y, k);
                const double alpha = c.in.hasAlpha() ? sampleAt(source.view(), from, y, 3) / inTop : 1.0;
                // The split uses the source's samples, not the chain's results, because gray and
                // coloured pixels have different definitions of the exact value.
                if (samples[0] == samples[1] && samples[1] == samples[2]) {
                    // Gray pixels: the whole chain in double.
                    std::array<double, 4> q{samples[0] / inTop, samples[0] / inTop, samples[0] / inTop, 1};
                    applyPointOperations(chain, q);
                    for (int k = 0; k < 3; ++k) p[k] = static_cast<float>(q[static_cast<std::size_t>(k)]);
                } else {
                    std::array<float, 4> q{};
                    for (int k = 0; k < 3; ++k) {
                        // One channel's value goes into all three slots and only slot k is kept.
                        // That is valid because the leading operations treat each channel by
                        // itself.
                        const double v = samples[static_cast<std::size_t>(k)] / inTop;
                        std::array<double, 4> channel{v, v, v, 1};
                        applyPointOperations(c.leading, channel);
                        // Rounding to float at this point belongs to the definition. Carrying
                        // double into the map could change the last code, and the comparison for
                        // coloured pixels is exact.
                        q[static_cast<std::size_t>(k)] = static_cast<float>(channel[static_cast<std::size_t>(k)]);
                    }
                    q[3] = static_cast<float>(alpha);
                    // The four-float array makes the map run in float, unlike the double arrays
                    // used above.
                    applyPointOperations(std::vector<PointOperation>{c.map}, q);
                    std::copy(q.begin(), q.begin() + 3, p);
                }
                // Alpha comes straight from the source and bypasses the chain on both paths.
                p[3] = static_cast<float>(alpha);
            }
            // The expected row goes through storeRowRGBA, so the conversion to the output format
            // and its rounding happen once, on finished float values.
            storeRowRGBA(rgba.data(), source.width(), c.out, expectedRow.data());
            for (int x = 0; x < source.width(); ++x) {
                for (int k = 0; k < c.out.channels(); ++k) {
                    // Gray pixels were rounded from double once; the float row above can differ from it by one.
                    const bool gray = sampleAt(source.view(), c.mirror ? source.width() - 1 - x : x, y, 0) ==
                                          sampleAt(source.view(), c.mirror ? source.width() - 1 - x : x, y, 1) &&
                                      sampleAt(source.view(), c.mirror ? source.width() - 1 - x : x, y, 1) ==
                                          sampleAt(source.view(), c.mirror ? source.width() - 1 - x : x, y, 2);
                    // Wrapping the bytes as a one-row image lets sampleAt read them in whatever
                    // format the case uses; the row index is therefore 0 here and y in the
                    // rendering.
                    const MutableImageView expected(expectedRow.data(), source.width(), 1, expectedRow.size(), c.out);
                    const double want = sampleAt(expected, x, 0, k), got = sampleAt(rendered.view(), x, y, k);
                    // The tolerance covers only the colour or gray samples of gray pixels. Their
                    // alpha must still match exactly.
                    if (gray && k < 3) {
                        ASSERT_NEAR(got, want, 1) << x << "," << y << " channel " << k;
                    } else {
                        ASSERT_EQ(got, want) << x << "," << y << " channel " << k;
                    }
                }
            }
        }
    }
}

// A lazy source renders straight into the destination and the chain runs there; mirrored too.
TEST(Recipe, InPlaceRenderingOverALazySourceEqualsTheStoredOne) {
    // Forwards everything to an image but is not an Image itself, so a recipe sees only a source
    // that can render rows, with no stored pixels to read.
    class Lazy : public BandSource {
    public:
        explicit Lazy(Image image) : image_(std::move(image)) {}
        int width() const override { return image_.width(); }
        int height() const override { return image_.height(); }
        PixelFormat format() const override { return image_.format(); }
        ColorTag colorTag() const override { return image_.colorTag(); }
        ImagingStatus renderRows(int y0, int n, const MutableImageView& d) const override { return image_.renderRows(y0, n, d); }

    private:
        Image image_;
    };
    const ColorMap map = gradient({{0, 100, 200}, {30000, 40000, 50000}, {65535, 60000, 1000}});
    const std::vector<std::pair<PixelFormat, std::vector<PointOperation>>> cases = {
        {PixelFormat::gray16(), {InvertColors{}, map}},
        {PixelFormat::rgb16(), {lumaMatrix, InvertColors{}}},
        {PixelFormat::rgba8(), {InvertColors{}}},
        {PixelFormat(ChannelLayout::rgb, SampleType::f32), {lumaMatrix, map}},
    };
    for (const auto& [format, chain] : cases) {
        for (bool mirror : {false, true}) {
            SCOPED_TRACE(describe(format) + (mirror ? " mirrored" : ""));
            // The same pattern feeds both recipes, each through a clone, so the kind of source is
            // the only difference in the input.
            const Image pattern = patternImage(33, 21, format);
            auto stored = Recipe::make(shared(std::move(*pattern.clone())), chain, mirror);
            auto lazy = Recipe::make(std::make_shared<Lazy>(std::move(*pattern.clone())), chain, mirror);
            const Image a = render(*stored);
            // The stored recipe is rendered with renderImage's default and this one with an
            // explicit 4, so the result must not depend on that argument either.
            auto b = renderImage(*lazy, 4);
            ASSERT_TRUE(b);
            EXPECT_EQ(difference(a.view(), b->view()), "");
        }
    }
}

TEST(Recipe, ResultsAreBitIdenticalForAnyThreadCount) {
    const ColorMap map = gradient({{0, 100, 200}, {30000, 40000, 50000}, {65535, 60000, 1000}});
    const std::vector<PointOperation> chain{lumaMatrix, InvertColors{}, map};
    // The three formats cover premultiplied alpha, single-channel gray and 8-bit colour, all of
    // them mirrored.
    for (PixelFormat format : {PixelFormat::rgba16(AlphaMode::premultiplied), PixelFormat::gray16(), PixelFormat::rgb8()}) {
        auto source = shared(patternImage(301, 257, format));
        auto recipe = Recipe::make(source, chain, true);
        // The same recipe object is rendered under both settings. The setting outlasts this test,
        // so 0 comes last and is what later tests find.
        setImagingThreadCount(1);
        Image single = render(*recipe);
        setImagingThreadCount(0);
        Image many = render(*recipe);
        EXPECT_EQ(difference(single.view(), many.view()), "") << describe(format);
    }
}

TEST(Recipe, DepthConversionsAreExact) {
    Image eight = makeImage(256, 1, PixelFormat::gray8(), [](int x, int, int) { return x; });
    Image widened = render(*Recipe::make(shared(std::move(eight)), {}, false, PixelFormat::gray16()));
    // The factor 257 maps both ends exactly: 0 stays 0 and 255 becomes 65535.
    for (int v = 0; v < 256; ++v) EXPECT_EQ(widened.rowAs<std::uint16_t>(0)[v], v * 257);

    Image sixteen = makeImage(65536, 1, PixelFormat::rgb16(), [](int x, int, int) { return x; });
    Image narrowed = render(*Recipe::make(shared(std::move(sixteen)), {}, false, PixelFormat::rgb8()));
    // Adding 128 before dividing by 257 rounds to the nearest 8-bit code: 128 gives 256 / 257 = 0,
    // while 129 gives 1. The index s × 3 picks the red sample of each pixel.
    for (int s = 0; s < 65536; ++s) ASSERT_EQ(narrowed.rowAs<std::uint8_t>(0)[s * 3], (s + 128) / 257) << s;
    EXPECT_EQ(narrow16To8(128), 0);
    EXPECT_EQ(narrow16To8(65535), 255);
}

TEST(Recipe, PremultipliedSourcesAreUnpremultipliedBeforeTheChain) {
    // Half-transparent mid gray stored premultiplied: straight colour 0.5, inverted 0.5, premultiplied again.
    Image source = makeImage(1, 1, PixelFormat::rgbaF(AlphaMode::premultiplied), [](int, int, int c) {
        return c == 3 ? 0.5 : 0.2;  // straight 0.4
    });
    // Dividing the stored 0.2 by alpha 0.5 gives 0.4, which inverts to 0.6. Inverting the stored
    // value directly would give 0.8, so the expected 0.6 proves the division comes first.
    Image out = render(*Recipe::make(shared(std::move(source)), {InvertColors{}}, false, PixelFormat::rgbaF()));
    EXPECT_NEAR(sampleAt(out.view(), 0, 0, 0), 0.6, 1e-6);
    EXPECT_EQ(sampleAt(out.view(), 0, 0, 3), 0.5);
}

TEST(Recipe, RecipesOverRecipesRenderThroughTheirSource) {
    // A recipe whose source is another kind of lazy source still renders band by band.
    class Ramp : public BandSource {
    public:
        int width() const override { return 3; }
        int height() const override { return 5; }
        PixelFormat format() const override { return PixelFormat::grayF(); }
        ColorTag colorTag() const override { return ColorTag::grayGamma22(); }
        ImagingStatus renderRows(int y0, int n, const MutableImageView& d) const override {
            for (int y = 0; y < n; ++y) {
                // The destination row counts from the start of the band, but the value depends on
                // the row of the whole image. A band rendered with the wrong y0 would therefore
                // hold wrong values.
                for (int x = 0; x < 3; ++x) d.rowAs<float>(y)[x] = static_cast<float>((y0 + y) * 0.2);
            }
            return success();
        }
    };
    auto recipe = Recipe::make(std::make_shared<Ramp>(), {InvertColors{}});
    EXPECT_EQ(recipe->colorTag(), ColorTag::grayGamma22());
    auto image = renderImage(*recipe, 2);
    ASSERT_TRUE(image);
    // Row 4 is 4 × 0.2 = 0.8 before inversion and 0.2 after it.
    EXPECT_NEAR(sampleAt(image->view(), 1, 4, 0), 0.2, 1e-6);
}

}  // namespace

// Recipes made afresh for every frame share the table of an equal chain. A chain that differs from a recent one in
// a single value (a gradient entry, a cube sample, a matrix coefficient, a curve sample) or renders to another
// format must still get its own table: every gray code is checked against the chain in double, rendered in an
// order that would show a table handed to the wrong chain.
TEST(Recipe, EqualChainsShareATableAndAnyDifferenceGetsItsOwn) {
    // Sixteen evenly spaced entries: 15 × 4369 = 65535, so the last one reaches full scale.
    std::vector<std::array<std::uint16_t, 3>> entries;
    for (int i = 0; i < 16; ++i) {
        const auto v = static_cast<std::uint16_t>(i * 4369);
        entries.push_back({v, static_cast<std::uint16_t>(v / 2), static_cast<std::uint16_t>(65535 - v)});
    }
    auto otherEntries = entries;
    // Only the green of entry 7 changes, from 15291 to 18291. Entry 7 lies at 8-bit code 7 × 17 =
    // 119, so the two gradients differ just between codes 102 and 136, and a check of a few
    // scattered codes could miss it.
    otherEntries[7][1] += 3000;
    // A three-point cube whose ends stay at 0 and 1 and whose middle sample is the argument, so
    // two cubes can differ in their middle samples alone.
    auto cube = [](float bend) {
        auto data = std::make_shared<std::vector<float>>();
        for (int b = 0; b < 3; ++b)
            for (int g = 0; g < 3; ++g)
                for (int r = 0; r < 3; ++r) {
                    auto at = [&](int i) { return i == 1 ? bend : i / 2.0f; };
                    data->insert(data->end(), {at(r), at(g), at(b), 1.0f});
                }
        return ColorCube{3, data};
    };
    auto curve = [](double middle) {
        auto samples = std::make_shared<const std::vector<double>>(std::vector<double>{0, middle, 1});
        return ChannelCurves{samples, samples, samples};
    };
    ColorMatrix warmer = lumaMatrix;
    // Only red gets the extra weight, so a gray pixel comes out slightly reddish. White reaches
    // about 1.01 in red and has to be clamped.
    warmer.red[0] += 0.01;
    struct Pair {
        const char* name;
        std::vector<PointOperation> a, b;
        PixelFormat outA, outB;
    };
    const std::vector<Pair> pairs = {
        {"gradient entry", {gradient(entries)}, {gradient(otherEntries)}, PixelFormat::rgb8(), PixelFormat::rgb8()},
        {"cube sample", {cube(0.6f), gradient(entries)}, {cube(0.61f), gradient(entries)}, PixelFormat::rgb8(),
         PixelFormat::rgb8()},
        {"matrix coefficient", {lumaMatrix, InvertColors{}}, {warmer, InvertColors{}}, PixelFormat::rgb16(),
         PixelFormat::rgb16()},
        {"curve sample", {curve(0.3)}, {curve(0.31)}, PixelFormat::rgb8(), PixelFormat::rgb8()},
        {"output format", {curve(0.3), gradient(entries)}, {curve(0.3), gradient(entries)}, PixelFormat::rgb8(),
         PixelFormat::rgb16()},
    };
    // All recipes share this one source of 256 gray codes, so the chain and the output format are
    // all that can tell two of them apart.
    auto source = shared(makeImage(256, 1, PixelFormat::gray8(), [](int x, int, int) { return x; }));
    // Each chain copied into new vectors (new gradient and cube objects too), as a new frame builds them.
    auto copied = [](const std::vector<PointOperation>& chain) {
        std::vector<PointOperation> copy;
        for (const PointOperation& op : chain) {
            if (const auto* map = std::get_if<ColorMap>(&op)) {
                // A new gradient object with equal entries: finding the table of an equal chain
                // has to depend on the contents, not on the address.
                copy.push_back(gradient(*map->gradient));
            } else if (const auto* c = std::get_if<ColorCube>(&op)) {
                copy.push_back(ColorCube{c->dimension, std::make_shared<const std::vector<float>>(*c->data)});
            } else {
                // Matrices and inversions are plain values. Curves are copied as pointers, so a
                // copy still refers to the same samples.
                copy.push_back(op);
            }
        }
        return copy;
    };
    auto check = [&](const std::vector<PointOperation>& chain, PixelFormat out, const char* which) {
        // The rendering uses the fresh copy while the reference below runs the original chain, so
        // the copy's contents are checked as well.
        const Image rendered = render(*Recipe::make(source, copied(chain), false, out));
        for (int code = 0; code < 256; ++code) {
            std::array<double, 4> p{code / 255.0, code / 255.0, code / 255.0, 1};
            applyPointOperations(chain, p);
            for (int c = 0; c < 3; ++c) {
                const double value = p[static_cast<std::size_t>(c)];
                // The reference is rounded once to the output's own depth. In the last pair the
                // chains are equal, so this depth is the only thing that separates a from b.
                const int expected = out.sampleType == SampleType::u8 ? quantize8(value) : quantize16(value);
                // Inside a lambda ASSERT leaves only the lambda, so the remaining renderings of
                // the pair still run.
                ASSERT_EQ(sampleAt(rendered.view(), code, 0, c), expected)
                    << which << " code " << code << " channel " << c;
            }
        }
    };
    for (const Pair& pair : pairs) {
        SCOPED_TRACE(pair.name);
        // The first b follows a, which would show a's table handed to b. The second round comes
        // back to chains already rendered, when a table may have been kept for either of them.
        for (const char* which : {"a", "b", "a", "b"}) {
            const bool a = which[0] == 'a';
            check(a ? pair.a : pair.b, a ? pair.outA : pair.outB, which);
        }
    }
}
