#include "app/color/digital_negative_renderer.h"
#include "app/color/gradient_map_filter.h"

#include "platform/imaging/band_rendering.h"
#include "platform/imaging/pixel_conversion.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace imaging;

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
    EXPECT_EQ(p[3], 0.5);
    const auto alreadyGray = uniform(PixelFormat::gray8(), {0.5, 0.5, 0.5, 1});
    EXPECT_EQ(renderer.luminanceGray(alreadyGray), alreadyGray);
    EXPECT_EQ(renderer.renderNegative(nullptr, true, std::vector<double>{1, 2}), nullptr);
}

TEST(DigitalNegativeRenderer, MirrorKeepsTheExtentAndReversesColumns) {
    auto image = Image::create(200, 100, PixelFormat::gray8());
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
    std::vector<double> curve(256, 50);
    curve[0] = -10;
    curve[1] = 150;
    curve[2] = std::nan("");
    const auto gradient = renderer.curveGradientImage(curve);
    ASSERT_NE(gradient, nullptr);
    EXPECT_EQ(gradient->width(), 256);
    EXPECT_EQ(gradient->height(), 1);
    const auto* row = gradient->rowAs<std::uint16_t>(0);
    EXPECT_EQ(row[0], 0);
    EXPECT_EQ(row[3], 65535);
    EXPECT_EQ(row[6], 0);
    EXPECT_EQ(row[9], 32768);
    EXPECT_EQ(row[10], 32768);
    EXPECT_EQ(renderer.curveGradientImage({}), nullptr);
    renderer.workingColorSpace.reset();
    EXPECT_EQ(renderer.curveGradientImage(curve), nullptr);
    // Without a gradient the curve step is skipped: the image stays the inverted gray.
    const auto negative = renderer.renderNegative(uniform(PixelFormat::grayF(), {0.25, 0.25, 0.25, 1}), false, curve);
    EXPECT_NEAR(pixel(negative)[0], 0.75, 1e-6);
}

TEST(DigitalNegativeRenderer, AnEmptyCurveLeavesTheInvertedGray) {
    const DigitalNegativeRenderer renderer;
    const auto source = uniform(PixelFormat::grayF(), {0.1, 0.1, 0.1, 1});
    EXPECT_NEAR(pixel(renderer.renderNegative(source, false, std::vector<double>{}))[0], 0.9, 1e-6);
}

// Every 16-bit gray input through the inversion and a 256-entry curve, against the same arithmetic in double:
// within one code of 65,535.
TEST(DigitalNegativeRenderer, SixteenBitNegativeWithCurveIsWithinOneCodeEverywhere) {
    auto ramp = Image::create(65536, 1, PixelFormat::gray16());
    for (int x = 0; x < 65536; ++x) ramp->rowAs<std::uint16_t>(0)[x] = static_cast<std::uint16_t>(x);
    std::vector<double> curve;
    for (int i = 0; i < 256; ++i) curve.push_back(100 * std::pow(i / 255.0, 0.6) * (0.9 + 0.1 * std::sin(i * 0.3)));
    const DigitalNegativeRenderer renderer;
    const auto negative = renderer.renderNegative(std::make_shared<const Image>(std::move(*ramp)), false, curve);
    auto out = renderImage(*negative);
    ASSERT_TRUE(out);
    int worst = 0;
    for (int code = 0; code < 65536; ++code) {
        const double position = (1 - code / 65535.0) * 255;
        const int i = std::min(254, static_cast<int>(position));
        const double value = (curve[i] + (curve[i + 1] - curve[i]) * (position - i)) / 100;
        const double reference = std::clamp(value, 0.0, 1.0) * 65535;
        worst = std::max(worst, static_cast<int>(std::ceil(std::abs(out->rowAs<std::uint16_t>(0)[code] - reference) - 0.5)));
    }
    EXPECT_LE(worst, 1);
}

// ---- .cube reader

TEST(ParseCubeLUTCurve, SizeLimitsTheRowsAndOnlyTheRedColumnCounts) {
    EXPECT_EQ(parseCubeLUTCurve("LUT_1D_SIZE 4\n0.1 0.1 0.1\n0.1 0.1 0.1\n0.1 0.1 0.1\n0.1 0.1 0.1\n0.1 0.1 0.1\n"),
              (std::vector<double>{10, 10, 10, 10}));
    EXPECT_EQ(parseCubeLUTCurve("lut_1d_size 2\n0.25 0.9 0.9\r\n\t 0.5 0 0   # trailing comment\n"),
              (std::vector<double>{25, 50}));
    std::string seventeen = "LUT_1D_SIZE 256\n";
    for (int i = 0; i < 17; ++i) seventeen += "0.5 0.5 0.5\n";
    EXPECT_EQ(parseCubeLUTCurve(seventeen)->size(), 17u);
}

TEST(ParseCubeLUTCurve, HeaderLinesAndCommentsAreSkipped) {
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
    EXPECT_EQ(parseCubeLUTCurve("LUT_1D_SIZE 2\nLUT_1D_SIZE 4.5\n0.5 0 0\n"), (std::vector<double>{50}));
    EXPECT_EQ(parseCubeLUTCurve("LUT_1D_SIZE 99999999999999999999\n0.5 0 0\n"), std::nullopt);
    EXPECT_EQ(parseCubeLUTCurve("LUT_1D_SIZE +2\n0,5 0 0\n0.75 0 0\n"), (std::vector<double>{75}));
}

// ---- Gradient map

TEST(GradientMap, ResamplingKeepsEndsAndInterpolates) {
    const auto three = linearlyResampledLab({CIELab(0, -10, 20), CIELab(100, 10, 0)}, 3);
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(three[1], CIELab(50, 0, 10));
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
            HMGradientMapFilter filter;
            filter.applyLabRamp(ramp, image);
            ASSERT_NE(filter.outputImage, nullptr);
            EXPECT_EQ(filter.inputImage, image);
            EXPECT_EQ(filter.inputLabArray, ramp);
            results.push_back(pixel(filter.outputImage));
        }
        EXPECT_EQ(results[0], results[1]) << gray;
        // Gray 0 takes the darkest entry (L* 10), gray 1 the lightest (L* 95, yellowish: blue lowest).
        if (gray == 0) {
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

}  // namespace
