/*
 * Checks how a held mark changes shape as the pointer moves. Most tests place a drag in the
 * workspace directly, without a press, then send points to updateMeasurementDrag and read the mark
 * back from the drag; the stored list stays as it was. The freehand test goes through a simulated
 * pointer instead. Statistics run through a fake scheduler, so a test can see that work is waiting
 * and decide when it finishes.
 */
#include "workspace/Workspace.h"

#include "workspace/DrawingFixture.h"
#include "workspace/FakeStatisticsScheduler.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace workspacetest;

class MeasurementDragging : public WorkspaceTest
{
protected:
    // Declared before the workspace, so the scheduler is in place when the workspace is built and
    // is still there when it is destroyed.
    InstalledScheduler scheduler;
    Workspace workspace;

    // Builds a mark in the plane z = 0 with x as its drawing right. It is not added to the
    // workspace, so a test that needs it in the list must set it there.
    static ImageMeasurement mark(DrawTool tool, Vec3 a, Vec3 b)
    {
        ImageMeasurement m;
        m.tool = tool;
        m.normal = {0, 0, 1};
        m.drawingRight = {1, 0, 0};
        m.a = a;
        m.b = b;
        return m;
    }

    // Holds a stored mark by a handle, with no grab offset.
    void hold(const ImageMeasurement &m, MeasurementHandle handle, bool editing = true)
    {
        MeasurementDrag drag;
        drag.mark = m;
        drag.pane = Pane::fused;
        drag.handle = handle;
        // Editing means that an existing mark is being changed; false stands for a mark that is
        // still being drawn.
        drag.editing = editing;
        workspace.marks().measurementDrag.set(drag);
    }

    // Needs a drag in progress, because the optional drag is dereferenced unchecked.
    const ImageMeasurement &held() const { return workspace.marks().measurementDrag()->mark; }
};

TEST_F(MeasurementDragging, ASphereCutCircleHandleSetsTheRadiusInSpace)
{
    // The view plane lies 6 mm above the centre; the rim is dragged to 8 mm
    // from the centre's projection.
    hold(mark(DrawTool::voi, {0, 0, 0}, {5, 0, 0}), MeasurementHandle::sectionRadius({1, 0, 0}, {0, 0, 1}, 6));
    // The radius follows from the plane's offset and the distance within the plane: the root of 6²
    // + 8² is 10. Using the 8 mm seen on screen alone would make the sphere too small.
    workspace.marks().updateMeasurementDrag(Pane::fused, {0, 8, 6});
    EXPECT_FLOAT_EQ(held().length(), 10);
    EXPECT_EQ(held().b, (Vec3{10, 0, 0})) << "the direction of b stays";

    // A sphere without radius grows along drawingRight.
    hold(mark(DrawTool::voi, {0, 0, 0}, {0, 0, 0}), MeasurementHandle::sectionRadius({0, 1, 0}, {0, 0, 1}, 0));
    // With a and b equal there is no direction to keep, so the 4 mm dragged along y become 4 mm
    // along drawingRight, which is x.
    workspace.marks().updateMeasurementDrag(Pane::fused, {0, 4, 0});
    EXPECT_EQ(held().b, (Vec3{4, 0, 0}));
}

TEST_F(MeasurementDragging, FreehandStrokesTakeAPointEveryStep)
{
    struct Case {
        const char *volume;
        std::optional<float> spacing;
        float step;
    };
    // The expected steps fit three tenths of the voxel size with a floor of 0.15 mm: 0.98 gives
    // 0.294, while 0.4 would give 0.12 and is raised to 0.15. Without a volume the step is 0.3 mm.
    const Case cases[] = {{"0.4 mm voxels", 0.4f, 0.15f}, {"0.98 mm voxels", 0.98f, 0.294f}, {"no volume", {}, 0.3f}};
    for (const Case &c : cases) {
        // A fresh workspace for each case keeps the volume and the unfinished stroke of one case
        // out of the next.
        Workspace canvas;
        if (c.spacing)
            canvas.anatomy.set(drawingCT(*c.spacing));
        canvas.marks().tool.set(DrawTool::freehand);
        Pointer pointer{canvas};
        ASSERT_TRUE(pointer.press({0, 0, 0})) << c.volume;
        // The pointer covers 3 mm in moves of 0.01 mm, far finer than any of the steps, so most
        // moves must add no point.
        for (int i = 1; i <= 300; ++i)
            pointer.move({float(i) * 0.01f, 0, 0});
        const ImageMeasurement &stroke = canvas.marks().measurementDrag()->mark;
        ASSERT_FALSE(stroke.vertices.empty()) << c.volume;
        // The first gap is measured from the start point, which is kept in a and not among the
        // vertices.
        Vec3 last = stroke.a;
        for (const Vec3 &vertex : stroke.vertices) {
            const float gap = (vertex - last).length();
            EXPECT_GE(gap, c.step - 1e-4f) << c.volume;
            // A point may come late by one move of 0.01 mm; the remaining 0.0001 mm allows for
            // float rounding, as in the lower bound.
            EXPECT_LE(gap, c.step + 0.0101f) << c.volume << ": one point per step";
            last = vertex;
        }
    }
}

TEST_F(MeasurementDragging, EditingAFreehandEndAddsNoVertexAndItsClosedStartMovesBoth)
{
    ImageMeasurement outline = mark(DrawTool::freehand, {0, 0, 0}, {0, 5, 0});
    outline.vertices = {{5, 0, 0}, {5, 5, 0}};
    // While a stroke is being drawn its moves add points. Holding the end of a finished outline
    // must move b alone, here from y = 5 to y = 9, and keep both vertices.
    hold(outline, MeasurementHandle::end());
    workspace.marks().updateMeasurementDrag(Pane::fused, {0, 9, 0});
    EXPECT_EQ(held().vertices.size(), 2u);
    EXPECT_EQ(held().b, (Vec3{0, 9, 0}));

    // Equal ends make the outline closed. Moving only a would open it, so b has to follow.
    outline.b = outline.a;
    hold(outline, MeasurementHandle::start());
    workspace.marks().updateMeasurementDrag(Pane::fused, {-1, -1, 0});
    EXPECT_EQ(held().a, (Vec3{-1, -1, 0}));
    EXPECT_EQ(held().b, (Vec3{-1, -1, 0}));
}

TEST_F(MeasurementDragging, SquareCornersMoveOneCornerEach)
{
    const ImageMeasurement square = mark(DrawTool::square, {0, 0, 0}, {10, 10, 0});
    // The horizontal corner sits at (10, 0).
    hold(square, MeasurementHandle::horizontalCorner());
    workspace.marks().updateMeasurementDrag(Pane::fused, {14, 0, 0});
    EXPECT_EQ(held().a, square.a) << "along drawingRight only b moves";
    EXPECT_EQ(held().b, (Vec3{14, 10, 0}));
    // Each case starts again from the original square, so the earlier move to x = 14 does not
    // carry over.
    hold(square, MeasurementHandle::horizontalCorner());
    workspace.marks().updateMeasurementDrag(Pane::fused, {10, 3, 0});
    EXPECT_EQ(held().a, (Vec3{0, 3, 0})) << "straight down only a moves";
    EXPECT_EQ(held().b, square.b);

    hold(square, MeasurementHandle::verticalCorner());
    // The vertical corner takes its x from a and its y from b. Dragging it to (2, 13) therefore
    // changes a.x to 2 and b.y to 13, and the other two coordinates stay.
    workspace.marks().updateMeasurementDrag(Pane::fused, {2, 13, 0});
    EXPECT_EQ(held().a, (Vec3{2, 0, 0}));
    EXPECT_EQ(held().b, (Vec3{10, 13, 0}));
}

// The same point 4 mm off the plane is projected back to z = 0 for a length, while an arrow keeps
// the depth.
TEST_F(MeasurementDragging, OnlyLabelMarksLeaveTheirDrawingPlane)
{
    hold(mark(DrawTool::measure, {0, 0, 0}, {5, 0, 0}), MeasurementHandle::end());
    workspace.marks().updateMeasurementDrag(Pane::fused, {6, 1, 4});
    EXPECT_EQ(held().b, (Vec3{6, 1, 0}));

    hold(mark(DrawTool::arrow, {0, 0, 0}, {5, 0, 0}), MeasurementHandle::end());
    workspace.marks().updateMeasurementDrag(Pane::fused, {6, 1, 4});
    EXPECT_EQ(held().b, (Vec3{6, 1, 4}));
}

TEST_F(MeasurementDragging, StillMovesPublishNothingAndStartNoStatistics)
{
    workspace.nuclear.set(drawingPET());
    const ImageMeasurement line = mark(DrawTool::measure, {0, 0, 0}, {5, 0, 0});
    hold(line, MeasurementHandle::end(), false);
    // Counting starts after the drag has been set, since setting it is a change of its own.
    Announcements announced(workspace);
    workspace.marks().updateMeasurementDrag(Pane::fused, {5, 0, 0});
    workspace.marks().updateMeasurementDrag(Pane::fused, {5, 0, 0.5f}); // off the plane, onto the same end
    EXPECT_EQ(announced.willChange, 0);

    const ImageMeasurement circle = mark(DrawTool::roi, {0, 0, 0}, {5, 0, 0});
    MeasurementDrag moving;
    moving.mark = circle;
    moving.pane = Pane::fused;
    moving.translating = true;
    workspace.marks().measurementDrag.set(moving);
    // Setting the second drag announced a change, so the count is cleared before the tiny move is
    // tested.
    announced.willChange = 0;
    // A shift of a millionth of a millimetre counts as standing still, so neither an announcement
    // nor a statistics task may follow.
    workspace.marks().updateMeasurementDrag(Pane::fused, {0.000001f, 0, 0});
    EXPECT_EQ(announced.willChange, 0);
    EXPECT_EQ(scheduler->waiting(), 0u);
    EXPECT_TRUE(workspace.marks().statisticsTasks.empty());

    workspace.marks().updateMeasurementDrag(Pane::fused, {1, 0, 0});
    EXPECT_EQ(held().a, (Vec3{1, 0, 0}));
    EXPECT_EQ(scheduler->waiting(), 1u) << "live statistics wait for the pointer to rest";
    // Moves for another pane, or to no point at all, are ignored.
    workspace.marks().updateMeasurementDrag(Pane::axial, {3, 0, 0});
    // A point that is not a number would spoil every coordinate it is added to, so the mark must
    // stay where the last valid move left it.
    workspace.marks().updateMeasurementDrag(Pane::fused, {std::nanf(""), 0, 0});
    EXPECT_EQ(held().a, (Vec3{1, 0, 0}));
}

TEST_F(MeasurementDragging, GroupPreviewsFollowTheTotalDisplacementAndKeepTheirValues)
{
    workspace.nuclear.set(drawingPET());
    const ImageMeasurement dragged = mark(DrawTool::roi, {0, 0, 0}, {3, 0, 0});
    ImageMeasurement other = mark(DrawTool::roi, {0, 10, 0}, {3, 10, 0});
    workspace.marks().measurements.set({dragged, other});
    MeasurementDrag moving;
    moving.mark = dragged;
    moving.pane = Pane::fused;
    moving.translating = true;
    moving.editing = true;
    // The group names the dragged mark as well; its new position is read from the drag, and the
    // other mark's from the previews.
    moving.groupIDs = {dragged.id, other.id};
    workspace.marks().measurementDrag.set(moving);

    // Fifty moves end at 5 mm. Adding up single steps would gather rounding errors, and the exact
    // comparison below would then show a difference between the two marks.
    for (int i = 1; i <= 50; ++i)
        workspace.marks().updateMeasurementDrag(Pane::fused, {0.1f * float(i), 0, 0});
    const ImageMeasurement &preview = workspace.marks().groupPreviews->at(other.id);
    EXPECT_EQ(preview.a - other.a, held().a - dragged.a) << "never accumulated";
    // Runs the waiting statistics, so the preview has real values before the next move.
    scheduler->settle();
    ASSERT_TRUE(workspace.marks().groupPreviews->at(other.id).stats.distribution);
    // A copy is needed because the next move may replace the preview it was read from.
    const Measurements shown = workspace.marks().groupPreviews->at(other.id).stats;
    workspace.marks().updateMeasurementDrag(Pane::fused, {6, 0, 0});
    EXPECT_EQ(workspace.marks().groupPreviews->at(other.id).stats, shown) << "the card keeps its values while moving";

    // A group whose dragged mark is not stored here moves that mark alone.
    workspace.marks().measurements.set({other});
    // The old previews are cleared so that the check afterwards sees only what the next move
    // creates.
    workspace.marks().groupPreviews.set({});
    workspace.marks().updateMeasurementDrag(Pane::fused, {8, 0, 0});
    EXPECT_TRUE(workspace.marks().groupPreviews->empty());
}

} // namespace
