#include "viewport/BatchRangeBox.h"

#include "viewport/BatchProjectionGuide.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A plan over a 100 mm cube at the origin, exported as axial slices: every
// stack starts at level 0 with a pitch of 1 mm and 100 slices, the target's
// preview is 400 × 400 points with the middle half of it cropped.
class RangeBoxPlan : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (int k = 0; k < 8; ++k)
            plan.corners.push_back({(k & 1) ? 99.0f : 0.0f, (k & 2) ? 99.0f : 0.0f, (k & 4) ? 99.0f : 0.0f});
        plan.projectionCorners = plan.corners;
        plan.center = {49.5f, 49.5f, 49.5f};
        plan.projectionCenter = plan.center;
        plan.stacks[Pane::axial] = {{0, 0, 1}, 0, 1, 100, {}};
        plan.stacks[Pane::sagittal] = {{1, 0, 0}, 0, 1, 100, {}};
        plan.stacks[Pane::coronal] = {{0, 1, 0}, 0, 1, 100, {}};
        plan.target.set(Pane::axial);
        plan.previewSizes.set({{Pane::axial, QSizeF(400, 400)}});
        plan.crops.set({{Pane::axial, QRectF(0.25, 0.25, 0.5, 0.5)}});
        plan.ranges.set({{Pane::axial, {21, 40}}});
        plan.slices.set({{Pane::axial, 30}});
    }

    // A coronal pane of 400 × 300 points at 0.5 mm per point: x runs right,
    // the head (+z) up, so level z stands at y = 150 − 2 (z − 50).
    static Camera coronal()
    {
        Camera camera;
        camera.right = {1, 0, 0};
        camera.down = {0, 0, -1};
        camera.normal = {0, 1, 0};
        camera.center = {50, 50, 50};
        camera.scale = 0.5f;
        camera.size = QSizeF(400, 300);
        return camera;
    }

    static double rowOf(double z) { return 150 - 2 * (z - 50); }

    BatchRangeBox box() { return BatchRangeBox(plan, plan.stacks.at(Pane::axial), coronal()); }
    // The crop edges across the coronal pane, in its points.
    std::pair<double, double> cropColumns()
    {
        const Camera e = plan.exportCamera(Pane::axial, std::nullopt, plan.previewSize());
        const QRectF crop = plan.cropFrame();
        return {(e.point(crop.topLeft()).x - 50) / 0.5 + 200, (e.point(crop.bottomRight()).x - 50) / 0.5 + 200};
    }

    BatchPlan plan;
};

TEST_F(RangeBoxPlan, FacesBoundTheRangeAndTheCrop)
{
    const auto faces = box().faces();
    const Camera e = plan.exportCamera(Pane::axial, std::nullopt, plan.previewSize());
    const QRectF crop = plan.cropFrame();
    const Vec3 topLeft = e.point(crop.topLeft());
    const Vec3 bottomRight = e.point(crop.bottomRight());
    // Face 0 lies at slice 21 (level 20), face 1 at slice 40 (level 39).
    EXPECT_NEAR(faces[0].distance({0, 0, 20}), 0, 1e-4);
    EXPECT_NEAR(faces[1].distance({0, 0, 39}), 0, 1e-4);
    EXPECT_GT(faces[0].distance({0, 0, 30}), 0);
    EXPECT_GT(faces[1].distance({0, 0, 30}), 0);
    EXPECT_LT(faces[1].distance({0, 0, 41}), 0);
    // The crop's corners lie on its edges' faces, its centre inside all.
    for (const int k : {2, 4})
        EXPECT_NEAR(faces[std::size_t(k)].distance(topLeft), 0, 1e-3) << k;
    for (const int k : {3, 5})
        EXPECT_NEAR(faces[std::size_t(k)].distance(bottomRight), 0, 1e-3) << k;
    const Vec3 middle = (topLeft + bottomRight) * 0.5f + Vec3{0, 0, 30 - topLeft.z};
    for (const BoxFace &face : faces)
        EXPECT_GT(face.distance(middle), 0);
}

TEST_F(RangeBoxPlan, SegmentsOnAnOrthogonalPane)
{
    const auto segments = box().faceSegments();
    const auto [left, right] = cropColumns();
    // The range's ends are rows across the crop; the crop's left and right
    // edges are columns between them.
    ASSERT_TRUE(segments[0] && segments[1] && segments[2] && segments[3]);
    EXPECT_NEAR(segments[0]->start.y(), rowOf(20), 1e-3);
    EXPECT_NEAR(segments[0]->end.y(), rowOf(20), 1e-3);
    EXPECT_NEAR(std::min(segments[0]->start.x(), segments[0]->end.x()), left, 1e-2);
    EXPECT_NEAR(std::max(segments[0]->start.x(), segments[0]->end.x()), right, 1e-2);
    EXPECT_NEAR(segments[1]->start.y(), rowOf(39), 1e-3);
    EXPECT_NEAR(segments[2]->start.x(), left, 1e-2);
    EXPECT_NEAR(segments[3]->start.x(), right, 1e-2);
    EXPECT_NEAR(std::fabs(segments[2]->end.y() - segments[2]->start.y()), 2 * 19, 1e-2);
    // The top and bottom crop faces stand square to the pane: no line.
    EXPECT_FALSE(segments[4]);
    EXPECT_FALSE(segments[5]);

    // The box region is the crop between the two rows; the range region
    // spans the whole width.
    const ViewPolygon region = box().boxRegion();
    ASSERT_FALSE(region.empty());
    for (const QPointF &corner : region) {
        EXPECT_GE(corner.x(), left - 1e-2);
        EXPECT_LE(corner.x(), right + 1e-2);
        EXPECT_GE(corner.y(), rowOf(39) - 1e-3);
        EXPECT_LE(corner.y(), rowOf(20) + 1e-3);
    }
    const ViewPolygon range = box().rangeRegion();
    double widest = 0;
    for (const QPointF &corner : range)
        widest = std::max(widest, corner.x());
    EXPECT_EQ(widest, 400);
}

TEST_F(RangeBoxPlan, AFaceSeenFlatCannotBeGrabbed)
{
    // On an axial pane the range faces stand square to it; only the crop
    // edges show.
    Camera axial = coronal();
    axial.down = {0, 1, 0};
    axial.normal = {0, 0, 1};
    axial.center = {50, 50, 30};
    const BatchRangeBox flat(plan, plan.stacks.at(Pane::axial), axial);
    const auto segments = flat.faceSegments();
    EXPECT_FALSE(segments[0]);
    EXPECT_FALSE(segments[1]);
    EXPECT_TRUE(segments[2] && segments[3] && segments[4] && segments[5]);
    // Near where the crop's left edge stands the edge is grabbed; a press
    // inside the box far from every edge is a range drag, which a flat range
    // still allows.
    ASSERT_TRUE(segments[2]);
    const auto handler = flat.hitTest(DrawTool::cursor, segments[2]->middle() + QPointF(-3, 0));
    ASSERT_TRUE(handler);
    const QRectF before = plan.normalizedCrop();
    handler(segments[2]->middle() + QPointF(-20, 0));
    EXPECT_LT(plan.normalizedCrop().left(), before.left());
    EXPECT_NEAR(plan.normalizedCrop().right(), before.right(), 1e-9);
}

TEST_F(RangeBoxPlan, DraggingTheFirstSliceLineMovesTheLowerEnd)
{
    const auto segments = box().faceSegments();
    ASSERT_TRUE(segments[0]);
    const QPointF grab = segments[0]->middle();
    const auto handler = box().hitTest(DrawTool::cursor, grab);
    ASSERT_TRUE(handler);
    handler({grab.x(), rowOf(35.4)});
    EXPECT_EQ(plan.range(), (ExportSliceRange{36, 40}));
    // The moved end is shown.
    EXPECT_EQ(plan.slices().at(Pane::axial), 36);
    // Past the last slice it stops there; past the stack's start at slice 1.
    handler({grab.x(), rowOf(80)});
    EXPECT_EQ(plan.range(), (ExportSliceRange{40, 40}));
    handler({grab.x(), rowOf(-20)});
    EXPECT_EQ(plan.range(), (ExportSliceRange{1, 40}));
}

TEST_F(RangeBoxPlan, TheRangeDragKeepsItsLengthAndStopsAtTheStacksEnd)
{
    const auto [left, right] = cropColumns();
    // The middle of the box, far from every line.
    const QPointF press{(left + right) / 2, rowOf(30)};
    const auto handler = box().hitTest(DrawTool::cursor, press);
    ASSERT_TRUE(handler);
    // +70 mm upwards is 140 points; the range stops at slice 100.
    handler(press + QPointF(0, -140));
    EXPECT_EQ(plan.range(), (ExportSliceRange{81, 100}));
    EXPECT_EQ(plan.slices().at(Pane::axial), 30 + 60);
    // Every step is measured from the press on the range of the press.
    handler(press + QPointF(0, -20));
    EXPECT_EQ(plan.range(), (ExportSliceRange{31, 50}));
    handler(press + QPointF(0, 200));
    EXPECT_EQ(plan.range(), (ExportSliceRange{1, 20}));
}

TEST_F(RangeBoxPlan, AChangedTargetLeavesThePlanAlone)
{
    const auto segments = box().faceSegments();
    const auto [left, right] = cropColumns();
    const auto lineDrag = box().hitTest(DrawTool::cursor, segments[0]->middle());
    const auto rangeDrag = box().hitTest(DrawTool::cursor, {(left + right) / 2, rowOf(30)});
    ASSERT_TRUE(lineDrag && rangeDrag);
    plan.target.set(Pane::sagittal);
    const auto ranges = plan.ranges();
    const auto slices = plan.slices();
    const auto crops = plan.crops();
    lineDrag({segments[0]->middle().x(), rowOf(30)});
    rangeDrag({(left + right) / 2, rowOf(60)});
    EXPECT_EQ(plan.ranges(), ranges);
    EXPECT_EQ(plan.slices(), slices);
    EXPECT_EQ(plan.crops(), crops);
}

TEST_F(RangeBoxPlan, AOneSliceRangeSplitsItsLineBetweenBothEnds)
{
    plan.ranges.set({{Pane::axial, {50, 50}}});
    const auto segments = box().faceSegments();
    ASSERT_TRUE(segments[0] && segments[1]);
    const QPointF start = segments[0]->start;
    const QPointF end = segments[1]->end;
    // Face 0 keeps the first half, face 1 the second.
    EXPECT_EQ(segments[0]->end, segments[1]->start);
    const QPointF firstQuarter = start + (end - start) * 0.25;
    const QPointF lastQuarter = start + (end - start) * 0.75;

    const auto lower = box().hitTest(DrawTool::cursor, firstQuarter);
    ASSERT_TRUE(lower);
    lower({firstQuarter.x(), rowOf(39)});
    EXPECT_EQ(plan.range(), (ExportSliceRange{40, 50}));

    plan.ranges.set({{Pane::axial, {50, 50}}});
    const auto upper = box().hitTest(DrawTool::cursor, lastQuarter);
    ASSERT_TRUE(upper);
    upper({lastQuarter.x(), rowOf(60)});
    EXPECT_EQ(plan.range(), (ExportSliceRange{50, 61}));
}

TEST_F(RangeBoxPlan, ThePanToolGrabsOnlyLines)
{
    const auto [left, right] = cropColumns();
    // Inside, away from every line: the drag goes to the tool.
    EXPECT_FALSE(box().hitTest(DrawTool::pan, {(left + right) / 2, rowOf(30)}));
    // Outside the box, away from every line: nothing, whatever the tool.
    EXPECT_FALSE(box().hitTest(DrawTool::cursor, {5, 5}));
    // 6 points inside the first-slice line: grabbed with the plain 9 points.
    const QPointF near{(left + right) / 2, rowOf(20) - 6};
    const auto handler = box().hitTest(DrawTool::pan, near);
    ASSERT_TRUE(handler);
    handler({near.x(), rowOf(25)});
    EXPECT_EQ(plan.range(), (ExportSliceRange{26, 40}));
    // Far outside the pane: nothing and no crash.
    EXPECT_FALSE(box().hitTest(DrawTool::cursor, {1e9, -1e9}));
    EXPECT_FALSE(box().hitTest(DrawTool::cursor, {std::nan(""), 0}));
}

TEST_F(RangeBoxPlan, AThinBoxNarrowsItsLinesSoItsMiddleDragsTheRange)
{
    // Slices 50 … 52 are 2 mm, 4 points, across.
    plan.ranges.set({{Pane::axial, {50, 52}}});
    const auto [left, right] = cropColumns();
    const Vec3 middle{50, 50, 50};
    // A third of the box's extent in points: 2 mm ÷ (1 × 0.5) ÷ 3.
    EXPECT_NEAR(box().tolerance(0, middle, true, DrawTool::cursor), 4.0 / 3, 1e-4);
    EXPECT_NEAR(box().tolerance(1, middle, true, DrawTool::cursor), 4.0 / 3, 1e-4);
    EXPECT_EQ(box().tolerance(0, middle, false, DrawTool::cursor), 9);
    EXPECT_EQ(box().tolerance(0, middle, true, DrawTool::pan), 9);
    const QPointF press{(left + right) / 2, rowOf(50)};
    const auto handler = box().hitTest(DrawTool::cursor, press);
    ASSERT_TRUE(handler);
    handler(press + QPointF(0, -20));
    EXPECT_EQ(plan.range(), (ExportSliceRange{60, 62}));
}

TEST_F(RangeBoxPlan, FrameLinesAreThinnedToThePanesLargerSide)
{
    plan.stacks[Pane::axial] = {{0, 0, 1}, 0, 1, 1000, {}};
    plan.ranges.set({{Pane::axial, {1, 1000}}});
    plan.thickness.set(1);
    ASSERT_EQ(plan.frameCount(), 1000);
    Camera tall = coronal();
    tall.center = {500, 50, 500};
    tall.scale = 4;
    const BatchRangeBox thinned(plan, plan.stacks.at(Pane::axial), tall);
    const std::vector<ViewSegment> lines = thinned.frameLines();
    ASSERT_EQ(lines.size(), 500u);
    // Every second frame: 2 mm, half a point, apart.
    EXPECT_NEAR(lines[0].start.y() - lines[1].start.y(), 0.5, 1e-3);
    plan.thickness.set(0.05f);
    EXPECT_EQ(plan.frameCount(), 0);
    EXPECT_TRUE(thinned.frameLines().empty());
}

TEST_F(RangeBoxPlan, CentreAndCurrentLines)
{
    const auto [left, right] = cropColumns();
    const std::vector<ViewSegment> centre = box().centreLines();
    // Mid-range across the pane and the crop centre down it; the third
    // centre plane stands square to the pane.
    ASSERT_EQ(centre.size(), 2u);
    EXPECT_NEAR(centre[0].start.y(), rowOf((20 + 39) / 2.0), 1e-3);
    EXPECT_NEAR(centre[1].start.x(), (left + right) / 2, 1e-2);
    const auto current = box().currentSlice();
    ASSERT_TRUE(current);
    EXPECT_NEAR(current->start.y(), rowOf(29), 1e-3);
    // The current slice spans the range region, crop ignored.
    EXPECT_NEAR(std::fabs(current->end.x() - current->start.x()), 400, 1e-3);
}

TEST_F(RangeBoxPlan, DegenerateCamerasAndCropsDrawAndGrabNothing)
{
    Camera broken = coronal();
    broken.scale = std::nanf("");
    const BatchRangeBox none(plan, plan.stacks.at(Pane::axial), broken);
    EXPECT_TRUE(none.boxRegion().empty());
    EXPECT_FALSE(none.hitTest(DrawTool::cursor, {200, 150}));
    EXPECT_TRUE(none.frameLines().empty());

    // A crop of no width leaves a box without area.
    plan.crops.set({{Pane::axial, QRectF(0.5, 0.5, 0, 0)}});
    const ViewPolygon region = box().boxRegion();
    double area = 0;
    for (std::size_t i = 0; i < region.size(); ++i) {
        const QPointF &a = region[i];
        const QPointF &b = region[(i + 1) % region.size()];
        area += a.x() * b.y() - b.x() * a.y();
    }
    EXPECT_NEAR(area, 0, 1e-6);
}

TEST_F(RangeBoxPlan, TheProjectionGuideFollowsTheCamerasPerspective)
{
    // Looking down the stack axis from above the head: the outline at the
    // last slice lies farther away.
    Camera mip = coronal();
    mip.down = {0, 1, 0};
    mip.normal = {0, 0, 1};
    mip.size = QSizeF(400, 400);
    const auto width = [](const ViewOutline &outline) { return outline[1].x() - outline[0].x(); };
    const auto flat = BatchProjectionGuide::of(plan, mip);
    ASSERT_TRUE(flat);
    EXPECT_NEAR(width(flat->first), width(flat->last), 1e-3);
    mip.perspective = 200;
    const auto deep = BatchProjectionGuide::of(plan, mip);
    ASSERT_TRUE(deep);
    EXPECT_GT(width(deep->first), 0);
    EXPECT_LT(width(deep->last), width(deep->first) * 0.95);
    // The corners keep their order: (min x, min y) first, clockwise.
    EXPECT_LT(deep->first[0].x(), deep->first[1].x());
    EXPECT_LT(deep->first[1].y(), deep->first[2].y());
}

TEST_F(RangeBoxPlan, ACurrentSliceOutsideTheRangeIsOutlinedWhereItLies)
{
    plan.slices.set({{Pane::axial, 80}});
    const auto guide = BatchProjectionGuide::of(plan, coronal());
    ASSERT_TRUE(guide && guide->current);
    double wireTop = 1e9;
    for (const ViewOutline *outline : {&guide->first, &guide->last})
        for (const QPointF &corner : *outline)
            wireTop = std::min(wireTop, corner.y());
    for (const QPointF &corner : *guide->current) {
        EXPECT_NEAR(corner.y(), rowOf(79), 1e-2);
        EXPECT_LT(corner.y(), wireTop);
    }
    // Without a stack for the target there is no guide.
    plan.target.set(Pane::mip);
    EXPECT_FALSE(BatchProjectionGuide::of(plan, coronal()));
}

} // namespace
