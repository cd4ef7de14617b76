/*
 * Checks the distance from a point to a line through the cursor, including directions without a
 * usable length.
 */
#include "pane/ReferenceLimb.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct DistanceCase {
    const char *name;
    QPointF direction;
    QPointF point;
    double expected;
};

TEST(ReferenceLimb, DistanceIsPerpendicularAndSafeForALineWithoutLength)
{
    const QPointF cursor(10, 10);
    // The offset from the cursor to (13, 14) is (3, 4). Along (1, 0) only the 4 across the line
    // counts; with a zero or NaN direction the result is sqrt(9 + 16) = 5.
    const DistanceCase cases[] = {
        {"across a unit line", {1, 0}, {13, 14}, 4},
        {"along it", {1, 0}, {25, 10}, 0},
        {"a direction longer than one is measured as its unit", {0, 3}, {13, 30}, 3},
        {"a line without length: the distance from the cursor", {0, 0}, {13, 14}, 5},
        {"the cursor itself", {0, 0}, {10, 10}, 0},
        {"a direction that is no number: the distance from the cursor", {std::nan(""), 0}, {13, 14}, 5},
    };
    for (const DistanceCase &c : cases) {
        const ReferenceLimb limb(Pane::axial, c.direction);
        EXPECT_NEAR(limb.distance(c.point, cursor), c.expected, 1e-12) << c.name;
    }
}

} // namespace
