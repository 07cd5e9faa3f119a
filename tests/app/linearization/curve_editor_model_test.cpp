// The manual curve editor's rules on its plain model: points, output curve, mouse and keys in unflipped
// coordinates.
#include "app/linearization/curve_editor_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace linearization;

namespace {

class RecordingDelegate : public ManualCurveEditorDelegate {
public:
    void curvePointDidChange(double x, double y) override { readOuts.push_back({x, y}); }
    void curveDidChange() override { ++curves; }
    std::vector<point> readOuts;
    int curves = 0;
};

// A 200 × 100 plot with the default diagonal drawn once.
struct Editor {
    Editor() {
        model.delegate = &delegate;
        model.setSize(200, 100);
        model.prepareDrawing();
    }
    CurveEditorModel model;
    RecordingDelegate delegate;
};

std::vector<point> P(std::initializer_list<point> points) {
    return points;
}

TEST(CurveEditorModel, AFreshEditorDrawsTheDiagonalAndOutputsTheStraightLine) {
    Editor e;
    EXPECT_EQ(e.model.curveControlPoints, P({{0, 0}, {50, 25}, {100, 50}, {150, 75}, {200, 100}}));
    ASSERT_EQ(e.model.outputCurveArray.size(), 256u);
    for (std::size_t k = 0; k < 256; ++k) EXPECT_NEAR(e.model.outputCurveArray[k], 100.0 * k / 256, 1e-9) << k;
    EXPECT_NEAR(e.model.outputCurveArray.back(), 99.609375, 1e-9);
    EXPECT_EQ(e.delegate.curves, 1);
    EXPECT_EQ(e.model.xs, (std::vector<double>{0, 25, 50, 75, 100}));
    EXPECT_EQ(e.model.ys, (std::vector<double>{0, 25, 50, 75, 100}));
}

TEST(CurveEditorModel, TheOutputFollowsTheCurvesOwnWidthAndTwoPointsGiveTheirStraightLine) {
    // A first point at 30 % of the width still gives its own height first: the input axis is the curve's own.
    Editor e;
    e.model.curveControlPoints = P({{60, 20}, {120, 50}, {200, 100}});
    e.model.prepareDrawing();
    EXPECT_NEAR(e.model.outputCurveArray.front(), 20, 1e-9);
    EXPECT_GT(e.model.outputCurveArray.back(), 99);
    EXPECT_LE(e.model.outputCurveArray.back(), 100);

    // Two points: the straight line between them; the identity stays the identity.
    e.model.curveControlPoints = P({{0, 0}, {200, 100}});
    e.model.prepareDrawing();
    ASSERT_EQ(e.model.outputCurveArray.size(), 256u);
    for (std::size_t k = 0; k < 256; k += 51) EXPECT_NEAR(e.model.outputCurveArray[k], 100.0 * k / 256, 1e-9);
    e.model.curveControlPoints = P({{0, 80}, {200, 20}});
    e.model.prepareDrawing();
    EXPECT_NEAR(e.model.outputCurveArray[128], 80 - 60 * 0.5, 1e-9);

    // One point, or points without width: the last output stays and no new curve is announced.
    const std::vector<double> last = e.model.outputCurveArray;
    const int curves = e.delegate.curves;
    for (const auto& points : {P({{50, 50}}), P({{50, 10}, {50, 90}, {50, 40}})}) {
        e.model.curveControlPoints = points;
        e.model.prepareDrawing();
        EXPECT_EQ(e.model.outputCurveArray, last);
        EXPECT_EQ(e.delegate.curves, curves);
    }

    // Points dragged past their neighbours: the curve is read along x, every value defined and not negative.
    e.model.curveControlPoints = P({{0, 0}, {150, 30}, {60, 70}, {200, 100}});
    e.model.prepareDrawing();
    ASSERT_EQ(e.model.outputCurveArray.size(), 256u);
    for (double v : e.model.outputCurveArray) EXPECT_TRUE(std::isfinite(v) && v >= 0) << v;

    // An empty plot computes nothing.
    CurveEditorModel empty;
    empty.prepareDrawing();
    EXPECT_TRUE(empty.outputCurveArray.empty());
}

TEST(CurveEditorModel, RightClicksAddPointsOnlyInsideTheHeightAndNotOnAnExistingX) {
    Editor e;
    const auto before = e.model.curveControlPoints;
    for (point outside : {point{70, 0}, point{70, 100}, point{70, -5}, point{70, 130}, point{50, 40}}) {
        e.model.rightMouseUp(outside);
        EXPECT_EQ(e.model.curveControlPoints, before) << outside.x << " " << outside.y;
    }
    e.model.rightMouseUp({70, 60});
    EXPECT_EQ(e.model.curveControlPoints, P({{0, 0}, {50, 25}, {70, 60}, {100, 50}, {150, 75}, {200, 100}}));
    EXPECT_EQ(e.model.currentIndex, 0u);

    // Of three points on one x two remain: the walk goes on after a removal with the point that followed.
    CurveEditorModel m;
    m.setSize(200, 100);
    m.curveControlPoints = P({{10, 10}, {10, 20}});
    m.addControlPoint({10, 30});
    EXPECT_EQ(m.curveControlPoints, P({{10, 10}, {10, 30}}));
}

TEST(CurveEditorModel, TheMouseMovesAndRemovesPoints) {
    Editor e;
    // A click in empty space, released inside, moves the first point there.
    e.model.mouseDown({120, 20});
    EXPECT_EQ(e.model.currentIndex, 0u);
    e.model.mouseUp({120, 20});
    EXPECT_EQ(e.model.curveControlPoints.front(), (point{120, 20}));

    // An interior point dragged out of the plot is removed; the point after it becomes active.
    Editor inner;
    inner.model.mouseDown({103, 48});
    EXPECT_EQ(inner.model.currentIndex, 2u);
    EXPECT_EQ(inner.model.activePoint, (point{103, 48}));
    inner.model.mouseDragged({130, 140});
    EXPECT_EQ(inner.model.curveControlPoints[2], (point{130, 140}));
    EXPECT_EQ(inner.delegate.readOuts.back(), (point{130, 140}));
    inner.model.mouseUp({130, 140});
    EXPECT_EQ(inner.model.curveControlPoints, P({{0, 0}, {50, 25}, {150, 75}, {200, 100}}));
    EXPECT_EQ(inner.model.activePoint, (point{150, 75}));

    // An end point dragged out stays where it was dragged, outside the plot.
    Editor end;
    end.model.mouseDown({198, 97});
    ASSERT_EQ(end.model.currentIndex, 4u);
    end.model.mouseDragged({230, 120});
    // The read-out of a moved point keeps x inside the plot; the pointer's own read-out does not.
    ASSERT_GE(end.delegate.readOuts.size(), 2u);
    EXPECT_EQ(end.delegate.readOuts[end.delegate.readOuts.size() - 2], (point{200, 120}));
    end.model.mouseUp({230, 120});
    EXPECT_EQ(end.model.curveControlPoints.size(), 5u);
    EXPECT_EQ(end.model.curveControlPoints.back(), (point{230, 120}));
}

TEST(CurveEditorModel, KeysWalkMoveAndDeletePoints) {
    Editor e;
    e.model.keyDown(CurveEditorModel::Key::tab, true);  // before the first comes the last
    EXPECT_EQ(e.model.currentIndex, 4u);
    e.model.keyDown(CurveEditorModel::Key::tab, false);  // after the last comes the first
    EXPECT_EQ(e.model.currentIndex, 0u);
    e.model.keyDown(CurveEditorModel::Key::tab, false);
    EXPECT_EQ(e.model.activePoint, (point{50, 25}));
    EXPECT_EQ(e.delegate.readOuts.back(), (point{50, 25}));

    e.model.keyDown(CurveEditorModel::Key::up, true);
    e.model.keyDown(CurveEditorModel::Key::right, false);
    e.model.keyDown(CurveEditorModel::Key::left, true);
    e.model.keyDown(CurveEditorModel::Key::down, false);
    EXPECT_EQ(e.model.curveControlPoints[1], (point{41, 34}));

    // Delete: the next point becomes current; deleting the last point keeps the length, with the origin at
    // both ends.
    e.model.keyDown(CurveEditorModel::Key::deleteKey, false);
    EXPECT_EQ(e.model.curveControlPoints, P({{0, 0}, {100, 50}, {150, 75}, {200, 100}}));
    EXPECT_EQ(e.model.activePoint, (point{100, 50}));
    e.model.currentIndex = 3;
    e.model.keyDown(CurveEditorModel::Key::deleteKey, false);
    EXPECT_EQ(e.model.curveControlPoints, P({{0, 0}, {100, 50}, {150, 75}, {0, 0}}));
    EXPECT_EQ(e.model.activePoint, (point{0, 0}));

    // A current index past the end: Delete does nothing, an arrow moves the first point without a read-out.
    e.model.currentIndex = 9;
    const std::size_t readOuts = e.delegate.readOuts.size();
    e.model.keyDown(CurveEditorModel::Key::deleteKey, false);
    EXPECT_EQ(e.model.curveControlPoints.size(), 4u);
    e.model.keyDown(CurveEditorModel::Key::up, false);
    EXPECT_EQ(e.model.curveControlPoints.front(), (point{0, 1}));
    EXPECT_EQ(e.delegate.readOuts.size(), readOuts);
}

TEST(CurveEditorModel, EventsWithoutPointsChangeNothing) {
    CurveEditorModel m;
    RecordingDelegate delegate;
    m.delegate = &delegate;
    m.setSize(200, 100);
    m.mouseDown({10, 10});
    m.mouseDragged({20, 20});
    m.mouseUp({300, 300});
    m.rightMouseUp({50, 50});
    for (auto key : {CurveEditorModel::Key::tab, CurveEditorModel::Key::deleteKey, CurveEditorModel::Key::up})
        m.keyDown(key, false);
    m.moveControlPoint(0, {5, 5});
    EXPECT_TRUE(m.curveControlPoints.empty());
    EXPECT_TRUE(delegate.readOuts.empty());
    EXPECT_EQ(m.activePoint, (point{0, 0}));
}

}  // namespace
