/*
 * Supplies the timing of an expansion, where zero means no animation and the curve's last point
 * must be (1, 1).
 */
#include "browser/BrowserExpansion.h"

#include <QPointF>

std::chrono::milliseconds expansionDuration(bool reduceMotion)
{
    return reduceMotion ? std::chrono::milliseconds(0) : std::chrono::milliseconds(160);
}

QEasingCurve expansionEasing()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}
