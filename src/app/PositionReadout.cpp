#include "app/PositionReadout.h"

#include "volume/Volume.h"
#include "workspace/Workspace.h"

QString positionReadoutText(Vec3 point, const Volume *detector)
{
    // asprintf formats in the C locale whatever the process locale is, so the
    // decimal point never turns into a comma.
    if (detector) {
        const Vec3 voxel = detector->voxelCoordinate(point);
        return QString::asprintf("Detector   %.0f, %.0f px", double(voxel.x) + 1, double(voxel.y) + 1);
    }
    return QString::asprintf("LPS   %.1f   %.1f   %.1f mm", double(point.x), double(point.y), double(point.z));
}

std::optional<QString> positionReadout(const Workspace &workspace)
{
    if (!workspace.primaryVolume() || workspace.referenceSeries())
        return std::nullopt;
    const Vec3 point = workspace.cursorLocation(workspace.focusedPane());
    const Volume *detector = workspace.showsDetectorView() ? workspace.nuclear().get() : nullptr;
    return positionReadoutText(point, detector);
}
