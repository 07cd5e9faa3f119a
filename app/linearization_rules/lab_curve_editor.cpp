/*
 * Converts between CIELab lists and view positions and turns pointer and key events into edits of
 * labArray. prepareForDrawing has to run first, because it sets graphSize, which the coordinate
 * functions and the edits depend on. The mouse and Tab choose editingCurrentPoint; drags, arrow
 * keys and Delete then go through moveLabPoint, which writes L* and hands the delegate the whole
 * list. Edits touch labArray alone, so ogLabArray and smoothedLab keep their values.
 */
#include "app/linearization_rules/lab_curve_editor.h"

#include "app/linearization/sampling.h"

#include <cstddef>

using namespace color;
using namespace linearization;

namespace linearization_rules {

using namespace documents;

LabCurveEditor::LabCurveEditor() {
    moclLab.reserve(21);
    for (int i = 0; i <= 20; ++i) {
        // The two ends stop just short of pure white and black; between them L* falls by 5 a step,
        // so i = 1 gives 95 and i = 19 gives 5.
        const double L = i == 0 ? 99.9 : i == 20 ? 0.1 : 100.0 - 5.0 * i;
        moclLab.push_back({5.0 * i, CIELab(L, 0, 0)});
    }
}

void LabCurveEditor::setLabArray(const std::vector<CIELab>& labs) {
    labArray = labXvaluePairs(labs);
    ogLabArray = labArray;
    if (smoothedLab.empty()) smoothedLab = labArray;
}

void LabCurveEditor::updateLabArray(const std::vector<CIELab>& labs) {
    labArray = labXvaluePairs(labs);
    if (ogLabArray.empty()) ogLabArray = labArray;
    if (smoothedLab.empty()) smoothedLab = labArray;
    setNeedsDisplay();
}

std::vector<CIELabXvaluePair> LabCurveEditor::labXvaluePairs(const std::vector<CIELab>& labs) {
    const std::vector<double> xs = linearRamp(static_cast<int>(labs.size()), 0, 100);
    std::vector<CIELabXvaluePair> pairs;
    pairs.reserve(labs.size());
    for (std::size_t i = 0; i < labs.size(); ++i) pairs.push_back({xs[i], labs[i]});
    return pairs;
}

std::vector<CIELab> LabCurveEditor::cieLabValues(const std::vector<CIELabXvaluePair>& pairs) {
    std::vector<CIELab> labs;
    labs.reserve(pairs.size());
    for (const auto& pair : pairs) labs.push_back(pair.y);
    return labs;
}

void LabCurveEditor::moveLabPoint(int index, double viewY) {
    // A plot without height has no L* scale to read a position on.
    if (!graphSize || !(graphSize->height > 0) || index < 0 || index >= static_cast<int>(labArray.size())) return;
    // Only L* is written, so the point keeps its x, a* and b*. The state is complete before the
    // delegate is called, and the delegate gets a separately built list, not labArray itself.
    auto& point = labArray[static_cast<std::size_t>(index)];
    point.y.L = lightnessAtViewY(viewY);
    highlightedPoint = viewPosition(point);
    if (delegate) {
        const bool endPoint = index == 0 || index == static_cast<int>(labArray.size()) - 1;
        delegate->labValuesDidChange(cieLabValues(labArray), endPoint);
    }
}

// Relies on labArray being in ascending x: the scan from the end finds the last point not right of
// x, the scan from the start the first point not left of it. With 21 points in a plot 200 wide,
// the points lie 10 apart from 20 on, so x = 33 falls between 30 and 40 and picks index 1, while x
// = 35 is a tie and picks index 2.
int LabCurveEditor::nearestLabPointIndex(double x) {
    if (labArray.empty() || !graphSize) return 0;
    std::optional<std::size_t> left;
    for (std::size_t i = labArray.size(); i-- > 0;) {
        if (!(viewX(labArray[i].x) > x)) {
            left = i;
            break;
        }
    }
    std::optional<std::size_t> right;
    for (std::size_t i = 0; i < labArray.size(); ++i) {
        if (!(viewX(labArray[i].x) < x)) {
            right = i;
            break;
        }
    }
    if (!left || !right) return 0;
    const double leftDistance = x - viewX(labArray[*left].x);
    const double rightDistance = viewX(labArray[*right].x) - x;
    const std::size_t nearest = leftDistance < rightDistance ? *left : *right;
    highlightedPoint = viewPosition(labArray[nearest]);
    if (delegate) delegate->labPointSelected(static_cast<int>(nearest));
    return static_cast<int>(nearest);
}

void LabCurveEditor::prepareForDrawing(LabViewSize bounds) {
    if (ogLabArray.empty()) ogLabArray = moclLab;
    if (labArray.empty()) labArray = moclLab;
    if (smoothedLab.empty()) smoothedLab = moclLab;
    // Bounds of 40 or less in a direction leave a size of zero or below, which is why moveLabPoint
    // checks the height before dividing by it.
    graphSize = LabViewSize{bounds.width - 2 * inset, bounds.height - 2 * inset};
}

double LabCurveEditor::viewX(double x) const {
    return inset + graphSize->width * x / 100;
}

double LabCurveEditor::viewYOfL(double L) const {
    return inset + graphSize->height * L / 100;
}

// Zero lies at mid-height. In a plot 200 high, an a* of 50 is drawn 50 above the middle, or 500
// above it with abZoom, which is outside the plot.
double LabCurveEditor::viewYOfAB(double ab) const {
    const double span = abZoom ? 20 : 200;
    return inset + graphSize->height / 2 + ab * graphSize->height / span;
}

LabViewPoint LabCurveEditor::viewPosition(const CIELabXvaluePair& pair) const {
    return {viewX(pair.x), viewYOfL(pair.y.L)};
}

// Inverse of viewYOfL: with a height of 200, y = 120 gives L* 50. Positions below the inset give
// negative values and those above the plot more than 100.
double LabCurveEditor::lightnessAtViewY(double viewY) const {
    return (viewY - inset) / graphSize->height * 100;
}

std::vector<std::string> LabCurveEditor::abAxisLabels() const {
    const int step = abZoom ? 2 : 20;
    std::vector<std::string> labels;
    for (int i = 1; i <= 10; ++i) labels.push_back(std::to_string(-5 * step + step * i));
    return labels;
}

bool LabCurveEditor::highlightVisible(LabViewSize bounds) const {
    const bool insideX = highlightedPoint.x > 0 && highlightedPoint.x < bounds.width;
    const bool insideY = highlightedPoint.y > 0 && highlightedPoint.y < bounds.height;
    return insideX || insideY;
}

void LabCurveEditor::mouseDownOrUp(LabViewPoint pointer) {
    // Set before the search, which replaces it with the found point's position. When x lies
    // outside the points, the dot stays at the pointer and index 0 becomes current.
    highlightedPoint = pointer;
    editingCurrentPoint = nearestLabPointIndex(pointer.x);
}

void LabCurveEditor::mouseDragged(LabViewPoint pointer, LabViewSize bounds) {
    // Dragging out through the top or bottom edge flattens the point instead of moving it; a first
    // or last point then stays as it is.
    if (!(pointer.y > 0 && pointer.y < bounds.height)) {
        flattenCurrentPoint();
        return;
    }
    if (!graphSize || editingCurrentPoint < 0 || editingCurrentPoint >= static_cast<int>(labArray.size())) return;
    highlightedPoint = pointer;
    moveLabPoint(editingCurrentPoint, pointer.y);
}

bool LabCurveEditor::keyDown(LabViewKey key, bool shift) {
    if (!graphSize) return false;
    const int count = static_cast<int>(labArray.size());
    const bool inside = editingCurrentPoint >= 0 && editingCurrentPoint < count;
    switch (key) {
        case LabViewKey::tab: {
            if (count == 0) return true;
            // An index left outside by a shorter list starts again at the first point, or at the
            // last with Shift; otherwise Tab wraps round at both ends.
            if (!inside) {
                editingCurrentPoint = shift ? count - 1 : 0;
            } else if (shift) {
                editingCurrentPoint = editingCurrentPoint == 0 ? count - 1 : editingCurrentPoint - 1;
            } else {
                editingCurrentPoint = editingCurrentPoint == count - 1 ? 0 : editingCurrentPoint + 1;
            }
            activePoint = viewPosition(labArray[static_cast<std::size_t>(editingCurrentPoint)]);
            if (delegate) delegate->labPointSelected(editingCurrentPoint);
            highlightedPoint = activePoint;
            return true;
        }
        case LabViewKey::deleteKey:
            flattenCurrentPoint();
            return true;
        case LabViewKey::downArrow:
        case LabViewKey::upArrow: {
            if (!inside) return true;
            // The step is in view points, not L*: in a plot 200 high one press changes L* by 0.5,
            // and by 5 with Shift.
            const double step = (shift ? 10 : 1) * (key == LabViewKey::upArrow ? 1 : -1);
            // Read afresh from the array, so that a mouse edit made since the last key press is
            // the starting point.
            activePoint = viewPosition(labArray[static_cast<std::size_t>(editingCurrentPoint)]);
            activePoint.y += step;
            moveLabPoint(editingCurrentPoint, activePoint.y);
            return true;
        }
    }
    return false;
}

// Both neighbours must exist, so a list of fewer than three points has no interior point.
bool LabCurveEditor::currentIsInterior() const {
    return editingCurrentPoint > 0 && editingCurrentPoint < static_cast<int>(labArray.size()) - 1;
}

void LabCurveEditor::flattenCurrentPoint() {
    if (!graphSize || !currentIsInterior()) return;
    const auto i = static_cast<std::size_t>(editingCurrentPoint);
    const CIELab& previous = labArray[i - 1].y;
    const CIELab& next = labArray[i + 1].y;
    CIELab& point = labArray[i].y;
    point = CIELab((previous.L + next.L) / 2, (previous.a + next.a) / 2, (previous.b + next.b) / 2);
    activePoint = viewPosition(labArray[i]);
    highlightedPoint = activePoint;
    // The mean is already stored; passing its own view position through moveLabPoint gives the
    // same L* back, up to rounding, and informs the delegate.
    moveLabPoint(editingCurrentPoint, activePoint.y);
}

}  // namespace linearization_rules
