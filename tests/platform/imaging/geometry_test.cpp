/*
 * Checks turning, cropping, scaling, compositing, averaging, warping and rectangle finding on
 * small images made in code. Several images carry their position in the pixel values, so a
 * misplaced pixel shows as a wrong number. Operations that just move pixels are compared exactly,
 * while several blended or interpolated results get a small tolerance. Operations refuse bad input
 * by returning a failed result, which the tests check beside the good cases.
 */
#include "imaging_test_support.h"

#include "platform/imaging/geometry.h"
#include "platform/imaging/opencv_operations.h"
#include "platform/imaging/pixel_conversion.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace imaging;
using imaging_test::difference;
using imaging_test::makeImage;
using imaging_test::patternImage;
using imaging_test::sampleAt;

// Pixel value = 10 × x + y + 1, so every pixel of a small image says where it came from.
Image positions(int width, int height) {
    // The values are distinct only for up to ten rows: (0, 10) and (1, 0) would both give 11.
    return makeImage(width, height, PixelFormat::gray8(), [](int x, int y, int) { return 10 * x + y + 1; });
}

std::vector<std::vector<int>> rowsOf(const Image& image) {
    std::vector<std::vector<int>> rows;
    for (int y = 0; y < image.height(); ++y) {
        rows.emplace_back();
        for (int x = 0; x < image.width(); ++x) rows.back().push_back(static_cast<int>(sampleAt(image.view(), x, y, 0)));
    }
    return rows;
}

// The stored image (3 wide, 2 high):   1 11 21
//                                      2 12 22
// and how each EXIF orientation shows it.
TEST(Geometry, EveryExifOrientationShowsThePictureUpright) {
    const std::vector<std::pair<int, std::vector<std::vector<int>>>> cases = {
        {1, {{1, 11, 21}, {2, 12, 22}}},
        {2, {{21, 11, 1}, {22, 12, 2}}},
        {3, {{22, 12, 2}, {21, 11, 1}}},
        {4, {{2, 12, 22}, {1, 11, 21}}},
        {5, {{1, 2}, {11, 12}, {21, 22}}},
        {6, {{2, 1}, {12, 11}, {22, 21}}},
        {7, {{22, 21}, {12, 11}, {2, 1}}},
        {8, {{21, 22}, {11, 12}, {1, 2}}},
    };
    for (const auto& [orientation, expected] : cases) {
        Image image = positions(3, 2);
        // Unequal values show whether the axes were swapped: orientations 5 to 8 turn 300 by 200
        // into 200 by 300.
        image.setResolution(Resolution{300, 200});
        auto turned = oriented(std::move(image), orientation);
        ASSERT_TRUE(turned);
        EXPECT_EQ(rowsOf(*turned), expected) << "orientation " << orientation;
        EXPECT_EQ(turned->resolution()->x, orientationSwapsAxes(orientation) ? 200 : 300);
    }
}

TEST(Geometry, TurnsAndFlipsUndoEachOther) {
    Image image = patternImage(13, 7, PixelFormat::rgba16());
    auto clockwise = rotated90Clockwise(image);
    auto back = rotated90CounterClockwise(*clockwise);
    EXPECT_EQ(difference(image.view(), back->view()), "");
    auto half = rotated180(*rotated180(image));
    EXPECT_EQ(difference(image.view(), half->view()), "");
    auto flips = flippedVertically(*flippedHorizontally(image));
    EXPECT_EQ(difference(rotated180(image)->view(), flips->view()), "");
}

TEST(Geometry, CropCopiesTheRectangleAndRefusesOneOutside) {
    Image image = positions(5, 4);
    auto part = cropped(image, {1, 2, 3, 2});
    ASSERT_TRUE(part);
    // The rectangle is x, y, width, height. Its first pixel is (1, 2), with value 10 + 2 + 1 = 13.
    EXPECT_EQ(rowsOf(*part), (std::vector<std::vector<int>>{{13, 23, 33}, {14, 24, 34}}));
    // Columns 3 to 5 are asked for but the last is 4; the rectangle is refused, not trimmed. The
    // next one has no width.
    EXPECT_FALSE(cropped(image, {3, 0, 3, 1}));
    EXPECT_FALSE(cropped(image, {0, 0, 0, 1}));
}

TEST(Geometry, NearestNeighbourPicksPixelCentres) {
    auto doubled = scaledNearest(positions(2, 1), 4, 2);
    ASSERT_TRUE(doubled);
    EXPECT_EQ(rowsOf(*doubled), (std::vector<std::vector<int>>{{1, 1, 11, 11}, {1, 1, 11, 11}}));
    // Target centres 0.5 and 1.5 map to 1.0 and 3.0 in the source, and a point on an edge belongs
    // to the pixel after it, so pixels 1 and 3 are taken.
    auto halved = scaledNearest(positions(4, 1), 2, 1);
    EXPECT_EQ(rowsOf(*halved), (std::vector<std::vector<int>>{{11, 31}}));
}

TEST(Geometry, SourceOverBlendsPremultipliedAndClips) {
    Image paper = makeImage(4, 4, PixelFormat::rgba16(AlphaMode::premultiplied), [](int, int, int) { return 65535; });
    Image ink = makeImage(3, 3, PixelFormat::rgba8(), [](int, int, int c) { return c == 3 ? 128 : 0; });  // half-covering black
    // Placed at (2, 2), the 3 by 3 ink sticks out of the 4 by 4 paper; only the four pixels that
    // overlap are touched.
    compositeSourceOver(paper.mutableView(), ink.view(), 2, 2);
    EXPECT_EQ(sampleAt(paper.view(), 1, 1, 0), 65535);
    EXPECT_NEAR(sampleAt(paper.view(), 2, 2, 0), 65535 * (1 - 128 / 255.0), 1);
    EXPECT_EQ(sampleAt(paper.view(), 3, 3, 3), 65535);  // opaque stays opaque
}

TEST(Geometry, FillAndAreaAverage) {
    Image image = makeImage(4, 2, PixelFormat::rgb8(), [](int, int, int) { return 0; });
    fill(image.mutableView(), {0, 0, 2, 2}, {1, 0.5, 0, 1});
    const auto mean = areaAverage(image.view(), {0, 0, 4, 2});
    ASSERT_TRUE(mean);
    EXPECT_NEAR((*mean)[0], 0.5, 1e-6);
    // Green 0.5 is stored as 128 in eight bits, and half of the area is black, so the mean is 128
    // / 255 / 2, about 0.251.
    EXPECT_NEAR((*mean)[1], 128 / 255.0 / 2, 1e-6);
    EXPECT_EQ((*mean)[3], 1.0);
    EXPECT_FALSE(areaAverage(image.view(), {10, 10, 2, 2}));

    // Transparent pixels do not pull the colour towards black.
    Image translucent = makeImage(2, 1, PixelFormat::rgbaF(), [](int x, int, int c) { return x == 0 ? (c == 3 ? 1.0 : 0.8) : 0.0; });
    // Colour is weighted by alpha, (0.8 × 1 + 0 × 0) / 1 = 0.8, where a plain mean would give 0.4.
    // Alpha itself is a plain mean.
    EXPECT_NEAR((*areaAverage(translucent.view(), {0, 0, 2, 1}))[0], 0.8, 1e-6);
    EXPECT_NEAR((*areaAverage(translucent.view(), {0, 0, 2, 1}))[3], 0.5, 1e-6);
}

TEST(OpenCV, LanczosKeepsFlatImagesFlatAndChangesTheSize) {
    Image flat = makeImage(40, 30, PixelFormat::rgb16(), [](int, int, int c) { return 10000 + c * 20000; });
    flat.setColorTag(ColorTag::rommRGB());
    auto scaled = scaledLanczos(flat, 17, 61);
    ASSERT_TRUE(scaled) << scaled.error().message;
    EXPECT_EQ(scaled->width(), 17);
    EXPECT_EQ(scaled->height(), 61);
    EXPECT_EQ(scaled->colorTag(), ColorTag::rommRGB());
    for (int c = 0; c < 3; ++c) EXPECT_EQ(sampleAt(scaled->view(), 8, 30, c), 10000 + c * 20000);
    EXPECT_FALSE(scaledLanczos(flat, 0, 5));
}

TEST(OpenCV, PerspectiveWarpOfTheImageCornersIsTheImage) {
    Image image = patternImage(32, 24, PixelFormat::rgba8());
    // Corners run clockwise from the top left and lie on pixel edges, so the far corner is (32,
    // 24) and not (31, 23).
    auto same = perspectiveCorrected(image, {{{0, 0}, {32, 0}, {32, 24}, {0, 24}}}, 32, 24);
    ASSERT_TRUE(same) << same.error().message;
    EXPECT_LE(imaging_test::maximumDifference(image.view(), same->view()), 1);

    // The right half of the image straightened out of it.
    auto half = perspectiveCorrected(image, {{{16, 0}, {32, 0}, {32, 24}, {16, 24}}}, 16, 24);
    ASSERT_TRUE(half);
    EXPECT_LE(imaging_test::maximumDifference(image.view().subview({16, 0, 16, 24}), half->view()), 1);
}

TEST(OpenCV, AProjectiveWarpCoversTheMappedCornersOfAPlacedImage) {
    const Image image = positions(5, 3);
    // A move by whole units: the same pixels, placed elsewhere (y up).
    auto moved = warpedByProjectiveMap(image, {2, 7}, {1, 0, 10, 0, 1, -5, 0, 0, 1});
    ASSERT_TRUE(moved) << moved.error().message;
    // The origin is the lower left corner with y up: (2 + 10, 7 − 5) = (12, 2).
    EXPECT_EQ(moved->origin, (PointD{12, 2}));
    EXPECT_EQ(rowsOf(moved->image), rowsOf(image));
    // A quarter turn counter-clockwise about the origin: the bounding box (−3 … 0) × (0 … 5) and the pixels of a
    // counter-clockwise turn; pixel centres land on pixel centres, so nothing is blended.
    auto turned = warpedByProjectiveMap(image, {0, 0}, {0, -1, 0, 1, 0, 0, 0, 0, 1});
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->origin, (PointD{-3, 0}));
    EXPECT_EQ(rowsOf(turned->image), rowsOf(*rotated90CounterClockwise(image)));
    // Half a unit to the right: the edge columns are half covered, in colour and alpha alike.
    const Image opaque = makeImage(4, 2, PixelFormat::rgba16(), [](int, int, int c) { return c == 3 ? 65535 : 40000; });
    auto half = warpedByProjectiveMap(opaque, {0, 0}, {1, 0, 0.5, 0, 1, 0, 0, 0, 1});
    ASSERT_TRUE(half);
    // Shifted by half a unit, four columns span 0.5 to 4.5 and touch five. The first is half
    // covered, so its alpha is 65535 / 2 rounded up to 32768.
    EXPECT_EQ(half->image.width(), 5);
    EXPECT_EQ(sampleAt(half->image.view(), 0, 0, 3), 32768);
    EXPECT_EQ(sampleAt(half->image.view(), 2, 0, 3), 65535);

    struct Refused {
        const char* name;
        ProjectiveMatrix map;
        ImagingErrorCode code;
    };
    // The image reaches x = 5, where the divisor 1 − 0.3x is −0.5 in the first case and 1 − 0.2x
    // is exactly 0 in the second. The third matrix has two equal rows; the last would need 500000
    // by 300000 pixels.
    const Refused refused[] = {
        {"a corner beyond the horizon", {1, 0, 0, 0, 1, 0, -0.3, 0, 1}, ImagingErrorCode::invalidArgument},
        {"a corner on the horizon", {1, 0, 0, 0, 1, 0, -0.2, 0, 1}, ImagingErrorCode::invalidArgument},
        {"not invertible", {1, 0, 0, 1, 0, 0, 0, 0, 1}, ImagingErrorCode::invalidArgument},
        {"not finite", {NAN, 0, 0, 0, 1, 0, 0, 0, 1}, ImagingErrorCode::invalidArgument},
        {"over the pixel cap", {1e5, 0, 0, 0, 1e5, 0, 0, 0, 1}, ImagingErrorCode::tooLarge},
    };
    for (const Refused& r : refused) {
        const auto result = warpedByProjectiveMap(image, {0, 0}, r.map);
        ASSERT_FALSE(result) << r.name;
        EXPECT_EQ(result.error().code, r.code) << r.name;
    }
    // Doubling 5 by 3 gives 10 by 6, that is 60 pixels: a cap of 50 refuses it, and a cap equal to
    // the size lets it pass.
    EXPECT_FALSE(warpedByProjectiveMap(image, {0, 0}, {2, 0, 0, 0, 2, 0, 0, 0, 1}, 50));
    EXPECT_TRUE(warpedByProjectiveMap(image, {0, 0}, {2, 0, 0, 0, 2, 0, 0, 0, 1}, 60));
}

TEST(OpenCV, FindsADrawnSheetAndNothingInAFlatImage) {
    Image page = makeImage(400, 300, PixelFormat::gray8(), [](int x, int y, int) {
        const bool inside = x >= 80 && x < 320 && y >= 60 && y < 240;
        return inside ? 230 : 30;
    });
    auto found = findRectangles(page);
    ASSERT_TRUE(found) << found.error().message;
    ASSERT_EQ(found->size(), 1u);
    const auto& corners = (*found)[0].corners;
    EXPECT_NEAR(corners[0].x, 80, 4);
    EXPECT_NEAR(corners[0].y, 60, 4);
    EXPECT_NEAR(corners[2].x, 320, 4);
    EXPECT_NEAR(corners[2].y, 240, 4);

    Image flat = makeImage(100, 100, PixelFormat::rgb8(), [](int, int, int) { return 128; });
    // Finding nothing is a success with an empty list, not an error.
    EXPECT_TRUE(findRectangles(flat)->empty());
}

}  // namespace
