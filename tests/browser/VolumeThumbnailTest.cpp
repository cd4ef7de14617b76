/*
 * Checks the small grey image made from a volume: its size, the slice and voxels it samples, and
 * the grey level each value gets. The volume helper builds the voxels from a function and sets the
 * window after creation, so tests can predict each pixel. The last test breaks the geometry of a
 * finished volume and expects black instead of a read outside the voxels.
 */
#include "browser/VolumeThumbnail.h"

#include "volume/Volume.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// A volume whose voxel at (x, y, z) holds value(x, y, z), under a window of
// width 100 centred on 50.
std::shared_ptr<Volume> volume(std::array<std::int64_t, 3> size, Vec3 spacing,
                               const std::function<float(std::int64_t, std::int64_t, std::int64_t)> &value)
{
    Volume::Parameters p;
    p.modality = QStringLiteral("CT");
    p.size = size;
    p.spacing = spacing;
    // The loops fill x fastest, then y, then z. The order matters, because a voxel's place in the
    // vector is its only position.
    for (std::int64_t z = 0; z < size[2]; ++z)
        for (std::int64_t y = 0; y < size[1]; ++y)
            for (std::int64_t x = 0; x < size[0]; ++x)
                p.voxels.push_back(value(x, y, z));
    auto result = Volume::create(std::move(p));
    // Width 100 centred on 50 runs from 0 to 100, so a value of v comes out as v / 100 × 255.
    result->defaultWindow = {100, 50};
    return result;
}

float zero(std::int64_t, std::int64_t, std::int64_t)
{
    return 0;
}

} // namespace

TEST(VolumeThumbnail, LongerSideIs72AndTheOtherFollowsTheExtent)
{
    struct Case {
        std::array<std::int64_t, 3> size;
        Vec3 spacing;
        int width;
        int height;
    };
    // The extent is size × spacing. In the last case 10 × 1 and 10 × 3 give 10 and 30, so the
    // height is 72 and the width 72 × 10 / 30 = 24.
    const Case cases[] = {
        {{512, 512, 1}, {0.8f, 0.8f, 1}, 72, 72},
        {{128, 64, 1}, {1, 1, 1}, 72, 36},
        {{100, 1, 1}, {1, 1, 1}, 72, 1},   // a hundredth: 0.72 rounds to 1
        {{1, 300, 1}, {1, 1, 1}, 1, 72},   // 0.24 is raised to 1
        {{10, 10, 1}, {1, 3, 1}, 24, 72},  // spacing, not voxel counts
    };
    for (const Case &c : cases) {
        const ThumbnailPixels pixels = thumbnailPixels(*volume(c.size, c.spacing, zero));
        EXPECT_EQ(pixels.width, c.width) << c.size[0] << "x" << c.size[1];
        EXPECT_EQ(pixels.height, c.height) << c.size[0] << "x" << c.size[1];
        EXPECT_EQ(pixels.grey.size(), std::size_t(c.width * c.height));
    }
}

TEST(VolumeThumbnail, MiddleSliceAndVoxelUnderEachPixelCentre)
{
    // Slice z holds 25 × z: slice 2 of 4 is at the window centre.
    const auto four = volume({2, 2, 4}, {36, 36, 1}, [](auto, auto, auto z) { return float(25 * z); });
    const ThumbnailPixels middle = thumbnailPixels(*four);
    ASSERT_EQ(middle.width, 72);
    // Slice 2 holds 50, and 0.5 × 255 = 127.5 rounds to 128. Slice 1 would hold 25 and give 64.
    EXPECT_EQ(middle.grey.front(), 128);

    // With one slice the middle is slice 0, and its value of 100 is the window's upper edge.
    const auto one = volume({2, 2, 1}, {36, 36, 1}, [](auto, auto, auto) { return 100.0f; });
    EXPECT_EQ(thumbnailPixels(*one).grey.front(), 255);

    // Columns 0 … 35 sample voxel x 0, 36 … 71 voxel x 1; rows likewise.
    const auto quadrants = volume({2, 2, 1}, {1, 1, 1}, [](auto x, auto y, auto) { return float(100 * x); });
    const ThumbnailPixels pixels = thumbnailPixels(*quadrants);
    // Pixel 35 has its centre at 35.5 / 72 × 2 = 0.99, still in voxel 0; pixel 36 is at 1.01, in
    // voxel 1.
    EXPECT_EQ(pixels.grey[35], 0);
    EXPECT_EQ(pixels.grey[36], 255);
    EXPECT_EQ(pixels.grey[71 * 72 + 36], 255);
}

TEST(VolumeThumbnail, GreyLevelsUnderTheWindow)
{
    struct Case {
        float value;
        float width;
        bool inverted;
        int grey;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // For 50.25 the width counts as 1, so the window starts at 49.5 and the fraction is 0.75, or
    // 191. Inverting comes before rounding: 255 − 127.5 is still 127.5, which gives 128. NaN
    // counts as the bottom of the window, hence 255 when inverted.
    const Case cases[] = {
        {50, 100, false, 128},  // 127.5 rounds away from zero
        {50, 100, true, 128},
        {0, 100, false, 0},     // at the lower edge
        {100, 100, false, 255}, // at the upper edge
        {0, 100, true, 255},
        {-1000, 100, false, 0},
        {75, 100, false, 191},  // 0.75 × 255 = 191.25
        {50.25f, 0.5f, false, 191}, // a width below 1 divides by 1
        {nan, 100, false, 0},
        {nan, 100, true, 255},
    };
    for (const Case &c : cases) {
        auto v = volume({1, 1, 1}, {1, 1, 1}, zero);
        v->voxels[0] = c.value; // after creation, which refuses NaN
        v->defaultWindow = {c.width, 50};
        v->inverted = c.inverted;
        EXPECT_EQ(thumbnailPixels(*v).grey.front(), c.grey) << c.value << " " << c.width << " " << c.inverted;
    }
}

TEST(VolumeThumbnail, OddGeometryGivesABlackSquare)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    for (const Vec3 spacing : {Vec3{0, 1, 1}, Vec3{1, 0, 1}, Vec3{nan, 1, 1}, Vec3{1, infinity, 1}, Vec3{-1, 1, 1}}) {
        // The voxels hold 100, which would come out white, so a black square shows that they were
        // not sampled. The spacing is replaced after creation.
        auto v = volume({4, 4, 1}, {1, 1, 1}, [](auto, auto, auto) { return 100.0f; });
        v->spacing = spacing;
        const ThumbnailPixels pixels = thumbnailPixels(*v);
        EXPECT_EQ(pixels.width, 72);
        EXPECT_EQ(pixels.height, 72);
        EXPECT_EQ(std::count(pixels.grey.begin(), pixels.grey.end(), 0), 72 * 72);
    }
    // A size beyond the voxels reads nothing.
    auto v = volume({4, 4, 1}, {1, 1, 1}, [](auto, auto, auto) { return 100.0f; });
    // The size now claims 80 voxels where 16 exist. The middle slice, 2, would start at index 32,
    // past the end.
    v->size = {4, 4, 5};
    EXPECT_EQ(thumbnailPixels(*v).grey.front(), 0);
}
