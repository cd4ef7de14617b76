#include "app/LongPress.h"

#include <cmath>

void LongPress::press(QPointF at)
{
    origin_ = at;
}

void LongPress::move(QPointF to)
{
    if (!origin_)
        return;
    const QPointF offset = to - *origin_;
    // A distance that is not a number (a broken event) ends the press too.
    const double distance = std::hypot(offset.x(), offset.y());
    if (!(distance <= maximumDistance))
        origin_.reset();
}

void LongPress::release()
{
    origin_.reset();
}

bool LongPress::fire()
{
    if (!origin_)
        return false;
    origin_.reset();
    return true;
}
