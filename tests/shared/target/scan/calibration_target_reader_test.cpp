/*
 * Builds images with known values, reads them through VLMCalibrationTargetReader with four corner
 * points, and compares the patches, warnings and errors with what the geometry predicts. Corner
 * points run top-left, top-right, bottom-right, bottom-left, with y pointing up. The grid is 18 by
 * 18 patches, so neighbouring fiducials lie 17 pitches apart, and a sample is 0.7 of a pitch wide.
 * Image reads run inside quietly(), which swallows what is printed meanwhile. The warning rules
 * and the conversion to a patch table are tested on hand-made patches, without an image.
 */
#include "shared/target/scan/calibration_target_reader.h"

#include "synthetic_target.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace documents;
using namespace scan;
using namespace target;

using imaging::Image;
using imaging::PixelFormat;
using Kind = VLMCalibrationTargetReadError::Kind;

namespace {

// Runs body with stdout captured and passes its result on by value. GoogleTest allows one stdout
// capture at a time, so calls must not be nested.
template <typename Body>
auto quietly(Body body) {
    testing::internal::CaptureStdout();
    // The destructor ends the capture once the return value is built, and also while an exception
    // unwinds, which readError depends on. Left open, the capture would make the next
    // CaptureStdout abort the test program.
    struct Restore {
        ~Restore() { testing::internal::GetCapturedStdout(); }
    } restore;
    return body();
}

Image gray(int width, int height, double value) {
    auto image = Image::create(width, height, PixelFormat::rgb16());
    for (int y = 0; y < height; ++y) {
        auto* row = image->rowAs<std::uint16_t>(y);
        // The three channels get the same code, so the loop counts samples, not pixels. lround
        // rounds halves away from zero: 0.5 * 65535 = 32767.5 is stored as 32768.
        for (int x = 0; x < width * 3; ++x) row[x] = static_cast<std::uint16_t>(std::lround(value * 65535));
    }
    return std::move(*image);
}

VLMFiducialQuad square(double x, double y, double side) {
    // Image coordinates, y up: top-left has the larger y.
    return {{x, y + side}, {x + side, y + side}, {x + side, y}, {x, y}};
}

// Turns the expected exception into a value, so that callers can check its kind, text and numbers.
// If nothing is thrown, ADD_FAILURE marks the test as failed without stopping it, and the error
// returned at the end only gives the caller something to go on with. Exceptions of another type
// pass through and fail the test.
VLMCalibrationTargetReadError readError(const VLMCalibrationTargetReader& reader, const ScanImageRef& image,
                                        const VLMFiducialQuad& fiducials) {
    try {
        quietly([&] { return reader.read(image, fiducials); });
    } catch (const VLMCalibrationTargetReadError& error) {
        return error;
    }
    ADD_FAILURE() << "the read did not fail";
    return VLMCalibrationTargetReadError::noPatchesSampled();
}

// A neutral patch with just the two values that the warning cases vary: the device value, where
// 255 is paper white and 0 is maximum density, and the measured L*. Other fields keep their
// defaults.
VLMMeasuredPatch measured(std::int64_t dv8, double L) {
    VLMMeasuredPatch p;
    p.patch.dv8 = dv8;
    p.lab = CIELab(L, 0, 0);
    return p;
}

double lightnessOf(double encoded) { return LabValueConvertion::convertRGBtoLAB({encoded, encoded, encoded})[0]; }

}  // namespace

TEST(TargetReader, RefusesWhatCannotBeRead) {
    const VLMCalibrationTargetReader reader(VLMCalibrationTargetReference::builtInV1());
    const auto image = synthetic::scan(gray(400, 400, 0.5));
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        ScanImageRef image;
        VLMFiducialQuad fiducials;
        Kind kind;
        std::string description;
    };
    // The crossed points are only 10 pixels apart, yet the expected kind is degenerateFiducials,
    // so the shape has to be judged before the sample size. A null image and an unbounded one give
    // the same kind and the same text.
    const Case cases[] = {
        {"crossed", image, {{0, 0}, {10, 10}, {10, 0}, {0, 10}}, Kind::degenerateFiducials,
         "The four corner points do not form a usable quadrilateral. Re-pick the corners."},
        {"NaN", image, {{nan, 0}, {300, 0}, {300, 300}, {0, 300}}, Kind::degenerateFiducials,
         "The four corner points do not form a usable quadrilateral. Re-pick the corners."},
        {"all on one line", image, {{0, 0}, {100, 100}, {200, 200}, {100, 100}}, Kind::degenerateFiducials,
         "The four corner points do not form a usable quadrilateral. Re-pick the corners."},
        {"100 pixels apart", image, square(10, 10, 100), Kind::sampleAreaTooSmall,
         "Each patch is only 4.1 pixels across; at least 6 are needed. Scan or shoot the target at a higher resolution."},
        {"unbounded", ScanImage::unbounded(), square(10, 10, 300), Kind::emptyImage, "The image has no content to sample."},
        {"no image", nullptr, square(10, 10, 300), Kind::emptyImage, "The image has no content to sample."},
    };
    for (const auto& c : cases) {
        const auto error = readError(reader, c.image, c.fiducials);
        EXPECT_EQ(error.kind(), c.kind) << c.name;
        EXPECT_EQ(error.description(), c.description) << c.name;
    }
    const auto tooSmall = readError(reader, image, square(10, 10, 100));
    // The error keeps the unrounded size: 0.7 * 100 / 17 is about 4.1176, which the description
    // shortens to 4.1.
    EXPECT_NEAR(tooSmall.pixels(), 0.7 * 100 / 17, 1e-12);
    EXPECT_EQ(tooSmall.minimum(), 6);

    // The reference is copied before its patches are cleared. Image and corner points are usable
    // here, so the empty patch list is what makes the read fail.
    auto empty = VLMCalibrationTargetReference::builtInV1();
    empty.patches.clear();
    EXPECT_EQ(readError(VLMCalibrationTargetReader(empty), image, square(10, 10, 300)).kind(), Kind::noPatchesSampled);
}

TEST(TargetReader, SixPixelSamplesAreReadWithTheirWarning) {
    const VLMCalibrationTargetReader reader(VLMCalibrationTargetReference::builtInV1());
    const auto result = quietly([&] {
        // The side is 6 * 17 / 0.7 = 1020 / 7, written a hair above the exact quotient so that
        // rounding cannot push the sample below the minimum of 6 pixels. The read must succeed and
        // warn instead.
        return reader.read(synthetic::scan(gray(200, 200, 0.5)), square(20, 20, 145.71428571428584));
    });
    EXPECT_EQ(result.patches.size(), 324u);
    EXPECT_TRUE(result.allPatchesInsideImage());
    ASSERT_FALSE(result.warnings.empty());
    EXPECT_EQ(result.warnings[0],
              "Each patch is only 6 pixels across. Paper texture will not average out well; scan or shoot at a higher "
              "resolution if the readings look noisy.");
    // A uniform image: every patch the same, the paper no lighter than maximum density.
    EXPECT_THAT(result.warnings, testing::Contains("Paper white measured no lighter than maximum density. The target "
                                                   "may be rotated 180 degrees, or a negative was measured instead of a print."));
    // Patches keep the order of the reference, and each carries an unchanged copy of its reference
    // entry, so the two lists can be compared index by index.
    const auto corners = result.patchesWithRole(VLMCalibrationPatchRole::corner);
    const auto referenceCorners = VLMCalibrationTargetReference::builtInV1().patchesWithRole(VLMCalibrationPatchRole::corner);
    ASSERT_EQ(corners.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(corners[i].patch, referenceCorners[i]);
}

TEST(TargetReader, ReadsEveryPatchOfACleanScan) {
    const synthetic::FlatTarget flat;
    synthetic::Distortion d;
    d.width = 1200;
    d.height = 1150;
    d.homography = synthetic::similarity(flat, 0.95, 2, 600, 575);
    const auto image = synthetic::scan(synthetic::render(flat, d, true));
    const VLMCalibrationTargetReader reader(VLMCalibrationTargetReference::builtInV1());
    const auto result = quietly([&] { return reader.read(image, synthetic::trueFiducials(flat, d)); });
    EXPECT_EQ(result.targetName, "VLM-CalTarget-v1");
    EXPECT_TRUE(result.allPatchesInsideImage());
    // The target is drawn at a scale of 0.95, so the pitch recovered from the corner points must
    // be 0.95 times the flat pitch.
    EXPECT_NEAR(result.cellPitchPixels, 0.95 * flat.pitch, 0.01);
    // GoogleTest evaluates the streamed message only when the check fails, so front() is not
    // reached on an empty list.
    EXPECT_TRUE(result.warnings.empty()) << result.warnings.front();
    for (const auto& p : result.patches) {
        EXPECT_NEAR(p.lab.L, lightnessOf(synthetic::printedValue(p.patch.dv8)), 0.05) << "patch " << p.patch.id;
        EXPECT_EQ(p.rgb.size(), 3u);
        EXPECT_EQ(p.mappedQuad.size(), 4u);
    }
}

TEST(TargetReader, PatchesOutsideTheImageAreClippedAndCounted) {
    // Uniform 0.6 on the left 100 columns of a 300 × 300 image, the rest 0.2.
    Image image = gray(300, 300, 0.2);
    for (int y = 0; y < 300; ++y) {
        auto* row = image.rowAs<std::uint16_t>(y);
        for (int x = 0; x < 100 * 3; ++x) row[x] = static_cast<std::uint16_t>(std::lround(0.6 * 65535));
    }
    const VLMCalibrationTargetReader reader(VLMCalibrationTargetReference::builtInV1());
    // Pitch 20, sample side 14: the left column's patches are centred on x = 0, so half of each lies outside;
    // the grid reaches x = 340 and y = 440, beyond the image.
    const auto result = quietly([&] { return reader.read(synthetic::scan(std::move(image)), square(0, 100, 340)); });
    // Patch centres lie at x = 20 * col and y = 440 - 20 * row, and a sample reaches 7 pixels to
    // each side. Only columns 1 to 14 and rows 8 to 17 fit completely, which is 140 patches, so
    // 184 of the 324 are counted as outside. A partly clipped patch counts too.
    const std::int64_t outside =
        std::count_if(result.patches.begin(), result.patches.end(), [](const VLMMeasuredPatch& p) { return !p.isInsideImage; });
    ASSERT_GT(outside, 0);
    EXPECT_EQ(result.warnings[0], std::to_string(outside) + " of 324 patches fell outside the image. The corner points are probably wrong.");
    for (const auto& p : result.patches) {
        // Row 8 is centred on y = 280 and ends at 287, so from there down only the left edge
        // clips. Row 7 is centred on the top edge and is left out of both checks.
        if (p.patch.col == 0 && p.patch.row >= 8) {
            // Half outside: read over the part inside, which is all 0.6.
            EXPECT_FALSE(p.isInsideImage);
            EXPECT_NEAR(p.sampledRect.minX(), 0, 1e-9);
            EXPECT_NEAR(p.sampledRect.width, 7, 1e-3);
            // Averaging covers only the clipped rectangle. If the missing half counted as black, a
            // linear-light mean would read about 0.44 instead of 0.6.
            EXPECT_NEAR(p.rgb[0], 0.6, 1.0 / 65535);
        }
        if (p.patch.col >= 16 || p.patch.row <= 6) {
            // Beyond the right edge (x ≥ 300) or above the top (y ≥ 300): nothing to read.
            EXPECT_FALSE(p.isInsideImage);
            // An unreadable patch stays in the list with zeros, which look just like a true black
            // reading. Only isInsideImage tells the two apart.
            EXPECT_EQ(p.rgb, (std::vector<double>{0, 0, 0}));
            EXPECT_EQ(p.lab, CIELab(0, 0, 0));
        }
    }
}

TEST(TargetReader, ZeroBasedFiducialsCountFromTheExtent) {
    const synthetic::FlatTarget flat;
    synthetic::Distortion d;
    d.width = 1000;
    d.height = 1000;
    d.homography = synthetic::similarity(flat, 0.8, -1, 500, 500);
    const VLMCalibrationTargetReader reader(VLMCalibrationTargetReference::builtInV1());
    const auto image = synthetic::scan(synthetic::render(flat, d, true), {100, 50});
    const auto zeroBased = synthetic::trueFiducials(flat, d);
    // The image's extent starts at (100, 50), and readZeroBased adds that origin to the corner
    // points. Both calls then work on identical coordinates, which is why the results are compared
    // exactly and not within a tolerance.
    const auto a = quietly([&] { return reader.readZeroBased(image, zeroBased); });
    const auto b = quietly([&] { return reader.read(image, zeroBased.offsetBy(100, 50)); });
    EXPECT_EQ(a.fiducials, b.fiducials);
    ASSERT_EQ(a.patches.size(), b.patches.size());
    for (std::size_t i = 0; i < a.patches.size(); ++i) {
        EXPECT_EQ(a.patches[i].rgb, b.patches[i].rgb);
        EXPECT_EQ(a.patches[i].sampledRect, b.patches[i].sampledRect);
    }
    EXPECT_EQ(a.warnings, b.warnings);
}

TEST(TargetReader, NonFiniteSamplesAreReadAsAnEightBitRenderWould) {
    auto image = Image::create(300, 300, PixelFormat::rgbaF());
    for (int y = 0; y < 300; ++y) {
        float* row = image->rowAs<float>(y);
        for (int x = 0; x < 300; ++x) {
            // NaN falls on every seventh diagonal. A sample is about 11.5 pixels wide (0.7 * 280 /
            // 17), so every patch contains some, and a plain average would be NaN throughout.
            const float v = (x + y) % 7 == 0 ? std::numeric_limits<float>::quiet_NaN() : 0.5f;
            row[x * 4] = row[x * 4 + 1] = row[x * 4 + 2] = v;
            row[x * 4 + 3] = 1;
        }
    }
    const VLMCalibrationTargetReader reader(VLMCalibrationTargetReference::builtInV1());
    const auto result = quietly([&] { return reader.read(synthetic::scan(std::move(*image)), square(10, 10, 280)); });
    for (const auto& p : result.patches) {
        for (double v : p.rgb) {
            EXPECT_TRUE(std::isfinite(v));
            // Being a whole multiple of 1/255 shows that the value came from an 8-bit rendering
            // and not from the float pixels.
            EXPECT_EQ(v * 255, std::round(v * 255)) << "an 8-bit value";
        }
        EXPECT_TRUE(std::isfinite(p.lab.L));
    }
}

TEST(TargetReader, QualityWarnings) {
    struct Case {
        const char* name;
        std::vector<VLMMeasuredPatch> patches;
        double side;
        std::vector<std::string> warnings;
    };
    const std::string unevenWhite = "Paper white varies by 4.0 L* across the sheet. Lighting or scanner illumination is uneven.";
    const std::string flipped =
        "Paper white measured no lighter than maximum density. The target may be rotated 180 degrees, or a negative "
        "was measured instead of a print.";
    const std::string shallow =
        "Only 8.0 L* separates paper white from maximum density. The print may be badly underexposed, or the scan badly clipped.";
    // Each case isolates one rule. White spread is 95 - 91 = 4.0 and depth is 18 - 10 = 8.0. Tones
    // are named by their ink percentage, so device value 3 is (255 - 3) / 255 = 98.8%. In the tie
    // both tones spread by 7.0, and one warning names value 3 although 129 comes first in the
    // list. A spread of exactly 6 stays silent.
    const Case cases[] = {
        {"clean", {measured(255, 95), measured(255, 94), measured(0, 10)}, 30, {}},
        {"small samples", {measured(255, 95), measured(0, 10)}, 12.4, {"Each patch is only 12 pixels across. Paper texture will not average out well; scan or shoot at a higher resolution if the readings look noisy."}},
        {"uneven white", {measured(255, 95), measured(255, 91), measured(0, 10)}, 30, {unevenWhite}},
        {"one white, no spread test", {measured(255, 18), measured(0, 10)}, 30, {shallow}},
        {"reversed", {measured(255, 20), measured(0, 30)}, 30, {flipped}},
        {"no maximum density", {measured(255, 95), measured(255, 95.5)}, 30, {}},
        {"replicates",
         {measured(255, 95), measured(0, 10), measured(3, 20), measured(3, 27), measured(3, 21)},
         30,
         {"The three copies of the 98.8% tone disagree by 7.0 L*. Check that the corner points are on the fiducial "
          "centres and that the sheet is clean."}},
        {"replicate tie names the lowest device value",
         {measured(255, 95), measured(0, 10), measured(129, 50), measured(129, 57), measured(129, 51), measured(3, 20),
          measured(3, 27), measured(3, 21)},
         30,
         {"The three copies of the 98.8% tone disagree by 7.0 L*. Check that the corner points are on the fiducial "
          "centres and that the sheet is clean."}},
        {"six is not above six", {measured(255, 95), measured(0, 10), measured(3, 20), measured(3, 26), measured(3, 21)}, 30, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VLMCalibrationTargetReader::qualityWarnings(c.patches, c.side), c.warnings) << c.name;
    }
}

TEST(TargetReader, ReadResultBecomesAPatchTable) {
    VLMCalibrationTargetReadResult result;
    result.targetName = "VLM-CalTarget-v1";
    result.warnings = {"first", "second"};
    auto patch = measured(128, 55);
    patch.patch.id = 7;
    patch.patch.row = 1;
    patch.patch.col = 2;
    patch.patch.role = VLMCalibrationPatchRole::ramp;
    patch.patch.percent = 49.8;
    patch.rgb = {0.5, 0.5, 0.5};
    // A patch that lay partly outside the image still becomes a table entry; it is not filtered
    // out.
    patch.isInsideImage = false;
    result.patches = {patch};
    const CaptureTime when{std::chrono::seconds(1'700'000'000)};
    const auto table = patchTableFromReadResult(result, VLMCalibrationPatchTable::Source::cameraStill, when,
                                                VLMCalTargetV1::builtInTargetVersion,
                                                VLMCalTargetV1::referenceFormatVersion, {"extra"});
    // The reader's warnings come first, in their order, followed by the caller's extra notes.
    EXPECT_EQ(table.notes, (std::vector<std::string>{"first", "second", "extra"}));
    EXPECT_EQ(table.formatVersion, 1);
    EXPECT_EQ(table.shotCount, 1);
    EXPECT_EQ(table.targetVersion, 1);
    EXPECT_EQ(table.referenceFormatVersion, 2);
    EXPECT_EQ(table.capturedAt, when);
    EXPECT_EQ(table.source, VLMCalibrationPatchTable::Source::cameraStill);
    ASSERT_EQ(table.entries.size(), 1u);
    const auto& entry = table.entries[0];
    EXPECT_EQ(entry.id, 7);
    EXPECT_EQ(entry.role, VLMCalibrationPatchRole::ramp);
    EXPECT_EQ(entry.dv8, 128);
    EXPECT_EQ(entry.percent, 49.8);
    EXPECT_EQ(entry.lab, CIELab(55, 0, 0));
    EXPECT_EQ(entry.rgb, (std::vector<double>{0.5, 0.5, 0.5}));
    // A single shot has nothing to differ from, so its spread is 0.
    EXPECT_EQ(entry.shotSpreadL, 0);
    // The table survives its own file format.
    EXPECT_EQ(VLMCalibrationPatchTable::fromJsonData(table.jsonData()), table);
}
