// Lets the smooth-curve control-point computation work directly on Qt's point type, so a view can hand it the
// view positions it paints.
#pragma once

#include "app/linearization/smooth_cubic_curve.h"

#include <QPointF>

template <>
struct linearization::CubicCurvePointTraits<QPointF> {
    static double x(const QPointF& p) { return p.x(); }
    static double y(const QPointF& p) { return p.y(); }
    static QPointF make(double x, double y) { return QPointF(x, y); }
};
