#include "measure/SUVPeak.h"

#include "MeasureFixture.h"
#include "volume/Volume.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace measuretest;

namespace {

// 9³ voxels of 4 mm, zero except one voxel of 968 (the kernel's total weight)
// at (4, 4, 4).
std::shared_ptr<Volume> singleHotVoxel()
{
    return makeVolume({}, [](std::int64_t x, std::int64_t y, std::int64_t z) {
        return x == 4 && y == 4 && z == 4 ? 968.f : 0.f;
    });
}

std::optional<float> peakAt(const Volume &volume, VoxelIndex candidate)
{
    const VoxelIndex candidates[] = {candidate};
    return suvPeak(volume, candidates);
}

std::vector<VoxelIndex> everyVoxel(const Volume &volume)
{
    std::vector<VoxelIndex> all;
    for (std::int32_t z = 0; z < volume.size[2]; ++z)
        for (std::int32_t y = 0; y < volume.size[1]; ++y)
            for (std::int32_t x = 0; x < volume.size[0]; ++x)
                all.push_back({x, y, z});
    return all;
}

} // namespace

TEST(SUVPeak, RadiusEnclosesOneCubicCentimetre)
{
    const double r = suvPeakRadius;
    EXPECT_NEAR(4.0 / 3.0 * M_PI * r * r * r, 1000, 1e-3);
}

TEST(SUVPeak, KernelWeighsVoxelsByTheirPartInsideTheSphere)
{
    // At 4 mm the sphere touches 27 voxels: the centre and the six faces
    // wholly (64/64), the twelve edges by 36/64 and the eight corners by
    // 11/64, 968 in all. A voxel of 968 therefore reads as its own weight
    // from each neighbour's centre.
    const auto v = singleHotVoxel();
    EXPECT_EQ(peakAt(*v, {4, 4, 4}), 64.f);
    EXPECT_EQ(peakAt(*v, {5, 4, 4}), 64.f);
    EXPECT_EQ(peakAt(*v, {4, 3, 4}), 64.f);
    EXPECT_EQ(peakAt(*v, {5, 5, 4}), 36.f);
    EXPECT_EQ(peakAt(*v, {4, 3, 3}), 36.f);
    EXPECT_EQ(peakAt(*v, {5, 5, 5}), 11.f);
    EXPECT_EQ(peakAt(*v, {3, 3, 5}), 11.f);
    EXPECT_EQ(peakAt(*v, {6, 4, 4}), 0.f);
    EXPECT_EQ(suvPeak(*v, everyVoxel(*v)), 64.f);
}

TEST(SUVPeak, OnlyCandidatesWhoseWholeSphereFitsCount)
{
    const auto v = singleHotVoxel();
    // 1.5 voxels of 4 mm to the lower x face: 6 mm < 6.2 mm.
    EXPECT_FALSE(peakAt(*v, {1, 4, 4}));
    EXPECT_FALSE(peakAt(*v, {7, 4, 4}));
    EXPECT_FALSE(peakAt(*v, {4, 4, 1}));
    EXPECT_EQ(peakAt(*v, {2, 4, 4}), 0.f);
    EXPECT_FALSE(peakAt(*v, {-3, 4, 4})) << "a candidate outside the volume";
    EXPECT_FALSE(peakAt(*v, {40, 4, 4}));
    EXPECT_FALSE(suvPeak(*v, {}));
}

TEST(SUVPeak, KernelMustStayBelowAMillionHalfExtentCells)
{
    // 0.1 mm voxels: half extents of 63, 63³ = 250,047; a 125³ volume has
    // exactly one voxel whose sphere fits (62 + 0.5 voxels on each side).
    VolumeSpec fine;
    fine.size = {125, 125, 125};
    fine.spacing = {0.1f, 0.1f, 0.1f};
    const auto v = uniformVolume(fine, 2.5f);
    EXPECT_EQ(peakAt(*v, {62, 62, 62}), 2.5f);
    EXPECT_FALSE(peakAt(*v, {61, 62, 62}));

    // 0.05 mm voxels: half extents of 125, 125³ ≥ 10⁶.
    VolumeSpec finer = fine;
    finer.spacing = {0.05f, 0.05f, 0.05f};
    EXPECT_FALSE(peakAt(*uniformVolume(finer, 2.5f), {62, 62, 62}));

    // 0.06 mm voxels on 210³: the sphere of voxel 105 fits (103.9 voxels each
    // side), but half extents of 104 make 104³ ≥ 10⁶ cells.
    VolumeSpec large = fine;
    large.size = {210, 210, 210};
    large.spacing = {0.06f, 0.06f, 0.06f};
    EXPECT_FALSE(peakAt(*uniformVolume(large, 2.5f), {105, 105, 105}));

    // A half extent beyond the volume's size.
    VolumeSpec thin;
    thin.size = {20, 20, 2};
    EXPECT_FALSE(peakAt(*uniformVolume(thin, 1), {10, 10, 1}));
}

TEST(SUVPeak, ShearedAxesReadOnlyInsideTheVolume)
{
    // Every voxel a candidate on strongly sheared axes: whatever fits must read
    // voxels of the volume only (checked under the address sanitizer), and a
    // uniform volume reads its value.
    VolumeSpec spec;
    spec.size = {20, 18, 10};
    spec.spacing = {2, 2.5f, 3};
    spec.axes = Mat3::fromColumns({1, 0, 0}, Vec3{0.9f, 0.436f, 0}.normalized(), Vec3{0.3f, 0.5f, 0.8f}.normalized());
    const auto v = uniformVolume(spec, 3);
    const auto peak = suvPeak(*v, everyVoxel(*v));
    ASSERT_TRUE(peak);
    EXPECT_FLOAT_EQ(*peak, 3);
}

TEST(SUVPeak, DepthTablesAverageALatticeOfNearestVoxels)
{
    VolumeSpec spec;
    spec.size = {9, 9, 9};
    spec.depths = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(peakAt(*uniformVolume(spec, 2.5f), {4, 4, 4}), 2.5f);
    EXPECT_FALSE(peakAt(*uniformVolume(spec, 2.5f), {1, 4, 4}));

    // One hot voxel of 4 mm: lattice points step r/8 = 0.775 mm, so those
    // within 2 mm of its centre on each axis (−2 … 2 steps, 5³) land on it.
    const auto hot = makeVolume(spec, [](std::int64_t x, std::int64_t y, std::int64_t z) {
        return x == 4 && y == 4 && z == 4 ? 1.f : 0.f;
    });
    int lattice = 0;
    for (int k = -8; k <= 8; ++k)
        for (int j = -8; j <= 8; ++j)
            for (int i = -8; i <= 8; ++i)
                if (i * i + j * j + k * k <= 64)
                    ++lattice;
    const auto peak = peakAt(*hot, {4, 4, 4});
    ASSERT_TRUE(peak);
    EXPECT_FLOAT_EQ(*peak, 125.f / float(lattice));
}

TEST(SUVPeak, StoppedBeforeTheFirstCandidateGivesNothing)
{
    std::stop_source stop;
    stop.request_stop();
    const auto v = singleHotVoxel();
    EXPECT_FALSE(suvPeak(*v, everyVoxel(*v), stop.get_token()));
    VolumeSpec spec;
    spec.depths = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_FALSE(suvPeak(*uniformVolume(spec, 1), everyVoxel(*v), stop.get_token()));
}
