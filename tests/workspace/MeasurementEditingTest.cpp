/*
 * Follows a mark through the whole gesture from press to release, mostly with a simulated pointer.
 * A press first looks for an existing mark to edit and otherwise starts a new one with the current
 * tool; moves change only the drag and the previews, and the release writes the result to the
 * measurement list. Tools that collect points stay in the drag until placeVertex receives the
 * finishing point. The tests also cover what must leave the list and the counters alone: clicks
 * without movement, refused tools and marks removed during the drag. Tool, drag, selection and
 * list are state of the workspace, so the order of the calls within a test matters.
 */
#include "workspace/Workspace.h"

#include "workspace/DrawingFixture.h"
#include "workspace/FakeStatisticsScheduler.h"
#include "support/EventLoop.h"

#include <gtest/gtest.h>

namespace {

using namespace workspacetest;

class MeasurementEditing : public DrawingTest
{
protected:
    // Only builds the mark, in the plane z = 0 of the fused pane. A test has to set it in the
    // measurements before a press can hit it, and marks set that way leave the number counter
    // untouched.
    ImageMeasurement stored(DrawTool tool, Vec3 a, Vec3 b)
    {
        ImageMeasurement mark;
        mark.tool = tool;
        mark.normal = {0, 0, 1};
        mark.drawingRight = {1, 0, 0};
        mark.a = a;
        mark.b = b;
        mark.sourcePane = Pane::fused;
        return mark;
    }
};

TEST_F(MeasurementEditing, ProjectionPanesTakeOnlyNewArrows)
{
    Pointer pointer{workspace, Pane::mip};
    // The rest of the test rests on this pane showing a projection; on a slice pane the length
    // below would be accepted.
    ASSERT_TRUE(workspace.views().showsProjection(Pane::mip));

    workspace.marks().tool.set(DrawTool::measure);
    EXPECT_FALSE(pointer.press({1, 2, 0}));
    EXPECT_FALSE(workspace.marks().measurementDrag());

    workspace.marks().tool.set(DrawTool::arrow);
    // The second argument tells whether the press may start a new mark. With false even the arrow,
    // the one tool allowed here, draws nothing.
    EXPECT_FALSE(pointer.press({1, 2, 0}, false)) << "the press grabs the crosshair";
    ASSERT_TRUE(pointer.press({1, 2, 0}));
    const MeasurementDrag &drag = *workspace.marks().measurementDrag();
    EXPECT_EQ(drag.mark.projectionArrow, std::optional<bool>(true));
    EXPECT_FALSE(drag.mark.annotationAnchor()) << "a projection arrow is no label anchor";
    // A new arrow is held by its end, so the following moves place b while a stays at the press.
    EXPECT_EQ(drag.handle, MeasurementHandle::end());
    EXPECT_FALSE(drag.editing);
}

TEST_F(MeasurementEditing, ADrawingToolPressedOnAProjectionSaysWhyOnTheWindowsWorkspace)
{
    // A slot of the window whose pane shows a projection: its hint goes to
    // the window's workspace, the one the status bar reads.
    const std::shared_ptr<Workspace> slot = workspace.rows().makeAssignedPane(4, petVolume);
    slot->views().projectionOverrides.set({{Pane::emission, true}});
    ASSERT_TRUE(slot->views().showsProjection(Pane::emission));
    Pointer pointer{*slot, Pane::emission};

    // Each case pairs a tool and the permission to draw with the hint expected on the window's
    // workspace; an empty hint means that none may appear.
    struct Case {
        DrawTool tool;
        bool allowsNew;
        QString hint;
    };
    const Case cases[] = {
        {DrawTool::voi, true,
         QStringLiteral("Sphere is drawn on slice panes, not on a projection: only Arrow marks the MIP")},
        {DrawTool::measure, true,
         QStringLiteral("Length is drawn on slice panes, not on a projection: only Arrow marks the MIP")},
        // The press grabs the crosshair: nothing was refused.
        {DrawTool::voi, false, QString()},
        // Navigation tools draw nothing anywhere.
        {DrawTool::pan, true, QString()},
    };
    for (const Case &c : cases) {
        // Clearing the hint first keeps the text of the previous case from passing as the result
        // of this one.
        workspace.marks().inputHint.set(QString());
        // The tool is chosen on the window's workspace while the press happens in the slot, so the
        // slot has to follow the shared choice.
        workspace.marks().tool.set(c.tool);
        EXPECT_FALSE(pointer.press({1, 2, 0}, c.allowsNew));
        EXPECT_FALSE(slot->marks().measurementDrag()) << "no mark of zero size";
        EXPECT_EQ(workspace.marks().inputHint(), c.hint) << rawValue(c.tool).toStdString();
        EXPECT_TRUE(slot->marks().inputHint().isEmpty());
    }

    // The hint goes after its lifetime; a newer one outlives the older timer.
    workspace.marks().inputHintLifetime = std::chrono::milliseconds(40);
    workspace.marks().tool.set(DrawTool::voi);
    pointer.press({1, 2, 0});
    // The first hint is due to go at about 40 ms. The second press at about 20 ms restarts the
    // lifetime and moves the end to about 60 ms.
    testloop::spin(20);
    workspace.marks().tool.set(DrawTool::measure);
    pointer.press({1, 2, 0});
    // At about 50 ms the first timer has run out and the second has not. A timer that cleared the
    // hint without checking for a newer one would fail the next check.
    testloop::spin(30);
    EXPECT_TRUE(workspace.marks().inputHint().startsWith(QStringLiteral("Length"))) << "the older timer left it";
    // The two seconds are an upper limit for slow machines; the wait ends as soon as the hint is
    // empty.
    EXPECT_TRUE(testloop::spinUntil([&] { return workspace.marks().inputHint().isEmpty(); }, 2000));
}

TEST_F(MeasurementEditing, AHitIsEditedWhateverTheToolAndNavigationToolsDrawNothing)
{
    const ImageMeasurement line = stored(DrawTool::measure, {-10, 0, 0}, {10, 0, 0});
    workspace.marks().measurements.set({line});
    Pointer pointer{workspace};

    // The cursor tool cannot draw, so a press that succeeds with it must have hit the existing
    // line.
    workspace.marks().tool.set(DrawTool::cursor);
    EXPECT_FALSE(pointer.press({0, 15, 0})) << "no hit, a navigation tool";
    ASSERT_TRUE(pointer.press({0, 0, 0})) << "on the line";
    EXPECT_TRUE(workspace.marks().measurementDrag()->editing);
    EXPECT_TRUE(workspace.marks().measurementDrag()->translating) << "an outline hit moves the whole mark";
    // The press was at the origin, so the release shifts both ends by 5 mm in y and keeps the
    // length.
    pointer.release({0, 5, 0});
    ASSERT_EQ(workspace.marks().measurements->size(), 1u);
    EXPECT_EQ(workspace.marks().measurements->front().a, (Vec3{-10, 5, 0}));
    EXPECT_EQ(workspace.marks().measurements->front().b, (Vec3{10, 5, 0}));
    // The mark was set without using the counter. A release that added a new mark instead of
    // replacing this one would have moved the number on.
    EXPECT_EQ(workspace.marks().nextMeasurementNumber, 1) << "replaced in place";

    // The end handle of a length, with the sphere tool chosen.
    workspace.marks().tool.set(DrawTool::voi);
    // The hit takes precedence over the sphere tool, and at the end point the handle is chosen
    // over the outline: b follows the pointer alone instead of the whole line moving.
    ASSERT_TRUE(pointer.press({10, 5, 0}));
    EXPECT_EQ(workspace.marks().measurementDrag()->handle, MeasurementHandle::end());
    EXPECT_FALSE(workspace.marks().measurementDrag()->translating);
    pointer.release({20, 5, 0});
    EXPECT_EQ(workspace.marks().measurements->front().b, (Vec3{20, 5, 0}));
}

TEST_F(MeasurementEditing, HitsRankByPartThenDistanceThenTheCurrentTool)
{
    // Two lines through the same points: equally close.
    const ImageMeasurement length = stored(DrawTool::measure, {-10, 0, 0}, {10, 0, 0});
    ImageMeasurement arm = stored(DrawTool::openPolygon, {-10, 0, 0}, {10, 0, 0});
    const Pointer pointer{workspace};
    // The point lies 1 mm beside both lines, so distance cannot decide between them.
    const QPointF onLine = pointer.camera.project({0, 1, 0});

    workspace.marks().measurements.set({length, arm});
    workspace.marks().tool.set(DrawTool::cursor);
    // The cursor matches neither mark's tool, so the later one in the list, drawn on top, wins.
    EXPECT_EQ(workspace.marks().hitTestMeasurement(onLine, Pane::fused, pointer.camera, false)->mark.id, arm.id)
        << "the upper mark";
    workspace.marks().tool.set(DrawTool::measure);
    // With the distance still equal, the length tool now prefers its own mark although it lies
    // below.
    EXPECT_EQ(workspace.marks().hitTestMeasurement(onLine, Pane::fused, pointer.camera, false)->mark.id, length.id)
        << "the current tool's mark";

    // Nearer wins over the current tool; a handle over any outline.
    arm.a = {-10, 2, 0};
    arm.b = {10, 2, 0};
    workspace.marks().measurements.set({length, arm});
    // The point is 0.2 mm from the moved mark and 1.8 mm from the length. The length tool is still
    // chosen, so distance has to come before the tool.
    EXPECT_EQ(workspace.marks().hitTestMeasurement(pointer.camera.project({0, 1.8f, 0}), Pane::fused, pointer.camera, false)
                  ->mark.id,
              arm.id);
    const auto handle = workspace.marks().hitTestMeasurement(pointer.camera.project({10, 1, 0}), Pane::fused,
                                                     pointer.camera, false);
    ASSERT_TRUE(handle);
    // At (10, 1) the outlines are as close as the end points, 1 mm each. The handle must still
    // win, or ends could hardly be grabbed.
    EXPECT_EQ(handle->part, MeasurementHit::Part::handle);
}

TEST_F(MeasurementEditing, AClickWithoutMovementCommitsNothingAndUsesUpNoNumber)
{
    workspace.marks().tool.set(DrawTool::measure);
    Pointer pointer{workspace};
    ASSERT_TRUE(pointer.press({1, 1, 0}));
    // Releasing at the point of the press leaves a length of zero. It is dropped before a number
    // or a name is taken, so the first real mark still becomes number 1 and LENGTH1.
    pointer.release({1, 1, 0});
    EXPECT_FALSE(workspace.marks().measurementDrag());
    EXPECT_TRUE(workspace.marks().measurements->empty());
    EXPECT_EQ(workspace.marks().nextMeasurementNumber, 1);
    EXPECT_TRUE(workspace.marks().nameCounters.empty());

    pointer.drag({1, 1, 0}, {11, 1, 0});
    ASSERT_EQ(workspace.marks().measurements->size(), 1u);
    EXPECT_EQ(workspace.marks().measurements->front().label(), QStringLiteral("LENGTH1"));
    EXPECT_EQ(workspace.marks().measurements->front().number, 1);
    // The mark just drawn becomes the whole selection.
    EXPECT_EQ(workspace.marks().selectedIDs(), std::vector<QUuid>{workspace.marks().measurements->front().id});
}

TEST_F(MeasurementEditing, AnAngleFinishesOnTheThirdPressAndIgnoresRepeatedPoints)
{
    workspace.marks().tool.set(DrawTool::angle);
    Pointer pointer{workspace};
    ASSERT_TRUE(pointer.press({0, 0, 0}));
    // Collecting keeps the drag open between presses; the points then arrive through placeVertex.
    EXPECT_TRUE(workspace.marks().measurementDrag()->collecting);
    // The 0.0005 mm offset is below the 0.001 mm limit for a repeated point. Accepting it would
    // give the angle an arm of almost no length.
    workspace.marks().placeVertex({0.0005f, 0, 0}, Pane::fused, false);
    EXPECT_TRUE(workspace.marks().measurementDrag()->mark.vertices.empty()) << "within 0.001 mm of a";
    workspace.marks().placeVertex({10, 0, 0}, Pane::axial, false);
    EXPECT_TRUE(workspace.marks().measurementDrag()->mark.vertices.empty()) << "another pane";
    workspace.marks().placeVertex({10, 0, 0}, Pane::fused, false);
    ASSERT_TRUE(workspace.marks().measurementDrag());
    EXPECT_EQ(workspace.marks().measurementDrag()->mark.vertices, (std::vector<Vec3>{Vec3{10, 0, 0}}));
    // The third point becomes b and not a second vertex, and placing it commits the mark without a
    // release.
    workspace.marks().placeVertex({10, 10, 0}, Pane::fused, false);

    EXPECT_FALSE(workspace.marks().measurementDrag());
    ASSERT_EQ(workspace.marks().measurements->size(), 1u);
    const ImageMeasurement &angle = workspace.marks().measurements->front();
    EXPECT_EQ(angle.a, (Vec3{0, 0, 0}));
    EXPECT_EQ(angle.vertices, (std::vector<Vec3>{Vec3{10, 0, 0}}));
    EXPECT_EQ(angle.b, (Vec3{10, 10, 0}));
    // The corner is the vertex at (10, 0): one arm runs back to a, the other up to b.
    EXPECT_FLOAT_EQ(*angle.angle(), 90);
}

TEST_F(MeasurementEditing, CircleAndAngleIsApexFirstArmSecondArmAndAFourthPressStartsANewMark)
{
    workspace.marks().tool.set(DrawTool::circleAngle);
    Pointer pointer{workspace};
    ASSERT_TRUE(pointer.press({0, 0, 0}));   // the apex, the circle's centre
    workspace.marks().placeVertex({20, 0, 0}, Pane::fused, false); // the first arm's end, on the circle
    ASSERT_TRUE(workspace.marks().measurementDrag());
    workspace.marks().placeVertex({0, 30, 0}, Pane::fused, false); // the second arm's end finishes it

    EXPECT_FALSE(workspace.marks().measurementDrag());
    ASSERT_EQ(workspace.marks().measurements->size(), 1u);
    // Copied rather than referenced, because the next press works on the same workspace and the id
    // is compared afterwards.
    const ImageMeasurement mark = workspace.marks().measurements->front();
    EXPECT_EQ(mark.a, (Vec3{0, 0, 0}));
    EXPECT_EQ(mark.vertices, (std::vector<Vec3>{Vec3{20, 0, 0}}));
    EXPECT_EQ(mark.b, (Vec3{0, 30, 0}));
    // Measured at the press on (0, 0) the arms along x and y give 90 degrees. Taking the vertex
    // (20, 0) as the corner, as the plain angle tool does, would give about 56.
    EXPECT_FLOAT_EQ(*mark.angle(), 90) << "the apex is the first press";

    // The point lies well away from the arms and the circle of radius 20, so the press cannot hit
    // the finished mark and has to start another.
    ASSERT_TRUE(pointer.press({-40, -40, 0}));
    ASSERT_TRUE(workspace.marks().measurementDrag());
    EXPECT_NE(workspace.marks().measurementDrag()->mark.id, mark.id);
    EXPECT_TRUE(workspace.marks().measurementDrag()->collecting);
    EXPECT_TRUE(workspace.marks().measurementDrag()->mark.vertices.empty());
    EXPECT_EQ(workspace.marks().measurements->size(), 1u);
}

TEST_F(MeasurementEditing, ADoubleClickOnTheLastPolygonVertexDropsTheDuplicateAndFinishes)
{
    workspace.marks().tool.set(DrawTool::openPolygon);
    Pointer pointer{workspace};
    ASSERT_TRUE(pointer.press({0, 0, 0}));
    workspace.marks().placeVertex({5, 0, 0}, Pane::fused, false);
    workspace.marks().placeVertex({5, 5, 0}, Pane::fused, false);
    ASSERT_TRUE(workspace.marks().measurementDrag());
    // The last argument marks a double click. Its point repeats the vertex placed just before, so
    // the copy is dropped and (5, 5) moves from the vertices to b, which leaves (5, 0) as the one
    // vertex.
    workspace.marks().placeVertex({5, 5, 0}, Pane::fused, true);

    EXPECT_FALSE(workspace.marks().measurementDrag());
    ASSERT_EQ(workspace.marks().measurements->size(), 1u);
    const ImageMeasurement &polygon = workspace.marks().measurements->front();
    EXPECT_EQ(polygon.vertices, (std::vector<Vec3>{Vec3{5, 0, 0}}));
    EXPECT_EQ(polygon.b, (Vec3{5, 5, 0}));
}

TEST_F(MeasurementEditing, RegionsRecordTheVolumeOfThePaneTheyWereDrawnOn)
{
    workspace.marks().tool.set(DrawTool::roi);
    // Apart, so that no press lands on an earlier circle.
    Pointer ctOnly{workspace, Pane::anatomy};
    // Each circle has a radius of 3 mm and the centres are 12 mm apart, which leaves gaps of 6 mm
    // between the rims.
    ctOnly.drag({-12, 0, 0}, {-9, 0, 0});
    Pointer fused{workspace, Pane::fused};
    fused.drag({0, 0, 0}, {3, 0, 0});
    Pointer petOnly{workspace, Pane::emission};
    petOnly.drag({12, 0, 0}, {15, 0, 0});
    ASSERT_EQ(workspace.marks().measurements->size(), 3u);

    const ImageMeasurement &onCT = workspace.marks().measurements()[0];
    EXPECT_EQ(onCT.ctSourceID, ctVolume->id);
    EXPECT_FALSE(onCT.emissionSourceID);
    EXPECT_EQ(onCT.drawingVolumeID, ctVolume->id);
    // On the fused pane the PET supplies the values, so the CT must not be named as a source
    // although it is visible there too.
    const ImageMeasurement &onFused = workspace.marks().measurements()[1];
    EXPECT_FALSE(onFused.ctSourceID);
    EXPECT_EQ(onFused.emissionSourceID, petVolume->id);
    const ImageMeasurement &onPET = workspace.marks().measurements()[2];
    EXPECT_EQ(onPET.emissionSourceID, petVolume->id);
    EXPECT_EQ(onPET.drawingVolumeID, petVolume->id);
    EXPECT_EQ(onPET.sourcePane, Pane::emission);
    // The native slice of the drawing: of the PET on "PET Only", else of the CT.
    EXPECT_EQ(onPET.sliceAnchor, NativeSliceAnchor::make(petVolume.get(), {12, 0, 0}, {0, 0, 1}));
    // The slice anchor follows another rule than the value source: this region measures the PET
    // but is tied to the CT slice.
    EXPECT_EQ(onFused.sliceAnchor, NativeSliceAnchor::make(ctVolume.get(), {0, 0, 0}, {0, 0, 1}));
    EXPECT_TRUE(onFused.sliceAnchor);
    EXPECT_EQ(onCT.label(), QStringLiteral("ROI1"));
    // The three circles share one name counter whichever volume they measure, so the last is ROI3.
    EXPECT_EQ(onPET.label(), QStringLiteral("ROI3"));

    // Without an emission volume every region is on the anatomy.
    Workspace ctOnlyStudy;
    // With no PET set, the fused pane has only the CT to measure, and the square takes it as its
    // source.
    ctOnlyStudy.anatomy.set(ctVolume);
    ctOnlyStudy.marks().tool.set(DrawTool::square);
    Pointer{ctOnlyStudy, Pane::fused}.drag({0, 0, 0}, {5, 5, 0});
    ASSERT_EQ(ctOnlyStudy.marks().measurements->size(), 1u);
    EXPECT_EQ(ctOnlyStudy.marks().measurements->front().ctSourceID, ctVolume->id);
}

TEST_F(MeasurementEditing, AMarkRemovedWhileHeldIsNotCommittedAgain)
{
    const ImageMeasurement line = stored(DrawTool::measure, {-10, 0, 0}, {10, 0, 0});
    workspace.marks().measurements.set({line});
    Pointer pointer{workspace};
    ASSERT_TRUE(pointer.press({0, 0, 0}));
    // Emptying the list during the drag leaves a held copy whose original is gone.
    workspace.marks().measurements.set({});
    // The release looks for a mark to replace. Adding the copy when none is found would bring a
    // deleted mark back.
    pointer.release({0, 5, 0});
    EXPECT_FALSE(workspace.marks().measurementDrag());
    EXPECT_TRUE(workspace.marks().measurements->empty());
    EXPECT_EQ(workspace.marks().nextMeasurementNumber, 1);
}

TEST_F(MeasurementEditing, ANewAnnotationWaitsForItsText)
{
    workspace.marks().tool.set(DrawTool::annotate);
    Pointer pointer{workspace};
    // The release makes a draft instead of a mark, so the list stays empty until text arrives.
    pointer.drag({0, 0, 0}, {10, -10, 0});
    EXPECT_TRUE(workspace.marks().measurements->empty());
    ASSERT_TRUE(workspace.marks().annotationDraft());
    EXPECT_EQ(workspace.marks().annotationDraft()->targetVolume, ctVolume) << "the fused pane shows the CT";
    EXPECT_FALSE(workspace.marks().annotationDraft()->sliceAnchor);
    // Committing the draft turns it into a mark and stores the text as its note.
    workspace.marks().commitAnnotationDraft(QStringLiteral("lesion"));
    ASSERT_EQ(workspace.marks().measurements->size(), 1u);
    EXPECT_EQ(workspace.marks().measurements->front().note, QStringLiteral("lesion"));
}

TEST_F(MeasurementEditing, SelectedMarksMoveTogetherInEveryWorkspaceSharingThem)
{
    // The second workspace shows the same volumes but keeps its own list, selection and previews,
    // so a shared move has to reach into both.
    auto row = addRow(workspace, 1);
    row->anatomy.set(ctVolume);
    row->nuclear.set(petVolume);
    const ImageMeasurement dragged = stored(DrawTool::measure, {-10, 0, 0}, {10, 0, 0});
    const ImageMeasurement here = stored(DrawTool::measure, {-10, 10, 0}, {10, 10, 0});
    const ImageMeasurement there = stored(DrawTool::roi, {0, -10, 0}, {3, -10, 0});
    workspace.marks().measurements.set({dragged, here});
    row->marks().measurements.set({there});
    workspace.marks().selectedIDs.set({dragged.id, here.id});
    row->marks().selectedIDs.set({there.id});

    Pointer pointer{workspace};
    ASSERT_TRUE(pointer.press({0, 0, 0}));
    // The group joins the selections of both workspaces and includes the mark under the pointer.
    EXPECT_EQ(workspace.marks().measurementDrag()->groupIDs, (std::set<QUuid>{dragged.id, here.id, there.id}));
    pointer.move({2, 3, 0});
    // The displacement counts from the press: (3, 4), not the sum of the moves, which would be (5,
    // 7). Point a of the mark here goes from (-10, 10) to (-7, 14), and that of the circle in the
    // row from (0, -10) to (3, -6).
    pointer.move({3, 4, 0});
    EXPECT_EQ(workspace.marks().groupPreviews->at(here.id).a, (Vec3{-7, 14, 0}));
    EXPECT_EQ(row->marks().groupPreviews->at(there.id).a, (Vec3{3, -6, 0}));
    EXPECT_EQ(row->marks().groupPreviews->at(there.id).b, (Vec3{6, -6, 0}));
    EXPECT_EQ(workspace.marks().measurements()[1], here) << "stored marks wait for the release";
    EXPECT_EQ(row->marks().measurements().front(), there);

    // Finishing without another point commits the last moved position. The previews must go at the
    // same time, or they would stay on top of the stored marks.
    workspace.marks().finishMeasurement(Pane::fused);
    EXPECT_TRUE(workspace.marks().groupPreviews->empty());
    EXPECT_TRUE(row->marks().groupPreviews->empty());
    EXPECT_EQ(workspace.marks().measurements()[0].a, (Vec3{-7, 4, 0}));
    EXPECT_EQ(workspace.marks().measurements()[1].a, (Vec3{-7, 14, 0}));
    EXPECT_EQ(row->marks().measurements().front().a, (Vec3{3, -6, 0}));
    EXPECT_EQ(workspace.marks().selectedIDs(), (std::vector<QUuid>{dragged.id, here.id})) << "the selection stays";
    EXPECT_EQ(row->marks().selectedIDs(), std::vector<QUuid>{there.id});
}

TEST_F(MeasurementEditing, TheSlideCaliperOfASelectedPerpendicularMovesAlone)
{
    // The base line runs from a to the vertex, and b is the tip 5 mm above its foot at the origin.
    ImageMeasurement perpendicular = stored(DrawTool::perpendicular, {-10, 0, 0}, {0, 5, 0});
    perpendicular.vertices = {{10, 0, 0}};
    const ImageMeasurement other = stored(DrawTool::measure, {-10, 10, 0}, {10, 10, 0});
    workspace.marks().measurements.set({perpendicular, other});
    workspace.marks().selectedIDs.set({perpendicular.id, other.id});

    // The hit is made by hand so that the test surely holds the caliper. It counts as an outline
    // part, which would otherwise move the whole selection.
    MeasurementHit hit{perpendicular, MeasurementHit::Part::outline, 0, MeasurementHandle::slideCaliper()};
    const Pointer pointer{workspace};
    ASSERT_TRUE(workspace.marks().beginMeasurement(pointer.camera.project({0, 0, 0}), Pane::fused, pointer.camera, hit, true));
    EXPECT_TRUE(workspace.marks().measurementDrag()->groupIDs.empty());
    EXPECT_FALSE(workspace.marks().measurementDrag()->translating);
    workspace.marks().updateMeasurementDrag(Pane::fused, {5, 0, 0});
    EXPECT_TRUE(workspace.marks().groupPreviews->empty());
    // The foot slides along the base line to x = 5 and the tip goes with it, so the perpendicular
    // keeps its length of 5 mm.
    EXPECT_EQ(workspace.marks().measurementDrag()->mark.perpendicularFoot(), (Vec3{5, 0, 0}));
    EXPECT_EQ(workspace.marks().measurementDrag()->mark.b, (Vec3{5, 5, 0}));
}

TEST_F(MeasurementEditing, ACentreHandleMovesACircleAndItsRimResizesIt)
{
    const ImageMeasurement circle = stored(DrawTool::roi, {0, 0, 0}, {5, 0, 0});
    workspace.marks().measurements.set({circle});
    Pointer pointer{workspace};
    workspace.marks().tool.set(DrawTool::cursor);

    ASSERT_TRUE(pointer.press({0, 0, 0}));
    EXPECT_TRUE(workspace.marks().measurementDrag()->translating);
    // Holding the centre moves a and b alike by (1, 1), so the radius stays 5 mm.
    pointer.release({1, 1, 0});
    EXPECT_EQ(workspace.marks().measurements->front().a, (Vec3{1, 1, 0}));
    EXPECT_EQ(workspace.marks().measurements->front().b, (Vec3{6, 1, 0}));

    ASSERT_TRUE(pointer.press({6, 1, 0}));
    EXPECT_FALSE(workspace.marks().measurementDrag()->translating);
    // The rim handle changes b alone: from the centre at (1, 1) to (9, 1) is a radius of 8 mm.
    pointer.release({9, 1, 0});
    EXPECT_EQ(workspace.marks().measurements->front().a, (Vec3{1, 1, 0}));
    EXPECT_FLOAT_EQ(workspace.marks().measurements->front().length(), 8);
}

TEST_F(MeasurementEditing, LiveVersionIsTheDraggedMarkElseItsPreview)
{
    EXPECT_FALSE(workspace.marks().liveVersion(std::nullopt));
    const ImageMeasurement mark = stored(DrawTool::roi, {0, 0, 0}, {5, 0, 0});
    // The mark is neither dragged nor previewed yet, so no live version exists even for a valid
    // id.
    EXPECT_FALSE(workspace.marks().liveVersion(mark.id));
    const ImageMeasurement preview = stored(DrawTool::roi, {1, 0, 0}, {5, 0, 0});
    // This preview has an id of its own, so the drag set below and the preview can be looked up
    // side by side.
    workspace.marks().groupPreviews.set({{preview.id, preview}});
    EXPECT_EQ(workspace.marks().liveVersion(preview.id), preview);
    MeasurementDrag drag;
    drag.mark = mark;
    workspace.marks().measurementDrag.set(drag);
    EXPECT_EQ(workspace.marks().liveVersion(mark.id), mark);
    // No id must not match whatever is being dragged, so the check is repeated while a drag is in
    // progress.
    EXPECT_FALSE(workspace.marks().liveVersion(std::nullopt));
    EXPECT_FALSE(workspace.marks().liveVersion(QUuid::createUuid()));
}

} // namespace
