/*
 * Checks how a planar outline in space is reduced to two dimensions by dropping one coordinate
 * axis, and how points are then sorted into inside and outside. The first test pins which two axes
 * remain for a given normal; the second probes an L-shaped outline from several sides and two
 * empty contours, which contain nothing.
 */
#include "measure/PlanarContour.h"

#include <gtest/gtest.h>

TEST(PlanarContour, FlattensOntoTheAxesLeastAlignedWithTheNormal)
{
    struct Case {
        Vec3 normal;
        int x, y;
    };
    // The kept axes follow the dropped one in cyclic order, so dropping axis 1 gives 2 then 0, not
    // 0 then 2.
    const Case cases[] = {
        {{0, 0, 1}, 0, 1},
        {{0, 0, -1}, 0, 1},
        {{1, 0, 0}, 1, 2},
        {{0, 1, 0}, 2, 0},
        {{0.6f, 0.8f, 0}, 2, 0},
        {{0.7071f, 0.7071f, 0}, 1, 2}, // a tie keeps x
        {{0.5f, 0.5f, 0.5f}, 1, 2},
    };
    for (const Case &c : cases) {
        const PlanarContour contour(std::vector<Vec3>{{1, 2, 3}}, c.normal);
        EXPECT_EQ(contour.x, c.x) << c.normal.x << ' ' << c.normal.y << ' ' << c.normal.z;
        EXPECT_EQ(contour.y, c.y);
    }
    const PlanarContour sagittal(std::vector<Vec3>{{1, 2, 3}}, {1, 0, 0});
    EXPECT_EQ(sagittal.points, (std::vector<Vec2>{{2, 3}}));
}

TEST(PlanarContour, EvenOddInsideTestOnAConcaveOutline)
{
    // An L: the square 0…3 × 0…3 without its upper right 2 × 2 quarter.
    const std::vector<Vec3> outline{{0, 0, 5}, {3, 0, 5}, {3, 1, 5}, {1, 1, 5}, {1, 3, 5}, {0, 3, 5}};
    const PlanarContour contour(outline, {0, 0, 1});
    EXPECT_TRUE(contour.contains({0.5f, 0.5f, 0}));
    EXPECT_TRUE(contour.contains({2.5f, 0.5f, 99})) << "the normal's component is ignored";
    EXPECT_TRUE(contour.contains({0.5f, 2.5f, 5}));
    EXPECT_FALSE(contour.contains({2, 2, 5})) << "the missing quarter";
    EXPECT_FALSE(contour.contains({-0.5f, 0.5f, 5}));
    EXPECT_FALSE(contour.contains({3.5f, 0.5f, 5}));
    EXPECT_FALSE(PlanarContour().contains({0, 0, 0}));
    EXPECT_FALSE(PlanarContour(std::vector<Vec3>{}, {0, 0, 1}).contains({0, 0, 0}));
}
