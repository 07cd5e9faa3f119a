/*
 * Checks how a set of image edits becomes a function on gray values from 0 to 1, and how images go
 * through it. makeTransfer builds the function, grayTransferCubeData samples such a function at 33
 * steps per channel, and apply turns an image source into an edited one. The scalar tests pin
 * worked values for the controls, the clamping and the tone curve. The image tests render the
 * edited source and compare its pixels with values interpolated between the samples.
 */
#include "app/sheet/image_edit_transfer.h"

#include "platform/imaging/band_rendering.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace sheet;

namespace {

using imaging::Image;
using imaging::PixelFormat;

// Builds the transfer anew on each call, so a test may change the edits between two calls.
double T(const ImageEdits& edits, double v) { return ImageEditsTransfer::makeTransfer(edits)(v); }

TEST(ImageEditsTransfer, EachControlOnItsOwn) {
    ImageEdits brightness;
    brightness.brightness = 0.1;
    // The sum 0.95 + 0.1 is past the top of the range and is clamped, which is why an exact 1 is
    // expected.
    EXPECT_EQ(T(brightness, 0.95), 1.0);
    EXPECT_NEAR(T(brightness, 0.3), 0.4, 1e-15);

    ImageEdits contrast;
    contrast.contrast = 2;
    // Contrast turns about the middle: (0.25 − 0.5) × 2 + 0.5 = 0 and (0.75 − 0.5) × 2 + 0.5 = 1,
    // while 0.5 stays where it is.
    EXPECT_EQ(T(contrast, 0.25), 0.0);
    EXPECT_EQ(T(contrast, 0.75), 1.0);
    EXPECT_EQ(T(contrast, 0.5), 0.5);

    ImageEdits shadows;
    shadows.shadows = 0.5;
    EXPECT_DOUBLE_EQ(T(shadows, 0.25), 0.344921875);  // 0.25 + 0.9 × 0.25 × 0.421875
    ImageEdits highlights;
    highlights.highlights = -0.5;
    // This mirrors the shadows case: 0.421875 is 0.75 cubed, and the change has the same size,
    // 0.094921875, but is taken away.
    EXPECT_DOUBLE_EQ(T(highlights, 0.75), 0.75 - 0.9 * 0.421875 * 0.25);

    ImageEdits gamma;
    // The five numbers are the input black and white, the gamma, and the output low and high.
    // Gamma 2 raises the value to the power 1 ÷ 2, so 0.25 becomes 0.5.
    gamma.levels = Levels{0, 1, 2, 0, 1};
    EXPECT_DOUBLE_EQ(T(gamma, 0.25), 0.5);
}

TEST(ImageEditsTransfer, EqualLevelInputsDoNotDivideByZero) {
    ImageEdits edits;
    edits.levels = Levels{0.2, 0.2, 1, 0.1, 0.9};
    // With both inputs at 0.2 the input range is empty and the levels act as a step: values above
    // it land on the output high 0.9, values below it on the output low 0.1.
    EXPECT_DOUBLE_EQ(T(edits, 0.21), 0.9);
    EXPECT_DOUBLE_EQ(T(edits, 0.7), 0.9);
    EXPECT_DOUBLE_EQ(T(edits, 0.1), 0.1);
    edits.levels->gamma = 0;  // guarded as well
    EXPECT_TRUE(std::isfinite(T(edits, 0.5)));
}

TEST(ImageEditsTransfer, ToneCurves) {
    ImageEdits identity;
    identity.toneCurve = std::vector<PagePoint>{{0, 0}, {1, 1}};
    for (double v : {0.0, 0.1, 0.37, 0.9, 1.0}) EXPECT_NEAR(T(identity, v), v, 1e-15);

    // One point: not neutral, but the curve is ignored.
    ImageEdits single;
    single.toneCurve = std::vector<PagePoint>{{0.5, 0.9}};
    EXPECT_FALSE(single.isNeutral());
    EXPECT_EQ(T(single, 0.3), 0.3);

    // Unsorted points are sorted on the sheet path.
    ImageEdits unsorted;
    unsorted.toneCurve = std::vector<PagePoint>{{1, 1}, {0, 0.2}, {0.5, 0.4}};
    EXPECT_NEAR(T(unsorted, 0.5), 0.4, 1e-15);
    EXPECT_NEAR(T(unsorted, 0), 0.2, 1e-15);

    const std::vector<PagePoint> points{{0.2, 0.3}, {0.6, 0.5}, {0.9, 1.4}};
    // Before the first point the curve holds that point's y.
    EXPECT_EQ(toneCurveValue(points, 0.1), 0.3);
    EXPECT_EQ(toneCurveValue(points, 0.95), 1.0);  // the last y, clamped
    EXPECT_EQ(toneCurveValue(points, 0.6), 0.5);
    EXPECT_EQ(toneCurveValue({}, 0.42), 0.42);
    // Inside a segment: the Hermite cubic with the neighbours' slope (1.4 − 0.3) ÷ 0.7 at the middle point.
    const double t = 0.5, h = 0.4, m0 = 0.2 / 0.4, m1 = 1.1 / 0.7;
    // The value 0.4 lies halfway between the points at 0.2 and 0.6, hence t = 0.5. The four terms
    // weigh the start value, the start slope, the end value and the end slope. The first point has
    // one neighbour, so its slope is plainly (0.5 − 0.3) ÷ 0.4. The y of 1.4 enters the middle
    // slope unclamped, and the sum is about 0.346.
    const double expected = (2 * t * t * t - 3 * t * t + 1) * 0.3 + (t * t * t - 2 * t * t + t) * h * m0 +
                            (-2 * t * t * t + 3 * t * t) * 0.5 + (t * t * t - t * t) * h * m1;
    EXPECT_DOUBLE_EQ(toneCurveValue(points, 0.4), expected);
}

TEST(ImageEditsTransfer, NeutralEditsReturnTheSameImageAndClampValues) {
    auto image = std::make_shared<const Image>(std::move(*Image::create(3, 3, PixelFormat::rgb8())));
    const imaging::BandSourceRef source = image;
    const ImageEdits neutral;
    // Shared pointers are compared here, so an equal copy would not pass.
    EXPECT_EQ(ImageEditsTransfer::apply(neutral, source), source);
    EXPECT_EQ(ImageEditsTransfer::editedValue(neutral, 1.2), 1.0);
    EXPECT_EQ(ImageEditsTransfer::editedValue(neutral, -0.2), 0.0);
    ImageEdits edited;
    edited.contrast = 2;
    EXPECT_NE(ImageEditsTransfer::apply(edited, source), source);
    EXPECT_EQ(ImageEditsTransfer::editedValue(edited, 0.25), 0.0);
}

TEST(GrayTransferCube, LayoutAndSize) {
    const auto cube = grayTransferCubeData([](double v) { return v * v; });
    // 33 × 33 × 33 entries of four floats are 143748 numbers.
    EXPECT_EQ(cube.size(), 143748u);
    EXPECT_EQ(cube.size() * sizeof(float), 574992u);
    // Entry (r, g, b) = (T(r/32), T(g/32), T(b/32), 1), red fastest.
    const auto at = [&](int r, int g, int b, int c) { return cube[((static_cast<std::size_t>(b) * 33 + g) * 33 + r) * 4 + c]; };
    EXPECT_FLOAT_EQ(at(16, 0, 0, 0), 0.25f);
    EXPECT_FLOAT_EQ(at(16, 0, 0, 1), 0.0f);
    // The three indexes differ, so swapped axes would show: green is (8 ÷ 32)² = 0.0625 and blue
    // is (32 ÷ 32)² = 1.
    EXPECT_FLOAT_EQ(at(0, 8, 32, 1), 0.0625f);
    EXPECT_FLOAT_EQ(at(0, 8, 32, 2), 1.0f);
    EXPECT_FLOAT_EQ(at(5, 6, 7, 3), 1.0f);
}

TEST(GrayTransferCube, ImagesGoThroughTheCubeLinearlyBetweenSamples) {
    auto image = Image::create(2, 1, PixelFormat::rgb16());
    auto* row = image->rowAs<std::uint16_t>(0);
    const std::uint16_t values[6] = {16384, 16384, 16384, 0, 32768, 65535};
    std::copy(values, values + 6, row);
    ImageEdits edits;
    edits.levels = Levels{0, 1, 2, 0, 1};
    const auto edited = ImageEditsTransfer::apply(edits, std::make_shared<const Image>(std::move(*image)));
    auto out = imaging::renderImage(*edited);
    ASSERT_TRUE(out);
    const auto transfer = ImageEditsTransfer::makeTransfer(edits);
    auto between = [&](double v) {  // linear between the cube's samples at k/32
        const double p = v * 32;
        // The cap at 31 keeps k + 1 within the last sample, 32, when v is 1.
        const int k = std::min(31, static_cast<int>(p));
        // The samples are narrowed to float because the cube stores floats.
        const double lo = static_cast<float>(transfer(k / 32.0)), hi = static_cast<float>(transfer((k + 1) / 32.0));
        return lo + (hi - lo) * (p - k);
    };
    const auto* result = out->rowAs<std::uint16_t>(0);
    EXPECT_NEAR(result[0] / 65535.0, between(16384 / 65535.0), 1.0 / 65535);
    EXPECT_NEAR(result[3] / 65535.0, 0, 1.0 / 65535);
    EXPECT_NEAR(result[4] / 65535.0, between(32768 / 65535.0), 1.0 / 65535);
    EXPECT_EQ(result[5], 65535);
}

TEST(ImageEditsTransfer, PreviewPathUsesTheLooseValuesAsGiven) {
    auto image = std::make_shared<const Image>(std::move(*Image::create(1, 1, PixelFormat::grayF())));
    // Identity levels are applied in the preview (they change nothing), and an unsorted curve is used as given.
    const auto preview = ImageEditsTransfer::applyColorCube(image, std::vector<PagePoint>{{0, 0.5}, {1, 0.5}},
                                                            Levels{}, 0, 1, 0, 0, ImageEditsTransfer::weight);
    // Both curve points have the y 0.5, so the flat curve gives 0.5 whatever the pixel holds.
    auto out = imaging::renderImage(*preview);
    EXPECT_NEAR(out->rowAs<float>(0)[0], 0.5, 1e-6);
}

}  // namespace
