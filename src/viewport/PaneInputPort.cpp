/*
 * Measures a point's perpendicular distance from the endless line through the pivot.
 */
#include "viewport/PaneInputPort.h"

#include <cmath>

double IntersectionLimb::distance(QPointF p, QPointF pivot) const
{
    const QPointF v = p - pivot;
    const double length = std::hypot(direction.x(), direction.y());
    // Negated so NaN also lands here, avoiding a division by zero.
    if (!(length > 0))
        return std::hypot(v.x(), v.y());
    return std::abs(v.x() * direction.y() - v.y() * direction.x()) / length;
}
