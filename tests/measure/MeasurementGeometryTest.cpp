/*
 * Checks two numeric helpers: the distance from a point to a segment, and the rounding of
 * coordinates to voxel indices under each rule, including values no integer can hold.
 */
#include "measure/MeasurementGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(MeasurementGeometry, DistanceToASegmentInViewPoints)
{
    const QPointF a(0, 0);
    const QPointF b(10, 0);
    EXPECT_DOUBLE_EQ(distanceToSegment({5, 3}, a, b), 3);
    EXPECT_DOUBLE_EQ(distanceToSegment({-3, 4}, a, b), 5) << "beyond a";
    EXPECT_DOUBLE_EQ(distanceToSegment({13, -4}, a, b), 5) << "beyond b";
    // Equal ends leave no direction to project on, so the plain distance √(9 + 16) = 5 remains.
    EXPECT_DOUBLE_EQ(distanceToSegment({3, 4}, a, a), 5) << "a point";
    const double notANumber = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(std::isnan(distanceToSegment({notANumber, 0}, a, b)));
}

TEST(MeasurementGeometry, RoundedIndicesByRule)
{
    struct Case {
        RoundingRule rule;
        std::array<std::int64_t, 3> expected;
    };
    // The two halves of opposite sign separate the rules for ties and direction; 3.2 separates
    // rounding up from rounding to nearest.
    const Vec3 c{2.5f, -2.5f, 3.2f};
    const Case cases[] = {
        {RoundingRule::toNearestOrAwayFromZero, {3, -3, 3}},
        {RoundingRule::toNearestOrEven, {2, -2, 3}},
        {RoundingRule::up, {3, -2, 4}},
        {RoundingRule::down, {2, -3, 3}},
        {RoundingRule::towardZero, {2, -2, 3}},
        {RoundingRule::awayFromZero, {3, -3, 4}},
    };
    for (const Case &k : cases)
        EXPECT_EQ(roundedIndices(c, k.rule), k.expected) << int(k.rule);
    EXPECT_EQ(roundedIndices({3.5f, 0, 0}, RoundingRule::toNearestOrEven)[0], 4);

    // Never an undefined conversion, whatever a damaged file holds.
    const float notANumber = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Casting NaN or an out-of-range float to an integer is undefined in C++, so NaN becomes 0 and
    // the rest is clamped to ±2⁶².
    const auto damaged = roundedIndices({notANumber, inf, -1e30f}, RoundingRule::down);
    EXPECT_EQ(damaged[0], 0);
    EXPECT_EQ(damaged[1], std::int64_t(1) << 62);
    EXPECT_EQ(damaged[2], -(std::int64_t(1) << 62));
}
