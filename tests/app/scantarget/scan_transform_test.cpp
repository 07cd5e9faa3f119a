// Straightening the reader's working image without a window: angles, quarter turns and free turns, mirrors and
// the four-corner perspective correction, checked against OpenCV's own perspective solver and warp.
#include "app/scantarget/scan_transform.h"
#include "platform/imaging/geometry.h"
#include "platform/imaging/pixel_conversion.h"
#include "scantarget_test_support.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

using namespace scan;
using namespace scantarget;

namespace {

// A smooth 16-bit picture, with a dark square in its top-left quarter when a test must see where a turn put it.
// Without the square it changes by at most 27 codes from one pixel to the next, so two warps that round a
// position to OpenCV's 1/32 pixel differently still agree within one code.
constexpr int sceneWidth = 60, sceneHeight = 40;
ScanImageRef scene(bool darkSquare = false) {
    return ScanImage::make(scantarget_test::paintedGray16(sceneWidth, sceneHeight, [darkSquare](int x, int y) {
        if (darkSquare && x >= 6 && x < 16 && y >= 6 && y < 14) return 0.05;
        return 0.4 + 0.01 * x / sceneWidth + 0.01 * y / sceneHeight;
    }));
}

const imaging::Image& pixelsOf(const ScanImageRef& image) {
    return dynamic_cast<const imaging::Image&>(*image->pixels());
}

// The loaded picture as the renderer starts from it: 16-bit RGBA.
imaging::Image sceneRGBA16() {
    auto converted = imaging::convertedImage(pixelsOf(scene()).view(),
                                             imaging::PixelFormat::rgba16(imaging::AlphaMode::premultiplied));
    return std::move(*converted);
}

int largestDifference(const imaging::Image& a, const imaging::Image& b) {
    EXPECT_EQ(a.width(), b.width());
    EXPECT_EQ(a.height(), b.height());
    if (a.width() != b.width() || a.height() != b.height()) return 65535;
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int i = 0; i < a.width() * 4; ++i)
            largest = std::max(largest, std::abs(a.rowAs<std::uint16_t>(y)[i] - b.rowAs<std::uint16_t>(y)[i]));
    return largest;
}

// The red code of a pixel counted from the top-left.
int redAt(const imaging::Image& image, int x, int y) {
    return image.rowAs<std::uint16_t>(y)[4 * x];
}

TransformedScan render(TransformRequest request) {
    request.image = request.image ? request.image : scene();
    auto result = renderTransformations(request);
    EXPECT_TRUE(result) << result.error().message;
    return std::move(*result);
}

// OpenCV's pixel grid (y down, centres on whole numbers) of an image whose lower-left corner is at the origin.
cv::Point2f gridPoint(ScanPoint p, int height) {
    return {static_cast<float>(p.x - 0.5), static_cast<float>(height - p.y - 0.5)};
}

// The result that OpenCV's own warp gives when it sends the four source points onto the four points where the
// render put them.
imaging::Image openCVWarp(const imaging::Image& source, const std::vector<ScanPoint>& from,
                          const std::vector<ScanPoint>& to, int width, int height) {
    cv::Point2f src[4], dst[4];
    for (int i = 0; i < 4; ++i) {
        src[i] = gridPoint(from[i], source.height());
        dst[i] = gridPoint(to[i], height);
    }
    const cv::Mat transform = cv::getPerspectiveTransform(src, dst);
    auto expected = imaging::Image::create(width, height, source.format(), source.colorTag());
    cv::Mat target(height, width, CV_16UC4, expected->mutableView().data(), expected->rowBytes());
    const cv::Mat input(source.height(), source.width(), CV_16UC4, const_cast<std::uint8_t*>(source.view().data()),
                        source.rowBytes());
    cv::warpPerspective(input, target, transform, target.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                        cv::Scalar::all(0));
    return std::move(*expected);
}

// Compares two renders away from the image's edges (where one pixel's worth of rounding decides coverage).
int largestInnerDifference(const imaging::Image& a, const imaging::Image& b) {
    int largest = 0;
    for (int y = 1; y + 1 < a.height(); ++y)
        for (int x = 1; x + 1 < a.width(); ++x) {
            bool opaque = true;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    opaque = opaque && a.rowAs<std::uint16_t>(y + dy)[4 * (x + dx) + 3] == 65535;
            if (!opaque) continue;
            for (int c = 0; c < 4; ++c)
                largest = std::max(
                    largest, std::abs(a.rowAs<std::uint16_t>(y)[4 * x + c] - b.rowAs<std::uint16_t>(y)[4 * x + c]));
        }
    return largest;
}

bool isAxisAlignedRectangle(const std::vector<ScanPoint>& q, double tolerance) {
    return std::abs(q[0].y - q[1].y) < tolerance && std::abs(q[2].y - q[3].y) < tolerance &&
           std::abs(q[0].x - q[3].x) < tolerance && std::abs(q[1].x - q[2].x) < tolerance && q[1].x > q[0].x &&
           q[0].y > q[3].y;
}

}  // namespace

// ---- angles ----

TEST(ScanRotation, QuarterTurnButtonsWrapWithinAHalfTurnEachWay) {
    double clockwise = 0, counter = 0;
    std::vector<double> seenClockwise, seenCounter;
    for (int i = 0; i < 4; ++i) {
        seenClockwise.push_back(clockwise = angleAfterQuarterTurnClockwise(clockwise));
        seenCounter.push_back(counter = angleAfterQuarterTurnCounterClockwise(counter));
    }
    EXPECT_EQ(seenClockwise, (std::vector<double>{90, 180, -90, 0}));
    EXPECT_EQ(seenCounter, (std::vector<double>{-90, -180, 90, 0}));
}

TEST(ScanRotation, AnglesWithinATenthOfADegreeOfAQuarterTurnUseItsOrientation) {
    struct Case {
        double angle;
        std::optional<int> orientation;
    };
    const Case cases[] = {{0.05, 1},
                          {89.95, 6},
                          {90.05, 6},
                          {89.8, std::nullopt},
                          {90.2, std::nullopt},
                          {180, 3},
                          {-180, 3},
                          {270, 8},
                          {-90, 8},
                          {-270, 6},
                          {450, 6},
                          {-450, 8},
                          {91, std::nullopt},
                          {359.95, std::nullopt},
                          {-0.09, 1}};
    for (const Case& c : cases) EXPECT_EQ(orientationForRightAngle(c.angle), c.orientation) << c.angle;
}

TEST(ScanRotation, QuarterTurnsAreExactAndPositiveAnglesTurnClockwiseOnEveryPath) {
    const imaging::Image loaded = sceneRGBA16();
    struct Case {
        double angle;
        imaging::ImagingResult<imaging::Image> (*turn)(const imaging::Image&);
    };
    const Case quarterTurns[] = {
        {90, imaging::rotated90Clockwise},         {89.95, imaging::rotated90Clockwise},
        {-270, imaging::rotated90Clockwise},       {180, imaging::rotated180},
        {-90, imaging::rotated90CounterClockwise}, {270.05, imaging::rotated90CounterClockwise}};
    for (const Case& c : quarterTurns) {
        SCOPED_TRACE(c.angle);
        const TransformedScan turned = render({.rotationAngle = c.angle});
        EXPECT_EQ(largestDifference(pixelsOf(turned.image), *c.turn(loaded)), 0);
        EXPECT_EQ(turned.image->extent().minX(), 0);
        EXPECT_EQ(turned.image->extent().minY(), 0);
    }
    // The display map follows the pixels: a quarter turn clockwise takes the top-left corner to the top-right.
    const TransformedScan quarter = render({.rotationAngle = 90});
    const ScanPoint topLeft = quarter.display.map({0, sceneHeight});
    EXPECT_NEAR(topLeft.x, sceneHeight, 1e-12);
    EXPECT_NEAR(topLeft.y, sceneWidth, 1e-12);

    // Tiny angles change nothing; 0.05 is the orientation that keeps the picture as it is.
    for (double angle : {0.0, 0.005, -0.005, 0.05}) {
        const TransformedScan same = render({.rotationAngle = angle});
        EXPECT_EQ(largestDifference(pixelsOf(same.image), loaded), 0) << angle;
        EXPECT_TRUE(same.display.isIdentity()) << angle;
    }

    // A free angle next to a quarter turn turns the same way: 89.8 is within a few codes of 90 inside the picture,
    // where 89.8 counter-clockwise would put the dark square in the opposite corner.
    const TransformedScan free = render({.image = scene(true), .rotationAngle = 89.8});
    const imaging::Image& resampled = pixelsOf(free.image);
    EXPECT_GE(resampled.width(), sceneHeight);
    EXPECT_GE(resampled.height(), sceneWidth);
    const auto darkSquareCentre = free.display.map({11, sceneHeight - 10.0});
    EXPECT_GT(darkSquareCentre.x, resampled.width() / 2.0);
    EXPECT_GT(darkSquareCentre.y, resampled.height() / 2.0);
    EXPECT_LT(redAt(resampled, static_cast<int>(darkSquareCentre.x),
                    resampled.height() - 1 - static_cast<int>(darkSquareCentre.y)),
              0.1 * 65535);
}

TEST(ScanRotation, AFreeTurnIsOpenCVsWarpOfTheImageCorners) {
    const imaging::Image loaded = sceneRGBA16();
    for (double angle : {89.8, 12.5, -33.0}) {
        SCOPED_TRACE(angle);
        const TransformedScan turned = render({.rotationAngle = angle});
        const imaging::Image& ours = pixelsOf(turned.image);
        const std::vector<ScanPoint> corners{{0, sceneHeight}, {sceneWidth, sceneHeight}, {sceneWidth, 0}, {0, 0}};
        const auto moved = turned.display.map(corners);
        // Turned clockwise by the angle about any point: the top edge's direction.
        const double direction = std::atan2(moved[1].y - moved[0].y, moved[1].x - moved[0].x) * 180 / M_PI;
        EXPECT_NEAR(direction, -angle, 1e-9);
        // The extent is the corners' bounding box, widened to whole pixels, starting at the origin.
        double minX = HUGE_VAL, minY = HUGE_VAL;
        for (const auto& p : moved) minX = std::min(minX, p.x), minY = std::min(minY, p.y);
        EXPECT_GE(minX, 0);
        EXPECT_LT(minX, 1);
        EXPECT_GE(minY, 0);
        EXPECT_LT(minY, 1);
        const imaging::Image expected = openCVWarp(loaded, corners, moved, ours.width(), ours.height());
        EXPECT_LE(largestInnerDifference(ours, expected), 1);
        // Outside the turned picture the corners are transparent.
        EXPECT_EQ(ours.rowAs<std::uint16_t>(0)[3], 0);
    }
}

// ---- perspective ----

TEST(ScanPerspective, TheTargetRectangleAndItsHomographyMatchOpenCV) {
    // Corners that already form an axis-aligned rectangle: the identity.
    const std::vector<ScanPoint> rectangle{{10, 90}, {110, 90}, {110, 20}, {10, 20}};
    EXPECT_EQ(perspectiveTargetRectangle(rectangle), rectangle);
    const auto identity = computeHomography(rectangle, perspectiveTargetRectangle(rectangle));
    ASSERT_TRUE(identity);
    const double expected[8] = {1, 0, 0, 0, 1, 0, 0, 0};
    const double actual[8] = {identity->a, identity->b, identity->c, identity->d,
                              identity->e, identity->f, identity->g, identity->h};
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(actual[i], expected[i], 1e-9) << i;

    // A trapezoid with a top edge of 100 and a bottom edge of 200 becomes a rectangle 150 wide.
    const std::vector<ScanPoint> trapezoid{{50, 100}, {150, 100}, {200, 0}, {0, 0}};
    const auto target = perspectiveTargetRectangle(trapezoid);
    ASSERT_EQ(target.size(), 4u);
    EXPECT_DOUBLE_EQ(target[1].x - target[0].x, 150);
    EXPECT_DOUBLE_EQ(target[2].x - target[3].x, 150);
    EXPECT_DOUBLE_EQ(target[0].y - target[3].y, std::hypot(50, 100));
    EXPECT_TRUE(perspectiveTargetRectangle({{0, 0}, {1, 1}, {2, 2}}).empty());

    // The coefficients are those of OpenCV's solver for the same four pairs (points exact in single precision,
    // which is what it takes).
    const std::vector<std::pair<std::vector<ScanPoint>, std::vector<ScanPoint>>> pairs = {
        {trapezoid, {{25, 100}, {175, 100}, {175, 0}, {25, 0}}},
        {{{12.5, 80}, {96, 91.5}, {104, 7}, {3, 14.25}}, {{0, 80}, {100, 80}, {100, 0}, {0, 0}}},
        {{{-40, 300}, {410.5, 260}, {380, -20}, {0, 0}}, {{-20.5, 290}, {400, 290}, {400, -10}, {-20.5, -10}}}};
    for (const auto& [from, to] : pairs) {
        const auto ours = computeHomography(from, to);
        ASSERT_TRUE(ours);
        cv::Point2f src[4], dst[4];
        for (int i = 0; i < 4; ++i) {
            src[i] = {static_cast<float>(from[i].x), static_cast<float>(from[i].y)};
            dst[i] = {static_cast<float>(to[i].x), static_cast<float>(to[i].y)};
        }
        const cv::Mat reference = cv::getPerspectiveTransform(src, dst);
        const double mine[9] = {ours->a, ours->b, ours->c, ours->d, ours->e, ours->f, ours->g, ours->h, 1};
        for (int i = 0; i < 9; ++i)
            EXPECT_NEAR(mine[i], reference.at<double>(i / 3, i % 3), 1e-9 * std::max(1.0, std::abs(mine[i]))) << i;
    }
}

TEST(ScanPerspective, AWarpStraightensTheChartLikeOpenCVAndMirrorsEndAtTheOrigin) {
    const imaging::Image loaded = sceneRGBA16();
    // A chart seen from below: its top edge shorter than its bottom edge.
    const std::vector<ScanPoint> chart{{18, 34}, {42, 34}, {50, 6}, {10, 6}};
    struct Case {
        bool flipHorizontal, flipVertical;
    };
    for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
        SCOPED_TRACE(testing::Message() << c.flipHorizontal << c.flipVertical);
        const TransformedScan warped = render({.flipHorizontal = c.flipHorizontal,
                                               .flipVertical = c.flipVertical,
                                               .hasPerspectiveCorrection = true,
                                               .perspective = PerspectiveCorrection{chart, {}}});
        EXPECT_TRUE(warped.warped);
        // Mirrors after the warp are moved back to the origin.
        EXPECT_LE(std::abs(warped.image->extent().minX()), 0.5);
        EXPECT_LE(std::abs(warped.image->extent().minY()), 0.5);
        const auto straightened = warped.display.map(chart);
        std::vector<ScanPoint> asSeen = straightened;
        if (c.flipHorizontal) asSeen = {asSeen[1], asSeen[0], asSeen[3], asSeen[2]};
        if (c.flipVertical) asSeen = {asSeen[3], asSeen[2], asSeen[1], asSeen[0]};
        EXPECT_TRUE(isAxisAlignedRectangle(asSeen, 1e-6));
        EXPECT_NEAR(asSeen[1].x - asSeen[0].x, (24.0 + 40.0) / 2, 1e-6);
        if (!c.flipHorizontal && !c.flipVertical) {
            const imaging::Image& ours = pixelsOf(warped.image);
            const imaging::Image expected = openCVWarp(loaded, chart, straightened, ours.width(), ours.height());
            EXPECT_LE(largestInnerDifference(ours, expected), 1);
        }
    }
}

TEST(ScanPerspective, CornersThatCannotBeSolvedOrRunAwayLeaveTheImageUnwarped) {
    const imaging::Image loaded = sceneRGBA16();
    struct Case {
        const char* name;
        PerspectiveCorrection correction;
    };
    const Case cases[] = {
        {"coinciding", {{{20, 20}, {20, 20}, {20, 20}, {20, 20}}, {}}},
        {"three on a line", {{{0, 30}, {20, 30}, {40, 30}, {10, 0}}, {}}},
        // Top corners swapped: the horizon runs through the picture.
        {"crossed", {{{42, 34}, {18, 34}, {50, 6}, {10, 6}}, {}}},
        // The top edge nearly vanishes: the picture's top corners fall beyond the horizon.
        {"beyond the horizon", {{{29, 20}, {31, 20}, {50, 6}, {10, 6}}, {}}},
        // A map that blows the picture up a million times over the pixel cap.
        {"over the pixel cap", {{{0, 40}, {60, 40}, {60, 0}, {0, 0}}, {{0, 4e7}, {6e7, 4e7}, {6e7, 0}, {0, 0}}}},
        {"three corners", {{{0, 40}, {60, 40}, {60, 0}}, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TransformedScan same = render({.hasPerspectiveCorrection = true, .perspective = c.correction});
        EXPECT_FALSE(same.warped);
        EXPECT_TRUE(same.display.isIdentity());
        EXPECT_EQ(largestDifference(pixelsOf(same.image), loaded), 0);
        // Turns still apply.
        const TransformedScan turned =
            render({.rotationAngle = 90, .hasPerspectiveCorrection = true, .perspective = c.correction});
        EXPECT_EQ(largestDifference(pixelsOf(turned.image), *imaging::rotated90Clockwise(loaded)), 0);
    }
    // A corner clicked far outside the picture is no crash; whatever comes out stays within the cap.
    const auto far =
        renderTransformations({.image = scene(),
                               .hasPerspectiveCorrection = true,
                               .perspective = PerspectiveCorrection{{{10, 34}, {50, 34}, {1e6, -1e6}, {10, 6}}, {}}});
    ASSERT_TRUE(far);
    EXPECT_LE(far->image->extent().width * far->image->extent().height, 4e9);
}

TEST(ScanPerspective, CornersClickedOnATurnedOrMirroredPictureStraightenThatChart) {
    // The chart as loaded (top-left, top-right, bottom-right, bottom-left in the loaded image).
    const std::vector<ScanPoint> chart{{18, 34}, {42, 34}, {50, 6}, {10, 6}};

    // Nothing in force: the corners as clicked and their own rectangle.
    const PerspectiveCorrection plain = perspectiveCorrectionFromClicks(chart, {}, {});
    EXPECT_EQ(plain.corners, chart);
    EXPECT_EQ(plain.targets, perspectiveTargetRectangle(chart));

    struct Case {
        const char* name;
        TransformRequest shown;
        // Which loaded corner the user sees at the top-left, top-right, bottom-right and bottom-left.
        std::array<int, 4> seen;
    };
    const Case cases[] = {
        {"turned clockwise", {.rotationAngle = 90}, {3, 0, 1, 2}},
        {"turned counter-clockwise", {.rotationAngle = -90}, {1, 2, 3, 0}},
        {"upside down", {.rotationAngle = 180}, {2, 3, 0, 1}},
        {"mirrored", {.flipHorizontal = true}, {1, 0, 3, 2}},
        {"turned a little", {.rotationAngle = 7}, {0, 1, 2, 3}},
        {"warped before",
         {.hasPerspectiveCorrection = true,
          .perspective = PerspectiveCorrection{{{5, 38}, {58, 36}, {55, 2}, {3, 4}}, {}}},
         {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TransformedScan shown = render(c.shown);
        // The user clicks the chart's corners where they are shown, in the order as seen.
        const auto displayed = shown.display.map(chart);
        std::vector<ScanPoint> clicks;
        for (int index : c.seen) clicks.push_back(displayed[static_cast<std::size_t>(index)]);
        const PerspectiveCorrection correction =
            perspectiveCorrectionFromClicks(clicks, shown.display, shown.orientation);
        TransformRequest next = c.shown;
        next.hasPerspectiveCorrection = true;
        next.perspective = correction;
        const TransformedScan straightened = render(next);
        ASSERT_TRUE(straightened.warped);
        // Where the chart's corners are now, as seen: an axis-aligned rectangle of the size the clicks span.
        const auto after = straightened.display.map(chart);
        std::vector<ScanPoint> asSeen;
        for (int index : c.seen) asSeen.push_back(after[static_cast<std::size_t>(index)]);
        EXPECT_TRUE(isAxisAlignedRectangle(asSeen, 1e-6))
            << asSeen[0].x << "," << asSeen[0].y << " " << asSeen[1].x << "," << asSeen[1].y << " " << asSeen[2].x
            << "," << asSeen[2].y << " " << asSeen[3].x << "," << asSeen[3].y;
        const auto expected = perspectiveTargetRectangle(clicks);
        EXPECT_NEAR(asSeen[1].x - asSeen[0].x, expected[1].x - expected[0].x, 1e-6);
        EXPECT_NEAR(asSeen[0].y - asSeen[3].y, expected[0].y - expected[3].y, 1e-6);
    }
}
