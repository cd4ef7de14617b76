/*
 * Checks the mask operations on small grids whose answers can be worked out by hand, or by brute
 * force for the distance map. Masks are flat, row-major byte arrays, and pixel lists hold indices
 * of the form row × width + column, so a test must pass the same width to the helpers and to the
 * function it probes. The later tests build on one another's ideas: an axis gives a shaft section
 * its positions, and pixels with an axis are what the screw protection spreads from.
 */
#include "mar/MARMorphology.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

using namespace MARMorphology;

namespace {

// The pairs are (column, row), in that order. They are not range-checked, so a column past the
// width would land in the next row.
ByteMask maskOf(std::int64_t width, std::int64_t height, std::initializer_list<std::pair<int, int>> set)
{
    ByteMask mask(std::size_t(width * height), 0);
    for (const auto &[column, row] : set)
        mask[std::size_t(row * width + column)] = 1;
    return mask;
}

// Both ends are included: first 10 and last 22 give 13 pixels.
std::vector<std::int64_t> rowOfPixels(std::int64_t width, std::int64_t row, std::int64_t first, std::int64_t last)
{
    std::vector<std::int64_t> points;
    for (std::int64_t c = first; c <= last; ++c)
        points.push_back(row * width + c);
    return points;
}

} // namespace

TEST(MARBoxMorphology, ErosionKeepsOnlyPixelsWhoseWholeWindowIsSet)
{
    // Every pixel is set, so only the border can clear anything: a window that reaches past the
    // edge counts as not wholly set, which leaves the inner 3 × 3.
    const ByteMask full(25, 1);
    const ByteMask eroded = boxMorphology(full, 1, 1, true, 5, 5);
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c)
            EXPECT_EQ(eroded[std::size_t(r * 5 + c)], (r >= 1 && r <= 3 && c >= 1 && c <= 3) ? 1 : 0)
                << "column " << c << " row " << r;
}

TEST(MARBoxMorphology, DilationSetsTheWindowClippedAtTheEdges)
{
    const struct {
        const char *label;
        int column;
        int row;
        int firstColumn, lastColumn, firstRow, lastRow;
    } cases[] = {
        {"inside", 4, 3, 2, 6, 2, 4},
        {"at a corner", 0, 0, 0, 2, 0, 1},
        {"at the right edge", 8, 6, 6, 8, 5, 6},
    };
    for (const auto &c : cases) {
        // The radii differ (2 columns, 1 row) and so do the sides (9 × 7), so swapping either pair
        // would show. From column 8, row 6 the window would be columns 6 to 10 and rows 5 to 7;
        // clipping leaves 6 to 8 and 5 to 6.
        const ByteMask dilated = boxMorphology(maskOf(9, 7, {{c.column, c.row}}), 2, 1, false, 9, 7);
        for (int r = 0; r < 7; ++r)
            for (int x = 0; x < 9; ++x)
                EXPECT_EQ(dilated[std::size_t(r * 9 + x)],
                          (x >= c.firstColumn && x <= c.lastColumn && r >= c.firstRow && r <= c.lastRow) ? 1 : 0)
                    << c.label << ": column " << x << " row " << r;
    }
}

TEST(MARDistanceMap, EmptyMaskIsFartherThanTheRadiusEverywhere)
{
    for (const int radius : {5, 10}) {
        // Radius² + 1 stands for "farther than the radius": 26 for radius 5 and 101 for radius 10,
        // both of which fit in a byte.
        const ByteMask map = squaredDistanceMap(ByteMask(30, 0), 6, 5, radius);
        for (const std::uint8_t value : map)
            EXPECT_EQ(value, radius * radius + 1);
    }
}

TEST(MARDistanceMap, SinglePixelGivesSquaredPixelDistancesUpToTheRadius)
{
    const ByteMask map = squaredDistanceMap(maskOf(15, 15, {{7, 7}}), 15, 15, 5);
    const auto at = [&](int column, int row) { return int(map[std::size_t(row * 15 + column)]); };
    EXPECT_EQ(at(7, 7), 0);
    EXPECT_EQ(at(8, 7), 1);
    EXPECT_EQ(at(7, 6), 1);
    EXPECT_EQ(at(6, 6), 2);
    EXPECT_EQ(at(12, 7), 25);
    // Three columns and four rows away: 9 + 16 = 25, exactly the radius, which still counts as
    // within it.
    EXPECT_EQ(at(10, 11), 25);
    EXPECT_EQ(at(13, 7), 26); // six pixels away
    EXPECT_EQ(at(11, 11), 26); // 32 > 25
}

TEST(MARDistanceMap, MatchesTheNearestSetPixelForIrregularMasks)
{
    // Solid regions (whose interior pixels stamp nothing) and scattered pixels.
    std::mt19937 random(7);
    // Odd trials set about one pixel in nine, even ones about one in two. The fixed seed repeats
    // the same masks on each run.
    for (int trial = 0; trial < 6; ++trial) {
        const int width = 23, height = 17;
        ByteMask mask(std::size_t(width * height), 0);
        for (std::size_t i = 0; i < mask.size(); ++i)
            mask[i] = random() % (trial % 2 ? 9 : 2) == 0;
        // Trials 0 to 2 get a solid 8 × 6 block, trials 3 to 5 an empty one of the same size, so
        // both filled interiors and gaps are covered.
        for (int r = 5; r < 11; ++r)
            for (int c = 6; c < 14; ++c)
                mask[std::size_t(r * width + c)] = trial < 3;
        for (const int radius : {5, 10}) {
            const ByteMask map = squaredDistanceMap(mask, width, height, radius);
            for (int r = 0; r < height; ++r) {
                for (int c = 0; c < width; ++c) {
                    // Starting at the cap gives the right answer when no set pixel is near,
                    // without a separate case.
                    int nearest = radius * radius + 1;
                    for (int rr = 0; rr < height; ++rr)
                        for (int cc = 0; cc < width; ++cc)
                            if (mask[std::size_t(rr * width + cc)])
                                nearest = std::min(nearest, (rr - r) * (rr - r) + (cc - c) * (cc - c));
                    ASSERT_EQ(int(map[std::size_t(r * width + c)]), std::min(nearest, radius * radius + 1))
                        << "trial " << trial << " radius " << radius << " column " << c << " row " << r;
                }
            }
        }
    }
}

TEST(MARPrincipalAxis, ElongatedCoresHaveAnAxisCompactOnesNone)
{
    const std::int64_t width = 40;
    std::vector<std::int64_t> block;
    for (int r = 10; r < 15; ++r)
        for (int c = 10; c < 15; ++c)
            block.push_back(r * width + c);
    std::vector<std::int64_t> diagonal;
    for (int k = 0; k < 13; ++k)
        diagonal.push_back((5 + k) * width + 5 + k);

    // Thirteen pixels in a row at 1 mm have a variance of (13² − 1) / 12 = 14 mm², well above the
    // limit of 4. At 0.5 mm it drops to 3.5, which is why the same row has no axis further down.
    const auto row = principalAxis(rowOfPixels(width, 3, 10, 22), width, {1, 1});
    ASSERT_TRUE(row);
    EXPECT_NEAR(row->x, 1.0f, 1e-6f);
    EXPECT_NEAR(row->y, 0.0f, 1e-6f);

    EXPECT_FALSE(principalAxis(block, width, {1, 1})) << "λ1 = 2 mm² < 4";

    const auto slanted = principalAxis(diagonal, width, {1, 1});
    ASSERT_TRUE(slanted);
    // The axis is a pixel step whose larger component is 1, not a unit vector: a diagonal gives
    // (1, 1) rather than (0.71, 0.71).
    EXPECT_NEAR(slanted->x, 1.0f, 1e-5f);
    EXPECT_NEAR(slanted->y, 1.0f, 1e-5f);

    // The same 13 pixels at 0.5 mm spread only 1.87 mm.
    EXPECT_FALSE(principalAxis(rowOfPixels(width, 3, 10, 22), width, {0.5f, 0.5f}));
    // Anisotropic pixels: a column of 13 pixels 0.5 mm wide and 1 mm tall is
    // long in y; the step moves one row per pixel.
    std::vector<std::int64_t> column;
    for (int r = 0; r < 13; ++r)
        column.push_back(r * width + 20);
    const auto tall = principalAxis(column, width, {0.5f, 1.0f});
    ASSERT_TRUE(tall);
    // Only the size of y is compared, so the axis may point up or down the column.
    EXPECT_NEAR(std::fabs(tall->y), 1.0f, 1e-6f);
    EXPECT_NEAR(tall->x, 0.0f, 1e-6f);
}

TEST(MARShaftSection, PositionsAndEndPixelsAlongTheAxis)
{
    const std::int64_t width = 40;
    const ShaftSection section = ShaftSection::make(rowOfPixels(width, 6, 10, 22), width, {1, 0}, {0.5f, 0.5f});
    // With this axis a position is column × 0.25, the spacing entering twice. The section
    // therefore starts at 10 × 0.25 = 2.5 and is 12 × 0.25 = 3 long.
    EXPECT_EQ(section.longitudinal, (Vec2{0.25f, 0.0f}));
    EXPECT_FLOAT_EQ(section.start, 2.5f);
    EXPECT_FLOAT_EQ(section.length, 3.0f);
    EXPECT_EQ(section.points.size(), 13u);

    // The ends are the outer quarters of the length, limits included: column 13 lies at 3/12 and
    // column 19 at 9/12, while 14 and 18 fall between. Sorting keeps the test independent of the
    // order returned.
    std::vector<std::int64_t> ends = section.endPixels(width);
    std::sort(ends.begin(), ends.end());
    std::vector<std::int64_t> expected = rowOfPixels(width, 6, 10, 13);
    const std::vector<std::int64_t> far = rowOfPixels(width, 6, 19, 22);
    expected.insert(expected.end(), far.begin(), far.end());
    EXPECT_EQ(ends, expected);
}

TEST(MARShaftSection, ASectionWithoutLengthHasNoEnds)
{
    // A column of pixels with a horizontal axis: every position is equal.
    const std::int64_t width = 10;
    // With no length there is no fraction along the section to compare, so the result must be
    // empty instead of naming all three pixels as ends.
    const ShaftSection section = ShaftSection::make({12, 22, 32}, width, {1, 0}, {1, 1});
    EXPECT_EQ(section.length, 0.0f);
    EXPECT_TRUE(section.endPixels(width).empty());
}

TEST(MARScrewProtection, EmptyWithoutShaftsEvenWithRods)
{
    const ByteMask implant = maskOf(20, 20, {{5, 5}, {6, 5}, {5, 6}});
    // Without shafts the maps have no elements at all, rather than being full of zeros, so
    // emptiness tells a caller that no protection applies.
    const ScrewProtection none = screwProtection(implant, {}, {}, 20, 20, {1, 1});
    EXPECT_TRUE(none.protection.empty());
    EXPECT_TRUE(none.rodNeighborhood.empty());
}

TEST(MARScrewProtection, FullNearShaftsFadingAtTheOuterRadiusLoweredNearRods)
{
    const std::int64_t size = 61;
    const auto index = [&](int column, int row) { return std::int64_t(row * size + column); };
    // One shaft pixel at (20, 30); one rod pixel at (40, 30).
    ByteMask implant = maskOf(size, size, {{20, 30}, {40, 30}});
    // Both pixels are implant, but only this one has an axis; the one at (40, 30) is thereby
    // treated as a rod.
    const AxisMap shafts{{index(20, 30), Vec2{1, 0}}};
    const ScrewProtection p = screwProtection(implant, shafts, {}, size, size, {1, 1});
    ASSERT_EQ(p.protection.size(), std::size_t(size * size));
    const auto at = [&](int column, int row) { return p.protection[std::size_t(index(column, row))]; };
    const auto near = [&](int column, int row) { return int(p.rodNeighborhood[std::size_t(index(column, row))]); };

    // inner = √2 + 8 ≈ 9.414 mm, outer ≈ 12.414 mm.
    EXPECT_EQ(at(20, 30), 1.0f);
    EXPECT_EQ(at(20, 39), 1.0f);
    // The fade is a smoothstep over the 3 mm between the radii. At 12 mm t ≈ 0.862, which leaves a
    // weight of about 0.052.
    const float t = (12.0f - (std::sqrt(2.0f) + 8.0f)) / 3.0f;
    EXPECT_NEAR(at(20, 42), 1.0f - (3.0f - 2.0f * t) * t * t, 1e-5f);
    EXPECT_EQ(at(20, 43), 0.0f) << "13 mm lies beyond the outer radius";

    // Halfway between shaft and rod (10 mm from each) the screw weight and the
    // rod's 1 − weight meet; at the rod the protection is 0.
    const float tm = (10.0f - (std::sqrt(2.0f) + 8.0f)) / 3.0f;
    // At 10 mm the weight is about 0.90, so the rod allows only 0.10, and the smaller of the two
    // wins.
    const float w10 = 1.0f - (3.0f - 2.0f * tm) * tm * tm;
    EXPECT_NEAR(at(30, 30), std::min(w10, 1.0f - w10), 1e-5f);
    EXPECT_EQ(at(40, 30), 0.0f);
    EXPECT_EQ(near(40, 30), 1);
    EXPECT_EQ(near(52, 30), 1) << "12 mm: inside the outer radius";
    EXPECT_EQ(near(53, 30), 0);
    EXPECT_EQ(near(20, 30), 0);
}

TEST(MARScrewProtection, ThreadFragmentsProtectLikeShafts)
{
    const std::int64_t size = 41;
    const ByteMask implant = maskOf(size, size, {{5, 5}});
    const AxisMap shafts{{5 * size + 5, Vec2{1, 0}}};
    // The fragment is not in the implant mask, so protection around it can come only from this
    // map.
    const AxisMap thread{{30 * size + 30, Vec2{1, 0}}};
    const ScrewProtection p = screwProtection(implant, shafts, thread, size, size, {1, 1});
    EXPECT_EQ(p.protection[std::size_t(30 * size + 30)], 1.0f);
    EXPECT_EQ(p.protection[std::size_t(30 * size + 38)], 1.0f);
    // This pixel is about 18.4 mm from the shaft and 17 mm from the fragment, beyond the outer
    // radius of both.
    EXPECT_EQ(p.protection[std::size_t(18 * size + 18)], 0.0f);
}
