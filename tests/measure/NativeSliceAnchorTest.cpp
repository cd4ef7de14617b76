#include "measure/NativeSliceAnchor.h"

#include "MeasureFixture.h"
#include "volume/Volume.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace measuretest;

namespace {

// 10 × 10 × 10 voxels of 2 mm, origin (−10, 20, 5).
std::shared_ptr<Volume> volume(std::vector<float> depths = {})
{
    VolumeSpec spec;
    spec.size = {10, 10, 10};
    spec.spacing = {2, 2, 2};
    spec.origin = {-10, 20, 5};
    spec.depths = std::move(depths);
    return uniformVolume(spec, 0);
}

} // namespace

TEST(NativeSliceAnchor, AnchorsTheSliceNearestThePointAlongTheNormalsAxis)
{
    const auto v = volume();
    // Voxel coordinate 4.5 along y: halves round away from zero, to slice 5.
    const auto anchor = NativeSliceAnchor::make(v.get(), {-4, 29, 7}, {0, 1, 0});
    ASSERT_TRUE(anchor);
    EXPECT_EQ(anchor->origin, (Vec3{-10, 20, 5}));
    EXPECT_EQ(anchor->axis, (Vec3{0, 1, 0}));
    EXPECT_FLOAT_EQ(anchor->bounds.lower, 9);
    EXPECT_FLOAT_EQ(anchor->bounds.upper, 11);

    // Reversed normals pick the same axis.
    EXPECT_EQ(NativeSliceAnchor::make(v.get(), {-4, 29, 7}, {0, -1, 0}), anchor);
    // Coordinate −0.5 rounds to slice −1, outside the volume.
    EXPECT_FALSE(NativeSliceAnchor::make(v.get(), {-4, 19, 7}, {0, 1, 0}));
    EXPECT_TRUE(NativeSliceAnchor::make(v.get(), {-4, 19.01f, 7}, {0, 1, 0}));
    EXPECT_FALSE(NativeSliceAnchor::make(v.get(), {-4, 39, 7}, {0, 1, 0})) << "coordinate 9.5 → slice 10";
}

TEST(NativeSliceAnchor, NoAnchorOffTheVolumeAxesOrWithoutAVolume)
{
    const auto v = volume();
    EXPECT_FALSE(NativeSliceAnchor::make(nullptr, {0, 25, 7}, {0, 1, 0}));
    EXPECT_FALSE(NativeSliceAnchor::make(v.get(), {0, 25, 7}, Vec3{0, 1, 0.01f}.normalized()));
    EXPECT_FALSE(NativeSliceAnchor::make(v.get(), {0, 25, 7}, {0, 0, 0}));
    const float notANumber = std::numeric_limits<float>::quiet_NaN();
    const float huge = 1e30f;
    EXPECT_FALSE(NativeSliceAnchor::make(v.get(), {0, notANumber, 7}, {0, 1, 0}));
    EXPECT_FALSE(NativeSliceAnchor::make(v.get(), {0, huge, 7}, {0, 1, 0}));
    EXPECT_FALSE(NativeSliceAnchor::make(v.get(), {0, 25, 7}, {0, notANumber, 0}));
}

TEST(NativeSliceAnchor, ContainsTheLowerFaceButNotTheUpper)
{
    const auto anchor = *NativeSliceAnchor::make(volume().get(), {-4, 29, 7}, {0, 1, 0});
    EXPECT_TRUE(anchor.contains({100, 29, -50}));
    EXPECT_TRUE(anchor.contains({0, 29, 0}));   // lower face: 20 + 9
    EXPECT_FALSE(anchor.contains({0, 31, 0}));  // upper face: 20 + 11
    EXPECT_FALSE(anchor.contains({0, 28.9f, 0}));
}

TEST(NativeSliceAnchor, SlicesOfADepthTableUseTheirOwnFaces)
{
    // Slices at uniform coordinates 0, 1, 3, 4, …: slice 2 reaches half-way to
    // its neighbours, from coordinate 2 to 3.5.
    const auto v = volume({0, 1, 3, 4, 5, 6, 7, 8, 8.5f, 9});
    const auto anchor = NativeSliceAnchor::make(v.get(), {0, 25, 5 + 3 * 2}, {0, 0, 1});
    ASSERT_TRUE(anchor);
    EXPECT_FLOAT_EQ(anchor->bounds.lower, 2 * 2);
    EXPECT_FLOAT_EQ(anchor->bounds.upper, 3.5f * 2);
}

TEST(NativeSliceAnchor, ReversedFacesMakeNoAnchor)
{
    // The table ends beyond the last index, so that slice's upper face (taken
    // without the table) comes out below its lower face. Such an anchor could
    // not be read back; none is made.
    const auto v = volume({0, 1, 2, 3, 4, 5, 6, 7, 8, 12});
    const Vec3 lastSlice = v->worldPoint({0, 0, 9});
    EXPECT_FALSE(NativeSliceAnchor::make(v.get(), lastSlice, {0, 0, 1}));
    EXPECT_TRUE(NativeSliceAnchor::make(v.get(), v->worldPoint({0, 0, 8}), {0, 0, 1}));
}

TEST(NativeSliceAnchor, StoredBoundsMustNotBeReversed)
{
    EXPECT_TRUE(NativeSliceAnchor::fromStored({}, {0, 0, 1}, {1, 1}));
    EXPECT_TRUE(NativeSliceAnchor::fromStored({}, {0, 0, 1}, {-2, 1}));
    EXPECT_FALSE(NativeSliceAnchor::fromStored({}, {0, 0, 1}, {2, 1}));
}
