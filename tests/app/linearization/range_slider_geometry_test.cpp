// The range slider's geometry: knobs, bar and selection, pointer positions and snapping.
#include "app/linearization/range_slider_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

using namespace linearization;

namespace {

TEST(RangeSliderGeometry, KnobsBarAndSelection) {
    using namespace range_slider;
    // 200 × 20, square knobs: 3 points wide, kept inside the track.
    EXPECT_EQ(knobFrame(0, RangeSliderKnobStyle::square, 200, 20), (SliderRect{0.5, 1.5, 3, 17}));
    // 196.5 + 3 = 199.5, half a point short of the width, like the half point at the left end.
    EXPECT_EQ(knobFrame(1, RangeSliderKnobStyle::square, 200, 20), (SliderRect{196.5, 1.5, 3, 17}));
    EXPECT_EQ(knobFrame(0.5, RangeSliderKnobStyle::square, 200, 20), (SliderRect{98.5, 1.5, 3, 17}));
    // 91.5 + 17 / 2 = 100, the middle of the track.
    EXPECT_EQ(knobFrame(0.5, RangeSliderKnobStyle::circular, 200, 20), (SliderRect{91.5, 1.5, 17, 17}));
    EXPECT_EQ(barHeight(20), 11);     // 17 × 2/3 = 11.33
    EXPECT_EQ(barHeight(18.75), 11);  // 15.75 × 2/3 = 10.5: halves away from zero
    // The width is cut to whole points, and (20 − 11) / 2 = 4.5 centres the bar vertically.
    EXPECT_EQ(barRect(200.7, 20), (SliderRect{0.5, 4.5, 200, 11}));
    // 0.25 × 200 = 50 and 0.75 × 200 = 150, so the selection is 100 wide, shifted by the same half
    // point as the bar.
    EXPECT_EQ(selectedRect({0.25, 0.75}, 200, 20), (SliderRect{50.5, 4.5, 100, 11}));
    // A knob wider than the track sits at its left end.
    EXPECT_EQ(knobFrame(1, RangeSliderKnobStyle::circular, 10, 20).x, 0.5);
}

TEST(RangeSliderGeometry, PointerPositionsAndSnapping) {
    using namespace range_slider;
    RangeSliderSettings settings;
    struct Case {
        double x, width;
        bool snaps;
        double minValue, maxValue;
        std::optional<double> position;
    };
    // The position is x / width, held within 0 and 1. Snapping rounds the value on the slider's
    // scale: 68 / 200 = 0.34 is 3.4 on 0 to 10, so it becomes 3 and the position 0.3. A range of 3
    // to 3 has no width to snap on and keeps 0.34.
    for (const Case c :
         {Case{50, 200, false, 0, 1, 0.25}, Case{-30, 200, false, 0, 1, 0.0}, Case{260, 200, false, 0, 1, 1.0},
          Case{68, 200, true, 0, 10, 0.3}, Case{70, 200, true, 0, 10, 0.4},  // 3.5 rounds away from zero
          Case{90, 200, true, 0, 4, 0.5}, Case{68, 200, true, 3, 3, 0.34}, Case{10, 0, false, 0, 1, std::nullopt},
          Case{NAN, 200, false, 0, 1, std::nullopt}}) {
        settings.snapsToIntegers = c.snaps;
        settings.minValue = c.minValue;
        settings.maxValue = c.maxValue;
        const auto position = positionFromPointer(c.x, c.width, settings);
        // An empty optional must not be dereferenced, so the two sides have to agree on having a
        // value first.
        ASSERT_EQ(position.has_value(), c.position.has_value()) << c.x;
        if (position) {
            EXPECT_DOUBLE_EQ(*position, *c.position) << c.x;
        }
    }
    // A knob dragged past the other takes it along, so the range shrinks to one point and does not
    // turn round.
    EXPECT_EQ(movedKnob({0.2, 0.4}, DraggedSlider::start, 0.7), (SelectionRange{0.7, 0.7}));
    EXPECT_EQ(movedKnob({0.2, 0.4}, DraggedSlider::end, 0.1), (SelectionRange{0.1, 0.1}));
    // The end stays right of the start at 0.2, so the start is left alone.
    EXPECT_EQ(movedKnob({0.2, 0.4}, DraggedSlider::end, 0.9), (SelectionRange{0.2, 0.9}));
}

}  // namespace
