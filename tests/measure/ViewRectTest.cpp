/*
 * Pins the rectangle helpers to two edge conventions. Containment is half-open, so a point on an
 * edge shared by adjoining rectangles belongs to just one of them, while nearest point and
 * distance count the far edges in. Overlap needs a positive area. NaN input has to come out as
 * false, zero area or NaN, not as a plausible position.
 */
#include "measure/ViewRect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace viewrect;

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

} // namespace

TEST(ViewRect, InsideIncludesTheNearEdgesAndExcludesTheFarOnes)
{
    const QRectF r(10, 20, 30, 40);
    struct Case {
        QPointF p;
        bool inside;
    };
    const Case cases[] = {
        {{10, 20}, true},        // top-left corner
        {{39.999, 59.999}, true},
        {{40, 30}, false},       // right edge belongs to the neighbour
        {{20, 60}, false},       // bottom edge too
        {{9.999, 30}, false},
        {{notANumber, 30}, false},
        {{20, notANumber}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isInside(c.p, r), c.inside) << c.p.x() << ", " << c.p.y();
}

TEST(ViewRect, RectanglesIntersectOnlyWithAnOverlapOfPositiveArea)
{
    const QRectF r(0, 0, 10, 10);
    EXPECT_FALSE(intersects(r, QRectF(10, 0, 5, 5))) << "shared edge";
    EXPECT_FALSE(intersects(r, QRectF(10, 10, 5, 5))) << "shared corner";
    EXPECT_FALSE(intersects(r, QRectF(2, 2, 0, 5))) << "no width";
    EXPECT_TRUE(intersects(r, QRectF(9.5, 3, 5, 5)));
    // The overlap runs from x 9.5 to 10 and y 3 to 8, so 0.5 × 5.
    EXPECT_DOUBLE_EQ(intersectionArea(r, QRectF(9.5, 3, 5, 5)), 0.5 * 5);
    EXPECT_DOUBLE_EQ(intersectionArea(r, QRectF(2, 2, 3, 4)), 12) << "contained";
    EXPECT_EQ(intersectionArea(r, QRectF(10, 0, 5, 5)), 0);
    EXPECT_FALSE(intersects(r, QRectF(notANumber, 0, 5, 5)));
    EXPECT_EQ(intersectionArea(r, QRectF(notANumber, 0, 5, 5)), 0);
}

TEST(ViewRect, NearestPointClampsIntoTheRectangleFarEdgesIncluded)
{
    const QRectF r(10, 20, 30, 40);
    EXPECT_EQ(nearestPoint(r, QPointF(0, 0)), QPointF(10, 20));
    EXPECT_EQ(nearestPoint(r, QPointF(100, 30)), QPointF(40, 30));
    EXPECT_EQ(nearestPoint(r, QPointF(25, 100)), QPointF(25, 60));
    EXPECT_EQ(nearestPoint(r, QPointF(25, 30)), QPointF(25, 30));
    EXPECT_EQ(distance(QPointF(25, 30), r), 0);
    EXPECT_EQ(distance(QPointF(40, 60), r), 0) << "the far corner belongs to the rectangle here";
    // The nearest point is the corner (40, 60), 3 across and 4 down from the point, so the
    // distance is 5.
    EXPECT_DOUBLE_EQ(distance(QPointF(43, 64), r), 5);
}

TEST(ViewRect, NaNPointsStayNaNInsteadOfLandingOnAnEdge)
{
    const QRectF r(10, 20, 30, 40);
    // Comparisons with NaN are false, so a clamp made of minimum and maximum can quietly return an
    // edge, depending on the order of its arguments. Both coordinates are checked because each is
    // clamped on its own.
    const QPointF q = nearestPoint(r, QPointF(notANumber, notANumber));
    EXPECT_TRUE(std::isnan(q.x()));
    EXPECT_TRUE(std::isnan(q.y()));
    EXPECT_TRUE(std::isnan(distance(QPointF(notANumber, 30), r)));
    EXPECT_FALSE(isFinite(QRectF(0, 0, std::numeric_limits<double>::infinity(), 1)));
    EXPECT_TRUE(isFinite(r));
}
