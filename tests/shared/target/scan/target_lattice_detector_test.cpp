/*
 * Checks the lattice detector first stage by stage and then whole. The stage tests feed hand-made
 * darkness maps, histograms and corner readings to single steps, so a wrong number points at one
 * step. The detection tests draw a synthetic target through a known homography, run the complete
 * search, and compare the four fiducials found with the positions that same homography predicts.
 * Failures are checked as closely as successes, by error kind and often by exact wording. Detector
 * calls that sample an image go through a wrapper that swallows standard output.
 */
#include "shared/target/scan/target_lattice_detector.h"

#include "synthetic_target.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <functional>
#include <random>

using namespace scan;
using namespace target;

using imaging::Image;
using imaging::PixelFormat;
using Kind = VLMFiducialDetectionError::Kind;

namespace {

VLMTargetLatticeDetector builtInDetector() { return VLMTargetLatticeDetector(VLMCalibrationTargetReference::builtInV1()); }

// Runs `body` with standard output captured (the sampler writes its colour-space lines there).
template <typename Body>
auto quietly(Body body) {
    // GoogleTest allows one stdout capture at a time, so the capture has to end on every way out.
    // The destructor of Restore does that after the result of `body` is built and also when `body`
    // throws, which the error tests rely on. Calls to quietly must not be nested.
    testing::internal::CaptureStdout();
    struct Restore {
        ~Restore() { testing::internal::GetCapturedStdout(); }
    } restore;
    return body();
}

// Returns the detection error by value so that a test can inspect it after the catch. Only
// VLMFiducialDetectionError is caught; another exception type passes through to the caller.
VLMFiducialDetectionError detectionError(const ScanImageRef& image, bool perspective = false) {
    try {
        quietly([&] { return builtInDetector().detect(image, perspective); });
    } catch (const VLMFiducialDetectionError& error) {
        return error;
    }
    // Reached only when detection succeeded. The failure is recorded without stopping the test,
    // and the error returned below is just a placeholder that lets the caller carry on.
    ADD_FAILURE() << "detection did not fail";
    return VLMFiducialDetectionError::targetAppearsMirrored();
}

// Fills all three channels with one level, given as a fraction from 0 to 1. A value of 0.5 becomes
// lround(32767.5) = 32768. Values outside that range would not fit the 16-bit samples.
Image uniform(int width, int height, double value) {
    auto image = Image::create(width, height, PixelFormat::rgb16());
    for (int y = 0; y < height; ++y) {
        auto* row = image->rowAs<std::uint16_t>(y);
        for (int x = 0; x < width * 3; ++x) row[x] = static_cast<std::uint16_t>(std::lround(value * 65535));
    }
    return std::move(*image);
}

// A square frame of `side` pixels with the target turned by `degrees` and filling `fill` of the side.
synthetic::Distortion squareScan(const synthetic::FlatTarget& flat, int side, double degrees, double fill = 0.9) {
    synthetic::Distortion d;
    d.width = side;
    d.height = side;
    // The target is 18 cells wide, so the scale is the wanted width in pixels divided by 18
    // pitches. With side 1100 and fill 0.9 the target covers 990 pixels, or 55 a cell. The last
    // two arguments put its centre in the middle of the frame.
    d.homography = synthetic::similarity(flat, fill * side / (18.0 * flat.pitch), degrees, side / 2.0, side / 2.0);
    return d;
}

double distance(ScanPoint a, ScanPoint b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Corners are compared by index, not by nearest neighbour. A result with the right four points but
// a wrong quarter turn therefore fails, which makes this a check of orientation as well as of
// position.
void expectFiducialsNear(const VLMFiducialQuad& found, const VLMFiducialQuad& truth, double tolerance) {
    const auto f = found.clockwisePoints(), t = truth.clockwisePoints();
    for (std::size_t i = 0; i < 4; ++i) EXPECT_LT(distance(f[i], t[i]), tolerance) << "corner " << i;
}

const std::string horizontalAndVertical =
    "Could not find the target's horizontal and vertical grid lines. The target may be cropped, badly out of focus, "
    "or not present. Pick the four corners by hand instead.";

}  // namespace

// Pins the size limit from both sides: a long side of 1600 is kept pixel for pixel, while 1601 is
// reduced to 1600.
TEST(DarknessMap, LongSidesAbove1600AreScaledDown) {
    const auto detector = builtInDetector();
    for (const int longSide : {1600, 1601}) {
        // Stripes, so the map has contrast.
        Image image = uniform(longSide, 300, 0.9);
        for (int y = 0; y < 300; ++y) {
            auto* row = image.rowAs<std::uint16_t>(y);
            for (int x = 0; x < longSide; x += 40) row[x * 3] = row[x * 3 + 1] = row[x * 3 + 2] = 0;
        }
        // The scan is placed at (10, 20) rather than at the origin, so a map that forgets the
        // image's own position shows up in the bounds and in toImage.
        const auto frame = quietly([&] { return detector.renderDarknessMap(*synthetic::scan(std::move(image), {10, 20})); });
        if (longSide == 1600) {
            EXPECT_EQ(frame.scale, 1);
            EXPECT_EQ(frame.width, 1600);
            EXPECT_EQ(frame.bounds, ScanRect(10, 20, 1600, 300));
        } else {
            EXPECT_DOUBLE_EQ(frame.scale, 1601.0 / 1600.0);
            EXPECT_EQ(frame.width, 1600);
            EXPECT_EQ(frame.height, 300);  // 300 × 1600/1601 rounded
        }
        EXPECT_EQ(frame.values.size(), static_cast<std::size_t>(frame.width * frame.height));
        // toImage maps the map's top-left corner back to the image's upper-left corner.
        const ScanPoint corner = frame.toImage({0, 0});
        EXPECT_NEAR(corner.x, 10, 1e-9);
        EXPECT_NEAR(corner.y, 320, 0.25);
    }
}

TEST(DarknessMap, UsesTheChannelOfWidestRangeAndRefusesFlatImages) {
    const auto detector = builtInDetector();
    // Red is flat, green spans 40 levels, blue 255: blue decides.
    auto image = Image::create(100, 100, PixelFormat::rgb8());
    for (int y = 0; y < 100; ++y) {
        auto* row = image->rowAs<std::uint8_t>(y);
        for (int x = 0; x < 100; ++x) {
            const bool dark = x < 50;
            row[x * 3] = 128;
            row[x * 3 + 1] = dark ? 100 : 140;
            row[x * 3 + 2] = dark ? 0 : 255;
        }
    }
    const auto frame = quietly([&] { return detector.renderDarknessMap(*synthetic::scan(std::move(*image))); });
    // Darkness runs opposite to the sample values: the darkest level becomes 1 and the lightest 0.
    EXPECT_EQ(frame.value(10, 10), 1);
    EXPECT_EQ(frame.value(90, 10), 0);

    // Two levels 20 apart are too flat to hold a lattice; 21 apart are enough for a map.
    for (const int light : {120, 121}) {
        auto halves = Image::create(100, 100, PixelFormat::rgb8());
        for (int y = 0; y < 100; ++y) {
            auto* row = halves->rowAs<std::uint8_t>(y);
            // The loop counts samples, three to a pixel, so the step from 100 to the lighter level
            // falls at pixel 50 in every channel.
            for (int x = 0; x < 300; ++x) row[x] = static_cast<std::uint8_t>(x < 150 ? 100 : light);
        }
        const ScanImageRef image = synthetic::scan(std::move(*halves));
        if (light == 121) {
            const auto map = quietly([&] { return detector.renderDarknessMap(*image); });
            // The small range is stretched to the full scale: levels 100 and 121 come out as
            // exactly 1 and 0, just as 0 and 255 did above.
            EXPECT_EQ(map.value(0, 0), 1);
            EXPECT_EQ(map.value(99, 0), 0);
            continue;
        }
        try {
            quietly([&] { return detector.renderDarknessMap(*image); });
            ADD_FAILURE() << "a range of 20 levels has no lattice";
        } catch (const VLMFiducialDetectionError& error) {
            EXPECT_EQ(error.description(), horizontalAndVertical);
        }
    }

    // Black, grey and white have no range at all, so the map itself refuses them before any line
    // search. That is why the error names both directions and carries a score of 0, whereas a
    // failure in fitAxis names a single direction.
    for (const double level : {0.0, 0.5, 1.0}) {
        try {
            quietly([&] { return detector.renderDarknessMap(*synthetic::scan(uniform(500, 500, level))); });
            ADD_FAILURE() << "a flat image has no lattice";
        } catch (const VLMFiducialDetectionError& error) {
            EXPECT_EQ(error.kind(), Kind::latticeNotFound);
            EXPECT_EQ(error.axis(), "horizontal and vertical");
            EXPECT_EQ(error.bestScore(), 0);
            EXPECT_EQ(error.description(), horizontalAndVertical);
        }
    }
}

TEST(LatticeSteps, PercentileProjectionAndAngleSearch) {
    std::array<std::int64_t, 256> histogram{};
    histogram[3] = 10;
    histogram[200] = 90;
    struct Case {
        double fraction;
        int bin;
    };
    // The result is the first bin at which the running count reaches fraction × total. With 10
    // counts in bin 3 and 90 in bin 200, a fraction of 0.1 asks for 10 and stops at bin 3, while
    // 0.11 asks for 11 and goes on to bin 200. A fraction of 0 is met at once by the empty bin 0.
    for (const Case c : {Case{0.01, 3}, Case{0.1, 3}, Case{0.11, 200}, Case{0.99, 200}, Case{0.0, 0}}) {
        EXPECT_EQ(VLMTargetLatticeDetector::percentile(histogram, 100, c.fraction), c.bin) << c.fraction;
    }
    // The stated total is larger than the histogram's content: 500 counts are wanted and only 100
    // exist. The search then ends at the last bin, 255, instead of running off the array.
    EXPECT_EQ(VLMTargetLatticeDetector::percentile(histogram, 1000, 0.5), 255);

    // The arguments are centre, half-width and step in radians, and both ends are included. Here 6
    // degrees in half-degree steps gives 12 angles on each side plus the centre, 25 in all. The
    // two finer passes span four steps on each side, hence 9.
    EXPECT_EQ(VLMTargetLatticeDetector::passAngles(0, 0.10471975511965977, 0.008726646259971648).size(), 25u);
    EXPECT_EQ(VLMTargetLatticeDetector::passAngles(0.03, 0.008726646259971648, 0.008726646259971648 / 4).size(), 9u);
    EXPECT_EQ(VLMTargetLatticeDetector::passAngles(-0.02, 0.008726646259971648 / 4, 0.008726646259971648 / 16).size(), 9u);

    VLMTargetLatticeDetector::DarknessFrame tiny;  // no pixels: two bins
    const auto empty = VLMTargetLatticeDetector::projection(tiny, 0, true);
    EXPECT_TRUE(empty.values.empty());
    VLMTargetLatticeDetector::DarknessFrame small;
    small.width = 4;
    small.height = 3;
    small.values = {0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0.5};
    // At angle 0 a projection along x adds up columns: column 1 holds three ones and column 3 a
    // single 0.5. Four columns give six bins, as two spare bins follow the extent. Along y the
    // three row sums 1, 1 and 1.5 are likewise followed by two zeros.
    const auto columns = VLMTargetLatticeDetector::projection(small, 0, true);
    EXPECT_THAT(columns.values, testing::ElementsAre(0, 3, 0, 0.5, 0, 0));
    const auto rows = VLMTargetLatticeDetector::projection(small, 0, false);
    EXPECT_THAT(rows.values, testing::ElementsAre(1, 1, 1.5, 0, 0));
}

// The angle search sums projections run by run from running sums; every bin must hold what the pixel-by-pixel
// projection puts there, at any angle and map shape.
TEST(LatticeSteps, RunByRunProjectionMatchesPixelByPixel) {
    // The fixed seed makes the maps and angles repeat from run to run, so a failing case can be
    // reproduced.
    std::mt19937 random(31);
    std::uniform_real_distribution<double> value(0, 1), wide(-1.6, 1.6), search(-0.11, 0.11);
    const std::pair<int, int> shapes[] = {{1, 1}, {1, 40}, {40, 1}, {2, 3}, {97, 61}, {160, 230}, {300, 17}};
    for (const auto& [width, height] : shapes) {
        VLMTargetLatticeDetector::DarknessFrame frame;
        frame.width = width;
        frame.height = height;
        // Roughly three pixels in ten are exactly zero, so the maps mix empty and filled pixels.
        for (int i = 0; i < width * height; ++i) frame.values.push_back(value(random) < 0.3 ? 0 : value(random));
        // The running sums depend on the map alone, not on the angle, so one set serves every
        // angle and both directions below. They must be rebuilt when the map changes.
        const auto tables = VLMTargetLatticeDetector::ProjectionTables::of(frame);
        // The fixed angles cover no turn, both ends of the 6 degree search range, the diagonal, a
        // quarter turn, and a slope that is not exactly zero yet moves pixels by almost nothing.
        // The random ones alternate between the neighbourhood of the search range and a span a
        // little beyond a quarter turn either way.
        std::vector<double> angles = {0, 0.10471975511965977, -0.10471975511965977, M_PI / 4, -M_PI / 2, 1e-17};
        for (int k = 0; k < 20; ++k) angles.push_back(k % 2 ? wide(random) : search(random));
        for (const double angle : angles) {
            for (const bool alongX : {true, false}) {
                const auto expected = VLMTargetLatticeDetector::projection(frame, angle, alongX);
                const auto actual = VLMTargetLatticeDetector::projection(frame, tables, angle, alongX);
                // This has to be an ASSERT because the loop below indexes both vectors by the same
                // bin.
                ASSERT_EQ(actual.values.size(), expected.values.size()) << width << "x" << height << " at " << angle;
                EXPECT_EQ(actual.offset, expected.offset);
                for (std::size_t b = 0; b < expected.values.size(); ++b) {
                    // The offset must agree exactly, but the bins only to 1e-9, since differences
                    // of running sums round differently from a direct sum.
                    ASSERT_NEAR(actual.values[b], expected.values[b], 1e-9)
                        << width << "x" << height << " at " << angle << " along x " << alongX << " bin " << b;
                }
            }
        }
    }
    // Tables of another map are not trusted: the projection falls back to visiting every pixel.
    VLMTargetLatticeDetector::DarknessFrame small;
    small.width = 4;
    small.height = 3;
    small.values = {0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0.5};
    EXPECT_THAT(VLMTargetLatticeDetector::projection(small, {}, 0, true).values, testing::ElementsAre(0, 3, 0, 0.5, 0, 0));
}

TEST(LatticeSteps, CombNeedsMoreThan68BinsAndAStraightGrid) {
    const auto detector = builtInDetector();
    VLMTargetLatticeDetector::DarknessFrame frame;
    frame.width = 66;  // 66 + 2 = 68 bins along x
    frame.height = 100;
    frame.values.assign(66 * 100, 0.5);
    try {
        detector.fitAxis(frame, 0, true);
        ADD_FAILURE() << "68 bins are too few";
    } catch (const VLMFiducialDetectionError& error) {
        EXPECT_EQ(error.kind(), Kind::latticeNotFound);
        // Projecting along x gathers the pixels of each column, so this direction finds the
        // vertical lines, and the error names them.
        EXPECT_EQ(error.axis(), "vertical");
        EXPECT_EQ(error.bestScore(), 0);
    }

    // Seventeen bars 50 map pixels apart, one of them 5 pixels out of line.
    auto bars = [](int shiftOfBar8) {
        VLMTargetLatticeDetector::DarknessFrame f;
        f.width = 900;
        f.height = 60;
        f.values.assign(900 * 60, 0.0);
        for (int k = 0; k < 17; ++k) {
            // Each bar is 6 pixels wide and starts 50 after the one before, so the last covers 847
            // to 852 and stays inside the 900 columns. Bar 8, the middle one of the seventeen, is
            // the only one that can be moved.
            const int x0 = 47 + 50 * k + (k == 8 ? shiftOfBar8 : 0);
            for (int y = 0; y < 60; ++y) {
                for (int x = x0; x < x0 + 6; ++x) f.values[static_cast<std::size_t>(y * 900 + x)] = 1;
            }
        }
        return f;
    };
    const auto straight = detector.fitAxis(bars(0), 0, true);
    EXPECT_NEAR(straight.pitch, 50, 0.01);
    EXPECT_NEAR(straight.origin, 50, 0.01);  // projection offset 0, first bar over pixels 47 … 52
    EXPECT_EQ(straight.barWidth, 6);
    EXPECT_LT(straight.residual, 0.01);
    try {
        detector.fitAxis(bars(5), 0, true);
        ADD_FAILURE() << "a drifting bar must be refused";
    } catch (const VLMFiducialDetectionError& error) {
        EXPECT_EQ(error.kind(), Kind::pitchNonUniform);
        EXPECT_GT(error.residualPixels(), error.limit());
        // The limit is 6 percent of the fitted pitch, 3 pixels for bars 50 apart, so a bar 5
        // pixels out of line exceeds it. The tolerance allows for a pitch that is itself fitted
        // from the bars.
        EXPECT_NEAR(error.limit(), 0.06 * 50, 0.1);
        EXPECT_THAT(error.description(),
                    testing::MatchesRegex("The grid lines are [0-9]+\\.[0-9] pixels out of line \\(limit 3\\.0\\)\\. "
                                          "The sheet may be buckled, or the photograph taken at too steep an angle\\."));
    }
}

TEST(Orientation, CornerLightnessDecidesTheQuarterTurn) {
    struct Case {
        std::vector<double> lightness;
        std::optional<int> rotation;
    };
    // The readings go clockwise from the top left. Unturned, they are two light corners, then the
    // darkest, then the middle one. The rotation is the index at which that pattern starts: {40,
    // 90, 88, 20} read from index 1 gives 90, 88, 20, 40, so the answer is 1.
    const Case cases[] = {
        {{90, 88, 20, 40}, 0},
        {{40, 90, 88, 20}, 1},
        {{20, 40, 90, 88}, 2},
        {{88, 20, 40, 90}, 3},
        {{90, 88, 40, 20}, std::nullopt},  // bottom-left darker than bottom-right: mirrored
        {{90, 88, 20, 21}, std::nullopt},  // margin 1
        {{90, 88, 20}, std::nullopt},
        {{50, 50, 50, 50}, std::nullopt},
    };
    for (const auto& c : cases) {
        if (c.rotation) {
            EXPECT_EQ(VLMTargetLatticeDetector::orientationRotation(c.lightness), *c.rotation);
            continue;
        }
        try {
            VLMTargetLatticeDetector::orientationRotation(c.lightness);
            ADD_FAILURE() << "no rotation should qualify";
        } catch (const VLMFiducialDetectionError& error) {
            EXPECT_EQ(error.kind(), Kind::orientationAmbiguous);
            // The error carries the readings exactly as they were passed in, including the list of
            // only three.
            EXPECT_EQ(error.cornerLightness(), c.lightness);
        }
    }
    EXPECT_EQ(VLMFiducialDetectionError::orientationAmbiguous({90, 88, 40, 20}).description(),
              "Could not tell which corner is which — the four corner patches read 90, 88, 40, 20 L*, which does not "
              "match the target. Pick the corners by hand.");
    EXPECT_EQ(VLMFiducialDetectionError::targetAppearsMirrored().description(),
              "The target reads mirrored. Flip the image horizontally, then try again.");
}

TEST(Detection, ShortSideOf399IsRefusedAnd400IsSearched) {
    const synthetic::FlatTarget flat{22, 3, 10};
    // A plain grey frame has no lattice either, so getting imageTooSmall here shows that the size
    // is checked before the contrast.
    const auto refused = detectionError(synthetic::scan(uniform(600, 399, 0.5)), true);
    EXPECT_EQ(refused.kind(), Kind::imageTooSmall);
    EXPECT_EQ(refused.description(),
              "The image is only 399 pixels on its short side; at least 400 are needed to find the target. Scan or "
              "shoot at a higher resolution.");
    // At the smallest accepted side a cell is 0.9 × 400 / 18 = 20 pixels, and the corners must
    // still be found to within one pixel.
    const auto d = squareScan(flat, 400, 0);
    const auto found = quietly([&] { return builtInDetector().detect(synthetic::scan(synthetic::render(flat, d)), false); });
    expectFiducialsNear(found.fiducials, synthetic::trueFiducials(flat, d), 1.0);
}

TEST(Detection, TurnedAndUpsideDownTargets) {
    const synthetic::FlatTarget flat;
    struct Case {
        double degrees;
        std::vector<std::string> notes;
    };
    // The reported angle is measured from the nearest quarter turn, so 93 degrees reads as 3 and
    // 180 as 0. The fiducials still have to follow the full turn. A tilt of 0.4 degrees is too
    // small to earn a note.
    const Case cases[] = {
        {3, {"The target sits 3.00 degrees off square. It was measured where it lies; nothing was resampled."}},
        {-3, {"The target sits -3.00 degrees off square. It was measured where it lies; nothing was resampled."}},
        {0.4, {}},
        {180, {}},
        {93, {"The target sits 3.00 degrees off square. It was measured where it lies; nothing was resampled."}},
    };
    for (const auto& c : cases) {
        const auto d = squareScan(flat, 1100, c.degrees);
        // The perspective stage is allowed here but must stay unused, because the direct search is
        // enough for a flat scan. The scan's offset of (100, 50) is added to the expected corners
        // below.
        const auto found = quietly([&] { return builtInDetector().detect(synthetic::scan(synthetic::render(flat, d), {100, 50}), true); });
        const double turned = std::remainder(c.degrees, 90.0);
        EXPECT_NEAR(found.rotationDegrees, turned, 0.05) << c.degrees;
        EXPECT_EQ(found.notes, c.notes) << c.degrees;
        EXPECT_FALSE(found.usedPerspectiveStage);
        EXPECT_GT(found.confidence, 0.5);
        EXPECT_LE(found.confidence, 1);
        EXPECT_NEAR(found.cellPitch.width, 0.9 * 1100 / 18, 0.5);
        expectFiducialsNear(found.fiducials, synthetic::trueFiducials(flat, d).offsetBy(100, 50), 1.0);
    }
}

TEST(Detection, PerspectiveStageFindsAPhotographedTarget) {
    const synthetic::FlatTarget flat;
    synthetic::Distortion d;
    d.width = 1600;
    d.height = 1200;
    d.texturedBackground = true;
    const double s = flat.size();
    // Keystoned: the far edge narrower, the whole sheet turned a little.
    d.homography = synthetic::homographyFromCorners({{{0, 0}, {s, 0}, {s, s}, {0, s}}},
                                                    {{{470, 230}, {1130, 260}, {1180, 960}, {400, 930}}});
    const auto image = synthetic::scan(synthetic::render(flat, d));
    // The check is inside the call: detectionError fails the test if the direct search succeeds.
    // That proves the picture really needs the perspective stage.
    const auto direct = detectionError(image, false);
    const auto found = quietly([&] { return builtInDetector().detect(image, true); });
    EXPECT_TRUE(found.usedPerspectiveStage);
    ASSERT_FALSE(found.notes.empty());
    EXPECT_EQ(found.notes.front(),
              "Found through a perspective stage — the image is a photograph rather than a flat scan.");
    expectFiducialsNear(found.fiducials, synthetic::trueFiducials(flat, d), 2.0);
}

TEST(Detection, BadInputGivesItsOwnError) {
    const synthetic::FlatTarget flat;
    struct Case {
        const char* name;
        // A factory rather than an image, so each detection run below gets a freshly made one.
        std::function<ScanImageRef()> image;
        Kind kind;
        std::optional<std::string> description;
    };
    const Case cases[] = {
        {"1 × 1", [] { return synthetic::scan(uniform(1, 1, 0.5)); }, Kind::imageTooSmall,
         "The image is only 1 pixels on its short side; at least 400 are needed to find the target. Scan or shoot "
         "at a higher resolution."},
        {"unbounded", [] { return ScanImage::unbounded(); }, Kind::imageTooSmall,
         "The image is only 0 pixels on its short side; at least 400 are needed to find the target. Scan or shoot "
         "at a higher resolution."},
        {"all black", [] { return synthetic::scan(uniform(500, 450, 0)); }, Kind::latticeNotFound, horizontalAndVertical},
        {"all white", [] { return synthetic::scan(uniform(500, 450, 1)); }, Kind::latticeNotFound, horizontalAndVertical},
        {"plain grey", [] { return synthetic::scan(uniform(800, 600, 0.5)); }, Kind::latticeNotFound, horizontalAndVertical},
        {"mirrored",
         [&] {
             auto d = squareScan(flat, 1000, 0);
             // Replaces x by 1000 − x in the homography. Negating the x scale and reflecting the x
             // shift is enough, because at 0 degrees x does not depend on the target's y.
             d.homography[0] = -d.homography[0];
             d.homography[2] = 1000 - d.homography[2];
             return synthetic::scan(synthetic::render(flat, d));
         },
         Kind::orientationAmbiguous, std::nullopt},
    };
    for (const auto& c : cases) {
        // Each input must report the same kind with and without the perspective stage, so a second
        // failed attempt may not hide the first reason.
        for (const bool perspective : {false, true}) {
            const auto error = detectionError(c.image(), perspective);
            EXPECT_EQ(error.kind(), c.kind) << c.name << " perspective " << perspective << ": " << error.description();
            if (c.description) {
                EXPECT_EQ(error.description(), *c.description) << c.name;
            }
        }
    }
    // A target cut off by the frame is never reported as found.
    auto cropped = squareScan(flat, 1000, 0, 0.9);
    // The target spans 50 to 950 across the frame and moves right by 450, to 500 to 1400, so a
    // good part of it lies outside. Which detection error results is left open: detectionError
    // fails if a target is found, and EXPECT_NO_THROW fails on any other exception type.
    cropped.homography[2] += 450;
    EXPECT_NO_THROW(detectionError(synthetic::scan(synthetic::render(flat, cropped)), true));
}
