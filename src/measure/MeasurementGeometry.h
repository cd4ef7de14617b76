#pragma once

// Small helpers of mark geometry shared by the views and the statistics.

#include "base/Vec3.h"

#include <QPointF>

#include <array>
#include <cstdint>

// Distance in view points from p to the segment a–b (a point when a = b).
double distanceToSegment(QPointF p, QPointF a, QPointF b);

enum class RoundingRule {
    toNearestOrAwayFromZero,
    toNearestOrEven,
    up,
    down,
    towardZero,
    awayFromZero,
};

// Each component rounded by the rule. Callers pass coordinates inside a
// volume; a NaN still becomes 0 and a huge value is held at ±2⁶² rather
// than converted out of range.
std::array<std::int64_t, 3> roundedIndices(Vec3 coordinate, RoundingRule rule);
