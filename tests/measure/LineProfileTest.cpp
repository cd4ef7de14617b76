/*
 * Checks what is read from a volume along a polyline. lineProfile takes interpolated values at
 * even steps and returns pairs of distance and value, which profileStatistics can then summarise.
 * hottestVoxelAlongLine instead goes through the voxels the line crosses and returns the position
 * of the largest value. The two treat extreme input differently: a very short or very long line
 * gives an empty profile but can still have a hottest voxel.
 */
#include "measure/LineProfile.h"

#include "MeasureFixture.h"
#include "volume/Volume.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace measuretest;

namespace {

// The vertices hold the whole path with both ends, unlike a mark, which keeps its ends in a and b.
// Centre and radius stay zero.
Region line(std::vector<Vec3> vertices)
{
    Region region{{}, {0, 0, 1}, 0, DrawTool::openPolygon, std::move(vertices)};
    return region;
}

// 10 × 10 × 1 voxels of 1 mm holding x + 10 y: linear, so interpolation is exact.
std::shared_ptr<Volume> ramp()
{
    VolumeSpec spec;
    spec.size = {10, 10, 1};
    spec.spacing = {1, 1, 1};
    spec.modality = QStringLiteral("CT");
    spec.unit = QStringLiteral("HU");
    return makeVolume(spec, [](std::int64_t x, std::int64_t y, std::int64_t) { return float(x + 10 * y); });
}

} // namespace

TEST(LineProfile, SamplesAtEvenStepsOfAboutTheSmallestSpacing)
{
    // 0.5 mm at 2 mm spacing: one step, samples at both ends.
    VolumeSpec coarse;
    coarse.spacing = {2, 2, 2};
    const auto profile = lineProfile(*uniformVolume(coarse, 7), line({{4, 4, 4}, {4.5f, 4, 4}}));
    ASSERT_EQ(profile.size(), 2u);
    EXPECT_EQ(profile[0].x, 0);
    // x is the distance in mm from the start of the line, not a coordinate; y is the value there.
    EXPECT_EQ(profile[1].x, 0.5f);
    EXPECT_EQ(profile[1].y, 7);

    // 6.5 mm over two segments (a bend and a repeated point) at 1 mm: 7 steps.
    const auto bent = lineProfile(*ramp(), line({{1, 1, 0}, {4, 1, 0}, {4, 1, 0}, {4, 4.5f, 0}}));
    // 3 + 0 + 3.5 = 6.5 mm in 7 steps of about 0.93 mm gives 8 samples. The repeated point forms a
    // segment of zero length and must add none.
    ASSERT_EQ(bent.size(), 8u);
    for (std::size_t k = 0; k < bent.size(); ++k) {
        const float s = float(k) * 6.5f / 7;
        // The distance runs on across the bend: sample 4 at s = 3.714 lies at (4, 1.714), where
        // the ramp holds 4 + 17.14 = 21.14.
        const Vec3 p = s <= 3 ? Vec3{1 + s, 1, 0} : Vec3{4, 1 + (s - 3), 0};
        EXPECT_NEAR(bent[k].x, s, 1e-5) << k;
        EXPECT_NEAR(bent[k].y, p.x + 10 * p.y, 1e-3) << k;
    }
}

TEST(LineProfile, PointsOutsideTheVolumeGiveNoSample)
{
    // From x = −3 to 3 across the volume's lower face at −0.5.
    const auto profile = lineProfile(*ramp(), line({{-3, 2, 0}, {3, 2, 0}}));
    // Of the seven positions x = −3 to 3, those at −3, −2 and −1 are outside, which leaves four.
    // Distances still count from the start of the line, so the first kept sample has x = 3, and
    // its value is 0 + 10 × 2 = 20.
    ASSERT_EQ(profile.size(), 4u);
    EXPECT_EQ(profile.front().x, 3);
    EXPECT_EQ(profile.front().y, 20);
    EXPECT_TRUE(lineProfile(*ramp(), line({{-30, 2, 0}, {-20, 2, 0}})).empty());
}

TEST(LineProfile, DegenerateOrDamagedLinesGiveAnEmptyProfile)
{
    const auto v = ramp();
    const float notANumber = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(lineProfile(*v, line({})).empty());
    EXPECT_TRUE(lineProfile(*v, line({{1, 1, 0}})).empty());
    EXPECT_TRUE(lineProfile(*v, line({{1, 1, 0}, {1.00005f, 1, 0}})).empty()) << "shorter than 0.0001 mm";
    EXPECT_TRUE(lineProfile(*v, line({{1, 1, 0}, {notANumber, 1, 0}})).empty());
    EXPECT_TRUE(lineProfile(*v, line({{1, 1, 0}, {1e30f, 1, 0}})).empty()) << "beyond 10⁸ samples";
    // Both ends are finite, but their difference of 6e38 exceeds the largest float, about 3.4e38.
    EXPECT_TRUE(lineProfile(*v, line({{-3e38f, 1, 0}, {3e38f, 1, 0}})).empty()) << "infinite length";
}

TEST(LineProfile, StoppedBeforeSamplingGivesNothing)
{
    std::stop_source stop;
    stop.request_stop();
    // Without the stop request this 7 mm line would give 8 samples, so the token alone explains
    // the empty result.
    EXPECT_TRUE(lineProfile(*ramp(), line({{1, 1, 0}, {8, 1, 0}}), stop.get_token()).empty());
}

TEST(LineProfile, StatisticsOfTheProfileValues)
{
    const auto four = profileStatistics({{0, 4}, {1, 1}, {2, 3}, {3, 2}});
    ASSERT_TRUE(four);
    EXPECT_EQ(four->count, 4);
    // An even count takes the mean of the middle two sorted values, (2 + 3) / 2.
    EXPECT_DOUBLE_EQ(four->median, 2.5);
    EXPECT_DOUBLE_EQ(four->mean, 2.5);
    // The squared deviations add up to 5 and are divided by the count of 4, not by 3.
    EXPECT_DOUBLE_EQ(four->sd, std::sqrt(1.25));
    EXPECT_EQ(four->minimum, 1);
    EXPECT_EQ(four->maximum, 4);
    EXPECT_EQ(four->sum, 10);
    EXPECT_FALSE(four->maximumPoint);

    const auto three = profileStatistics({{0, 10}, {1, 1}, {2, 2}});
    ASSERT_TRUE(three);
    // The values arrive unsorted; the middle of 1, 2, 10 is 2.
    EXPECT_EQ(three->median, 2);
    EXPECT_FALSE(profileStatistics({}));
}

TEST(HottestVoxelAlongLine, EqualValuesPreferTheSmallerLinearIndex)
{
    VolumeSpec spec;
    spec.size = {5, 5, 1};
    spec.spacing = {1, 1, 1};
    // Hot voxels at (1, 3) (met first along the line) and (3, 1) (smaller linear index).
    const auto v = makeVolume(spec, [](std::int64_t x, std::int64_t y, std::int64_t) {
        return (x == 1 && y == 3) || (x == 3 && y == 1) ? 5.f : float(x) * 0.1f;
    });
    // With x running fastest, (3, 1) has index 3 + 5 × 1 = 8 and (1, 3) has 1 + 5 × 3 = 16. Going
    // by index keeps the answer the same whichever end the line starts from.
    EXPECT_EQ(hottestVoxelAlongLine(*v, line({{0, 4, 0}, {4, 0, 0}})), (Vec3{3, 1, 0}));
    // Along row 0 the largest value is at its end.
    EXPECT_EQ(hottestVoxelAlongLine(*v, line({{0, 0, 0}, {2.4f, 0, 0}})), (Vec3{2, 0, 0}));
}

TEST(HottestVoxelAlongLine, AZeroLengthSegmentStillSamplesItsVoxel)
{
    VolumeSpec spec;
    spec.size = {5, 5, 1};
    spec.spacing = {1, 1, 1};
    const auto v = uniformVolume(spec, 2);
    EXPECT_EQ(hottestVoxelAlongLine(*v, line({{2.2f, 2.9f, 0}, {2.2f, 2.9f, 0}})), (Vec3{2, 3, 0}));
    EXPECT_FALSE(hottestVoxelAlongLine(*v, line({{9, 9, 0}, {12, 9, 0}}))) << "outside";
    EXPECT_FALSE(hottestVoxelAlongLine(*v, line({{2, 2, 0}})));
    const float notANumber = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(hottestVoxelAlongLine(*v, line({{2, 2, 0}, {notANumber, 2, 0}})));
    // lineProfile refuses the same far end because of its sample count.
    EXPECT_TRUE(hottestVoxelAlongLine(*v, line({{2, 2, 0}, {1e30f, 2, 0}}))) << "a far end still crosses the volume";
}

TEST(HottestVoxelAlongLine, SliceFacesOfADepthTableLieHalfWayBetweenSlices)
{
    // Slices at uniform coordinates 0, 1, 3, 3.5, 4: the face between slices 1
    // and 2 lies at 2. A short line from 1.9 to 2.1 crosses it, so it meets
    // the hot slice 1 as well as slice 2; one from 2.1 to 2.9 meets slice 2 only.
    VolumeSpec spec;
    spec.size = {1, 1, 5};
    spec.spacing = {1, 1, 1};
    spec.depths = {0, 1, 3, 3.5f, 4};
    const auto v = makeVolume(spec, [](std::int64_t, std::int64_t, std::int64_t z) { return z == 1 ? 7.f : 1.f; });
    EXPECT_EQ(hottestVoxelAlongLine(*v, line({{0, 0, 1.9f}, {0, 0, 2.1f}})), (Vec3{0, 0, 1}));
    // The result is a position, so z is slice 2's coordinate 3 and not its index.
    EXPECT_EQ(hottestVoxelAlongLine(*v, line({{0, 0, 2.1f}, {0, 0, 2.9f}})), (Vec3{0, 0, 3}));
}
