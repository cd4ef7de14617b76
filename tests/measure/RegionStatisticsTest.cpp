/*
 * Exercises the statistics taken over the voxels of a region: count, sum, mean, median, spread,
 * extremes and the place of the maximum. Small volumes whose values encode their indices let the
 * expected results be worked out by hand, while a sheared volume and one of 256³ voxels are
 * compared with a direct loop or with values collected through the visitor. Other tests pin the
 * visiting order, the slab rule that assigns a plane to a slice, the regions that give an empty
 * result, and stopping through a token.
 */
#include "measure/RegionStatistics.h"

#include "MeasureFixture.h"
#include "volume/Volume.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace measuretest;

namespace {

constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

// A row of voxels of 1 mm along x holding the given values.
std::shared_ptr<Volume> row(std::vector<float> values)
{
    VolumeSpec spec;
    spec.size = {std::int64_t(values.size()), 1, 1};
    spec.spacing = {1, 1, 1};
    spec.unit = QStringLiteral("HU");
    return makeVolume(spec, [&](std::int64_t x, std::int64_t, std::int64_t) { return values[std::size_t(x)]; });
}

// 10 × 10 × 1 voxels of 1 mm holding x + 10 y.
std::shared_ptr<Volume> plane()
{
    VolumeSpec spec;
    spec.size = {10, 10, 1};
    spec.spacing = {1, 1, 1};
    return makeVolume(spec, [](std::int64_t x, std::int64_t y, std::int64_t) { return float(x + 10 * y); });
}

// 256³ voxels of 1 mm holding 2003 distinct values from −1000.5 to 1001.5,
// scattered, and two equal maxima of 5000 at (128, 128, 80) and
// (120, 128, 180), far apart in slice order.
const Volume &large()
{
    // Built on first use and then shared, so the 16,777,216 voxels are filled once per process;
    // the static pointer keeps the returned reference valid between tests.
    static const auto volume = [] {
        VolumeSpec spec;
        spec.size = {256, 256, 256};
        spec.spacing = {1, 1, 1};
        return makeVolume(spec, [](std::int64_t x, std::int64_t y, std::int64_t z) {
            // Both maxima lie within 60 mm of (128, 128, 128), at distances of 48 and about 52.6,
            // so the two spheres of the split walk test each contain the tie.
            if ((x == 128 && y == 128 && z == 80) || (x == 120 && y == 128 && z == 180))
                return 5000.f;
            // The remainder runs from 0 to 2002. After the shift each value is an odd multiple of
            // 0.5, which float holds exactly, so sums in double carry no rounding and can be
            // compared for equality.
            return float((x * 7919 + y * 104729 + z * 1299709) % 2003) - 1000.5f;
        });
    }();
    return *volume;
}

} // namespace

TEST(RegionStatistics, SmallCircleOnAVoxelCentreIncludesThatVoxel)
{
    // Neighbouring centres are 1 mm away, so a radius of 0.4 reaches (3, 4) alone, whose value is
    // 3 + 10 · 4 = 43.
    const auto d = regionStatistics(*plane(), circle({3, 4, 0}, 0.4f));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->count, 1);
    for (const double value : {d->mean, d->median, d->minimum, d->maximum, d->sum})
        EXPECT_EQ(value, 43);
    // Dividing by the count gives 0 for a single value; dividing by count − 1 would be 0 / 0.
    EXPECT_EQ(d->sd, 0);
    EXPECT_EQ(d->maximumPoint, (Vec3{3, 4, 0}));
}

TEST(RegionStatistics, MedianMeanAndPopulationSpread)
{
    struct Case {
        std::vector<float> values;
        double median, mean, sd;
    };
    // The spread is the root of the mean square minus the squared mean: 1 and 3 give sqrt(5 − 4) =
    // 1. An even count takes the mean of the two middle values: −1, 2, 2, 4, 8, 9 has the median
    // (2 + 4) / 2 = 3.
    const Case cases[] = {
        {{1, 3}, 2, 2, 1},
        {{1, 2, 10}, 2, 13.0 / 3, std::sqrt((1 + 4 + 100) / 3.0 - 169.0 / 9)},
        {{5, 5, 5, 7}, 5, 5.5, std::sqrt(0.75)},
        {{7, 5, 5, 5}, 5, 5.5, std::sqrt(0.75)},
        {{4, -1, 9, 2, 2, 8}, 3, 4, std::sqrt(170.0 / 6 - 16)},
    };
    for (const Case &c : cases) {
        const auto v = row(c.values);
        // A circle through every voxel centre of the row, and no further.
        const float half = float(c.values.size() - 1) / 2;
        // Three values put the centre at 1 with a radius of 1.1. The extra 0.1 keeps the end
        // voxels inside despite rounding.
        const auto d = regionStatistics(*v, circle({half, 0, 0}, half + 0.1f));
        ASSERT_TRUE(d);
        EXPECT_EQ(d->count, std::int64_t(c.values.size()));
        EXPECT_DOUBLE_EQ(d->median, c.median);
        EXPECT_NEAR(d->mean, c.mean, 1e-12);
        EXPECT_NEAR(d->sd, c.sd, 1e-12);
    }
}

TEST(RegionStatistics, HottestVoxelIsTheFirstInSliceRowColumnOrder)
{
    VolumeSpec spec;
    spec.size = {6, 6, 3};
    spec.spacing = {1, 1, 1};
    // Equal maxima at (4, 1, 1), (1, 2, 1) and (0, 0, 2): the first in visiting
    // order is on slice 1, row 1.
    const auto v = makeVolume(spec, [](std::int64_t x, std::int64_t y, std::int64_t z) {
        const bool hot = (x == 4 && y == 1 && z == 1) || (x == 1 && y == 2 && z == 1) || (x == 0 && y == 0 && z == 2);
        return hot ? 9.f : 1.f;
    });
    // The farthest voxel centre is about 3.7 mm away, so the sphere takes in the whole volume.
    const auto d = regionStatistics(*v, sphere({2.5f, 2.5f, 1}, 10));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->count, 6 * 6 * 3);
    // Ranking columns before rows would pick (1, 2, 1), and ranking slices last would pick (0, 0,
    // 2), so this point tells the orders apart.
    EXPECT_EQ(d->maximumPoint, (Vec3{4, 1, 1}));
}

TEST(RegionStatistics, VisitorSeesEveryIncludedVoxelInSliceRowColumnOrder)
{
    VolumeSpec spec;
    spec.size = {5, 5, 5};
    spec.spacing = {1, 1, 1};
    const auto v = makeVolume(spec, [](std::int64_t x, std::int64_t y, std::int64_t z) { return float(x + 5 * y + 25 * z); });
    std::vector<VoxelIndex> visited;
    double sum = 0;
    const auto d = regionStatistics(*v, sphere({2, 2, 2}, 1.5f), [&](VoxelIndex at, float value) {
        visited.push_back(at);
        sum += value;
        EXPECT_EQ(value, v->voxelValue(at.x, at.y, at.z));
    });
    ASSERT_TRUE(d);
    // The squared radius of 2.25 admits squared offsets of 0, 1 and 2 and leaves out the corners
    // at 3.
    ASSERT_EQ(visited.size(), 19u); // centre, 6 faces, 12 edges
    EXPECT_EQ(sum, d->sum);
    for (std::size_t i = 1; i < visited.size(); ++i) {
        const auto &p = visited[i - 1];
        const auto &q = visited[i];
        // The comparison is strict, so it also rules out visiting a voxel twice.
        EXPECT_LT(std::tie(p.z, p.y, p.x), std::tie(q.z, q.y, q.x));
    }
}

TEST(RegionStatistics, SphereOnObliqueShearedAxesMatchesABruteForceCount)
{
    // Rotated 30° about z and sheared: the index box is derived from the
    // inverse axes, and the walk steps along rows by the column vector.
    const float c = std::cos(0.5236f);
    const float s = std::sin(0.5236f);
    VolumeSpec spec;
    spec.size = {24, 20, 18};
    spec.spacing = {1.5f, 2, 2.5f};
    spec.origin = {-7, 3, 11};
    // The columns are not orthogonal, and the third is passed with a length of about 1.005, so a
    // shortcut that assumes a pure rotation would miscount.
    spec.axes = Mat3::fromColumns({c, s, 0}, Vec3{-s + 0.3f, c, 0.2f}.normalized(), {0, 0.1f, 1});
    const auto v = makeVolume(spec, [](std::int64_t x, std::int64_t y, std::int64_t z) {
        return float((x * 7 + y * 13 + z * 29) % 31);
    });
    const Vec3 centre = v->worldPoint({11.3f, 9.6f, 8.2f});
    const float radius = 13.137f;

    std::int64_t count = 0;
    double sum = 0;
    // The reference result applies the definition directly: each voxel centre is mapped to world
    // space and counted when its distance is at most the radius, the boundary included.
    for (std::int64_t z = 0; z < spec.size[2]; ++z)
        for (std::int64_t y = 0; y < spec.size[1]; ++y)
            for (std::int64_t x = 0; x < spec.size[0]; ++x) {
                const Vec3 p = v->worldPoint({float(x), float(y), float(z)}) - centre;
                if (dot(p, p) <= radius * radius) {
                    ++count;
                    sum += v->voxelValue(x, y, z);
                }
            }
    const auto d = regionStatistics(*v, sphere(centre, radius));
    ASSERT_TRUE(d);
    // Keeps the comparison meaningful, since two counts of zero would agree as well.
    EXPECT_GT(count, 500);
    EXPECT_EQ(d->count, count);
    // The values are integers from 0 to 30, so both sums are exact in whatever order they are
    // added.
    EXPECT_EQ(d->sum, sum);
}

TEST(RegionStatistics, PlanarRegionSlabIsHalfOpen)
{
    VolumeSpec spec;
    spec.size = {3, 3, 3};
    spec.spacing = {1, 1, 1};
    const auto v = makeVolume(spec, [](std::int64_t, std::int64_t, std::int64_t z) { return float(100 * (z + 1)); });
    // Half-way between slices 0 and 1: the plane lies on slice 1's lower face
    // (s = −0.5, included) and slice 0's upper face (s = +0.5, excluded).
    const auto between = regionStatistics(*v, circle({1, 1, 0.5f}, 0.2f));
    ASSERT_TRUE(between);
    EXPECT_EQ(between->count, 1);
    EXPECT_EQ(between->mean, 200);
    EXPECT_EQ(regionStatistics(*v, circle({1, 1, 0.49f}, 0.2f))->mean, 100);
    // At 2.5 the plane lies on the excluded upper face of slice 2, and there is no slice 3 to
    // claim it. At −0.5 it lies on the included lower face of slice 0.
    EXPECT_FALSE(regionStatistics(*v, circle({1, 1, 2.5f}, 0.2f))) << "beyond the last slice's slab";
    EXPECT_EQ(regionStatistics(*v, circle({1, 1, -0.5f}, 0.2f))->mean, 100);
}

TEST(RegionStatistics, SlabsOfADepthTableReachHalfWayToTheNeighbours)
{
    // Slices at uniform coordinates 0, 0.5, 2.5, 3: a plane at 1.4 is 0.9
    // above slice 1, within half of the gap of 2 above it, and 1.1 below
    // slice 2, beyond half of the same gap.
    VolumeSpec spec;
    spec.size = {3, 3, 4};
    spec.spacing = {1, 1, 1};
    spec.depths = {0, 0.5f, 2.5f, 3};
    const auto v = makeVolume(spec, [](std::int64_t, std::int64_t, std::int64_t z) { return float(z); });
    const auto d = regionStatistics(*v, circle({1, 1, 1.4f}, 0.2f));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->count, 1);
    EXPECT_EQ(d->mean, 1);
    // The point's z comes from the depth table: slice 1 sits at 0.5, not at 1.
    EXPECT_EQ(d->maximumPoint, (Vec3{1, 1, 0.5f}));
    // The gap between slices 1 and 2 is split at 1.5, so 1.6 falls to slice 2, 0.9 below its
    // centre.
    EXPECT_EQ(regionStatistics(*v, circle({1, 1, 1.6f}, 0.2f))->mean, 2);
}

TEST(RegionStatistics, OutlinesKeepOnlyTheVoxelsInside)
{
    const auto v = plane();
    // Corners at half coordinates keep the outline off the voxel centres: columns 2 to 4 of rows 2
    // and 3 are inside, 3 · 2 = 6 voxels.
    ImageMeasurement square = mark(DrawTool::square, {1.5f, 1.5f, 0}, {4.5f, 3.5f, 0});
    const auto inSquare = regionStatistics(*v, *square.region());
    ASSERT_TRUE(inSquare);
    EXPECT_EQ(inSquare->count, 6);
    EXPECT_EQ(inSquare->sum, 3 * (20 + 30) + 2 * (2 + 3 + 4));

    // A right triangle with legs along the axes: its hypotenuse cuts the box diagonally.
    ImageMeasurement triangle = mark(DrawTool::closedPolygon, {0.5f, 0.5f, 0}, {0.5f, 6.5f, 0}, {{6.5f, 0.5f, 0}});
    // The hypotenuse is the line x + y = 7 and passes through centres such as (3, 4), which the
    // expected count leaves out.
    const auto inTriangle = regionStatistics(*v, *triangle.region());
    ASSERT_TRUE(inTriangle);
    EXPECT_EQ(inTriangle->count, 15); // x + y ≤ 6 for x, y ≥ 1, strictly inside: 5 + 4 + 3 + 2 + 1
    // The largest value inside is at (1, 5), because one row up adds 10 and one column along adds
    // 1.
    EXPECT_EQ(inTriangle->maximum, 1 + 10 * 5);
}

TEST(RegionStatistics, CircleOnASagittalPlane)
{
    VolumeSpec spec;
    spec.size = {3, 10, 10};
    spec.spacing = {1, 1, 1};
    const auto v = makeVolume(spec, [](std::int64_t x, std::int64_t y, std::int64_t z) { return float(x * 100 + y + z); });
    const auto d = regionStatistics(*v, circle({1, 5, 5}, 1.1f, {1, 0, 0}));
    ASSERT_TRUE(d);
    // The centre and its four neighbours in y and z are within 1.1; the diagonal ones are about
    // 1.41 away. The offsets in y + z cancel, leaving a mean of 110.
    EXPECT_EQ(d->count, 5);
    EXPECT_EQ(d->sum, 5 * 110);
}

TEST(RegionStatistics, BadRegionsGiveNothing)
{
    const auto v = plane();
    EXPECT_FALSE(regionStatistics(*v, circle({3, 4, 0}, notANumber)));
    EXPECT_FALSE(regionStatistics(*v, circle({notANumber, 4, 0}, 1)));
    EXPECT_FALSE(regionStatistics(*v, circle({3, 4, 0}, 1, {0, 0, 0}))) << "zero normal";
    EXPECT_FALSE(regionStatistics(*v, circle({3, 4, 0}, 1, {notANumber, 0, 1})));
    EXPECT_FALSE(regionStatistics(*v, circle({3, 4, 0}, -1)));
    EXPECT_FALSE(regionStatistics(*v, circle({30, 4, 0}, 1))) << "outside the volume";
    EXPECT_FALSE(regionStatistics(*v, circle({3, 4, 5}, 1))) << "plane off the slices";
    // 1e30 is finite but beyond the range of a 64-bit index, so a test for NaN and infinity alone
    // would let it through.
    EXPECT_FALSE(regionStatistics(*v, sphere({3, 4, 1e30f}, 1)));
    // Centre, normal and radius are sound here; one NaN coordinate in one vertex is enough for an
    // empty result.
    Region polygon{{3, 4, 0}, {0, 0, 1}, 2, DrawTool::closedPolygon, {{2, 3, 0}, {notANumber, 3, 0}, {4, 5, 0}}};
    EXPECT_FALSE(regionStatistics(*v, polygon));
    Region line{{3, 4, 0}, {0, 0, 1}, 2, DrawTool::openPolygon, {{2, 4, 0}, {4, 4, 0}}};
    EXPECT_FALSE(regionStatistics(*v, line)) << "lines are profiled, not walked";
    Region length{{3, 4, 0}, {0, 0, 1}, 2, DrawTool::measure, {}};
    EXPECT_FALSE(regionStatistics(*v, length));

    // A sphere larger than everything simply covers the volume.
    const auto all = regionStatistics(*v, sphere({3, 4, 0}, 3e38f));
    // The square of 3e38 overflows float, yet the radius itself is finite and the region is still
    // accepted.
    ASSERT_TRUE(all);
    EXPECT_EQ(all->count, 100);
}

TEST(RegionStatistics, SplitWalkAgreesWithTheSingleWalk)
{
    // Radius 60 (about 905,000 voxels) selects the median among all values;
    // radius 70 (about 1,437,000) narrows it to histogram buckets first.
    for (const float radius : {60.f, 70.f}) {
        SCOPED_TRACE(radius);
        const Region region = sphere({128, 128, 128}, radius);
        const auto split = regionStatistics(large(), region);
        std::vector<float> values;
        // The visitor appends to a plain vector without a lock, which relies on its calls coming
        // one at a time.
        const auto single = regionStatistics(large(), region, [&](VoxelIndex, float value) { values.push_back(value); });
        ASSERT_TRUE(split);
        ASSERT_TRUE(single);
        std::sort(values.begin(), values.end());
        const std::size_t n = values.size();
        // For odd n both indices name the same element, as 2 and 2 for n = 5; for even n they are
        // the middle pair, as 1 and 2 for n = 4.
        const double median = (double(values[(n - 1) / 2]) + double(values[n / 2])) / 2;
        EXPECT_EQ(split->count, std::int64_t(n));
        EXPECT_EQ(split->count, single->count);
        EXPECT_EQ(split->median, median);
        EXPECT_EQ(single->median, median);
        EXPECT_EQ(split->sum, single->sum);
        EXPECT_EQ(split->minimum, values.front());
        EXPECT_EQ(split->maximum, 5000);
        // Mean and spread may round differently depending on how partial results are combined, so
        // they get a tolerance, unlike the exact sums above.
        EXPECT_NEAR(split->mean, single->mean, 1e-9);
        EXPECT_NEAR(split->sd, single->sd, 1e-9);
        EXPECT_NEAR(split->mean, split->sum / double(split->count), 1e-9);
        // The tie between the two maxima goes to the earlier slice in both.
        EXPECT_EQ(split->maximumPoint, (Vec3{128, 128, 80}));
        EXPECT_EQ(single->maximumPoint, (Vec3{128, 128, 80}));
    }
}

TEST(RegionStatistics, StoppedWalksGiveNothing)
{
    const Region region = sphere({128, 128, 128}, 200);
    std::stop_source before;
    before.request_stop();
    EXPECT_FALSE(regionStatistics(large(), region, before.get_token()));
    EXPECT_FALSE(regionStatistics(large(), region, [](VoxelIndex, float) {}, before.get_token()));

    // Stopped by the first voxel seen: the walk notices at the end of that row.
    std::stop_source during;
    std::int64_t visits = 0;
    const auto d = regionStatistics(
        large(), region,
        [&](VoxelIndex, float) {
            ++visits;
            during.request_stop();
        },
        during.get_token());
    // A walk stopped part-way drops what it has gathered, so a caller cannot mistake partial
    // figures for those of the region.
    EXPECT_FALSE(d);
    // In row 0 of slice 0, 200² − 128² − 128² = 7232, whose root is about 85.04; that makes 2 · 85
    // + 1 = 171 voxels.
    EXPECT_EQ(visits, 171) << "the first row: |x − 128| ≤ 85";
}
