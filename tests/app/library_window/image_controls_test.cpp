// The image editor's controls: the five-point tone curve (loading, hit test, drag bounds, what it reports), the
// levels slider (geometry, hit test, gamma from the handle, the Alt-key clipping view, disabled state) and the
// hold-to-compare button, driven with real mouse and key events on offscreen widgets.
#include "app/library_window/hold_to_preview_button.h"
#include "app/library_window/levels_slider.h"
#include "app/library_window/tone_curve_editor_view.h"

#include "platform/qt/keyboard_modifiers.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace sheet;

namespace {

using library_window::LevelsSliderModel;
using library_window::LevelsThresholdPreview;
using library_window::ToneCurveEditor;
using library_window::ToneCurveEditorView;
using Handle = LevelsSliderModel::Handle;

const std::vector<PagePoint> identity{{0, 0}, {0.25, 0.25}, {0.5, 0.5}, {0.75, 0.75}, {1, 1}};

// ------------------------------------------------------------------------------------------------- tone curve

TEST(ToneCurveEditor, LoadsFivePointsSortedAndClampedElseTheIdentity) {
    ToneCurveEditor curve;
    const std::vector<std::optional<std::vector<PagePoint>>> notFive{
        std::nullopt, std::vector<PagePoint>{}, std::vector<PagePoint>(4, {0.3, 0.9}),
        std::vector<PagePoint>(6, {0.3, 0.9})};
    for (const auto& points : notFive) {
        curve.setPoints({{{0.1, 0.2}, {0.2, 0.2}, {0.3, 0.3}, {0.4, 0.4}, {0.9, 0.5}}});
        curve.setPoints(points);
        EXPECT_EQ(curve.points(), identity) << (points ? points->size() : 99);
    }
    curve.setPoints({{{0.6, 1.4}, {0.3, 0.2}, {-0.5, 0.1}, {0.9, -2}, {0.45, 0.5}}});
    EXPECT_EQ(curve.points(), (std::vector<PagePoint>{{0, 0.1}, {0.3, 0.2}, {0.45, 0.5}, {0.6, 1}, {1, 0}}));
    // Loading reports nothing.
    int reports = 0;
    curve.onChange = [&](const std::vector<PagePoint>&) { ++reports; };
    curve.setPoints(identity);
    EXPECT_EQ(reports, 0);
}

// A 224-point square plot: the plot is 200 × 200 from (12, 12), so unit (x, y) sits at 12 + 200 · (x, y).
class CurveFixture : public ::testing::Test {
protected:
    CurveFixture() {
        curve.setBounds(224, 224);
        curve.onChange = [this](const std::vector<PagePoint>& points) { reports.push_back(points); };
        curve.onSelectionChange = [this](std::optional<int> index) { selections.push_back(index); };
    }
    static PagePoint at(double x, double y) { return {12 + 200 * x, 12 + 200 * y}; }

    ToneCurveEditor curve;
    std::vector<std::vector<PagePoint>> reports;
    std::vector<std::optional<int>> selections;
};

TEST_F(CurveFixture, APressNearerThan24PointsTakesTheNearestPointTiesToTheLowerIndex) {
    // 24 points or more from every point: nothing, not even a deselection.
    curve.mouseDown({62 + 24, 62});
    curve.mouseDown({62, 62 - 24});
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(curve.selectedIndex(), std::nullopt);
    // Just nearer: the point jumps under the pointer and is reported.
    curve.mouseDown({62 + 23.9, 62});
    EXPECT_EQ(curve.selectedIndex(), 1);
    EXPECT_EQ(selections, (std::vector<std::optional<int>>{1}));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NEAR(reports[0][1].x, 0.3695, 1e-9);
    EXPECT_EQ(reports[0][1].y, 0.25);
    curve.mouseUp();

    // Points 1 and 2 five points apart; a press midway takes point 1.
    curve.setPoints({{{0, 0}, {0.25, 0.25}, {0.3, 0.25}, {0.75, 0.75}, {1, 1}}});
    curve.mouseDown({67, 62});
    EXPECT_EQ(curve.dragIndex(), 1);
    EXPECT_NEAR(curve.points()[1].x, 0.275, 1e-12);
    EXPECT_NEAR(curve.points()[2].x, 0.3, 1e-12);
}

TEST_F(CurveFixture, InnerPointsKeepTheirGapEndPointsMoveOnlyUpAndDown) {
    struct Case {
        int index;
        PagePoint to;  // view location
        PagePoint expected;
    };
    const Case cases[] = {
        {2, {400, 112}, {0.73, 0.5}},  // past the right neighbour, stops 0.02 before it
        {2, {0, 112}, {0.27, 0.5}},    // past the left neighbour
        {2, {112, -50}, {0.5, 0}},     // below the plot: output 0
        {1, {62, 500}, {0.25, 1}},     // above it: output 1
        {0, {112, 72}, {0, 0.3}},      // an end point keeps its input
        {4, {0, 112}, {1, 0.5}},
    };
    for (const Case& c : cases) {
        curve.setPoints(identity);
        curve.mouseDown(at(identity[static_cast<std::size_t>(c.index)].x, identity[static_cast<std::size_t>(c.index)].y));
        curve.mouseDragged(c.to);
        curve.mouseUp();
        EXPECT_NEAR(curve.points()[static_cast<std::size_t>(c.index)].x, c.expected.x, 1e-12) << c.index;
        EXPECT_NEAR(curve.points()[static_cast<std::size_t>(c.index)].y, c.expected.y, 1e-12) << c.index;
    }
    // An empty plot: the unit point is the origin, no division by zero.
    curve.setBounds(0, 0);
    EXPECT_EQ(curve.unitPoint({5, 5}), (PagePoint{0, 0}));
}

TEST_F(CurveFixture, TypedValuesMoveOnlyASelectedPointAndAlwaysReport) {
    curve.setSelectedPoint(0.4, 0.9);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(curve.points(), identity);

    curve.mouseDown(at(1, 1));
    curve.mouseUp();
    reports.clear();
    curve.setSelectedPoint(0.3, std::nullopt);  // an end point ignores x, and still reports
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], identity);
    curve.setSelectedPoint(std::nullopt, 1.7);
    EXPECT_EQ(curve.points()[4], (PagePoint{1, 1}));
    curve.setSelectedPoint(std::nullopt, 0.4);
    EXPECT_EQ(curve.selectedPoint(), (PagePoint{1, 0.4}));

    curve.mouseDown(at(0.5, 0.5));
    curve.mouseUp();
    curve.setSelectedPoint(0.9, std::nan(""));  // past the neighbour; a NaN output is refused
    EXPECT_EQ(curve.selectedPoint(), (PagePoint{0.73, 0.5}));
}

TEST(ToneCurveEditorView, ADragReportsOnPressEveryStepAndTwiceTheFinalPoints) {
    ToneCurveEditorView view;
    view.resize(224, 224);
    std::vector<std::vector<PagePoint>> reports;
    view.editor().onChange = [&](const std::vector<PagePoint>& points) { reports.push_back(points); };
    // Point 3 (0.75, 0.75) drawn at (162, 62) in the widget, y down.
    const QPointF start = view.widgetPoint({0.75, 0.75});
    EXPECT_EQ(start, QPointF(162, 62));
    QTest::mousePress(&view, Qt::LeftButton, {}, start.toPoint());
    for (int step = 1; step <= 3; ++step) {
        QMouseEvent move(QEvent::MouseMove, QPointF(162, 62 + 20 * step), view.mapToGlobal(QPointF(162, 62 + 20 * step)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &move);
    }
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(162, 122));
    ASSERT_EQ(reports.size(), 5u);
    EXPECT_EQ(reports[3], reports[4]);
    EXPECT_NEAR(reports[4][3].y, 0.45, 1e-12);
    EXPECT_EQ(view.editor().dragIndex(), std::nullopt);
    EXPECT_EQ(view.editor().selectedIndex(), 3);
}

// ---------------------------------------------------------------------------------------------- levels slider

// A slider 274 × 22: knob radius 9, track from x 9, 256 wide, so value v sits at 9 + 256 v.
class LevelsFixture : public ::testing::Test {
protected:
    LevelsFixture() {
        slider.setBounds(274, 22);
        slider.onChange = [this] { ++reports; };
    }
    static double x(double v) { return 9 + 256 * v; }

    LevelsSliderModel slider;
    int reports = 0;
};

TEST_F(LevelsFixture, GeometryFollowsTheHeightAndSurvivesAZeroSize) {
    EXPECT_EQ(slider.knobRadius(), 9);
    slider.setBounds(100, 10);
    EXPECT_EQ(slider.knobRadius(), 3.5);
    EXPECT_EQ(slider.trackWidth(), 93);
    slider.setBounds(0, 0);  // R = −1.5: the track is 3 wide, never 0
    EXPECT_EQ(slider.trackWidth(), 3);
    slider.mouseDown(0, false);  // a zero-size slider still handles the mouse
    slider.mouseUp();
    EXPECT_GE(slider.white() - slider.black(), 0.02);
}

TEST_F(LevelsFixture, AClickHitsTheNearestHandleWithinRPlus8TiesGoBlackGammaWhite) {
    // black 0 (x 9), gamma at 0.5 (x 137), white 1 (x 265): 17 points reach.
    EXPECT_EQ(slider.hitHandle(x(1) - 17), Handle::white);
    EXPECT_EQ(slider.hitHandle(x(1) - 17.01), std::nullopt);
    EXPECT_EQ(slider.hitHandle(x(0.5) + 17), Handle::gamma);
    slider.mouseDown(60, false);
    EXPECT_EQ(reports, 0);
    EXPECT_EQ(slider.dragging(), std::nullopt);

    // black 0 (x 9), gamma at 0.0625 (x 25), white 0.125 (x 41).
    slider.setValues(0, 0.125, 1);
    EXPECT_EQ(slider.hitHandle(17), Handle::black);
    EXPECT_EQ(slider.hitHandle(33), Handle::gamma);
}

TEST_F(LevelsFixture, DraggingKeepsTheGapAndTurnsTheGammaHandleIntoAnExponent) {
    struct Case {
        Handle handle;
        double toValue;
        double black, white, gamma;
    };
    const Case cases[] = {
        {Handle::gamma, 0.5, 0, 1, 1},
        {Handle::gamma, 0.001, 0, 1, std::log2(1000)},  // about 9.97
        {Handle::gamma, 0.9999, 0, 1, 0.1},             // held at the lowest gamma
        {Handle::black, 1.2, 0.98, 1, 1},               // past white: 0.02 below it
        {Handle::white, -0.3, 0, 0.02, 1},              // below black: 0.02 above it
    };
    for (const Case& c : cases) {
        slider.setValues(0, 1, 1);
        slider.mouseDown(slider.handleX(c.handle), false);
        slider.mouseDragged(x(c.toValue), false);
        slider.mouseUp();
        EXPECT_NEAR(slider.black(), c.black, 1e-9);
        EXPECT_NEAR(slider.white(), c.white, 1e-9);
        EXPECT_NEAR(slider.gamma(), c.gamma, 1e-9);
    }
    EXPECT_NEAR(std::log2(1000), 9.966, 0.001);
}

TEST(LevelsSliderModel, SettersKeepTheInvariants) {
    struct Case {
        double black, white, gamma;
        double expectedBlack, expectedWhite, expectedGamma;
    };
    const Case cases[] = {
        // White is placed first: a white below 0.02 takes black below 0 with it.
        {0.5, 0.4, 1, 0.38, 0.4, 1}, {0.1, 0.9, 0, 0.1, 0.9, 0.1}, {0.1, 0.9, 25, 0.1, 0.9, 10},
        {-1, 2, 1, 0, 1, 1},         {0.5, 0.01, 1, -0.01, 0.01, 1},  {std::nan(""), 0.9, std::nan(""), 0, 0.9, 1},
    };
    for (const Case& c : cases) {
        LevelsSliderModel slider;
        slider.setValues(c.black, c.white, c.gamma);
        EXPECT_NEAR(slider.black(), c.expectedBlack, 1e-12) << c.black << " " << c.white;
        EXPECT_NEAR(slider.white(), c.expectedWhite, 1e-12) << c.black << " " << c.white;
        EXPECT_EQ(slider.gamma(), c.expectedGamma);
    }
    LevelsSliderModel slider;
    slider.setBlack(0.99);
    EXPECT_EQ(slider.black(), 0.98);
    slider.setWhite(0.5);
    EXPECT_EQ(slider.white(), 1.0);
    slider.setGamma(-4);
    EXPECT_EQ(slider.gamma(), 0.1);
}

// The widget in a shown window: Alt held at the press or pressed during the drag.
class LevelsWidget : public ::testing::Test {
protected:
    LevelsWidget() {
        window.resize(274, 22);
        slider = new library_window::LevelsSlider(&window);
        slider->setGeometry(0, 0, 274, 22);
        window.show();
        slider->model().onChange = [this] { previews.push_back(slider->model().thresholdPreview()); };
    }
    void press(double x) { QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(static_cast<int>(x), 11)); }
    void drag(double x, Qt::KeyboardModifiers modifiers = {}) {
        QMouseEvent move(QEvent::MouseMove, QPointF(x, 11), slider->mapToGlobal(QPointF(x, 11)), Qt::NoButton,
                         Qt::LeftButton, modifiers);
        QApplication::sendEvent(slider, &move);
    }
    void release(double x) { QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(static_cast<int>(x), 11)); }

    QWidget window;
    library_window::LevelsSlider* slider = nullptr;
    std::vector<std::optional<LevelsThresholdPreview>> previews;
};

using Kind = LevelsThresholdPreview::Kind;

TEST_F(LevelsWidget, AltBeforeOrDuringABlackOrWhiteDragShowsTheClippingView) {
    ASSERT_TRUE(slider->watchesModifiers());
    {
        platform::KeyboardModifiers::ScopedHeld alt(Qt::AltModifier);
        press(9);  // the black handle, Alt held already
    }
    drag(73);  // 0.25
    ASSERT_EQ(previews.size(), 2u);
    EXPECT_EQ(previews[1], (LevelsThresholdPreview{Kind::blackPoint, 0.25}));
    QTest::keyRelease(slider, Qt::Key_Alt);
    EXPECT_EQ(slider->model().thresholdPreview(), std::nullopt);
    EXPECT_EQ(previews.size(), 3u);
    release(73);
    EXPECT_EQ(previews.size(), 4u);

    previews.clear();
    press(265);  // the white handle, no Alt
    drag(201);   // 0.75
    QTest::keyPress(slider, Qt::Key_Alt);
    QTest::keyPress(slider, Qt::Key_Alt);  // the same view again reports nothing
    ASSERT_EQ(previews.size(), 3u);
    EXPECT_EQ(previews[2], (LevelsThresholdPreview{Kind::whitePoint, 0.75}));
    drag(137, Qt::AltModifier);
    EXPECT_EQ(slider->model().thresholdPreview(), (LevelsThresholdPreview{Kind::whitePoint, 0.5}));
    release(137);
    EXPECT_EQ(previews.size(), 5u);
    EXPECT_EQ(previews.back(), std::nullopt);
    QTest::keyRelease(slider, Qt::Key_Alt);
    EXPECT_EQ(previews.size(), 5u) << "Alt without a drag reports nothing";

    // The gamma handle never asks for it; the watcher goes with the window's hiding.
    press(slider->model().handleX(Handle::gamma));
    QTest::keyPress(slider, Qt::Key_Alt);
    EXPECT_EQ(slider->model().thresholdPreview(), std::nullopt);
    release(100);
    window.hide();
    EXPECT_FALSE(slider->watchesModifiers());
}

TEST_F(LevelsWidget, DisabledItIgnoresTheMouseAndDrawsAtHalfOpacity) {
    const QImage enabled = slider->grab().toImage();
    slider->setSliderEnabled(false);
    press(9);
    drag(100);
    release(100);
    EXPECT_TRUE(previews.empty());
    EXPECT_EQ(slider->model().black(), 0);
    const QImage disabled = slider->grab().toImage();
    // The track's dark quarter (x 73) fades toward the background.
    const int before = qGray(enabled.pixel(73, 11)), after = qGray(disabled.pixel(73, 11));
    EXPECT_GT(after - before, 30) << before << " " << after;
}

TEST(HoldToPreviewButton, ReportsPressAndReleaseOnlyWhenEnabled) {
    library_window::HoldToPreviewButton button("Compare");
    button.resize(80, 24);
    std::vector<bool> reports;
    button.onPressedChange = [&](bool pressed) { reports.push_back(pressed); };
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(reports, std::vector<bool>{true});
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(200, 10));  // released outside still ends it
    EXPECT_EQ(reports, (std::vector<bool>{true, false}));
    button.setEnabled(false);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(reports.size(), 2u);
}

}  // namespace
