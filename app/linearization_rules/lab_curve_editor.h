// The state and editing rules of the Lab curve view, without a display: the measured step wedge as L*, a*, b*
// against the step position, the curves drawn with it, the view coordinates of every value, the point picked
// by the mouse or the keyboard and how an edit moves it. HMLabView (hm_lab_view.h) paints this state and feeds
// it the pointer and the keys.
//
// Coordinates are unflipped view points: the origin is the bottom-left corner and y grows upwards. The plot
// area starts at (inset, inset) = (20, 20) and is `graphSize` large: the bounds less 40 in each direction.
#pragma once

#include "app/color/color_values.h"
#include "shared/documents/cielab.h"

#include <optional>
#include <string>
#include <vector>

namespace linearization_rules {

// Receives the edits and point selections of a Lab curve view.
class HMLabViewDelegate {
public:
    virtual ~HMLabViewDelegate() = default;
    // The whole edited list after an edit; `endPointChanged` when the edited point is the first or the last.
    virtual void labValuesDidChange(const std::vector<documents::CIELab>& labValues, bool endPointChanged) = 0;
    // The index of the point that became current.
    virtual void labPointSelected(int index) = 0;
};

// A position in unflipped view points.
struct LabViewPoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const LabViewPoint&, const LabViewPoint&) = default;
};

struct LabViewSize {
    double width = 0;
    double height = 0;
    friend bool operator==(const LabViewSize&, const LabViewSize&) = default;
};

// The keys the view reads (Delete stands for both Backspace and forward Delete).
enum class LabViewKey { tab, deleteKey, downArrow, upArrow };

class LabCurveEditor {
public:
    LabCurveEditor();
    virtual ~LabCurveEditor() = default;
    LabCurveEditor(const LabCurveEditor&) = default;
    LabCurveEditor& operator=(const LabCurveEditor&) = default;

    HMLabViewDelegate* delegate = nullptr;      // not owned
    std::vector<color::CIELabXvaluePair> ogLabArray;   // the measured points as last set; drawn with a* and b*
    std::vector<color::CIELabXvaluePair> labArray;     // the editable measured points
    std::vector<color::CIELabXvaluePair> smoothedLab;  // drawn as a smooth curve
    std::vector<color::CIELabXvaluePair> linearLab;    // linear reference
    std::vector<color::CIELabXvaluePair> targetLab;    // target
    int editingCurrentPoint = 0;                // index into labArray; may lie outside it after a shorter list was set
    LabViewPoint activePoint;                   // view position the keyboard moves start from
    LabViewPoint highlightedPoint;              // view position of the highlight dot
    std::optional<LabViewSize> graphSize;       // plot size; absent until the first drawing
    double inset = 20;
    bool abZoom = false;                    // a* and b* drawn ten times larger (±10 span the plot instead of ±100)
    std::vector<color::CIELabXvaluePair> moclLab;  // placeholder: 21 steps, L* 99.9, 95, 90, …, 5, 0.1

    // `labArray` and `ogLabArray` become the list, `smoothedLab` too while it is empty. Asks for no redisplay.
    void setLabArray(const std::vector<documents::CIELab>& labs);
    // `labArray` becomes the list; `ogLabArray` and `smoothedLab` take it only while empty; then a redisplay.
    void updateLabArray(const std::vector<documents::CIELab>& labs);

    // n values at x = 100·i/(n − 1); a single value at x = 0.
    static std::vector<color::CIELabXvaluePair> labXvaluePairs(const std::vector<documents::CIELab>& labs);
    static std::vector<documents::CIELab> cieLabValues(const std::vector<color::CIELabXvaluePair>& pairs);

    // Sets the point's L* from a view y (unclamped), puts the highlight on it and tells the delegate. Nothing
    // for an index outside labArray, before the first drawing or in a plot without height.
    void moveLabPoint(int index, double viewY);
    // The point nearest in x to a view x (a tie goes to the right-hand point). 0 with an empty list, or when the
    // x lies left of the first or right of the last point: then nothing else happens; otherwise the highlight
    // moves onto the point and the delegate hears of it.
    int nearestLabPointIndex(double viewX);

    // ---- drawing support ----
    // Puts the placeholder into every empty one of ogLabArray, labArray and smoothedLab (it stays there) and
    // fixes graphSize for view bounds of this size.
    void prepareForDrawing(LabViewSize bounds);
    double viewX(double x) const;                                   // needs graphSize
    double viewYOfL(double L) const;                                // needs graphSize
    double viewYOfAB(double ab) const;                              // needs graphSize
    LabViewPoint viewPosition(const color::CIELabXvaluePair& pair) const;  // (viewX(x), viewYOfL(L))
    double lightnessAtViewY(double viewY) const;
    // The a*/b* value of the horizontal grid lines 1 to 10, as labelled on the right: "-80" … "100", or with
    // abZoom "-8" … "10".
    std::vector<std::string> abAxisLabels() const;
    // Whether the highlight dot is drawn in a view of this size: unless it lies outside in both directions.
    bool highlightVisible(LabViewSize bounds) const;

    // ---- events (positions in unflipped view points); each answers whether the view should redisplay ----
    void mouseDownOrUp(LabViewPoint pointer);
    void mouseDragged(LabViewPoint pointer, LabViewSize bounds);
    bool keyDown(LabViewKey key, bool shift);

protected:
    // Called when the state asks for a redisplay of its own accord (updateLabArray); the widget repaints.
    virtual void setNeedsDisplay() {}

private:
    bool currentIsInterior() const;
    // Sets the current interior point to its neighbours' mean and moves it through moveLabPoint.
    void flattenCurrentPoint();
};

}  // namespace linearization_rules
