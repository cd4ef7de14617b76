/*
 * Measures how far a view point lies from a segment and turns patient or voxel coordinates into
 * whole indices, with degenerate and non-finite input given defined results.
 */
#include "measure/MeasurementGeometry.h"

#include <algorithm>
#include <cmath>

double distanceToSegment(QPointF p, QPointF a, QPointF b)
{
    const QPointF d = b - a;
    // The floor on the squared length avoids 0/0 when a equals b: t becomes 0 and the distance is
    // to a. For a = (0,0), b = (10,0), p = (5,3), t is 50/100 and the result 3.
    double t = QPointF::dotProduct(p - a, d) / std::max(QPointF::dotProduct(d, d), 0.000001);
    // Written as a negation so that a NaN t also becomes 0.
    if (!(t >= 0))
        t = 0;
    else if (t > 1)
        t = 1;
    const QPointF offset = p - a - d * t;
    return std::hypot(offset.x(), offset.y());
}

namespace {

float rounded(float v, RoundingRule rule)
{
    if (!std::isfinite(v))
        return v;
    switch (rule) {
    case RoundingRule::toNearestOrAwayFromZero:
        return std::round(v);
    case RoundingRule::toNearestOrEven:
        // remainder() rounds its quotient to even whatever the rounding mode.
        return v - std::remainder(v, 1.f);
    case RoundingRule::up:
        return std::ceil(v);
    case RoundingRule::down:
        return std::floor(v);
    case RoundingRule::towardZero:
        return std::trunc(v);
    case RoundingRule::awayFromZero:
        return v < 0 ? std::floor(v) : std::ceil(v);
    }
    return v;
}

} // namespace

std::array<std::int64_t, 3> roundedIndices(Vec3 coordinate, RoundingRule rule)
{
    constexpr float limit = 4611686018427387904.f; // 2⁶²
    std::array<std::int64_t, 3> result{};
    for (int axis = 0; axis < 3; ++axis) {
        const float r = rounded(coordinate[axis], rule);
        // NaN is tested first because clamp would let it through to an undefined integer
        // conversion.
        result[std::size_t(axis)] = std::isnan(r) ? 0 : std::int64_t(std::clamp(r, -limit, limit));
    }
    return result;
}
