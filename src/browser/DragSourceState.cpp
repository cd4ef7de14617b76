/*
 * Tells clicks from drags by the press point in origin_, which move() measures from and release()
 * clears.
 */
#include "browser/DragSourceState.h"

#include <cmath>

void DragSourceState::press(QPointF point)
{
    origin_ = point;
}

void DragSourceState::rightPress(QPointF point)
{
    if (config_ && config_->hasModifiedItem)
        origin_ = point;
}

std::optional<DragSourceState::Payload> DragSourceState::move(QPointF point, bool modified) const
{
    if (!origin_)
        return std::nullopt;
    const QPointF delta = point - *origin_;
    // Negated so that a NaN distance counts as not reached. A move by (2, 2) is about 2.83 and
    // stays a press.
    if (!(std::hypot(delta.x(), delta.y()) >= threshold))
        return std::nullopt;
    if (!config_)
        return std::nullopt;
    return modified && config_->hasModifiedItem ? Payload::modifiedItem : Payload::item;
}

bool DragSourceState::release(bool inside)
{
    // Evaluated before the reset, which clears origin_.
    const bool clicks = origin_ && inside && config_ && config_->hasClick;
    origin_.reset();
    return clicks;
}
