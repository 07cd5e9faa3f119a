// The manual curve editor's rules reached through the real widget with QTest's mouse and keys.
#include "app/linearization_window/curve_editor_view.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace linearization;
using namespace linearization_window;

namespace {

// The widget: y grows upwards on screen, clicks and keys reach the model.
TEST(CurveEditorView, MouseAndKeysReachTheModelInUnflippedCoordinates) {
    v2CurveEditorView view;
    view.resize(200, 200);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QTRY_COMPARE(view.model().curveControlPoints.size(), 5u);
    EXPECT_EQ(view.editorPoint(QPointF(50, 150)), (point{50, 50}));

    // Drag the second point (editor (50, 50), widget (50, 150)) up by 20 points.
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(50, 150));
    QTest::mouseMove(&view, QPoint(50, 130));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(50, 130));
    EXPECT_EQ(view.model().curveControlPoints[1], (point{50, 70}));

    // A right click adds a point; Ctrl-Right steps to the next one (Ctrl-Left back), Shift-arrows move it.
    QTest::mouseClick(&view, Qt::RightButton, {}, QPoint(70, 100));
    ASSERT_EQ(view.model().curveControlPoints.size(), 6u);
    EXPECT_EQ(view.model().curveControlPoints[2], (point{70, 100}));
    QTest::keyClick(&view, Qt::Key_Right, Qt::ControlModifier);
    QTest::keyClick(&view, Qt::Key_Right, Qt::ControlModifier);
    QTest::keyClick(&view, Qt::Key_Left, Qt::ControlModifier);
    QTest::keyClick(&view, Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(view.model().currentIndex, 3u);
    EXPECT_EQ(view.model().curveControlPoints[2], (point{70, 100}));  // stepping moved nothing
    QTest::keyClick(&view, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(view.model().curveControlPoints[3], (point{100, 110}));
    QTest::keyClick(&view, Qt::Key_Backspace);
    EXPECT_EQ(view.model().curveControlPoints.size(), 5u);
    EXPECT_TRUE(view.hasFocus());
}

}  // namespace
