// The sampling canvas without a window: placement, drags, keys, the grid, the eyedropper and what it draws.
#include "app/scantarget/sample_area_view.h"
#include "platform/prompter.h"
#include "scantarget_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace scan;

using scantarget::CanvasColor;
using scantarget::CanvasPainter;
using scantarget::SampleAreaView;
using scantarget::SampledView;
using scantarget_test::NotificationRecorder;

namespace {

namespace names = platform::notification_names;

// The members are public because the gestures in the test tables are lambdas that reach them
// through a Canvas&, which protected access would not allow.
class Canvas : public ::testing::Test {
public:
    void SetUp() override {
        canvas.needsDisplay = [this] { ++redraws; };
    }

    // A scan of the given size shown at one view point per pixel, its lower-left corner at the view's origin.
    void show(int width, int height, const std::function<double(int, int)>& gray = [](int, int) { return 0.5; }) {
        // The sampler's picture and the canvas's image size are set separately: the first supplies
        // the tones, the second the geometry.
        canvas.sampler.setCiSampleImage(ScanImage::make(scantarget_test::paintedGray16(width, height, gray)));
        canvas.sampleImageSize = {static_cast<double>(width), static_cast<double>(height)};
        // With the display area equal to the image the scale is 1 and the start 0, 0, so tests
        // using this can write view and image points with the same numbers.
        canvas.displayAreaSize = canvas.sampleImageSize;
        // The scale comes first, because the placement is computed from the scaled size.
        canvas.updateScalar();
        canvas.updateDisplayPlacement();
    }

    void drag(ScanPoint from, ScanPoint to) {
        canvas.mouseDown(from);
        canvas.mouseDragged(to);
        canvas.mouseUp(to);
    }

    // Static, like plain below, so that the captureless lambdas in the test tables can use them
    // without a fixture object.
    static platform::KeyPress command(std::string characters) {
        return {std::move(characters), platform::KeyModifier::command};
    }
    static platform::KeyPress plain(char32_t code) { return {platform::utf8FromScalar(code), {}}; }
    static constexpr char32_t escape = platform::KeyCode::escape;
    static constexpr char32_t space = U' ';

    std::vector<platform::AlertRequest> alerts() const { return prompter.alerts(); }

    SampleAreaView canvas;
    NotificationRecorder recorder;
    platform::ScriptedPrompter prompter;
    // Must stay below prompter, which it refers to: it is built after it and destroyed before it.
    platform::ScopedPrompter scopedPrompter{prompter};
    int redraws = 0;
};

// What the canvas drew, one line per call.
class RecordingPainter : public CanvasPainter {
public:
    void strokeRect(const ScanRect& r, CanvasColor stroke, double lineWidth) override {
        calls.push_back("rect " + describe(r) + colour(stroke) + " w" + number(lineWidth));
    }
    void fillAndStrokeEllipse(const ScanRect& r, CanvasColor fill, CanvasColor stroke, double lineWidth) override {
        // Only the alpha of the fill is written down, so a fill of another colour with the same
        // alpha would not be noticed.
        calls.push_back("circle " + describe(r) + colour(stroke) + " fill a" + number(fill.alpha) + " w" +
                        number(lineWidth));
    }
    void drawText(std::string_view text, const ScanRect& r, CanvasColor color, double size) override {
        calls.push_back("text " + std::string(text) + " " + describe(r) + colour(color) + " " + number(size));
    }
    void strokePath(const std::vector<ScanPoint>& points, bool closed, CanvasColor stroke, double lineWidth) override {
        // Records how many points a path has and whether it is closed, but not where the points
        // lie.
        calls.push_back("path " + std::to_string(points.size()) + (closed ? " closed" : " open") + colour(stroke) +
                        " w" + number(lineWidth));
    }
    std::vector<std::string> calls;

private:
    static std::string number(double v) {
        std::string s = std::to_string(v);
        // std::to_string writes six decimals. Stripping zeros stops at the point, so 0.500000
        // becomes 0.5 and 100.000000 becomes "100.", whose point the next line removes; the zeros
        // of 100 itself survive.
        s.erase(s.find_last_not_of('0') + 1);
        if (s.back() == '.') s.pop_back();
        return s;
    }
    static std::string describe(const ScanRect& r) {
        return number(r.x) + "," + number(r.y) + " " + number(r.width) + "x" + number(r.height);
    }
    static std::string colour(CanvasColor c) {
        if (c == CanvasColor::redColor()) return " red";
        if (c == CanvasColor::cyanColor()) return " cyan";
        // Green is recognized by its components, whatever the alpha. Any colour not known here
        // becomes "other", which makes a comparison fail visibly.
        if (c.red == 0 && c.green == 1 && c.blue == 0) return " green";
        return " other";
    }
};

}  // namespace

// ---- placement ----

TEST_F(Canvas, PlacesTheScanFittedAndCentredOrInTheFrameItIsGiven) {
    canvas.sampleImageSize = {1000, 500};
    canvas.displayAreaSize = {800, 800};
    canvas.updateScalar();
    canvas.updateDisplayPlacement();
    // The width limits the fit: 800 / 1000 = 0.8, against 800 / 500 = 1.6. The height becomes 400,
    // leaving (800 − 400) / 2 = 200 below the scan.
    EXPECT_DOUBLE_EQ(canvas.scalar, 0.8);
    EXPECT_DOUBLE_EQ(canvas.scaledDisplayImageWidth, 800);
    EXPECT_DOUBLE_EQ(canvas.scaledDisplayImageHeight, 400);
    EXPECT_DOUBLE_EQ(canvas.displayHorizontalStart, 0);
    EXPECT_DOUBLE_EQ(canvas.displayVericalStart, 200);
    // (400 − 0) / 0.8 = 500 and (200 − 200) / 0.8 = 0; the next line goes the opposite way and
    // must return to the starting point.
    EXPECT_EQ(canvas.imagePoint({400, 200}), (ScanPoint{500, 0}));
    EXPECT_EQ(canvas.viewPoint({500, 0}), (ScanPoint{400, 200}));

    // A frame from the window wins over the centring.
    canvas.actualImageFrame = ScanRect(100, 50, 400, 200);
    // Setting the frame has no effect on the stored scale and start until both updates run again.
    canvas.updateScalar();
    canvas.updateDisplayPlacement();
    EXPECT_DOUBLE_EQ(canvas.scalar, 0.4);
    EXPECT_EQ((ScanPoint{canvas.displayHorizontalStart, canvas.displayVericalStart}), (ScanPoint{100, 50}));
    // The frame's origin is taken off first: (300 − 100) / 0.4 = 500 and (150 − 50) / 0.4 = 250.
    EXPECT_EQ(canvas.imagePoint({300, 150}), (ScanPoint{500, 250}));

    // Without an image the scale is not made infinite.
    SampleAreaView empty;
    empty.displayAreaSize = {800, 600};
    empty.updateScalar();
    empty.updateDisplayPlacement();
    EXPECT_DOUBLE_EQ(empty.scalar, 1);
    // The centre of the area is where an image of no size is placed, so with scale 1 this point
    // maps to 0, 0 instead of to infinity or NaN.
    EXPECT_EQ(empty.imagePoint({400, 300}), (ScanPoint{0, 0}));
}

// ---- rectangles ----

TEST_F(Canvas, AManualRectangleIsMeasuredAndPostedOnce) {
    show(400, 400, [](int x, int) { return x < 200 ? 0.25 : 0.75; });
    canvas.sampleMode = SampleMode::manual;
    // The drag runs from the upper right to the lower left, so the origin has to become the
    // smaller corner and the size must stay positive.
    canvas.mouseDown({300, 300});
    canvas.mouseDragged({100, 100});
    EXPECT_EQ(canvas.displaySampleOrigin, (ScanPoint{100, 100}));
    EXPECT_EQ(canvas.displaySampleSize, (ScanSize{200, 200}));
    // Measuring belongs to the release; a drag in progress posts nothing.
    EXPECT_TRUE(recorder.entries.empty());
    canvas.mouseUp({100, 100});

    EXPECT_EQ(canvas.sampleOrigin, (ScanPoint{100, 100}));
    EXPECT_EQ(canvas.sampleSize, (ScanSize{200, 200}));
    ASSERT_EQ(recorder.names(), (std::vector<std::string>{names::patchSampleUpdated}));
    // Half at 0.25 and half at 0.75, averaged in linear light.
    const double expected = ScanImaging::encodeSRGB(
        (ScanImaging::decodeSRGB(0.25) + ScanImaging::decodeSRGB(0.75)) / 2);
    ASSERT_TRUE(recorder.entries[0].colorInfo);
    // About 0.572. Averaging the encoded values directly would give 0.5, so the check tells the
    // two ways apart.
    EXPECT_NEAR(recorder.entries[0].colorInfo->RGB[0], expected, 1e-4);
    EXPECT_GE(redraws, 2);
}

TEST_F(Canvas, RectanglesThatMeasureNothingPostNothing) {
    // The gesture receives the fixture itself, so a case can do more than a plain drag and check
    // things halfway through.
    struct Case {
        const char* what;
        SampleMode mode;
        bool withImage;
        std::function<void(Canvas&)> gesture;
    };
    const std::vector<Case> cases = {
        {"no image, manual", SampleMode::manual, false, [](Canvas& t) { t.drag({10, 10}, {50, 50}); }},
        {"no image, calibration", SampleMode::calibration, false, [](Canvas& t) { t.drag({10, 10}, {50, 50}); }},
        {"a click without a drag", SampleMode::manual, true, [](Canvas& t) { t.drag({30, 30}, {30, 30}); }},
        {"a line", SampleMode::manual, true, [](Canvas& t) { t.drag({30, 30}, {60, 30}); }},
        {"Escape in the drag, manual", SampleMode::manual, true,
         [](Canvas& t) {
             t.canvas.mouseDown({10, 10});
             t.canvas.mouseDragged({50, 50});
             // The release that follows still arrives in the view. It must not measure the
             // rectangle that Escape has given up.
             EXPECT_TRUE(t.canvas.keyDown(plain(escape)));
             t.canvas.mouseUp({50, 50});
         }},
        {"Escape in the drag, calibration", SampleMode::calibration, true,
         [](Canvas& t) {
             t.canvas.mouseDown({10, 10});
             t.canvas.mouseDragged({50, 50});
             EXPECT_TRUE(t.canvas.keyDown(plain(escape)));
             t.canvas.mouseUp({50, 50});
         }},
        {"Option-drag", SampleMode::manual, true,
         [](Canvas& t) {
             t.canvas.mouseDown({10, 10}, platform::KeyModifier::option);
             t.canvas.mouseDragged({50, 40});
             t.canvas.mouseUp({50, 40});
             // The offset is the distance dragged: 50 − 10 and 40 − 10. No rectangle is started.
             EXPECT_EQ(t.canvas.panOffset, (ScanPoint{40, 30}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        recorder.entries.clear();
        // The picture is removed before each case, since one left by the previous case would turn
        // a case without an image into one with it.
        canvas.sampler.setCiSampleImage(nullptr);
        if (c.withImage) show(100, 100);
        canvas.sampleMode = c.mode;
        c.gesture(*this);
        EXPECT_TRUE(recorder.entries.empty());
        EXPECT_FALSE(canvas.isDragging);
        // These gestures must leave no rectangle behind, neither stored nor drawn. For the other
        // cases the test makes no statement about the rectangle.
        if (std::string(c.what).starts_with("Escape") || std::string(c.what) == "Option-drag") {
            EXPECT_EQ(canvas.displaySampleSize, (ScanSize{}));
            RecordingPainter painter;
            canvas.draw(painter);
            EXPECT_TRUE(painter.calls.empty());
        }
    }
}

TEST_F(Canvas, TheSpaceBarMovesTheRectangleBeingDrawn) {
    show(200, 200);
    canvas.sampleMode = SampleMode::manual;
    canvas.mouseDown({10, 10});
    // The rectangle is now 40 × 30 with its origin at 10, 10; from here on its size must not
    // change.
    canvas.mouseDragged({50, 40});
    EXPECT_TRUE(canvas.keyDown(plain(space)));
    canvas.mouseDragged({60, 40});  // the first move only takes hold
    // Measured from the point where the move took hold, this is 80 − 60 = 20 and 70 − 40 = 30,
    // which carries the origin from 10, 10 to 30, 40.
    canvas.mouseDragged({80, 70});
    EXPECT_TRUE(canvas.isRepositioning);
    EXPECT_EQ(canvas.displaySampleOrigin, (ScanPoint{30, 40}));
    EXPECT_EQ(canvas.displaySampleSize, (ScanSize{40, 30}));
    EXPECT_TRUE(canvas.keyUp(plain(space)));
    EXPECT_FALSE(canvas.isSpacebarPressed);
    // With the space bar up, a release sizes the rectangle again. The point 70, 70 is its moved
    // corner, 30 + 40 and 40 + 30, so the size stays 40 × 30.
    canvas.mouseUp({70, 70});
    EXPECT_EQ(canvas.displaySampleOrigin, (ScanPoint{30, 40}));
    EXPECT_EQ(canvas.displaySampleSize, (ScanSize{40, 30}));
    EXPECT_EQ(recorder.names(), (std::vector<std::string>{names::patchSampleUpdated}));
}

// ---- keys ----

TEST_F(Canvas, EscapeCancelsADragOrTellsTheModeThatWaitsForIt) {
    struct Case {
        SampleMode mode;
        bool dragging;
        // The expected return value of keyDown; false lets the key go on to the window.
        bool handled;
        std::vector<std::string> posted;
    };
    const std::vector<Case> cases = {
        {SampleMode::calibration, true, true, {}},
        {SampleMode::calibration, false, true, {names::calibrationEscapePressed}},
        {SampleMode::deSkew, false, true, {names::deSkewEscapePressed}},
        {SampleMode::deSkew, true, true, {}},
        {SampleMode::manual, false, false, {}},
        {SampleMode::eyedropper, false, false, {}},
    };
    for (const Case& c : cases) {
        // The last digit of the trace tells whether a drag was running, the digits before it give
        // the mode.
        SCOPED_TRACE(static_cast<int>(c.mode) * 10 + c.dragging);
        recorder.entries.clear();
        canvas.sampleMode = c.mode;
        // The drag is set directly instead of by mouse calls, so that only the reaction to the key
        // is tested. The start point is given a value other than zero to make its reset visible.
        canvas.isDragging = c.dragging;
        canvas.displaySampleStart = {5, 5};
        EXPECT_EQ(canvas.keyDown(plain(escape)), c.handled);
        EXPECT_EQ(recorder.names(), c.posted);
        EXPECT_FALSE(canvas.isDragging);
        if (c.dragging) EXPECT_EQ(canvas.displaySampleStart, (ScanPoint{}));
    }
}

TEST_F(Canvas, CommandKeysZoomWithinTheirLimits) {
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(canvas.keyDown(command("+")));
    // Five steps of 1.2 each: 1.2 to the fifth power is 2.48832.
    EXPECT_NEAR(canvas.zoomLevel, 2.48832, 1e-12);
    // "=" zooms in as well, so the key works without Shift. Ten more steps would exceed 10 and are
    // held there.
    for (int i = 0; i < 10; ++i) canvas.keyDown(command("="));
    EXPECT_DOUBLE_EQ(canvas.zoomLevel, 10);
    // Alternates "-" and "_", which must both zoom out, with more presses than are needed to reach
    // the lower limit.
    for (int i = 0; i < 40; ++i) canvas.keyDown(command(i % 2 ? "-" : "_"));
    EXPECT_DOUBLE_EQ(canvas.zoomLevel, 0.1);
    // An offset is set first, because otherwise it could not be seen that the key resets the pan
    // along with the zoom.
    canvas.panOffset = {3, 4};
    EXPECT_TRUE(canvas.keyDown(command("0")));
    EXPECT_EQ(canvas.zoomLevel, 1);
    EXPECT_EQ(canvas.panOffset, (ScanPoint{}));

    // Actual size: one view point per image pixel.
    canvas.sampleImageSize = {1000, 500};
    canvas.displayAreaSize = {800, 800};
    canvas.scalar = 0.4;
    canvas.panOffset = {3, 4};
    EXPECT_TRUE(canvas.keyDown(command("1")));
    EXPECT_DOUBLE_EQ(canvas.zoomLevel, 2);
    EXPECT_EQ(canvas.panOffset, (ScanPoint{}));
    EXPECT_TRUE(canvas.keyDown(command("9")));
    EXPECT_EQ(canvas.zoomLevel, 1);

    // Without Command, and other keys, go on to the window.
    EXPECT_FALSE(canvas.keyDown(plain(U'+')));
    EXPECT_FALSE(canvas.keyDown(command("k")));
    // Releasing a key that was handled on the way down is not handled; of the releases tested
    // here, only the space bar's is.
    EXPECT_FALSE(canvas.keyUp(command("+")));
    EXPECT_EQ(canvas.zoomLevel, 1);
}

TEST_F(Canvas, TheScrollWheelPansAndZoomsAboutThePointer) {
    canvas.scrollWheel(3, -2, {0, 0}, false);
    EXPECT_EQ(canvas.panOffset, (ScanPoint{3, -2}));
    canvas.scrollWheel(0, 100, {100, 50}, true);  // doubles
    EXPECT_DOUBLE_EQ(canvas.zoomLevel, 2);
    // The scan point under the pointer stays where it is: (100 − 3) / 1 = 97 before, and with the
    // new offset of −94, (100 + 94) / 2 = 97 after.
    EXPECT_DOUBLE_EQ(canvas.panOffset.x, 100 - 2 * (100 - 3));
    // The same for y: the offset becomes 50 − 2 × 52 = −54, and (50 + 54) / 2 = 52, as before the
    // zoom.
    EXPECT_DOUBLE_EQ(canvas.panOffset.y, 50 - 2 * (50 + 2));
}

// ---- the grid ----

TEST_F(Canvas, AGridIsMeasuredRowByRowFromTheTopOverTheCentralHalfOfEachCell) {
    show(200, 300);
    canvas.sampleMode = SampleMode::automatic;
    canvas.nVSamples = 4;
    canvas.nHSamples = 2;
    canvas.totalSamples = 8;
    // An area of 100 × 200 divided into 2 columns and 4 rows gives cells of 50 × 50.
    drag({10, 20}, {110, 220});

    // No answer has been queued, and the scripted prompter's reply lets the measuring go ahead.
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts()[0].title, "");
    EXPECT_EQ(alerts()[0].message, "Getting measurements for 8 steps");
    EXPECT_EQ(alerts()[0].buttons, (std::vector<std::string>{"OK", "Cancel"}));
    EXPECT_EQ(canvas.autoSampleSize, (ScanSize{50, 50}));
    EXPECT_EQ(canvas.autoSelectedAreaSize, (ScanSize{100, 200}));
    EXPECT_EQ(recorder.names(), std::vector<std::string>(8, names::patchSampleUpdated));
    ASSERT_EQ(canvas.subviews().size(), 8u);
    // The top row spans y 170 to 220 and its first cell x 10 to 60. The central half lies 12.5
    // inside the cell, hence 22.5 and 182.5 with a size of 25.
    EXPECT_EQ(canvas.subviews()[0], (SampledView{{22.5, 182.5}, {25, 25}}));
    EXPECT_EQ(canvas.subviews()[1], (SampledView{{72.5, 182.5}, {25, 25}}));
    // The last cell is the lower right one: 60 + 12.5 = 72.5 and 20 + 12.5 = 32.5. The sampler
    // keeps this rectangle, as it was measured last.
    EXPECT_EQ(canvas.subviews()[7], (SampledView{{72.5, 32.5}, {25, 25}}));
    EXPECT_EQ(canvas.sampler.sampleRect(), ScanRect(72.5, 32.5, 25, 25));

    // A new grid replaces the old outlines; drawn at half scale they shrink with the scan.
    canvas.scalar = 0.5;
    canvas.displayAreaSize = {114, 150};  // the scan centred 7 points from the left
    // In image pixels this drag covers 0, 0 to 100, 200, so the cells are again 50 × 50.
    drag({7, 0}, {57, 100});
    // Still eight and not sixteen, because the outlines of the first grid are gone.
    ASSERT_EQ(canvas.subviews().size(), 8u);
    // The first cell's central half starts at 12.5, 150 + 12.5 in the image. Halved and moved by 7
    // this is 13.25, 81.25, and its size of 25 becomes 12.5.
    EXPECT_EQ(canvas.subviews()[0], (SampledView{{7 + 12.5 * 0.5, 162.5 * 0.5}, {12.5, 12.5}}));
}

TEST_F(Canvas, AThreeByFiveGridPostsFifteenSamplesTopLeftFirst) {
    // Three rows of five patches, numbered 1 … 15 from the top-left, each painted (number / 20).
    show(150, 300, [](int x, int y) { return ((y / 100) * 5 + x / 30 + 1) / 20.0; });
    canvas.sampleMode = SampleMode::automatic;
    canvas.nVSamples = 3;
    canvas.nHSamples = 5;
    canvas.totalSamples = 15;
    // The drag covers the whole scan, so each cell is exactly one painted patch of 30 × 100
    // pixels.
    drag({0, 0}, {150, 300});
    EXPECT_EQ(alerts().at(0).message, "Getting measurements for 15 steps");
    // Must be an ASSERT: the loop below indexes all 15 entries.
    ASSERT_EQ(recorder.entries.size(), 15u);
    // Sample 0 is the top-left patch at 0.05, sample 5 starts the second row at 0.3, and sample 14
    // is 0.75. A wrong order of rows or columns changes these numbers.
    for (int i = 0; i < 15; ++i) EXPECT_NEAR(recorder.entries[i].colorInfo->RGB[1], (i + 1) / 20.0, 1e-4) << i;
}

TEST_F(Canvas, GridsThatCannotBeMeasuredAreRefusedOrLeftAlone) {
    struct Case {
        const char* what;
        // The total is given separately and need not be rows × columns: one case has 3 × 5 with a
        // total of 0. The type is 64 bits wide because 100000 × 100000 does not fit in 32.
        std::int64_t rows, columns, total;
        bool withImage;
        platform::AlertResponse answer;
        bool refused;  // the "Can not get color values" alert, selection cleared
    };
    const std::vector<Case> cases = {
        {"no rows", 0, 1, 0, true, {}, true},
        {"negative rows", -3, 5, -15, true, {}, true},
        {"no columns", 3, 0, 0, true, {}, true},
        {"a product that left the range", 3, 5, 0, true, {}, true},
        {"cells under one pixel", 100000, 100000, 10000000000, true, {}, true},
        {"no image", 3, 5, 15, false, {}, false},
        {"cancelled", 3, 5, 15, true, {1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new view for each case, so no selection or outline is carried over. The fixture's
        // recorder still sees what it posts.
        SampleAreaView grid;
        grid.sampleMode = SampleMode::automatic;
        grid.nVSamples = c.rows;
        grid.nHSamples = c.columns;
        grid.totalSamples = c.total;
        grid.sampleImageSize = grid.displayAreaSize = {150, 300};
        if (c.withImage) grid.sampler.setCiSampleImage(ScanImage::make(scantarget_test::paintedGray16(150, 300, [](int, int) { return 0.5; })));
        platform::ScriptedPrompter answers;
        // Takes the place of the fixture's prompter for this round only, so each case counts just
        // its own alerts.
        platform::ScopedPrompter scoped(answers);
        // Response 1 is the second button, Cancel; the default value stands for OK.
        answers.pushAlertResponse(c.answer);
        recorder.entries.clear();
        grid.mouseDown({0, 0});
        grid.mouseDragged({150, 300});
        grid.mouseUp({150, 300});

        EXPECT_TRUE(recorder.entries.empty());
        EXPECT_TRUE(grid.subviews().empty());
        const auto asked = answers.alerts();
        // A refusal shows one warning and clears the selection. A cancelled question or a missing
        // image keeps the rectangle, and without an image nothing is asked at all.
        if (c.refused) {
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_EQ(asked[0].title, "Can not get color values");
            EXPECT_EQ(asked[0].message,
                      "Please set the number of rows and columns in the scanned target before continueing");
            EXPECT_EQ(asked[0].style, platform::AlertStyle::warning);
            EXPECT_EQ(grid.displaySampleSize, (ScanSize{}));
            EXPECT_EQ(grid.sampleSize, (ScanSize{}));
        } else {
            EXPECT_EQ(asked.size(), c.withImage ? 1u : 0u);
            EXPECT_EQ(grid.displaySampleSize, (ScanSize{150, 300}));
        }
    }
}

// ---- the eyedropper ----

TEST_F(Canvas, TheEyedropperReadsThreeByThreePixelsInsideTheImageOnly) {
    show(20, 20);
    struct Case {
        ScanPoint at;
        bool read;
    };
    // The 3 × 3 square is centred on the pointer and has to fit inside 0 … 20, so 1.5 and 18.5 are
    // the last valid positions: at 1.4 it would start at −0.1. NaN must be refused too, though
    // comparing it with a limit is always false.
    const std::vector<Case> cases = {{{1.4, 10}, false}, {{1.5, 10}, true},  {{18.5, 10}, true},
                                     {{18.6, 10}, false}, {{10, 1.49}, false}, {{10, 18.5}, true},
                                     {{10, 18.51}, false}, {{NAN, 10}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.at.x) + "," + std::to_string(c.at.y));
        recorder.entries.clear();
        // The mode is not set here: the test relies on the eyedropper being the one a new canvas
        // starts in.
        canvas.mouseDown(c.at);  // a click commits
        canvas.mouseMoved(c.at);  // a move only reads
        if (!c.read) {
            EXPECT_TRUE(recorder.entries.empty());
            continue;
        }
        // One notification for each call, in this order: the click posts the sample, the move
        // posts the live readout.
        EXPECT_EQ(recorder.names(), (std::vector<std::string>{names::eyedropperSampleTaken,
                                                              names::eyedropperLiveReadout}));
        EXPECT_EQ(canvas.sampler.sampleOrigin(), (ScanPoint{c.at.x - 1.5, c.at.y - 1.5}));
        EXPECT_EQ(canvas.sampler.sampleSize(), (ScanSize{3, 3}));
        EXPECT_NEAR(recorder.entries[0].colorInfo->RGB[0], 0.5, 1e-4);
    }
    // The canvas's own rectangle is not touched, and other modes ignore pointer moves.
    EXPECT_EQ(canvas.displaySampleSize, (ScanSize{}));
    recorder.entries.clear();
    // The position read successfully above is used again, so only the change of mode can explain
    // the silence.
    canvas.sampleMode = SampleMode::manual;
    canvas.mouseMoved({10, 10});
    EXPECT_TRUE(recorder.entries.empty());
}

TEST_F(Canvas, DeSkewClicksAreReportedInImagePixels) {
    canvas.sampleImageSize = {1000, 500};
    canvas.displayAreaSize = {800, 800};
    canvas.updateScalar();
    canvas.updateDisplayPlacement();
    canvas.isInDeSkewMode = true;
    canvas.sampleMode = SampleMode::deSkew;
    // The scan starts at 0, 200 with scale 0.8: −80 / 0.8 = −100 and (900 − 200) / 0.8 = 875.
    // Neither value is clamped to the 1000 × 500 image.
    canvas.mouseDown({-80, 900});  // outside the image: still reported
    canvas.mouseUp({-80, 900});
    // The click alone is reported; the release posts nothing more and leaves no drag running.
    ASSERT_EQ(recorder.names(), (std::vector<std::string>{names::perspectiveCornerClicked}));
    EXPECT_EQ(*recorder.entries[0].point, (ScanPoint{-100, 875}));
    EXPECT_FALSE(canvas.isDragging);
}

// ---- drawing ----

TEST_F(Canvas, DrawsTheRectangleTheCornersAndTheGridOutlines) {
    canvas.sampleImageSize = {100, 100};
    canvas.displayAreaSize = {200, 200};
    canvas.updateScalar();
    canvas.updateDisplayPlacement();
    canvas.sampleMode = SampleMode::manual;
    canvas.mouseDown({10, 20});
    canvas.mouseDragged({40, 60});
    RecordingPainter manual;
    canvas.draw(manual);
    // The image is shown at twice its size, yet the rectangle is drawn with the pointer's own
    // coordinates, since it is kept in view points.
    EXPECT_EQ(manual.calls, (std::vector<std::string>{"rect 10,20 30x40 red w0.5"}));

    // Only the mode changes while the drag is still going on, so the new colour must come from the
    // mode at the time of drawing.
    canvas.sampleMode = SampleMode::calibration;
    RecordingPainter calibration;
    canvas.draw(calibration);
    EXPECT_EQ(calibration.calls, (std::vector<std::string>{"rect 10,20 30x40 cyan w0.5"}));

    // An empty rectangle is not drawn, which leaves the corner overlay alone in the recording.
    canvas.displaySampleSize = {};
    canvas.zoomLevel = 2;
    const std::vector<ScanPoint> corners = {{0, 100}, {100, 100}, {100, 0}, {0, 0}};
    // One corner has no connecting line, three give an open path, and four close it.
    for (std::size_t count : {1u, 3u, 4u}) {
        SCOPED_TRACE(count);
        canvas.perspectiveOverlayPoints = std::vector<ScanPoint>(corners.begin(), corners.begin() + count);
        RecordingPainter overlay;
        canvas.draw(overlay);
        // The corner 0, 100 is at 0, 200 in the view. A 16-point circle centred there starts at
        // −8, 192, and its label starts 12 points to the right of the corner.
        std::vector<std::string> expected = {"circle -8,192 16x16 green fill a0.5 w1",
                                             "text TL 12,192 30x20 green 14"};
        if (count >= 3) {
            expected.insert(expected.end(), {"circle 192,192 16x16 green fill a0.5 w1", "text TR 212,192 30x20 green 14",
                                             "circle 192,-8 16x16 green fill a0.5 w1", "text BR 212,-8 30x20 green 14"});
        }
        if (count == 4)
            expected.insert(expected.end(), {"circle -8,-8 16x16 green fill a0.5 w1", "text BL 12,-8 30x20 green 14"});
        if (count == 3) expected.push_back("path 3 open green w1");
        if (count == 4) expected.push_back("path 4 closed green w1");
        EXPECT_EQ(overlay.calls, expected);
    }

    // Without this the corners would be drawn along with the grid and appear in the last
    // comparison.
    canvas.perspectiveOverlayPoints.reset();
    canvas.sampler.setCiSampleImage(ScanImage::make(scantarget_test::paintedGray16(100, 100, [](int, int) { return 0.5; })));
    canvas.sampleMode = SampleMode::automatic;
    canvas.nVSamples = canvas.nHSamples = 1;
    canvas.totalSamples = 1;
    canvas.mouseDown({0, 0});
    canvas.mouseDragged({40, 40});
    canvas.mouseUp({40, 40});
    RecordingPainter grid;
    canvas.draw(grid);
    // At scale 2 the 40-point selection covers 20 × 20 pixels. The central half of its single cell
    // is 10 × 10 at 5, 5, drawn as 20 × 20 at 10, 10.
    EXPECT_EQ(grid.calls, (std::vector<std::string>{"rect 0,0 40x40 red w0.5", "rect 10,10 20x20 green w1"}));
    // The count is taken just before the removal, so the increase can only come from it and not
    // from the earlier drags.
    const int before = redraws;
    canvas.removeAllSubviews();
    EXPECT_TRUE(canvas.subviews().empty());
    EXPECT_GT(redraws, before);
}
