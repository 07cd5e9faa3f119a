// The Lab curve editor's rules on its plain model: placeholders, setters, picking, walking, flattening and
// moving points, the a/b scale and the highlight.
#include "app/linearization_rules/lab_curve_editor.h"

#include "lab_curve_editor_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace color;
using namespace documents;
using namespace linearization_rules;

namespace {

// Drives the Lab curve editor without a window: a test sets point lists, sends key and mouse
// events, then checks the stored curve, the highlight and what the recording delegate heard.
// Points are kept as L* and x from 0 to 100, while events arrive in view points. The expected
// numbers rest on one mapping: with margins of 20 around a 400 by 200 plot, view x is 20 + 4x and
// view y is 20 + 2L*. The editor must be drawn once before keys and drags act, because the drawing
// fixes the plot size.
std::vector<double> lightness(const std::vector<CIELabXvaluePair>& pairs) {
    std::vector<double> values;
    for (const auto& pair : pairs) values.push_back(pair.y.L);
    return values;
}

// Five points at x 0, 25, 50, 75, 100 (view x 20, 120, 220, 320, 420), drawn once.
class LabEditorTest : public testing::Test {
protected:
    // The list is set before the drawing, so the placeholder curve never gets into labArray. The
    // drawing then gives the plot its size, without which the key and drag tests would move
    // nothing.
    LabEditorTest() {
        editor.delegate = &delegate;
        editor.setLabArray({CIELab(95, 1, -2), CIELab(70, 3, 4), CIELab(50, 5, 6), CIELab(30, 7, -8), CIELab(5, 0, 0)});
        editor.prepareForDrawing(bounds);
    }
    // The index is not checked here, so a test must pass a position inside the current list. The
    // result is a copy, and a later edit does not change it.
    CIELab at(int i) const { return editor.labArray[static_cast<std::size_t>(i)].y; }

    // Declared before the editor because the editor holds its address: members are destroyed in
    // reverse order, so the delegate outlives the editor.
    RecordingLabDelegate delegate;
    LabCurveEditor editor;
};

// The first drawing fills three fields with 21 points whose x values are 5 apart, 0 to 100. The
// linear and target curves stay empty, since nothing has been calculated yet.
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
    // setLabArray wrote the current and the original list but left this field alone, so it still
    // holds the 21 placeholder points beside a list of two.
    EXPECT_EQ(editor.smoothedLab.size(), 21u);
}

TEST(LabCurveEditor, SettersSpreadThePointsEvenlyAndFillOnlyEmptyFields) {
    EXPECT_TRUE(LabCurveEditor::labXvaluePairs({}).empty());
    // A single point has no spacing to divide by, since 100 / (n - 1) would be 100 / 0, so it sits
    // at x 0. Five points get a spacing of 100 / 4 = 25.
    const auto one = LabCurveEditor::labXvaluePairs({CIELab(40, 1, 2)});
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].x, 0);
    const auto five = LabCurveEditor::labXvaluePairs(std::vector<CIELab>(5, CIELab(50, 0, 0)));
    std::vector<double> xs;
    for (const auto& pair : five) xs.push_back(pair.x);
    EXPECT_EQ(xs, (std::vector<double>{0, 25, 50, 75, 100}));
    EXPECT_EQ(LabCurveEditor::cieLabValues(LabCurveEditor::labXvaluePairs({CIELab(40, 1, 2)})),
              std::vector<CIELab>{CIELab(40, 1, 2)});

    // This editor is never drawn, so its fields start empty rather than with the placeholder. The
    // first update (80) therefore fills the original and smoothed lists too, and the second (60)
    // reaches labArray alone. setLabArray (40) does overwrite the original, while the smoothed
    // list keeps 80.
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

// Nearness is judged by x alone. The first two points lie at view x 20 and 120, so their midpoint
// is 70: a press at 69.9 takes index 0, and 70 itself already takes index 1. Left of the first
// point or right of the last, the index falls back to 0, even for 430, which is closest to index
// 4.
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
        // Index 3 is not the answer to any case, so each expected index has to be written by the
        // press and cannot be left over from the round before.
        editor.editingCurrentPoint = 3;
        editor.mouseDownOrUp({c.x, 77});
        EXPECT_EQ(editor.editingCurrentPoint, c.index);
        if (c.onPoint) {
            EXPECT_EQ(editor.highlightedPoint, editor.viewPosition(editor.labArray[std::size_t(c.index)]));
            EXPECT_EQ(delegate.selections, std::vector<int>{c.index});
        } else {
            // With no point picked, the highlight stays where the press was, y 77 included. On a
            // point, it takes the height of the curve and the 77 is dropped.
            EXPECT_EQ(editor.highlightedPoint, (LabViewPoint{c.x, 77}));
            EXPECT_TRUE(delegate.selections.empty());
        }
    }
    LabCurveEditor empty;
    empty.prepareForDrawing(bounds);
    // Cleared after the drawing, because the drawing would otherwise put the placeholder into the
    // empty list.
    empty.labArray.clear();
    EXPECT_EQ(empty.nearestLabPointIndex(220), 0);
}

// Tab steps through indices modulo the list: 4 goes to 0, and Shift-Tab from 0 goes to 4. Each
// step reports the selection but no change, and moves both the active point and the highlight.
// Index 3 has x 75 and L* 30, which gives view position (320, 80).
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

// Index 1 becomes L* (95 + 50) / 2 = 72.5, a (1 + 5) / 2 = 3 and b (-2 + 6) / 2 = 2. For index 2
// the mean equals its old L* and a*, so b* alone shows the move, from 6 to -2. The ends lack a
// neighbour on one side, and 9 lies past the list; those cases must stay untouched and unreported.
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
            // Copied, not referenced: the expected means must come from the neighbours as they
            // were before the event.
            const auto before = editor.labArray;
            if (way == Way::deleteKey) editor.keyDown(LabViewKey::deleteKey, false);
            // The dragged point is the current index, not the one under the pointer, so x 300 does
            // not matter. A y of 240, exactly the height of the view, already counts as outside.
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

// One view point is 100 / 200 = 0.5 L*, so an arrow moves 0.5 and Shift moves 5. Ten Shift presses
// take 95 to 145, and each press sends its own change. The flag endPointChanged is true for the
// first and last index and false for index 2.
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

// Lightness is (230 - 20) × 100 / 200 = 105. Pointer x 400 is ignored: the point keeps its own x,
// shown at 120, and its a* is not touched.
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

// Turning a distance into L* divides by the plot height, so a missing or zero height must stop the
// move before the division. The view of height 40 loses 20 at the top and 20 at the bottom, which
// leaves 0.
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

// Zoom shrinks the a/b range tenfold: 10 instead of 100 reaches the top at 220, and -10 lies on
// the bottom at 20. The highlight is hidden only when both coordinates fall outside the view, with
// the edges 0, 440 and 240 counting as outside; (10, 300) stays visible because its x is inside.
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

}  // namespace
