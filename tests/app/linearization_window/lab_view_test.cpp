/*
 * Exercises the Lab curve view as a real, exposed widget: clicks, drags and keys go in, and the
 * edited point list and a recording delegate are checked. Points are found by asking the view for
 * their position and flipping y into Qt's direction. Painting is tested with NaN, huge and very
 * short lists, and a gray wedge read from a measurement file is kept as a screenshot. The view
 * must have its graph size before positions are used, so the tests wait for it after showing.
 */
#include "app/linearization_window/hm_lab_view.h"

#include "app/linearization/measurement_data_file_processor.h"
#include "app/linearization/measurement_file.h"
#include "platform/prompter.h"
#include "support/screenshot.h"
#include "support/test_support.h"
#include "../linearization_rules/lab_curve_editor_support.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace documents;
using namespace linearization;
using namespace linearization_rules;
using namespace linearization_window;
using namespace measurement;

namespace {

void sendMouse(QWidget& widget, QEvent::Type type, QPointF position, Qt::MouseButtons buttons) {
    QMouseEvent event(type, position, widget.mapToGlobal(position), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

// Returns an empty list when the file gives no readings; the caller's size check catches that. The
// scripted prompter stands in for real dialogs while the file is read.
std::vector<CIELab> grayWedge() {
    const auto path = testing_support::fixture("app/linearization/argyll/gray_wedge.ti3");
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scoped{prompter};
    MeasurementIntake intake =
        readMeasurementFile(MeasurementFile(path, testing_support::readText(path)), MeasurementDataUsage::Correction);
    return intake.readings ? intake.readings->measurements : std::vector<CIELab>{};
}

class LabViewWidgetTest : public testing::Test {
protected:
    // The fixed size matches the bounds that the expected numbers are worked out from. The points
    // are set only once the graph size is known.
    void SetUp() override {
        view.delegate = &delegate;
        view.setFixedSize(int(bounds.width), int(bounds.height));
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        QTRY_VERIFY(view.graphSize.has_value());
        view.setLabArray({CIELab(95, 0, 0), CIELab(70, 0, 0), CIELab(50, 0, 0), CIELab(30, 0, 0), CIELab(5, 0, 0)});
        view.update();
    }
    // Qt position of a point: y flipped.
    QPointF qtPosition(int index) const {
        const LabViewPoint p = view.viewPosition(view.labArray[std::size_t(index)]);
        return {p.x, bounds.height - p.y};
    }

    // Declared before the view so that it is destroyed after it, since the view keeps a pointer to
    // it.
    RecordingLabDelegate delegate;
    HMLabView view;
};

TEST_F(LabViewWidgetTest, MouseAndKeysEditThroughTheRealWidget) {
    // A click (press and release) on the middle point makes it current.
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, qtPosition(2).toPoint());
    EXPECT_EQ(view.editingCurrentPoint, 2);
    // Press and release each report the selection, so one click gives two entries.
    EXPECT_EQ(delegate.selections, (std::vector<int>{2, 2}));

    // Right and Left step through the points (after the last comes the first), and tell the delegate.
    QTest::keyClick(&view, Qt::Key_Right);
    EXPECT_EQ(view.editingCurrentPoint, 3);
    QTest::keyClick(&view, Qt::Key_Left);
    QTest::keyClick(&view, Qt::Key_Left);
    EXPECT_EQ(view.editingCurrentPoint, 1);
    EXPECT_EQ(delegate.selections, (std::vector<int>{2, 2, 3, 2, 1}));

    for (int i = 0; i < 10; ++i) QTest::keyClick(&view, Qt::Key_Up, Qt::ShiftModifier);
    // Ten presses with Shift move the point 10 units each, 100 in all. The graph is 200 high for
    // 100 L*, so that adds 50 and gives 120; the value is not held at 100.
    EXPECT_NEAR(view.labArray[1].y.L, 70 + 100.0 * 100 / 200, 1e-9);
    QTest::keyClick(&view, Qt::Key_Down);
    // Without Shift a press moves one unit, which is 0.5 L*.
    EXPECT_NEAR(view.labArray[1].y.L, 119.5, 1e-9);

    // Backspace and Delete both flatten; the first point stays.
    QTest::keyClick(&view, Qt::Key_Backspace);
    // Flattening puts the point midway between its neighbours: (95 + 50) / 2.
    EXPECT_NEAR(view.labArray[1].y.L, 72.5, 1e-9);
    view.editingCurrentPoint = 0;
    // Emptied first, so that any entry found afterwards must come from the Delete key.
    delegate.changes.clear();
    QTest::keyClick(&view, Qt::Key_Delete);
    EXPECT_TRUE(delegate.changes.empty());

    // A drag: pressed on point 3, moved to Qt y 40 (view y 200, L* 90), then out through the top.
    sendMouse(view, QEvent::MouseButtonPress, qtPosition(3), Qt::LeftButton);
    sendMouse(view, QEvent::MouseMove, QPointF(300, 40), Qt::LeftButton);
    // The view is 240 high, so Qt y 40 is view y 200. With L* 0 at y 20 that is 180 / 200 of the
    // graph, or 90.
    EXPECT_NEAR(view.labArray[3].y.L, 90, 1e-9);
    EXPECT_TRUE(delegate.changes.back().endPointChanged == false);
    sendMouse(view, QEvent::MouseMove, QPointF(300, -3), Qt::LeftButton);
    // Leaving through the top flattens the point between neighbours 50 and 5, giving 27.5, instead
    // of following the pointer.
    EXPECT_NEAR(view.labArray[3].y.L, (50 + 5) / 2.0, 1e-9);
    // A move without a button is no drag.
    const auto before = LabCurveEditor::cieLabValues(view.labArray);
    // Point 3 is still the current one, so only the missing button keeps this move from changing
    // it.
    sendMouse(view, QEvent::MouseMove, QPointF(300, 100), Qt::NoButton);
    EXPECT_EQ(LabCurveEditor::cieLabValues(view.labArray), before);
}

TEST_F(LabViewWidgetTest, PaintsUnusualValuesWithoutFailing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    view.setLabArray({CIELab(nan, 0, 0), CIELab(50, nan, 0), CIELab(1e9, -1e9, 0)});
    view.smoothedLab = LabCurveEditor::labXvaluePairs({CIELab(80, 0, 0), CIELab(nan, 0, 0), CIELab(10, 0, 0)});
    view.linearLab = LabCurveEditor::labXvaluePairs({CIELab(40, 0, 0)});
    view.componentLineColor = QColor(Qt::darkGray);
    view.highlightedPoint = {100, 100};
    const QImage image = view.grab().toImage();
    EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::white));
    // A single smoothed point is its marker alone; an empty list shows the placeholder again.
    view.smoothedLab = LabCurveEditor::labXvaluePairs({CIELab(80, 0, 0)});
    // Cleared directly, without setLabArray, so it is the painting that has to put the 21
    // placeholder points back.
    view.labArray.clear();
    view.grab();
    EXPECT_EQ(view.labArray.size(), 21u);
}

TEST(LabViewWidget, ScreenshotOfTheGrayWedge) {
    const std::vector<CIELab> wedge = grayWedge();
    // Stops here if the file could not be read, because front() and back() below need a filled
    // list.
    ASSERT_EQ(wedge.size(), 21u);
    HMLabView view;
    view.setWindowTitle("Lab curves");
    view.setLabArray(wedge);
    view.smoothedLab = LabCurveEditor::labXvaluePairs(wedge);
    // The linear line joins the wedge's own first and last lightness, while the target below spans
    // the full 100 to 0.
    view.linearLab = LabCurveEditor::labXvaluePairs({CIELab(wedge.front().L), CIELab(wedge.back().L)});
    view.targetLab = LabCurveEditor::labXvaluePairs({CIELab(100), CIELab(0)});
    view.componentLineColor = QColor(Qt::gray);
    view.resize(view.sizeHint());
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QTRY_VERIFY(view.graphSize.has_value());
    view.editingCurrentPoint = 9;
    QTest::keyClick(&view, Qt::Key_Tab);
    testing_support::keepScreenshot(view, "lab-curve-view");
}

}  // namespace
