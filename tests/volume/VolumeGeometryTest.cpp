/*
 * Builds small volumes whose voxel values follow a known linear formula and checks how Volume
 * converts between patient and voxel coordinates, samples, and relates to another volume. Because
 * the formula is known, an expected sample can be worked out by hand from the voxel coordinate.
 * The first tests cover the box, the round trip on tilted axes and interpolation. The later ones
 * cover unevenly spaced slices, then shared frames, overlaps, link anchors and proportional
 * mapping between two boxes.
 */
#include "volume/Volume.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Voxel (x, y, z) holds x + 10 y + 100 z: a linear function, which trilinear
// interpolation reproduces exactly anywhere inside the outer voxel centres.
std::vector<float> linearVoxels(std::array<std::int64_t, 3> size)
{
    // x runs fastest, then y, then z, so voxel (x, y, z) sits at index x + size[0] * (y + size[1]
    // * z). In a 10 × 10 × 5 volume index and value coincide (243 for (3, 4, 2)); in a 6 × 5 × 4
    // volume they differ, as (1, 1, 1) has index 37 and value 111.
    std::vector<float> v;
    for (std::int64_t z = 0; z < size[2]; ++z)
        for (std::int64_t y = 0; y < size[1]; ++y)
            for (std::int64_t x = 0; x < size[0]; ++x)
                v.push_back(float(x + 10 * y + 100 * z));
    return v;
}

// The default modality and frame make two volumes share a frame unless a test overrides it. The
// voxel count is derived from size, and empty depths leave the slices evenly spaced.
std::shared_ptr<Volume> makeVolume(std::array<std::int64_t, 3> size, Vec3 spacing, Vec3 origin = {},
                                   Mat3 axes = Mat3::identity(), const QString &modality = QStringLiteral("CT"),
                                   const QString &frame = QStringLiteral("FOR"), std::vector<float> depths = {})
{
    Volume::Parameters p;
    p.name = modality;
    p.modality = modality;
    p.study = QStringLiteral("study");
    p.frame = frame;
    p.unit = QStringLiteral("HU");
    p.size = size;
    p.spacing = spacing;
    p.origin = origin;
    p.axes = axes;
    p.voxels = linearVoxels(size);
    p.depths = std::move(depths);
    return Volume::create(std::move(p));
}

// x and y spacing of 1 lets voxel and patient coordinates coincide there, while z differs by a
// factor of 2, so mixing the two up shows on z.
std::shared_ptr<Volume> tenByTenByFive()
{
    return makeVolume({10, 10, 5}, {1, 1, 2});
}

// Rows along +y, columns along −z, slices tilted 10° from +x: nothing lines up
// with the patient axes.
Mat3 obliqueAxes()
{
    // The slice direction has a y part of sin 10° ≈ 0.17, so it is not perpendicular to the first
    // column. The transpose is therefore not the inverse, and converting back needs a real matrix
    // inverse.
    const float a = 10.f * float(M_PI) / 180.f;
    return Mat3::fromColumns({0, 1, 0}, {0, 0, -1}, {std::cos(a), std::sin(a), 0});
}

void expectNear(Vec3 actual, Vec3 expected, float tolerance = 1e-4f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

} // namespace

TEST(VolumeGeometry, CentreExtentCornersAndBounds)
{
    const auto v = tenByTenByFive();
    // Voxel centres run from 0 to 9 on x and y and from 0 to 4 on z, so the middle is 4.5, 4.5 and
    // 2 × 2 mm = 4. The extent counts whole voxels, giving 5 × 2 = 10 on z.
    expectNear(v->center(), {4.5f, 4.5f, 4});
    expectNear(v->extent(), {10, 10, 10});
    expectNear(v->maxIndex(), {9, 9, 4});
    EXPECT_FLOAT_EQ(v->minimumSpacing(), 1);
    // Bits of the corner index pick the high face: 1 for x, 2 for y, 4 for z. Faces lie half a
    // voxel beyond the outer centres, so z runs from -0.5 × 2 = -1 to 4.5 × 2 = 9.
    const auto corners = v->corners();
    expectNear(corners[0], {-0.5f, -0.5f, -1});
    expectNear(corners[1], {9.5f, -0.5f, -1});
    expectNear(corners[2], {-0.5f, 9.5f, -1});
    expectNear(corners[4], {-0.5f, -0.5f, 9});
    expectNear(corners[7], {9.5f, 9.5f, 9});
    const auto [low, high] = v->bounds();
    expectNear(low, corners[0]);
    expectNear(high, corners[7]);
}

TEST(VolumeGeometry, VoxelAndPatientCoordinatesRoundTripOnObliqueAxes)
{
    const auto v = makeVolume({6, 5, 4}, {0.7f, 1.3f, 2.5f}, {-30, 12, 100}, obliqueAxes());
    // The last two samples include fractions and points outside the volume, because the
    // conversions must neither round nor clamp.
    const Vec3 samples[] = {{0, 0, 0}, {5, 4, 3}, {2.25f, -0.5f, 1.75f}, {-3, 8, 10}};
    for (const Vec3 &voxel : samples) {
        const Vec3 patient = v->worldPoint(voxel);
        expectNear(v->voxelCoordinate(patient), voxel, 1e-3f);
    }
    expectNear(v->worldPoint({0, 0, 0}), {-30, 12, 100});
    // One row step moves 1.3 mm along the column direction (−z).
    expectNear(v->worldPoint({0, 1, 0}), {-30, 12, 98.7f});
}

TEST(VolumeSampling, InterpolatesInsideTheVoxelBoxAndNothingOutside)
{
    const auto v = tenByTenByFive();
    // Patient point of a voxel coordinate in this volume: (x, y, 2 z).
    const auto at = [&](float x, float y, float z) { return v->sample({x, y, 2 * z}); };
    // 3 + 10 × 4 + 100 × 2 = 243; a whole voxel coordinate returns the stored value exactly.
    EXPECT_EQ(at(3, 4, 2), 243.f);
    // Between the outer voxel centre and the face the value is held, not extrapolated: the formula
    // would give -0.5 here. In the same way the far corner returns the last voxel, 9 + 90 + 400 =
    // 499.
    EXPECT_EQ(at(-0.5f, 0, 0), 0.f);
    EXPECT_EQ(at(-0.51f, 0, 0), std::nullopt);
    EXPECT_EQ(at(9.5f, 9.5f, 4.5f), 499.f);
    EXPECT_EQ(at(9.51f, 0, 0), std::nullopt);
    EXPECT_EQ(at(0, 0, 4.51f), std::nullopt);
    EXPECT_EQ(at(0, 0, -0.6f), std::nullopt);
    // Comparisons with NaN are false, so a bounds test that only looks for "too low" or "too high"
    // would let this point through.
    EXPECT_EQ(v->sample({NAN, 0, 0}), std::nullopt);
    EXPECT_NEAR(*at(2.25f, 7.5f, 1.75f), 2.25f + 75 + 175, 1e-3);
    EXPECT_NEAR(*at(8.9f, 0.1f, 3.6f), 8.9f + 1 + 360, 1e-3);
}

TEST(VolumeSampling, ObliqueVolumeSamplesTheSameLinearFunction)
{
    const auto v = makeVolume({6, 5, 4}, {0.7f, 1.3f, 2.5f}, {-30, 12, 100}, obliqueAxes());
    const Vec3 voxel{3.3f, 1.6f, 2.2f};
    // The point goes to patient space and back through the tilted axes before interpolation; the
    // expected value is 3.3 + 16 + 220 = 239.3.
    const auto value = v->sample(v->worldPoint(voxel));
    ASSERT_TRUE(value.has_value());
    EXPECT_NEAR(*value, voxel.x + 10 * voxel.y + 100 * voxel.z, 1e-2);
}

TEST(VolumeGeometry, ContainsTheVoxelBoxUpToItsFaces)
{
    const auto v = tenByTenByFive();
    // Arguments are patient coordinates, so the z face is at 9 and not at 4.5. The faces
    // themselves count as inside.
    EXPECT_TRUE(v->contains({9.5f, 9.5f, 9}));
    EXPECT_TRUE(v->contains({-0.5f, -0.5f, -1}));
    EXPECT_FALSE(v->contains({9.52f, 0, 0}));
    EXPECT_FALSE(v->contains({0, 0, 9.05f}));
    EXPECT_FALSE(v->contains({0, -0.52f, 0}));
}

TEST(VolumeUnevenSlices, DepthsRemapSliceCoordinates)
{
    // Slices at 0, 1 and 3 mm: mean step 1.5 mm, positions 0, 2/3, 2 in steps.
    const auto v = makeVolume({2, 2, 3}, {1, 1, 1.5f}, {}, Mat3::identity(), QStringLiteral("CT"),
                              QStringLiteral("FOR"), {0, 2.f / 3, 2});
    // 1.5 mm is one mean step, hence uniform coordinate 1. That lies between positions 2/3 and 2,
    // so the remapped slice is 1 + (1 - 2/3) / (2 - 2/3) = 1.25, a quarter of the way from 1 mm to
    // 3 mm.
    EXPECT_NEAR(v->uniformVoxelCoordinate({0, 0, 1.5f}).z, 1, 1e-6);
    EXPECT_NEAR(v->voxelCoordinate({0, 0, 1.5f}).z, 1.25f, 1e-5);
    EXPECT_NEAR(v->worldPoint({0, 0, 1.25f}).z, 1.5f, 1e-5);
    // The real slice positions land on whole slice coordinates.
    EXPECT_NEAR(v->voxelCoordinate({0, 0, 1}).z, 1, 1e-5);
    EXPECT_NEAR(v->worldPoint({0, 0, 1}).z, 1, 1e-5);
    // The first and last slices and everything beyond them are not remapped.
    EXPECT_EQ(v->sliceCoordinate(0), 0);
    EXPECT_EQ(v->sliceCoordinate(2), 2);
    EXPECT_EQ(v->sliceCoordinate(2.4f), 2.4f);
    EXPECT_EQ(v->sliceCoordinate(-0.3f), -0.3f);
    EXPECT_NEAR(v->worldPoint({0, 0, 2}).z, 3, 1e-5);
    // Sampling follows the real positions: halfway between the slices at 1 and 3 mm.
    EXPECT_NEAR(*v->sample({0, 0, 2}), 150, 1e-3);
}

TEST(VolumeUnevenSlices, BinarySearchFindsTheRightIntervalAmongMany)
{
    // Nine slices; the gap between slices 5 and 6 is three steps wide.
    const std::vector<float> depths{0, 0.8f, 1.6f, 2.4f, 3.2f, 4.0f, 6.4f, 7.2f, 8};
    const auto v = makeVolume({1, 1, 9}, {1, 1, 1}, {}, Mat3::identity(), QStringLiteral("CT"),
                              QStringLiteral("FOR"), depths);
    // The end slices are left out because they are not remapped. Writing s + 1 < size() also
    // avoids subtracting from an unsigned size.
    for (std::size_t s = 1; s + 1 < depths.size(); ++s)
        EXPECT_NEAR(v->sliceCoordinate(depths[s]), float(s), 1e-5) << s;
    // 5.2 is midway between depths 4.0 and 6.4, so it maps to 5.5; worldPoint must undo this.
    EXPECT_NEAR(v->sliceCoordinate(5.2f), 5.5f, 1e-5);
    EXPECT_NEAR(v->worldPoint({0, 0, 5.5f}).z, 5.2f, 1e-5);
}

TEST(VolumeRelations, SharesFrameOnlyThroughANonEmptyFrameOfReference)
{
    const auto a = makeVolume({2, 2, 2}, {1, 1, 1}, {}, Mat3::identity(), QStringLiteral("CT"), QString());
    const auto b = makeVolume({2, 2, 2}, {1, 1, 1}, {}, Mat3::identity(), QStringLiteral("PT"), QString());
    // A volume shares a frame with itself even without a frame of reference, so identity has to
    // count apart from the frame comparison.
    EXPECT_TRUE(a->sharesFrame(*a));
    EXPECT_FALSE(a->sharesFrame(*b));
    const auto c = makeVolume({2, 2, 2}, {1, 1, 1});
    const auto d = makeVolume({2, 2, 2}, {1, 1, 1}, {}, Mat3::identity(), QStringLiteral("PT"));
    EXPECT_TRUE(c->sharesFrame(*d));
}

TEST(VolumeRelations, OverlapCentreOfShiftedBoxes)
{
    const auto a = makeVolume({10, 10, 10}, {1, 1, 1});
    const auto shifted = makeVolume({10, 10, 10}, {1, 1, 1}, {5, 0, 0});
    // On x the boxes span -0.5 to 9.5 and 4.5 to 14.5; the common part, 4.5 to 9.5, has its middle
    // at 7.
    const auto center = a->overlapCenter(*shifted);
    ASSERT_TRUE(center.has_value());
    expectNear(*center, {7, 4.5f, 4.5f});
    expectNear(*a->overlapCenter(*a), a->center());

    // This box starts at 19.5, past the other's end at 9.5, so there is no centre to return.
    const auto apart = makeVolume({10, 10, 10}, {1, 1, 1}, {20, 0, 0});
    EXPECT_EQ(a->overlapCenter(*apart), std::nullopt);
}

TEST(VolumeRelations, LinkAnchorNeedsAMultiSliceEmissionOnAnAnatomicalFrame)
{
    const auto ct = makeVolume({10, 10, 10}, {1, 1, 1});
    const auto pet = makeVolume({5, 5, 5}, {2, 2, 2}, {1, 1, 1}, Mat3::identity(), QStringLiteral("PT"));
    ASSERT_TRUE(pet->linkAnchor(*ct).has_value());
    expectNear(*pet->linkAnchor(*ct), *pet->overlapCenter(*ct));

    // Each of these volumes breaks one condition for the anchor: the slice count, the shared
    // frame, or the anatomical partner.
    const auto singleSlice = makeVolume({5, 5, 1}, {2, 2, 2}, {}, Mat3::identity(), QStringLiteral("PT"));
    const auto otherFrame = makeVolume({5, 5, 5}, {2, 2, 2}, {}, Mat3::identity(), QStringLiteral("PT"),
                                       QStringLiteral("other"));
    const auto nm = makeVolume({5, 5, 5}, {2, 2, 2}, {}, Mat3::identity(), QStringLiteral("NM"));
    EXPECT_EQ(singleSlice->linkAnchor(*ct), std::nullopt);
    EXPECT_EQ(otherFrame->linkAnchor(*ct), std::nullopt);
    EXPECT_EQ(ct->linkAnchor(*pet), std::nullopt) << "the anchor is asked of the emission volume";
    EXPECT_EQ(pet->linkAnchor(*nm), std::nullopt) << "NM is not anatomical";
}

TEST(VolumeRelations, ProportionalPointMapsBoxToBox)
{
    const auto a = tenByTenByFive();
    const auto b = makeVolume({4, 4, 4}, {3, 3, 3}, {100, 100, 100});
    const auto [b0, b1] = b->bounds();
    // The other box runs from 98.5 to 110.5 on each axis, so centre maps to centre at 104.5.
    expectNear(a->proportionalPoint(a->center(), *b), (b0 + b1) * 0.5f);
    // Beyond this box on x and below it on z: clamped to the other's faces.
    const Vec3 mapped = a->proportionalPoint({50, 2, -40}, *b);
    EXPECT_FLOAT_EQ(mapped.x, b1.x);
    EXPECT_FLOAT_EQ(mapped.z, b0.z);
    // y = 2 is (2 + 0.5) / 10 = 0.25 of the way through this box, which lands at 98.5 + 0.25 × 12
    // = 101.5. Clamping x and z leaves y alone.
    EXPECT_NEAR(mapped.y, b0.y + 0.25f * (b1.y - b0.y), 1e-4);
}
