/*
 * Builds marks from two end points, optional vertices and a normal, then compares their geometry
 * and visibility with values worked out by hand. The first half decides where a mark lives: its
 * volume, the views that show it and the positions of its handles. The second half covers
 * outlines, areas, angles, perpendiculars and centres, which the region and extent results also
 * reflect. Empty results carry meaning throughout: they stand for a mark that is hidden,
 * degenerate or damaged, whereas zero can be a valid answer.
 */
#include "measure/ImageMeasurement.h"

#include "MeasureFixture.h"
#include "volume/Volume.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace measuretest;

namespace {

constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

// Views in this file look along z unless a test says otherwise, so z alone is the distance from a
// mark drawn at z 0. The slice thickness belongs to the camera; the slab thickness is passed to
// section() separately.
Camera axialCamera(float z, float sliceThickness = 0)
{
    Camera camera;
    camera.right = {1, 0, 0};
    camera.down = {0, 1, 0};
    camera.normal = {0, 0, 1};
    camera.center = {0, 0, z};
    camera.sliceThickness = sliceThickness;
    return camera;
}

// Looks along x, so a mark drawn in an axial plane is perpendicular to this view.
Camera sagittalCamera()
{
    Camera camera;
    camera.right = {0, 1, 0};
    camera.down = {0, 0, -1};
    camera.normal = {1, 0, 0};
    return camera;
}

// Compares each component by itself, so the tolerance isn't a bound on the distance between the
// points. A NaN component fails. Tests use EXPECT_EQ instead where the float result is exact.
void expectNear(Vec3 actual, Vec3 expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

} // namespace

// --- Where a mark lives ------------------------------------------------------

TEST(ImageMeasurement, AnnotationAnchorIsThePointTheLabelAttachesTo)
{
    // A note hangs on a, but an arrow hangs on its head, which is b. Swapping an arrow's ends
    // would therefore move its label.
    EXPECT_EQ(mark(DrawTool::annotate, {1, 2, 3}, {4, 5, 6}).annotationAnchor(), (Vec3{1, 2, 3}));
    ImageMeasurement arrow = mark(DrawTool::arrow, {1, 2, 3}, {4, 5, 6});
    EXPECT_EQ(arrow.annotationAnchor(), (Vec3{4, 5, 6}));
    arrow.projectionArrow = false;
    EXPECT_EQ(arrow.annotationAnchor(), (Vec3{4, 5, 6}));
    arrow.projectionArrow = true;
    // A projection arrow has no anchor at all, although both of its ends are finite.
    EXPECT_FALSE(arrow.annotationAnchor());
    EXPECT_FALSE(mark(DrawTool::measure, {1, 2, 3}, {4, 5, 6}).annotationAnchor());
}

// The target itself matches by identity. Another volume needs both the same study and the same
// frame of reference, whatever its voxel values are.
TEST(ImageMeasurement, AppliesToItsTargetAndVolumesOfTheSameStudyAndFrame)
{
    const auto target = uniformVolume({}, 1);
    ImageMeasurement m = mark(DrawTool::roi, {}, {1, 0, 0});
    EXPECT_FALSE(m.applies(*target)) << "no target volume";
    m.targetVolume = target;
    EXPECT_TRUE(m.applies(*target));
    EXPECT_TRUE(m.applies(*uniformVolume({}, 2))) << "same study, same frame";

    VolumeSpec otherFrame;
    otherFrame.frame = QStringLiteral("9.9");
    EXPECT_FALSE(m.applies(*uniformVolume(otherFrame, 1)));
    VolumeSpec otherStudy;
    otherStudy.study = QStringLiteral("9.9");
    EXPECT_FALSE(m.applies(*uniformVolume(otherStudy, 1)));

    // Without a frame of reference only the target itself matches.
    VolumeSpec noFrame;
    // Two empty frames are equal as strings, yet they don't show that two volumes share
    // coordinates. Comparing the strings alone would wrongly accept the second volume here.
    noFrame.frame.clear();
    m.targetVolume = uniformVolume(noFrame, 1);
    EXPECT_FALSE(m.applies(*uniformVolume(noFrame, 1)));
    EXPECT_TRUE(m.applies(*m.targetVolume));
}

TEST(ImageMeasurement, ExtentBySizeOfTheTool)
{
    // The quantity depends on the tool. For the sphere it is the volume, 4/3 π × 10³. The circle
    // has radius √(3² + 4²) = 5 and so area 25π. The open polygon gives its path length, 3 + 4 =
    // 7, and the closed one its area, 3 × 4 = 12. The tolerance of 1e-9 on the first two is finer
    // than float precision, so they have to be computed in double.
    EXPECT_NEAR(mark(DrawTool::voi, {}, {10, 0, 0}).extent(), 4188.790204786391, 1e-9);
    EXPECT_NEAR(mark(DrawTool::roi, {}, {0, 3, 4}).extent(), 3.141592653589793 * 25, 1e-9);
    EXPECT_EQ(mark(DrawTool::roi, {1, 1, 1}, {1, 1, 1}).extent(), 0);
    EXPECT_NEAR(mark(DrawTool::openPolygon, {}, {3, 4, 0}, {{3, 0, 0}}).extent(), 7, 1e-6);
    EXPECT_NEAR(mark(DrawTool::closedPolygon, {}, {0, 4, 0}, {{3, 0, 0}, {3, 4, 0}}).extent(), 12, 1e-6);
}

TEST(ImageMeasurement, RegionOfEachRegionTool)
{
    const auto voi = mark(DrawTool::voi, {1, 2, 3}, {1, 2, 8}).region();
    ASSERT_TRUE(voi);
    // The fields are centre, normal, radius, tool and vertices. A sphere is fully described by its
    // centre and radius |b − a| = 5, so its vertex list stays empty.
    EXPECT_EQ(*voi, (Region{{1, 2, 3}, {0, 0, 1}, 5, DrawTool::voi, {}}));

    const auto point = mark(DrawTool::roi, {1, 1, 1}, {1, 1, 1}).region();
    ASSERT_TRUE(point);
    // A circle of no size is still a region, with radius 0, so callers must not take a region to
    // mean a positive radius.
    EXPECT_EQ(point->radius, 0);

    // An open polygon is a line: two points already make one.
    const auto line = mark(DrawTool::openPolygon, {0, 0, 0}, {4, 0, 0}).region();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->center, (Vec3{2, 0, 0}));
    EXPECT_EQ(line->radius, 2);
    EXPECT_EQ(line->vertices.size(), 2u);
    // The same two points that make a line enclose no area, so the closed tools give no region.
    EXPECT_FALSE(mark(DrawTool::closedPolygon, {0, 0, 0}, {4, 0, 0}).region());
    EXPECT_FALSE(mark(DrawTool::freehand, {0, 0, 0}, {4, 0, 0}).region());

    const auto triangle = mark(DrawTool::closedPolygon, {0, 0, 0}, {0, 6, 0}, {{6, 0, 0}}).region();
    ASSERT_TRUE(triangle);
    expectNear(triangle->center, {2, 2, 0});
    // The radius reaches from the centre to the farthest vertex: from (2, 2) to (6, 0) is √(16 +
    // 4), while the corner at the origin is only √8 away.
    EXPECT_NEAR(triangle->radius, std::sqrt(20.f), 1e-5);
    // Outline order is a, then the stored vertices, then b.
    EXPECT_EQ(triangle->vertices, (std::vector<Vec3>{{0, 0, 0}, {6, 0, 0}, {0, 6, 0}}));

    const auto square = mark(DrawTool::square, {0, 0, 0}, {3, 4, 0}).region();
    ASSERT_TRUE(square);
    expectNear(square->center, {1.5f, 2, 0});
    EXPECT_EQ(square->vertices.size(), 4u);

    EXPECT_FALSE(mark(DrawTool::measure, {}, {1, 0, 0}).region());
    EXPECT_FALSE(mark(DrawTool::annotate, {}, {1, 0, 0}).region());
}

TEST(ImageMeasurement, SectionOfASphereOnAView)
{
    const ImageMeasurement sphere = mark(DrawTool::voi, {0, 0, 0}, {10, 0, 0});
    // The section radius is √(r² − d²): √(100 − 36) = 8 for a plane 6 mm from the centre.
    EXPECT_NEAR(*sphere.section(axialCamera(6), Pane::axial, 0), 8, 1e-5);
    // A slab uses its nearest face to the centre. Half of 4 brings the distance from 6 down to 4,
    // giving √(100 − 16) = √84.
    EXPECT_NEAR(*sphere.section(axialCamera(-6), Pane::axial, 4), std::sqrt(84.f), 1e-5);
    EXPECT_FALSE(sphere.section(axialCamera(12), Pane::axial, 0));
    // Touching gives a radius of 0, not an empty result, so test for presence and not for a value
    // above zero.
    EXPECT_NEAR(*sphere.section(axialCamera(10), Pane::axial, 0), 0, 1e-6) << "a plane touching the sphere";
    // A projection shows the full radius, even though this plane misses the sphere.
    EXPECT_EQ(sphere.section(axialCamera(12), Pane::mip, 0), 10.f);
}

TEST(ImageMeasurement, LengthMarkShowsOnParallelViewsWithinTheSlab)
{
    // For a line mark the section value is its length, not a radius. Direction is tested as well
    // as distance, so even a slab of 100 mm doesn't bring it onto a perpendicular view.
    const ImageMeasurement length = mark(DrawTool::measure, {0, 0, 0}, {10, 0, 0});
    EXPECT_EQ(length.section(axialCamera(0), Pane::axial, 0), 10.f);
    EXPECT_FALSE(length.section(sagittalCamera(), Pane::sagittal, 100)) << "perpendicular view";
    // With no slab only the 0.01 mm tolerance is left, and 2 mm is well beyond it.
    EXPECT_FALSE(length.section(axialCamera(2), Pane::axial, 0));
    EXPECT_EQ(length.section(axialCamera(2), Pane::axial, 4), 10.f) << "2 ≤ 4 × 0.5 + 0.01";
    EXPECT_FALSE(length.section(axialCamera(0), Pane::mip, 0));

    // Drawn upside down (normal reversed) it is still in the plane.
    ImageMeasurement flipped = length;
    // The direction test ignores the sign of the normal. The view at 0.005 also stays within the
    // 0.01 mm tolerance.
    flipped.normal = {0, 0, -1};
    EXPECT_TRUE(flipped.isInPlane(axialCamera(0.005f), 0));
}

TEST(ImageMeasurement, NativeSliceAnchorKeepsAMarkOnItsWholeSlice)
{
    // Without an anchor the mark is bound to its own plane, so a view 1.5 mm away loses it.
    ImageMeasurement length = mark(DrawTool::measure, {0, 0, 0}, {10, 0, 0});
    EXPECT_FALSE(length.isInPlane(axialCamera(1.5f), 0));
    // The anchor holds a reference point, a slice normal and a range of distances from that point
    // along the normal. Measured from z −2, the view at 1.5 lies at 3.5, inside 0 to 4. The view
    // at 2 lies at exactly 4 and is excluded. The range is half-open, so a view on the face
    // between two adjoining slices can't match both.
    length.sliceAnchor = NativeSliceAnchor{{0, 0, -2}, {0, 0, 1}, {0, 4}};
    EXPECT_TRUE(length.isInPlane(axialCamera(1.5f), 0));
    EXPECT_TRUE(length.section(axialCamera(1.5f), Pane::axial, 0));
    EXPECT_FALSE(length.isInPlane(axialCamera(2.f), 0)) << "upper face belongs to the next slice";
    EXPECT_FALSE(length.isInPlane(sagittalCamera(), 0)) << "the anchor never overrides the direction test";
}

TEST(ImageMeasurement, AnnotationsAndArrowsUseTheThickerOfSliceAndSlab)
{
    const ImageMeasurement note = mark(DrawTool::annotate, {0, 0, 0.5f}, {10, 0, 0});
    // The limit is half the thicker of slice and slab plus a small tolerance. A 0.9 mm slice
    // reaches only 0.45 and hides the note at 0.5; passing a 1 mm slab raises the limit again.
    EXPECT_TRUE(note.section(axialCamera(0, 1), Pane::axial, 0)) << "0.5 ≤ 0.5001";
    EXPECT_FALSE(note.section(axialCamera(0, 0.9f), Pane::axial, 0));
    EXPECT_TRUE(note.section(axialCamera(0, 0.9f), Pane::axial, 1));
    // The view passes exactly through the note, so it is the projection pane that hides it here.
    EXPECT_FALSE(note.section(axialCamera(0.5f, 1), Pane::mip, 0));

    // An arrow is placed by its head.
    const ImageMeasurement arrow = mark(DrawTool::arrow, {0, 0, 0}, {0, 0, 3});
    // The tail lies on this plane, but the head is 3 mm away, so the arrow is hidden. On the
    // head's plane the value returned is the arrow's length, 3.
    EXPECT_FALSE(arrow.section(axialCamera(0, 1), Pane::axial, 0));
    EXPECT_NEAR(*arrow.section(axialCamera(3, 1), Pane::axial, 0), 3, 1e-6);
}

// Unlike the in-plane test for line marks, the sign of the normal matters here: the opposite
// projection looks at the arrow from behind and hides it. A slice pane hides it even when its
// normal agrees.
TEST(ImageMeasurement, ProjectionArrowShowsOnlyOnProjectionsLookingTheSameWay)
{
    ImageMeasurement arrow = mark(DrawTool::arrow, {0, 0, 0}, {5, 0, 0}, {}, {0, 1, 0});
    arrow.projectionArrow = true;
    Camera front;
    front.normal = {0, 1, 0};
    Camera back = front;
    back.normal = {0, -1, 0};
    EXPECT_EQ(arrow.section(front, Pane::mip, 0), 5.f);
    EXPECT_FALSE(arrow.section(back, Pane::mip, 0));
    EXPECT_FALSE(arrow.section(front, Pane::coronal, 0));
}

// A NaN makes ordinary comparisons false, so a test written as "too far away" would let a damaged
// mark through. Both slice and projection panes must give an empty result, and a zero normal has
// no direction to compare.
TEST(ImageMeasurement, DamagedMarksAreHidden)
{
    EXPECT_FALSE(mark(DrawTool::voi, {0, 0, 0}, {notANumber, 0, 0}).section(axialCamera(0), Pane::axial, 0));
    EXPECT_FALSE(mark(DrawTool::voi, {0, 0, 0}, {notANumber, 0, 0}).section(axialCamera(0), Pane::mip, 0));
    EXPECT_FALSE(mark(DrawTool::measure, {notANumber, 0, 0}, {1, 0, 0}).section(axialCamera(0), Pane::axial, 0));
    EXPECT_FALSE(mark(DrawTool::measure, {0, 0, 0}, {1, 0, 0}, {}, {0, 0, 0}).section(axialCamera(0), Pane::axial, 0))
        << "zero normal";
}

TEST(ImageMeasurement, HandlePositions)
{
    ImageMeasurement polygon = mark(DrawTool::openPolygon, {0, 0, 0}, {9, 9, 0}, {{1, 0, 0}, {2, 0, 0}});
    // Vertex handles index the stored vertices only, so a and b aren't counted. An index outside
    // that list, negative ones included, falls back to a.
    EXPECT_EQ(polygon.handlePosition(MeasurementHandle::vertex(1)), (Vec3{2, 0, 0}));
    EXPECT_EQ(polygon.handlePosition(MeasurementHandle::vertex(2)), (Vec3{0, 0, 0})) << "stale index";
    EXPECT_EQ(polygon.handlePosition(MeasurementHandle::vertex(-1)), (Vec3{0, 0, 0}));
    EXPECT_EQ(polygon.handlePosition(MeasurementHandle::start()), (Vec3{0, 0, 0}));
    EXPECT_EQ(polygon.handlePosition(MeasurementHandle::end()), (Vec3{9, 9, 0}));

    const ImageMeasurement sphere = mark(DrawTool::voi, {0, 0, 0}, {10, 0, 0});
    // The handle sits along the given direction at the section radius, √(100 − 36) = 8. At 12 the
    // plane misses the sphere, and the handle falls back to the centre where the root would have
    // no real value.
    expectNear(sphere.handlePosition(MeasurementHandle::sectionRadius({0, 1, 0}, {0, 0, 1}, 6)), {0, 8, 0});
    expectNear(sphere.handlePosition(MeasurementHandle::sectionRadius({0, 1, 0}, {0, 0, 1}, 12)), {0, 0, 0});

    const ImageMeasurement square = mark(DrawTool::square, {0, 0, 0}, {3, 4, 0});
    // The two corners that aren't stored mix the ends: the horizontal one takes x from b and y
    // from a, the vertical one the reverse.
    EXPECT_EQ(square.handlePosition(MeasurementHandle::horizontalCorner()), (Vec3{3, 0, 0}));
    EXPECT_EQ(square.handlePosition(MeasurementHandle::verticalCorner()), (Vec3{0, 4, 0}));

    ImageMeasurement perpendicular = mark(DrawTool::perpendicular, {0, 0, 0}, {5, 3, 0}, {{10, 0, 0}});
    EXPECT_EQ(perpendicular.handlePosition(MeasurementHandle::slideCaliper()), (Vec3{5, 0, 0}));
    // The opposite end is b mirrored through the foot: 2 × (5, 0, 0) − (5, 3, 0) = (5, −3, 0).
    EXPECT_EQ(perpendicular.handlePosition(MeasurementHandle::oppositeCaliper()), (Vec3{5, -3, 0}));
}

// Two handles are equal only if the kind and the values they carry agree, so handles for two
// vertices of one mark stay distinct.
TEST(ImageMeasurement, HandlesCompareByKindAndPayload)
{
    EXPECT_EQ(MeasurementHandle::vertex(2), MeasurementHandle::vertex(2));
    EXPECT_NE(MeasurementHandle::vertex(2), MeasurementHandle::vertex(3));
    EXPECT_NE(MeasurementHandle::start(), MeasurementHandle::end());
    EXPECT_EQ(MeasurementHandle::sectionRadius({1, 0, 0}, {0, 0, 1}, 2),
              MeasurementHandle::sectionRadius({1, 0, 0}, {0, 0, 1}, 2));
    EXPECT_NE(MeasurementHandle::sectionRadius({1, 0, 0}, {0, 0, 1}, 2),
              MeasurementHandle::sectionRadius({1, 0, 0}, {0, 0, 1}, 3));
}

// --- Outline geometry --------------------------------------------------------

TEST(ImageMeasurement, SquareIsARectangleAlignedWithTheDrawingView)
{
    const ImageMeasurement square = mark(DrawTool::square, {0, 0, 0}, {3, 4, 0});
    // The corners run round the outline from a through the horizontal corner to b. Listing a and b
    // next to each other would make the outline cross itself.
    EXPECT_EQ(square.outlinePoints(), (std::vector<Vec3>{{0, 0, 0}, {3, 0, 0}, {3, 4, 0}, {0, 4, 0}}));
    EXPECT_DOUBLE_EQ(square.area(), 12);
    EXPECT_EQ(square.regionCenter(), (Vec3{1.5f, 2, 0}));
    // The strip repeats its first corner to close the line, while outlinePoints() lists each
    // corner once.
    EXPECT_EQ(square.polylines(),
              (std::vector<std::vector<Vec3>>{{{0, 0, 0}, {3, 0, 0}, {3, 4, 0}, {0, 4, 0}, {0, 0, 0}}}));
    EXPECT_TRUE(square.hasExtent());

    // Drawn on a sagittal view the same corners span y and z.
    ImageMeasurement sagittal = mark(DrawTool::square, {0, 0, 0}, {0, 3, 4}, {}, {1, 0, 0});
    // The sides follow drawingRight, not the x axis. With right along y, the corner after a takes
    // only the y part of b.
    sagittal.drawingRight = {0, 1, 0};
    EXPECT_EQ(sagittal.outlinePoints()[1], (Vec3{0, 3, 0}));
    EXPECT_DOUBLE_EQ(sagittal.area(), 12);
}

TEST(ImageMeasurement, AreaIsMeasuredInTheDrawingPlaneWhateverTheWinding)
{
    // An L-shaped hexagon of area 3 × 1 + 1 × 1 = 4.
    const ImageMeasurement polygon =
        mark(DrawTool::freehand, {0, 0, 0}, {0, 2, 0}, {{0, 0, 0}, {3, 0, 0}, {3, 1, 0}, {1, 1, 0}, {1, 2, 0}});
    // The first stored vertex repeats a. That edge has no length and adds nothing to the area.
    EXPECT_DOUBLE_EQ(polygon.area(), 4);
    ImageMeasurement reversed = polygon;
    // Swapping a and b as well is needed to reverse the whole outline, because they are its first
    // and last points. A signed area would turn negative here.
    std::reverse(reversed.vertices.begin(), reversed.vertices.end());
    std::swap(reversed.a, reversed.b);
    EXPECT_DOUBLE_EQ(reversed.area(), 4);
}

TEST(ImageMeasurement, LineStripsOfEachTool)
{
    using Strips = std::vector<std::vector<Vec3>>;
    // The strip has to pass through the apex in the middle. That is the stored vertex for angle
    // but a for circleAngle, so the latter starts at its vertex. With no vertex yet, only the line
    // from a to b is left.
    EXPECT_EQ(mark(DrawTool::angle, {1, 0, 0}, {0, 1, 0}, {{0, 0, 0}}).polylines(),
              (Strips{{{1, 0, 0}, {0, 0, 0}, {0, 1, 0}}}));
    EXPECT_EQ(mark(DrawTool::circleAngle, {0, 0, 0}, {0, 1, 0}, {{1, 0, 0}}).polylines(),
              (Strips{{{1, 0, 0}, {0, 0, 0}, {0, 1, 0}}}));
    EXPECT_EQ(mark(DrawTool::circleAngle, {0, 0, 0}, {0, 1, 0}).polylines(), (Strips{{{0, 0, 0}, {0, 1, 0}}}));
    EXPECT_EQ(mark(DrawTool::measure, {0, 0, 0}, {5, 0, 0}).polylines(), (Strips{{{0, 0, 0}, {5, 0, 0}}}));

    // The perpendicular strip is symmetric about its foot on the base.
    EXPECT_EQ(mark(DrawTool::perpendicular, {0, 0, 0}, {5, 3, 0}, {{10, 0, 0}}).polylines(),
              (Strips{{{0, 0, 0}, {10, 0, 0}}, {{5, -3, 0}, {5, 3, 0}}}));
    // A base this short gives no reliable direction for a perpendicular, so only the base is
    // drawn.
    EXPECT_EQ(mark(DrawTool::perpendicular, {0, 0, 0}, {5, 3, 0}, {{0.0005f, 0, 0}}).polylines(),
              (Strips{{{0, 0, 0}, {0.0005f, 0, 0}}}));
}

TEST(ImageMeasurement, PerpendicularFootFollowsItsFraction)
{
    // The base runs from a to the vertex, and b is the free end. With no fraction set the foot
    // lands at x 5, which is both half-way along the base and straight below b.
    ImageMeasurement m = mark(DrawTool::perpendicular, {0, 0, 0}, {5, 3, 0}, {{10, 0, 0}});
    EXPECT_EQ(m.perpendicularFoot(), (Vec3{5, 0, 0}));
    // The fraction is held between 0 and 1, so 1.7 stops at the far end, x 10. NaN counts as 0,
    // and 0.25 gives 0.25 × 10 = 2.5.
    const std::pair<float, float> fractions[] = {{1.7f, 10}, {-0.2f, 0}, {notANumber, 0}, {0.25f, 2.5f}};
    for (const auto &[fraction, x] : fractions) {
        m.perpendicularFraction = fraction;
        EXPECT_EQ(m.perpendicularFoot(), (Vec3{x, 0, 0})) << fraction;
    }
    EXPECT_EQ(mark(DrawTool::perpendicular, {1, 1, 0}, {5, 3, 0}).perpendicularFoot(), (Vec3{1, 1, 0}))
        << "no base: the foot is a";
}

TEST(ImageMeasurement, SlidingThePerpendicularCarriesItsFreeEnd)
{
    ImageMeasurement m = mark(DrawTool::perpendicular, {0, 0, 0}, {5, 3, 0}, {{10, 0, 0}});
    // Only the part along the base counts: (8, 7) projects to x 8, a fraction of 0.8. The free end
    // moves along by the same amount and keeps its height of 3.
    m.slidePerpendicular({8, 7, 0});
    EXPECT_FLOAT_EQ(*m.perpendicularFraction, 0.8f);
    expectNear(m.b, {8, 3, 0});
    // The projection falls before a, so the fraction stops at 0, and b moves only as far as the
    // foot does.
    m.slidePerpendicular({-4, 1, 0});
    EXPECT_EQ(*m.perpendicularFraction, 0);
    expectNear(m.b, {0, 3, 0});
    // A NaN position leaves the mark as it was; storing it would spoil b for good.
    m.slidePerpendicular({notANumber, 0, 0});
    expectNear(m.b, {0, 3, 0});

    ImageMeasurement tiny = mark(DrawTool::perpendicular, {0, 0, 0}, {5, 3, 0}, {{0.0005f, 0, 0}});
    tiny.slidePerpendicular({0.0004f, 0, 0});
    // With too short a base the call changes nothing: the fraction stays unset and b stays put.
    EXPECT_FALSE(tiny.perpendicularFraction);
    EXPECT_EQ(tiny.b, (Vec3{5, 3, 0}));
}

TEST(ImageMeasurement, PerpendicularPointIsConstrainedToThePerpendicularLine)
{
    const ImageMeasurement m = mark(DrawTool::perpendicular, {0, 0, 0}, {5, 3, 0}, {{10, 0, 0}});
    // The foot stays at x 5 and only the part across the base is taken from the point, so the free
    // end may cross to the other side. With no base, or with another tool, the point comes back
    // unchanged.
    expectNear(m.perpendicularPoint({7, -4, 0}), {5, -4, 0});
    EXPECT_EQ(mark(DrawTool::perpendicular, {0, 0, 0}, {5, 3, 0}).perpendicularPoint({7, -4, 0}), (Vec3{7, -4, 0}));
    EXPECT_EQ(mark(DrawTool::measure, {0, 0, 0}, {5, 3, 0}, {{10, 0, 0}}).perpendicularPoint({7, -4, 0}),
              (Vec3{7, -4, 0}));
}

TEST(ImageMeasurement, AnglesBetweenTheArms)
{
    // Angles are in degrees and don't depend on the length of the arms. Arms pointing opposite
    // ways give 180, not 0.
    EXPECT_NEAR(*mark(DrawTool::angle, {4, 0, 0}, {0, 7, 0}, {{0, 0, 0}}).angle(), 90, 1e-4);
    EXPECT_NEAR(*mark(DrawTool::angle, {1, 0, 0}, {-1, 0, 0}, {{0, 0, 0}}).angle(), 180, 1e-4);
    // circleAngle has its apex at a; its first arm ends at the vertex.
    EXPECT_NEAR(*mark(DrawTool::circleAngle, {0, 0, 0}, {1, 1, 0}, {{2, 0, 0}}).angle(), 45, 1e-4);
    // An arm of almost no length, a missing apex and a NaN end each give no angle, so a caller
    // must check before using the value.
    EXPECT_FALSE(mark(DrawTool::angle, {0.0005f, 0, 0}, {0, 7, 0}, {{0, 0, 0}}).angle());
    EXPECT_FALSE(mark(DrawTool::angle, {4, 0, 0}, {0, 7, 0}).angle());
    EXPECT_FALSE(mark(DrawTool::angle, {4, 0, 0}, {0, notANumber, 0}, {{0, 0, 0}}).angle());
}

TEST(ImageMeasurement, WhichFinishedDrawingsAreKept)
{
    // Each tool is judged by what it measures: a perpendicular needs both a base and a height, and
    // a closed outline needs area, not just length. The path that goes there and back is kept
    // because its length is 2, although its ends coincide.
    struct Case {
        ImageMeasurement mark;
        bool kept;
        const char *why;
    };
    const Case cases[] = {
        {mark(DrawTool::angle, {4, 0, 0}, {0, 7, 0}, {{0, 0, 0}}), true, "right angle"},
        {mark(DrawTool::angle, {0.0005f, 0, 0}, {0, 7, 0}, {{0, 0, 0}}), false, "tiny arm"},
        {mark(DrawTool::angle, {4, 0, 0}, {0, 7, 0}), false, "no apex"},
        {mark(DrawTool::perpendicular, {0, 0, 0}, {5, 3, 0}, {{10, 0, 0}}), true, "base and height"},
        {mark(DrawTool::perpendicular, {0, 0, 0}, {5, 0, 0}, {{10, 0, 0}}), false, "b on the base"},
        {mark(DrawTool::perpendicular, {0, 0, 0}, {5, 3, 0}, {{0.0005f, 0, 0}}), false, "tiny base"},
        {mark(DrawTool::closedPolygon, {0, 0, 0}, {2, 0, 0}, {{1, 0, 0}}), false, "collinear"},
        {mark(DrawTool::closedPolygon, {0, 0, 0}, {0, 1, 0}, {{1, 0, 0}}), true, "triangle"},
        {mark(DrawTool::openPolygon, {0, 0, 0}, {0.0005f, 0, 0}), false, "short path"},
        {mark(DrawTool::openPolygon, {0, 0, 0}, {0, 0, 0}, {{1, 0, 0}}), true, "there and back"},
        {mark(DrawTool::measure, {0, 0, 0}, {0.0009f, 0, 0}), false, "short line"},
        {mark(DrawTool::voi, {0, 0, 0}, {0, 0, 0.5f}), true, "sphere"},
        {mark(DrawTool::measure, {notANumber, 0, 0}, {1, 0, 0}), false, "NaN"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.mark.hasExtent(), c.kept) << c.why;
}

TEST(ImageMeasurement, RegionCentres)
{
    // Half-way along the path, passing over a zero-length segment.
    const ImageMeasurement path =
        mark(DrawTool::openPolygon, {0, 0, 0}, {4, 4, 0}, {{0, 0, 0}, {4, 0, 0}});
    // The path is 8 long, so its middle lies 4 along, at the corner. The repeated first point adds
    // a segment of length 0, which must be skipped because a position within it would mean
    // dividing by zero.
    EXPECT_EQ(path.regionCenter(), (Vec3{4, 0, 0}));
    EXPECT_EQ(mark(DrawTool::openPolygon, {0, 0, 0}, {6, 0, 0}).regionCenter(), (Vec3{3, 0, 0}));
    EXPECT_EQ(mark(DrawTool::openPolygon, {2, 2, 2}, {2, 2, 2}).regionCenter(), (Vec3{2, 2, 2}))
        << "no length: b";

    const auto triangle = mark(DrawTool::closedPolygon, {0, 0, 0}, {0, 6, 0}, {{6, 0, 0}}).regionCenter();
    ASSERT_TRUE(triangle);
    expectNear(*triangle, {2, 2, 0});
    // The area centroid, not the mean of the points: the L is heavier on its long arm.
    const auto l = mark(DrawTool::freehand, {0, 0, 0}, {0, 2, 0},
                        {{3, 0, 0}, {3, 1, 0}, {1, 1, 0}, {1, 2, 0}})
                       .regionCenter();
    ASSERT_TRUE(l);
    // The long arm has area 3 and centre (1.5, 0.5), the short one area 1 and centre (0.5, 1.5).
    // Weighted by area this gives (1.25, 0.75), while the mean of the six corners would be about
    // (1.33, 1).
    expectNear(*l, {(3 * 1.5f + 0.5f) / 4, (3 * 0.5f + 1.5f) / 4, 0});

    // The centroid is a quotient with the area below the line, so an outline without area has no
    // centre.
    EXPECT_FALSE(mark(DrawTool::closedPolygon, {0, 0, 0}, {2, 0, 0}, {{1, 0, 0}}).regionCenter()) << "collinear";
    EXPECT_EQ(mark(DrawTool::voi, {1, 2, 3}, {4, 5, 6}).regionCenter(), (Vec3{1, 2, 3}));
    // Only region tools have a centre; a line mark gives none even though its midpoint exists.
    EXPECT_FALSE(mark(DrawTool::measure, {1, 2, 3}, {4, 5, 6}).regionCenter());
    EXPECT_FALSE(mark(DrawTool::openPolygon, {0, 0, 0}, {notANumber, 5, 6}).regionCenter());
}
