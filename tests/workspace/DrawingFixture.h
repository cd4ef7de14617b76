#pragma once

// A PET/CT workspace to draw on with a plain axial camera (1 mm per point),
// for the drawing, dragging and statistics tests.

#include "workspace/FakeStatisticsScheduler.h"
#include "workspace/WorkspaceFixture.h"

#include <QPointF>
#include <QSizeF>

namespace workspacetest {

// 40 × 40 × 10 voxels of `spacing` mm centred on the origin.
inline std::shared_ptr<Volume> drawingCT(float spacing = 1)
{
    return makeBox({.size = {40, 40, 10},
                    .spacing = {spacing, spacing, spacing},
                    .origin = {-20 * spacing, -20 * spacing, -5 * spacing}});
}

// SUVbw values growing along x (1 at the left edge), so that every shift of a
// region changes its mean, and one hot voxel at (5, 0, 0); deep enough for
// the SUVpeak sphere.
inline std::shared_ptr<Volume> drawingPET()
{
    BoxSpec spec{.size = {40, 40, 20}, .origin = {-20, -20, -10}, .modality = QStringLiteral("PT"),
                 .unit = QStringLiteral("SUVbw")};
    for (std::int64_t z = 0; z < 20; ++z)
        for (std::int64_t y = 0; y < 40; ++y)
            for (std::int64_t x = 0; x < 40; ++x)
                spec.voxels.push_back(1 + float(x) * 0.25f + (x == 25 && y == 20 && z == 10 ? 10.0f : 0.0f));
    return makeBox(spec);
}

inline Camera axialCamera(Vec3 center = {})
{
    Camera camera;
    camera.right = {1, 0, 0};
    camera.down = {0, 1, 0};
    camera.normal = {0, 0, 1};
    camera.center = center;
    camera.scale = 1;
    camera.size = QSizeF(200, 200);
    return camera;
}

// Presses, moves and releases in patient points on one pane.
struct Pointer {
    Workspace &workspace;
    Pane pane = Pane::fused;
    Camera camera = axialCamera();

    bool press(Vec3 p, bool allowsNew = true)
    {
        const QPointF at = camera.project(p);
        return workspace.marks().beginMeasurement(at, pane, camera, workspace.marks().hitTestMeasurement(at, pane, camera, true),
                                          allowsNew);
    }
    void move(Vec3 p) { workspace.marks().updateMeasurementDrag(pane, p); }
    void release(Vec3 p)
    {
        workspace.marks().updateMeasurementDrag(pane, p);
        workspace.marks().finishMeasurement(pane);
    }
    // A stroke from p to q, then the release at q.
    void drag(Vec3 p, Vec3 q)
    {
        press(p);
        release(q);
    }
};

// A workspace showing the drawing CT and PET, its statistics on a fake clock
// and pool.
class DrawingTest : public WorkspaceTest
{
protected:
    InstalledScheduler scheduler;
    std::shared_ptr<Volume> ctVolume = drawingCT();
    std::shared_ptr<Volume> petVolume = drawingPET();
    Workspace workspace;

    void SetUp() override
    {
        WorkspaceTest::SetUp();
        workspace.anatomy.set(ctVolume);
        workspace.nuclear.set(petVolume);
    }
};

} // namespace workspacetest
