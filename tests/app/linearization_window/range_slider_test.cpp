/*
 * Plays mouse presses and drags on a range slider and checks the selection, the knob being dragged
 * and the announcements. Positions are pixels on a slider 200 wide, so x / 200 is the fraction a
 * press or drag aims at. The fixture writes both signals and the callback into one list, which
 * lets a test check their order against each other. Tests clear that list before a step whose
 * announcements they want to see alone.
 */
#include "app/linearization_window/range_slider.h"

#include "support/screenshot.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace linearization;
using namespace linearization_window;

namespace {

using testing::ElementsAre;

// A 200 × 20 slider, shown, recording its announcements in order.
class RangeSliderTest : public testing::Test {
protected:
    void SetUp() override {
        slider.resize(200, 20);
        slider.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&slider));
        QObject::connect(&slider, &RangeSlider::willChange,
                         [this](const QString& key) { announcements.push_back("will " + key.toStdString()); });
        QObject::connect(&slider, &RangeSlider::didChange,
                         [this](const QString& key) { announcements.push_back("did " + key.toStdString()); });
        slider.onControlChanged = [this](RangeSlider& changed) {
            EXPECT_EQ(&changed, &slider);
            announcements.push_back("callback");
        };
    }
    void press(double x) { send(QEvent::MouseButtonPress, x, Qt::LeftButton); }
    void drag(double x) { send(QEvent::MouseMove, x, Qt::LeftButton); }
    // Delivers the event straight to the slider, so its effect is complete on return and x may lie
    // outside the widget. No release is sent, so a test can still read the dragged knob after a
    // press.
    void send(QEvent::Type type, double x, Qt::MouseButtons buttons) {
        const QPointF position(x, 10);
        QMouseEvent event(type, position, slider.mapToGlobal(position), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(&slider, &event);
    }

    RangeSlider slider;
    std::vector<std::string> announcements;
};

TEST_F(RangeSliderTest, DraggingTheStartPastTheEndPushesIt) {
    EXPECT_EQ(slider.selection(), (SelectionRange{0, 1}));
    // From 0 to 1 down to 0.25 to 0.5, both ends and the length (1 to 0.25) change. The three will
    // signals come before the first did signal, and the callback comes once, last.
    slider.setSelection({0.25, 0.5});
    EXPECT_THAT(announcements,
                ElementsAre("will start", "will end", "will length", "did start", "did end", "did length", "callback"));
    announcements.clear();
    press(51);  // on the start knob (x 50.5 … 53.5): chosen, not moved
    EXPECT_EQ(slider.currentSliderDragging, DraggedSlider::start);
    EXPECT_TRUE(announcements.empty());
    // 150 / 200 = 0.75 lies past the end at 0.5, so the end is carried along and the selection
    // becomes empty.
    drag(150);
    EXPECT_EQ(slider.selection(), (SelectionRange{0.75, 0.75}));
    // Positions beyond the widget are held to the range 0 to 1.
    drag(500);
    EXPECT_EQ(slider.selection(), (SelectionRange{1, 1}));
    // The end stays at 1, where it was pushed; it does not go back to 0.5 when the start returns.
    drag(-40);
    EXPECT_EQ(slider.selection(), (SelectionRange{0, 1}));
    // A move of both knobs by the same amount keeps the length silent.
    announcements.clear();
    slider.setSelection({0.25, 0.5});
    announcements.clear();
    slider.setSelection({0.5, 0.75});
    EXPECT_THAT(announcements, ElementsAre("will start", "will end", "did start", "did end", "callback"));
    announcements.clear();
    // Setting the selection it already has announces nothing.
    slider.setSelection({0.5, 0.75});
    EXPECT_TRUE(announcements.empty());
}

TEST_F(RangeSliderTest, PressesOnTheBarMoveTheNearerKnob) {
    slider.snapsToIntegers = true;
    slider.maxValue = 10;
    // 68 / 200 = 0.34, which is 3.4 of the maximum 10; snapping rounds it to 3, hence 0.3.
    press(68);  // 34 % of the width, nearer the start knob
    EXPECT_EQ(slider.selection(), (SelectionRange{0.3, 1}));
    EXPECT_EQ(slider.currentSliderDragging, DraggedSlider::start);

    slider.snapsToIntegers = false;
    // Knob centres at 60 (start at 0.3) and 198 (end at 1): a press midway, at 129, goes to the end knob.
    press(129);
    EXPECT_EQ(slider.currentSliderDragging, DraggedSlider::end);
    // With snapping off the fraction is kept: 129 / 200 = 0.645.
    EXPECT_DOUBLE_EQ(slider.selection().end, 0.645);
    EXPECT_DOUBLE_EQ(slider.selection().start, 0.3);
}

TEST_F(RangeSliderTest, BarClicksOffAndDisabledSlidersChangeNothing) {
    slider.allowClicksOnBarToMoveSliders = false;
    // The press falls between knobs that sit at the two ends, so no knob is taken and the drag
    // after it has nothing to move.
    press(100);
    drag(120);
    EXPECT_EQ(slider.selection(), (SelectionRange{0, 1}));
    EXPECT_FALSE(slider.currentSliderDragging.has_value());
    EXPECT_TRUE(announcements.empty());

    // Bar clicks are allowed again, so that only the disabled state can hold the selection still.
    slider.allowClicksOnBarToMoveSliders = true;
    slider.setEnabled(false);
    press(100);
    drag(120);
    EXPECT_EQ(slider.selection(), (SelectionRange{0, 1}));
    slider.grab();  // a disabled slider still paints
}

TEST(RangeSlider, ScreenshotAndTheOddSizes) {
    RangeSlider slider;
    slider.setWindowTitle("Range");
    slider.colorStyle = RangeSliderColorStyle::aqua;
    slider.setSelection({0.2, 0.7});
    slider.resize(240, 22);
    slider.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&slider));
    testing_support::keepScreenshot(slider, "range-slider", 6);

    // An empty selection puts both knobs at the same place in a very small widget; it is never
    // shown, and grab paints it all the same.
    RangeSlider circular;
    circular.knobStyle = RangeSliderKnobStyle::circular;
    circular.setSelection({0.5, 0.5});
    circular.resize(30, 24);
    EXPECT_FALSE(circular.grab().isNull());
}

}  // namespace
