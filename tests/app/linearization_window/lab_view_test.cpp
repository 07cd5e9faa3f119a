#include "app/linearization_window/hm_lab_view.h"

#include "app/linearization/measurement_data_file_processor.h"
#include "app/linearization/measurement_file.h"
#include "platform/prompter.h"
#include "support/screenshot.h"
#include "support/test_support.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

struct RecordingLabDelegate : HMLabViewDelegate {
    struct Change {
        std::vector<CIELab> labs;
        bool endPointChanged;
    };
    std::vector<Change> changes;
    std::vector<int> selections;
    void labValuesDidChange(const std::vector<CIELab>& labs, bool endPointChanged) override {
        changes.push_back({labs, endPointChanged});
    }
    void labPointSelected(int index) override { selections.push_back(index); }
};

std::vector<double> lightness(const std::vector<CIELabXvaluePair>& pairs) {
    std::vector<double> values;
    for (const auto& pair : pairs) values.push_back(pair.y.L);
    return values;
}

// A 440 × 240 view: plot 400 × 200, so view x = 20 + 4·x and view y = 20 + 2·L*.
constexpr LabViewSize bounds{440, 240};

// Five points at x 0, 25, 50, 75, 100 (view x 20, 120, 220, 320, 420), drawn once.
class LabEditorTest : public testing::Test {
protected:
    LabEditorTest() {
        editor.delegate = &delegate;
        editor.setLabArray({CIELab(95, 1, -2), CIELab(70, 3, 4), CIELab(50, 5, 6), CIELab(30, 7, -8), CIELab(5, 0, 0)});
        editor.prepareForDrawing(bounds);
    }
    CIELab at(int i) const { return editor.labArray[static_cast<std::size_t>(i)].y; }

    RecordingLabDelegate delegate;
    LabCurveEditor editor;
};

TEST(LabCurveEditor, DrawingBeforeAnyDataKeepsThePlaceholderInTheMeasuredFields) {
    LabCurveEditor editor;
    editor.prepareForDrawing(bounds);
    const std::vector<double> expected{99.9, 95, 90, 85, 80, 75, 70, 65, 60, 55, 50,
                                       45,   40, 35, 30, 25, 20, 15, 10, 5,  0.1};
    for (const auto* field : {&editor.labArray, &editor.ogLabArray, &editor.smoothedLab}) {
        EXPECT_EQ(lightness(*field), expected);
        ASSERT_EQ(field->size(), 21u);
        EXPECT_EQ(field->at(1).x, 5);
        EXPECT_EQ(field->back().x, 100);
    }
    EXPECT_TRUE(editor.linearLab.empty());
    EXPECT_TRUE(editor.targetLab.empty());
    EXPECT_EQ(editor.graphSize, (LabViewSize{400, 200}));

    // The owner's first list replaces the placeholder where the setter writes.
    editor.setLabArray({CIELab(90, 0, 0), CIELab(10, 0, 0)});
    EXPECT_EQ(lightness(editor.labArray), (std::vector<double>{90, 10}));
    EXPECT_EQ(lightness(editor.ogLabArray), (std::vector<double>{90, 10}));
    EXPECT_EQ(editor.smoothedLab.size(), 21u);
}

TEST(LabCurveEditor, SettersSpreadThePointsEvenlyAndFillOnlyEmptyFields) {
    EXPECT_TRUE(LabCurveEditor::labXvaluePairs({}).empty());
    const auto one = LabCurveEditor::labXvaluePairs({CIELab(40, 1, 2)});
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].x, 0);
    const auto five = LabCurveEditor::labXvaluePairs(std::vector<CIELab>(5, CIELab(50, 0, 0)));
    std::vector<double> xs;
    for (const auto& pair : five) xs.push_back(pair.x);
    EXPECT_EQ(xs, (std::vector<double>{0, 25, 50, 75, 100}));
    EXPECT_EQ(LabCurveEditor::cieLabValues(LabCurveEditor::labXvaluePairs({CIELab(40, 1, 2)})),
              std::vector<CIELab>{CIELab(40, 1, 2)});

    LabCurveEditor editor;
    editor.updateLabArray({CIELab(80, 0, 0)});
    EXPECT_EQ(lightness(editor.ogLabArray), std::vector<double>{80});
    EXPECT_EQ(lightness(editor.smoothedLab), std::vector<double>{80});
    editor.updateLabArray({CIELab(60, 0, 0)});
    EXPECT_EQ(lightness(editor.labArray), std::vector<double>{60});
    EXPECT_EQ(lightness(editor.ogLabArray), std::vector<double>{80});
    editor.setLabArray({CIELab(40, 0, 0)});
    EXPECT_EQ(lightness(editor.ogLabArray), std::vector<double>{40});
    EXPECT_EQ(lightness(editor.smoothedLab), std::vector<double>{80});
}

TEST_F(LabEditorTest, APressPicksTheNearestPointAndTiesGoRight) {
    struct Case {
        double x;
        int index;
        bool onPoint;  // the highlight moves onto the point and the delegate hears of it
    };
    for (const Case c :
         {Case{10, 0, false}, Case{19.9, 0, false}, Case{430, 0, false}, Case{20, 0, true}, Case{69.9, 0, true},
          Case{70, 1, true}, Case{70.1, 1, true}, Case{170, 2, true}, Case{420, 4, true}}) {
        SCOPED_TRACE(c.x);
        delegate.selections.clear();
        editor.editingCurrentPoint = 3;
        editor.mouseDownOrUp({c.x, 77});
        EXPECT_EQ(editor.editingCurrentPoint, c.index);
        if (c.onPoint) {
            EXPECT_EQ(editor.highlightedPoint, editor.viewPosition(editor.labArray[std::size_t(c.index)]));
            EXPECT_EQ(delegate.selections, std::vector<int>{c.index});
        } else {
            EXPECT_EQ(editor.highlightedPoint, (LabViewPoint{c.x, 77}));
            EXPECT_TRUE(delegate.selections.empty());
        }
    }
    LabCurveEditor empty;
    empty.prepareForDrawing(bounds);
    empty.labArray.clear();
    EXPECT_EQ(empty.nearestLabPointIndex(220), 0);
}

TEST_F(LabEditorTest, TabWrapsBothWaysAndRestartsAfterAShorterList) {
    editor.editingCurrentPoint = 4;
    EXPECT_TRUE(editor.keyDown(LabViewKey::tab, false));
    EXPECT_EQ(editor.editingCurrentPoint, 0);
    EXPECT_TRUE(editor.keyDown(LabViewKey::tab, true));
    EXPECT_EQ(editor.editingCurrentPoint, 4);
    editor.keyDown(LabViewKey::tab, true);
    EXPECT_EQ(editor.editingCurrentPoint, 3);
    EXPECT_EQ(delegate.selections, (std::vector<int>{0, 4, 3}));
    EXPECT_EQ(editor.activePoint, (LabViewPoint{320, 80}));
    EXPECT_EQ(editor.highlightedPoint, editor.activePoint);

    // A shorter list leaves the index past the end: Tab starts again at the first, Shift-Tab at the last.
    editor.setLabArray({CIELab(90, 0, 0), CIELab(50, 0, 0), CIELab(10, 0, 0)});
    editor.keyDown(LabViewKey::tab, false);
    EXPECT_EQ(editor.editingCurrentPoint, 0);
    editor.editingCurrentPoint = 7;
    editor.keyDown(LabViewKey::tab, true);
    EXPECT_EQ(editor.editingCurrentPoint, 2);
    EXPECT_TRUE(delegate.changes.empty());
}

TEST_F(LabEditorTest, FlatteningMovesOnlyInteriorPointsToTheNeighboursMean) {
    // Delete and a drag above or below the view flatten the same way.
    enum class Way { deleteKey, dragAbove, dragBelow };
    for (const Way way : {Way::deleteKey, Way::dragAbove, Way::dragBelow}) {
        for (const int index : {0, 1, 2, 3, 4, 9}) {
            SCOPED_TRACE(testing::Message() << "way " << int(way) << " index " << index);
            editor.setLabArray(
                {CIELab(95, 1, -2), CIELab(70, 3, 4), CIELab(50, 5, 6), CIELab(30, 7, -8), CIELab(5, 0, 0)});
            delegate.changes.clear();
            editor.editingCurrentPoint = index;
            const auto before = editor.labArray;
            if (way == Way::deleteKey) editor.keyDown(LabViewKey::deleteKey, false);
            if (way == Way::dragAbove) editor.mouseDragged({300, 240}, bounds);
            if (way == Way::dragBelow) editor.mouseDragged({300, -5}, bounds);
            if (index == 0 || index >= 4) {
                EXPECT_EQ(LabCurveEditor::cieLabValues(editor.labArray), LabCurveEditor::cieLabValues(before));
                EXPECT_TRUE(delegate.changes.empty());
                continue;
            }
            const CIELab& previous = before[std::size_t(index - 1)].y;
            const CIELab& next = before[std::size_t(index + 1)].y;
            EXPECT_NEAR(at(index).L, (previous.L + next.L) / 2, 1e-9);
            EXPECT_EQ(at(index).a, (previous.a + next.a) / 2);
            EXPECT_EQ(at(index).b, (previous.b + next.b) / 2);
            EXPECT_EQ(editor.labArray[std::size_t(index)].x, before[std::size_t(index)].x);
            ASSERT_EQ(delegate.changes.size(), 1u);
            EXPECT_FALSE(delegate.changes[0].endPointChanged);
            EXPECT_EQ(delegate.changes[0].labs, LabCurveEditor::cieLabValues(editor.labArray));
            EXPECT_EQ(editor.highlightedPoint, editor.viewPosition(editor.labArray[std::size_t(index)]));
        }
    }
}

TEST_F(LabEditorTest, ArrowsMoveByOnePointAndShiftByTenWithoutClamping) {
    editor.editingCurrentPoint = 0;
    for (int i = 0; i < 10; ++i) editor.keyDown(LabViewKey::upArrow, true);
    // 100 points of a 200-point plot: 100 × 100 / h = 50 L* units, past 100.
    EXPECT_NEAR(at(0).L, 95 + 100.0 * 100 / 200, 1e-9);
    ASSERT_EQ(delegate.changes.size(), 10u);
    EXPECT_TRUE(delegate.changes.back().endPointChanged);

    editor.editingCurrentPoint = 4;
    editor.keyDown(LabViewKey::downArrow, false);
    EXPECT_NEAR(at(4).L, 4.5, 1e-9);
    EXPECT_TRUE(delegate.changes.back().endPointChanged);
    editor.editingCurrentPoint = 2;
    editor.keyDown(LabViewKey::downArrow, true);
    EXPECT_NEAR(at(2).L, 45, 1e-9);
    EXPECT_FALSE(delegate.changes.back().endPointChanged);
    EXPECT_EQ(editor.activePoint, (LabViewPoint{220, 110}));

    // An index past the end addresses nothing.
    delegate.changes.clear();
    editor.editingCurrentPoint = 5;
    editor.keyDown(LabViewKey::upArrow, false);
    editor.mouseDragged({100, 100}, bounds);
    EXPECT_TRUE(delegate.changes.empty());
}

TEST_F(LabEditorTest, DragInsideTheViewSetsLightnessFromThePointerHeightAlone) {
    editor.editingCurrentPoint = 1;
    editor.mouseDragged({400, 230}, bounds);
    EXPECT_NEAR(at(1).L, 105, 1e-9);  // y 230 is above the plot top (220): not clamped
    EXPECT_EQ(at(1).a, 3);
    EXPECT_EQ(editor.highlightedPoint, (LabViewPoint{120, 230}));
    ASSERT_EQ(delegate.changes.size(), 1u);
    EXPECT_FALSE(delegate.changes[0].endPointChanged);
}

TEST_F(LabEditorTest, EmptyAndSinglePointLists) {
    editor.setLabArray({});
    for (const LabViewKey key : {LabViewKey::tab, LabViewKey::deleteKey, LabViewKey::upArrow}) {
        editor.keyDown(key, false);
        editor.keyDown(key, true);
    }
    editor.mouseDownOrUp({220, 100});
    editor.mouseDragged({220, 100}, bounds);
    editor.mouseDragged({220, -1}, bounds);
    EXPECT_TRUE(editor.labArray.empty());
    EXPECT_TRUE(delegate.changes.empty());
    EXPECT_TRUE(delegate.selections.empty());

    // One point at x 0: Tab keeps it, Delete leaves it (it is an end point), the arrows move it.
    editor.setLabArray({CIELab(50, 2, 3)});
    editor.keyDown(LabViewKey::tab, false);
    editor.keyDown(LabViewKey::tab, true);
    EXPECT_EQ(editor.editingCurrentPoint, 0);
    EXPECT_EQ(delegate.selections, (std::vector<int>{0, 0}));
    editor.keyDown(LabViewKey::deleteKey, false);
    EXPECT_TRUE(delegate.changes.empty());
    editor.keyDown(LabViewKey::upArrow, false);
    EXPECT_NEAR(at(0).L, 50.5, 1e-9);
    ASSERT_EQ(delegate.changes.size(), 1u);
    EXPECT_TRUE(delegate.changes[0].endPointChanged);
    // A press at its own x finds it as both neighbours.
    EXPECT_EQ(editor.nearestLabPointIndex(20), 0);
    EXPECT_EQ(delegate.selections.back(), 0);
}

TEST(LabCurveEditor, NothingMovesBeforeTheFirstDrawingOrInAPlotWithoutHeight) {
    RecordingLabDelegate delegate;
    LabCurveEditor editor;
    editor.delegate = &delegate;
    editor.setLabArray({CIELab(90, 0, 0), CIELab(50, 0, 0), CIELab(10, 0, 0)});
    editor.editingCurrentPoint = 1;
    for (const LabViewKey key : {LabViewKey::tab, LabViewKey::deleteKey, LabViewKey::upArrow}) {
        EXPECT_FALSE(editor.keyDown(key, false));
    }
    editor.mouseDragged({50, 50}, bounds);
    editor.moveLabPoint(1, 100);
    EXPECT_EQ(lightness(editor.labArray), (std::vector<double>{90, 50, 10}));

    editor.prepareForDrawing({440, 40});  // a plot 0 points high has no L* scale
    editor.keyDown(LabViewKey::upArrow, false);
    editor.moveLabPoint(1, 100);
    EXPECT_EQ(lightness(editor.labArray), (std::vector<double>{90, 50, 10}));
    EXPECT_TRUE(delegate.changes.empty());
    EXPECT_TRUE(delegate.selections.size() <= 1u);  // Tab may still pick a point
}

TEST(LabCurveEditor, ABScaleAndHighlightVisibility) {
    LabCurveEditor editor;
    editor.prepareForDrawing(bounds);
    EXPECT_EQ(editor.abAxisLabels(),
              (std::vector<std::string>{"-80", "-60", "-40", "-20", "0", "20", "40", "60", "80", "100"}));
    EXPECT_DOUBLE_EQ(editor.viewYOfAB(100), 220);
    editor.abZoom = true;
    EXPECT_EQ(editor.abAxisLabels(), (std::vector<std::string>{"-8", "-6", "-4", "-2", "0", "2", "4", "6", "8", "10"}));
    EXPECT_DOUBLE_EQ(editor.viewYOfAB(10), 220);  // an a* of 10 reaches the plot top
    EXPECT_DOUBLE_EQ(editor.viewYOfAB(-10), 20);

    struct Case {
        LabViewPoint point;
        bool visible;
    };
    for (const Case c : {Case{{0, 0}, false}, Case{{440, 240}, false}, Case{{-5, 300}, false}, Case{{10, 300}, true},
                         Case{{-5, 100}, true}, Case{{100, 100}, true}}) {
        editor.highlightedPoint = c.point;
        EXPECT_EQ(editor.highlightVisible(bounds), c.visible) << c.point.x << ", " << c.point.y;
    }
}

// ---- the widget ----------------------------------------------------------------------------------------------

void sendMouse(QWidget& widget, QEvent::Type type, QPointF position, Qt::MouseButtons buttons) {
    QMouseEvent event(type, position, widget.mapToGlobal(position), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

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

    RecordingLabDelegate delegate;
    HMLabView view;
};

TEST_F(LabViewWidgetTest, MouseAndKeysEditThroughTheRealWidget) {
    // A click (press and release) on the middle point makes it current.
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, qtPosition(2).toPoint());
    EXPECT_EQ(view.editingCurrentPoint, 2);
    EXPECT_EQ(delegate.selections, (std::vector<int>{2, 2}));

    // Right and Left step through the points (after the last comes the first), and tell the delegate.
    QTest::keyClick(&view, Qt::Key_Right);
    EXPECT_EQ(view.editingCurrentPoint, 3);
    QTest::keyClick(&view, Qt::Key_Left);
    QTest::keyClick(&view, Qt::Key_Left);
    EXPECT_EQ(view.editingCurrentPoint, 1);
    EXPECT_EQ(delegate.selections, (std::vector<int>{2, 2, 3, 2, 1}));

    for (int i = 0; i < 10; ++i) QTest::keyClick(&view, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_NEAR(view.labArray[1].y.L, 70 + 100.0 * 100 / 200, 1e-9);
    QTest::keyClick(&view, Qt::Key_Down);
    EXPECT_NEAR(view.labArray[1].y.L, 119.5, 1e-9);

    // Backspace and Delete both flatten; the first point stays.
    QTest::keyClick(&view, Qt::Key_Backspace);
    EXPECT_NEAR(view.labArray[1].y.L, 72.5, 1e-9);
    view.editingCurrentPoint = 0;
    delegate.changes.clear();
    QTest::keyClick(&view, Qt::Key_Delete);
    EXPECT_TRUE(delegate.changes.empty());

    // A drag: pressed on point 3, moved to Qt y 40 (view y 200, L* 90), then out through the top.
    sendMouse(view, QEvent::MouseButtonPress, qtPosition(3), Qt::LeftButton);
    sendMouse(view, QEvent::MouseMove, QPointF(300, 40), Qt::LeftButton);
    EXPECT_NEAR(view.labArray[3].y.L, 90, 1e-9);
    EXPECT_TRUE(delegate.changes.back().endPointChanged == false);
    sendMouse(view, QEvent::MouseMove, QPointF(300, -3), Qt::LeftButton);
    EXPECT_NEAR(view.labArray[3].y.L, (50 + 5) / 2.0, 1e-9);
    // A move without a button is no drag.
    const auto before = LabCurveEditor::cieLabValues(view.labArray);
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
    view.labArray.clear();
    view.grab();
    EXPECT_EQ(view.labArray.size(), 21u);
}

TEST(LabViewWidget, ScreenshotOfTheGrayWedge) {
    const std::vector<CIELab> wedge = grayWedge();
    ASSERT_EQ(wedge.size(), 21u);
    HMLabView view;
    view.setWindowTitle("Lab curves");
    view.setLabArray(wedge);
    view.smoothedLab = LabCurveEditor::labXvaluePairs(wedge);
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
