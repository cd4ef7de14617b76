/*
 * Checks the notices that missingSlices() writes when a stack has a gap. volumeAt() turns slice
 * positions in millimetres into a Volume with mean spacing and relative depths, so the function
 * under test has to work back to patient positions from origin, axes, spacing and depths. The
 * expected texts are therefore offset by the origin: position 3 from -50 reads as -47 mm.
 */
#include "volume/MissingSlices.h"

#include "volume/Volume.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A CT volume of 2 × 2 voxels per slice whose slices lie at the given
// positions (millimetres) along the slice axis, from origin.
std::shared_ptr<Volume> volumeAt(const std::vector<float> &positions, Mat3 axes = Mat3::identity(),
                                 Vec3 origin = {-10, -10, -50})
{
    const std::size_t n = positions.size();
    Volume::Parameters p;
    p.modality = QStringLiteral("CT");
    p.study = QStringLiteral("1.2.3");
    p.sourceStack = QStringLiteral("stack");
    p.size = {2, 2, std::int64_t(n)};
    // This is the mean spacing, so at least two positions are needed, in ascending order.
    const float step = (positions.back() - positions.front()) / float(n - 1);
    p.spacing = {1, 1, step};
    p.axes = axes;
    p.origin = origin + axes.column(2) * positions.front();
    // Depths count in units of the mean spacing: for 0, 1, 2, 3, 8, 9, 10, 11 the step is 11/7,
    // and position 8 gets depth 56/11, about 5.09.
    for (std::size_t k = 0; k < n; ++k)
        p.depths.push_back((positions[k] - positions.front()) / step);
    p.depths.back() = float(n - 1); // the ends are the ends, as the builder keeps them
    bool even = true;
    for (std::size_t k = 0; k < n; ++k)
        even = even && p.depths[k] == float(k);
    // An evenly spaced stack carries no depths; slice k then lies at depth k.
    if (even)
        p.depths.clear();
    p.voxels.assign(std::size_t(4 * n), 0);
    return Volume::create(std::move(p));
}

TEST(MissingSlices, AGapWiderThanOneAndAHalfUsualSpacingsIsNamedByTheSlicesAroundIt)
{
    struct Case {
        const char *name;
        std::vector<float> positions;
        QStringList notices;
    };
    // The usual spacing is not the mean. With two gaps the mean is 11/8 = 1.375, and one and a
    // half times that, 2.06, would hide the gap of 2; against the common spacing of 1 the limit is
    // 1.5. For spacing 2 the limit is 3, so 2.9 passes and 3.2 is reported.
    const Case cases[] = {
        {"evenly spaced", {0, 1, 2, 3, 4, 5}, {}},
        {"four slices missing", {0, 1, 2, 3, 8, 9, 10, 11},
         {QStringLiteral("Missing slices between -47 and -42 mm")}},
        {"a gap just under one and a half spacings", {0, 2, 4, 6.9f, 8.9f, 10.9f}, {}},
        {"a gap just over", {0, 2, 4, 7.2f, 9.2f, 11.2f}, {QStringLiteral("Missing slices between -46 and -42.8 mm")}},
        {"two gaps", {0, 1, 2, 4, 5, 6, 9, 10, 11},
         {QStringLiteral("Missing slices between -48 and -46 mm"), QStringLiteral("Missing slices between -44 and -41 mm")}},
        {"uneven but without a gap", {0, 1.1f, 2, 3.1f, 4, 5.1f, 6}, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(missingSlices(*volumeAt(c.positions)), c.notices) << c.name;
}

// A sagittal stack runs along x: its positions are told in x.
TEST(MissingSlices, PositionsAreOnTheAxisTheStackRunsAlong)
{
    Mat3 sagittal;
    sagittal.columns = {Vec3{0, 1, 0}, Vec3{0, 0, 1}, Vec3{1, 0, 0}};
    EXPECT_EQ(missingSlices(*volumeAt({0, 1, 2, 3, 6, 7, 8}, sagittal, {20, 0, 0})),
              QStringList{QStringLiteral("Missing slices between 23 and 26 mm")});
}

} // namespace
