/*
 * Checks how a pane's orientation is put together from the workspace's yaw, tilt and drag
 * rotation, from offsets of single panes and from the planes of an oblique session, and how
 * dragging or the wheel changes those parts. Rotations are compared as quaternions up to sign. The
 * synchronized switch decides where a drag is stored: in the pane alone, or in the shared
 * rotation, from where other rows take it over. Projection panes stay outside all this and turn by
 * an angle of their own.
 */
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
    // The sign of the four-part dot product tells whether actual lies on the side of −expected.
    // For (0, 0, 0, −1) against the identity it is −1, so actual is negated and matches.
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

// Normalized because the components are compared directly; the raw values have a squared length of
// 0.95.
const Quaternion target = normalized(Quaternion{0.2f, -0.3f, 0.1f, 0.9f});
const Quaternion yawed = rotation(30, {0, 0, 1});

TEST_F(PlaneRotation, AnOrientationComesFromTheFirstRuleThatApplies)
{
    Workspace workspace;
    workspace.rows().gridLayout.set(GridLayout::mpr);
    workspace.views().yaw.set(30);
    workspace.views().angle.set(90);
    // Stored while the views are still synchronized, to show that the offset is kept but not used
    // until the switch is off.
    workspace.views().unlinkedRotationOffsets.set({{Pane::axial, target}});
    // The projection takes its angle of 90 and not the yaw of 30, which is why the two differ.
    expectSameRotation(workspace.views().planeRotation(Pane::mip), rotation(90, {0, 0, 1}));
    // Synchronized: no offsets.
    expectSameRotation(workspace.views().planeRotation(Pane::axial), yawed);

    workspace.views().synchronized.set(false);
    // The offset stands on the right of the product, so it acts before the shared yaw.
    expectSameRotation(workspace.views().planeRotation(Pane::axial), yawed * target);
    expectSameRotation(workspace.views().planeRotation(Pane::coronal), yawed);

    workspace.tabs().isObliqueSession = true;
    workspace.views().planeRotations.set({{Pane::sagittal, target}});
    // The plane's own rotation replaces the yaw instead of adding to it. Axial has none and falls
    // back to the yaw, although its offset is still stored and the views are unsynchronized.
    expectSameRotation(workspace.views().planeRotation(Pane::sagittal), target);
    // No plane rotation: the oblique one.
    expectSameRotation(workspace.views().planeRotation(Pane::axial), yawed);
}

TEST_F(PlaneRotation, AnUnsynchronizedDragTurnsOnlyThatPane)
{
    Workspace workspace;
    workspace.rows().gridLayout.set(GridLayout::mpr);
    workspace.views().synchronized.set(false);
    workspace.views().yaw.set(30);
    workspace.views().tilt.set(-20);
    const Quaternion before = workspace.views().planeRotation(Pane::coronal);
    workspace.views().rotatePlane(Pane::sagittal, target);
    // The pane ends at target itself, not at target on top of the yaw and tilt, while the shared
    // parts stay as they were.
    expectSameRotation(workspace.views().planeRotation(Pane::sagittal), target);
    expectSameRotation(workspace.views().planeRotation(Pane::coronal), before);
    EXPECT_EQ(workspace.views().dragRotation(), Quaternion::identity());
    EXPECT_EQ(workspace.views().yaw(), 30);
}

TEST_F(PlaneRotation, ASynchronizedDragTurnsTheWorkspaceAndItsFollowers)
{
    auto primary = std::make_shared<Workspace>();
    std::vector<std::shared_ptr<Workspace>> rows;
    for (int slot = 0; slot < 4; ++slot) {
        auto row = addRow(*primary, slot);
        row->anatomy.set(ct());
        row->focusedPane.set(Pane::anatomy);
        row->views().yaw.set(15);
        row->views().tilt.set(5);
        rows.push_back(row);
    }
    // Shows a projection, so this row must keep its own yaw and drag rotation below.
    rows[3]->focusedPane.set(Pane::mip);

    rows[0]->views().yaw.set(30);
    rows[0]->views().tilt.set(10);
    rows[0]->views().rotatePlane(Pane::anatomy, target);
    expectSameRotation(rows[0]->views().obliqueRotation(), target);
    EXPECT_EQ(rows[0]->views().yaw(), 30) << "the drag part absorbs the change";
    EXPECT_EQ(rows[0]->views().tilt(), 10);
    // A follower gets the whole orientation as its drag rotation, with yaw and tilt set to zero.
    // Keeping its old 15 and 5 degrees would turn it beyond target.
    for (const std::size_t follower : {1, 2}) {
        EXPECT_EQ(rows[follower]->views().yaw(), 0);
        EXPECT_EQ(rows[follower]->views().tilt(), 0);
        expectSameRotation(rows[follower]->views().dragRotation(), target);
        expectSameRotation(rows[follower]->views().planeRotation(Pane::anatomy), target);
    }
    EXPECT_EQ(rows[3]->views().yaw(), 15) << "a projection pane does not follow";
    EXPECT_EQ(rows[3]->views().dragRotation(), Quaternion::identity());
}

TEST_F(PlaneRotation, DraggingAnObliquePlaneTurnsAllThreeByTheSameStep)
{
    Workspace oblique;
    oblique.tabs().isObliqueSession = true;
    const Quaternion sagittal = rotation(40, {0, 1, 0});
    const Quaternion axial = rotation(-25, {1, 0, 0});
    oblique.views().planeRotations.set({{Pane::sagittal, sagittal}, {Pane::axial, axial}});
    oblique.views().sharedCursor.set(PatientCursor{Vec3{1, 2, 3}, QStringLiteral("1.2.3")});
    oblique.views().synchronized.set(false);
    // Created after the setup, so only the changes made by the drag are counted.
    Announcements announcements(oblique);

    oblique.views().rotatePlane(Pane::axial, target);
    // The step that takes the old axial rotation to the new one, applied on the left of each
    // plane. Coronal had no rotation of its own and started from the identity, so it ends at the
    // step alone.
    const Quaternion step = target * inverse(axial);
    expectSameRotation(oblique.views().planeRotation(Pane::axial), target);
    expectSameRotation(oblique.views().planeRotation(Pane::sagittal), step * sagittal);
    expectSameRotation(oblique.views().planeRotation(Pane::coronal), step);
    // The planes turn about the cursor: each passes through it first.
    for (const Pane plane : Workspace::obliquePanes)
        EXPECT_EQ(oblique.views().sliceLocationFor(plane), (Vec3{1, 2, 3}));
    EXPECT_EQ(announcements.view, 2) << "the locations once, the rotations once";
}

// Tries both modes, because an unsynchronized drag would show up in the offsets and a synchronized
// one in the drag rotation.
TEST_F(PlaneRotation, AProjectionIgnoresDrags)
{
    Workspace workspace;
    workspace.views().synchronized.set(false);
    workspace.views().rotatePlane(Pane::mip, target);
    EXPECT_TRUE(workspace.views().unlinkedRotationOffsets->empty());
    workspace.views().synchronized.set(true);
    workspace.views().rotatePlane(Pane::mip, target);
    EXPECT_EQ(workspace.views().dragRotation(), Quaternion::identity());
}

TEST_F(PlaneRotation, TheWheelTurnsAProjection)
{
    usePreferences([](StationConfiguration &station) { station.rotationSensitivity = 2; });
    struct Case {
        Vec2 delta;
        float from;
        float expected;
    };
    // The chosen component times the sensitivity of 2 is added and the sum wrapped into 0 to 360:
    // 350 − 10 = 340, 10 − 20 = −10 becomes 350, and 170 + 200 = 370 becomes 10.
    const Case cases[] = {
        {{3, -5}, 350, 340}, // the larger component wins
        {{-8, 2}, 350, 334},
        {{-10, 0}, 10, 350}, // below 0 wraps
        {{100, 0}, 170, 10}, // past 360 wraps
        {{2, -2}, 0, 4},     // a tie goes to the horizontal
    };
    for (const Case &c : cases) {
        Workspace workspace;
        workspace.views().angle.set(c.from);
        workspace.views().rotateProjection(Pane::mip, c.delta);
        EXPECT_FLOAT_EQ(workspace.views().angle(), c.expected) << c.delta.x << ", " << c.delta.y;
        EXPECT_FALSE(workspace.views().rotating()) << "the turning stops";
        EXPECT_EQ(workspace.focusedPane(), Pane::mip);
    }

    Workspace workspace;
    workspace.views().angle.set(350);
    // Turns the fused pane into a projection, which has its own angle starting at 0 and not the
    // shared 350.
    workspace.views().projectionOverrides.set({{Pane::fused, true}});
    workspace.focus(Pane::anatomy);
    // A zero or non-finite delta must change nothing: not the angle, not the playing and not the
    // focus.
    workspace.views().rotateProjection(Pane::fused, {0, 0});
    workspace.views().rotateProjection(Pane::fused, {NAN, 1});
    EXPECT_EQ(workspace.views().projectionAngle(Pane::fused), 0);
    EXPECT_TRUE(workspace.views().isPlaying(Pane::fused)) << "no turn, no stop";
    EXPECT_EQ(workspace.focusedPane(), Pane::anatomy);
    // 0 − 3 * 2 = −6, which wraps to 354.
    workspace.views().rotateProjection(Pane::fused, {0, -3});
    EXPECT_FLOAT_EQ(workspace.views().projectionAngle(Pane::fused), 354);
    EXPECT_EQ(workspace.views().angle(), 350) << "other projections keep their angle";
}

} // namespace
