/*
 * Pins down the lines that show where other planes cut a pane, the grips on them, hit testing, and
 * the ways a click or a snap moves the shared cursor. Tests build a workspace around a small cube
 * or PET volume, take a camera for a 200 × 200 view, and compare results in view points or patient
 * millimetres. The camera is a snapshot: the volume and slice location must be set before it is
 * taken, whereas flips, rolls and plane rotations set later still reach the lines through the
 * workspace. The cursor tests read back `sharedCursor` and, where it should follow,
 * `sliceLocation`.
 */
#include "workspace/Workspace.h"

#include "workspace/QuaternionArithmetic.h"
#include "workspace/WorkspaceFixture.h"

#include <gtest/gtest.h>

#include <numbers>

namespace {

using namespace workspacetest;

class ReferenceLines : public WorkspaceTest
{
};

const QSizeF view{200, 200};
// Half of `view` in both directions. The grip and hit distances below are worked out from this
// point.
const QPointF middle{100, 100};

// 300 mm on each side, centred on the origin.
std::shared_ptr<Volume> cube()
{
    // Three voxels of 100 mm with centres at -100, 0 and 100, so the box reaches from -150 to 150
    // on each axis.
    return makeBox({.size = {3, 3, 3}, .spacing = {100, 100, 100}, .origin = {-100, -100, -100}});
}

// Compares the sign too: a line pointing the opposite way covers the same pixels but fails here.
void expectDirection(const ReferenceLimb &limb, QPointF expected)
{
    EXPECT_NEAR(limb.direction.x(), expected.x(), 1e-6);
    EXPECT_NEAR(limb.direction.y(), expected.y(), 1e-6);
}

void expectNear(QPointF actual, QPointF expected)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-3);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-3);
}

// An oblique tab showing a cube, its cursor under a view point of the axial pane.
struct ObliqueTab {
    Workspace workspace;
    Camera camera;

    // The anatomy comes before the camera, and the camera before the cursor, because the view
    // point is turned into a patient point through that camera.
    explicit ObliqueTab(QPointF cursor = middle)
    {
        workspace.tabs().isObliqueSession = true;
        workspace.anatomy.set(cube());
        camera = workspace.views().camera(Pane::axial, view);
        workspace.views().sharedCursor.set(PatientCursor{camera.point(cursor), QStringLiteral("1.2.3")});
    }

    std::vector<ReferenceLimb> limbs() const
    {
        // Computed anew on each call with the stored camera, so a test can alter the views and
        // simply ask again.
        return workspace.intersectionLimbs(Pane::axial, camera);
    }
};

TEST_F(ReferenceLines, ThePaneCrosshairRunsAcrossAndDownWithRollAndFlips)
{
    Workspace workspace;
    workspace.anatomy.set(cube());
    // Taken once, before any flip or roll. The changes below still show because the lines read
    // those settings from the workspace.
    const Camera camera = workspace.views().camera(Pane::anatomy, view);
    auto limbs = workspace.intersectionLimbs(Pane::anatomy, camera);
    ASSERT_EQ(limbs.size(), 2u);
    expectDirection(limbs[0], {1, 0});
    expectDirection(limbs[1], {0, 1});
    for (const auto &limb : limbs) {
        EXPECT_EQ(limb.target, Pane::anatomy);
        EXPECT_TRUE(limb.grips.empty());
    }

    // Mirrors only the horizontal axis, which turns the line across from (1, 0) to (-1, 0).
    workspace.views().paneFlips.set({{Pane::anatomy, Vec2{-1, 1}}});
    expectDirection(workspace.intersectionLimbs(Pane::anatomy, camera)[0], {-1, 0});
    // Synchronized clinical panes take the roll of "Axial".
    workspace.views().paneFlips.set({});
    // The roll is stored under the axial pane, yet the anatomy pane turns. At 30° the line across
    // becomes (0.866, -0.5), which rises to the right because view y grows downwards.
    workspace.views().paneRoll.set({{Pane::axial, float(std::numbers::pi / 6)}});
    limbs = workspace.intersectionLimbs(Pane::anatomy, camera);
    expectDirection(limbs[0], {std::cos(std::numbers::pi / 6), -0.5});

    workspace.referenceLines.set(false);
    EXPECT_TRUE(workspace.intersectionLimbs(Pane::anatomy, camera).empty());
}

TEST_F(ReferenceLines, ObliquePlanesCutTheAxialPaneAlongTheirLines)
{
    ObliqueTab tab;
    auto limbs = tab.limbs();
    ASSERT_EQ(limbs.size(), 2u);
    EXPECT_EQ(limbs[0].target, Pane::sagittal);
    expectDirection(limbs[0], {0, -1}); // vertical
    EXPECT_EQ(limbs[1].target, Pane::coronal);
    expectDirection(limbs[1], {-1, 0}); // horizontal

    // Turning the sagittal plane by 30° about z takes its line from (0, -1) to (sin 30°, -cos 30°)
    // = (0.5, -0.866). The coronal line must not move with it.
    tab.workspace.views().planeRotations.set({{Pane::sagittal, rotation(30, {0, 0, 1})}});
    limbs = tab.limbs();
    expectDirection(limbs[0], {0.5, -std::sqrt(3.0) / 2});
    expectDirection(limbs[1], {-1, 0});

    // A plane parallel to the pane gives no line.
    tab.workspace.views().planeRotations.set({{Pane::coronal, rotation(90, {1, 0, 0})}});
    // Setting the map replaced it, so the sagittal turn is gone. The coronal plane, turned 90°
    // about x, now lies parallel to the axial pane and its line drops out.
    limbs = tab.limbs();
    ASSERT_EQ(limbs.size(), 1u);
    EXPECT_EQ(limbs[0].target, Pane::sagittal);

    // A pane shown as a projection has no single plane, so neither of the two can contribute a
    // line.
    tab.workspace.views().projectionOverrides.set({{Pane::sagittal, true}, {Pane::coronal, true}});
    EXPECT_TRUE(tab.limbs().empty()) << "no plane left to cut";
}

TEST_F(ReferenceLines, GripsSitPartWayToTheInsetWhereTheLineRunsFarEnough)
{
    ObliqueTab tab;
    auto limbs = tab.limbs();
    ASSERT_EQ(limbs.size(), 2u);
    // 88 points from the cursor to each inset edge, grips at 0.68 of that.
    ASSERT_EQ(limbs[0].grips.size(), 2u);
    // The inset is 12 points, leaving 100 - 12 = 88 to each edge, and 88 × 0.68 = 59.84. The grips
    // therefore sit at y = 159.84 and y = 40.16, the lower one first.
    expectNear(limbs[0].grips[0], {100, 159.84});
    expectNear(limbs[0].grips[1], {100, 40.16});

    // From y = 170 the bottom inset at 188 is 18 points away, the top one at 12 is 158 away. Only
    // the upper grip fits, at 170 - 107.44 = 62.56, while the horizontal line keeps 88 points on
    // both sides.
    ObliqueTab low({100, 170});
    limbs = low.limbs();
    ASSERT_EQ(limbs[0].grips.size(), 1u) << "18 points to the bottom inset: no grip there";
    expectNear(limbs[0].grips[0], {100, 170 - 158 * 0.68});
    EXPECT_EQ(limbs[1].grips.size(), 2u);

    low.workspace.oblique.set(false);
    for (const auto &limb : low.limbs())
        EXPECT_TRUE(limb.grips.empty());
}

TEST_F(ReferenceLines, LimbGripsAreForZoomAndPanInTheObliqueTab)
{
    struct Case {
        bool obliqueTab;
        DrawTool tool;
        bool allowed;
    };
    // Both conditions are needed: the cursor tool fails inside the oblique tab, and zoom fails
    // outside it.
    const Case cases[] = {
        {true, DrawTool::zoom, true},
        {true, DrawTool::pan, true},
        {true, DrawTool::cursor, false},
        {false, DrawTool::zoom, false},
    };
    for (const Case &c : cases) {
        Workspace workspace;
        workspace.tabs().isObliqueSession = c.obliqueTab;
        workspace.marks().tool.set(c.tool);
        EXPECT_EQ(workspace.allowsLimbGrips(), c.allowed) << rawValue(c.tool).toStdString();
    }
}

TEST_F(ReferenceLines, HittingALimb)
{
    ObliqueTab tab;
    // Reduces a hit to the pane whose plane was struck, with no value for a miss, so each
    // expectation fits on one line.
    const auto hit = [&](QPointF point) -> std::optional<Pane> {
        const auto limb = tab.workspace.hitIntersectionLimb(point, Pane::axial, tab.camera);
        return limb ? std::optional(limb->target) : std::nullopt;
    };
    // The distance is √(10² + 5²) ≈ 11.2, so the point is refused although the horizontal line is
    // only 5 points away.
    EXPECT_EQ(hit({110, 105}), std::nullopt) << "within 15 points of the cursor";
    // About 20.6 points from the cursor and so outside the dead zone; 5 points from the horizontal
    // line against 20 from the vertical one.
    EXPECT_EQ(hit({120, 105}), Pane::coronal) << "the nearer line";
    EXPECT_EQ(hit({105, 150}), Pane::sagittal);
    EXPECT_EQ(hit({140, 130}), std::nullopt) << "more than 12 points from both";

    tab.workspace.marks().tool.set(DrawTool::zoom);
    // With zoom the grips are what counts. The lower one is at (100, 159.84), and √(3² + 4.84²) ≈
    // 5.7 is within reach, whereas a point on the line itself can miss.
    EXPECT_EQ(hit({103, 155}), Pane::sagittal) << "a grip within 8 points";
    EXPECT_EQ(hit({100, 150}), std::nullopt) << "on the line but 9.84 points from the grip";

    tab.workspace.marks().tool.set(DrawTool::cursor);
    tab.workspace.oblique.set(false);
    EXPECT_EQ(hit({120, 105}), std::nullopt) << "oblique lines off";
    // Switched on again so that the missing volume is the only reason left for the next miss.
    tab.workspace.oblique.set(true);
    tab.workspace.anatomy.set(nullptr);
    EXPECT_EQ(hit({120, 105}), std::nullopt) << "no volume";
}

TEST_F(ReferenceLines, TheDistanceIsPerpendicularToTheLine)
{
    // A direction of unit length, so the results come out in view points. The second argument of
    // `distance` is a point the line passes through.
    const ReferenceLimb limb{Pane::axial, QPointF(0.6, 0.8), {}};
    // The offset (3, 0) crossed with (0.6, 0.8) gives 3 × 0.8 = 2.4. Further down, (3, 4) is five
    // times the direction and gives 0.
    EXPECT_NEAR(limb.distance({13, 10}, {10, 10}), 2.4, 1e-12);
    EXPECT_NEAR(limb.distance({7, 10}, {10, 10}), 2.4, 1e-12) << "either side";
    EXPECT_NEAR(limb.distance({13, 14}, {10, 10}), 0, 1e-12) << "on the line";
    EXPECT_NEAR(limb.distance({10 - 0.8, 10 + 0.6}, {10, 10}), 1, 1e-12);
}

TEST_F(ReferenceLines, SnappingMovesTheCursorOntoThePlaneUnlessItIsThereAlready)
{
    Workspace workspace;
    workspace.anatomy.set(cube());
    // Set before the camera is taken, so the pane's plane lies at z = 2.
    workspace.views().sliceLocation.set({0, 0, 2});
    const Camera camera = workspace.views().camera(Pane::anatomy, view);

    // Only 0.00005 mm off the plane. The exact comparison below would notice even a tiny
    // correction.
    const Vec3 nearly{10, 20, 2.00005f};
    workspace.views().sharedCursor.set(PatientCursor{nearly, QStringLiteral("1.2.3")});
    workspace.snapCursor(camera, Pane::anatomy);
    EXPECT_EQ(workspace.views().sharedCursor()->point, nearly) << "untouched, not rounded";

    workspace.views().sharedCursor.set(PatientCursor{Vec3{10, 20, 5}, QStringLiteral("1.2.3")});
    workspace.snapCursor(camera, Pane::anatomy);
    // Just the part across the plane is removed: z goes from 5 to 2 while x and y stay. The slice
    // location moves to the same point.
    EXPECT_EQ(workspace.views().sharedCursor()->point, (Vec3{10, 20, 2}));
    EXPECT_EQ(workspace.views().sliceLocation(), (Vec3{10, 20, 2}));

    workspace.views().sharedCursor.set(PatientCursor{Vec3{10, 20, 5}, QStringLiteral("1.2.3")});
    workspace.snapCursor(workspace.views().camera(Pane::mip, view), Pane::mip);
    EXPECT_EQ(workspace.views().sharedCursor()->point, (Vec3{10, 20, 5})) << "a projection has no plane to snap to";
}

// A PET cube of 30 mm, centred on the origin, with hot voxels.
std::shared_ptr<Volume> hotPET(const std::vector<std::array<int, 3>> &hot)
{
    std::vector<float> voxels(27, 0);
    // Voxel order is x fastest, then y, then z. The voxel (2, 0, 1) has index 2 + 3 × (0 + 3 × 1)
    // = 11 and lies at (10, -10, 0) in patient space.
    for (const auto &[x, y, z] : hot)
        voxels[std::size_t(x + 3 * (y + 3 * z))] = 5;
    return makeBox({.size = {3, 3, 3},
                    .spacing = {10, 10, 10},
                    .origin = {-10, -10, -10},
                    .modality = QStringLiteral("PT"),
                    .unit = QStringLiteral("SUVbw"),
                    .voxels = voxels});
}

TEST_F(ReferenceLines, AProjectionClickFindsTheHottestVoxelAlongTheRay)
{
    Workspace workspace;
    workspace.nuclear.set(hotPET({{2, 0, 1}, {2, 2, 1}}));
    const Camera camera = workspace.views().camera(Pane::mip, view);
    // The ray must run towards growing y, because the tie below is decided by which maximum comes
    // first along it.
    ASSERT_EQ(camera.normal, (Vec3{0, 1, 0}));
    workspace.locateMaximum({10, 0, 0}, Pane::mip, camera, false);
    ASSERT_TRUE(workspace.views().sharedCursor());
    const Vec3 found = workspace.views().sharedCursor()->point;
    EXPECT_EQ(found.x, 10);
    EXPECT_EQ(found.z, 0);
    // Two equal maxima at y = −10 and y = +10: the first along the ray wins.
    EXPECT_NEAR(found.y, -10, 2.6);
    EXPECT_EQ(workspace.views().sliceLocation(), found);
}

TEST_F(ReferenceLines, AClickOverAirMovesTheCursorOnlyWithTheFallback)
{
    Workspace workspace;
    workspace.nuclear.set(hotPET({{2, 0, 1}}));
    // The hot voxel has the value 5, below the lower end of 6, so the click counts as one over
    // air.
    workspace.setEmissionRange({6, 10}, Pane::mip, false); // above every voxel
    const Camera camera = workspace.views().camera(Pane::mip, view);
    const Vec3 cursor{0, 7, 3};
    workspace.views().sharedCursor.set(PatientCursor{cursor, QStringLiteral("1.2.3")});

    workspace.locateMaximum({10, 0, 0}, Pane::mip, camera, false);
    EXPECT_EQ(workspace.views().sharedCursor()->point, cursor);
    // The ray through (10, 0, 0) runs along y, so the projected cursor takes x and z from the
    // click and keeps its own depth of 7.
    workspace.locateMaximum({10, 0, 0}, Pane::mip, camera, true);
    EXPECT_EQ(workspace.views().sharedCursor()->point, (Vec3{10, 7, 0})) << "the cursor projected onto the ray";

    workspace.views().sharedCursor.set(PatientCursor{cursor, QStringLiteral("1.2.3")});
    // The volume ends at x = 15, so this ray never meets it and even the fallback leaves the
    // cursor alone.
    workspace.locateMaximum({90, 0, 0}, Pane::mip, camera, true);
    EXPECT_EQ(workspace.views().sharedCursor()->point, cursor) << "a ray outside the volume";
}

TEST_F(ReferenceLines, ASliceClickMovesTheCursorToThePointInsideTheVolume)
{
    Workspace workspace;
    // All voxels are zero: on a slice the clicked point itself is taken, without a search for a
    // hot voxel.
    workspace.nuclear.set(hotPET({}));
    const Camera camera = workspace.views().camera(Pane::emission, view);
    workspace.locateMaximum({4, 5, 6}, Pane::emission, camera, false);
    ASSERT_TRUE(workspace.views().sharedCursor());
    EXPECT_EQ(workspace.views().sharedCursor()->point, (Vec3{4, 5, 6}));
    workspace.locateMaximum({40, 5, 6}, Pane::emission, camera, true);
    EXPECT_EQ(workspace.views().sharedCursor()->point, (Vec3{4, 5, 6})) << "outside: nothing";
    // A NaN coordinate is neither inside nor outside by comparison. Had it been stored, the
    // equality check below would fail.
    workspace.locateMaximum({NAN, 5, 6}, Pane::emission, camera, true);
    EXPECT_EQ(workspace.views().sharedCursor()->point, (Vec3{4, 5, 6}));
}

} // namespace
