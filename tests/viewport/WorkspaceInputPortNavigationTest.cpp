// The pointer input's camera, crosshair and grid gestures, driven through the
// port into a real workspace.

#include "viewport/WorkspaceInputPort.h"

#include "platform/UserDefaults.h"
#include "preferences/StationPreferences.h"
#include "support/TestApplication.h"
#include "viewport/PaneInputController.h"
#include "workspace/Workspace.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>

namespace {

void usePreferences(const StationConfiguration &station = StationConfiguration::defaults())
{
    // The application object and the redirected store are set up once per process, while the
    // configuration below is replaced on every call.
    static const bool ready = [] {
        dicomtest::ensureCoreApplication();
        static QTemporaryDir store;
        UserDefaults::useFileForStandard(store.filePath(QStringLiteral("standard.ini")));
        return true;
    }();
    Q_UNUSED(ready);
    StationPreferences::shared().setConfiguration(station);
}

// 8 × 8 × 4 voxels of 1 mm, hottest at (5, 2, 3) for the emission volume.
std::shared_ptr<Volume> volume(const QString &modality, const QString &unit)
{
    Volume::Parameters p;
    p.modality = modality;
    p.unit = unit;
    p.frame = QStringLiteral("1.2.3");
    p.study = QStringLiteral("1.2.840.1");
    p.size = {8, 8, 4};
    p.voxels.assign(8 * 8 * 4, 1.0f);
    // Index 3 × 64 + 2 × 8 + 5 = 213 is x 5, y 2, z 3, as x runs fastest and a slice holds 64
    // voxels. All others are 1, so the maximum is unique.
    if (modality == QLatin1String("PT"))
        p.voxels[3 * 64 + 2 * 8 + 5] = 50;
    p.metalSliceIndices = std::vector<std::int64_t>{};
    return Volume::create(std::move(p));
}

// Every camera in these tests is made for this size, so a drag of 160 points is one pane height.
constexpr QSizeF paneSize(160, 160);

class WorkspaceInputNavigationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Restores the default station settings, which the trackball test changes for the whole
        // process.
        usePreferences();
        model = std::make_unique<Workspace>();
        model->anatomy.set(ct);
        model->nuclear.set(pet);
        // Starting at slice 1 of 0 to 3 leaves room to scroll either way.
        model->views().sliceLocation.set({3, 3, 1});
        port = std::make_unique<WorkspaceInputPort>(model.get());
        input = std::make_unique<PaneInputController>(port.get());
    }

    // The camera is computed afresh from the workspace, so it follows a zoom, pan or cursor move
    // at once. The controller instead works with the camera last handed to it by show.
    Camera camera(Pane pane) const { return model->views().camera(pane, paneSize); }
    // The pane's inputs with its camera now, as the pane hands them at a redraw.
    void show(Pane pane) { input->update({true, pane, camera(pane), {}, {}}); }
    QPointF cursorPoint(Pane pane) const { return camera(pane).project(model->views().cursorLocation(pane)); }
    // One press, one move and one release with a click count of 1; the whole distance arrives in a
    // single step.
    void drag(QPointF from, QPointF to)
    {
        input->leftPress(from, 1, {});
        input->leftDrag(to);
        input->leftRelease(to);
    }

    std::shared_ptr<Volume> ct = volume(QStringLiteral("CT"), QStringLiteral("HU"));
    std::shared_ptr<Volume> pet = volume(QStringLiteral("PT"), QStringLiteral("SUVbw"));
    // The port is given a plain pointer to the workspace and the controller one to the port.
    // Members are destroyed in reverse order, so the controller goes first and the workspace last.
    std::unique_ptr<Workspace> model;
    std::unique_ptr<WorkspaceInputPort> port;
    std::unique_ptr<PaneInputController> input;
};

TEST_F(WorkspaceInputNavigationTest, ZoomAndPanToolsStoreTheirEntriesUnderTheViewKey)
{
    model->marks().tool.set(DrawTool::zoom);
    show(Pane::axial);
    // 160 points upwards, ending outside the pane, bring the zoom to e.
    drag({40, 120}, {40, -40});
    // Entries are stored under the view's key, which need not be the pane itself, so the lookup
    // has to use the same key.
    const Pane key = model->viewKey(Pane::axial);
    ASSERT_TRUE(model->views().zoom().contains(key));
    EXPECT_NEAR(model->views().zoom().at(key), std::numbers::e, 1e-4);

    model->marks().tool.set(DrawTool::pan);
    // The zoom has changed the camera, so the controller needs the new one before the next drag.
    show(Pane::axial);
    const float scale = camera(Pane::axial).scale;
    const Vec2 flip = model->views().flip(Pane::axial);
    // The pointer goes 20 right and 10 up, and scale turns points into millimetres. Screen y grows
    // downwards, which is why the two expected values have opposite signs before the flip.
    drag({40, 40}, {60, 30});
    ASSERT_TRUE(model->views().pan().contains(key));
    // The image follows the pointer: the view centre moves against it.
    EXPECT_NEAR(model->views().pan().at(key).x, -flip.x * 20 * scale, 1e-4);
    EXPECT_NEAR(model->views().pan().at(key).y, flip.y * 10 * scale, 1e-4);
}

TEST_F(WorkspaceInputNavigationTest, WheelAndSlicesToolScrollTheSlice)
{
    show(Pane::axial);
    const float z = model->views().cursorLocation(Pane::axial).z;
    EXPECT_TRUE(input->wheel({0, 1, false, false}));
    const float afterWheel = model->views().cursorLocation(Pane::axial).z;
    // One wheel unit is one slice of 1 mm. Only the size is checked, because the sign depends on
    // the view's direction.
    EXPECT_NEAR(std::fabs(afterWheel - z), 1, 1e-4);

    // 17 points of the slices tool are two slices back the other way.
    model->marks().tool.set(DrawTool::slices);
    show(Pane::axial);
    // Pressed away from the crosshair and its lines, which would be grabbed.
    const QPointF from = cursorPoint(Pane::axial) + QPointF(40, 40);
    // The drag goes against the way the wheel went, so there are slices left to move through
    // whichever way that was.
    const QPointF back = from + QPointF(0, afterWheel > z ? -17 : 17);
    input->leftPress(from, 1, {});
    input->leftDrag(back);
    input->leftRelease(back);
    EXPECT_NE(model->views().cursorLocation(Pane::axial).z, afterWheel);
}

TEST_F(WorkspaceInputNavigationTest, WheelOverAProjectionTurnsIt)
{
    model->views().projectionOverrides.set({{Pane::mip, true}});
    ASSERT_TRUE(model->views().showsProjection(Pane::mip));
    show(Pane::mip);
    // The angle is read first because the expected value is relative: two units add 8°, wrapped at
    // 360.
    const float before = model->views().projectionAngle(Pane::mip);
    input->wheel({0, 2, false, false});
    // 4° a wheel unit at sensitivity 1.
    EXPECT_NEAR(model->views().projectionAngle(Pane::mip), std::fmod(before + 8, 360.0f), 1e-3);
    EXPECT_EQ(model->focusedPane(), Pane::mip);
}

TEST_F(WorkspaceInputNavigationTest, CrosshairToolClickMovesTheCursorToThePoint)
{
    show(Pane::axial);
    // Kept from before the click, so that the expected point comes from the same camera the press
    // was handled with.
    const Camera c = camera(Pane::axial);
    // Off the crosshair's lines: within 12 points of them the press takes a line.
    const QPointF target = cursorPoint(Pane::axial) + QPointF(30, 20);
    input->leftPress(target, 1, {});
    input->leftRelease(target);
    const Vec3 expected = c.point(target);
    const Vec3 cursor = model->views().cursorLocation(Pane::axial);
    EXPECT_NEAR(cursor.x, expected.x, 1e-3);
    EXPECT_NEAR(cursor.y, expected.y, 1e-3);
}

TEST_F(WorkspaceInputNavigationTest, CrosshairGrabbedNearItsCentreFollowsTheDrag)
{
    // The grab is taken with any tool, here the window tool.
    model->marks().tool.set(DrawTool::window);
    const Vec2 windowBefore = model->intensity(Pane::anatomy).window();
    show(Pane::anatomy);
    const Camera c = camera(Pane::anatomy);
    const QPointF centre = cursorPoint(Pane::anatomy);
    // The press is 4 points off the centre and the drag is 1 / scale points long, which is one
    // millimetre.
    drag(centre + QPointF(4, 0), centre + QPointF(4 + 1 / c.scale, 0));
    // One millimetre along the view's right, the depth kept.
    const Vec3 expected = c.point(centre + QPointF(1 / c.scale, 0));
    const Vec3 cursor = model->views().cursorLocation(Pane::anatomy);
    EXPECT_NEAR(cursor.x, expected.x, 1e-3);
    EXPECT_NEAR(cursor.y, expected.y, 1e-3);
    EXPECT_NEAR(cursor.z, expected.z, 1e-3);
    // With the window tool active the same drag could have changed the window, but the grabbed
    // crosshair takes it.
    EXPECT_EQ(model->intensity(Pane::anatomy).window(), windowBefore);
}

TEST_F(WorkspaceInputNavigationTest, ClickInAProjectionFindsTheHottestVoxelAlongTheRay)
{
    model->views().projectionOverrides.set({{Pane::mip, true}});
    // A fixed angle makes the ray, and so the depth that is searched, the same in every run.
    model->views().projectionAngles.set({{Pane::mip, 0}});
    show(Pane::mip);
    const Camera c = camera(Pane::mip);
    // The click gives only a position on the screen; the depth of 3 voxels has to be found from
    // the values along the ray.
    const QPointF hot = c.project({5, 2, 3});
    input->leftPress(hot, 1, {});
    input->leftRelease(hot);
    const Vec3 cursor = model->views().cursorLocation(Pane::mip);
    // The tolerance is slightly more than half a voxel of 1 mm, so the neighbouring voxel would
    // fail.
    EXPECT_NEAR(cursor.x, 5, 0.6);
    EXPECT_NEAR(cursor.y, 2, 0.6);
    EXPECT_NEAR(cursor.z, 3, 0.6);
}

TEST_F(WorkspaceInputNavigationTest, DoubleClickOnEmptySpaceUndoesThePickAndMaximises)
{
    show(Pane::axial);
    const Vec3 before = model->views().cursorLocation(Pane::axial);
    const QPointF elsewhere = cursorPoint(Pane::axial) + QPointF(40, 40);
    // A double click arrives as a press with count 1 and then one with count 2. The first has
    // already moved the cursor.
    input->leftPress(elsewhere, 1, {});
    input->leftRelease(elsewhere);
    // Without a real move here, the check that the second press puts the cursor back would prove
    // nothing.
    ASSERT_NE(model->views().cursorLocation(Pane::axial), before);
    input->leftPress(elsewhere, 2, {});
    input->leftRelease(elsewhere);
    EXPECT_EQ(model->views().cursorLocation(Pane::axial), before);
    EXPECT_EQ(model->rows().enlargedPane(), std::optional<Pane>(Pane::axial));

    // Another press with count 2 switches the enlarged pane back to the normal grid.
    input->leftPress(elsewhere, 2, {});
    input->leftRelease(elsewhere);
    EXPECT_EQ(model->rows().maximizedPane(), std::nullopt);
}

TEST_F(WorkspaceInputNavigationTest, CommandClickMarksThePaneForLinking)
{
    model->views().synchronized.set(false);
    const Pane first = model->rows().layoutPanes().front();
    show(first);
    // Marks are kept by slot number and not by pane, so the expected set is built from the slot.
    const auto slot = model->rows().slot(first);
    ASSERT_TRUE(slot);
    input->leftPress({20, 20}, 1, {.command = true});
    input->leftRelease({20, 20});
    EXPECT_EQ(model->rows().markedPanes(), std::set<int>{*slot});
    // Option-click does nothing.
    input->leftPress({20, 20}, 1, {.option = true});
    input->leftRelease({20, 20});
    EXPECT_EQ(model->rows().markedPanes(), std::set<int>{*slot});
    // A second command-click on a marked pane removes its mark.
    input->leftPress({20, 20}, 1, {.command = true});
    input->leftRelease({20, 20});
    EXPECT_TRUE(model->rows().markedPanes().empty());
}

TEST_F(WorkspaceInputNavigationTest, TrackballOnTheMiddleButtonTurnsTheSlicePlane)
{
    StationConfiguration station = StationConfiguration::defaults();
    // The middle button's tool comes from the station settings, so the drag below needs no tool
    // chosen in the workspace.
    station.middle = QStringLiteral("3D Rotate");
    usePreferences(station);
    show(Pane::axial);
    const Quaternion before = model->views().planeRotation(Pane::axial);
    // Button 2 is the middle one. The drag starts in the centre of the pane and goes 30 points to
    // the right.
    input->buttonPress(2, {80, 80});
    input->buttonDrag(2, {110, 80});
    input->buttonRelease(2, {110, 80});
    const Quaternion after = model->views().planeRotation(Pane::axial);
    EXPECT_FALSE(after == before);
    // Every slice pane of the synchronised window turns with it.
    EXPECT_TRUE(model->views().planeRotation(Pane::coronal) == model->views().obliqueRotation());
}

TEST_F(WorkspaceInputNavigationTest, ObliqueLimbDragTurnsTheOtherPlanesOnly)
{
    model->tabs().isObliqueSession = true;
    show(Pane::axial);
    ASSERT_TRUE(port->cursorLocation(Pane::axial));
    const auto peers = port->obliquePeers(Pane::axial);
    // Asserted because both peers are indexed below, and their order is part of what is checked.
    ASSERT_EQ(peers.size(), 2u);
    EXPECT_EQ(peers[0].first, Pane::sagittal);
    EXPECT_EQ(peers[1].first, Pane::coronal);

    const QPointF centre = cursorPoint(Pane::axial);
    const auto limbs = port->intersectionLimbs(Pane::axial, camera(Pane::axial));
    ASSERT_FALSE(limbs.empty());
    const ReferenceLimb limb = limbs.front();
    // 40 points along the limb is far enough from the centre for the press to take the line and
    // not the crosshair itself.
    const QPointF onLine = centre + limb.direction * 40;
    ASSERT_TRUE(port->hitIntersectionLimb(onLine, Pane::axial, camera(Pane::axial)));
    const Quaternion axialBefore = model->views().planeRotation(Pane::axial);
    const Quaternion peerBefore = model->views().planeRotation(peers[0].first);

    input->leftPress(onLine, 1, {});
    ASSERT_TRUE(input->limbDragRunning());
    // Swapping the components and negating one gives the direction at a right angle, so (1, 0)
    // becomes (0, 1) and the limb is dragged a quarter turn at the same distance.
    const QPointF turned = centre + QPointF(-limb.direction.y(), limb.direction.x()) * 40;
    input->leftDrag(turned);
    input->leftRelease(turned);
    EXPECT_FALSE(model->views().planeRotation(peers[0].first) == peerBefore);
    EXPECT_FALSE(model->views().planeRotation(peers[1].first) == peerBefore);
    // The pane being dragged in keeps its own plane; only the planes seen there as lines turn.
    EXPECT_TRUE(model->views().planeRotation(Pane::axial) == axialBefore);
}

TEST_F(WorkspaceInputNavigationTest, NonFiniteStepsChangeNothing)
{
    const auto zoomBefore = model->views().zoom();
    const auto panBefore = model->views().pan();
    const Vec3 cursorBefore = model->views().cursorLocation(Pane::axial);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    port->setZoom(Pane::axial, nan);
    port->setPan(Pane::axial, {nan, 0});
    port->scrollSlices(Pane::axial, nan, {0, 0, 1});
    port->rotateProjection(Pane::mip, nan, 1);
    port->locateMaximum({nan, 0, 0}, camera(Pane::axial), Pane::axial, true);
    // The comparisons are exact. A NaN that got into a stored value would also fail them, as it is
    // not equal even to itself.
    EXPECT_EQ(model->views().zoom(), zoomBefore);
    EXPECT_EQ(model->views().pan(), panBefore);
    EXPECT_EQ(model->views().cursorLocation(Pane::axial), cursorBefore);
}

TEST_F(WorkspaceInputNavigationTest, AGoneWorkspaceAnswersDefaults)
{
    // The undo is made while the workspace still exists, so it is a live closure that outlasts
    // what it would restore.
    auto undo = port->makeCursorUndo(Pane::axial);
    ASSERT_TRUE(undo);
    // The port stays alive after its workspace, so its queries have to answer with empty values
    // from here on.
    model.reset();
    EXPECT_FALSE(port->cursorLocation(Pane::axial));
    EXPECT_TRUE(port->intersectionLimbs(Pane::axial, Camera{}).empty());
    EXPECT_TRUE(port->obliquePeers(Pane::axial).empty());
    EXPECT_FALSE(port->makeCursorUndo(Pane::axial));
    undo(); // restores nothing, and does not crash
    // The last two calls return nothing to compare; they pass by not touching the destroyed
    // workspace.
    port->toggleMaximized(Pane::axial);
    port->rotateObliquePlanes({{Pane::axial, Quaternion::identity()}}, Quaternion::identity());
}

} // namespace
