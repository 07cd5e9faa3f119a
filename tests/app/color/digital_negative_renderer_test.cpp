/*
 * Feeds small synthetic images and .cube texts through the negative renderer, the curve parser and
 * the gradient map filter, and compares the results with values worked out by hand or in double
 * arithmetic. Images are built as float RGBA rows, processed as band sources, and turned into
 * pixels only when a test reads them back. The gradient map tests follow a Lab ramp through
 * resampling, conversion to colours and the filter, whose output image outlives a call that has no
 * gradient. The thinning tests compare final 8-bit colours rather than ramp entries, since the
 * picture is what has to match.
 */
#include "app/color/digital_negative_renderer.h"
#include "app/color/gradient_map_filter.h"

#include "platform/imaging/band_rendering.h"
#include "platform/imaging/pixel_conversion.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace color;
using namespace documents;

namespace {

using namespace imaging;

// Packs four floats per pixel whatever the target format is and leaves the conversion to
// storeRowRGBA, so one helper serves gray, RGB and RGBA at 8, 16 and float depth. Integer formats
// quantize the value, which is why tests on them allow about one code.
std::shared_ptr<const Image> uniform(PixelFormat format, std::array<double, 4> rgba, int width = 4, int height = 2) {
    auto image = Image::create(width, height, format);
    EXPECT_TRUE(image);
    std::vector<float> row(static_cast<std::size_t>(width) * 4);
    for (int x = 0; x < width; ++x) {
        for (int c = 0; c < 4; ++c) row[static_cast<std::size_t>(x) * 4 + c] = static_cast<float>(rgba[static_cast<std::size_t>(c)]);
    }
    for (int y = 0; y < height; ++y) storeRowRGBA(row.data(), width, format, image->row(y));
    return std::make_shared<const Image>(std::move(*image));
}

// Renders the whole source again on each call, then reads one pixel as RGBA floats. Integer
// formats come back on the 0 to 1 scale, so 65535 in a 16-bit image reads as 1. Tests that need
// many pixels of a large image should render once instead.
std::array<double, 4> pixel(const BandSourceRef& source, int x = 0, int y = 0) {
    auto image = renderImage(*source);
    EXPECT_TRUE(image) << image.error().message;
    std::vector<float> row(static_cast<std::size_t>(image->width()) * 4);
    loadRowRGBA(image->row(y), image->format(), image->width(), row.data());
    const float* p = &row[static_cast<std::size_t>(x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

TEST(DigitalNegativeRenderer, NegativeOfGrayQuarterIsThreeQuarters) {
    const DigitalNegativeRenderer renderer;
    const auto negative = renderer.renderNegative(uniform(PixelFormat::grayF(), {0.25, 0.25, 0.25, 1}), false, std::nullopt);
    EXPECT_NEAR(pixel(negative)[0], 0.75, 1e-6);
    // Colour through luminance first: (0.2126 + 0.7152 × 0.5) inverted.
    const auto colour = renderer.renderNegative(uniform(PixelFormat::rgb16(), {1, 0.5, 0, 1}), false, std::nullopt);
    // The colour channels collapse to one but the 16-bit depth stays. The luminance is 0.2126 +
    // 0.3576 = 0.5702, so the negative reads 0.4298, with one 16-bit code allowed for rounding.
    EXPECT_EQ(colour->format(), PixelFormat::gray16());
    EXPECT_NEAR(pixel(colour)[0], 1 - (0.2126 + 0.7152 * 0.5), 1.0 / 65535);
    const auto positive = renderer.renderPositive(uniform(PixelFormat::rgb16(), {1, 0.5, 0, 1}), false, std::nullopt);
    EXPECT_NEAR(pixel(positive)[0], 0.2126 + 0.7152 * 0.5, 1.0 / 65535);
}

TEST(DigitalNegativeRenderer, AlphaIsKeptAndGrayCarriesTheLuminance) {
    const DigitalNegativeRenderer renderer;
    const auto gray = renderer.luminanceGray(uniform(PixelFormat::rgbaF(), {0, 1, 0, 0.5}));
    const auto p = pixel(gray);
    EXPECT_NEAR(p[0], 0.7152, 1e-6);
    EXPECT_EQ(p[0], p[1]);
    EXPECT_EQ(p[1], p[2]);
    // Alpha must bypass the luminance weighting and the inversion. 0.5 has an exact float
    // representation, so the comparison needs no tolerance.
    EXPECT_EQ(p[3], 0.5);
    const auto alreadyGray = uniform(PixelFormat::gray8(), {0.5, 0.5, 0.5, 1});
    // This compares pointers, not pixels: an image that is already gray comes back as the same
    // object, with no new step wrapped around it.
    EXPECT_EQ(renderer.luminanceGray(alreadyGray), alreadyGray);
    EXPECT_EQ(renderer.renderNegative(nullptr, true, std::vector<double>{1, 2}), nullptr);
}

TEST(DigitalNegativeRenderer, MirrorKeepsTheExtentAndReversesColumns) {
    auto image = Image::create(200, 100, PixelFormat::gray8());
    // Only column 0 is set. After mirroring it must sit at 200 − 1 − 0 = 199, and mirrored column
    // 0 shows source column 199, so the test also counts on the rest of the new image being zero.
    image->row(0)[0] = 255;
    const DigitalNegativeRenderer renderer;
    const auto mirrored = renderer.renderPositive(std::make_shared<const Image>(std::move(*image)), true, std::nullopt);
    EXPECT_EQ(mirrored->width(), 200);
    EXPECT_EQ(mirrored->height(), 100);
    EXPECT_EQ(pixel(mirrored, 199)[0], 1.0f);
    EXPECT_EQ(pixel(mirrored, 0)[0], 0.0f);
}

TEST(DigitalNegativeRenderer, CurveGradientClampsAndZeroesNaN) {
    DigitalNegativeRenderer renderer;
    // Curve values are percentages: 50 becomes 0.5 × 65535 = 32767.5 and is stored as 32768. The
    // first three entries test what lies outside the range: −10 clamps to 0, 150 to 65535, and NaN
    // becomes 0.
    std::vector<double> curve(256, 50);
    curve[0] = -10;
    curve[1] = 150;
    curve[2] = std::nan("");
    const auto gradient = renderer.curveGradientImage(curve);
    ASSERT_NE(gradient, nullptr);
    EXPECT_EQ(gradient->width(), 256);
    EXPECT_EQ(gradient->height(), 1);
    // The row holds three 16-bit components per entry, so indices 0, 3, 6 and 9 are the red values
    // of entries 0 to 3, and index 10 is the green of entry 3.
    const auto* row = gradient->rowAs<std::uint16_t>(0);
    EXPECT_EQ(row[0], 0);
    EXPECT_EQ(row[3], 65535);
    EXPECT_EQ(row[6], 0);
    EXPECT_EQ(row[9], 32768);
    EXPECT_EQ(row[10], 32768);
    EXPECT_EQ(renderer.curveGradientImage({}), nullptr);
    // The renderer needs its colour space to make a gradient image; with it reset, even a valid
    // curve yields null.
    renderer.workingColorSpace.reset();
    EXPECT_EQ(renderer.curveGradientImage(curve), nullptr);
    // Without a gradient the curve step is skipped: the image stays the inverted gray.
    const auto negative = renderer.renderNegative(uniform(PixelFormat::grayF(), {0.25, 0.25, 0.25, 1}), false, curve);
    EXPECT_NEAR(pixel(negative)[0], 0.75, 1e-6);
}

TEST(DigitalNegativeRenderer, AnEmptyCurveLeavesTheInvertedGray) {
    const DigitalNegativeRenderer renderer;
    const auto source = uniform(PixelFormat::grayF(), {0.1, 0.1, 0.1, 1});
    // An engaged but empty optional must behave like no curve at all, which leaves 1 − 0.1 = 0.9.
    EXPECT_NEAR(pixel(renderer.renderNegative(source, false, std::vector<double>{}))[0], 0.9, 1e-6);
}

// Every 16-bit gray input through the inversion and a 256-entry curve, against the same arithmetic in double:
// within one code of 65,535.
TEST(DigitalNegativeRenderer, SixteenBitNegativeWithCurveIsWithinOneCodeEverywhere) {
    auto ramp = Image::create(65536, 1, PixelFormat::gray16());
    for (int x = 0; x < 65536; ++x) ramp->rowAs<std::uint16_t>(0)[x] = static_cast<std::uint16_t>(x);
    std::vector<double> curve;
    // The factor 0.9 + 0.1·sin stays between 0.8 and 1, so no value leaves 0 to 100 and clamping
    // cannot hide an error. The power and the ripple give neighbouring segments different slopes,
    // so a wrong index or fraction shows.
    for (int i = 0; i < 256; ++i) curve.push_back(100 * std::pow(i / 255.0, 0.6) * (0.9 + 0.1 * std::sin(i * 0.3)));
    const DigitalNegativeRenderer renderer;
    const auto negative = renderer.renderNegative(std::make_shared<const Image>(std::move(*ramp)), false, curve);
    auto out = renderImage(*negative);
    ASSERT_TRUE(out);
    int worst = 0;
    for (int code = 0; code < 65536; ++code) {
        const double position = (1 - code / 65535.0) * 255;
        // Code 0 inverts to position 255, where i + 1 would run past the curve. Capping i at 254
        // makes the fraction 1 there, which gives exactly curve[255].
        const int i = std::min(254, static_cast<int>(position));
        const double value = (curve[i] + (curve[i + 1] - curve[i]) * (position - i)) / 100;
        const double reference = std::clamp(value, 0.0, 1.0) * 65535;
        // The reference is not rounded, so half a code is ordinary rounding and counts as 0: a
        // distance of 0.4 gives 0, and 1.2 gives ceil(0.7) = 1.
        worst = std::max(worst, static_cast<int>(std::ceil(std::abs(out->rowAs<std::uint16_t>(0)[code] - reference) - 0.5)));
    }
    EXPECT_LE(worst, 1);
}

// ---- .cube reader

TEST(ParseCubeLUTCurve, SizeLimitsTheRowsAndOnlyTheRedColumnCounts) {
    // The fifth row lies beyond the declared size of 4 and is dropped. Values are scaled from 0 to
    // 1 up to percent, so 0.1 becomes 10.
    EXPECT_EQ(parseCubeLUTCurve("LUT_1D_SIZE 4\n0.1 0.1 0.1\n0.1 0.1 0.1\n0.1 0.1 0.1\n0.1 0.1 0.1\n0.1 0.1 0.1\n"),
              (std::vector<double>{10, 10, 10, 10}));
    // Covers the tolerated variations together: a lower-case keyword, a carriage return before the
    // line feed, leading tabs and spaces, and a comment after the numbers.
    EXPECT_EQ(parseCubeLUTCurve("lut_1d_size 2\n0.25 0.9 0.9\r\n\t 0.5 0 0   # trailing comment\n"),
              (std::vector<double>{25, 50}));
    std::string seventeen = "LUT_1D_SIZE 256\n";
    for (int i = 0; i < 17; ++i) seventeen += "0.5 0.5 0.5\n";
    // The declared size is only an upper limit: a file that ends early still gives the rows it
    // has.
    EXPECT_EQ(parseCubeLUTCurve(seventeen)->size(), 17u);
}

TEST(ParseCubeLUTCurve, HeaderLinesAndCommentsAreSkipped) {
    // The title and the domain lines contain numbers that must not be taken for rows. The row with
    // 1e-05 checks exponent notation, and its result is 0.001 percent.
    const auto curve = parseCubeLUTCurve(
        "#Color Lookup Table\n# VLM-DOMAIN: negative\nTITLE \"1 2 3\"\nLUT_1D_SIZE 3\nDOMAIN_MIN 0.0 0.0 0.0\n"
        "DOMAIN_MAX 1.0 1.0 1.0\nLUT_1D_INPUT_RANGE 0.0 1.0\n\n0.0 0 0\n1e-05 0 0\n1.0 1 1\n");
    EXPECT_EQ(curve, (std::vector<double>{0, 0.001, 100}));
    // A 3-D cube gives its first rows, along the red axis.
    EXPECT_EQ(parseCubeLUTCurve("LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n"), (std::vector<double>{0, 100}));
}

TEST(ParseCubeLUTCurve, BadSizeLinesAndMissingRowsGiveNothing) {
    EXPECT_EQ(parseCubeLUTCurve(""), std::nullopt);
    EXPECT_EQ(parseCubeLUTCurve("0.5 0.5 0.5\n"), std::nullopt);             // no size
    EXPECT_EQ(parseCubeLUTCurve("LUT_1D_SIZE 4\n"), std::nullopt);           // no rows
    EXPECT_EQ(parseCubeLUTCurve("LUT_1D_SIZE 0\n0.5 0 0\n"), std::nullopt);
    EXPECT_EQ(parseCubeLUTCurve("LUT_1D_SIZE -3\n0.5 0 0\n"), std::nullopt);
    EXPECT_EQ(parseCubeLUTCurve("LUT_1D_SIZE four\n0.5 0 0\n"), std::nullopt);  // size left at 0
    // A size line that does not parse leaves the earlier size in force: 4.5 is refused, 2 still
    // holds, and the single row gives 50.
    EXPECT_EQ(parseCubeLUTCurve("LUT_1D_SIZE 2\nLUT_1D_SIZE 4.5\n0.5 0 0\n"), (std::vector<double>{50}));
    EXPECT_EQ(parseCubeLUTCurve("LUT_1D_SIZE 99999999999999999999\n0.5 0 0\n"), std::nullopt);
    // A plus sign is accepted in the size, but the decimal comma in 0,5 makes that row unreadable.
    // It is skipped without ending the parse, so 0.75 is the only value.
    EXPECT_EQ(parseCubeLUTCurve("LUT_1D_SIZE +2\n0,5 0 0\n0.75 0 0\n"), (std::vector<double>{75}));
}

// ---- Gradient map

TEST(GradientMap, ResamplingKeepsEndsAndInterpolates) {
    const auto three = linearlyResampledLab({CIELab(0, -10, 20), CIELab(100, 10, 0)}, 3);
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(three[1], CIELab(50, 0, 10));
    // Interpolation needs two entries and at least two samples. Short of either, the list keeps
    // its size, even when ten samples or one were asked for.
    EXPECT_EQ(linearlyResampledLab({CIELab(5)}, 10).size(), 1u);
    EXPECT_EQ(linearlyResampledLab({CIELab(5), CIELab(6)}, 1).size(), 2u);
    std::vector<CIELab> ramp;
    for (int i = 0; i <= 20; ++i) ramp.emplace_back(i * 5.0, i * 0.3, -i * 0.1);
    const auto wide = linearlyResampledLab(ramp, 256);
    EXPECT_EQ(wide.front(), ramp.front());
    EXPECT_EQ(wide.back(), ramp.back());
}

TEST(GradientMap, ColoursAndGradientImage) {
    const auto colours = argbColorsFromLab({CIELab(100, 0, 0), CIELab(50, 90, 0)});
    EXPECT_EQ(colours[0].a, 1);
    EXPECT_NEAR(colours[0].r, 1, 0.001);
    EXPECT_LT(colours[1].g, 0);  // outside sRGB: unclamped here
    HMGradientMapFilter filter;
    const auto gradient = filter.gradientImage(argbColorsFromLab(linearlyResampledLab({CIELab(0), CIELab(100)}, 256)));
    ASSERT_NE(gradient, nullptr);
    EXPECT_EQ(gradient->width(), 256);
    EXPECT_EQ(gradient->height(), 1);
    EXPECT_EQ(filter.gradientImage({}), nullptr);
}

TEST(GradientMap, MapsLuminanceThroughTheRampColours) {
    HMGradientMapFilter filter;
    // Black to a saturated red: mid gray lands halfway.
    const std::vector<ARGB_f> colours{{1, 0, 0, 0}, {1, 1, 0, 0}};
    const auto image = uniform(PixelFormat::rgb8(), {0.5, 0.5, 0.5, 1});
    filter.apply(colours, image);
    ASSERT_NE(filter.outputImage, nullptr);
    EXPECT_EQ(filter.outputImage->format(), PixelFormat::rgb8());
    const auto p = pixel(filter.outputImage);
    // 0.5 has no exact 8-bit code, so the input is already up to half a code off before the map,
    // and the output is rounded again. Green is 0 at both ends of the gradient and must stay
    // exactly 0.
    EXPECT_NEAR(p[0], 0.5, 1.0 / 255);
    EXPECT_EQ(p[1], 0);
    const auto previous = filter.outputImage;
    filter.apply({}, image);  // no gradient: the previous output stays
    EXPECT_EQ(filter.outputImage, previous);
}

TEST(GradientMap, ALabRampMapsDarkestFirstWhateverItsOrder) {
    const std::vector<CIELab> lightToDark{CIELab(95, 0, 10), CIELab(50, 0, 5), CIELab(10, 0, 0)};
    const std::vector<CIELab> darkToLight(lightToDark.rbegin(), lightToDark.rend());
    for (double gray : {0.0, 1.0}) {
        const auto image = uniform(PixelFormat::rgb8(), {gray, gray, gray, 1});
        std::vector<std::array<double, 4>> results;
        for (const auto& ramp : {lightToDark, darkToLight}) {
            // A new filter for each ramp keeps the first result from passing for the second,
            // because an output stays in place when an apply call produces nothing.
            HMGradientMapFilter filter;
            filter.applyLabRamp(ramp, image);
            ASSERT_NE(filter.outputImage, nullptr);
            EXPECT_EQ(filter.inputImage, image);
            // The ramp is kept in the order it was passed in; sorting dark to light must not show
            // in inputLabArray.
            EXPECT_EQ(filter.inputLabArray, ramp);
            results.push_back(pixel(filter.outputImage));
        }
        EXPECT_EQ(results[0], results[1]) << gray;
        // Gray 0 takes the darkest entry (L* 10), gray 1 the lightest (L* 95, yellowish: blue lowest).
        if (gray == 0) {
            // L* 10 encodes to about 0.11 in sRGB, while L* 95 would be above 0.9, so the limit of
            // 0.2 clearly tells the two ends apart.
            EXPECT_LT(results[0][1], 0.2);
        } else {
            EXPECT_LT(results[0][2], results[0][0]);
        }
    }
    HMGradientMapFilter filter;
    const auto image = uniform(PixelFormat::rgb8(), {0.5, 0.5, 0.5, 1});
    filter.applyLabRamp(lightToDark, image);
    const auto previous = filter.outputImage;
    filter.applyLabRamp({}, image);  // an empty ramp: the previous output stays
    EXPECT_EQ(filter.outputImage, previous);
}

// ---- A ramp thinned for a later gradient map

// Gray 0 … 255 left to right, one row.
std::shared_ptr<const Image> grayColumns() {
    auto image = Image::create(256, 1, PixelFormat::rgb8());
    EXPECT_TRUE(image);
    auto* row = image->rowAs<std::uint8_t>(0);
    for (int x = 0; x < 256; ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = static_cast<std::uint8_t>(x);
    return std::make_shared<const Image>(std::move(*image));
}

// The 8-bit codes a ramp gives the 256 gray columns through the map.
std::vector<std::array<double, 3>> mappedColumns(const std::vector<CIELab>& ramp) {
    HMGradientMapFilter filter;
    filter.applyLabRamp(ramp, grayColumns());
    EXPECT_NE(filter.outputImage, nullptr);
    std::vector<std::array<double, 3>> columns;
    // The failed expectation above does not stop the function, so this return keeps the loop from
    // using a null image.
    if (!filter.outputImage) return columns;
    for (int x = 0; x < 256; ++x) {
        const auto p = pixel(filter.outputImage, x);
        columns.push_back({p[0] * 255, p[1] * 255, p[2] * 255});
    }
    return columns;
}

double worstCodes(const std::vector<std::array<double, 3>>& a, const std::vector<std::array<double, 3>>& b) {
    double worst = 0;
    for (std::size_t x = 0; x < std::min(a.size(), b.size()); ++x)
        for (std::size_t c = 0; c < 3; ++c) worst = std::max(worst, std::abs(a[x][c] - b[x][c]));
    return worst;
}

// A print's ramp, paper first: lightness falling faster in the highlights, warm in the middle.
std::vector<CIELab> printLikeRamp(int entries) {
    std::vector<CIELab> ramp;
    for (int i = 0; i < entries; ++i) {
        const double t = static_cast<double>(i) / (entries - 1);
        // Needs at least two entries, since t divides by entries − 1. Lightness goes from 95.5 at
        // t = 0 through about 31.8 at t = 0.5 to 8.5 at t = 1.
        ramp.emplace_back(95.5 - 87 * (1 - std::pow(1 - t, 1.9)), 0.3 + 1.8 * t, 3.2 + 6 * std::sin(M_PI * t));
    }
    return ramp;
}

TEST(GradientMap, AThinnedRampShowsTheTonesOfTheWholeRamp) {
    // A correction that holds one tone for a while: 40 equal entries inside a continuous ramp.
    std::vector<CIELab> flat = printLikeRamp(216);
    // The copies go in before entry 100, which makes 41 equal entries in a row and 216 + 40 = 256
    // in total, the same length as the plain case.
    flat.insert(flat.begin() + 100, 40, flat[100]);
    struct Case {
        const char* name;
        std::vector<CIELab> whole;
        double tolerance;  // 8-bit codes between the map of 21 entries and the map of every entry
    };
    const std::vector<Case> cases{
        {"one entry", {CIELab(40, 3, 9)}, 0},
        {"two entries", {CIELab(95, 0, 4), CIELab(8, 1, 2)}, 0.5},
        {"256 entries", printLikeRamp(256), 2.5},
        {"51 entries", printLikeRamp(51), 2.5},
        {"a flat segment", flat, 2.5},  // its two corners fall between entries
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<CIELab> thinned = rampSampledForGradientMap(c.whole, 21);
        ASSERT_EQ(thinned.size(), 21u);
        EXPECT_EQ(thinned.front(), c.whole.front());
        EXPECT_EQ(thinned.back(), c.whole.back());
        // Both ramps go through the whole map, so the tolerance covers resampling and 8-bit
        // rounding too. A single entry gives one constant colour, which is why that case allows no
        // difference.
        EXPECT_LE(worstCodes(mappedColumns(thinned), mappedColumns(c.whole)), c.tolerance);
    }
    // Entries taken at truncated indices (0, 12, 24 … 231, then 255) but spread evenly squeeze the last gap: the
    // proof comes out far too light, which is what the even positions avoid.
    const std::vector<CIELab> whole = printLikeRamp(256);
    std::vector<CIELab> truncated;
    // The last gap, from 231 to 255, spans 24 entries but gets the same share of the gradient as
    // the gaps of about 12 before it.
    for (int k = 0; k < 20; ++k) truncated.push_back(whole[static_cast<std::size_t>(k * 256 / 21)]);
    truncated.push_back(whole.back());
    EXPECT_GT(worstCodes(mappedColumns(truncated), mappedColumns(whole)), 5);
    EXPECT_TRUE(rampSampledForGradientMap({}, 21).empty());
    EXPECT_EQ(rampSampledForGradientMap(whole, 1), std::vector<CIELab>{whole.front()});
}

TEST(GradientMap, ALightnessRampThatTurnsBackStillMapsDarkToLight) {
    // Paper, then a dip and a bump (a bronzing shadow): the colours are ordered by luminance, so the map never
    // runs backwards, thinned or whole.
    std::vector<CIELab> ramp = printLikeRamp(256);
    // Half a sine wave over 30 entries adds up to 9 L* at entry 215. Lightness there rises from
    // about 13 at entry 200 to about 20, then falls again.
    for (std::size_t i = 200; i < 230; ++i) ramp[i].L += 9.0 * std::sin(M_PI * static_cast<double>(i - 200) / 30);
    for (const auto& r : {ramp, rampSampledForGradientMap(ramp, 21)}) {
        const auto columns = mappedColumns(r);
        ASSERT_EQ(columns.size(), 256u);
        double previous = -1;
        for (const auto& column : columns) {
            const double luminance = 0.2126 * column[0] + 0.7152 * column[1] + 0.0722 * column[2];
            ASSERT_TRUE(std::isfinite(luminance));
            EXPECT_GE(luminance, previous - 0.51);  // 8-bit rounding of each component
            // Comparing with the highest luminance so far, rather than with the previous column,
            // also catches a slow decline made of steps too small to fail one by one.
            previous = std::max(previous, luminance);
        }
    }
    // Entries that fall on a position are taken as they stand: an entry that is no number between them is not used,
    // and one on a position spoils only its own.
    std::vector<CIELab> holed = printLikeRamp(41);
    // Thinning 41 entries to 21 lands position k on entry 2k. Entry 3 therefore falls between
    // positions 1 and 2 and is not read, while entry 4, set below, is exactly position 2.
    holed[3].L = std::nan("");
    for (const CIELab& lab : rampSampledForGradientMap(holed, 21)) EXPECT_TRUE(std::isfinite(lab.L));
    holed[3] = holed[2];
    holed[4].L = std::nan("");
    const auto thinned = rampSampledForGradientMap(holed, 21);
    EXPECT_TRUE(std::isnan(thinned[2].L));
    EXPECT_TRUE(std::isfinite(thinned[1].L) && std::isfinite(thinned[3].L));
}

}  // namespace
