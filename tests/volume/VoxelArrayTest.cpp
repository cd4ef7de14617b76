/*
 * Checks how VoxelArray owns its floats: adopting a vector keeps the same buffer, a copy gets its
 * own, and a moved-from array is empty. Contents are compared with a ramp that a helper rebuilds
 * for the wanted length, so the expected data need no separate bookkeeping.
 */
#include "volume/VoxelArray.h"

#include <gtest/gtest.h>

#include <numeric>
#include <utility>
#include <vector>

namespace {

std::vector<float> values(std::size_t count)
{
    std::vector<float> v(count);
    std::iota(v.begin(), v.end(), 0.5f);
    return v;
}

} // namespace

TEST(VoxelArray, AdoptsAVectorWithoutCopyingIt)
{
    std::vector<float> source = values(1000);
    // Read before the move, since source gives up its buffer on the next line; equal pointers
    // afterwards prove the floats were not copied.
    const float *storage = source.data();
    const VoxelArray array(std::move(source));
    EXPECT_EQ(array.data(), storage);
    EXPECT_EQ(array.size(), 1000u);
    EXPECT_EQ(array, values(1000));
}

TEST(VoxelArray, UninitialisedBlockHasTheSizeAskedForAndKeepsWhatIsWritten)
{
    VoxelArray array = VoxelArray::uninitialized(5u << 20); // large enough for huge-page advice
    ASSERT_EQ(array.size(), 5u << 20);
    std::iota(array.begin(), array.end(), 0.f);
    EXPECT_EQ(array[0], 0.f);
    EXPECT_EQ(array[12345], 12345.f);
    EXPECT_TRUE(VoxelArray::uninitialized(0).empty());
}

TEST(VoxelArray, CopiesAreDeepAndMovesLeaveTheSourceEmpty)
{
    for (const bool adopted : {true, false}) {
        VoxelArray original = adopted ? VoxelArray(values(64)) : VoxelArray::uninitialized(64);
        if (!adopted)
            std::iota(original.begin(), original.end(), 0.5f);
        VoxelArray copy = original;
        EXPECT_NE(copy.data(), original.data());
        // The ramp holds i + 0.5 at index i, so the original must still read 3.5 at index 3 after
        // this write.
        copy[3] = -1;
        EXPECT_EQ(original[3], 3.5f) << adopted;
        EXPECT_EQ(original, values(64)) << adopted;

        const float *storage = original.data();
        VoxelArray moved = std::move(original);
        EXPECT_EQ(moved.data(), storage) << adopted;
        EXPECT_TRUE(original.empty()) << adopted; // NOLINT(bugprone-use-after-move)
        EXPECT_EQ(original.begin(), original.end()) << adopted;

        copy = moved;
        EXPECT_EQ(copy, moved) << adopted;
        moved = VoxelArray(values(3));
        EXPECT_EQ(moved, values(3)) << adopted;
        // The first three elements agree, so the length alone must make these unequal.
        EXPECT_FALSE(moved == values(4)) << adopted;
    }
}
