#include "measure/ViewRect.h"

#include <algorithm>
#include <cmath>

namespace viewrect {

bool isInside(QPointF p, const QRectF &r)
{
    return r.left() <= p.x() && p.x() < r.right() && r.top() <= p.y() && p.y() < r.bottom();
}

namespace {

// Overlap lengths on each axis; negative or NaN when there is none.
double overlapX(const QRectF &r, const QRectF &s)
{
    return std::min(r.right(), s.right()) - std::max(r.left(), s.left());
}

double overlapY(const QRectF &r, const QRectF &s)
{
    return std::min(r.bottom(), s.bottom()) - std::max(r.top(), s.top());
}

bool hasNaN(const QRectF &r)
{
    return std::isnan(r.x()) || std::isnan(r.y()) || std::isnan(r.width()) || std::isnan(r.height());
}

// p limited to lo … hi; a NaN p stays NaN (std::max returns its first
// argument when the comparison fails).
double limited(double p, double lo, double hi)
{
    return std::min(std::max(p, lo), hi);
}

} // namespace

bool intersects(const QRectF &r, const QRectF &s)
{
    // std::min and std::max pass over a NaN in their second argument, which
    // would make a NaN rectangle overlap everything.
    if (hasNaN(r) || hasNaN(s))
        return false;
    return overlapX(r, s) > 0 && overlapY(r, s) > 0;
}

double intersectionArea(const QRectF &r, const QRectF &s)
{
    const double x = overlapX(r, s);
    const double y = overlapY(r, s);
    if (!(x > 0 && y > 0) || hasNaN(r) || hasNaN(s))
        return 0;
    return x * y;
}

QPointF nearestPoint(const QRectF &r, QPointF p)
{
    return {limited(p.x(), r.left(), r.right()), limited(p.y(), r.top(), r.bottom())};
}

double distance(QPointF p, const QRectF &r)
{
    return distance(p, nearestPoint(r, p));
}

double distance(QPointF p, QPointF q)
{
    return std::hypot(p.x() - q.x(), p.y() - q.y());
}

bool isFinite(const QRectF &r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

} // namespace viewrect
