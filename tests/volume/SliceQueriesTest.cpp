/*
 * Checks how a volume maps a point in space to a slice index, to the clinical record of that slice
 * and to the "slice k of n" position of a view. Small volumes with a fixed origin keep the
 * arithmetic traceable by hand. Indexes start at 0 and view positions at 1. Points outside the
 * volume and undefined numbers must still give a result in range.
 */
#include "volume/Volume.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The origin puts the first slice at z = 20, which is why the points below are written as 20 plus
// a distance. Depths are given in units of the slice spacing.
std::shared_ptr<Volume> makeVolume(std::array<std::int64_t, 3> size, Vec3 spacing,
                                   std::vector<ClinicalMetadata> clinical = {}, std::vector<float> depths = {})
{
    Volume::Parameters p;
    p.name = QStringLiteral("CT");
    p.modality = QStringLiteral("CT");
    p.size = size;
    p.spacing = spacing;
    p.origin = {-100, -50, 20};
    p.voxels.assign(std::size_t(size[0] * size[1] * size[2]), 0.f);
    p.clinicalFrames = std::move(clinical);
    p.depths = std::move(depths);
    return Volume::create(std::move(p));
}

// Unit vector leaning from z towards x; 0 degrees gives (0, 0, 1).
Vec3 tiltedFromZ(float degrees)
{
    const float a = degrees * float(M_PI) / 180.f;
    return {std::sin(a), 0, std::cos(a)};
}

} // namespace

TEST(VolumeSliceIndex, ClampsPointsOutsideTheStack)
{
    const auto v = makeVolume({4, 4, 50}, {1, 1, 2});
    EXPECT_EQ(v->sliceIndex({0, 0, 20 - 3}), 0);
    EXPECT_EQ(v->sliceIndex({0, 0, 20 + 2 * 17}), 17);
    // 35 mm ÷ 2 mm = 17.5 becomes 18, while 34.9 ÷ 2 = 17.45 stays at 17.
    EXPECT_EQ(v->sliceIndex({0, 0, 20 + 2 * 17 + 1}), 18) << "halves round away from zero";
    EXPECT_EQ(v->sliceIndex({0, 0, 20 + 2 * 17 + 0.9f}), 17);
    EXPECT_EQ(v->sliceIndex({0, 0, 1e30f}), 49);
    // Converting NaN to an integer is undefined in C++, so it has to be caught before the cast.
    EXPECT_EQ(v->sliceIndex({0, 0, NAN}), 0) << "undefined input still gives an index inside the stack";

    const auto empty = makeVolume({4, 4, 0}, {1, 1, 2});
    // −1 marks a stack without slices, where no valid index exists.
    EXPECT_EQ(empty->sliceIndex({0, 0, 20}), -1);
}

TEST(VolumeSliceIndex, UnevenStacksUseTheRealSlicePositions)
{
    // Slices at 0, 1 and 3 mm above the origin.
    const auto v = makeVolume({2, 2, 3}, {1, 1, 1.5f}, {}, {0, 2.f / 3, 2});
    EXPECT_EQ(v->sliceIndex({0, 0, 20 + 1.9f}), 1);
    // The halfway point between the slices at 1 and 3 mm is 2 mm. Dividing by the mean spacing
    // would give 2.1 ÷ 1.5 = 1.4 and wrongly pick slice 1.
    EXPECT_EQ(v->sliceIndex({0, 0, 20 + 2.1f}), 2);
}

TEST(VolumeClinicalMetadata, ReturnsTheRecordOfTheSliceOrAnEmptyOne)
{
    // Three records for five slices, so slices 3 and 4 have none.
    std::vector<ClinicalMetadata> clinical(3);
    for (int i = 0; i < 3; ++i)
        clinical[std::size_t(i)].series = QStringLiteral("slice %1").arg(i);
    const auto v = makeVolume({2, 2, 5}, {1, 1, 1}, clinical);
    EXPECT_EQ(v->clinicalMetadata({0, 0, 20 + 2}).series, QStringLiteral("slice 2"));
    EXPECT_EQ(v->clinicalMetadata({0, 0, 20 - 9}).series, QStringLiteral("slice 0"));
    EXPECT_EQ(v->clinicalMetadata({0, 0, 20 + 4}), ClinicalMetadata()) << "slice without an entry";

    const auto bare = makeVolume({2, 2, 5}, {1, 1, 1});
    EXPECT_EQ(bare->clinicalMetadata({0, 0, 22}), ClinicalMetadata());
}

TEST(VolumeSlicePosition, NativeViewsCountSlicesOfTheirAxis)
{
    const auto v = makeVolume({64, 32, 120}, {0.8f, 0.8f, 0.8f});
    // Reversing the normal does not reverse the counting.
    for (const Vec3 normal : {Vec3{0, 0, 1}, Vec3{0, 0, -1}})
        for (const std::int64_t k : {0, 37, 119})
            EXPECT_EQ(v->slicePosition({-100, -50, 20 + 0.8f * float(k)}, normal), std::make_pair(k + 1, std::int64_t(120)));
    // A sagittal view counts columns, a coronal view rows.
    EXPECT_EQ(v->slicePosition({-100 + 0.8f * 10, -50, 20}, {1, 0, 0}), std::make_pair(std::int64_t(11), std::int64_t(64)));
    EXPECT_EQ(v->slicePosition({-100, -50 + 0.8f * 31, 20}, {0, -1, 0}), std::make_pair(std::int64_t(32), std::int64_t(32)));
    // 480 mm ÷ 0.8 mm would be slice 600; the result is clamped to the last one.
    EXPECT_EQ(v->slicePosition({-100, -50, 500}, {0, 0, 1}), std::make_pair(std::int64_t(120), std::int64_t(120)));
}

TEST(VolumeSlicePosition, NativeToleranceIsMeasuredInVoxelSteps)
{
    const auto isotropic = makeVolume({64, 64, 120}, {1, 1, 1});
    // The count reveals which path was taken. In voxel steps the tilt is tan 0.8° = 0.014 here,
    // against 0.017 for 1°. A native view reports the 120 slices, while at 1° the box measures 64
    // × sin 1° + 120 × cos 1° = 121.1 steps.
    EXPECT_EQ(isotropic->slicePosition({-100, -50, 30}, tiltedFromZ(0.8f)).second, 120) << "0.8° still native";
    EXPECT_NE(isotropic->slicePosition({-100, -50, 30}, tiltedFromZ(1.0f)).second, 120) << "1° is oblique";

    // With slices five times thicker than the pixels, the same 0.8° tilt is
    // five times larger in voxel steps and no longer native.
    const auto thick = makeVolume({64, 64, 120}, {1, 1, 5});
    EXPECT_NE(thick->slicePosition({-100, -50, 30}, tiltedFromZ(0.8f)).second, 120);
}

TEST(VolumeSlicePosition, ObliqueViewsCountStepsAcrossTheProjectedBox)
{
    // Columns 2 mm apart, rows 1 mm: along n = (1, 1, 0)/√2 one voxel step is
    // 1/|(0.354, 0.707, 0)| = 1.265 mm. The box spans x −101 … −81 and
    // y −50.5 … −40.5, i.e. 30/√2 = 21.2 mm along n: 17 steps.
    const auto v = makeVolume({10, 10, 10}, {2, 1, 1});
    // The box reaches half a voxel beyond the outer voxel centres: 1 mm in x and 0.5 mm in y.
    const Vec3 n = Vec3{1, 1, 0}.normalized();
    EXPECT_EQ(v->slicePosition({-200, -200, 20}, n), std::make_pair(std::int64_t(1), std::int64_t(17)))
        << "below the box";
    EXPECT_EQ(v->slicePosition({200, 200, 20}, n), std::make_pair(std::int64_t(17), std::int64_t(17)))
        << "beyond the box";
    // The centre (−91, −45.5) lies 10.6 mm = 8.4 steps above the lowest corner.
    EXPECT_EQ(v->slicePosition(v->center(), n), std::make_pair(std::int64_t(9), std::int64_t(17)));
}

TEST(VolumeSlicePosition, DegenerateInputStaysInRange)
{
    const auto v = makeVolume({8, 8, 8}, {1, 1, 1});
    // An undefined point, a normal without direction and a point far outside an oblique view. Only
    // the range is checked, since no particular slice is right for such input.
    for (const auto &[point, normal] : {std::pair{Vec3{NAN, 0, 0}, Vec3{0, 0, 1}},
                                         std::pair{Vec3{0, 0, 0}, Vec3{0, 0, 0}},
                                         std::pair{Vec3{1e30f, 0, 0}, Vec3{0.6f, 0.8f, 0}}}) {
        const auto [slice, count] = v->slicePosition(point, normal);
        EXPECT_GE(count, 1);
        EXPECT_GE(slice, 1);
        EXPECT_LE(slice, count);
    }
}
