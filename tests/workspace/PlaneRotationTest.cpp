#include "workspace/Workspace.h"

#include "workspace/QuaternionArithmetic.h"
#include "workspace/WorkspaceFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace workspacetest;

class PlaneRotation : public WorkspaceTest
{
};

// The same rotation: q and −q turn every vector alike.
void expectSameRotation(Quaternion actual, Quaternion expected, float tolerance = 1e-5f)
{
    const float sign = actual.x * expected.x + actual.y * expected.y + actual.z * expected.z +
                                   actual.w * expected.w <
                               0
                           ? -1.0f
                           : 1.0f;
    EXPECT_NEAR(actual.x * sign, expected.x, tolerance);
    EXPECT_NEAR(actual.y * sign, expected.y, tolerance);
    EXPECT_NEAR(actual.z * sign, expected.z, tolerance);
    EXPECT_NEAR(actual.w * sign, expected.w, tolerance);
}

const Quaternion target = normalized(Quaternion{0.2f, -0.3f, 0.1f, 0.9f});
const Quaternion yawed = rotation(30, {0, 0, 1});

TEST_F(PlaneRotation, AnOrientationComesFromTheFirstRuleThatApplies)
{
    Workspace workspace;
    workspace.gridLayout.set(GridLayout::mpr);
    workspace.yaw.set(30);
    workspace.angle.set(90);
    workspace.unlinkedRotationOffsets.set({{Pane::axial, target}});
    expectSameRotation(workspace.planeRotation(Pane::mip), rotation(90, {0, 0, 1}));
    // Synchronized: no offsets.
    expectSameRotation(workspace.planeRotation(Pane::axial), yawed);

    workspace.synchronized.set(false);
    expectSameRotation(workspace.planeRotation(Pane::axial), yawed * target);
    expectSameRotation(workspace.planeRotation(Pane::coronal), yawed);

    workspace.tabs().isObliqueSession = true;
    workspace.planeRotations.set({{Pane::sagittal, target}});
    expectSameRotation(workspace.planeRotation(Pane::sagittal), target);
    // No plane rotation: the oblique one.
    expectSameRotation(workspace.planeRotation(Pane::axial), yawed);
}

TEST_F(PlaneRotation, AnUnsynchronizedDragTurnsOnlyThatPane)
{
    Workspace workspace;
    workspace.gridLayout.set(GridLayout::mpr);
    workspace.synchronized.set(false);
    workspace.yaw.set(30);
    workspace.tilt.set(-20);
    const Quaternion before = workspace.planeRotation(Pane::coronal);
    workspace.rotatePlane(Pane::sagittal, target);
    expectSameRotation(workspace.planeRotation(Pane::sagittal), target);
    expectSameRotation(workspace.planeRotation(Pane::coronal), before);
    EXPECT_EQ(workspace.dragRotation(), Quaternion::identity());
    EXPECT_EQ(workspace.yaw(), 30);
}

TEST_F(PlaneRotation, ASynchronizedDragTurnsTheWorkspaceAndItsFollowers)
{
    auto primary = std::make_shared<Workspace>();
    std::vector<std::shared_ptr<Workspace>> rows;
    for (int slot = 0; slot < 4; ++slot) {
        auto row = addRow(*primary, slot);
        row->anatomy.set(ct());
        row->focusedPane.set(Pane::anatomy);
        row->yaw.set(15);
        row->tilt.set(5);
        rows.push_back(row);
    }
    rows[3]->focusedPane.set(Pane::mip);

    rows[0]->yaw.set(30);
    rows[0]->tilt.set(10);
    rows[0]->rotatePlane(Pane::anatomy, target);
    expectSameRotation(rows[0]->obliqueRotation(), target);
    EXPECT_EQ(rows[0]->yaw(), 30) << "the drag part absorbs the change";
    EXPECT_EQ(rows[0]->tilt(), 10);
    for (const std::size_t follower : {1, 2}) {
        EXPECT_EQ(rows[follower]->yaw(), 0);
        EXPECT_EQ(rows[follower]->tilt(), 0);
        expectSameRotation(rows[follower]->dragRotation(), target);
        expectSameRotation(rows[follower]->planeRotation(Pane::anatomy), target);
    }
    EXPECT_EQ(rows[3]->yaw(), 15) << "a projection pane does not follow";
    EXPECT_EQ(rows[3]->dragRotation(), Quaternion::identity());
}

TEST_F(PlaneRotation, DraggingAnObliquePlaneTurnsAllThreeByTheSameStep)
{
    Workspace oblique;
    oblique.tabs().isObliqueSession = true;
    const Quaternion sagittal = rotation(40, {0, 1, 0});
    const Quaternion axial = rotation(-25, {1, 0, 0});
    oblique.planeRotations.set({{Pane::sagittal, sagittal}, {Pane::axial, axial}});
    oblique.sharedCursor.set(PatientCursor{Vec3{1, 2, 3}, QStringLiteral("1.2.3")});
    oblique.synchronized.set(false);
    Announcements announcements(oblique);

    oblique.rotatePlane(Pane::axial, target);
    const Quaternion step = target * inverse(axial);
    expectSameRotation(oblique.planeRotation(Pane::axial), target);
    expectSameRotation(oblique.planeRotation(Pane::sagittal), step * sagittal);
    expectSameRotation(oblique.planeRotation(Pane::coronal), step);
    // The planes turn about the cursor: each passes through it first.
    for (const Pane plane : Workspace::obliquePanes)
        EXPECT_EQ(oblique.sliceLocationFor(plane), (Vec3{1, 2, 3}));
    EXPECT_EQ(announcements.view, 2) << "the locations once, the rotations once";
}

TEST_F(PlaneRotation, AProjectionIgnoresDrags)
{
    Workspace workspace;
    workspace.synchronized.set(false);
    workspace.rotatePlane(Pane::mip, target);
    EXPECT_TRUE(workspace.unlinkedRotationOffsets->empty());
    workspace.synchronized.set(true);
    workspace.rotatePlane(Pane::mip, target);
    EXPECT_EQ(workspace.dragRotation(), Quaternion::identity());
}

TEST_F(PlaneRotation, TheWheelTurnsAProjection)
{
    usePreferences([](StationConfiguration &station) { station.rotationSensitivity = 2; });
    struct Case {
        Vec2 delta;
        float from;
        float expected;
    };
    const Case cases[] = {
        {{3, -5}, 350, 340}, // the larger component wins
        {{-8, 2}, 350, 334},
        {{-10, 0}, 10, 350}, // below 0 wraps
        {{100, 0}, 170, 10}, // past 360 wraps
        {{2, -2}, 0, 4},     // a tie goes to the horizontal
    };
    for (const Case &c : cases) {
        Workspace workspace;
        workspace.angle.set(c.from);
        workspace.rotateProjection(Pane::mip, c.delta);
        EXPECT_FLOAT_EQ(workspace.angle(), c.expected) << c.delta.x << ", " << c.delta.y;
        EXPECT_FALSE(workspace.rotating()) << "the turning stops";
        EXPECT_EQ(workspace.focusedPane(), Pane::mip);
    }

    Workspace workspace;
    workspace.angle.set(350);
    workspace.projectionOverrides.set({{Pane::fused, true}});
    workspace.focus(Pane::anatomy);
    workspace.rotateProjection(Pane::fused, {0, 0});
    workspace.rotateProjection(Pane::fused, {NAN, 1});
    EXPECT_EQ(workspace.projectionAngle(Pane::fused), 0);
    EXPECT_TRUE(workspace.isPlaying(Pane::fused)) << "no turn, no stop";
    EXPECT_EQ(workspace.focusedPane(), Pane::anatomy);
    workspace.rotateProjection(Pane::fused, {0, -3});
    EXPECT_FLOAT_EQ(workspace.projectionAngle(Pane::fused), 354);
    EXPECT_EQ(workspace.angle(), 350) << "other projections keep their angle";
}

} // namespace
