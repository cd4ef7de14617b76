/*
 * Exercises moving through images: the shared cursor, slice locations, synchronisation, resetting,
 * fitting and scrolling. A synchronized workspace keeps one sliceLocation for its panes, while an
 * unsynchronized one keeps paneLocations by pane. The shared cursor adds the frame in which its
 * point was set and is seen by the primary workspace and its rows. Tests write this state
 * directly, make a move through views(), and read back the same state or count announcements to
 * prove that nothing was written. Rows are added to a primary workspace by slot, and whether a
 * slot is on screen decides if a cursor move reaches it.
 */
#include "workspace/Workspace.h"

#include "workspace/QuaternionArithmetic.h"
#include "workspace/VolumeBoxes.h"
#include "workspace/WorkspaceFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace workspacetest;

class Navigation : public WorkspaceTest
{
};

// Not equal even to itself, so results holding it are checked with std::isnan and not with
// EXPECT_EQ.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// For locations that pass through a conversion between volumes or between index and world. Points
// that are merely copied are compared exactly instead.
void expectNear(Vec3 actual, Vec3 expected, float tolerance = 1e-3f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// The text the cursor is expected to carry as its frame when the volume has none: the volume's id
// in upper case, without braces.
QString idText(const Volume &volume)
{
    return volume.id.toString(QUuid::WithoutBraces).toUpper();
}

// Ends with a focus call on the new row. A test that needs the primary in focus has to focus it
// again afterwards.
std::shared_ptr<Workspace> rowShowing(Workspace &primary, int slot, const std::shared_ptr<Volume> &anatomy,
                                      Pane pane = Pane::anatomy)
{
    auto row = addRow(primary, slot);
    row->anatomy.set(anatomy);
    row->focus(pane);
    return row;
}

TEST_F(Navigation, TheCursorRemembersTheFrameItWasSetIn)
{
    const auto unframed = box({.frame = QString()});
    const auto pet = box({.modality = QStringLiteral("PT")});
    Workspace workspace;
    workspace.anatomy.set(unframed);
    workspace.nuclear.set(pet);
    workspace.focus(Pane::anatomy);

    workspace.views().setSliceLocation({1, 2, 3});

    EXPECT_EQ(workspace.views().sliceLocation(), (Vec3{1, 2, 3}));
    ASSERT_TRUE(workspace.views().sharedCursor());
    // A volume without a frame lends the cursor its own id. Two unframed volumes are therefore
    // never taken to share a space.
    EXPECT_EQ(workspace.views().sharedCursor()->sourceFrame, idText(*unframed));
    EXPECT_EQ(workspace.views().sharedCursor()->point, (Vec3{1, 2, 3}));
    EXPECT_FALSE(workspace.views().cursorFromOtherFrame(Pane::anatomy));
    // The emission pane shows the PET, whose frame is not the id stored in the cursor.
    EXPECT_TRUE(workspace.views().cursorFromOtherFrame(Pane::emission));
    // Another unframed volume is another frame too.
    workspace.anatomy.set(box({.frame = QString()}));
    EXPECT_TRUE(workspace.views().cursorFromOtherFrame(Pane::anatomy));

    // Unsynchronized, setting the location leaves the cursor alone.
    workspace.views().synchronized.set(false);
    // The location now belongs to the pane, so the cursor keeps the point from the synchronized
    // move.
    workspace.views().setSliceLocation({7, 7, 7});
    EXPECT_EQ(workspace.views().sharedCursor()->point, (Vec3{1, 2, 3}));
}

TEST_F(Navigation, NoCursorNoticeInComparisonRowsOrOnDetectorViews)
{
    auto primary = std::make_shared<Workspace>();
    const auto pet = box({.modality = QStringLiteral("PT")});
    primary->anatomy.set(box({.frame = frameB}));
    primary->focus(Pane::anatomy);
    // Puts a cursor in frame B, which the row sees as well, since both belong to one family.
    primary->views().setSliceLocation({1, 1, 1});
    auto row = addRow(*primary, 0);
    row->nuclear.set(pet);
    // Checked before comparing is switched on, to prove that the notice would appear and that
    // comparing is what removes it.
    EXPECT_TRUE(row->views().cursorFromOtherFrame(Pane::emission));
    primary->rows().comparing.set(true);
    EXPECT_FALSE(row->views().cursorFromOtherFrame(Pane::emission));

    Workspace planar;
    auto detector = box({.modality = QStringLiteral("NM"), .size = {8, 8, 1}});
    detector->detectorView = Volume::DetectorView{};
    planar.nuclear.set(detector);
    // The cursor is set directly with a foreign frame, the condition that raises the notice
    // elsewhere. A detector view still shows none.
    planar.views().sharedCursor.set(PatientCursor{{0, 0, 0}, frameB});
    EXPECT_FALSE(planar.views().cursorFromOtherFrame(Pane::emission));
    // With neither a cursor nor a volume there is nothing to compare, and the answer is no.
    EXPECT_FALSE(Workspace().views().cursorFromOtherFrame(Pane::anatomy));
}

TEST_F(Navigation, TheCursorUndoPutsBackOnlyWhatChanged)
{
    auto primary = std::make_shared<Workspace>();
    const auto ct = box({});
    primary->anatomy.set(ct);
    primary->views().sliceLocation.set({1, 1, 1});
    auto moved = rowShowing(*primary, 2, ct);
    // Unsynchronized, so this row's position is kept in paneLocations and the undo has to restore
    // that map.
    moved->views().synchronized.set(false);
    moved->views().paneLocations.set({{Pane::anatomy, Vec3{2, 2, 2}}});
    // Slots 4 and 6 are not on screen in a 2 × 2 grid.
    auto untouched = rowShowing(*primary, 6, ct);
    untouched->views().sliceLocation.set({3, 3, 3});
    auto unknown = rowShowing(*primary, 4, ct);
    unknown->views().sliceLocation.set({nan, 0, 0});
    ASSERT_FALSE(primary->views().sharedCursor());

    // Takes its snapshot now, so it has to be made before the move it is meant to take back.
    const std::function<void()> undo = primary->views().makeCursorUndo(Pane::anatomy);
    primary->views().propagateSliceLocation({5, 5, 5}, Pane::anatomy);
    // Moves the row once more after the propagation. The undo must put back the stored {2, 2, 2},
    // and not merely reverse the move to {5, 5, 5}.
    moved->views().paneLocations.set({{Pane::anatomy, Vec3{6, 6, 6}}});
    ASSERT_TRUE(primary->views().sharedCursor());

    // The counters start after the move, so they see the writes of the undo alone.
    Announcements untouchedCount(*untouched);
    Announcements unknownCount(*unknown);
    undo();

    // There was no cursor when the snapshot was taken, so the undo removes the one the move
    // created.
    EXPECT_FALSE(primary->views().sharedCursor());
    EXPECT_EQ(primary->views().sliceLocation(), (Vec3{1, 1, 1}));
    EXPECT_EQ(moved->views().paneLocations(), (std::map<Pane, Vec3>{{Pane::anatomy, Vec3{2, 2, 2}}}));
    // This row was off screen and still holds the stored {3, 3, 3}. The undo finds it equal and
    // writes nothing.
    EXPECT_EQ(untouchedCount.willChange, 0);
    // A coordinate that is not a number never counts as unchanged.
    EXPECT_EQ(unknownCount.view, 1);
    EXPECT_TRUE(std::isnan(unknown->views().sliceLocation().x));
}

TEST_F(Navigation, TheCursorUndoResumesAProjectionsRotation)
{
    Workspace workspace;
    workspace.anatomy.set(box({}));
    // A workspace with a volume starts with its MIP pane projecting and turning. The undo has to
    // record that running state before it is stopped.
    ASSERT_TRUE(workspace.views().showsProjection(Pane::mip));
    ASSERT_TRUE(workspace.views().isPlaying(Pane::mip));
    const std::function<void()> undo = workspace.views().makeCursorUndo(Pane::mip);
    workspace.views().setPlaying(false, Pane::mip);

    undo();

    EXPECT_TRUE(workspace.views().rotating());
}

TEST_F(Navigation, ACursorMoveReachesEveryVisiblePaneLinkedOrNot)
{
    auto primary = std::make_shared<Workspace>();
    const auto ct = box({});
    // With synchronisation off, the point has to be written for the panes separately, and the
    // common sliceLocation must stay at its default.
    primary->views().synchronized.set(false);
    primary->anatomy.set(ct);
    primary->nuclear.set(box({.modality = QStringLiteral("PT")}));
    auto unlinked = rowShowing(*primary, 2, ct);
    auto hidden = rowShowing(*primary, 5, ct);
    const Vec3 point{4, 5, 6};

    primary->views().propagateSliceLocation(point, Pane::anatomy);

    EXPECT_EQ(primary->views().paneLocations().at(Pane::anatomy), point);
    // The move was made on the anatomy pane, yet the emission pane on screen gets the same point.
    EXPECT_EQ(primary->views().paneLocations().at(Pane::emission), point);
    EXPECT_EQ(primary->views().sliceLocation(), Vec3{});
    // Read through sliceLocationFor(), so the check does not depend on whether the row keeps the
    // point in sliceLocation or in paneLocations.
    EXPECT_EQ(unlinked->views().sliceLocationFor(Pane::anatomy), point);
    // Slot 5 is not on screen in a 2 × 2 grid.
    EXPECT_EQ(hidden->views().sliceLocationFor(Pane::anatomy), Vec3{});
    ASSERT_TRUE(primary->views().sharedCursor());
    EXPECT_EQ(primary->views().sharedCursor()->point, point);
}

// Two slot workspaces of one synchronized window, not comparing.
struct TwoSlots {
    std::shared_ptr<Workspace> primary = std::make_shared<Workspace>();
    std::shared_ptr<Workspace> first;
    std::shared_ptr<Workspace> second;

    // Both rows start at {1, 1, 1}, so a row that did not follow can be told from one that took
    // the new point.
    TwoSlots(const std::shared_ptr<Volume> &a, const std::shared_ptr<Volume> &b)
    {
        first = rowShowing(*primary, 0, a);
        second = rowShowing(*primary, 1, b);
        first->views().sliceLocation.set({1, 1, 1});
        second->views().sliceLocation.set({1, 1, 1});
    }
};

TEST_F(Navigation, LinkedLocationsBetweenSeries)
{
    const auto mr = box({.modality = QStringLiteral("MR")});
    const auto mrSameFrame = box({.modality = QStringLiteral("MR")});
    const auto mrOtherFrame = box({.modality = QStringLiteral("MR"), .frame = frameB});
    // Other spacing and another origin make the same relative position fall on a different world
    // point, which the last check of the test relies on.
    const auto ctOtherFrame = box({.frame = frameB, .spacing = {2, 2, 2}, .origin = {-10, -10, -10}});
    const Vec3 point{2, 3, 4};

    // The preference decides for two MR series in the same frame. Two MR series in different
    // frames stay apart whichever way it is set.
    for (const bool mrSync : {true, false}) {
        usePreferences([mrSync](StationConfiguration &c) { c.mrSync = mrSync; });
        TwoSlots same(mr, mrSameFrame);
        same.first->views().setPaneLocation(point, Pane::anatomy);
        EXPECT_EQ(same.second->views().sliceLocation(), (mrSync ? point : Vec3{1, 1, 1})) << mrSync;

        TwoSlots foreign(mr, mrOtherFrame);
        foreign.first->views().setPaneLocation(point, Pane::anatomy);
        EXPECT_EQ(foreign.second->views().sliceLocation(), (Vec3{1, 1, 1})) << mrSync;
    }

    // The loop ended with mrSync off, so this pair is linked without it. An MR and a CT in
    // different frames follow by their relative position in the box.
    TwoSlots mixed(mr, ctOtherFrame);
    mixed.first->views().setPaneLocation(point, Pane::anatomy);
    expectNear(mixed.second->views().sliceLocation(), mr->proportionalPoint(point, *ctOtherFrame));
    // Guards the check above: if the proportional point equalled the input, a plain copy would
    // pass too.
    EXPECT_NE(mixed.second->views().sliceLocation(), point);
}

TEST_F(Navigation, ComparisonRowsFollowThroughTheScanOffset)
{
    // 2 × 4: slots 0–3 the current row on one frame, 4–7 the prior row on
    // another, both boxes alike.
    auto primary = std::make_shared<Workspace>();
    primary->rows().preset.set(PaneGridPreset{2, 4, false});
    primary->rows().comparing.set(true);
    // With a scale of 1 and boxes alike, the offset is the one difference between the scan rows: z
    // 100 in the current row matches 100 + 12 = 112 in the prior row.
    primary->rows().scanOffset.set(12.0f);
    primary->rows().scanScale = 1;
    const GeometryBox spec{.size = {8, 8, 201}};
    GeometryBox priorSpec = spec;
    priorSpec.frame = frameB;
    const auto current = box(spec);
    const auto prior = box(priorSpec);
    std::vector<std::shared_ptr<Workspace>> rows;
    for (int slot = 0; slot < 8; ++slot)
        rows.push_back(rowShowing(*primary, slot, slot < 4 ? current : prior));

    // Slot 5 lies below slot 1 in the other row and gets the offset. Slot 2 is in the same row and
    // frame, so it takes the point as it is.
    rows[1]->views().setPaneLocation({3, 3, 100}, Pane::anatomy);
    expectNear(rows[5]->views().sliceLocation(), {3, 3, 112});
    expectNear(rows[2]->views().sliceLocation(), {3, 3, 100});

    // In the other direction the offset is taken off again: 112 - 12 = 100.
    rows[5]->views().setPaneLocation({3, 3, 112}, Pane::anatomy);
    expectNear(rows[1]->views().sliceLocation(), {3, 3, 100});
}

TEST_F(Navigation, LeavingSynchronisationMakesEveryPaneIndependentOnTheReferenceLocation)
{
    auto primary = std::make_shared<Workspace>();
    const auto ct = box({});
    primary->anatomy.set(ct);
    primary->focus(Pane::anatomy);
    primary->views().sliceLocation.set({2, 3, 4});
    // While synchronized, the clinical panes keep their common zoom under the axial key. Leaving
    // synchronisation has to copy it to the panes' own entries.
    primary->views().zoom.set({{Pane::axial, 2.0f}});
    primary->views().clinicalPlane.set(Pane::coronal);
    primary->rows().markedPanes.set({1});
    primary->rows().scanOffset.set(5.0f);
    auto row = rowShowing(*primary, 2, ct);
    row->views().sliceLocation.set({5, 5, 5});
    // rowShowing() ended with a focus on the row, so the primary is focused last before its
    // location serves as the reference.
    primary->focus(Pane::anatomy);
    ASSERT_FALSE(primary->views().sharedCursor());

    primary->views().syncPanes();

    // None existed before, so syncPanes() made this cursor from the primary's own location.
    ASSERT_TRUE(primary->views().sharedCursor());
    EXPECT_EQ(primary->views().sharedCursor()->point, (Vec3{2, 3, 4}));
    EXPECT_FALSE(primary->views().synchronized());
    EXPECT_FALSE(row->views().synchronized());
    // Marked panes and the scan offset belong to linked panes, so they are dropped together with
    // the link.
    EXPECT_TRUE(primary->rows().markedPanes().empty());
    EXPECT_EQ(primary->rows().scanOffset(), std::nullopt);
    for (const Pane pane : {Pane::anatomy, Pane::emission, Pane::fused, Pane::axial, Pane::mip})
        EXPECT_EQ(primary->views().sliceLocationFor(pane), (Vec3{2, 3, 4})) << rawValue(pane).toStdString();
    // The row becomes independent at its own location and is not pulled to the primary's {2, 3,
    // 4}.
    EXPECT_EQ(row->views().sliceLocationFor(Pane::sagittal), (Vec3{5, 5, 5}));
    // The clinical panes keep showing the shared view.
    EXPECT_EQ(primary->views().zoom().at(Pane::emission), 2.0f);
    EXPECT_EQ(primary->plane(Pane::fused), Pane::coronal);
}

TEST_F(Navigation, EnteringSynchronisationSharesTheFocusedPanesWindows)
{
    const AnatomicalWindow bone{Vec2{2000, 500}, QStringLiteral("Bone")};
    const AnatomicalWindow lung{Vec2{1500, -600}, QStringLiteral("Lung")};
    const ClosedRange petRange{1, 7};
    const ClosedRange fusedRange{2, 4};
    struct Case {
        Pane focused;
        AnatomicalWindow window;
        ClosedRange range;
    };
    // With emission in focus, the range is its own {1, 7} and the window comes from the last
    // anatomy pane, fused, so Bone. With anatomy in focus, the window is its own Lung and the
    // range comes from the last emission pane, fused, so {2, 4}.
    for (const Case &c : {Case{Pane::emission, bone, petRange}, Case{Pane::anatomy, lung, fusedRange}}) {
        Workspace workspace;
        workspace.anatomy.set(box({}));
        workspace.nuclear.set(box({.modality = QStringLiteral("PT")}));
        workspace.views().synchronized.set(false);
        // The anatomy pane's {0, 9} and the emission pane's Lung window are decoys: neither may
        // show up in the shared result for the pane that holds it.
        workspace.windows.set({
            {Pane::anatomy, PaneIntensity{lung, {0, 9}}},
            {Pane::fused, PaneIntensity{bone, fusedRange}},
            {Pane::emission, PaneIntensity{lung, petRange}},
        });
        workspace.lastAnatomyPane = Pane::fused;
        workspace.lastEmissionPane = Pane::fused;
        workspace.focus(c.focused);
        workspace.views().paneLocations.set({{c.focused, Vec3{1, 2, 3}}});

        workspace.views().syncPanes();

        EXPECT_TRUE(workspace.views().synchronized());
        EXPECT_EQ(workspace.views().sliceLocation(), (Vec3{1, 2, 3}));
        // Entries were set for three panes, but sharing has to fill in the remaining panes as
        // well.
        ASSERT_EQ(workspace.windows().size(), 7u);
        for (const auto &[pane, intensity] : workspace.windows()) {
            EXPECT_EQ(intensity.anatomicalSetting, c.window) << rawValue(pane).toStdString();
            EXPECT_EQ(intensity.emission, c.range) << rawValue(pane).toStdString();
        }
    }
}

TEST_F(Navigation, EnteringSynchronisationTakesTheFocusedPanesView)
{
    Workspace workspace;
    workspace.anatomy.set(box({}));
    workspace.views().synchronized.set(false);
    workspace.focus(Pane::anatomy);
    // These values are stored for the focused pane alone. Synchronizing must move them to the
    // shared places: the plane to clinicalPlane and the zoom to the axial key.
    workspace.views().mprPlanes.set({{Pane::anatomy, Pane::sagittal}});
    workspace.views().zoom.set({{Pane::anatomy, 3.0f}});
    const Quaternion offset = rotation(40, {0, 1, 0});
    workspace.views().unlinkedRotationOffsets.set({{Pane::anatomy, offset}});
    // Recorded before the switch, because the pane's offset is folded into the shared orientation
    // and its own entry disappears. What the user sees must not turn.
    const Quaternion shown = workspace.views().planeRotation(Pane::anatomy);

    workspace.views().syncPanes();

    EXPECT_EQ(workspace.views().clinicalPlane(), Pane::sagittal);
    EXPECT_EQ(workspace.views().zoom().at(Pane::axial), 3.0f);
    const Quaternion now = workspace.views().planeRotation(Pane::anatomy);
    // Components are compared one by one, so a quaternion of opposite sign would fail although it
    // describes the same rotation.
    EXPECT_NEAR(now.x, shown.x, 1e-5f);
    EXPECT_NEAR(now.y, shown.y, 1e-5f);
    EXPECT_NEAR(now.z, shown.z, 1e-5f);
    EXPECT_NEAR(now.w, shown.w, 1e-5f);
    EXPECT_TRUE(workspace.views().unlinkedRotationOffsets().empty());
}

TEST_F(Navigation, ResetStopsProjectionsAndKeepsThem)
{
    auto primary = std::make_shared<Workspace>();
    primary->anatomy.set(box({}));
    // One pane is forced to project and another is forced not to. The reset must keep both
    // settings apart from the angles and the playing state.
    primary->views().projectionOverrides.set({{Pane::fused, true}, {Pane::anatomy, false}});
    primary->views().projectionAngles.set({{Pane::fused, 40.0f}});
    primary->views().angle.set(90);
    primary->views().yaw.set(10);
    primary->views().paneRoll.set({{Pane::axial, 1.0f}});
    primary->views().zoom.set({{Pane::axial, 2.0f}});
    primary->views().sliceLocation.set({1, 2, 3});
    auto row = rowShowing(*primary, 2, box({}));
    row->views().clinicalPlane.set(Pane::coronal);
    row->views().pan.set({{Pane::axial, Vec2{1, 1}}});

    primary->views().resetViews();

    EXPECT_TRUE(primary->views().showsProjection(Pane::fused));
    EXPECT_FALSE(primary->views().isPlaying(Pane::fused));
    // The pane that is forced to project gets an explicit stopped entry, and the one forced not to
    // project gets none. The general rotation is covered by rotating().
    EXPECT_EQ(primary->views().projectionPlaying(), (std::map<Pane, bool>{{Pane::fused, false}}));
    EXPECT_FALSE(primary->views().rotating());
    EXPECT_EQ(primary->views().projectionAngle(Pane::fused), 0.0f);
    EXPECT_EQ(primary->views().angle(), 0.0f);
    EXPECT_EQ(primary->views().yaw(), 0.0f);
    EXPECT_TRUE(primary->views().paneRoll().empty());
    EXPECT_TRUE(primary->views().zoom().empty());
    // Resetting the views changes how the panes look at the volume, not where they are in it.
    EXPECT_EQ(primary->views().sliceLocation(), (Vec3{1, 2, 3}));
    // The reset on the primary reaches its rows too.
    EXPECT_EQ(row->views().clinicalPlane(), Pane::axial);
    EXPECT_TRUE(row->views().pan().empty());
}

TEST_F(Navigation, FitRemovesTheZoomAndPanThePanesUse)
{
    Workspace workspace;
    workspace.anatomy.set(box({}));
    // Fused becomes a projection with a zoom and pan entry of its own, next to the shared entry
    // under axial. Fitting has to clear both kinds.
    workspace.views().projectionOverrides.set({{Pane::mip, false}, {Pane::fused, true}});
    workspace.views().zoom.set({{Pane::axial, 2.0f}, {Pane::fused, 3.0f}, {Pane::sagittal, 4.0f}});
    workspace.views().pan.set({{Pane::axial, Vec2{1, 1}}, {Pane::fused, Vec2{2, 2}}});

    workspace.views().fitPanes();

    // The sagittal pane is not on screen in the clinical grid.
    EXPECT_EQ(workspace.views().zoom(), (std::map<Pane, float>{{Pane::sagittal, 4.0f}}));
    EXPECT_TRUE(workspace.views().pan().empty());
}

TEST_F(Navigation, ResettingARotatedObliqueTabRecentresItsPanes)
{
    ObliqueFamily family = obliqueFamily();
    // A reference into the family, which has to stay in scope as long as the tab is used.
    Workspace &oblique = *family.oblique;
    oblique.anatomy.set(box({}));
    oblique.views().synchronized.set(false);
    oblique.views().sharedCursor.set(PatientCursor{{3, 3, 3}, frameA});
    // One pane of three has a location. After the reset the other two must also have one, taken
    // from the cursor at {3, 3, 3}.
    oblique.views().paneLocations.set({{Pane::axial, Vec3{1, 1, 1}}});

    oblique.views().resetOrientation();

    const std::map<Pane, Vec3> centred{
        {Pane::sagittal, Vec3{3, 3, 3}}, {Pane::axial, Vec3{3, 3, 3}}, {Pane::coronal, Vec3{3, 3, 3}}};
    EXPECT_EQ(oblique.views().paneLocations(), centred);

    // Already centred: nothing is written.
    Announcements count(oblique);
    oblique.views().recenterObliquePanes();
    EXPECT_EQ(count.willChange, 0);
}

// A planar series of five frames shown as detector images, on frame 2.
struct Planar {
    Workspace workspace;

    // Gives the frames their volumes first, then shows frame 2 by setting both the emission volume
    // and the frame index. The two must name the same frame.
    Planar()
    {
        ReferenceSeries series{.id = QStringLiteral("7.7")};
        for (int i = 0; i < 5; ++i) {
            ReferenceCapture capture;
            capture.planarVolume = box({.modality = QStringLiteral("NM"), .frame = QString(), .size = {8, 8, 1}});
            // The detector view carries the id of its series, tying the volume to planarSeries.
            capture.planarVolume->detectorView = Volume::DetectorView{.series = series.id};
            series.frames.push_back(capture);
        }
        workspace.planarSeries = series;
        workspace.nuclear.set(series.frames[2].planarVolume);
        workspace.referenceFrame.set(2);
    }

    void scroll(float step) { workspace.views().scrollSlices(Pane::emission, step, {0, 0, 1}); }
};

TEST_F(Navigation, PlanarScrollingAccumulatesWholeFrames)
{
    Planar forward;
    forward.scroll(0.4f);
    // 0.4 + 0.4 = 0.8 is still less than a whole frame. The third step makes 1.2, which moves on
    // by one.
    forward.scroll(0.4f);
    EXPECT_EQ(forward.workspace.referenceFrame(), 2);
    forward.scroll(0.4f);
    EXPECT_EQ(forward.workspace.referenceFrame(), 3);

    Planar backward;
    backward.scroll(-0.4f);
    EXPECT_EQ(backward.workspace.referenceFrame(), 2);
    // -0.4 - 0.7 = -1.1 goes back one frame and leaves -0.1 for the next scroll. Rounding down
    // would have gone back two.
    backward.scroll(-0.7f);
    EXPECT_EQ(backward.workspace.referenceFrame(), 1);
    EXPECT_NEAR(backward.workspace.views().planarScrollRemainder, -0.1f, 1e-6f);

    Planar last;
    // From frame 2 this lands exactly on index 4, the last of five, and the next step has to stay
    // there.
    last.scroll(2);
    EXPECT_EQ(last.workspace.referenceFrame(), 4);
    last.scroll(1);
    EXPECT_EQ(last.workspace.referenceFrame(), 4);

    Planar huge;
    // Far beyond the range of an int, so the target has to be limited before it becomes a frame
    // index.
    huge.scroll(3e38f);
    EXPECT_EQ(huge.workspace.referenceFrame(), 4);
    // Neither value may count as a step: taken as a large step back, the infinity would end on
    // frame 0.
    huge.scroll(-std::numeric_limits<float>::infinity());
    huge.scroll(nan);
    EXPECT_EQ(huge.workspace.referenceFrame(), 4);
    // The remainder is added to the next step, so one value that is not finite would spoil later
    // scrolling.
    EXPECT_TRUE(std::isfinite(huge.workspace.views().planarScrollRemainder));

    Planar dragging;
    // While an annotation is being drawn, the frame under it must not change, even for a whole
    // step.
    dragging.workspace.marks().annotationDraft.set(ImageMeasurement{});
    dragging.scroll(1);
    EXPECT_EQ(dragging.workspace.referenceFrame(), 2);
}

TEST_F(Navigation, AnEmptyPlanarSeriesDoesNotScroll)
{
    Planar planar;
    // Without frames there is no last index to limit the step to, so both directions must leave
    // the frame index alone.
    planar.workspace.planarSeries->frames.clear();
    planar.scroll(1);
    planar.scroll(-1);
    EXPECT_EQ(planar.workspace.referenceFrame(), 2);
}

TEST_F(Navigation, ScrollingStepsWholeSlicesOfTheStack)
{
    // Twenty axial slices, 1 mm apart except for a 3 mm gap after slice 10.
    std::vector<float> depths;
    // Slice 10 lies at depth 10 and slice 11 at 11 + 2 = 13, so a step by slice and a step by
    // fixed distance give different results here.
    for (int i = 0; i < 20; ++i)
        depths.push_back(float(i) + (i > 10 ? 2.0f : 0.0f));
    const auto stack = box({.size = {8, 8, 20}, .spacing = {1, 1, 1}, .depths = depths});
    Workspace workspace;
    workspace.anatomy.set(stack);
    const Vec3 atSlice10 = stack->worldPoint({4, 4, 10});
    workspace.views().sliceLocation.set(atSlice10);

    // One step goes to the next stored slice, across the whole 3 mm gap.
    workspace.views().scrollSlices(Pane::anatomy, 1, {0, 0, 1});
    expectNear(workspace.views().sliceLocation(), stack->worldPoint({4, 4, 11}));
    EXPECT_NEAR(workspace.views().sliceLocation().z - atSlice10.z, 3.0f, 1e-4f);

    // Parts of a step count in slices too: 11 - 0.5 = 10.5, halfway through the gap.
    workspace.views().scrollSlices(Pane::anatomy, -0.5f, {0, 0, 1});
    expectNear(workspace.views().sliceLocation(), stack->worldPoint({4, 4, 10.5f}));

    // A normal pointing down the stack steps the other way.
    workspace.views().scrollSlices(Pane::anatomy, 1.5f, {0, 0, -1});
    // From 10.5 against the stack by 1.5 gives slice 9.
    expectNear(workspace.views().sliceLocation(), stack->worldPoint({4, 4, 9}));

    // Steps beyond the stack end on the outermost slices, 19 and 0.
    workspace.views().scrollSlices(Pane::anatomy, 100, {0, 0, 1});
    expectNear(workspace.views().sliceLocation(), stack->worldPoint({4, 4, 19}));
    workspace.views().scrollSlices(Pane::anatomy, -1e9f, {0, 0, 1});
    expectNear(workspace.views().sliceLocation(), stack->worldPoint({4, 4, 0}));
}

TEST_F(Navigation, AnObliqueScrollStopsAtTheIndexBox)
{
    const auto volume = box({.size = {10, 10, 10}});
    Workspace workspace;
    workspace.anatomy.set(volume);
    workspace.views().sliceLocation.set({5, 5, 5});
    // Normalized so that the step of 2 below is a distance along the normal.
    const Vec3 normal = Vec3{1, 1, 1}.normalized();

    workspace.views().scrollSlices(Pane::anatomy, 2, normal);
    expectNear(workspace.views().sliceLocation(), Vec3{5, 5, 5} + normal * 2);

    // The way from {5, 5, 5} leaves the box at index 9 on the three axes at once, after 4 on each,
    // so the scroll ends in the corner {9, 9, 9}.
    workspace.views().scrollSlices(Pane::anatomy, 1000, normal);
    expectNear(workspace.views().sliceLocation(), {9, 9, 9});
    // The stopping point lies on the border, which must still count as inside the volume.
    EXPECT_TRUE(volume->contains(workspace.views().sliceLocation()));
}

TEST_F(Navigation, ScrollsThatCannotMoveChangeNothing)
{
    Workspace workspace;
    workspace.anatomy.set(box({}));
    workspace.views().sliceLocation.set({3, 3, 3});
    Announcements count(workspace);
    workspace.views().scrollSlices(Pane::anatomy, nan, {0, 0, 1});
    workspace.views().scrollSlices(Pane::anatomy, std::numeric_limits<float>::infinity(), {0, 0, 1});
    // A normal with a NaN or of zero length gives no direction, so these two scrolls are dropped
    // like the steps that are not finite.
    workspace.views().scrollSlices(Pane::anatomy, 1, {nan, 0, 1});
    workspace.views().scrollSlices(Pane::anatomy, 1, {0, 0, 0});
    workspace.views().scrollSlices(Pane::anatomy, 0, {0, 0, 1});
    workspace.views().scrollSlices(Pane::emission, 1, {0, 0, 1}); // no emission volume
    EXPECT_EQ(workspace.views().sliceLocation(), (Vec3{3, 3, 3}));
    // Not even an announcement may go out, as a write of the same location would otherwise go
    // unnoticed here.
    EXPECT_EQ(count.willChange, 0);
}

TEST_F(Navigation, BatchPreviewScrollingLeavesTheWorkspaceWhereItIs)
{
    Workspace preview;
    // Marks the workspace as a preview before the scroll. The step and direction are valid, so
    // this flag is what holds the location still.
    preview.tabs().isBatchPreview = true;
    preview.anatomy.set(box({}));
    preview.views().sliceLocation.set({3, 3, 3});
    preview.views().paneLocations.set({{Pane::axial, Vec3{2, 2, 2}}});

    preview.views().scrollSlices(Pane::axial, 1, {0, 0, 1});

    // Both places that can hold a location are checked, since a scroll might write either the
    // common one or the pane's own.
    EXPECT_EQ(preview.views().sliceLocation(), (Vec3{3, 3, 3}));
    EXPECT_EQ(preview.views().paneLocations().at(Pane::axial), (Vec3{2, 2, 2}));
}

} // namespace
