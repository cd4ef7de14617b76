/*
 * Checks the state that decides which plane a pane shows and how: flips, projection switches and
 * angles, the order of the oblique rotation, stepping through the planes and handing a plane or
 * rotation to other workspaces. Tests set the view properties directly, call one operation and
 * compare what is stored as well as what is read back, since an explicit default and a missing
 * entry are different states. Much depends on three things: whether the views are synchronized,
 * whether the layout is clinical or mpr, and whether the pane is a projection, which most plane
 * operations leave alone.
 */
#include "workspace/Workspace.h"

#include "workspace/QuaternionArithmetic.h"
#include "workspace/WorkspaceFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace workspacetest;

class Planes : public WorkspaceTest
{
};

void expectIdentity(Quaternion q)
{
    // q and −q are the same rotation.
    const float sign = q.w < 0 ? -1.0f : 1.0f;
    EXPECT_NEAR(sign * q.x, 0, 1e-6);
    EXPECT_NEAR(sign * q.y, 0, 1e-6);
    EXPECT_NEAR(sign * q.z, 0, 1e-6);
    EXPECT_NEAR(sign * q.w, 1, 1e-6);
}

TEST_F(Planes, FlipsToggleOneFactorAndStayExplicit)
{
    Workspace workspace;
    // Without an entry a pane reads as (1, 1), that is, not flipped.
    EXPECT_EQ(workspace.views().flip(Pane::axial), (Vec2{1, 1}));
    workspace.views().toggleFlip(Pane::axial, true);
    EXPECT_EQ(workspace.views().flip(Pane::axial), (Vec2{-1, 1}));
    workspace.views().toggleFlip(Pane::axial, true);
    // Flipping back leaves an entry of (1, 1) in the map instead of removing it.
    ASSERT_TRUE(workspace.views().paneFlips->count(Pane::axial));
    EXPECT_EQ(workspace.views().paneFlips->at(Pane::axial), (Vec2{1, 1}));
    workspace.views().toggleFlip(Pane::fused, false);
    EXPECT_EQ(workspace.views().flip(Pane::fused), (Vec2{1, -1}));

    // In an export preview the plan follows.
    Workspace preview;
    preview.tabs().isBatchPreview = true;
    preview.views().toggleFlip(Pane::mip, true);
    EXPECT_EQ(preview.tabs().batchPlan->flips(), preview.views().paneFlips());
}

TEST_F(Planes, ProjectionSwitchOfTheFocusedPane)
{
    Workspace workspace;
    workspace.anatomy.set(ct());
    workspace.nuclear.set(petSUV());
    workspace.focus(Pane::mip);
    ASSERT_TRUE(workspace.views().showsProjection(Pane::mip));
    workspace.marks().measurementDrag.set(MeasurementDrag{});
    workspace.views().toggleProjection();
    // The override is stored as an explicit false, because this pane is a projection by default.
    // Once it shows slices it follows the clinical plane.
    EXPECT_EQ(workspace.views().projectionOverrides(), (std::map<Pane, bool>{{Pane::mip, false}}));
    EXPECT_EQ(workspace.plane(Pane::mip), workspace.views().clinicalPlane());
    EXPECT_FALSE(workspace.marks().measurementDrag()) << "the drag ends";
    workspace.focus(Pane::anatomy);
    workspace.views().toggleProjection();
    EXPECT_TRUE(workspace.views().showsProjection(Pane::anatomy));
}

TEST_F(Planes, ProjectionSwitchIgnoredWithoutASliceVolume)
{
    // Each setup runs after a CT is loaded and the pane focused, so it takes away the one thing
    // the switch needs.
    const std::vector<std::pair<const char *, std::function<void(Workspace &)>>> cases{
        {"reference series", [](Workspace &w) { w.referenceSeries.set(ReferenceSeries{}); }},
        {"detector view",
         [](Workspace &w) {
             auto planar = petSUV();
             planar->detectorView = Volume::DetectorView{};
             w.nuclear.set(planar);
         }},
        {"no volume", [](Workspace &w) { w.anatomy.set(nullptr); }},
    };
    for (const auto &[name, setUp] : cases) {
        SCOPED_TRACE(name);
        Workspace workspace;
        workspace.anatomy.set(ct());
        workspace.focus(Pane::anatomy);
        setUp(workspace);
        // Serves as a witness: a switch that takes effect ends the drag, so a drag that is still
        // there shows that the call did nothing.
        workspace.marks().measurementDrag.set(MeasurementDrag{});
        workspace.views().toggleProjection();
        EXPECT_TRUE(workspace.views().projectionOverrides->empty());
        EXPECT_TRUE(workspace.marks().measurementDrag());
    }
}

TEST_F(Planes, ProjectionAnglesAndTheBatchPlan)
{
    Workspace preview;
    preview.tabs().isBatchPreview = true;
    // The main projection writes the shared angle and, in a preview, the start angle of the plan
    // as well.
    preview.views().setProjectionAngle(Pane::mip, 30);
    EXPECT_EQ(preview.tabs().batchPlan->startAngle(), 30.0f);
    EXPECT_EQ(preview.views().angle(), 30.0f);
    EXPECT_EQ(preview.views().projectionAngle(Pane::mip), 30.0f);

    // Another pane gets an entry of its own, so the shared angle and the plan stay at 30. A pane
    // without an entry reads 0.
    preview.views().setProjectionAngle(Pane::fused, 45);
    EXPECT_EQ(preview.views().projectionAngles(), (std::map<Pane, float>{{Pane::fused, 45.0f}}));
    EXPECT_EQ(preview.tabs().batchPlan->startAngle(), 30.0f);
    EXPECT_EQ(preview.views().angle(), 30.0f);
    EXPECT_EQ(preview.views().projectionAngle(Pane::fused), 45.0f);
    EXPECT_EQ(preview.views().projectionAngle(Pane::anatomy), 0.0f);

    Workspace plain;
    plain.views().setProjectionAngle(Pane::mip, 30);
    // Outside a preview the plan is not touched.
    EXPECT_EQ(plain.tabs().batchPlan->startAngle(), 0.0f);
}

TEST_F(Planes, ObliqueRotationTiltFirstThenYawThenDrag)
{
    Workspace workspace;
    // A yaw of 90 degrees about z takes x to y.
    workspace.views().yaw.set(90);
    const Vec3 turned = rotate(workspace.views().obliqueRotation(), {1, 0, 0});
    EXPECT_NEAR(turned.x, 0, 1e-6);
    EXPECT_NEAR(turned.y, 1, 1e-6);
    EXPECT_NEAR(turned.z, 0, 1e-6);

    // Tilt about x first: y goes to z, and the yaw leaves z alone.
    workspace.views().tilt.set(90);
    // The order shows here: with the yaw first, y would go to −x and the tilt about x would leave
    // it there, giving z = 0 instead of 1.
    const Vec3 tilted = rotate(workspace.views().obliqueRotation(), {0, 1, 0});
    EXPECT_NEAR(tilted.x, 0, 1e-6);
    EXPECT_NEAR(tilted.y, 0, 1e-6);
    EXPECT_NEAR(tilted.z, 1, 1e-6);

    // The drag comes last: tilt takes y to z, the yaw keeps it, and the drag about x takes z to
    // −y. With the drag first, the y component would end at 0.
    workspace.views().dragRotation.set(rotation(90, {1, 0, 0}));
    const Vec3 dragged = rotate(workspace.views().obliqueRotation(), {0, 1, 0});
    EXPECT_NEAR(dragged.y, -1, 1e-6);
}

TEST_F(Planes, CyclePlaneLeavesProjectionsAlone)
{
    Workspace workspace;
    workspace.focus(Pane::fused);
    Announcements seen(workspace);
    workspace.views().cyclePlane(Pane::mip);
    // Not even the focus moves, so nothing is announced.
    EXPECT_EQ(seen.willChange, 0);
    EXPECT_EQ(workspace.focusedPane(), Pane::fused);
}

TEST_F(Planes, CyclePlaneSynchronizedClinicalChangesTheSharedPlane)
{
    Workspace workspace;
    workspace.views().yaw.set(20);
    workspace.views().paneRoll.set({{Pane::axial, 0.5f}, {Pane::sagittal, 0.25f}});
    Announcements seen(workspace);
    // The order is axial, sagittal, coronal and back to axial. One step here and two on the fused
    // pane bring the shared plane round to axial again.
    workspace.views().cyclePlane(Pane::anatomy);
    EXPECT_EQ(workspace.focusedPane(), Pane::anatomy);
    EXPECT_EQ(workspace.views().clinicalPlane(), Pane::sagittal);
    // While synchronized the clinical panes share one plane, so no entry for a single pane is
    // made. The yaw and the rolls are cleared because the new plane starts square.
    EXPECT_TRUE(workspace.views().mprPlanes->empty());
    EXPECT_EQ(workspace.views().yaw(), 0.0f);
    EXPECT_TRUE(workspace.views().paneRoll->empty());
    workspace.views().cyclePlane(Pane::fused);
    workspace.views().cyclePlane(Pane::fused);
    EXPECT_EQ(workspace.views().clinicalPlane(), Pane::axial);
}

TEST_F(Planes, CyclePlaneSynchronizedMPRShiftsTheThreePanesTogether)
{
    Workspace workspace;
    workspace.rows().gridLayout.set(GridLayout::mpr);
    workspace.views().paneRoll.set({{Pane::coronal, 0.5f}});
    workspace.views().unlinkedRotationOffsets.set({{Pane::axial, rotation(10, {0, 0, 1})}});
    int viewStores = 0;
    // Declared after the workspace and so destroyed before it, which cuts the connection while the
    // counter still exists.
    QObject context;
    QObject::connect(&workspace, &Workspace::viewChanged, &context, [&] { ++viewStores; });
    workspace.views().cyclePlane(Pane::sagittal);
    const std::map<Pane, Pane> shifted{
        {Pane::axial, Pane::sagittal}, {Pane::sagittal, Pane::coronal}, {Pane::coronal, Pane::axial}};
    EXPECT_EQ(workspace.views().mprPlanes(), shifted);
    EXPECT_EQ(workspace.views().clinicalPlane(), Pane::axial);
    EXPECT_TRUE(workspace.views().unlinkedRotationOffsets->empty());
    EXPECT_TRUE(workspace.views().paneRoll->empty());
    // yaw, tilt, drag rotation, offsets and the three roll removals.
    EXPECT_GE(viewStores, 7);

    workspace.views().cyclePlane(Pane::sagittal);
    workspace.views().cyclePlane(Pane::sagittal);
    // After three steps each pane shows its own plane again, stored as explicit entries and not as
    // an empty map.
    const std::map<Pane, Pane> identity{
        {Pane::axial, Pane::axial}, {Pane::sagittal, Pane::sagittal}, {Pane::coronal, Pane::coronal}};
    EXPECT_EQ(workspace.views().mprPlanes(), identity);
}

TEST_F(Planes, CyclePlaneUnsynchronizedSquaresOnlyThatPane)
{
    Workspace workspace;
    workspace.views().synchronized.set(false);
    workspace.rows().gridLayout.set(GridLayout::mpr);
    workspace.views().yaw.set(30);
    workspace.views().tilt.set(10);
    workspace.views().paneRoll.set({{Pane::axial, 0.5f}, {Pane::coronal, 0.25f}});
    workspace.views().cyclePlane(Pane::coronal);
    // Coronal is the last plane, so its step wraps to axial. The other two panes get no entry.
    EXPECT_EQ(workspace.views().mprPlanes(), (std::map<Pane, Pane>{{Pane::coronal, Pane::axial}}));
    EXPECT_EQ(workspace.views().yaw(), 30.0f);
    EXPECT_EQ(workspace.views().paneRoll(), (std::map<Pane, float>{{Pane::axial, 0.5f}}));
    ASSERT_TRUE(workspace.views().unlinkedRotationOffsets->count(Pane::coronal));
    EXPECT_FALSE(workspace.views().unlinkedRotationOffsets->count(Pane::axial));
    // The yaw of 30 and tilt of 10 stay for the other panes, so this pane is squared by an offset
    // that undoes them: their product is the identity.
    expectIdentity(workspace.views().unlinkedRotationOffsets->at(Pane::coronal) * workspace.views().obliqueRotation());
}

TEST_F(Planes, CyclePlaneCarriesThePlaneToTheRows)
{
    Workspace primary;
    auto first = addRow(primary, 1);
    auto second = addRow(primary, 2);
    for (Workspace *w : {&primary, first.get(), second.get()})
        w->anatomy.set(ct());
    first->focus(Pane::anatomy);
    second->focus(Pane::anatomy);
    // A tilt on the row that is not cycled, to show that taking over the plane also squares it.
    second->views().tilt.set(15);
    first->views().cyclePlane(Pane::anatomy);
    EXPECT_EQ(first->views().clinicalPlane(), Pane::sagittal);
    EXPECT_EQ(second->views().clinicalPlane(), Pane::sagittal);
    EXPECT_EQ(primary.views().clinicalPlane(), Pane::sagittal);
    EXPECT_EQ(second->views().tilt(), 0.0f);
}

TEST_F(Planes, AssignPlaneRules)
{
    // A projection is never changed.
    Workspace target;
    Workspace source;
    target.views().yaw.set(5);
    PaneViews::assignPlane(target, Pane::mip, source, Pane::coronal, Pane::anatomy);
    EXPECT_EQ(target.views().clinicalPlane(), Pane::axial);
    EXPECT_EQ(target.views().yaw(), 5.0f);

    // A main workspace in mpr has arranged its own panes.
    Workspace main;
    main.rows().gridLayout.set(GridLayout::mpr);
    main.views().yaw.set(5);
    // The workspace is both target and source here, and its yaw must survive along with its
    // planes.
    PaneViews::assignPlane(main, Pane::sagittal, main, Pane::coronal, Pane::axial);
    EXPECT_TRUE(main.views().mprPlanes->empty());
    EXPECT_EQ(main.views().yaw(), 5.0f);

    // Another main workspace in mpr shifts the pane by the plane's index.
    Workspace other;
    other.rows().gridLayout.set(GridLayout::mpr);
    // Counting axial as 0, sagittal as 1 and coronal as 2, the sagittal pane moves on by coronal's
    // 2: 1 + 2 = 3 wraps to 0, axial. The clinical plane is not affected in this layout.
    PaneViews::assignPlane(other, Pane::sagittal, main, Pane::coronal, Pane::axial);
    EXPECT_EQ(other.views().mprPlanes(), (std::map<Pane, Pane>{{Pane::sagittal, Pane::axial}}));
    EXPECT_EQ(other.views().clinicalPlane(), Pane::axial);

    // Elsewhere the plane is taken as it is.
    Workspace clinical;
    clinical.views().paneRoll.set({{Pane::axial, 0.5f}});
    PaneViews::assignPlane(clinical, Pane::fused, main, Pane::coronal, Pane::axial);
    EXPECT_EQ(clinical.views().clinicalPlane(), Pane::coronal);
    EXPECT_EQ(clinical.views().mprPlanes(), (std::map<Pane, Pane>{{Pane::fused, Pane::coronal}}));
    EXPECT_TRUE(clinical.views().paneRoll->empty()) << "the fused pane's roll is kept under axial";
}

TEST_F(Planes, AssignPlaneInOrthogonalRowsKeepsColumnOffsets)
{
    Workspace primary;
    primary.rows().orthogonalRows.set(true);
    auto source = addRow(primary, 0);
    // Slot 4 is one past slot 0 when counted modulo 3, so the source's sagittal moves on by one
    // and arrives here as coronal.
    auto target = addRow(primary, 4);
    target->focus(Pane::axial);
    target->views().yaw.set(20);
    target->views().tilt.set(10);
    target->views().dragRotation.set(rotation(30, {0, 1, 0}));
    target->views().paneRoll.set({{Pane::axial, 0.5f}, {Pane::coronal, 0.25f}});
    PaneViews::assignPlane(*target, Pane::axial, *source, Pane::sagittal, Pane::axial);
    EXPECT_EQ(target->views().clinicalPlane(), Pane::coronal);
    EXPECT_EQ(target->views().mprPlanes(), (std::map<Pane, Pane>{{Pane::axial, Pane::coronal}}));
    EXPECT_EQ(target->views().yaw(), 0.0f);
    EXPECT_EQ(target->views().tilt(), 0.0f);
    EXPECT_EQ(target->views().dragRotation(), Quaternion::identity());
    // Only the roll of the axial pane is dropped; the entry for coronal stays.
    EXPECT_EQ(target->views().paneRoll(), (std::map<Pane, float>{{Pane::coronal, 0.25f}}));
}

TEST_F(Planes, AdoptPlaneRotationStoresTheBroadcastOrientation)
{
    Workspace target;
    target.views().yaw.set(20);
    // A quaternion without length, as the hardest input: it must be stored unchanged, and
    // inverting the resulting rotation must still give finite numbers instead of dividing by zero.
    const Quaternion zero{0, 0, 0, 0};
    PaneViews::adoptPlaneRotation(zero, 0.5f, target, Pane::fused);
    EXPECT_EQ(target.views().yaw(), 0.0f);
    EXPECT_EQ(target.views().dragRotation(), zero);
    // The roll was given for the fused pane but is stored under axial, the key that synchronized
    // clinical panes share.
    EXPECT_EQ(target.views().paneRoll(), (std::map<Pane, float>{{Pane::axial, 0.5f}}));
    EXPECT_TRUE(std::isfinite(inverse(target.views().obliqueRotation()).w));

    target.views().tilt.set(7);
    PaneViews::adoptPlaneRotation(Quaternion::identity(), 1, target, Pane::mip);
    EXPECT_EQ(target.views().tilt(), 7.0f) << "a projection pane is left alone";
}

TEST_F(Planes, ViewKeyOfClinicalPanes)
{
    Workspace workspace;
    // The key under which a pane's view state is stored. Synchronized clinical slice panes share
    // the key of their plane; without synchronization, or in a preview, the pane is its own key.
    EXPECT_EQ(workspace.viewKey(Pane::fused), Pane::axial);
    EXPECT_EQ(workspace.viewKey(Pane::mip), Pane::mip) << "a projection keeps its own";
    EXPECT_EQ(workspace.viewKey(Pane::coronal), Pane::coronal);
    workspace.views().synchronized.set(false);
    EXPECT_EQ(workspace.viewKey(Pane::fused), Pane::fused);
    Workspace preview;
    preview.tabs().isBatchPreview = true;
    EXPECT_EQ(preview.viewKey(Pane::anatomy), Pane::anatomy);
}

TEST_F(Planes, NaNFlipsStayNaN)
{
    Workspace workspace;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    workspace.views().paneFlips.set({{Pane::axial, Vec2{nan, 1}}});
    // Changing the sign of NaN leaves NaN, so the bad factor stays visible instead of turning into
    // 1 or −1, and the other factor is untouched.
    workspace.views().toggleFlip(Pane::axial, true);
    EXPECT_TRUE(std::isnan(workspace.views().flip(Pane::axial).x));
    EXPECT_EQ(workspace.views().flip(Pane::axial).y, 1.0f);
}

} // namespace
