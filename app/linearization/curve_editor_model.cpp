#include "app/linearization/curve_editor_model.h"

#include "app/linearization/sampling.h"

#include <algorithm>
#include <cmath>

namespace linearization {

namespace {

bool isFinitePoint(const point& p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

}  // namespace

void CurveEditorModel::setSize(double width, double height) {
    maxX_ = width;
    maxY_ = height;
}

std::vector<point> CurveEditorModel::defaultCurve(double maxX, double maxY) {
    return {point{0, 0}, point{maxX / 4, maxY / 4}, point{maxX / 2, maxY / 2}, point{maxX * 3 / 4, maxY * 3 / 4},
            point{maxX, maxY}};
}

std::optional<std::vector<double>> CurveEditorModel::outputCurve(const std::vector<point>& points, double maxX,
                                                                 double maxY) {
    if (points.size() < 2 || !(maxX > 0) || !(maxY > 0)) return std::nullopt;
    std::vector<double> px;
    std::vector<double> py;
    px.reserve(points.size());
    py.reserve(points.size());
    for (const point& p : points) {
        px.push_back(p.x / maxX * 100);
        py.push_back(p.y / maxY * 100);
    }

    // The dense curve: the smooth curve through three points or more; two points give the straight line
    // between them, so an identity curve of two points stays the identity.
    std::vector<point> dense;
    if (points.size() == 2) {
        dense = {point{px[0], std::max(py[0], 0.0)}, point{px[1], std::max(py[1], 0.0)}};
    } else {
        const HMBezierCurveD curve(px, py);
        const std::vector<double>& cx = *curve.outputXArray;
        const std::vector<double>& cy = *curve.outputYArray;
        dense.reserve(cx.size());
        for (std::size_t i = 0; i < cx.size() && i < cy.size(); ++i) dense.push_back(point{cx[i], cy[i]});
        // The sampler steps by repeated addition and can stop just short of the last point; the curve still
        // ends there, so the diagonal's output is the exact straight line.
        const point end{px.back(), std::max(py.back(), 0.0)};
        if (dense.empty() || !(dense.back() == end)) dense.push_back(end);
    }
    if (dense.size() < 2 || !std::all_of(dense.begin(), dense.end(), isFinitePoint)) return std::nullopt;

    // Points dragged past their neighbours make the curve run backwards; it is read as a function of x.
    std::stable_sort(dense.begin(), dense.end(), [](const point& a, const point& b) { return a.x < b.x; });
    if (!(dense.back().x > dense.front().x)) return std::nullopt;

    std::vector<double> times;
    std::vector<double> values;
    times.reserve(dense.size());
    values.reserve(dense.size());
    for (const point& p : dense) {
        times.push_back(p.x);
        values.push_back(p.y);
    }
    HMInterpolateD interpolator;
    interpolator.interpolationStepValue = 1.0 / static_cast<double>(outputCount);
    interpolator.interpolate(normalizedToUnitRange(times), values, linearInterpolationType);
    return interpolator.outputArray;
}

void CurveEditorModel::prepareDrawing() {
    if (curveControlPoints.empty()) curveControlPoints = defaultCurve(maxX_, maxY_);
    xs.clear();
    ys.clear();
    for (const point& p : curveControlPoints) {
        xs.push_back(p.x / maxX_ * 100);
        ys.push_back(p.y / maxY_ * 100);
    }
    std::optional<std::vector<double>> output = outputCurve(curveControlPoints, maxX_, maxY_);
    if (!output) return;
    outputCurveArray = std::move(*output);
    if (delegate) delegate->curveDidChange();
}

void CurveEditorModel::readOut(point p) const {
    if (delegate) delegate->curvePointDidChange(p.x, p.y);
}

bool CurveEditorModel::outside(point p) const {
    return p.x < 0 || p.x > maxX_ || p.y < 0 || p.y > maxY_;
}

void CurveEditorModel::moveControlPoint(std::size_t index, point to) {
    if (curveControlPoints.empty()) return;
    if (index >= curveControlPoints.size()) {
        curveControlPoints.front() = to;
        return;
    }
    curveControlPoints[index] = to;
    readOut(point{std::min(std::max(to.x, 0.0), maxX_), to.y});
}

void CurveEditorModel::addControlPoint(point at) {
    if (!(at.y > 0 && at.y < maxY_)) return;
    curveControlPoints.push_back(at);
    std::stable_sort(curveControlPoints.begin(), curveControlPoints.end(),
                     [](const point& a, const point& b) { return a.x < b.x; });
    // A point on its predecessor's x goes; the walk then goes on from the point that followed it, so of three
    // points on one x two stay.
    for (std::size_t i = 1; i < curveControlPoints.size(); ++i)
        if (curveControlPoints[i].x == curveControlPoints[i - 1].x)
            curveControlPoints.erase(curveControlPoints.begin() + static_cast<std::ptrdiff_t>(i));
}

void CurveEditorModel::mouseDown(point at) {
    if (curveControlPoints.empty()) return;
    bool hit = false;
    for (std::size_t i = 0; i < curveControlPoints.size(); ++i) {
        const point& p = curveControlPoints[i];
        if (std::fabs(p.x - at.x) < hitDistance && std::fabs(p.y - at.y) < hitDistance) {
            activePoint = at;
            readOut(at);
            currentIndex = i;
            hit = true;
        }
    }
    if (!hit) currentIndex = 0;
    readOut(curveControlPoints[currentIndex]);
}

void CurveEditorModel::mouseDragged(point at) {
    if (curveControlPoints.empty()) return;
    activePoint = at;
    moveControlPoint(currentIndex, at);
    readOut(at);
}

void CurveEditorModel::mouseUp(point at) {
    if (curveControlPoints.empty()) return;
    if (!outside(at)) {
        moveControlPoint(currentIndex, at);
        return;
    }
    // Dragged out of the plot: an inner point is removed; the end points stay where they were dragged.
    if (currentIndex == 0 || currentIndex + 1 >= curveControlPoints.size()) return;
    curveControlPoints.erase(curveControlPoints.begin() + static_cast<std::ptrdiff_t>(currentIndex));
    activePoint = currentIndex < curveControlPoints.size() ? curveControlPoints[currentIndex] : point{};
}

void CurveEditorModel::rightMouseUp(point at) {
    if (curveControlPoints.empty()) return;
    addControlPoint(at);
}

void CurveEditorModel::keyDown(Key key, bool shift) {
    if (curveControlPoints.empty()) return;
    const std::size_t count = curveControlPoints.size();
    const double step = shift ? 10 : 1;
    switch (key) {
        case Key::tab:
            if (shift)
                currentIndex = currentIndex == 0 || currentIndex > count ? count - 1 : currentIndex - 1;
            else
                currentIndex = currentIndex + 1 < count ? currentIndex + 1 : 0;
            activePoint = curveControlPoints[currentIndex];
            readOut(activePoint);
            return;
        case Key::right:
            activePoint.x += step;
            break;
        case Key::left:
            activePoint.x -= step;
            break;
        case Key::up:
            activePoint.y += step;
            break;
        case Key::down:
            activePoint.y -= step;
            break;
        case Key::deleteKey:
            if (currentIndex >= count) return;
            curveControlPoints.erase(curveControlPoints.begin() + static_cast<std::ptrdiff_t>(currentIndex));
            if (currentIndex < curveControlPoints.size()) {
                activePoint = curveControlPoints[currentIndex];
                moveControlPoint(currentIndex, activePoint);
            } else {
                // The last point went: the list keeps its length, with a point at the origin at both ends.
                activePoint = point{};
                curveControlPoints.push_back(point{});
                moveControlPoint(0, point{});
            }
            return;
    }
    moveControlPoint(currentIndex, activePoint);
}

}  // namespace linearization
