/*
 * Pins equality and hashing of a region, which together let it serve as a key in an unordered set:
 * zeros of either sign count as the same, and a NaN makes a region unequal to itself.
 */
#include "measure/Region.h"

#include <gtest/gtest.h>

#include <cmath>
#include <unordered_set>

TEST(Region, SignedZerosAreEqualAndHashAlike)
{
    const Region plus{{0, 0, 0}, {0, 0, 1}, 5, DrawTool::roi, {{0, 0, 0}}};
    Region minus = plus;
    minus.center = {-0.f, -0.f, -0.f};
    minus.vertices = {{-0.f, 0, -0.f}};
    EXPECT_EQ(plus, minus);
    // Zero and negative zero differ in their bits, so a hash over raw bytes would break the rule
    // that equal keys hash alike.
    EXPECT_EQ(std::hash<Region>{}(plus), std::hash<Region>{}(minus));
    std::unordered_set<Region> set{plus};
    EXPECT_TRUE(set.contains(minus));
}

TEST(Region, EveryFieldTakesPart)
{
    const Region base{{1, 2, 3}, {0, 0, 1}, 5, DrawTool::roi, {}};
    Region other = base;
    other.radius = 5.5f;
    EXPECT_NE(base, other);
    other = base;
    other.tool = DrawTool::voi;
    EXPECT_NE(base, other);
    other = base;
    other.vertices = {{1, 2, 3}};
    EXPECT_NE(base, other);
    other = base;
    other.normal = {0, 1, 0};
    EXPECT_NE(base, other);
    // NaN compares unequal, even to itself.
    other = base;
    other.radius = std::nanf("");
    EXPECT_NE(other, other);
}
