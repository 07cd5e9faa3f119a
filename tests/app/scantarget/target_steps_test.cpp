// The scanned-target reader's two steps without a window: the scan calibration walking its patches and the
// straightening of the loaded scan with its four-corner de-skew; what each answer changes and what a reset
// leaves.
#include "app/scantarget/target_calibration_step.h"
#include "app/scantarget/target_orientation_step.h"

#include <gtest/gtest.h>

#include <string>

using namespace documents;
using namespace scan;
using namespace scantarget;

namespace {

// The pixels are never painted, because the tests only ask which image they got back. Each call
// makes a separate image, so two results can be told apart by comparing their references.
ScanImageRef tinyImage() {
    auto image = imaging::Image::create(2, 2, imaging::PixelFormat::rgba16(), imaging::ColorTag::sRGB());
    return ScanImage::make(std::move(*image));
}

// Either value is enough to count as measured. A false result therefore proves that both are gone,
// which is what the redo and reset tests rely on.
bool measured(const CalibrationPoint& point) {
    return point.measuredRGB.has_value() || point.measuredLab.has_value();
}

// Takes a sample of lightness L in whatever patch the step is on, and accepts it.
void sampleAndAccept(TargetCalibrationStep& step, double L) {
    // The RGB values are simply L divided by 100, so 90 gives 0.9 in each channel; they are not a
    // colour conversion of the Lab value. A failing ASSERT leaves only this helper, and the
    // calling test goes on.
    ASSERT_TRUE(step.record({L / 100, L / 100, L / 100}, CIELab(L, 0, 0)));
    step.advance();
}

// ---- calibration ----

TEST(TargetCalibrationStep, EachAcceptedSampleMovesToTheNextPatchAndNothingMovesOutsideSampling) {
    const struct {
        CalibrationState from;
        CalibrationState after;
    } cases[] = {
        {CalibrationState::notStarted, CalibrationState::notStarted},
        {CalibrationState::samplingWhite, CalibrationState::samplingMid},
        {CalibrationState::samplingMid, CalibrationState::samplingBlack},
        {CalibrationState::samplingBlack, CalibrationState::completed},
        {CalibrationState::completed, CalibrationState::completed},
    };
    for (const auto& c : cases) {
        TargetCalibrationStep step;
        // The state is set directly, so each row stands alone. It also shows that advance needs no
        // recorded sample: accepting is a separate call from recording, and the two end states
        // stay where they are.
        step.state = c.from;
        step.advance();
        EXPECT_EQ(step.state, c.after) << static_cast<int>(c.from);
    }
}

TEST(TargetCalibrationStep, ASampleGoesIntoThePatchOfTheStepAndRedoClearsOnlyThatPatch) {
    using Patch = const CalibrationPoint& (CalibrationData::*)() const;
    // The patch getters are held as member pointers, so the loops below can compare a getter with
    // the expected one and check all three patches with the same line.
    const struct {
        CalibrationState state;
        Patch sampled;
    } cases[] = {
        {CalibrationState::samplingWhite, &CalibrationData::whitePatch},
        {CalibrationState::samplingMid, &CalibrationData::midPatch},
        {CalibrationState::samplingBlack, &CalibrationData::blackPatch},
    };
    const Patch all[] = {&CalibrationData::whitePatch, &CalibrationData::midPatch, &CalibrationData::blackPatch};
    for (const auto& c : cases) {
        const std::string label = std::to_string(static_cast<int>(c.state));
        TargetCalibrationStep step;
        step.start(96, 51, 9);
        step.state = c.state;
        ASSERT_TRUE(step.record({0.5, 0.4, 0.3}, CIELab(42, 1, -1))) << label;
        for (const Patch patch : all) {
            const CalibrationPoint& point = (step.data.*patch)();
            // Exactly one patch may be measured here, the one that belongs to the state; a sample
            // spilling into a neighbour fails just as a lost one does.
            EXPECT_EQ(measured(point), patch == c.sampled) << label;
        }
        // This is a reference into the step's data and not a copy, so the checks after redo see
        // the patch as it then is.
        const CalibrationPoint& sampled = (step.data.*c.sampled)();
        EXPECT_EQ(sampled.measuredRGB->RGB, (std::vector<double>{0.5, 0.4, 0.3})) << label;
        EXPECT_EQ(sampled.measuredLab->L, 42) << label;

        // The other patches measured too; redo drops only this step's sample and keeps its reference.
        for (CalibrationPoint* point :
             {&step.data.modifyWhitePatch(), &step.data.modifyMidPatch(), &step.data.modifyBlackPatch()})
            if (!point->measuredLab) point->measuredLab = CIELab(1, 0, 0);
        // Copied out before redo, because sampled refers to live data and would otherwise be
        // compared with itself.
        const double reference = sampled.referenceLab.L;
        step.redo();
        // The condition is now reversed: the two other patches keep their samples and only the
        // step's own is empty. The state stays too, so the user samples the same patch again.
        for (const Patch patch : all) EXPECT_EQ(measured((step.data.*patch)()), patch != c.sampled) << label;
        EXPECT_EQ(sampled.referenceLab.L, reference) << label;
        EXPECT_EQ(step.state, c.state) << label;
    }
}

TEST(TargetCalibrationStep, NoSampleIsTakenOutsideThePatchSteps) {
    // These are the two states without a patch to fill. The refusal has to be visible in the
    // return value, and the data must stay untouched even though the sample itself is valid.
    for (const CalibrationState state : {CalibrationState::notStarted, CalibrationState::completed}) {
        TargetCalibrationStep step;
        step.state = state;
        EXPECT_FALSE(step.record({1, 1, 1}, CIELab(95, 0, 0)));
        EXPECT_FALSE(step.sampledPatch());
        EXPECT_FALSE(measured(step.data.whitePatch()) || measured(step.data.midPatch()) ||
                     measured(step.data.blackPatch()));
    }
}

TEST(TargetCalibrationStep, AWalkThroughThreePatchesGivesTheirLightnessInOrder) {
    TargetCalibrationStep step;
    step.start(96, 51, 9);
    EXPECT_EQ(step.state, CalibrationState::samplingWhite);
    // Lightness is given only when all three patches are measured, so there is none at the start
    // or after two samples.
    EXPECT_FALSE(step.lightness());
    sampleAndAccept(step, 90);
    sampleAndAccept(step, 45);
    EXPECT_FALSE(step.lightness()) << "the black patch is not measured yet";
    sampleAndAccept(step, 12);
    EXPECT_EQ(step.state, CalibrationState::completed);
    const auto lightness = step.lightness();
    ASSERT_TRUE(lightness);
    // Both arrays run white, mid, black, the order of sampling, so entry i of one belongs to entry
    // i of the other: 90 measured against 96, 45 against 51, 12 against 9.
    EXPECT_EQ(lightness->measured, (std::array<double, 3>{90, 45, 12}));
    EXPECT_EQ(lightness->reference, (std::array<double, 3>{96, 51, 9}));
}

TEST(TargetCalibrationStep, ResetEndsTheRunAndKeepsOnlyTheReferences) {
    TargetCalibrationStep step;
    step.start(96, 51, 9);
    sampleAndAccept(step, 90);
    step.installed = true;
    const ScanImageRef original = tinyImage();
    step.keepOriginal(original, nullptr);
    // The run number is noted first because it marks which run a pending confirmation belongs to.
    // Once the number has grown, an answer carrying the old one can be recognised as stale.
    const std::uint64_t run = step.run();

    step.reset();
    EXPECT_EQ(step.state, CalibrationState::notStarted);
    EXPECT_FALSE(step.isActive());
    EXPECT_FALSE(step.installed);
    EXPECT_FALSE(step.originalImage);
    EXPECT_FALSE(step.originalDisplay);
    // The sample goes while the references given to start remain, so 96 and 9 are still there for
    // another calibration.
    EXPECT_FALSE(measured(step.data.whitePatch()));
    EXPECT_EQ(step.data.whitePatch().referenceLab.L, 96);
    EXPECT_EQ(step.data.blackPatch().referenceLab.L, 9);
    EXPECT_GT(step.run(), run) << "a confirmation asked before the reset must not be taken";
}

TEST(TargetCalibrationStep, StartingAgainEndsTheRunButKeepsTheImageFromBeforeTheFirstCorrection) {
    TargetCalibrationStep step;
    const ScanImageRef first = tinyImage();
    step.keepOriginal(first, nullptr);
    // A second call with a different image must not replace the first. Otherwise an already
    // corrected scan could take the place of the original.
    step.keepOriginal(tinyImage(), nullptr);
    EXPECT_EQ(step.originalImage, first) << "only the image from before the first correction is kept";
    step.installed = true;
    const std::uint64_t run = step.run();

    // Unlike reset, start leaves the kept original alone, while it does clear the installed flag,
    // take the new references and raise the run number.
    step.start(80, 40, 20);
    EXPECT_EQ(step.state, CalibrationState::samplingWhite);
    EXPECT_TRUE(step.isActive());
    EXPECT_FALSE(step.installed) << "a correction installed earlier is not this calibration's";
    EXPECT_GT(step.run(), run);
    EXPECT_EQ(step.originalImage, first);
    EXPECT_EQ(step.data.midPatch().referenceLab.L, 40);
}

TEST(TargetCalibrationStep, RestartingTheSamplingClearsThePatchesInTheSameRun) {
    TargetCalibrationStep step;
    step.start(96, 51, 9);
    // White is sampled darker than black, 10 against 90. The step accepts this without comparing
    // the patches and still reaches its end, so a restart has three samples to clear.
    sampleAndAccept(step, 10);
    sampleAndAccept(step, 45);
    sampleAndAccept(step, 90);
    const std::uint64_t run = step.run();
    step.restartSampling();
    EXPECT_EQ(step.state, CalibrationState::samplingWhite);
    EXPECT_FALSE(step.lightness());
    // Restarting the sampling is not a new run. The number stays, so whatever was tied to this run
    // remains valid, unlike after start or reset.
    EXPECT_EQ(step.run(), run);
    EXPECT_EQ(step.data.midPatch().referenceLab.L, 51);
}

// ---- orientation ----

TEST(TargetOrientationStep, QuarterTurnsStayWithinAHalfTurnEitherWay) {
    // Angles stay from -180 to 180 with both ends allowed. 180 + 90 = 270 wraps to -90, and -180 -
    // 90 = -270 wraps to 90, but -90 - 90 stops at -180 and is not rewritten as 180. An angle such
    // as 12.5 keeps its fraction and is not snapped to a quarter turn.
    const struct {
        double angle;
        double clockwise;
        double counterClockwise;
    } cases[] = {
        {0, 90, -90}, {90, 180, 0}, {180, -90, 90}, {-180, -90, 90}, {-90, 0, -180}, {12.5, 102.5, -77.5},
    };
    for (const auto& c : cases) {
        TargetOrientationStep step;
        step.rotationAngle = c.angle;
        step.turnClockwise();
        EXPECT_DOUBLE_EQ(step.rotationAngle, c.clockwise) << c.angle;
        // Set again because the clockwise turn has already changed the angle.
        step.rotationAngle = c.angle;
        step.turnCounterClockwise();
        EXPECT_DOUBLE_EQ(step.rotationAngle, c.counterClockwise) << c.angle;
    }
}

TEST(TargetOrientationStep, TheRequestCarriesTheTurnMirrorsAndCorrectionInForce) {
    TargetOrientationStep step;
    const ScanImageRef image = tinyImage();
    // An untouched step must ask for no change at all, which gives the baseline for the request
    // further down.
    TransformRequest plain = step.request(image);
    EXPECT_EQ(plain.image, image);
    EXPECT_EQ(plain.rotationAngle, 0);
    EXPECT_FALSE(plain.flipHorizontal || plain.flipVertical || plain.hasPerspectiveCorrection || plain.perspective);

    step.turnClockwise();
    step.flipVertical();
    // Two horizontal flips cancel each other, so the request below may carry only the vertical
    // one. This shows that a flip toggles and does not merely switch on.
    step.flipHorizontal();
    step.flipHorizontal();
    // The targets are left empty, since only the passing on of the correction is tested: its
    // presence sets the flag and its value is copied unchanged.
    step.perspective = PerspectiveCorrection{{{0, 0}, {4, 0}, {4, 4}, {0, 4}}, {}};
    const TransformRequest request = step.request(image);
    EXPECT_EQ(request.rotationAngle, 90);
    EXPECT_FALSE(request.flipHorizontal);
    EXPECT_TRUE(request.flipVertical);
    EXPECT_TRUE(request.hasPerspectiveCorrection);
    EXPECT_EQ(request.perspective, step.perspective);
}

TEST(TargetOrientationStep, ResetClearsTheStraighteningAndALoadAlsoForgetsTheLastRender) {
    // Builds a step in which everything either call could clear is set, so a field that survives
    // or vanishes wrongly is noticed. It returns a new step each time, and the two cases cannot
    // affect each other.
    const auto straightened = [] {
        TargetOrientationStep step;
        step.rotationAngle = 33;
        step.isFlippedHorizontal = step.isFlippedVertical = true;
        step.perspective = PerspectiveCorrection{{{1, 1}, {3, 1}, {3, 3}, {1, 3}}, {}};
        step.startDeSkew();
        step.addCorner({5, 5});
        // The two transforms differ from each other and from the identity, so each one has to be
        // cleared on its own.
        step.displayTransform = PlaneTransform::translation(7, 0);
        step.orientationTransform = PlaneTransform::translation(0, 7);
        return step;
    };
    // Both calls go through the same checks and differ only in the last flag: reset keeps the
    // transforms of the last render, while loaded returns them to the identity, as a new image has
    // not been rendered yet.
    const struct {
        const char* name;
        void (TargetOrientationStep::*call)();
        bool rendersForgotten;
    } cases[] = {{"reset", &TargetOrientationStep::reset, false}, {"loaded", &TargetOrientationStep::loaded, true}};
    for (const auto& c : cases) {
        TargetOrientationStep step = straightened();
        (step.*c.call)();
        EXPECT_EQ(step.rotationAngle, 0) << c.name;
        EXPECT_FALSE(step.isFlippedHorizontal || step.isFlippedVertical) << c.name;
        EXPECT_FALSE(step.perspective) << c.name;
        // The de-skew in progress is the user's own and ends only through its own answers.
        EXPECT_EQ(step.deSkewState, DeSkewState::selectingTopLeft) << c.name;
        EXPECT_EQ(step.perspectiveCorners.size(), 1u) << c.name;
        EXPECT_EQ(step.displayTransform.isIdentity(), c.rendersForgotten) << c.name;
        EXPECT_EQ(step.orientationTransform.isIdentity(), c.rendersForgotten) << c.name;
    }
}

// The picking flag covers both whether a corner is awaited and whether addCorner takes one. After
// the fourth corner the step still takes corners although its state no longer moves on; before the
// start and after the correction it takes none.
TEST(TargetOrientationStep, TheDeSkewWalksTheFourCornersInOrder) {
    const struct {
        DeSkewState from;
        DeSkewState after;
        bool picking;
    } cases[] = {
        {DeSkewState::notStarted, DeSkewState::notStarted, false},
        {DeSkewState::selectingTopLeft, DeSkewState::selectingTopRight, true},
        {DeSkewState::selectingTopRight, DeSkewState::selectingBottomRight, true},
        {DeSkewState::selectingBottomRight, DeSkewState::selectingBottomLeft, true},
        {DeSkewState::selectingBottomLeft, DeSkewState::cornersPicked, true},
        {DeSkewState::cornersPicked, DeSkewState::cornersPicked, true},
        {DeSkewState::correctionApplied, DeSkewState::correctionApplied, false},
    };
    for (const auto& c : cases) {
        const int label = static_cast<int>(c.from);
        TargetOrientationStep step;
        step.deSkewState = c.from;
        EXPECT_EQ(step.isPickingCorners(), c.picking) << label;
        EXPECT_EQ(step.addCorner({1, 2}), c.picking) << label;
        EXPECT_EQ(step.perspectiveCorners.size(), c.picking ? 1u : 0u) << label;
        // Adding a corner leaves the state alone and only this call moves it. If addCorner
        // advanced as well, each picking row would end one state too far.
        step.advanceDeSkew();
        EXPECT_EQ(step.deSkewState, c.after) << label;
    }
}

TEST(TargetOrientationStep, PickedCornersGoBackThroughTheLastRenderAndCancellingKeepsTheCorrectionInForce) {
    TargetOrientationStep step;
    step.startDeSkew();
    // The clicks follow the order top left, top right, bottom right, bottom left. Here y grows
    // upwards, so the top edge lies at 30 and the bottom edge at 10.
    const std::vector<ScanPoint> clicks{{10, 30}, {30, 30}, {30, 10}, {10, 10}};
    for (const ScanPoint& click : clicks) {
        ASSERT_TRUE(step.addCorner(click));
        step.advanceDeSkew();
    }
    // With four corners present a fifth is still accepted, and removing it must leave exactly the
    // four clicks.
    step.addCorner({99, 99});
    step.removeLastCorner();
    // The picture as shown lies 5 points right of the loaded image.
    step.displayTransform = PlaneTransform::translation(5, 0);
    // The corners are carried back through the inverse of the display transform, so a click at x =
    // 10 becomes 5 and one at 30 becomes 25, with y unchanged. The transform has to be set before
    // this call, since the conversion happens here and not when a corner is clicked.
    step.applyPickedCorners();
    EXPECT_EQ(step.deSkewState, DeSkewState::correctionApplied);
    EXPECT_TRUE(step.perspectiveCorners.empty());
    ASSERT_TRUE(step.perspective);
    const std::vector<ScanPoint> loaded{{5, 30}, {25, 30}, {25, 10}, {5, 10}};
    EXPECT_EQ(step.perspective->corners, loaded);
    // The targets stay in the coordinates of the picture as shown, while the corners are in those
    // of the loaded image. Mixing the two would shift this correction by 5 points.
    EXPECT_EQ(step.perspective->targets, clicks) << "a straight rectangle is its own target";

    // A new de-skew that is cancelled leaves the applied correction as it was.
    const auto applied = step.perspective;
    // Starting again is possible from the applied state and returns to the first corner without
    // dropping the correction in force.
    step.startDeSkew();
    EXPECT_EQ(step.deSkewState, DeSkewState::selectingTopLeft);
    step.addCorner({1, 1});
    // Cancelling discards the picked corner and the state. It never touches the correction, which
    // changes only when picked corners are applied.
    step.cancelDeSkew();
    EXPECT_EQ(step.deSkewState, DeSkewState::notStarted);
    EXPECT_TRUE(step.perspectiveCorners.empty());
    EXPECT_EQ(step.perspective, applied);
}

}  // namespace
