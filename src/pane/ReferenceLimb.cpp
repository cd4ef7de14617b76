/*
 * Measures how far a view point lies from a line through the cursor.
 */
#include "pane/ReferenceLimb.h"

#include <cmath>

double ReferenceLimb::distance(QPointF point, QPointF cursor) const
{
    const QPointF offset = point - cursor;
    const double length = std::hypot(direction.x(), direction.y());
    // Written as a negation so that a NaN length also ends here.
    if (!(length > 0))
        return std::hypot(offset.x(), offset.y());
    // Cross product over length: direction (3, 4) and offset (5, 0) give |5·4 − 0·3| / 5 = 4.
    return std::fabs(offset.x() * direction.y() - offset.y() * direction.x()) / length;
}
