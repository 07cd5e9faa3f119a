// The geometry and pointer rules of the two-knob range slider, without a display. Positions are fractions 0 … 1
// of the track width; rectangles are in unflipped view points (origin bottom left). RangeSlider
// (range_slider.h) paints these rectangles and applies the selections these rules answer.
#pragma once

#include <optional>

namespace linearization {

struct SelectionRange {
    double start = 0;
    double end = 1;
    friend bool operator==(const SelectionRange&, const SelectionRange&) = default;
};

enum class DraggedSlider { start, end };
enum class RangeSliderKnobStyle { square, circular };
enum class RangeSliderColorStyle { grayscale, aqua };

struct SliderRect {
    double x = 0, y = 0, width = 0, height = 0;
    double midX() const { return x + width / 2; }
    // Half-open, as a press on a shared edge belongs to one rectangle only.
    bool contains(double px, double py) const { return px >= x && px < x + width && py >= y && py < y + height; }
    friend bool operator==(const SliderRect&, const SliderRect&) = default;
};

// The settings the pointer rules read, and the knob the pointer drives.
struct RangeSliderSettings {
    double minValue = 0;           // lower end of the value scale (for snapping)
    double maxValue = 1;           // upper end of the value scale (for snapping)
    bool snapsToIntegers = false;  // positions snap to multiples of 1 / (maxValue − minValue)
    bool allowClicksOnBarToMoveSliders = true;
    RangeSliderColorStyle colorStyle = RangeSliderColorStyle::grayscale;
    RangeSliderKnobStyle knobStyle = RangeSliderKnobStyle::square;
    std::optional<DraggedSlider> currentSliderDragging;
};

namespace range_slider {

// Knob width: 3.5 for square knobs, height − 3 for circular ones.
double knobWidth(RangeSliderKnobStyle style, double height);
// The knob at position p, kept inside the track, each edge on whole points plus 0.5.
SliderRect knobFrame(double position, RangeSliderKnobStyle style, double width, double height);
// Bar height: two thirds of height − 3, rounded to whole points.
double barHeight(double height);
SliderRect barRect(double width, double height);
SliderRect selectedRect(const SelectionRange& selection, double width, double height);

// The position of a pointer x: x / width within 0 … 1, snapped when the settings say so (no snapping while
// maxValue equals minValue). None for a view without width.
std::optional<double> positionFromPointer(double x, double width, const RangeSliderSettings& settings);

// The selection after moving one knob to v: the other knob is pushed along, never passed.
SelectionRange movedKnob(const SelectionRange& selection, DraggedSlider knob, double v);

// A press at (x, y): inside a knob chooses it; elsewhere, with clicks on the bar allowed, the knob whose centre
// is nearer in x (the end knob on a tie) is chosen and moved there; otherwise none is chosen. Sets
// settings.currentSliderDragging; the new selection when a knob moved.
std::optional<SelectionRange> mouseDown(double x, double y, double width, double height,
                                        const SelectionRange& selection, RangeSliderSettings& settings);
// A drag to x moves the chosen knob there.
std::optional<SelectionRange> mouseDragged(double x, double width, const SelectionRange& selection,
                                           const RangeSliderSettings& settings);

}  // namespace range_slider

}  // namespace linearization
